/*
 * Sorts addresses by scheme, host and cleaned path, then reads local files with a bound on their
 * size. addressSource() judges the text alone; localObjectFile() repeats the folder test on the
 * resolved path, and readLocalObject() passes that path to readAtMost().
 */
#include "platform/storage/addresses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>

namespace storage {

namespace {

bool isInside(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty()) return false;
    // The closing slash keeps a sibling out: "/data/objects2/a.png" does not start with
    // "/data/objects/". The folder itself does not count as inside either.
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
    // Empty when the file does not exist, which isInside() then refuses. The folder is resolved
    // too, since it may itself be reached through a link.
    const QString real = file.canonicalFilePath();
    const QString root = QFileInfo(objectFolder).canonicalFilePath();
    if (!file.isFile() || !isInside(real, root)) return std::nullopt;
    return real;
}

std::optional<QByteArray> readLocalObject(const QString &address, const QString &objectFolder, qint64 limit)
{
    const std::optional<QString> real = localObjectFile(address, objectFolder);
    if (!real) return std::nullopt;
    return readAtMost(*real, limit);
}

std::optional<QByteArray> readAtMost(const QString &path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit) return std::nullopt;
    // Not QIODevice::read(limit), which takes the whole limit up front (megabytes for a small
    // picture): sized by the file, one byte over to see a file that grew, and grown while bytes come.
    QByteArray bytes(file.size() + 1, Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        const qint64 read = file.read(bytes.data() + got, bytes.size() - got);
        if (read < 0) return std::nullopt;
        if (read == 0) break;
        got += read;
        if (got == bytes.size()) {
            if (got > limit) return std::nullopt;
            // Here got is at most limit, so the new size is larger than got and the next read has
            // room. With a limit of 100, a full buffer of 11 grows to 22, and one of 60 to 101;
            // filling all 101 means the file is too large.
            bytes.resize(std::min(limit + 1, got * 2));
        }
    }
    bytes.resize(got);
    return bytes;
}

} // namespace storage
