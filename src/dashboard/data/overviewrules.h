#pragma once

#include "model/financerecords.h"

#include <QList>
#include <QString>

// The home overview's four tiles: this month's and last month's total in and profit.
struct OverviewTiles {
    Decimal thisMonthIn;
    Decimal thisMonthProfit;
    Decimal lastMonthIn;
    Decimal lastMonthProfit;

    bool operator==(const OverviewTiles &) const = default;
};

// The figures of one month from a list of months, all zero when the list has none for it: a month
// without figures never borrows another month's.
MonthlyFisycalSummary summaryOfMonth(const QList<MonthlyFisycalSummary> &months, const QString &fiscalMonth);
OverviewTiles overviewTiles(const QList<MonthlyFisycalSummary> &months, const QString &currentMonth);

// A table figure: rounded to the team's precision, plain decimal text without a symbol.
QString overviewAmountText(const Decimal &amount, qint64 precision);
