#pragma once

#include "clients/data/clientsdata.h"
#include "documents/data/documentrules.h"
#include "documents/data/documentsdata.h"
#include "model/docpaths.h"
#include "platform/docdb/docdb.h"
#include "platform/storage/objectstore.h"
#include "store/desktoppanels.h"
#include "store/indexes.h"
#include "store/session.h"
#include "store/storefixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

// The desktop of a test: the file picker hands over the files the test names, and files opened are
// recorded (and count as opened unless the test says otherwise).
struct RecordingPanels : DesktopPanels {
    QList<QUrl> picked;
    QList<QUrl> opened;
    bool opens = true;
    // Where a save panel saves (none: cancelled), and the names it was offered.
    std::optional<QString> saveTo;
    QStringList suggested;

    std::optional<QString> chooseSaveURL(const QString &suggestedName, SaveFileType) override
    {
        suggested << suggestedName;
        return saveTo;
    }
    QCoro::Task<QList<QUrl>> pickFiles() override { co_return picked; }
    bool openWithDesktop(const QUrl &file) override
    {
        opened << file;
        return opens;
    }
};

// A store signed in to team `teamId` over an in-memory database with the documents data over it, a
// purchase order with two SKUs, and a desktop that hands over the files a test names.
struct DocumentsFixture : StoreFixture {
    RecordingPanels panels;
    FirestoreManager &store;
    Session &session;
    // The client book the document screens read.
    std::unique_ptr<ClientsData> clients;
    std::unique_ptr<DocumentsData> documents;
    QTemporaryDir files;
    QList<QUrl> &picked = panels.picked;

    explicit DocumentsFixture(const QString &teamId = "t1")
        : store(prepared())
        , session(*store.session())
        , clients(std::make_unique<ClientsData>(store))
        , documents(std::make_unique<DocumentsData>(store))
    {
        store.user()->setCurrentUser(makeUser("u1", teamId));
        const AppTeam team = makeTeam(teamId, {"u1"});
        store.team()->setTeam(team);
    }
    // The store holds the panels: it goes first.
    ~DocumentsFixture()
    {
        documents.reset();
        clients.reset();
        StoreFixture::store.reset();
    }

    FirestoreManager &prepared()
    {
        if (!db->applyIndexes(programIndexes())) qFatal("cannot declare the program's indexes");
        filePanels = &panels;
        return makeStore();
    }

    QString team() const { return store.team()->team().id; }

    QUrl file(const QString &name, const QByteArray &bytes)
    {
        QFile out(files.filePath(name));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write a file");
        return QUrl::fromLocalFile(out.fileName());
    }

    // A file of the program's local object folder, where stored files live without an object store.
    QUrl storedFile(const QString &name, const QByteArray &bytes)
    {
        const QString folder = storage::ObjectStore::defaultLocalRoot() + QStringLiteral("/IMAGE/TaxDoc");
        QDir().mkpath(folder);
        QFile out(QDir(folder).filePath(name));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write a file");
        return QUrl::fromLocalFile(out.fileName());
    }

    static documents::RelatedRecords records()
    {
        documents::RelatedRecords r;
        r.lineitem.id = "li1";
        r.lineitem.bindOrder = "o1";
        r.lineitem.bindContact = "c1";
        r.lineitem.bindBrand = "b1";
        r.order.id = "o1";
        r.order.bindContact = "c1";
        r.purchaseOrder.id = "p1";
        for (const QString product : {"pA", "pB"}) {
            PurchaseOrderSku sku;
            sku.id = product + "-m";
            sku.productMeta.selfId = product;
            sku.productMeta.bindBrand = "b" + product;
            r.purchaseOrder.sku.append(sku);
        }
        return r;
    }

    Document putDocument(const QString &id, const QString &type, const DocumentBindRelation &bind)
    {
        Document document;
        document.id = id;
        document.category = DocumentCategory::taxDoc;
        document.TeamId = team();
        document.timeStamp = now;
        document.meta.date = now;
        document.meta.physicalMonth = fiscalMonthString(now);
        document.meta.type = type;
        document.meta.docNum = id.toUpper();
        document.meta.issuer = "Boutique Roma";
        document.meta.amount = Decimal(120);
        document.bind = bind;
        put(docpath::document(team(), DocumentCategory::taxDoc, id), document);
        return document;
    }

    std::optional<Document> stored(const QString &id)
    {
        const auto read = db->document(docpath::document(team(), DocumentCategory::taxDoc, id)).get();
        if (!read || !read->exists()) return std::nullopt;
        return decodeRecord<Document>(read->json()).valueOr(Document {});
    }

    int storedCount()
    {
        const auto read = db->collection(docpath::documents(team(), DocumentCategory::taxDoc)).get();
        return read ? int(read->size()) : -1;
    }
};
