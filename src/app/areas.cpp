#include "app/areas.h"

#include "app/appnavigator.h"
#include "dashboard/data/dashboarddata.h"
#include "documents/data/documentsdata.h"
#include "finance/data/financedata.h"
#include "orders/data/ordersdata.h"
#include "payments/data/paymentsdata.h"
#include "shipping/data/shippingdata.h"
#include "store/firestoremanager.h"

Areas::Areas(FirestoreManager &store)
    : store(store)
    , session(*store.session())
    , finance(std::make_unique<FinanceData>(store))
    , orders(std::make_unique<OrdersData>(store, *finance))
    , shipping(std::make_unique<ShippingData>(store))
    , documents(std::make_unique<DocumentsData>(store))
    , payments(std::make_unique<PaymentsData>(store))
    , dashboard(std::make_unique<DashboardData>(store))
{
    // Last: the Navigator makes pages over the areas' data.
    m_navigator = std::make_unique<AppNavigator>(*this);
}

Areas::~Areas() = default;

Navigator &Areas::navigator() const
{
    return *m_navigator;
}
