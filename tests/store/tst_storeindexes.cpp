/*
 * Runs the store's listeners and link lookups on a small fixture database while a query plan check
 * records full scans, then looks at what was recorded. The tests share an order: apply the
 * indexes, put the documents, switch the check on, build the store and set its team, run the
 * queries, and take the scans last. Results are compared along the way, so an empty scan list
 * cannot come from queries that found nothing to do. One data row leaves the indexes out and
 * expects scans.
 */
#include "finance/data/financedata.h"
#include "orders/data/orderneighbours.h"
#include "platform/docdb/testing.h"
#include "products/data/productmodel.h"
#include "products/data/productsdata.h"
#include "store/indexes.h"
#include "store/teammodel.h"
#include "storefixture.h"
#include "support/testmain.h"

#include <QTest>

namespace tst_storeindexes {

// The program's queries run on the indexes it declares: none reads a whole collection group.
class TestStoreIndexes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after every test function and data row, also when a check failed and
    // returned early. The switch lies outside the fixture, so it would otherwise stay on for the
    // next test.
    void cleanup() { docdb::testing::setQueryPlanCheck(false); }

    void declarationIsValidAndApplies()
    {
        StoreFixture f;
        QVERIFY(f.db->applyIndexes(programIndexes()));
        QVERIFY(f.db->applyIndexes(programIndexes())); // again: nothing to do
    }

    void poolsUseTheDeclaredIndexes_data()
    {
        QTest::addColumn<bool>("declared");
        QTest::newRow("declared indexes: no full scan") << true;
        // Shows that the check sees a group scan at all.
        QTest::newRow("without them the item pool scans its group") << false;
    }

    void poolsUseTheDeclaredIndexes()
    {
        QFETCH(bool, declared);
        StoreFixture f;
        if (declared) QVERIFY(f.db->applyIndexes(programIndexes()));
        f.put(QStringLiteral("USER/u1"), makeUser("u1", "t1"));
        f.put(QStringLiteral("ORDER/t1/Order/o1"), makeOrder("o1", "active"));
        f.put(QStringLiteral("ORDER/t1/Order/o1/LineItems/l1"), makeItem("l1", "t1", "待采购"));
        // Stored so that the pool has something to leave out: with this status l2 must not show up
        // beside l1.
        f.put(QStringLiteral("ORDER/t1/Order/o1/LineItems/l2"), makeItem("l2", "t1", "已完成"));
        f.put(QStringLiteral("SHIPPING/t1/Shipping/s1"), makeShipping("s1", "待操作"));
        // Switched on after the fixture's own writes, so the recording starts with the store's
        // work.
        docdb::testing::setQueryPlanCheck(true);

        FirestoreManager &store = f.makeStore();
        store.team()->setTeam(makeTeam("t1", {"u1"}));
        store.startListener(QStringLiteral("orderList"));
        store.startListener(QStringLiteral("shippingList"));
        // The listeners deliver through the event loop, so the pools are polled until they match
        // or the wait runs out.
        QTRY_COMPARE(idsOf(store.activeOrderItemPool()), QStringList {"l1"});
        QTRY_COMPARE(idsOf(store.activeShippingPool()), QStringList {"s1"});
        // A write makes the listeners run their queries again.
        QVERIFY(
            f.db->document(QStringLiteral("ORDER/t1/Order/o1/LineItems/l1")).update({{"status", "已取消"}}));
        // An empty pool proves that the query ran a second time, so the scans taken below cover
        // the rerun as well as the first run.
        QTRY_VERIFY(store.activeOrderItemPool().isEmpty());

        QStringList scans;
        for (const docdb::testing::FullScan &scan : docdb::testing::takeFullScans())
            scans << scan.query + QStringLiteral(":\n") + scan.plan;
        if (declared)
            QVERIFY2(scans.isEmpty(), qPrintable(scans.join(u'\n')));
        else
            QVERIFY(!scans.isEmpty());
    }

    // The program's array-contains(-any) filters run on the indexes it declares: the order tab's
    // shipments and documents of its line items, a product's purchase orders, a user's teams.
    void arrayFiltersUseTheDeclaredIndexes()
    {
        StoreFixture f;
        QVERIFY(f.db->applyIndexes(programIndexes()));
        f.put(QStringLiteral("USER/u1"), makeUser("u1", "t1"));
        f.put(QStringLiteral("TEAM/t1"), makeTeam("t1", {"u1"}));
        Shipping shipping = makeShipping("s1", "待操作");
        // Two ids in the array, of which the lookup below asks for only one: sharing a single id
        // has to be enough.
        shipping.bindLineItems = {"l1", "l2"};
        f.put(QStringLiteral("SHIPPING/t1/Shipping/s1"), shipping);
        Document document;
        document.id = QStringLiteral("d1");
        document.TeamId = QStringLiteral("t1");
        document.bind.lineItem = {QStringLiteral("l1")};
        for (const char *kind : {"TaxDoc", "OrderPic"})
            f.put(QStringLiteral("DOCUMENTS/t1/%1/d1").arg(QLatin1String(kind)), document);
        docdb::testing::setQueryPlanCheck(true);

        FirestoreManager &store = f.makeStore();
        store.team()->setTeam(makeTeam("t1", {"u1"}));
        // Reads the team at each call instead of keeping a copy. It holds the store by reference,
        // so the store must outlive documentLinks.
        const auto teamId = [&store] { return store.team()->team().id; };
        StoreShipmentLinks shipmentLinks(store);
        StoreDocumentLinks documentLinks(f.db.get(), teamId);
        // No shipment carries l9; it must neither fail the lookup nor add to the result.
        const auto shipments = shipmentLinks.getShippingByLineItemIds({"l1", "l9"});
        QVERIFY(shipments);
        QCOMPARE(idsOf(*shipments), QStringList {"s1"});
        for (const char *kind : {"TaxDoc", "OrderPic"}) {
            const auto documents = documentLinks.fetchDocumentsForLineItems({"l1"}, QLatin1String(kind));
            // error() is read only when there is no value to hold.
            QVERIFY2(documents, qPrintable(documents ? QString() : documents.error().message));
            QCOMPARE(documents->size(), 1);
        }
        FinanceData finance(store);
        // The purchase fetch is made for the query it runs. Its result is dropped, and only the
        // scan list judges it.
        ProductsData products(store, *finance.model());
        (void)products.product()->fetchPurchasesForProduct(QStringLiteral("p1"));
        auto teams = store.team()->startTeamListener(QStringLiteral("u1"));
        QTRY_COMPARE(store.team()->team().id, QStringLiteral("t1"));

        QStringList scans;
        for (const docdb::testing::FullScan &scan : docdb::testing::takeFullScans())
            scans << scan.query + QStringLiteral(":\n") + scan.plan;
        QVERIFY2(scans.isEmpty(), qPrintable(scans.join(u'\n')));
        // Ends the listener while the store and the fixture still exist.
        teams.remove();
    }
};

VEMOR_TEST_MAIN(TestStoreIndexes)

} // namespace tst_storeindexes

#include "tst_storeindexes.moc"
