#pragma once

#include "model/decimal.h"
#include "model/enums.h"
#include "model/financerecords.h"
#include "model/orderrecords.h"
#include "model/productrecords.h"
#include "model/reportrecords.h"
#include "model/shippingrecords.h"
#include "store/relaterecords.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <variant>
#include <vector>

// What a saved report keeps of a month and in which order: the row conditions and the sort keys of
// each record kind are tables of rules, run by one filter and one stable sort.
namespace reports {

// ---- comparing ----------------------------------------------------------------------------------

// A key as the orderings compare it: integers as signed 64-bit values, decimals by value, texts by
// the Unicode scalar values of their composed form (no collation, no case folding).
using SortKey = std::variant<qint64, Decimal, QList<uint>>;
SortKey textKey(const QString &text);
// Whole-text equality of canonically equivalent texts.
bool sameText(const QString &left, const QString &right);

enum class Direction { ascending, descending };

// One sort key of a record kind: the stored key it reads, its direction and how it is read.
template<class T> struct SortRule {
    QLatin1StringView path;
    Direction direction;
    SortKey (*key)(const T &);
};

// Stable: records with equal keys keep their order, in either direction. The keys are sorted, then
// the records move to their places in place, cycle by cycle: a list already in order is not touched,
// and no second list of a month's records is made.
template<class T> void stableSortBy(QList<T> &list, const SortRule<T> &rule)
{
    if (list.size() < 2) return;
    QList<std::pair<SortKey, qsizetype>> keys;
    keys.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        keys.append({rule.key(list.at(i)), i});
    const bool up = rule.direction == Direction::ascending;
    std::stable_sort(keys.begin(), keys.end(),
        [up](const auto &a, const auto &b) { return up ? a.first < b.first : b.first < a.first; });
    // from[k]: where the record that goes to k is now; k once it is there.
    std::vector<qsizetype> from(keys.size());
    bool inOrder = true;
    for (qsizetype k = 0; k < keys.size(); ++k) {
        from[k] = keys.at(k).second;
        inOrder = inOrder && from[k] == k;
    }
    if (inOrder) return;
    T *records = list.data();
    for (qsizetype start = 0; start < qsizetype(from.size()); ++start) {
        if (from[start] == start) continue;
        T held = std::move(records[start]);
        qsizetype k = start;
        while (from[k] != start) {
            const qsizetype next = from[k];
            records[k] = std::move(records[next]);
            from[k] = k;
            k = next;
        }
        records[k] = std::move(held);
        from[k] = k;
    }
}

// ---- status rank --------------------------------------------------------------------------------

// The rank of a line item's status in report order: 待采购 1, 待发货 2, 已发货 3, 已完成 4, 已取消 99,
// anything else 0. Not the shipment sections' order.
int reportStatusRank(const QString &status);
bool precedesByStatusRank(const OrderLineItem &a, const OrderLineItem &b);

// ---- sort keys, by record kind ------------------------------------------------------------------

const QList<SortRule<OrderLineItem>> &lineItemSortRules();
const QList<SortRule<Order>> &orderSortRules();
const QList<SortRule<Shipping>> &shipmentSortRules();
const QList<SortRule<Product>> &productSortRules();
const QList<SortRule<Transaction>> &transactionSortRules();

void sortLineItemsByTimeStamp(QList<OrderLineItem> &items);
void sortLineItemsByStatusRank(QList<OrderLineItem> &items);
void sortLineItemsByUnitPrice(QList<OrderLineItem> &items);
void sortLineItemsBySizeType(QList<OrderLineItem> &items);
void sortLineItemsByBrand(QList<OrderLineItem> &items);
void sortLineItemsByPurchaseSource(QList<OrderLineItem> &items);
void sortOrdersByPaymentMethodDescending(QList<Order> &orders);
void sortOrdersByPaymentStatusDescending(QList<Order> &orders);
void sortShipmentsByShippingDate(QList<Shipping> &shipments);
void sortShipmentsByStatus(QList<Shipping> &shipments);
void sortShipmentsByShippingCost(QList<Shipping> &shipments);
void sortProductsByStockValue(QList<Product> &products);
void sortProductsByBrandName(QList<Product> &products);
void sortProductsByTotalQty(QList<Product> &products);
void sortTransactionsByTimestamp(QList<Transaction> &entries);
void sortTransactionsByAmount(QList<Transaction> &entries);
void sortTransactionsByCategory(QList<Transaction> &entries);

// The line items in the order of `orders`: every line item of each order, in their own order; line
// items of no listed order are left out. Keeps all of an order's line items, not only its first.
QList<OrderLineItem> lineItemsFollowingOrders(const QList<Order> &orders, const QList<OrderLineItem> &items);

// The ordering step of a report run: at most one sort, chosen by the report's type and sort key.
void applyReportOrdering(const ReportFilter &filter, RelateRecords &records);

// ---- row conditions -----------------------------------------------------------------------------

// One condition of a record kind: the list of the definition it takes and the stored field it tests.
template<class T> struct ConditionRule {
    QStringList ReportSubFilter::*list;
    QLatin1StringView path;
    QString (*field)(const T &);
};

// The records whose field equals one of the selected texts, in their order; every record when none
// is selected. Taken by value and narrowed in place: a list that keeps every record is handed back
// without a copy of its records (a month's line items are tens of thousands).
template<class T>
QList<T> keepSelected(QList<T> rows, const QStringList &selected, QString (*field)(const T &))
{
    if (selected.isEmpty()) return rows;
    // A set: the order report keeps the line items of a thousand orders or more.
    QSet<QString> wanted;
    for (const QString &text : selected)
        wanted.insert(text.normalized(QString::NormalizationForm_C));
    rows.removeIf(
        [&](const T &row) { return !wanted.contains(field(row).normalized(QString::NormalizationForm_C)); });
    return rows;
}

// The line-item conditions of an order report in the order they run: status, size type, source,
// brand; the order conditions: payment method, payment state; the stock report's by precedence:
// category, brand, season.
const QList<ConditionRule<OrderLineItem>> &lineItemConditions();
const QList<ConditionRule<Order>> &orderConditions();
const QList<ConditionRule<Product>> &productConditions();

QList<OrderLineItem> filterLineItemsByStatus(const QList<OrderLineItem> &items, const QStringList &selected);
QList<OrderLineItem> filterLineItemsBySizeType(
    const QList<OrderLineItem> &items, const QStringList &selected);
QList<OrderLineItem> filterLineItemsByPurchaseSource(
    const QList<OrderLineItem> &items, const QStringList &selected);
QList<OrderLineItem> filterLineItemsByBrand(const QList<OrderLineItem> &items, const QStringList &selected);
QList<Order> filterOrdersByPaymentMethod(const QList<Order> &orders, const QStringList &selected);
QList<Order> filterOrdersByPaymentStatus(const QList<Order> &orders, const QStringList &selected);
QList<OrderLineItem> keepLineItemsOfOrders(QList<OrderLineItem> items, const QList<Order> &orders);
bool shipmentMatchesCarrier(const Shipping &shipping, const QStringList &source);
QList<Shipping> filterShipmentsByCarrier(QList<Shipping> shipments, const QStringList &source);
QList<Product> filterProductsByCategory(const QList<Product> &products, const QStringList &selected);
QList<Product> filterProductsByBrandName(const QList<Product> &products, const QStringList &selected);
QList<Product> filterProductsBySeason(const QList<Product> &products, const QStringList &selected);
QList<Transaction> filterTransactionsByCategory(QList<Transaction> entries, const QStringList &selected);

// The stages of a report run.
// Taken by value: a stage handed a list it alone holds narrows it without copying the month.
QList<OrderLineItem> filterOrderReportLineItems(QList<OrderLineItem> items, const ReportFilter &filter);
struct OrdersAndItems {
    QList<Order> orders;
    QList<OrderLineItem> items;
};
OrdersAndItems filterOrderReportOrders(
    QList<Order> orders, QList<OrderLineItem> items, const ReportFilter &filter);
QList<Product> filterStockReportProducts(QList<Product> products, const ReportFilter &filter);

} // namespace reports
