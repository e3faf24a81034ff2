#pragma once

#include <QString>

namespace ui {

// The year text one year back (delta -1) or forward (+1), as plain decimal text. A year that is not a
// decimal number is returned unchanged.
QString stepYear(const QString &year, int delta);

enum class MonthDirection { back, forward };

// The fiscal month "yyyyMM" one month back or forward: year from the first four characters, month
// from the last two, each counting as 0 when it is not a decimal number.
QString shiftFiscalMonth(MonthDirection direction, const QString &fiscalMonth);

// "yyyy/MM" from the first four and the last two characters, whatever the length.
QString fiscalMonthDisplay(const QString &fiscalMonth);

} // namespace ui
