/*
 * Joins the orders area's parts behind one object and passes the screens' requests on. The
 * constructor creates the operations and the list pages, relays three of the store's change
 * signals, and arranges a fiscal-month repair whenever the store reports a team ready. The rest is
 * forwarding: no filter, chosen order or list is copied here, so readers see the store's current
 * state. The four areas are held by reference and must outlive this object.
 */
#include "orders/data/ordersdata.h"

#include "clients/data/clientmodel.h"
#include "clients/data/clientsdata.h"
#include "finance/data/financedata.h"
#include "orders/data/fiscalmonthrepair.h"
#include "orders/data/orderlistpages.h"
#include "orders/data/orderoperations.h"
#include "orders/data/orderwatch.h"
#include "products/data/productsdata.h"
#include "store/firestoremanager.h"
#include "store/teammodel.h"

#include <QTimer>

// The list pages are built from *m_operations, so m_operations must stay declared before m_lists:
// members are initialised in declaration order.
OrdersData::OrdersData(FirestoreManager &store, FinanceData &finance, ProductsData &products,
    ClientsData &clients, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_finance(finance)
    , m_products(products)
    , m_clients(clients)
    , m_operations(new OrderOperations(store, this))
    , m_lists(new OrderListPages(store, *m_operations, this))
{
    connect(&store, &FirestoreManager::orderListFilterChanged, this, &OrdersData::orderListFilterChanged);
    connect(&store, &FirestoreManager::lineItemFilterChanged, this, &OrdersData::lineItemFilterChanged);
    connect(&store, &FirestoreManager::orderNavigatorChanged, this, &OrdersData::orderNavigatorChanged);
    // Records older versions stored without a month join their month's figures when the team opens,
    // once the window is up and the lists it writes into are in.
    auto *fiscalMonths = new FiscalMonthRepair(this);
    connect(&store, &FirestoreManager::teamReady, this, [this, fiscalMonths] {
        // Taken now and captured by value, so the delayed call can tell whether the team has
        // changed since.
        const QString team = m_store.team()->team().id;
        // A zero timer runs once control is back in the event loop. With the repair object as
        // context, the call is dropped if that object is destroyed first.
        QTimer::singleShot(0, fiscalMonths, [this, fiscalMonths, team] {
            // Without this check, a team switch in between would start the repair with the old
            // team's id on the new team's lists.
            if (m_store.team()->team().id != team || !m_store.db()) return;
            fiscalMonths->start(m_store.db(), team,
                {m_store.activeOrderPoolModel(), m_store.activeOrderItemPoolModel(),
                    m_clients.model().clientListModel()});
        });
    });
}

OrdersData::~OrdersData() = default;

ShipmentLinks &OrdersData::shipmentLinks() const
{
    return m_operations->shipmentLinks();
}

DocumentLinks &OrdersData::documentLinks() const
{
    return m_operations->documentLinks();
}

OrderWatch *OrdersData::watchOrder(const QString &orderId, QObject *parent) const
{
    // Each call makes a new watch, owned by the given parent and not by this object. With a null
    // parent the caller has to delete it.
    return new OrderWatch(m_store, orderId, parent);
}

ClientModel *OrdersData::clients() const
{
    return &m_clients.model();
}

ProductModel *OrdersData::products() const
{
    return m_products.product();
}

BrandModel *OrdersData::brands() const
{
    return m_products.brand();
}

FinanceModel *OrdersData::finance() const
{
    return m_finance.model();
}

const QString &OrdersData::orderListFilter() const
{
    return m_store.orderListFilter();
}

void OrdersData::setOrderListFilter(const QString &filter)
{
    // Nothing is emitted here; listeners hear of a change through the store's signal, relayed in
    // the constructor.
    m_store.setOrderListFilter(filter);
}

const QString &OrdersData::lineItemFilter() const
{
    return m_store.lineItemFilter();
}

void OrdersData::setLineItemFilter(const QString &filter)
{
    m_store.setLineItemFilter(filter);
}

const std::optional<QString> &OrdersData::orderNavigator() const
{
    // An empty optional means that no order is chosen.
    return m_store.orderNavigator();
}

void OrdersData::setOrderNavigator(const std::optional<QString> &id)
{
    m_store.setOrderNavigator(id);
}

const QList<OrderLineItem> &OrdersData::lineItemList() const
{
    // This is a reference to the store's own list, so copy it before keeping it across changes.
    return m_store.lineItemList();
}

const QList<OrderLineItem> &OrdersData::orderListItems() const
{
    return m_store.orderListItems();
}

#include "moc_ordersdata.cpp"
