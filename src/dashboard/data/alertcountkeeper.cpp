/*
 * Keeps running counts of overdue line items, items waiting for purchase and shipments with
 * unshared freight. Row changes in the two pools reach it through callbacks, which update sorted
 * lists of times and a set of shipment ids. A full recount builds the same state from scratch, at
 * the start and whenever the row following asks for it. Because the stored times do not depend on
 * thresholds or the clock, a query can use any preference and moment without touching the pools.
 */
#include "dashboard/data/alertcountkeeper.h"

#include "dashboard/data/dashboardalerts.h"
#include "dashboard/data/rowfollowing.h"

#include <algorithm>

namespace {

void insertSorted(std::vector<qint64> &times, qint64 time)
{
    times.insert(std::upper_bound(times.begin(), times.end(), time), time);
}

// Removes a single entry even when several rows share the time: taking 5 from 5, 5, 9 leaves 5, 9.
// A time that is not there changes nothing.
void eraseSorted(std::vector<qint64> &times, qint64 time)
{
    const auto at = std::lower_bound(times.begin(), times.end(), time);
    if (at != times.end() && *at == time) times.erase(at);
}

// How many of \a times are older than \a days at \a now: a leading run, as later times never are.
qsizetype olderCount(const std::vector<qint64> &times, qint64 days, qint64 now)
{
    // With now at 1000000 and 2 days, the limit is 172800 seconds, so times below 827200 count:
    // 100, 827199 and 827200 give 2. The vector must be ascending for this search to hold.
    return std::partition_point(times.begin(), times.end(), [days, now](qint64 time) {
        return olderThanDays(time, days, now);
    }) - times.begin();
}

} // namespace

AlertCountKeeper::AlertCountKeeper(const RecordListModel<OrderLineItem> &lineItems,
    const RecordListModel<Shipping> &shipments, QObject *parent)
    : QObject(parent)
    , m_lineItems(lineItems)
    , m_shipments(shipments)
{
    followRows<OrderLineItem>(
        lineItems, this, [this](const QString &id) { itemWent(id); },
        [this](const QString &id, const OrderLineItem &item) { itemCame(id, item); },
        [this] { recountItems(); }, [] {});
    // The arrival callback only adds, so a shipment whose freight has since been shared leaves the
    // set through the removal callback or a recount.
    followRows<Shipping>(
        shipments, this, [this](const QString &id) { m_unshared.remove(id); },
        [this](const QString &id, const Shipping &shipping) {
            if (!shipping.sharedCostComplete) m_unshared.insert(id);
        },
        [this] { recountShipments(); }, [] {});
    recountItems();
    recountShipments();
}

// A switch that is off leaves its count at zero, though the times are still kept, so turning it on
// needs no recount.
ProductiveAlertCounts AlertCountKeeper::counts(const IndexMoudulePref &pref, qint64 now) const
{
    ProductiveAlertCounts counts;
    if (pref.overdueOrderOn) counts.overDuedOrder = olderCount(m_times, pref.overdueOrderDay, now);
    if (pref.overdueOrderPurchaseOn)
        counts.overPurchase = olderCount(m_waitingTimes, pref.overueOrderPurchaseDay, now);
    if (pref.shareShipFeeOn) counts.undistributeShipping = m_unshared.size();
    return counts;
}

void AlertCountKeeper::itemWent(const QString &id)
{
    const auto it = m_items.constFind(id);
    if (it == m_items.constEnd()) return;
    // Uses the time stored on arrival, since the record may have changed since then and its new
    // time would not find the old entry.
    eraseSorted(m_times, it->time);
    if (it->waiting) eraseSorted(m_waitingTimes, it->time);
    m_items.erase(it);
}

void AlertCountKeeper::itemCame(const QString &id, const OrderLineItem &item)
{
    // A row's id is its document's, once in the pool.
    itemWent(id);
    const Item kept {item.timeStamp, awaitsPurchase(item)};
    m_items.insert(id, kept);
    insertSorted(m_times, kept.time);
    if (kept.waiting) insertSorted(m_waitingTimes, kept.time);
}

// Times are appended unsorted and sorted once at the end, which is cheaper than a sorted insert
// for each row. Until then the vectors must not be searched.
void AlertCountKeeper::recountItems()
{
    m_items.clear();
    m_times.clear();
    m_waitingTimes.clear();
    const QList<OrderLineItem> &items = m_lineItems.records();
    m_items.reserve(items.size());
    for (int row = 0; row < items.size(); ++row) {
        const OrderLineItem &item = items.at(row);
        const Item kept {item.timeStamp, awaitsPurchase(item)};
        m_items.insert(m_lineItems.idAt(row), kept);
        m_times.push_back(kept.time);
        if (kept.waiting) m_waitingTimes.push_back(kept.time);
    }
    std::sort(m_times.begin(), m_times.end());
    std::sort(m_waitingTimes.begin(), m_waitingTimes.end());
}

void AlertCountKeeper::recountShipments()
{
    m_unshared.clear();
    const QList<Shipping> &shipments = m_shipments.records();
    for (int row = 0; row < shipments.size(); ++row) {
        if (!shipments.at(row).sharedCostComplete) m_unshared.insert(m_shipments.idAt(row));
    }
}
