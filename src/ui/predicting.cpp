#include "ui/predicting.h"

namespace ui {

namespace {

QString capitalFirst(const QString &text)
{
    if (text.isEmpty()) return text;
    return text.left(1).toUpper() + text.mid(1);
}

bool matches(const QString &candidate, const QString &input, const QStringList &words)
{
    if (words.size() > 1) {
        for (const QString &word : words) {
            if (candidate.contains(word) || candidate.contains(capitalFirst(word))) return true;
        }
        return false;
    }
    return candidate.contains(input) || candidate.contains(capitalFirst(input))
        || candidate.toUpper().contains(input.toUpper());
}

} // namespace

QStringList predictValues(const QStringList &candidates, const QString &input)
{
    QStringList predicted;
    if (input.isEmpty()) return predicted;
    const QStringList words = input.split(u' ', Qt::SkipEmptyParts);
    for (const QString &candidate : candidates) {
        if (matches(candidate, input, words) && !predicted.contains(candidate)) predicted.append(candidate);
    }
    return predicted;
}

} // namespace ui
