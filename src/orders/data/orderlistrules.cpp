/*
 * Turns order, line item, client and currency records into the texts, choices and checks of the
 * order list, the line item editor and the new-order form. Everything comes in as arguments and
 * goes out as a return value, apart from assembleOrder, which changes the order and items it is
 * given. A new order takes shape in steps: defaultNewOrder gives it an id and a month, the line
 * item makers copy that id, lineItemProblem looks for gaps, and assembleOrder sets the client,
 * totals and status before it is stored. The list functions share the 全部 entry, which counts as an
 * option and switches brand filtering off.
 */
#include "orders/data/orderlistrules.h"

#include "clients/data/clientrules.h"
#include "model/dates.h"
#include "model/ids.h"
#include "model/moneyformat.h"
#include "orders/data/orderrules.h"

#include <QSet>
#include <algorithm>

QStringList brandPickerOptions(const QList<OrderLineItem> &items)
{
    // Each initial once before sorting: thousands of line items share a few dozen initials.
    QSet<QString> seen;
    QStringList initials;
    for (const OrderLineItem &item : items) {
        // A brand without an initial adds no option; matchesBrand then finds its items under 全部.
        const QString initial = brandInitial(item.brand);
        if (initial.isEmpty() || seen.contains(initial)) continue;
        seen.insert(initial);
        initials.append(initial);
    }
    // Comparing QStrings directly would go by UTF-16 units, where U+1F600 (D83D DE00) sorts before
    // U+FF21. Going by code point puts it after.
    std::sort(initials.begin(), initials.end(),
        [](const QString &a, const QString &b) { return QStringView(a).toUcs4() < QStringView(b).toUcs4(); });
    // Added after the sort, so it stays first whatever its code point is.
    initials.prepend(kAllBrands);
    return initials;
}

bool brandPickerShown(qsizetype optionCount, bool lineItemMode, const QString &filter)
{
    // The count includes 全部, so 3 options mean two different initials.
    if (optionCount < 3) return false;
    if (filter == kItemCompleted || filter == kItemCancelled) return false;
    return lineItemMode || filter != QStringLiteral("所有订单");
}

bool brandPickerIsMenu(qsizetype optionCount)
{
    // 11 options are 全部 and ten initials.
    return optionCount >= 11;
}

bool matchesBrand(const OrderLineItem &item, const QString &filterBrand)
{
    return filterBrand == kAllBrands || brandInitial(item.brand) == filterBrand;
}

QString costSaleTotals(const QList<OrderLineItem> &items, const AppCurrency &currency)
{
    // No rate is applied: cost stays in the purchase currency and sale in the balance currency, so
    // the two sums cannot be subtracted from each other.
    Decimal cost;
    Decimal sale;
    for (const OrderLineItem &item : items) {
        cost += item.unitCost;
        sale += item.unitPrice;
    }
    return QStringLiteral("成本：") + purchaseText(currency, cost) + QStringLiteral(" / 销售：")
        + balanceText(currency, sale);
}

bool totalsRowShown(bool listEmpty, const QString &lineItemFilter)
{
    return !listEmpty && lineItemFilter != kItemCompleted;
}

QString emptyListLabel(const QString &filter)
{
    return filter + QStringLiteral("订单");
}

bool lineItemListBefore(const OrderLineItem &left, const OrderLineItem &right, const QString &lineItemFilter)
{
    // Both comparisons are strict, as std::sort requires: two items with equal keys are not before
    // each other in either direction.
    if (isFinalLineItemStatus(lineItemFilter)) return left.timeStamp > right.timeStamp;
    return left.bindBrand > right.bindBrand;
}

OrderCardTexts orderCardTexts(const Order &order, const AppCurrency &currency)
{
    OrderCardTexts texts;
    texts.topLeft = QStringLiteral("#") + order.orderNumber + u' ' + shortDateString(order.orderDate);
    texts.topRight = QStringLiteral("状态：") + order.paymentStatus + u' ' + orderStatusLabel(order.status);
    // subCost is shown in the purchase currency; calculatedCost and subSale are in the balance
    // currency.
    texts.bottomRight = QStringLiteral("成本：") + purchaseText(currency, order.subCost)
        + QStringLiteral(" / ") + balanceText(currency, order.calculatedCost) + QStringLiteral(" 小计：")
        + balanceText(currency, order.subSale);
    return texts;
}

QString clientLine(const Client *client)
{
    if (!client) return QString();
    return clientrules::cardClientLine(*client);
}

LineItemRowTexts lineItemRowTexts(
    const OrderLineItem &item, const Order *order, const Client *client, const AppCurrency &currency)
{
    LineItemRowTexts texts;
    texts.brand = item.brand.toUpper();
    texts.description = item.description;
    texts.size = item.sizeType + u' ' + item.size;
    texts.cost = (currency.purchase + u' ' + moneyAmountText(item.unitCost, currency.percition)).toUpper();
    texts.price = currency.balance + u' ' + moneyAmountText(item.unitPrice, currency.percition);
    // Number 0 hides only the number; the client's name is still shown.
    texts.clientNumber = client && client->clientId != 0 ? QString::number(client->clientId) : QString();
    texts.clientName = client ? client->name : QStringLiteral("未绑顾客");
    texts.payment = order ? order->paymentStatus : QString();
    texts.paid = order && order->isPaid;
    // Not simply the opposite of paid: without an order both flags are false, so the row is not
    // marked as unpaid.
    texts.tinted = order && !order->isPaid;
    texts.status = item.status;
    texts.date = shortDateString(order ? order->orderDate : 0);
    return texts;
}

QString lineItemCostSummary(
    const OrderLineItem &item, const QString &rate, const Shipping &shipping, int places)
{
    const Decimal quantity(item.qty);
    // Each amount goes through shownAmount before the subtraction, so the profit agrees with the
    // figures shown. With quantity 2, price 100, cost 10, rate 7 and freight 15: sale 200, cost
    // 140, profit 200 - 140 - 15 = 45.
    const Decimal sale = shownAmount(item.unitPrice * quantity, places);
    const Decimal cost = shownAmount(item.unitCost * rateOrZero(rate) * quantity, places);
    Decimal fee;
    // The first manifest of this line item counts; without one the fee stays zero.
    const auto manifest = std::find_if(shipping.manifest.cbegin(), shipping.manifest.cend(),
        [&](const Manifest &entry) { return entry.bindLineItemId == item.id; });
    if (manifest != shipping.manifest.cend())
        fee = shownAmount(manifest->shippingCost + manifest->fees, places);
    const Decimal profit = sale - cost - fee;
    QString text = QStringLiteral("成本: ") + cost.toString() + u' ';
    if (fee > Decimal()) text += QStringLiteral("运费: ") + fee.toString();
    return text + QStringLiteral(" 利润: ") + profit.toString();
}

Order defaultNewOrder(qint64 now)
{
    Order order;
    // The uuid is the order's identity. The number is only the time's digits, so two orders made
    // with the same now share it.
    order.id = newUuidText();
    order.orderNumber = QString::number(now);
    order.status = QStringLiteral("new");
    order.paymentMethod.clear();
    order.paymentStatus = QStringLiteral("未付款");
    order.orderDate = now;
    order.fisycalMonth = fiscalMonthString(now);
    return order;
}

QString defaultRate(const TeamPreference &preference, const QList<CurrencyRate> &quotes)
{
    const AppCurrency &currency = preference.CurrencySymbol;
    if (currency.purchase == currency.balance) return QStringLiteral("1");
    // The quotes are of the purchase currency in yuan.
    const bool quoted = currency.balance == QStringLiteral("¥");
    // A team source that matches none of the quotes falls through to the last used rate. A match
    // of 7.8349 gives "7.83".
    if (quoted && preference.autoInitRate)
        for (const CurrencyRate &quote : quotes)
            if (quote.source_code == *preference.autoInitRate) return quote.hui_sell.rounded(2).toString();
    if (preference.lastUsedRate && !preference.lastUsedRate->isEmpty()) return *preference.lastUsedRate;
    // Between two currencies "1" would make every cost far too low: today's quote, else no rate at
    // all, which the form asks for.
    if (quoted)
        for (const CurrencyRate &quote : quotes)
            if (quote.hui_sell > Decimal()) return quote.hui_sell.rounded(2).toString();
    return QString();
}

OrderLineItem newStockLineItem(const Product &product, const Order &order, const QString &teamId, qint64 now)
{
    // Cost and price are not taken from the product. The month comes from now; writeNewOrder runs
    // settleFiscalMonths over the order and its items before storing them.
    OrderLineItem item;
    item.id = newUuidText();
    item.brand = product.meta.brandName;
    item.description = product.meta.name;
    item.sizeType = product.meta.category;
    item.image = product.meta.image;
    item.qty = 1;
    item.bindOrder = order.id;
    item.bindBrand = product.meta.bindBrand;
    // This link is what isStockItem tests, and uploadNewOrderPictures skips items that have it.
    item.bind.bindProductId = product.id;
    item.status = kToPurchaseFilter;
    item.purchaseScource = QStringLiteral("现货");
    item.purchaseReference = product.meta.sku;
    item.teamId = teamId;
    item.fisycalMonth = fiscalMonthString(now);
    item.timeStamp = now;
    return item;
}

OrderLineItem newCustomLineItem(const Order &order, const QString &teamId, qint64 now)
{
    // Name and brand start empty, so lineItemProblem reports the item until both are filled in.
    // The order must have its month by now, because it is copied.
    OrderLineItem item;
    item.id = newUuidText();
    item.qty = 1;
    item.bindOrder = order.id;
    item.status = kToPurchaseFilter;
    item.teamId = teamId;
    item.fisycalMonth = order.fisycalMonth;
    item.timeStamp = now;
    return item;
}

bool isStockItem(const OrderLineItem &item)
{
    return !item.bind.bindProductId.isEmpty();
}

std::optional<LineItemProblem> lineItemProblem(const QList<OrderLineItem> &items)
{
    // Items are checked in list order, name before brand: a first item without a brand is reported
    // ahead of a second one without a name. An empty list has no problem.
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString position = QString::number(i + 1);
        if (items.at(i).description.isEmpty())
            return LineItemProblem {int(i + 1),
                QStringLiteral("商品“") + position + QStringLiteral("”未填名称"), QStringLiteral("请修改")};
        if (items.at(i).bindBrand.isEmpty())
            return LineItemProblem {int(i + 1),
                QStringLiteral("商品“") + position + QStringLiteral("”未绑定品牌"), QStringLiteral("请修改")};
    }
    return std::nullopt;
}

void assembleOrder(Order &order, QList<OrderLineItem> &items, int precision)
{
    // Overwrites whatever client an item had, so the order and its items cannot name different
    // clients.
    for (OrderLineItem &item : items)
        item.bindContact = order.bindContact;
    const OrderTotals totals = computeOrderTotals(items, rateOrZero(order.rate), precision);
    applyTotals(order, totals);
    order.orderItemCount = totals.itemCount;
    order.bindBrand = orderBrandIds(items);
    // Replaces the "new" status given by defaultNewOrder. Nothing is stored here; that is left to
    // the caller.
    order.status = kOrderActive;
    order.isPaid = isPaidStatus(order.paymentStatus);
}
