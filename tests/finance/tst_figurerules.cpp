#include "finance/data/figurerules.h"

#include <QJsonDocument>
#include <QTest>

using namespace figures;

namespace {

Decimal dec(const QString &text)
{
    return *Decimal::fromString(text);
}

} // namespace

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
    void sheetCancelsAndShapesYears();
    void orderRate_data();
    void orderRate();
};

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
    QTest::newRow("from stock") << "已发货"
                                << "202403" << qint64(3) << "200"
                                << "12.5"
                                << "8"
                                << "100"
                                << "600"
                                << "300"
                                << "300";
    QTest::newRow("cancelled counts nowhere") << "已取消"
                                              << "202403" << qint64(2) << "1500"
                                              << "100"
                                              << "8"
                                              << "0"
                                              << "0"
                                              << "0"
                                              << "0";
    QTest::newRow("no rate yet: sale only") << "待采购"
                                            << "202403" << qint64(1) << "99.99"
                                            << "50"
                                            << "0"
                                            << "0"
                                            << "99.99"
                                            << "0"
                                            << "0";
    QTest::newRow("cents kept") << "已完成"
                                << "202312" << qint64(3) << "0.1"
                                << "0.07"
                                << "1.1"
                                << "0"
                                << "0.3"
                                << "0.231"
                                << "0";
    QTest::newRow("malformed month counts nowhere") << "待采购"
                                                    << "202413" << qint64(1) << "10"
                                                    << "1"
                                                    << "1"
                                                    << "0"
                                                    << "0"
                                                    << "0"
                                                    << "0";
}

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
    const FigureSheet sheet = lineItemFigures(item, dec(rate));
    QCOMPARE(sheet.value(month, kOrderSale), dec(sale));
    QCOMPARE(sheet.value(month, kOrderCost), dec(cost));
    QCOMPARE(sheet.value(month, kStockCost), dec(stock));
    for (const QString &key : {kIncome, kExpense, kShipping, kPurchase})
        QCOMPARE(sheet.value(month, key), Decimal());
    // Nothing lands in any other month.
    int cells = 0;
    for (const FigureSheet::Cell &cell : sheet.cells()) {
        QCOMPARE(cell.month, month);
        ++cells;
    }
    QVERIFY(cells <= 3);
}

void TestFigureRules::otherRecords_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("amount");

    QTest::newRow("shipment: freight and fees") << "shipment"
                                                << "已发货" << kShipping << "130.5";
    QTest::newRow("cancelled shipment") << "shipment"
                                        << "已取消" << kShipping << "0";
    QTest::newRow("purchase: total at its rate") << "purchase"
                                                 << "计划" << kPurchase << "815.2";
    QTest::newRow("received purchase still counts") << "purchase"
                                                    << "已完成" << kPurchase << "815.2";
    QTest::newRow("cancelled purchase") << "purchase"
                                        << "已取消" << kPurchase << "0";
    QTest::newRow("ledger expense") << "expense"
                                    << "" << kExpense << "45.67";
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
        purchase.summary.purchaseValue = dec(QStringLiteral("100")); // in the purchase currency
        purchase.summary.total = dec(QStringLiteral("815.2"));
        sheet = purchaseFigures(purchase);
    } else {
        Transaction entry;
        entry.isExpense = record == u"expense";
        entry.fisycalMonth = month;
        entry.amount = dec(QStringLiteral("45.67"));
        sheet = transactionFigures(entry);
    }
    QCOMPARE(sheet.value(month, key), dec(amount));
    QCOMPARE(sheet.cells().size(), dec(amount).isZero() ? 0 : 1);
}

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
    QTest::newRow("cancelled gives back") << "已取消"
                                          << "p1" << qint64(0) << "0";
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
    item.bind.bindProductSizeId = productId.isEmpty() ? QString() : QStringLiteral("s1");
    item.bind.lockCost = dec(QStringLiteral("100"));
    const SizeSale sale = figures::sizeSale(item);
    QCOMPARE(sale.sold, sold);
    QCOMPARE(sale.soldValue, dec(soldValue));
}

void TestFigureRules::productSummaryOverSizes()
{
    ProductSize m;
    m.qty = 10;
    m.sold = 4;
    m.price = dec(QStringLiteral("150"));
    m.stockValue = dec(QStringLiteral("1000"));
    ProductSize l;
    l.qty = 2;
    l.sold = 3; // sold beyond stock
    l.price = dec(QStringLiteral("160"));
    l.stockValue = dec(QStringLiteral("200"));
    const ProductSummary summary = productSummary({m, l});
    QCOMPARE(summary.totalQty, qint64(12));
    QCOMPARE(summary.stockValue, dec(QStringLiteral("1200")));
    QCOMPARE(summary.retailValue, dec(QStringLiteral("1820")));
    QCOMPARE(summary.sold, dec(QStringLiteral("7")));
    QCOMPARE(summary.exceedSold, dec(QStringLiteral("1")));
    QCOMPARE(productSummary({}), ProductSummary());
}

void TestFigureRules::sheetCancelsAndShapesYears()
{
    FigureSheet sheet;
    sheet.add(QStringLiteral("202401"), kOrderSale, dec(QStringLiteral("1250.5")));
    sheet.add(QStringLiteral("202402"), kOrderSale, dec(QStringLiteral("980")));
    sheet.add(QStringLiteral("202401"), kIncome, dec(QStringLiteral("300")));
    sheet.add(QStringLiteral("202312"), kExpense, dec(QStringLiteral("12.34")));
    const QJsonObject years = sheet.toYearMaps();
    QCOMPARE(years.keys(), QStringList({QStringLiteral("2023"), QStringLiteral("2024")}));
    QCOMPARE(years[u"2024"][u"orderSale"][u"01"].toDouble(), 1250.5);
    QCOMPARE(years[u"2024"][u"orderSale"][u"02"].toDouble(), 980.0);
    QCOMPARE(years[u"2024"][u"income"][u"01"].toDouble(), 300.0);
    QCOMPARE(years[u"2023"][u"expense"][u"12"].toDouble(), 12.34);

    FigureSheet same = sheet;
    sheet.subtract(same);
    QVERIFY(sheet.isEmpty());
    QCOMPARE(sheet.toYearMaps(), QJsonObject());
}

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
    QTest::newRow("leading number of a note") << "7.8 中行"
                                              << "7.8";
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

QTEST_GUILESS_MAIN(TestFigureRules)
#include "tst_figurerules.moc"
