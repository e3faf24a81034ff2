/*
 * Restricts the settings file and data folder to the current user and works out which host serves
 * pictures. The Qt application and organisation names must be set beforehand, because QSettings
 * and AppDataLocation derive their paths from them. makeUserFilesPrivate handles the settings side
 * first, then the data folder, and stops at the first failure with an error naming that path.
 */
#include "model/config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

constexpr QFileDevice::Permissions PrivateFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions PrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

Error notPrivate(const QString &path)
{
    return makeError(ErrorCode::PermissionDenied, QStringLiteral("cannot make %1 private").arg(path));
}

// The folder itself, and its parent when that is the organisation's folder (ours, not the XDG root).
Result<void> makeFolderPrivate(const QString &path)
{
    if (!makePrivateFolder(path)) return notPrivate(path);
    const QFileInfo parent(QFileInfo(path).absolutePath());
    const QString organization = QCoreApplication::organizationName();
    if (!organization.isEmpty() && parent.fileName() == organization
        && !QFile::setPermissions(parent.absoluteFilePath(), PrivateFolder))
        return notPrivate(parent.absoluteFilePath());
    return {};
}

} // namespace

// mkpath also succeeds for an existing folder, so an old one gets its permissions tightened too.
// Parents created on the way keep default permissions.
bool makePrivateFolder(const QString &path)
{
    return QDir().mkpath(path) && QFile::setPermissions(path, PrivateFolder);
}

Result<void> makeUserFilesPrivate()
{
    const QString settingsFile = QSettings().fileName();
    const QFileInfo settings(settingsFile);
    const QString organization = QCoreApplication::organizationName();
    // The folder has to exist first, since opening a file for writing does not create its
    // directories.
    if (!QDir().mkpath(settings.absolutePath())) return notPrivate(settings.absolutePath());
    // The settings folder is the organisation's own; the XDG folder above it is not ours to change.
    if (!organization.isEmpty() && settings.dir().dirName() == organization
        && !QFile::setPermissions(settings.absolutePath(), PrivateFolder))
        return notPrivate(settings.absolutePath());
    if (!settings.exists()) {
        // PrivateFile applies at creation, so the file is never briefly readable by others.
        // NewOnly refuses to truncate existing settings.
        QFile file(settingsFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, PrivateFile) && !settings.exists())
            return notPrivate(settingsFile);
    }
    if (!QFile::setPermissions(settingsFile, PrivateFile)) return notPrivate(settingsFile);
    return makeFolderPrivate(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString defaultPictureHost()
{
    return QStringLiteral("https://img.vemorerp.example");
}

QString pictureHost()
{
    // A value of only spaces or slashes ends up empty and selects the default.
    QString host = QSettings().value(QLatin1StringView(pictureHostSettingsKey)).toString().trimmed();
    // Paths are appended with their own leading slash.
    while (host.endsWith(u'/'))
        host.chop(1);
    return host.isEmpty() ? defaultPictureHost() : host;
}
