#include "model/moneyformat.h"

QString plainAmountText(const Decimal &amount, int places)
{
    return amount.rounded(places).toString();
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
