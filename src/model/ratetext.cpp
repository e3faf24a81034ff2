/*
 * Reads a rate from the front of a text, passing only the matched characters to Decimal.
 */
#include "model/ratetext.h"

#include <QRegularExpression>

std::optional<Decimal> leadingRate(QStringView text)
{
    // At least one digit is required, so "+" fails; "7,85" yields 7.
    static const QRegularExpression number(QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)"));
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    const QRegularExpressionMatch match = number.match(text.mid(start).toString());
    if (!match.hasMatch()) return std::nullopt;
    return Decimal::fromString(match.capturedView());
}

Decimal rateOrZero(QStringView text)
{
    return leadingRate(text).value_or(Decimal());
}
