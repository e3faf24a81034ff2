/*
 * Drives the shipping pages, sheets, row delegates and courier calls against fixture data, and
 * checks what a user would read, click or find stored afterwards. Tests that need records build
 * their own ShippingFixture, write through its operations or straight into its base, and then look
 * at the widgets, the store and the database. Changes travel to pools, models and toasts through
 * the event loop, so the QTRY_ macros wait where an effect arrives later, and a plain QCOMPARE or
 * QVERIFY demands that it is already there. Functions ending in _data supply the rows for the test
 * of the same name. Many tests also save a screenshot of the widget they have just checked.
 */
#include "backend/backendfixture.h"
#include "clients/data/clientmodel.h"
#include "shipping/createshippingview.h"
#include "shipping/data/courierrequests.h"
#include "shipping/data/manifestlistmodel.h"
#include "shipping/data/shippingdetailstate.h"
#include "shipping/data/shippinglistpages.h"
#include "shipping/data/shippingrules.h"
#include "shipping/manifestrowdelegate.h"
#include "shipping/recordrows.h"
#include "shipping/shippingdetailview.h"
#include "shipping/shippinglistview.h"
#include "shipping/shippingnotifyview.h"
#include "shipping/smartshippingbutton.h"
#include "shippingfixture.h"
#include "support/layoutcheck.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/pickers.h"
#include "ui/popover.h"
#include "ui/style.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <numeric>

namespace tst_shippingscreens {

namespace {

// The parsed value is dereferenced unchecked, so pass only text that Decimal::fromString accepts.
Decimal dec(const char *text)
{
    return *Decimal::fromString(QString::fromLatin1(text));
}

// A box of three line items of two orders, as the detail page shows it; the clients are known.
QString packedShipment(ShippingFixture &f)
{
    QList<Client> clients;
    // Gives c1 to c3 the numbers 1001 to 1003. The ids have to match the contact ids on the
    // fixture's line items, or the rows find no client.
    for (int n = 1; n <= 3; ++n) {
        Client client;
        client.id = QStringLiteral("c%1").arg(n);
        client.clientId = 1000 + n;
        client.name = n == 1 ? QStringLiteral("王女士") : QStringLiteral("李先生");
        clients << client;
    }
    f.shipping->clients().setClientList(clients);
    ShippingOperations operations = f.operations();
    const Result<Shipping> created = operations.createShipping(
        {f.lineItem(f.itemId(1, 1)), f.lineItem(f.itemId(1, 2)), f.lineItem(f.itemId(2, 1))});
    // A failed creation gives an empty id. Callers that do not check it run into their own wait
    // for three manifests and fail there.
    return created ? created->id : QString();
}

} // namespace

// The shipment detail page, its info bar, the packing-list rows, the line item's shipping chip and
// the courier requests, seen as a user sees them.
class TestShippingScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once, before the first test function, so widths, fonts and screenshots are
    // all taken in the app's own style.
    void initTestCase() { ui::installAppStyle(); }

    // Follows one shipment through load, edits, the delayed save and a reload. The balance text is
    // checked after the steps that change the freight cost or the shares.
    void detailPageEditsAndSavesOnce()
    {
        ShippingFixture f;
        const QString id = packedShipment(f);
        ShippingDetailView view(f.session(), f.data(), f.navigator, id, nullptr);
        view.resize(1400, 700);
        // The delay has to outlast the direct checks below, so that the pending save can still be
        // observed, yet stay well under the five seconds a QTRY_ macro waits by default.
        view.state()->setSaveDelay(std::chrono::milliseconds(200));
        QTRY_COMPARE(view.state()->shipping().manifest.size(), 3);
        // The tester stays attached to the model and checks its signals and indexes during the
        // edits below too, turning a broken model rule into a test failure.
        QAbstractItemModelTester tester(
            view.manifestModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The first load computes the balance but is no edit.
        QVERIFY(!view.state()->updateShipping());
        // With no freight cost entered there is nothing to share out, which counts as fully
        // shared.
        QCOMPARE(view.balanceText(), QStringLiteral("运费分配完成"));

        view.state()->addTracking();
        // The leg is a copy: changing it does nothing to the page until setTracking hands it back.
        // The same copy is used again further down with another cost.
        ShipmentTracking leg = view.state()->shipping().tracking.first();
        leg.cost = dec("100");
        leg.logisiticProvider = QStringLiteral("DHL");
        leg.trackingNumber = QStringLiteral("1234567890");
        view.state()->setTracking(0, leg);
        // The leg costs 100 and no row carries a share yet, so the whole 100 is reported as not
        // shared out.
        QCOMPARE(view.balanceText(), QStringLiteral("未分摊前序运费：¥100"));
        // Shares typed into the rows, as the user types them.
        QAbstractItemModel *rows = view.manifestModel();
        QVERIFY(rows->setData(rows->index(0, ManifestListModel::ShareColumn), QStringLiteral("60")));
        // Typed text may hold a thousands separator and is rounded to two places, so 1,000.005 is
        // kept as 1000.01. The shares are then 60 + 1000.01 = 1060.01 against a cost of 100, which
        // is too much.
        QVERIFY(rows->setData(rows->index(1, ManifestListModel::ShareColumn), QStringLiteral("1,000.005")));
        QCOMPARE(view.state()->shipping().manifest.at(1).shippingCost, dec("1000.01"));
        QCOMPARE(view.balanceText(), QStringLiteral("错误，超额前序运费分摊，请修改"));
        // Brings the shares to 60 + 40 = 100, exactly the leg's cost. The waybill number typed
        // next has no part in the balance.
        QVERIFY(rows->setData(rows->index(1, ManifestListModel::ShareColumn), QStringLiteral("40")));
        QVERIFY(rows->setData(rows->index(2, ManifestListModel::WaybillColumn), QStringLiteral("SF1")));
        QCOMPARE(view.balanceText(), QStringLiteral("运费分配完成"));
        // Each manifest is written at once; the shipment once, after the delay.
        QCOMPARE(f.manifestsOf(id).at(0).shippingCost + f.manifestsOf(id).at(1).shippingCost, dec("100"));
        // The flag is up while an edit of the shipment waits to be written and drops once the save
        // has run. It must be read here before the event loop gets a chance to run the save.
        QVERIFY(view.state()->updateShipping());
        QTRY_VERIFY(!view.state()->updateShipping());
        // Read from the database: the shipment list hears of the write a turn later.
        const auto storedShipment = [&] {
            for (const Shipping &shipping : f.shipments())
                if (shipping.id == id) return shipping;
            // An unknown id gives an empty Shipping, so the comparisons below fail with a readable
            // message.
            return Shipping();
        };
        // The stored cost comes from the tracking leg; nothing here sets it on the shipment
        // directly.
        QCOMPARE(storedShipment().shippingCost, dec("100"));
        QVERIFY(storedShipment().sharedCostComplete);

        // A sheet closing right after an edit reloads the shipment before the list has heard of
        // the edit's write: the edit stays on the page and in the database.
        leg.cost = dec("120");
        view.state()->setTracking(0, leg);
        // Called with no event loop turn after the edit, so the reload meets a shipment whose
        // change is still waiting. An await or a wait in between would no longer test this case.
        view.state()->reloadShipping();
        QTRY_VERIFY(!view.state()->updateShipping());
        QCOMPARE(view.state()->shipping().tracking.first().cost, dec("120"));
        QCOMPARE(storedShipment().shippingCost, dec("120"));

        view.state()->setEditingMode(true);
        view.show();
        // Lets the event loop lay out and paint the shown page before it is captured.
        QTest::qWait(50);
        QVERIFY(testsupport::saveScreenshot(&view, QStringLiteral("shipping-detail")));
        QVERIFY(testsupport::saveScreenshot(view.infoPart(), QStringLiteral("shipping-info-panel")));
        QVERIFY(testsupport::saveScreenshot(view.manifestView(), QStringLiteral("shipping-manifest-rows")));
    }

    // A line item whose order has no address chosen yet offers to choose one: "未选地址" opens the
    // order's page, where the client's addresses are picked.
    void noAddressChipOpensTheOrder()
    {
        ShippingFixture f;
        Order second = f.orders().at(1);
        second.shippingAddress = ClientAddress {};
        f.base.put(docpath::order(f.team(), second.id), second);
        // The operations must already see the order without its address, otherwise the page could
        // be built from the earlier one and show no chip.
        QTRY_VERIFY(f.operations().getParentOrder(second.id).shippingAddress.id.isEmpty());
        const QString id = packedShipment(f);
        ShippingDetailView view(f.session(), f.data(), f.navigator, id, nullptr);
        view.resize(1400, 700);
        // The page is shown so that the packing list is laid out; the click below needs real cell
        // rectangles.
        view.show();
        QTRY_COMPARE(view.state()->shipping().manifest.size(), 3);
        ManifestListModel *rows = view.manifestModel();
        int row = -1;
        // The row is searched by order id because its position is not assumed. The search is
        // repeated because a row can exist before its order has been filled in.
        QTRY_VERIFY([&] {
            for (int r = 0; r < rows->rowCount(); ++r)
                if (rows->rowAt(r).order.id == second.id) row = r;
            return row >= 0;
        }());
        QVERIFY(
            testsupport::saveScreenshot(view.manifestView(), QStringLiteral("shipping-manifest-no-address")));
        const QRect cell = view.manifestView()->visualRect(rows->index(row, ManifestListModel::ItemColumn));
        // The click point comes from the same layout helper that describes the row's parts, so it
        // follows the chip if the layout changes. visualRect gives viewport coordinates, hence the
        // click goes to the viewport and not to the view.
        QTest::mouseClick(view.manifestView()->viewport(), Qt::LeftButton, {},
            ManifestRowLayout::of(cell).noAddressChip.center());
        // The fixture's navigator keeps a list of the calls made to it, so opening the order's
        // page is checked by its entry there.
        QTRY_VERIFY(f.navigator.calls.contains(QStringLiteral("orderPage:") + second.id));
    }

    // The shipments tab: the status column, the open boxes of a status under the courier and brand
    // pickers, the first box opened when none is, and the empty notice of a status without boxes.
    void shipmentListTab()
    {
        ShippingFixture f;
        const QString first = packedShipment(f);
        // The second box holds a single item of another order and gets a DHL leg below, so that
        // the courier and brand pickers have something to tell the two boxes apart by.
        const Result<Shipping> second = f.operations().createShipping({f.lineItem(f.itemId(3, 2))});
        QVERIFY(second);
        Shipping sent = *second;
        ShipmentTracking leg;
        leg.logisiticProvider = QStringLiteral("DHL");
        leg.cost = dec("80.5");
        sent.tracking = {leg};
        QVERIFY(f.operations().updateShipping(sent));
        // The pool may not hold the box yet, or may still hold it without its leg, so both are
        // checked before the record is used.
        const auto legsInPool = [&] {
            const Shipping *pooled = f.store->activeShippingPoolModel()->recordById(sent.id);
            return pooled && !pooled->tracking.isEmpty();
        };
        // The tab is built after the pool has the leg; otherwise the courier picker could be
        // checked before DHL is known.
        QTRY_VERIFY(legsInPool());
        // Clears the open box, so that whatever is open after the tab is built was opened by the
        // tab itself.
        f.store->setShippingNavigator(std::nullopt);
        ShippingListView tab(f.session(), f.data(), f.navigator, nullptr);
        // The tab in the main window's usual size.
        tab.resize(1400, 760);
        // Both boxes are new and still have the status 待操作, so both are listed before a picker is
        // used.
        QTRY_COMPARE(tab.list()->model()->rowCount(), 2);
        QCOMPARE(tab.statusColumn()->option(), QStringList({"待操作", "运输中", "已发货", "保留", "已完成"}));
        // The box without a leg adds no entry of its own, so DHL is the only courier after the
        // entry for all.
        QCOMPARE(tab.courierPickerData(), QStringList({"全部", "DHL"}));
        QCOMPARE(tab.brandPickerData(), QStringList({"全部", "B", "M"}));
        // Nothing was open: the first box is.
        QVERIFY(f.store->shippingNavigator());
        QVERIFY(tab.detail());
        QCOMPARE(f.store->shippingList().size(), 2);

        tab.setCourierPicker(QStringLiteral("DHL"));
        QCOMPARE(tab.list()->model()->rowCount(), 1);
        const QModelIndex row = tab.list()->model()->index(0, 0);
        // The signal is emitted directly because the tab is not shown yet and there is no laid-out
        // row to click.
        Q_EMIT tab.list()->clicked(row);
        QCOMPARE(f.store->shippingNavigator(), std::optional<QString>(sent.id));
        // The pickers work together: the DHL box holds no item of brand B, so the list is empty,
        // while M brings the box back. The empty notice stays away because the status does have
        // boxes and only the pickers hide them.
        tab.setBrandPicker(QStringLiteral("B"));
        QCOMPARE(tab.list()->model()->rowCount(), 0);
        QVERIFY(!tab.showsEmptyNotice());
        tab.setBrandPicker(QStringLiteral("M"));
        QCOMPARE(tab.list()->model()->rowCount(), 1);
        tab.setCourierPicker(QStringLiteral("全部"));
        QCOMPARE(tab.list()->model()->rowCount(), 2);
        // The open box is loaded after the tab has been built; waiting for its id keeps the
        // screenshot from showing an empty detail page.
        QTRY_VERIFY(!tab.detail()->state()->shipping().id.isEmpty());
        tab.show();
        QTest::qWait(50);
        QVERIFY(testsupport::saveScreenshot(&tab, QStringLiteral("shipping-list")));

        // Another status: pickers back to all, the open box stays open, the notice names the status.
        f.store->setShippingListFilter(QStringLiteral("运输中"));
        // Checked without waiting: changing the status filter resets the pickers in the same call.
        QCOMPARE(tab.brandPicker(), QStringLiteral("全部"));
        QCOMPARE(tab.list()->model()->rowCount(), 0);
        QVERIFY(tab.showsEmptyNotice());
        QCOMPARE(f.store->shippingNavigator(), std::optional<QString>(sent.id));
        // A box that moves into the shown status appears at once.
        sent.status = QStringLiteral("运输中");
        // The local copy still carries the DHL leg from before, so this write changes the status
        // and keeps the tracking.
        QVERIFY(f.operations().updateShipping(sent));
        QTRY_COMPARE(tab.list()->model()->rowCount(), 1);
        QVERIFY(!tab.showsEmptyNotice());
        // Clearing the open box must also take the detail page away, which happens a little later,
        // hence the wait.
        f.store->setShippingNavigator(std::nullopt);
        QTRY_VERIFY(!tab.detail());
        // The first box is there to be listed beside the other; its id is not needed.
        Q_UNUSED(first)
    }

    // A box's card follows its line items: a change in the open-item pool, one that takes an item out
    // of the pool (read from the database), a saved box (its items read again), and the box's own
    // list of items.
    void shownBoxFollowsItsLineItems()
    {
        ShippingFixture f;
        const QString box = packedShipment(f);
        // Stops here if the box could not be packed, before an empty id is used in lookups and
        // document paths.
        QVERIFY(!box.isEmpty());
        ShippingListPages pages(f.data());
        // The pages object is used without a view here, so the load that a view would ask for is
        // made by hand.
        pages.reload();
        // Turns each line item into id:brand:status and sorts the result, so the checks can name
        // exact values without depending on the order of the items.
        const auto brandsOnCard = [&] {
            QStringList brands;
            for (const OrderLineItem &item : pages.lineItemsOf(box))
                brands << item.id + QLatin1Char(':') + item.brand + QLatin1Char(':') + item.status;
            brands.sort();
            return brands;
        };
        const QString first = f.itemId(1, 1);
        const QString second = f.itemId(1, 2);
        QTRY_COMPARE(pages.lineItemsOf(box).size(), 3);

        OrderLineItem renamed = f.lineItem(first);
        renamed.brand = QStringLiteral("Renamed");
        // Written straight into the base, as a change from elsewhere would arrive; the card has to
        // learn of it through the pool.
        f.base.put(docpath::lineItem(f.team(), f.orderId(1), first), renamed);
        QTRY_VERIFY(brandsOnCard().contains(first + QStringLiteral(":Renamed:") + renamed.status));

        // Completed, the item leaves the pool but stays on its box's card as stored.
        OrderLineItem done = f.lineItem(second);
        done.status = QStringLiteral("已完成");
        done.brand = QStringLiteral("Done");
        f.base.put(docpath::lineItem(f.team(), f.orderId(1), second), done);
        QTRY_VERIFY(brandsOnCard().contains(second + QStringLiteral(":Done:已完成")));
        QCOMPARE(pages.lineItemsOf(box).size(), 3);
        // The item that stayed in the pool must keep its earlier change while the other one is
        // read from the database.
        QVERIFY(brandsOnCard().contains(first + QStringLiteral(":Renamed:") + renamed.status));

        // A completed item is read again when its box is saved.
        done.brand = QStringLiteral("Again");
        // This item is no longer in the pool, so its change alone is not expected to reach the
        // card; the check comes after the box has been saved as well.
        f.base.put(docpath::lineItem(f.team(), f.orderId(1), second), done);
        Shipping shipping = *f.store->activeShippingPoolModel()->recordById(box);
        // Any change to the box would do; the longer number makes the saved record differ from the
        // one in the pool.
        shipping.shipmetNumber += QStringLiteral("-2");
        f.base.put(docpath::shipping(f.team(), box), shipping);
        QTRY_VERIFY(brandsOnCard().contains(second + QStringLiteral(":Again:已完成")));

        // The box lets go of the completed item: it leaves the card.
        shipping.bindLineItems.removeAll(second);
        f.base.put(docpath::shipping(f.team(), box), shipping);
        // The removal is made on the box's own list while the line item itself stays stored, so
        // this shows that the card follows that list.
        QTRY_COMPARE(pages.lineItemsOf(box).size(), 2);
        QVERIFY(!brandsOnCard().join(QLatin1Char(' ')).contains(second));
    }

    // Completed boxes come seven first, then fifteen a page as the list reaches its end; boxes that
    // share a shipping date are neither skipped nor repeated.
    void completedShipmentsComeInPages()
    {
        ShippingFixture f(1, 1);
        QStringList stored;
        for (int n = 0; n < 25; ++n) {
            Shipping done;
            // Two digits with a leading zero, s00 to s24, make text order equal to creation order,
            // so the stored list needs no sorting before the final comparison.
            done.id = QStringLiteral("s%1").arg(n, 2, 10, QLatin1Char('0'));
            done.status = QStringLiteral("已完成");
            done.shipmetNumber = QString::number(n);
            // Integer division puts boxes 0 to 9 on one date, 10 to 19 a day later and 20 to 24 a
            // day after that. The pages end after 7 and after 7 + 15 = 22 boxes, and both places
            // fall inside a group with equal dates, whether the list runs forwards or backwards.
            done.shippingDate = 1700000000 + (n / 10) * 86400;
            f.base.put(docpath::shipping(f.team(), done.id), done);
            stored << done.id;
        }
        f.store->setShippingListFilter(QStringLiteral("已完成"));
        ShippingListView tab(f.session(), f.data(), f.navigator, nullptr);
        tab.resize(1200, 600);
        // The first page is there as soon as the tab is built, before it is shown or scrolled.
        QCOMPARE(tab.list()->model()->rowCount(), 7);
        tab.show();
        // Two more loads are expected, from 7 to 22 and then to 25. The limit of five rounds makes
        // a list that stops loading fail in the check below instead of looping on.
        for (int i = 0; i < 5 && tab.list()->model()->rowCount() < 25; ++i) {
            tab.list()->scrollToBottom();
            QTest::qWait(20);
        }
        QCOMPARE(tab.list()->model()->rowCount(), 25);
        QStringList shown;
        for (const Shipping &shipping : f.store->shippingList())
            shown << shipping.id;
        shown.sort();
        // Equal sorted lists prove both halves at once: a skipped box would be missing and a
        // repeated one would appear twice.
        QCOMPARE(shown, stored);
    }

    // The packing list beside the shipment list is narrow: the item column keeps its readable
    // width and the typed fields give way, never below their own least widths. The page never gives the
    // list less than all the least widths together, so its rows do not scroll sideways.
    void packingListColumnsFit_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<bool>("editing");
        // The least widths are computed rather than written out, so these two rows stay exactly on
        // the limit when a column's minimum changes.
        QTest::newRow("least width") << manifestLeastWidth(false) << false;
        QTest::newRow("least width, editing") << manifestLeastWidth(true) << true;
        QTest::newRow("beside the list in the smallest window") << 600 << false;
        QTest::newRow("in a sheet") << 578 << false;
        QTest::newRow("wide") << 1100 << true;
    }
    void packingListColumnsFit()
    {
        QFETCH(int, available);
        QFETCH(bool, editing);
        // The widths come from a plain function of the available width and the editing state, so
        // no view is needed.
        const QList<int> widths = manifestColumnWidths(available, editing);
        QCOMPARE(widths.size(), int(ManifestListModel::ColumnCount));
        QVERIFY(widths.at(ManifestListModel::ItemColumn) >= 232);
        QVERIFY(widths.at(ManifestListModel::ShareColumn) >= 78);
        QVERIFY(widths.at(ManifestListModel::WaybillColumn) >= 104);
        // The delete column exists in both states so that column numbers stay the same; outside
        // editing it has no width.
        QCOMPARE(widths.at(ManifestListModel::DeleteColumn), editing ? 44 : 0);
        // Guards the test rows themselves: the promise made here holds only from the least width
        // upwards, so a fixed number that falls below it has to be raised.
        QVERIFY(available >= manifestLeastWidth(editing));
        // The columns fill the width to the pixel. A larger sum would scroll sideways, a smaller
        // one would leave a gap.
        QCOMPARE(std::accumulate(widths.cbegin(), widths.cend(), 0), available);
    }

    // An amount in the narrowest money box is written whole, smaller if need be, never cut.
    void amountsFitTheirBoxes_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::newRow("thousands") << QStringLiteral("11,000.00");
        QTest::newRow("ten thousands") << QStringLiteral("99,999.99");
        QTest::newRow("hundred thousands") << QStringLiteral("256,410.00");
        QTest::newRow("a million") << QStringLiteral("1,100,000.00");
    }
    void amountsFitTheirBoxes()
    {
        QFETCH(QString, amount);
        const int least = manifestColumnWidths(520, false).at(ManifestListModel::ShareColumn);
        const QRect box = captionedValueRect(QRect(0, 0, least, ManifestRowDelegate::kRowHeight));
        // The same 14 pixels are taken off when the font is chosen and when the text is measured
        // below; changing one without the other makes the check meaningless.
        const QFont font = captionedValueFont(amount, box.width() - 14);
        QVERIFY(QFontMetrics(font).horizontalAdvance(amount) <= box.width() - 14);
        // Shrinking has a floor at three quarters of the footnote size, in whole pixels: a 13
        // pixel footnote would give 13 * 3 / 4 = 9.
        QVERIFY(font.pixelSize() >= ui::textFont(ui::TextStyle::footnote).pixelSize() * 3 / 4);
    }

    // Destroys the page while its delayed save is still waiting. The status has to be in the
    // database afterwards, so closing must write the edit instead of dropping it with the timer.
    void pendingEditIsWrittenWhenThePageCloses()
    {
        ShippingFixture f;
        const QString id = packedShipment(f);
        // Held by pointer so that the page can be destroyed in the middle of the test.
        auto view = std::make_unique<ShippingDetailView>(f.session(), f.data(), f.navigator, id, nullptr);
        QTRY_VERIFY(!view->state()->shipping().id.isEmpty());
        view->state()->setStatus(QStringLiteral("运输中"));
        // No event loop turn lies between the edit and this, so the delayed save cannot have run
        // by itself.
        view.reset();
        // Reads the shipment through the operations and runs the event loop until the coroutine
        // has its result.
        QCOMPARE(QCoro::waitFor(f.operations().getSingleShipping(id)).status, QStringLiteral("运输中"));
    }

    void infoPanelAndStatusPicker()
    {
        ShippingFixture f;
        const QString id = packedShipment(f);
        // The state is declared before the panel that points to it, so it is destroyed after the
        // panel. No shipment is set when the panel is built, which makes the panel follow the
        // state's later change.
        ShippingDetailState state(f.data());
        ShippingInfoPart info(&state, f.session(), f.navigator);
        info.resize(900, 150);
        state.setCurrentShippingId(id);
        QTRY_COMPARE(info.statusText(), QStringLiteral("待操作"));
        QVERIFY(info.infoLine().startsWith(
            QStringLiteral("Ref#:") + state.shipping().shipmetNumber + QLatin1Char(' ')));
        // The elapsed time belongs to a box that is still under way; the end of this test checks
        // that it goes away on completion.
        QVERIFY(info.infoLine().contains(QStringLiteral("已用时：")));
        info.show();
        // The line stays clear of the dividers, also in a narrow window.
        info.resize(560, 150);
        QTRY_COMPARE(info.width(), 560);
        auto *line = info.findChild<QLabel *>(QStringLiteral("shippingInfoLine"));
        QVERIFY(line);
        for (const QFrame *divider : info.findChildren<QFrame *>()) {
            // QLabel is a QFrame too, so findChildren also returns labels; just the vertical lines
            // are dividers.
            if (divider->frameShape() != QFrame::VLine) continue;
            // geometry() is relative to a widget's parent, so this comparison is meaningful as
            // long as the line and the dividers share one parent.
            QVERIFY(!line->geometry().intersects(divider->geometry()));
        }
        QVERIFY(testsupport::saveScreenshot(&info, QStringLiteral("shipping-info-narrow")));
        info.openStatusPicker();
        QVERIFY(info.statusPicker());
        auto *list = info.statusPicker()->findChild<QListWidget *>();
        QCOMPARE(list->count(), 5);
        // Five rows of 38 pixels make 190, so every status is visible without scrolling.
        QCOMPARE(list->height(), 38 * 5);
        // Index 4 is the last of the five statuses, 已完成. The state must have it right after the
        // signal, while the picker may close a moment later.
        Q_EMIT list->itemClicked(list->item(4));
        QCOMPARE(state.shipping().status, QStringLiteral("已完成"));
        QTRY_VERIFY(!info.statusPicker());
        QVERIFY(!info.infoLine().contains(QStringLiteral("已用时：")));
    }

    // A box must keep at least one item, so removing its sole manifest is refused with a toast
    // that points to deleting the shipment, and the stored manifest stays.
    void onlyBoxItemIsNotRemoved()
    {
        ShippingFixture f;
        const Result<Shipping> created = f.operations().createShipping({f.lineItem(f.itemId(1, 1))});
        QVERIFY(created);
        ShippingDetailState state(f.data());
        state.setCurrentShippingId(created->id);
        QTRY_COMPARE(state.shipping().manifest.size(), 1);
        // Waits for the whole removal to end, so the count of stored manifests below is taken
        // after any write it could have made.
        QCoro::waitFor(state.removeManifest(0));
        QTRY_COMPARE(f.store->showToast().title, QStringLiteral("不可以"));
        QCOMPARE(f.store->showToast().subtitle, QStringLiteral("箱中仅一件物品，请直接删除运单"));
        QCOMPARE(f.manifestsOf(created->id).size(), 1);
    }

    // Checks the text offered for copying an address: name, phone, province, city and street,
    // joined by commas without spaces.
    void copyMenuTexts()
    {
        ShippingFixture f;
        const QString id = packedShipment(f);
        ShippingDetailView view(f.session(), f.data(), f.navigator, id, nullptr);
        QTRY_COMPARE(view.state()->shipping().manifest.size(), 3);
        const ManifestListModel::Row row = view.manifestModel()->rowAt(0);
        QVERIFY(row.lineItem);
        QCOMPARE(row.order.shippingAddress.name, QStringLiteral("收件人1"));
        QCOMPARE(clientAddressText(row.order.shippingAddress),
            QStringLiteral("收件人1,13800000001,广东,深圳,南山1号"));
    }

    // Walks the button from loading through creating to an existing shipment, and then checks that
    // a tap opens and a further tap closes.
    void smartShippingButtonFaces()
    {
        ShippingFixture f;
        SmartShippingButton button(f.navigator, f.lineItem(f.itemId(1, 1)));
        button.resize(120, 50);
        QCOMPARE(button.face(), SmartShippingButton::Face::loading);
        button.tap(); // nothing while loading
        QVERIFY(!button.showShipping());
        // With the parent's data there and no shipment known, the button offers to create one.
        button.setParentDataLoaded(true);
        QCOMPARE(button.title(), QStringLiteral("创建运单"));
        Shipping shipping;
        shipping.id = QStringLiteral("S");
        button.setShipping(shipping);
        // The second line is the status followed by a space. An empty status therefore leaves just
        // the space, and 运输中 below gives the status and then the space.
        QCOMPARE(button.title(), QStringLiteral(" 运单 \n "));
        shipping.status = QStringLiteral("运输中");
        button.setShipping(shipping);
        QCOMPARE(button.title(), QStringLiteral(" 运单 \n运输中 "));
        button.show();
        QVERIFY(testsupport::saveScreenshot(&button, QStringLiteral("shipping-button")));
        button.tap();
        QVERIFY(button.showShipping());
        // A tap puts the button back into waiting for its parent's data. The next tap has an
        // effect only because the data is marked as loaded again first.
        QVERIFY(!button.parentDataLoaded());
        button.setParentDataLoaded(true);
        button.tap();
        QVERIFY(!button.showShipping());
    }

    // The creation sheet lists the unshipped open line items by status, the one it was opened from
    // apart and first; ticks keep their order and the tint follows them.
    void creationSheetSectionsAndTicks()
    {
        ShippingFixture f;
        // Writes the status straight into the stored line item. The text is read as UTF-8 because
        // the statuses are Chinese.
        const auto setStatus = [&](int order, int item, const char *status) {
            OrderLineItem line = f.lineItem(f.itemId(order, item));
            line.status = QString::fromUtf8(status);
            f.base.put(docpath::lineItem(f.team(), line.bindOrder, line.id), line);
        };
        setStatus(1, 2, "已发货");
        setStatus(1, 3, "寄存");
        setStatus(1, 4, "已完成");
        setStatus(2, 1, "已取消");
        // Packs one item, so that the sheet has a line item to leave out because it already lies
        // in a box.
        QVERIFY(f.operations().createShipping({f.lineItem(f.itemId(3, 4))}));
        QList<Client> clients;
        for (int o = 1; o <= 3; ++o) {
            Client client;
            client.id = QStringLiteral("c%1").arg(o);
            client.clientId = 10 + o;
            client.name = QStringLiteral("顾客%1").arg(o);
            clients << client;
        }
        f.shipping->clients().setClientList(clients);
        const OrderLineItem input = f.lineItem(f.itemId(1, 1));
        CreateShippingView view(f.data(), input, std::nullopt, nullptr);
        view.resize(400, 600);
        view.show();
        UnbindedLineItemModel &model = *view.model();
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(view.title(), QStringLiteral("创建运单"));
        // An item with the status 已发货 is still offered, since it lies in no box: being packed
        // decides, not the status. The completed and the cancelled item get no section. The
        // sections come in a fixed order of statuses, not in the order they were set above.
        QCOMPARE(model.sections(), QStringList({"寄存", "待采购", "已发货"}));
        QStringList listed;
        for (int row = 0; row < model.rowCount(); ++row)
            if (const OrderLineItem *item = model.lineItemAt(row)) listed << item->id;
        // The input row first; never twice; neither closed, cancelled nor packed items.
        QCOMPARE(listed.first(), input.id);
        QCOMPARE(listed.count(input.id), 1);
        for (const QString &gone : {f.itemId(1, 4), f.itemId(2, 1), f.itemId(3, 4)})
            QVERIFY2(!listed.contains(gone), qPrintable(gone));
        // The fixture has 3 orders of 4 line items, 12 in all, less the completed, the cancelled
        // and the packed one, which leaves 9.
        QCOMPARE(listed.size(), 12 - 3);
        // Every row names whose line item it is.
        for (int row = 0; row < model.rowCount(); ++row) {
            const OrderLineItem *item = model.lineItemAt(row);
            // Headers have no line item and give null, so they are passed over.
            if (!item) continue;
            // The contact id is a letter and a number: c2 gives 2, and the row must then read 12
            // 顾客2, since the clients were numbered from 11.
            const int number = item->bindContact.mid(1).toInt();
            QCOMPARE(model.index(row).data(UnbindedLineItemModel::ClientRole).toString(),
                QStringLiteral("%1 顾客%2").arg(10 + number).arg(number));
        }

        // Row 0 is the item the sheet was opened from, row 1 a section header and row 2 the first
        // item below it. Ticking the last row first shows that the selection keeps the order of
        // the ticks and not the order of the rows.
        const int last = model.rowCount() - 1;
        model.toggle(last);
        model.toggle(0);
        model.toggle(2);
        model.toggle(2); // twice: as before
        model.toggle(1); // a header: nothing
        QCOMPARE(model.selected().size(), 2);
        QCOMPARE(model.selected().at(0).id, model.lineItemAt(last)->id);
        QCOMPARE(model.selected().at(1).id, input.id);
        QVERIFY(model.index(0).data(UnbindedLineItemModel::TickedRole).toBool());
        QVERIFY(!model.index(2).data(UnbindedLineItemModel::TickedRole).toBool());
        QVERIFY(testsupport::saveScreenshot(&view, QStringLiteral("shipping-create")));

        // Opened from a packed line item: no input row, and it is not listed either.
        CreateShippingView packed(f.data(), f.lineItem(f.itemId(3, 4)), std::nullopt, nullptr);
        // This sheet is never shown, so its list is loaded by hand.
        packed.getUnbindedLineItems();
        QVERIFY(packed.model()->isHeader(0));
        for (int row = 0; row < packed.model()->rowCount(); ++row)
            if (const OrderLineItem *shown = packed.model()->lineItemAt(row))
                QVERIFY(shown->id != f.itemId(3, 4));

        // The shipment tab's add button opens the sheet, once however often it is pressed.
        ShippingListView tab(f.session(), f.data(), f.navigator, nullptr);
        tab.toggleAddButton();
        QDialog *sheet = tab.addSheet();
        QVERIFY(sheet);
        tab.toggleAddButton();
        // The same pointer shows that the second press neither opened another sheet nor replaced
        // the first.
        QCOMPARE(tab.addSheet(), sheet);
        // Opened from the tab without a line item, the sheet bears another title than the one
        // opened from a line item above.
        QCOMPARE(sheet->findChild<CreateShippingView *>()->title(), QStringLiteral("往箱中添加物品"));
    }

    // A line item's row shows what the shared line-item preview shows: brand, description and size,
    // the cost and the price in the team's current currencies, and the client; a ticked row is
    // multiplied with green.
    void creationRowsShowTheLineItemPreview()
    {
        ShippingFixture f(1, 2);
        Client client;
        client.id = QStringLiteral("c1");
        client.clientId = 11;
        client.name = QStringLiteral("顾客1");
        f.shipping->clients().setClientList({client});
        OrderLineItem stored = f.lineItem(f.itemId(1, 1));
        // Three decimals on purpose: the row must round, and the rounding differs between the two
        // currency settings tested below.
        stored.unitCost = dec("12.345");
        stored.unitPrice = dec("99");
        f.base.put(docpath::lineItem(f.team(), stored.bindOrder, stored.id), stored);
        CreateShippingView view(f.data(), std::nullopt, std::nullopt, nullptr);
        view.resize(400, 600);
        view.show();
        QListView *list = view.list();
        // Forces the layout now, so that visualRect has a valid rectangle for the row.
        list->doItemsLayout();
        int row = -1;
        for (int r = 0; r < view.model()->rowCount(); ++r)
            if (const OrderLineItem *item = view.model()->lineItemAt(r); item && item->id == stored.id)
                row = r;
        QVERIFY(row >= 0);
        const QModelIndex index = view.model()->index(row);
        // Paints the row through its delegate onto a device that records text instead of pixels.
        // It paints afresh at every call, so later calls see the currencies and data of that
        // moment.
        const auto drawn = [&] {
            testsupport::layoutcheck::TextRecorder recorder(list->viewport()->size());
            {
                // The inner scope ends the painter before the recorder's texts are read.
                QPainter painter(&recorder);
                QStyleOptionViewItem option;
                option.initFrom(list->viewport());
                option.rect = list->visualRect(index);
                list->itemDelegateForIndex(index)->paint(&painter, option, index);
            }
            // Drawn in runs of one script each, in the order of the texts.
            QString texts;
            for (const testsupport::layoutcheck::TextRecorder::Drawn &text : recorder.drawn())
                texts += text.text;
            return texts;
        };
        // The recorded texts are joined without a separator, which is why the cost 12.345, written
        // as 12.35, is followed directly by the sign of the price.
        for (const QString &expected : {QStringLiteral("Bottega Veneta"), QStringLiteral("小包包 均码/Uni"),
                 QStringLiteral("€： 12.35¥： 99"), QStringLiteral("11 顾客1")})
            QVERIFY2(drawn().contains(expected), qPrintable(expected + " not in " + drawn()));
        AppTeam team = f.store->team()->team();
        // With 1 as the third value the cost 12.345 is written 12.3 instead of 12.35, and the
        // price 99 stays without decimals. The rows are not reloaded; the next painting has to
        // pick up the new signs.
        team.preference.CurrencySymbol = AppCurrency {QStringLiteral("$"), QStringLiteral("£"), 1};
        f.store->team()->setTeam(team);
        QVERIFY2(drawn().contains(QStringLiteral("$： 12.3£： 99")), qPrintable(drawn()));

        // Between the texts on the left and the amounts the card shows only its colour.
        const QRect rect = list->visualRect(index);
        const QPoint blank(rect.left() + rect.width() * 3 / 5, rect.center().y());
        const QColor plain = list->viewport()->grab().toImage().pixelColor(blank);
        // The two captures differ by this tick alone, so a change of colour at the blank point
        // comes from the tint.
        view.model()->toggle(row);
        const QColor ticked = list->viewport()->grab().toImage().pixelColor(blank);
        const QColor green = ui::namedColor(u"green");
        // Multiplying scales each channel by the other colour, with 255 as one: a channel of 200
        // under 100 gives 200 * 100 / 255, rounded to 78. The checks allow a difference of 1 for
        // rounding in the painting.
        const auto multiplied = [](int channel, int by) { return qRound(channel * by / 255.0); };
        QVERIFY2(qAbs(ticked.red() - multiplied(plain.red(), green.red())) <= 1, qPrintable(ticked.name()));
        QVERIFY2(
            qAbs(ticked.green() - multiplied(plain.green(), green.green())) <= 1, qPrintable(ticked.name()));
        QVERIFY2(
            qAbs(ticked.blue() - multiplied(plain.blue(), green.blue())) <= 1, qPrintable(ticked.name()));
        QVERIFY(testsupport::saveScreenshot(&view, QStringLiteral("shipping-create-rows")));
    }

    // Documents and manifests as compact rows for other screens' lists.
    void compactRecordRows()
    {
        ShippingFixture f(1, 2);
        Document receipt;
        receipt.id = QStringLiteral("d1");
        receipt.timeStamp = 1'720'000'000;
        receipt.meta.docNum = QStringLiteral("FA-2024-17");
        receipt.meta.issuer = QStringLiteral("Printemps");
        receipt.meta.amount = *Decimal::fromString(u"1280.5");
        Document photo = receipt;
        photo.id = QStringLiteral("d2");
        // A copy of the receipt without a document number, so that the list is also drawn and
        // checked by the model tester with that field empty.
        photo.meta.docNum.clear();
        ReceiptRecordsView receipts(f.session().imageCache());
        QAbstractItemModelTester receiptTester(
            receipts.recordsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        receipts.setDocuments({receipt, photo});
        QCOMPARE(receipts.model()->index(0, 0).data(ReceiptRecordsModel::SecondLineRole).toString(),
            QStringLiteral("Printemps 金额：1280.5"));
        // Rows keep the order in which the documents were given, so a row number leads back to the
        // right document.
        QCOMPARE(receipts.documentAt(1).id, photo.id);
        receipts.resize(380, 2 * ReceiptRecordsDelegate::kRowHeight + 4);
        receipts.show();
        QVERIFY(testsupport::saveScreenshot(&receipts, QStringLiteral("receipt-records")));

        QVERIFY(f.operations().createShipping({f.lineItem(f.itemId(1, 1)), f.lineItem(f.itemId(1, 2))}));
        const Shipping shipment = f.shipments().constFirst();
        QList<ManifestRecord> records;
        // The manifest is taken by value: the freight and fees set here go into the records shown
        // and not into the database.
        for (Manifest manifest : f.manifestsOf(shipment.id)) {
            manifest.shippingCost = *Decimal::fromString(u"35.5");
            manifest.fees = Decimal(12);
            records.append({manifest, f.lineItem(manifest.bindLineItemId), shipment});
        }
        ManifestRecords manifests(f.session().imageCache());
        QAbstractItemModelTester manifestTester(
            manifests.recordsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        manifests.setRecords(records);
        QCOMPARE(manifests.model()->rowCount(), 2);
        QCOMPARE(manifests.model()->index(0, 0).data(ManifestRecordsModel::StatusRole).toString(),
            QStringLiteral("待操作"));
        // Amounts are written without padding zeros, so 35.5 does not become 35.50.
        QCOMPARE(manifests.model()->index(0, 0).data(ManifestRecordsModel::FreightRole).toString(),
            QStringLiteral("运费 35.5"));
        manifests.resize(460, 2 * ManifestRecordsDelegate::kRowHeight + 4);
        manifests.show();
        QVERIFY(testsupport::saveScreenshot(&manifests, QStringLiteral("manifest-records")));
    }

    void creationSheetSaves_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("ticked");
        // The mode decides what the sheet is given: a line item, nothing, or an existing box. The
        // number says how many rows are ticked.
        QTest::newRow("from a line item") << "input" << 2;
        QTest::newRow("from the shipment list") << "list" << 2;
        QTest::newRow("into a box") << "box" << 2;
        QTest::newRow("nothing ticked") << "box" << 0;
    }
    // Ticked line items go into a new box (opened once written) or into the given one; the sheet
    // closes when the write is done, and at once with nothing ticked.
    void creationSheetSaves()
    {
        QFETCH(QString, mode);
        QFETCH(int, ticked);
        ShippingFixture f;
        // This box exists in every mode, so the modes that create one can also show that the new
        // box is a different one.
        const Result<Shipping> box = f.operations().createShipping({f.lineItem(f.itemId(3, 1))});
        QVERIFY(box);
        // Both navigators are set to known values first. An open shipment found later must then
        // come from the save, and the open order must have been closed by it, even with nothing
        // ticked.
        f.store->setShippingNavigator(std::nullopt);
        f.store->setOrderNavigator(QStringLiteral("o1"));
        std::optional<OrderLineItem> input;
        if (mode == QLatin1String("input")) input = f.lineItem(f.itemId(1, 1));
        std::optional<Shipping> target;
        if (mode == QLatin1String("box")) target = *box;
        CreateShippingView view(f.data(), input, target, nullptr);
        // The sheet is not shown in this test, so the rows to tick are loaded by hand.
        view.getUnbindedLineItems();
        QSignalSpy finished(&view, &CreateShippingView::finished);
        QStringList chosen;
        // Ticks the first rows that are not headers until the wanted number is reached; with 0 the
        // loop does not run at all.
        for (int row = 0; row < view.model()->rowCount() && chosen.size() < ticked; ++row) {
            if (view.model()->isHeader(row)) continue;
            view.model()->toggle(row);
            chosen << view.model()->lineItemAt(row)->id;
        }
        const int shipmentsBefore = int(f.shipments().size());
        view.save();
        // Must change nothing: the checks below expect a single finished signal and, where a box
        // is created, exactly one more shipment.
        view.save(); // a second tap while the first runs
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(!f.store->orderNavigator());
        if (!ticked) {
            QCOMPARE(f.shipments().size(), shipmentsBefore);
            return;
        }
        // Without a given box, the new one is known by being opened: its id is read from the store
        // once the sheet has finished.
        const QString holder = mode == QLatin1String("box") ? box->id : *f.store->shippingNavigator();
        if (mode != QLatin1String("box")) {
            QCOMPARE(f.shipments().size(), shipmentsBefore + 1);
            QVERIFY(holder != box->id);
        }
        for (const QString &id : std::as_const(chosen)) {
            QCOMPARE(f.lineItem(id).bindShipping, holder);
            QCOMPARE(f.lineItem(id).status, QStringLiteral("已发货"));
        }
        // The given box already held one item, so two more make 3; a new box holds just the 2
        // ticked ones.
        QCOMPARE(f.manifestsOf(holder).size(), mode == QLatin1String("box") ? 3 : 2);
    }

    // The notice card is saved as a JPEG of the card alone; then the address is on the clipboard and
    // the card closes.
    void noticeCardSavesJpeg()
    {
        ShippingFixture f(1, 1);
        OrderLineItem item = f.lineItem(f.itemId(1, 1));
        item.qty = 2;
        ClientAddress address = f.orders().first().shippingAddress;
        // The country is set here, yet the copied text below does not contain it.
        address.country = QStringLiteral("中国");
        QImage picture(120, 160, QImage::Format_RGB32);
        picture.fill(QColor(200, 120, 90));
        ShippingNotifyView view(f.session(), item, address, picture, QStringLiteral("易碎，轻放"));
        view.show();
        QVERIFY(testsupport::saveScreenshot(&view, QStringLiteral("shipping-notice")));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notice.jpg"));
        QSignalSpy finished(&view, &ShippingNotifyView::finished);
        QVERIFY(view.writeNoticeImage(path));
        QCOMPARE(finished.size(), 1);
        QImage saved;
        // The format is named, so a file that merely ends in .jpg but holds another format does
        // not load.
        QVERIFY(saved.load(path, "JPEG"));
        QCOMPARE(saved.size(), view.noticeImage().size());
        QCOMPARE(
            QGuiApplication::clipboard()->text(), QStringLiteral("收件人1,13800000001,广东,深圳,南山1号"));
        QTRY_COMPARE(f.store->showToast().subtitle, QStringLiteral("已保存预报图并复制了收货地址"));
        // The subfolder does not exist, so the file cannot be written and the call has to report
        // the failure.
        QVERIFY(!view.writeNoticeImage(dir.filePath(QStringLiteral("missing/notice.jpg"))));
    }

    void courierLabelOnlyFromAPdfReply_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("saved");
        // A label is kept when the status is a success and the body also begins like a PDF. Each
        // of the next two rows breaks one of these conditions and leaves the other intact.
        QTest::newRow("a PDF") << 200 << QByteArray("%PDF-1.4 label") << true;
        QTest::newRow("an error page with a body") << 500 << QByteArray("%PDF-1.4 label") << false;
        QTest::newRow("not a PDF") << 200 << QByteArray("<html>nope</html>") << false;
    }
    void courierLabelOnlyFromAPdfReply()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, saved);
        ShippingFixture f(1, 1);
        BackendFixture backend;
        backend.seedToken(4102444800);
        Network &network = backend.start();
        VemorClient::Options options;
        options.network = &network;
        VemorClient client(options);
        backend.server.on("GET", "/v1/shipping/sf/getlabel", CannedReply {.status = status, .body = body});
        // Removes a label left by an earlier row or run, so that the file read below was written
        // by this request.
        QFile::remove(CourierRequests::labelFilePath());
        CourierRequests courier(*f.store, &client);
        const std::optional<QString> path = QCoro::waitFor(courier.fetchSFWayBillLabel(
            QStringLiteral("L1"), QStringLiteral("SF1"), QStringLiteral("345678")));
        QCOMPARE(path.has_value(), saved);
        // Without a label there is no file to look at, so the refused rows end here.
        if (!saved) return;
        QFile file(*path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), body);
        // Masks out the bits for the group and for others; both must be clear, since a label
        // carries a person's address.
        QCOMPARE(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
            QFileDevice::Permissions());
        // Never straight in the shared temporary folder; always in a folder of the user's alone.
        const QFileInfo folder(QFileInfo(*path).absolutePath());
        QVERIFY(folder.absoluteFilePath() != QFileInfo(QDir::tempPath()).absoluteFilePath());
        // The folder must also deny writing to the group and to others, or somebody else could
        // replace the file inside it.
        QCOMPARE(folder.permissions()
                & (QFileDevice::ReadOther | QFileDevice::ReadGroup | QFileDevice::WriteOther
                    | QFileDevice::WriteGroup),
            QFileDevice::Permissions());
    }

    // Feeds both courier calls a reply they cannot use and checks that each reports failure to its
    // caller and to the user, with its own toast text.
    void courierTrackingAndCancelToasts()
    {
        ShippingFixture f(1, 1);
        BackendFixture backend;
        backend.seedToken(4102444800);
        Network &network = backend.start();
        VemorClient::Options options;
        options.network = &network;
        VemorClient client(options);
        // The reply arrives without an error status but cannot be parsed, so the tracking call
        // returns an empty list.
        backend.server.on("GET", "/v1/shipping/sf/track", CannedReply {.body = "not json"});
        // A bare OK does not count as a confirmed cancellation, so the call below has to return
        // false.
        backend.server.on("POST", "/v1/shipping/sf/cancelOrder", CannedReply {.body = "OK"});
        CourierRequests courier(*f.store, &client);
        QVERIFY(QCoro::waitFor(
            courier.trackSFWayBill(QStringLiteral("SF1"), QStringLiteral("3"), QStringLiteral("5678")))
                    .isEmpty());
        QTRY_COMPARE(f.store->showToast().subtitle, QStringLiteral("可能是网络错误，或手机尾号验证失败"));
        QVERIFY(!QCoro::waitFor(courier.cancelSFWayBill(QStringLiteral("L1"), QStringLiteral("S1"))));
        // The tracking toast has other wording, so this cannot pass on the message left from
        // before.
        QTRY_COMPARE(f.store->showToast().subtitle, QStringLiteral("可能是网络错误，请重试"));
        const QList<RecordedRequest> &sent = backend.server.requests();
        QVERIFY(!sent.isEmpty());
        // The last recorded request is the cancellation, and its body has to name the shipment
        // under this key.
        QVERIFY(sent.last().body.contains("\"shippingId\""));
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included after it, at the
// end of the file, for its slots to be found and run.
VEMOR_TEST_MAIN(TestShippingScreens)

} // namespace tst_shippingscreens

#include "tst_shippingscreens.moc"
