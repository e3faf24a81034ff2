#pragma once

#include "model/fiscalmonth.h"

#include <QString>

namespace ui {

// The year text one year back (delta -1) or forward (+1), as plain decimal text. A year that is not a
// decimal number is returned unchanged.
QString stepYear(const QString &year, int delta);

using ::MonthDirection;
using ::shiftFiscalMonth;

// "yyyy/MM" from the first four and the last two characters, whatever the length.
QString fiscalMonthDisplay(const QString &fiscalMonth);

} // namespace ui
