/*
 * Turns amounts into text and text into amounts. The currency texts pass through moneyText() and
 * moneyAmountText() to shownAmount(), so they share one rounding step. In the other direction,
 * text is trimmed and parsed before typedAmount() rounds it.
 */
#include "model/moneyformat.h"

#include <algorithm>

QString plainAmountText(const Decimal &amount, int places)
{
    return amount.rounded(places).toString();
}

Decimal shownAmount(const Decimal &amount, qint64 precision)
{
    // Clamped as a 64-bit value before narrowing: 4294967298 becomes 30, where a bare int
    // conversion would wrap to 2.
    return amount.rounded(int(std::clamp<qint64>(precision, 0, 30)));
}

QString moneyAmountText(const Decimal &amount, qint64 precision)
{
    return shownAmount(amount, precision).toString();
}

QString moneyText(const QString &symbol, const Decimal &amount, qint64 precision)
{
    return symbol + moneyAmountText(amount, precision);
}

QString balanceText(const AppCurrency &currency, const Decimal &amount)
{
    return moneyText(currency.balance, amount, currency.percition);
}

QString purchaseText(const AppCurrency &currency, const Decimal &amount)
{
    return moneyText(currency.purchase, amount, currency.percition);
}

std::optional<Decimal> decimalFromText(QStringView text)
{
    return Decimal::fromString(text.trimmed());
}

Decimal decimalFromText(QStringView text, const Decimal &fallback)
{
    return decimalFromText(text).value_or(fallback);
}

std::optional<Decimal> typedAmount(QStringView text, int places)
{
    const auto value = decimalFromText(text);
    if (!value) return std::nullopt;
    return value->rounded(places);
}
