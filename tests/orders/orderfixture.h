/*
 * Builds a signed-in team over a fresh database for the order tests and fills it with records. The
 * constructor wires the parts in the order they lean on each other: database, network, client,
 * store, areas, and last the user and the team. The builders return plain records with fixed
 * figures; some only build, others also write them. Screens work on the same database through the
 * store, so a test can put a record, let a screen change it and read it back by path.
 */
#pragma once

#include "app/areas.h"
#include "backend/network.h"
#include "backend/vemorclient.h"
#include "model/docpaths.h"
#include "orders/data/orderlistpages.h"
#include "orders/data/orderoperations.h"
#include "orders/data/ordersdata.h"
#include "orders/lineitemdetailmetapart.h"
#include "platform/http/reachability.h"
#include "products/brandpicker.h"
#include "products/data/brandmodel.h"
#include "products/data/productmodel.h"
#include "products/data/productsdata.h"
#include "store/desktoppanels.h"
#include "store/indexes.h"
#include "store/navigator.h"
#include "store/navigatorcontrols.h"
#include "store/session.h"
#include "store/storefixture.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <memory>

// The products' brand picker behind a line item's brand field, as the program's Navigator makes it.
inline BrandPickerView *brandPicker(LineItemDetailMetaPart *part)
{
    // Null when the part's brand field holds no picker; callers use the result unchecked.
    return part->brandField()->findChild<BrandPickerView *>();
}

// The desktop's panels as a test drives them: the picture the test hands in, never a real dialog.
struct TestPanels : DesktopPanels {
    std::function<std::optional<QImage>(QWidget *parent)> picture;
    std::optional<QImage> pickPicture(QWidget *parent) override
    {
        // With no picture function set the panel answers with no picture, so a test that does not
        // care about pictures never waits on a dialog.
        return picture ? picture(parent) : std::nullopt;
    }
};

// A signed-in team "t1" over a fresh database with the program's indexes, a backend transport whose
// reachability the test sets, and helpers that store orders, line items and what hangs on them. The
// screens get the session, the orders' data and the program's Navigator the composition root makes.
struct OrderFixture {
    // Outlives the store, which hands it to the screens.
    TestPanels panels;
    StoreFixture f;
    std::unique_ptr<Network> network;
    std::unique_ptr<VemorClient> client;
    // Borrowed from f.store, which owns it; set once the constructor has made the store.
    FirestoreManager *store = nullptr;
    // Made over the store, and gone before it.
    std::unique_ptr<Areas> areas;
    // The products and brands the order screens read (the areas' own).
    ProductsData *products = nullptr;
    QString team = QStringLiteral("t1");

    explicit OrderFixture(
        std::unique_ptr<docdb::Database> database = {}, const QString &backendHost = QString())
    {
        // A database given by the test has to replace the default one before the indexes, the
        // client and the store below take their pointers to it.
        if (database) f.db = std::move(database);
        (void)f.db->applyIndexes(programIndexes());
        Network::Options options;
        options.settings = f.settings.get();
        options.keychain = &f.keychain;
        // Off, so the state applied below stays until a test applies another one, as the deletion
        // test does to go offline.
        options.monitorReachability = false;
        options.host = backendHost;
        network = std::make_unique<Network>(options);
        network->applyReachability(http::Reachability::Reachable);
        client = std::make_unique<VemorClient>(
            VemorClient::Options {network.get(), f.settings.get(), f.db.get(), {}});
        f.client = client.get();
        FirestoreManager::Options storeOptions;
        storeOptions.context = f.context();
        storeOptions.clock = [] { return StoreFixture::now; };
        // Long enough that a test polling for a toast sees it on a loaded machine.
        storeOptions.toastDuration = std::chrono::milliseconds(1000);
        storeOptions.panels = &panels;
        f.store = std::make_unique<FirestoreManager>(storeOptions);
        store = f.store.get();
        areas = std::make_unique<Areas>(*store);
        products = areas->products.get();
        store->user()->setCurrentUser(makeUser(QStringLiteral("u1"), team));
        AppTeam appTeam = makeTeam(team, {QStringLiteral("u1")});
        appTeam.preference.orderStatus = {QStringLiteral("待采购"), QStringLiteral("已采购"),
            QStringLiteral("已发货"), QStringLiteral("已完成"), QStringLiteral("已取消")};
        appTeam.preference.CurrencySymbol.percition = 2;
        store->team()->setTeam(appTeam);
        // The team goes both into the model and into the database, where tests read back what a
        // save changes in it, such as the last used rate.
        f.put(docpath::team(team), appTeam);
    }

    OrdersData &data() { return *areas->orders; }
    OrderOperations &ops() { return data().operations(); }
    OrderListPages &pages() { return data().lists(); }
    Session &session() { return areas->session; }
    Navigator &navigator() { return areas->navigator(); }

    // Returns once both pools have loaded. A timeout fails the test but leaves only this helper,
    // so the caller's next lines still run.
    void startPools()
    {
        store->startListener(QStringLiteral("orderList"));
        QTRY_VERIFY(store->activeOrderPoolModel()->loaded() && store->activeOrderItemPoolModel()->loaded());
    }

    // Builds the record without storing it. The fiscal month 202401 does not follow from the
    // default date, which lies in November 2023, so a month worked out from the date can be told
    // from one left alone.
    Order order(const QString &id, const QString &status = QStringLiteral("active"),
        const QString &payment = QStringLiteral("已付款"), qint64 date = 1'700'000'000)
    {
        Order order;
        order.id = id;
        order.orderNumber = id;
        order.status = status;
        order.paymentStatus = payment;
        // A deposit counts too: 已付款 and 已付定金 both contain 已付, 未付款 does not.
        order.isPaid = payment.contains(QStringLiteral("已付"));
        order.orderDate = date;
        order.rate = QStringLiteral("7");
        order.fisycalMonth = QStringLiteral("202401");
        return order;
    }

    OrderLineItem item(const QString &id, const QString &orderId,
        const QString &status = QStringLiteral("待采购"), const QString &brand = QStringLiteral("Prada"),
        qint64 time = 1'700'000'000)
    {
        OrderLineItem item;
        item.id = id;
        item.bindOrder = orderId;
        item.teamId = team;
        item.status = status;
        item.brand = brand;
        item.bindBrand = QStringLiteral("b-") + brand;
        item.description = QStringLiteral("包") + id;
        item.unitCost = Decimal(10);
        item.unitPrice = Decimal(100);
        item.qty = 1;
        item.timeStamp = time;
        item.fisycalMonth = QStringLiteral("202401");
        return item;
    }

    // Line items go under the id of the order given, whatever their own bindOrder says. An empty
    // list writes the order alone and leaves line items stored earlier in place.
    void putOrder(const Order &order, const QList<OrderLineItem> &items)
    {
        f.put(docpath::order(team, order.id), order);
        for (const OrderLineItem &item : items)
            f.put(docpath::lineItem(team, order.id, item.id), item);
    }

    Document document(const QString &kind, const QString &id, const QStringList &lineItems)
    {
        Document document;
        document.id = id;
        document.category = kind;
        document.TeamId = team;
        document.url = QStringLiteral("file:///nowhere/") + id;
        document.bind.lineItem = lineItems;
        f.put(docpath::document(team, kind, id), document);
        return document;
    }

    // Stores one manifest per line item and a shipping record that sums them up: two manifests
    // with fees of 5 give a shipment with fees of 10.
    Shipping shipping(const QString &id, const QList<Manifest> &manifests)
    {
        Shipping shipping;
        shipping.id = id;
        shipping.status = QStringLiteral("待操作");
        for (const Manifest &manifest : manifests) {
            shipping.bindLineItems.append(manifest.bindLineItemId);
            // An order with several line items in the shipment is listed once, while line items
            // and clients get an entry per manifest.
            if (!shipping.bindOrder.contains(manifest.bindOrderId))
                shipping.bindOrder.append(manifest.bindOrderId);
            shipping.bindContact.append(manifest.bindClient);
            shipping.fees += manifest.fees;
            f.put(docpath::manifest(team, id, manifest.bindLineItemId), manifest);
        }
        f.put(docpath::shipping(team, id), shipping);
        // Filled in after the write, so the returned record carries the manifests while the
        // shipping record was stored without them.
        shipping.manifest = manifests;
        return shipping;
    }

    Manifest manifest(const QString &shipmentId, const OrderLineItem &item, int fees = 5)
    {
        Manifest manifest;
        manifest.bindShippingId = shipmentId;
        manifest.bindLineItemId = item.id;
        manifest.bindOrderId = item.bindOrder;
        manifest.bindClient = item.bindContact;
        manifest.bindBrand = item.bindBrand;
        manifest.fees = Decimal(fees);
        manifest.teamId = team;
        return manifest;
    }

    bool exists(const QString &path) { return f.db->document(path).get()->exists(); }

    template<class T> T read(const QString &path)
    {
        Result<T> record = fromJson<T>(f.db->document(path).get()->data());
        // A record that does not parse comes back as a default T, so the failure shows in the
        // caller's comparison and not here.
        return record ? *record : T {};
    }
};
