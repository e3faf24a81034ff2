#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>

class QPainter;

namespace products {

// The pictures that product rows paint (list delegates draw no widgets). This is the seam to the
// program's image cache: once the shell installs its lookup, rows ask the cache and repaint when it
// reports the picture; until then local `file:` pictures (the local object folder) are read here and
// remote ones keep the placeholder.
class RowPictures : public QObject {
    Q_OBJECT
public:
    // The picture at an address for a pixel size, or a null image while it is not there yet.
    using Lookup = std::function<QImage(const QString &address, QSize target)>;
    // Installed once by the shell with the image cache; `ready` is the cache's "picture arrived" signal
    // source, which the rows' views follow.
    static void installLookup(Lookup lookup, QObject *ready, const char *readySignal);

    explicit RowPictures(QObject *parent = nullptr);

    QImage picture(const QString &address, QSize target);

    // Draws a thumbnail: black at 20 % behind, the picture filling the frame (cropped), rounded.
    static void paint(QPainter &painter, const QRectF &frame, const QImage &picture, qreal corner);

Q_SIGNALS:
    void pictureReady(const QString &address);

private:
    QCache<QString, QImage> m_local;
};

} // namespace products
