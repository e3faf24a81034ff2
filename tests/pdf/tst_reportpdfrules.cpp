/*
 * Checks the rules that turn a report's records and filter into text: the line of conditions, the
 * file name, the picture address, the table rows and the totals. The records are built in memory,
 * without a store or a window, and the results are compared as the finished strings a reader would
 * see. Where rows and totals are both tested, they get the same records and filter, so that the
 * sums agree with the table above them.
 */
#include "pdf/data/reportpdfrules.h"
#include "support/testmain.h"

#include <QTest>

namespace tst_reportpdfrules {

using namespace Qt::StringLiterals;

namespace {

// `text` must be a valid number, since the result is dereferenced unchecked. Going through text
// keeps values such as 12.5 exact.
Decimal dec(const char *text)
{
    return *Decimal::fromString(QString::fromLatin1(text));
}

// Takes the place of the date formatter the rows ask for, so that no expectation depends on time
// zone or locale.
QString plainDate(qint64 seconds)
{
    return QString::number(seconds);
}

// The first symbol marks cost before conversion, the second converted cost, sales, profit,
// freight, fees and stock value. The precision is left at its default here; the money rule test
// sets its own.
const pdf::ReportSymbols kSymbols {u"€"_s, u"¥"_s};

// A waybill with just a carrier, which the courier condition matches on, a number made from it,
// and a cost, which the freight adds up.
ShipmentTracking waybill(const QString &carrier, const char *cost)
{
    ShipmentTracking entry;
    entry.logisiticProvider = carrier;
    entry.trackingNumber = carrier + u"-1"_s;
    entry.cost = dec(cost);
    return entry;
}

} // namespace

class TestReportPdfRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void conditionSummary_data()
    {
        QTest::addColumn<ReportSubFilter>("conditions");
        QTest::addColumn<ReportSortType>("sort");
        QTest::addColumn<QString>("summary");
        // Sorting by time is shown with a Chinese word, while brand and payment in the rows below
        // appear under their plain English names.
        QTest::newRow("none, by time")
            << ReportSubFilter() << ReportSortType::time << u"过滤：不限,排序：时间"_s;
        ReportSubFilter brands;
        brands.brand = {u"A"_s, u"B"_s};
        brands.season = {u"S"_s};
        // The values of a condition are joined by commas and a space closes each condition, hence
        // the space between "S" and ",排序".
        QTest::newRow("brands and season")
            << brands << ReportSortType::brand << u"过滤：品牌：A,B 季节：S ,排序：brand"_s;
        ReportSubFilter hidden;
        // Both conditions are set, yet the summary must read 不限 as if there were none.
        hidden.minAmount = {u"5"_s};
        hidden.ispay = {u"已付款"_s};
        QTest::newRow("minimum and payment state are not shown")
            << hidden << ReportSortType::payment << u"过滤：不限,排序：payment"_s;
    }
    void conditionSummary()
    {
        QFETCH(ReportSubFilter, conditions);
        QFETCH(ReportSortType, sort);
        QFETCH(QString, summary);
        ReportFilter filter;
        filter.subFilter = conditions;
        filter.sort = sort;
        QCOMPARE(pdf::reportConditionSummary(filter), summary);
    }

    void fileName_data()
    {
        QTest::addColumn<QString>("team");
        QTest::addColumn<ReportType>("type");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("name");
        QTest::newRow("spaces become dashes")
            << u"Shop A"_s << ReportType::order << u"202407"_s << u"Shop-AReport-订单-202407.pdf"_s;
        QTest::newRow("waybills") << u"Shop A"_s << ReportType::shipping << u"202407"_s
                                  << u"Shop-AReport-运单-202407.pdf"_s;
        // Slashes, backslashes and the control character vanish and a run of dots shrinks to one.
        // `../..\x/y` becomes `.xy`, and the month's two dots merge with the one of ".pdf" into
        // `20.pdf`.
        QTest::newRow("no way out of the folder")
            << u"../..\\x/y"_s << ReportType::stock << u"20\u0007.."_s << u".xyReport-库存-20.pdf"_s;
    }
    void fileName()
    {
        QFETCH(QString, team);
        QFETCH(ReportType, type);
        QFETCH(QString, month);
        QFETCH(QString, name);
        const QString got = pdf::reportFileName(team, type, month);
        QCOMPARE(got, name);
        // Holds for every row apart from the exact name: whatever the team is called, the result
        // stays a single name inside its folder.
        QVERIFY(!got.contains(u'/') && !got.contains(u'\\') && !got.contains(u".."_s));
    }

    void longFileNameIsCapped()
    {
        // The limit is in bytes, as file systems commonly count it: 200 of these characters take 3
        // bytes each in UTF-8, 600 in all. The cut must fall in the team's name, so that the
        // extension survives.
        const QString name = pdf::reportFileName(QString(200, u'店'), ReportType::transaction, u"202407"_s);
        QVERIFY(name.toUtf8().size() <= 255);
        QVERIFY(name.endsWith(u".pdf"_s));
    }

    void thumbnailAddress_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("address");
        // What follows the "!" is a picture style; it is exchanged, not added to.
        QTest::newRow("style replaced")
            << u"https://img.example/a.jpg!small"_s << u"https://img.example/a.jpg!thumbnail"_s;
        // Plain http is accepted as well as https, and the style is appended when the address has
        // none.
        QTest::newRow("no style") << u"http://img.example/a.jpg"_s << u"http://img.example/a.jpg!thumbnail"_s;
        QTest::newRow("bare file name: none") << u"a.jpg"_s << QString();
        // The image cache reads it only inside the object folder.
        QTest::newRow("kept on this computer: itself")
            << u"file:///data/objects/IMAGE/a.jpg"_s << u"file:///data/objects/IMAGE/a.jpg"_s;
        // "http" occurs in the path but not as the scheme, so a mere search for the word would
        // wrongly accept this address.
        QTest::newRow("other scheme naming http: none") << u"ftp://host/http.jpg"_s << QString();
    }
    void thumbnailAddress()
    {
        QFETCH(QString, image);
        QFETCH(QString, address);
        QCOMPARE(pdf::reportThumbnailAddress(image), address);
    }

    // The profit, quantity and count cover the rows shown: an item without its order is in none.
    void orderTotalsCoverTheRowsShown()
    {
        RelateRecords records;
        Order order;
        order.id = u"o1"_s;
        order.rate = u"x"_s; // no number: rate 1
        records.orderList = {order};
        OrderLineItem shown;
        shown.id = u"a"_s;
        shown.bindOrder = u"o1"_s;
        // 3 × 12.5 = 37.5 cost and 3 × 40 = 120 sales, which leaves 82.5 profit. With a rate of 1
        // the converted cost is 37.5 as well.
        shown.qty = 3;
        shown.unitCost = dec("12.5");
        shown.unitPrice = dec("40");
        OrderLineItem orphan = shown;
        orphan.id = u"b"_s;
        // Same amounts, but bound to an order that is not among the records. If it were counted,
        // the quantity would be 6 and the cost 75.
        orphan.bindOrder = u"gone"_s;
        records.LineItemList = {shown, orphan};
        ReportFilter filter;
        filter.type = ReportType::order;
        // The count and the table must agree on one row, though two order lines are passed in.
        QCOMPARE(pdf::reportRecordCount(records, ReportType::order), 1);
        QCOMPARE(pdf::reportRecordRows(records, filter, kSymbols, &plainDate).size(), 1);
        const QList<QStringList> totals = pdf::reportTotals(records, filter, kSymbols);
        QCOMPARE(totals.at(0), (QStringList {u"总数"_s, u"3"_s}));
        // One cell holds both costs, before and after conversion, separated by a line break.
        QCOMPARE(totals.at(1), (QStringList {u"总成本/换算"_s, u"€37.5\n¥37.5"_s}));
        QCOMPARE(totals.at(2), (QStringList {u"总售"_s, u"¥120"_s}));
        QCOMPARE(totals.at(3), (QStringList {u"利润"_s, u"¥82.5"_s}));
    }

    // The totals show what the order page and the cards show: each figure rounded once to the team's
    // precision, the profit what the two figures shown leave.
    void orderTotalsByTheMoneyRule_data()
    {
        QTest::addColumn<qint64>("precision");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("profit");
        // 2 × 1000 × 8.180016 = 16360.032, rounded once to 16360.03; 25000 − 16360.03 = 8639.97.
        // Rounding per bag would give 8180.02 twice, or 16360.04, and miss the expected figure.
        QTest::newRow("cents") << qint64(2) << u"€2000\n¥16360.03"_s << u"¥8639.97"_s;
        // At precision 0 the cost becomes 16360, and the profit is taken from that figure: 25000 −
        // 16360 = 8640.
        QTest::newRow("whole units") << qint64(0) << u"€2000\n¥16360"_s << u"¥8640"_s;
    }
    void orderTotalsByTheMoneyRule()
    {
        QFETCH(qint64, precision);
        QFETCH(QString, cost);
        QFETCH(QString, profit);
        RelateRecords records;
        Order order;
        order.id = u"o1"_s;
        order.rate = u"8.180016"_s;
        records.orderList = {order};
        OrderLineItem bag;
        bag.id = u"a"_s;
        bag.bindOrder = u"o1"_s;
        bag.qty = 2;
        bag.unitCost = dec("1000");
        bag.unitPrice = dec("12500");
        records.LineItemList = {bag};
        ReportFilter filter;
        filter.type = ReportType::order;
        // Passes the precision as the third member; the symbols are the ones used elsewhere.
        const QList<QStringList> totals
            = pdf::reportTotals(records, filter, pdf::ReportSymbols {u"€"_s, u"¥"_s, precision});
        QCOMPARE(totals.at(1).at(1), cost);
        // The same in both rows, as 2 × 12500 is whole at either precision.
        QCOMPARE(totals.at(2).at(1), u"¥25000"_s);
        QCOMPARE(totals.at(3).at(1), profit);
    }

    // The freight follows the courier condition of the table.
    void waybillTotalsFollowTheCourierCondition_data()
    {
        QTest::addColumn<QStringList>("source");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("freight");
        QTest::addColumn<QStringList>("fees");
        QTest::addColumn<QStringList>("total");
        // Four rows: two waybills and one fee row for each shipment. Freight is 30.5 + 20 = 50.5,
        // fees are 5 + 2.5 = 7.5, together 58.
        QTest::newRow("no condition")
            << QStringList() << 4 << QStringList {u"运费"_s, u"¥50.5"_s} << QStringList {u"费用"_s, u"¥7.5"_s}
            << QStringList {u"总计"_s, u"¥58"_s};
        // A courier alone shuts out the fee rows. The fee cell is then an empty string, not a zero
        // amount, and the total equals the freight.
        QTest::newRow("one courier") << QStringList {u"SF"_s} << 1 << QStringList {u"运费"_s, u"¥30.5"_s}
                                     << QStringList {u"费用"_s, QString()}
                                     << QStringList {u"总计"_s, u"¥30.5"_s};
        // 单品费用 sits among the couriers but selects the fee rows: one SF waybill plus two fee rows
        // make 3, and 30.5 + 7.5 = 38.
        QTest::newRow("one courier and fees")
            << QStringList {u"SF"_s, u"单品费用"_s} << 3 << QStringList {u"运费"_s, u"¥30.5"_s}
            << QStringList {u"费用"_s, u"¥7.5"_s} << QStringList {u"总计"_s, u"¥38"_s};
    }
    void waybillTotalsFollowTheCourierCondition()
    {
        QFETCH(QStringList, source);
        QFETCH(int, rows);
        QFETCH(QStringList, freight);
        QFETCH(QStringList, fees);
        QFETCH(QStringList, total);
        Shipping first;
        first.tracking = {waybill(u"SF"_s, "30.5"), waybill(u"DHL"_s, "20")};
        first.fees = dec("5");
        Shipping second;
        // This shipment has no waybill, so its fee must get a row on its own account.
        second.fees = dec("2.5");
        RelateRecords records;
        records.shippingList = {first, second};
        ReportFilter filter;
        filter.type = ReportType::shipping;
        filter.subFilter.source = source;
        const QList<pdf::ReportRow> table = pdf::reportRecordRows(records, filter, kSymbols, &plainDate);
        QCOMPARE(table.size(), rows);
        const QList<QStringList> totals = pdf::reportTotals(records, filter, kSymbols);
        QCOMPARE(totals.at(0), freight);
        QCOMPARE(totals.at(1), fees);
        QCOMPARE(totals.at(2), total);
    }

    void stockRowsAndTotals()
    {
        Product product;
        // An inactive product keeps its row and counts in the stock and its value, while the
        // active count stays 0.
        product.isActive = false;
        product.meta.brandName = u"Loewe"_s;
        product.meta.image = u"https://img/p.jpg"_s;
        ProductSize gone;
        // Sold out: 5 − 5 leaves nothing, so this size must add neither pieces nor value.
        gone.qty = 5;
        gone.sold = 5;
        ProductSize left;
        left.qty = 5;
        left.sold = 2;
        // 300 for five pieces is 60 each. Three are left, worth 3 × 60 = 180, which is also 300
        // less the 120 already sold.
        left.stockValue = dec("300");
        left.soldValue = dec("120");
        product.size = {gone, left};
        RelateRecords records;
        records.productList = {product};
        ReportFilter filter;
        filter.type = ReportType::stock;
        const QList<pdf::ReportRow> rows = pdf::reportRecordRows(records, filter, kSymbols, &plainDate);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().cells.at(0), u"非活跃"_s);
        // From the sixth cell on: pieces left, value of one piece, value of what is left.
        QCOMPARE(rows.first().cells.mid(5), (QStringList {u"3"_s, u"¥60"_s, u"¥180"_s}));
        // The row carries the address as the product has it, without a thumbnail style.
        QCOMPARE(rows.first().picture, product.meta.image);
        const QList<QStringList> totals = pdf::reportTotals(records, filter, kSymbols);
        QCOMPARE(totals.at(0), (QStringList {u"品牌数"_s, u"0"_s}));
        QCOMPARE(totals.at(1), (QStringList {u"总库存"_s, u"3"_s}));
        QCOMPARE(totals.at(2), (QStringList {u"总库值"_s, u"¥180"_s}));
        QCOMPARE(totals.at(3), (QStringList {u"活跃"_s, u"0"_s}));
    }
};

VEMOR_TEST_GUILESS_MAIN(TestReportPdfRules)

} // namespace tst_reportpdfrules

#include "tst_reportpdfrules.moc"
