/*
 * Builds the label and value cells of the drill-down headers and the amounts of single rows. Sums
 * are carried as Decimal and become text only at the end, so rounding does not build up from item
 * to item. Nothing here keeps state: the currency, the threshold and the clock come in as
 * arguments.
 */
#include "dashboard/data/drilldownrules.h"

#include "model/moneyformat.h"

QList<SpecCell> lineItemSpec(const QList<OrderLineItem> &items, const AppCurrency &currency, qint64 days)
{
    Decimal cost;
    Decimal sale;
    for (const OrderLineItem &item : items) {
        // The quantity multiplies both prices: 3 pieces at 12.50 add 37.50, not 12.50.
        const Decimal pieces(item.qty);
        cost += item.unitCost * pieces;
        sale += item.unitPrice * pieces;
    }
    return {{QStringLiteral("成本"), purchaseText(currency, cost)},
        {QStringLiteral("售额"), balanceText(currency, sale)},
        {QStringLiteral("追踪超过"), QString::number(days) + QStringLiteral("天")}};
}

// Uses the same products as lineItemSpec(), rounded per row, so the displayed rows can differ from
// the header by rounding.
LineItemRowAmounts lineItemRowAmounts(const OrderLineItem &item, const AppCurrency &currency)
{
    const Decimal pieces(item.qty);
    return {currency.purchase + u' ' + moneyAmountText(item.unitCost * pieces, currency.percition),
        currency.balance + u' ' + moneyAmountText(item.unitPrice * pieces, currency.percition),
        QStringLiteral("×") + QString::number(item.qty)};
}

QList<SpecCell> shippingSpec(const QList<Shipping> &shipments, const AppCurrency &currency)
{
    Decimal freight;
    Decimal allocated;
    for (const Shipping &shipping : shipments) {
        freight += shipping.shippingCost;
        for (const Manifest &manifest : shipping.manifest)
            allocated += manifest.shippingCost;
    }
    // The third cell is taken from the unrounded sums. Freight of 100 with manifests carrying 60
    // and 50 leaves -10, shown as it is and not cut to 0.
    return {{QStringLiteral("前序总额"), balanceText(currency, freight)},
        {QStringLiteral("已分配"), balanceText(currency, allocated)},
        {QStringLiteral("待分配"), balanceText(currency, freight - allocated)}};
}

QList<SpecCell> mvcSpec(const Decimal &monthTotal, const Decimal &topSum, const AppCurrency &currency)
{
    return {{QStringLiteral("上月总销"), balanceText(currency, monthTotal)},
        {QStringLiteral("Top10 贡献总额"), balanceText(currency, topSum)}};
}

QList<SpecCell> depositSpec(const DepositPool &pool, const AppCurrency &currency)
{
    return {{QStringLiteral("储值池"), balanceText(currency, pool.cash)},
        {QStringLiteral("赠金池"), balanceText(currency, pool.storeCredit)},
        {QStringLiteral("客户"), QString::number(pool.cashClients)}};
}

// The same difference as in shippingSpec(), for one shipment; without manifests it is the whole
// freight.
Decimal unapportionedFreight(const Shipping &shipping)
{
    Decimal allocated;
    for (const Manifest &manifest : shipping.manifest)
        allocated += manifest.shippingCost;
    return shipping.shippingCost - allocated;
}

qint64 elapsedDays(qint64 timeStamp, qint64 now)
{
    // Both times are in seconds. Division drops toward zero: 90000 seconds give 1 day, and a stamp
    // one hour ahead of now gives 0, not -1.
    return (now - timeStamp) / 86400;
}
