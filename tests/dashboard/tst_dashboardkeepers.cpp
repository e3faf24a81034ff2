/*
 * Compares two incrementally kept results, the deposit pool and the alert counts, with a full
 * recount by depositPool and productiveAlertCounts over the same rows. In the random tests, writes
 * go to an in-memory document database, reach a listening RecordListModel as snapshots, and from
 * there the keeper. Each step therefore has to write, let the event loop deliver, and only then
 * compare. The expected value is taken from the model's rows, not from the test's own hashes,
 * which serve to pick and edit records. Fixed seeds drive the random choices.
 */
#include "dashboard/data/alertcountkeeper.h"
#include "dashboard/data/dashboardalerts.h"
#include "dashboard/data/depositpoolkeeper.h"
#include "model/docpaths.h"
#include "platform/docdb/docdb.h"
#include "support/testmain.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <limits>

namespace tst_dashboardkeepers {

namespace {

const QString kTeam = QStringLiteral("t1");

// With summary false, clientDepositSummary stays unset, which is a different case from a summary
// holding two zeros. The document id comes from n as well, so changing clientId later leaves the
// client at the same path.
Client makeClient(int n, qint64 cash, qint64 storeCredit, bool summary = true)
{
    Client client;
    client.id = QStringLiteral("c%1").arg(n);
    client.clientId = n;
    client.name = QStringLiteral("客户 %1").arg(n);
    client.active = true;
    if (summary) client.clientDepositSummary = ClientDepositSummary {cash, storeCredit};
    return client;
}

// The items are spread over five orders, o0 to o4, and the order is part of the document path.
// That is why the test reads them back with a collection group query rather than from one
// collection.
OrderLineItem makeItem(int n, const QString &status, qint64 timeStamp)
{
    OrderLineItem item;
    item.id = QStringLiteral("li%1").arg(n);
    item.bindOrder = QStringLiteral("o%1").arg(n % 5);
    item.teamId = kTeam;
    item.status = status;
    item.timeStamp = timeStamp;
    return item;
}

Shipping makeShipping(int n, bool shared)
{
    Shipping shipping;
    shipping.id = QStringLiteral("s%1").arg(n);
    shipping.sharedCostComplete = shared;
    return shipping;
}

// Runs the event loop until the lists have taken every pending snapshot.
void settle()
{
    // Several rounds are run because handling one event may post another that the first round does
    // not reach. Nothing here waits for a condition, so a delivery needing more rounds would show
    // up as a failed comparison.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// The dashboard's figures over the live lists, kept as the lists change, always equal to the same
// figures worked out from the whole lists.
class TestDashboardKeepers : public QObject {
    Q_OBJECT

    std::unique_ptr<docdb::Database> m_db;

    // The filter on active means that clearing the flag takes a client out of the model's rows
    // while its document still exists, and setting it again brings the row back.
    docdb::Query book() const
    {
        // In number order, so a changed number moves its row.
        return m_db->collection(docpath::clients(kTeam))
            .whereEqualTo(QStringLiteral("active"), true)
            .orderBy(QStringLiteral("clientId"), docdb::Query::Descending);
    }
    // Setting the document under the same id replaces the stored client, so this serves for both
    // adding and changing. It returns void because QVERIFY leaves the enclosing function with a
    // plain return.
    void putClient(const Client &client)
    {
        QVERIFY(m_db->document(docpath::clients(kTeam) + u'/' + client.id).set(toJson(client)));
    }

private Q_SLOTS:
    // Qt Test calls init and cleanup around each data row as well as each test function, so no row
    // sees documents left by another.
    void init() { m_db = docdb::Database::openInMemory().value(); }
    void cleanup() { m_db.reset(); }

    // Random clients come, change (their stored value, another field, their number, leaving the
    // book) and go; after each step the kept pool is the pool of the rows, and it told its change
    // exactly when the pool moved.
    void depositPoolFollowsTheBook_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("initial");
        QTest::newRow("empty book") << 1u << 0;
        QTest::newRow("a few clients") << 2u << 8;
        QTest::newRow("a larger book") << 3u << 200;
    }
    void depositPoolFollowsTheBook()
    {
        QFETCH(quint32, seed);
        QFETCH(int, initial);
        QRandomGenerator random(seed);
        const auto amount = [&random] { return qint64(random.bounded(5)) * 100 - 100; }; // -100 .. 300
        QHash<int, Client> clients;
        for (int n = 0; n < initial; ++n) {
            clients.insert(n, makeClient(n, amount(), amount(), random.bounded(4) != 0));
            putClient(clients[n]);
        }
        RecordListModel<Client> model;
        model.listen(book());
        QTRY_VERIFY(model.loaded());
        // The keeper is built after the model has loaded, so it has to count the rows already
        // there and not just later changes. The comparison below checks this before the first
        // step.
        DepositPoolKeeper keeper(model);
        QSignalSpy told(&keeper, &DepositPoolKeeper::changed);
        QCOMPARE(keeper.pool(), depositPool(model.records()));

        int next = initial;
        for (int step = 0; step < 150; ++step) {
            const DepositPool before = keeper.pool();
            const qsizetype toldBefore = told.size();
            const QList<int> keys = clients.keys();
            // With no clients left, n is -1, which forces the adding branch below whatever the
            // action drawn. Otherwise actions 0 and 1 add, 2 to 7 change and 8 and 9 remove.
            const int n = keys.isEmpty() ? -1 : keys.at(random.bounded(int(keys.size())));
            const int action = random.bounded(10);
            if (action < 2 || n < 0) {
                clients.insert(next, makeClient(next, amount(), amount(), random.bounded(4) != 0));
                putClient(clients[next]);
                ++next;
            } else if (action < 8) {
                Client &client = clients[n];
                switch (random.bounded(5)) {
                case 0:
                    client.clientDepositSummary = ClientDepositSummary {amount(), amount()};
                    break;
                case 1:
                    client.clientDepositSummary.reset();
                    break;
                case 2:
                    // The new number moves the row in the descending order without touching any
                    // amount, so the pool must stay the same. The key n in the hash does not
                    // follow the new number.
                    client.clientId = 1000 + random.bounded(50);
                    break;
                case 3:
                    client.active = !client.active;
                    break;
                default:
                    client.note = QStringLiteral("step %1").arg(step);
                }
                putClient(client);
            } else {
                QVERIFY(m_db->document(docpath::clients(kTeam) + u'/' + clients[n].id).remove());
                clients.remove(n);
            }
            settle();
            QCOMPARE(keeper.pool(), depositPool(model.records()));
            // Both directions matter: a moved pool must be announced, and an unmoved one must stay
            // silent. A new note, or a redrawn summary with the same amounts, belongs to the
            // silent case. More than one signal in a step is accepted.
            QCOMPARE(told.size() > toldBefore, !(keeper.pool() == before));
        }

        // A list replaced whole (a cached book shown) is counted again.
        model.stop();
        // Negative cash is left out instead of being netted: 500, 0 and -5 give 500, not 495, with
        // one client counted as holding cash. Store credit adds up to 0 + 70 + 5 = 75.
        model.setRecords({makeClient(1, 500, 0), makeClient(2, 0, 70), makeClient(3, -5, 5)});
        QCOMPARE(keeper.pool(), (DepositPool {Decimal(500), 1, Decimal(75)}));
    }

    // Sums past the 64-bit range stay exact.
    void depositPoolBeyondSixtyFourBits()
    {
        RecordListModel<Client> model;
        DepositPoolKeeper keeper(model);
        const qint64 most = std::numeric_limits<qint64>::max();
        // Cash is (2^63 - 1) + (2^63 - 1) + 2 = 2^64, the number spelled out below. Store credit
        // is (2^63 - 1) + 1 = 2^63, just one past the largest qint64.
        model.setRecords({makeClient(1, most, most), makeClient(2, most, 1), makeClient(3, 2, 0)});
        QCOMPARE(keeper.pool(), depositPool(model.records()));
        QCOMPARE(keeper.pool().cash.toString(), QStringLiteral("18446744073709551616"));
        // Taking a row away must be exact too: the cash left is 2^63 + 1, still too large for a
        // qint64.
        model.removeById(QStringLiteral("c2"));
        QCOMPARE(keeper.pool(), depositPool(model.records()));
    }

    // Random line items and shipments come, change (their time, their status, their freight) and
    // go; after each step the kept counts are the counts of the pools, at several moments and
    // thresholds, the limits of the 64-bit range among them.
    void alertCountsFollowThePools()
    {
        QRandomGenerator random(11);
        const QStringList statuses {"待采购", "已采购", "已发货"};
        const qint64 now = 1'000'000;
        // Times lie 0 to 19.5 days back in half-day steps, so ages often fall exactly on a
        // whole-day threshold. From 24 steps on, 1,036,800 seconds exceed now and the time stamp
        // is negative.
        const auto time = [&random] { return now - qint64(random.bounded(40)) * 43200; };
        const QString items = QStringLiteral("LineItems");
        const auto itemPath
            = [](const OrderLineItem &item) { return docpath::lineItem(kTeam, item.bindOrder, item.id); };
        const auto shipmentPath
            = [](const Shipping &shipping) { return docpath::shipping(kTeam, shipping.id); };
        QHash<int, OrderLineItem> pool;
        QHash<int, Shipping> shipments;
        for (int n = 0; n < 30; ++n) {
            pool.insert(n, makeItem(n, statuses.at(random.bounded(3)), time()));
            QVERIFY(m_db->document(itemPath(pool[n])).set(toJson(pool[n])));
            shipments.insert(n, makeShipping(n, random.bounded(2) == 0));
            QVERIFY(m_db->document(shipmentPath(shipments[n])).set(toJson(shipments[n])));
        }
        RecordListModel<OrderLineItem> lineItems;
        // Ordering by time makes a changed timeStamp move the row as well as alter it.
        lineItems.listen(m_db->collectionGroup(items).orderBy(QStringLiteral("timeStamp")));
        RecordListModel<Shipping> shipping;
        shipping.listen(m_db->collection(docpath::shippings(kTeam)));
        QTRY_VERIFY(lineItems.loaded() && shipping.loaded());
        AlertCountKeeper keeper(lineItems, shipping);

        // The result is a bool because the QTest macros return without a value and cannot be used
        // in a lambda that returns one. The caller does the verifying.
        const auto agree = [&] {
            for (const qint64 days : {qint64(0), qint64(3), qint64(10), std::numeric_limits<qint64>::max()}) {
                // The moments run forward five days and then back to the minimum, so the keeper
                // may not assume that time only advances between calls. Subtracting a threshold
                // from the minimum would overflow, as would turning the largest day count into
                // seconds.
                for (const qint64 at : {now, now + 86400 * 5, std::numeric_limits<qint64>::min()}) {
                    IndexMoudulePref pref;
                    pref.overdueOrderOn = pref.overdueOrderPurchaseOn = pref.shareShipFeeOn = true;
                    pref.overdueOrderDay = days;
                    pref.overueOrderPurchaseDay = days / 2;
                    const ProductiveAlertCounts expected
                        = productiveAlertCounts(pref, lineItems.records(), shipping.records(), at);
                    if (!(keeper.counts(pref, at) == expected)) return false;
                    // Only the purchase alert stays on, which shows that each switch acts on its
                    // own figure and that the keeper follows changed preferences without any
                    // change in the lists.
                    pref.overdueOrderOn = pref.shareShipFeeOn = false;
                    if (!(keeper.counts(pref, at)
                            == productiveAlertCounts(pref, lineItems.records(), shipping.records(), at)))
                        return false;
                }
            }
            return true;
        };
        QVERIFY(agree());

        int next = 30;
        for (int step = 0; step < 120; ++step) {
            // The number drawn may belong to records already removed, hence the contains checks
            // further down. Such a step writes nothing, but the counts are still compared.
            const int n = random.bounded(next);
            const int action = random.bounded(10);
            if (action < 2) {
                pool.insert(next, makeItem(next, statuses.at(random.bounded(3)), time()));
                QVERIFY(m_db->document(itemPath(pool[next])).set(toJson(pool[next])));
                shipments.insert(next, makeShipping(next, false));
                QVERIFY(m_db->document(shipmentPath(shipments[next])).set(toJson(shipments[next])));
                ++next;
            } else if (action < 8) {
                if (pool.contains(n)) {
                    OrderLineItem &item = pool[n];
                    if (random.bounded(2) == 0)
                        item.timeStamp = time();
                    else
                        item.status = statuses.at(random.bounded(3));
                    QVERIFY(m_db->document(itemPath(item)).set(toJson(item)));
                }
                if (shipments.contains(n)) {
                    shipments[n].sharedCostComplete = !shipments[n].sharedCostComplete;
                    QVERIFY(m_db->document(shipmentPath(shipments[n])).set(toJson(shipments[n])));
                }
            } else {
                // take removes the record from the hash and returns it, so its path can still be
                // built, including the order an item belongs to.
                if (pool.contains(n)) QVERIFY(m_db->document(itemPath(pool.take(n))).remove());
                if (shipments.contains(n)) QVERIFY(m_db->document(shipmentPath(shipments.take(n))).remove());
            }
            settle();
            QVERIFY2(agree(), qPrintable(QStringLiteral("step %1").arg(step)));
        }

        // Pools replaced whole (the demo, a log-out) are counted again.
        lineItems.stop();
        shipping.stop();
        // At now this 30-day-old waiting item is past the thresholds of 0, 3 and 10 days, so
        // counts left over from the old pools would show. The emptied shipment list must bring its
        // count down to zero.
        lineItems.setRecords({makeItem(1, statuses.at(0), now - 86400 * 30)});
        shipping.setRecords({});
        QVERIFY(agree());
    }
};

VEMOR_TEST_GUILESS_MAIN(TestDashboardKeepers)

} // namespace tst_dashboardkeepers

#include "tst_dashboardkeepers.moc"
