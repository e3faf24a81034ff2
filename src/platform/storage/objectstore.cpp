/*
 * Stores uploaded objects either as files below a local folder or by a signed HTTP PUT, depending
 * on whether a host is configured. put() checks the path first, then takes one of the two ways and
 * reports failures as a Result. publicAddress() makes the same choice, so an address matches the
 * place that put() wrote to under the same configuration.
 */
#include "platform/storage/objectstore.h"

#include "platform/http/http.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace storage {

bool isValidObjectPath(QStringView path)
{
    // Only the extension may come in capitals ("PDF"); the kind is matched exactly.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("/vemor-erp/IMAGE/(TaxDoc|OrderPic|ProductPic|QAImages|User|Logo)/[A-Za-z0-9-]+"
                       "\\.(?i:jpeg|jpg|png|heic|heif|webp|bmp|gif|tif|tiff|pdf)")));
    // The pattern covers the whole string, so a second dot, a further slash or trailing text makes
    // it fail. put() depends on this before localFile() turns the path into a file name.
    return pattern.match(path.toString()).hasMatch();
}

ObjectStore::ObjectStore(ObjectStoreConfig config)
    : m_config(std::move(config))
{
    if (m_config.localRoot.isEmpty()) m_config.localRoot = defaultLocalRoot();
}

QString ObjectStore::defaultLocalRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/objects");
}

QString ObjectStore::localFile(const QString &path) const
{
    // Drops the 10 characters of the prefix and the slash after it, leaving for example
    // "IMAGE/Logo/a.png". With a leading slash left in place, QDir::filePath() would take the path
    // as absolute and ignore the root.
    return QDir(m_config.localRoot).filePath(path.mid(kSpacePrefix.size() + 1));
}

QString ObjectStore::publicAddress(
    const QString &publicBase, const QString &path, const QString &secret) const
{
    if (isLocal()) return QUrl::fromLocalFile(localFile(path)).toString(QUrl::FullyEncoded);
    const QString rest = path.startsWith(kSpacePrefix) ? path.mid(kSpacePrefix.size()) : path;
    return publicBase + rest + u'!' + secret;
}

QCoro::Task<Result<void>> ObjectStore::put(
    SignedPut upload, std::function<void(qint64, qint64)> progress) const
{
    if (!isValidObjectPath(upload.path))
        co_return makeError(
            ErrorCode::InvalidArgument, QStringLiteral("refused object path: %1").arg(upload.path));

    if (isLocal()) {
        const QString file = localFile(upload.path);
        if (!QDir().mkpath(QFileInfo(file).absolutePath()))
            co_return makeError(
                ErrorCode::Unavailable, QStringLiteral("cannot create folder for %1").arg(file));
        // QSaveFile writes to a temporary file and replaces the target only in commit(), so a
        // failed write leaves an earlier object of that name as it was.
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(upload.bytes) != upload.bytes.size()
            || !out.commit())
            co_return makeError(
                ErrorCode::Unavailable, QStringLiteral("cannot write %1: %2").arg(file, out.errorString()));
        if (progress) progress(upload.bytes.size(), upload.bytes.size());
        co_return Result<void>();
    }

    const bool hasScheme = m_config.host.contains(QStringLiteral("://"));
    const QString origin = hasScheme ? m_config.host : QStringLiteral("https://") + m_config.host;
    const auto url = http::parseUrl(origin + upload.path);
    if (!url)
        co_return makeError(
            ErrorCode::InvalidArgument, QStringLiteral("bad object address: %1").arg(origin + upload.path));

    http::Request request;
    request.method = http::Method::Put;
    request.url = *url;
    // Authorization, date, content type and secret are passed on as received. The host comes from
    // the parsed address, so a port given in the configuration is kept.
    request.headers = {
        {"Authorization", upload.authorization.toUtf8()},
        {"Date", upload.date.toUtf8()},
        {"Content-Type", upload.contentType.toUtf8()},
        {"Host", url->authority(QUrl::FullyEncoded).toUtf8()},
        {"Content-Length", QByteArray::number(upload.bytes.size())},
        {"Content-Secret", upload.secret.toUtf8()},
    };
    request.body = upload.bytes;
    request.timeout = m_config.timeout;
    request.uploadProgress = std::move(progress);

    const Result<http::Response> response = co_await http::send(std::move(request));
    // Without an answer the transport's own error is returned; an answer with an unaccepted status
    // becomes Unavailable below.
    if (!response) co_return response.error();
    // An answer of 201 counts as stored under any2xx but fails under ok200.
    const bool stored = upload.success == SignedPut::Success::any2xx
        ? response->status >= 200 && response->status <= 299
        : response->status == 200;
    if (!stored)
        co_return makeError(
            ErrorCode::Unavailable, QStringLiteral("object store answered %1").arg(response->status));
    co_return Result<void>();
}

} // namespace storage
