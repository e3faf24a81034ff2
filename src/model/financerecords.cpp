#include "model/financerecords.h"

#include <QJsonValue>

namespace {

// A year counts only when every figure in it is a map of numbers.
bool wellFormedYear(const QJsonObject &year)
{
    for (auto figure = year.constBegin(); figure != year.constEnd(); ++figure) {
        if (!figure->isObject()) return false;
        const QJsonObject months = figure->toObject();
        for (auto month = months.constBegin(); month != months.constEnd(); ++month) {
            if (!month->isDouble()) return false;
        }
    }
    return true;
}

Decimal figure(const QJsonObject &year, QLatin1StringView key, const QString &month)
{
    const QJsonValue value = year.value(key).toObject().value(month);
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
    const QJsonValue yearValue = aggregate.value(fiscalMonth.left(4));
    if (!yearValue.isObject()) return summary;
    const QJsonObject year = yearValue.toObject();
    if (!wellFormedYear(year)) return summary;
    const QString month = fiscalMonth.right(2);
    summary.orderSale = figure(year, QLatin1StringView("orderSale"), month);
    summary.income = figure(year, QLatin1StringView("income"), month);
    summary.expense = figure(year, QLatin1StringView("expense"), month);
    summary.orderCost = figure(year, QLatin1StringView("orderCost"), month);
    summary.shippingCost = figure(year, QLatin1StringView("shipping"), month);
    summary.purchaseCost = figure(year, QLatin1StringView("purchase"), month);
    summary.stockCost = figure(year, QLatin1StringView("stockCost"), month);
    return summary;
}

VEMOR_INSTANTIATE_CODING(Transaction)
VEMOR_INSTANTIATE_CODING(CurrencyRate)
VEMOR_INSTANTIATE_CODING(QRpayment)
