/*
 * Checks the rules that work on document values alone, with no store and no widgets: what an
 * upload is bound to, which documents are bound or listed, the texts of a row, and how a new date
 * changes a document. Most tests come in pairs, where the _data function fills a table and the
 * function of the same name runs once for each row. The helpers build documents that differ just
 * in the fields a rule looks at, so an expected list follows from the inputs beside it.
 */
#include "documents/data/documentrules.h"
#include "support/testmain.h"

#include <QDateTime>
#include <QTest>

namespace tst_documentrules {

using namespace documents;

namespace {

// The time stamps are fixed so that two documents made with the same id and purchases are equal;
// documentsToBind tells old from new by comparing more than the id.
Document doc(const QString &id, const QStringList &purchase = {})
{
    Document document;
    document.id = id;
    document.timeStamp = 1'720'000'000;
    document.meta.date = 1'720'000'000;
    document.bind.purchase = purchase;
    return document;
}

// Not sorted: the order of the result is part of what visibleDocuments and documentsToBind are
// checked for.
QStringList ids(const QList<Document> &documents)
{
    QStringList out;
    for (const Document &document : documents)
        out << document.id;
    return out;
}

// The line item and the order carry different clients, c1 and c2, so a binding shows which record
// its client was taken from.
RelatedRecords records()
{
    RelatedRecords r;
    r.lineitem.id = "li1";
    r.lineitem.bindOrder = "o1";
    r.lineitem.bindContact = "c1";
    r.lineitem.bindBrand = "b1";
    r.order.id = "o1";
    r.order.bindContact = "c2";
    r.purchaseOrder.id = "p1";
    // The third SKU repeats the first, to show whether repeated brands and products are kept.
    for (const auto &[brand, product] : {std::pair {"bA", "pA"}, {"bB", "pB"}, {"bA", "pA"}}) {
        PurchaseOrderSku sku;
        sku.productMeta.bindBrand = brand;
        sku.productMeta.selfId = product;
        r.purchaseOrder.sku.append(sku);
    }
    return r;
}

} // namespace

class TestDocumentRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void kindRawValues_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("known");
        QTest::newRow("lineItem") << "lineItem" << true;
        QTest::newRow("order") << "order" << true;
        QTest::newRow("purchase") << "purchase" << true;
        QTest::newRow("case differs") << "Order" << false;
        QTest::newRow("padded") << " order" << false;
        QTest::newRow("empty") << "" << false;
    }
    void kindRawValues()
    {
        QFETCH(QString, raw);
        QFETCH(bool, known);
        const auto kind = enumFromRawValue<RelatedInvoiceKind>(raw);
        QCOMPARE(kind.has_value(), known);
        // An unknown text gives an empty optional, which must not be dereferenced. For a known one
        // the key is the raw value behind "bind.", so order gives bind.order.
        if (kind) QCOMPARE(bindingKey(*kind), "bind." + raw);
    }

    // What an uploaded file is bound to, list by list.
    void uploadBinding_data()
    {
        QTest::addColumn<RelatedInvoiceKind>("kind");
        QTest::addColumn<DocumentBindRelation>("expected");
        // The order list is left empty although the line item names o1 as its order.
        DocumentBindRelation lineItem;
        lineItem.lineItem = {"li1"};
        lineItem.client = {"c1"};
        lineItem.brand = {"b1"};
        DocumentBindRelation order;
        order.order = {"o1"};
        order.client = {"c2"};
        DocumentBindRelation purchase;
        purchase.purchase = {"p1"};
        // One entry per SKU in SKU order, so brand and product at the same index belong together.
        purchase.brand = {"bA", "bB", "bA"};
        purchase.product = {"pA", "pB", "pA"};
        QTest::newRow("line item: itself, client, brand, not its order")
            << RelatedInvoiceKind::lineItem << lineItem;
        QTest::newRow("order: itself and client") << RelatedInvoiceKind::order << order;
        QTest::newRow("purchase: brand and product per SKU, repeats kept")
            << RelatedInvoiceKind::purchase << purchase;
    }
    void uploadBinding()
    {
        QFETCH(RelatedInvoiceKind, kind);
        QFETCH(DocumentBindRelation, expected);
        QCOMPARE(documents::uploadBinding(kind, records()), expected);
    }

    void boundIdLists_data()
    {
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QStringList>("bound");
        QTest::addColumn<QStringList>("unbound");
        QTest::newRow("empty") << QStringList {} << QStringList {"r"} << QStringList {};
        QTest::newRow("already there")
            << QStringList {"a", "r"} << QStringList {"a", "r"} << QStringList {"a"};
        // Adding keeps the first r and drops the later one, giving r, a; removing takes out both.
        QTest::newRow("twice") << QStringList {"r", "a", "r"} << QStringList {"r", "a"} << QStringList {"a"};
        // A new id goes to the end and the ids already there aren't sorted: b, a becomes b, a, r.
        QTest::newRow("others keep order")
            << QStringList {"b", "a"} << QStringList {"b", "a", "r"} << QStringList {"b", "a"};
    }
    void boundIdLists()
    {
        QFETCH(QStringList, ids);
        QFETCH(QStringList, bound);
        QFETCH(QStringList, unbound);
        QCOMPARE(withBoundId(ids, "r"), bound);
        QCOMPARE(withoutBoundId(ids, "r"), unbound);
    }

    void documentsToBind_data()
    {
        QTest::addColumn<QList<Document>>("before");
        QTest::addColumn<QList<Document>>("after");
        QTest::addColumn<QStringList>("bound");
        const Document a = doc("a"), b = doc("b"), c = doc("c");
        QTest::newRow("appended") << QList {a} << QList {a, b} << QStringList {"b"};
        QTest::newRow("first fill") << QList<Document> {} << QList {a, b} << QStringList {"a", "b"};
        QTest::newRow("removed") << QList {a, b} << QList {a} << QStringList {};
        // Binding happens when the list has grown. Here both lists hold two documents, so c isn't
        // bound although it is new.
        QTest::newRow("same count") << QList {a, b} << QList {a, c} << QStringList {};
        // A document that left (unbound elsewhere) is not bound again by a reload that grew.
        QTest::newRow("grew while one left")
            << QList {a, b} << QList {a, c, doc("d")} << QStringList {"c", "d"};
        // Same id, but its purchase list now holds x, so a equals no document from before and is
        // bound along with b.
        QTest::newRow("changed document counts as new")
            << QList {a} << QList {doc("a", {"x"}), b} << QStringList {"a", "b"};
    }
    void documentsToBind()
    {
        QFETCH(QList<Document>, before);
        QFETCH(QList<Document>, after);
        QFETCH(QStringList, bound);
        QCOMPARE(ids(documents::documentsToBind(before, after)), bound);
    }

    // The centre lists what passes the tax switch, newest first; equal time stamps keep read order.
    void visibleDocuments_data()
    {
        QTest::addColumn<bool>("showTaxValid");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("switch off: all, newest first") << false << QStringList {"new", "tieA", "tieB", "old"};
        QTest::newRow("switch on: tax documents only") << true << QStringList {"tieB", "old"};
    }
    void visibleDocuments()
    {
        QFETCH(bool, showTaxValid);
        QFETCH(QStringList, expected);
        const auto make = [](const QString &id, qint64 stamp, bool tax) {
            Document document = doc(id);
            document.timeStamp = stamp;
            document.meta.validForTax = tax;
            return document;
        };
        // Read order is old 100, tieA 200, new 300, tieB 200. Newest first gives 300, 200, 200,
        // 100, and tieA stays ahead of tieB because it was read first; a sort that isn't stable
        // could swap them. With the tax switch on, tieB and old remain.
        const QList<Document> read {make("old", 100, true), make("tieA", 200, false), make("new", 300, false),
            make("tieB", 200, true)};
        QCOMPARE(ids(documents::visibleDocuments(read, showTaxValid)), expected);
    }

    void bindSummary_data()
    {
        QTest::addColumn<DocumentBindRelation>("bind");
        QTest::addColumn<QString>("expected");
        DocumentBindRelation none;
        QTest::newRow("nothing bound") << none << QString();
        DocumentBindRelation brandsOnly;
        brandsOnly.brand = {"b1"};
        brandsOnly.product = {"p1"};
        // deepBindId is left out of the summary too, so a document with just these three lists has
        // an empty text.
        brandsOnly.deepBindId = {"x"};
        QTest::newRow("brands and products are not counted") << brandsOnly << QString();
        DocumentBindRelation two;
        two.order = {"o1", "o2"};
        two.client = {"c1"};
        // A list that isn't empty adds its label and its count, with nothing between the parts:
        // two orders, then one client.
        QTest::newRow("two orders and a client") << two << QString("付款单:2客户:1");
        DocumentBindRelation all;
        // Filled in another order than the text shows. The text goes by order, line item, client,
        // purchase, transaction, so the 3 stands second.
        all.transaction = {"t"};
        all.purchase = {"p"};
        all.client = {"c"};
        all.lineItem = {"l", "m", "n"};
        all.order = {"o"};
        QTest::newRow("in fixed order") << all << QString("付款单:1子订单:3客户:1采购单:1费用单:1");
    }
    void bindSummary()
    {
        QFETCH(DocumentBindRelation, bind);
        QFETCH(QString, expected);
        QCOMPARE(documents::bindSummary(bind), expected);
    }

    void documentRowLines_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("titleStart");
        QTest::addColumn<QString>("detail");
        QTest::newRow("nothing to tell") << "jpeg"
                                         << "0"
                                         << ""
                                         << ""
                                         << "Receipt  "
                                         << "";
        // A zero amount isn't shown; issuer and number are joined by a comma, with a hash sign
        // before the number.
        QTest::newRow("amount zero, issuer and number") << "jpeg"
                                                        << "0"
                                                        << "Roma"
                                                        << "7"
                                                        << "Receipt  "
                                                        << "Roma,#7";
        QTest::newRow("amount and issuer") << "pdf"
                                           << "12.5"
                                           << "Roma"
                                           << ""
                                           << "PDF Receipt  "
                                           << "金额 12.5 Roma";
        QTest::newRow("negative amount alone has no line") << "jpeg"
                                                           << "-3"
                                                           << ""
                                                           << ""
                                                           << "Receipt  "
                                                           << "";
        // The same amount of -3 gives no line by itself, but is shown once an issuer stands beside
        // it, so the sign matters to whether a line exists and not to how it reads.
        QTest::newRow("negative amount with issuer") << "jpeg"
                                                     << "-3"
                                                     << "Roma"
                                                     << ""
                                                     << "Receipt  "
                                                     << "金额 -3 Roma";
        // PDF in capitals isn't the extension pdf, so the title lacks the PDF prefix that the row
        // with pdf has.
        QTest::newRow("extension compared exactly") << "PDF"
                                                    << "0"
                                                    << ""
                                                    << ""
                                                    << "Receipt  "
                                                    << "";
    }
    void documentRowLines()
    {
        QFETCH(QString, ext);
        QFETCH(QString, amount);
        QFETCH(QString, issuer);
        QFETCH(QString, number);
        QFETCH(QString, titleStart);
        QFETCH(QString, detail);
        Document document = doc("d");
        document.meta.type = "Receipt";
        document.meta.ext = ext;
        document.meta.amount = Decimal::fromString(amount).value();
        document.meta.issuer = issuer;
        document.meta.docNum = number;
        // Just the start is compared; what follows the two spaces is left open.
        QVERIFY(documents::documentRowTitle(document).startsWith(titleStart));
        QCOMPARE(documents::documentRowDetail(document), detail);
    }

    // The picker hides what the record holds and narrows by issuer, number or amount text.
    void offeredForRelation_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("offered");
        // The document under test has an issuer, a number and an amount that doc("held") lacks, so
        // the two match by id and not as whole documents.
        QTest::newRow("held by the record") << "held"
                                            << "" << false;
        QTest::newRow("no search") << "d"
                                   << "" << true;
        // Part of the issuer Boutique Roma is enough.
        QTest::newRow("issuer") << "d"
                                << "Roma" << true;
        QTest::newRow("issuer in another case") << "d"
                                                << "roma" << false;
        QTest::newRow("number") << "d"
                                << "A-7" << true;
        // 12.5 occurs in neither issuer nor number, so the match comes from the amount written as
        // text.
        QTest::newRow("amount text only") << "d"
                                          << "12.5" << true;
        QTest::newRow("nothing matches") << "d"
                                         << "Milano" << false;
    }
    void offeredForRelation()
    {
        QFETCH(QString, id);
        QFETCH(QString, search);
        QFETCH(bool, offered);
        Document document = doc(id);
        document.meta.issuer = "Boutique Roma";
        document.meta.docNum = "A-7";
        document.meta.amount = Decimal::fromString(QStringLiteral("12.5")).value();
        QCOMPARE(documents::offeredForRelation(document, {doc("held")}, search), offered);
    }

    void savedNames()
    {
        QCOMPARE(documents::savedPictureName(1'720'000'000), QString("ERP-Pic-1720000000"));
        const QString pdf = documents::savedPdfName(1'720'000'000);
        // The exact PDF name isn't fixed here; it has to be there and free of slashes, which would
        // split it into folders.
        QVERIFY(!pdf.isEmpty());
        QVERIFY(!pdf.contains(u'/'));
    }

    // A new day keeps the time of day, and the month follows the date.
    void redatedKeepsTimeAndMovesMonth()
    {
        // Built from local date and time and compared the same way, so 15:20 has to stay 15:20
        // even where the clocks change between the two days.
        const qint64 moment = QDateTime(QDate(2024, 3, 31), QTime(15, 20)).toSecsSinceEpoch();
        const qint64 moved = documents::withDay(moment, QDate(2024, 4, 2));
        QCOMPARE(QDateTime::fromSecsSinceEpoch(moved), QDateTime(QDate(2024, 4, 2), QTime(15, 20)));
        // doc() sets another date than moved, so both the date and the month differ after
        // redating: 202403 becomes 202404 for 2 April.
        Document document = doc("d");
        document.meta.physicalMonth = "202403";
        const Document changed = documents::redated(document, moved);
        QCOMPARE(changed.meta.date, moved);
        QCOMPARE(changed.meta.physicalMonth, QString("202404"));
        // The names are dotted paths into the record, date before month, in the same form as the
        // keys that updateDocumentFields takes.
        QCOMPARE(documents::changedMetaFields(document.meta, changed.meta),
            QStringList({"meta.date", "meta.physicalMonth"}));
        // Equal metadata gives no names, so there is nothing to write.
        QCOMPARE(documents::changedMetaFields(document.meta, document.meta), QStringList());
    }
};

VEMOR_TEST_GUILESS_MAIN(TestDocumentRules)

} // namespace tst_documentrules

#include "tst_documentrules.moc"
