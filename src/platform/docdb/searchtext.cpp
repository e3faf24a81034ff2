/*
 * Turns documents and queries into folded text for comparison and into tokens for a full-text
 * index. On the document side, the output of documentText() has to pass through fold() before it
 * goes to indexTokens() or matches(), which do not fold it themselves; terms() folds the query on
 * its own. Both token builders spell their tokens through the same small helpers, so a change to a
 * spelling alters stored indexes and queries alike. Nothing here keeps state between calls.
 */
#include "platform/docdb/searchtext.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <algorithm>

namespace docdb::searchtext {

namespace {

void appendTexts(const QJsonValue &value, QStringList &out)
{
    if (value.isString()) {
        out.append(value.toString());
    } else if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            if (element.isString()) out.append(element.toString());
        }
    }
}

// The same steps as a lax SQL/JSON path: an array met on the way is entered one level deep.
void collect(const QJsonValue &value, const QStringList &segments, qsizetype at, QStringList &out)
{
    if (at == segments.size()) {
        appendTexts(value, out);
        return;
    }
    if (value.isObject()) {
        collect(value.toObject().value(segments.at(at)), segments, at + 1, out);
    } else if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            // An array directly inside an array is not entered: "size.sku" on {"size": [{"sku":
            // "A"}, [{"sku": "B"}]]} collects only "A".
            if (element.isObject()) collect(element.toObject().value(segments.at(at)), segments, at + 1, out);
        }
    }
}

// Views into the text: a temporary text would leave them dangling.
QList<QStringView> blankSeparated(QString &&) = delete;
QList<QStringView> blankSeparated(const QString &text)
{
    QList<QStringView> runs;
    qsizetype start = -1;
    // Runs one step past the end, so that a run reaching the last character is closed too.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool blank = i == text.size() || text.at(i).isSpace();
        if (blank && start >= 0) {
            runs.append(QStringView(text).mid(start, i - start));
            start = -1;
        } else if (!blank && start < 0) {
            start = i;
        }
    }
    return runs;
}

QByteArray hex(char32_t codePoint)
{
    return QByteArray::number(quint32(codePoint), 16);
}

QByteArray single(char32_t a)
{
    return 'u' + hex(a);
}

QByteArray pair(char32_t a, char32_t b)
{
    // The 'x' keeps the two numbers apart, as they have no fixed width: "ab" gives b61x62.
    return 'b' + hex(a) + 'x' + hex(b);
}

QByteArray scopeToken(const QString &collectionPath)
{
    return 's'
        + QCryptographicHash::hash(collectionPath.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
}

} // namespace

QString documentText(const QJsonObject &document, const QList<FieldPath> &fields)
{
    QStringList parts;
    for (const FieldPath &field : fields)
        collect(document, field.segments(), 0, parts);
    // The line break counts as a blank, so no term and no pair can span two fields.
    return parts.join(u'\n');
}

QString fold(const QString &text)
{
    return text.normalized(QString::NormalizationForm_KC).toCaseFolded();
}

QStringList terms(const QString &query)
{
    // The views point into the folded text, which must outlive the loop.
    const QString folded = fold(query);
    QStringList out;
    for (const QStringView run : blankSeparated(folded))
        out.append(run.toString());
    return out;
}

bool matches(const QString &foldedText, const QStringList &terms)
{
    // An empty list gives true, which is how the empty query matches.
    return std::all_of(terms.cbegin(), terms.cend(),
        [&](const QString &term) { return foldedText.contains(term, Qt::CaseSensitive); });
}

QByteArray indexTokens(const QString &foldedText, const QString &collectionPath)
{
    QList<QByteArray> tokens {scopeToken(collectionPath)};
    for (const QStringView run : blankSeparated(foldedText)) {
        // Code points, not UTF-16 units: a surrogate pair counts as one character.
        const QList<uint> points = run.toUcs4();
        for (qsizetype i = 0; i < points.size(); ++i) {
            tokens.append(single(points.at(i)));
            if (i + 1 < points.size()) tokens.append(pair(points.at(i), points.at(i + 1)));
        }
    }
    // std::unique drops only neighbouring duplicates, hence the sort first.
    std::sort(tokens.begin(), tokens.end());
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    return tokens.join(' ');
}

QByteArray queryTokens(const QStringList &terms, const QString &collectionPath)
{
    QList<QByteArray> tokens {scopeToken(collectionPath)};
    for (const QString &term : terms) {
        const QList<uint> points = term.toUcs4();
        // Longer terms need no single tokens, as their pairs imply the characters: "abc" gives
        // b61x62 and b62x63.
        if (points.size() == 1) tokens.append(single(points.constFirst()));
        for (qsizetype i = 0; i + 1 < points.size(); ++i)
            tokens.append(pair(points.at(i), points.at(i + 1)));
    }
    QList<QByteArray> distinct;
    for (const QByteArray &token : tokens) {
        // Leaving tokens out only lets more candidates through. The scope token comes first, so
        // the cap never drops it. Even all pairs prove no match: "abc cd" has every pair of
        // "abcd".
        if (distinct.size() == MaxQueryTokens) break;
        if (!distinct.contains(token)) distinct.append(token);
    }
    return distinct.join(' ');
}

} // namespace docdb::searchtext
