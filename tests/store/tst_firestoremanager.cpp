/*
 * Drives the store through sign-in, team changes, log-out, caching, toasts and the version and
 * schema checks, against databases, settings, sign-in and keychain that belong to the test. A test
 * seeds the fixture, makes the store from it, triggers a change and then compares the store, the
 * fixture's stores or both. The order matters: what a start is to restore or read is put in before
 * makeStore() or start(), and the finance, product and client areas are attached before the
 * sign-in or demo entry they should hear of. Work that arrives on a later turn of the event loop
 * is awaited with the QTRY macros, while toast and cache intervals under test run on virtual
 * timers that move when the test moves them.
 */
#include "clients/data/clientmodel.h"
#include "clients/data/clientsdata.h"
#include "finance/data/financedata.h"
#include "finance/data/financemodel.h"
#include "model/appset.h"
#include "model/dates.h"
#include "model/demodata.h"
#include "model/docpaths.h"
#include "platform/docdb/sqlitebackend.h"
#include "products/data/brandmodel.h"
#include "products/data/productmodel.h"
#include "products/data/productsdata.h"
#include "storefixture.h"
#include "support/eventloop.h"
#include "support/faultybackend.h"
#include "support/testmain.h"
#include "support/virtualtimers.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

namespace tst_firestoremanager {

using namespace std::chrono_literals;

namespace {

// "id:status" of each record, the form the tables below are written in.
template<class T> QStringList idStatus(const QList<T> &records)
{
    // A shipping record "s1" with status "运输中" becomes "s1:运输中", so one string comparison covers
    // which records arrived and what state each is in.
    QStringList out;
    for (const T &record : records)
        out << record.id + QLatin1Char(':') + record.status;
    return out;
}

} // namespace

// The slots share no members: each builds its own fixture, so no test sees another's leftovers.
// Locals are destroyed in reverse order, which is why virtual timers are declared before the
// fixture that is given their scheduler, and the area objects after the store they refer to.
class TestFirestoreManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initialState()
    {
        StoreFixture f;
        FirestoreManager &store = f.makeStore();
        QCOMPARE(store.showToast(), Toast {});
        // The three filters open on the work still to be done. Another test relies on "处理中" being
        // the starting order filter: it writes that same value and expects no change signal.
        QCOMPARE(store.lineItemFilter(), QStringLiteral("待采购"));
        QCOMPARE(store.orderListFilter(), QStringLiteral("处理中"));
        QCOMPARE(store.shippingListFilter(), QStringLiteral("待操作"));
        // 0 stands for no request yet. It is not a value setHomeTab() takes, so once a tab has
        // been asked for, the store does not go back to it that way.
        QCOMPARE(store.homeTab(), 0);
        QCOMPARE(store.showHelp(), ShowHelp {});
        // The comparison above holds for whatever defaults ShowHelp has; naming the picture here
        // pins the default itself.
        QCOMPARE(store.showHelp().image, QStringLiteral("graduationcap"));
        QVERIFY(!store.initializingState() && !store.loginInProgress());
        QVERIFY(!store.newAppVersionAvalible() && !store.forceUpdate());
        QVERIFY(store.activeOrderPool().isEmpty() && store.activeShippingPool().isEmpty());
    }

    void cacheRestore_data()
    {
        // The first five columns are what the previous run left behind, the last four what the new
        // store may show of it. An empty teamId goes with three zero counts: a refused team takes
        // the lists down with it.
        QTest::addColumn<bool>("savedUser");
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<bool>("brokenTeam");
        QTest::addColumn<QByteArray>("orderPool");
        QTest::addColumn<QByteArray>("clientList");
        QTest::addColumn<QString>("teamId");
        QTest::addColumn<int>("orders");
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("clients");

        const QByteArray oneOrder = encodeList(QList<Order> {makeOrder("o1", "active")});
        Client client;
        client.id = QStringLiteral("c1");
        const QByteArray oneClient = encodeList(QList<Client> {client});
        QTest::newRow("member of the cached team: all restored")
            << true << QStringList {"u1"} << false << oneOrder << oneClient << "t1" << 1 << 1 << 1;
        QTest::newRow("no saved user: nothing restored")
            << false << QStringList {"u1"} << false << oneOrder << oneClient << "" << 0 << 0 << 0;
        // The saved user is u1 but the cached team lists u2 alone. Lists are restored for a member
        // of the cached team, so one account does not open on another's orders and clients.
        QTest::newRow("cache of another account: nothing restored")
            << true << QStringList {"u2"} << false << oneOrder << oneClient << "" << 0 << 0 << 0;
        QTest::newRow("team of an older layout: nothing restored")
            << true << QStringList {"u1"} << true << oneOrder << oneClient << "" << 0 << 0 << 0;
        // The id is a number where a string belongs, so the order list fails to decode. Its count
        // is 0 while the item and client counts stay 1: each list is decoded by itself, and one
        // bad entry does not cost the others.
        QTest::newRow("undecodable pool stays empty, others restored")
            << true << QStringList {"u1"} << false << QByteArray("[{\"id\":1}]") << oneClient << "t1" << 0
            << 1 << 1;
        // The item count is still 1 here because the item pool is seeded in the test's body, the
        // same for each row, and not by a column.
        QTest::newRow("empty lists") << true << QStringList {"u1"} << false << QByteArray("[]")
                                     << QByteArray("[]") << "t1" << 0 << 1 << 0;
    }
    void cacheRestore()
    {
        QFETCH(bool, savedUser);
        QFETCH(QStringList, members);
        QFETCH(bool, brokenTeam);
        QFETCH(QByteArray, orderPool);
        QFETCH(QByteArray, clientList);
        QFETCH(QString, teamId);
        QFETCH(int, orders);
        QFETCH(int, items);
        QFETCH(int, clients);

        StoreFixture f;
        // Everything from here to the client list goes in before makeStore(), since the store
        // reads its cache while it is being made and the test never calls start().
        if (savedUser) f.cache->setCodable(QStringLiteral("savedUserInfo"), makeUser("u1", "t1"));
        // The team is turned into JSON first so that one key can be taken out. Without
        // "teamVersion" it no longer counts as a team of the current layout.
        QJsonObject team = toJson(makeTeam("t1", members));
        if (brokenTeam) team.remove(QStringLiteral("teamVersion"));
        f.settings->setValue(QStringLiteral("team"), QJsonDocument(team).toJson(QJsonDocument::Compact));
        f.cache->setValue(QStringLiteral("activeOrderPool"), orderPool);
        f.cache->setCodableArray(
            QStringLiteral("activeOrderItemPool"), QList<OrderLineItem> {makeItem("l1", "t1", "待采购")});
        f.cache->setValue(QStringLiteral("clientList"), clientList);

        FirestoreManager &store = f.makeStore();
        // The client list lives in its own area and not in the store, so the area has to be
        // attached before its restored count can be read.
        ClientsData clientBook(store);
        QCOMPARE(store.team()->team().id, teamId);
        QCOMPARE(store.activeOrderPool().size(), orders);
        QCOMPARE(store.activeOrderItemPool().size(), items);
        QCOMPARE(clientBook.model().clientList().size(), clients);
    }

    void subModelChangesArriveNextTurn()
    {
        StoreFixture f;
        FirestoreManager &store = f.makeStore();
        QSignalSpy changed(&store, &FirestoreManager::changed);
        // The team belongs to a sub-model. Its change is passed on by the store with a delay of
        // one turn, so the count is still 0 on the next line and reaches 1 once the event loop has
        // run.
        store.team()->setTeam(makeTeam("t1", {"u1"}));
        QCOMPARE(changed.count(), 0);
        QTRY_COMPARE(changed.count(), 1);
        // The store's own properties announce at once, and only on change.
        store.setOrderListFilter(QStringLiteral("处理中"));
        // The filter already had this value, so the count stays where the team change left it.
        QCOMPARE(changed.count(), 1);
        // A real change is counted on the very next line, with no turn of the event loop in
        // between.
        store.setOrderListFilter(QStringLiteral("所有订单"));
        QCOMPARE(changed.count(), 2);
    }

    void homeTab_data()
    {
        // Accepted numbers run from 1 to 9. The rows try both edges and beyond: 0, -4, 10 and 11
        // neither change the stored number nor ask for a screen, while 9 does both.
        QTest::addColumn<QList<int>>("writes");
        QTest::addColumn<int>("homeTab");
        QTest::addColumn<QList<int>>("requestedTabs");
        QTest::newRow("3 asks for the third screen") << QList<int> {3} << 3 << QList<int> {int(Tab::third)};
        QTest::newRow("0 is ignored") << QList<int> {0} << 0 << QList<int> {};
        QTest::newRow("10 is ignored") << QList<int> {10} << 0 << QList<int> {};
        QTest::newRow("negative is ignored") << QList<int> {-4} << 0 << QList<int> {};
        QTest::newRow("9 is the last screen") << QList<int> {9} << 9 << QList<int> {int(Tab::nineth)};
        // Writing 4 twice leaves the stored number unchanged the second time but still asks for
        // the screen twice. A request is an event, so it must not be filtered the way an unchanged
        // property is.
        QTest::newRow("a repeated request is honoured")
            << QList<int> {4, 4} << 4 << QList<int> {int(Tab::forth), int(Tab::forth)};
        // 2 is stored and announced, then 11 is dropped: the value stays 2 and the list of
        // requests holds one entry.
        QTest::newRow("invalid after valid keeps the value")
            << QList<int> {2, 11} << 2 << QList<int> {int(Tab::second)};
    }
    void homeTab()
    {
        QFETCH(QList<int>, writes);
        QFETCH(int, homeTab);
        QFETCH(QList<int>, requestedTabs);
        StoreFixture f;
        FirestoreManager &store = f.makeStore();
        QList<int> requested;
        // Connected before the writes. Sender and receiver live on the same thread, so each
        // request is in the list by the time setHomeTab() returns and no waiting is needed below.
        connect(&store, &FirestoreManager::tabRequested, this, [&](Tab tab) { requested << int(tab); });
        for (int value : writes)
            store.setHomeTab(value);
        QCOMPARE(store.homeTab(), homeTab);
        QCOMPARE(requested, requestedTabs);
    }

    void presentToastIsQueued()
    {
        testsupport::VirtualTimers timers; // the toasts stay up while the test looks
        StoreFixture f;
        f.schedule = timers.scheduler();
        FirestoreManager &store = f.makeStore();
        store.presentToast(ToastState::ok, QStringLiteral("成功"), QStringLiteral("已保存"));
        // Even when called on the main thread, presentToast() shows nothing before the next turn
        // of the event loop. setToast(), used in the tests below, shows its toast at once.
        QCOMPARE(store.showToast(), Toast {});
        QTRY_COMPARE(store.showToast(), (Toast {true, ToastState::ok, "成功", "已保存"}));

        // From another thread the toast arrives on the main thread just the same.
        std::unique_ptr<QThread> worker(QThread::create([&store] {
            store.presentToast(ToastState::faild, QStringLiteral("失败"), QStringLiteral("请稍后重试"));
        }));
        // wait() blocks this thread without running its event loop. A presentToast() that waited
        // for the main thread would therefore hang the worker and fail here after five seconds;
        // the queued toast is delivered by the QTRY that follows.
        worker->start();
        QVERIFY(worker->wait(5000));
        QTRY_COMPARE(store.showToast(), (Toast {true, ToastState::faild, "失败", "请稍后重试"}));
    }

    void toastTakeDown_data()
    {
        // Times are given in toast durations and turned into milliseconds in the test: with a
        // duration of 400, 0.5 is 200 ms and 1.25 is 500 ms.
        QTest::addColumn<int>("firstKind");
        QTest::addColumn<int>("secondKind"); // -1: none
        QTest::addColumn<double>("secondAt"); // in toast durations
        QTest::addColumn<double>("checkAt");
        QTest::addColumn<QString>("shownTitle"); // empty: hidden
        const int ok = int(ToastState::ok), loading = int(ToastState::loading),
                  faild = int(ToastState::faild);
        QTest::newRow("ok is taken down") << ok << -1 << 0.0 << 2.0 << QString();
        QTest::newRow("failure is taken down") << faild << -1 << 0.0 << 2.0 << QString();
        QTest::newRow("loading stays up") << loading << -1 << 0.0 << 2.5 << "A";
        // The first toast's take-down falls due at 400 ms, while the loading toast has been up
        // since 120 ms. At the check, 1000 ms, "B" must still be there: a take-down belongs to the
        // toast that started it, and loading starts none.
        QTest::newRow("loading after ok survives the ok take-down") << ok << loading << 0.3 << 2.5 << "B";
        // "A" goes up at 0 and would be taken down at 400 ms; "B" goes up at 200 ms and has until
        // 600 ms. The check at 500 ms lies between the two, so it fails if A's timer removes B.
        QTest::newRow("second toast gets its full time") << ok << faild << 0.5 << 1.25 << "B";
        QTest::newRow("second toast is taken down in its time") << ok << faild << 0.5 << 2.5 << QString();
        // The reverse case: a toast that stays up by itself is replaced by one with a time limit,
        // and the limit of the new one counts.
        QTest::newRow("ok after loading is taken down") << loading << ok << 0.3 << 2.5 << QString();
    }
    void toastTakeDown()
    {
        QFETCH(int, firstKind);
        QFETCH(int, secondKind);
        QFETCH(double, secondAt);
        QFETCH(double, checkAt);
        QFETCH(QString, shownTitle);
        constexpr int duration = 400;
        testsupport::VirtualTimers timers;
        StoreFixture f;
        f.schedule = timers.scheduler();
        FirestoreManager &store = f.makeStore(std::chrono::milliseconds(duration));
        store.setToast(ToastState(firstKind), QStringLiteral("A"), QString());
        if (secondKind >= 0) {
            // advanceTo() takes a point in time and not a step, so both calls in this test count
            // from the same zero.
            timers.advanceTo(std::chrono::milliseconds(int(secondAt * duration)));
            store.setToast(ToastState(secondKind), QStringLiteral("B"), QString());
        }
        timers.advanceTo(std::chrono::milliseconds(int(checkAt * duration)));
        // An empty expected title stands for no toast. The title is compared as well as the flag,
        // because with two toasts it tells which of them is up.
        QCOMPARE(store.showToast().show, !shownTitle.isEmpty());
        QCOMPARE(store.showToast().title, shownTitle);
        // A toast taken down leaves the default value behind, with no old kind or text in it.
        if (shownTitle.isEmpty()) QCOMPARE(store.showToast(), Toast {});
    }

    // The finance aggregate's copy in the settings file: however often the figures move (a run of
    // commits), the whole file is written once per interval, and what is pending when the store ends.
    void financeCopyWrittenOncePerInterval()
    {
        testsupport::VirtualTimers timers;
        StoreFixture f;
        f.schedule = timers.scheduler();
        FirestoreManager &store = f.makeStore();
        FinanceData finance(store);
        finance.model()->setTeam(makeTeam("t1", {"u1"}));
        // Reads one month out of the nested figures. A missing year, section or month gives 0 in
        // Qt's JSON classes, so an entry that was never written also reads as 0 and needs no
        // special case.
        const auto income
            = [](const QJsonObject &figures) { return figures[u"2024"][u"income"][u"03"].toInt(); };
        const auto cached = [&f, &income] {
            return income(QJsonDocument::fromJson(f.cache->value(QStringLiteral("financeData")).toByteArray())
                              .object());
        };
        // Writes the figures to the database and waits until the model shows them. The waiting
        // makes three writes three separate changes of the model, and it runs the real event loop
        // while virtual time stands still, so they fall into one interval.
        const auto storeFigures = [&f, &finance, &income](int amount) {
            const QJsonObject figures {{"2024", QJsonObject {{"income", QJsonObject {{"03", amount}}}}}};
            if (!f.db->document(docpath::finance(QStringLiteral("t1"))).set(docdb::FieldMap(figures)))
                return false;
            return QTest::qWaitFor([&] { return income(finance.model()->financeData()) == amount; });
        };
        for (int amount : {1, 2, 3})
            QVERIFY(storeFigures(amount));
        // Three changes have arrived but no virtual time has passed, so nothing is in the cache
        // yet. After one second it holds the last figure, 3, and not the first.
        QCOMPARE(cached(), 0);
        timers.advance(std::chrono::seconds(1));
        QCOMPARE(cached(), 3);
        // A change after the write starts a new wait: the cache still says 3 until the flush
        // writes the 4.
        QVERIFY(storeFigures(4));
        QCOMPARE(cached(), 3);
        store.flushCache(); // as the store's end does
        QCOMPARE(cached(), 4);
    }

    void tapHidesAtOnce()
    {
        testsupport::VirtualTimers timers;
        StoreFixture f;
        f.schedule = timers.scheduler();
        FirestoreManager &store = f.makeStore(300ms);
        store.setToast(ToastState::alert, QStringLiteral("A"), QString());
        // The tap comes while the toast's take-down, due at 300 ms, is still pending.
        store.setShowToast(Toast {}); // what the overlay writes on a tap
        QCOMPARE(store.showToast(), Toast {});
        store.setToast(ToastState::ok, QStringLiteral("B"), QString());
        // Half of the 300 ms: the toast raised after the tap must be up, so neither the tap nor
        // what was pending from before it may remove it early.
        timers.advance(150ms);
        QCOMPARE(store.showToast().title, QStringLiteral("B"));
    }

    void startListenerGuards_data()
    {
        QTest::addColumn<QString>("teamId");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("orderPools");
        QTest::addColumn<bool>("shippingPool");
        // Order listeners need the id of a real team. Both an empty id and "demo" leave the order
        // and the line item registrations unset; the two are set or left out together.
        QTest::newRow("orderList without team") << QString() << QStringList {"orderList"} << false << false;
        QTest::newRow("orderList in the demo")
            << QStringLiteral("demo") << QStringList {"orderList"} << false << false;
        QTest::newRow("orderList with a team")
            << QStringLiteral("t1") << QStringList {"orderList"} << true << false;
        QTest::newRow("shippingList has no team test")
            << QString() << QStringList {"shippingList"} << false << true;
        // Names are compared exactly, with case: "OrderList" starts no order listener and "Auth"
        // installs no sign-in listener, although "auth" does in the test further down.
        QTest::newRow("other names do nothing")
            << QStringLiteral("t1") << QStringList {"Auth", "orders", "OrderList", ""} << false << false;
    }
    void startListenerGuards()
    {
        QFETCH(QString, teamId);
        QFETCH(QStringList, names);
        QFETCH(bool, orderPools);
        QFETCH(bool, shippingPool);
        StoreFixture f;
        FirestoreManager &store = f.makeStore();
        AppTeam team = makeTeam(teamId, {"u1"});
        store.team()->setTeam(team);
        for (const QString &name : names)
            store.startListener(name);
        QCOMPARE(store.activeOrderPoolListener().has_value(), orderPools);
        QCOMPARE(store.activeLineItemPoolListener().has_value(), orderPools);
        QCOMPARE(store.activeShippingPoolListener().has_value(), shippingPool);
        // 0 is the handle of no listener. start() is not called here and none of the names is
        // "auth", so none may have been installed.
        QCOMPARE(store.authHandle(), auth::ListenerHandle(0));
    }

    void restartingReplacesRegistrations()
    {
        StoreFixture f;
        FirestoreManager &store = f.makeStore();
        store.team()->setTeam(makeTeam("t1", {"u1"}));
        store.startListener(QStringLiteral("orderList"));
        store.startListener(QStringLiteral("shippingList"));
        // These are copies of the registrations, taken before the restart. They go on referring to
        // the first listeners after the store holds new ones, which is how the test can ask
        // whether the old ones were stopped.
        const auto firstOrders = *store.activeOrderPoolListener();
        const auto firstItems = *store.activeLineItemPoolListener();
        const auto firstShipping = *store.activeShippingPoolListener();
        store.startListener(QStringLiteral("orderList"));
        store.startListener(QStringLiteral("shippingList"));
        // A first listener left running would feed the same pool beside the new one and deliver
        // each change twice.
        QVERIFY(!firstOrders.isActive() && !firstItems.isActive() && !firstShipping.isActive());
        QVERIFY(store.activeOrderPoolListener()->isActive());
        QVERIFY(store.activeLineItemPoolListener()->isActive());
        QVERIFY(store.activeShippingPoolListener()->isActive());
    }

    void authListenerInstalledOnce()
    {
        StoreFixture f;
        FirestoreManager &store = f.makeStore();
        // start() installs the listener, and asking for "auth" twice more must add nothing. A
        // second listener would run the start-up of a sign-in twice.
        store.start();
        store.startListener(QStringLiteral("auth"));
        store.startListener(QStringLiteral("auth"));
        QCOMPARE(f.auth.stateListenerCount(), 1);
        QVERIFY(store.authHandle() != 0);
    }

    // A pool document that does not decode goes to the repair with its kind; the rest of the
    // snapshot arrives.
    void undecodablePoolDocumentIsReportedAlone_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("order") << int(FeatureType::order);
        QTest::newRow("lineItem") << int(FeatureType::lineItem);
        QTest::newRow("shipping") << int(FeatureType::shipping);
    }
    void undecodablePoolDocumentIsReportedAlone()
    {
        QFETCH(int, kind);
        StoreFixture f;
        // One good and one document without its "id", of the kind under test.
        const auto put = [&](const QString &id, bool broken) {
            // The path and the record depend on the kind. A line item lies below an order; the
            // order o1 itself is not written, so the order pool stays empty while items are
            // tested.
            QString path;
            QJsonObject data;
            if (FeatureType(kind) == FeatureType::lineItem) {
                path = QStringLiteral("ORDER/t1/Order/o1/LineItems/") + id;
                data = toJson(makeItem(id, "t1", "待采购"));
            } else if (FeatureType(kind) == FeatureType::shipping) {
                path = QStringLiteral("SHIPPING/t1/Shipping/") + id;
                data = toJson(makeShipping(id, "保留"));
            } else {
                path = QStringLiteral("ORDER/t1/Order/") + id;
                data = toJson(makeOrder(id, "active"));
            }
            // The document is complete except for its id, a field that decoding requires. The
            // repair is later told the path "id", the name of the missing field.
            if (broken) data.remove(QStringLiteral("id"));
            QVERIFY(f.db->document(path).set(data));
        };
        put(QStringLiteral("good"), false);
        put(QStringLiteral("broken"), true);
        FirestoreManager &store = f.makeStore();
        store.team()->setTeam(makeTeam("t1", {"u1"}));
        store.startListener(QStringLiteral("orderList"));
        store.startListener(QStringLiteral("shippingList"));
        const QStringList good {QStringLiteral("good")};
        // Both listeners run for each kind, but just the pool under test has documents. Waiting
        // for the good one shows that its broken neighbour did not hold up the snapshot.
        if (FeatureType(kind) == FeatureType::order)
            QTRY_COMPARE(idsOf(store.activeOrderPool()), good);
        else if (FeatureType(kind) == FeatureType::lineItem)
            QTRY_COMPARE(idsOf(store.activeOrderItemPool()), good);
        else
            QTRY_COMPARE(idsOf(store.activeShippingPool()), good);
        // One broken document gives one report, with its kind, the missing field and the team it
        // belongs to. The good document in the same snapshot gives none.
        QCOMPARE(f.repair.decodeCalls.size(), 1);
        QCOMPARE(int(f.repair.decodeCalls.first().kind), kind);
        QCOMPARE(f.repair.decodeCalls.first().path, QStringLiteral("id"));
        QCOMPARE(f.repair.decodeCalls.first().teamId, QStringLiteral("t1"));
    }

    // The pools' cache entries are written off the change path: once for many changes, into the
    // private folder and not the settings file, at once when flushed, and never after a log-out.
    void poolCacheIsCoalescedAndPrivate()
    {
        testsupport::VirtualTimers timers;
        StoreFixture f;
        f.schedule = timers.scheduler();
        // Set before the store is made, so that its lists go to the private folder from the first
        // write.
        f.usePrivateFolder();
        FirestoreManager &store = f.makeStore();
        store.team()->setTeam(makeTeam("t1", {"u1"}));
        store.startListener(QStringLiteral("orderList"));
        // Waits for the first, empty snapshot, so the five documents below arrive as changes to a
        // loaded pool.
        QTRY_VERIFY(store.activeOrderItemPoolModel()->loaded());
        for (int n = 0; n < 5; ++n)
            f.put(QStringLiteral("ORDER/t1/Order/o1/LineItems/l%1").arg(n),
                makeItem(QStringLiteral("l%1").arg(n), "t1", "待采购"));
        QTRY_COMPARE(store.activeOrderItemPool().size(), 5);
        const QString file = f.cache->privateFolder() + QStringLiteral("/activeOrderItemPool.json");
        // The rows are in the pool, but virtual time has not moved, so there is no file yet.
        // flushCache() then writes it without waiting for the interval.
        QVERIFY(!QFile::exists(file));
        store.flushCache();
        QVERIFY(QFile::exists(file));
        // Masks out the owner's bits and requires the rest to be empty: neither the group nor
        // others may read or write the list.
        QCOMPARE(QFile::permissions(file)
                & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions());
        QCOMPARE(
            idsOf(*f.cache->getCodableArray<OrderLineItem>(QStringLiteral("activeOrderItemPool"))).size(), 5);
        QVERIFY(!f.settings->contains(QStringLiteral("activeOrderItemPool")));

        // A change waits for the interval, and a log-out drops what waits.
        const auto kept = [&] {
            return f.cache->getCodableArray<OrderLineItem>(QStringLiteral("activeOrderItemPool"))
                .value_or(QList<OrderLineItem> {})
                .size();
        };
        f.put(
            QStringLiteral("ORDER/t1/Order/o1/LineItems/l9"), makeItem(QStringLiteral("l9"), "t1", "待采购"));
        QTRY_COMPARE(store.activeOrderItemPool().size(), 6);
        // One millisecond short of the interval of one second: the cache must still hold the five
        // rows of the flush, not six.
        timers.advance(999ms);
        QCOMPARE(kept(), 5);
        // The interval's end sends the rows to a worker; the write lands when it is done.
        QSignalSpy written(&store.cacheWriter(), &CacheWriter::written);
        timers.advance(1ms);
        // With a real worker the write may land before or after this line. The size is asked first
        // because wait() waits for a further signal and would time out if the one expected had
        // already come.
        QVERIFY(written.size() == 1 || written.wait());
        QCOMPARE(written.first().first().toString(), QStringLiteral("activeOrderItemPool"));
        QCOMPARE(kept(), 6);
        // A seventh row is left waiting for its interval on purpose, so that the log-out below has
        // a pending write to drop.
        f.put(QStringLiteral("ORDER/t1/Order/o1/LineItems/l10"),
            makeItem(QStringLiteral("l10"), "t1", "待采购"));
        QTRY_COMPARE(store.activeOrderItemPool().size(), 7);
        store.logOut();
        QTRY_VERIFY(store.activeOrderItemPool().isEmpty());
        QTRY_VERIFY(!QFile::exists(file)); // the log-out removes the kept list
        // Goes past the interval the seventh row was waiting for. A write that survived the
        // log-out would run now and bring the file back.
        timers.advance(1200ms);
        QVERIFY(!QFile::exists(file));
    }

    void listenerErrorKeepsPools()
    {
        StoreFixture f;
        FirestoreManager &store = f.makeStore();
        store.team()->setTeam(makeTeam("t1", {"u1"}));
        // The pool is filled by hand, so what it shows does not depend on any listener.
        store.setActiveOrderPool({makeOrder("a", "active")});
        // A query the database refuses: the pool keeps what it shows.
        store.activeOrderPoolModel()->listen(f.db->collection(QStringLiteral("ORDER/t1/Order")).limit(0));
        // A limit of 0 is the refused query. The end of listening marks the arrival of the error;
        // before that, finding the pool unchanged would prove nothing.
        QTRY_VERIFY(!store.activeOrderPoolModel()->isListening());
        QCOMPARE(idsOf(store.activeOrderPool()), QStringList {"a"});
    }

    void poolsFollowTheDatabase()
    {
        StoreFixture f;
        // Each pool gets one record that belongs in it and at least one that does not: o2, l2 and
        // s2 are finished, and l3 is open but belongs to team t2. One id is left per pool.
        f.put(QStringLiteral("ORDER/t1/Order/o1"), makeOrder("o1", "active"));
        f.put(QStringLiteral("ORDER/t1/Order/o2"), makeOrder("o2", "completed"));
        f.put(QStringLiteral("ORDER/t1/Order/o1/LineItems/l1"), makeItem("l1", "t1", "待采购"));
        f.put(QStringLiteral("ORDER/t1/Order/o1/LineItems/l2"), makeItem("l2", "t1", "已完成"));
        f.put(QStringLiteral("ORDER/t2/Order/o9/LineItems/l3"), makeItem("l3", "t2", "待采购"));
        f.put(QStringLiteral("SHIPPING/t1/Shipping/s1"), makeShipping("s1", "待操作"));
        f.put(QStringLiteral("SHIPPING/t1/Shipping/s2"), makeShipping("s2", "已完成"));
        FirestoreManager &store = f.makeStore();
        store.team()->setTeam(makeTeam("t1", {"u1"}));
        store.startListener(QStringLiteral("orderList"));
        store.startListener(QStringLiteral("shippingList"));
        QTRY_COMPARE(idsOf(store.activeOrderPool()), QStringList {"o1"});
        QTRY_COMPARE(idsOf(store.activeOrderItemPool()), QStringList {"l1"});
        QTRY_COMPARE(idsOf(store.activeShippingPool()), QStringList {"s1"});
        store.flushCache();
        QCOMPARE(idsOf(*f.cache->getCodableArray<OrderLineItem>(QStringLiteral("activeOrderItemPool"))),
            QStringList {"l1"});

        // The records are changed and not deleted. A status that no longer fits the pool's query
        // must be enough to take them out of it.
        QVERIFY(f.db->document(QStringLiteral("ORDER/t1/Order/o1")).update({{"status", "completed"}}));
        QVERIFY(
            f.db->document(QStringLiteral("ORDER/t1/Order/o1/LineItems/l1")).update({{"status", "已取消"}}));
        QTRY_VERIFY(store.activeOrderPool().isEmpty());
        QTRY_VERIFY(store.activeOrderItemPool().isEmpty());
        store.flushCache();
        // The emptied pool is written as an empty list. Were the write skipped when nothing is
        // left, o1 would come back from the cache at the next start.
        QCOMPARE(*f.cache->getCodableArray<Order>(QStringLiteral("activeOrderPool")), QList<Order> {});
    }

    void retiredShippingStatusIsMigrated()
    {
        StoreFixture f;
        AppTeam team = makeTeam("t1", {"u1"});
        // "已预报" is the retired status and "运输中" its successor, which this list does not have yet.
        team.preference.shippingStatus = {QStringLiteral("待操作"), QStringLiteral("已预报")};
        // The team is stored in the database and also set in the store, since the migration
        // changes the list in both.
        f.put(QStringLiteral("TEAM/t1"), team);
        f.put(QStringLiteral("SHIPPING/t1/Shipping/s1"), makeShipping("s1", "已预报"));
        f.put(QStringLiteral("SHIPPING/t1/Shipping/s2"), makeShipping("s2", "保留"));
        FirestoreManager &store = f.makeStore();
        store.team()->setTeam(team);
        store.startListener(QStringLiteral("shippingList"));
        // The pool comes in the order of its status filter; which comes first does not matter here.
        const auto sortedIdStatus = [&] {
            QStringList list = idStatus(store.activeShippingPool());
            list.sort();
            return list;
        };
        // s1 has the retired status and is moved to its successor; s2 has a current one and must
        // come through untouched.
        QTRY_COMPARE(sortedIdStatus(), (QStringList {"s1:运输中", "s2:保留"}));
        // The team's own statuses stay; the missing successor joins them after "待操作".
        const QStringList expected {
            QStringLiteral("待操作"), QStringLiteral("运输中"), QStringLiteral("已预报")};
        // Compared without waiting: by the time the pool shows the migrated record, the team's
        // list and its document must already have the new status.
        QCOMPARE(store.team()->team().preference.shippingStatus, expected);
        const auto stored = f.db->document(QStringLiteral("TEAM/t1")).get();
        QCOMPARE(stored->get(QStringLiteral("preference.shippingStatus")).toArray(),
            QJsonArray::fromStringList(expected));
    }

    void signInStartUp_data()
    {
        QTest::addColumn<QString>("userTeamId");
        QTest::addColumn<bool>("teamExists");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("teamId");
        QTest::addColumn<bool>("listeners");
        QTest::newRow("member of a team") << "t1" << true << true << "t1" << true;
        // A person without a team is a normal state and stays signed in, without listeners. In the
        // next row the person names a team that does not exist, and that ends in a log-out.
        QTest::newRow("no team yet stays signed in") << "" << false << true << "" << false;
        QTest::newRow("team that cannot be found logs out") << "gone" << false << false << "" << false;
    }
    void signInStartUp()
    {
        QFETCH(QString, userTeamId);
        QFETCH(bool, teamExists);
        QFETCH(bool, signedIn);
        QFETCH(QString, teamId);
        QFETCH(bool, listeners);
        StoreFixture f;
        f.put(QStringLiteral("USER/u1"), makeUser("u1", userTeamId));
        if (teamExists) f.put(QStringLiteral("TEAM/t1"), makeTeam("t1", {"u1"}));
        FirestoreManager &store = f.makeStore();
        // The three areas are attached before start(), so that the team the sign-in loads reaches
        // them too; their team ids are compared at the end.
        FinanceData finance(store);
        ProductsData products(store, *finance.model());
        ClientsData clientBook(store);
        store.start();
        QCoreApplication::processEvents(); // the signed-out report of the start

        // Created after the start has settled, so the two signals counted below belong to the
        // sign-in alone.
        QSignalSpy initializing(&store, &FirestoreManager::initializingStateChanged);
        f.auth.signInAs({QStringLiteral("u1"), QStringLiteral("u1@example.org")});
        QTRY_VERIFY(!store.loginInProgress());
        testsupport::processPostedEvents(); // a log-out resets on the next turn
        QCOMPARE(initializing.count(), 2); // up during the loads, down after them
        QVERIFY(!store.initializingState());
        QCOMPARE(store.user()->isLoggedIn(), signedIn);
        QCOMPARE(store.team()->team().id, teamId);
        QCOMPARE(store.activeOrderPoolListener().has_value(), listeners);
        QCOMPARE(store.activeLineItemPoolListener().has_value(), listeners);
        QCOMPARE(store.activeShippingPoolListener().has_value(), listeners);
        if (listeners) {
            QCOMPARE(products.product()->team().id, teamId);
            QCOMPARE(products.brand()->team().id, teamId);
            QCOMPARE(clientBook.model().team().id, teamId);
            QCOMPARE(finance.model()->team().id, teamId);
            // This is the entry the next start restores from, so a completed sign-in has to leave
            // it in the cache.
            QCOMPARE(f.cache->getCodable<AppUser>(QStringLiteral("savedUserInfo"))->id, QStringLiteral("u1"));
        }
    }

    // A team joined, changed or left while the program runs: the pools and every area's lists
    // follow at once, nothing of the team before stays, and later writes of the new team arrive.
    void teamChangedWhileRunning_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("joins a team") << ""
                                      << "t1";
        QTest::newRow("moves to another team") << "t2"
                                               << "t1";
        QTest::newRow("taken off the team") << "t2"
                                            << "";
    }
    void teamChangedWhileRunning()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        StoreFixture f;
        const auto putTeam = [&](const QString &teamId, const QStringList &members) {
            f.put(docpath::team(teamId), makeTeam(teamId, members));
        };
        // Both teams exist in each row with their own client and order, named after the team. A
        // list that mixes the two, or keeps the old one, then shows in the ids.
        for (const QString &teamId : {QStringLiteral("t1"), QStringLiteral("t2")}) {
            putTeam(teamId, teamId == before ? QStringList {"lead", "u1"} : QStringList {"lead"});
            Client client;
            client.id = QStringLiteral("c-") + teamId;
            f.put(docpath::client(teamId, client.id), client);
            // "pending" belongs in the active pool just as "active" does in the tests above.
            f.put(docpath::order(teamId, QStringLiteral("o-") + teamId), makeOrder("o-" + teamId, "pending"));
        }
        f.put(QStringLiteral("USER/u1"), makeUser("u1", before));
        FirestoreManager &store = f.makeStore();
        FinanceData finance(store);
        ProductsData products(store, *finance.model());
        ClientsData clientBook(store);
        store.start();
        f.auth.signInAs({QStringLiteral("u1"), QStringLiteral("u1@example.org")});
        QTRY_VERIFY(!store.loginInProgress());
        testsupport::processPostedEvents();
        QVERIFY(store.user()->isLoggedIn());
        // The old team's list has to be on screen first; otherwise its absence later could not
        // show that it was removed.
        if (!before.isEmpty())
            QTRY_COMPARE(idsOf(clientBook.model().clientList()), QStringList {"c-" + before});

        QSignalSpy ready(&store, &FirestoreManager::teamReady);
        // What the leaders write: the person leaves one list and joins the other.
        if (!before.isEmpty()) putTeam(before, {"lead"});
        // The member lists are changed before the user's own document. When the new team id
        // arrives, the new team already has the person as a member and the old one no longer does.
        if (!after.isEmpty()) putTeam(after, {"lead", "u1"});
        f.put(QStringLiteral("USER/u1"), makeUser("u1", after));
        QTRY_COMPARE(store.team()->team().id, after);
        const QStringList shown = after.isEmpty() ? QStringList() : QStringList {"c-" + after};
        QTRY_COMPARE(idsOf(clientBook.model().clientList()), shown);
        QTRY_COMPARE(
            idsOf(store.activeOrderPool()), after.isEmpty() ? QStringList() : QStringList {"o-" + after});
        // Joining or moving announces one ready team, and leaving announces none. The spy was made
        // after the sign-in, so the first team is not counted.
        QCOMPARE(ready.count(), after.isEmpty() ? 0 : 1);
        QCOMPARE(store.activeOrderPoolListener().has_value(), !after.isEmpty());
        if (after.isEmpty()) return;
        QCOMPARE(products.brand()->team().id, after);
        QCOMPARE(finance.model()->team().id, after);
        // A client written after the change tests the new listener itself: the list above could
        // have come from a single load, this one has to be followed.
        Client later;
        later.id = QStringLiteral("c-later");
        later.clientId = 99; // listed first
        f.put(docpath::client(after, later.id), later);
        QTRY_COMPARE(idsOf(clientBook.model().clientList()), QStringList({"c-later", "c-" + after}));
    }

    void signOutThenSignInAgain()
    {
        StoreFixture f;
        f.put(QStringLiteral("USER/u1"), makeUser("u1", "t1"));
        f.put(QStringLiteral("TEAM/t1"), makeTeam("t1", {"u1"}));
        FirestoreManager &store = f.makeStore();
        store.start();
        f.auth.signInAs({QStringLiteral("u1"), {}});
        QTRY_COMPARE(store.team()->team().id, QStringLiteral("t1"));
        QTRY_VERIFY(!store.loginInProgress());
        // Signs out at the sign-in service and not through the store's logOut(). The store must
        // notice by its listener and reset itself.
        QVERIFY(f.auth.signOut());
        QTRY_VERIFY(!store.user()->isLoggedIn());
        QVERIFY(!store.activeOrderPoolListener());
        f.auth.signInAs({QStringLiteral("u1"), {}});
        QTRY_COMPARE(store.team()->team().id, QStringLiteral("t1"));
        QTRY_VERIFY(store.activeOrderPoolListener().has_value());
        // The one listener installed by start() outlives the sign-out. That is how the second
        // sign-in is heard, and the restart must not add another.
        QCOMPARE(f.auth.stateListenerCount(), 1);
    }

    // The start finds nobody and queues a log-out; a sign-in before it runs must survive it.
    void signInRightAfterStartStays()
    {
        StoreFixture f;
        f.put(QStringLiteral("USER/u1"), makeUser("u1", "t1"));
        f.put(QStringLiteral("TEAM/t1"), makeTeam("t1", {"u1"}));
        FirestoreManager &store = f.makeStore();
        store.start();
        // Nothing runs the event loop between the start and this line, so the log-out queued by
        // the start is still waiting when the person signs in.
        f.auth.signInAs({QStringLiteral("u1"), {}});
        QTRY_COMPARE(store.team()->team().id, QStringLiteral("t1"));
        testsupport::processPostedEvents(); // the queued log-out has had its turn
        QVERIFY(f.auth.currentUser().has_value());
        QCOMPARE(store.user()->currentUser().id, QStringLiteral("u1"));
        // The team listener is checked as well as the user: a late log-out could leave the names
        // in place and still stop the updates.
        QVERIFY(store.team()->hasTeamListener());
    }

    void logOutResets()
    {
        StoreFixture f;
        FirestoreManager &store = f.makeStore();
        FinanceData finance(store);
        ClientsData clientBook(store);
        // The keys come from the cache's own list, so a key added there is covered here without a
        // change to the test.
        for (const QString &key : LocalCache::logOutKeys())
            f.settings->setValue(key, QStringLiteral("x"));
        for (const char *key : {"networkMode", "networkWarning", "lastUsedRate", "savedUserInfo"})
            f.settings->setValue(QString::fromLatin1(key), QStringLiteral("kept"));
        QVERIFY(QCoro::waitFor(f.keychain.write(QStringLiteral("token"), "secret")));
        // The demo fills the pools, clients and finance figures in one step. Without it the empty
        // lists checked after the log-out would have been empty all along.
        store.enterDemoMode();
        store.setOrderListItems({makeItem("l9", "demo", "待采购")});
        store.setOrderListFilter(QStringLiteral("所有订单"));
        store.setOrderNavigator(QStringLiteral("1"));
        // A real team is needed for the order listener, which does not start in the demo.
        store.team()->setTeam(makeTeam("t1", {"u1"}));
        store.startListener(QStringLiteral("orderList"));
        const auto orders = *store.activeOrderPoolListener();

        store.logOut();
        // The listener is stopped before logOut() returns, so no late snapshot can fill the pools
        // again. The rest of the reset is awaited, as it comes on a later turn.
        QVERIFY(!orders.isActive());
        QVERIFY(!store.activeOrderPoolListener());
        QTRY_VERIFY(!store.user()->isLoggedIn());
        QTRY_VERIFY(!f.settings->contains(QStringLiteral("team")));
        QCOMPARE(store.team()->team(), AppTeam {});
        QVERIFY(store.activeOrderPool().isEmpty() && store.activeOrderItemPool().isEmpty());
        QVERIFY(store.activeShippingPool().isEmpty() && clientBook.model().clientList().isEmpty());
        QVERIFY(finance.model()->financeData().isEmpty() && finance.model()->transactionList().isEmpty());
        QCOMPARE(store.orderNavigator(), std::nullopt);
        for (const QString &key : LocalCache::logOutKeys())
            QVERIFY2(!f.settings->contains(key), qPrintable(key));
        // The sign-out removed the saved user; the rest survives.
        QVERIFY(!f.settings->contains(QStringLiteral("savedUserInfo")));
        for (const char *key : {"networkMode", "networkWarning", "lastUsedRate"})
            QVERIFY(f.settings->contains(QString::fromLatin1(key)));
        QTRY_VERIFY(!f.keychain.entries().contains(QStringLiteral("token")));
        // The order list being shown and its filter are left as they were by a log-out, unlike the
        // pools and the navigator.
        QCOMPARE(idsOf(store.orderListItems()), QStringList {"l9"});
        QCOMPARE(store.orderListFilter(), QStringLiteral("所有订单"));
    }

    void failedSignOutKeepsSavedUser()
    {
        StoreFixture f;
        FirestoreManager &store = f.makeStore();
        f.cache->setCodable(QStringLiteral("savedUserInfo"), makeUser("u1", "t1"));
        f.settings->setValue(QStringLiteral("team"), QStringLiteral("x"));
        // Just the next sign-out is made to fail. The log-out still clears the team and the user
        // in memory, but the saved user stays, since its removal goes with a sign-out that
        // succeeded.
        f.auth.failNextSignOut(Error {ErrorCode::Unavailable, QStringLiteral("no")});
        store.logOut();
        QTRY_VERIFY(!f.settings->contains(QStringLiteral("team")) && !store.user()->isLoggedIn());
        QVERIFY(f.settings->contains(QStringLiteral("savedUserInfo")));
    }

    void demoEntry()
    {
        StoreFixture f;
        FirestoreManager &store = f.makeStore();
        FinanceData finance(store);
        ProductsData products(store, *finance.model());
        ClientsData clientBook(store);
        // start() is not called: the demo has to work without a sign-in, from the sample data
        // alone.
        store.enterDemoMode();
        QCOMPARE(store.user()->currentUser().id, QStringLiteral("demo"));
        QCOMPARE(store.team()->team().id, QStringLiteral("demo"));
        QCOMPARE(store.activeOrderPool(), DemoData::orders());
        QCOMPARE(store.activeOrderItemPool(), DemoData::lineItems());
        QCOMPARE(store.activeShippingPool(), QList<Shipping> {DemoData::shipping()});
        QCOMPARE(clientBook.model().clientList(), DemoData::clients());
        QCOMPARE(finance.model()->financeData().value(u"2022"), DemoData::financeData().value(u"2022"));
        QCOMPARE(idsOf(finance.model()->transactionList()), (QStringList {"1", "2", "3", "4", "5"}));
        // The demo's figures count its own ledger, in the month the store's clock is in.
        Decimal income;
        // The expected sums are added up from the ledger entries here, so the monthly summary is
        // checked against the entries and not against a fixed number.
        Decimal expense;
        for (const Transaction &entry : finance.model()->transactionList()) {
            QCOMPARE(entry.fisycalMonth, fiscalMonthString(store.now()));
            (entry.isExpense ? expense : income) += entry.amount;
        }
        const MonthlyFisycalSummary month = finance.model()->monthlySummary(fiscalMonthString(store.now()));
        QCOMPARE(month.income, income);
        QCOMPARE(month.expense, expense);
        QVERIFY(!products.brand()->brandList().isEmpty());
        store.startListener(QStringLiteral("orderList"));
        QVERIFY(!store.activeOrderPoolListener());
        // The demo may not write to the settings or the keychain; otherwise a later real start
        // would find its user, team or lists.
        QVERIFY(f.settings->allKeys().isEmpty());
        QVERIFY(f.keychain.entries().isEmpty());
    }

    void versionGateReadsTheReleaseDocument_data()
    {
        QTest::addColumn<QJsonObject>("release");
        QTest::addColumn<bool>("newVersion");
        QTest::addColumn<bool>("force");
        QTest::newRow("no release document") << QJsonObject() << false << false;
        // The rows compare against 2.25, this release's number: 2.3 and 2.26 are newer, 2.25
        // itself is not.
        QTest::newRow("newer and forced")
            << QJsonObject {{"macOS", 2.3}, {"forceUpdateMac", true}} << true << true;
        QTest::newRow("newer, not forced") << QJsonObject {{"macOS", 2.26}} << true << false;
        // The document asks for a forced update, but the version is the one running. Force counts
        // just together with a newer version, or people who are up to date would be locked out.
        QTest::newRow("this release")
            << QJsonObject {{"macOS", 2.25}, {"forceUpdateMac", true}} << false << false;
    }
    void versionGateReadsTheReleaseDocument()
    {
        QFETCH(QJsonObject, release);
        QFETCH(bool, newVersion);
        QFETCH(bool, force);
        StoreFixture f;
        if (!release.isEmpty()) f.putRaw(QStringLiteral("GLOBALS/Client"), release);
        FirestoreManager &store = f.makeStore();
        store.start();
        QTRY_COMPARE(store.newAppVersionAvalible(), newVersion);
        QCOMPARE(store.forceUpdate(), force);
    }

    // A start whose connection comes up only after the store started (a person's own login, a server
    // away at first) reads the release document from the server once it answers: the check is neither
    // skipped for the run nor left to what the copy kept.
    void versionGateWaitsForTheServer_data()
    {
        QTest::addColumn<bool>("keptBefore");
        QTest::newRow("never read before") << false;
        QTest::newRow("an older copy kept") << true;
    }
    void versionGateWaitsForTheServer()
    {
        QFETCH(bool, keptBefore);
        StoreFixture f;
        auto inner = docdb::SqliteBackend::open(QStringLiteral(":memory:"));
        QVERIFY(inner);
        auto faulty = std::make_unique<testsupport::FaultyBackend>(std::move(*inner));
        // The database takes over ownership of the backend below. This plain pointer is kept to
        // steer it and is valid as long as the fixture keeps that database.
        testsupport::FaultyBackend *server = faulty.get();
        f.db = std::make_unique<docdb::Database>(std::move(faulty));
        // What the copy answers from until the server is reached: the release as it was, or nothing.
        server->server = true;
        server->servingFromCache = true;
        if (keptBefore)
            f.putRaw(QStringLiteral("GLOBALS/Client"), QJsonObject {{"macOS", 2.25}});
        else
            server->reachable = false;
        FirestoreManager &store = f.makeStore();
        store.start();
        testsupport::processPostedEvents();
        // Whether the copy holds 2.25 or nothing at all, there is no newer version to announce
        // yet. This also makes sure the result below comes from the later answer.
        QVERIFY(!store.newAppVersionAvalible());

        server->reachable = true;
        f.putRaw(QStringLiteral("GLOBALS/Client"), QJsonObject {{"macOS", 2.3}, {"forceUpdateMac", true}});
        server->servingFromCache = false;
        // Comes last: the new document is stored and answers no longer count as coming from the
        // copy, so a read set off by the reconnection finds 2.3.
        server->setReachable(true);
        QTRY_VERIFY(store.forceUpdate());
        QVERIFY(store.newAppVersionAvalible());
    }

    void teamSchemaCheck_data()
    {
        QTest::addColumn<double>("version");
        QTest::addColumn<QStringList>("repairs");
        QTest::addColumn<double>("stored");
        QTest::addColumn<bool>("repairFinishes");
        QTest::newRow("old layout is repaired") << 2.23 << QStringList {"meta"} << 2.25 << true;
        QTest::newRow("a repair that stops keeps the old version")
            << 2.23 << QStringList {"meta"} << 2.23 << false;
        QTest::newRow("current layout") << 2.25 << QStringList {} << 2.25 << true;
        // The repair is for layouts before 2.24: 2.23 is repaired and lifted to 2.25, while 2.24
        // gets no repair and keeps its number.
        QTest::newRow("2.24 is left alone") << 2.24 << QStringList {} << 2.24 << true;
    }
    void teamSchemaCheck()
    {
        QFETCH(double, version);
        QFETCH(QStringList, repairs);
        QFETCH(double, stored);
        QFETCH(bool, repairFinishes);
        StoreFixture f;
        // Decides whether the repair reports that it finished. The version is raised after a
        // finished repair; after one that stopped, 2.23 stays and still marks the team as
        // unrepaired.
        f.repair.documentsRepaired = repairFinishes;
        AppTeam team = makeTeam("t1", {"u1"});
        team.teamVersion = version;
        f.put(QStringLiteral("TEAM/t1"), team);
        FirestoreManager &store = f.makeStore();
        store.team()->setTeam(team);
        store.checkTeamSchemaVersion();
        QTRY_COMPARE(f.repair.repairedKeys, repairs);
        testsupport::processPostedEvents();
        // The number in memory and the one in the database are both compared, so that neither can
        // move ahead of the other.
        QCOMPARE(store.team()->team().teamVersion, stored);
        QCOMPARE(
            f.db->document(QStringLiteral("TEAM/t1")).get()->get(QStringLiteral("teamVersion")).toDouble(),
            stored);
    }

    void teamSchemaStaysOldWithoutRepair()
    {
        StoreFixture f;
        AppTeam team = makeTeam("t1", {"u1"});
        team.teamVersion = 2.23;
        f.put(QStringLiteral("TEAM/t1"), team);
        // The options are put together by hand because this store has to run without a repair
        // object, which the fixture's context otherwise brings along.
        FirestoreManager::Options options;
        options.context = f.context();
        options.context.repair = nullptr;
        FirestoreManager store(options);
        store.team()->setTeam(team);
        // With nobody to repair the documents, the check must leave 2.23 in place: raising it
        // would mark an old layout as current.
        store.checkTeamSchemaVersion();
        testsupport::processPostedEvents();
        QCOMPARE(store.team()->team().teamVersion, 2.23);
        QCOMPARE(
            f.db->document(QStringLiteral("TEAM/t1")).get()->get(QStringLiteral("teamVersion")).toDouble(),
            2.23);
    }

    void jpegForUpload()
    {
        StoreFixture f;
        FirestoreManager &store = f.makeStore();
        // A loading toast does not go away by itself. A picture that cannot be encoded ends the
        // upload before it begins, so the failing call has to take the toast down.
        store.setToast(ToastState::loading, QStringLiteral("上传中"), QString());
        QVERIFY(!store.jpegDataForUpload(QImage(), 1800));
        QCOMPARE(store.showToast(), Toast {});

        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        const auto scaled = store.jpegDataForUpload(picture, 200);
        QVERIFY(scaled);
        // 400 by 300 with a limit of 200 is halved to 200 by 150, so the proportions are kept. The
        // data is decoded again to measure the picture that would really be sent.
        QCOMPARE(QImage::fromData(*scaled).size(), QSize(200, 150));
        // A limit of 0 means no scaling, not an empty picture.
        const auto ownSize = store.jpegDataForUpload(picture, 0);
        QCOMPARE(QImage::fromData(*ownSize).size(), QSize(400, 300));
    }

    // Into the local object folder the progress is told at once, before the upload ends: once every
    // toast it raised is in, none is left up for the user's picture.
    void localPictureUploadsLeaveNoLoadingToast()
    {
        StoreFixture f;
        FirestoreManager &store = f.makeStore();
        // The user and the team are set directly, so the upload has both without going through a
        // sign-in.
        store.user()->setCurrentUser(makeUser(QStringLiteral("u1"), QStringLiteral("t1")));
        store.team()->setTeam(makeTeam(QStringLiteral("t1"), {QStringLiteral("u1")}));
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QList<Toast> shown;
        // Records each state the toast goes through and not just the last, so that a loading toast
        // arriving after the final one would show.
        connect(&store, &FirestoreManager::showToastChanged, this, [&] { shown << store.showToast(); });

        QVERIFY(QCoro::waitFor(store.uploadAvatar(QStringLiteral("u1"), picture)));
        testsupport::processPostedEvents();
        // More than one change means that a toast was raised and then replaced or removed. It also
        // makes sure that last() has something to read.
        QVERIFY(shown.size() > 1);
        QCOMPARE(shown.last(), Toast {});
    }
};

VEMOR_TEST_MAIN(TestFirestoreManager)

} // namespace tst_firestoremanager

#include "tst_firestoremanager.moc"
