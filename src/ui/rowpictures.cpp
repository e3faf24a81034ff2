/*
 * Passes picture requests from list rows to a shared image cache and repeats the cache's ready
 * signal, so that rows can ask again and paint.
 */
#include "ui/rowpictures.h"

#include "platform/imagecache/imagecache.h"
#include "ui/thumbnailview.h"

namespace ui {

RowPictures::RowPictures(imagecache::ImageCache *cache, QObject *parent)
    : QObject(parent)
    , m_cache(cache)
{
    if (m_cache) connect(m_cache, &imagecache::ImageCache::imageReady, this, &RowPictures::pictureReady);
}

QImage RowPictures::picture(const QString &address, QSize target)
{
    // The QPointer turns null when the cache is destroyed, so later requests get a null image.
    if (!m_cache || address.isEmpty()) return {};
    return m_cache->image(address, target);
}

void RowPictures::paint(QPainter &painter, const QRectF &frame, const QImage &picture, qreal corner)
{
    paintThumbnail(painter, frame, picture, true, corner);
}

} // namespace ui

#include "moc_rowpictures.cpp"
