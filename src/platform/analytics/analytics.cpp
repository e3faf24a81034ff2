/*
 * Appends events as JSON lines to a local file and stamps them with the current user id and
 * properties. The setters and the writer share one process-wide State, and its mutex is held
 * through the whole file write, so events from different threads are written one after another.
 * The file is opened anew for each event, so a changed path takes effect with the next one.
 */
#include "platform/analytics/analytics.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QtDebug>

namespace {

struct State {
    QMutex mutex;
    QString overridePath;
    QString userId;
    QJsonObject userProperties;
};

State &state()
{
    // Built on first use; C++ makes this initialization thread-safe, so the mutex exists before a
    // caller can lock it.
    static State value;
    return value;
}

QString defaultLogFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("analytics.jsonl"));
}

// The caller must hold the mutex. QMutex is not recursive, so logEvent() comes here rather than to
// logFilePath(), which would lock a second time and deadlock.
QString currentPath(const State &s)
{
    return s.overridePath.isEmpty() ? defaultLogFilePath() : s.overridePath;
}

} // namespace

namespace Analytics {

QString logFilePath()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return currentPath(s);
}

void setLogFilePath(const QString &path)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.overridePath = path;
}

void logEvent(const QString &name, const QJsonObject &parameters)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    QJsonObject line {
        {QStringLiteral("time"), QDateTime::currentSecsSinceEpoch()},
        {QStringLiteral("name"), name},
        {QStringLiteral("parameters"), parameters},
    };
    if (!s.userId.isEmpty()) line.insert(QStringLiteral("userId"), s.userId);
    if (!s.userProperties.isEmpty()) line.insert(QStringLiteral("userProperties"), s.userProperties);

    const QString path = currentPath(s);
    // Append mode creates a missing file but not its folder. A failure here shows up in open()
    // below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        qWarning() << "Analytics log not writable:" << path << file.errorString();
        return;
    }
    // One write per line keeps lines whole even when several program copies share the file.
    file.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

void setUserId(const QString &userId)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.userId = userId;
}

void setUserProperty(const QString &name, const QString &value)
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    if (value.isEmpty())
        s.userProperties.remove(name);
    else
        s.userProperties.insert(name, value);
}

} // namespace Analytics

namespace Logger {

void logError(const QString &error)
{
    Analytics::logEvent(QStringLiteral("error"),
        QJsonObject {
            {QStringLiteral("function"), QStringLiteral("login")}, {QStringLiteral("error "), error}});
}

} // namespace Logger
