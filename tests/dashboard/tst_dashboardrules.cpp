#include "clients/data/clientrules.h"
#include "dashboard/data/cardrules.h"
#include "dashboard/data/dashboardmodels.h"
#include "dashboard/data/drilldownrules.h"
#include "dashboard/data/insightrules.h"
#include "dashboard/data/overviewrules.h"
#include "support/testmain.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QTest>

namespace tst_dashboardrules {

using namespace Qt::StringLiterals;

namespace {

Decimal dec(const char *text)
{
    return *Decimal::fromString(QString::fromLatin1(text));
}

MonthlyFisycalSummary month(const QString &fiscalMonth, const char *sale, const char *expense = "0")
{
    MonthlyFisycalSummary summary;
    summary.fisycalMonth = fiscalMonth;
    summary.orderSale = dec(sale);
    summary.expense = dec(expense);
    return summary;
}

// A sales record whose three years hold "totalSale" of one month each: `figures` as
// "thisYear:month=amount;yearBefore:month=amount".
ClientFinance finance(const QString &id, const QString &figures)
{
    ClientFinance record;
    record.id = id;
    record.clientId = id.mid(1).toLongLong();
    record.name = id;
    for (const QString &entry : figures.split(u';', Qt::SkipEmptyParts)) {
        const QString slot = entry.section(u':', 0, 0);
        const QString monthKey = entry.section(u':', 1).section(u'=', 0, 0);
        const Decimal amount = *Decimal::fromString(entry.section(u'=', 1));
        std::optional<ClientYearFigures> &year = slot == "thisYear"_L1 ? record.thisYear
            : slot == "yearBefore"_L1                                  ? record.yearBefore
                                                                       : record.twoYearBefore;
        if (!year) year = ClientYearFigures {};
        (*year)[u"totalSale"_s][monthKey] = amount;
    }
    return record;
}

Client client(const QString &id, std::optional<std::pair<qint64, qint64>> deposit)
{
    Client c;
    c.id = id;
    c.clientId = id.mid(1).toLongLong();
    c.name = id;
    if (deposit) c.clientDepositSummary = ClientDepositSummary {deposit->first, deposit->second};
    return c;
}

QStringList idsOf(const QList<ClientFinance> &records)
{
    QStringList ids;
    for (const ClientFinance &record : records)
        ids << record.id;
    return ids;
}

} // namespace

// The home overview's rules: its tiles and table figures, the client insights, the drill-downs'
// header figures and the cards' tiles.
class TestDashboardRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void overviewTiles_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QList<MonthlyFisycalSummary>>("months");
        QTest::addColumn<QStringList>("expected"); // this in, this profit, last in, last profit

        QTest::newRow("both months") << u"202407"_s
                                     << QList {month(u"202407"_s, "100", "10"), month(u"202406"_s, "50")}
                                     << QStringList {"100", "90", "50", "50"};
        QTest::newRow("this month without figures shows 0, not last month's")
            << u"202407"_s << QList {month(u"202406"_s, "50")} << QStringList {"0", "0", "50", "50"};
        QTest::newRow("no figures at all")
            << u"202407"_s << QList<MonthlyFisycalSummary> {} << QStringList {"0", "0", "0", "0"};
        QTest::newRow("last month missing")
            << u"202407"_s << QList {month(u"202407"_s, "7")} << QStringList {"7", "7", "0", "0"};
        QTest::newRow("January looks back to December of the year before")
            << u"202501"_s
            << QList {month(u"202501"_s, "3"), month(u"202412"_s, "9"), month(u"202501"_s, "99")}
            << QStringList {"3", "3", "9", "9"};
    }
    void overviewTiles()
    {
        QFETCH(QString, current);
        QFETCH(QList<MonthlyFisycalSummary>, months);
        QFETCH(QStringList, expected);
        const OverviewTiles tiles = ::overviewTiles(months, current);
        QCOMPARE((QStringList {tiles.thisMonthIn.toString(), tiles.thisMonthProfit.toString(),
                     tiles.lastMonthIn.toString(), tiles.lastMonthProfit.toString()}),
            expected);
    }

    void overviewRow()
    {
        // Total in 120, total out 70, net 50 in the table; profit 75 on a tile.
        MonthlyFisycalSummary m;
        m.fisycalMonth = u"202405"_s;
        m.orderSale = 100;
        m.income = 20;
        m.expense = 10;
        m.orderCost = 30;
        m.shippingCost = 5;
        m.purchaseCost = 40;
        m.stockCost = 15;
        MonthlyFinanceModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setMonths({m}, 2);
        QStringList row;
        for (int column = 0; column < model.columnCount(); ++column)
            row << model.index(0, column).data().toString();
        QCOMPARE(row, (QStringList {"24", "05", "120", "70", "50"}));
        QCOMPARE(::overviewTiles({m}, u"202405"_s).thisMonthProfit, Decimal(75));
    }

    void amountText_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<qint64>("precision");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fraction kept") << "34.5" << qint64(2) << "34.5";
        QTest::newRow("rounded to precision") << "34.567" << qint64(2) << "34.57";
        QTest::newRow("half up") << "2.5" << qint64(0) << "3";
        QTest::newRow("half away from zero") << "-2.5" << qint64(0) << "-3";
    }
    void amountText()
    {
        QFETCH(QString, amount);
        QFETCH(qint64, precision);
        QFETCH(QString, expected);
        QCOMPARE(overviewAmountText(*Decimal::fromString(amount), precision), expected);
    }

    void clientMonthSale_data()
    {
        QTest::addColumn<QString>("figures");
        QTest::addColumn<QString>("month");
        QTest::addColumn<int>("sumYear");
        QTest::addColumn<QString>("expected");
        QTest::newRow("this year") << "thisYear:06=12.5"
                                   << "202406" << 2024 << "12.5";
        QTest::newRow("January's last month is read from the year before") << "thisYear:12=1;yearBefore:12=40"
                                                                           << "202312" << 2024 << "40";
        QTest::newRow("two years back") << "twoYearBefore:03=8"
                                        << "202203" << 2024 << "8";
        QTest::newRow("older than kept") << "twoYearBefore:03=8"
                                         << "202103" << 2024 << "0";
        QTest::newRow("month missing") << "thisYear:05=3"
                                       << "202406" << 2024 << "0";
        QTest::newRow("no figures") << ""
                                    << "202406" << 2024 << "0";
    }
    void clientMonthSale()
    {
        QFETCH(QString, figures);
        QFETCH(QString, month);
        QFETCH(int, sumYear);
        QFETCH(QString, expected);
        QCOMPARE(::clientMonthSale(finance(u"c1"_s, figures), month, sumYear).toString(), expected);
    }

    void topClients()
    {
        QList<ClientFinance> sums;
        // c1..c12 bought 1..12 last month; c20 bought nothing, c21 only this year, c22 ties c12.
        for (int i = 1; i <= 12; ++i)
            sums << finance(u"c%1"_s.arg(i), u"yearBefore:12=%1"_s.arg(i));
        sums.insert(3, finance(u"c22"_s, u"yearBefore:12=12"_s));
        sums << finance(u"c20"_s, u"yearBefore:12=0"_s) << finance(u"c21"_s, u"thisYear:12=500"_s);
        QCOMPARE(idsOf(topClientsOfMonth(sums, u"202412"_s, 2025)),
            (QStringList {"c22", "c12", "c11", "c10", "c9", "c8", "c7", "c6", "c5", "c4"}));
        QCOMPARE(idsOf(topClientsOfMonth(sums, u"202412"_s, 2025, 2)), (QStringList {"c22", "c12"}));
    }

    void sumsKeyedByCalendarYear()
    {
        const QJsonObject document = QJsonDocument::fromJson(R"({"id": "c7", "clientId": 7, "name": "Lin",
            "2025": {"totalSale": {"01": 5}}, "2024": {"totalSale": {"12": 40}}, "2022": {"totalSale": {"01": 1}}})")
                                         .object();
        const std::optional<ClientFinance> sums = clientrules::clientFinanceOfYear(document, 2025);
        QVERIFY(sums);
        QCOMPARE(::clientMonthSale(*sums, u"202501"_s, 2025), Decimal(5));
        QCOMPARE(::clientMonthSale(*sums, u"202412"_s, 2025), Decimal(40));
        // 2022 is beyond the three years counted from 2025.
        QVERIFY(!sums->twoYearBefore);
        QVERIFY(!clientrules::clientFinanceOfYear(document, 2030));
    }

    void depositPools()
    {
        const QList<Client> clients {client(u"c1"_s, {{100, 5}}), client(u"c2"_s, {{0, 30}}),
            client(u"c3"_s, std::nullopt), client(u"c4"_s, {{300, 0}}), client(u"c5"_s, {{100, 0}}),
            client(u"c6"_s, {{-20, 7}})};
        // Credit counts every holder, also those without cash (c2, c6).
        QCOMPARE(depositPool(clients), (DepositPool {Decimal(500), 3, Decimal(42)}));
        QStringList holders;
        for (const Client &c : cashHolders(clients))
            holders << c.id;
        QCOMPARE(holders, (QStringList {"c4", "c1", "c5"}));
        QCOMPARE(depositSpec(depositPool(clients), AppCurrency {}),
            (QList<SpecCell> {{u"储值池"_s, u"¥500"_s}, {u"赠金池"_s, u"¥42"_s}, {u"客户"_s, u"3"_s}}));
    }

    void lineItemSpec_data()
    {
        QTest::addColumn<QList<qint64>>("quantities");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("sale");
        // Unit costs 10.125 and 0, unit prices 20 and 5.5.
        QTest::newRow("one piece each") << QList<qint64> {1, 1} << "€10.13"
                                        << "¥25.5";
        QTest::newRow("every piece counts") << QList<qint64> {3, 2} << "€30.38"
                                            << "¥71";
        QTest::newRow("no pieces") << QList<qint64> {0, 0} << "€0"
                                   << "¥0";
    }
    void lineItemSpec()
    {
        QFETCH(QList<qint64>, quantities);
        QFETCH(QString, cost);
        QFETCH(QString, sale);
        OrderLineItem a;
        a.unitCost = dec("10.125");
        a.unitPrice = 20;
        a.qty = quantities.at(0);
        OrderLineItem b;
        b.unitPrice = dec("5.5");
        b.qty = quantities.at(1);
        AppCurrency currency;
        currency.purchase = u"€"_s;
        currency.balance = u"¥"_s;
        QCOMPARE(::lineItemSpec({a, b}, currency, 7),
            (QList<SpecCell> {{u"成本"_s, cost}, {u"售额"_s, sale}, {u"追踪超过"_s, u"7天"_s}}));
        // Each row counts all its pieces, as the header does.
        QCOMPARE(lineItemRowAmounts(a, currency).sale, u"¥ "_s + QString::number(20 * a.qty));
    }

    // A DIOR bag at ¥12000 a piece, two pieces: the row shows ¥24000, not the unit price.
    void drillDownRowCountsPieces()
    {
        OrderLineItem bag;
        bag.unitCost = dec("1500.555");
        bag.unitPrice = 12000;
        bag.qty = 2;
        AppCurrency currency;
        QCOMPARE(
            lineItemRowAmounts(bag, currency), (LineItemRowAmounts {u"€ 3001.11"_s, u"¥ 24000"_s, u"×2"_s}));
        currency.percition = 0;
        QCOMPARE(lineItemRowAmounts(bag, currency).cost, u"€ 3001"_s);
    }

    void shipmentFreight()
    {
        Shipping over;
        over.shippingCost = dec("10.5");
        Manifest m1;
        m1.shippingCost = 8;
        Manifest m2;
        m2.shippingCost = dec("3.125");
        over.manifest = {m1, m2};
        Shipping open;
        open.shippingCost = 4;
        QCOMPARE(unapportionedFreight(over), dec("-0.625"));
        QCOMPARE(unapportionedFreight(open), Decimal(4));
        QCOMPARE(shippingSpec({over, open}, AppCurrency {}),
            (QList<SpecCell> {
                {u"前序总额"_s, u"¥14.5"_s}, {u"已分配"_s, u"¥11.13"_s}, {u"待分配"_s, u"¥3.38"_s}}));
        QCOMPARE(elapsedDays(1000, 1000 + 86399), qint64(0));
        QCOMPARE(elapsedDays(1000, 1000 + 86400), qint64(1));
    }

    void productiveTiles_data()
    {
        QTest::addColumn<int>("shipments");
        QTest::addColumn<int>("purchases");
        QTest::addColumn<int>("overdue");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("nothing pending") << 0 << 0 << 0 << QStringList {"全部完成:效率奇高"};
        QTest::newRow("all three") << 2 << 1 << 3
                                   << QStringList {"运费未摊:2笔", "采购提醒:1笔", "超时订单:3笔"};
        QTest::newRow("only purchases") << 0 << 4 << 0 << QStringList {"采购提醒:4笔"};
    }
    void productiveTiles()
    {
        QFETCH(int, shipments);
        QFETCH(int, purchases);
        QFETCH(int, overdue);
        QFETCH(QStringList, titles);
        ProductiveAlerts alerts;
        alerts.undistributeShipping = QList<Shipping>(shipments);
        alerts.overPurchase = QList<OrderLineItem>(purchases);
        alerts.overDuedOrder = QList<OrderLineItem>(overdue);
        QStringList shown;
        for (const ModuleTile &tile : ::productiveTiles(alerts)) {
            shown << tile.title + u':' + tile.msg;
            // The sheet is titled with the count its tile shows; the finished tile opens nothing.
            QCOMPARE(tile.sheetTitle, tile.complete ? QString() : tile.msg);
            QCOMPARE(tile.opens.has_value(), !tile.complete);
        }
        QCOMPARE(shown, titles);
    }

    void insightTiles()
    {
        ClientInsights insights;
        insights.cash = 1500;
        insights.cashClients = 2;
        QList<ModuleTile> tiles = ::insightTiles(insights, true, AppCurrency {});
        QCOMPARE(tiles.size(), 1);
        QCOMPARE(tiles.first().msg + tiles.first().secondMsg, u"¥1500元2位客户"_s);
        QCOMPARE(tiles.first().opens, std::optional(indexModuleType::deposit));
        insights.topClient = {finance(u"c1024"_s, QString())};
        tiles = ::insightTiles(insights, false, AppCurrency {});
        QCOMPARE(tiles.size(), 1);
        QCOMPARE(tiles.first().secondMsg, u"1024 c1024"_s);
        QCOMPARE(tiles.first().sheetTitle, u"1024 c1024"_s);
        QCOMPARE(tiles.first().opens, std::optional(indexModuleType::MVC));
    }
};

VEMOR_TEST_MAIN(TestDashboardRules)

} // namespace tst_dashboardrules

#include "tst_dashboardrules.moc"
