#pragma once

#include "model/decimal.h"

#include <QString>
#include <QStringView>
#include <optional>

// Amounts as the program shows and reads them: plain decimal text, "." as the point, no grouping,
// whatever the user's language and region.

// Plain text after rounding to `places`, halves away from zero, without padding:
// 725.456 at 2 places is "725.46", 12.5 stays "12.5", -0.5 at 0 places is "-1".
QString plainAmountText(const Decimal &amount, int places);

// Text typed by the user or kept as text (an exchange rate); blanks around it are ignored.
// No value when the text does not read as a number.
std::optional<Decimal> decimalFromText(QStringView text);
// As above, with the value the caller uses for text that is no number (0 for rates, for example).
Decimal decimalFromText(QStringView text, const Decimal &fallback);

// A typed money amount rounded to `places` (2 for most amounts); no value for text that is no number.
std::optional<Decimal> typedAmount(QStringView text, int places = 2);
