/*
 * Drives the real order screens against a fixture with its own database: the list, the new-order
 * form, the order page, the line-item editor and the picture source. A test usually stores orders,
 * calls startPools so the store's pools fill, builds a view, and then acts on its fields and
 * compares what is shown with what is stored. Changes reach the views through the store's pools
 * and signals, so whatever needs the event loop is awaited with QTRY macros, while direct
 * comparisons demand that the screen is right at once. Toasts pass quickly and are therefore
 * collected by a connected slot. Widgets are looked up by object name, which makes those names
 * part of what must not change lightly.
 */
#include "clients/clientdetailview.h"
#include "clients/clientpicker.h"
#include "clients/data/clientmodel.h"
#include "finance/data/financemodel.h"
#include "model/dates.h"
#include "orderfixture.h"
#include "orders/data/orderdetailrules.h"
#include "orders/data/orderlistrules.h"
#include "orders/data/orderpictures.h"
#include "orders/data/orderrecordsmodel.h"
#include "orders/lineitemdetailmetapart.h"
#include "orders/neworderview.h"
#include "orders/orderlistview.h"
#include "orders/orderpage.h"
#include "orders/orderrecords.h"
#include "orders/ordersummarypanel.h"
#include "orders/singlelineitemdetailview.h"
#include "platform/docdb/sqlitebackend.h"
#include "platform/imagecache/imagecache.h"
#include "products/productdetailview.h"
#include "support/faultybackend.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/buttons.h"
#include "ui/inputfields.h"
#include "ui/modifiers.h"
#include "ui/ratepicker.h"
#include "ui/smallviews.h"
#include "ui/style.h"

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QUrl>

namespace tst_orderscreens {

namespace {

// The wait lets pending layouts and paints run before the picture is taken. QVERIFY in a helper
// returns from the helper only: the test is marked as failed, but its next lines still run.
void snap(QWidget *widget, const QString &name)
{
    QTest::qWait(50);
    QVERIFY(testsupport::saveScreenshot(widget, name));
}

// The ids follow the pattern "b-" plus name and the order matters: fillPart picks a brand by its
// place here, counted from 1.
QList<Brand> brands()
{
    return {Brand {QStringLiteral("b-Prada"), QStringLiteral("Prada"), true},
        Brand {QStringLiteral("b-Gucci"), QStringLiteral("Gucci"), true},
        Brand {QStringLiteral("b-Goyard"), QStringLiteral("Goyard"), true}};
}

// What the picture panel gives back, as if the user had picked a file.
std::optional<QImage> pickedPicture(QWidget *)
{
    // Returns a picture on each call, so a test that installs this function never meets a
    // cancelled choice. The real panel would block on a user.
    QImage picture(30, 40, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    return picture;
}

// Fills a line item's product part as a user would.
void fillPart(LineItemDetailMetaPart *form, const QString &name, int brandIndex, const QString &price)
{
    // Guards the lines below against a null form; the caller goes on after the failure, since the
    // return leaves this helper only.
    QVERIFY(form);
    // Types the brand's name and takes the first match, as a user would.
    const Brand brand = brands().value(brandIndex - 1);
    // brandIndex counts from 1, so 1 is Prada and 2 is Gucci. The full name is entered, which
    // makes the first option the wanted brand.
    brandPicker(form)->setInput(brand.name);
    QVERIFY(!brandPicker(form)->options().isEmpty());
    brandPicker(form)->pick(brandPicker(form)->options().constFirst());
    // setText does not emit textEdited, which QLineEdit keeps for input by the user, so the signal
    // is sent by hand. Without it a form that listens to edits would keep the old name.
    form->nameField()->setText(name);
    Q_EMIT form->nameField()->textEdited(name);
    form->priceField()->setValue(*Decimal::fromString(price));
}

} // namespace

// The orders tab, the new-order form and the line-item editor, offscreen.
class TestOrderScreens : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

private Q_SLOTS:
    // Runs before any test builds a fixture, so nothing can have used the user's own directories
    // by then.
    void initTestCase()
    {
        // Data and cache go below a temporary directory that is deleted with the test object, so
        // runs neither read nor leave files in the home directory.
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CACHE_HOME", m_home.filePath(QStringLiteral("cache")).toUtf8());
        // Months such as 202407 are computed from time stamps in local time; the zone must not
        // depend on the machine.
        qputenv("TZ", "Asia/Shanghai");
        // Installed before the first widget, because sizes and fonts checked further down depend
        // on it.
        ui::installAppStyle();
    }

    // An empty store: the list opens on line items still to be bought, with the notice in place of
    // rows, and no order page, as there is nothing to select.
    void startsInLineItemModeAndShowsTheEmptyNotice()
    {
        OrderFixture o;
        o.startPools();
        OrderListView view(o.session(), o.data(), o.navigator(), nullptr);
        view.resize(1300, 760);
        view.show();
        QCOMPARE(view.title(), QStringLiteral("子订单"));
        QCOMPARE(view.brandPicker(), kAllBrands);
        QVERIFY(!view.isBrandPickerShown());
        QVERIFY(view.isEmptyNoticeShown());
        auto *notice = view.findChild<ui::EmptyListView *>(QStringLiteral("emptyList"));
        QVERIFY(notice);
        // The notice names the active filter, so a user sees which list is empty.
        QVERIFY(notice->explanation().contains(QStringLiteral("待采购订单")));
        QVERIFY(!view.isTotalsRowShown());
        QVERIFY(!view.orderPage());
    }

    void lineItemPaneFiltersSortsAndSelects()
    {
        OrderFixture o;
        // Put straight into the client model, without the database; enough for screens that only
        // look a client up.
        o.data().clients()->setClientList(
            {Client {.id = QStringLiteral("c1"), .clientId = 27, .name = QStringLiteral("ABC")}});
        Order paid = o.order(QStringLiteral("o1"));
        Order unpaid = o.order(QStringLiteral("o2"), QStringLiteral("active"), QStringLiteral("未付款"));
        OrderLineItem prada
            = o.item(QStringLiteral("p"), paid.id, QStringLiteral("待采购"), QStringLiteral("Prada"));
        prada.bindContact = QStringLiteral("c1");
        // Only this line's cost is set. The total of 120.5 further down is 100.5 plus the
        // fixture's default 10 for each of the two others.
        prada.unitCost = *Decimal::fromString(QStringLiteral("100.5"));
        // Belongs to the second order on purpose: selecting this row later has to move the
        // selection to o2.
        OrderLineItem gucci
            = o.item(QStringLiteral("g"), unpaid.id, QStringLiteral("待采购"), QStringLiteral("Gucci"));
        OrderLineItem goyard
            = o.item(QStringLiteral("y"), paid.id, QStringLiteral("待采购"), QStringLiteral("Goyard"));
        // Has another status and must stay out of the first list, its sums and its brand options.
        OrderLineItem bought
            = o.item(QStringLiteral("x"), paid.id, QStringLiteral("已采购"), QStringLiteral("Prada"));
        o.putOrder(paid, {prada, goyard, bought});
        o.putOrder(unpaid, {gucci});
        // The pools start after the orders are stored, so the view finds them filled when it is
        // built.
        o.startPools();
        LocalPictures pictures;
        OrderListView view(o.session(), o.data(), o.navigator(), &pictures);
        view.resize(1300, 760);
        view.show();
        // Gucci and Goyard share an initial, so three brands give two letters plus the entry for
        // every brand. Three options are just enough for the picker to show.
        QCOMPARE(view.brandPickerData(), QStringList({"全部", "G", "P"}));
        QVERIFY(view.isBrandPickerShown());
        // Greatest brand id first; the first row's order is selected.
        QCOMPARE(idsOf(view.lineItemPane()->visibleLineItems()), QStringList({"p", "g", "y"}));
        // Nothing was clicked: the list selects the order of its first row by itself.
        QCOMPARE(o.store->orderNavigator(), std::optional<QString>(QStringLiteral("o1")));
        QVERIFY(view.isTotalsRowShown());
        QCOMPARE(view.costSaleTotals(), QStringLiteral("成本：€120.5 / 销售：¥300"));
        // The page for the selected order is allowed to arrive after the selection, hence the
        // waiting macro.
        QTRY_VERIFY(view.orderPage());
        snap(&view, QStringLiteral("order-list-line-items"));

        // Filters by initial, not by brand, so both G brands stay, in their former order.
        view.setBrandPicker(QStringLiteral("G"));
        QCOMPARE(idsOf(view.lineItemPane()->visibleLineItems()), QStringList({"g", "y"}));
        // Choosing a line item selects its order.
        view.lineItemPane()->setCurrentIndex(view.lineItemPane()->model()->index(0, 0));
        // Row 0 of the filtered list is "g", whose order is o2; before the filter the same row was
        // "p" of o1.
        QCOMPARE(o.store->orderNavigator(), std::optional<QString>(QStringLiteral("o2")));

        // A line item saved meanwhile shows at once.
        QVERIFY(o.ops().writeNewOrder(unpaid,
            {o.item(QStringLiteral("g2"), unpaid.id, QStringLiteral("待采购"), QStringLiteral("Gucci"))}));
        // The write travels through the database to the pool before the row appears. g2 has the
        // same brand as g and therefore lands between g and y, and the brand filter still applies
        // to it.
        QTRY_COMPARE(idsOf(view.lineItemPane()->visibleLineItems()), QStringList({"g", "g2", "y"}));

        // Another status: from the pool, the brand filter back to every brand.
        o.store->setLineItemFilter(QStringLiteral("已采购"));
        QCOMPARE(view.brandPicker(), kAllBrands);
        // Compared at once: the item was in the pool all along, so changing the filter needs no
        // new read.
        QCOMPARE(idsOf(view.lineItemPane()->visibleLineItems()), QStringList {"x"});
        // One initial plus the entry for every brand makes two options, too few for a picker.
        QVERIFY(!view.isBrandPickerShown());
    }

    // The rows follow pool changes they do not show: a line item of another status entering or
    // leaving the pool ahead of the shown ones moves their places in the pool.
    void lineItemRowsFollowUnshownPoolChanges_data()
    {
        // The numbers 0 to 3 select the branch of the switch in the test; a new row needs a branch
        // there and a condition in the wait that follows it.
        QTest::addColumn<int>("change");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("another status added") << 0 << QStringList({"p", "g", "y"});
        QTest::newRow("another status removed") << 1 << QStringList({"p", "g", "y"});
        QTest::newRow("a shown one leaves the status") << 2 << QStringList({"p", "y"});
        // Celine has the smallest brand id of the four, so the line that takes the status joins at
        // the end.
        QTest::newRow("another one takes the status") << 3 << QStringList({"p", "g", "y", "a1"});
    }
    void lineItemRowsFollowUnshownPoolChanges()
    {
        QFETCH(int, change);
        QFETCH(QStringList, shown);
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        OrderLineItem gucci
            = o.item(QStringLiteral("g"), order.id, QStringLiteral("待采购"), QStringLiteral("Gucci"));
        // Starts out of sight with another status; two of the cases change it and expect the
        // visible rows to stay right.
        OrderLineItem other
            = o.item(QStringLiteral("a1"), order.id, QStringLiteral("已采购"), QStringLiteral("Celine"));
        o.putOrder(order,
            {o.item(QStringLiteral("p"), order.id, QStringLiteral("待采购"), QStringLiteral("Prada")), gucci,
                o.item(QStringLiteral("y"), order.id, QStringLiteral("待采购"), QStringLiteral("Goyard")),
                other});
        o.startPools();
        OrderListView view(o.session(), o.data(), o.navigator(), nullptr);
        view.resize(1300, 760);
        view.show();
        // The starting point of all four cases. It has to hold before the change, or the
        // comparison afterwards would prove nothing.
        QCOMPARE(idsOf(view.lineItemPane()->visibleLineItems()), QStringList({"p", "g", "y"}));
        // The pool itself is watched too, because two of the changes leave the rows as they were:
        // only the pool can tell that the change has come through.
        const RecordListModel<OrderLineItem> *pool = o.store->activeOrderItemPoolModel();
        switch (change) {
        case 0:
            // Written past the order operations, directly into the database, as a change from
            // another device would arrive. Zegna sorts ahead of the shown brands, so their places
            // in the pool shift.
            o.f.put(docpath::lineItem(o.team, order.id, QStringLiteral("a0")),
                o.item(QStringLiteral("a0"), order.id, QStringLiteral("已采购"), QStringLiteral("Zegna")));
            break;
        case 1:
            QVERIFY(o.f.db->document(docpath::lineItem(o.team, order.id, other.id)).remove());
            break;
        // The shown line moves to a status that is not listed: it stays in the pool, but its row
        // has to go.
        case 2:
            gucci.status = QStringLiteral("已采购");
            o.f.put(docpath::lineItem(o.team, order.id, gucci.id), gucci);
            break;
        default:
            other.status = QStringLiteral("待采购");
            o.f.put(docpath::lineItem(o.team, order.id, other.id), other);
        }
        // The pool has taken the change.
        QTRY_VERIFY(change == 0 ? pool->rowOf(QStringLiteral("a0")) >= 0
                : change == 1   ? pool->rowOf(other.id) < 0
                : change == 2   ? pool->recordById(gucci.id)->status == gucci.status
                                : pool->recordById(other.id)->status == other.status);
        // Here the order of the rows counts; further down, after both lists are sorted, only their
        // content does.
        QTRY_COMPARE(idsOf(view.lineItemPane()->visibleLineItems()), shown);
        // Published in the pool's order.
        o.pages().syncNow();
        // The published list follows the pool and not the brand order of the rows, so both sides
        // are sorted before they are compared.
        QStringList published = idsOf(o.store->lineItemList());
        published.sort();
        shown.sort();
        QCOMPARE(published, shown);
    }

    // Completed items are read in pages of 20 instead of being held in the pool.
    void finalStatusesPageAndHideTheTotals()
    {
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"), QStringLiteral("completed"));
        QList<OrderLineItem> items;
        // The ids are padded to two digits, i00 to i23, and the time stamps rise with them, so the
        // newest is i23. 24 items are one full page and 4 more.
        for (int i = 0; i < 24; ++i)
            items.append(o.item(QStringLiteral("i%1").arg(i, 2, 10, QLatin1Char('0')), order.id,
                QStringLiteral("已完成"), QStringLiteral("Prada"), 1000 + i));
        o.putOrder(order, items);
        o.startPools();
        OrderListView view(o.session(), o.data(), o.navigator(), nullptr);
        view.resize(1300, 760);
        view.show();
        o.store->setLineItemFilter(QStringLiteral("已完成"));
        // The first page must be there as soon as the filter is set; the totals row stays hidden,
        // as the sums of one page would not be those of the whole list.
        QCOMPARE(view.lineItemPane()->model()->rowCount(), 20);
        QCOMPARE(view.lineItemPane()->visibleLineItems().constFirst().id, QStringLiteral("i23"));
        QVERIFY(!view.isTotalsRowShown());
        QVERIFY(!view.isBrandPickerShown());
        // Scrolling to the end reads the next page.
        view.lineItemPane()->scrollToBottom();
        // Reaching the end triggers the next read, which brings the remaining 4 rows.
        QTRY_COMPARE(view.lineItemPane()->model()->rowCount(), 24);
    }

    void orderPaneUnderItsFilters()
    {
        OrderFixture o;
        // The time stamps 200 and 300 fix the order: the unpaid order is newer and leads the list.
        Order paid = o.order(QStringLiteral("paid"), QStringLiteral("active"), QStringLiteral("已付款"), 200);
        Order unpaid
            = o.order(QStringLiteral("unpaid"), QStringLiteral("active"), QStringLiteral("未付款"), 300);
        paid.subCost = *Decimal::fromString(QStringLiteral("100.5"));
        paid.calculatedCost = *Decimal::fromString(QStringLiteral("725.456"));
        paid.subSale = Decimal(2000);
        // Prada sorts ahead of Goyard, so when the view opens on line items its first row belongs
        // to this order and selects it.
        o.putOrder(paid,
            {o.item(QStringLiteral("a"), paid.id, QStringLiteral("待采购"), QStringLiteral("Prada")),
                o.item(QStringLiteral("b"), paid.id, QStringLiteral("已完成"), QStringLiteral("Gucci"))});
        o.putOrder(unpaid,
            {o.item(QStringLiteral("c"), unpaid.id, QStringLiteral("待采购"), QStringLiteral("Goyard"))});
        o.startPools();
        OrderListView view(o.session(), o.data(), o.navigator(), nullptr);
        view.resize(1300, 760);
        view.show();
        // Index 0 is the list of orders; the view starts on line items.
        view.setShowOrderView(0);
        QCOMPARE(view.title(), QStringLiteral("付款单"));
        // "处理中" holds every active order, paid or not, as the order's card says.
        QCOMPARE(idsOf(view.orderPane()->visibleOrders()), QStringList({"unpaid", "paid"}));
        // Still the order selected while line items were shown. Changing the list does not jump to
        // its first row, which would be "unpaid".
        QCOMPARE(o.store->orderNavigator(), std::optional<QString>(QStringLiteral("paid")));
        snap(&view, QStringLiteral("order-list-orders"));

        // This filter goes by the payment text, the one before by the order's status; both work on
        // the same orders.
        o.store->setOrderListFilter(QStringLiteral("未付款"));
        QCOMPARE(idsOf(view.orderPane()->visibleOrders()), QStringList {"unpaid"});
        o.store->setOrderListFilter(QStringLiteral("所有订单"));
        QCOMPARE(idsOf(view.orderPane()->visibleOrders()), QStringList({"unpaid", "paid"}));
        // The list of all orders has no brand picker, however many brands its lines have.
        QVERIFY(!view.isBrandPickerShown());
        o.store->setOrderListFilter(QStringLiteral("已取消"));
        // Waits, as cancelled orders are not among the active ones and have to be looked up first.
        QTRY_VERIFY(view.isEmptyNoticeShown());
        QVERIFY(view.findChild<ui::EmptyListView *>(QStringLiteral("emptyList"))
                    ->explanation()
                    .contains(QStringLiteral("已取消订单")));
        // An order selected elsewhere stays selected although this list does not hold it.
        QCOMPARE(o.store->orderNavigator(), std::optional<QString>(QStringLiteral("paid")));
    }

    // The second opening is the point: a view that kept a pointer to the closed form would fail to
    // show a new one.
    void addButtonOpensTheFormEveryTime()
    {
        OrderFixture o;
        o.startPools();
        OrderListView view(o.session(), o.data(), o.navigator(), nullptr);
        view.show();
        view.toggleAddButton();
        // A guarded pointer, because the test has to see the form being deleted; a plain one would
        // dangle.
        QPointer<QWidget> first = view.newOrderForm();
        QVERIFY(first && first->isVisible());
        QSignalSpy closed(&view, &OrderListView::newOrderFormClosed);
        // reject() is called as a closed dialog would do it. The signal comes at once, while the
        // deletion waits for the event loop, hence the QTRY afterwards.
        qobject_cast<QDialog *>(first.data())->reject();
        QCOMPARE(closed.size(), 1);
        QTRY_VERIFY(!first);
        view.toggleAddButton();
        QVERIFY(view.newOrderForm());
        // Closes the second form as well, so the filter checks below run with no form open.
        qobject_cast<QDialog *>(view.newOrderForm())->reject();
        // After the form: the default filter of the shown list.
        o.store->setLineItemFilter(QStringLiteral("已完成"));
        // In line-item mode this goes back to the items still to be bought, where a fresh order's
        // items appear.
        view.resetFilterAfterNewOrder();
        QCOMPARE(o.store->lineItemFilter(), QStringLiteral("待采购"));
        // The same call has to reset the other filter once orders are shown, since each list keeps
        // its own.
        view.setShowOrderView(0);
        o.store->setOrderListFilter(QStringLiteral("已完成"));
        view.resetFilterAfterNewOrder();
        QCOMPARE(o.store->orderListFilter(), QStringLiteral("处理中"));
    }

    // Whichever screen starts the order, it and its line items are stored with the month of the
    // order's date: the client page's order comes without a month, and a stock item added after the
    // date was moved to June was made with the month of its own time.
    void everyRoadStoresTheMonthOfTheOrderDate_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<bool>("stockItem");
        QTest::addColumn<QDate>("date");
        // An invalid date means that the date field is not touched; the order then keeps the
        // fixture's current month, July.
        QTest::newRow("client page") << "client" << false << QDate();
        QTest::newRow("client page, moved to June") << "client" << false << QDate(2024, 6, 10);
        // The date moves first and the product is added afterwards, so the item is made with July
        // and has to be corrected to June on saving.
        QTest::newRow("order tab, a stock item after June was chosen") << "tab" << true << QDate(2024, 6, 10);
        QTest::newRow("product page") << "product" << true << QDate(2024, 6, 10);
    }
    void everyRoadStoresTheMonthOfTheOrderDate()
    {
        QFETCH(QString, road);
        QFETCH(bool, stockItem);
        QFETCH(QDate, date);
        OrderFixture o;
        // The brand picker offers nothing without a brand list, and a line without a bound brand
        // cannot be saved.
        o.products->brand()->setBrandList(brands());
        const Client client {.id = QStringLiteral("c1"), .clientId = 7, .name = QStringLiteral("林")};
        o.data().clients()->setClientList({client});
        Product product;
        product.id = QStringLiteral("p1");
        product.teamId = o.team;
        product.meta.name = QStringLiteral("手袋");
        product.meta.bindBrand = QStringLiteral("b-Prada");
        product.meta.brandName = QStringLiteral("Prada");

        // The client's page has a builder of its own, while the other two roads begin with the
        // form's default order.
        const Order start = road == u"client" ? newOrderForClient(client, QStringLiteral("1"), o.store->now())
                                              : NewOrderView::defaultNewOrder(o.store->now());
        // On the product page's road the product is handed to the constructor, so the form opens
        // with its line item already in place.
        const QList<Product> picked = road == u"product" ? QList<Product> {product} : QList<Product>();
        NewOrderView form(o.session(), o.data(), o.navigator(), start, picked, nullptr);
        // Set before any item of the tab's road exists, which gives the sequence the row
        // describes.
        if (date.isValid())
            form.summary()->findChild<QDateEdit *>(QStringLiteral("orderDate"))->setDate(date);
        if (road == u"tab") {
            // Choosing products does not add lines yet; addStockLineItems turns the choice into
            // line items.
            form.setProductList({product});
            form.addStockLineItems();
        }
        // A custom line starts blank, and the check before saving asks for a name and a brand, so
        // it is filled in as a user would do.
        if (!stockItem) {
            form.addCustomLineItem();
            form.lineItemList()->select(0);
            fillPart(form.lineItemList()->card()->part(), QStringLiteral("围巾"), 1, QStringLiteral("800"));
        }
        QCOMPARE(form.lineItem().size(), 1);
        QVERIFY(form.submitOrder());

        const Order stored = o.read<Order>(docpath::order(o.team, form.newOrderObj().id));
        // 202407 is the month of the fixture's clock, 202406 that of 10 June.
        const QString month = date.isValid() ? QStringLiteral("202406") : QStringLiteral("202407");
        QCOMPARE(fiscalMonthString(stored.orderDate), month);
        QCOMPARE(stored.fisycalMonth, month);
        const QList<OrderLineItem> items = o.ops().getOrderLineItems(stored.id);
        QCOMPARE(items.size(), 1);
        // The line's month is read back from the database, not from the form: it is the stored
        // value that has to agree with the order's.
        QCOMPARE(items.constFirst().fisycalMonth, month);
    }

    // Each screen that starts an order opens the form on a new order: its status says "新订单" (never
    // "已取消") until it is saved, and the saved order is under way.
    void everyRoadOpensANewOrder_data()
    {
        // Three ways to the same form. Each has its own code to build the order, so each could
        // open it with a different status.
        QTest::addColumn<QString>("road");
        QTest::newRow("client page's 创建订单") << "client";
        QTest::newRow("order list's add") << "list";
        QTest::newRow("product's sales") << "product";
    }
    void everyRoadOpensANewOrder()
    {
        QFETCH(QString, road);
        OrderFixture o;
        o.products->brand()->setBrandList(brands());
        const Client client {.id = QStringLiteral("c1"), .clientId = 7, .name = QStringLiteral("林")};
        o.data().clients()->setClientList({client});
        Product product;
        product.id = QStringLiteral("p1");
        product.teamId = o.team;
        product.meta.name = QStringLiteral("手袋");
        product.meta.bindBrand = QStringLiteral("b-Prada");
        product.meta.brandName = QStringLiteral("Prada");

        // Parent of whatever the roads open, so one search below it finds the form on each of
        // them.
        QWidget host;
        host.show();
        // Declared after its parent, so it is destroyed first and leaves the parent's list of
        // children. The other way round the parent would delete an object on the stack.
        ClientDetailView page(o.session(), *o.areas->clients, o.navigator(), client.id, client, &host);
        // The returned task is dropped on purpose; the form may appear later and is awaited below.
        if (road == u"client")
            (void)page.createOrder();
        else if (road == u"list")
            openNewOrderSheet(o.session(), o.data(), o.navigator(),
                NewOrderView::defaultNewOrder(o.store->now()), {}, &host);
        else
            o.navigator().openNewOrder(std::nullopt, {product}, &host);
        NewOrderView *form = nullptr;
        // The extra parentheses mark the assignment as intended. The search runs again on each try
        // until the form exists.
        QTRY_VERIFY((form = host.findChild<NewOrderView *>()));
        // Checked before saving, while the order's own status is still "new".
        QCOMPARE(form->summary()->statusWord()->text(), QStringLiteral("新订单"));

        // The product's road already has a stock item with a name and a brand; the others need a
        // line before the order can be saved.
        if (road != u"product") {
            form->addCustomLineItem();
            form->lineItemList()->select(0);
            fillPart(form->lineItemList()->card()->part(), QStringLiteral("围巾"), 1, QStringLiteral("800"));
        }
        QVERIFY(form->submitOrder());
        // Read back under the id the form chose; the change from "new" to "active" happens on
        // saving.
        const Order stored = o.read<Order>(docpath::order(o.team, form->newOrderObj().id));
        QCOMPARE(stored.status, QStringLiteral("active"));
        QCOMPARE(orderStatusWord(stored.status), QStringLiteral("处理中"));
    }

    // What the form shows as the order's address is what is stored: none until the user picks one of
    // the client's cards (not even the default one), whether the client came with the order (the
    // client page) or was chosen in the form; choosing again offers the cards anew. The invoice and
    // the shipment read the same stored address.
    void addressShownIsTheOneStored_data()
    {
        // Two roads by which the form learns the client; the address rules must not depend on
        // which one was taken.
        QTest::addColumn<bool>("fromClientPage");
        QTest::newRow("client page") << true;
        QTest::newRow("client chosen in the form") << false;
    }
    void addressShownIsTheOneStored()
    {
        QFETCH(bool, fromClientPage);
        OrderFixture o;
        o.products->brand()->setBrandList(brands());
        const ClientAddress office {.id = QStringLiteral("a1"),
            .name = QStringLiteral("林"),
            .phone = QStringLiteral("1"),
            .province = QStringLiteral("浙江"),
            .city = QStringLiteral("杭州"),
            .address = QStringLiteral("西湖路1号")};
        // Marked as the default, which makes it the card a form would be tempted to fill in by
        // itself.
        const ClientAddress home {.id = QStringLiteral("a2"),
            .name = QStringLiteral("林"),
            .phone = QStringLiteral("2"),
            .province = QStringLiteral("上海"),
            .city = QStringLiteral("上海"),
            .address = QStringLiteral("南京西路2号"),
            .isdefault = true};
        const Client client {.id = QStringLiteral("c1"),
            .clientId = 7,
            .name = QStringLiteral("林"),
            .address = {office, home}};
        o.data().clients()->setClientList({client});

        const Order start = fromClientPage ? newOrderForClient(client, QStringLiteral("1"), o.store->now())
                                           : NewOrderView::defaultNewOrder(o.store->now());
        NewOrderView form(o.session(), o.data(), o.navigator(), start, {}, nullptr);
        form.show();
        // On the client page's road the order already names the client, so nothing is chosen here
        // and the cards must be offered without it.
        if (!fromClientPage) form.summary()->chooseClient(client.id);
        ui::FakeButton *line = form.summary()->addressChip();
        // No address is chosen for the user, not even the default one: the client's cards are offered.
        QVERIFY(form.newOrderObj().shippingAddress.id.isEmpty());
        QVERIFY(form.summary()->addressPickerShown());
        QVERIFY(!line->isVisible());
        auto *picker = form.summary()->findChild<ui::ClientAddressPicker *>(QStringLiteral("addressPicker"));
        QVERIFY(picker);
        QVERIFY(picker->isVisible());
        picker->pick(office);
        // The whole address is compared, not just its id: the order keeps a copy of the fields.
        QCOMPARE(form.newOrderObj().shippingAddress, office);
        QVERIFY(!form.summary()->addressPickerShown());
        QVERIFY(line->isVisible());
        QCOMPARE(line->value(), shippingAddressLine(office));
        // Going back to the choice also clears the order's address, so an abandoned choice cannot
        // be saved by accident.
        form.summary()->chooseAddressAgain();
        QVERIFY(form.newOrderObj().shippingAddress.id.isEmpty());
        QVERIFY(form.summary()->addressPickerShown());
        // The closed picker goes at the next turn of the event loop.
        QTRY_COMPARE(form.summary()->findChildren<ui::ClientAddressPicker *>().size(), 1);
        // Looked up again, because the pointer from before belongs to a picker that has been
        // deleted.
        picker = form.summary()->findChild<ui::ClientAddressPicker *>(QStringLiteral("addressPicker"));
        QVERIFY(picker);
        picker->pick(office);

        form.addCustomLineItem();
        form.lineItemList()->select(0);
        fillPart(form.lineItemList()->card()->part(), QStringLiteral("围巾"), 1, QStringLiteral("800"));
        QVERIFY(form.submitOrder());
        // office was picked although home is the default; what is stored has to be the choice.
        QCOMPARE(o.read<Order>(docpath::order(o.team, form.newOrderObj().id)).shippingAddress, office);
    }

    // Whichever screen starts the order (the order list's add button, the client page's "创建订单", a
    // product's related sales), the same sheet opens with the order summary of the order page in
    // create mode: the client is found by part of a name or by number in the client picker, the rate
    // is chosen in the rate picker, and the order stores the client's document id, the rate and the
    // month of its date.
    void everyRoadOpensTheOrderSummary_data()
    {
        // Unlike the earlier tests this one goes through the real buttons and pages, up to the
        // window the form sits in.
        QTest::addColumn<QString>("road");
        QTest::newRow("order list") << QStringLiteral("order list");
        QTest::newRow("client page") << QStringLiteral("client page");
        QTest::newRow("product page") << QStringLiteral("product page");
    }
    void everyRoadOpensTheOrderSummary()
    {
        QFETCH(QString, road);
        OrderFixture o;
        o.products->brand()->setBrandList(brands());
        AppTeam team = o.store->team()->team();
        // One preset rate, set before the form is built; it is the row clicked in the rate picker
        // later.
        team.preference.rates = {*Decimal::fromString(u"7.35")};
        o.store->team()->setTeam(team);
        const ClientAddress office {.id = QStringLiteral("a1"),
            .name = QStringLiteral("林"),
            .phone = QStringLiteral("1"),
            .province = QStringLiteral("浙江"),
            .city = QStringLiteral("杭州"),
            .address = QStringLiteral("西湖路1号")};
        // The record id holds neither "27" nor "31", so a search for those digits can only match
        // the client's number.
        const Client lin {.id = QStringLiteral("5F3C2A8E-0D6B-4E1A-9C77-2B8D41E6A0F3"),
            .clientId = 27,
            .name = QStringLiteral("林小姐"),
            .address = {office}};
        const Client chen {.id = QStringLiteral("c-chen"), .clientId = 31, .name = QStringLiteral("陈先生")};
        o.data().clients()->setClientList({lin, chen});
        Product bag;
        bag.id = QStringLiteral("p1");
        bag.teamId = o.team;
        bag.meta.name = QStringLiteral("手袋");
        bag.meta.brandName = QStringLiteral("Prada");
        bag.meta.bindBrand = QStringLiteral("b-Prada");

        // Wide and visible, because visibility and clipping are checked below and a child of a
        // hidden parent is not visible either.
        QWidget host;
        host.resize(1400, 900);
        host.show();
        NewOrderView *form = nullptr;
        if (road == u"order list") {
            auto *list = new OrderListView(o.session(), o.data(), o.navigator(), nullptr, &host);
            list->toggleAddButton();
            form = qobject_cast<NewOrderView *>(list->newOrderForm());
        } else if (road == u"client page") {
            auto *page
                = new ClientDetailView(o.session(), *o.areas->clients, o.navigator(), chen.id, chen, &host);
            // Runs the event loop until the coroutine has finished, so the form exists when it is
            // looked up in the next line.
            QCoro::waitFor(page->createOrder());
            form = page->findChild<NewOrderView *>();
        } else {
            auto *sales
                = new relateLineItemList(o.session(), *o.products, o.navigator(), QString(), bag, &host);
            // The signal is emitted directly, which spares the test from laying out the sales list
            // before a click.
            Q_EMIT sales->findChild<ui::Tappable *>(QStringLiteral("newOrder"))->clicked();
            form = sales->findChild<NewOrderView *>();
        }
        QVERIFY(form);
        // window() is the sheet around the form. The guarded pointer turns null when the sheet is
        // deleted after saving, which the test waits for.
        QPointer<QWidget> sheet = form->window();
        QVERIFY(sheet != &host && sheet->isVisible());
        // Each road gets the same sheet size.
        QCOMPARE(sheet->size(), QSize(1000, 680));

        // The order page's panel, in create mode: no reference, QR button or document buttons.
        OrderDetailSummaryView *summary = form->summary();
        // The panel serves the order page as well; in create mode the parts that need a stored
        // order are hidden or not built.
        QVERIFY(summary->createMode());
        QVERIFY(!summary->orderNumberField()->isVisible());
        QVERIFY(!summary->qrButton());
        QVERIFY(!summary->findChild<QWidget *>(QStringLiteral("invoice")));

        auto *picker = summary->findChild<ClientPicker *>();
        QVERIFY(picker);
        // Only the client page brings a client along. It is Chen, whereas Lin is chosen below, so
        // the choice has to replace the one brought along.
        QCOMPARE(picker->selectedClientId(), road == u"client page" ? chen.id : QString());
        // Empties the picker so the searches below start from the same state on each road.
        picker->clearChoice();
        // Matches the end of Lin's name, which shows that the search is not limited to the start.
        picker->setInput(QStringLiteral("小姐"));
        QCOMPARE(idsOf(picker->resultList()), QStringList {lin.id});
        picker->setInput(QStringLiteral("31"));
        QCOMPARE(idsOf(picker->resultList()), QStringList {chen.id});
        picker->setInput(QStringLiteral("27"));
        QCOMPARE(idsOf(picker->resultList()), QStringList {lin.id});
        picker->choose(picker->resultList().constFirst());
        // The order holds the document id, not the number 27 that was typed.
        QCOMPARE(form->newOrderObj().bindContact, lin.id);
        QCOMPARE(form->showingClient().name, lin.name);
        // The address is the user's choice among the client's.
        QVERIFY(form->newOrderObj().shippingAddress.id.isEmpty());
        auto *addresses = summary->findChild<ui::ClientAddressPicker *>(QStringLiteral("addressPicker"));
        QVERIFY(addresses);
        addresses->pick(office);

        // Opens the rate picker with a real click on the chip, so the chip's own wiring is covered
        // too.
        QTest::mouseClick(summary->rateChip(), Qt::LeftButton);
        auto *rates = summary->findChild<ui::CurrencySelectionVIew *>();
        QVERIFY(rates && rates->isVisible());
        QListView *presets = rates->presetList();
        // Item views take mouse events on their viewport, and visualRect is in viewport
        // coordinates, so both have to be used together.
        QTest::mouseClick(presets->viewport(), Qt::LeftButton, {},
            presets->visualRect(presets->model()->index(0, 0)).center());
        QCOMPARE(summary->rateChip()->value(), QStringLiteral("7.35"));
        QCOMPARE(form->newOrderObj().rate, QStringLiteral("7.35"));

        // On the product's road the stock item already exists at this point; its month must follow
        // the date all the same.
        summary->dateField()->setDate(QDate(2024, 6, 10));
        // Only the product's road comes with a line.
        if (form->lineItem().isEmpty()) {
            form->addCustomLineItem();
            fillPart(form->lineItemList()->card()->part(), QStringLiteral("围巾"), 1, QStringLiteral("800"));
        }
        // The line item's picture is whole in the sheet.
        auto *picture = form->findChild<QWidget *>(QStringLiteral("cardPicture"));
        QVERIFY(picture);
        // Carries out the pending layouts now, so the geometry below is final without a timed
        // wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // visibleRegion is what the ancestors leave uncut; if its size equals the widget's,
        // nothing of the picture is clipped.
        QCOMPARE(picture->visibleRegion().boundingRect().size(), picture->size());

        // Copied before saving, since the form and its sheet are deleted afterwards.
        const QString orderId = form->newOrderObj().id;
        QVERIFY(form->submitOrder());
        QTRY_VERIFY(!sheet);
        const Order stored = o.read<Order>(docpath::order(o.team, orderId));
        QCOMPARE(stored.bindContact, lin.id);
        QCOMPARE(stored.shippingAddress, office);
        QCOMPARE(stored.rate, QStringLiteral("7.35"));
        QCOMPARE(stored.fisycalMonth, QStringLiteral("202406"));
        const QList<OrderLineItem> items = o.ops().getOrderLineItems(orderId);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.constFirst().fisycalMonth, QStringLiteral("202406"));
        // Saving copies the client onto the line as well, as its document id.
        QCOMPARE(items.constFirst().bindContact, lin.id);
    }

    // A client made from the form's picker is the order's client, stored by its document id.
    void formCreatesTheOrdersClient()
    {
        OrderFixture o;
        o.products->brand()->setBrandList(brands());
        // Stored in the database instead of being set in the model: the client made below has to
        // reach the book by the same road, so the book must really listen.
        o.f.put(docpath::client(o.team, QStringLiteral("c1")),
            Client {.id = QStringLiteral("c1"), .clientId = 7, .name = QStringLiteral("林"), .active = true});
        o.data().clients()->setTeam(o.store->team()->team());
        // Waits for the first load; otherwise the check for a new client could run against a book
        // that is still empty.
        QTRY_COMPARE(o.data().clients()->clientList().size(), 1);
        NewOrderView form(
            o.session(), o.data(), o.navigator(), NewOrderView::defaultNewOrder(o.store->now()), {}, nullptr);
        form.show();
        auto *picker = form.summary()->findChild<ClientPicker *>();
        QVERIFY(picker);
        // A text without a match is the situation in which a user creates a client.
        picker->setInput(QStringLiteral("无此人"));
        QVERIFY(picker->resultList().isEmpty());
        QCoro::waitFor(picker->createClient());
        // Taken from the order, which shows that the new client was chosen for it without a
        // further step.
        const QString created = form.newOrderObj().bindContact;
        QVERIFY(!created.isEmpty() && created != u"c1");
        QTRY_COMPARE(o.store->showToast().title, QStringLiteral("新建了客户"));
        // The new client reaches the book, and the picker names it.
        QTRY_COMPARE(form.showingClient().id, created);
        QCOMPARE(picker->selectedClient()->name, QStringLiteral("新客户"));
        // A client without addresses: the form says so where the addresses would be.
        auto *none = form.summary()->findChild<QLabel *>(QStringLiteral("noAddress"));
        QVERIFY(none && none->isVisible());
        QCOMPARE(none->text(), QStringLiteral("无可用收货地址"));

        form.addCustomLineItem();
        fillPart(form.lineItemList()->card()->part(), QStringLiteral("围巾"), 1, QStringLiteral("800"));
        QVERIFY(form.submitOrder());
        const Order stored = o.read<Order>(docpath::order(o.team, form.newOrderObj().id));
        QCOMPARE(stored.bindContact, created);
        // The client is a stored document of its own, so the id in the order leads somewhere.
        QVERIFY(o.exists(docpath::client(o.team, created)));
    }

    // The demo's samples are stored nowhere: a new order is refused with a toast, and the form keeps
    // what was entered.
    void demoRefusesANewOrder()
    {
        OrderFixture o;
        o.products->brand()->setBrandList(brands());
        // Only the id changes; the demo team is recognised by it, and the form works on as before.
        AppTeam demo = o.store->team()->team();
        demo.id = QStringLiteral("demo");
        o.store->team()->setTeam(demo);
        QWidget host;
        host.show();
        NewOrderView *form = openNewOrderSheet(
            o.session(), o.data(), o.navigator(), NewOrderView::defaultNewOrder(o.store->now()), {}, &host);
        form->addCustomLineItem();
        fillPart(form->lineItemList()->card()->part(), QStringLiteral("手袋"), 1, QStringLiteral("10"));
        // Filled by the slot below with the title of each toast, because a toast shown briefly may
        // be gone by the time it is looked for.
        QStringList toasts;
        connect(o.store, &FirestoreManager::showToastChanged, this,
            [&] { toasts << o.store->showToast().title; });
        QVERIFY(!form->submitOrder());
        QTRY_VERIFY(toasts.contains(QStringLiteral("Demo模式")));
        // The refusal must be explained as demo mode, not reported as a failed save.
        QVERIFY(!toasts.contains(QStringLiteral("保存失败")));
        QVERIFY(form->isVisible() && form->window()->isVisible());
        QCOMPARE(form->lineItem().size(), 1);
        // Asks the database itself, under the demo team's path, so a write that went unnoticed by
        // the form would be found.
        QVERIFY(o.f.db->collection(docpath::orders(QStringLiteral("demo"))).get()->documents().isEmpty());
    }

    // A save the database refuses keeps the form open with what was entered, its pictures included,
    // and uploads none of them for an order that was never stored.
    void refusedSaveUploadsNoPicture()
    {
        // A database in memory, wrapped so that chosen writes can be made to fail.
        auto inner = docdb::SqliteBackend::open(QStringLiteral(":memory:"));
        QVERIFY(inner);
        auto backend = std::make_unique<testsupport::FaultyBackend>(std::move(*inner));
        // The plain pointer is taken before ownership moves into the database; it stays valid as
        // long as the fixture lives, which is to the end of this test.
        testsupport::FaultyBackend *faulty = backend.get();
        OrderFixture o(std::make_unique<docdb::Database>(std::move(backend)));
        o.products->brand()->setBrandList(brands());
        // Replaces the file panel, so the picture is picked without a dialog.
        o.panels.picture = pickedPicture;
        NewOrderView form(
            o.session(), o.data(), o.navigator(), NewOrderView::defaultNewOrder(o.store->now()), {}, nullptr);
        form.show();
        form.addCustomLineItem();
        fillPart(form.lineItemList()->card()->part(), QStringLiteral("手袋"), 1, QStringLiteral("10"));
        form.lineItemList()->card()->pickCardPicture();
        QVERIFY(!form.image().at(0).isNull());
        QStringList toasts;
        connect(o.store, &FirestoreManager::showToastChanged, this,
            [&] { toasts << o.store->showToast().title; });
        // Switched on only after the form is filled, so the preparations are not hit; from here on
        // writes of orders are refused.
        faulty->failing = {QStringLiteral("ORDER/")};
        // Announces the expected warning. It also counts as a check: Qt Test fails the test if the
        // message does not appear.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^Error add new order to Firestore: ")));
        QVERIFY(!form.submitOrder());
        // An upload tells of itself as it starts; the sentinel comes after anything raised so far.
        o.session().presentToast(ToastState::ok, QStringLiteral("sentinel"), QString());
        QTRY_VERIFY(toasts.contains(QStringLiteral("sentinel")));
        QVERIFY(toasts.contains(QStringLiteral("保存失败")));
        QVERIFY(!toasts.contains(QStringLiteral("上传中")));
        QVERIFY(form.isVisible());
        QCOMPARE(form.lineItem().size(), 1);
        // The picture stays with its line, and a second attempt to save can still use it.
        QVERIFY(!form.image().at(0).isNull());
        QVERIFY(!o.exists(docpath::document(o.team, QStringLiteral("OrderPic"), form.lineItem().at(0).id)));
    }

    void newOrderFormComposesChecksAndSaves()
    {
        OrderFixture o;
        o.startPools();
        o.products->brand()->setBrandList(brands());
        AppTeam team = o.store->team()->team();
        // Both currencies equal, which settles the rate at 1 and keeps quotes out of this test.
        team.preference.CurrencySymbol.purchase = QStringLiteral("¥");
        team.preference.CurrencySymbol.balance = QStringLiteral("¥");
        o.store->team()->setTeam(team);
        o.data().clients()->setClientList({Client {.id = QStringLiteral("c1"),
            .clientId = 7,
            .name = QStringLiteral("林"),
            .address = {ClientAddress {.id = QStringLiteral("a1"),
                .name = QStringLiteral("林"),
                .phone = QStringLiteral("1"),
                .province = QStringLiteral("浙江"),
                .city = QStringLiteral("杭州"),
                .address = QStringLiteral("西湖路1号")}}}});
        o.panels.picture = pickedPicture;

        NewOrderView form(
            o.session(), o.data(), o.navigator(), NewOrderView::defaultNewOrder(o.store->now()), {}, nullptr);
        form.show();
        // Equal currencies: rate 1, written back as the team's last rate.
        QCOMPARE(form.newOrderObj().rate, QStringLiteral("1"));
        // The rate is written to the team's document in the background, so the stored value is
        // awaited.
        QTRY_COMPARE(
            o.read<AppTeam>(docpath::team(o.team)).preference.lastUsedRate, std::optional<QString>("1"));
        QCOMPARE(form.stockCardText(), QStringLiteral("添加现货"));
        // The panel for adding lines is tall while the form is empty and shrinks to 50 with the
        // first line, to leave room for the cards.
        QCOMPARE(form.addPanelHeight(), 150);
        snap(&form, QStringLiteral("new-order-form-empty"));

        form.addCustomLineItem();
        form.addCustomLineItem();
        QCOMPARE(form.customCardText(), QStringLiteral("继续添加自定义商品"));
        QCOMPARE(form.addPanelHeight(), 50);
        QCOMPARE(form.lineItem().size(), 2);
        // The pictures run parallel to the lines, one place for each line even when it is empty;
        // the two lists have to grow and shrink together.
        QCOMPARE(form.image().size(), 2);

        // The first card has no name yet.
        form.lineItemList()->select(1);
        fillPart(form.lineItemList()->card()->part(), QStringLiteral("围巾"), 1, QStringLiteral("800"));
        // Every toast shown is kept: on a loaded machine the store may already have hidden it again
        // by the time the test looks.
        QStringList toasts;
        connect(o.store, &FirestoreManager::showToastChanged, this,
            [&] { toasts << o.store->showToast().title; });
        // Refused by the check on the lines, before anything is written; the form stays open.
        QVERIFY(!form.submitOrder());
        QTRY_VERIFY(toasts.contains(QStringLiteral("商品“1”未填名称")));
        QVERIFY(form.isVisible());

        form.lineItemList()->select(0);
        // Index 2 is Gucci. The second card has Prada, which later decides the order of the brands
        // in the saved order.
        fillPart(form.lineItemList()->card()->part(), QStringLiteral("手袋"), 2, QStringLiteral("1200"));
        form.lineItemList()->card()->pickCardPicture();
        QVERIFY(!form.image().at(0).isNull());
        form.summary()->chooseClient(QStringLiteral("c1"));
        QCOMPARE(form.newOrderObj().bindContact, QStringLiteral("c1"));
        // Choosing the client does not choose an address, even if there is only one, so it is set
        // explicitly.
        form.summary()->chooseAddress(o.data().clients()->clientList().constFirst().address.constFirst());
        // The prices are 800 + 1200 and no cost was entered, so the profit is the whole 2000.
        QCOMPARE(form.profitText(), QStringLiteral("利润: ¥2000"));
        snap(&form, QStringLiteral("new-order-form"));

        // Removing a card removes its picture with it.
        form.addCustomLineItem();
        QCOMPARE(form.image().size(), 3);
        // The last, empty card goes. The first picture must still be at place 0; were the wrong
        // place removed, the null check below would catch it.
        form.removeLineItem(2);
        QCOMPARE(form.image().size(), 2);
        QVERIFY(!form.image().at(0).isNull());

        QVERIFY(form.submitOrder());
        // Closed by the successful save, in contrast to the refused one above.
        QVERIFY(!form.isVisible());
        const QString orderId = form.newOrderObj().id;
        // The saved order comes back through the pools, as it would on other screens.
        QTRY_COMPARE(o.store->activeOrderItemPool().size(), 2);
        QTRY_COMPARE(o.store->activeOrderPool().size(), 1);
        const Order saved = o.store->activeOrderPool().constFirst();
        QCOMPARE(saved.id, orderId);
        QCOMPARE(saved.status, QStringLiteral("active"));
        QCOMPARE(saved.subSale, Decimal(2000));
        // In the order of the cards, Gucci first, and not sorted or in the order of filling.
        QCOMPARE(saved.bindBrand, QStringList({"b-Gucci", "b-Prada"}));
        QCOMPARE(saved.shippingAddress.city, QStringLiteral("杭州"));
        for (const OrderLineItem &item : o.store->activeOrderItemPool())
            QCOMPARE(item.bindContact, QStringLiteral("c1"));
        // The picked picture follows the stored order.
        QTRY_VERIFY(!o.read<OrderLineItem>(docpath::lineItem(o.team, orderId, form.lineItem().at(0).id))
                         .image.isEmpty());
    }

    // A new € → ¥ team has no rate of its own yet: the form takes today's quote, or asks for a rate,
    // but never proposes 1.
    void newTeamsFormRate_data()
    {
        // The two rows differ only in whether a quote exists; a missing quote has to lead to an
        // empty rate.
        QTest::addColumn<bool>("quoted");
        QTest::addColumn<QString>("rate");
        QTest::newRow("today's quote") << true << QStringLiteral("7.85");
        QTest::newRow("no quote") << false << QString();
    }
    void newTeamsFormRate()
    {
        QFETCH(bool, quoted);
        QFETCH(QString, rate);
        OrderFixture o;
        AppTeam team = o.store->team()->team();
        // The fields are purchase symbol, balance symbol and precision, in this order.
        team.preference.CurrencySymbol = AppCurrency {QStringLiteral("€"), QStringLiteral("¥"), 2};
        // The setting refers to a last choice, and the next line takes that choice away: the state
        // of a team that has not saved an order yet.
        team.preference.autoInitRate = QStringLiteral("自动设为最后选择值");
        team.preference.lastUsedRate = std::nullopt;
        o.store->team()->setTeam(team);
        if (quoted) {
            // 7.8456 is proposed as 7.85, rounded to two places.
            CurrencyRate quote;
            quote.source_code = QStringLiteral("BOC");
            quote.hui_sell = *Decimal::fromString(u"7.8456");
            o.data().finance()->setRatesData({quote});
        }
        // Connected before the form is built, because the form may ask for a rate while it is
        // being constructed.
        QStringList titles;
        connect(o.store, &FirestoreManager::showToastChanged, this,
            [&] { titles << o.store->showToast().title; });
        NewOrderView form(
            o.session(), o.data(), o.navigator(), NewOrderView::defaultNewOrder(o.store->now()), {}, nullptr);
        QCOMPARE(form.newOrderObj().rate, rate);
        // Marks the end of what the form has raised so far; without it the row that expects no
        // toast could pass by looking too early.
        o.session().presentToast(ToastState::ok, QStringLiteral("sentinel"), QString());
        QTRY_VERIFY(titles.contains(QStringLiteral("sentinel")));
        // Works both ways: the request for a rate appears exactly when no rate could be proposed.
        QCOMPARE(titles.contains(QStringLiteral("未设置汇率")), rate.isEmpty());
    }

    // Escape closes only what it belongs to: the brands offered under the brand field, then the form;
    // a form with input asks before it is thrown away, by Escape or by its ✕.
    void closingTheFormKeepsInput()
    {
        OrderFixture o;
        o.products->brand()->setBrandList(brands());
        // Sends Escape to the widget given, because where the key arrives decides what it closes.
        const auto escape = [](QWidget *target) { QTest::keyClick(target, Qt::Key_Escape); };
        // Null when no question is open, so the same call checks both that the form asks and that
        // it does not.
        const auto question = [](NewOrderView &form) {
            return form.findChild<QMessageBox *>(QStringLiteral("discardDialog"));
        };
        // Presses the button with the given text. If none has it nothing happens, and the check
        // after the call fails.
        const auto answer = [](QMessageBox *box, const QString &text) {
            for (QAbstractButton *button : box->buttons())
                if (button->text() == text) button->click();
        };

        // Nothing entered: Escape closes at once.
        NewOrderView empty(
            o.session(), o.data(), o.navigator(), NewOrderView::defaultNewOrder(o.store->now()), {}, nullptr);
        empty.show();
        // A new form counts as empty although date and rate are filled in by default.
        QVERIFY(!empty.hasInput());
        escape(&empty);
        QVERIFY(!empty.isVisible());
        QVERIFY(!question(empty));

        NewOrderView form(
            o.session(), o.data(), o.navigator(), NewOrderView::defaultNewOrder(o.store->now()), {}, nullptr);
        form.show();
        // Keyboard focus works only in an active window, so the test waits for activation before
        // it types.
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.addCustomLineItem();
        BrandPickerView *picker = brandPicker(form.lineItemList()->card()->part());
        auto *typing = picker->findChild<QLineEdit *>();
        QVERIFY(typing);
        typing->setFocus();
        // Types one letter into the field itself, which is what makes the suggestions open.
        QTest::keyClicks(typing, QStringLiteral("G"));
        QVERIFY(picker->showResultView());
        snap(&form, QStringLiteral("new-order-brand-suggestions"));
        // The first Escape closes the offered brands only.
        escape(typing);
        // The suggestions take the first Escape for themselves. If the key went on to the form,
        // the user would be asked about discarding while only closing a list.
        QVERIFY(!picker->showResultView());
        QVERIFY(form.isVisible());
        QVERIFY(!question(form));
        // The next one asks; keeping on editing keeps everything.
        escape(typing);
        QVERIFY(form.isVisible());
        // The question does not block: the key press has returned while the box is still open, so
        // the test can look at it and answer.
        QMessageBox *ask = question(form);
        QVERIFY(ask);
        snap(&form, QStringLiteral("new-order-discard-question"));
        answer(ask, QStringLiteral("继续编辑"));
        // The box is removed by the event loop after the answer; waiting for that keeps the next
        // search from finding the old one.
        QTRY_VERIFY(!question(form));
        QVERIFY(form.isVisible());
        QCOMPARE(form.lineItem().size(), 1);
        // The ✕ asks as well; giving up closes the form.
        QTest::mouseClick(form.findChild<QWidget *>(QStringLiteral("closeButton")), Qt::LeftButton);
        // Found anew, as the second question is another box.
        ask = question(form);
        QVERIFY(ask);
        QVERIFY(form.isVisible());
        answer(ask, QStringLiteral("放弃"));
        QVERIFY(!form.isVisible());
        // Giving up ends the dialog as rejected, so a caller can tell it from a saved order.
        QCOMPARE(form.result(), int(QDialog::Rejected));
    }

    // Line items as compact rows for other screens' lists: the cost column and the category are the
    // list's choice, the symbols and precision the team's.
    void orderRecordRows()
    {
        OrderFixture o;
        OrderLineItem bag = o.item(QStringLiteral("a"), QStringLiteral("o1"), QStringLiteral("待发货"));
        bag.sizeType = QStringLiteral("包袋");
        bag.size = QStringLiteral("均码");
        // 1234.565 is a tie at two places and shows as 1234.57; with no places, further down, it
        // shows as 1235.
        bag.unitCost = *Decimal::fromString(u"1234.565");
        bag.unitPrice = *Decimal::fromString(u"12800");
        OrderLineItem scarf = o.item(QStringLiteral("b"), QStringLiteral("o1"), QStringLiteral("已完成"),
            QStringLiteral("Loro Piana"));
        // The two switches turn on the cost column and the category; the list built at the end has
        // both off.
        OrderRecords rows(o.session(), true, true);
        // Watches the model while the test runs and reports broken index or signal rules as test
        // failures.
        QAbstractItemModelTester tester(
            rows.recordsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        rows.setLineItems({bag, scarf});
        QCOMPARE(rows.model()->rowCount(), 2);
        // Kept for the whole test and read again after the precision changes, to show that the
        // same row gives the new text.
        const QModelIndex first = rows.model()->index(0, 0);
        QCOMPARE(first.data(OrderRecordsModel::TitleRole).toString(), QStringLiteral("Prada 包袋"));
        QCOMPARE(first.data(OrderRecordsModel::CostRole).toString(), QStringLiteral("€ 1234.57"));
        QCOMPARE(first.data(OrderRecordsModel::PriceRole).toString(), QStringLiteral("¥ 12800"));
        QCOMPARE(rows.lineItemAt(1).id, scarf.id);
        // Two rows plus 4 pixels for the frame, so the picture shows the rows without a scroll
        // bar.
        rows.resize(460, 2 * OrderRecordsDelegate::kRowHeight + 4);
        rows.show();
        snap(&rows, QStringLiteral("order-records"));
        // The team's precision reaches the rows shown.
        AppTeam team = o.store->team()->team();
        // Changes the team after the rows were filled; the texts must be worked out from the
        // current team and not kept from the first time.
        team.preference.CurrencySymbol.percition = 0;
        o.store->team()->setTeam(team);
        QCOMPARE(first.data(OrderRecordsModel::CostRole).toString(), QStringLiteral("€ 1235"));

        OrderRecords plain(o.session(), false, false);
        plain.setLineItems({bag});
        QCOMPARE(plain.model()->index(0, 0).data(OrderRecordsModel::TitleRole).toString(),
            QStringLiteral("Prada"));
        plain.resize(460, OrderRecordsDelegate::kRowHeight + 4);
        plain.show();
        snap(&plain, QStringLiteral("order-records-plain"));
    }

    // Fails on a path that cannot be built, whereas refusedSaveUploadsNoPicture fails in the
    // database; the user sees the same toast in both cases.
    void failedSaveKeepsTheFormOpen()
    {
        OrderFixture o;
        o.products->brand()->setBrandList(brands());
        NewOrderView form(
            o.session(), o.data(), o.navigator(), NewOrderView::defaultNewOrder(o.store->now()), {}, nullptr);
        form.show();
        form.addCustomLineItem();
        fillPart(form.lineItemList()->card()->part(), QStringLiteral("手袋"), 1, QStringLiteral("10"));
        // A team id that no path accepts makes the batch fail.
        AppTeam broken = o.store->team()->team();
        // Put in place only after the form is filled. The slash would split the id into two path
        // segments.
        broken.id = QStringLiteral("a/b");
        o.store->team()->setTeam(broken);
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^Error add new order to Firestore: ")));
        QVERIFY(!form.submitOrder());
        QVERIFY(form.isVisible());
        QTRY_COMPARE(o.store->showToast().title, QStringLiteral("保存失败"));
    }

    void productsBecomeStockItems()
    {
        OrderFixture o;
        Product bag;
        bag.id = QStringLiteral("p1");
        bag.meta.name = QStringLiteral("手袋");
        bag.meta.brandName = QStringLiteral("Prada");
        bag.meta.bindBrand = QStringLiteral("b-Prada");
        // The same product data under another id: products are told apart by id, not by name or
        // brand.
        Product belt = bag;
        belt.id = QStringLiteral("p2");
        NewOrderView form(o.session(), o.data(), o.navigator(), NewOrderView::defaultNewOrder(o.store->now()),
            {bag}, nullptr);
        QCOMPARE(form.lineItem().size(), 1);
        QVERIFY(isStockItem(form.lineItem().constFirst()));
        // A custom line between the two stock lines, to show that changes to the product list
        // leave it alone.
        form.addCustomLineItem();
        form.setProductList({bag, belt});
        form.addStockLineItems();
        // The second call must add nothing. Bag, custom line and belt make 3; a repeated addition
        // would raise the count.
        form.addStockLineItems();
        QCOMPARE(form.lineItem().size(), 3);
        // Unchoosing a product drops its line item and its picture; the others keep theirs.
        form.setProductList({belt});
        // Only the bag's line goes, which moves the belt's line from place 2 to place 1.
        QCOMPARE(form.lineItem().size(), 2);
        QCOMPARE(form.image().size(), 2);
        QCOMPARE(form.lineItem().at(1).bind.bindProductId, QStringLiteral("p2"));
        // Removing a stock card unchooses its product.
        form.removeLineItem(1);
        // The choice and the lines are kept in step in both directions; otherwise the next
        // addStockLineItems would bring the removed line back.
        QVERIFY(form.tmpProductList().isEmpty());
        QCOMPARE(form.lineItem().size(), 1);
    }

    void lineItemEditor()
    {
        OrderFixture o;
        o.products->brand()->setBrandList(brands());
        SingleLineItemDetailView editor(o.session(), o.data(), o.navigator(), nullptr);
        editor.resize(640, 420);
        Order order = o.order(QStringLiteral("o1"));
        OrderLineItem item = o.item(QStringLiteral("a"), order.id);
        item.qty = 2;
        // The editor needs the order for its rate; the line alone would not give a converted cost.
        editor.setOrder(order);
        editor.setLineItem(item);
        editor.show();
        // 2 x 10 x 7 = 140 cost and 2 x 100 = 200 sale, with the fixture's amounts and rate, leave
        // 60.
        QCOMPARE(editor.costSummaryText(), QStringLiteral("成本: 140  利润: 60"));
        Shipping shipping;
        Manifest manifest;
        // The shipping may cover many lines; this id makes the freight count for the edited one.
        manifest.bindLineItemId = item.id;
        manifest.shippingCost = Decimal(12);
        manifest.fees = Decimal(3);
        shipping.manifest = {manifest};
        editor.setShipping(shipping);
        // 12 + 3 = 15 freight, and 60 - 15 = 45.
        QCOMPARE(editor.costSummaryText(), QStringLiteral("成本: 140 运费: 15 利润: 45"));
        snap(&editor, QStringLiteral("line-item-editor"));

        QSignalSpy edited(&editor, &SingleLineItemDetailView::lineItemEdited);
        // Changes the text without the signal of a user's edit, which therefore follows by hand.
        editor.notesField()->setText(QStringLiteral("加急"));
        Q_EMIT editor.notesField()->lineEdit()->textEdited(QStringLiteral("加急"));
        // The edit may be passed on with a delay, so the signal is awaited before the line is
        // read.
        QTRY_VERIFY(!edited.isEmpty());
        QCOMPARE(editor.lineItem().notes, QStringLiteral("加急"));
        // The caption names the box; an empty box says nothing more.
        QVERIFY(editor.notesField()->lineEdit()->placeholderText().isEmpty());

        // "取消" deletes nothing.
        o.putOrder(order, {item, o.item(QStringLiteral("b"), order.id)});
        editor.showSettingAction();
        QVERIFY(editor.settingAction());
        // The box offers its choices as buttons known by their text; only the one that cancels is
        // pressed.
        for (QAbstractButton *button : editor.settingAction()->buttons())
            if (button->text() == QStringLiteral("取消")) button->click();
        // A deletion the click started would have written before this queued call runs.
        bool settled = false;
        // A queued call runs after the events already posted to the editor. Checking the database
        // straight after the click would miss a deletion still on its way.
        QMetaObject::invokeMethod(
            &editor, [&settled] { settled = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(settled);
        QVERIFY(o.exists(docpath::lineItem(o.team, order.id, item.id)));

        // Preview: nothing for a line item without a picture.
        editor.openPicturePreview();
        // Asking for a preview without a picture must do nothing harmful and leave the image null.
        QVERIFY(editor.orderpicforteller().isNull());

        // The demo team keeps its pictures.
        o.store->enterDemoMode();
        QImage picture(10, 10, QImage::Format_RGB32);
        // Runs the upload to its end, so the check on the image address below is made after the
        // refusal and not before it.
        QCoro::waitFor(editor.uploadNewPicture(picture));
        QTRY_COMPARE(o.store->showToast().title, QStringLiteral("演示模式"));
        QVERIFY(editor.lineItem().image.isEmpty());
    }

    // Opened on its own, without the list beside it; the page takes its lines and client from the
    // store by the order's id.
    void orderPageShowsTheOrder()
    {
        OrderFixture o;
        o.products->brand()->setBrandList(brands());
        o.data().clients()->setClientList(
            {Client {.id = QStringLiteral("c1"), .clientId = 27, .name = QStringLiteral("ABC")}});
        Order order = o.order(QStringLiteral("o1"));
        order.bindContact = QStringLiteral("c1");
        OrderLineItem a = o.item(QStringLiteral("a"), order.id);
        a.bindContact = QStringLiteral("c1");
        // Two lines with different statuses: the page shows both, whereas the list would filter
        // one of them out.
        o.putOrder(order,
            {a, o.item(QStringLiteral("b"), order.id, QStringLiteral("已采购"), QStringLiteral("Gucci"))});
        o.startPools();
        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        page.resize(700, 720);
        page.show();
        QCOMPARE(page.lineItems().size(), 2);
        QCOMPARE(page.clientPicker()->selectedClientId(), QStringLiteral("c1"));
        snap(&page, QStringLiteral("order-page"));
    }

    // The orders tab as it opens beside the list: every text is shown whole, nothing of the line
    // item's editor is cut off, amounts read as they are, the client is named by number and name.
    void orderTabShowsEverythingWhole()
    {
        OrderFixture o;
        o.products->brand()->setBrandList(brands());
        // A long record id, which would be plain to see if the page showed it instead of the
        // client's number.
        const QString clientUuid = QStringLiteral("5F3C2A8E-0D6B-4E1A-9C77-2B8D41E6A0F3");
        o.data().clients()->setClientList(
            {Client {.id = clientUuid, .clientId = 27, .name = QStringLiteral("陈小姐")}});
        AppTeam team = o.store->team()->team();
        // A long size name with a space at its end, kept as it is: the line below uses the same
        // text, and the field has to find it among the team's sizes.
        team.preference.sizeType
            = {{QStringLiteral("EU"), {QStringLiteral("XXS/FR32/IT36/DE30 "), QStringLiteral("M")}}};
        o.store->team()->setTeam(team);
        // Ordered long ago: thousands of days.
        Order order
            = o.order(QStringLiteral("1720000000"), QStringLiteral("active"), QStringLiteral("已付款"), 0);
        order.bindContact = clientUuid;
        OrderLineItem a = o.item(QStringLiteral("a"), order.id);
        a.unitCost = *Decimal::fromString(u"256.41");
        // Five digits, so the field needs room for the group separator as well.
        a.unitPrice = Decimal(11000);
        a.sizeType = QStringLiteral("EU");
        a.size = QStringLiteral("XXS/FR32/IT36/DE30 ");
        o.putOrder(order, {a});
        o.startPools();
        OrderListView view(o.session(), o.data(), o.navigator(), nullptr);
        view.resize(1300, 760);
        view.show();
        view.setShowOrderView(0);
        // Shows the order whatever its status or payment.
        o.store->setOrderListFilter(QStringLiteral("所有订单"));
        QTRY_VERIFY(qobject_cast<OrderPage *>(view.orderPage()));
        auto *page = qobject_cast<OrderPage *>(view.orderPage());
        QTRY_COMPARE(page->lineItems().size(), 1);
        // Completes outstanding layouts before anything is measured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        snap(&view, QStringLiteral("order-tab-whole"));

        // A widget shows whole when no ancestor cuts it and it has the room its text asks for.
        const auto whole = [&view](QWidget *widget) {
            // The region left by all ancestors; if it is smaller than the widget, a parent or a
            // scroll area cuts it.
            const QRect shown = widget->visibleRegion().boundingRect();
            // Uncut is not enough: a widget may be squeezed below what its text needs, so its
            // width is compared with its minimum hint, or with its fixed maximum where that is
            // smaller. The last condition keeps it inside the view's right edge.
            return widget->isVisible() && shown.size() == widget->size()
                && widget->width() >= std::min(widget->minimumSizeHint().width(), widget->maximumWidth())
                && QRect(widget->mapTo(&view, QPoint()), widget->size()).right() < view.width();
        };
        // The status tabs: "所有订单" and "已付定金" whole.
        for (ui::Tappable *tab : view.findChildren<ui::Tappable *>()) {
            // The status tabs are recognised by having an accessible name and being at most 30
            // pixels wide; other tappable widgets are passed over.
            if (tab->accessibleName().isEmpty() || tab->width() > 30) continue;
            // Measures the name wrapped at any character within the tab's width, with practically
            // unlimited height, which gives the height the upright text needs.
            const QRect text = tab->fontMetrics().boundingRect(QRect(0, 0, tab->width(), 10000),
                Qt::AlignCenter | Qt::TextWrapAnywhere, tab->accessibleName());
            // 20 pixels are left for the space above and below the text; the message names the tab
            // that is too short.
            QVERIFY2(text.height() + 20 <= tab->height(), qPrintable(tab->accessibleName()));
        }
        // The header's meta line stays inside the header, off the divider.
        QWidget *meta = page->findChild<QWidget *>(QStringLiteral("orderMeta"));
        auto *elapsed = page->findChild<QLabel *>(QStringLiteral("elapsedDays"));
        QVERIFY(elapsed->text().startsWith(QStringLiteral("已用时：")));
        // A label cuts its text silently when it is narrower than its hint.
        QVERIFY(elapsed->width() >= elapsed->sizeHint().width());
        QVERIFY(
            QRect(elapsed->mapTo(meta, QPoint()), elapsed->size()).right() < meta->contentsRect().right());
        // ... and the header, the payment and the client sections stand side by side, none on another.
        QWidget *summary = meta->parentWidget();
        QLabel *payment = nullptr;
        QLabel *clientTitle = nullptr;
        // The section titles are found by their text; if one is reworded, the check after the loop
        // fails instead of the comparison reading a null pointer.
        for (QLabel *label : summary->findChildren<QLabel *>()) {
            if (label->text() == u"付款 / 财务") payment = label;
            if (label->text() == u"顾客") clientTitle = label;
        }
        QVERIFY(payment && clientTitle);
        // geometry() is already in the parent's coordinates, while the labels may sit deeper and
        // are mapped up to it.
        QVERIFY(meta->geometry().right() < payment->mapTo(summary, QPoint()).x());
        QVERIFY(whole(page->findChild<QWidget *>(QStringLiteral("qrPayment"))));
        QVERIFY(payment->mapTo(summary, QPoint(payment->width(), 0)).x()
            < clientTitle->mapTo(summary, QPoint()).x());
        // Buttons that are absent or hidden for this order are skipped; those that are shown have
        // to be whole.
        for (const char *name : {"clientPage", "copyAddress", "rate"})
            if (QWidget *button = page->findChild<QWidget *>(QLatin1String(name));
                button && button->isVisible())
                QVERIFY2(whole(button), name);
        // The client by number and name, not by its record's id.
        auto *client = page->findChild<QLabel *>(QStringLiteral("clientId"));
        QCOMPARE(client->text(), QStringLiteral("27 陈小姐"));
        // The editor's fields: amounts whole, nothing cut at the right edge.
        auto *part = qobject_cast<LineItemDetailMetaPart *>(page->editor()->part());
        QVERIFY(part);
        // The text itself within the field's room, whatever the field says it needs.
        const auto textShown = [](QLineEdit *field) {
            // Rebuilds the option a line edit would fill for itself, as its own method for that is
            // protected. The style then tells where the text may be drawn.
            QStyleOptionFrame option;
            option.initFrom(field);
            option.rect = field->rect();
            option.lineWidth
                = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
            const QRect contents
                = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
            // Margins set by the field, for example to make room for a symbol, reduce the room for
            // the text.
            const QMargins margins = field->textMargins();
            // Qt keeps two pixels on either side of the text.
            return field->fontMetrics().horizontalAdvance(field->text())
                <= contents.width() - margins.left() - margins.right() - 4;
        };
        // The amount appears with both decimals and without rounding.
        QCOMPARE(part->costField()->text(), QStringLiteral("256.41"));
        QVERIFY(whole(part->costField()));
        QVERIFY(textShown(part->costField()));
        // Thousands are grouped in the field; the separator is part of the text measured below.
        QCOMPARE(part->priceField()->text(), QStringLiteral("11,000"));
        QVERIFY(whole(part->priceField()));
        QVERIFY(textShown(part->priceField()));
        QVERIFY(whole(part->statusField()));
        QVERIFY(whole(part->sizeField()));
        QVERIFY(whole(part->qualityChip()));
        // Size names are listed whole when chosen.
        const int longest = part->sizeField()->view()->fontMetrics().horizontalAdvance(
            QStringLiteral("XXS/FR32/IT36/DE30 "));
        QVERIFY(part->sizeField()->view()->minimumWidth() > longest);
    }

    // The tab's rows get their pictures from the program's image cache and repaint when one arrives.
    void picturesComeThroughTheImageCache()
    {
        // One plain colour, so a single pixel is enough to recognise the picture.
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        const QString file = m_home.filePath(QStringLiteral("bag.png"));
        QVERIFY(picture.save(file));
        // Both folders lie below the test's own directory, and the picture file is inside the
        // local folder given here.
        imagecache::ImageCache cache(imagecache::Options {
            .folder = m_home.filePath(QStringLiteral("images")), .localFolder = m_home.path()});
        CachedPictures pictures(&cache);
        // Connected before the first request, so the signal cannot be missed.
        QSignalSpy ready(&pictures, &OrderPictureSource::imageReady);
        const QString address = QUrl::fromLocalFile(file).toString();
        // The first request returns a null image at once and starts the loading; a row paints
        // without a picture until the signal comes.
        QVERIFY(pictures.image(address, QSize(40, 30)).isNull());
        QTRY_COMPARE(ready.size(), 1);
        QCOMPARE(ready.constFirst().constFirst().toString(), address);
        // The second request gets the loaded image. PNG keeps colours exactly, so the pixels can
        // be compared for equality.
        QCOMPARE(pictures.image(address, QSize(40, 30)).pixel(5, 5), picture.pixel(5, 5));

        // A picture replaced under the same address: the kept copy stays until the line item asks for
        // the new one with its refresh mark.
        OrderFixture o;
        SingleLineItemDetailView editor(o.session(), o.data(), o.navigator(), &pictures);
        OrderLineItem item = o.item(QStringLiteral("a"), QStringLiteral("o1"));
        item.image = address;
        editor.setLineItem(item);
        // Tells the two pictures apart: dark green has more green than red, the red one less. Only
        // meaningful once an image is there, hence the null check in front of its first use.
        const auto greenest = [&] {
            const QRgb pixel = editor.orderpicforteller().pixel(5, 5);
            return qGreen(pixel) > qRed(pixel);
        };
        QTRY_VERIFY(!editor.orderpicforteller().isNull() && greenest());
        picture.fill(Qt::red);
        // New content under the same file name, so the address does not change and cannot reveal
        // it.
        QVERIFY(picture.save(file));
        // Another field changes, so the editor receives a different line item; that alone must not
        // fetch the picture again.
        item.notes = QStringLiteral("改");
        editor.setLineItem(item);
        QVERIFY(greenest());
        // The mark asks for a fresh copy. It is awaited, since the picture is loaded again before
        // it can replace the kept one.
        item.refreshImg = true;
        editor.setLineItem(item);
        QTRY_VERIFY(!greenest());
    }
};

// Widgets need an application object before the first one is built, so this test has a main of its
// own kind, other than the rules' test, which runs without a GUI.
VEMOR_TEST_MAIN(TestOrderScreens)

} // namespace tst_orderscreens

#include "tst_orderscreens.moc"
