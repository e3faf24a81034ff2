#include "platform/imagecache/thumbnails.h"

#include "platform/imagecache/imagecache.h"
#include "platform/storage/addresses.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>

namespace imagecache {

namespace {

const QSize kThumbnail(thumbnailSide, thumbnailSide);

// The picture's time when its bytes were read: the thumbnail carries it as its own, so it tells which
// version of the picture it was made from. Comparing "newer than the picture" instead let a remake
// that read the old bytes and finished after the picture was written again pass as fresh.
QDateTime versionOf(const QString &picturePath)
{
    return QFileInfo(picturePath).lastModified();
}

// Written under another name and renamed, so a reader sees no thumbnail or a whole one.
void keep(const QString &path, const QByteArray &bytes, const QDateTime &version)
{
    if (!version.isValid()) return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size() || !file.flush()) return;
    if (!file.setFileTime(version, QFileDevice::FileModificationTime)) return;
    file.commit();
}

// The kept thumbnail when it is a plain file made from the picture as it is now.
std::optional<QByteArray> keptThumbnail(const QString &picturePath, qint64 limit)
{
    const QFileInfo thumbnail(thumbnailPath(picturePath));
    if (!thumbnail.isFile() || thumbnail.isSymLink() || thumbnail.size() == 0 || thumbnail.size() > limit)
        return std::nullopt;
    if (thumbnail.lastModified() != versionOf(picturePath)) return std::nullopt;
    std::optional<QByteArray> bytes = storage::readAtMost(thumbnail.filePath(), limit);
    if (!bytes || bytes->isEmpty()) return std::nullopt;
    return bytes;
}

} // namespace

bool fitsThumbnail(QSize target)
{
    return !target.isEmpty() && target.width() <= thumbnailSide && target.height() <= thumbnailSide;
}

QString thumbnailPath(const QString &picturePath)
{
    return picturePath + QStringLiteral(".thumbnail");
}

QByteArray makeThumbnail(const QByteArray &picture)
{
    QBuffer buffer;
    buffer.setData(picture);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize source = reader.size();
    // Unknown from the header alone: not worth a guess.
    if (!source.isValid() || decodedSize(source, kThumbnail) == source) return {};
    const QImage small = decodeImage(picture, kThumbnail);
    if (small.isNull()) return {};
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    const bool written = small.hasAlphaChannel() ? small.save(&out, "PNG") : small.save(&out, "JPEG", 85);
    return written ? bytes : QByteArray();
}

std::optional<SmallPicture> readSmallPicture(
    const QString &address, const QString &objectFolder, qint64 limit)
{
    const std::optional<QString> picture = storage::localObjectFile(address, objectFolder);
    if (!picture) return std::nullopt;
    if (std::optional<QByteArray> kept = keptThumbnail(*picture, limit)) return SmallPicture {*kept, true};
    const QDateTime version = versionOf(*picture);
    std::optional<QByteArray> bytes = storage::readAtMost(*picture, limit);
    if (!bytes) return std::nullopt;
    const QByteArray thumbnail = makeThumbnail(*bytes);
    if (thumbnail.isEmpty()) return SmallPicture {std::move(*bytes), false};
    keep(thumbnailPath(*picture), thumbnail, version);
    return SmallPicture {thumbnail, true};
}

void remakeThumbnail(const QString &address, const QString &objectFolder, qint64 limit)
{
    const std::optional<QString> picture = storage::localObjectFile(address, objectFolder);
    if (!picture) return;
    const QDateTime version = versionOf(*picture);
    const std::optional<QByteArray> bytes = storage::readAtMost(*picture, limit);
    const QByteArray thumbnail = bytes ? makeThumbnail(*bytes) : QByteArray();
    if (thumbnail.isEmpty()) {
        // A picture that is its own thumbnail now must not keep the old one's.
        QFile::remove(thumbnailPath(*picture));
        return;
    }
    keep(thumbnailPath(*picture), thumbnail, version);
}

} // namespace imagecache
