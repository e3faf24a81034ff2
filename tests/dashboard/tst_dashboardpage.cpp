#include "accounts/data/teamcreation.h"
#include "app/areas.h"
#include "clients/data/clientmodel.h"
#include "clients/data/clientsdata.h"
#include "dashboard/dashboardcards.h"
#include "dashboard/data/dashboarddata.h"
#include "dashboard/featuremoduelsingleview.h"
#include "dashboard/indexview.h"
#include "finance/data/financedata.h"
#include "store/storefixture.h"
#include "store/teammodel.h"
#include "store/usermodel.h"
#include "support/eventloop.h"
#include "support/layoutcheck.h"
#include "support/recordingnavigator.h"
#include "support/screenshot.h"
#include "support/testmain.h"

#include <QDialog>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QTableView>
#include <QTest>

namespace tst_dashboardpage {

using namespace Qt::StringLiterals;

namespace {

// The fixture's clock reads 2024-07-03 in Shanghai: this month is 202407, last month 202406.
constexpr qint64 kDay = 86400;

QJsonObject figures()
{
    return QJsonDocument::fromJson(R"({"teamId": "t1",
        "2024": {"orderSale": {"07": 1000, "06": 300, "01": 20}, "income": {"07": 200},
                 "expense": {"07": 50, "06": 400}, "orderCost": {"07": 600, "06": 120},
                 "shipping": {"07": 30}, "purchase": {"07": 400}, "stockCost": {"07": 100}},
        "2023": {"orderSale": {"12": 88.5}}})")
        .object();
}

OrderLineItem lineItem(
    const QString &id, const QString &status, qint64 age, const char *cost, const char *price, qint64 qty)
{
    OrderLineItem item = makeItem(id, u"t1"_s, status);
    item.timeStamp = StoreFixture::now - age;
    item.unitCost = *Decimal::fromString(QString::fromLatin1(cost));
    item.unitPrice = *Decimal::fromString(QString::fromLatin1(price));
    item.qty = qty;
    item.bindOrder = u"o-"_s + id;
    item.brand = u"Maison"_s;
    item.description = u"羊绒围巾"_s;
    item.size = u"M"_s;
    return item;
}

Client client(const QString &id, qint64 number, const QString &name, qint64 cash, qint64 credit)
{
    Client c;
    c.id = id;
    c.clientId = number;
    c.name = name;
    c.level = u"vip"_s;
    c.totalOrder = number % 7 + 1;
    c.totalSale = Decimal(number * 10);
    ClientAddress address;
    address.city = u"上海"_s;
    c.address = {address};
    if (cash || credit) c.clientDepositSummary = ClientDepositSummary {cash, credit};
    return c;
}

ClientFinance sales(const QString &id, qint64 number, const QString &name, qint64 june)
{
    ClientFinance record;
    record.id = id;
    record.clientId = number;
    record.name = name;
    record.thisYear = ClientYearFigures {{u"totalSale"_s, {{u"06"_s, Decimal(june)}}}};
    return record;
}

QStringList tileTexts(DashboardCard *card)
{
    QStringList texts;
    for (IndexModuelCardView *view : card->tileViews())
        texts << view->tile().title + u'|' + view->tile().msg + u'|' + view->tile().secondMsg;
    return texts;
}

} // namespace

// The home overview on the program's own areas over a prepared team "t1": the month's money, the
// thirteen months, the alert and client cards and each drill-down with the records it opens.
class TestDashboardPage : public QObject {
    Q_OBJECT

    StoreFixture f;
    std::unique_ptr<Areas> areas;
    testsupport::RecordingNavigator navigator;

    FirestoreManager &store() { return *f.store; }
    DashboardData &data() { return *areas->dashboard; }

    void setPreference(const std::function<void(IndexMoudulePref &)> &change)
    {
        AppUser user = store().user()->currentUser();
        change(user.preference.indexModule);
        store().user()->setCurrentUser(user);
    }

    // Overdue after 20 days, waiting for purchase after 5: a1 overdue and waiting, a2 waiting only,
    // a3 neither, a4 overdue but bought. s1 and s3 still share out freight.
    void prepareTeam()
    {
        areas->finance->model()->setFinanceData(figures());
        store().setActiveOrderItemPool({lineItem(u"a1"_s, u"待采购"_s, 30 * kDay, "10.125", "20", 3),
            lineItem(u"a2"_s, u"待采购"_s, 6 * kDay, "5", "9.5", 1),
            lineItem(u"a3"_s, u"待采购"_s, 2 * kDay, "1", "2", 1),
            lineItem(u"a4"_s, u"已采购"_s, 25 * kDay, "7", "15", 2)});
        Shipping s1 = makeShipping(u"s1"_s, u"运输中"_s);
        s1.shippingCost = 100;
        s1.sharedCostComplete = false;
        Manifest part;
        part.shippingCost = 30;
        s1.manifest = {part};
        s1.lineItemsData = {lineItem(u"a4"_s, u"已采购"_s, 25 * kDay, "7", "15", 2)};
        Shipping s2 = makeShipping(u"s2"_s, u"运输中"_s);
        Shipping s3 = makeShipping(u"s3"_s, u"待操作"_s);
        s3.shippingCost = *Decimal::fromString(u"12.5");
        s3.sharedCostComplete = false;
        store().setActiveShippingPool({s1, s2, s3});
        ClientModel &clients = areas->clients->model();
        clients.setClientList({client(u"c1"_s, 1024, u"林"_s, 300, 50), client(u"c2"_s, 1025, u"王"_s, 0, 80),
            client(u"c3"_s, 1026, u"周"_s, 100, 0), client(u"c4"_s, 1027, u"陈"_s, 0, 0)});
        clients.setClientSumYear(2024);
        clients.setClientSumData({sales(u"c3"_s, 1026, u"周"_s, 900), sales(u"c9"_s, 9, u"已停用"_s, 500),
            sales(u"c1"_s, 1024, u"林"_s, 60)});
    }

private Q_SLOTS:
    void init()
    {
        areas.reset();
        f.store.reset();
        FirestoreManager &s = f.makeStore();
        areas = std::make_unique<Areas>(s);
        AppTeam team = makeTeam(u"t1"_s, {u"u1"_s});
        team.preference.CurrencySymbol.balance = u"¥"_s;
        team.preference.CurrencySymbol.purchase = u"€"_s;
        team.preference.CurrencySymbol.percition = 2;
        s.team()->setTeam(team);
        s.user()->setCurrentUser(makeUser(u"u1"_s, u"t1"_s));
        navigator.calls.clear();
    }
    void cleanup()
    {
        areas.reset();
        f.store.reset();
    }

    void overviewOfAPreparedTeam()
    {
        prepareTeam();
        IndexView view(areas->session, data(), navigator);
        view.resize(1200, 760);
        view.show();
        QStringList amounts;
        for (const OverviewFigureTile *tile : view.tiles())
            amounts << tile->title() + u'=' + tile->amount() + (tile->negative() ? u"-red"_s : QString());
        QCOMPARE(amounts,
            (QStringList {
                u"本月总入=¥1200"_s, u"本月总盈=¥520"_s, u"上月总入=¥300"_s, u"上月总盈=¥-220-red"_s}));
        QCOMPARE(view.months()->rowCount(), 13);
        QCOMPARE(view.months()->index(0, 1).data().toString(), u"07"_s);
        QCOMPARE(view.months()->index(6, 0).data().toString() + view.months()->index(6, 1).data().toString(),
            u"2401"_s);
        QCOMPARE(view.months()->index(7, 2).data().toString(), u"88.5"_s);
        QVERIFY(view.table()->horizontalHeader()->isVisible());
        QCOMPARE(tileTexts(view.productiveCard()),
            (QStringList {u"运费未摊|2笔|"_s, u"采购提醒|2笔|"_s, u"超时订单|2笔|"_s}));
        // Last month's best client leads; c9 is no longer in the client book but still ranks.
        QCOMPARE(tileTexts(view.insightCard()),
            (QStringList {u"储值金池|¥400元|2位客户"_s, u"MVC|上月消费最高|1026 周"_s}));
        QVERIFY(testsupport::saveScreenshot(&view, u"dashboard-overview-full"_s));
    }

    void overviewOfAnEmptyTeam()
    {
        IndexView view(areas->session, data(), navigator);
        view.resize(1200, 760);
        view.show();
        for (const OverviewFigureTile *tile : view.tiles()) {
            QCOMPARE(tile->amount(), u"¥0"_s);
            QVERIFY(!tile->negative());
        }
        QVERIFY(!view.table()->isVisible());
        QCOMPARE(tileTexts(view.productiveCard()), QStringList {u"全部完成|效率奇高|"_s});
        QCOMPARE(tileTexts(view.insightCard()), QStringList {u"储值金池|¥0元|0位客户"_s});
        QVERIFY(testsupport::saveScreenshot(&view, u"dashboard-overview-empty"_s));
    }

    void switchesDecideTheCards_data()
    {
        QTest::addColumn<QStringList>("off");
        QTest::addColumn<QStringList>("productive");
        QTest::addColumn<QStringList>("insight");
        QTest::newRow("overdue orders off: its tile is cleared")
            << QStringList {"overdueOrderOn"} << QStringList {u"运费未摊|2笔|"_s, u"采购提醒|2笔|"_s}
            << QStringList {u"储值金池|¥400元|2位客户"_s, u"MVC|上月消费最高|1026 周"_s};
        QTest::newRow("all alerts off: no alert card")
            << QStringList {"overdueOrderOn", "overdueOrderPurchaseOn", "shareShipFeeOn"} << QStringList {}
            << QStringList {u"储值金池|¥400元|2位客户"_s, u"MVC|上月消费最高|1026 周"_s};
        QTest::newRow("MVC off: its tile is cleared")
            << QStringList {"mvcOn"}
            << QStringList {u"运费未摊|2笔|"_s, u"采购提醒|2笔|"_s, u"超时订单|2笔|"_s}
            << QStringList {u"储值金池|¥400元|2位客户"_s};
        QTest::newRow("only MVC on") << QStringList {"overdueOrderOn", "overdueOrderPurchaseOn",
            "shareShipFeeOn", "depositOn"}
                                     << QStringList {} << QStringList {u"MVC|上月消费最高|1026 周"_s};
    }
    void switchesDecideTheCards()
    {
        QFETCH(QStringList, off);
        QFETCH(QStringList, productive);
        QFETCH(QStringList, insight);
        prepareTeam();
        IndexView view(areas->session, data(), navigator);
        view.show();
        QCOMPARE(view.productiveCard()->tileViews().size(), 3);
        // Switched off in the settings while the overview is on screen.
        setPreference([&off](IndexMoudulePref &pref) {
            const std::pair<const char *, bool IndexMoudulePref::*> switches[] {
                {"overdueOrderOn", &IndexMoudulePref::overdueOrderOn},
                {"overdueOrderPurchaseOn", &IndexMoudulePref::overdueOrderPurchaseOn},
                {"shareShipFeeOn", &IndexMoudulePref::shareShipFeeOn}, {"mvcOn", &IndexMoudulePref::mvcOn},
                {"depositOn", &IndexMoudulePref::depositOn}};
            for (const auto &[name, flag] : switches) {
                if (off.contains(QLatin1String(name))) pref.*flag = false;
            }
        });
        testsupport::processPostedEvents();
        QCOMPARE(view.productiveCard()->isVisible(), !productive.isEmpty());
        if (!productive.isEmpty()) QCOMPARE(tileTexts(view.productiveCard()), productive);
        QCOMPARE(tileTexts(view.insightCard()), insight);
    }

    // A card works its tiles out again for what it counts, once for a burst of changes: a client's
    // change leaves the alerts alone (thousands of open line items on a large team), and the open
    // line items and a client's other fields leave the client insights alone (thousands of clients).
    void cardsFollowWhatTheyCount()
    {
        prepareTeam();
        IndexView view(areas->session, data(), navigator);
        view.show();
        testsupport::processPostedEvents();
        const DashboardCard *productive = view.productiveCard();
        const DashboardCard *insight = view.insightCard();
        const int alerts = productive->computations();
        const int clients = insight->computations();

        ClientModel &book = areas->clients->model();
        QList<Client> list = book.clientList();
        list[0].note = u"改过"_s;
        book.setClientList(list);
        testsupport::processPostedEvents();
        QCOMPARE(insight->computations(), clients);
        book.setClientSumData({});
        list[2].clientDepositSummary->cash = 400;
        book.setClientList(list);
        testsupport::processPostedEvents();
        QCOMPARE(insight->computations(), clients + 1);
        QCOMPARE(tileTexts(view.insightCard()), (QStringList {u"储值金池|¥700元|2位客户"_s}));
        QCOMPARE(productive->computations(), alerts);

        QList<OrderLineItem> items = store().activeOrderItemPool();
        items.removeFirst();
        store().setActiveOrderItemPool(items);
        store().setActiveShippingPool({});
        testsupport::processPostedEvents();
        QCOMPARE(productive->computations(), alerts + 1);
        QCOMPARE(tileTexts(view.productiveCard()), (QStringList {u"采购提醒|1笔|"_s, u"超时订单|1笔|"_s}));
        QCOMPARE(insight->computations(), clients + 1);
    }

    void drillDowns_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<QStringList>("spec");
        QTest::addColumn<QStringList>("rows"); // title | the row's last column
        QTest::addColumn<QString>("opened");
        QTest::newRow("overdue orders count every piece")
            << int(indexModuleType::ODorder)
            << QStringList {u"成本=€44.38"_s, u"售额=¥90"_s, u"追踪超过=20天"_s}
            << QStringList {u"Maison|30天"_s, u"Maison|25天"_s} << u"orderPage:o-a1"_s;
        QTest::newRow("purchases waiting")
            << int(indexModuleType::ODpurchase)
            << QStringList {u"成本=€35.38"_s, u"售额=¥69.5"_s, u"追踪超过=5天"_s}
            << QStringList {u"Maison|30天"_s, u"Maison|6天"_s} << u"orderPage:o-a1"_s;
        QTest::newRow("freight not shared out")
            << int(indexModuleType::shippingCost)
            << QStringList {u"前序总额=¥112.5"_s, u"已分配=¥30"_s, u"待分配=¥82.5"_s}
            << QStringList {u"运输中|¥70"_s, u"待操作|¥12.5"_s} << u"shipmentPage:s1"_s;
        QTest::newRow("credit pool covers every holder")
            << int(indexModuleType::deposit) << QStringList {u"储值池=¥400"_s, u"赠金池=¥130"_s, u"客户=2"_s}
            << QStringList {u"1024 林|赠金：¥50"_s, u"1026 周|赠金：¥0"_s} << u"clientPage:c1"_s;
        QTest::newRow("last month's best clients")
            << int(indexModuleType::MVC) << QStringList {u"上月总销=¥300"_s, u"Top10 贡献总额=¥1460"_s}
            << QStringList {u"1026 周|¥900"_s, u"1024 林|¥60"_s} << u"clientPage:c3"_s;
    }
    void drillDowns()
    {
        QFETCH(int, module);
        QFETCH(QStringList, spec);
        QFETCH(QStringList, rows);
        QFETCH(QString, opened);
        prepareTeam();
        const auto type = indexModuleType(module);
        const QList<ClientFinance> top
            = type == indexModuleType::MVC ? data().clientInsights().topClient : QList<ClientFinance>();
        FeatureModuelSingleView page(
            areas->session, data(), navigator, type, top, u"alarm"_s, u"2笔"_s, u"采购提醒"_s);
        page.resize(500, 650);
        page.show();
        QStringList cells;
        for (const SpecCell &cell : page.summary()->spec())
            cells << cell.label + u'=' + cell.value;
        QCOMPARE(cells, spec);
        QCOMPARE(page.summary()->findChildren<SpecViewPart *>().size(), spec.size());
        const int lastRole = type == indexModuleType::shippingCost ? DrillDownModel::UnapportionedRole
            : type == indexModuleType::deposit                     ? DrillDownModel::CreditRole
            : type == indexModuleType::MVC                         ? DrillDownModel::LastMonthRole
                                                                   : DrillDownModel::DaysRole;
        const int titleRole
            = type == indexModuleType::shippingCost ? DrillDownModel::StatusRole : DrillDownModel::TitleRole;
        QStringList shown;
        for (int row = 0; row < page.rows()->rowCount(); ++row) {
            const QModelIndex index = page.rows()->index(row);
            shown << index.data(titleRole).toString() + u'|' + index.data(lastRole).toString();
        }
        QCOMPARE(shown, rows);
        QVERIFY(testsupport::saveScreenshot(&page, u"dashboard-drilldown-"_s + QString::number(module)));
        // A click on the first row opens its record's page in a sheet.
        const QRect first = page.list()->visualRect(page.rows()->index(0));
        QTest::mouseClick(page.list()->viewport(), Qt::LeftButton, {}, first.center());
        QCOMPARE(navigator.calls, QStringList {opened});
        auto *sheet = page.window()->findChild<QDialog *>(u"recordSheet"_s);
        QVERIFY(sheet);
        QVERIFY(sheet->findChild<QLabel *>(opened.section(u':', 0, 0)));
        sheet->close();
    }

    void tileOpensItsDrillDown()
    {
        prepareTeam();
        IndexView view(areas->session, data(), navigator);
        view.show();
        IndexModuelCardView *tile = view.productiveCard()->tileViews().at(1);
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
        auto *sheet = view.window()->findChild<QDialog *>(u"moduleSheet"_s);
        QVERIFY(sheet);
        auto *page = sheet->findChild<FeatureModuelSingleView *>();
        QVERIFY(page);
        QCOMPARE(page->rows()->drillDown().type, indexModuleType::ODpurchase);
        QCOMPARE(page->findChild<QLabel *>(u"summaryTitle"_s)->text(), u"2笔"_s);
        QCOMPARE(page->findChild<QLabel *>(u"sectionHeader"_s)->text(), u"采购提醒"_s);
        sheet->close();
    }

    // A tile's second line: figures are read whole, in smaller type when the tile is short of room;
    // a name after them is cut with "…".
    void cardLineKeepsItsFigures_data()
    {
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QString>("secondMsg");
        QTest::addColumn<bool>("whole");
        QTest::newRow("a stored value pool of fifteen digits")
            << u"¥290528583459120.25元"_s << u"12345位客户"_s << true;
        QTest::newRow("a count of overdue orders") << u"123456789笔"_s << QString() << true;
        QTest::newRow("a top client's long name")
            << u"上月消费最高"_s << u"10000 Alessandra Bianchi-Rossi di Montenapoleone"_s << false;
    }
    void cardLineKeepsItsFigures()
    {
        QFETCH(QString, msg);
        QFETCH(QString, secondMsg);
        QFETCH(bool, whole);
        const ModuleTile module {u"储值金池"_s, u"sparkles"_s, u"green"_s, msg, secondMsg, false,
            indexModuleType::deposit, msg, u"储值金池"_s};
        IndexModuelCardView tile(module);
        QVERIFY2(testsupport::layoutcheck::paintedFaults(&tile, u"tile"_s).isEmpty(),
            qPrintable(testsupport::layoutcheck::paintedFaults(&tile, u"tile"_s).join(u'\n')));
        testsupport::layoutcheck::TextRecorder recorder(tile.size());
        tile.render(&recorder, QPoint(), QRegion(), QWidget::RenderFlags());
        QString drawn;
        for (const auto &text : recorder.drawn())
            drawn += text.text;
        const QString line = secondMsg.isEmpty() ? msg : msg + u"  "_s + secondMsg;
        QCOMPARE(drawn.contains(line), whole);
        QCOMPARE(drawn.contains(QChar(0x2026)), !whole);
    }

    void newTeamIsWelcomedOnce()
    {
        QCoro::waitFor(seedTeamData(&store(), &areas->clients->model()));
        QVERIFY(teamJustCreated());
        IndexView view(areas->session, data(), navigator);
        view.resize(1000, 600);
        view.show();
        // Once the page is laid out, in the page under the cards, over none of the figures.
        QTRY_VERIFY(view.welcome()->isVisible());
        const auto within = [&](const QWidget *widget) {
            return QRect(widget->mapTo(&view, QPoint(0, 0)), widget->size());
        };
        QVERIFY(!within(view.welcome()).intersects(within(view.table())));
        QVERIFY(view.welcome()->findChild<QLabel *>()->text().contains(u"新团队"_s));
        view.welcome()->close();
        view.hide();
        view.show();
        testsupport::processPostedEvents();
        QVERIFY(!view.welcome()->isVisible());
    }
};

VEMOR_TEST_MAIN(TestDashboardPage)

} // namespace tst_dashboardpage

#include "tst_dashboardpage.moc"
