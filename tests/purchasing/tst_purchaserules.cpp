/*
 * Checks the rules that work out a purchase order, through plain function calls on records built
 * in memory. Small builders make lines, fees, batches and products; a test puts them into an
 * order, runs one rule or a chain of them and compares what came out. Pieces received are held in
 * the batches, and the lines and totals carry counts derived from them, so a test that edits
 * batches recomputes before it reads those counts. Line ids tie batch items to lines, and product
 * ids tie lines to products. Unit costs are in the order's currency, landed costs and totals in
 * the bookkeeping currency.
 */
#include "finance/data/figurerules.h"
#include "model/coding.h"
#include "products/data/productmodel.h"
#include "purchasing/data/purchaserules.h"
#include "support/testmain.h"

#include <QTest>

namespace tst_purchaserules {

using namespace purchasing;

namespace {

// The text has to be a number Decimal can parse, as the result is dereferenced without a check.
// Decimals are built from text so that values such as 7.1 don't pass through a binary double.
Decimal dec(const char *text)
{
    return *Decimal::fromString(QString::fromLatin1(text));
}

// Every line gets the same product name and no picture, so two products can be told apart by
// selfId alone. The line's own id is not set here: tests that receive pieces overwrite it, because
// batch items refer to it.
PurchaseOrderSku line(const QString &productId, const QString &sizeName, qint64 qty, const char *cost = "0")
{
    PurchaseOrderSku sku;
    sku.productMeta.selfId = productId;
    sku.productMeta.name = QStringLiteral("外套");
    sku.size.sizeName = sizeName;
    sku.size.qty = qty;
    sku.size.cost = dec(cost);
    return sku;
}

GeneralFees fee(const char *amount)
{
    GeneralFees f;
    f.fee = dec(amount);
    return f;
}

// Each pair is a line id and a quantity. The item's own id joins the two, so "s1" with 2 becomes
// "s12"; idbindSku is what links the item to its order line. A batch that lists the same line
// twice with the same quantity would hold two items of one id.
PurchaseReceiveOrder batch(const QList<QPair<QString, qint64>> &items)
{
    PurchaseReceiveOrder b;
    for (const auto &[sku, qty] : items) {
        PurchaseReceiveItem item;
        item.id = sku + QString::number(qty);
        item.idbindSku = sku;
        item.qty = qty;
        b.receivedItem.append(item);
    }
    return b;
}

// The id goes into both the product and its meta, because an order line carries the meta alone and
// has to lead back to the product through selfId.
Product product(const QString &id, const QString &category, const QList<ProductSize> &sizes)
{
    Product p;
    p.id = id;
    p.meta.selfId = id;
    p.meta.name = QStringLiteral("外套");
    p.meta.category = category;
    p.size = sizes;
    return p;
}

QStringList names(const QList<PurchaseOrderSku> &skus)
{
    QStringList out;
    for (const PurchaseOrderSku &sku : skus)
        out.append(sku.size.sizeName);
    return out;
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its rows. The class is declared in a source file, so the .moc include at the end
// is needed for Q_OBJECT to link.
class TestPurchaseRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The landed costs and totals of two lines and fees, in the order's or another currency.
    void summary_data()
    {
        // A landed cost covers all pieces of its line: quantity × (cost × rate + fees / pieces in
        // the order). In the first row A gives 2 × (100 × 7.1 + 40 / 4) = 1440 and B 2 × (355 +
        // 10) = 730. The purchase value stays in the order's currency, 2 × 100 + 2 × 50 = 300, and
        // the total is 300 × 7.1 + 40 = 2170, which is also the sum of the two landed costs.
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<qint64>("qtyA");
        QTest::addColumn<qint64>("qtyB");
        QTest::addColumn<QString>("fees");
        QTest::addColumn<QString>("storedRate");
        QTest::addColumn<QString>("landedA");
        QTest::addColumn<QString>("landedB");
        QTest::addColumn<QString>("purchaseValue");
        QTest::addColumn<QString>("total");
        // Lines: A costs 100, B costs 50.
        QTest::newRow("dollars at 7.1 with a fee") << "$"
                                                   << "7.1" << 2LL << 2LL << "40"
                                                   << "7.1"
                                                   << "1440"
                                                   << "730"
                                                   << "300"
                                                   << "2170";
        // The same lines bought in the bookkeeping currency: the 7.1 is replaced by 1 in the
        // record itself, not just left out of the sums. A gives 2 × (100 + 10) = 220 and the total
        // is 300 + 40 = 340.
        QTest::newRow("balance currency forces rate 1") << "¥"
                                                        << "7.1" << 2LL << 2LL << "40"
                                                        << "1"
                                                        << "220"
                                                        << "120"
                                                        << "300"
                                                        << "340";
        // The number is read up to the comma, so "7,1" counts as 7 and one piece at 100 lands at
        // 700. The text in the record stays as typed.
        QTest::newRow("comma is no decimal mark") << "$"
                                                  << "7,1" << 1LL << 0LL << "0"
                                                  << "7,1"
                                                  << "700"
                                                  << "0"
                                                  << "100"
                                                  << "700";
        // An empty rate counts as 1 in the sums but stays empty in the record, so a rate not yet
        // entered can still be told from a rate of 1.
        QTest::newRow("empty rate reads 1") << "$"
                                            << "" << 1LL << 1LL << "0"
                                            << ""
                                            << "100"
                                            << "50"
                                            << "150"
                                            << "150";
        QTest::newRow("letters read 1") << "$"
                                        << "abc" << 1LL << 0LL << "10"
                                        << "abc"
                                        << "110"
                                        << "0"
                                        << "100"
                                        << "110";
        // With no pieces there is nothing to divide the fees by. Both lines have to land at 0 and
        // not at NaN, while the total still carries the 25 of fees.
        QTest::newRow("nothing ordered, fees only") << "$"
                                                    << "7" << 0LL << 0LL << "25"
                                                    << "7"
                                                    << "0"
                                                    << "0"
                                                    << "0"
                                                    << "25";
        // Fees are shared by piece, not by line or value: 30 over 3 pieces is 10 each, so A lands
        // at 100 + 10 = 110 and B at 2 × (50 + 10) = 120.
        QTest::newRow("fee shares split by quantity") << "¥"
                                                      << "1" << 1LL << 2LL << "30"
                                                      << "1"
                                                      << "110"
                                                      << "120"
                                                      << "200"
                                                      << "230";
    }
    void summary()
    {
        QFETCH(QString, currency);
        QFETCH(QString, rate);
        QFETCH(qint64, qtyA);
        QFETCH(qint64, qtyB);
        QFETCH(QString, fees);
        PurchaseOrder order;
        order.meta.currency = currency;
        order.meta.rate = rate;
        order.sku = {line(QStringLiteral("A"), QStringLiteral("M"), qtyA, "100"),
            line(QStringLiteral("B"), QStringLiteral("M"), qtyB, "50")};
        // The rows with "0" fees leave the list empty, so they also cover an order without any fee
        // record.
        if (!dec(fees.toLatin1()).isZero()) order.fees = {fee(fees.toLatin1())};
        order.summary.qtyReceived = 9; // kept: only the batches set it

        // The second argument is the bookkeeping currency. An order whose currency equals it gets
        // rate 1.
        const PurchaseOrder result = calculateSummary(order, QStringLiteral("¥"));
        QFETCH(QString, storedRate);
        QCOMPARE(result.meta.rate, storedRate);
        QFETCH(QString, landedA);
        QFETCH(QString, landedB);
        QFETCH(QString, purchaseValue);
        QFETCH(QString, total);
        // Decimals are compared as text, so a result that printed with trailing zeros or an
        // exponent would fail here too.
        QCOMPARE(result.sku[0].size.refPrice.toString(), landedA);
        QCOMPARE(result.sku[1].size.refPrice.toString(), landedB);
        QVERIFY(!result.sku[0].size.refPrice.isNaN());
        QCOMPARE(result.summary.purchaseValue.toString(), purchaseValue);
        QCOMPARE(result.summary.total.toString(), total);
        QCOMPARE(result.summary.totalQty, qtyA + qtyB);
        QCOMPARE(result.summary.fees.toString(), fees);
        QCOMPARE(result.summary.qtyReceived, 9);
    }

    // Received counts come from every batch; items of a removed line count only in the order's total.
    void receiving()
    {
        // On an order's line, size.sold holds the pieces received, not pieces sold. Line s1 gets 2
        // + 3 = 5 from two batches. The 4 pieces of "gone" match no line but stay in the order's
        // total, 2 + 3 + 4 = 9.
        PurchaseOrder order;
        order.sku = {line(QStringLiteral("A"), QStringLiteral("S"), 5),
            line(QStringLiteral("A"), QStringLiteral("M"), 2)};
        order.sku[0].id = QStringLiteral("s1");
        order.sku[1].id = QStringLiteral("s2");
        order.sku[1].size.sold = 7; // stale, from a product's sales
        order.receive = {batch({{QStringLiteral("s1"), 2}}),
            batch({{QStringLiteral("s1"), 3}, {QStringLiteral("gone"), 4}})};
        const PurchaseOrder done = receiveProcessing(order);
        QCOMPARE(done.sku[0].size.sold, 5);
        QCOMPARE(done.sku[1].size.sold, 0);
        QCOMPARE(done.summary.qtyReceived, 9);

        // A removed batch leaves the counts when the page recomputes.
        PurchaseOrder edited = done;
        // Taking out the first batch removes its 2 pieces, so s1 falls from 5 to 3 and the total
        // from 9 to 7. The counts are built anew from the batches that remain, not adjusted.
        edited.receive.removeFirst();
        const PurchaseOrder again = recomputePurchase(done, edited, QStringLiteral("¥"));
        QCOMPARE(again.sku[0].size.sold, 3);
        QCOMPARE(again.summary.qtyReceived, 7);

        // A line added later is counted again too, and starts with the size's stock and none received.
        Product p = product(QStringLiteral("P"), QString(), {});
        // The product has sold 3 pieces of this size. That number must not reach the order's line,
        // where the same field would read as 3 pieces received.
        ProductSize sold;
        sold.sizeName = QStringLiteral("L");
        sold.qty = 4;
        sold.sold = 3;
        p.size = {sold};
        PurchaseOrder withLine = again;
        withLine.sku.append(makeSkusFromSizes(p, Decimal(1)));
        const PurchaseOrder counted = recomputePurchase(again, withLine, QStringLiteral("¥"));
        QCOMPARE(counted.sku.last().size.sold, 0);
        QCOMPARE(counted.sku.last().size.qty, 4);
        // 5 and 2 from the first two lines plus 4 from the new one.
        QCOMPARE(counted.summary.totalQty, 11);
    }

    void statusTexts_data()
    {
        // Both texts come from ordered minus received, but they part in the edge cases: the button
        // looks at whether anything was received at all, the header just at what is left.
        QTest::addColumn<qint64>("ordered");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("header");
        // Nothing ordered and nothing received: the button still invites a start, while the
        // header, with 0 left, says everything is in.
        QTest::newRow("nothing") << 0LL << 0LL << "开始按发货批次入库"
                                 << "已全部入库";
        QTest::newRow("part") << 5LL << 3LL << "还差2件未入库，继续"
                              << "余2件未入库";
        QTest::newRow("all") << 5LL << 5LL << "已全部入库"
                             << "已全部入库";
        // One piece too many. The button turns into a warning, and the header shows the plain
        // difference, 5 - 6 = -1.
        QTest::newRow("over") << 5LL << 6LL << "超量入库，请检查"
                              << "余-1件未入库";
    }
    void statusTexts()
    {
        QFETCH(qint64, ordered);
        QFETCH(qint64, received);
        PurchaseOrderSummary summary;
        summary.totalQty = ordered;
        summary.qtyReceived = received;
        QTEST(receivingStatusText(summary), "button");
        const QStringList header = receiveHeaderTexts(summary);
        QCOMPARE(header[0], QStringLiteral("订%1件，入%2件").arg(ordered).arg(received));
        QTEST(header[1], "header");
    }

    // The sizes offered for a product, and what a tap on one does to the order.
    void skuChoice()
    {
        // The product owns one size, S, which the category's table lists as well. The offer has to
        // join the two sources without showing S twice.
        ProductSize small;
        small.sizeName = QStringLiteral("S");
        small.qty = 3;
        small.cost = dec("100");
        const QMap<QString, QStringList> table {
            {QStringLiteral("上衣"), {QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L")}},
            {QStringLiteral("鞋"), {QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("10")}}};
        const Product coat = product(QStringLiteral("A"), QStringLiteral("上衣"), {small});
        PurchaseOrder order;
        // The rate has to be set here: without a usable one an existing size would be offered at
        // cost 0 and not at its 100.
        order.meta.rate = QStringLiteral("1");
        QList<PurchaseOrderSku> offer = purchaseSkuCandidates(coat, order, table);
        // Sorted by name, so index 1 is M, a new size, and index 2 is S, the product's own. The
        // checks and taps below rely on these positions.
        QCOMPARE(names(offer), (QStringList {"L", "M", "S"}));
        // The product's own size keeps its cost and offers its stock count; a new size one piece.
        QCOMPARE(offer[2].size.qty, 3);
        QCOMPARE(offer[2].size.cost, dec("100"));
        QCOMPARE(offer[1].size.qty, 1);
        QVERIFY(offer[1].size.cost.isZero());
        // The line and its size need separate ids, because batches refer to the line's id.
        QVERIFY(offer[1].size.id != offer[1].id);

        // Two taps add two lines of product A, yet bindProduct lists A once. Sizes already in the
        // order leave the offer, so L is what remains.
        togglePurchaseSku(order, offer[1]);
        togglePurchaseSku(order, offer[2]);
        QCOMPARE(order.meta.bindProduct, QStringList {"A"});
        QCOMPARE(names(purchaseSkuCandidates(coat, order, table)), QStringList {"L"});

        // Another product of the same name and no picture keeps its own sizes: matched by product id.
        const Product twin = product(QStringLiteral("B"), QStringLiteral("上衣"), {});
        QCOMPARE(names(purchaseSkuCandidates(twin, order, table)), (QStringList {"L", "M", "S"}));
        // Index 1 is M again, now of product B. A's M is already in the order and must neither
        // block this tap nor be removed by it.
        togglePurchaseSku(order, purchaseSkuCandidates(twin, order, table)[1]);
        QCOMPARE(order.sku.size(), 3);
        QCOMPARE(order.meta.bindProduct, (QStringList {"A", "B"}));

        // A tap on a held size of the same product removes it.
        PurchaseOrderSku again = order.sku[0];
        again.id = QStringLiteral("other");
        togglePurchaseSku(order, again);
        QCOMPARE(order.sku.size(), 2);

        // Code-point order; a name twice in the table gives two cells.
        const Product shoe = product(QStringLiteral("C"), QStringLiteral("鞋"), {});
        // As text "10" comes before "9", since "1" is less than "9". The order is empty, so
        // nothing is filtered out.
        QCOMPARE(
            names(purchaseSkuCandidates(shoe, PurchaseOrder {}, table)), (QStringList {"10", "10", "9"}));
        // No table and no sizes: nothing to offer.
        QVERIFY(purchaseSkuCandidates(product(QStringLiteral("D"), QStringLiteral("无"), {}), order, table)
                    .isEmpty());

        // Edit mode: bindProduct names each remaining line's product.
        QStringList marks;
        // The first line is marked once, the second twice. A second mark takes the first one back,
        // so just A's S is removed, and A leaves bindProduct with its last line.
        toggleMark(marks, order.sku[0].id);
        toggleMark(marks, order.sku[1].id);
        toggleMark(marks, order.sku[1].id);
        removeMarkedSkus(order, marks);
        QCOMPARE(order.sku.size(), 1);
        QCOMPARE(order.meta.bindProduct, QStringList {"B"});
    }

    // An existing size's cost is kept in the bookkeeping currency: an order in another currency gets
    // it through its rate, never as its own unit price.
    void existingSizeCostInTheOrdersCurrency_data()
    {
        // The offered cost is the size's cost divided by the rate: 7000 / 7.8 = 897.4358…, kept to
        // 38 digits. An empty, unreadable or zero rate gives 0, so the user has to enter a price.
        // This differs from the summary, which counts an empty or unreadable rate as 1.
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("cost");
        QTest::newRow("same currency") << "1"
                                       << "7000";
        // 897.44 to the cent; kept whole, so it comes back as 7000 (the next test).
        QTest::newRow("euros at 7.8") << "7.8"
                                      << "897.43589743589743589743589743589743590";
        QTest::newRow("no rate yet") << ""
                                     << "0";
        QTest::newRow("rate no number") << "abc"
                                        << "0";
        // A zero rate parses as a number, so it needs its own guard against dividing by 0.
        QTest::newRow("rate 0") << "0"
                                << "0";
    }
    void existingSizeCostInTheOrdersCurrency()
    {
        QFETCH(QString, rate);
        QFETCH(QString, cost);
        ProductSize bag;
        bag.sizeName = QStringLiteral("均码");
        bag.cost = dec("7000");
        bag.qty = 2;
        // The trailing underscore is needed: a local named product would hide the helper within
        // its own initialiser.
        const Product product_ = product(QStringLiteral("A"), QStringLiteral("包"), {bag});
        PurchaseOrder order;
        order.meta.currency = QStringLiteral("€");
        order.meta.rate = rate;
        // The size table is empty, so the single candidate comes from the product's own size.
        const QList<PurchaseOrderSku> offer = purchaseSkuCandidates(product_, order, {});
        QCOMPARE(offer.size(), 1);
        QCOMPARE(offer.first().size.cost, dec(qPrintable(cost)));
        QCOMPARE(offer.first().size.qty, 2);
    }

    // A cost converted into the order's currency comes back to what it was converted from: in the
    // order's total (采购支出), in the stock it brings and the product's value and unit cost, also
    // after the order was stored and read again.
    void convertedCostComesBack_data()
    {
        // Rounding too early is what these rows catch. At 897.44 a piece, 7000 comes back as
        // 897.44 × 7.8 = 7000.032: three pieces make 21000.10 to the cent, and 100000 pieces are
        // off by 3200. The last column is the number of decimals at which the figures are
        // compared.
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<qint64>("pieces");
        QTest::addColumn<int>("places");
        QTest::newRow("¥7000 at 7.8, 3 pieces") << "7000"
                                                << "7.8" << qint64(3) << 2;
        QTest::newRow("¥7000 at 7.8, 100000 pieces") << "7000"
                                                     << "7.8" << qint64(100000) << 2;
        QTest::newRow("a third") << "100"
                                 << "3" << qint64(7) << 2;
        QTest::newRow("¥1 at 7.1234, 1000 pieces") << "1"
                                                   << "7.1234" << qint64(1000) << 2;
        // Dividing by a rate below 1 makes the cost larger, about 8.13 million here, so fewer of
        // the kept digits are left after the decimal point.
        QTest::newRow("a rate below 1") << "99999.99"
                                        << "0.0123" << qint64(50) << 2;
        QTest::newRow("cents at 9.87") << "1234.56"
                                       << "9.87" << qint64(13) << 2;
        QTest::newRow("whole yuan") << "7000"
                                    << "7.8" << qint64(3) << 0;
        // 780 / 7.8 is exactly 100, the case in which no digits are lost on the way.
        QTest::newRow("divides exactly") << "780"
                                         << "7.8" << qint64(2) << 2;
    }
    void convertedCostComesBack()
    {
        QFETCH(QString, cost);
        QFETCH(QString, rate);
        QFETCH(qint64, pieces);
        QFETCH(int, places);
        const Decimal unitCost = dec(qPrintable(cost));
        const Decimal received = unitCost * Decimal(pieces);
        ProductSize size;
        size.id = QStringLiteral("s1");
        size.sizeName = QStringLiteral("均码");
        size.cost = unitCost;
        // The stock starts with 3 pieces at the same unit cost as the delivery, so the average
        // cost after receiving must not move.
        size.qty = 3;
        size.stockValue = unitCost * Decimal(3);
        const Product bag = product(QStringLiteral("A"), QStringLiteral("包"), {size});

        PurchaseOrder order;
        order.meta.currency = QStringLiteral("€");
        order.meta.rate = rate;
        // From here on the local hides the helper line(). Its id is replaced by a known one, so
        // that the batch below can refer to it.
        PurchaseOrderSku line = purchaseSkuCandidates(bag, order, {}).constFirst();
        line.id = QStringLiteral("l1");
        line.size.qty = pieces;
        PurchaseOrder next = order;
        next.sku = {line};
        next.receive = {batch({{QStringLiteral("l1"), pieces}})};
        // The order before the edit and the edited one go in; the result has landed costs, totals
        // and received counts worked out anew.
        order = recomputePurchase(order, next, QStringLiteral("¥"));
        // As stored and read again.
        const Result<PurchaseOrder> stored = decodeRecord<PurchaseOrder>(encodeRecord(order));
        QVERIFY(stored);
        order = *stored;
        QCOMPARE(order.summary.qtyReceived, pieces);
        // No fees were added, so the order's total has to equal pieces × unit cost in the
        // bookkeeping currency.
        QCOMPARE(order.summary.total.rounded(places), received.rounded(places));

        const QList<figures::StockReceipt> receipts = figures::stockReceipts(order);
        QCOMPARE(receipts.size(), 1);
        QCOMPARE(receipts.first().value.rounded(places), received.rounded(places));
        QCOMPARE(figures::receivedSize(receipts.first()).cost.rounded(places), unitCost.rounded(places));

        // The product's size takes the pieces in at their value.
        ProductSize stocked = size;
        // Count and value grow together: for the first row 3 + 3 pieces and 21000 + 21000 = 42000,
        // which is 7000 a piece as before.
        stocked.qty += receipts.first().qty;
        stocked.stockValue += receipts.first().value;
        QCOMPARE(figures::productSummary({stocked}).stockValue.rounded(places),
            (unitCost * Decimal(3 + pieces)).rounded(places));
        QCOMPARE(ProductModel::sizeStockTexts(stocked, QStringLiteral("¥"), places).value("singleCost"),
            QStringLiteral("¥") + unitCost.rounded(places).toString());
    }

    void sortBySizeName_data()
    {
        // Sizes sort as plain text, not by garment size or number: "10" comes before "8.5", and
        // capitals come before small letters.
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("letters") << QStringList {"S", "M", "L", "XL"} << QStringList {"L", "M", "S", "XL"};
        QTest::newRow("numbers") << QStringList {"10", "9", "8.5"} << QStringList {"10", "8.5", "9"};
        QTest::newRow("case") << QStringList {"s", "S"} << QStringList {"S", "s"};
        QTest::newRow("empty") << QStringList {} << QStringList {};
    }
    void sortBySizeName()
    {
        QFETCH(QStringList, input);
        QList<PurchaseOrderSku> skus;
        for (const QString &name : input)
            skus.append(line(QStringLiteral("A"), name, 1));
        sortSkusBySizeName(skus);
        QTEST(names(skus), "sorted");
    }

    // The batch editor's rules: the offer, the write-back, and quantities that cannot go below zero.
    void batches()
    {
        PurchaseOrder order;
        // M is ordered with quantity 0, so it must be missing from the offer from the start,
        // although nothing of it was received.
        order.sku = {line(QStringLiteral("A"), QStringLiteral("S"), 2),
            line(QStringLiteral("A"), QStringLiteral("M"), 0),
            line(QStringLiteral("A"), QStringLiteral("L"), 3)};
        order.sku[0].id = QStringLiteral("s");
        order.sku[1].id = QStringLiteral("m");
        order.sku[2].id = QStringLiteral("l");
        appendBatch(order);
        appendBatch(order);
        // The editor works on a copy of the batch. Changes reach the order through writeBackBatch,
        // and the lines' counts follow after receiveProcessing; without that step the next offer
        // would still show S.
        PurchaseReceiveOrder first = order.receive[0];
        QCOMPARE(names(offeredReceiveSkus(order, first)), (QStringList {"S", "L"}));
        addReceiveItem(first, QStringLiteral("s"));
        first.receivedItem[0].qty = 2;
        writeBackBatch(order, normaliseBatch(order, first));
        order = receiveProcessing(order);
        QCOMPARE(names(offeredReceiveSkus(order, order.receive[1])), QStringList {"L"});
        QCOMPARE(batchTotal(order.receive[0]), 2);

        // Over-received: a new quantity for that line falls back to 0; a negative one becomes 0.
        PurchaseReceiveOrder second = order.receive[1];
        // S is complete and no longer offered, but adding it by id still works. That is how the
        // line gets to be over-received below.
        addReceiveItem(second, QStringLiteral("s"));
        addReceiveItem(second, QStringLiteral("l"));
        second.receivedItem[0].qty = 1;
        second.receivedItem[1].qty = -4;
        writeBackBatch(order, normaliseBatch(order, second));
        order = receiveProcessing(order);
        QCOMPARE(order.sku[0].size.sold, 3); // typed while not yet over-received: kept
        QCOMPARE(order.sku[2].size.sold, 0);
        second = order.receive[1];
        // The line now counts 3 received of 2 ordered, so normaliseBatch turns the new quantity 5
        // into 0. It judges by the counts in the order, which is why the 1 typed earlier was kept.
        second.receivedItem[0].qty = 5;
        second = normaliseBatch(order, second);
        QCOMPARE(second.receivedItem[0].qty, 0);

        // A batch that left the order is not written back.
        PurchaseReceiveOrder stray;
        addReceiveItem(stray, QStringLiteral("s"));
        // The whole order is compared, so a stray batch may neither be appended nor change any
        // count.
        const PurchaseOrder before = order;
        writeBackBatch(order, stray);
        QCOMPARE(order, before);
        removeBatch(order, order.receive[0].id);
        QCOMPARE(order.receive.size(), 1);
    }

    void feesAndTexts()
    {
        PurchaseOrder order;
        QCOMPARE(feeText(order.fees, QStringLiteral("¥"), 2), QStringLiteral("添加采购费用"));
        // The third fee keeps its amount of 0 and is dropped; the other two give 150.50, shown
        // without the trailing zero.
        appendFee(order);
        appendFee(order);
        appendFee(order);
        order.fees[0].fee = dec("100");
        order.fees[1].fee = dec("50.50");
        dropZeroFees(order);
        QCOMPARE(order.fees.size(), 2);
        QCOMPARE(feeText(order.fees, QStringLiteral("¥"), 2), QStringLiteral("共2项费用，小计¥150.5"));
        // A half rounds up: 150.5 becomes 151, where rounding to the even digit would give 150.
        QCOMPARE(feeText(order.fees, QStringLiteral("¥"), 0), QStringLiteral("共2项费用，小计¥151"));

        order.summary.totalQty = 4;
        order.summary.purchaseValue = dec("300");
        // Both values end on a half cent and have to round up, to 0.01 and 1234.57.
        order.summary.fees = dec("0.005");
        order.summary.total = dec("1234.565");
        order.meta.currency = QStringLiteral("$");
        order.meta.paymentStatus = QStringLiteral("已付定金");
        // The deposit is larger than the purchase value, so the remainder shows as 300 - 400 =
        // -100 and is not cut off at 0. Deposit, remainder and subtotal are in the order's
        // currency, fees and total in the bookkeeping currency.
        order.meta.downPayment = dec("400");
        QCOMPARE(summaryColumns(order, 2, QStringLiteral("¥")),
            (QList<SummaryColumn> {{"总订", "4件"}, {"入库", "0件"}, {"定金", "$400"}, {"尾款", "$-100"},
                {"小计", "$300"}, {"费用", "¥0.01"}, {"总计", "¥1234.57"}}));
        QCOMPARE(cardFooterTexts(order, 0, QStringLiteral("¥")),
            (QStringList {"订：4件", "入：0件", "费：¥0", "总计：¥1235"}));
        // Without a deposit and without fees two of the seven summary columns go, and one of the
        // card's four texts.
        order.meta.paymentStatus = QStringLiteral("未付款");
        order.summary.fees = Decimal();
        QCOMPARE(summaryColumns(order, 2, QStringLiteral("¥")).size(), 5);
        QCOMPARE(cardFooterTexts(order, 2, QStringLiteral("¥")).size(), 3);
    }

    // One card cell per picture: lines of one picture count together, lines without a picture share
    // one cell, which shows the first of them.
    void cardCells_data()
    {
        QTest::addColumn<QStringList>("products"); // per line: product id and picture, "A:a.jpg"
        QTest::addColumn<QStringList>("cells"); // per cell: its product and number of lines
        QTest::newRow("three lines of one picture, one of another")
            << QStringList {"A:a.jpg", "B:b.jpg", "A:a.jpg", "A:a.jpg"} << QStringList {"A3", "B1"};
        QTest::newRow("no pictures: one cell, the first line's product")
            << QStringList {"A:", "B:", "A:"} << QStringList {"A3"};
        QTest::newRow("two products sharing a picture")
            << QStringList {"A:same.jpg", "B:same.jpg"} << QStringList {"A2"};
        QTest::newRow("addresses that differ only in case stay apart")
            << QStringList {"A:a.jpg", "A:A.jpg"} << QStringList {"A1", "A1"};
        QTest::newRow("no lines") << QStringList {} << QStringList {};
    }
    void cardCells()
    {
        QFETCH(QStringList, products);
        QFETCH(QStringList, cells);
        PurchaseOrder order;
        for (const QString &entry : products) {
            // The text before the first colon is the product id and the rest is the picture, so
            // "A:" gives a line without one.
            PurchaseOrderSku sku = line(entry.section(u':', 0, 0), QStringLiteral("S"), 1);
            sku.productMeta.image = entry.section(u':', 1);
            order.sku.append(sku);
        }
        QStringList shown;
        // A cell is written as product id and line count, "A3", in the order the cells come out,
        // so their order is checked as well.
        for (const PurchaseCardCell &cell : purchaseCardCells(order))
            shown.append(cell.productMeta.selfId + QString::number(cell.lines));
        QCOMPARE(shown, cells);
    }

    void removingProducts()
    {
        // Both entries of A go, not just the first one found, and B is left.
        QCOMPARE(removeProductsWithId({product("A", {}, {}), product("B", {}, {}), product("A", {}, {})}, "A")
                     .size(),
            1);
    }
};

VEMOR_TEST_GUILESS_MAIN(TestPurchaseRules)

} // namespace tst_purchaserules

#include "tst_purchaserules.moc"
