/*
 * Runs order entry, editing, client binding and deletion against two fixtures that share one
 * database, then checks stored documents, page contents and the pools of both. The SQLite test
 * goes through the widgets, with a loopback server answering signature and upload requests; the
 * PostgreSQL test calls the order operations directly. In each test the steps build on one
 * another: the order id and the line items captured at entry address every later read, so the
 * order of steps matters. Stored documents are mostly read back directly, while pools and pages
 * fill through the event loop and are polled with the QTRY macros.
 */
#include "backend/backendsettings.h"
#include "clients/data/clientmodel.h"
#include "orderfixture.h"
#include "orders/data/orderpictures.h"
#include "orders/lineitemdetailmetapart.h"
#include "orders/neworderview.h"
#include "orders/orderlistview.h"
#include "orders/orderpage.h"
#include "orders/ordersummarypanel.h"
#include "orders/singlelineitemdetailview.h"
#include "support/loopbackserver.h"
#include "support/pgcluster.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/inputfields.h"
#include "ui/pickers.h"
#include "ui/ratepicker.h"
#include "ui/style.h"

#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>

namespace tst_ordersflow {

using testsupport::CannedReply;

namespace {

// The ids c1 and c2 are what the order is bound to: c1 on entry, c2 in the later rebinding.
QList<Client> clients()
{
    return {Client {.id = QStringLiteral("c1"), .clientId = 1, .name = QStringLiteral("林")},
        Client {.id = QStringLiteral("c2"), .clientId = 2, .name = QStringLiteral("周")}};
}

QList<Brand> brands()
{
    return {Brand {QStringLiteral("b-Prada"), QStringLiteral("Prada"), true},
        Brand {QStringLiteral("b-Gucci"), QStringLiteral("Gucci"), true}};
}

// Fills one line item's form. brandIndex counts from 1, so 2 gives Gucci; an index outside the
// list would give a default Brand with no name to search for. A failed QVERIFY here leaves only
// this helper, not the test that called it.
void fill(LineItemDetailMetaPart *form, const QString &name, int brandIndex, int price)
{
    QVERIFY(form);
    // Types the brand's name and takes the first match, as a user would.
    const Brand brand = brands().value(brandIndex - 1);
    brandPicker(form)->setInput(brand.name);
    QVERIFY(!brandPicker(form)->options().isEmpty());
    brandPicker(form)->pick(brandPicker(form)->options().constFirst());
    form->nameField()->setText(name);
    // setText does not emit textEdited, which Qt reserves for typing, so the signal is sent by
    // hand for whatever listens to user edits.
    Q_EMIT form->nameField()->textEdited(name);
    form->priceField()->setValue(Decimal(price));
    // The cost is a tenth of the price by integer division: 1000 gives 100.
    form->costField()->setValue(Decimal(price / 10));
}

} // namespace

// An order from the new-order form to its deletion, through the real pages, and the same save seen by
// a second program copy on the same file and on a PostgreSQL server.
class TestOrdersFlow : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        // The data and cache paths go under the temporary directory, which is removed with the
        // test object, so a run leaves the user's own files alone. The fixed time zone keeps local
        // times the same on every machine.
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CACHE_HOME", m_home.filePath(QStringLiteral("cache")).toUtf8());
        qputenv("TZ", "Asia/Shanghai");
        ui::installAppStyle();
    }

    void enterFindChangeBindAndDelete()
    {
        // The backend signs the uploads and the object store takes them, both on the loopback.
        testsupport::LoopbackServer server;
        server.on("GET", "/v1/compute/picUploadSignature",
            CannedReply::json(
                QJsonObject {{"result", "UPYUN op:sig"}, {"date", "Wed, 01 Jan 2025 00:00:00 GMT"}}));
        // Matches by prefix, because the rest of an upload's path is not fixed here.
        server.onPrefix("PUT", "/vemor-erp/", CannedReply::text(""));

        const QString file = m_home.filePath(QStringLiteral("team.sqlite"));
        // Two separate connections to one file: what the second copy shows has to come through the
        // database, not through shared objects. The server is declared before both, so it outlives
        // them.
        OrderFixture first(std::move(docdb::Database::openSqlite(file).value()), server.origin());
        OrderFixture second(std::move(docdb::Database::openSqlite(file).value()), server.origin());
        // Both copies get their hosts, brands and clients before their pools start. The picture
        // host is the loopback origin, which the check on the stored image address relies on.
        for (OrderFixture *copy : {&first, &second}) {
            copy->f.settings->setValue(backendsettings::objectStoreHostKey, server.origin());
            copy->f.settings->setValue(backendsettings::pictureHostKey, server.origin());
            copy->f.settings->setValue(backendsettings::backendBaseUrlKey, server.origin());
            copy->products->brand()->setBrandList(brands());
            copy->data().clients()->setClientList(clients());
            copy->startPools();
        }
        FirestoreManager &store = *first.store;

        LocalPictures pictures;
        OrderListView view(first.session(), first.data(), first.navigator(), &pictures);
        view.resize(1350, 780);
        view.show();
        // Supplies a fixed 60 by 80 image as the picked picture, so no user has to choose one.
        first.panels.picture = [](QWidget *) -> std::optional<QImage> {
            QImage picture(60, 80, QImage::Format_RGB32);
            picture.fill(Qt::darkGreen);
            return picture;
        };

        // Enter the order: three line items, the first with a picture.
        view.toggleAddButton();
        auto *form = qobject_cast<NewOrderView *>(view.newOrderForm());
        QVERIFY(form);
        for (int i = 0; i < 3; ++i)
            form->addCustomLineItem();
        const int prices[3] = {1000, 2000, 3000};
        // Selecting a row decides which line item the card edits, so it must come before fill. The
        // middle row takes brand 2, the others brand 1.
        for (int row = 0; row < 3; ++row) {
            form->lineItemList()->select(row);
            fill(form->lineItemList()->card()->part(), QStringLiteral("商品%1").arg(row + 1),
                row == 1 ? 2 : 1, prices[row]);
        }
        // The loop leaves the third row selected; going back to the first puts the picture on the
        // item later read as entered.at(0).
        form->lineItemList()->select(0);
        form->lineItemList()->card()->pickCardPicture();
        form->summary()->paymentStatusPicker()->setSelection(QStringLiteral("已付款"));
        form->summary()->chooseClient(QStringLiteral("c1"));
        // A new € → ¥ team has no rate yet: the form asks for one, chosen in the rate picker.
        QVERIFY(form->newOrderObj().rate.isEmpty());
        auto *rates = qobject_cast<ui::CurrencySelectionVIew *>(form->summary()->openRatePicker());
        QVERIFY(rates);
        rates->choose(QStringLiteral("7.8"));
        QCOMPARE(form->newOrderObj().rate, QStringLiteral("7.8"));
        QVERIFY(testsupport::saveScreenshot(form, QStringLiteral("flow-new-order")));
        // Items and order id are copied before submitting, since every later document path is
        // built from them.
        const QList<OrderLineItem> entered = form->lineItem();
        const QString orderId = form->newOrderObj().id;
        QVERIFY(form->submitOrder());

        // The picture went through the loopback storage into the first line item.
        const QString firstItem = docpath::lineItem(first.team, orderId, entered.at(0).id);
        // Polled, because the upload finishes through the event loop after submitOrder has
        // returned. The picture record checked next has the line item's own id.
        QTRY_VERIFY(first.read<OrderLineItem>(firstItem).image.startsWith(server.origin()));
        QVERIFY(first.exists(docpath::document(first.team, QStringLiteral("OrderPic"), entered.at(0).id)));

        // Both panes list it under their default filters, and the second copy sees the same save.
        QTRY_COMPARE(view.lineItemPane()->visibleLineItems().size(), 3);
        view.setShowOrderView(0);
        QTRY_COMPARE(idsOf(view.orderPane()->visibleOrders()), QStringList {orderId});
        QTRY_COMPARE(idsOf(second.store->activeOrderPool()), QStringList {orderId});
        QTRY_COMPARE(second.store->activeOrderItemPool().size(), 3);
        // 1000 + 2000 + 3000 at quantity 1. Taking the first order is sound because the pool was
        // just seen to hold exactly this one.
        QCOMPARE(second.store->activeOrderPool().constFirst().subSale, Decimal(6000));

        // The order's page: change a line item.
        store.setOrderNavigator(orderId);
        QTRY_VERIFY(qobject_cast<OrderPage *>(view.orderPage()));
        auto *page = qobject_cast<OrderPage *>(view.orderPage());
        // The page's items arrive after the page itself, so wait for all three before choosing
        // one.
        QTRY_COMPARE(page->lineItems().size(), 3);
        QVERIFY(testsupport::saveScreenshot(&view, QStringLiteral("flow-order-page")));
        page->chooseLineItem(entered.at(1).id);
        auto *part = qobject_cast<LineItemDetailMetaPart *>(page->editor()->part());
        // Doubles the second item: 1000 + 2 × 2000 + 3000 makes the 8000 expected below.
        part->quantityField()->setValue(2);
        // The reads that follow do not poll, so the edit and the new totals must be stored by the
        // time this returns.
        page->savePending();
        QCOMPARE(first.read<OrderLineItem>(docpath::lineItem(first.team, orderId, entered.at(1).id)).qty, 2);
        Order stored = first.read<Order>(docpath::order(first.team, orderId));
        QCOMPARE(stored.subSale, Decimal(8000));
        // The item count is the saved order's; recomputing the money totals leaves it.
        QCOMPARE(stored.orderItemCount, 3);
        QTRY_COMPARE(second.store->activeOrderPool().constFirst().subSale, Decimal(8000));

        // Bind another client: it reaches the line items and the picture record.
        QCoro::waitFor(page->bindClient(QStringLiteral("c2")));
        for (const OrderLineItem &item : entered)
            QCOMPARE(first.read<OrderLineItem>(docpath::lineItem(first.team, orderId, item.id)).bindContact,
                QStringLiteral("c2"));
        QCOMPARE(
            first.read<Document>(docpath::document(first.team, QStringLiteral("OrderPic"), entered.at(0).id))
                .bind.client,
            QStringList {"c2"});
        // The order's own client goes with the page's save.
        page->savePending();
        QCOMPARE(first.read<Order>(docpath::order(first.team, orderId)).bindContact, QStringLiteral("c2"));

        // Delete a line item: the totals follow.
        page->chooseLineItem(entered.at(2).id);
        // Removes the 3000 item, taking the total from 8000 to 5000. The stored count stays 3,
        // while the second copy's item pool drops to 2.
        QCoro::waitFor(page->editor()->deleteThisLineItem());
        QVERIFY(!first.exists(docpath::lineItem(first.team, orderId, entered.at(2).id)));
        stored = first.read<Order>(docpath::order(first.team, orderId));
        QCOMPARE(stored.subSale, Decimal(5000));
        QCOMPARE(stored.orderItemCount, 3);
        QTRY_COMPARE(second.store->activeOrderItemPool().size(), 2);

        // Delete the order: everything bound goes.
        QCoro::waitFor(page->deleteOrder());
        QVERIFY(!first.exists(docpath::order(first.team, orderId)));
        for (const OrderLineItem &item : entered)
            QVERIFY(!first.exists(docpath::lineItem(first.team, orderId, item.id)));
        QVERIFY(!first.exists(docpath::document(first.team, QStringLiteral("OrderPic"), entered.at(0).id)));
        QCOMPARE(store.orderNavigator(), std::nullopt);
        QTRY_VERIFY(store.activeOrderPool().isEmpty());
        QTRY_VERIFY(
            second.store->activeOrderPool().isEmpty() && second.store->activeOrderItemPool().isEmpty());
        QTRY_VERIFY(view.isEmptyNoticeShown());
    }

    // The same exchange between two copies on a real server, without forms or pictures, and with
    // the deletion coming from the copy that did not write the order.
    void saveSeenOnPostgres()
    {
        QString error;
        const std::unique_ptr<testsupport::PgCluster> cluster = testsupport::PgCluster::start(&error);
        // A server that cannot start fails the test with its reason instead of skipping it.
        QVERIFY2(cluster, qPrintable(QStringLiteral("cannot start a PostgreSQL test server: ") + error));
        // The cluster is declared before the fixtures, so they are destroyed first and the server
        // outlives their connections.
        OrderFixture first(std::move(docdb::Database::openPostgres(cluster->connectionString()).value()));
        OrderFixture second(std::move(docdb::Database::openPostgres(cluster->connectionString()).value()));
        // Both pools start while the database holds no order, so the new one has to reach them as
        // a later change, not in a first load.
        first.startPools();
        second.startPools();
        Order order = first.order(QStringLiteral("pg1"));
        QList<OrderLineItem> items;
        // Ids run from pg1-0 to pg1-9, all under the one order.
        for (int i = 0; i < 10; ++i)
            items.append(first.item(QStringLiteral("pg1-%1").arg(i), order.id));
        QVERIFY(first.ops().writeNewOrder(order, items));
        QTRY_COMPARE(first.store->activeOrderItemPool().size(), 10);
        QTRY_COMPARE(idsOf(second.store->activeOrderPool()), QStringList {order.id});
        QTRY_COMPARE(second.store->activeOrderItemPool().size(), 10);
        // Deletes from the second copy; the first must then empty both its pools, which shows that
        // changes travel in the other direction as well.
        QVERIFY(QCoro::waitFor(second.ops().deleteOrder(order, items, {})));
        QTRY_VERIFY(first.store->activeOrderPool().isEmpty() && first.store->activeOrderItemPool().isEmpty());
    }
};

VEMOR_TEST_MAIN(TestOrdersFlow)

} // namespace tst_ordersflow

#include "tst_ordersflow.moc"
