/*
 * Supplies thumbnails for row painting and draws them into a rounded frame. picture() passes a
 * non-empty address to the installed lookup when there is one; otherwise it reads local files
 * itself, shrinks them and keeps them in a cache of its own object. The lookup and its signal
 * source are shared by the whole program, and an object connects to that source only in its
 * constructor, so installLookup() has to run before the rows are built for them to hear
 * pictureReady.
 */
#include "products/rowpictures.h"

#include "ui/colors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>

namespace products {

namespace {

struct Installed {
    RowPictures::Lookup lookup;
    // Turns null when the source is destroyed, so an object built later skips the connect.
    QPointer<QObject> ready;
    QByteArray signal;
};

Installed &installed()
{
    static Installed lookup;
    return lookup;
}

} // namespace

void RowPictures::installLookup(Lookup lookup, QObject *ready, const char *readySignal)
{
    installed() = {std::move(lookup), ready, QByteArray(readySignal)};
}

RowPictures::RowPictures(QObject *parent)
    : QObject(parent)
    , m_local(32 * 1024 * 1024)
{
    if (installed().ready)
        connect(installed().ready, installed().signal.constData(), this, SIGNAL(pictureReady(QString)));
}

QImage RowPictures::picture(const QString &address, QSize target)
{
    if (address.isEmpty()) return {};
    if (installed().lookup) return installed().lookup(address, target);
    const QUrl url(address);
    if (!url.isLocalFile()) return {};
    // The size belongs to the key because the cached image is already scaled: one file asked for
    // at 40x40 and 80x80 makes two entries.
    const QString key
        = address + u'@' + QString::number(target.width()) + u'x' + QString::number(target.height());
    if (const QImage *cached = m_local.object(key)) return *cached;
    QImage image(url.toLocalFile());
    if (image.isNull()) return {};
    // Only shrinks. Expanding keeps both sides at least as large as the target, so 400x200 for a
    // 100x100 target becomes 200x100, and paint() crops the rest.
    if (!target.isEmpty() && (image.width() > target.width() || image.height() > target.height()))
        image = image.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // The cost is in bytes, measured against the 32 MiB limit. The cache owns the copy and may
    // delete it at once when it is too large, so the local image is returned.
    m_local.insert(key, new QImage(image), int(qMin<qsizetype>(image.sizeInBytes(), INT_MAX)));
    return image;
}

void RowPictures::paint(QPainter &painter, const QRectF &frame, const QImage &picture, qreal corner)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(frame, corner, corner);
    painter.setClipPath(clip);
    if (picture.isNull()) {
        painter.fillRect(frame, ui::namedColor(u"bg1"));
    } else {
        painter.fillRect(frame, QColor(0, 0, 0, 51));
        // Fill: the picture covers the frame, cut to its shape.
        const QSizeF scaled = QSizeF(picture.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        // Centred, so the crop is even: a 200x100 picture in a 50x50 frame is drawn 100x50,
        // starting 25 left of the frame.
        const QRectF target(frame.center().x() - scaled.width() / 2, frame.center().y() - scaled.height() / 2,
            scaled.width(), scaled.height());
        painter.drawImage(target, picture);
    }
    painter.restore();
}

} // namespace products
