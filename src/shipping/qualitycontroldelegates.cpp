/*
 * Paints the two kinds of tile in the quality-control gallery: line items in the strip and
 * pictures in the grid. Both delegates read their content through model roles while painting and
 * keep no copy, so a tile shows what the model holds at that moment. Pictures come from the shared
 * image cache, and its ready and failed signals are passed on as pictureArrived, which the owning
 * view uses to repaint. The static tileRect fixes the geometry of a picture tile, and sizeHint
 * reserves the room it expects.
 */
#include "shipping/qualitycontroldelegates.h"

#include "platform/imagecache/imagecache.h"
#include "shipping/data/qualitycontrolmodels.h"
#include "ui/colors.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/thumbnailview.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>

using namespace qualitycontrollayout;

namespace {

constexpr qreal kTilePadding = 10;
// Picture height plus padding gives 65, so in a strip row of 80 the centred tile has 7.5 free
// above and below.
constexpr qreal kTileHeight = 45 + 2 * kTilePadding;

// Repaints when any picture arrives or fails: the views are small, a full update is cheap.
template<class Delegate> void connectPictures(imagecache::ImageCache *images, Delegate *delegate)
{
    // A gallery without a cache is allowed: nothing is connected and the tiles are painted with
    // empty images.
    if (!images) return;
    QObject::connect(images, &imagecache::ImageCache::imageReady, delegate, &Delegate::pictureArrived);
    QObject::connect(images, &imagecache::ImageCache::imageFailed, delegate, &Delegate::pictureArrived);
}

// The delegates hold the cache in a QPointer, so a destroyed cache arrives here as null and yields
// an empty image. An empty url returns early too and never reaches the cache.
QImage cachedPicture(imagecache::ImageCache *images, const QString &url, const QSizeF &frame)
{
    if (!images || url.isEmpty()) return {};
    return images->image(url, ui::thumbnailTarget(frame));
}

} // namespace

// ---- QualityControlLineItemDelegate ------------------------------------------------------------------

QualityControlLineItemDelegate::QualityControlLineItemDelegate(
    imagecache::ImageCache *images, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_images(images)
{
    connectPictures(images, this);
}

QSize QualityControlLineItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The spacing is part of the cell: 190 + 8 = 198 wide. paint() puts half of it, 4, on either
    // side of the tile.
    return {kLineItemTileWidth + kStripSpacing, kStripRowHeight};
}

void QualityControlLineItemDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    using Model = QualityControlLineItemModel;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF cell = option.rect;
    const QRectF tile(cell.left() + kStripSpacing / 2.0, cell.center().y() - kTileHeight / 2,
        kLineItemTileWidth, kTileHeight);
    QPainterPath shape;
    shape.addRoundedRect(tile, 10, 10);
    const bool selected = index.data(Model::SelectedRole).toBool();
    painter->fillPath(shape, selected ? ui::namedColor(u"black") : ui::systemColor(ui::SystemColor::gray));
    // Clipping to the rounded shape starts after the fill and holds until restore(), so picture
    // and text cannot spill past the corners.
    painter->setClipPath(shape);

    const QRectF picture(tile.left() + kTilePadding, tile.center().y() - 22.5, 40, 45);
    ui::paintThumbnail(*painter, picture,
        cachedPicture(m_images, index.data(Model::ImageRole).toString(), picture.size()), true, 5);

    // The count circle at the trailing end, as wide as its number needs.
    const QFont countFont = ui::textFont(ui::TextStyle::footnote, true);
    const int num = index.data(Model::CountRole).toInt();
    const QString count = QString::number(num);
    const QFontMetricsF countMetrics(countFont);
    // Taking the larger of width and height keeps a one-digit count round. With a text height of
    // 15 and a narrower number the diameter is 15 + 20 = 35; a wider number enlarges the circle
    // and narrows the text beside it.
    const qreal diameter
        = std::max(countMetrics.horizontalAdvance(count), countMetrics.height()) + 2 * kTilePadding;
    const QRectF circle(
        tile.right() - kTilePadding - diameter, tile.center().y() - diameter / 2, diameter, diameter);
    const QColor white = ui::namedColor(u"white");
    painter->setPen(white);
    painter->setFont(countFont);
    painter->drawText(circle, Qt::AlignCenter, count);
    QPen ring(num != 0 ? ui::namedColor(u"green") : ui::systemColor(ui::SystemColor::yellow), 1.3);
    painter->setPen(ring);
    painter->setBrush(Qt::NoBrush);
    // The inset is half the pen width of 1.3, which keeps the stroke's outer edge on the circle's
    // rectangle.
    painter->drawEllipse(circle.adjusted(0.65, 0.65, -0.65, -0.65));

    const QFont font = ui::textFont(ui::TextStyle::footnote);
    const QFontMetricsF metrics(font);
    const qreal left = picture.right() + 8;
    // The text gets what lies between picture and circle, 8 clear of both. For a tile starting at
    // 0 and a circle of 35, the text starts at 58, the circle at 145, and 79 remain.
    const qreal width = circle.left() - 8 - left;
    const qreal line = metrics.height();
    // Starting one and a half lines above the centre puts the middle one of the three lines on it.
    qreal top = tile.center().y() - 1.5 * line;
    painter->setPen(white);
    painter->setFont(font);
    for (const int role : {int(Model::BrandRole), int(Model::DetailRole), int(Model::ClientLabelRole)}) {
        const QString text = metrics.elidedText(index.data(role).toString(), Qt::ElideRight, width);
        painter->drawText(QRectF(left, top, width, line), Qt::AlignLeft | Qt::AlignVCenter, text);
        top += line;
    }
    painter->restore();
}

// ---- QualityControlPictureDelegate -------------------------------------------------------------------

QualityControlPictureDelegate::QualityControlPictureDelegate(imagecache::ImageCache *images, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_images(images)
{
    connectPictures(images, this);
}

QSize QualityControlPictureDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The option may carry no rectangle yet; the tile's own width, rounded up to 98, then stands
    // in. The height is 98 + 10 = 108.
    const int width = option.rect.width() > 0 ? option.rect.width() : qCeil(kPictureTile);
    return {width, qCeil(kPictureTile) + kGridRowSpacing};
}

// The row spacing is taken off the bottom before measuring, so the tile sits at the top of its
// cell, centred sideways. A cell 120 by 108 gives a square of about 97.7, while a cell 80 wide
// shrinks it to 80.
QRectF QualityControlPictureDelegate::tileRect(const QRect &cell)
{
    const QRectF area = QRectF(cell).adjusted(0, 0, 0, -kGridRowSpacing);
    const qreal side = std::min({kPictureTile, area.width(), area.height()});
    return QRectF(area.center().x() - side / 2, area.top(), side, side);
}

void QualityControlPictureDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    using Model = QualityControlPictureModel;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF tile = tileRect(option.rect);
    QPainterPath shape;
    shape.addRoundedRect(tile, 10, 10);

    if (index.data(Model::IsAddTileRole).toBool()) {
        painter->fillPath(shape, ui::namedColor(u"bg1"));
        const QRectF symbol(
            tile.center().x() - kAddSymbol / 2, tile.center().y() - kAddSymbol / 2, kAddSymbol, kAddSymbol);
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The pixmap is requested in whole points, 33, for a symbol of about 32.6, and for the
        // device's pixel ratio. Drawing it into the exact rectangle then settles the size.
        const QPixmap pixmap = ui::symbolPixmap(
            QStringLiteral("photo"), qCeil(kAddSymbol), ui::systemColor(ui::SystemColor::white), ratio);
        painter->drawPixmap(symbol, pixmap, QRectF(pixmap.rect()));
        // This early exit needs its own restore() to balance the save() above.
        painter->restore();
        return;
    }

    ui::paintThumbnail(*painter, tile,
        cachedPicture(m_images, index.data(Model::UrlRole).toString(), tile.size()), true, 10);
    painter->setClipPath(shape);

    const QFont caption = ui::textFont(ui::TextStyle::caption);
    const QString days = QStringLiteral("有效")
        + QString::number(index.data(Model::DaysLeftRole).toLongLong()) + QStringLiteral("天");
    const qreal line = QFontMetricsF(caption).height();
    painter->setFont(caption);
    painter->setPen(ui::namedColor(u"white"));
    painter->drawText(
        QRectF(tile.left(), tile.bottom() - 2 - line, tile.width(), line), Qt::AlignCenter, days);

    // The cover goes on after picture and caption, so it tints both.
    if (index.data(Model::DeleteModeRole).toBool())
        painter->fillPath(shape, ui::ColorRef::named(QStringLiteral("bg1")).resolve(0.1));
    // Multiply darkens what is already painted instead of hiding it, so the picture stays
    // recognisable under the red. This has to come last, since the mode stays in force until
    // restore().
    if (index.data(Model::MarkedRole).toBool()) {
        painter->setCompositionMode(QPainter::CompositionMode_Multiply);
        painter->fillPath(shape, ui::namedColor(u"red"));
    }
    painter->restore();
}

#include "moc_qualitycontroldelegates.cpp"
