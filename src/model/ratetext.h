#pragma once

#include "model/decimal.h"

#include <QStringView>
#include <optional>

// An order's rate text as a number: leading blanks skipped, then the longest leading decimal number
// ("7.85abc" reads 7.85). None when the text does not begin with a number (the empty text included).
std::optional<Decimal> leadingRate(QStringView text);
// The same, with 0 for text that does not begin with a number.
Decimal rateOrZero(QStringView text);
