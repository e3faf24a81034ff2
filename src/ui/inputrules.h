#pragma once

#include "model/decimal.h"

#include <QString>
#include <optional>

namespace ui {

// Waybill tracking: shown for a text holding "SF" (case-sensitive) that is longer than 13 characters
// (as the user sees them), or whenever the provider is exactly "DHL".
bool trackingButtonVisible(const QString &text, const QString &logisticProvider);

// Base-10 signed 64-bit integer: optional leading '+' or '-', then digits only, nothing else.
std::optional<qint64> parseInteger(const QString &text);
// The value a whole-number field commits for its text: empty or unreadable text gives 0.
qint64 integerCommit(const QString &text);

// The money display: "," between groups of three, "." as decimal point, at most two fraction
// digits rounded half to even, no trailing fraction zeros. A not-a-number gives the empty text.
QString formatCurrency(const Decimal &value);
// Reads a money text: digits with at most one '.', at least one digit.
std::optional<Decimal> readCurrency(const QString &text);
// The amount committed for an editing text: read, shown again with at most two fraction digits,
// then rounded to two places halves away from zero; an unreadable text commits 0.
Decimal currencyAmount(const QString &editingText);

struct CurrencyEdit {
    QString editingText;
    Decimal amount;
};
// One change of the money text by the user: only "0123456789." survive; a change that brings a
// second '.' is cut back, and when cutting back cannot leave a single '.', the previous text stays.
CurrencyEdit applyCurrencyEdit(const QString &previousEditingText, const QString &newText);

} // namespace ui
