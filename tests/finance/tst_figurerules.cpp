/*
 * Pins down the arithmetic that turns order lines, shipments, purchases and ledger entries into
 * monthly figures, and the rules that move stock between purchases, products and sales. The record
 * functions return a FigureSheet, which holds amounts by month and figure key and can be added to,
 * subtracted from and turned into nested JSON by year. On the stock side, a line item yields a
 * size sale, a purchase yields stock receipts, and a receipt is matched to a product's size or
 * becomes a new one. Amounts are written as decimal text and compared as Decimal, so the expected
 * values are exact. Nearly all cases are table rows, and a new rule usually needs just another
 * row.
 */
#include "finance/data/figurerules.h"
#include "support/testmain.h"

#include <QJsonDocument>
#include <QTest>

namespace tst_figurerules {

using namespace figures;

namespace {

// The text must be a valid decimal: the parse result is dereferenced unchecked, so use this only
// with fixed test values.
Decimal dec(const QString &text)
{
    return *Decimal::fromString(text);
}

} // namespace

// Several slots share their name with the function they test and hide it inside the class, which
// is why their bodies call it with the figures:: prefix.
class TestFigureRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lineItem_data();
    void lineItem();
    void otherRecords_data();
    void otherRecords();
    void sizeSale_data();
    void sizeSale();
    void productSummaryOverSizes();
    void stockReceipts_data();
    void stockReceipts();
    void matchingSize_data();
    void matchingSize();
    void sheetCancelsAndShapesYears();
    void orderRate_data();
    void orderRate();
};

// Sale is quantity times unit price. Cost is quantity times unit cost times rate, as in 2 x 100 x
// 7.85 = 1570. Stock cost is quantity times the locked cost and stays zero without one.
void TestFigureRules::lineItem_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("month");
    QTest::addColumn<qint64>("qty");
    QTest::addColumn<QString>("unitPrice");
    QTest::addColumn<QString>("unitCost");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("lockCost");
    QTest::addColumn<QString>("sale");
    QTest::addColumn<QString>("cost");
    QTest::addColumn<QString>("stock");

    QTest::newRow("bought abroad") << "待采购"
                                   << "202403" << qint64(2) << "1500"
                                   << "100"
                                   << "7.85"
                                   << "0"
                                   << "3000"
                                   << "1570"
                                   << "0";
    // The locked cost of 100 gives a stock cost of 3 x 100 = 300. The order cost is 300 by either
    // route, since 3 x 12.5 x 8 is 300 as well.
    QTest::newRow("from stock") << "已发货"
                                << "202403" << qint64(3) << "200"
                                << "12.5"
                                << "8"
                                << "100"
                                << "600"
                                << "300"
                                << "300";
    // With another status the same numbers would give a sale of 3000 and a cost of 1600, so the
    // status alone brings them to zero.
    QTest::newRow("cancelled counts nowhere") << "已取消"
                                              << "202403" << qint64(2) << "1500"
                                              << "100"
                                              << "8"
                                              << "0"
                                              << "0"
                                              << "0"
                                              << "0";
    // A zero rate makes the cost zero but must not suppress the sale, which needs no conversion.
    QTest::newRow("no rate yet: sale only") << "待采购"
                                            << "202403" << qint64(1) << "99.99"
                                            << "50"
                                            << "0"
                                            << "0"
                                            << "99.99"
                                            << "0"
                                            << "0";
    // Three times 0.1 must be exactly 0.3, which binary floating point would miss. The cost 3 x
    // 0.07 x 1.1 = 0.231 keeps its third decimal, so nothing is rounded to cents.
    QTest::newRow("cents kept") << "已完成"
                                << "202312" << qint64(3) << "0.1"
                                << "0.07"
                                << "1.1"
                                << "0"
                                << "0.3"
                                << "0.231"
                                << "0";
    // Month 13 does not exist. The line would otherwise add a sale of 10 and a cost of 1 to a
    // month no calendar has.
    QTest::newRow("malformed month counts nowhere") << "待采购"
                                                    << "202413" << qint64(1) << "10"
                                                    << "1"
                                                    << "1"
                                                    << "0"
                                                    << "0"
                                                    << "0"
                                                    << "0";
}

// Checks one line item against all seven figure keys, and that no cell falls outside its own
// month.
void TestFigureRules::lineItem()
{
    QFETCH(QString, status);
    QFETCH(QString, month);
    QFETCH(qint64, qty);
    QFETCH(QString, unitPrice);
    QFETCH(QString, unitCost);
    QFETCH(QString, rate);
    QFETCH(QString, lockCost);
    QFETCH(QString, sale);
    QFETCH(QString, cost);
    QFETCH(QString, stock);
    OrderLineItem item;
    item.status = status;
    item.fisycalMonth = month;
    item.qty = qty;
    item.unitPrice = dec(unitPrice);
    item.unitCost = dec(unitCost);
    item.bind.lockCost = dec(lockCost);
    // The rate is passed in separately because the line item does not carry it.
    const FigureSheet sheet = lineItemFigures(item, dec(rate));
    QCOMPARE(sheet.value(month, kOrderSale), dec(sale));
    QCOMPARE(sheet.value(month, kOrderCost), dec(cost));
    QCOMPARE(sheet.value(month, kStockCost), dec(stock));
    // These keys belong to other kinds of record. A cell that was never added reads as a zero
    // Decimal, so the comparison holds for absent cells.
    for (const QString &key : {kIncome, kExpense, kShipping, kPurchase})
        QCOMPARE(sheet.value(month, key), Decimal());
    // Nothing lands in any other month.
    int cells = 0;
    for (const FigureSheet::Cell &cell : sheet.cells()) {
        QCOMPARE(cell.month, month);
        ++cells;
    }
    // A line item can fill order sale, order cost and stock cost at most; a fourth cell would mean
    // an amount under some other key.
    QVERIFY(cells <= 3);
}

// Each row names the kind of record to build, its status and the one key its amount must land
// under. The input amounts are fixed in the test body.
void TestFigureRules::otherRecords_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("amount");

    // Freight of 120.5 and fees of 10 are added up to 130.5.
    QTest::newRow("shipment: freight and fees") << "shipment"
                                                << "已发货" << kShipping << "130.5";
    QTest::newRow("cancelled shipment") << "shipment"
                                        << "已取消" << kShipping << "0";
    QTest::newRow("purchase: total at its rate") << "purchase"
                                                 << "计划" << kPurchase << "815.2";
    // Only cancellation takes a purchase out of the figures; being completed leaves its amount as
    // it was.
    QTest::newRow("received purchase still counts") << "purchase"
                                                    << "已完成" << kPurchase << "815.2";
    QTest::newRow("cancelled purchase") << "purchase"
                                        << "已取消" << kPurchase << "0";
    // Expense and income both carry the positive amount 45.67; the direction shows in the key, not
    // in the sign.
    QTest::newRow("ledger expense") << "expense"
                                    << "" << kExpense << "45.67";
    // Ledger entries have no status here, so that column is empty and the test body does not use
    // it.
    QTest::newRow("ledger income") << "income"
                                   << "" << kIncome << "45.67";
}

void TestFigureRules::otherRecords()
{
    QFETCH(QString, record);
    QFETCH(QString, status);
    QFETCH(QString, key);
    QFETCH(QString, amount);
    const QString month = QStringLiteral("202401");
    FigureSheet sheet;
    if (record == u"shipment") {
        Shipping shipment;
        shipment.status = status;
        shipment.fisycalMonth = month;
        shipment.shippingCost = dec(QStringLiteral("120.5"));
        shipment.fees = dec(QStringLiteral("10"));
        sheet = shipmentFigures(shipment);
    } else if (record == u"purchase") {
        PurchaseOrder purchase;
        purchase.meta.status = status;
        purchase.meta.physicalMonth = month;
        // Deliberately different from the total, so using the value before conversion would give
        // 100 instead of 815.2.
        purchase.summary.purchaseValue = dec(QStringLiteral("100")); // in the purchase currency
        purchase.summary.total = dec(QStringLiteral("815.2"));
        sheet = purchaseFigures(purchase);
    } else {
        Transaction entry;
        // This flag alone decides between the expense key and the income key.
        entry.isExpense = record == u"expense";
        entry.fisycalMonth = month;
        entry.amount = dec(QStringLiteral("45.67"));
        sheet = transactionFigures(entry);
    }
    QCOMPARE(sheet.value(month, key), dec(amount));
    // A zero amount must leave no cell at all, not a cell holding zero. Otherwise there is exactly
    // one, so the amount cannot also turn up under a second key.
    QCOMPARE(sheet.cells().size(), dec(amount).isZero() ? 0 : 1);
}

// Sold pieces and their value at locked cost, for a line of 3 pieces at 100 each: 3 and 300 when
// it counts, zero for both when it does not.
void TestFigureRules::sizeSale_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("productId");
    QTest::addColumn<qint64>("sold");
    QTest::addColumn<QString>("soldValue");

    QTest::newRow("sold from stock") << "待发货"
                                     << "p1" << qint64(3) << "300";
    QTest::newRow("shipped still sold") << "已发货"
                                        << "p1" << qint64(3) << "300";
    // Going back to zero is what returns the pieces, since the sale is worked out from the line's
    // present state.
    QTest::newRow("cancelled gives back") << "已取消"
                                          << "p1" << qint64(0) << "0";
    // Without a bound product the line touches no size, even though it still has a quantity and a
    // locked cost.
    QTest::newRow("not from stock") << "待发货"
                                    << "" << qint64(0) << "0";
}

void TestFigureRules::sizeSale()
{
    QFETCH(QString, status);
    QFETCH(QString, productId);
    QFETCH(qint64, sold);
    QFETCH(QString, soldValue);
    OrderLineItem item;
    item.status = status;
    item.qty = 3;
    item.bind.bindProductId = productId;
    // The size id goes along with the product id, so a line is bound to both or to neither.
    item.bind.bindProductSizeId = productId.isEmpty() ? QString() : QStringLiteral("s1");
    item.bind.lockCost = dec(QStringLiteral("100"));
    const SizeSale sale = figures::sizeSale(item);
    QCOMPARE(sale.sold, sold);
    QCOMPARE(sale.soldValue, dec(soldValue));
}

// Two sizes, one with stock left and one oversold, show that a shortage is subtracted from the
// totals instead of being cut off at zero.
void TestFigureRules::productSummaryOverSizes()
{
    ProductSize m;
    m.qty = 10;
    m.sold = 4;
    m.price = dec(QStringLiteral("150"));
    m.stockValue = dec(QStringLiteral("1000"));
    m.soldValue = dec(QStringLiteral("400"));
    ProductSize l;
    l.qty = 2;
    l.sold = 3; // sold beyond stock
    l.price = dec(QStringLiteral("160"));
    l.stockValue = dec(QStringLiteral("200"));
    l.soldValue = dec(QStringLiteral("300"));
    // The summary counts what is left to sell: 6 of M, one M short of L.
    const ProductSummary summary = productSummary({m, l});
    // M has 10 - 4 = 6 left and L has 2 - 3 = -1, which makes 5.
    QCOMPARE(summary.totalQty, qint64(5));
    // What is left at cost: 1000 - 400 = 600 for M and 200 - 300 = -100 for L, together 500.
    QCOMPARE(summary.stockValue, dec(QStringLiteral("500")));
    // What is left at each size's own price: 6 x 150 = 900 less 1 x 160, which is 740.
    QCOMPARE(summary.retailValue, dec(QStringLiteral("740")));
    QCOMPARE(summary.sold, dec(QStringLiteral("7")));
    // Counts only the pieces sold beyond stock. M has none and L has 3 - 2 = 1, so the spare
    // pieces of M do not make up for L.
    QCOMPARE(summary.exceedSold, dec(QStringLiteral("1")));
    // No sizes give the default summary, so nothing is divided by a count or read from a first
    // element.
    QCOMPARE(productSummary({}), ProductSummary());
}

namespace {

// The landed amount is for the whole ordered quantity, not per piece: 1440 for 2 ordered means 720
// each. The size id is "size-" plus the line id, which lets the test recover the line from a
// receipt.
PurchaseOrderSku purchaseLine(
    const QString &lineId, const QString &productId, qint64 ordered, const QString &landed)
{
    PurchaseOrderSku line;
    line.id = lineId;
    line.productMeta.selfId = productId;
    line.size.id = QStringLiteral("size-") + lineId;
    line.size.qty = ordered;
    line.size.refPrice = dec(landed);
    line.size.sold = 99; // the line's received count: never taken as the product's sold pieces
    return line;
}

// Builds one receiving slip from pairs of line id and pieces. Neither is checked, so a test can
// name an unknown line or a negative quantity.
PurchaseReceiveOrder slip(const QList<std::pair<QString, qint64>> &items)
{
    PurchaseReceiveOrder receive;
    for (const auto &[lineId, qty] : items)
        receive.receivedItem.append({newUuidText(), lineId, qty});
    return receive;
}

} // namespace

// Lines a (2 ordered, landed 1440), b (4 ordered, landed 100, no product), c (1 ordered, landed 30).
void TestFigureRules::stockReceipts_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QList<PurchaseReceiveOrder>>("slips");
    QTest::addColumn<QStringList>("lines"); // "line:pieces:value"

    using Slips = QList<PurchaseReceiveOrder>;
    // A line with nothing received yields no receipt, rather than one with zero pieces.
    QTest::newRow("nothing received") << "进行中" << Slips {} << QStringList {};
    // The pieces of a line are summed over all slips before being valued: a gets 1 + 1 = 2 at 720,
    // which is 1440, and c gets 1 at 30.
    QTest::newRow("two slips of one line add up")
        << "进行中" << Slips {slip({{"a", 1}}), slip({{"a", 1}, {"c", 1}})}
        << QStringList {"a:2:1440", "c:1:30"};
    // The unit cost is the landed amount over the ordered quantity, 1440 / 2 = 720, so 3 pieces
    // are worth 2160. The count is not capped at the 2 ordered.
    QTest::newRow("over-received at the landed unit cost")
        << "已完成" << Slips {slip({{"a", 3}})} << QStringList {"a:3:2160"};
    // Line b exists but has no product to receive the pieces, and "gone" matches no line; both are
    // passed over without an error.
    QTest::newRow("a line without a product and an unknown line move nothing")
        << "已完成" << Slips {slip({{"b", 2}, {"gone", 5}})} << QStringList {};
    // The entries net out to 2 - 1 = 1 piece, valued at 720.
    QTest::newRow("a negative entry takes pieces back")
        << "进行中" << Slips {slip({{"a", 2}}), slip({{"a", -1}})} << QStringList {"a:1:720"};
    // Slips already entered count for nothing once the purchase is cancelled.
    QTest::newRow("cancelled takes nothing in") << "已取消" << Slips {slip({{"a", 2}})} << QStringList {};
}

// Turns every receipt into a short "line:pieces:value" text, so a row can state the whole expected
// outcome as a list.
void TestFigureRules::stockReceipts()
{
    QFETCH(QString, status);
    QFETCH(QList<PurchaseReceiveOrder>, slips);
    QFETCH(QStringList, lines);
    PurchaseOrder purchase;
    purchase.meta.status = status;
    purchase.sku = {purchaseLine(QStringLiteral("a"), QStringLiteral("p1"), 2, QStringLiteral("1440")),
        purchaseLine(QStringLiteral("b"), QString(), 4, QStringLiteral("100")),
        purchaseLine(QStringLiteral("c"), QStringLiteral("p2"), 1, QStringLiteral("30"))};
    purchase.receive = slips;
    QStringList got;
    for (const StockReceipt &receipt : figures::stockReceipts(purchase)) {
        // Only lines a and c have a product, so any receipt that is not for a must carry p2.
        QCOMPARE(receipt.productId,
            receipt.lineSize.id == u"size-a" ? QStringLiteral("p1") : QStringLiteral("p2"));
        // mid(5) strips the "size-" prefix that purchaseLine puts before the line id.
        got.append(QStringLiteral("%1:%2:%3")
                       .arg(receipt.lineSize.id.mid(5))
                       .arg(receipt.qty)
                       .arg(receipt.value.toString()));
    }
    // Compares the full list, so an extra receipt or a different order of lines fails too.
    QCOMPARE(got, lines);
}

// Sizes are matched by id, then by sku, then by name. In the first row the three disagree: id s2
// is index 1, sku "A-L" is index 2 and name "S" is index 0, and the id wins.
void TestFigureRules::matchingSize_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("sku");
    QTest::addColumn<QString>("sizeName");
    QTest::addColumn<int>("index");

    // The product has: s1 "S" sku "A-S", s2 "M" sku "", s3 "L" sku "A-L".
    QTest::newRow("the product's own size") << "s2"
                                            << "A-L"
                                            << "S" << 1;
    // The sku points to index 2 and the name to index 0, so this row fixes that the sku goes
    // first.
    QTest::newRow("a size of the same sku") << "new"
                                            << "A-L"
                                            << "S" << 2;
    QTest::newRow("an empty sku matches by name") << "new"
                                                  << ""
                                                  << "M" << 1;
    // A sku that is not found does not end the search; the name "S" still leads to index 0.
    QTest::newRow("an unknown sku falls back to the name") << "new"
                                                           << "B-S"
                                                           << "S" << 0;
    // The size s2 has an empty sku as well. The result must still be -1, so two empty skus do not
    // count as a match.
    QTest::newRow("a size the product lacks") << "new"
                                              << ""
                                              << "XL" << -1;
}

// The first half checks the row's match. The second half uses fixed values, does not depend on the
// row and simply repeats with each one.
void TestFigureRules::matchingSize()
{
    QFETCH(QString, id);
    QFETCH(QString, sku);
    QFETCH(QString, sizeName);
    QFETCH(int, index);
    // Copies the text into the size, so the temporary buffers that qPrintable supplies below need
    // to last only for the call.
    const auto size = [](const char *sizeId, const char *sizeSku, const char *name) {
        ProductSize s;
        s.id = QString::fromUtf8(sizeId);
        s.sku = QString::fromUtf8(sizeSku);
        s.sizeName = QString::fromUtf8(name);
        return s;
    };
    const QList<ProductSize> sizes {size("s1", "A-S", "S"), size("s2", "", "M"), size("s3", "A-L", "L")};
    // The result is a position in the list, or -1 for no match. The expected int is converted
    // because QCOMPARE wants both sides to have the same type.
    QCOMPARE(figures::matchingSize(sizes, size(qPrintable(id), qPrintable(sku), qPrintable(sizeName))),
        qsizetype(index));

    // A size the product lacks comes in with the received pieces and their value, nothing sold.
    StockReceipt receipt {QStringLiteral("p1"), size("new", "", "XL"), 4, dec(QStringLiteral("1000"))};
    // Gives the incoming line a sold count, so the zero expected below shows that it is not
    // carried over to the product.
    receipt.lineSize.sold = 4;
    const ProductSize made = receivedSize(receipt);
    QCOMPARE(made.id, QStringLiteral("new"));
    QCOMPARE(made.sizeName, QStringLiteral("XL"));
    QCOMPARE(made.qty, qint64(4));
    QCOMPARE(made.sold, qint64(0));
    QCOMPARE(made.stockValue, dec(QStringLiteral("1000")));
    // The unit cost is derived from the receipt: 1000 for 4 pieces is 250 each.
    QCOMPARE(made.cost, dec(QStringLiteral("250")));
}

// Checks the JSON shape of a filled sheet, then that taking away the same amounts leaves nothing
// behind.
void TestFigureRules::sheetCancelsAndShapesYears()
{
    FigureSheet sheet;
    sheet.add(QStringLiteral("202401"), kOrderSale, dec(QStringLiteral("1250.5")));
    sheet.add(QStringLiteral("202402"), kOrderSale, dec(QStringLiteral("980")));
    sheet.add(QStringLiteral("202401"), kIncome, dec(QStringLiteral("300")));
    sheet.add(QStringLiteral("202312"), kExpense, dec(QStringLiteral("12.34")));
    // The maps are nested by year, then figure key, then two-digit month, so "202401" is split
    // into "2024" and "01".
    const QJsonObject years = sheet.toYearMaps();
    // JSON object keys come back sorted, so 2023 is first although it was added last.
    QCOMPARE(years.keys(), QStringList({QStringLiteral("2023"), QStringLiteral("2024")}));
    // The amounts come out as JSON numbers, so they are read as double here and no longer as
    // Decimal.
    QCOMPARE(years[u"2024"][u"orderSale"][u"01"].toDouble(), 1250.5);
    QCOMPARE(years[u"2024"][u"orderSale"][u"02"].toDouble(), 980.0);
    QCOMPARE(years[u"2024"][u"income"][u"01"].toDouble(), 300.0);
    QCOMPARE(years[u"2023"][u"expense"][u"12"].toDouble(), 12.34);

    FigureSheet same = sheet;
    // Every cell drops to zero, and isEmpty() then requires that such cells are removed and not
    // kept as zeros.
    sheet.subtract(same);
    QVERIFY(sheet.isEmpty());
    // The year and key levels must vanish along with their cells; an empty object left under
    // "2024" would fail here.
    QCOMPARE(sheet.toYearMaps(), QJsonObject());
}

// The rate comes from free text. Outer spaces are ignored, a leading number is taken, and text
// without one gives zero.
void TestFigureRules::orderRate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("rate");
    QTest::newRow("plain") << "8"
                           << "8";
    QTest::newRow("fraction") << "7.85"
                              << "7.85";
    QTest::newRow("spaces") << " 7.1 "
                            << "7.1";
    // Reading stops at the first thing that is not part of the number, so a remark after the rate
    // does no harm.
    QTest::newRow("leading number of a note") << "7.8 中行"
                                              << "7.8";
    // Zero stands for no rate yet, the case in which a line item counts its sale but no cost.
    QTest::newRow("empty") << ""
                           << "0";
    QTest::newRow("text") << "abc"
                          << "0";
}

void TestFigureRules::orderRate()
{
    QFETCH(QString, text);
    QFETCH(QString, rate);
    QCOMPARE(figures::orderRate(text), dec(rate));
}

VEMOR_TEST_GUILESS_MAIN(TestFigureRules)

} // namespace tst_figurerules

#include "tst_figurerules.moc"
