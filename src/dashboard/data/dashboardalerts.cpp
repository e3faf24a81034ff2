/*
 * Decides which line items and shipments need attention, and either collects or counts them. The
 * age and purchase tests are small shared functions, so a tile's number and the rows of its sheet
 * follow the same rules. Each alert has its own switch, and one that is off yields nothing. The
 * pools are only read; results are copies in pool order.
 */
#include "dashboard/data/dashboardalerts.h"

#include <algorithm>
#include <limits>

namespace {

constexpr qint64 kSecondsPerDay = 86400;

// On overflow the result sticks at the limit of the proper sign. A setting of 1000000000000000
// days would exceed the range once multiplied by 86400, so it becomes the largest value, and no
// age can be greater than that.
qint64 saturatingMul(qint64 a, qint64 b)
{
    qint64 result = 0;
    if (__builtin_mul_overflow(a, b, &result))
        return (a < 0) != (b < 0) ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return result;
}

qint64 saturatingSub(qint64 a, qint64 b)
{
    qint64 result = 0;
    // Overflow is only possible when the signs differ, so the sign of b tells the direction:
    // subtracting a negative number runs past the top, a positive one past the bottom.
    if (__builtin_sub_overflow(a, b, &result))
        return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return result;
}

bool isOlderThan(const OrderLineItem &item, qint64 days, qint64 now)
{
    return olderThanDays(item.timeStamp, days, now);
}

bool awaitsPurchaseLongerThan(const OrderLineItem &item, qint64 days, qint64 now)
{
    return awaitsPurchase(item) && isOlderThan(item, days, now);
}

bool sharesFreightStill(const Shipping &shipping)
{
    return !shipping.sharedCostComplete;
}

} // namespace

// The comparison is strict: at 3 days the limit is 259200 seconds, so an age of exactly that is
// not older, but 259201 is. For a fixed moment and threshold the answer never turns from false to
// true as the timestamp grows, which sorted searches depend on.
bool olderThanDays(qint64 timeStamp, qint64 days, qint64 now)
{
    return saturatingSub(now, timeStamp) > saturatingMul(days, kSecondsPerDay);
}

// The status text must match exactly; any other wording counts as not waiting.
bool awaitsPurchase(const OrderLineItem &item)
{
    return item.status == u"待采购";
}

QList<OrderLineItem> overdueLineItems(const QList<OrderLineItem> &items, qint64 days, qint64 now)
{
    QList<OrderLineItem> result;
    for (const OrderLineItem &item : items) {
        if (isOlderThan(item, days, now)) result.append(item);
    }
    return result;
}

QList<OrderLineItem> overduePurchaseLineItems(const QList<OrderLineItem> &items, qint64 days, qint64 now)
{
    QList<OrderLineItem> result;
    for (const OrderLineItem &item : items) {
        if (awaitsPurchaseLongerThan(item, days, now)) result.append(item);
    }
    return result;
}

// Gives the records behind an alert tile. Called with the same preference, pools and moment as
// productiveAlertCounts(), it returns as many rows as that counts.
RelateRecords dashboardModuleRecords(indexModuleType module, const IndexMoudulePref &pref,
    const QList<OrderLineItem> &lineItemPool, const QList<Shipping> &shippingPool, qint64 now)
{
    RelateRecords records;
    switch (module) {
    case indexModuleType::ODorder:
        if (pref.overdueOrderOn)
            records.LineItemList = overdueLineItems(lineItemPool, pref.overdueOrderDay, now);
        break;
    case indexModuleType::ODpurchase:
        if (pref.overdueOrderPurchaseOn)
            records.LineItemList = overduePurchaseLineItems(lineItemPool, pref.overueOrderPurchaseDay, now);
        break;
    case indexModuleType::shippingCost:
        if (pref.shareShipFeeOn) {
            for (const Shipping &shipping : shippingPool) {
                if (sharesFreightStill(shipping)) records.shippingList.append(shipping);
            }
        }
        break;
    // These modules draw on no open-record pool, so their result is empty. There is no default
    // label, which lets a compiler warn when a new module is not handled here.
    case indexModuleType::MVC:
    case indexModuleType::deposit:
        break;
    }
    return records;
}

// Scans the pools anew on each call and copies no record. An item waiting too long for purchase
// can count in both line item totals, as the two tests are independent.
ProductiveAlertCounts productiveAlertCounts(const IndexMoudulePref &pref,
    const QList<OrderLineItem> &lineItemPool, const QList<Shipping> &shippingPool, qint64 now)
{
    ProductiveAlertCounts counts;
    if (pref.overdueOrderOn)
        counts.overDuedOrder = std::count_if(lineItemPool.cbegin(), lineItemPool.cend(),
            [&](const OrderLineItem &item) { return isOlderThan(item, pref.overdueOrderDay, now); });
    if (pref.overdueOrderPurchaseOn)
        counts.overPurchase
            = std::count_if(lineItemPool.cbegin(), lineItemPool.cend(), [&](const OrderLineItem &item) {
                  return awaitsPurchaseLongerThan(item, pref.overueOrderPurchaseDay, now);
              });
    if (pref.shareShipFeeOn)
        counts.undistributeShipping
            = std::count_if(shippingPool.cbegin(), shippingPool.cend(), sharesFreightStill);
    return counts;
}
