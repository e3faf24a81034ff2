#include "app/areas.h"

#include "accounts/data/accountsdata.h"
#include "app/appnavigator.h"
#include "clients/data/clientsdata.h"
#include "dashboard/data/dashboarddata.h"
#include "documents/data/documentsdata.h"
#include "finance/data/financedata.h"
#include "maintenance/data/maintenancedata.h"
#include "orders/data/ordersdata.h"
#include "payments/data/paymentsdata.h"
#include "products/data/productsdata.h"
#include "purchasing/data/purchasingdata.h"
#include "reports/data/reportsdata.h"
#include "settings/data/settingsdata.h"
#include "shipping/data/shippingdata.h"
#include "store/firestoremanager.h"

Areas::Areas(FirestoreManager &store)
    : store(store)
    , session(*store.session())
    , finance(std::make_unique<FinanceData>(store))
    , documents(std::make_unique<DocumentsData>(store))
    , payments(std::make_unique<PaymentsData>(store))
{
    clients = std::make_unique<ClientsData>(store);
    dashboard = std::make_unique<DashboardData>(store, *finance, *clients);
    // The orders screens read and pick the products and brands.
    products = std::make_unique<ProductsData>(store, *finance->model());
    orders = std::make_unique<OrdersData>(store, *finance, *products, *clients);
    shipping = std::make_unique<ShippingData>(store, *clients);
    purchasing = std::make_unique<PurchasingData>(store, *products);
    accounts = std::make_unique<AccountsData>(store, *clients);
    maintenance = std::make_unique<MaintenanceData>(store);
    // The reports read the month through the areas that own the records.
    reports = std::make_unique<ReportsData>(store, *orders, *shipping, *products);
    settings = std::make_unique<SettingsData>(store);
    // Last: the Navigator makes pages over the areas' data.
    m_navigator = std::make_unique<AppNavigator>(*this);
}

Areas::~Areas()
{
    // The areas' data go before the data they stand on.
    m_navigator.reset();
    reports.reset();
    settings.reset();
    maintenance.reset();
    accounts.reset();
    purchasing.reset();
    shipping.reset();
    orders.reset();
    products.reset();
    dashboard.reset();
    payments.reset();
    documents.reset();
    clients.reset();
    finance.reset();
}

Navigator &Areas::navigator() const
{
    return *m_navigator;
}
