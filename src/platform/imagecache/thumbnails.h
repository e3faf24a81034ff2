#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <optional>

/// Pictures kept on this computer (the local object folder) get a small copy beside them, made once,
/// so lists and PDFs that draw them small read and decode a few kilobytes whatever the picture's own
/// size. The copy is made when the program stores the picture (ImageCache::replaced) or when it is
/// first asked for small; pictures stored before get theirs on first use.
namespace imagecache {

/// The thumbnail covers this many pixels each way (the picture scaled down, aspect kept).
inline constexpr int thumbnailSide = 320;

/// Whether a picture asked for at `target` can be drawn from its thumbnail: an empty target asks for
/// the full picture.
bool fitsThumbnail(QSize target);

/// Where the thumbnail of the picture file at `picturePath` is kept: beside it.
QString thumbnailPath(const QString &picturePath);

/// The thumbnail of a picture's bytes: the picture upright, scaled down to cover thumbnailSide each
/// way, as JPEG (PNG when it has transparency). Empty when the picture is no larger than that (it is
/// its own thumbnail) or cannot be decoded.
QByteArray makeThumbnail(const QByteArray &picture);

/// A picture kept on this computer, read to be drawn small.
struct SmallPicture {
    QByteArray bytes;
    /// The bytes are the thumbnail, good for targets that fit it only.
    bool reduced = false;
};

/// Reads the picture at a `file:` address inside `objectFolder` to be drawn small: its thumbnail when
/// one is kept that is no older than the picture; otherwise the picture, whose thumbnail is then made
/// and kept (a picture no larger than a thumbnail comes as it is). None when the picture cannot be
/// read (storage::readLocalObject's rules, at most `limit` bytes). Runs on a worker thread.
std::optional<SmallPicture> readSmallPicture(
    const QString &address, const QString &objectFolder, qint64 limit);

/// Makes the thumbnail of the picture at the address again (it was just written). Runs on a worker
/// thread.
void remakeThumbnail(const QString &address, const QString &objectFolder, qint64 limit);

} // namespace imagecache
