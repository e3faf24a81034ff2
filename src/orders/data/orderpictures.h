#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>

namespace imagecache {
class ImageCache;
}

// The pictures the order rows paint, as the program's image cache gives them: image() answers at once
// from memory, a null image meaning "not here yet", and imageReady() follows once it is. A line item
// whose picture was replaced under the same address asks with `refresh`, so the kept copy is fetched
// again.
class OrderPictureSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QImage image(const QString &address, QSize target, bool refresh = false) = 0;

Q_SIGNALS:
    void imageReady(const QString &address);
};

// Pictures of the local object folder ("file:" addresses), read on first use and kept in memory; other
// addresses give no picture.
class LocalPictures : public OrderPictureSource {
    Q_OBJECT
public:
    explicit LocalPictures(QObject *parent = nullptr);
    QImage image(const QString &address, QSize target, bool refresh = false) override;

private:
    QCache<QString, QImage> m_images;
    QSet<QString> m_refreshed;
};

// The program's one image cache, for the orders tab.
class CachedPictures : public OrderPictureSource {
    Q_OBJECT
public:
    explicit CachedPictures(imagecache::ImageCache *cache, QObject *parent = nullptr);
    QImage image(const QString &address, QSize target, bool refresh = false) override;

private:
    imagecache::ImageCache *m_cache;
};

// The picture source of the orders screens: the program's image cache, or the local object folder
// where there is none (some tests).
OrderPictureSource *makeOrderPictures(imagecache::ImageCache *cache, QObject *parent);
