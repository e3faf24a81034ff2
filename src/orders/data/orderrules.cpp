/*
 * Derives an order's totals, profit, status, fiscal month and brands from its records. The
 * functions keep no state and build on one another: computeOrderTotals supplies both the figures
 * applyTotals stores and the profit of an unsaved order, and orderStatusLabel decides which orders
 * count as processing. Order statuses are stored as English words, while line-item statuses and
 * filters are Chinese text, so a value of one kind must not be tested with the other's functions.
 */
#include "orders/data/orderrules.h"

#include "model/dates.h"
#include "model/moneyformat.h"

#include <QRegularExpression>
#include <algorithm>

Decimal convertedCost(const Decimal &subCost, const Decimal &rate, int precision)
{
    return (subCost * rate).rounded(precision);
}

OrderTotals computeOrderTotals(const QList<OrderLineItem> &items, const Decimal &rate, int precision)
{
    OrderTotals totals;
    for (const OrderLineItem &item : items) {
        if (item.status == kItemCancelled) continue;
        const Decimal quantity(item.qty);
        // The sums stay unrounded inside the loop. Three single items at 1.004 add up to 3.012 and
        // give 3.01, where rounding each line first would give 3.00.
        totals.cost += item.unitCost * quantity;
        totals.sale += item.unitPrice * quantity;
        totals.subStockCost += item.bind.lockCost * quantity;
        totals.itemCount += item.qty;
    }
    totals.cost = totals.cost.rounded(2);
    totals.sale = totals.sale.rounded(2);
    totals.subStockCost = totals.subStockCost.rounded(2);
    // Must follow the rounding above, so the figure can be reproduced from the stored subtotal:
    // 3.01 at rate 7 is 21.07, while the unrounded 3.012 would give 21.08.
    totals.calculatedCost = convertedCost(totals.cost, rate, precision);
    return totals;
}

void applyTotals(Order &order, const OrderTotals &totals)
{
    order.subCost = totals.cost;
    order.subSale = totals.sale;
    order.calculatedCost = totals.calculatedCost;
    order.subStockCost = totals.subStockCost;
}

QString orderFiscalMonth(const Order &order)
{
    return fiscalMonthString(order.orderDate);
}

QString storedOrFiscalMonth(const Order &order)
{
    return order.fisycalMonth.isEmpty() ? orderFiscalMonth(order) : order.fisycalMonth;
}

void settleFiscalMonths(Order &order, QList<OrderLineItem> &items)
{
    // Replaces a month already set, and comes before the loop because the items copy it.
    order.fisycalMonth = orderFiscalMonth(order);
    for (OrderLineItem &item : items)
        item.fisycalMonth = order.fisycalMonth;
}

Decimal orderProfit(const Decimal &sale, const Decimal &convertedCost, const Decimal &freight, int precision)
{
    // Rounding comes before subtracting. At precision 0, a sale of 10.4 less a cost of 3.5 shows
    // as 10 - 4 = 6, not as 6.9 rounded to 7.
    return shownAmount(sale, precision) - shownAmount(convertedCost, precision)
        - shownAmount(freight, precision);
}

Decimal orderProfit(const QList<OrderLineItem> &items, const Decimal &rate, int precision)
{
    const OrderTotals totals = computeOrderTotals(items, rate, precision);
    return orderProfit(totals.sale, totals.calculatedCost, Decimal(), precision);
}

bool isPaidStatus(const QString &paymentStatus)
{
    return paymentStatus.contains(QStringLiteral("已付"));
}

bool isFinalLineItemStatus(const QString &status)
{
    return status == kItemCompleted || status == kItemCancelled;
}

bool isClosedOrderStatus(const QString &status)
{
    return status == kOrderCompleted || status == kOrderCancelled;
}

bool isPagedLineItemFilter(const QString &filter)
{
    return isFinalLineItemStatus(filter);
}

bool isPoolOrderFilter(const QString &filter)
{
    return filter == kProcessingFilter;
}

bool isShownProcessingOrder(const Order &order)
{
    return orderStatusLabel(order.status) == kProcessingFilter;
}

QString rolledUpOrderStatus(const QList<OrderLineItem> &items)
{
    bool anyOpen = false;
    bool anyLive = false;
    for (const OrderLineItem &item : items) {
        if (item.status == kItemCancelled) continue;
        anyLive = true;
        if (item.status != kItemCompleted) anyOpen = true;
    }
    // An order without line items also lands here, since nothing set anyLive. One cancelled and
    // one completed item give "completed", because cancelled ones are skipped.
    if (!anyLive) return kOrderCancelled;
    return anyOpen ? kOrderActive : kOrderCompleted;
}

QString orderStatusLabel(const QString &status)
{
    if (status == kOrderActive) return QStringLiteral("处理中");
    if (status == kOrderCompleted) return QStringLiteral("已完成");
    // An empty or unknown status gets this label too, so a new status needs its own line above.
    return QStringLiteral("已取消");
}

QStringList distinctNonEmpty(const QStringList &texts)
{
    QStringList result;
    for (const QString &text : texts) {
        // Compares against what is already kept, so "b", "", "a", "b" becomes "b", "a".
        if (!text.isEmpty() && !result.contains(text)) result.append(text);
    }
    return result;
}

QStringList orderBrandIds(const QList<OrderLineItem> &items)
{
    QStringList brands;
    brands.reserve(items.size());
    for (const OrderLineItem &item : items)
        brands.append(item.bindBrand);
    return distinctNonEmpty(brands);
}

void sortDocumentsByTimeStampDescending(QList<Document> &documents)
{
    // The comparison must stay strict: with >=, equal times would each sort before the other,
    // which the algorithm does not allow.
    std::stable_sort(documents.begin(), documents.end(),
        [](const Document &a, const Document &b) { return a.timeStamp > b.timeStamp; });
}
