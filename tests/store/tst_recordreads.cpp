/*
 * Checks two ways of fetching records by id against a fixture database: a batch read of line items
 * and the lookup of a single order. The batch test stores 1100 items, among them an undecodable
 * one in its last row, adds another team's item, then compares the ids found and whether a failure
 * was kept. The order test takes one store through its cases in turn, and its steps build on each
 * other: the stored order is read before a pool exists, then the pool is set, then come ids that
 * yield an empty order.
 */
#include "model/docpaths.h"
#include "store/indexes.h"
#include "store/recordreads.h"
#include "store/teammodel.h"
#include "storefixture.h"
#include "support/testmain.h"

#include <QTest>

namespace tst_recordreads {

namespace {

// More than one read by id takes (kIdReadChunk).
constexpr int kStored = 1100;

// Pads to four digits, so 12 gives "l0012" and text order equals number order up to 9999. The
// sorted ids in lineItemsInChunks can therefore be compared with lists built by counting.
QString itemId(int n)
{
    return QStringLiteral("l%1").arg(n, 4, 10, QLatin1Char('0'));
}

} // namespace

// The reads by id the areas share: one in-filter query per chunk of ids, each record once, and a
// document that does not decode costs only itself.
class TestRecordReads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lineItemsInChunks_data()
    {
        QTest::addColumn<QStringList>("ids");
        // -1 means no bad item, since the loop that stores them counts from 0.
        QTest::addColumn<int>("badItem");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("fails");
        QStringList all;
        for (int n = 0; n < kStored; ++n)
            all << itemId(n);
        QTest::newRow("none") << QStringList() << -1 << QStringList() << false;
        QTest::newRow("a few") << all.mid(0, 10) << -1 << all.mid(0, 10) << false;
        QTest::newRow("more than one read takes") << all << -1 << all << false;
        QTest::newRow("repeated, empty and unknown ids")
            << (all.mid(0, 10) + all.mid(0, 3) + QStringList {QString(), QStringLiteral("nope")}) << -1
            << all.mid(0, 10) << false;
        // Only the document that does not decode is lost; the failure is kept.
        QTest::newRow("a bad document among them") << all << 12 << (all.mid(0, 12) + all.mid(13)) << true;
    }
    void lineItemsInChunks()
    {
        QFETCH(QStringList, ids);
        QFETCH(int, badItem);
        QFETCH(QStringList, expected);
        QFETCH(bool, fails);
        StoreFixture f;
        QVERIFY(f.db->applyIndexes(programIndexes()));
        for (int n = 0; n < kStored; ++n) {
            // Items go round three parent orders (item 4 lands in o1), so ids asked for together
            // lie under different paths.
            const QString orderId = QStringLiteral("o%1").arg(n % 3);
            const QString path = docpath::lineItem(QStringLiteral("t1"), orderId, itemId(n));
            if (n == badItem) {
                // The text in qty is what keeps this one from decoding; its id and team still
                // match the request.
                f.putRaw(path, QJsonObject {{"id", itemId(n)}, {"teamId", "t1"}, {"qty", "many"}});
                continue;
            }
            OrderLineItem item;
            item.id = itemId(n);
            item.teamId = QStringLiteral("t1");
            item.bindOrder = orderId;
            f.put(path, item);
        }
        // Another team's line item of the same id is not read (it would not decode either).
        f.putRaw(docpath::lineItem(QStringLiteral("t2"), QStringLiteral("o0"), itemId(0)),
            QJsonObject {{"id", itemId(0)}, {"teamId", "t2"}});

        const ChunkedRecords<OrderLineItem> read = readLineItemsByIds(*f.db, QStringLiteral("t1"), ids);
        QStringList found;
        for (const OrderLineItem &item : read.records)
            found << item.id;
        // The order of the records is not checked, but sorting keeps duplicates, so an id read
        // twice still fails the comparison.
        found.sort();
        QCOMPARE(found, expected);
        QCOMPARE(read.failure.has_value(), fails);
    }

    void parentOrderFromThePoolOrTheDatabase()
    {
        StoreFixture f;
        FirestoreManager &store = f.makeStore();
        store.team()->setTeam(makeTeam("t1", {"u1"}));
        Order order;
        order.id = QStringLiteral("o1");
        order.orderNumber = QStringLiteral("N1");
        f.put(docpath::order(QStringLiteral("t1"), order.id), order);
        QCOMPARE(readParentOrder(store, order.id), order);
        // The open pool's copy wins over the stored one.
        Order pooled = order;
        pooled.orderNumber = QStringLiteral("pooled");
        store.setActiveOrderPool({pooled});
        QCOMPARE(readParentOrder(store, order.id).orderNumber, QStringLiteral("pooled"));
        QCOMPARE(readParentOrder(store, QString()), Order {});
        // Has to come before the call: it accounts for one matching warning, and Qt Test fails the
        // test if none arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error getParentOrder: ")));
        QCOMPARE(readParentOrder(store, QStringLiteral("nope")), Order {});
        f.putRaw(
            docpath::order(QStringLiteral("t1"), QStringLiteral("bad")), QJsonObject {{"orderDate", "x"}});
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error getParentOrder: ")));
        QCOMPARE(readParentOrder(store, QStringLiteral("bad")), Order {});
    }
};

VEMOR_TEST_MAIN(TestRecordReads)

} // namespace tst_recordreads

#include "tst_recordreads.moc"
