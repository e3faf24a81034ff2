/*
 * Holds the brand list for pickers: filled from the cache once, then replaced through
 * setBrandList(), which signals only a real change.
 */
#include "store/brandmodel.h"

#include "store/localcache.h"

BrandModel::BrandModel(const StoreContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    if (const auto cached = m_context.cache->getCodableArray<Brand>(QStringLiteral("cachedBrandList")))
        m_brandList = *cached;
}

void BrandModel::setBrandList(const QList<Brand> &brands)
{
    if (m_brandList == brands) return;
    m_brandList = brands;
    Q_EMIT brandListChanged();
    Q_EMIT changed();
}

bool BrandModel::setTeam(const AppTeam &team)
{
    // Refused before anything is touched, so the former team and its listener stay.
    if (team.id.isEmpty()) return false;
    m_team = team;
    removeBrandListener();
    return true;
}

void BrandModel::removeBrandListener()
{
    if (m_BrandListener) m_BrandListener->remove();
    m_BrandListener.reset();
}
