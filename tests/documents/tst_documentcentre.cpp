#include "documents/data/clientrelatedrecords.h"
#include "documents/data/documentbindings.h"
#include "documents/data/documentcentre.h"
#include "documents/data/documentediting.h"
#include "documents/data/documentexport.h"
#include "documents/data/documentlistmodel.h"
#include "documents/data/documentrelations.h"
#include "documents/data/relateddocuments.h"
#include "documentsfixture.h"
#include "support/testmain.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <qcoro/qcorosignal.h>

namespace tst_documentcentre {

namespace {

// Stored records decode strictly: each is written whole.
void putOrder(DocumentsFixture &f, const QString &id)
{
    Order order;
    order.id = id;
    order.orderNumber = "N-" + id;
    f.put(docpath::order(f.team(), id), order);
}

QStringList ids(const DocumentListModel *model)
{
    QStringList out;
    for (const Document &document : model->documents())
        out << document.id;
    return out;
}

// A page read that answers only when the test opens its gate.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

} // namespace

// What the document centre, a document's page, its relations and a client's related records do
// with the stored records.
class TestDocumentCentre : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Another screen adds a binding after this one read the document: relating, unbinding and the
    // check after a deletion change only their own id and keep it.
    void bindingsChangeOneIdAtATime_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("relate") << "relate";
        QTest::newRow("unbind from the record's panel") << "unbind";
        QTest::newRow("unbind from the document's relations") << "relations";
        QTest::newRow("check after a deletion") << "verify";
    }
    void bindingsChangeOneIdAtATime()
    {
        QFETCH(QString, step);
        DocumentsFixture f;
        putOrder(f, "o1");
        putOrder(f, "late");
        DocumentBindRelation bind;
        bind.order = {"o1", "gone"};
        const Document read = f.putDocument("d1", "Invoice", bind);
        // Meanwhile another copy binds the document to one more order and edits its issuer.
        Document meanwhile = read;
        meanwhile.bind.order.append("late");
        meanwhile.meta.issuer = "changed elsewhere";
        f.put(docpath::document(f.team(), DocumentCategory::taxDoc, u"d1"), meanwhile);

        QStringList expected;
        if (step == "relate") {
            documents::RelatedRecords records = DocumentsFixture::records();
            records.order.id = "o9";
            RelatedDocuments panel(*f.documents, RelatedInvoiceKind::order, records, {});
            panel.relate(read);
            expected = {"o1", "gone", "late", "o9"};
        } else if (step == "unbind") {
            RelatedDocuments panel(
                *f.documents, RelatedInvoiceKind::order, DocumentsFixture::records(), {read});
            QVERIFY(panel.unbindDocument(read));
            expected = {"gone", "late"};
        } else if (step == "relations") {
            DocumentRelations relations(*f.documents, read);
            relations.load();
            QSignalSpy changed(&relations, &DocumentRelations::documentChanged);
            QCOMPARE(relations.rowCount(), 2); // "付款单" and the one stored order
            QVERIFY(relations.unbind(1));
            QCOMPARE(changed.size(), 1);
            QCOMPARE(changed.first().first().value<Document>().bind.order, QStringList({"gone"}));
            expected = {"gone", "late"};
        } else {
            QCoro::waitFor(verifyDocumentBindings(*f.db, f.team(), read));
            expected = {"o1", "late"};
        }
        const std::optional<Document> stored = f.stored("d1");
        QVERIFY(stored);
        QCOMPARE(stored->bind.order, expected);
        QCOMPARE(stored->meta.issuer, QString("changed elsewhere"));
    }

    // The relations panel shows a section per kind in a fixed order and leaves out what is gone.
    void relationsBySection()
    {
        DocumentsFixture f;
        const QString team = f.team();
        putOrder(f, "o1");
        OrderLineItem item;
        item.id = "li1";
        item.teamId = team;
        item.bindOrder = "o1";
        f.put(docpath::lineItem(team, u"o1", u"li1"), item);
        PurchaseOrder purchase;
        purchase.id = "p1";
        purchase.teamId = team;
        f.put(docpath::purchase(team, u"p1"), purchase);
        DocumentBindRelation bind;
        bind.purchase = {"p1"};
        bind.lineItem = {"li1"};
        bind.order = {"o1", "gone"};
        bind.brand = {"b1"};
        DocumentRelations relations(*f.documents, f.putDocument("d1", "Receipt", bind));
        QAbstractItemModelTester tester(&relations, QAbstractItemModelTester::FailureReportingMode::QtTest);
        relations.load();
        QStringList shown;
        for (int row = 0; row < relations.rowCount(); ++row)
            shown << (relations.index(row).data(DocumentRelations::HeaderRole).toBool()
                    ? relations.index(row).data().toString()
                    : relations.index(row).data(DocumentRelations::IdRole).toString());
        QCOMPARE(shown, QStringList({"付款单", "o1", "子订单", "li1", "采购单", "p1"}));
        // A line item opens its order.
        QCOMPARE(relations.rowAt(3)->openId, QString("o1"));
        QVERIFY(!relations.rowAt(0));
    }

    // The centre lists a month's documents of one type by their fiscal month, not their date.
    void centreMonthsAndTypes()
    {
        DocumentsFixture f;
        const auto put = [&](const QString &id, const QString &type, const QString &month, bool tax) {
            Document document = f.putDocument(id, type, {});
            document.meta.physicalMonth = month;
            document.meta.validForTax = tax;
            f.put(docpath::document(f.team(), DocumentCategory::taxDoc, id), document);
        };
        put("r-jul", "Receipt", "202407", false);
        put("r-jul-tax", "Receipt", "202407", true);
        put("i-jul", "Invoice", "202407", false);
        put("r-jun", "Receipt", "202406", false); // dated in July, recorded for June
        DocumentCentre centre(*f.documents);
        QAbstractItemModelTester tester(
            centre.rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        centre.refreshList();
        QCOMPARE(centre.fisicalMonth(), QString("202407"));
        QCOMPARE(centre.rows()->rowCount(), 2);
        centre.setShowTaxValid(true);
        QCOMPARE(ids(centre.rows()), QStringList({"r-jul-tax"}));
        centre.setShowTaxValid(false);
        centre.setShowingType(documentTaxTypes::Invoice);
        QCOMPARE(ids(centre.rows()), QStringList({"i-jul"}));
        centre.setShowingType(documentTaxTypes::Receipt);
        centre.setFisicalMonth("202406");
        QCOMPARE(ids(centre.rows()), QStringList({"r-jun"}));
        centre.setFisicalMonth("202405");
        QCOMPARE(centre.rows()->rowCount(), 0);
    }

    // Files added while a past month of invoices is shown become invoices of that month, dated on
    // its first day.
    void centreAddsToTheShownMonth()
    {
        DocumentsFixture f;
        DocumentCentre centre(*f.documents);
        centre.setShowingType(documentTaxTypes::Invoice);
        centre.setFisicalMonth("202405");
        f.picked = {f.file("a.jpeg", "jpeg bytes")};
        QCoro::waitFor(centre.addDocuments());
        QCOMPARE(centre.rows()->rowCount(), 1);
        const Document added = centre.rows()->documentAt(0);
        QCOMPARE(added.meta.type, QString("Invoice"));
        QCOMPARE(added.meta.physicalMonth, QString("202405"));
        QCOMPARE(added.meta.date, fiscalMonthStartTimestamp("202405"));
    }

    // Deleting is refused in the demo team: the record and its row stay.
    void centreDeletion_data()
    {
        QTest::addColumn<QString>("team");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("team") << "t1" << true;
        QTest::newRow("demo") << "demo" << false;
    }
    void centreDeletion()
    {
        QFETCH(QString, team);
        QFETCH(bool, deleted);
        DocumentsFixture f(team);
        f.putDocument("d1", "Receipt", {});
        DocumentCentre centre(*f.documents);
        centre.refreshList();
        QCOMPARE(centre.rows()->rowCount(), 1);
        QCOMPARE(centre.deleteDocument(centre.rows()->documentAt(0)), deleted);
        QCOMPARE(centre.rows()->rowCount(), deleted ? 0 : 1);
        QCOMPARE(f.stored("d1").has_value(), !deleted);
    }

    // Showing a document writes nothing, even when its month disagrees with its date; a date the user
    // picks moves both; only the edited metadata is written, never the bindings read with it.
    void editingWritesOnlyWhatTheUserChanged()
    {
        DocumentsFixture f;
        Document read = f.putDocument("d1", "Receipt", {});
        read.meta.physicalMonth = "202401";
        f.put(docpath::document(f.team(), DocumentCategory::taxDoc, u"d1"), read);
        Document meanwhile = read;
        meanwhile.bind.client = {"c-late"};
        f.put(docpath::document(f.team(), DocumentCategory::taxDoc, u"d1"), meanwhile);

        DocumentEditing editing(*f.documents, read);
        QVERIFY(editing.save());
        QVERIFY(!editing.changed());
        QCOMPARE(f.stored("d1")->meta.physicalMonth, QString("202401"));

        QSignalSpy changed(&editing, &DocumentEditing::documentChanged);
        editing.setDay(QDate(2024, 5, 20));
        editing.setValidForTax(true);
        editing.setValidForTax(false); // back again: still written
        QCOMPARE(changed.size(), 3);
        QVERIFY(editing.save());
        const Document stored = *f.stored("d1");
        QCOMPARE(QDateTime::fromSecsSinceEpoch(stored.meta.date).date(), QDate(2024, 5, 20));
        QCOMPARE(stored.meta.physicalMonth, QString("202405"));
        QCOMPARE(stored.bind.client, QStringList({"c-late"}));
    }

    // The file is fetched only from the object store's web address or the program's object folder.
    void downloadsOnlyWebAndLocalFiles_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("a device") << "file:///dev/zero";
        QTest::newRow("any local file") << "file:///etc/hostname";
        QTest::newRow("ftp") << "ftp://example.org/a.pdf";
        QTest::newRow("data") << "data:application/pdf;base64,JVBERg==";
        QTest::newRow("no scheme") << "a.pdf";
    }
    void downloadsOnlyWebAndLocalFiles()
    {
        QFETCH(QString, address);
        QVERIFY(!QCoro::waitFor(downloadDocumentData(address)));
    }

    // The preview goes to the program's own folder under one name per kind; a save suggests a name
    // without "/", and a picture saved says so.
    void previewAndSave_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("previewName");
        QTest::addColumn<bool>("toast");
        QTest::newRow("pdf") << "pdf"
                             << "preview.pdf" << false;
        QTest::newRow("picture") << "jpeg"
                                 << "preview.jpeg" << true;
    }
    void previewAndSave()
    {
        QFETCH(QString, ext);
        QFETCH(QString, previewName);
        QFETCH(bool, toast);
        DocumentsFixture f;
        Document document = f.putDocument("d1", "Receipt", {});
        document.meta.ext = ext;
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray bytes = "%PDF-1.4 stored";
        if (ext == "jpeg") {
            bytes.clear();
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
        }
        document.url = f.storedFile("stored." + ext, bytes).toString();
        DocumentEditing editing(*f.documents, document);
        const Result<QString> preview = QCoro::waitFor(editing.preview());
        QVERIFY(preview);
        QCOMPARE(QFileInfo(*preview).fileName(), previewName);
        QCOMPARE(QFileInfo(*preview).absolutePath(), documents::privateDocumentFolder());
        QCOMPARE(f.panels.opened, QList<QUrl>({QUrl::fromLocalFile(*preview)}));

        f.panels.saveTo = std::nullopt;
        QCOMPARE(QCoro::waitFor(editing.saveToDisk()).error().code, ErrorCode::Cancelled);
        f.panels.saveTo = f.files.filePath("saved");
        QVERIFY(QCoro::waitFor(editing.saveToDisk()));
        QCOMPARE(f.panels.suggested.size(), 2);
        QVERIFY(!f.panels.suggested.first().contains(u'/'));
        if (ext == "jpeg") QCOMPARE(f.panels.suggested.first(), QString("ERP-Pic-%1").arg(StoreFixture::now));
        QFile saved(*f.panels.saveTo);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        if (ext == "pdf")
            QCOMPARE(saved.readAll(), bytes);
        else
            QVERIFY(saved.readAll().startsWith("\xFF\xD8"));
        if (toast) QTRY_COMPARE(f.store.showToast().subtitle, QString("图片已保存至相册"));
    }

    // A read overtaken by a newer one is dropped; a next page is asked for once while on its way.
    void clientRecordsDropLateReadsAndAskOnce()
    {
        DocumentsFixture f;
        Gate first;
        Gate second;
        QStringList asked;
        const auto page = [](const QString &id) {
            RelateRecords records;
            OrderLineItem item;
            item.id = id;
            records.LineItemList = {item};
            return records;
        };
        ClientRelatedRecords records(*f.documents,
            [&](QString clientId, QString tab, RelatedRecordCursor cursor) -> QCoro::Task<RelateRecords> {
                asked << clientId + u':' + tab + u':' + QString::number(cursor.index());
                Gate *gate = clientId == "c1" ? &first : &second;
                co_await qCoro(gate, &Gate::opened);
                co_return page(clientId + "-item");
            });
        QAbstractItemModelTester tester(&records, QAbstractItemModelTester::FailureReportingMode::QtTest);
        auto oldRead = records.show("c1", "order");
        auto newRead = records.show("c2", "order");
        Q_EMIT second.opened();
        QCoro::waitFor(std::move(newRead));
        Q_EMIT first.opened();
        QCoro::waitFor(std::move(oldRead));
        QCOMPARE(records.records().LineItemList.size(), 1);
        QCOMPARE(records.records().LineItemList.first().id, QString("c2-item"));

        auto next = records.loadNextPage();
        auto again = records.loadNextPage();
        QCoro::waitFor(std::move(again));
        Q_EMIT second.opened();
        QCoro::waitFor(std::move(next));
        QCOMPARE(asked, QStringList({"c1:order:0", "c2:order:0", "c2:order:1"}));
        QCOMPARE(records.rowCount(), 2);
    }

    // The records shown follow the stored ones: a change read again as far as shown, the watch
    // widened as pages are added, and a change told while a page is on its way read once it is in.
    void clientRecordsFollowTheStoredOnes()
    {
        DocumentsFixture f;
        QStringList stored {"b", "a"}; // newest first, pages of one
        Gate nextPage;
        bool holdNextPage = false;
        QStringList asked;
        QList<int> watched;
        std::function<void()> changed;
        ClientRelatedRecords records(
            *f.documents,
            [&](QString, QString, RelatedRecordCursor cursor) -> QCoro::Task<RelateRecords> {
                const auto *last = std::get_if<OrderLineItem>(&cursor);
                asked << (last ? last->id : QString("-"));
                if (last && holdNextPage) co_await qCoro(&nextPage, &Gate::opened);
                const qsizetype at = last ? stored.indexOf(last->id) + 1 : 0;
                RelateRecords page;
                if (at < stored.size()) {
                    OrderLineItem item;
                    item.id = stored.at(at);
                    page.LineItemList = {item};
                }
                co_return page;
            },
            [&](QString, QString, int count, std::function<void()> told) {
                watched << count;
                changed = std::move(told);
                return docdb::ListenerRegistration();
            });
        const auto shown = [&records] {
            QStringList ids;
            for (const OrderLineItem &item : records.records().LineItemList)
                ids << item.id;
            return ids;
        };
        QCoro::waitFor(records.show("c1", "order"));
        QCoro::waitFor(records.loadNextPage());
        QCOMPARE(shown(), QStringList({"b", "a"}));
        QCOMPARE(watched, QList<int>({ClientModel::relatedPageSize}));

        // A new record on top: read again from the start to as many as shown.
        stored.prepend("c");
        asked.clear();
        changed();
        QTRY_COMPARE(shown(), QStringList({"c", "b"}));
        QCOMPARE(asked, QStringList({"-", "c"}));

        // Told while the next page is on its way: read again once it is in.
        holdNextPage = true;
        auto paging = records.loadNextPage();
        stored.prepend("d");
        changed();
        QCOMPARE(asked, QStringList({"-", "c", "b"}));
        holdNextPage = false;
        Q_EMIT nextPage.opened();
        QCoro::waitFor(std::move(paging));
        QTRY_COMPARE(shown(), QStringList({"d", "c", "b"}));
    }
};

VEMOR_TEST_MAIN(TestDocumentCentre)

} // namespace tst_documentcentre

#include "tst_documentcentre.moc"
