/*
 * Checks the report rules on small in-memory lists: how records are ordered and filtered per
 * report type, how the editor toggles and offers conditions, and what a saved report's card shows.
 * The builder functions return the same fixed records on each call, so a test can change its own
 * list and compare it with a fresh one. Their values are picked to tie, to differ only in scale or
 * case, or to sort differently by code unit than by code point. List results are mostly compared
 * as ids joined by blanks, so one string checks both membership and order.
 */
#include "reports/data/reporteditorrules.h"
#include "reports/data/reportrules.h"
#include "support/testmain.h"

#include <QTest>

namespace tst_reportrules {

using namespace Qt::StringLiterals;
using namespace reports;

namespace {

// The parse result is dereferenced without a check, so the text has to be a valid decimal in plain
// ASCII. Going through text keeps the written scale, which lets the tables set 2.50 against 2.5.
Decimal dec(const char *text)
{
    return *Decimal::fromString(QString::fromLatin1(text));
}

// Ties, Chinese text, a decomposed accent, a character beyond the basic plane, equal decimals.
QList<OrderLineItem> lineItems()
{
    struct Row {
        const char *id;
        qint64 time;
        QString status;
        const char *price;
        QString sizeType, brand, source, order;
    };
    // The written order a to g is the tie-break the expected strings rely on: b stands before d at
    // time 100, and c before f at time 200. Moving a row therefore changes expected results in
    // several tests. Item g names no order, which shows what happens to an item whose order cannot
    // be found.
    const Row rows[] = {
        {"a", 300, u"已取消"_s, "10", u"鞋"_s, u"gucci"_s, u"巴黎"_s, u"o1"_s},
        {"b", 100, u"待发货"_s, "9.5", u"Bag"_s, u"Gucci"_s, QString(), u"o2"_s},
        {"c", 200, QString(), "2.50", u"包"_s, u"Ａ"_s, u"米兰"_s, u"o1"_s},
        {"d", 100, u"待采购 "_s, "2.5", u"Bag"_s, QString(), u"巴黎"_s, u"o3"_s},
        {"e", 50, u"已完成"_s, "10.0", u"衣"_s, u"Gucci"_s, u"Milano"_s, u"o2"_s},
        {"f", 200, u"待采购"_s, "-1", u"bag"_s, u"e\u0301"_s, QString(), u"o1"_s},
        {"g", 400, u"已发货"_s, "0", QString(), u"😀"_s, QString(), QString()},
    };
    QList<OrderLineItem> items;
    for (const Row &row : rows) {
        OrderLineItem item;
        item.id = QString::fromLatin1(row.id);
        item.timeStamp = row.time;
        item.status = row.status;
        item.unitPrice = dec(row.price);
        item.sizeType = row.sizeType;
        item.brand = row.brand;
        item.purchaseScource = row.source;
        item.bindOrder = row.order;
        items.append(item);
    }
    return items;
}

// Orders o1 and o3 share a payment state, so sorting by state has a tie to keep, while o2 has an
// empty payment method, the lowest value that key can have.
QList<Order> orders()
{
    QList<Order> list;
    for (const auto &[id, method, status] : {std::tuple {"o1", "现金", "已付款"},
             std::tuple {"o2", "", "未付款"}, std::tuple {"o3", "微信", "已付款"}}) {
        Order order;
        order.id = QString::fromLatin1(id);
        // The narrow literals hold Chinese text as UTF-8 bytes. Reading them as Latin-1, which is
        // enough for the ASCII ids, would turn each byte into a character of its own and no status
        // would match.
        order.paymentMethod = QString::fromUtf8(method);
        order.paymentStatus = QString::fromUtf8(status);
        list.append(order);
    }
    return list;
}

// The carrier counts matter as much as the values: s1 has two carriers, s2 none and s3 one. That
// separates a filter that accepts any matching carrier from one that looks only at the first, and
// shows how a shipment without tracking is treated.
QList<Shipping> shipments()
{
    QList<Shipping> list;
    const std::tuple<const char *, qint64, QString, const char *, QStringList> rows[] = {
        {"s1", 20, u"运输中"_s, "30.00", {u"SF"_s, u"DHL"_s}},
        {"s2", 10, u"待操作"_s, "30", {}},
        {"s3", 20, u"已完成"_s, "7.5", {u"EMS"_s}},
    };
    for (const auto &[id, date, status, cost, carriers] : rows) {
        Shipping s;
        s.id = QString::fromLatin1(id);
        s.shippingDate = date;
        s.status = status;
        s.shippingCost = dec(cost);
        for (const QString &carrier : carriers) {
            ShipmentTracking entry;
            entry.logisiticProvider = carrier;
            s.tracking.append(entry);
        }
        list.append(s);
    }
    return list;
}

// Celine and celine differ only in case, which makes both the brand order and the brand filter
// show that they compare case. The values 100 and 100.0 tie as numbers although their text
// differs.
QList<Product> products()
{
    QList<Product> list;
    const std::tuple<const char *, QString, QString, QString, const char *, qint64> rows[] = {
        {"p1", u"Prada"_s, u"包"_s, u"23SS"_s, "100", 3},
        {"p2", u"Celine"_s, u"鞋"_s, u"22FW"_s, "100.0", 1},
        {"p3", u"celine"_s, u"包"_s, u"22FW"_s, "99.99", 3},
    };
    for (const auto &[id, brand, category, season, value, qty] : rows) {
        Product p;
        p.id = QString::fromLatin1(id);
        p.meta.brandName = brand;
        p.meta.category = category;
        p.meta.season = season;
        p.summary.stockValue = dec(value);
        p.summary.totalQty = qty;
        list.append(p);
    }
    return list;
}

// Entries t1 and t3 tie on time, t1 and t2 on amount, so each of these sort keys has one pair
// whose written order must survive.
QList<Transaction> entries()
{
    QList<Transaction> list;
    const std::tuple<const char *, qint64, const char *, QString> rows[]
        = {{"t1", 5, "12.50", u"房租"_s}, {"t2", 3, "12.5", u"餐饮"_s}, {"t3", 5, "-3", u"Rent"_s}};
    for (const auto &[id, time, amount, category] : rows) {
        Transaction t;
        t.id = QString::fromLatin1(id);
        t.timestamp = time;
        t.amount = dec(amount);
        t.category = category;
        list.append(t);
    }
    return list;
}

// Fills all five lists, so that a rule meant for one report type can be caught changing the list
// of another.
RelateRecords allRecords()
{
    RelateRecords records;
    records.LineItemList = lineItems();
    records.orderList = orders();
    records.shippingList = shipments();
    records.productList = products();
    records.transactionList = entries();
    return records;
}

// An empty list gives an empty string, which is how a table row states that nothing is left.
template<class T> QString ids(const QList<T> &list)
{
    QStringList out;
    for (const T &record : list)
        out << record.id;
    return out.join(u' ');
}

// The conditions stay as a new filter has them; tests that need some assign subFilter afterwards.
ReportFilter report(ReportType type, ReportSortType sort = ReportSortType::time)
{
    ReportFilter filter;
    filter.type = type;
    filter.sort = sort;
    return filter;
}

} // namespace

// Qt Test runs the private slots, and a slot ending in _data fills the table for the slot of the
// same name. The type and name given to QFETCH must match a column added there, or the test fails
// at run time.
class TestReportRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Ranks follow an item's progress from 1 to 4, with 99 keeping cancelled items behind finished
    // ones. Text that is not exactly one of the known states gets 0, so even a trailing blank
    // turns a finished item into an unknown one that sorts first.
    void statusRank_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("rank");
        QTest::newRow("待采购") << u"待采购"_s << 1;
        QTest::newRow("待发货") << u"待发货"_s << 2;
        QTest::newRow("已发货") << u"已发货"_s << 3;
        QTest::newRow("已完成") << u"已完成"_s << 4;
        QTest::newRow("已取消 after everything") << u"已取消"_s << 99;
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("trailing blank") << u"已完成 "_s << 0;
        QTest::newRow("unknown") << u"处理中"_s << 0;
    }
    void statusRank()
    {
        QFETCH(QString, status);
        QFETCH(int, rank);
        QCOMPARE(reportStatusRank(status), rank);
    }

    // Each order report key over the same line items; equal keys keep the order handed over.
    void orderReportOrdering_data()
    {
        QTest::addColumn<ReportSortType>("sort");
        QTest::addColumn<QString>("items");
        QTest::addColumn<QString>("orders");
        // Traced by time: e 50, b 100, d 100, c 200, f 200, a 300, g 400. The orders stay as they
        // were, because this key belongs to the line items.
        QTest::newRow("time: oldest first, ties kept") << ReportSortType::time << "e b d c f a g"
                                                       << "o1 o2 o3";
        QTest::newRow("status by rank, unknown first") << ReportSortType::status << "c d f b g e a"
                                                       << "o1 o2 o3";
        // The prices compare as numbers: -1, 0, 2.50, 2.5, 9.5, 10, 10.0. As text, 10 would come
        // before 9.5 and 2.5 before 2.50, which would put d ahead of c.
        QTest::newRow("price: 2.50 ties 2.5, 9.5 before 10") << ReportSortType::amount << "f g c d b a e"
                                                             << "o1 o2 o3";
        QTest::newRow("size type by code point") << ReportSortType::category << "g b d f c e a"
                                                 << "o1 o2 o3";
        // The brand of f is written as e plus a combining accent. Compared as written it would
        // precede gucci, since e is below g; composed to U+00E9 it follows. Item g holds U+1F600,
        // whose first UTF-16 unit is D83D, so comparing code units would put it before the U+FF21
        // of c, while code points put it last.
        QTest::newRow("brand: capitals first, composed, beyond the plane last")
            << ReportSortType::brand << "d b e a f c g"
            << "o1 o2 o3";
        QTest::newRow("source: Chinese by code point") << ReportSortType::source << "b f g e a d c"
                                                       << "o1 o2 o3";
        QTest::newRow("qty leaves both lists") << ReportSortType::qty << "a b c d e f g"
                                               << "o1 o2 o3";
        // Descending, equal methods keep their order; every line item of an order follows it.
        QTest::newRow("payment method, all items of each order")
            << ReportSortType::paymentType << "a c f d b e"
            << "o1 o3 o2";
        // Descending by code point, 未 (U+672A) comes before 已 (U+5DF2), so o2 leads and the tied
        // o1 and o3 keep their order. The items are regrouped to follow: b e of o2, a c f of o1, d
        // of o3. Item g has no order to follow and drops out, which the keys on line item fields
        // do not cause.
        QTest::newRow("payment state, all items of each order") << ReportSortType::payment << "b e a c f d"
                                                                << "o2 o1 o3";
    }
    void orderReportOrdering()
    {
        QFETCH(ReportSortType, sort);
        QFETCH(QString, items);
        QFETCH(QString, orders);
        RelateRecords records = allRecords();
        // Sorts the records in place, so both the items and the orders have to be read back from
        // the same object.
        applyReportOrdering(report(ReportType::order, sort), records);
        QCOMPARE(ids(records.LineItemList), items);
        QCOMPARE(ids(records.orderList), orders);
        // The other kinds' lists are not the order report's to touch.
        QCOMPARE(records.shippingList, shipments());
    }

    void otherReportOrdering_data()
    {
        QTest::addColumn<ReportType>("type");
        QTest::addColumn<ReportSortType>("sort");
        QTest::addColumn<QString>("expected");
        QTest::newRow("waybills by date, ties kept")
            << ReportType::shipping << ReportSortType::time << "s2 s1 s3";
        // Shipments use the plain text of the status, not the rank used for line items: 已
        // (U+5DF2), 待 (U+5F85), 运 (U+8FD0) gives s3 s2 s1.
        QTest::newRow("waybills by status text")
            << ReportType::shipping << ReportSortType::status << "s3 s2 s1";
        QTest::newRow("waybills: 30.00 ties 30")
            << ReportType::shipping << ReportSortType::amount << "s3 s1 s2";
        // A key that has no meaning for the report type leaves the list as it was handed over,
        // instead of failing or falling back to time.
        QTest::newRow("waybills by brand: unchanged")
            << ReportType::shipping << ReportSortType::brand << "s1 s2 s3";
        QTest::newRow("stock by value: 100.0 ties 100")
            << ReportType::stock << ReportSortType::amount << "p3 p1 p2";
        QTest::newRow("stock by brand: capitals first")
            << ReportType::stock << ReportSortType::brand << "p2 p1 p3";
        QTest::newRow("stock by quantity, ties kept")
            << ReportType::stock << ReportSortType::qty << "p2 p1 p3";
        QTest::newRow("stock by time: unchanged") << ReportType::stock << ReportSortType::time << "p1 p2 p3";
        QTest::newRow("entries by time, ties kept")
            << ReportType::transaction << ReportSortType::time << "t2 t1 t3";
        QTest::newRow("entries: 12.50 ties 12.5")
            << ReportType::transaction << ReportSortType::amount << "t3 t1 t2";
        QTest::newRow("entries by category: Latin before Chinese")
            << ReportType::transaction << ReportSortType::category << "t3 t1 t2";
        QTest::newRow("entries by status: unchanged")
            << ReportType::transaction << ReportSortType::status << "t1 t2 t3";
    }
    void otherReportOrdering()
    {
        QFETCH(ReportType, type);
        QFETCH(ReportSortType, sort);
        QFETCH(QString, expected);
        RelateRecords records = allRecords();
        applyReportOrdering(report(type, sort), records);
        const QString got = type == ReportType::shipping ? ids(records.shippingList)
            : type == ReportType::stock                  ? ids(records.productList)
                                                         : ids(records.transactionList);
        QCOMPARE(got, expected);
        // Line items belong to the order report alone, so no other type may reorder them, even
        // under a key such as time that both understand.
        QCOMPARE(ids(records.LineItemList), u"a b c d e f g"_s);
    }

    // The order report's conditions: line items first, then their orders.
    void orderReportFilters_data()
    {
        QTest::addColumn<ReportSubFilter>("conditions");
        QTest::addColumn<QString>("items");
        QTest::addColumn<QString>("orders");
        // Even without conditions g leaves, because no order matches its empty bindOrder.
        QTest::newRow("none: items without a known order leave") << ReportSubFilter() << "a b c d e f"
                                                                 << "o1 o2 o3";
        ReportSubFilter status;
        status.status = {u"待采购"_s};
        // Item d carries the same status with a blank at the end and is left out, so the match
        // does not trim.
        QTest::newRow("status is whole text: a trailing blank fails") << status << "f"
                                                                      << "o1";
        ReportSubFilter both;
        // Values within one condition are alternatives, while separate conditions must all hold.
        // The status lets a and e through; the brand then removes a, whose gucci differs in case.
        both.status = {u"已取消"_s, u"已完成"_s};
        both.brand = {u"Gucci"_s};
        QTest::newRow("status and brand together") << both << "e"
                                                   << "o2";
        // The condition holds the single composed character and item f the decomposed pair, so a
        // plain comparison of the two strings would miss it.
        ReportSubFilter composed;
        composed.brand = {u"é"_s};
        QTest::newRow("canonically equal brand passes") << composed << "f"
                                                        << "o1";
        // Only o1 was paid in cash. The items passed their own step whole, so b, d and e leave
        // because their orders do.
        ReportSubFilter method;
        method.paymentType = {u"现金"_s};
        QTest::newRow("payment method takes the other orders' items out") << method << "a c f"
                                                                          << "o1";
        ReportSubFilter unpaid;
        unpaid.ispay = {u"已退款"_s};
        QTest::newRow("no order matches: nothing left") << unpaid << ""
                                                        << "";
        ReportSubFilter amount;
        amount.minAmount = {u"100"_s};
        QTest::newRow("minimum amount is read by no step") << amount << "a b c d e f"
                                                           << "o1 o2 o3";
    }
    void orderReportFilters()
    {
        QFETCH(ReportSubFilter, conditions);
        QFETCH(QString, items);
        QFETCH(QString, orders);
        ReportFilter filter = report(ReportType::order);
        filter.subFilter = conditions;
        // The two steps run in this order because the second one needs the items that passed the
        // first, together with their orders.
        const QList<OrderLineItem> kept = filterOrderReportLineItems(lineItems(), filter);
        // Collects the orders that the kept items name, each once and in the order of the
        // builder's list. The namespace is spelled out in the loop because the fetched string
        // orders hides the function of that name.
        QList<Order> parents;
        for (const Order &order : tst_reportrules::orders())
            for (const OrderLineItem &item : kept)
                if (item.bindOrder == order.id && !parents.contains(order)) parents.append(order);
        const OrdersAndItems result = filterOrderReportOrders(parents, kept, filter);
        QCOMPARE(ids(result.items), items);
        QCOMPARE(ids(result.orders), orders);
    }

    void otherReportFilters_data()
    {
        QTest::addColumn<ReportType>("type");
        QTest::addColumn<ReportSubFilter>("conditions");
        QTest::addColumn<QString>("expected");
        ReportSubFilter carrier;
        carrier.source = {u"DHL"_s};
        QTest::newRow("one carrier of two passes; no waybill fails")
            << ReportType::shipping << carrier << "s1";
        // The item fees value stands in the carrier list but is no carrier. Once chosen it lifts
        // the restriction, so s1 and s2 pass beside s3, the only one that EMS matches.
        ReportSubFilter fees;
        fees.source = {u"EMS"_s, kItemFeesCarrier.toString()};
        QTest::newRow("item fees let every shipment in") << ReportType::shipping << fees << "s1 s2 s3";
        // With a category set the brand is not looked at: p2 passes as 鞋 although its brand is
        // Celine and the condition asks for Prada.
        ReportSubFilter stock;
        stock.category = {u"鞋"_s};
        stock.brand = {u"Prada"_s};
        QTest::newRow("stock: category before brand") << ReportType::stock << stock << "p2";
        // With a brand but no category the season is ignored, so p3 passes with 22FW. Product p2
        // fails because Celine is not celine.
        ReportSubFilter season;
        season.brand = {u"Prada"_s, u"celine"_s};
        season.season = {u"23SS"_s};
        QTest::newRow("stock: brand before season") << ReportType::stock << season << "p1 p3";
        // The brand x matches no entry, so a result other than empty proves that only the category
        // list counts here.
        ReportSubFilter category;
        category.category = {u"房租"_s, u"Rent"_s};
        category.brand = {u"x"_s};
        QTest::newRow("entries: category only") << ReportType::transaction << category << "t1 t3";
    }
    void otherReportFilters()
    {
        QFETCH(ReportType, type);
        QFETCH(ReportSubFilter, conditions);
        QFETCH(QString, expected);
        ReportFilter filter = report(type);
        filter.subFilter = conditions;
        const QString got = type == ReportType::shipping
            ? ids(filterShipmentsByCarrier(shipments(), conditions.source))
            : type == ReportType::stock ? ids(filterStockReportProducts(products(), filter))
                                        : ids(filterTransactionsByCategory(entries(), conditions.category));
        QCOMPARE(got, expected);
    }

    // The editor: ten values per condition, chosen values that left the options stay removable.
    void conditionToggling()
    {
        QStringList chosen;
        for (int i = 0; i < 10; ++i)
            QVERIFY(toggleCondition(chosen, QString::number(i)));
        // The return value tells whether the change was made. An eleventh value is refused and the
        // list keeps its ten.
        QVERIFY(!toggleCondition(chosen, u"x"_s));
        QCOMPARE(chosen.size(), 10);
        // The first call removes 3, which works at the limit and frees a place. The second adds it
        // again at the end, so the list holds the order of choosing and not a sorted one.
        QVERIFY(toggleCondition(chosen, u"3"_s));
        QVERIFY(toggleCondition(chosen, u"3"_s));
        QCOMPARE(chosen.last(), u"3"_s);
        // The name is followed by two blanks in both cases; the count comes after them only when
        // something is chosen.
        QCOMPARE(conditionButtonTitle(u"状态"_s, {}), u"状态  "_s);
        QCOMPARE(conditionButtonTitle(u"状态"_s, {u"a"_s, u"b"_s, u"c"_s}), u"状态  3"_s);
        // The first list holds the chosen values, the second the current options; what is returned
        // is the chosen part that is no longer offered.
        QCOMPARE(staleValues({u"旧"_s, u"新"_s}, {u"新"_s}), QStringList {u"旧"_s});
    }

    void typeChangeDropsConditions_data()
    {
        QTest::addColumn<ReportType>("type");
        QTest::addColumn<ReportSortType>("sort");
        QTest::newRow("stock sorts by brand") << ReportType::stock << ReportSortType::brand;
        QTest::newRow("waybills by time") << ReportType::shipping << ReportSortType::time;
        QTest::newRow("entries by time") << ReportType::transaction << ReportSortType::time;
    }
    void typeChangeDropsConditions()
    {
        QFETCH(ReportType, type);
        QFETCH(ReportSortType, sort);
        // Starts from a key and a condition that suit the order report, so the test can see both
        // being replaced by the new type's defaults.
        ReportFilter filter = report(ReportType::order, ReportSortType::payment);
        filter.subFilter.brand = {u"Gucci"_s};
        changeReportType(filter, type);
        QCOMPARE(filter.sort, sort);
        QCOMPARE(filter.subFilter, ReportSubFilter());
        // The marked type again changes nothing.
        filter.sort = ReportSortType::amount;
        // Amount is not the default of any type in the table, so a reset on this second call would
        // show.
        changeReportType(filter, type);
        QCOMPARE(filter.sort, ReportSortType::amount);
    }

    // Both preference lists contain 其他, which makes a missing removal of duplicates visible when
    // the two are joined.
    void bookkeepingCategories_data()
    {
        QTest::addColumn<QStringList>("status");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("none: income then expense, once each")
            << QStringList() << QStringList {u"工资"_s, u"其他"_s, u"房租"_s};
        // The statuses are given with expense first, yet income categories still lead: the order
        // of choosing does not decide the order of the options.
        QTest::newRow("both") << QStringList {u"支出"_s, u"收入"_s}
                              << QStringList {u"工资"_s, u"其他"_s, u"房租"_s};
        QTest::newRow("income") << QStringList {u"收入"_s} << QStringList {u"工资"_s, u"其他"_s};
        // A single list keeps its own order, so 房租 stands before 其他 here.
        QTest::newRow("expense") << QStringList {u"支出"_s} << QStringList {u"房租"_s, u"其他"_s};
    }
    void bookkeepingCategories()
    {
        QFETCH(QStringList, status);
        QFETCH(QStringList, options);
        TeamPreference preference;
        preference.incomeType = {u"工资"_s, u"其他"_s};
        preference.expenseType = {u"房租"_s, u"其他"_s};
        ReportSubFilter chosen;
        chosen.status = status;
        QCOMPARE(conditionOptions(ReportType::transaction, u"分类"_s, preference, {}, chosen), options);
    }

    void cardLabels_data()
    {
        QTest::addColumn<ReportType>("type");
        QTest::addColumn<ReportSubFilter>("conditions");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("none") << ReportType::shipping << ReportSubFilter() << QStringList {u"不限"_s};
        ReportSubFilter carriers;
        carriers.source = {u"SF"_s, u"DHL"_s};
        // The same source condition is worded by report type: 承运商 for shipments, 货源 for orders.
        // The number is the count of chosen values, here two.
        QTest::newRow("carriers of a waybill report")
            << ReportType::shipping << carriers << QStringList {u"承运商2"_s};
        QTest::newRow("sources of an order report")
            << ReportType::order << carriers << QStringList {u"货源2"_s};
        // The card gets no label at all, not even 不限, since that word stands only for a filter
        // without conditions and a minimum amount does count as one.
        ReportSubFilter minimum;
        minimum.minAmount = {u"1"_s};
        QTest::newRow("minimum amount alone: nothing") << ReportType::order << minimum << QStringList();
    }
    void cardLabels()
    {
        QFETCH(ReportType, type);
        QFETCH(ReportSubFilter, conditions);
        QFETCH(QStringList, labels);
        ReportFilter filter = report(type);
        filter.subFilter = conditions;
        QCOMPARE(cardConditionLabels(filter), labels);
    }

    // The card names the sort key by its stored value, as the saved report's card always has.
    void cardSortWord_data()
    {
        QTest::addColumn<ReportType>("type");
        QTest::addColumn<ReportSortType>("sort");
        QTest::addColumn<QString>("text");
        // The stored values are of mixed language, so one card reads brand and another 时间. The
        // expected text fixes the prefix and the stored value with nothing between them.
        QTest::newRow("stock by brand") << ReportType::stock << ReportSortType::brand << u"排序brand"_s;
        QTest::newRow("order by time") << ReportType::order << ReportSortType::time << u"排序时间"_s;
    }
    void cardSortWord()
    {
        QFETCH(ReportType, type);
        QFETCH(ReportSortType, sort);
        QFETCH(QString, text);
        ReportFilter filter = report(type);
        filter.sort = sort;
        QCOMPARE(cardSortText(filter), text);
    }
};

VEMOR_TEST_GUILESS_MAIN(TestReportRules)

} // namespace tst_reportrules

#include "tst_reportrules.moc"
