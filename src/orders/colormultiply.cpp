/*
 * Copies what the source draws into an image, multiplies that by the colour, cuts it back to the
 * source's alpha and paints it at the source's offset.
 */
#include "orders/colormultiply.h"

#include <QImage>
#include <QPainter>

ColorMultiply::ColorMultiply(QObject *parent)
    : QGraphicsEffect(parent)
{
}

void ColorMultiply::setColor(const QColor &color)
{
    // Setting the same colour again neither repaints nor emits.
    if (m_color == color) return;
    m_color = color;
    update();
    Q_EMIT colorChanged(color);
}

void ColorMultiply::draw(QPainter *painter)
{
    // White leaves every channel unchanged, so it skips the image copy.
    if (!m_color.isValid() || m_color == QColor(Qt::white)) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (source.isNull()) return;
    QImage tinted = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter tint(&tinted);
    tint.setCompositionMode(QPainter::CompositionMode_Multiply);
    tint.fillRect(tinted.rect(), m_color);
    // Multiplying paints the see-through corners too; they keep the source's own coverage.
    tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    tint.drawImage(0, 0, source.toImage());
    // Painting on the image must end before the image is drawn elsewhere.
    tint.end();
    painter->drawImage(offset, tinted);
}

#include "moc_colormultiply.cpp"
