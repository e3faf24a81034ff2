#pragma once

#include "model/brandrecords.h"
#include "model/decimal.h"
#include "model/documentrecords.h"
#include "model/idchunks.h"
#include "model/orderrecords.h"
#include "model/ratetext.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The rules of orders and line items that need no database: totals, rates, statuses, the pool and
// list filters, id lists. Every place that computes one of these calls the function here.

// Line-item statuses with a fixed meaning; the others are the team's own words.
inline const QString kItemCompleted = QStringLiteral("已完成");
inline const QString kItemCancelled = QStringLiteral("已取消");
// Order statuses as stored.
inline const QString kOrderActive = QStringLiteral("active");
inline const QString kOrderCompleted = QStringLiteral("completed");
inline const QString kOrderCancelled = QStringLiteral("cancelled");
// The default list filters of the store.
inline const QString kProcessingFilter = QStringLiteral("处理中");
inline const QString kToPurchaseFilter = QStringLiteral("待采购");

// The four money subtotals an order keeps of its line items.
struct OrderTotals {
    Decimal cost; // "subCost"
    Decimal sale; // "subSale"
    Decimal calculatedCost; // "calculatedCost": cost converted with the order's rate
    Decimal subStockCost; // "subStockCost"
    // Quantities of the line items that count ("orderItemCount").
    qint64 itemCount = 0;

    bool operator==(const OrderTotals &) const = default;
};

// An order's cost in the bookkeeping currency: its cost subtotal times the rate, rounded to the
// team's bookkeeping precision (halves away from zero). Saving a new order, changing an order's rate
// and recomputing its totals all store this one figure.
Decimal convertedCost(const Decimal &subCost, const Decimal &rate, int precision);

// The totals of `items` at `rate`: cancelled line items do not count; each subtotal is the exact sum
// of unit amount times quantity, rounded once to 2 places (halves away from zero); the converted cost
// is convertedCost of the rounded cost at the team's `precision`.
OrderTotals computeOrderTotals(const QList<OrderLineItem> &items, const Decimal &rate, int precision);
// Writes the four money subtotals into the order's fields; the item count is the new order's alone.
void applyTotals(Order &order, const OrderTotals &totals);

// An order's profit as every screen shows it: the sale less the converted cost less the freight, each
// first rounded once to the team's `precision` (halves away from zero), so the figures shown beside
// it add up to it.
Decimal orderProfit(const Decimal &sale, const Decimal &convertedCost, const Decimal &freight, int precision);
// The profit of an order composed of `items` at `rate`, from the totals the saved order keeps
// (computeOrderTotals), so the new-order form and the saved order show one figure.
Decimal orderProfit(const QList<OrderLineItem> &items, const Decimal &rate, int precision);

// The fiscal month an order counts in: the month of its date. A month is stored text, so an order
// or line item kept without one counts in no month's figures until it gets one.
QString orderFiscalMonth(const Order &order);
// The order's own month, or the month of its date when it has none.
QString storedOrFiscalMonth(const Order &order);
// What a new order and its line items are stored with: the order the month of its date, each line
// item the order's month (an item added before the date was changed included).
void settleFiscalMonths(Order &order, QList<OrderLineItem> &items);

// Paid: the payment status holds "已付" ("已付款", "已付定金").
bool isPaidStatus(const QString &paymentStatus);
// "已完成" and "已取消" end a line item; "completed" and "cancelled" end an order.
bool isFinalLineItemStatus(const QString &status);
bool isClosedOrderStatus(const QString &status);
// The filters of the line-item list that read the database page by page; the others come from the
// live pool.
bool isPagedLineItemFilter(const QString &filter);
// The order list reads the pool only under "处理中".
bool isPoolOrderFilter(const QString &filter);
// The order pool's rows under "处理中": the orders whose card says "处理中" (orderStatusLabel), paid
// or not.
bool isShownProcessingOrder(const Order &order);
// An order's status from its line items: "cancelled" when every one is cancelled, "completed" when
// every one that is not cancelled is completed, otherwise "active".
QString rolledUpOrderStatus(const QList<OrderLineItem> &items);
// The label of an order's status in the order list: "处理中", "已完成", otherwise "已取消".
QString orderStatusLabel(const QString &status);

// Each non-empty text once, at its first occurrence.
QStringList distinctNonEmpty(const QStringList &texts);
// The brands of the line items as an order keeps them: each non-empty brand id once, in order.
QStringList orderBrandIds(const QList<OrderLineItem> &items);

// Newest first by timeStamp; equal times keep their order.
void sortDocumentsByTimeStampDescending(QList<Document> &documents);
