/*
 * Tests the panel that shows the documents bound to one business record, the preview of a single
 * document, and the pruning of bindings whose records are gone. Every test builds its own
 * DocumentsFixture, which answers the file picker, records toasts and opened files, and reads
 * stored documents back. Most then open a RelatedDocuments panel on it with a record kind, a set
 * of records and a starting list. They act on the panel and compare its list with what the fixture
 * finds in storage, so a change that reaches only one of the two fails. Calls that return
 * coroutines are run to their end with QCoro::waitFor before anything is checked.
 */
#include "documents/data/documentbindings.h"
#include "documents/data/documentediting.h"
#include "documents/data/documentlistmodel.h"
#include "documents/data/relateddocuments.h"
#include "documentsfixture.h"
#include "platform/storage/objectstore.h"
#include "support/testmain.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

namespace tst_relateddocuments {

namespace {

// Keeps order and duplicates, so comparing the result also checks the order of the rows and that
// no document is listed twice.
QStringList ids(const QList<Document> &documents)
{
    QStringList out;
    for (const Document &document : documents)
        out << document.id;
    return out;
}

// The client entry is there to be left alone: tests that change the purchase list check afterwards
// that "c9" is still bound.
DocumentBindRelation purchaseBinding(const QStringList &purchases)
{
    DocumentBindRelation bind;
    bind.purchase = purchases;
    bind.client = {"c9"};
    return bind;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table first, and its
// namesake then runs once per row.
class TestRelatedDocuments : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Picked files become documents bound to the record, and the list shows what is stored.
    void uploadBindsToRecord_data()
    {
        // Rows must stream their values in the order and with the types of these columns; a
        // mismatch shows up at run time, not when compiling.
        QTest::addColumn<RelatedInvoiceKind>("kind");
        QTest::addColumn<bool>("asReceipt");
        QTest::addColumn<QString>("type");
        QTest::newRow("line item receipt") << RelatedInvoiceKind::lineItem << true << "Receipt";
        QTest::newRow("order issued invoice") << RelatedInvoiceKind::order << false << "Invoice";
        QTest::newRow("purchase receipt") << RelatedInvoiceKind::purchase << true << "Receipt";
    }
    void uploadBindsToRecord()
    {
        QFETCH(RelatedInvoiceKind, kind);
        QFETCH(bool, asReceipt);
        QFETCH(QString, type);
        DocumentsFixture f;
        // The picker's answer has to be in place before the upload starts. Two files with
        // different extensions show that the document type follows asReceipt and not the file.
        f.picked = {f.file("scan.pdf", "%PDF-1.4 scan"), f.file("photo.jpeg", "jpeg bytes")};
        RelatedDocuments panel(*f.documents, kind, DocumentsFixture::records(), {});
        // Attached before the upload so that it watches the rows arrive; a model that breaks the
        // item model contract then fails the test.
        QAbstractItemModelTester tester(panel.list(), QAbstractItemModelTester::FailureReportingMode::QtTest);

        QCoro::waitFor(panel.uploadDocuments(asReceipt));

        const QList<Document> shown = panel.list()->documents();
        QCOMPARE(shown.size(), 2);
        for (const Document &document : shown) {
            // stored() gives an optional, so wrapping the shown document makes a missing record a
            // plain mismatch instead of a dereference of nothing.
            QCOMPARE(f.stored(document.id), std::optional(document));
            QCOMPARE(document.meta.type, type);
            QCOMPARE(document.category, DocumentCategory::taxDoc);
            // The whole relation is compared, so an upload that fills one list too many or too few
            // for this kind fails.
            QCOMPARE(document.bind, documents::uploadBinding(kind, DocumentsFixture::records()));
        }
        QCOMPARE(f.store.showToast().show, false);
    }

    // The order's own invoice is built as a PDF and stored bound to the order alone.
    void storeIssuedInvoiceBindsOrderOnly()
    {
        DocumentsFixture f;
        documents::RelatedRecords records = DocumentsFixture::records();
        records.order.orderNumber = "N1";
        // The invoice line is a copy, so the brand and price set on it do not alter the line item
        // in the records handed to the panel.
        OrderLineItem line = records.lineitem;
        line.brand = "Gucci";
        line.unitPrice = Decimal(100);
        RelatedDocuments panel(*f.documents, RelatedInvoiceKind::order, records, {});

        QCoro::waitFor(panel.storeIssuedInvoice({line}));

        const QList<Document> shown = panel.list()->documents();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(f.stored(shown.first().id), std::optional(shown.first()));
        QCOMPARE(shown.first().meta.type, QStringLiteral("Invoice"));
        QCOMPARE(shown.first().meta.ext, QStringLiteral("pdf"));
        // All other lists stay empty here. Comparing the full relation therefore fails if the
        // invoice also picks up the line item or another record the panel knows.
        DocumentBindRelation orderOnly;
        orderOnly.order = {"o1"};
        QCOMPARE(shown.first().bind, orderOnly);
    }

    // Picking nothing stores nothing and still shows what is stored.
    void uploadWithoutFilesReloads()
    {
        DocumentsFixture f;
        // Written to storage without telling the panel. "p1" is the purchase in the fixture's
        // records, which is how the reload finds the document.
        f.putDocument("d1", "Receipt", purchaseBinding({"p1"}));
        RelatedDocuments panel(*f.documents, RelatedInvoiceKind::purchase, DocumentsFixture::records(), {});
        QCOMPARE(panel.list()->rowCount(), 0); // nothing is loaded on opening
        // f.picked was left unset, so the picker returns no files and only the reload has an
        // effect.
        QCoro::waitFor(panel.uploadDocuments(true));
        QCOMPARE(ids(panel.list()->documents()), QStringList {"d1"});
        QCOMPARE(f.storedCount(), 1);
    }

    // The panel's purchase is "p1". It is appended when absent, so {"p0"} becomes {"p0", "p1"},
    // and an existing entry keeps its place, so {"p1", "p0"} is unchanged.
    void relateExistingBindsIt_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("bound elsewhere") << QStringList {"p0"} << QStringList {"p0", "p1"};
        QTest::newRow("already bound, kept once") << QStringList {"p1", "p0"} << QStringList {"p1", "p0"};
    }
    void relateExistingBindsIt()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        DocumentsFixture f;
        const Document existing = f.putDocument("d1", "Receipt", purchaseBinding(before));
        RelatedDocuments panel(*f.documents, RelatedInvoiceKind::purchase, DocumentsFixture::records(), {});
        // Has to be connected before relate() runs, since a spy records only what is emitted after
        // its creation.
        QSignalSpy changes(panel.list(), &DocumentListModel::documentsChanged);

        // Nothing is awaited here: the stored binding and the list must both be up to date when
        // relate() returns.
        panel.relate(existing);

        QCOMPARE(f.stored("d1")->bind.purchase, after);
        QCOMPARE(f.stored("d1")->bind.client, QStringList {"c9"});
        QCOMPARE(panel.list()->documents().size(), 1);
        QCOMPARE(panel.list()->documentAt(0).bind.purchase, after);
        // At least one signal is required rather than exactly one, which leaves the model free to
        // notify in several steps.
        QVERIFY(changes.size() >= 1);
    }

    // The page's own list is bound when the panel opens on it.
    void pageListIsBound()
    {
        DocumentsFixture f;
        // Starts with an empty relation, so the order found below can only have come from opening
        // the panel.
        const Document loose = f.putDocument("d1", "Invoice", {});
        RelatedDocuments panel(*f.documents, RelatedInvoiceKind::order, DocumentsFixture::records(), {loose});
        QCOMPARE(f.stored("d1")->bind.order, QStringList {"o1"});
        QCOMPARE(panel.list()->documentAt(0).bind.order, QStringList {"o1"});
    }

    // Unbinding takes the panel's record out of the document's list but leaves the document and
    // its other bindings stored.
    void unbindKeepsDocument()
    {
        DocumentsFixture f;
        // "p1" is in the list twice on purpose. Every occurrence must go, leaving {"p0"}; a single
        // one left behind would let a reload find the document again.
        const Document twice = f.putDocument("d1", "Receipt", purchaseBinding({"p1", "p0", "p1"}));
        const Document other = f.putDocument("d2", "Receipt", purchaseBinding({"p1"}));
        RelatedDocuments panel(
            *f.documents, RelatedInvoiceKind::purchase, DocumentsFixture::records(), {twice, other});

        QVERIFY(panel.unbindDocument(twice));

        QCOMPARE(ids(panel.list()->documents()), QStringList {"d2"});
        const std::optional<Document> kept = f.stored("d1");
        // Stops the test before the optional is dereferenced in the next checks.
        QVERIFY(kept);
        QCOMPARE(kept->bind.purchase, QStringList {"p0"});
        QCOMPARE(kept->bind.client, QStringList {"c9"});
        // A reload no longer finds it.
        panel.reloadDocuments();
        QCOMPARE(ids(panel.list()->documents()), QStringList {"d2"});
    }

    // A binding that cannot be written leaves the row where it is.
    void unbindOfMissingRecordKeepsRow()
    {
        DocumentsFixture f;
        Document gone = f.putDocument("d1", "Receipt", purchaseBinding({"p1"}));
        RelatedDocuments panel(
            *f.documents, RelatedInvoiceKind::purchase, DocumentsFixture::records(), {gone});
        // Removes the record behind the panel's back, after its row was loaded, so the unbind has
        // nothing to write to and must return false.
        QVERIFY(f.db->document(docpath::document(f.team(), DocumentCategory::taxDoc, u"d1")).remove());
        QVERIFY(!panel.unbindDocument(gone));
        QCOMPARE(panel.list()->rowCount(), 1);
    }

    // Unlike unbinding, deletion removes the stored record too. The second document shares the
    // same purchase and must survive.
    void deleteRemovesIt()
    {
        DocumentsFixture f;
        const Document first = f.putDocument("d1", "Receipt", purchaseBinding({"p1"}));
        const Document second = f.putDocument("d2", "Receipt", purchaseBinding({"p1"}));
        RelatedDocuments panel(
            *f.documents, RelatedInvoiceKind::purchase, DocumentsFixture::records(), {first, second});

        QVERIFY(panel.deleteDocument(first));

        QVERIFY(!f.stored("d1"));
        QCOMPARE(ids(panel.list()->documents()), QStringList {"d2"});
        // Fills the list from storage again, which shows that the document is really gone and was
        // not merely dropped from the rows.
        panel.reloadDocuments();
        QCOMPARE(ids(panel.list()->documents()), QStringList {"d2"});
    }

    // The demo account neither uploads nor deletes; the toast says why.
    void refusedForDemo_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<QString>("toast");
        QTest::newRow("upload") << true << "Demo模式";
        QTest::newRow("delete") << false << "演示账户";
    }
    void refusedForDemo()
    {
        QFETCH(bool, upload);
        QFETCH(QString, toast);
        // The fixture writes d1 straight to storage, so the demo account still has a document
        // whose deletion can be refused.
        DocumentsFixture f("demo");
        const Document existing = f.putDocument("d1", "Receipt", purchaseBinding({"p1"}));
        // A file is offered so that an upload which stores nothing is due to the account and not
        // to an empty pick.
        f.picked = {f.file("scan.pdf", "%PDF-1.4 scan")};
        RelatedDocuments panel(
            *f.documents, RelatedInvoiceKind::purchase, DocumentsFixture::records(), {existing});

        if (upload)
            QCoro::waitFor(panel.uploadDocuments(true));
        else
            QVERIFY(!panel.deleteDocument(existing));

        // Retries for a while because the toast may appear only once the event loop has run.
        QTRY_COMPARE(f.store.showToast().title, toast);
        // One document left covers both rows: the upload added nothing and the deletion removed
        // nothing.
        QCOMPARE(f.storedCount(), 1);
        QCOMPARE(ids(panel.list()->documents()), QStringList {"d1"});
    }

    // A document's preview is a copy in a folder of the user's alone; a desktop without an application
    // for it tells where the copy is.
    void previewCopiesToPrivateFolder()
    {
        DocumentsFixture f;
        const QString objects = storage::ObjectStore::defaultLocalRoot() + QStringLiteral("/IMAGE/TaxDoc");
        QVERIFY(QDir().mkpath(objects));
        QFile stored(objects + QStringLiteral("/stored.pdf"));
        QVERIFY(stored.open(QIODevice::WriteOnly));
        stored.write("%PDF-1.4 stored");
        // Closing flushes the buffered bytes, so the preview reads the full content.
        stored.close();
        // Never stored as a record: the preview works from the address and extension of the
        // document it is given.
        Document document;
        document.id = "d1";
        document.url = QUrl::fromLocalFile(stored.fileName()).toString();
        document.meta.ext = "pdf";
        DocumentEditing editing(*f.documents, document);

        const Result<QString> path = QCoro::waitFor(editing.preview());

        // error() is asked for only when there is one, as the message may be evaluated even when
        // the check passes.
        QVERIFY2(path, qPrintable(path ? QString() : path.error().message));
        // Comparing the whole list also proves that the file was opened exactly once.
        QCOMPARE(f.panels.opened, QList {QUrl::fromLocalFile(*path)});
        const QFileInfo copy(*path);
        // The copy is named "preview" plus the document's extension, not after the stored object
        // "stored.pdf".
        QCOMPARE(copy.fileName(), QString("preview.pdf"));
        QCOMPARE(copy.absolutePath(), documents::privateDocumentFolder());
        // Masks out all but the read bits of group and others; the result must be empty, so
        // neither can read the folder.
        QCOMPARE(QFileInfo(copy.absolutePath()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
            QFile::Permissions());
        QFile read(*path);
        QVERIFY(read.open(QIODevice::ReadOnly));
        QCOMPARE(read.readAll(), QByteArray("%PDF-1.4 stored"));

        // A desktop with no application for it: the user is told where the file is.
        f.panels.opens = false;
        const Result<QString> again = QCoro::waitFor(editing.preview());
        // Having no application to open the copy is not an error of preview(): the copy exists and
        // its path is still returned.
        QVERIFY(again);
        QTRY_COMPARE(f.store.showToast().title, QString("没有可打开此文件的应用"));
        QVERIFY(f.store.showToast().subtitle.contains(copy.fileName()));
        // Clears the whole local object root, so the object written above is not left for later
        // tests.
        QVERIFY(QDir(storage::ObjectStore::defaultLocalRoot()).removeRecursively());
    }

    // After a deletion a document keeps only the bindings whose records are still stored; the
    // lists the rule does not look up stay as they were.
    void bindingsKeepOnlyStoredRecords_data()
    {
        QTest::addColumn<QString>("list");
        QTest::newRow("orders") << "order";
        QTest::newRow("line items") << "lineItem";
        QTest::newRow("purchase orders") << "purchase";
        QTest::newRow("clients") << "client";
        QTest::newRow("bookkeeping entries") << "transaction";
    }
    void bindingsKeepOnlyStoredRecords()
    {
        QFETCH(QString, list);
        DocumentsFixture f;
        const QString team = f.team();
        // The one record that exists. The id "gone" is never stored for this team, so a binding to
        // it has to be dropped.
        const QJsonObject here {{"id", "here"}, {"teamId", team}};
        // Only the list named by the row gets its record. A line item's path also includes its
        // order, so the lookup must find it from the id and team.
        if (list == "order") f.putRaw(docpath::order(team, u"here"), here);
        if (list == "lineItem") f.putRaw(docpath::lineItem(team, u"o1", u"here"), here);
        if (list == "purchase") f.putRaw(docpath::purchase(team, u"here"), here);
        if (list == "client") f.putRaw(docpath::client(team, u"here"), here);
        if (list == "transaction") f.putRaw(docpath::transaction(team, u"here"), here);
        // A line item of the same id in another team does not keep the binding.
        f.putRaw(docpath::lineItem(u"t9", u"o1", u"gone"), {{"id", "gone"}, {"teamId", "t9"}});
        // Returns a reference to the list the row names, so the same helper can fill the binding
        // and edit the expected one. Without the explicit return type it would hand out copies.
        const auto listOf = [&](DocumentBindRelation &bind) -> QStringList & {
            if (list == "order") return bind.order;
            if (list == "lineItem") return bind.lineItem;
            if (list == "purchase") return bind.purchase;
            if (list == "client") return bind.client;
            return bind.transaction;
        };
        DocumentBindRelation bind;
        // Brands are not looked up, so this entry must stay although nothing called "gone" is
        // stored.
        bind.brand = {"gone"};
        listOf(bind) = {"gone", "here"};
        const Document document = f.putDocument("d1", "Receipt", bind);

        QCoro::waitFor(verifyDocumentBindings(*f.db, team, document));
        // Starts from the full original relation and changes one list, so any other list that was
        // touched fails the comparison.
        DocumentBindRelation expected = bind;
        listOf(expected) = {"here"};
        QCOMPARE(f.stored("d1")->bind, expected);
    }

    // A file that cannot be had (gone, or an address a team mate pointed at a device of this machine)
    // opens nothing and says so.
    void previewOfAFileThatCannotBeHad_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("gone")
            << QUrl::fromLocalFile(storage::ObjectStore::defaultLocalRoot() + "/missing.pdf").toString();
        // This path exists and can be opened, but reading it never ends, so a check for existence
        // alone would not be enough.
        QTest::newRow("a device") << "file:///dev/zero";
        QTest::newRow("another scheme") << "smb://server/x.pdf";
    }
    void previewOfAFileThatCannotBeHad()
    {
        QFETCH(QString, address);
        DocumentsFixture f;
        Document document = f.putDocument("d1", "Receipt", purchaseBinding({"p1"}));
        // Changes only the copy in memory; the stored document keeps its own address, and the
        // preview goes by the copy.
        document.url = address;
        DocumentEditing editing(*f.documents, document);
        QVERIFY(!QCoro::waitFor(editing.preview()));
        QVERIFY(f.panels.opened.isEmpty());
        QTRY_COMPARE(f.store.showToast().title, QString("无法打开票据"));
    }
};

// The moc output is included at the end because the Q_OBJECT class is declared in a .cpp; without
// it the program does not link.
VEMOR_TEST_MAIN(TestRelatedDocuments)

} // namespace tst_relateddocuments

#include "tst_relateddocuments.moc"
