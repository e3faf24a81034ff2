/*
 * Reduces a list of monthly summaries to the two months the tiles compare, each found by its key.
 */
#include "dashboard/data/overviewrules.h"

#include "finance/data/financerules.h"
#include "model/fiscalmonth.h"

MonthlyFisycalSummary summaryOfMonth(const QList<MonthlyFisycalSummary> &months, const QString &fiscalMonth)
{
    for (const MonthlyFisycalSummary &month : months) {
        // Should a month be listed twice, its first entry counts.
        if (month.fisycalMonth == fiscalMonth) return month;
    }
    MonthlyFisycalSummary none;
    none.fisycalMonth = fiscalMonth;
    return none;
}

OverviewTiles overviewTiles(const QList<MonthlyFisycalSummary> &months, const QString &currentMonth)
{
    const FinanceFigures current = financeFigures(summaryOfMonth(months, currentMonth));
    // Found by its key, not its place in the list, so a gap before the current month gives zeros.
    const FinanceFigures previous
        = financeFigures(summaryOfMonth(months, shiftFiscalMonth(MonthDirection::back, currentMonth)));
    return {current.totalIn, current.profit, previous.totalIn, previous.profit};
}

QString overviewAmountText(const Decimal &amount, qint64 precision)
{
    return financeAmountText(amount, precision, QString());
}
