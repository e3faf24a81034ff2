/*
 * Checks which line items and shipments the dashboard lists under each alert module, and that the
 * alert counts agree with those lists. The table-driven tests call the free functions
 * dashboardModuleRecords and productiveAlertCounts directly, passing the preferences, the pools
 * and the moment as arguments, so they need no store. The last test goes through DashboardData
 * instead, which is given just the module and has to find the preferences, the pool and the time
 * through the store it was built with.
 */
#include "clients/data/clientsdata.h"
#include "dashboard/data/dashboardalerts.h"
#include "dashboard/data/dashboarddata.h"
#include "finance/data/financedata.h"
#include "store/storefixture.h"
#include "store/usermodel.h"
#include "support/testmain.h"

#include <QTest>
#include <limits>

namespace tst_dashboardalerts {

// The records behind the dashboard's alert cards: the rules over the pools, and the data object that
// answers them with the signed-in user's switches and the store's clock.
class TestDashboardAlerts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void overdueAlerts_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<bool>("switchOn");
        QTest::addColumn<qint64>("days");
        QTest::addColumn<QStringList>("expected");

        // Pool (now = 1'000'000'000): a exactly 20 days old, b one second older, c brand new,
        // d 30 days old but already bought.
        const int od = int(indexModuleType::ODorder);
        const int op = int(indexModuleType::ODpurchase);
        // An item is overdue when its age in seconds is strictly greater than days * 86400. For 20
        // days that is 1,728,000: a has exactly this age and stays out, b has 1,728,001 and is
        // listed. Status plays no part for ODorder, so the already shipped d is listed too.
        QTest::newRow("overdue: exactly 20 days is not yet overdue")
            << od << true << qint64(20) << QStringList {"b", "d"};
        QTest::newRow("overdue: switched off") << od << false << qint64(20) << QStringList {};
        QTest::newRow("overdue: 0 days lists all but this second")
            << od << true << qint64(0) << QStringList {"a", "b", "d"};
        // This many days times 86400 does not fit in a qint64. A wrapped product could make items
        // look overdue, so the empty list pins down that the limit is held back instead.
        QTest::newRow("overdue: huge threshold saturates")
            << od << true << std::numeric_limits<qint64>::max() << QStringList {};
        // The status filter is what drops d here, since its age would qualify; c drops out by age,
        // as 0 is not greater than 0.
        QTest::newRow("purchase: only waiting items") << op << true << qint64(0) << QStringList {"a", "b"};
        QTest::newRow("purchase: boundary") << op << true << qint64(20) << QStringList {"b"};
        QTest::newRow("purchase: switched off") << op << false << qint64(0) << QStringList {};
        QTest::newRow("MVC is always empty")
            << int(indexModuleType::MVC) << true << qint64(0) << QStringList {};
        QTest::newRow("deposit is always empty")
            << int(indexModuleType::deposit) << true << qint64(0) << QStringList {};
    }
    void overdueAlerts()
    {
        QFETCH(int, module);
        QFETCH(bool, switchOn);
        QFETCH(qint64, days);
        QFETCH(QStringList, expected);
        const int od = int(indexModuleType::ODorder);
        const int op = int(indexModuleType::ODpurchase);
        const qint64 now = 1'000'000'000;
        const auto item = [](const char *id, qint64 timeStamp, const char *status) {
            OrderLineItem li;
            li.id = QString::fromLatin1(id);
            li.timeStamp = timeStamp;
            li.status = QString::fromUtf8(status);
            return li;
        };
        const QList<OrderLineItem> pool {item("a", now - 20 * 86400, "待采购"),
            item("b", now - 20 * 86400 - 1, "待采购"), item("c", now, "待采购"),
            item("d", now - 30 * 86400, "已发货")};
        IndexMoudulePref pref;
        pref.overdueOrderOn = pref.overdueOrderPurchaseOn = switchOn;
        pref.overdueOrderDay = pref.overueOrderPurchaseDay = days;
        const RelateRecords records = dashboardModuleRecords(indexModuleType(module), pref, pool, {}, now);
        QStringList ids;
        for (const OrderLineItem &li : records.LineItemList)
            ids << li.id;
        QCOMPARE(ids, expected);
        QVERIFY(records.shippingList.isEmpty() && records.orderList.isEmpty());
        // The card counts what the drill-down lists.
        const ProductiveAlertCounts counts = productiveAlertCounts(pref, pool, {}, now);
        // Both switches and both thresholds are set alike, but the expected list belongs to the
        // tested module, so just that module's count is compared. The MVC and deposit rows compare
        // neither.
        if (module == od) QCOMPARE(counts.overDuedOrder, expected.size());
        if (module == op) QCOMPARE(counts.overPurchase, expected.size());
    }

    void unapportionedShipments_data()
    {
        QTest::addColumn<bool>("switchOn");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("pool order, apportioned ones left out") << true << QStringList {"s3", "s1"};
        QTest::newRow("switched off") << false << QStringList {};
    }
    void unapportionedShipments()
    {
        QFETCH(bool, switchOn);
        QFETCH(QStringList, expected);
        const auto shipping = [](const char *id, bool complete) {
            Shipping s;
            s.id = QString::fromLatin1(id);
            s.sharedCostComplete = complete;
            return s;
        };
        IndexMoudulePref pref;
        pref.shareShipFeeOn = switchOn;
        const QList<Shipping> pool {shipping("s3", false), shipping("s2", true), shipping("s1", false)};
        // The single default line item makes the item pool non-empty, so the later check that
        // LineItemList is empty has something to catch. The moment can be 0 because shipments are
        // chosen by sharedCostComplete, not by age.
        const RelateRecords records
            = dashboardModuleRecords(indexModuleType::shippingCost, pref, {OrderLineItem {}}, pool, 0);
        QStringList ids;
        for (const Shipping &s : records.shippingList)
            ids << s.id;
        QCOMPARE(ids, expected);
        QVERIFY(records.LineItemList.isEmpty());
        QCOMPARE(
            productiveAlertCounts(pref, {OrderLineItem {}}, pool, 0).undistributeShipping, expected.size());
    }

    void dashboardRecordsUseTheUserAndTheClock()
    {
        StoreFixture f;
        FirestoreManager &store = f.makeStore();
        FinanceData finance(store);
        ClientsData clients(store);
        DashboardData dashboard(store, finance, clients);
        AppUser user = makeUser("u1", "t1");
        // Only the threshold is set, so the first check relies on overdueOrderOn already being on
        // in the user from makeUser. At one day, old with an age of 86,401 seconds is listed and
        // fresh with exactly 86,400 is not.
        user.preference.indexModule.overdueOrderDay = 1;
        store.user()->setCurrentUser(user);
        OrderLineItem old = makeItem("old", "t1", "待采购");
        old.timeStamp = StoreFixture::now - 86401;
        OrderLineItem fresh = makeItem("fresh", "t1", "待采购");
        fresh.timeStamp = StoreFixture::now - 86400;
        store.setActiveOrderItemPool({old, fresh});
        QCOMPARE(idsOf(dashboard.dashboardModuleRecords(indexModuleType::ODorder).LineItemList),
            QStringList {"old"});
        user.preference.indexModule.overdueOrderOn = false;
        // The item pool is left as it was, so the empty result of the second query comes from the
        // switch alone.
        store.user()->setCurrentUser(user);
        QCOMPARE(dashboard.dashboardModuleRecords(indexModuleType::ODorder), RelateRecords {});
    }
};

VEMOR_TEST_MAIN(TestDashboardAlerts)

} // namespace tst_dashboardalerts

#include "tst_dashboardalerts.moc"
