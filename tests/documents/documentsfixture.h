#pragma once

#include "clients/data/clientsdata.h"
#include "documents/documentrules.h"
#include "documents/documentseams.h"
#include "model/docpaths.h"
#include "platform/docdb/docdb.h"
#include "store/indexes.h"
#include "store/productmodel.h"
#include "store/storefixture.h"

#include <QFile>
#include <QTemporaryDir>

// A store signed in to team `teamId` over an in-memory database, a purchase order with two SKUs,
// and a file picker that hands over the files a test names.
struct DocumentsFixture : StoreFixture {
    FirestoreManager &store;
    // The client book the document screens read.
    ClientsData clients {store};
    QTemporaryDir files;
    QList<QUrl> picked;

    explicit DocumentsFixture(const QString &teamId = "t1")
        : store(prepared())
    {
        store.user()->setCurrentUser(makeUser("u1", teamId));
        const AppTeam team = makeTeam(teamId, {"u1"});
        store.team()->setTeam(team);
        store.product()->setTeam(team);
        documents::setFilePicker([this]() -> QCoro::Task<QList<QUrl>> { co_return picked; });
    }
    ~DocumentsFixture() { documents::setFilePicker({}); }

    FirestoreManager &prepared()
    {
        if (!db->applyIndexes(programIndexes())) qFatal("cannot declare the program's indexes");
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
