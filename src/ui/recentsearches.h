#pragma once

#include <QStringList>

class QSettings;

namespace ui {

inline constexpr int kMaxRecentSearches = 10;

// `term` moved (or added) to the front; an empty term changes nothing; at most `max` entries stay.
QStringList addRecentSearch(const QStringList &recents, const QString &term, int max = kMaxRecentSearches);

// Recent searches kept per autosave name in the program's settings. An empty name keeps nothing.
QStringList loadRecentSearches(QSettings &settings, const QString &autosaveName);
void saveRecentSearches(QSettings &settings, const QString &autosaveName, const QStringList &recents);
QStringList loadRecentSearches(const QString &autosaveName);
void saveRecentSearches(const QString &autosaveName, const QStringList &recents);

} // namespace ui
