/*
 * Checks the calculations behind an order page by feeding small hand-built records to free
 * functions and comparing the results with worked values. The helpers at the top turn short text
 * into decimals, line items and product sizes. Qt Test pairs a slot whose name ends in _data with
 * the slot of the same name: the first fills a table, and the second runs once per row, fetching
 * the columns by name and type. The slots share no state, so they can run alone or in another
 * order.
 */
#include "model/coding.h"
#include "orders/data/orderdetailrules.h"
#include "support/testmain.h"

#include <QTest>

namespace tst_orderdetailrules {

namespace {

// Dereferences the parse result unchecked, so the text must be a valid decimal. Going through text
// keeps values such as 100.05 exact, which a double literal would not.
Decimal dec(const char *text)
{
    return *Decimal::fromString(QString::fromLatin1(text));
}

// The unit cost starts at 5, a figure no repricing case expects, so an item that was left alone
// cannot pass for one that was repriced.
OrderLineItem locked(const QString &id, const char *lockCost, const char *unitCost = "5")
{
    OrderLineItem item;
    item.id = id;
    item.bind.lockCost = dec(lockCost);
    item.unitCost = dec(unitCost);
    return item;
}

// The id is built from the name, so two sizes with one name also share an id. The tests below rely
// on this when they look a size up as "id-M".
ProductSize size(const QString &name, qint64 qty, qint64 sold, const char *stockValue = "0",
    const char *soldValue = "0", const char *price = "0")
{
    ProductSize s;
    s.id = QStringLiteral("id-") + name;
    s.sizeName = name;
    s.qty = qty;
    s.sold = sold;
    s.stockValue = dec(stockValue);
    s.soldValue = dec(soldValue);
    s.price = dec(price);
    return s;
}

} // namespace

// The pure rules of the order page and its line items.
class TestOrderDetailRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The calculated cost is subCost times rate, rounded to the precision. The item's unit cost is
    // its lock cost divided by the rate and ends at two places whatever the precision: 72 / 7.25 =
    // 9.931 gives 9.93 in both the precision 0 and the precision 2 row, while 33 * 7.25 = 239.25
    // becomes 239 only in the first.
    void rateChangeConvertsCosts_data()
    {
        QTest::addColumn<QString>("subCost");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<int>("precision");
        QTest::addColumn<bool>("applies");
        QTest::addColumn<QString>("calculated");
        QTest::addColumn<QString>("unitCost"); // of the item locked at 72

        QTest::newRow("7.2") << "100"
                             << "7.2" << 2 << true << "720"
                             << "10";
        QTest::newRow("precision 0") << "33"
                                     << "7.25" << 0 << true << "239"
                                     << "9.93";
        QTest::newRow("precision 2") << "33"
                                     << "7.25" << 2 << true << "239.25"
                                     << "9.93";
        QTest::newRow("rate 3") << "1"
                                << "3" << 2 << true << "3"
                                << "24";
        // Text after a leading number is ignored: "7.5x" counts as 7.5, so 10 * 7.5 = 75 and 72 /
        // 7.5 = 9.6.
        QTest::newRow("leading number") << "10"
                                        << "7.5x" << 2 << true << "75"
                                        << "9.6";
        // From here on the rate is not a positive number and no change is expected. The last two
        // columns stay empty because the test returns before it reads them.
        QTest::newRow("empty") << "100"
                               << "" << 2 << false << ""
                               << "";
        QTest::newRow("zero") << "100"
                              << "0" << 2 << false << ""
                              << "";
        QTest::newRow("letters") << "100"
                                 << "abc" << 2 << false << ""
                                 << "";
        QTest::newRow("negative") << "100"
                                  << "-2" << 2 << false << ""
                                  << "";
    }
    void rateChangeConvertsCosts()
    {
        QFETCH(QString, subCost);
        QFETCH(QString, rate);
        QFETCH(int, precision);
        QFETCH(bool, applies);
        Order order;
        order.subCost = *Decimal::fromString(subCost);
        // Item b has a lock cost of 0, which means nothing is locked, so it must be missing from
        // the repriced list and not appear there with a cost of 0.
        const QList<OrderLineItem> items {
            locked(QStringLiteral("a"), "72"), locked(QStringLiteral("b"), "0")};
        const std::optional<RateChange> change = rateChange(order, items, rate, precision);
        QCOMPARE(change.has_value(), applies);
        // Without a change the optional is empty, so the lines below must not dereference it.
        if (!applies) return;
        // Comparing text instead of numbers also pins the form: 720 must not come out as 720.00.
        QTEST(change->calculatedCost.toString(), "calculated");
        // Only the locked item follows the rate.
        QCOMPARE(change->repriced.size(), 1);
        QCOMPARE(change->repriced.constFirst().id, QStringLiteral("a"));
        QTEST(change->repriced.constFirst().unitCost.toString(), "unitCost");
    }

    void lockedCostsRoundToCents()
    {
        Order order;
        // Neither division by 3 ends: 100 / 3 = 33.333 rounds down to 33.33, and 2 / 3 = 0.6667
        // rounds up to 0.67. The repriced items keep the order of the input, which the index
        // checks below depend on.
        const QList<OrderLineItem> items {
            locked(QStringLiteral("a"), "100"), locked(QStringLiteral("b"), "2")};
        const std::optional<RateChange> change = rateChange(order, items, u"3", 2);
        QVERIFY(change);
        QCOMPARE(change->repriced.at(0).unitCost, dec("33.33"));
        QCOMPARE(change->repriced.at(1).unitCost, dec("0.67"));
    }

    // A save writes only what the page changed; a stored copy keeps the page's unsaved edits.
    void fieldLevelSavesAndMerges()
    {
        Order base;
        base.id = QStringLiteral("o1");
        base.rate = QStringLiteral("7");
        base.paymentStatus = QStringLiteral("未付款");
        // Three states are in play: base is what the page loaded, working is base plus the page's
        // edit, and stored is base plus changes made elsewhere. Working and stored touch different
        // fields, so the merge has no conflict to settle.
        Order working = base;
        working.rate = QStringLiteral("8");
        // The records are compared as JSON objects, field by field. Status and id are equal on
        // both sides and therefore stay out of the result.
        const QJsonObject changed = changedFields(toJson(base), toJson(working));
        QCOMPARE(changed.keys(), QStringList {QStringLiteral("rate")});

        Order stored = base;
        stored.paymentStatus = QStringLiteral("已付款");
        stored.subSale = Decimal(500);
        // A field that differs between base and working is taken from working, so rate stays 8
        // although stored still says 7. Fields the page left alone come from stored. The argument
        // order matters: swapping base and stored would make the outside changes look like edits
        // of the page.
        const Order merged = *fromJson<Order>(mergeStored(toJson(base), toJson(working), toJson(stored)));
        QCOMPARE(merged.rate, QStringLiteral("8"));
        QCOMPARE(merged.paymentStatus, QStringLiteral("已付款"));
        QCOMPARE(merged.subSale, Decimal(500));
        QVERIFY(changedFields(toJson(working), toJson(working)).isEmpty());
    }

    // Only a cancelled order is called cancelled: an order still being made (whatever status its
    // form started with) is a new one.
    void statusWord_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("word");
        QTest::newRow("active") << "active"
                                << "处理中";
        QTest::newRow("completed") << "completed"
                                   << "已完成";
        QTest::newRow("cancelled") << "cancelled"
                                   << "已取消";
        QTest::newRow("being made") << "new"
                                    << "新订单";
        // Uses the status a default-constructed order really has, so this row keeps testing the
        // right value if that default changes.
        QTest::newRow("a fresh record") << Order().status << "新订单";
        QTest::newRow("none") << ""
                              << "新订单";
        QTest::newRow("unknown") << "whatever"
                                 << "新订单";
    }
    void statusWord()
    {
        QFETCH(QString, status);
        QFETCH(QString, word);
        QCOMPARE(orderStatusWord(status), word);
    }

    void summaryWordsAndTints()
    {
        QVERIFY(!showsElapsedDays(QStringLiteral("completed")));
        QVERIFY(!showsElapsedDays(QStringLiteral("cancelled")));
        // Elapsed days are hidden for the two finished statuses only, so an unknown status still
        // shows them.
        QVERIFY(showsElapsedDays(QStringLiteral("whatever")));
        // The two lists are matched by index and must stay the same length. An empty status gets
        // the same red as a refunded one.
        const QStringList statuses {"", "未付款", "已退款", "已付定金", "已付款"};
        const QStringList tints {"red", "yellow", "red", "blue", "green"};
        for (int i = 0; i < statuses.size(); ++i)
            QCOMPARE(paymentStatusTint(statuses.at(i)), tints.at(i));
        QCOMPARE(lineItemStatusTint(QStringLiteral("待发货")), QStringLiteral("blue"));
        QCOMPARE(lineItemStatusTint(QString()), QStringLiteral("red"));
        ClientAddress address;
        address.name = QStringLiteral("王");
        address.phone = QStringLiteral("138");
        address.city = QStringLiteral("上海");
        address.country = QStringLiteral("CN");
        // The line has five places, and an empty one keeps its comma: the third and the last are
        // blank here. The country is set but must not turn up in the text.
        QCOMPARE(shippingAddressLine(address), QStringLiteral("王,138,,上海,"));
    }

    void paymentStateFromQRPayments_data()
    {
        // The expected state travels as an int so that -1 can stand for an empty optional, which
        // is a different result from the state called none.
        QTest::addColumn<QList<QRpayment>>("payments");
        QTest::addColumn<QString>("subSale");
        QTest::addColumn<int>("state"); // -1: none derived

        // Payments count as paid unless a row says otherwise. The amounts pass through dec, so
        // they must be valid decimals.
        const auto pay = [](const char *amount, const char *refund, bool paid = true) {
            QRpayment p;
            p.amount = dec(amount);
            p.refund = dec(refund);
            p.pay = paid;
            return p;
        };
        // The paid amounts are summed and held against the sale: 100 + 50 covers 150 here, but
        // falls short of 200 in the next row and gives partialpaid.
        QTest::newRow("paid") << QList {pay("100", "0"), pay("50", "0")} << "150"
                              << int(QRPaymentState::paid);
        QTest::newRow("partial") << QList {pay("100", "0"), pay("50", "0")} << "200"
                                 << int(QRPaymentState::partialpaid);
        QTest::newRow("refund") << QList {pay("100", "100")} << "100" << int(QRPaymentState::refund);
        // The same fully refunded payment as above, but with a sale of 0 the result is paid, so
        // the refund alone does not decide the state.
        QTest::newRow("refund of nothing owed")
            << QList {pay("100", "100")} << "0" << int(QRPaymentState::paid);
        // A payment that was never made is left out, and with no other payment nothing is derived.
        // The next row has a payment that was made but is worth 0, and that gives the state none.
        QTest::newRow("unpaid only") << QList {pay("100", "0", false)} << "10" << -1;
        QTest::newRow("zero amounts") << QList {pay("0", "0")} << "10" << int(QRPaymentState::none);
    }
    void paymentStateFromQRPayments()
    {
        QFETCH(QList<QRpayment>, payments);
        QFETCH(QString, subSale);
        QFETCH(int, state);
        const std::optional<QRPaymentState> derived
            = derivePaymentState(payments, *Decimal::fromString(subSale));
        QCOMPARE(derived ? int(*derived) : -1, state);
    }

    void figuresOfTheLineItemPanel()
    {
        Order order;
        order.rate = QStringLiteral("7.8");
        order.subCost = dec("100.05");
        order.subSale = Decimal(1000);
        Manifest a;
        a.shippingCost = dec("12.5");
        a.fees = Decimal(3);
        Manifest b;
        b.shippingCost = Decimal(10);
        // Each figure rounded once to the team's precision; the profit is what the shown ones leave.
        QCOMPARE(*orderFigures(order, {a, b}, 0), (OrderFigures {1000, 780, 26, 194}));
        QCOMPARE(*orderFigures(order, {a, b}, 2),
            (OrderFigures {1000, dec("780.39"), dec("25.5"), dec("194.11")}));
        // A rate that is present but unreadable still yields figures, with a cost of 0. An empty
        // rate yields no figures at all, so callers must test the optional before using it.
        order.rate = QStringLiteral("abc");
        QCOMPARE(orderFigures(order, {}, 2)->cost, Decimal());
        order.rate.clear();
        QVERIFY(!orderFigures(order, {}, 2));
        order.rate = QStringLiteral("20");
        // A loss stays negative and is not cut off at 0: 100.05 * 20 = 2001, and 1000 - 2001 =
        // -1001.
        QCOMPARE(orderFigures(order, {}, 2)->profit, Decimal(-1001));
    }

    void lineItemEditsSettle()
    {
        OrderLineItem before;
        before.id = QStringLiteral("a");
        before.brand = QStringLiteral("Old");
        before.sizeType = QStringLiteral("鞋");
        before.size = QStringLiteral("38");
        // Starting from a copy leaves only the fields set below as differences, and these are what
        // the settling reacts to.
        OrderLineItem after = before;
        after.bindBrand = QStringLiteral("b2");
        after.brand = QStringLiteral("typed");
        after.sizeType = QStringLiteral("衣");
        // The newly bound brand comes with a known name, which replaces the typed text. The size
        // type changed too, so the old size 38 no longer fits and is emptied.
        OrderLineItem settled = settleLineItemEdit(before, after, QStringLiteral("Gucci"));
        QCOMPARE(settled.brand, QStringLiteral("Gucci"));
        QVERIFY(settled.size.isEmpty());
        // With no name known for the bound brand, the typed text is kept instead of being blanked.
        settled = settleLineItemEdit(before, after, std::nullopt);
        QCOMPARE(settled.brand, QStringLiteral("typed"));
        // Resets the edit so that the note is the only difference. A note does not affect the
        // amounts, but a new quantity does.
        after = before;
        after.notes = QStringLiteral("n");
        QVERIFY(!changesAmounts(before, after));
        after.qty = 2;
        QVERIFY(changesAmounts(before, after));
    }

    void sizeChoice()
    {
        // What is available is qty minus sold: 3 for M, 0 for L, -1 for S, 2 for XXS/FR32 and 9
        // for the second M. L is still offered at 0, while S drops out for being below it. The
        // trailing space in one name is deliberate and must survive the trip into the option text
        // and back.
        const QList<ProductSize> sizes {size(QStringLiteral("M"), 5, 2), size(QStringLiteral("L"), 1, 1),
            size(QStringLiteral("S"), 0, 1), size(QStringLiteral("XXS/FR32 "), 2, 0),
            size(QStringLiteral("M"), 9, 0)};
        QCOMPARE(sizeOptionTexts(sizes),
            (QStringList {"M (可用:3)", "L (可用:0)", "XXS/FR32  (可用:2)", "M (可用:9)"}));
        // The lookup works back from the option text to the size. The number in it does not pick
        // the size, so the text of the second M finds the first one, with qty 5. A bare name
        // without the number part finds nothing.
        QCOMPARE(sizeOfOption(sizes, QStringLiteral("L (可用:0)"))->id, QStringLiteral("id-L"));
        QCOMPARE(
            sizeOfOption(sizes, QStringLiteral("XXS/FR32  (可用:2)"))->sizeName, QStringLiteral("XXS/FR32 "));
        // Two sizes of one name: the first.
        QCOMPARE(sizeOfOption(sizes, QStringLiteral("M (可用:9)"))->qty, 5);
        QVERIFY(!sizeOfOption(sizes, QStringLiteral("M")));
        QVERIFY(!sizeOfOption(sizes, QStringLiteral("S (可用:-1)")));

        OrderLineItem item;
        item.qty = 2;
        item.bind.bindProductSizeId = QStringLiteral("id-M");
        // The 4 sold already include this item's own 2, so these are given back first and sold
        // drops to 2. Otherwise an item being edited would compete with itself for stock.
        const QList<ProductSize> given = sizesWithOwnQuantity({size(QStringLiteral("M"), 5, 4)}, item);
        QCOMPARE(given.constFirst().sold, 2);
        // With its own pieces returned, 5 - 2 = 3 are available: a wish for 4 is cut to 3 and a
        // wish for 2 passes.
        QCOMPARE(limitQuantityToStock(item, given, 4), 3);
        QCOMPARE(limitQuantityToStock(item, given, 2), 2);
        // An item bound to no size has no stock to be measured against, so even 40 goes through.
        item.bind.bindProductSizeId.clear();
        QCOMPARE(limitQuantityToStock(item, given, 40), 40);
    }

    // An item with a lock cost of 0 takes over the size's cost per unit, and its price too if it
    // has none. The unit cost is then the lock cost divided by the rate, for example 100 / 8 =
    // 12.5. An item already locked keeps both lock cost and price, even a price of 0, and only its
    // unit cost follows the rate: 780 / 8 = 97.5.
    void sizeCostLocksAndFollowsTheRate_data()
    {
        QTest::addColumn<QString>("lockCost");
        QTest::addColumn<QString>("unitPrice");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("newRate");
        QTest::addColumn<QString>("newLock");
        QTest::addColumn<QString>("newCost");
        QTest::addColumn<QString>("newPrice");

        // Size: qty 10, sold 2, stock value 1000, sold value 200, price 1500 -> 100 a unit on hand.
        QTest::newRow("locks") << "0"
                               << "0"
                               << "8"
                               << "8"
                               << "100"
                               << "12.5"
                               << "1500";
        QTest::newRow("keeps a price") << "0"
                                       << "1800"
                                       << "8"
                                       << "8"
                                       << "100"
                                       << "12.5"
                                       << "1800";
        QTest::newRow("already locked") << "780"
                                        << "0"
                                        << "7.8"
                                        << "7.8"
                                        << "780"
                                        << "100"
                                        << "0";
        QTest::newRow("locked, new rate") << "780"
                                          << "0"
                                          << "8"
                                          << "8"
                                          << "780"
                                          << "97.5"
                                          << "0";
        // A rate that is empty, zero or unreadable is replaced by 1, and the replacement is handed
        // back in the result. The unit cost then equals the lock cost.
        QTest::newRow("empty rate") << "0"
                                    << "0"
                                    << ""
                                    << "1"
                                    << "100"
                                    << "100"
                                    << "1500";
        QTest::newRow("zero rate") << "0"
                                   << "0"
                                   << "0"
                                   << "1"
                                   << "100"
                                   << "100"
                                   << "1500";
        QTest::newRow("letters") << "780"
                                 << "0"
                                 << "x"
                                 << "1"
                                 << "780"
                                 << "780"
                                 << "0";
    }
    void sizeCostLocksAndFollowsTheRate()
    {
        QFETCH(QString, lockCost);
        QFETCH(QString, unitPrice);
        QFETCH(QString, rate);
        OrderLineItem item;
        item.bind.lockCost = *Decimal::fromString(lockCost);
        item.unitPrice = *Decimal::fromString(unitPrice);
        // The cost per unit comes from what is left, not from the totals: (1000 - 200) / (10 - 2)
        // = 100.
        const QList<ProductSize> sizes {size(QStringLiteral("M"), 10, 2, "1000", "200", "1500")};
        const SizeCostResult result = applySizeCost(item, rate, sizes, QStringLiteral("id-M"));
        QTEST(result.rate, "newRate");
        QTEST(result.item.bind.lockCost.toString(), "newLock");
        QTEST(result.item.unitCost.toString(), "newCost");
        QTEST(result.item.unitPrice.toString(), "newPrice");
    }

    void sizeWithoutStockLocksNothing()
    {
        OrderLineItem item;
        // All 2 pieces are sold, so there is no unit left to divide by and the lock cost and unit
        // cost stay 0. The price does not depend on stock and is still taken from the size.
        const SizeCostResult result = applySizeCost(item, QStringLiteral("8"),
            {size(QStringLiteral("M"), 2, 2, "100", "100", "30")}, QStringLiteral("id-M"));
        QVERIFY(result.item.bind.lockCost.isZero());
        QVERIFY(result.item.unitCost.isZero());
        QCOMPARE(result.item.unitPrice, Decimal(30));
    }

    void quickCostConversions_data()
    {
        QTest::addColumn<QString>("button");
        // This column has two meanings, depending on the button. The test body has to pass it to
        // the matching function.
        QTest::addColumn<QString>("argument"); // the rate text, or the team's country
        QTest::addColumn<QString>("cost");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("converted");

        QTest::newRow("rate, whole units") << "转€"
                                           << "7.8"
                                           << "780" << 0 << "100";
        QTest::newRow("rate, two places") << "转€"
                                          << "8"
                                          << "100" << 2 << "12.5";
        // The precision is capped at two places: 1 / 7.8 = 0.1282 gives 0.13, not the 0.128 that
        // three places would give.
        QTest::newRow("rate, three places end at two") << "转€"
                                                       << "7.8"
                                                       << "1" << 3 << "0.13";
        QTest::newRow("rate with trailing text") << "转€"
                                                 << "7.8 EUR"
                                                 << "780" << 2 << "100";
        // A rate that cannot be divided by leaves the cost as it was, here and in the two rows
        // below.
        QTest::newRow("empty rate") << "转€"
                                    << ""
                                    << "120" << 2 << "120";
        QTest::newRow("zero rate") << "转€"
                                   << "0"
                                   << "120" << 2 << "120";
        QTest::newRow("letters") << "转€"
                                 << "abc"
                                 << "120" << 2 << "120";
        // The tax contained in the cost is taken out by division, not by subtracting a share: 120
        // / 1.2 = 100 for France and 122 / 1.22 = 100 for Italy. A country with no entry leaves
        // the cost unchanged.
        QTest::newRow("France") << "退税"
                                << "France"
                                << "120" << 2 << "100";
        QTest::newRow("Italy") << "退税"
                               << "Italy"
                               << "122" << 2 << "100";
        QTest::newRow("Germany, whole units") << "退税"
                                              << "Germany"
                                              << "100" << 0 << "84";
        QTest::newRow("country not in the table") << "退税"
                                                  << "Japan"
                                                  << "120" << 2 << "120";
        QTest::newRow("China") << "退税"
                               << "China"
                               << "120" << 2 << "120";
    }
    void quickCostConversions()
    {
        QFETCH(QString, button);
        QFETCH(QString, argument);
        QFETCH(QString, cost);
        QFETCH(int, precision);
        const Decimal unitCost = *Decimal::fromString(cost);
        // Any button text other than the rate one falls through to the tax deduction, so a
        // mistyped label in the table would test the wrong function.
        const Decimal converted = button == u"转€" ? convertCostByRate(unitCost, argument, precision)
                                                   : deductTaxRefund(unitCost, argument, precision);
        QTEST(converted.toString(), "converted");
    }

    void quickConversionRowShows_data()
    {
        QTest::addColumn<bool>("focused");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("country");
        QTest::addColumn<bool>("shown");

        // The row appears once the field is left with a cost other than 0, and is hidden on
        // entering it. China hides it regardless of the cost, but an empty country does not.
        QTest::newRow("left with a cost") << false << "120"
                                          << "France" << true;
        QTest::newRow("left with no cost") << false << "0"
                                           << "France" << false;
        QTest::newRow("entering the field") << true << "120"
                                            << "France" << false;
        QTest::newRow("China never") << false << "120"
                                     << "China" << false;
        QTest::newRow("no country") << false << "120"
                                    << "" << true;
    }
    void quickConversionRowShows()
    {
        QFETCH(bool, focused);
        QFETCH(QString, cost);
        QFETCH(QString, country);
        // Two steps are tested as a chain: the focus change and the cost give a state, and that
        // state with the country decides whether the row shows.
        QTEST(quickConversionShown(costProcesserAfterFocus(focused, *Decimal::fromString(cost)), country),
            "shown");
    }

    // The first manifest carrying the item makes its block: freight and fees at the team's precision.
    void shipmentBlock()
    {
        Manifest first;
        first.bindLineItemId = QStringLiteral("a");
        // Both amounts end in a 5 just past the second place, to pin rounding of ties: 12.345
        // becomes 12.35 and 3.005 becomes 3.01. They are given as text because a double cannot
        // hold these values exactly and could tip the tie.
        first.shippingCost = *Decimal::fromString(u"12.345");
        first.fees = *Decimal::fromString(u"3.005");
        // The copy carries the same line item id and fees, so only the freight of 99 tells which
        // of the two was found.
        Manifest second = first;
        second.shippingCost = Decimal(99);
        // Here the copy comes first in the list, so its 99 must win. The later call lists the
        // manifests the other way round and gets 12.35.
        const std::optional<Manifest> found
            = manifestOfLineItem({second, first, second}, QStringLiteral("a"));
        QVERIFY(!manifestOfLineItem({first}, QStringLiteral("b")));
        QCOMPARE(shipmentBlockLines(*manifestOfLineItem({first, second}, QStringLiteral("a")), 2),
            QStringList({"运费:12.35", "费用:3.01"}));
        QCOMPARE(shipmentBlockLines(*found, 0), QStringList({"运费:99", "费用:3"}));
    }

    void boutiqueCard()
    {
        // The kinds form a ring from 0 to 3. Stepping forward from 3 wraps to 0, and stepping back
        // from 0 wraps to 3.
        QCOMPARE(nextBoutiqueKind(3, true), 0);
        QCOMPARE(nextBoutiqueKind(0, false), 3);
        QCOMPARE(boutiqueKind(0).stamp, QStringLiteral("Confirmed"));
        QCOMPARE(boutiqueKind(3).colour, QStringLiteral("green"));
        QVERIFY(boutiqueKind(3).stamp.isEmpty());
        // An index beyond the ring gives an entry with an empty request, so the lookup tolerates a
        // kind it does not know.
        QVERIFY(boutiqueKind(9).request.isEmpty());
        // The slash, line break and tab are removed without a substitute, which joins the letters
        // around them. The hyphen stays.
        QCOMPARE(cleanFileName(QStringLiteral("ERP-a/b\n\tc")), QStringLiteral("ERP-abc"));
    }
};

// Because the Q_OBJECT class is defined in a source file, its moc file has to be included after
// it, as done at the end. Without that the class would not link.
VEMOR_TEST_GUILESS_MAIN(TestOrderDetailRules)

} // namespace tst_orderdetailrules

#include "tst_orderdetailrules.moc"
