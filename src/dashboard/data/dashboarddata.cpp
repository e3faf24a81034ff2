#include "dashboard/data/dashboarddata.h"

#include "dashboard/data/dashboardalerts.h"
#include "store/firestoremanager.h"
#include "store/usermodel.h"

DashboardData::DashboardData(FirestoreManager &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
}

RelateRecords DashboardData::dashboardModuleRecords(indexModuleType module) const
{
    return ::dashboardModuleRecords(module, m_store.user()->currentUser().preference.indexModule,
        m_store.activeOrderItemPool(), m_store.activeShippingPool(), m_store.now());
}

QList<OrderLineItem> DashboardData::overdueLineItems(const QList<OrderLineItem> &items) const
{
    return ::overdueLineItems(
        items, m_store.user()->currentUser().preference.indexModule.overdueOrderDay, m_store.now());
}

QList<OrderLineItem> DashboardData::overduePurchaseLineItems(const QList<OrderLineItem> &items) const
{
    return ::overduePurchaseLineItems(
        items, m_store.user()->currentUser().preference.indexModule.overueOrderPurchaseDay, m_store.now());
}
