#include "app/areas.h"

#include "app/appnavigator.h"
#include "orders/data/ordersdata.h"
#include "products/data/productsdata.h"
#include "purchasing/data/purchasingdata.h"
#include "shipping/data/shippingdata.h"
#include "store/firestoremanager.h"

Areas::Areas(FirestoreManager &store)
    : store(store)
    , session(*store.session())
    , shipping(std::make_unique<ShippingData>(store))
{
    // The orders screens read and pick the products and brands.
    products = std::make_unique<ProductsData>(store, *store.finance());
    orders = std::make_unique<OrdersData>(store, *products);
    purchasing = std::make_unique<PurchasingData>(store, *products);
    // Last: the Navigator makes pages over the areas' data.
    m_navigator = std::make_unique<AppNavigator>(*this);
}

Areas::~Areas() = default;

Navigator &Areas::navigator() const
{
    return *m_navigator;
}
