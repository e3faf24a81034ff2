#include "app/areas.h"

#include "accounts/data/accountsdata.h"
#include "app/appnavigator.h"
#include "clients/data/clientsdata.h"
#include "orders/data/ordersdata.h"
#include "shipping/data/shippingdata.h"
#include "store/firestoremanager.h"

Areas::Areas(FirestoreManager &store)
    : store(store)
    , session(*store.session())
{
    clients = std::make_unique<ClientsData>(store);
    orders = std::make_unique<OrdersData>(store, *clients);
    shipping = std::make_unique<ShippingData>(store, *clients);
    accounts = std::make_unique<AccountsData>(store, *clients);
    // Last: the Navigator makes pages over the areas' data.
    m_navigator = std::make_unique<AppNavigator>(*this);
}

Areas::~Areas()
{
    // The areas' data go before the data they stand on.
    m_navigator.reset();
    accounts.reset();
    shipping.reset();
    orders.reset();
    clients.reset();
}

Navigator &Areas::navigator() const
{
    return *m_navigator;
}
