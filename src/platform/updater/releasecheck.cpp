/*
 * Checks a release feed for a newer version, downloads the package it names and saves it, and
 * builds the command that installs it. checkRelease() runs its steps in a fixed order: feed,
 * signature, version, size limit, download, digest, file. Each failing step ends the check with a
 * Failed result holding a message for the user, and the package reaches the disk only after its
 * size and digest match the manifest.
 */
#include "platform/updater/releasecheck.h"

#include "platform/http/http.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace updater {

namespace {

ReleaseCheck failed(const QString &message, ReleaseManifest release = {})
{
    return ReleaseCheck {ReleaseCheck::Status::Failed, std::move(release), QString(), message};
}

// What the user reads about a step that failed, in the program's language; the technical error goes to
// the log.
ReleaseCheck failed(const QString &message, const Error &error, ReleaseManifest release = {})
{
    qWarning().noquote() << "update check:" << error.message;
    return failed(message, std::move(release));
}

// Why a feed was refused: not signed with the release key, or not a feed this program reads.
QString refusal(const Error &error)
{
    switch (error.code) {
    case ErrorCode::PermissionDenied:
        return QStringLiteral("更新源未通过验证：更新清单不是用本程序发布者的密钥签名的");
    case ErrorCode::Internal:
        return QStringLiteral("更新源未通过验证：无法加载签名校验组件");
    default:
        return QStringLiteral("更新源未通过验证：更新清单的格式不正确");
    }
}

// The address is taken by value because the coroutine may outlive the caller's expression. Any
// status outside 200 to 299 becomes an Unavailable error.
QCoro::Task<Result<QByteArray>> fetch(QUrl url, qint64 maxBytes)
{
    http::Request request;
    request.url = std::move(url);
    request.maxResponseBytes = maxBytes;
    Result<http::Response> response = co_await http::send(std::move(request));
    if (!response) co_return response.error();
    if (response->status < 200 || response->status > 299)
        co_return Error {ErrorCode::Unavailable, QStringLiteral("HTTP %1").arg(response->status)};
    co_return std::move(response->body);
}

} // namespace

QCoro::Task<ReleaseCheck> checkRelease(ReleaseCheckOptions options)
{
    if (options.publicKey.isEmpty()) co_return failed(QStringLiteral("本程序没有内置发布密钥，无法验证更新"));
    const Result<QByteArray> feed = co_await fetch(options.feed, 1024 * 1024);
    if (!feed) co_return failed(QStringLiteral("无法读取更新源，请检查网络后重试"), feed.error());
    Result<ReleaseManifest> release = readFeed(*feed, options.publicKey);
    if (!release) co_return failed(refusal(release.error()), release.error());
    // A feed version equal to or older than the running one ends here, before any package is
    // fetched.
    if (compareVersions(release->version, options.currentVersion) <= 0)
        co_return ReleaseCheck {ReleaseCheck::Status::UpToDate, *release, QString(), QString()};

    // A relative address in the manifest is taken from the feed's own location; an absolute one
    // stays as it is.
    const QUrl packageUrl = options.feed.resolved(QUrl(release->url));
    if (release->size > options.maxPackageBytes) co_return failed(QStringLiteral("安装包过大"), *release);
    // The size from the manifest, already checked against maxPackageBytes, serves as the response
    // limit.
    const Result<QByteArray> package = co_await fetch(packageUrl, release->size);
    if (!package) co_return failed(QStringLiteral("下载安装包失败，请稍后重试"), package.error(), *release);
    // toHex() yields lower-case digits, so a digest written in capitals in the manifest would not
    // match.
    if (package->size() != release->size
        || QCryptographicHash::hash(*package, QCryptographicHash::Sha256).toHex() != release->sha256)
        co_return failed(QStringLiteral("安装包与签名清单不符，已丢弃"), *release);

    // Only the last part of the path is used, without folders or query: "/r/app.deb?x=1" gives
    // "app.deb". An address ending in a slash, or a name such as "..", gets the fallback name, for
    // which installCommand() returns an empty string.
    QString name = QFileInfo(packageUrl.path()).fileName();
    if (name.isEmpty() || name.startsWith(u'.'))
        name = QStringLiteral("VemorERP-%1.pkg").arg(release->version);
    if (!QDir().mkpath(options.downloadFolder)) co_return failed(QStringLiteral("无法保存安装包"), *release);
    QSaveFile file(QDir(options.downloadFolder).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(*package) != package->size() || !file.commit())
        co_return failed(QStringLiteral("无法保存安装包"), *release);
    co_return ReleaseCheck {ReleaseCheck::Status::Available, *release, file.fileName(), QString()};
}

QString installCommand(const QString &package)
{
    if (!package.endsWith(QLatin1String(".deb"))) return {};
    // apt takes an argument as a file only when it holds a slash.
    QString path = QFileInfo(package).absoluteFilePath();
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+:@%,=-]+$"));
    // Within single quotes the shell takes everything literally except the quote itself, which is
    // closed, escaped and reopened: "/tmp/it's.deb" becomes '/tmp/it'\''s.deb'.
    if (!plain.match(path).hasMatch()) path = u'\'' + path.replace(u'\'', QLatin1String("'\\''")) + u'\'';
    return QStringLiteral("sudo apt install ") + path;
}

} // namespace updater
