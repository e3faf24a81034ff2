/*
 * Holds the rules of the settings pages as functions that take values and return new ones, without
 * reaching a store or a widget. Typed text is trimmed and checked, lists of rates and category
 * keys are filtered or ordered, and logo paths are put together. The last two functions combine a
 * page's unsaved edits with a team that arrived meanwhile, one working on JSON objects and the
 * other applying it to a team.
 */
#include "settings/data/settingsrules.h"

#include "model/coding.h"

#include <algorithm>

namespace settings {

namespace {

// `kept` is a set of characters, not a prefix. Only the ends are cut, so with digits kept "x1a2y"
// becomes "1a2"; text without a kept character becomes empty.
QString trimEnds(const QString &text, const QString &kept)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && !kept.contains(text.at(begin)))
        ++begin;
    while (end > begin && !kept.contains(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

const QString kDigits = QStringLiteral("0123456789");
const QString kBaseKey = QStringLiteral("新分类");

} // namespace

std::optional<qint64> typedClientNumber(const QString &text)
{
    const QString digits = trimEnds(text, kDigits);
    if (digits.isEmpty()) return std::nullopt;
    // Trimming leaves the middle alone, so "12a3" is turned away here. A leading minus has been
    // cut by then: "-5" reads as 5.
    for (const QChar c : digits)
        if (!kDigits.contains(c)) return std::nullopt;
    bool ok = false;
    const qint64 number = digits.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return number;
}

ClientNumberSave clientNumberSave(
    std::optional<qint64> typed, std::optional<qint64> stored, qint64 highestInUse)
{
    // Compared with the stored counter before the numbers in use, so an unchanged counter is
    // skipped and not reported as taken.
    if (!typed || *typed < 2 || typed == stored) return ClientNumberSave::Skip;
    if (*typed <= highestInUse) return ClientNumberSave::BelowInUse;
    return ClientNumberSave::Write;
}

QList<Decimal> ratesToSave(const QList<Decimal> &rates)
{
    if (rates.isEmpty()) return {Decimal(1)};
    QList<Decimal> kept;
    for (const Decimal &rate : rates)
        if (!(rate == Decimal(0))) kept.append(rate);
    return kept;
}

// Compares by value, so removing index 0 from 1, 1.1, 1 leaves 1.1. An index outside the list
// returns it unchanged.
QList<Decimal> removeRatePreset(const QList<Decimal> &rates, qsizetype index)
{
    if (index < 0 || index >= rates.size()) return rates;
    const Decimal gone = rates.at(index);
    QList<Decimal> kept;
    for (const Decimal &rate : rates)
        if (!(rate == gone)) kept.append(rate);
    return kept;
}

std::optional<QString> newCategoryKey(const QMap<QString, QStringList> &dictionary)
{
    if (!dictionary.contains(kBaseKey)) return kBaseKey;
    for (int n = 1; n <= 100; ++n) {
        const QString key = kBaseKey + QString::number(n);
        if (!dictionary.contains(key)) return key;
    }
    return std::nullopt;
}

QStringList categoryKeyOrder(const QStringList &keys)
{
    QList<std::pair<QList<uint>, QString>> ranked;
    // Sorted as UCS-4 because comparing UTF-16 units would misplace characters beyond the basic
    // plane. The key's own spelling is carried along, since callers look it up in the dictionary.
    for (const QString &key : keys)
        ranked.append({key.normalized(QString::NormalizationForm_C).toUcs4(), key});
    std::stable_sort(
        ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList ordered;
    for (const auto &entry : ranked)
        ordered.append(entry.second);
    return ordered;
}

QString filterPrice(const QString &text)
{
    return trimEnds(text, kDigits + QLatin1Char('.'));
}

QString logoObjectPath(const QString &teamId)
{
    return QStringLiteral("/vemor-erp/IMAGE/Logo/") + teamId + QStringLiteral(".jpeg");
}

QString logoAddress(const QString &imageHost, const QString &objectPath, const QString &secret)
{
    // Drops the leading folder, so "/vemor-erp/IMAGE/Logo/T1.jpeg" is served under
    // "/IMAGE/Logo/T1.jpeg", followed by "!" and the secret.
    QString path = objectPath;
    path.remove(QStringLiteral("/vemor-erp"));
    return imageHost + path + QLatin1Char('!') + secret;
}

// For a field that was 1 and is 2 here, an incoming 1 gives 2 and an incoming 3 gives 3. Arrays
// are compared and taken whole. Keys missing from `mine` are not visited, so the incoming value
// stays.
QJsonObject mergeEdits(const QJsonObject &base, const QJsonObject &mine, const QJsonObject &incoming)
{
    QJsonObject merged = incoming;
    for (auto it = mine.constBegin(); it != mine.constEnd(); ++it) {
        const QJsonValue before = base.value(it.key());
        if (it.value() == before) continue; // not edited here
        const QJsonValue theirs = incoming.value(it.key());
        if (theirs == before)
            merged.insert(it.key(), it.value());
        else if (it.value().isObject() && theirs.isObject() && before.isObject())
            merged.insert(it.key(), mergeEdits(before.toObject(), it.value().toObject(), theirs.toObject()));
        // Changed on both sides: the stored value stands.
    }
    return merged;
}

// The two parts are merged and converted back separately: if one does not convert, that part stays
// as it came in and the other still keeps its edits.
AppTeam withUnsavedEdits(const AppTeam &base, const AppTeam &mine, const AppTeam &incoming)
{
    AppTeam merged = incoming;
    const Result<TeamPreference> preference = fromJson<TeamPreference>(
        mergeEdits(toJson(base.preference), toJson(mine.preference), toJson(incoming.preference)));
    if (preference) merged.preference = *preference;
    const Result<InvoiceSetting> invoice = fromJson<InvoiceSetting>(mergeEdits(
        toJson(base.invoiceSetting), toJson(mine.invoiceSetting), toJson(incoming.invoiceSetting)));
    if (invoice) merged.invoiceSetting = *invoice;
    return merged;
}

} // namespace settings
