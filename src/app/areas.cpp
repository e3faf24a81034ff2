#include "app/areas.h"

#include "app/appnavigator.h"
#include "orders/data/ordersdata.h"
#include "shipping/data/shippingdata.h"
#include "store/firestoremanager.h"

Areas::Areas(FirestoreManager &store)
    : store(store)
    , session(*store.session())
    , orders(std::make_unique<OrdersData>(store))
    , shipping(std::make_unique<ShippingData>(store))
{
    // Last: the Navigator makes pages over the areas' data.
    m_navigator = std::make_unique<AppNavigator>(*this);
}

Areas::~Areas() = default;

Navigator &Areas::navigator() const
{
    return *m_navigator;
}
