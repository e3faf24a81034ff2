#include "app/areas.h"

#include "app/appnavigator.h"
#include "products/data/productsdata.h"
#include "purchasing/data/purchasingdata.h"
#include "store/firestoremanager.h"

Areas::Areas(FirestoreManager &store)
    : store(store)
    , session(*store.session())
{
    products = std::make_unique<ProductsData>(store, *store.finance());
    purchasing = std::make_unique<PurchasingData>(store, *products);
    // Last: the Navigator makes pages over the areas' data.
    m_navigator = std::make_unique<AppNavigator>(*this);
}

Areas::~Areas() = default;

Navigator &Areas::navigator() const
{
    return *m_navigator;
}
