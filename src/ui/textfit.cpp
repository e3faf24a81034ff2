/*
 * Fits one line of text into a given width. drawTextLine asks isFigureText whether the text is a
 * plain number, perhaps with a label, sign, currency or short Chinese unit; such text shrinks
 * through fittedFont, while other text keeps its font and is elided. sizeOf and sized work in
 * pixels or points, whichever the font was set in.
 */
#include "ui/textfit.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>
#include <QtMath>

namespace ui {

namespace {

qreal sizeOf(const QFont &font)
{
    // pixelSize() is -1 for a font set in points.
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF();
}

QFont sized(const QFont &font, qreal size)
{
    QFont resized = font;
    if (font.pixelSize() > 0)
        resized.setPixelSize(qMax(1, qFloor(size)));
    else
        resized.setPointSizeF(qMax<qreal>(1, qFloor(size)));
    return resized;
}

} // namespace

bool isFigureText(QStringView text)
{
    // "价格: ¥120.50" and "12 件" match; "3 of 5" does not.
    static const QRegularExpression figure(QStringLiteral(
        "^([^\\s\\d：:]+[：:]\\s*)?\\p{Sc}*\\s?[-+]?\\p{Sc}*\\s?\\d+(\\.\\d+)?\\s?\\p{Han}{0,3}$"));
    return figure.match(text.trimmed().toString()).hasMatch();
}

QFont fittedFont(const QFont &font, const QString &text, qreal width)
{
    const qreal advance = QFontMetricsF(font).horizontalAdvance(text);
    if (advance <= width) return font;
    const qreal full = sizeOf(font);
    const auto fits
        = [&](qreal size) { return QFontMetricsF(sized(font, size)).horizontalAdvance(text) <= width; };
    // Text grows with its type about in proportion, not exactly (hinting): start there, then step to
    // the largest size that fits.
    qreal size = qMax<qreal>(1, qMin<qreal>(full - 1, qFloor(full * qMax<qreal>(0, width) / advance)));
    // With size 20, advance 120 and width 90 the search starts at 15. It stops at 1 even if the
    // text is still too wide.
    while (size > 1 && !fits(size))
        --size;
    // The full size is left out, as it was already found too wide.
    while (size + 1 < full && fits(size + 1))
        ++size;
    return sized(font, size);
}

int leastFigureWidth(const QFont &font, const QString &text)
{
    return qCeil(QFontMetricsF(sized(font, sizeOf(font) * kLeastFigureScale)).horizontalAdvance(text));
}

void drawTextLine(
    QPainter &painter, const QRectF &rect, Qt::Alignment alignment, const QString &text, const QFont &font)
{
    const QFont kept = painter.font();
    if (isFigureText(text)) {
        painter.setFont(fittedFont(font, text, rect.width()));
        painter.drawText(rect, int(alignment), text);
    } else {
        painter.setFont(font);
        painter.drawText(
            rect, int(alignment), QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width()));
    }
    painter.setFont(kept);
}

} // namespace ui
