#pragma once

#include "model/clientrecords.h"
#include "model/financerecords.h"
#include "model/orderrecords.h"
#include "model/productrecords.h"
#include "model/shippingrecords.h"
#include "model/teamrecords.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The rules of the orders tab and the new-order form that need no widget: brand options, totals
// texts, card and row texts, the default rate and the records a new order starts from.

inline const QString kAllBrands = QStringLiteral("全部");

// ---- order list ------------------------------------------------------------------------------------

// "全部", then the brand initials of the line items, sorted by code point, each once.
QStringList brandPickerOptions(const QList<OrderLineItem> &items);
// The brand picker shows with at least two initials, except under the filters that list closed
// records ("已完成", "已取消", and "所有订单" for orders).
bool brandPickerShown(qsizetype optionCount, bool lineItemMode, const QString &filter);
// From 11 options on the picker is a menu instead of a segmented row.
bool brandPickerIsMenu(qsizetype optionCount);
// Kept by the brand filter: every item under "全部", else the items of that initial.
bool matchesBrand(const OrderLineItem &item, const QString &filterBrand);
// "成本：€120.5 / 销售：¥380": unit costs and unit prices summed once per item, whatever its quantity.
QString costSaleTotals(const QList<OrderLineItem> &items, const AppCurrency &currency);
// The line-item list shows its totals except when empty or under "已完成".
bool totalsRowShown(bool listEmpty, const QString &lineItemFilter);
// The empty-list label: the filter followed by "订单".
QString emptyListLabel(const QString &filter);
// The line-item list's order: newest first under the final statuses, else by brand id descending.
bool lineItemListBefore(const OrderLineItem &left, const OrderLineItem &right, const QString &lineItemFilter);

// The texts of an order's card.
struct OrderCardTexts {
    QString topLeft;
    QString topRight;
    QString bottomLeft;
    QString bottomRight;
};
OrderCardTexts orderCardTexts(const Order &order, const AppCurrency &currency);
// "27ABC": a client's number followed by its name; empty without a client.
QString clientLine(const Client *client);

// The texts of a line item's row in the line-item list.
struct LineItemRowTexts {
    QString brand; // upper case
    QString description;
    QString size; // size table and size
    QString cost; // "€ 12.35", upper case
    QString price; // "¥ 100.5"
    QString clientNumber; // empty without a client or for number 0
    QString clientName; // "未绑顾客" without a client
    QString payment; // the order's payment status, empty without an order
    bool paid = false; // the order is paid (no order: not paid)
    bool tinted = false; // the order exists and is not paid
    QString status;
    QString date;
};
LineItemRowTexts lineItemRowTexts(
    const OrderLineItem &item, const Order *order, const Client *client, const AppCurrency &currency);

// ---- line-item editor ------------------------------------------------------------------------------

// "成本: 140 运费: 15 利润: 45": sale and cost at the team's precision, the freight of the item's
// manifest in the shipment when above 0, and the profit.
QString lineItemCostSummary(
    const OrderLineItem &item, const QString &rate, const Shipping &shipping, int places);

// ---- new order -------------------------------------------------------------------------------------

// A fresh order at `now`: new id, the time as its number, status "new", "未付款", today's month.
Order defaultNewOrder(qint64 now);
// The rate a new order proposes: "1" for equal currencies, else for the bookkeeping currency "¥" the
// bank quote of the team's source rounded to 2 places, else the last used rate, else (for "¥") the
// first quote there is, else none (empty).
QString defaultRate(const TeamPreference &preference, const QList<CurrencyRate> &quotes);
// The line item made of a picked product, and a custom one.
OrderLineItem newStockLineItem(const Product &product, const Order &order, const QString &teamId, qint64 now);
OrderLineItem newCustomLineItem(const Order &order, const QString &teamId, qint64 now);
// A line item is a stock item when it is linked to a product.
bool isStockItem(const OrderLineItem &item);

// Why the line items cannot be saved: the first one without a name or without a brand.
struct LineItemProblem {
    int position = 0; // from 1
    QString title;
    QString subtitle;
};
std::optional<LineItemProblem> lineItemProblem(const QList<OrderLineItem> &items);
// The order as it is saved: the client on every line item, the totals (computeOrderTotals at the
// team's bookkeeping `precision`), the brands, "active", the item count and the paid flag.
void assembleOrder(Order &order, QList<OrderLineItem> &items, int precision);
