#pragma once

#include "model/clientrecords.h"
#include "model/decimal.h"
#include "model/financerecords.h"
#include "model/orderrecords.h"
#include "model/productrecords.h"
#include "model/shippingrecords.h"
#include "model/teamrecords.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The rules of the order page and its line items that need no database or widget: field-level
// saves, rates and costs, the summary panel's words and tints, the money figures, the size choice.

// ---- field-level saves ---------------------------------------------------------------------------
// The top-level fields whose stored form differs between the record as last read and the page's
// working copy: what a save writes.
QJsonObject changedFields(const QJsonObject &base, const QJsonObject &working);
// A newer stored copy under the page's unsaved edits: the fields the page changed keep its values,
// every other field takes the stored one.
QJsonObject mergeStored(const QJsonObject &base, const QJsonObject &working, const QJsonObject &stored);

// ---- rates and costs -----------------------------------------------------------------------------
// A rate the costs may be divided by: the text's leading number when it is above 0.
std::optional<Decimal> usableRate(QStringView text);

// What a new order rate changes: the converted order cost and the unit costs of the line items with
// a locked cost. None when the rate is not usable: nothing is divided, the figures stay.
struct RateChange {
    Decimal calculatedCost;
    // Line items whose unit cost follows the rate, with their new unit cost.
    QList<OrderLineItem> repriced;
};
std::optional<RateChange> rateChange(
    const Order &order, const QList<OrderLineItem> &items, QStringView rate, int precision);

// ---- summary panel -------------------------------------------------------------------------------
// "处理中", "已完成", "已取消" for the stored statuses; any other status is an order not yet stored
// ("新订单").
QString orderStatusWord(const QString &status);
// The elapsed-days text is left out for completed and cancelled orders.
bool showsElapsedDays(const QString &status);
// Named colours of the pickers ("red", "yellow", "blue", "green").
QString paymentStatusTint(const QString &paymentStatus);
QString paymentMethodTint(const QString &paymentMethod);
QString lineItemStatusTint(const QString &status);
// Name, phone, province, city and address joined by "," (empty fields keep their place).
QString shippingAddressLine(const ClientAddress &address);

// The order's state as its QR payments tell it; none when no payment was completed.
enum class QRPaymentState { none, paid, partialpaid, refund };
std::optional<QRPaymentState> derivePaymentState(const QList<QRpayment> &payments, const Decimal &subSale);

// ---- money figures of the line-item panel --------------------------------------------------------
struct OrderFigures {
    Decimal sale;
    Decimal cost;
    Decimal freight;
    Decimal profit;
    bool operator==(const OrderFigures &) const = default;
};
// The sale, the cost converted with the order's rate (convertedCost) and the manifests' freight, each
// rounded once to the team's `precision`, and the profit they leave (orderProfit). None when the order
// has no rate text (the caller tells the user); text that is not a number counts as rate 0.
std::optional<OrderFigures> orderFigures(const Order &order, const QList<Manifest> &manifests, int precision);

// The first manifest that carries the line item, in list order.
std::optional<Manifest> manifestOfLineItem(const QList<Manifest> &manifests, const QString &lineItemId);
// The two lines of a line item's shipment block: "运费:" with the freight at the team's precision,
// "费用:" with the fees as stored.
QStringList shipmentBlockLines(const Manifest &manifest, int precision);
// The tint of a line item's card in the order's list: "green" when done, "red" when cancelled.
QString lineItemCardTint(const QString &status);

// ---- line-item changes ---------------------------------------------------------------------------
// The line item after an edit, with the name of its new brand and its size cleared on a new size
// table. `brandName` finds a brand's name by id; none keeps the edited name.
OrderLineItem settleLineItemEdit(
    const OrderLineItem &before, const OrderLineItem &after, const std::optional<QString> &brandName);
bool changesAmounts(const OrderLineItem &before, const OrderLineItem &after);

// ---- product size choice -------------------------------------------------------------------------
// "M (可用:3)" for each size with stock not below 0, in the product's order.
QStringList sizeOptionTexts(const QList<ProductSize> &sizes);
// The size an option text names (the first with that name); none for any other text.
std::optional<ProductSize> sizeOfOption(const QList<ProductSize> &sizes, const QString &option);
// The sizes as the editor of a stored line item offers them: its own quantity given back to its size.
QList<ProductSize> sizesWithOwnQuantity(const QList<ProductSize> &sizes, const OrderLineItem &item);

// A size chosen, or the rate changed, for a line item taken from stock. Changes the unit cost from
// the locked cost (or locks the size's remaining unit cost), and fills an empty price. An unusable
// rate text becomes "1" first.
struct SizeCostResult {
    OrderLineItem item;
    QString rate;
};
SizeCostResult applySizeCost(const OrderLineItem &item, const QString &rate,
    const QList<ProductSize> &productSizes, const QString &sizeId);
// The quantity capped at the stock still available of the chosen size.
qint64 limitQuantityToStock(const OrderLineItem &item, const QList<ProductSize> &sizes, qint64 quantity);

// ---- quick cost conversions ----------------------------------------------------------------------
// "转€": the unit cost divided by the order's rate; a rate text without a number above 0 divides by 1.
Decimal convertCostByRate(const Decimal &unitCost, QStringView rate, int precision);
// "退税": the unit cost divided by the tax-refund factor of the team's country (1 outside the table).
Decimal deductTaxRefund(const Decimal &unitCost, const QString &country, int precision);
// Both round the quotient to the team's precision and then keep at most two fraction digits, as the
// money formatter writes it; a result that cannot be written becomes 0.
Decimal quickConvertedCost(const Decimal &quotient, int precision);
// The conversion row shows after the cost field was left with a cost above 0, never in China.
bool quickConversionShown(bool showCostProcesser, const QString &teamCountry);
// The divisors of the two quick conversions: the order's usable rate (else 1) and the country's
// tax-refund factor.
Decimal quickRateDivisor(QStringView rate);
Decimal taxRefundDivisor(const QString &country);
// What a quick conversion did, shown under the cost until it is taken back: "已转€：780 ÷ 7.8 → 100".
QString quickConversionNote(
    const QString &button, const Decimal &before, const Decimal &divisor, const Decimal &after);
bool costProcesserAfterFocus(bool focused, const Decimal &unitCost);

// ---- boutique card -------------------------------------------------------------------------------
struct BoutiqueKind {
    QString stamp;
    QString colour;
    QString request;
};
BoutiqueKind boutiqueKind(int tellState);
int nextBoutiqueKind(int tellState, bool forward);
// A file name without "/" and control characters.
QString cleanFileName(const QString &name);
