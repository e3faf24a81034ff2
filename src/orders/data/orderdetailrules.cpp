/*
 * Works out new values from orders, line items, sizes and payments for the caller to store or
 * show; the arguments stay untouched and edits come back as copies. Where a cost is divided by a
 * rate here, usableRate has accepted that rate or 1 stands in for it. applySizeCost fixes an
 * item's lockCost from the stock's value, and rateChange later derives unitCost from that same
 * lockCost under another rate. The size picker's texts are built and read back by two functions
 * that must agree on their format.
 */
#include "orders/data/orderdetailrules.h"

#include "model/appset.h"
#include "model/coding.h"
#include "model/moneyformat.h"
#include "orders/data/orderrules.h"

// Walks the working copy only, so a key that exists just in the base is not reported. A key the
// base lacks reads as undefined, which differs even from null: base {a:1, b:2} and working {a:1,
// b:3, c:null} give {b:3, c:null}.
QJsonObject changedFields(const QJsonObject &base, const QJsonObject &working)
{
    QJsonObject changed;
    for (auto it = working.begin(); it != working.end(); ++it)
        if (base.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    return changed;
}

// A three-way merge by top-level field: what the user left alone takes the stored value, and what
// both sides changed takes the user's. With base {a:1, b:1}, working {a:2, b:1} and stored {a:5,
// b:7} the result is {a:2, b:7}.
QJsonObject mergeStored(const QJsonObject &base, const QJsonObject &working, const QJsonObject &stored)
{
    QJsonObject merged = stored;
    const QJsonObject edits = changedFields(base, working);
    for (auto it = edits.begin(); it != edits.end(); ++it)
        merged.insert(it.key(), it.value());
    return merged;
}

std::optional<Decimal> usableRate(QStringView text)
{
    const std::optional<Decimal> rate = leadingRate(text);
    // Zero and negative rates are refused along with NaN, so callers can divide by the result.
    if (!rate || rate->isNaN() || *rate <= Decimal()) return std::nullopt;
    return rate;
}

std::optional<RateChange> rateChange(
    const Order &order, const QList<OrderLineItem> &items, QStringView rate, int precision)
{
    const std::optional<Decimal> value = usableRate(rate);
    if (!value) return std::nullopt;
    RateChange change;
    change.calculatedCost = convertedCost(order.subCost, *value, precision);
    for (const OrderLineItem &item : items) {
        // Without a lockCost there is nothing to convert again: the item keeps its unitCost and
        // stays out of the repriced list.
        if (item.bind.lockCost <= Decimal()) continue;
        OrderLineItem repriced = item;
        // Derived from lockCost and not from the old unitCost, so repeated rate changes do not
        // pile up rounding. A lockCost of 100 at rate 8 gives 12.5.
        repriced.unitCost = (item.bind.lockCost / *value).rounded(2);
        change.repriced.append(repriced);
    }
    return change;
}

QString orderStatusWord(const QString &status)
{
    if (status == kOrderActive) return QStringLiteral("处理中");
    if (status == kOrderCompleted) return QStringLiteral("已完成");
    if (status == kOrderCancelled) return QStringLiteral("已取消");
    // "new", a fresh record's "待采购", or anything else no write settled yet: an order still being
    // made is never called cancelled.
    return QStringLiteral("新订单");
}

bool showsElapsedDays(const QString &status)
{
    // An empty or unknown status still counts its days, matching orderStatusWord, which calls it a
    // new order.
    return status != kOrderCompleted && status != kOrderCancelled;
}

QString paymentStatusTint(const QString &paymentStatus)
{
    if (paymentStatus.isEmpty() || paymentStatus == u"已退款") return QStringLiteral("red");
    if (paymentStatus == u"未付款") return QStringLiteral("yellow");
    if (paymentStatus == u"已付定金") return QStringLiteral("blue");
    return QStringLiteral("green");
}

QString paymentMethodTint(const QString &paymentMethod)
{
    return paymentMethod.isEmpty() ? QStringLiteral("red") : QStringLiteral("green");
}

QString lineItemStatusTint(const QString &status)
{
    if (status.isEmpty() || status == kItemCancelled) return QStringLiteral("red");
    if (status == u"待采购") return QStringLiteral("yellow");
    if (status == u"待发货") return QStringLiteral("blue");
    return QStringLiteral("green");
}

QString shippingAddressLine(const ClientAddress &address)
{
    return QStringList {address.name, address.phone, address.province, address.city, address.address}.join(
        u',');
}

// Sums only the entries marked as paid, and gives nothing when there are none, so the caller can
// tell "no payment record" from QRPaymentState::none. The order of the tests decides: with subSale
// 100, paid 100 and refunded 30, the remaining 70 is too little and the refund is not full, so the
// state is partialpaid.
std::optional<QRPaymentState> derivePaymentState(const QList<QRpayment> &payments, const Decimal &subSale)
{
    Decimal paid;
    Decimal refunded;
    bool any = false;
    for (const QRpayment &payment : payments) {
        if (!payment.pay) continue;
        any = true;
        paid += payment.amount;
        refunded += payment.refund;
    }
    if (!any) return std::nullopt;
    // Must come before the comparison with subSale, or an order with a subSale of 0 would count as
    // paid with no money received.
    if (paid.isZero()) return QRPaymentState::none;
    if (paid - refunded >= subSale) return QRPaymentState::paid;
    if (paid == refunded) return QRPaymentState::refund;
    return QRPaymentState::partialpaid;
}

std::optional<OrderFigures> orderFigures(const Order &order, const QList<Manifest> &manifests, int precision)
{
    if (order.rate.isEmpty()) return std::nullopt;
    Decimal freight;
    for (const Manifest &manifest : manifests)
        freight += manifest.shippingCost + manifest.fees;
    const Decimal cost = convertedCost(order.subCost, rateOrZero(order.rate), precision);
    OrderFigures figures;
    figures.sale = shownAmount(order.subSale, precision);
    figures.cost = shownAmount(cost, precision);
    figures.freight = shownAmount(freight, precision);
    // Profit starts from the amounts themselves, not from the shown figures above.
    figures.profit = orderProfit(order.subSale, cost, freight, precision);
    return figures;
}

OrderLineItem settleLineItemEdit(
    const OrderLineItem &before, const OrderLineItem &after, const std::optional<QString> &brandName)
{
    OrderLineItem settled = after;
    // When the brand's name is not given, the text already in the edited item stands.
    if (after.bindBrand != before.bindBrand && brandName) settled.brand = *brandName;
    // A size belongs to its size type, so the old text cannot outlive a change of type.
    if (after.sizeType != before.sizeType) settled.size.clear();
    return settled;
}

bool changesAmounts(const OrderLineItem &before, const OrderLineItem &after)
{
    return before.unitCost != after.unitCost || before.unitPrice != after.unitPrice
        || before.qty != after.qty;
}

namespace {

// sizeOfOption cuts the name off at this same marker; change both together.
QString optionText(const ProductSize &size)
{
    return size.sizeName + QStringLiteral(" (可用:") + QString::number(size.qty - size.sold) + u')';
}

} // namespace

QStringList sizeOptionTexts(const QList<ProductSize> &sizes)
{
    QStringList options;
    // A size with exactly 0 left stays in the list; only an oversold one is dropped.
    for (const ProductSize &size : sizes)
        if (size.qty - size.sold >= 0) options.append(optionText(size));
    return options;
}

std::optional<ProductSize> sizeOfOption(const QList<ProductSize> &sizes, const QString &option)
{
    // The whole text must match, count included, so an option made before the stock changed finds
    // no size.
    if (!sizeOptionTexts(sizes).contains(option)) return std::nullopt;
    // The last marker is the one optionText added, even if the size's name contains the same text.
    const qsizetype cut = option.lastIndexOf(QStringLiteral(" (可用:"));
    const QString name = option.left(cut);
    for (const ProductSize &size : sizes)
        if (size.sizeName == name) return size;
    return std::nullopt;
}

// Gives back what the item itself has taken, so that editing it does not count its own quantity
// against it. With qty 10, sold 8 and an item of 3, sold becomes 5 and 5 can be chosen instead of
// 2.
QList<ProductSize> sizesWithOwnQuantity(const QList<ProductSize> &sizes, const OrderLineItem &item)
{
    QList<ProductSize> given = sizes;
    for (ProductSize &size : given)
        if (size.id == item.bind.bindProductSizeId) {
            size.sold -= item.qty;
            break;
        }
    return given;
}

SizeCostResult applySizeCost(const OrderLineItem &item, const QString &rate,
    const QList<ProductSize> &productSizes, const QString &sizeId)
{
    SizeCostResult result {item, rate};
    std::optional<Decimal> value = usableRate(rate);
    if (!value) {
        // The caller gets the replacement rate back too, so the rate and the cost computed with it
        // stay in step.
        result.rate = QStringLiteral("1");
        value = Decimal(1);
    }
    OrderLineItem &changed = result.item;
    // A cost locked earlier wins over the chosen size: only unitCost is recomputed, and neither
    // lockCost nor unitPrice changes.
    if (changed.bind.lockCost > Decimal()) {
        changed.unitCost = (changed.bind.lockCost / *value).rounded(2);
        return result;
    }
    const auto size = std::find_if(productSizes.begin(), productSizes.end(),
        [&](const ProductSize &candidate) { return candidate.id == sizeId; });
    if (size == productSizes.end()) return result;
    const qint64 onHand = size->qty - size->sold;
    // Nothing on hand would mean dividing by zero, so the cost then stays as it was.
    if (onHand != 0 && changed.bind.lockCost.isZero()) {
        // The average cost of the units left: stockValue 1000 less soldValue 400 over 10 - 4 units
        // gives 100. At rate 8 unitCost becomes 12.5 and lockCost 100, unrounded and before the
        // rate.
        const Decimal remaining = (size->stockValue - size->soldValue) / Decimal(onHand);
        if (remaining > Decimal()) {
            changed.unitCost = (remaining / *value).rounded(2);
            changed.bind.lockCost = remaining;
        }
    }
    // Runs even when no cost could be worked out; a price already entered is kept.
    if (changed.unitPrice.isZero()) changed.unitPrice = size->price;
    return result;
}

qint64 limitQuantityToStock(const OrderLineItem &item, const QList<ProductSize> &sizes, qint64 quantity)
{
    // An item bound to no size has no limit, and neither has one whose size is missing from the
    // list. Otherwise 7 wanted with qty 10 and sold 6 becomes 4.
    if (item.bind.bindProductSizeId.isEmpty()) return quantity;
    for (const ProductSize &size : sizes)
        if (size.id == item.bind.bindProductSizeId) return std::min(quantity, size.qty - size.sold);
    return quantity;
}

std::optional<Manifest> manifestOfLineItem(const QList<Manifest> &manifests, const QString &lineItemId)
{
    for (const Manifest &manifest : manifests)
        if (manifest.bindLineItemId == lineItemId) return manifest;
    return std::nullopt;
}

QStringList shipmentBlockLines(const Manifest &manifest, int precision)
{
    return {QStringLiteral("运费:") + moneyAmountText(manifest.shippingCost, precision),
        QStringLiteral("费用:") + moneyAmountText(manifest.fees, precision)};
}

QString lineItemCardTint(const QString &status)
{
    if (status == kItemCompleted) return QStringLiteral("green");
    if (status == kItemCancelled) return QStringLiteral("red");
    return QString();
}

Decimal quickConvertedCost(const Decimal &quotient, int precision)
{
    if (quotient.isNaN()) return Decimal();
    // Rounding, formatting and reading back makes the cost the very number its text reads as; a
    // text with no leading number gives 0.
    const QString text = AppSet::numberFormatter().format(quotient.rounded(precision));
    return leadingRate(text).value_or(Decimal());
}

Decimal quickRateDivisor(QStringView rate)
{
    // A rate of 0 would leave no cost at all: it divides by 1 like a missing rate.
    return usableRate(rate).value_or(Decimal(1));
}

Decimal taxRefundDivisor(const QString &country)
{
    return AppSet::vatFactorFor(country);
}

Decimal convertCostByRate(const Decimal &unitCost, QStringView rate, int precision)
{
    return quickConvertedCost(unitCost / quickRateDivisor(rate), precision);
}

Decimal deductTaxRefund(const Decimal &unitCost, const QString &country, int precision)
{
    return quickConvertedCost(unitCost / taxRefundDivisor(country), precision);
}

QString quickConversionNote(
    const QString &button, const Decimal &before, const Decimal &divisor, const Decimal &after)
{
    // One arg() call fills all four places in a single pass, so a "%2" inside the button's text
    // would not be replaced.
    return QStringLiteral("已%1：%2 ÷ %3 → %4")
        .arg(button, before.toString(), divisor.toString(), after.toString());
}

bool quickConversionShown(bool showCostProcesser, const QString &teamCountry)
{
    return showCostProcesser && teamCountry != u"China";
}

bool costProcesserAfterFocus(bool focused, const Decimal &unitCost)
{
    // Stays false while the field has the focus, whatever the cost is by then.
    return !focused && unitCost > Decimal();
}

BoutiqueKind boutiqueKind(int tellState)
{
    switch (tellState) {
    case 0:
        return {QStringLiteral("Confirmed"), QStringLiteral("green"),
            QStringLiteral("Please Reserve Above Size ,reply with confirmation For ")};
    case 1:
        return {QStringLiteral("Cancelled"), QStringLiteral("red"),
            QStringLiteral("Please Cancel Previous reservation of Above Size For ")};
    case 2:
        return {QStringLiteral("Inquiry"), QStringLiteral("yellow"),
            QStringLiteral("Please Check Avaliblity, get back with Options For ")};
    case 3:
        return {QString(), QStringLiteral("green"),
            QStringLiteral("Please Check Avaliblity,and get back with Options For ")};
    default:
        return {QString(), QStringLiteral("yellow"), QString()};
    }
}

int nextBoutiqueKind(int tellState, bool forward)
{
    // Adding 3 is one step back modulo 4 without a negative remainder: 0 goes to 3, where (0 - 1)
    // % 4 would give -1.
    return forward ? (tellState + 1) % 4 : (tellState + 3) % 4;
}

QString cleanFileName(const QString &name)
{
    QString clean;
    for (const QChar c : name)
        if (c != u'/' && c != u'\\' && c.category() != QChar::Other_Control) clean.append(c);
    // Separators and control characters are dropped, not replaced: "a/b" becomes "ab", and a name
    // made only of them comes back empty.
    return clean;
}
