#include "orders/data/orderpictures.h"

#include "platform/imagecache/imagecache.h"

#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

namespace {

// Decoded pictures kept, in kilobytes of pixels.
constexpr int kMemoryKilobytes = 64 * 1024;

} // namespace

LocalPictures::LocalPictures(QObject *parent)
    : OrderPictureSource(parent)
    , m_images(kMemoryKilobytes)
{
}

QImage LocalPictures::image(const QString &address, QSize target, bool refresh)
{
    const QUrl url(address);
    // A regular file only: a device or a pipe behind the address would never end.
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile()) return QImage();
    const QString key
        = address + u'@' + QString::number(target.width()) + u'x' + QString::number(target.height());
    // Like the image cache: a refresh reads the file again once, not on every paint.
    if (refresh && !m_refreshed.contains(key)) {
        m_refreshed.insert(key);
        m_images.remove(key);
    } else if (const QImage *kept = m_images.object(key)) {
        return *kept;
    }
    QImageReader reader(url.toLocalFile());
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // A picture that claims more pixels than any camera takes is not decoded at all.
    if (!imagecache::isDecodableSize(size)) return QImage();
    if (size.isValid() && target.isValid()
        && (size.width() > target.width() || size.height() > target.height()))
        reader.setScaledSize(size.scaled(target, Qt::KeepAspectRatioByExpanding));
    QImage picture = reader.read();
    if (picture.isNull()) return QImage();
    m_images.insert(key, new QImage(picture), int(std::max<qsizetype>(1, picture.sizeInBytes() / 1024)));
    return picture;
}

CachedPictures::CachedPictures(imagecache::ImageCache *cache, QObject *parent)
    : OrderPictureSource(parent)
    , m_cache(cache)
{
    connect(m_cache, &imagecache::ImageCache::imageReady, this, &OrderPictureSource::imageReady);
}

QImage CachedPictures::image(const QString &address, QSize target, bool refresh)
{
    return m_cache->image(address, target, refresh ? imagecache::Fetch::Refresh : imagecache::Fetch::Cached);
}

OrderPictureSource *makeOrderPictures(imagecache::ImageCache *cache, QObject *parent)
{
    if (cache) return new CachedPictures(cache, parent);
    return new LocalPictures(parent);
}

#include "moc_orderpictures.cpp"
