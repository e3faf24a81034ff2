#include "platform/storage/addresses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace storage {

namespace {

bool isInside(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty()) return false;
    const QString root = QDir::cleanPath(folder) + u'/';
    return QDir::cleanPath(path).startsWith(root);
}

} // namespace

AddressSource addressSource(const QString &address, const QString &objectFolder)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) return AddressSource::Refused;
    if ((url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty())
        return AddressSource::Web;
    // A host names another machine's file share.
    if (url.isLocalFile() && url.host().isEmpty() && isInside(url.toLocalFile(), objectFolder))
        return AddressSource::LocalObject;
    return AddressSource::Refused;
}

std::optional<QString> localObjectFile(const QString &address, const QString &objectFolder)
{
    if (addressSource(address, objectFolder) != AddressSource::LocalObject) return std::nullopt;
    const QFileInfo file(QUrl(address).toLocalFile());
    const QString real = file.canonicalFilePath();
    const QString root = QFileInfo(objectFolder).canonicalFilePath();
    if (!file.isFile() || !isInside(real, root)) return std::nullopt;
    return real;
}

std::optional<QByteArray> readLocalObject(const QString &address, const QString &objectFolder, qint64 limit)
{
    const std::optional<QString> real = localObjectFile(address, objectFolder);
    if (!real || QFileInfo(*real).size() > limit) return std::nullopt;
    QFile in(*real);
    if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = in.read(limit + 1);
    if (bytes.size() > limit) return std::nullopt;
    return bytes;
}

} // namespace storage
