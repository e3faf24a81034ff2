/*
 * Keeps the product list, the purchase orders and the active purchase pool in memory and announces
 * replaced lists to its listeners. Construction fills the pool from the local cache without a
 * signal, as nothing can be connected yet. Setting the team drops the purchase listener but leaves
 * the lists as they are.
 */
#include "store/productmodel.h"

#include "store/localcache.h"

ProductModel::ProductModel(const StoreContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    if (const auto cached
        = m_context.cache->getCodableArray<PurchaseOrder>(QStringLiteral("cacheActivePurchaseList")))
        m_activePurchaseListPool = *cached;
}

void ProductModel::setProductList(const QList<Product> &products)
{
    // An equal list returns before any signal, so a listener that writes the same list back does
    // not loop.
    if (m_productList == products) return;
    m_productList = products;
    Q_EMIT productListChanged();
    Q_EMIT changed();
}

void ProductModel::setPurchaseList(const QList<PurchaseOrder> &purchases)
{
    if (m_purchaseList == purchases) return;
    m_purchaseList = purchases;
    Q_EMIT purchaseListChanged();
    Q_EMIT changed();
}

void ProductModel::setActivePurchaseListPool(const QList<PurchaseOrder> &purchases)
{
    if (m_activePurchaseListPool == purchases) return;
    m_activePurchaseListPool = purchases;
    Q_EMIT activePurchaseListPoolChanged();
    Q_EMIT changed();
}

void ProductModel::setTeam(const AppTeam &team)
{
    m_team = team;
    // The purchase-order listener is restarted here, not at log-out.
    if (m_purchaseListener) m_purchaseListener->remove();
    m_purchaseListener.reset();
}
