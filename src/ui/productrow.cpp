#include "ui/productrow.h"

#include "ui/colors.h"
#include "ui/rowpictures.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/thumbnailview.h"

#include <QPainter>

namespace ui {

namespace {

constexpr qreal kThumb = 40;

// One line of the right column: a symbol and a text.
qreal paintLabel(
    QPainter &painter, qreal x, qreal y, qreal width, const QString &symbol, const QString &text, bool bold)
{
    const QFont font = textFont(TextStyle::footnote, bold);
    const QFontMetricsF metrics(font);
    const qreal height = metrics.height();
    const int icon = int(height * 0.9);
    painter.drawPixmap(
        QPointF(x, y + (height - icon) / 2), symbolPixmap(symbol, icon, painter.pen().color()));
    painter.setFont(font);
    painter.drawText(QRectF(x + icon + 4, y, width - icon - 4, height), Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(text, Qt::ElideRight, width - icon - 4));
    return height;
}

} // namespace

QSize searchProductRowPictureTarget()
{
    return thumbnailTarget(QSizeF(kThumb, kThumb));
}

void paintSearchProductRow(
    QPainter &painter, const QRectF &rect, const SearchProductRowContent &content, const QImage &picture)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = namedColor(u"bg4");
    background.setAlphaF(0.01);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(rect, 6, 6);

    const ProductMeta &meta = content.productMeta;
    const qreal margin = content.simple ? 0 : 5;
    const QRectF inner = rect.adjusted(0, margin, 0, -margin);
    const QRectF thumb(inner.left(), inner.center().y() - kThumb / 2, kThumb, kThumb);
    RowPictures::paint(painter, thumb, picture, 5);

    const qreal rightWidth = content.simple ? 80 : 130;
    const QRectF right(inner.right() - rightWidth, inner.top(), rightWidth, inner.height());
    const QRectF left(thumb.right() + 8, inner.top(), right.left() - thumb.right() - 16, inner.height());
    const QStringList lines = content.simple
        ? QStringList {meta.brandName, meta.season + u' ' + meta.category, meta.name}
        : QStringList {meta.brandName + u' ' + meta.season, meta.name + u' ' + meta.category};
    const QFont font = textFont(TextStyle::footnote);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(namedColor(u"black"));
    const qreal textHeight = metrics.height() * lines.size();
    qreal y = inner.center().y() - textHeight / 2;
    for (const QString &line : lines) {
        painter.drawText(QRectF(left.left(), y, left.width(), metrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(line, Qt::ElideRight, left.width()));
        y += metrics.height();
    }

    const QString &inStock = content.inStock;
    const int rows = 1 + (content.sizeName.isEmpty() ? 0 : 1) + (inStock.isEmpty() ? 0 : 1);
    y = inner.center().y() - rows * metrics.height() / 2;
    y += paintLabel(painter, right.left(), y, right.width(), QStringLiteral("grid"), meta.sku, false);
    if (!content.sizeName.isEmpty())
        y += paintLabel(
            painter, right.left(), y, right.width(), QStringLiteral("tag"), content.sizeName, true);
    if (!inStock.isEmpty())
        paintLabel(painter, right.left(), y, right.width(), QStringLiteral("tray.full"), inStock, true);
    painter.restore();
}

} // namespace ui
