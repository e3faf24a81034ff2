#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

namespace imagecache {
class ImageCache;
}

// Sizes of the gallery, in points.
namespace qualitycontrollayout {
inline constexpr int kStripRowHeight = 80;
inline constexpr int kLineItemTileWidth = 190;
inline constexpr int kStripSpacing = 8;
inline constexpr qreal kPictureTile = 97.72727272727272;
inline constexpr qreal kAddSymbol = kPictureTile / 3;
inline constexpr int kGridColumns = 4;
inline constexpr int kGridRowSpacing = 10;
} // namespace qualitycontrollayout

// A line-item tile: picture, brand, description with the first size, the client, and the count of
// its pictures in a circle (green with pictures, yellow without); black when selected, grey
// otherwise.
class QualityControlLineItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    QualityControlLineItemDelegate(imagecache::ImageCache *images, QObject *parent = nullptr);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

Q_SIGNALS:
    void pictureArrived();

private:
    QPointer<imagecache::ImageCache> m_images;
};

// A picture tile with the days of retention left at its foot, the cover of the deletion mode, and
// the red tint while selected for deletion; or the add tile.
class QualityControlPictureDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    QualityControlPictureDelegate(imagecache::ImageCache *images, QObject *parent = nullptr);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The square a tile fills in its cell.
    static QRectF tileRect(const QRect &cell);

Q_SIGNALS:
    void pictureArrived();

private:
    QPointer<imagecache::ImageCache> m_images;
};
