#pragma once

#include "model/decimal.h"
#include "model/teamrecords.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace settings {

// The number typed for the next client: digits with anything but digits cut from both ends ("  250 "
// is 250, "0300" is 300). Absent for text that is no whole number ("12a3", "", beyond 64 bits).
std::optional<qint64> typedClientNumber(const QString &text);

enum class ClientNumberSave {
    Skip, // nothing to write: no number, below 2, or the stored counter unchanged
    Write,
    BelowInUse, // a client already holds that number or a higher one
};
// What leaving the next-client-number page does with the typed number, given the counter as stored
// (absent when there is none) and the highest client number in use (0 for none).
ClientNumberSave clientNumberSave(
    std::optional<qint64> typed, std::optional<qint64> stored, qint64 highestInUse);

// The presets as the rate page stores them: [1] for none, otherwise without the rows left at 0.
QList<Decimal> ratesToSave(const QList<Decimal> &rates);
// Deleting the preset at `index` takes every equal preset with it.
QList<Decimal> removeRatePreset(const QList<Decimal> &rates, qsizetype index);

// The key a new category gets: "新分类", else "新分类1" … "新分类100"; absent when all are taken.
std::optional<QString> newCategoryKey(const QMap<QString, QStringList> &dictionary);
// The keys as the editor lists them: descending by code point after canonical composition.
QStringList categoryKeyOrder(const QStringList &keys);

// The service price as typed, with anything but digits and points cut from both ends.
QString filterPrice(const QString &text);

// A settings page edits the published team and stores it when the page goes. When another copy's
// write of the team arrives meanwhile, the page's own changes since `base` (what the page started
// from) stay over it: every field of the preference and the template that `mine` changed and the
// incoming team did not keeps its edited value; everything else is the incoming team's.
AppTeam withUnsavedEdits(const AppTeam &base, const AppTeam &mine, const AppTeam &incoming);
// The same merge on documents, field by field into nested objects.
QJsonObject mergeEdits(const QJsonObject &base, const QJsonObject &mine, const QJsonObject &incoming);

// Where a team's logo is stored, and the address that serves one upload of it.
QString logoObjectPath(const QString &teamId);
QString logoAddress(const QString &imageHost, const QString &objectPath, const QString &secret);

} // namespace settings
