#pragma once

#include <QStringList>

namespace ui {

// The candidates that match the typed text, in candidate order, each once.
// One word (or none): the text as typed, with a capital first letter, or both upper-cased.
// Several words: any word as typed or with a capital first letter (case-sensitive).
QStringList predictValues(const QStringList &candidates, const QString &input);

} // namespace ui
