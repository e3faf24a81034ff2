/*
 * Builds one month's summary from the nested yearly aggregate and instantiates the coding of three
 * record types. The month text is split into a year key and a month key, and each figure is then
 * looked up on its own under that year.
 */
#include "model/financerecords.h"

#include <QJsonValue>

namespace {

Decimal figure(const QJsonObject &year, QLatin1StringView key, const QString &month)
{
    const QJsonValue value = year.value(key).toObject().value(month);
    // A missing key or a non-object gives an empty object above, so the lookup ends here as
    // undefined. A number stored as text also reads 0.
    if (!value.isDouble()) return Decimal();
    const std::optional<Decimal> amount = Decimal::fromJson(value);
    if (!amount || amount->isNaN()) return Decimal();
    return amount->rounded(2);
}

} // namespace

MonthlyFisycalSummary summaryFromAggregate(const QJsonObject &aggregate, const QString &fiscalMonth)
{
    MonthlyFisycalSummary summary;
    summary.fisycalMonth = fiscalMonth;
    // "202403" looks up "2024" here and "03" below; a month key written "3" would not match.
    const QJsonValue yearValue = aggregate.value(fiscalMonth.left(4));
    if (!yearValue.isObject()) return summary;
    // A malformed value reads 0 on its own; the other figures of the year still count.
    const QJsonObject year = yearValue.toObject();
    const QString month = fiscalMonth.right(2);
    summary.orderSale = figure(year, QLatin1StringView("orderSale"), month);
    summary.income = figure(year, QLatin1StringView("income"), month);
    summary.expense = figure(year, QLatin1StringView("expense"), month);
    summary.orderCost = figure(year, QLatin1StringView("orderCost"), month);
    // The stored keys "shipping" and "purchase" differ from the field names.
    summary.shippingCost = figure(year, QLatin1StringView("shipping"), month);
    summary.purchaseCost = figure(year, QLatin1StringView("purchase"), month);
    summary.stockCost = figure(year, QLatin1StringView("stockCost"), month);
    return summary;
}

VEMOR_INSTANTIATE_CODING(Transaction)
VEMOR_INSTANTIATE_CODING(CurrencyRate)
VEMOR_INSTANTIATE_CODING(QRpayment)
