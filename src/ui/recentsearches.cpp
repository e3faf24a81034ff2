/*
 * Keeps lists of recent search terms, newest first, in QSettings under one key per autosave name.
 * addRecentSearch() is pure list work: a caller loads a list, passes it through and saves the
 * result, since nothing here joins the steps. The overloads without a settings argument open a
 * default QSettings and forward.
 */
#include "ui/recentsearches.h"

#include <QSettings>

namespace ui {

namespace {

QString settingsKey(const QString &autosaveName)
{
    // A slash would open a settings group, so each name stays one key.
    QString name = autosaveName;
    name.replace(u'/', u'_').replace(u'\\', u'_');
    return QStringLiteral("recentSearches/") + name;
}

} // namespace

QStringList addRecentSearch(const QStringList &recents, const QString &term, int max)
{
    if (term.isEmpty()) return recents;
    QStringList result = recents;
    result.removeAll(term);
    result.prepend(term);
    // Drops the oldest entries from the back: with max 2, adding c to [a, b] gives [c, a]. A max
    // of zero or less empties the list.
    while (result.size() > qMax(0, max))
        result.removeLast();
    return result;
}

QStringList loadRecentSearches(QSettings &settings, const QString &autosaveName)
{
    if (autosaveName.isEmpty()) return {};
    return settings.value(settingsKey(autosaveName)).toStringList();
}

void saveRecentSearches(QSettings &settings, const QString &autosaveName, const QStringList &recents)
{
    if (autosaveName.isEmpty()) return;
    if (recents.isEmpty())
        settings.remove(settingsKey(autosaveName));
    else
        settings.setValue(settingsKey(autosaveName), recents);
}

QStringList loadRecentSearches(const QString &autosaveName)
{
    QSettings settings;
    return loadRecentSearches(settings, autosaveName);
}

void saveRecentSearches(const QString &autosaveName, const QStringList &recents)
{
    QSettings settings;
    saveRecentSearches(settings, autosaveName, recents);
}

} // namespace ui
