#pragma once

#include <QJsonObject>
#include <QString>

// Analytics events, written as JSON lines to a local log: one object per line holding "time" (seconds
// since 1970), "name", "parameters" and, once set, "userId" and "userProperties". Writing never fails
// the caller; a log that cannot be opened drops the event with a warning. Thread-safe.
namespace Analytics {

/// The log file: "analytics.jsonl" in the application data folder unless overridden.
QString logFilePath();
/// Overrides the log file (tests); an empty path restores the default.
void setLogFilePath(const QString &path);

/// Appends one event with its parameters as given.
void logEvent(const QString &name, const QJsonObject &parameters = {});
/// Identifies the user in every later event; an empty id clears it.
void setUserId(const QString &userId);
/// Sets a user property carried by every later event ("team", "teamRole"); an empty value clears it.
void setUserProperty(const QString &name, const QString &value);

} // namespace Analytics

namespace Logger {

/// Reports a caught failure as the event "error" with "function" = "login" and "error " (the key has a
/// trailing blank) = the given text.
void logError(const QString &error);

} // namespace Logger
