/*
 * Checks the order rules as plain function calls: each test builds orders, line items or
 * preferences in memory, passes them to a rule and compares the outcome with figures worked out by
 * hand. Qt Test runs a slot once for each row its twin with the suffix _data has filled in, and
 * QFETCH picks up that row's columns by name. Money travels through the tables as text and becomes
 * Decimal only in the test, so no binary fraction can blur an expected value. The money tests send
 * one input through several rules, which ties saving, recomputing and display to the same figure.
 * Apart from the time zone set at the start, the tests share no state and can run in any order.
 */
#include "model/dates.h"
#include "orders/data/orderdetailrules.h"
#include "orders/data/orderlistrules.h"
#include "orders/data/orderrecordsmodel.h"
#include "orders/data/orderrules.h"
#include "support/testmain.h"

#include <QTest>

namespace tst_orderrules {

namespace {

// Dereferences the parse result unchecked, so the text must be a valid decimal; it is meant for
// literals written in the tests.
Decimal dec(const char *text)
{
    return *Decimal::fromString(QString::fromLatin1(text));
}

// Builds a line item with just the fields the money rules read. The id comes from the quantity, so
// two items with the same qty share the id "l1", "l2" and so on; a test that tells items apart by
// id must give them different quantities or ids of its own. Left alone, the status is an open one
// and the locked stock cost is zero.
OrderLineItem item(const char *cost, const char *price, qint64 qty,
    const QString &status = QStringLiteral("待采购"), const char *lockCost = "0")
{
    OrderLineItem line;
    line.id = QStringLiteral("l%1").arg(qty);
    line.unitCost = dec(cost);
    line.unitPrice = dec(price);
    line.qty = qty;
    line.status = status;
    line.bind.lockCost = dec(lockCost);
    return line;
}

// Sets the brand's name and its bound id independently, because the picker rules go by the name
// while the check before saving asks for the bound id.
OrderLineItem branded(const QString &brand, const QString &bindBrand = QString())
{
    OrderLineItem line;
    line.brand = brand;
    line.bindBrand = bindBrand;
    return line;
}

} // namespace

// The order rules that need no database: totals, rates, statuses, list options and texts.
class TestOrderRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The month and the date of a time stamp depend on the local zone. With a fixed zone
    // 1'720'000'000 is 3 July 2024, 17:46:40, on every machine, which the expected month 202407
    // relies on.
    void initTestCase() { qputenv("TZ", "Asia/Shanghai"); }

    // One row gives the line items, the rate as typed, and then the five figures of OrderTotals in
    // the order the struct is built below: cost, sale, converted cost, locked stock and count of
    // pieces.
    void totals_data()
    {
        QTest::addColumn<QList<OrderLineItem>>("items");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("sale");
        QTest::addColumn<QString>("calculated");
        QTest::addColumn<QString>("stock");
        QTest::addColumn<qint64>("count");
        QTest::newRow("no line items: zeros") << QList<OrderLineItem> {} << "7"
                                              << "0"
                                              << "0"
                                              << "0"
                                              << "0" << qint64(0);
        // Cancelled lines drop out of the piece count too, not only out of the sums: 1 + 2 pieces
        // still give 0.
        QTest::newRow("all cancelled count nothing")
            << QList<OrderLineItem> {item("999", "999", 1, kItemCancelled), item("5", "5", 2, kItemCancelled)}
            << "7"
            << "0"
            << "0"
            << "0"
            << "0" << qint64(0);
        // 2 x 10 = 20 cost, 2 x 100 = 200 sale, 20 x 7 = 140 converted. The cancelled line's 5000
        // is large enough to show up at once if it were counted.
        QTest::newRow("completed counts in full, cancelled not")
            << QList<OrderLineItem> {item("10", "100", 2, kItemCompleted),
                   item("5000", "1", 1, kItemCancelled)}
            << "7"
            << "20"
            << "200"
            << "140"
            << "0" << qint64(2);
        // 0.004 + 0.004 = 0.008, which rounds to 0.01. Rounding each line first would turn both
        // into 0.00 and lose the cent.
        QTest::newRow("rounded after the sum")
            << QList<OrderLineItem> {item("0.004", "0", 1), item("0.004", "0", 1)} << "1"
            << "0.01"
            << "0"
            << "0.01"
            << "0" << qint64(2);
        // Pins the tie rule on both sides of zero: 1.005 becomes 1.01 and -1.005 becomes -1.01.
        // Rounding half to even would give 1.00, and so would a double, which holds 1.005 as
        // slightly less.
        QTest::newRow("half away from zero") << QList<OrderLineItem> {item("1.005", "-1.005", 1)} << "1"
                                             << "1.01"
                                             << "-1.01"
                                             << "1.01"
                                             << "0" << qint64(1);
        // 10 x 7.2345 = 72.345, a tie at two places, so 72.35. The rate itself keeps its four
        // places; cutting it to 7.23 first would give 72.3.
        QTest::newRow("converted cost at the team's precision")
            << QList<OrderLineItem> {item("10", "0", 1)} << "7.2345"
            << "10"
            << "0"
            << "72.35"
            << "0" << qint64(1);
        // A rate of zero wipes out the converted cost only; the cost in the purchase currency
        // stays 10.
        QTest::newRow("rate 0") << QList<OrderLineItem> {item("10", "0", 1)} << "0"
                                << "10"
                                << "0"
                                << "0"
                                << "0" << qint64(1);
        // 30 x 2 + 40 = 100, and 100 x 7.85 = 785. The count is of pieces, 2 + 1 = 3, not of
        // lines.
        QTest::newRow("new order: 30x2 + 40 at 7.85")
            << QList<OrderLineItem> {item("30", "0", 2), item("40", "0", 1)} << "7.85"
            << "100"
            << "0"
            << "785"
            << "0" << qint64(3);
        // Locked cost is multiplied by the quantity as well: 2 x 500 + 1 x 300 = 1300. It has a
        // figure of its own and leaves cost and converted cost at 0.
        QTest::newRow("locked stock costs")
            << QList<OrderLineItem> {item("0", "0", 2, QStringLiteral("待采购"), "500"),
                   item("0", "0", 1, QStringLiteral("待采购"), "300")}
            << "1"
            << "0"
            << "0"
            << "0"
            << "1300" << qint64(3);
    }
    void totals()
    {
        QFETCH(QList<OrderLineItem>, items);
        QFETCH(QString, rate);
        QFETCH(QString, cost);
        QFETCH(QString, sale);
        QFETCH(QString, calculated);
        QFETCH(QString, stock);
        QFETCH(qint64, count);
        // The rate is dereferenced unchecked, so each row above has to begin its rate with a
        // number. Texts without one belong in rateText and profit.
        const OrderTotals totals = computeOrderTotals(items, *leadingRate(rate), 2);
        // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the commas inside would split the struct into several macro arguments.
        QCOMPARE(totals,
            (OrderTotals {*Decimal::fromString(cost), *Decimal::fromString(sale),
                *Decimal::fromString(calculated), *Decimal::fromString(stock), count}));
    }

    // Saving a new order, changing an order's rate and recomputing its totals store one figure for
    // the same cost and rate.
    void oneConvertedCost_data()
    {
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("calculated");
        // 33 x 7.25 = 239.25, cut to a whole 239 here and kept as 239.25 in the next row.
        QTest::newRow("precision 0") << "33"
                                     << "7.25" << 0 << "239";
        QTest::newRow("precision 2") << "33"
                                     << "7.25" << 2 << "239.25";
        // 10 x 7.2345 = 72.345 is a tie at two places and exact at three, so this row and the next
        // differ only through the precision.
        QTest::newRow("four-place rate, precision 2") << "10"
                                                      << "7.2345" << 2 << "72.35";
        QTest::newRow("four-place rate, precision 3") << "10"
                                                      << "7.2345" << 3 << "72.345";
        // 0.5 goes up to 1; rounding half to even would give 0.
        QTest::newRow("half away from zero") << "0.5"
                                             << "1" << 0 << "1";
    }
    void oneConvertedCost()
    {
        QFETCH(QString, cost);
        QFETCH(QString, rate);
        QFETCH(int, precision);
        QFETCH(QString, calculated);
        // The quantity is 1, so the row's cost is the order's whole cost. The temporary byte array
        // lives until the end of the full expression, which covers the call that reads its
        // pointer.
        const QList<OrderLineItem> items {item(cost.toLatin1().constData(), "100", 1)};
        const Decimal expected = *Decimal::fromString(calculated);

        // First road, saving a new order. assembleOrder writes into the lines it is given, so it
        // works on a copy and the other two roads still start from the untouched items.
        Order created = defaultNewOrder(1'720'000'000);
        created.rate = rate;
        QList<OrderLineItem> saved = items;
        assembleOrder(created, saved, precision);
        QCOMPARE(created.calculatedCost, expected);

        // Second road: recomputing the totals from the lines, with the same precision.
        QCOMPARE(computeOrderTotals(items, *leadingRate(rate), precision).calculatedCost, expected);

        // Third road: the stored order is moved from rate 1 to the row's rate. In the last row
        // that rate is 1 as well, and a change is still expected to come back.
        Order stored = created;
        stored.rate = QStringLiteral("1");
        const std::optional<RateChange> change = rateChange(stored, items, rate, precision);
        QVERIFY(change);
        QCOMPARE(change->calculatedCost, expected);
    }

    // The compact line-item row: the category runs on after the brand when asked; the cost and the
    // price are rounded to the team's precision; a symbol always has its space.
    void orderRecordRow_data()
    {
        // The row texts take two switches, showCat and the precision, and two symbols, of which
        // only the purchase one varies here; the sale symbol stays ¥.
        QTest::addColumn<bool>("showCat");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("price");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("purchase");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("costText");
        QTest::addColumn<QString>("priceText");
        // The category "C" is present but not asked for, so the title stays "B". 12.345 is a tie
        // at two places and becomes 12.35 for cost and price alike.
        QTest::newRow("brand alone") << false << "C"
                                     << "12.345"
                                     << "12.345" << 2 << "€"
                                     << "B"
                                     << "€ 12.35"
                                     << "¥ 12.35";
        // Rounding does not pad: 12.5 at two places reads "12.5", not "12.50".
        QTest::newRow("brand and category a space apart") << true << "C"
                                                          << "12.5"
                                                          << "1" << 2 << "€"
                                                          << "B C"
                                                          << "€ 12.5"
                                                          << "¥ 1";
        // With an empty category the title has no trailing space although the category is asked
        // for. At precision 0 the cost 12.5 becomes 13.
        QTest::newRow("no category") << true << ""
                                     << "12.5"
                                     << "1" << 0 << "€"
                                     << "B"
                                     << "€ 13"
                                     << "¥ 1";
        // The space belongs to the text and not to the symbol, so an empty symbol leaves " 7" with
        // its leading blank.
        QTest::newRow("empty symbol keeps its space") << false << ""
                                                      << "7"
                                                      << "8" << 2 << ""
                                                      << "B"
                                                      << " 7"
                                                      << "¥ 8";
    }
    void orderRecordRow()
    {
        QFETCH(bool, showCat);
        QFETCH(QString, category);
        QFETCH(QString, cost);
        QFETCH(QString, price);
        QFETCH(int, precision);
        QFETCH(QString, purchase);
        // Both byte arrays are temporaries that last until this statement ends, long enough for
        // item() to read through the pointers.
        OrderLineItem line = item(cost.toLatin1().constData(), price.toLatin1().constData(), 1);
        line.brand = QStringLiteral("B");
        line.sizeType = category;
        line.description = QStringLiteral("围巾");
        line.size = QStringLiteral("M");
        line.status = QStringLiteral("待发货");
        line.timeStamp = 1'720'000'000;
        const OrderRecordTexts texts
            = orderRecordTexts(line, showCat, AppCurrency {purchase, QStringLiteral("¥"), precision});
        // QTEST compares with the value of the named column in the current row, so the expected
        // title needs no QFETCH.
        QTEST(texts.title, "title");
        QCOMPARE(texts.detail, QStringLiteral("围巾 M"));
        QCOMPARE(texts.status, QStringLiteral("待发货"));
        // Compared with the shared date helper instead of a literal: the row has to use that
        // format, whatever it looks like.
        QCOMPARE(texts.date, shortDateString(line.timeStamp));
        QTEST(texts.cost, "costText");
        QTEST(texts.price, "priceText");
    }

    // A rate is typed freely, so the rule reads the number the text starts with and ignores the
    // rest. An empty expectation stands for no rate at all, which differs from a rate of zero.
    void rateText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: no rate
        QTest::newRow("plain") << "7.85"
                               << "7.85";
        QTest::newRow("leading blanks") << "  8"
                                        << "8";
        QTest::newRow("number then letters") << "7.1abc"
                                             << "7.1";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("letters") << "abc"
                                 << "";
        // Reading stops at the comma, so "7,5" is 7 and not 7.5.
        QTest::newRow("comma is no point") << "7,5"
                                           << "7";
        QTest::newRow("sign") << "-1.5"
                              << "-1.5";
    }
    void rateText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const std::optional<Decimal> rate = leadingRate(text);
        // A missing rate is turned into a null QString, which compares equal to the empty text in
        // the table.
        QCOMPARE(rate ? rate->toString() : QString(), expected);
        // rateOrZero has to read the same number as leadingRate; it differs only where there is
        // none, which becomes zero and lets callers skip the optional.
        QCOMPARE(rateOrZero(text), expected.isEmpty() ? Decimal() : *Decimal::fromString(expected));
    }

    // The form's profit is the saved order's: the sale less the converted cost, each rounded once to
    // the team's precision.
    void profit_data()
    {
        QTest::addColumn<QList<OrderLineItem>>("items");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<int>("places");
        QTest::addColumn<QString>("profit");
        // 2 x 100 - 2 x 10 x 7.5 = 200 - 150 = 50.
        QTest::newRow("100 - 10 x 7.5, twice")
            << QList<OrderLineItem> {item("10", "100", 2)} << "7.5" << 2 << "50";
        // The cost is rounded before it is subtracted: 0.5 becomes 1, so the profit is 0 - 1 = -1.
        // At two places the same order gives -0.5.
        QTest::newRow("-0.5 at 0 places") << QList<OrderLineItem> {item("0.5", "0", 1)} << "1" << 0 << "-1";
        QTest::newRow("-0.5 at 2 places") << QList<OrderLineItem> {item("0.5", "0", 1)} << "1" << 2 << "-0.5";
        QTest::newRow("9.99 at 2 places")
            << QList<OrderLineItem> {item("0", "9.99", 1)} << "1" << 2 << "9.99";
        QTest::newRow("9.99 at 0 places") << QList<OrderLineItem> {item("0", "9.99", 1)} << "1" << 0 << "10";
        // The rate "x" reads as zero, so nothing is subtracted and the profit equals the sale.
        QTest::newRow("no rate: the sale")
            << QList<OrderLineItem> {item("10", "80.6", 1)} << "x" << 2 << "80.6";
        // 2 x 1000 x 8.180016 = 16360.032, rounded to 16360.03; 25000 - 16360.03 = 8639.97. With
        // no places, in the next row, the cost is 16360 and the profit 8640.
        QTest::newRow("cost converted at 2 places, never cut")
            << QList<OrderLineItem> {item("1000", "12500", 2)} << "8.180016" << 2 << "8639.97";
        QTest::newRow("same order at 0 places")
            << QList<OrderLineItem> {item("1000", "12500", 2)} << "8.180016" << 0 << "8640";
        // Only the first line counts: 100 - 10 x 2 = 80.
        QTest::newRow("cancelled items do not count")
            << QList<OrderLineItem> {item("10", "100", 1), item("10", "100", 1, "已取消")} << "2" << 2
            << "80";
    }
    void profit()
    {
        QFETCH(QList<OrderLineItem>, items);
        QFETCH(QString, rate);
        QFETCH(int, places);
        QFETCH(QString, profit);
        // The form's way, straight from the lines. The rate goes through rateOrZero because one
        // row has no readable rate, which leadingRate would answer with an empty optional.
        QCOMPARE(orderProfit(items, rateOrZero(rate), places), dec(qPrintable(profit)));
        // The saved order shows the same figure on its page.
        const OrderTotals totals = computeOrderTotals(items, rateOrZero(rate), places);
        // Holds nothing but the stored totals and the rate's text, so the profit checked below can
        // come only from those and not from line items.
        Order saved;
        applyTotals(saved, totals);
        saved.rate = rate;
        // The result is dereferenced in each row, so figures must exist even for an order whose
        // rate text is "x".
        QCOMPARE(orderFigures(saved, {}, places)->profit, dec(qPrintable(profit)));
    }

    // An order's status follows from its lines: a single open line keeps it active, cancelled
    // lines do not hold back completion, and only an order with nothing but cancelled lines is
    // cancelled.
    void statuses_data()
    {
        QTest::addColumn<QStringList>("itemStatuses");
        QTest::addColumn<QString>("rolledUp");
        QTest::newRow("open item") << QStringList {"待采购", "已完成"} << kOrderActive;
        QTest::newRow("all completed") << QStringList {"已完成", "已完成"} << kOrderCompleted;
        QTest::newRow("completed and cancelled") << QStringList {"已完成", "已取消"} << kOrderCompleted;
        QTest::newRow("all cancelled") << QStringList {"已取消"} << kOrderCancelled;
    }
    void statuses()
    {
        QFETCH(QStringList, itemStatuses);
        QFETCH(QString, rolledUp);
        QList<OrderLineItem> items;
        // The lines differ in nothing but their status, so the rolled-up status cannot depend on
        // amounts or ids.
        for (const QString &status : itemStatuses)
            items.append(item("1", "1", 1, status));
        QCOMPARE(rolledUpOrderStatus(items), rolledUp);
    }

    void statusWords()
    {
        // A deposit counts as paid, a refund does not.
        QVERIFY(isPaidStatus(QStringLiteral("已付款")) && isPaidStatus(QStringLiteral("已付定金")));
        QVERIFY(!isPaidStatus(QStringLiteral("未付款")) && !isPaidStatus(QStringLiteral("已退款")));
        QCOMPARE(orderStatusLabel(kOrderActive), QStringLiteral("处理中"));
        QCOMPARE(orderStatusLabel(kOrderCompleted), QStringLiteral("已完成"));
        // orderStatusLabel knows words for active and completed; the status "new" gets the
        // cancelled word. A screen that shows unsaved orders therefore needs another source for
        // its text.
        QCOMPARE(orderStatusLabel(QStringLiteral("new")), QStringLiteral("已取消"));
        // Completed line items are read page by page, while those still to be bought are not.
        QVERIFY(isPagedLineItemFilter(kItemCompleted) && !isPagedLineItemFilter(QStringLiteral("待采购")));
    }

    void idLists()
    {
        // Duplicates go, the first place is kept and the empty id is dropped; the result is not
        // sorted, hence "b" before "a".
        QCOMPARE(distinctNonEmpty({"b", "", "a", "b"}), QStringList({"b", "a"}));
        QStringList ids;
        for (int i = 0; i < 25; ++i)
            ids << QString::number(i);
        // 25 ids give three lists with 5 in the last, so the default size is 10.
        const QList<QStringList> chunks = chunked(ids);
        QCOMPARE(chunks.size(), 3);
        QCOMPARE(chunks.at(2).size(), 5);
        // No ids must give no chunk at all rather than one empty chunk, so a caller looping over
        // the chunks does nothing.
        QVERIFY(chunked({}).isEmpty());
    }

    void brandOptions()
    {
        // The family emoji is several code points held together by joiners. The initial has to be
        // cut at the boundary of a whole visible character; taking the first QChar would leave
        // half a surrogate pair.
        QCOMPARE(
            brandInitial(QStringLiteral("👩‍👩‍👧Kids")), QStringLiteral("👩‍👩‍👧"));
        const QList<OrderLineItem> items {
            branded("Prada"), branded("Gucci"), branded(""), branded("Goyard"), branded("爱马仕")};
        // Gucci and Goyard share "G", the empty brand adds no option, and the entry for every
        // brand stands first, ahead of the sorted initials.
        QCOMPARE(brandPickerOptions(items), QStringList({"全部", "G", "P", "爱"}));
        // Three options are the least that show the picker. Enough options alone do not suffice:
        // the filter counts as well, so five options stay hidden for completed items and for the
        // list of all orders.
        QVERIFY(!brandPickerShown(2, true, QStringLiteral("待采购")));
        QVERIFY(brandPickerShown(3, true, QStringLiteral("待采购")));
        QVERIFY(!brandPickerShown(5, true, kItemCompleted));
        QVERIFY(!brandPickerShown(5, false, QStringLiteral("所有订单")));
        QVERIFY(brandPickerShown(5, false, QStringLiteral("未付款")));
        // Ten options is the last count that is not shown as a menu.
        QVERIFY(!brandPickerIsMenu(10) && brandPickerIsMenu(11));
        // The entry for every brand lets a line without a brand through; an initial does not, so
        // such lines vanish as soon as a letter is chosen.
        QVERIFY(matchesBrand(branded(""), kAllBrands) && !matchesBrand(branded(""), QStringLiteral("G")));
    }

    void totalsText()
    {
        AppCurrency currency;
        currency.purchase = QStringLiteral("€");
        currency.balance = QStringLiteral("¥");
        // Each line's unit cost and unit price enter the sums once, without the quantity: 100.5 +
        // 20 = 120.5 and 300 + 80 = 380 although the first line has 3 pieces. This differs from
        // computeOrderTotals, which multiplies.
        QList<OrderLineItem> items {item("100.5", "300", 3), item("20", "80", 1)};
        QCOMPARE(costSaleTotals(items, currency), QStringLiteral("成本：€120.5 / 销售：¥380"));
        // Of the two final statuses, completed hides the totals row and cancelled keeps it.
        QVERIFY(!totalsRowShown(false, kItemCompleted) && totalsRowShown(false, kItemCancelled));
        QCOMPARE(emptyListLabel(QStringLiteral("待采购")), QStringLiteral("待采购订单"));
    }

    void cardTexts_data()
    {
        QTest::addColumn<QString>("calculated");
        QTest::addColumn<qint64>("places");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("cost");
        // The card rounds the converted cost with the team's places, 725.456 to 725.46, and the
        // purchase cost 100.5 with the same places. At 0 places that second figure becomes 101, so
        // the cost column changes along with the places.
        QTest::newRow("two places") << "725.456" << qint64(2) << "725.46"
                                    << "100.5";
        QTest::newRow("half up at 0") << "2.5" << qint64(0) << "3"
                                      << "101";
        QTest::newRow("negative half at 0") << "-0.5" << qint64(0) << "-1"
                                            << "101";
    }
    void cardTexts()
    {
        QFETCH(QString, calculated);
        QFETCH(qint64, places);
        QFETCH(QString, shown);
        QFETCH(QString, cost);
        // The symbols are left at their defaults, which the expected text shows to be € for the
        // purchase and ¥ for the balance.
        AppCurrency currency;
        currency.percition = places;
        Order order;
        order.orderNumber = QStringLiteral("42");
        order.paymentStatus = QStringLiteral("已付款");
        order.status = kOrderCancelled;
        order.subCost = dec("100.5");
        order.subSale = dec("380");
        order.calculatedCost = *Decimal::fromString(calculated);
        const OrderCardTexts texts = orderCardTexts(order, currency);
        // Only the number and the space after it are fixed; what follows in that corner is left
        // open.
        QVERIFY(texts.topLeft.startsWith(QStringLiteral("#42 ")));
        QCOMPARE(texts.topRight, QStringLiteral("状态：已付款 已取消"));
        QCOMPARE(texts.bottomRight,
            QStringLiteral("成本：€") + cost + QStringLiteral(" / ¥") + shown
                + QStringLiteral(" 小计：¥380"));
    }

    void rowTexts()
    {
        AppCurrency currency;
        OrderLineItem line = item("12.345", "100.555", 1);
        line.brand = QStringLiteral("Prada");
        // Both pointers may be null: a line without an order and a client still gets its amounts
        // and brand, a placeholder for the client, and neither payment text nor tint.
        const LineItemRowTexts bare = lineItemRowTexts(line, nullptr, nullptr, currency);
        QCOMPARE(bare.cost, QStringLiteral("€ 12.35"));
        QCOMPARE(bare.price, QStringLiteral("¥ 100.56"));
        // The row shows the brand in capitals; the line item itself keeps "Prada".
        QCOMPARE(bare.brand, QStringLiteral("PRADA"));
        QCOMPARE(bare.clientName, QStringLiteral("未绑顾客"));
        QVERIFY(bare.payment.isEmpty() && !bare.paid && !bare.tinted);
        // An unpaid order is enough to tint the row, where the same line without an order stays
        // plain.
        Order order;
        order.isPaid = false;
        order.paymentStatus = QStringLiteral("未付款");
        Client client;
        client.clientId = 105;
        client.name = QStringLiteral("ABC");
        const LineItemRowTexts full = lineItemRowTexts(line, &order, &client, currency);
        QVERIFY(full.tinted && !full.paid);
        QCOMPARE(full.clientNumber, QStringLiteral("105"));
        // Number and name are joined without a space here, unlike the row, which keeps the number
        // in a text of its own.
        QCOMPARE(clientLine(&client), QStringLiteral("105ABC"));
    }

    void costSummary_data()
    {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("fees"); // empty: no manifest
        QTest::addColumn<int>("places");
        QTest::addColumn<QString>("text");
        // The line is 2 x 10 cost and 2 x 100 sale: 20 x 7 = 140, 200 - 140 = 60. Two blanks
        // remain where the freight text would stand.
        QTest::newRow("no freight") << "7"
                                    << "" << 2 << "成本: 140  利润: 60";
        // Freight is shipping cost plus fees, 12 + 3 = 15, and is not multiplied by the rate: 200
        // - 140 - 15 = 45.
        QTest::newRow("with freight") << "7"
                                      << "3" << 2 << "成本: 140 运费: 15 利润: 45";
        // An unreadable rate makes the converted cost 0 but leaves the freight: 200 - 0 - 15 =
        // 185.
        QTest::newRow("rate not a number") << "x"
                                           << "3" << 2 << "成本: 0 运费: 15 利润: 185";
        // 12 - 14 = -2 is not printed, yet it raises the profit: 200 - 140 + 2 = 62.
        QTest::newRow("negative freight is hidden but counts") << "7"
                                                               << "-14" << 2 << "成本: 140  利润: 62";
    }
    void costSummary()
    {
        QFETCH(QString, rate);
        QFETCH(QString, fees);
        QFETCH(int, places);
        QFETCH(QString, text);
        OrderLineItem line = item("10", "100", 2);
        Shipping shipping;
        // An empty fees column leaves the shipping without any manifest, the case of goods not yet
        // shipped.
        if (!fees.isEmpty()) {
            Manifest manifest;
            // Ties the freight to this line; the manifest names its line item by id.
            manifest.bindLineItemId = line.id;
            manifest.shippingCost = dec("12");
            manifest.fees = *Decimal::fromString(fees);
            shipping.manifest = {manifest};
        }
        QCOMPARE(lineItemCostSummary(line, rate, shipping, places), text);
    }

    // A new order's rate: never "1" between two currencies, which would make every cost far too low;
    // without a rate the team used or a quote, none at all (the user is asked for one).
    void defaultRate_data()
    {
        QTest::addColumn<QString>("purchase");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("lastUsed");
        QTest::addColumn<bool>("quoted");
        QTest::addColumn<QString>("rate");
        // Equal currencies win over everything else: neither the quote nor the last rate 7 is
        // looked at.
        QTest::newRow("equal currencies") << "¥"
                                          << "¥"
                                          << "BOC"
                                          << "7" << true << "1";
        // The quote 7.8456 is rounded to two places, so the form proposes 7.85. It comes before
        // the last used 7 because the team named this source.
        QTest::newRow("quote of the source") << "€"
                                             << "¥"
                                             << "BOC"
                                             << "7" << true << "7.85";
        // The named source has no quote, and the last used rate is preferred to a quote from
        // somewhere else.
        QTest::newRow("no quote of the source") << "€"
                                                << "¥"
                                                << "UnionPay"
                                                << "7" << true << "7";
        QTest::newRow("no source: a quote") << "€"
                                            << "¥"
                                            << ""
                                            << "" << true << "7.85";
        // The setting asks for the last choice, but a new team has none, so a quote stands in for
        // it.
        QTest::newRow("new team: a quote") << "€"
                                           << "¥"
                                           << "自动设为最后选择值"
                                           << "" << true << "7.85";
        QTest::newRow("new team, no quotes: none") << "€"
                                                   << "¥"
                                                   << "自动设为最后选择值"
                                                   << "" << false << "";
        QTest::newRow("last used before a quote") << "€"
                                                  << "¥"
                                                  << "自动设为最后选择值"
                                                  << "8" << true << "8";
        // With $ as the balance currency the quote is not taken even though its source is the one
        // named; the last used 1.1 stands.
        QTest::newRow("other bookkeeping currency") << "€"
                                                    << "$"
                                                    << "BOC"
                                                    << "1.1" << true << "1.1";
        // Same currencies with nothing used before: an empty rate, since the quote does not fit
        // the pair.
        QTest::newRow("other bookkeeping currency, nothing used") << "€"
                                                                  << "$"
                                                                  << "BOC"
                                                                  << "" << true << "";
    }
    void defaultRate()
    {
        QFETCH(QString, purchase);
        QFETCH(QString, balance);
        QFETCH(QString, source);
        QFETCH(QString, lastUsed);
        QFETCH(bool, quoted);
        QFETCH(QString, rate);
        TeamPreference preference;
        preference.CurrencySymbol.purchase = purchase;
        preference.CurrencySymbol.balance = balance;
        // An empty cell leaves the preference at its default instead of storing an empty text, so
        // the rows test a setting that was not made.
        if (!source.isEmpty()) preference.autoInitRate = source;
        if (!lastUsed.isEmpty()) preference.lastUsedRate = lastUsed;
        QList<CurrencyRate> quotes;
        if (quoted) {
            // Stands first in the list and has no hui_sell. The rows that accept a quote from any
            // source expect 7.85, so an entry without a rate must be passed over.
            CurrencyRate none;
            none.source_code = QStringLiteral("ALZFB");
            CurrencyRate quote;
            quote.source_code = QStringLiteral("BOC");
            quote.hui_sell = dec("7.8456");
            quotes = {none, quote};
        }
        // The leading :: is required: inside the class the name defaultRate means this test slot,
        // which hides the rule of the same name.
        QCOMPARE(::defaultRate(preference, quotes), rate);
    }

    void newLineItems()
    {
        // The number and the month both come from the time passed in; nothing here reads the
        // clock.
        Order order = defaultNewOrder(1'720'000'000);
        QCOMPARE(order.status, QStringLiteral("new"));
        QCOMPARE(order.orderNumber, QStringLiteral("1720000000"));
        QCOMPARE(order.fisycalMonth, QStringLiteral("202407"));
        // Moves the order to January so that the two builders below can be told apart: the stock
        // item takes the month of the time passed, the custom one that of the order.
        order.fisycalMonth = QStringLiteral("202401");
        Product product;
        product.id = QStringLiteral("p1");
        product.meta.brandName = QStringLiteral("Prada");
        product.meta.bindBrand = QStringLiteral("b1");
        product.meta.sku = QStringLiteral("SKU1");
        const OrderLineItem stock = newStockLineItem(product, order, QStringLiteral("t1"), 1'720'000'000);
        QVERIFY(isStockItem(stock));
        QCOMPARE(stock.purchaseScource, QStringLiteral("现货"));
        QCOMPARE(stock.purchaseReference, QStringLiteral("SKU1"));
        QCOMPARE(stock.fisycalMonth, QStringLiteral("202407")); // the month of today
        const OrderLineItem custom = newCustomLineItem(order, QStringLiteral("t1"), 1'720'000'000);
        QVERIFY(!isStockItem(custom));
        QCOMPARE(custom.fisycalMonth, QStringLiteral("202401")); // the order's month
        QCOMPARE(custom.status, QStringLiteral("待采购"));
        QCOMPARE(custom.bindOrder, order.id);
    }

    void saveChecks()
    {
        // Three lines that differ in one point each: complete, without a description, and without
        // a bound brand. noBrand still has its brand name, so the name alone does not satisfy the
        // check.
        OrderLineItem named = branded(QStringLiteral("Prada"), QStringLiteral("b1"));
        named.description = QStringLiteral("包");
        OrderLineItem noName = branded(QStringLiteral("Prada"), QStringLiteral("b1"));
        OrderLineItem noBrand = named;
        noBrand.bindBrand.clear();
        // No problem is reported for complete lines, and two equal ones are accepted.
        QVERIFY(!lineItemProblem({named, named}));
        // Both lines are faulty; the report names the first one only, counted from 1 as the user
        // sees the cards.
        const auto first = lineItemProblem({noName, noBrand});
        QVERIFY(first);
        QCOMPARE(first->title, QStringLiteral("商品“1”未填名称"));
        const auto third = lineItemProblem({named, named, noBrand});
        QCOMPARE(third->position, 3);
        QCOMPARE(third->title, QStringLiteral("商品“3”未绑定品牌"));
        QCOMPARE(third->subtitle, QStringLiteral("请修改"));
    }

    void assembly()
    {
        Order order = defaultNewOrder(1'720'000'000);
        order.rate = QStringLiteral("7.85");
        order.bindContact = QStringLiteral("c1");
        order.paymentStatus = QStringLiteral("已付定金");
        // The third line, appended below, is a copy of the first with quantity 1. The cost is 2 x
        // 30 + 40 + 30 = 130, converted 130 x 7.85 = 1020.5, with 2 + 1 + 1 = 4 pieces.
        QList<OrderLineItem> items {item("30", "400", 2), item("40", "500", 1)};
        items[0].bindBrand = QStringLiteral("b1");
        items[1].bindBrand = QStringLiteral("b2");
        items.append(items.at(0));
        items[2].qty = 1;
        assembleOrder(order, items, 2);
        QCOMPARE(order.status, kOrderActive);
        // Derived from the payment text: a deposit marks the order as paid.
        QVERIFY(order.isPaid);
        // b1 occurs on two lines and is listed once, in the order of the lines.
        QCOMPARE(order.bindBrand, QStringList({"b1", "b2"}));
        QCOMPARE(order.orderItemCount, 4);
        QCOMPARE(order.subCost, dec("130"));
        QCOMPARE(order.calculatedCost, dec("1020.5"));
        // Assembly copies the order's client onto each line, which is why it needs the list by
        // reference.
        for (const OrderLineItem &line : items)
            QCOMPARE(line.bindContact, QStringLiteral("c1"));
        // An order without lines must assemble to zeros and an empty brand list instead of
        // failing.
        Order empty = defaultNewOrder(1);
        QList<OrderLineItem> none;
        assembleOrder(empty, none, 2);
        QCOMPARE(empty.orderItemCount, 0);
        QVERIFY(empty.bindBrand.isEmpty() && !empty.isPaid);
    }

    void documentsNewestFirst()
    {
        // "a" and "c" have the same time stamp, so the expected "bac" also demands a stable sort:
        // equal times keep the order they came in.
        QList<Document> documents(3);
        documents[0].id = QStringLiteral("a");
        documents[0].timeStamp = 5;
        documents[1].id = QStringLiteral("b");
        documents[1].timeStamp = 9;
        documents[2].id = QStringLiteral("c");
        documents[2].timeStamp = 5;
        sortDocumentsByTimeStampDescending(documents);
        QCOMPARE(documents.at(0).id + documents.at(1).id + documents.at(2).id, QStringLiteral("bac"));
    }
};

// The test class is declared in a source file, so the moc output included at the end must stay;
// without it the class's meta-object is undefined and linking fails.
VEMOR_TEST_GUILESS_MAIN(TestOrderRules)

} // namespace tst_orderrules

#include "tst_orderrules.moc"
