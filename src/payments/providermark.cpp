/*
 * Renders the bundled SVG mark at twice the requested side and returns it as a pixmap or as a
 * label of fixed size.
 */
#include "payments/providermark.h"

#include "ui/colors.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>

// Outside the namespace: the resource's initialiser is a global function.
static void initMarkResource()
{
    Q_INIT_RESOURCE(payments);
}

namespace payments {

QPixmap providerMark(int side, bool invertInDark)
{
    // The local static registers the resource on the first call, before its path is opened below.
    static const bool loaded = (initMarkResource(), true);
    Q_UNUSED(loaded)
    constexpr int scale = 2;
    QImage mark(side * scale, side * scale, QImage::Format_ARGB32_Premultiplied);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer(QStringLiteral(":/payments/alipay.svg")).render(&painter);
    painter.end();
    // Only the colours are inverted; alpha is left alone, so the ground stays transparent.
    if (invertInDark && ui::colorScheme() == ui::ColorScheme::Dark) mark.invertPixels();
    QPixmap pixmap = QPixmap::fromImage(mark);
    // For side 30 the image is 60 x 60 pixels, laid out as 30 x 30 points.
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

QLabel *providerMarkLabel(int side, bool invertInDark)
{
    auto *label = new QLabel;
    label->setObjectName(QStringLiteral("providerMark"));
    label->setPixmap(providerMark(side, invertInDark));
    label->setFixedSize(side, side);
    return label;
}

} // namespace payments
