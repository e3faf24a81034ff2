/*
 * Drives shipment code against a document database and compares what is stored afterwards with
 * what the manifests imply. A test builds a ShippingFixture, changes data through
 * ShippingOperations, the page state objects or the widgets, and reads the documents back through
 * the fixture. Most of the longer stories end their steps in checkConsistency, which recomputes
 * bindings, totals and statuses from the manifests instead of trusting stored copies. Edits made
 * on a page state have to be flushed with savePendingShipping before that check, because it reads
 * the database and not the page. The store's published pool and lists may follow a write later, so
 * they are usually polled with the QTRY macros.
 */
#include "platform/docdb/testing.h"
#include "shipping/createshippingview.h"
#include "shipping/data/shippingdetailstate.h"
#include "shipping/data/shippinglistpages.h"
#include "shipping/data/shippingrules.h"
#include "shipping/shippingdetailview.h"
#include "shippingfixture.h"
#include "support/eventloop.h"
#include "support/testmain.h"

#include <QAbstractItemModelTester>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

namespace tst_shippingoperations {

namespace {

// The text must be a valid decimal, since the parse result is dereferenced directly; the tests
// pass literals such as "30.10", which keeps the amounts exact to the cent.
Decimal dec(const char *text)
{
    return *Decimal::fromString(QString::fromLatin1(text));
}

// Lets two id lists be compared as sets: lists that differ only in order or in repeated ids come
// out equal. The argument is taken by value, so the caller's list keeps its order.
QStringList sortedSet(QStringList list)
{
    list.removeDuplicates();
    list.sort();
    return list;
}

// The result points into the list passed in and is null when the id is not there. With a temporary
// list, use or copy the record within the same full expression, as the callers here do.
const Shipping *findShipping(const QList<Shipping> &list, const QString &id)
{
    for (const Shipping &shipping : list)
        if (shipping.id == id) return &shipping;
    return nullptr;
}

} // namespace

// The shipment operations on a real database: creating and extending shipments, the list pages, the
// lookups, saving, removing a manifest and deleting a shipment with what orders and line items keep.
class TestShippingOperations : public QObject {
    Q_OBJECT

    // What the stored data must say after any sequence of the steps: every binding follows the
    // manifests, every total follows its lists, and the pool holds exactly the open shipments.
    void checkConsistency(ShippingFixture &f, const QSet<QString> &everPacked)
    {
        // The first loop fills these two maps from the shipments and manifests, and the later
        // loops judge line items, orders and the pool by them. The macros below return from this
        // function only, so a caller that must stop after a failure has to ask
        // QTest::currentTestFailed().
        QHash<QString, QString> holder; // line item -> shipment whose manifest holds it
        QHash<QString, QString> shipmentStatus;
        for (const Shipping &shipping : f.shipments()) {
            const QList<Manifest> manifests = f.manifestsOf(shipping.id);
            QStringList manifestIds;
            for (const Manifest &manifest : manifests) {
                // A line item may have a manifest in one shipment at most. Without this check the
                // insert below would overwrite the first holder and hide the double booking.
                QVERIFY2(!holder.contains(manifest.bindLineItemId), qPrintable(manifest.bindLineItemId));
                holder.insert(manifest.bindLineItemId, shipping.id);
                manifestIds << manifest.bindLineItemId;
            }
            shipmentStatus.insert(shipping.id, shipping.status);
            QCOMPARE(sortedSet(shipping.bindLineItems), sortedSet(manifestIds));
            // The stored total has to equal the sum worked out anew from the manifests, so a step
            // that changes or removes a manifest must also rewrite the shipment.
            QCOMPARE(shipping.fees, manifestFees(manifests));
            QCOMPARE(shipping.shippingCost, precedingFreight(shipping.tracking));
            // The flag is compared in both directions. Waybills of 30.10 and 9.91 with shares of
            // 10, 10, 10 and 10.01 give 40.01 on both sides and expect true; dropping one share
            // expects false.
            QCOMPARE(shipping.sharedCostComplete,
                precedingFreight(shipping.tracking) == apportionedFreight(manifests));
        }
        QHash<QString, QList<OrderLineItem>> byOrder;
        for (const OrderLineItem &item : f.lineItems()) {
            byOrder[item.bindOrder] << item;
            // For a line item that no manifest names, value() gives an empty string, so the
            // comparison below also proves that unpacked items carry no binding.
            const QString shipment = holder.value(item.id);
            QCOMPARE(item.bindShipping, shipment);
            // A packed item is "已完成" when its shipment is, and "已发货" under any other shipment
            // status.
            if (!shipment.isEmpty())
                QCOMPARE(item.status,
                    shipmentStatus.value(shipment) == QStringLiteral("已完成") ? QStringLiteral("已完成")
                                                                               : QStringLiteral("已发货"));
            else if (!everPacked.contains(item.id))
                QCOMPARE(item.status, QStringLiteral("待采购"));
        }
        // An order's list is derived from its line items, so a shipment stays on the order as long
        // as one of them is still bound to it. Orders without line items get an empty list from
        // byOrder and must name no shipment.
        for (const Order &order : f.orders())
            QCOMPARE(sortedSet(order.bindShipping), sortedSet(orderShipments(byOrder.value(order.id))));
        QStringList open;
        for (auto it = shipmentStatus.cbegin(); it != shipmentStatus.cend(); ++it)
            if (it.value() != QStringLiteral("已完成")) open << it.key();
        // The pool follows the database and may lag behind the last write, so it is polled, while
        // the stored documents above are compared at once. Order is ignored here;
        // poolShowsNewShipmentsFirst tests it.
        QTRY_COMPARE(sortedSet(idsOf(f.store->activeShippingPool())), sortedSet(open));
    }

    // Ticks the listed line items on a creation sheet and saves it; false when it did not finish.
    static bool tickAndSave(CreateShippingView &sheet, const QStringList &ids)
    {
        // Fills the sheet's model first, as the loop below can only tick rows that are already
        // there.
        sheet.getUnbindedLineItems();
        // Header rows are ruled out before lineItemAt is dereferenced, because they stand for no
        // line item. Ids that the sheet does not list are passed over without an error.
        for (int row = 0; row < sheet.model()->rowCount(); ++row)
            if (!sheet.model()->isHeader(row) && ids.contains(sheet.model()->lineItemAt(row)->id))
                sheet.model()->toggle(row);
        // The spy has to exist before save(), or a signal emitted during the call would be missed
        // and the wait would run into its timeout.
        QSignalSpy finished(&sheet, &CreateShippingView::finished);
        sheet.save();
        return testsupport::waitForSignals(finished);
    }

private Q_SLOTS:
    // Runs after each test function, also after one that failed halfway, so the query plan check
    // switched on in shipmentFromCreationToDeletion does not carry over into the next test.
    void cleanup() { docdb::testing::setQueryPlanCheck(false); }

    // The whole story through the screens' own actions: the creation sheet, the shipment page's
    // "add" sheet, its waybills and packing list, statuses, a removal and the deletion dialog.
    void storyOnTheRealPages()
    {
        ShippingFixture f;
        CreateShippingView sheet(f.data(), std::nullopt, std::nullopt, nullptr);
        QVERIFY(tickAndSave(sheet, {f.itemId(1, 1), f.itemId(1, 2), f.itemId(2, 1)}));
        QVERIFY(f.store->shippingNavigator());
        // A finished creation leaves the new shipment's id in the navigator, which is how the test
        // learns it: the sheet itself returns nothing.
        const QString id = *f.store->shippingNavigator();
        // Collects the items that were packed at some time. It only grows, even when an item is
        // removed later, because checkConsistency expects the untouched status "待采购" of items
        // outside it.
        QSet<QString> packed {f.itemId(1, 1), f.itemId(1, 2), f.itemId(2, 1)};
        checkConsistency(f, packed);

        ShippingDetailView page(f.session(), f.data(), f.navigator, id, nullptr);
        page.show();
        // The page loads its shipment after construction. The edits below address manifests by
        // index and would be out of range before the three are there.
        QTRY_COMPARE(page.state()->shipping().manifest.size(), 3);
        page.addManifests();
        QVERIFY(page.openSheet());
        auto *more = page.openSheet()->findChild<CreateShippingView *>();
        QVERIFY(more);
        QVERIFY(tickAndSave(*more, {f.itemId(3, 1)}));
        packed << f.itemId(3, 1);
        // The sheet writes to the database on its own, so the page has to pick up the fourth
        // manifest before the loop below may use index 3.
        QTRY_COMPARE(page.state()->shipping().manifest.size(), 4);
        checkConsistency(f, packed);

        ShippingDetailState &state = *page.state();
        state.addTracking();
        state.addTracking();
        const char *freight[] = {"30.10", "9.91"};
        // The state hands out records to read; a change is made on a copy and put back through the
        // setter, which is also how the state learns that something is to be saved.
        for (int i = 0; i < 2; ++i) {
            ShipmentTracking tracking = state.shipping().tracking.at(i);
            tracking.cost = dec(freight[i]);
            state.setTracking(i, tracking);
        }
        // The shares add up to the freight: 10 + 10 + 10 + 10.01 = 40.01 = 30.10 + 9.91. An even
        // split would be 10.0025 each, so one item takes the odd cent.
        const char *shares[] = {"10", "10", "10", "10.01"};
        for (int i = 0; i < 4; ++i) {
            Manifest manifest = state.shipping().manifest.at(i);
            manifest.shippingCost = dec(shares[i]);
            manifest.fees = dec("2.5");
            state.setManifest(i, manifest);
        }
        // The flag is already right on the unsaved page state; the consistency check after the
        // save then proves that it was stored too.
        QVERIFY(state.shipping().sharedCostComplete);
        state.savePendingShipping();
        checkConsistency(f, packed);

        state.setStatus(QStringLiteral("已完成"));
        state.savePendingShipping();
        checkConsistency(f, packed);

        // One share goes while both waybills stay, so at most 30.01 of the 40.01 is still shared
        // out. The consistency check therefore now expects sharedCostComplete to be false and the
        // removed item to have no binding.
        QCoro::waitFor(state.removeManifest(0));
        state.savePendingShipping();
        QCOMPARE(f.manifestsOf(id).size(), 3);
        checkConsistency(f, packed);

        // The call has to return with the dialog still open, since the test goes on to find the
        // box among the page's children and click in it.
        page.confirmDeletion();
        auto *dialog = page.findChild<QMessageBox *>();
        QVERIFY(dialog);
        // The button is found by its text, so a reworded label leaves the pointer null and fails
        // the check below instead of clicking something else.
        QPushButton *remove = nullptr;
        for (QAbstractButton *button : dialog->buttons())
            if (button->text() == QStringLiteral("删除运单")) remove = qobject_cast<QPushButton *>(button);
        QVERIFY(remove);
        remove->click();
        // The click only starts the deletion, so its effect is polled. Once the shipment is gone,
        // its manifests are expected to be gone as well.
        QTRY_VERIFY(f.shipments().isEmpty());
        QVERIFY(f.manifestsOf(id).isEmpty());
        checkConsistency(f, packed);
    }

    // The road of one box: created from line items of two orders, extended, given preceding
    // waybills and shares, completed, one line item taken out, then deleted.
    void shipmentFromCreationToDeletion()
    {
        ShippingFixture f;
        // Switched on after the fixture is built. Queries made from here on that scan a whole
        // table are collected, and the end of the test demands that there were none.
        docdb::testing::setQueryPlanCheck(true);
        ShippingOperations operations = f.operations();
        const QList<OrderLineItem> chosen {
            f.lineItem(f.itemId(1, 1)), f.lineItem(f.itemId(1, 2)), f.lineItem(f.itemId(2, 1))};
        const Result<Shipping> created = operations.createShipping(chosen);
        QVERIFY2(created, qPrintable(created.error().message));
        const QString id = created->id;
        // A successful creation moves the user to tab 4 and opens the new shipment. The refused
        // and failed creations in other tests check that the tab stays at 0.
        QCOMPARE(f.store->homeTab(), 4);
        QCOMPARE(f.store->shippingNavigator(), std::optional<QString>(id));
        QTRY_VERIFY(findShipping(f.store->activeShippingPool(), id));
        QCOMPARE(f.lineItem(f.itemId(1, 2)).status, QStringLiteral("已发货"));
        // The creation screen's list: the packed line items are gone from it.
        const Result<QList<OrderLineItem>> unbinded = operations.getUnbindedLineItems();
        QVERIFY(unbinded);
        // Comparing with the fixture's own count proves that no unpacked item is missing from the
        // list; the loop then proves that no packed one is left in it.
        QCOMPARE(unbinded->size(), f.unshipped().size());
        for (const OrderLineItem &item : std::as_const(*unbinded))
            QVERIFY(item.bindShipping.isEmpty() && item.id != f.itemId(1, 1) && item.id != f.itemId(2, 1));
        QCOMPARE(f.lineItem(f.itemId(1, 2)).bindShipping, id);
        checkConsistency(f, {f.itemId(1, 1), f.itemId(1, 2), f.itemId(2, 1)});

        // The shipment passed in is the copy from its creation, which knows of three items; the
        // page loaded next must show four.
        QVERIFY(QCoro::waitFor(operations.addLineItemsToShipping(*created, {f.lineItem(f.itemId(3, 1))})));
        ShippingDetailState page(f.data());
        page.setCurrentShippingId(id);
        QTRY_COMPARE(page.shipping().manifest.size(), 4);
        QCOMPARE(page.shipping().lineItemsData.size(), 4);

        // Two preceding waybills, their freight shared over the four items to the cent.
        page.addTracking();
        page.addTracking();
        ShipmentTracking first = page.shipping().tracking.at(0);
        first.cost = dec("30.10");
        first.logisiticProvider = QStringLiteral("DHL");
        page.setTracking(0, first);
        ShipmentTracking second = page.shipping().tracking.at(1);
        second.cost = dec("9.91");
        page.setTracking(1, second);
        // No share has been entered yet, so the whole freight is open: 30.10 + 9.91 = 40.01.
        QCOMPARE(page.undestributedCost(), dec("40.01"));
        const char *shares[] = {"10", "10", "10", "10.01"};
        for (int i = 0; i < 4; ++i) {
            Manifest manifest = page.shipping().manifest.at(i);
            manifest.shippingCost = dec(shares[i]);
            // The item at index 1 gets fees unlike the others, for a total of 3 + 12.5 + 3 + 3 =
            // 21.5. Taking it out later must leave exactly 9, a result that removing any other
            // item would not give.
            manifest.fees = i == 1 ? dec("12.5") : dec("3");
            page.setManifest(i, manifest);
        }
        QVERIFY(page.undestributedCost().isZero());
        QVERIFY(page.shipping().sharedCostComplete);
        // Here updateShipping tells whether edits are waiting: it is true after the changes above
        // and must be false once they are saved.
        QVERIFY(page.updateShipping());
        page.savePendingShipping();
        QVERIFY(!page.updateShipping());
        const QSet<QString> packed {f.itemId(1, 1), f.itemId(1, 2), f.itemId(2, 1), f.itemId(3, 1)};
        checkConsistency(f, packed);

        // Completed: the line items follow, and the shipment leaves the pool.
        page.setStatus(QStringLiteral("已完成"));
        page.savePendingShipping();
        QCOMPARE(f.lineItem(f.itemId(2, 1)).status, QStringLiteral("已完成"));
        checkConsistency(f, packed);

        // The item with fees 12.5 comes out: the exact fees go with it.
        const int index = int(std::find_if(page.shipping().manifest.cbegin(), page.shipping().manifest.cend(),
                                  [&](const Manifest &m) { return m.bindLineItemId == f.itemId(1, 2); })
            - page.shipping().manifest.cbegin());
        QCoro::waitFor(page.removeManifest(index));
        page.savePendingShipping();
        QCOMPARE(f.manifestsOf(id).size(), 3);
        // The record is copied before the temporary list that findShipping points into is
        // destroyed at the end of the statement.
        const Shipping afterRemoval = *findShipping(f.shipments(), id);
        QCOMPARE(afterRemoval.fees, dec("9"));
        // The stored shipment document holds neither manifests nor line item data; both are loaded
        // separately and must not be written back with the shipment.
        QVERIFY(afterRemoval.manifest.isEmpty() && afterRemoval.lineItemsData.isEmpty());
        QCOMPARE(f.lineItem(f.itemId(1, 2)).bindShipping, QString());
        // The order keeps the shipment through its other packed item.
        QCOMPARE(findOrder(f, f.orderId(1)).bindShipping, QStringList {id});
        checkConsistency(f, packed);

        // Deletion is also allowed for a completed shipment, and on success it clears the
        // navigator, which would otherwise name a shipment that no longer exists.
        QCOMPARE(QCoro::waitFor(page.deleteCurrentShipping()), ShippingDeletion::done);
        QCOMPARE(f.store->shippingNavigator(), std::nullopt);
        QVERIFY(f.shipments().isEmpty());
        QVERIFY(f.manifestsOf(id).isEmpty());
        for (const Order &order : f.orders())
            QVERIFY(order.bindShipping.isEmpty());
        // With no shipment left, the check expects an empty binding on the line items, an empty
        // shipment list on the orders and an empty pool.
        checkConsistency(f, packed);
        // Joins each offending query with its plan into the failure message, so that a failure
        // shows which query needs an index.
        QStringList scans;
        for (const docdb::testing::FullScan &scan : docdb::testing::takeFullScans())
            scans << scan.query + QStringLiteral(":\n") + scan.plan;
        QVERIFY2(scans.isEmpty(), qPrintable(scans.join(u'\n')));
    }

    // Random sequences of the user's steps leave orders and line items as the remaining data says.
    void randomStepsKeepEveryBinding()
    {
        const QStringList statuses = AppSet::shippingStatus();
        for (quint32 seed = 1; seed <= 12; ++seed) {
            // The seed fixes the sequence of draws, so a failing run can be repeated from the
            // seed, step and kind printed below.
            QRandomGenerator random(seed);
            ShippingFixture f;
            ShippingOperations operations = f.operations();
            QSet<QString> packed;
            // Completed shipments are remembered here and never picked again for a later step,
            // though they remain in the database and in the consistency check.
            QSet<QString> completed;
            // Gives a number from 0 to n - 1. With n at 0 there is nothing to draw, which is why
            // the steps below look for empty lists first.
            const auto pick = [&](int n) { return int(random.bounded(n)); };
            for (int step = 0; step < 14; ++step) {
                const QList<Shipping> shipments = f.shipments();
                QList<Shipping> open;
                for (const Shipping &shipping : shipments)
                    if (!completed.contains(shipping.id)) open << shipping;
                QList<OrderLineItem> free = f.unshipped();
                const int kind = pick(7);
                // Without a shipment, creating one is the only possible step, whatever kind was
                // drawn. Steps that cannot be done skip the check too, as they wrote nothing.
                if (kind == 0 || shipments.isEmpty()) {
                    if (free.isEmpty()) continue;
                    QList<OrderLineItem> chosen;
                    // Draws one to three items. takeAt removes each from the free list, so none is
                    // chosen twice, and the loop ends early when the list runs out.
                    for (int n = 1 + pick(3); n > 0 && !free.isEmpty(); --n)
                        chosen << free.takeAt(pick(int(free.size())));
                    QVERIFY(operations.createShipping(chosen));
                    for (const OrderLineItem &item : chosen)
                        packed.insert(item.id);
                } else if (kind == 1) {
                    if (free.isEmpty() || open.isEmpty()) continue;
                    const OrderLineItem item = free.at(pick(int(free.size())));
                    QVERIFY(QCoro::waitFor(
                        operations.addLineItemsToShipping(open.at(pick(int(open.size()))), {item})));
                    packed.insert(item.id);
                } else {
                    if (open.isEmpty()) continue;
                    ShippingDetailState page(f.data());
                    page.setCurrentShippingId(open.at(pick(int(open.size()))).id);
                    // Edits made before the shipment is loaded would go to an empty record, so the
                    // step waits until the page has an id.
                    QTRY_VERIFY(!page.shipping().id.isEmpty());
                    if (kind == 2) {
                        page.addTracking();
                        ShipmentTracking leg = page.shipping().tracking.last();
                        // Whole cents divided by 100 give an exact amount from 0 to 99.99, for
                        // example 1234 becomes 12.34, with no binary rounding to upset the totals.
                        leg.cost = Decimal(qint64(pick(10000))) / Decimal(100);
                        page.setTracking(int(page.shipping().tracking.size()) - 1, leg);
                    } else if (kind == 3 && !page.shipping().manifest.isEmpty()) {
                        const int at = pick(int(page.shipping().manifest.size()));
                        Manifest manifest = page.shipping().manifest.at(at);
                        manifest.shippingCost = Decimal(qint64(pick(5000))) / Decimal(100);
                        manifest.fees = Decimal(qint64(pick(3000))) / Decimal(100);
                        page.setManifest(at, manifest);
                    } else if (kind == 4) {
                        const QString status = statuses.at(pick(int(statuses.size())));
                        page.setStatus(status);
                        if (status == QStringLiteral("已完成")) completed.insert(page.shipping().id);
                    } else if (kind == 5 && page.shipping().manifest.size() >= 2) {
                        QCoro::waitFor(page.removeManifest(pick(int(page.shipping().manifest.size()))));
                    } else if (kind == 6) {
                        QCOMPARE(QCoro::waitFor(page.deleteCurrentShipping()), ShippingDeletion::done);
                    }
                    // Runs after each page step, after a deletion as well. The check that follows
                    // would notice if this save brought back a deleted shipment whose manifests
                    // are gone.
                    page.savePendingShipping();
                }
                checkConsistency(f, packed);
                // A failure inside checkConsistency ends only that function. The test stops here
                // itself, before further steps build on wrong data.
                if (QTest::currentTestFailed()) {
                    qWarning() << "seed" << seed << "step" << step << "kind" << kind;
                    return;
                }
            }
        }
    }

    void demoTeamWritesNothing()
    {
        // The third argument makes this the "demo" team, for which creating, extending and
        // deleting are refused.
        ShippingFixture f(1, 2, QStringLiteral("demo"));
        ShippingOperations operations = f.operations();
        QVERIFY(!operations.createShipping({f.lineItem(f.itemId(1, 1))}));
        QVERIFY(f.shipments().isEmpty());
        QCOMPARE(f.store->homeTab(), 0);
        // This shipment was never stored. The refusal has to come from the team alone, and
        // deletion reports refusedDemo instead of a plain failure.
        Shipping fake;
        fake.id = QStringLiteral("x");
        QVERIFY(!QCoro::waitFor(operations.addLineItemsToShipping(fake, {f.lineItem(f.itemId(1, 1))})));
        QCOMPARE(QCoro::waitFor(operations.deleteShipping(fake)), ShippingDeletion::refusedDemo);
        QCOMPARE(f.lineItem(f.itemId(1, 1)).status, QStringLiteral("待采购"));
    }

    void offlineDeletionsAreRefused()
    {
        ShippingFixture f;
        ShippingOperations operations = f.operations();
        // Created through the fixture's own store, so that there is a real shipment with two
        // manifests to refuse the deletion of.
        const Result<Shipping> created
            = operations.createShipping({f.lineItem(f.itemId(1, 1)), f.lineItem(f.itemId(1, 2))});
        QVERIFY(created);
        BackendFixture backend;
        // The store reads reachability from its backend client; a second store is made over it.
        Network &network = backend.start();
        VemorClient::Options options;
        options.network = &network;
        VemorClient client(options);
        // The client has to be in place before context() is called below, or the second store
        // would be built without it.
        f.base.client = &client;
        FirestoreManager::Options storeOptions;
        storeOptions.context = f.base.context();
        FirestoreManager store(storeOptions);
        // The second store starts without the fixture's team, so it is given the same one in order
        // to address the same documents.
        store.team()->setTeam(f.store->team()->team());
        network.applyReachability(http::Reachability::NotReachable);
        QVERIFY(!store.googleReachble());
        ShippingOperations offline(store);
        Shipping shipping = *created;
        // The result of the creation is not relied on for manifests; they are read from the
        // database, because the removal below needs a real one to refuse.
        shipping.manifest = f.manifestsOf(shipping.id);
        QCOMPARE(QCoro::waitFor(offline.deleteShipping(shipping)), ShippingDeletion::refusedOffline);
        QCOMPARE(QCoro::waitFor(offline.removeManifestFromShipping(shipping.manifest.first(), shipping)),
            ShippingDeletion::refusedOffline);
        // A refusal is also shown to the user as a toast. The counts after it prove that neither
        // the shipment nor a manifest was touched.
        QTRY_COMPARE(store.showToast().title, QStringLiteral("离线持久化模式"));
        QCOMPARE(store.showToast().subtitle, QStringLiteral("暂无法进行删除操作，请在网络恢复时重试"));
        QCOMPARE(f.manifestsOf(shipping.id).size(), 2);
        QCOMPARE(f.shipments().size(), 1);
    }

    // A write the database refuses fails the whole creation: no half shipment.
    void creationIsAllOrNothing()
    {
        ShippingFixture f;
        OrderLineItem ghost = f.lineItem(f.itemId(1, 1));
        ghost.id = QStringLiteral("gone"); // its document does not exist: its update fails
        // The valid item comes first and the ghost second, so a creation that wrote item by item
        // would leave the first one bound. The ghost still names the real order 1, whose list must
        // stay empty too.
        const Result<Shipping> created = f.operations().createShipping({f.lineItem(f.itemId(1, 2)), ghost});
        QVERIFY(!created);
        QVERIFY(f.shipments().isEmpty());
        QCOMPARE(f.lineItem(f.itemId(1, 2)).bindShipping, QString());
        QVERIFY(findOrder(f, f.orderId(1)).bindShipping.isEmpty());
        QCOMPARE(f.store->homeTab(), 0);
    }

    // Deleting a shipment leaves alone a line item that moved on to another box, and an order
    // deleted meanwhile does not stop it.
    void deletionUnbindsOnlyWhatItHolds()
    {
        ShippingFixture f;
        ShippingOperations operations = f.operations();
        const Result<Shipping> first
            = operations.createShipping({f.lineItem(f.itemId(1, 1)), f.lineItem(f.itemId(2, 1))});
        QVERIFY(first);
        const Result<Shipping> second = operations.createShipping({f.lineItem(f.itemId(1, 2))});
        QVERIFY(second);
        // l11 moves on to the second box; adding to a box leaves the first one's manifest of it.
        QVERIFY(QCoro::waitFor(operations.addLineItemsToShipping(*second, {f.lineItem(f.itemId(1, 1))})));
        // Removes the document of order 2 while its item is still in the first box. Both boxes now
        // have a manifest for item (1, 1), which checkConsistency would reject, so the results are
        // compared one by one below.
        QVERIFY(f.base.db->document(docpath::order(f.team(), f.orderId(2))).remove());
        Shipping stale = *first;
        stale.manifest = {}; // a caller that never loaded the manifests
        // As the manifest list passed in is empty, the deletion has to find the first box's
        // manifests in the database; otherwise they would remain and item (2, 1) would stay bound.
        QCOMPARE(QCoro::waitFor(operations.deleteShipping(stale)), ShippingDeletion::done);
        // Item (1, 1) was in the deleted box's manifests but is bound to the second box, and that
        // newer binding wins. Order 1 accordingly names only the second box.
        QCOMPARE(f.lineItem(f.itemId(1, 1)).bindShipping, second->id);
        QCOMPARE(f.lineItem(f.itemId(2, 1)).bindShipping, QString());
        QVERIFY(f.manifestsOf(first->id).isEmpty());
        QCOMPARE(findOrder(f, f.orderId(1)).bindShipping, QStringList {second->id});
    }

    // The two shrink rules in a caller's batch write nothing until it commits, and commit with it or
    // not at all: a failing write of the caller's takes theirs back too. Line items and shipments
    // deleted in the same batch are left alone and count as gone.
    void shrinkRulesJoinTheCallersBatch_data()
    {
        QTest::addColumn<QString>("caller");
        // The value in each row selects what else the caller's batch does; the empty one adds
        // nothing to the two rules.
        QTest::newRow("a failing write") << "fails";
        QTest::newRow("nothing else") << "";
        QTest::newRow("deletes a line item it takes out") << "deletes";
        QTest::newRow("deletes the shipment it shrinks") << "deletesShipment";
    }
    void shrinkRulesJoinTheCallersBatch()
    {
        QFETCH(QString, caller);
        ShippingFixture f;
        ShippingOperations operations = f.operations();
        const Result<Shipping> gone
            = operations.createShipping({f.lineItem(f.itemId(1, 1)), f.lineItem(f.itemId(2, 1))});
        QVERIFY(gone);
        // Order 1 has items in both boxes: (1, 1) in the one to be deleted, (1, 2) and (1, 3) in
        // this one. Its shipment list thus depends on both rules at once.
        const Result<Shipping> shrinking = operations.createShipping(
            {f.lineItem(f.itemId(1, 2)), f.lineItem(f.itemId(1, 3)), f.lineItem(f.itemId(3, 1))});
        QVERIFY(shrinking);
        Shipping box = QCoro::waitFor(operations.getSingleShipping(shrinking->id));
        // The fees add up to 2.5 + 1.25 + 4 = 7.75. Only item (1, 3) stays in the box, so 1.25
        // must be left at the end.
        const QHash<QString, const char *> fees {
            {f.itemId(1, 2), "2.5"}, {f.itemId(1, 3), "1.25"}, {f.itemId(3, 1), "4"}};
        for (Manifest &manifest : box.manifest) {
            manifest.fees = dec(fees.value(manifest.bindLineItemId));
            QVERIFY(operations.updateManifest(manifest));
        }
        // The manifests are saved one at a time above, and this saves the shipment with its total;
        // the check below fails if the stored fees do not come to 7.75.
        QVERIFY(operations.updateShipping(box));
        QSet<QString> packed {f.itemId(1, 1), f.itemId(2, 1), f.itemId(1, 2), f.itemId(1, 3), f.itemId(3, 1)};
        checkConsistency(f, packed);
        // Snapshots for whole-record comparison: once after the rules were queued, and again after
        // a failed commit.
        const QList<Shipping> shipmentsBefore = f.shipments();
        const QList<OrderLineItem> itemsBefore = f.lineItems();
        const QList<Order> ordersBefore = f.orders();

        QList<Manifest> leaving;
        for (const Manifest &manifest : f.manifestsOf(shrinking->id))
            if (manifest.bindLineItemId != f.itemId(1, 3)) leaving << manifest;
        QCOMPARE(leaving.size(), 2);
        // Ids of documents the caller's batch removes itself. The rules must be told, because an
        // update of a document that does not exist fails the batch it is in.
        QStringList deleted;
        docdb::WriteBatch batch = f.base.db->batch();
        if (caller == QLatin1String("deletes")) {
            deleted << f.itemId(1, 2);
            batch.remove(f.base.db->document(docpath::lineItem(f.team(), f.orderId(1), f.itemId(1, 2))));
        }
        if (caller == QLatin1String("deletesShipment")) {
            deleted << shrinking->id;
            batch.remove(f.base.db->document(docpath::shipping(f.team(), shrinking->id)));
        }
        QVERIFY(operations.deleteShipping(batch, *gone, deleted));
        // The first box's deletion is only queued, so a read would still find it. Naming it as
        // gone keeps the second rule from leaving it on order 1, which has items in both boxes.
        QVERIFY(operations.removeManifestFromShipping(batch, leaving, deleted + QStringList {gone->id}));
        QVERIFY(
            f.shipments() == shipmentsBefore && f.lineItems() == itemsBefore && f.orders() == ordersBefore);
        // Added after the rules have queued their writes, so the failing update comes last and the
        // commit has to take back everything before it.
        if (caller == QLatin1String("fails"))
            batch.update(f.base.db->document(docpath::order(f.team(), QStringLiteral("missing"))),
                {{QStringLiteral("note"), QStringLiteral("x")}});
        const Result<void> committed = batch.commit();
        QCOMPARE(bool(committed), caller != QLatin1String("fails"));
        // After the failed commit both boxes must still be complete, with two and three manifests,
        // and the records equal to the snapshots.
        if (!committed) {
            QVERIFY(f.shipments() == shipmentsBefore && f.lineItems() == itemsBefore
                && f.orders() == ordersBefore);
            QCOMPARE(f.manifestsOf(gone->id).size(), 2);
            QCOMPARE(f.manifestsOf(shrinking->id).size(), 3);
            checkConsistency(f, packed);
            return;
        }
        if (caller == QLatin1String("deletesShipment")) {
            // The caller takes the rest of the shipment away; no order names it any more.
            QVERIFY(f.shipments().isEmpty());
            for (const Order &order : f.orders())
                QVERIFY2(order.bindShipping.isEmpty(), qPrintable(order.id));
            QCOMPARE(f.lineItem(f.itemId(1, 2)).bindShipping, QString());
            QCOMPARE(f.lineItem(f.itemId(3, 1)).bindShipping, QString());
            // Returns before checkConsistency. Item (1, 3) was not among the leaving manifests, so
            // its binding is not examined in this case.
            return;
        }
        QCOMPARE(idsOf(f.shipments()), QStringList {shrinking->id});
        QVERIFY(f.manifestsOf(gone->id).isEmpty());
        QCOMPARE(f.shipments().first().bindLineItems, QStringList {f.itemId(1, 3)});
        // 7.75 less the 2.5 and 4 of the two manifests taken out leaves 1.25.
        QCOMPARE(f.shipments().first().fees, dec("1.25"));
        QCOMPARE(f.lineItem(f.itemId(3, 1)).bindShipping, QString());
        QCOMPARE(f.lineItem(f.itemId(1, 1)).bindShipping, QString());
        // The fixture gives a line item with an empty id when the document is gone, which is right
        // only if the caller deleted it.
        QCOMPARE(f.lineItem(f.itemId(1, 2)).id.isEmpty(), caller == QLatin1String("deletes"));
        // Order 1 keeps this shipment through item (1, 3) alone. Orders 2 and 3 each had a single
        // packed item, now taken out, so their lists become empty.
        QCOMPARE(findOrder(f, f.orderId(1)).bindShipping, QStringList {shrinking->id});
        QVERIFY(findOrder(f, f.orderId(2)).bindShipping.isEmpty());
        QVERIFY(findOrder(f, f.orderId(3)).bindShipping.isEmpty());
        checkConsistency(f, packed);
    }

    // A failed read of the order's line items changes nothing.
    void removalAbortsOnAFailedRead()
    {
        ShippingFixture f;
        ShippingOperations operations = f.operations();
        const Result<Shipping> created
            = operations.createShipping({f.lineItem(f.itemId(1, 1)), f.lineItem(f.itemId(1, 2))});
        QVERIFY(created);
        // A number where the id should be text makes this document undecodable. It lies under the
        // same order as the packed items, so reading that order's line items fails. It is put in
        // after the creation, which must succeed.
        f.base.putRaw(docpath::lineItem(f.team(), f.orderId(1), QStringLiteral("broken")), {{"id", 5}});
        Shipping shipping = *created;
        shipping.manifest = f.manifestsOf(shipping.id);
        QCOMPARE(QCoro::waitFor(operations.removeManifestFromShipping(shipping.manifest.first(), shipping)),
            ShippingDeletion::failed);
        QCOMPARE(f.manifestsOf(shipping.id).size(), 2);
        QCOMPARE(f.lineItem(f.itemId(1, 1)).bindShipping, shipping.id);
    }

    void lookups()
    {
        // Three orders of five items each: four of each order go into the big shipment, and item
        // (1, 5) makes the small one.
        ShippingFixture f(3, 5);
        ShippingOperations operations = f.operations();
        QList<OrderLineItem> many;
        for (int o = 1; o <= 3; ++o)
            for (int i = 1; i <= 4; ++i)
                many << f.lineItem(f.itemId(o, i));
        const Result<Shipping> big = operations.createShipping(many);
        QVERIFY(big);
        const Result<Shipping> small = operations.createShipping({f.lineItem(f.itemId(1, 5))});
        QVERIFY(small);
        // Twelve ids and one more: two chunks, both shipments, each once.
        QStringList ids = big->bindLineItems;
        // The id "nowhere" belongs to no shipment and must be passed over without failing the
        // lookup.
        ids << f.itemId(1, 5) << QStringLiteral("nowhere");
        const QList<Shipping> holding = QCoro::waitFor(operations.getShippingByLineItemIds(ids));
        QCOMPARE(sortedSet(idsOf(holding)), sortedSet({big->id, small->id}));
        // The shipments come back with their manifests filled in, 12 for the big one and 1 for the
        // small one.
        for (const Shipping &shipping : holding)
            QCOMPARE(shipping.manifest.size(), shipping.bindLineItems.size());
        QVERIFY(QCoro::waitFor(operations.getShippingByLineItemIds({})).isEmpty());
        // Fourteen ids are asked for, and the unknown one has no manifest, which leaves 13.
        QCOMPARE(QCoro::waitFor(operations.fetchManifestsByLineItemIds(ids)).size(), 13);

        // An empty id and an unknown one both give a default shipment, so callers tell "not found"
        // by the empty id.
        QCOMPARE(QCoro::waitFor(operations.getSingleShipping(QString())).id, QString());
        QCOMPARE(QCoro::waitFor(operations.getSingleShipping(QStringLiteral("missing"))).id, QString());
        const Shipping one = QCoro::waitFor(operations.getSingleShipping(big->id));
        QCOMPARE(one.id, big->id);
        QCOMPARE(one.manifest.size(), 12);
        QCOMPARE(one.lineItemsData.size(), 12);
        QCOMPARE(QCoro::waitFor(operations.fillManifest({}, true)).size(), 0);
        // The flag decides whether manifests are kept in the result. With false they are dropped,
        // even though the shipment passed in had twelve, while the line item data is there in both
        // cases.
        const QList<Shipping> bare = QCoro::waitFor(operations.fillManifest({one}, false));
        QVERIFY(bare.first().manifest.isEmpty());
        QCOMPARE(bare.first().lineItemsData.size(), 12);
    }

    // Completed shipments page by page, newest first; those sharing a date at a page edge all show.
    // The published list follows the pages: a reload after a write leaves it as they show it.
    void completedListPages()
    {
        ShippingFixture f(1, 1);
        for (int i = 0; i < 20; ++i) {
            Shipping shipping = makeShipping(
                QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("已完成"));
            // Integer division pairs the shipments: 18 and 19 both get 1'700'000'900, and 0 and 1
            // both get 1'700'000'000.
            shipping.shippingDate = 1'700'000'000 + (i / 2) * 100; // two shipments a date
            f.base.put(docpath::shipping(f.team(), shipping.id), shipping);
        }
        f.store->setShippingListFilter(QStringLiteral("已完成"));
        ShippingOperations operations = f.operations();
        ShippingListPages pages(f.data());
        pages.reload();
        // Seven is odd, so the first page ends inside a pair: three whole dates and one shipment
        // of the fourth. The next page has to bring the other one without repeating the first.
        QCOMPARE(f.store->shippingList().size(), 7);
        QCOMPARE(f.store->shippingList().first().shippingDate, 1'700'000'900);
        pages.loadMoreShippingList();
        QTRY_COMPARE(f.store->shippingList().size(), 20);
        // Counts distinct ids, so a shipment shown on both sides of the page edge would make this
        // less than 20.
        QCOMPARE(sortedSet(idsOf(f.store->shippingList())).size(), 20);
        QVERIFY(!pages.canLoadMore());
        pages.loadMoreShippingList();
        // Lets pending events run, so that a further load, if one had been started, has a chance
        // to change the list before it is counted again.
        QTest::qWait(0);
        QCOMPARE(f.store->shippingList().size(), 20);
        const QStringList shown = idsOf(f.store->shippingList());
        QCoro::waitFor(operations.reloadShippingList(true));
        QCOMPARE(idsOf(f.store->shippingList()), shown);

        // Open statuses come from the pool.
        f.base.put(docpath::shipping(f.team(), QStringLiteral("open")),
            makeShipping(QStringLiteral("open"), QStringLiteral("运输中")));
        // The filtered list below is taken from the pool, so the new shipment has to arrive there
        // before the reload.
        QTRY_COMPARE(f.store->activeShippingPool().size(), 1);
        f.store->setShippingListFilter(QStringLiteral("运输中"));
        QCoro::waitFor(operations.reloadShippingList(true));
        QCOMPARE(idsOf(f.store->shippingList()), QStringList {"open"});
    }

    // A completed shipment that does not decode is left out of the pages. On the first page it goes
    // to the team's error log as well; on a later page it is only printed.
    void undecodableCompletedShipment_data()
    {
        // States how many good shipments are newer than the bad one, and so on which page it
        // falls. A page shows seven, as completedListPages proves: with three newer it is on the
        // first, with nine on the next.
        QTest::addColumn<int>("newerThanBad");
        QTest::addColumn<bool>("logged");
        QTest::newRow("first page") << 3 << true;
        QTest::newRow("next page") << 9 << false;
    }
    void undecodableCompletedShipment()
    {
        QFETCH(int, newerThanBad);
        QFETCH(bool, logged);
        ShippingFixture f(1, 1);
        for (int i = 0; i < 12; ++i) {
            Shipping shipping = makeShipping(QStringLiteral("s%1").arg(i), QStringLiteral("已完成"));
            shipping.shippingDate = 1'700'000'000 + i * 100;
            f.base.put(docpath::shipping(f.team(), shipping.id), shipping);
        }
        // Lands halfway between two good dates, so the order is never a tie. With 3 newer the
        // offset is 9 * 100 - 50 = 850, below those of shipments 9, 10 and 11; with 9 newer it is
        // 250, below those of 3 to 11.
        const qint64 badDate = 1'700'000'000 + (12 - newerThanBad) * 100 - 50;
        f.base.putRaw(docpath::shipping(f.team(), QStringLiteral("bad")),
            {{"id", "bad"}, {"status", "已完成"}, {"shippingDate", badDate}});
        // Drops the decode reports gathered during setup, so that the count below covers only the
        // reading of the pages.
        f.base.repair.decodeCalls.clear();
        f.store->setShippingListFilter(QStringLiteral("已完成"));
        ShippingListPages pages(f.data());
        // Expected in both rows. QTest also fails the test if the message never appears, so this
        // checks the printed warning as well as silencing it.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^Error fetch shippingList from Firestore: ")));
        pages.reload();
        pages.loadMoreShippingList();
        QTRY_COMPARE(f.store->shippingList().size(), 12);
        QVERIFY(!idsOf(f.store->shippingList()).contains(QStringLiteral("bad")));
        // Only reports about shipments of this team are counted, so others gathered in the
        // meantime do not disturb the result.
        const auto shippingCalls = std::count_if(f.base.repair.decodeCalls.cbegin(),
            f.base.repair.decodeCalls.cend(), [&](const RecordingRepair::DecodeCall &call) {
                return call.kind == FeatureType::shipping && call.teamId == f.team();
            });
        QCOMPARE(shippingCalls, logged ? 1 : 0);
    }

    // The pool applies every change that decodes; a document that did not decode joins once repaired.
    void poolSurvivesABadDocument()
    {
        ShippingFixture f(1, 1);
        f.base.put(docpath::shipping(f.team(), QStringLiteral("good")),
            makeShipping(QStringLiteral("good"), QStringLiteral("待操作")));
        // The document has nothing but an id and a status, which is too little to decode, yet it
        // arrives through the same pool query as the good one.
        f.base.putRaw(
            docpath::shipping(f.team(), QStringLiteral("bad")), {{"id", "bad"}, {"status", "待操作"}});
        QTRY_COMPARE(idsOf(f.store->activeShippingPool()), QStringList {"good"});
        QVERIFY(!f.base.repair.decodeCalls.isEmpty());
        // Writes a complete shipment over the same path. The pool has to take it in as a normal
        // change, although it never had a row for this id.
        f.base.put(docpath::shipping(f.team(), QStringLiteral("bad")),
            makeShipping(QStringLiteral("bad"), QStringLiteral("待操作")));
        QTRY_COMPARE(sortedSet(idsOf(f.store->activeShippingPool())), (QStringList {"bad", "good"}));
    }

    // The pool keeps its rows where they are and puts what enters it first, whatever the database's
    // own order: a new shipment, or one taken back from "已完成".
    void poolShowsNewShipmentsFirst()
    {
        ShippingFixture f(1, 1);
        // Checks the model's signals against its contents during the inserts, moves and removals
        // below, and reports a violation as a test failure.
        QAbstractItemModelTester tester(
            f.store->activeShippingPoolModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Writes straight to the database, creating the shipment or replacing the one with that
        // id, so the pool learns of it only through its own listening.
        const auto put = [&](const char *id, const char *status) {
            f.base.put(docpath::shipping(f.team(), QString::fromUtf8(id)),
                makeShipping(QString::fromUtf8(id), QString::fromUtf8(status)));
        };
        put("a", "待操作");
        put("m", "待操作");
        QTRY_COMPARE(idsOf(f.store->activeShippingPool()), (QStringList {"a", "m"}));
        put("z", "待操作");
        QTRY_COMPARE(idsOf(f.store->activeShippingPool()), (QStringList {"z", "a", "m"}));
        put("b", "运输中");
        QTRY_COMPARE(idsOf(f.store->activeShippingPool()), (QStringList {"b", "z", "a", "m"}));
        put("a", "运输中");
        // Waits for the new status and not for the ids: a change between two open statuses must
        // not move the row, so the id list would match even before the change arrived.
        QTRY_COMPARE(f.store->activeShippingPoolModel()->recordById(QStringLiteral("a"))->status,
            QStringLiteral("运输中"));
        QCOMPARE(idsOf(f.store->activeShippingPool()), (QStringList {"b", "z", "a", "m"}));
        put("z", "已完成");
        QTRY_COMPARE(idsOf(f.store->activeShippingPool()), (QStringList {"b", "a", "m"}));
        // The shipment left the pool when it was completed, so on coming back it counts as new and
        // goes to the front, not to its former place.
        put("z", "保留");
        QTRY_COMPARE(idsOf(f.store->activeShippingPool()), (QStringList {"z", "b", "a", "m"}));

        // A box made from line items leads the list of its status.
        QVERIFY(f.operations().createShipping({f.lineItem(f.itemId(1, 1))}));
        QTRY_COMPARE(f.store->activeShippingPool().size(), 5);
        const QString created = f.store->activeShippingPool().constFirst().id;
        QCOMPARE(f.store->activeShippingPool().constFirst().bindLineItems, QStringList {f.itemId(1, 1)});
        f.store->setShippingListFilter(QStringLiteral("待操作"));
        QCoro::waitFor(f.operations().reloadShippingList(false));
        // The filtered list keeps the pool's order. Of the five rows only the new box and "m" are
        // "待操作"; "a" and "b" are "运输中" and "z" is "保留".
        QCOMPARE(idsOf(f.store->shippingList()), (QStringList {created, "m"}));
    }

private:
    // Returns a copy, as the list it searches does not outlive the call. An unknown id gives a
    // default Order with an empty id and no shipments.
    static Order findOrder(ShippingFixture &f, const QString &id)
    {
        for (const Order &order : f.orders())
            if (order.id == id) return order;
        return Order();
    }
};

VEMOR_TEST_MAIN(TestShippingOperations)

} // namespace tst_shippingoperations

#include "tst_shippingoperations.moc"
