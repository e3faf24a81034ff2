#pragma once

#include <QString>

enum class MonthDirection { back, forward };

// The fiscal month "yyyyMM" one month back or forward: year from the first four characters, month
// from the last two, each counting as 0 when it is not a decimal number. Only "01" back and "12"
// forward change the year, written from its value; otherwise the year text stays as written and the
// month value gets a "0" in front below 10. Never fails.
QString shiftFiscalMonth(MonthDirection direction, const QString &fiscalMonth);
