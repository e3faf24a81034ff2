/*
 * Drives the order page offscreen and checks what it shows, what it holds unsaved and what reaches
 * the database. A test stores records through OrderFixture, opens an OrderPage or a single view
 * over them, acts through the widgets or the page's edit calls, and reads the records back by
 * path. Field edits wait for a delay, for savePending, for another line item to be chosen or for
 * the page's end, so many tests read the database both before and after the save. The program can
 * also run as a second copy of itself that only writes fields, for the test of concurrent edits.
 */
#include "app/appnavigator.h"
#include "clients/data/clientmodel.h"
#include "finance/data/financemodel.h"
#include "model/dates.h"
#include "orderfixture.h"
#include "orders/boutiquecard.h"
#include "orders/colormultiply.h"
#include "orders/lineitemdetailmetapart.h"
#include "orders/orderitemrowdelegate.h"
#include "orders/orderpage.h"
#include "orders/ordersummarypanel.h"
#include "orders/singleimagedetailview.h"
#include "orders/singlelineitemdetailview.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/activityindicator.h"
#include "ui/buttons.h"
#include "ui/inputfields.h"
#include "ui/pickers.h"
#include "ui/popover.h"
#include "ui/ratepicker.h"
#include "ui/smallviews.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

namespace tst_orderdetail {

namespace {

// QLineEdit emits textEdited when a user types but not for setText, so the signal is sent by hand;
// without it, code that listens for typing would see no edit.
void typeInto(QLineEdit *field, const QString &text)
{
    field->setText(text);
    Q_EMIT field->textEdited(text);
}

// Shared by the test that starts the second copy and by runOrderDetail, which looks for it as the
// first argument, so both sides keep one spelling.
QString anotherCopyFlag()
{
    return QStringLiteral("--another-copy");
}

// Chooses \a rate in the order's rate picker, as the last used rate or a preset would give it.
void chooseRate(OrderDetailSummaryView *summary, const QString &rate)
{
    auto *picker = qobject_cast<ui::CurrencySelectionVIew *>(summary->openRatePicker());
    // A failed check here leaves only this helper: the failure is recorded, but the calling test
    // goes on to its next line with the rate unchanged.
    QVERIFY(picker);
    picker->choose(rate);
}

void clickAt(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void snap(QWidget *widget, const QString &name)
{
    // Each side becomes the larger of the size hint and 1100 by 700: a hint of 900 by 800 gives
    // 1100 by 800. The short wait that follows lets layout and painting catch up before the
    // picture is taken. The widget keeps the new size, so positions read before a snap may no
    // longer hold after it.
    widget->resize(widget->sizeHint().expandedTo(QSize(1100, 700)));
    QTest::qWait(50);
    QVERIFY(testsupport::saveScreenshot(widget, name));
}

} // namespace

// The order page offscreen: field-level saves, rates, roll-up, deletion, two program copies.
class TestOrderDetail : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

    // An order "o1" with a locked line item "a" (72) and a free one "b".
    static Order putRateOrder(OrderFixture &o)
    {
        Order order = o.order(QStringLiteral("o1"));
        // Set by hand and not the sum of the line items, which would be 20. The round figure makes
        // the calculated cost easy to follow: at a rate of 7.2 it becomes 720.
        order.subCost = Decimal(100);
        OrderLineItem a = o.item(QStringLiteral("a"), order.id);
        // A locked cost is divided by the order's rate to give the unit cost: 72 ÷ 7.2 = 10. Item
        // b has none, so its unit cost does not depend on the rate.
        a.bind.lockCost = Decimal(72);
        OrderLineItem b = o.item(QStringLiteral("b"), order.id, QStringLiteral("已采购"));
        o.putOrder(order, {a, b});
        return order;
    }

    // Returns a copy as the page holds it, unsaved edits included, and not as the database does.
    // An unknown id gives a default line item, so a check for an empty field needs the id to be
    // right.
    static OrderLineItem itemOf(const OrderPage &page, const QString &id)
    {
        for (const OrderLineItem &item : page.lineItems())
            if (item.id == id) return item;
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Whatever looks up the home folder through HOME, a child process included, lands in a
        // temporary folder that goes away with the test object. It has to be set before the first
        // test runs.
        qputenv("HOME", m_home.path().toLocal8Bit());
    }

    void rateChangeMovesCosts()
    {
        OrderFixture o;
        const Order order = putRateOrder(o);
        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        QCOMPARE(page.lineItems().size(), 2);
        // Opening the page must not leave anything pending, or merely looking at an order would
        // write it.
        QVERIFY(!page.savePendingForOrder());

        chooseRate(page.summary(), QStringLiteral("7.2"));
        // The calculated cost is subCost times the rate, 100 × 7.2 = 720. Item a divides its
        // locked cost, 72 ÷ 7.2 = 10, and item b, with nothing locked, keeps the 10 it was given.
        QCOMPARE(page.order().calculatedCost, Decimal(720));
        QCOMPARE(itemOf(page, QStringLiteral("a")).unitCost, Decimal(10));
        QCOMPARE(itemOf(page, QStringLiteral("b")).unitCost, Decimal(10));
        QVERIFY(page.savePendingForOrder());
        // Nothing is written before the delay.
        QCOMPARE(o.read<Order>(docpath::order(o.team, order.id)).rate, QStringLiteral("7"));
        // The delayed save needs the event loop, which the polling macro keeps turning. The limit
        // of 5000 ms leaves the delay and a slow machine enough room.
        QTRY_COMPARE_WITH_TIMEOUT(
            o.read<Order>(docpath::order(o.team, order.id)).rate, QStringLiteral("7.2"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(
            o.read<OrderLineItem>(docpath::lineItem(o.team, order.id, QStringLiteral("a"))).unitCost,
            Decimal(10), 5000);
        QCOMPARE(o.read<Order>(docpath::order(o.team, order.id)).calculatedCost, Decimal(720));
        // Saving a rate also writes it to the team's record, where it becomes the last used rate
        // that the rate picker offers.
        QCOMPARE(o.read<AppTeam>(docpath::team(o.team)).preference.lastUsedRate, QStringLiteral("7.2"));

        // Rates that cannot divide leave the figures as they are.
        for (const QString &bad : {QStringLiteral("0"), QStringLiteral("abc"), QString()}) {
            // 0 cannot divide, abc is no number and the empty text is no rate, so the 720 and the
            // 10 stay from the last good rate. The empty text comes last in the list, and that is
            // the rate the save below stores.
            chooseRate(page.summary(), bad);
            QCOMPARE(page.order().calculatedCost, Decimal(720));
            QCOMPARE(itemOf(page, QStringLiteral("a")).unitCost, Decimal(10));
        }
        QTRY_COMPARE(o.store->showToast().title, QStringLiteral("未设置汇率"));
        // Writes at once instead of waiting for the delay, so the reads that follow need no
        // polling.
        page.savePending();
        QCOMPARE(o.read<Order>(docpath::order(o.team, order.id)).calculatedCost, Decimal(720));
        QVERIFY(o.read<Order>(docpath::order(o.team, order.id)).rate.isEmpty());
        // The last used rate is the last non-empty one saved.
        QCOMPARE(o.read<AppTeam>(docpath::team(o.team)).preference.lastUsedRate, QStringLiteral("7.2"));
    }

    // Switching to another order (the list replaces the page) or line item writes what is pending.
    void switchingFlushesPendingEdits()
    {
        OrderFixture o;
        o.putOrder(o.order(QStringLiteral("o1")), {o.item(QStringLiteral("a"), QStringLiteral("o1"))});
        o.putOrder(o.order(QStringLiteral("o2")),
            {o.item(QStringLiteral("b"), QStringLiteral("o2")),
                o.item(QStringLiteral("c"), QStringLiteral("o2"))});
        auto *first = new OrderPage(o.session(), o.data(), o.navigator(), QStringLiteral("o1"), nullptr);
        typeInto(first->summary()->orderNumberField(), QStringLiteral("N-1"));
        // The pending order number has to be written by the page's own destruction. The read
        // follows directly, with no turn of the event loop in which a delayed save could have done
        // it instead.
        delete first;
        QCOMPARE(
            o.read<Order>(docpath::order(o.team, QStringLiteral("o1"))).orderNumber, QStringLiteral("N-1"));

        OrderPage second(o.session(), o.data(), o.navigator(), QStringLiteral("o2"), nullptr);
        typeInto(second.summary()->orderNumberField(), QStringLiteral("N-2"));
        OrderLineItem b = itemOf(second, QStringLiteral("b"));
        b.notes = QStringLiteral("先付定金");
        second.editLineItem(b);
        QVERIFY(second.savePendingForLineItems());
        // Choosing c writes b's notes and the order number as well, so both are read back below
        // without a call to savePending.
        second.chooseLineItem(QStringLiteral("c"));
        QVERIFY(!second.savePendingForLineItems());
        QCOMPARE(
            o.read<OrderLineItem>(docpath::lineItem(o.team, QStringLiteral("o2"), QStringLiteral("b"))).notes,
            QStringLiteral("先付定金"));
        QCOMPARE(
            o.read<Order>(docpath::order(o.team, QStringLiteral("o2"))).orderNumber, QStringLiteral("N-2"));
    }

    void lineItemStatusRollsUp_data()
    {
        // Only the first line item, a, changes, and the order's status follows from both. A
        // cancelled item does not hold the order open: 已完成 beside 已取消 completes it, while a
        // remaining 待采购 keeps it active. With both items cancelled the order is cancelled too.
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QString>("newStatus"); // of the first line item
        QTest::addColumn<QString>("orderStatus");

        QTest::newRow("last open completed") << QStringList {"待采购", "已取消"} << "已完成"
                                             << "completed";
        QTest::newRow("one still open") << QStringList {"待采购", "待采购"} << "已取消"
                                        << "active";
        QTest::newRow("all cancelled") << QStringList {"待采购", "已取消"} << "已取消"
                                       << "cancelled";
        QTest::newRow("reopened") << QStringList {"已完成", "已完成"} << "已采购"
                                  << "active";
    }
    void lineItemStatusRollsUp()
    {
        QFETCH(QStringList, statuses);
        QFETCH(QString, newStatus);
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        o.putOrder(order,
            {o.item(QStringLiteral("a"), order.id, statuses.at(0)),
                o.item(QStringLiteral("b"), order.id, statuses.at(1))});
        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        page.chooseLineItem(QStringLiteral("a"));
        auto *part = qobject_cast<LineItemDetailMetaPart *>(page.editor()->part());
        QVERIFY(part && part->statusField());
        // Setting the field's text stands for the user's choice. The item's and the order's new
        // status must both be in the page straight away, before anything is saved.
        part->statusField()->setCurrentText(newStatus);
        QCOMPARE(itemOf(page, QStringLiteral("a")).status, newStatus);
        QTEST(page.order().status, "orderStatus");
        page.savePending();
        QTEST(o.read<Order>(docpath::order(o.team, order.id)).status, "orderStatus");
        QCOMPARE(o.read<OrderLineItem>(docpath::lineItem(o.team, order.id, QStringLiteral("a"))).status,
            newStatus);
    }

    // A new brand reaches the order, the line item's shipment entry and its receipts.
    void brandChangeReachesWhatHangsOnTheLineItem()
    {
        OrderFixture o;
        // The brand model has to know the brand: the edit below sets only the id b-Gucci, and the
        // name Gucci is found from it.
        o.products->brand()->setBrandList({Brand {QStringLiteral("b-Gucci"), QStringLiteral("Gucci"), true}});
        Order order = o.order(QStringLiteral("o1"));
        OrderLineItem a = o.item(QStringLiteral("a"), order.id);
        OrderLineItem b
            = o.item(QStringLiteral("b"), order.id, QStringLiteral("待采购"), QStringLiteral("Dior"));
        // Binding the item to s1 here, together with the manifest and the receipt stored below,
        // gives the brand change three further records to reach.
        a.bindShipping = QStringLiteral("s1");
        o.putOrder(order, {a, b});
        o.shipping(QStringLiteral("s1"), {o.manifest(QStringLiteral("s1"), a)});
        o.document(QStringLiteral("TaxDoc"), QStringLiteral("r1"), {a.id});
        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        a.bindBrand = QStringLiteral("b-Gucci");
        page.editLineItem(a);
        QCOMPARE(itemOf(page, a.id).brand, QStringLiteral("Gucci"));
        // Dior comes before Gucci although a, the Gucci item, is stored first: the list does not
        // follow the order of the line items. Prada, the old brand of a, is gone because no item
        // carries it any more.
        QCOMPARE(page.order().bindBrand, (QStringList {"b-Dior", "b-Gucci"}));
        // The manifest, the shipment and the receipt are written with the edit itself, before
        // savePending. The stored order's own list of brands is checked only after the save.
        QCOMPARE(o.read<Manifest>(docpath::manifest(o.team, QStringLiteral("s1"), a.id)).bindBrand,
            QStringLiteral("b-Gucci"));
        QVERIFY(
            o.read<Shipping>(docpath::shipping(o.team, QStringLiteral("s1"))).bindBrand.contains(u"b-Gucci"));
        QCOMPARE(o.read<Document>(docpath::document(o.team, QStringLiteral("TaxDoc"), QStringLiteral("r1")))
                     .bind.brand,
            QStringList {"b-Gucci"});
        page.savePending();
        QCOMPARE(
            o.read<Order>(docpath::order(o.team, order.id)).bindBrand, (QStringList {"b-Dior", "b-Gucci"}));
    }

    void amountsRecomputeTotals()
    {
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        o.putOrder(order, {o.item(QStringLiteral("a"), order.id), o.item(QStringLiteral("b"), order.id)});
        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        OrderLineItem a = itemOf(page, QStringLiteral("a"));
        a.qty = 3;
        page.editLineItem(a);
        // Item a counts three times and item b once: the sale is 3 × 100 + 100 = 400, the cost 3 ×
        // 10 + 10 = 40, and at a rate of 7 the calculated cost is 40 × 7 = 280.
        QCOMPARE(page.order().subSale, Decimal(400));
        QCOMPARE(page.order().subCost, Decimal(40));
        QCOMPARE(page.order().calculatedCost, Decimal(280));
        // Bad rate: the totals operation says so, the amounts stay.
        Order badRate = page.order();
        badRate.rate = QStringLiteral("abc");
        page.editOrder(badRate);
        // Five pieces of a would bring the sale to 600, but with a rate that is no number the
        // totals are not worked out again and 400 stays. The line item's own edit is still taken
        // and waits for its save.
        a.qty = 5;
        page.editLineItem(a);
        QCOMPARE(page.order().subSale, Decimal(400));
        QVERIFY(page.savePendingForLineItems());
    }

    // The wrench stores the totals and reads the order back; a read-back that fails keeps the order.
    void recalculationStoresTotalsAndKeepsTheOrder()
    {
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        // Two line items are stored while the count says 9, so a recalculation that touched this
        // field would show.
        order.orderItemCount = 9;
        o.putOrder(order, {o.item(QStringLiteral("a"), order.id), o.item(QStringLiteral("b"), order.id)});
        Manifest freight = o.manifest(QStringLiteral("s1"), o.item(QStringLiteral("a"), order.id), 3);
        // Fees of 3 and a shipping cost of 12.5 make a freight of 15.5. With sales of 2 × 100 =
        // 200 and costs of 2 × 10 × 7 = 140, the order's profit is 200 − 140 − 15.5 = 44.5.
        freight.shippingCost = *Decimal::fromString(u"12.5");
        o.shipping(QStringLiteral("s1"), {freight});
        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        page.recalculate();
        QCOMPARE(o.read<Order>(docpath::order(o.team, order.id)).subSale, Decimal(200));
        QCOMPARE(o.read<Order>(docpath::order(o.team, order.id)).orderItemCount, 9);
        // The team's precision (2): the freight of 15.5 is not rounded to a whole number.
        QCOMPARE(page.figures(),
            (OrderFigures {200, 140, *Decimal::fromString(u"15.5"), *Decimal::fromString(u"44.5")}));
        QCOMPARE(page.figuresLabel()->text(),
            QStringLiteral("销售: ¥200   成本: ¥140   运清: ¥15.5   订单总润: ¥44.5"));
        // With the record gone the second recalculation has nothing to read back. The page must go
        // on holding the order it had and not replace it with an empty one.
        QVERIFY(o.f.db->document(docpath::order(o.team, order.id)).remove());
        page.recalculate();
        QCOMPARE(page.order().id, order.id);
    }

    // A new client reaches the line items at once; the order's own client goes with the page's save.
    void clientChangeGoesWithTheOrdersSave()
    {
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        // The delivery address belongs to the old client, so a change of client has to drop it;
        // the stored order is checked for that at the end.
        order.shippingAddress.id = QStringLiteral("addr");
        o.putOrder(order, {o.item(QStringLiteral("a"), order.id)});
        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        // bindClient is a coroutine, and waitFor turns the event loop until it ends. The line
        // items are written by then, so they can be read without polling.
        QCoro::waitFor(page.bindClient(QStringLiteral("c9")));
        QCOMPARE(o.read<OrderLineItem>(docpath::lineItem(o.team, order.id, QStringLiteral("a"))).bindContact,
            QStringLiteral("c9"));
        QCOMPARE(page.order().bindContact, QStringLiteral("c9"));
        // Between the change and the save the page and the database differ: the page already holds
        // c9, the stored order still has no client.
        QVERIFY(o.read<Order>(docpath::order(o.team, order.id)).bindContact.isEmpty());
        page.savePending();
        const Order stored = o.read<Order>(docpath::order(o.team, order.id));
        QCOMPARE(stored.bindContact, QStringLiteral("c9"));
        QVERIFY(stored.shippingAddress.id.isEmpty());
    }

    // Opening an order without a rate says so at once, before anything is changed.
    void openingWithoutRateSaysSo_data()
    {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<bool>("alert");
        QTest::newRow("no rate") << QString() << true;
        QTest::newRow("rate 7") << QStringLiteral("7") << false;
    }
    void openingWithoutRateSaysSo()
    {
        QFETCH(QString, rate);
        QFETCH(bool, alert);
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        order.rate = rate;
        o.putOrder(order, {o.item(QStringLiteral("a"), order.id)});
        QStringList titles;
        // Context object of the connection below. It is declared after titles and so destroyed
        // first, which ends the connection before the list it fills.
        QObject watcher;
        // Titles are collected from the signal and not read once at the end, because a toast may
        // have been replaced by then. The connection is made before the page opens, so toasts
        // raised by the opening are caught.
        connect(o.store, &FirestoreManager::showToastChanged, &watcher,
            [&] { titles << o.store->showToast().title; });
        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        // Every toast of the opening comes before this one.
        o.session().presentToast(ToastState::ok, QStringLiteral("sentinel"), QString());
        QTRY_VERIFY(titles.contains(QStringLiteral("sentinel")));
        QCOMPARE(titles.contains(QStringLiteral("未设置汇率")), alert);
    }

    void deleteClosesOnlyWhenDone()
    {
        OrderFixture o;
        const Order order = putRateOrder(o);
        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        QSignalSpy closed(&page, &OrderPage::closeRequested);
        // Offline the deletion is refused: the coroutine ends with false, closeRequested is not
        // sent and the record stays. A page that closed here would hide an order that still
        // exists.
        o.network->applyReachability(http::Reachability::NotReachable);
        QVERIFY(!QCoro::waitFor(page.deleteOrder()));
        QCOMPARE(closed.size(), 0);
        QVERIFY(o.exists(docpath::order(o.team, order.id)));
        o.network->applyReachability(http::Reachability::Reachable);
        // The refused attempt must not block a later one: the same page deletes the order once the
        // network is back, and asks to be closed exactly once.
        QVERIFY(QCoro::waitFor(page.deleteOrder()));
        QCOMPARE(closed.size(), 1);
        QVERIFY(!o.exists(docpath::order(o.team, order.id)));
    }

    void editsOfAnotherCopyArrive_data()
    {
        QTest::addColumn<bool>("otherProcess");
        QTest::newRow("another connection") << false;
        QTest::newRow("another program on the same file") << true;
    }

    // Another program copy writes one field while this page holds an unsaved edit of another.
    void editsOfAnotherCopyArrive()
    {
        QFETCH(bool, otherProcess);
        // Declared before the fixture, so the folder is removed only after the fixture has let go
        // of the database file in it.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("team.sqlite"));
        // Two processes can share a database only through a file, so that row opens one. In the
        // other row the empty pointer makes the fixture keep the database it has.
        OrderFixture o(otherProcess ? std::move(docdb::Database::openSqlite(file).value())
                                    : std::unique_ptr<docdb::Database>());
        const Order order = putRateOrder(o);
        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        // Each side changes different fields of the same two records: the order number and a's
        // notes here, the payment status and a's status in the other copy. Neither side may
        // overwrite what the other wrote.
        typeInto(page.summary()->orderNumberField(), QStringLiteral("mine"));
        OrderLineItem a = itemOf(page, QStringLiteral("a"));
        a.notes = QStringLiteral("本机");
        page.editLineItem(a);

        const QString orderPath = docpath::order(o.team, order.id);
        const QString itemPath = docpath::lineItem(o.team, order.id, QStringLiteral("a"));
        if (otherProcess) {
            QProcess copy;
            // The other copy is this same executable, started with the flag. After the file come
            // two triples of path, field and text, which runOrderDetail takes apart: the order's
            // payment status, then item a's status.
            copy.start(QCoreApplication::applicationFilePath(),
                testmain::childArguments({anotherCopyFlag(), file, orderPath,
                    QStringLiteral("paymentStatus"), QStringLiteral("已付定金"), itemPath,
                    QStringLiteral("status"), QStringLiteral("已发货")}));
            // The child has ended and its writes are stored before the page is checked; an exit
            // code other than 0 means it could not open the file or make a write.
            QVERIFY(copy.waitForFinished(30000));
            QCOMPARE(copy.exitCode(), 0);
        } else {
            // In the row without a second process the same two fields are written through the
            // fixture's own database, past the page.
            QVERIFY(o.f.db->document(orderPath).update(
                {{QStringLiteral("paymentStatus"), QStringLiteral("已付定金")}}));
            QVERIFY(
                o.f.db->document(itemPath).update({{QStringLiteral("status"), QStringLiteral("已发货")}}));
        }
        // Polling turns the event loop until the foreign values have reached the page. The checks
        // after it then show that the unsaved number and notes outlived their arrival.
        QTRY_COMPARE(page.order().paymentStatus, QStringLiteral("已付定金"));
        QTRY_COMPARE(itemOf(page, QStringLiteral("a")).status, QStringLiteral("已发货"));
        QCOMPARE(page.order().orderNumber, QStringLiteral("mine"));
        QCOMPARE(itemOf(page, QStringLiteral("a")).notes, QStringLiteral("本机"));
        QCOMPARE(page.summary()->paymentStatusPicker()->selection(), QStringLiteral("已付定金"));

        page.savePending();
        // After the save the stored records hold the fields of both sides, so the save must not
        // have put back older values for the fields it did not edit.
        const Order stored = o.read<Order>(docpath::order(o.team, order.id));
        QCOMPARE(stored.orderNumber, QStringLiteral("mine"));
        QCOMPARE(stored.paymentStatus, QStringLiteral("已付定金"));
        const OrderLineItem storedItem
            = o.read<OrderLineItem>(docpath::lineItem(o.team, order.id, QStringLiteral("a")));
        QCOMPARE(storedItem.notes, QStringLiteral("本机"));
        QCOMPARE(storedItem.status, QStringLiteral("已发货"));
    }

    // A new date moves the order and every line item to the date's month together, when the order
    // is saved: nothing moves before, so a save that never happens leaves them in one month.
    void dateMovesTheOrderAndItsLineItemsTogether()
    {
        OrderFixture o;
        const Order order = putRateOrder(o);
        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        // 9 March 2025 belongs to the month 202503. For now only the order's date in the page
        // moves; the stored month of item b is still 202401 when it is read just before the save.
        page.summary()->dateField()->setDate(QDate(2025, 3, 9));
        QCOMPARE(fiscalMonthString(page.order().orderDate), QStringLiteral("202503"));
        QVERIFY(page.savePendingForOrder());
        const QString itemB = docpath::lineItem(o.team, order.id, QStringLiteral("b"));
        QCOMPARE(o.read<OrderLineItem>(itemB).fisycalMonth, QStringLiteral("202401"));
        page.savePending();
        QCOMPARE(o.read<Order>(docpath::order(o.team, order.id)).fisycalMonth, QStringLiteral("202503"));
        // Each line item is a record of its own, so both are read to see that the order's save
        // carried the month into every one of them.
        for (const QString &id : {QStringLiteral("a"), QStringLiteral("b")})
            QCOMPARE(o.read<OrderLineItem>(docpath::lineItem(o.team, order.id, id)).fisycalMonth,
                QStringLiteral("202503"));
        // The page shows the months as stored.
        QTRY_COMPARE(page.order().fisycalMonth, QStringLiteral("202503"));
        QTRY_COMPARE(itemOf(page, QStringLiteral("a")).fisycalMonth, QStringLiteral("202503"));
    }

    // A line item taken from stock picks one of its product's sizes: the stock cost locks and the
    // quantity stays within what is available.
    // The line item's brand is chosen in the brand picker: typing lists the team's brands, a pick
    // binds the brand's id and name, a click on the bound row clears both.
    void brandPickerBindsTheLineItem()
    {
        OrderFixture o;
        // The input go has to match past the shared first letter and without regard to case: it
        // finds GOYARD and leaves GUCCI out, which makes a single option.
        o.products->brand()->setBrandList({Brand {QStringLiteral("b-Gucci"), QStringLiteral("GUCCI"), true},
            Brand {QStringLiteral("b-Goyard"), QStringLiteral("GOYARD"), true}});
        Order order = o.order(QStringLiteral("o1"));
        OrderLineItem item = o.item(QStringLiteral("a"), order.id);
        // Id and name are both emptied, since the fixture's line item would otherwise start with
        // Prada bound.
        item.bindBrand.clear();
        item.brand.clear();
        o.putOrder(order, {item});
        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        page.resize(1100, 700);
        page.show();
        auto *part = qobject_cast<LineItemDetailMetaPart *>(page.editor()->part());
        QVERIFY(part);
        brandPicker(part)->setInput(QStringLiteral("go"));
        QCOMPARE(brandPicker(part)->options().size(), 1);
        QTest::qWait(100);
        snap(&page, QStringLiteral("orderdetail-brand-picker"));
        // A pick must bind the id and the name together. The slot then shows green, the tint a
        // custom line item has with a brand bound.
        brandPicker(part)->pick(brandPicker(part)->options().constFirst());
        QCOMPARE(itemOf(page, item.id).bindBrand, QStringLiteral("b-Goyard"));
        QCOMPARE(itemOf(page, item.id).brand, QStringLiteral("GOYARD"));
        QCOMPARE(part->brandSlot()->tint(), QStringLiteral("green"));
        page.savePending();
        QCOMPARE(o.read<OrderLineItem>(docpath::lineItem(o.team, order.id, item.id)).brand,
            QStringLiteral("GOYARD"));
        // Clearing works on id and name as well, and the save after it has to write the empty id
        // over the stored b-Goyard.
        brandPicker(part)->clearSelection();
        QVERIFY(itemOf(page, item.id).bindBrand.isEmpty());
        QVERIFY(itemOf(page, item.id).brand.isEmpty());
        page.savePending();
        QVERIFY(o.read<OrderLineItem>(docpath::lineItem(o.team, order.id, item.id)).bindBrand.isEmpty());
    }

    void lineItemBindsToAProductSize()
    {
        OrderFixture o;
        o.products->product()->setTeam(o.store->team()->team());
        Product product;
        product.id = QStringLiteral("p1");
        ProductSize m;
        m.id = QStringLiteral("s-m");
        m.sizeName = QStringLiteral("M");
        // Ten pieces less eight sold leave two available, the 2 in the size's label. The values
        // below agree on 100 a piece whichever way they are divided: 1000 ÷ 10 for the stock, 800
        // ÷ 8 for the sold pieces and 200 ÷ 2 for the rest.
        m.qty = 10;
        m.sold = 8;
        m.stockValue = Decimal(1000);
        m.soldValue = Decimal(800);
        m.price = Decimal(1500);
        product.size = {m};
        o.f.put(docpath::product(o.team, product.id), product);
        Order order = o.order(QStringLiteral("o1"));
        // At this rate the locked cost of 100 gives a unit cost of 100 ÷ 8 = 12.5.
        order.rate = QStringLiteral("8");
        OrderLineItem item = o.item(QStringLiteral("a"), order.id);
        item.bind.bindProductId = product.id;
        // Price and cost start at zero, so the 1500 and the 12.5 checked below can only come from
        // the chosen size.
        item.unitPrice = Decimal();
        item.unitCost = Decimal();
        o.putOrder(order, {item});

        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        auto *part = qobject_cast<LineItemDetailMetaPart *>(page.editor()->part());
        QVERIFY(part);
        QCOMPARE(part->sizeField()->count(), 1);
        QCOMPARE(part->sizeField()->itemText(0), QStringLiteral("M (可用:2)"));
        // One choice fills the line item in a single step: the size's name and id, the locked
        // cost, the unit cost made from it and the price. The quantity stays at 1.
        part->sizeField()->setCurrentIndex(0);
        OrderLineItem bound = itemOf(page, QStringLiteral("a"));
        QCOMPARE(bound.size, QStringLiteral("M"));
        QCOMPARE(bound.bind.bindProductSizeId, QStringLiteral("s-m"));
        QCOMPARE(bound.bind.lockCost, Decimal(100));
        QCOMPARE(bound.unitCost, Decimal::fromString(u"12.5").value());
        QCOMPARE(bound.unitPrice, Decimal(1500));
        QCOMPARE(bound.qty, 1);
        // Two are available: a third is not given.
        part->quantityField()->setValue(3);
        QCOMPARE(itemOf(page, QStringLiteral("a")).qty, 2);
        // The cost follows a new rate from the locked cost.
        chooseRate(page.summary(), QStringLiteral("10"));
        // 100 ÷ 10 = 10: the division starts from the locked cost again and not from the 12.5 of
        // the earlier rate, so repeated rate changes cannot add up rounding errors.
        QCOMPARE(itemOf(page, QStringLiteral("a")).unitCost, Decimal(10));
        QCOMPARE(part->costField()->value(), Decimal(10));
        page.savePending();
        const OrderLineItem stored
            = o.read<OrderLineItem>(docpath::lineItem(o.team, order.id, QStringLiteral("a")));
        QCOMPARE(stored.bind.lockCost, Decimal(100));
        QCOMPARE(stored.unitCost, Decimal(10));
        QCOMPARE(stored.qty, 2);
        // Two pieces at the locked cost of 100 make 200. The rate takes no part in this figure.
        QCOMPARE(o.read<Order>(docpath::order(o.team, order.id)).subStockCost, Decimal(200));
        page.show();
        snap(&page, QStringLiteral("orderdetail-stock-item"));
    }

    // A line item taken from stock keeps its product's brand, size table and cost: the controls are
    // tinted and covered, and a click explains why. A custom item is edited freely.
    void stockItemIsLocked_data()
    {
        // The toast column holds the title a click on the control raises, and is empty for a
        // custom item. A custom item's cost has no tint, while its bound brand is green; the
        // locked controls are purple.
        QTest::addColumn<bool>("stock");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("tint");

        QTest::newRow("stock brand") << true << "brand"
                                     << "品牌锁定"
                                     << "purple";
        QTest::newRow("stock cost") << true << "cost"
                                    << "自动计算"
                                    << "purple";
        QTest::newRow("stock size table") << true << "sizeType"
                                          << "商品分类"
                                          << "purple";
        QTest::newRow("custom brand") << false << "brand"
                                      << ""
                                      << "green";
        QTest::newRow("custom cost") << false << "cost"
                                     << ""
                                     << "";
    }
    void stockItemIsLocked()
    {
        QFETCH(bool, stock);
        QFETCH(QString, control);
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        order.rate = QStringLiteral("7.8");
        OrderLineItem item = o.item(QStringLiteral("a"), order.id);
        item.bindBrand = QStringLiteral("b1");
        item.unitCost = Decimal(100);
        if (stock) {
            // The two ids and the locked cost make this a stock item. The figures agree with the
            // unit cost given above: 780 ÷ 7.8 = 100.
            item.bind.bindProductId = QStringLiteral("p1");
            item.bind.bindProductSizeId = QStringLiteral("s-m");
            item.bind.lockCost = Decimal(780);
        }
        o.putOrder(order, {item});
        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        page.show();
        auto *part = qobject_cast<LineItemDetailMetaPart *>(page.editor()->part());
        QVERIFY(part);
        // Any name other than brand and cost selects the size table's slot, so a misspelt control
        // in a data row would quietly test that one.
        TintedSlot *slot = control == u"brand" ? part->brandSlot()
            : control == u"cost"               ? part->costSlot()
                                               : part->sizeTypeSlot();
        QTEST(slot->tint(), "tint");
        QCOMPARE(slot->locked(), stock);
        QStringList shown;
        // The signal also comes when a toast is taken down, so only toasts that are showing are
        // noted.
        connect(o.store, &FirestoreManager::showToastChanged, this, [&] {
            if (o.store->showToast().show) shown << o.store->showToast().title;
        });
        // Whatever lies on top at the slot's centre takes the click: the cover while locked.
        clickAt(slot->childAt(slot->rect().center()));
        // A toast the click raised is queued before this one, so it shows first.
        o.store->presentToast(ToastState::ok, QStringLiteral("sentinel"), QString());
        QTRY_VERIFY(shown.contains(QStringLiteral("sentinel")));
        shown.removeAll(QStringLiteral("sentinel"));
        // Joining the titles checks their number as well: two toasts would give two titles with a
        // bar between them, and no toast gives the empty text that the custom rows expect.
        QTEST(shown.join(u'|'), "toast");
        if (!stock) return;
        // The locked cost still follows the order's rate.
        chooseRate(page.summary(), QStringLiteral("8"));
        // 780 ÷ 8 = 97.5. The cover keeps the user out of the field, not the program: the line
        // item and the field shown must both follow the rate.
        QCOMPARE(itemOf(page, QStringLiteral("a")).unitCost, Decimal::fromString(u"97.5").value());
        QCOMPARE(part->costField()->value(), Decimal::fromString(u"97.5").value());
    }

    // Leaving the cost field with a cost offers the quick conversions outside China, in a place kept
    // for them: nothing under the pointer moves when they appear. Each converts the cost, which the
    // page then saves, says what it did and can be taken back.
    void quickConversionRow_data()
    {
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("note");

        // Each conversion starts from a cost of 780 at a rate of 7.8. The euro button divides by
        // the rate, 780 ÷ 7.8 = 100, and the tax refund by 1.2, giving 650. The button 正确 accepts
        // the cost as typed, so it leaves no note and nothing to undo.
        QTest::newRow("by the rate") << "France"
                                     << "转€" << true << "100"
                                     << "已转€：780 ÷ 7.8 → 100";
        QTest::newRow("tax refund") << "France"
                                    << "退税" << true << "650"
                                    << "已退税：780 ÷ 1.2 → 650";
        QTest::newRow("as it is") << "France"
                                  << "正确" << true << "780"
                                  << "";
        QTest::newRow("China") << "China"
                               << "" << false << "780"
                               << "";
    }
    void quickConversionRow()
    {
        QFETCH(QString, country);
        QFETCH(QString, button);
        QFETCH(QString, note);
        OrderFixture o;
        AppTeam team = o.store->team()->team();
        // Set before the page is made. The rest of the fixture's team is kept, because the record
        // is copied, changed and set again.
        team.TeamCountry = country;
        o.store->team()->setTeam(team);
        Order order = o.order(QStringLiteral("o1"));
        order.rate = QStringLiteral("7.8");
        OrderLineItem item = o.item(QStringLiteral("a"), order.id);
        item.unitCost = Decimal(780);
        o.putOrder(order, {item});
        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        page.resize(1100, 700);
        page.show();
        auto *part = qobject_cast<LineItemDetailMetaPart *>(page.editor()->part());
        QVERIFY(part);
        QVERIFY(!part->quickConversionRow()->isVisible());
        const auto placeOf = [part](QWidget *control) {
            // Layout changes wait in the queue as LayoutRequest events. Delivering just these
            // brings the geometry up to date without running timers or other events that could
            // change the page.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return QRect(control->mapTo(part, QPoint()), control->size());
        };
        const QRect sizeTypeBefore = placeOf(part->sizeTypeField());
        QFETCH(bool, shown);
        // The focus events are sent to the field directly, so the test does not depend on an
        // offscreen window becoming active. Entering the field must not show the row yet; leaving
        // it does.
        QFocusEvent in(QEvent::FocusIn);
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(part->costField(), &in);
        QVERIFY(!part->quickConversionRow()->isVisible());
        QApplication::sendEvent(part->costField(), &out);
        QCOMPARE(part->quickConversionRow()->isVisible(), shown);
        // 分类 is where it was: a click meant for it lands on it.
        QCOMPARE(placeOf(part->sizeTypeField()), sizeTypeBefore);
        if (shown) {
            // The field often loses focus because the user is clicking something else, so none of
            // the three buttons may appear where the size table field is: the click meant for that
            // field would convert the cost instead.
            for (const QString &title :
                {QStringLiteral("转€"), QStringLiteral("退税"), QStringLiteral("正确")})
                QVERIFY(!placeOf(part->quickButton(title)).intersects(sizeTypeBefore));
            snap(&page, QStringLiteral("orderdetail-quick-conversion"));
            part->quickButton(button)->click();
            QVERIFY(!part->quickConversionRow()->isVisible());
            QCOMPARE(placeOf(part->sizeTypeField()), sizeTypeBefore);
        }
        // The note and the undo button belong together and show only after a conversion that
        // changed the cost, which rules out 正确 and the row for China.
        QCOMPARE(part->conversionNote()->isVisible(), !note.isEmpty());
        QCOMPARE(part->undoConversionButton()->isVisible(), !note.isEmpty());
        if (!note.isEmpty()) {
            QCOMPARE(part->conversionNote()->text(), note);
            snap(&page, QStringLiteral("orderdetail-quick-conversion-note"));
            // The undo is not where the conversion was clicked.
            QVERIFY(!placeOf(part->undoConversionButton()).intersects(placeOf(part->quickButton(button))));
        }
        // The cost is compared first in the page and then, after the save, in the database, so a
        // conversion that changed only the display would fail.
        QTEST(itemOf(page, QStringLiteral("a")).unitCost.toString(), "cost");
        page.savePending();
        QTEST(o.read<OrderLineItem>(docpath::lineItem(o.team, order.id, QStringLiteral("a")))
                  .unitCost.toString(),
            "cost");
        // The rows without a note changed nothing and have nothing to take back.
        if (note.isEmpty()) return;
        // Taken back: the cost typed returns and is saved.
        part->undoConversionButton()->click();
        QVERIFY(!part->conversionNote()->isVisible());
        QCOMPARE(itemOf(page, QStringLiteral("a")).unitCost, Decimal(780));
        page.savePending();
        QCOMPARE(o.read<OrderLineItem>(docpath::lineItem(o.team, order.id, QStringLiteral("a"))).unitCost,
            Decimal(780));
    }

    void ratePickerChoosesTheRate()
    {
        OrderFixture o;
        AppTeam team = o.store->team()->team();
        // Last used rate and quote differ, 7.5 against 7.8123, so the chip and the quote list
        // cannot be mistaken for one another.
        team.preference.lastUsedRate = QStringLiteral("7.5");
        team.preference.autoInitRate = QStringLiteral("BOC");
        o.store->team()->setTeam(team);
        CurrencyRate boc;
        boc.source_code = QStringLiteral("BOC");
        // The quote reaches the order with two decimals, as 7.81. The locked cost of 781 below is
        // chosen to divide evenly by that: 781 ÷ 7.81 = 100, where the full quote would not give a
        // round figure.
        boc.hui_sell = *Decimal::fromString(u"7.8123");
        o.data().finance()->setRatesData({boc});
        Order order = o.order(QStringLiteral("o1"));
        OrderLineItem item = o.item(QStringLiteral("a"), order.id);
        item.bind.bindProductId = QStringLiteral("p1");
        item.bind.bindProductSizeId = QStringLiteral("s-m");
        item.bind.lockCost = Decimal(781);
        o.putOrder(order, {item});
        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        page.show();
        auto *picker = qobject_cast<ui::CurrencySelectionVIew *>(page.summary()->openRatePicker());
        QVERIFY(picker);
        QCOMPARE(picker->quoteList()->model()->rowCount(), 1);
        QVERIFY(picker->lastUsedChip());
        QCOMPARE(picker->lastUsedChip()->title(), QStringLiteral("7.5"));
        snap(picker, QStringLiteral("orderdetail-rate-picker"));
        // Item views take mouse events on their viewport, and visualRect is given in the
        // viewport's coordinates, so the click goes there and not to the list itself. One click
        // has to be enough to set the order's rate.
        QTest::mouseClick(picker->quoteList()->viewport(), Qt::LeftButton, {},
            picker->quoteList()->visualRect(picker->quoteList()->model()->index(0, 0)).center());
        QCOMPARE(page.order().rate, QStringLiteral("7.81"));
        QCOMPARE(page.summary()->rateChip()->value(), QStringLiteral("7.81"));
        QCOMPARE(itemOf(page, QStringLiteral("a")).unitCost, Decimal(100));
        auto *part = qobject_cast<LineItemDetailMetaPart *>(page.editor()->part());
        QCOMPARE(part->costField()->value(), Decimal(100));
    }

    // A change of a line item leaves the summary's tints alone: tinting again at every change of the
    // order's line items is most of what the change costs the window.
    void lineItemChangeLeavesTheTintsAlone()
    {
        OrderFixture o;
        // An unpaid order is tinted yellow, so the later change to paid has another colour to move
        // to and sends the signal.
        Order order = o.order(QStringLiteral("o1"), QStringLiteral("active"), QStringLiteral("未付款"));
        OrderLineItem item = o.item(QStringLiteral("a"), order.id);
        o.putOrder(order, {item});
        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        page.show();
        auto *tint = qobject_cast<ColorMultiply *>(page.summary()->paymentStatusPicker()->graphicsEffect());
        QVERIFY(tint);
        // Attached once the page is open, so the tinting done by the opening is not counted.
        QSignalSpy changes(tint, &ColorMultiply::colorChanged);

        item.unitPrice = Decimal(321);
        // The change goes to the database and comes back to the page from there. Waiting for the
        // 321 makes sure it has arrived; counting the tint changes earlier would find none without
        // proving anything.
        o.putOrder(order, {item});
        QTRY_COMPARE(itemOf(page, QStringLiteral("a")).unitPrice, Decimal(321));
        QCOMPARE(changes.size(), 0);
        order.paymentStatus = QStringLiteral("已付款");
        // The empty list writes the order alone. One change of colour is expected, from yellow to
        // the green of a paid order, which also shows that the spy was listening all along.
        o.putOrder(order, {});
        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(tint->color(), ui::namedColor(u"green"));
    }

    // The pickers are tinted by the order's payment status and method, the QR button by what the
    // order's QR payments add up to (its own colours while they tell nothing).
    void summaryTintsFollowTheOrder_data()
    {
        // An empty tint name means the button's own colours, and a qr of −1 means that no payment
        // state is set at all. For the method these rows tell only whether there is one: 现金 and 转账
        // are both green, an empty method is red.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("qr");
        QTest::addColumn<QString>("statusTint");
        QTest::addColumn<QString>("methodTint");
        QTest::addColumn<QString>("qrTint");
        QTest::newRow("paid by QR") << "已付款"
                                    << "现金" << int(QRPaymentState::paid) << "green"
                                    << "green"
                                    << "green";
        QTest::newRow("deposit, no method, partly paid") << "已付定金"
                                                         << "" << int(QRPaymentState::partialpaid) << "blue"
                                                         << "red"
                                                         << "yellow";
        QTest::newRow("unpaid, refunded") << "未付款"
                                          << "转账" << int(QRPaymentState::refund) << "yellow"
                                          << "green"
                                          << "red";
        QTest::newRow("refunded, QR paid nothing") << "已退款"
                                                   << "转账" << int(QRPaymentState::none) << "red"
                                                   << "green"
                                                   << "";
        QTest::newRow("nothing yet") << ""
                                     << "" << -1 << "red"
                                     << "red"
                                     << "";
    }
    void summaryTintsFollowTheOrder()
    {
        QFETCH(QString, status);
        QFETCH(QString, method);
        QFETCH(int, qr);
        QFETCH(QString, statusTint);
        QFETCH(QString, methodTint);
        QFETCH(QString, qrTint);
        OrderFixture o;
        OrderDetailSummaryView summary(o.session(), o.data(), o.navigator(), false);
        Order order = o.order(QStringLiteral("o1"), QStringLiteral("active"), status);
        order.paymentMethod = method;
        summary.setOrder(order);
        if (qr >= 0) summary.setPaymentState(QRPaymentState(qr));
        const auto tint = [](QWidget *widget) {
            auto *effect = qobject_cast<ColorMultiply *>(widget->graphicsEffect());
            // Magenta is none of the expected tints, so a widget without the effect fails the
            // comparison. Returning an invalid colour here would let it pass as untinted.
            return effect ? effect->color() : QColor(Qt::magenta);
        };
        const auto named
            = [](const QString &name) { return name.isEmpty() ? QColor() : ui::namedColor(name); };
        QCOMPARE(tint(summary.paymentStatusPicker()), named(statusTint));
        QCOMPARE(tint(summary.paymentMethodPicker()), named(methodTint));
        QCOMPARE(tint(summary.qrButton()), named(qrTint));
    }

    // The QR button is the payment provider's picture in a 40 point square; a click asks the page for
    // the order's QR payments.
    void qrButtonShowsTheProvidersPicture()
    {
        OrderFixture o;
        OrderDetailSummaryView summary(o.session(), o.data(), o.navigator(), false);
        summary.setOrder(o.order(QStringLiteral("o1")));
        summary.show();
        ui::Tappable *qr = summary.qrButton();
        QVERIFY(qr && qr->isVisible());
        QCOMPARE(qr->size(), QSize(40, 40));
        // The picture is not put together from child widgets, so a click anywhere on the square
        // reaches the button itself.
        QVERIFY(qr->findChildren<QWidget *>().isEmpty());
        // On a dense screen the grab has more pixels than the button has points, so the loop
        // scales its coordinates: at twice the density, point 5 reads pixel 10.
        const QImage drawn = qr->grab().toImage();
        int ink = 0;
        // The outer five points are left out, so a frame alone cannot pass for a picture. That
        // leaves 30 × 30 = 900 samples, of which more than 60 must be darker than middle grey.
        for (int y = 5; y < 35; ++y)
            for (int x = 5; x < 35; ++x)
                if (qGray(drawn.pixel(x * drawn.width() / 40, y * drawn.height() / 40)) < 128) ++ink;
        QVERIFY2(ink > 60, qPrintable(QString::number(ink)));
        QSignalSpy asked(&summary, &OrderDetailSummaryView::paymentRequested);
        clickAt(qr);
        QCOMPARE(asked.size(), 1);
    }

    // The payment pickers offer the team's own words, nothing typed; a word chosen in the list is the
    // order's at once, and words the team adds are offered as they come.
    void paymentPickersOfferTheTeamsWords()
    {
        OrderFixture o;
        AppTeam team = o.store->team()->team();
        team.preference.paymentMethod = {QStringLiteral("转账"), QStringLiteral("现金")};
        team.preference.paymentStatus = {QStringLiteral("未付款"), QStringLiteral("已付款")};
        o.store->team()->setTeam(team);
        OrderDetailSummaryView summary(o.session(), o.data(), o.navigator(), true);
        summary.setOrder(o.order(QStringLiteral("o1")));
        summary.show();
        QWidget *section = summary.findChild<QWidget *>(QStringLiteral("paymentSection"));
        // A text field or a combo box in the payment section would be another way in beside the
        // popover's list, so there must be neither.
        QVERIFY(
            section->findChildren<QLineEdit *>().isEmpty() && section->findChildren<QComboBox *>().isEmpty());
        ui::pickerMac *method = summary.paymentMethodPicker();
        QCOMPARE(method->options(), team.preference.paymentMethod);
        QCOMPARE(summary.paymentStatusPicker()->options(), team.preference.paymentStatus);
        clickAt(method);
        QVERIFY(method->showPop() && method->popover());
        ui::Tappable *cash = nullptr;
        // A row is found by the word in its label and not by its position, so the order of the
        // words does not matter. Rows without a label are passed over.
        for (ui::Tappable *row : method->popover()->findChildren<ui::Tappable *>())
            if (auto *label = row->findChild<QLabel *>(); label && label->text() == u"现金") cash = row;
        QVERIFY(cash);
        Q_EMIT cash->clicked();
        QCOMPARE(summary.order().paymentMethod, QStringLiteral("现金"));
        QCOMPARE(method->selection(), QStringLiteral("现金"));
        // The summary is already open when the team changes, and its picker must offer the new
        // word without being made again.
        team.preference.paymentMethod.append(QStringLiteral("支付宝"));
        o.store->team()->setTeam(team);
        QCOMPARE(method->options(), team.preference.paymentMethod);
    }

    // The delivery address row: "无可用收货地址" and nothing to copy without an address; the chosen
    // address copied as its one line, with the toast that says so.
    void summaryCopiesTheAddress()
    {
        OrderFixture o;
        // No province is given, which is why the copied line has an empty place between the phone
        // and the city. The country and the id number are given but must stay out of that line.
        const ClientAddress home {.id = QStringLiteral("a1"),
            .name = QStringLiteral("王小明"),
            .phone = QStringLiteral("13800000000"),
            .country = QStringLiteral("中国"),
            .city = QStringLiteral("上海"),
            .address = QStringLiteral("南京西路1号"),
            .photoIdNum = QStringLiteral("310101199001011234")};
        o.data().clients()->setClientList({Client {
            .id = QStringLiteral("c1"), .clientId = 27, .name = QStringLiteral("ABC"), .address = {home}}});
        OrderDetailSummaryView summary(o.session(), o.data(), o.navigator(), true);
        summary.setOrder(o.order(QStringLiteral("o1")));
        summary.show();
        // Found by name and kept, so the same button can be checked while hidden and again once an
        // address is chosen.
        auto *copy = summary.findChild<QWidget *>(QStringLiteral("copyAddress"));
        QCOMPARE(summary.addressChip()->value(), QStringLiteral("无可用收货地址"));
        QVERIFY(summary.addressChip()->isVisible() && !copy->isVisible());
        summary.chooseClient(QStringLiteral("c1"));
        auto *picker = summary.findChild<ui::ClientAddressPicker *>(QStringLiteral("addressPicker"));
        QVERIFY(picker);
        picker->pick(home);
        QVERIFY(copy->isVisible());
        clickAt(copy);
        const QString line = QStringLiteral("王小明,13800000000,,上海,南京西路1号");
        // The clipboard is filled within the click and can be read at once. The toast may come
        // only after a turn of the event loop, so its title is polled for.
        QCOMPARE(QApplication::clipboard()->text(), line);
        QTRY_COMPARE(o.store->showToast().title, QStringLiteral("复制地址成功"));
        QCOMPARE(o.store->showToast().subtitle, line);
    }

    // The header shows the reference and the date; a click on it edits them, another click ends that.
    void headerSwitchesToEditing()
    {
        OrderFixture o;
        const Order order = o.order(QStringLiteral("o1"));
        o.putOrder(order, {o.item(QStringLiteral("a"), order.id)});
        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        page.show();
        OrderDetailSummaryView *summary = page.summary();
        QVERIFY(!summary->orderNumberField()->isVisible());
        auto *header = summary->findChild<QWidget *>(QStringLiteral("orderMeta"));
        QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(summary->orderNumberField()->isVisible() && summary->dateField()->isVisible());
        typeInto(summary->orderNumberField(), QStringLiteral("N-7"));
        // The same click that began the editing ends it. Hiding the fields must not throw away
        // what was typed: the page keeps N-7.
        QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!summary->orderNumberField()->isVisible());
        QCOMPARE(page.order().orderNumber, QStringLiteral("N-7"));
    }

    // The quality-control photos open for exactly the line item being edited.
    void qualityControlOpensForTheLineItem()
    {
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        o.putOrder(order, {o.item(QStringLiteral("a"), order.id), o.item(QStringLiteral("b"), order.id)});
        // The program's Navigator, but for the shipping area's quality-control sheet.
        struct QualityControlNavigator : AppNavigator {
            using AppNavigator::AppNavigator;
            QList<OrderLineItem> given;
            // Stands in for the sheet: it records which line items were asked for and returns a
            // plain widget. The parent owns the widget, so the test has nothing to delete.
            QWidget *qualityControl(const QList<OrderLineItem> &items, QWidget *parent) override
            {
                given = items;
                return new QWidget(parent);
            }
        } navigator(*o.areas);
        const QList<OrderLineItem> &given = navigator.given;
        // Made after the navigator it is given, so the page is destroyed first and never outlasts
        // it.
        OrderPage page(o.session(), o.data(), navigator, order.id, nullptr);
        page.show();
        auto *part = qobject_cast<LineItemDetailMetaPart *>(page.editor()->part());
        QVERIFY(part && part->qualityChip());
        clickAt(part->qualityChip());
        QVERIFY(part->qualityControlSheet());
        // The order has two line items, so a single one with the editor's id shows that the sheet
        // gets the item being edited and not the whole order.
        QCOMPARE(given.size(), 1);
        QCOMPARE(given.constFirst().id, page.editor()->lineItem().id);
        part->qualityControlSheet()->close();
    }

    // "图片上传完成" reloads the line items and the chosen one's receipts and hides the toast; any other
    // title, or the same title again with nothing in between, reads nothing.
    void uploadToastReloads_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("reloaded");

        QTest::newRow("upload done") << ""
                                     << "图片上传完成" << true;
        QTest::newRow("another title") << ""
                                       << "保存成功" << false;
        QTest::newRow("the same title again") << "图片上传完成"
                                              << "图片上传完成" << false;
    }
    void uploadToastReloads()
    {
        QFETCH(QString, before);
        QFETCH(QString, title);
        QFETCH(bool, reloaded);
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        o.putOrder(order, {o.item(QStringLiteral("a"), order.id)});
        // A toast raised before the page exists is where the page starts from. In the last row the
        // same title then comes again with another subtitle, and that must not count as a new
        // upload.
        if (!before.isEmpty()) o.store->setToast(ToastState::loading, before, QStringLiteral("1"));
        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        QVERIFY(page.editor()->receipts().isEmpty());
        // Stored after the page has opened and found no receipts, so the editor can know of r1
        // only by reading again.
        o.document(QStringLiteral("TaxDoc"), QStringLiteral("r1"), {QStringLiteral("a")});
        o.store->setToast(ToastState::loading, title, QStringLiteral("2"));
        // What the page does about the toast, taking it down included, is queued before this.
        bool settled = false;
        QMetaObject::invokeMethod(
            o.store, [&settled] { settled = true; }, Qt::QueuedConnection);
        // A fixed point to check at. Without it the rows that expect no reload would pass simply
        // because the page had not yet had its turn.
        QTRY_VERIFY(settled);
        QCOMPARE(page.editor()->receipts().size(), reloaded ? 1 : 0);
        QCOMPARE(o.store->showToast().title, reloaded ? QString() : title);
    }

    // A line item in a shipment shows its freight block; a click opens the shipment it names.
    void shipmentBlockOpensTheShipment()
    {
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        OrderLineItem a = o.item(QStringLiteral("a"), order.id);
        // Only a is in the shipment. Item b has none, so a click at the same place in its row must
        // open nothing.
        a.bindShipping = QStringLiteral("s1");
        const OrderLineItem b = o.item(QStringLiteral("b"), order.id);
        o.putOrder(order, {a, b});
        Manifest manifest = o.manifest(QStringLiteral("s1"), a, 3);
        manifest.shippingCost = *Decimal::fromString(u"12.345");
        o.shipping(QStringLiteral("s1"), {manifest});
        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        page.show();
        QCOMPARE(page.manifests().size(), 1);
        QListView *list = page.lineItemList();
        // Rows are looked up by id, so the test does not rest on the order in which the page lists
        // its line items. An unknown id gives −1, for which the model has no valid index.
        const auto rowOf = [&](const QString &id) {
            for (int row = 0; row < page.lineItems().size(); ++row)
                if (page.lineItems().at(row).id == id) return row;
            return -1;
        };
        // Taken before the row rectangles are read, because snap resizes the page and would move
        // the rows.
        snap(&page, QStringLiteral("orderdetail-shipment-block"));
        // The block's rectangle is worked out from the row's alone, so there is a place to click
        // in b's row too. This click comes first: a sheet found after it could only be b's.
        const QRect rowB = list->visualRect(list->model()->index(rowOf(QStringLiteral("b")), 0));
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, OrderItemRowDelegate::shipmentBlockRect(rowB).center());
        QVERIFY(!page.findChild<QDialog *>(QStringLiteral("shipmentSheet")));
        const QRect rowA = list->visualRect(list->model()->index(rowOf(QStringLiteral("a")), 0));
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, OrderItemRowDelegate::shipmentBlockRect(rowA).center());
        auto *sheet = page.findChild<QDialog *>(QStringLiteral("shipmentSheet"));
        QVERIFY(sheet);
        sheet->close();
    }

    // A double click on the picture opens the viewer; its save goes through the save panel with a
    // clean suggested name, and its preview is written only into the program's own folder.
    void imageViewerSavesAndPreviews()
    {
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        OrderLineItem item = o.item(QStringLiteral("a"), order.id);
        // The address leads to no file, so the first viewer stays without a picture and keeps its
        // save button hidden. The second viewer below is handed its picture directly and can show
        // the button.
        item.image = QStringLiteral("file:///nowhere/a.jpeg");
        o.putOrder(order, {item});
        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        page.show();
        auto *area = page.editor()->findChild<QWidget *>(QStringLiteral("lineItemPicture"));
        QVERIFY(area);
        QTest::mouseDClick(area, Qt::LeftButton, {}, area->rect().center());
        SingleImageDetailView *viewer = page.editor()->imageViewer();
        QVERIFY(viewer);
        // Nothing to save or open before the picture is here.
        QVERIFY(!viewer->saveButton()->isVisible());
        viewer->window()->close();
        // The editor may let go of the closed viewer only after a turn of the event loop, hence
        // the polling.
        QTRY_VERIFY(!page.editor()->imageViewer());

        QImage picture(300, 400, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        SingleImageDetailView shown(nullptr, item.image, picture);
        shown.resize(450, 600);
        shown.show();
        QVERIFY(shown.saveButton()->isVisible());
        snap(&shown, QStringLiteral("orderdetail-image-viewer"));

        QString proposed;
        const QString path = m_home.filePath(QStringLiteral("saved.jpeg"));
        // Takes the place of the save panel: it notes the suggested name and answers with a path
        // in the temporary home folder, so no dialog opens.
        shown.setSaveChooser([&](const QString &name) {
            proposed = name;
            return std::optional(path);
        });
        clickAt(shown.saveButton());
        QVERIFY(proposed.startsWith(QStringLiteral("ERP-QApic-")));
        // JPEG does not keep exact pixels, so only the size is compared.
        QCOMPARE(QImage(path).size(), picture.size());
        QUrl opened;
        // Records the file the viewer wants to open instead of passing it on to another program.
        // The path must be the program's own preview path and not the one chosen for the save.
        shown.setFileOpener([&](const QUrl &file) { opened = file; });
        QTest::mouseDClick(&shown, Qt::LeftButton, {}, shown.rect().center());
        QCOMPARE(opened, QUrl::fromLocalFile(*privatePreviewPath()));
        QCOMPARE(QImage(opened.toLocalFile()).size(), picture.size());
    }

    // The card is saved through the save panel with a cleaned name; swipes change the request kind.
    void boutiqueCardSavesTheCard()
    {
        OrderFixture o;
        OrderLineItem item = o.item(QStringLiteral("a"), QStringLiteral("o1"));
        item.brand = QStringLiteral("Prada");
        // A slash in a file name would be read as a folder, so the proposed name must not take it
        // over from the description.
        item.description = QStringLiteral("Re/Edition\t");
        item.size = QStringLiteral("M");
        item.unitCost = *Decimal::fromString(u"12.345");
        item.purchaseReference = QStringLiteral("REF-88");
        QImage picture(300, 300, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        BoutiqueSingleOrderView card(o.session(), item, picture);
        card.show();
        // The states wrap around at both ends: a swipe of −80 moves on from 3 to 0, and one of 80
        // moves back from 0 to 3, then to 2. A swipe of 30 is too short and changes nothing.
        QCOMPARE(card.tellState(), 3);
        card.swipe(-80);
        QCOMPARE(card.tellState(), 0);
        card.swipe(30);
        QCOMPARE(card.tellState(), 0);
        card.swipe(80);
        QCOMPARE(card.tellState(), 3);
        card.swipe(80);
        QCOMPARE(card.tellState(), 2);
        QVERIFY(!card.proposedFileName().contains(u'/'));
        QVERIFY(card.proposedFileName().startsWith(QStringLiteral("ERP-ERP-Order--")));
        snap(&card, QStringLiteral("orderdetail-boutique-card"));

        QString proposed;
        const QString path = m_home.filePath(QStringLiteral("card.jpeg"));
        // The chooser is passed to the call itself and answers with a path, which stands for a
        // user who accepts the save panel. An empty answer, as at the end of the test, stands for
        // a cancelled one and makes save return false.
        QVERIFY(card.save([&](const QString &name) {
            proposed = name;
            return std::optional(path);
        }));
        QCOMPARE(proposed, card.proposedFileName());
        const QImage saved(path);
        // The picture holds the card widget alone at its own size, not the whole window around it.
        QCOMPARE(saved.size(), card.card()->size());
        QTRY_COMPARE(o.store->showToast().subtitle, QStringLiteral("图片保存成功"));
        // A cancelled panel writes nothing.
        QVERIFY(!card.save([](const QString &) { return std::optional<QString>(); }));
    }

    // An order that cannot be read offers to read it again; once it is stored, the page shows it.
    void missingOrderOffersARetry()
    {
        OrderFixture o;
        OrderPage page(o.session(), o.data(), o.navigator(), QStringLiteral("o9"), nullptr);
        page.show();
        QVERIFY(page.retryButton()->isVisible());
        snap(&page, QStringLiteral("orderdetail-retry"));
        o.putOrder(o.order(QStringLiteral("o9")), {o.item(QStringLiteral("a"), QStringLiteral("o9"))});
        // The click only begins the reading. State 2, the loading view, is what shows directly
        // after it; state 0, the order itself, follows once the event loop has run.
        page.retryButton()->click();
        // The loading view shows while the order is read again.
        QCOMPARE(page.shownState(), 2);
        QTRY_COMPARE(page.shownState(), 0);
        QVERIFY(!page.retryButton()->isVisible());
        QCOMPARE(page.lineItems().size(), 1);
        QCOMPARE(page.clientLabel()->text(), o.order(QStringLiteral("o9")).bindContact);
    }

    // A stock item whose product cannot be read yet spins in place of its sizes; a click on the
    // spinner reads the product again.
    void sizeChoiceWaitsForTheProduct()
    {
        OrderFixture o;
        o.products->product()->setTeam(o.store->team()->team());
        Order order = o.order(QStringLiteral("o1"));
        OrderLineItem item = o.item(QStringLiteral("a"), order.id);
        item.bind.bindProductId = QStringLiteral("p1");
        o.putOrder(order, {item});
        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        page.show();
        auto *part = qobject_cast<LineItemDetailMetaPart *>(page.editor()->part());
        QVERIFY(part);
        // The product is not stored yet, so the spinner stands where the sizes would be. The two
        // change places: while one is visible the other is hidden.
        QVERIFY(part->sizeWaiting()->isVisible());
        QVERIFY(!part->sizeSlot()->isVisible());

        Product product;
        product.id = QStringLiteral("p1");
        ProductSize m;
        m.id = QStringLiteral("s-m");
        m.sizeName = QStringLiteral("M");
        m.qty = 3;
        product.size = {m};
        o.f.put(docpath::product(o.team, product.id), product);
        // The product is read within the click, so the sizes are checked on the next lines without
        // polling. No sales are set on the size, which leaves all three pieces available.
        clickAt(part->sizeWaiting());
        QVERIFY(!part->sizeWaiting()->isVisible());
        QVERIFY(part->sizeSlot()->isVisible());
        QCOMPARE(part->sizeField()->itemText(0), QStringLiteral("M (可用:3)"));
    }

    // Takes pictures for people to look at; the test fails only when one cannot be saved. The
    // steps build on each other, so each picture shows the edits made before it.
    void screenshots()
    {
        OrderFixture o;
        o.data().clients()->setClientList({Client {.id = QStringLiteral("c1"),
            .clientId = 27,
            .name = QStringLiteral("ABC"),
            .address = {ClientAddress {.id = QStringLiteral("ad1"),
                .name = QStringLiteral("王小明"),
                .phone = QStringLiteral("13800000000"),
                .province = QStringLiteral("上海"),
                .city = QStringLiteral("上海"),
                .address = QStringLiteral("南京西路1号")}}}});
        Order order = putRateOrder(o);
        order.bindContact = QStringLiteral("c1");
        order.shippingAddress = o.data().clients()->clientList().constFirst().address.constFirst();
        // putRateOrder has already stored the order without a client. Writing it again adds the
        // client and the address before the page reads it.
        o.f.put(docpath::order(o.team, order.id), order);
        OrderPage page(o.session(), o.data(), o.navigator(), order.id, nullptr);
        page.show();
        snap(&page, QStringLiteral("orderdetail-page"));
        chooseRate(page.summary(), QStringLiteral("7.2"));
        page.summary()->paymentStatusPicker()->setSelection(QStringLiteral("已付定金"));
        snap(&page, QStringLiteral("orderdetail-page-edited"));
        // The empty id unbinds the client for one picture; the next step binds c1 again.
        page.summary()->chooseClient(QString());
        snap(&page, QStringLiteral("orderdetail-page-noclient"));
        page.summary()->chooseClient(QStringLiteral("c1"));
        snap(page.summary(), QStringLiteral("orderdetail-summary-picker"));
    }
};

// Run with the flag, the program is the other copy: it opens the file and writes each
// (path, field, text) triple, as a second program on the same computer would.
static int runOrderDetail(int argc, char **argv)
{
    // Checked before a QApplication is made, because a process can have only one application
    // object and the copy, which shows no windows, makes do with a QCoreApplication.
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == anotherCopyFlag()) {
        QCoreApplication app(argc, argv);
        // Drops the program's name and the flag, which leaves the file followed by the triples.
        const QStringList args = app.arguments().mid(2);
        auto database = docdb::Database::openSqlite(args.value(0));
        // The exit codes tell the starting test what failed: 2 for a file that does not open, 3
        // for a field that cannot be written.
        if (!database) return 2;
        // With a file and two triples there are seven arguments, so i takes the values 1 and 4 and
        // stops at 7. An incomplete last triple is passed over without an error.
        for (qsizetype i = 1; i + 2 < args.size(); i += 3) {
            if (!(*database)->document(args[i]).update({{args[i + 1], args[i + 2]}})) return 3;
        }
        return 0;
    }
    // The tests show widgets, which need the QApplication in place first. It is made before the
    // test object and so outlives it.
    QApplication app(argc, argv);
    TestOrderDetail test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
VEMOR_TEST_OWN_MAIN(runOrderDetail)

} // namespace tst_orderdetail

#include "tst_orderdetail.moc"
