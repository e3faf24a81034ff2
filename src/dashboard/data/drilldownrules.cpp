#include "dashboard/data/drilldownrules.h"

QString amountText(const QString &symbol, const Decimal &amount)
{
    return symbol + amount.toString();
}

QList<SpecCell> lineItemSpec(const QList<OrderLineItem> &items, const AppCurrency &currency, qint64 days)
{
    Decimal cost;
    Decimal sale;
    for (const OrderLineItem &item : items) {
        const Decimal pieces(item.qty);
        cost += item.unitCost * pieces;
        sale += item.unitPrice * pieces;
    }
    return {{QStringLiteral("成本"), amountText(currency.purchase, cost.rounded(2))},
        {QStringLiteral("售额"), amountText(currency.balance, sale)},
        {QStringLiteral("追踪超过"), QString::number(days) + QStringLiteral("天")}};
}

QList<SpecCell> shippingSpec(const QList<Shipping> &shipments, const QString &symbol)
{
    Decimal freight;
    Decimal allocated;
    for (const Shipping &shipping : shipments) {
        freight += shipping.shippingCost;
        for (const Manifest &manifest : shipping.manifest)
            allocated += manifest.shippingCost;
    }
    return {{QStringLiteral("前序总额"), amountText(symbol, freight)},
        {QStringLiteral("已分配"), amountText(symbol, allocated)},
        {QStringLiteral("待分配"), amountText(symbol, freight - allocated)}};
}

QList<SpecCell> mvcSpec(const Decimal &monthTotal, const Decimal &topSum, const QString &symbol)
{
    return {{QStringLiteral("上月总销"), amountText(symbol, monthTotal)},
        {QStringLiteral("Top10 贡献总额"), amountText(symbol, topSum)}};
}

QList<SpecCell> depositSpec(const DepositPool &pool, const QString &symbol)
{
    return {{QStringLiteral("储值池"), amountText(symbol, pool.cash)},
        {QStringLiteral("赠金池"), amountText(symbol, pool.storeCredit)},
        {QStringLiteral("客户"), QString::number(pool.cashClients)}};
}

Decimal unapportionedFreight(const Shipping &shipping)
{
    Decimal allocated;
    for (const Manifest &manifest : shipping.manifest)
        allocated += manifest.shippingCost;
    return shipping.shippingCost - allocated;
}

qint64 elapsedDays(qint64 timeStamp, qint64 now)
{
    return (now - timeStamp) / 86400;
}
