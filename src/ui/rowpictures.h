#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

class QPainter;
class QRectF;

namespace imagecache {
class ImageCache;
}

namespace ui {

// The pictures that list rows paint (list delegates draw no widgets), from the program's one image
// cache. Without a cache (tests that do not need pictures) every row keeps its placeholder.
class RowPictures : public QObject {
    Q_OBJECT
public:
    explicit RowPictures(imagecache::ImageCache *cache, QObject *parent = nullptr);

    // The picture at an address for a pixel size, or a null image while it is not there yet.
    QImage picture(const QString &address, QSize target);

    // Draws a thumbnail filling the frame (cropped), rounded, or the placeholder for a null picture.
    static void paint(QPainter &painter, const QRectF &frame, const QImage &picture, qreal corner);

Q_SIGNALS:
    void pictureReady(const QString &address);

private:
    QPointer<imagecache::ImageCache> m_cache;
};

} // namespace ui
