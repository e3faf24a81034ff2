#pragma once

#include "model/decimal.h"
#include "model/teamrecords.h"

#include <QString>
#include <QStringView>
#include <optional>

// Amounts as the program shows and reads them: plain decimal text, "." as the point, no grouping,
// whatever the user's language and region.

// Plain text after rounding to `places`, halves away from zero, without padding:
// 725.456 at 2 places is "725.46", 12.5 stays "12.5", -0.5 at 0 places is "-1".
QString plainAmountText(const Decimal &amount, int places);

// The one rule for every amount a screen or a PDF shows: the currency symbol, then the amount rounded
// once to the team's precision (halves away from zero) as plain text: ("¥", 16360.032, 2) is
// "¥16360.03", ("€", 12.50, 2) is "€12.5", ("¥", -0.5, 0) is "¥-1". A precision below 0 counts as 0,
// one above 30 as 30.
QString moneyText(const QString &symbol, const Decimal &amount, qint64 precision);
// The same in the team's bookkeeping (sales) and purchase currency, at the team's precision.
QString balanceText(const AppCurrency &currency, const Decimal &amount);
QString purchaseText(const AppCurrency &currency, const Decimal &amount);
// The rounded amount without a symbol, for a figure whose currency stands beside it.
QString moneyAmountText(const Decimal &amount, qint64 precision);
// The amount as shown, as a value: what a sum of shown amounts adds.
Decimal shownAmount(const Decimal &amount, qint64 precision);

// Text typed by the user or kept as text (an exchange rate); blanks around it are ignored.
// No value when the text does not read as a number.
std::optional<Decimal> decimalFromText(QStringView text);
// As above, with the value the caller uses for text that is no number (0 for rates, for example).
Decimal decimalFromText(QStringView text, const Decimal &fallback);

// A typed money amount rounded to `places` (2 for most amounts); no value for text that is no number.
std::optional<Decimal> typedAmount(QStringView text, int places = 2);
