/*
 * Sorts and filters report records in memory, driven by tables that pair a field path with a
 * function reading that field. The sort functions and most single-condition filters look up one
 * rule by its path, while the order and stock report filters walk a whole condition table and
 * reach the chosen values through its member pointer. Records are narrowed first;
 * applyReportOrdering then picks the one sort that fits the report type and sort key. The tables
 * are built on first use and only read afterwards.
 */
#include "reports/data/reportrules.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace reports {

namespace {

constexpr auto up = Direction::ascending;
constexpr auto down = Direction::descending;

// The path must be in the table: a miss reaches Q_UNREACHABLE, which is undefined behaviour and
// not an error return. The result refers into the table, so the table has to outlive it, as the
// function-local statics below do.
template<class T> const SortRule<T> &ruleOf(const QList<SortRule<T>> &rules, QLatin1StringView path)
{
    for (const SortRule<T> &rule : rules)
        if (rule.path == path) return rule;
    Q_UNREACHABLE();
}

// Looks up how to read the field by its path and leaves the selection itself to keepSelected. As
// in ruleOf, a path that is not in the table is undefined behaviour, so the literals in the filter
// functions and in the condition tables must change together.
template<class T>
QList<T> filterBy(const QList<ConditionRule<T>> &rules, QLatin1StringView path, const QList<T> &rows,
    const QStringList &selected)
{
    for (const ConditionRule<T> &rule : rules)
        if (rule.path == path) return keepSelected(rows, selected, rule.field);
    Q_UNREACHABLE();
}

} // namespace

// Form C gives a letter typed as one character and the same letter typed as base plus accent one
// key. Code points order differently from QString's UTF-16 units: U+1F600 is stored with the
// leading surrogate D83D, which is below U+FF5E as a unit, but its code point is above it.
SortKey textKey(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C).toUcs4();
}

bool sameText(const QString &left, const QString &right)
{
    // Plain equality comes first, so identical strings are not normalized; only differing ones pay
    // for the two conversions.
    return left == right
        || left.normalized(QString::NormalizationForm_C) == right.normalized(QString::NormalizationForm_C);
}

// Ranks follow the listed order instead of the text, with 99 keeping "已取消" behind the others. A
// status that is not listed, the empty one included, gets 0 and so comes before "待采购" in an
// ascending sort.
int reportStatusRank(const QString &status)
{
    static const QList<std::pair<QString, int>> ranks {
        {u"待采购"_s, 1}, {u"待发货"_s, 2}, {u"已发货"_s, 3}, {u"已完成"_s, 4}, {u"已取消"_s, 99}};
    for (const auto &[text, rank] : ranks)
        if (sameText(status, text)) return rank;
    return 0;
}

// Strictly less, so two items of equal rank precede each other in neither direction, as a sort
// comparator requires. "待发货" (2) precedes "已完成" (4), but not the other way round.
bool precedesByStatusRank(const OrderLineItem &a, const OrderLineItem &b)
{
    return reportStatusRank(a.status) < reportStatusRank(b.status);
}

// ---- sort keys ------------------------------------------------------------------------------------

const QList<SortRule<OrderLineItem>> &lineItemSortRules()
{
    // The status key is the rank from reportStatusRank, not the text; the other text fields go
    // through textKey. The paths are matched exactly by the sort functions below, including the
    // spelling of "purchaseScource", so a path changed here must be changed there as well.
    static const QList<SortRule<OrderLineItem>> rules {
        {"timeStamp"_L1, up, [](const OrderLineItem &i) { return SortKey(i.timeStamp); }},
        {"status"_L1, up, [](const OrderLineItem &i) { return SortKey(qint64(reportStatusRank(i.status))); }},
        {"unitPrice"_L1, up, [](const OrderLineItem &i) { return SortKey(i.unitPrice); }},
        {"sizeType"_L1, up, [](const OrderLineItem &i) { return textKey(i.sizeType); }},
        {"brand"_L1, up, [](const OrderLineItem &i) { return textKey(i.brand); }},
        {"purchaseScource"_L1, up, [](const OrderLineItem &i) { return textKey(i.purchaseScource); }},
    };
    return rules;
}

const QList<SortRule<Order>> &orderSortRules()
{
    // Both payment keys run downwards, so the text with the higher code points comes first. The
    // direction is part of the rule; the sort functions only name the path.
    static const QList<SortRule<Order>> rules {
        {"paymentMethod"_L1, down, [](const Order &o) { return textKey(o.paymentMethod); }},
        {"paymentStatus"_L1, down, [](const Order &o) { return textKey(o.paymentStatus); }},
    };
    return rules;
}

const QList<SortRule<Shipping>> &shipmentSortRules()
{
    // Shipment status is sorted as text by code point, unlike line item status, which goes by
    // rank.
    static const QList<SortRule<Shipping>> rules {
        {"shippingDate"_L1, up, [](const Shipping &s) { return SortKey(s.shippingDate); }},
        {"status"_L1, up, [](const Shipping &s) { return textKey(s.status); }},
        {"shippingCost"_L1, up, [](const Shipping &s) { return SortKey(s.shippingCost); }},
    };
    return rules;
}

const QList<SortRule<Product>> &productSortRules()
{
    static const QList<SortRule<Product>> rules {
        {"summary.stockValue"_L1, up, [](const Product &p) { return SortKey(p.summary.stockValue); }},
        {"meta.brandName"_L1, up, [](const Product &p) { return textKey(p.meta.brandName); }},
        {"summary.totalQty"_L1, up, [](const Product &p) { return SortKey(p.summary.totalQty); }},
    };
    return rules;
}

const QList<SortRule<Transaction>> &transactionSortRules()
{
    static const QList<SortRule<Transaction>> rules {
        {"timestamp"_L1, up, [](const Transaction &t) { return SortKey(t.timestamp); }},
        {"amount"_L1, up, [](const Transaction &t) { return SortKey(t.amount); }},
        {"category"_L1, up, [](const Transaction &t) { return textKey(t.category); }},
    };
    return rules;
}

// clang-format off
void sortLineItemsByTimeStamp(QList<OrderLineItem> &l) { stableSortBy(l, ruleOf(lineItemSortRules(), "timeStamp"_L1)); }
// The sort is stable, so items of equal rank keep the order they came in. The order report
// delivers its items sorted by time stamp first.
void sortLineItemsByStatusRank(QList<OrderLineItem> &l) { stableSortBy(l, ruleOf(lineItemSortRules(), "status"_L1)); }
void sortLineItemsByUnitPrice(QList<OrderLineItem> &l) { stableSortBy(l, ruleOf(lineItemSortRules(), "unitPrice"_L1)); }
void sortLineItemsBySizeType(QList<OrderLineItem> &l) { stableSortBy(l, ruleOf(lineItemSortRules(), "sizeType"_L1)); }
void sortLineItemsByBrand(QList<OrderLineItem> &l) { stableSortBy(l, ruleOf(lineItemSortRules(), "brand"_L1)); }
void sortLineItemsByPurchaseSource(QList<OrderLineItem> &l) { stableSortBy(l, ruleOf(lineItemSortRules(), "purchaseScource"_L1)); }
void sortOrdersByPaymentMethodDescending(QList<Order> &l) { stableSortBy(l, ruleOf(orderSortRules(), "paymentMethod"_L1)); }
void sortOrdersByPaymentStatusDescending(QList<Order> &l) { stableSortBy(l, ruleOf(orderSortRules(), "paymentStatus"_L1)); }
void sortShipmentsByShippingDate(QList<Shipping> &l) { stableSortBy(l, ruleOf(shipmentSortRules(), "shippingDate"_L1)); }
void sortShipmentsByStatus(QList<Shipping> &l) { stableSortBy(l, ruleOf(shipmentSortRules(), "status"_L1)); }
void sortShipmentsByShippingCost(QList<Shipping> &l) { stableSortBy(l, ruleOf(shipmentSortRules(), "shippingCost"_L1)); }
void sortProductsByStockValue(QList<Product> &l) { stableSortBy(l, ruleOf(productSortRules(), "summary.stockValue"_L1)); }
void sortProductsByBrandName(QList<Product> &l) { stableSortBy(l, ruleOf(productSortRules(), "meta.brandName"_L1)); }
void sortProductsByTotalQty(QList<Product> &l) { stableSortBy(l, ruleOf(productSortRules(), "summary.totalQty"_L1)); }
// This path is all lower case, while the line item one is "timeStamp". The comparison is case
// sensitive, so the two can't be swapped.
void sortTransactionsByTimestamp(QList<Transaction> &l) { stableSortBy(l, ruleOf(transactionSortRules(), "timestamp"_L1)); }
void sortTransactionsByAmount(QList<Transaction> &l) { stableSortBy(l, ruleOf(transactionSortRules(), "amount"_L1)); }
void sortTransactionsByCategory(QList<Transaction> &l) { stableSortBy(l, ruleOf(transactionSortRules(), "category"_L1)); }
// clang-format on

QList<OrderLineItem> lineItemsFollowingOrders(const QList<Order> &orders, const QList<OrderLineItem> &items)
{
    // Groups the items by order id, each group in incoming order, then lays the groups out in the
    // sequence of the orders. Orders B, A with items a1, b1, a2 give b1, a1, a2.
    QHash<QString, QList<OrderLineItem>> byOrder;
    for (const OrderLineItem &item : items)
        byOrder[item.bindOrder.normalized(QString::NormalizationForm_C)].append(item);
    QList<OrderLineItem> result;
    result.reserve(items.size());
    // take() empties the group as it is used, so an order id that occurs twice doesn't repeat its
    // items. An order without items adds an empty list, and items whose order is not in the list
    // are left out of the result.
    for (const Order &order : orders)
        result.append(byOrder.take(order.id.normalized(QString::NormalizationForm_C)));
    return result;
}

namespace {

using RT = ReportType;
using ST = ReportSortType;

// One cell of the type and sort key grid. The sort is a plain function pointer, so the lambdas in
// the table can't capture anything and work only on the records passed in.
struct OrderingRow {
    ReportType type;
    ReportSortType sort;
    void (*apply)(RelateRecords &);
};

// Payment fields belong to the order, not to the line item, so the orders are sorted first and the
// items then regrouped to follow them. Swapping the two steps would line the items up with the old
// sequence of orders.
void byPayment(RelateRecords &r, void (*sort)(QList<Order> &))
{
    sort(r.orderList);
    r.LineItemList = lineItemsFollowingOrders(r.orderList, r.LineItemList);
}

// Cells not listed leave the report's lists as delivered.
const OrderingRow kOrdering[] = {
    {RT::order, ST::time, [](RelateRecords &r) { sortLineItemsByTimeStamp(r.LineItemList); }},
    {RT::order, ST::status, [](RelateRecords &r) { sortLineItemsByStatusRank(r.LineItemList); }},
    {RT::order, ST::paymentType, [](RelateRecords &r) { byPayment(r, sortOrdersByPaymentMethodDescending); }},
    {RT::order, ST::amount, [](RelateRecords &r) { sortLineItemsByUnitPrice(r.LineItemList); }},
    {RT::order, ST::category, [](RelateRecords &r) { sortLineItemsBySizeType(r.LineItemList); }},
    {RT::order, ST::brand, [](RelateRecords &r) { sortLineItemsByBrand(r.LineItemList); }},
    {RT::order, ST::source, [](RelateRecords &r) { sortLineItemsByPurchaseSource(r.LineItemList); }},
    {RT::order, ST::payment, [](RelateRecords &r) { byPayment(r, sortOrdersByPaymentStatusDescending); }},
    {RT::shipping, ST::time, [](RelateRecords &r) { sortShipmentsByShippingDate(r.shippingList); }},
    {RT::shipping, ST::status, [](RelateRecords &r) { sortShipmentsByStatus(r.shippingList); }},
    {RT::shipping, ST::amount, [](RelateRecords &r) { sortShipmentsByShippingCost(r.shippingList); }},
    {RT::stock, ST::amount, [](RelateRecords &r) { sortProductsByStockValue(r.productList); }},
    {RT::stock, ST::brand, [](RelateRecords &r) { sortProductsByBrandName(r.productList); }},
    {RT::stock, ST::qty, [](RelateRecords &r) { sortProductsByTotalQty(r.productList); }},
    {RT::transaction, ST::time, [](RelateRecords &r) { sortTransactionsByTimestamp(r.transactionList); }},
    {RT::transaction, ST::amount, [](RelateRecords &r) { sortTransactionsByAmount(r.transactionList); }},
    {RT::transaction, ST::category, [](RelateRecords &r) { sortTransactionsByCategory(r.transactionList); }},
};

} // namespace

// At most one row applies, and the loop ends with it. Stock with the time key has no row, for
// example, so its products stay in the order they were read.
void applyReportOrdering(const ReportFilter &filter, RelateRecords &records)
{
    for (const OrderingRow &row : kOrdering)
        if (row.type == filter.type && row.sort == filter.sort) return row.apply(records);
}

// ---- row conditions -------------------------------------------------------------------------------

const QList<ConditionRule<OrderLineItem>> &lineItemConditions()
{
    // Each rule ties a list of the filter to the field it is checked against: the member pointer
    // serves the report filter that walks the table, the path serves the single-condition filters.
    static const QList<ConditionRule<OrderLineItem>> rules {
        {&ReportSubFilter::status, "status"_L1, [](const OrderLineItem &i) { return i.status; }},
        {&ReportSubFilter::category, "sizeType"_L1, [](const OrderLineItem &i) { return i.sizeType; }},
        {&ReportSubFilter::source, "purchaseScource"_L1,
            [](const OrderLineItem &i) { return i.purchaseScource; }},
        {&ReportSubFilter::brand, "brand"_L1, [](const OrderLineItem &i) { return i.brand; }},
    };
    return rules;
}

const QList<ConditionRule<Order>> &orderConditions()
{
    // These conditions need the order itself, so they can be checked only once the orders of the
    // chosen items have been read.
    static const QList<ConditionRule<Order>> rules {
        {&ReportSubFilter::paymentType, "paymentMethod"_L1, [](const Order &o) { return o.paymentMethod; }},
        {&ReportSubFilter::ispay, "paymentStatus"_L1, [](const Order &o) { return o.paymentStatus; }},
    };
    return rules;
}

const QList<ConditionRule<Product>> &productConditions()
{
    // The sequence matters here, because filterStockReportProducts uses the first rule whose list
    // holds values. It is the same as the sequence in which stockReport narrows its query:
    // category, brand, season.
    static const QList<ConditionRule<Product>> rules {
        {&ReportSubFilter::category, "meta.category"_L1, [](const Product &p) { return p.meta.category; }},
        {&ReportSubFilter::brand, "meta.brandName"_L1, [](const Product &p) { return p.meta.brandName; }},
        {&ReportSubFilter::season, "meta.season"_L1, [](const Product &p) { return p.meta.season; }},
    };
    return rules;
}

// clang-format off
QList<OrderLineItem> filterLineItemsByStatus(const QList<OrderLineItem> &r, const QStringList &s) { return filterBy(lineItemConditions(), "status"_L1, r, s); }
QList<OrderLineItem> filterLineItemsBySizeType(const QList<OrderLineItem> &r, const QStringList &s) { return filterBy(lineItemConditions(), "sizeType"_L1, r, s); }
QList<OrderLineItem> filterLineItemsByPurchaseSource(const QList<OrderLineItem> &r, const QStringList &s) { return filterBy(lineItemConditions(), "purchaseScource"_L1, r, s); }
QList<OrderLineItem> filterLineItemsByBrand(const QList<OrderLineItem> &r, const QStringList &s) { return filterBy(lineItemConditions(), "brand"_L1, r, s); }
QList<Order> filterOrdersByPaymentMethod(const QList<Order> &r, const QStringList &s) { return filterBy(orderConditions(), "paymentMethod"_L1, r, s); }
QList<Order> filterOrdersByPaymentStatus(const QList<Order> &r, const QStringList &s) { return filterBy(orderConditions(), "paymentStatus"_L1, r, s); }
QList<Product> filterProductsByCategory(const QList<Product> &r, const QStringList &s) { return filterBy(productConditions(), "meta.category"_L1, r, s); }
QList<Product> filterProductsByBrandName(const QList<Product> &r, const QStringList &s) { return filterBy(productConditions(), "meta.brandName"_L1, r, s); }
QList<Product> filterProductsBySeason(const QList<Product> &r, const QStringList &s) { return filterBy(productConditions(), "meta.season"_L1, r, s); }
// Works without a condition table: the field is read by a lambda, which the unary plus turns into
// a plain function pointer. The list is taken by value, so a caller that moves it in avoids a
// copy.
QList<Transaction> filterTransactionsByCategory(QList<Transaction> r, const QStringList &s) { return keepSelected(std::move(r), s, +[](const Transaction &t) { return t.category; }); }
// clang-format on

QList<OrderLineItem> keepLineItemsOfOrders(QList<OrderLineItem> items, const QList<Order> &orders)
{
    QStringList ids;
    // An order without an id is skipped; otherwise its empty id would select the items that are
    // bound to no order.
    for (const Order &order : orders)
        if (!order.id.isEmpty()) ids.append(order.id);
    // No usable order means no items. This is settled here so that keepSelected is not called with
    // an empty selection.
    if (ids.isEmpty()) return {};
    return keepSelected(
        std::move(items), ids, +[](const OrderLineItem &i) { return i.bindOrder; });
}

// The kItemFeesCarrier choice accepts any shipment, even one without tracking entries. Otherwise
// one entry with a passing carrier is enough, and a shipment without entries fails. An empty
// source matches nothing here, so the caller has to handle the case of no condition.
bool shipmentMatchesCarrier(const Shipping &shipping, const QStringList &source)
{
    if (source.contains(kItemFeesCarrier)) return true;
    for (const ShipmentTracking &entry : shipping.tracking)
        if (!source.isEmpty() && carrierPasses(source, entry.logisiticProvider)) return true;
    return false;
}

QList<Shipping> filterShipmentsByCarrier(QList<Shipping> shipments, const QStringList &source)
{
    // An empty source means no carrier condition and leaves the list whole; without this check
    // every shipment would be removed, since shipmentMatchesCarrier is false for it.
    if (!source.isEmpty())
        shipments.removeIf([&](const Shipping &shipping) { return !shipmentMatchesCarrier(shipping, source); });
    return shipments;
}

// The conditions add up: each pass works on what the one before left, so an item has to satisfy
// them all. The list that already narrowed the query is checked again, which does no harm.
QList<OrderLineItem> filterOrderReportLineItems(QList<OrderLineItem> items, const ReportFilter &filter)
{
    QList<OrderLineItem> kept = std::move(items);
    for (const ConditionRule<OrderLineItem> &rule : lineItemConditions())
        kept = keepSelected(std::move(kept), filter.subFilter.*rule.list, rule.field);
    return kept;
}

OrdersAndItems filterOrderReportOrders(
    QList<Order> orders, QList<OrderLineItem> items, const ReportFilter &filter)
{
    QList<Order> kept = std::move(orders);
    // Payment conditions cut the orders first, and the items are then reduced to those of the
    // orders left. An item whose order was not found or did not decode goes too, even when no
    // payment condition is set.
    for (const ConditionRule<Order> &rule : orderConditions())
        kept = keepSelected(std::move(kept), filter.subFilter.*rule.list, rule.field);
    // This has to read the kept orders before the return statement moves them away.
    QList<OrderLineItem> keptItems = keepLineItemsOfOrders(std::move(items), kept);
    return {std::move(kept), std::move(keptItems)};
}

QList<Product> filterStockReportProducts(QList<Product> products, const ReportFilter &filter)
{
    // One condition only: the first that holds values.
    for (const ConditionRule<Product> &rule : productConditions()) {
        // With both a category and a brand chosen, only the category is applied. The status list
        // is not looked at here: stockReport turns it into a query condition on isActive.
        const QStringList &selected = filter.subFilter.*rule.list;
        if (!selected.isEmpty()) return keepSelected(std::move(products), selected, rule.field);
    }
    return products;
}

} // namespace reports
