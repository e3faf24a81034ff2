/*
 * Seeds a test database with orders and line items, then builds the store, the client book and the
 * shipping data on top of it and points the navigator at them. Tests act through operations() or
 * the navigator's sheets, and check the outcome with helpers that read the documents straight from
 * the database. The constructor's order matters: documents are written before the listeners start,
 * and the navigator can make sheets only once its pointers are set.
 */
#pragma once

#include "backend/backendfixture.h"
#include "backend/network.h"
#include "backend/vemorclient.h"
#include "clients/data/clientsdata.h"
#include "model/appset.h"
#include "model/docpaths.h"
#include "platform/docdb/docdb.h"
#include "shipping/createshippingview.h"
#include "shipping/data/shippingdata.h"
#include "shipping/data/shippingoperations.h"
#include "shipping/qualitycontrolshippingview.h"
#include "shipping/shippingnotifyview.h"
#include "shipping/waybilllistview.h"
#include "store/indexes.h"
#include "store/session.h"
#include "store/storefixture.h"
#include "support/recordingnavigator.h"

#include <QTest>
#include <qcoro/qcorotask.h>

// The shipping area's own sheets as the program makes them; other areas' pages and the PDF viewer
// are recorded stand-ins.
struct ShippingNavigator : testsupport::RecordingNavigator {
    // Both pointers are borrowed and stay null until ShippingFixture's constructor fills them. The
    // overrides below dereference them without a check, so no sheet may be requested earlier.
    Session *session = nullptr;
    ShippingData *data = nullptr;

    QWidget *createShipping(
        std::optional<OrderLineItem> item, std::optional<Shipping> shipping, QWidget *parent) override
    {
        return new CreateShippingView(
            *data, std::move(item), std::move(shipping), session->imageCache(), parent);
    }
    QWidget *waybillList(const Shipping &shipping, QWidget *parent) override
    {
        return new SFwayBillListView(*session, *data, *this, shipping, parent);
    }
    QWidget *qualityControl(const QList<OrderLineItem> &items, QWidget *parent) override
    {
        return new QualityControlShippingView(*data, items, session->imageCache(), parent);
    }
    QWidget *shippingNotice(const OrderLineItem &item, const ClientAddress &address, const QImage &picture,
        const QString &note, QWidget *parent) override
    {
        return new ShippingNotifyView(*session, item, address, picture, note, parent);
    }
};

// A signed-in team "t1" over an in-memory database with the program's indexes, three orders of
// four line items each (none shipped yet), and the store's pools listening; the shipping area's data
// over it and a Navigator that makes the area's own sheets.
struct ShippingFixture {
    // Members are destroyed in reverse order, so base must stay first: the client book and the
    // shipping data are built on the store obtained from it and have to go before it.
    StoreFixture base;
    // Points at the store returned by base.makeStore(); it is not deleted here.
    FirestoreManager *store = nullptr;
    // The client book the shipment rows name.
    std::unique_ptr<ClientsData> clients;
    // Declared after clients because it is constructed from the client book and must be destroyed
    // first.
    std::unique_ptr<ShippingData> shipping;
    ShippingNavigator navigator;
    // Kept so that lineItems() can rebuild the seeded order ids.
    int orderCount = 0;

    static QString orderId(int order) { return QStringLiteral("o%1").arg(order); }
    // The two numbers are joined without a separator: order 2, item 3 gives "l23". Ids are certain
    // to differ only while both stay below ten, as order 1, item 11 and order 11, item 1 both give
    // "l111".
    static QString itemId(int order, int item) { return QStringLiteral("l%1%2").arg(order).arg(item); }

    // With \a client the store's courier requests go to that backend.
    explicit ShippingFixture(int orders = 3, int itemsPerOrder = 4,
        const QString &teamId = QStringLiteral("t1"), VemorClient *client = nullptr)
        : orderCount(orders)
    {
        // Has to be in place before base.makeStore() is called further down.
        base.client = client;
        // A failed QVERIFY returns from the constructor, leaving store null and nothing seeded.
        QVERIFY(base.db->applyIndexes(programIndexes()));
        for (int o = 1; o <= orders; ++o) {
            Order order = makeOrder(orderId(o), QStringLiteral("active"));
            order.bindContact = QStringLiteral("c%1").arg(o);
            order.shippingAddress.id = QStringLiteral("a%1").arg(o);
            order.shippingAddress.name = QStringLiteral("收件人%1").arg(o);
            order.shippingAddress.phone = QStringLiteral("1380000000%1").arg(o);
            order.shippingAddress.province = QStringLiteral("广东");
            order.shippingAddress.city = QStringLiteral("深圳");
            order.shippingAddress.address = QStringLiteral("南山%1号").arg(o);
            base.put(docpath::order(teamId, order.id), order);
            for (int i = 1; i <= itemsPerOrder; ++i) {
                OrderLineItem item = makeItem(itemId(o, i), teamId, QStringLiteral("待采购"));
                item.bindOrder = order.id;
                item.bindContact = order.bindContact;
                // Odd items get brand b1 and even ones b0, so with four items each order holds two
                // of each brand. The brand name on the next line follows the same parity and must
                // stay in step.
                item.bindBrand = QStringLiteral("b%1").arg(i % 2);
                item.brand = i % 2 ? QStringLiteral("Bottega Veneta") : QStringLiteral("Maison Margiela");
                item.description = QStringLiteral("小包包");
                item.sizeType = QStringLiteral("EU");
                item.size = QStringLiteral("均码/Uni");
                // Quantities differ within an order, 1 to 4 by default, so an order totals 10
                // pieces and a mixed-up item shows in the sums.
                item.qty = i;
                base.put(docpath::lineItem(teamId, order.id, item.id), item);
            }
        }
        store = &base.makeStore();
        clients = std::make_unique<ClientsData>(*store);
        shipping = std::make_unique<ShippingData>(*store, *clients);
        navigator.session = store->session();
        navigator.data = shipping.get();
        // Uses the same team id as the document paths above; otherwise the readers below, which
        // take the id from the store's team, would look in another place.
        AppTeam team = makeTeam(teamId, {"u1"});
        team.preference.shippingStatus = AppSet::shippingStatus();
        team.preference.courierName = {QStringLiteral("DHL"), QStringLiteral("顺丰")};
        store->team()->setTeam(team);
        store->startListener(QStringLiteral("orderList"));
        store->startListener(QStringLiteral("shippingList"));
        // Lets the event loop run once, so that events already queued by the listeners are handled
        // before the test body begins.
        QTest::qWait(0);
    }

    ShippingOperations operations() { return ShippingOperations(*store); }
    Session &session() const { return *store->session(); }
    ShippingData &data() const { return *shipping; }
    QString team() const { return store->team()->team().id; }

    // Reads what is stored now, not the store's pools. A failed query gives an empty list and a
    // document that does not decode is left out, so a short list can mean either.
    template<class T> QList<T> readAll(const docdb::Query &query)
    {
        QList<T> records;
        const auto snapshot = query.get();
        if (!snapshot) return records;
        for (const docdb::DocumentSnapshot &document : snapshot->documents()) {
            Result<T> record = decodeRecord<T>(document.json());
            if (record) records << *record;
        }
        return records;
    }
    // Order by order: a collection-group read here would spoil the tests' full-scan check.
    QList<OrderLineItem> lineItems()
    {
        QList<OrderLineItem> items;
        // Visits only the orders seeded by the constructor; line items under an order that a test
        // adds later are not included.
        for (int o = 1; o <= orderCount; ++o)
            items << readAll<OrderLineItem>(base.db->collection(docpath::lineItems(team(), orderId(o))));
        return items;
    }
    QList<Order> orders() { return readAll<Order>(base.db->collection(docpath::orders(team()))); }
    QList<Shipping> shipments() { return readAll<Shipping>(base.db->collection(docpath::shippings(team()))); }
    QList<Manifest> manifestsOf(const QString &shippingId)
    {
        return readAll<Manifest>(base.db->collection(docpath::manifests(team(), shippingId)));
    }
    // Reads all line items again on each call, so the result is a fresh copy. An unknown id gives
    // a default-constructed item rather than a failure.
    OrderLineItem lineItem(const QString &id)
    {
        for (const OrderLineItem &item : lineItems())
            if (item.id == id) return item;
        return OrderLineItem();
    }
    // An empty bindShipping is what marks an item as free. With the default arguments all 12 items
    // are returned right after construction.
    QList<OrderLineItem> unshipped()
    {
        QList<OrderLineItem> free;
        for (const OrderLineItem &item : lineItems())
            if (item.bindShipping.isEmpty()) free << item;
        return free;
    }
};
