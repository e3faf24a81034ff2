#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringView>

class QPainter;

namespace ui {

// A figure as the program writes amounts and counts: digits with a sign and a decimal point, a
// currency symbol before them, a unit after them and a caption in front where it has them ("¥-12.5",
// "€ 980", "223483581.2", "130位客户", "储值：¥1200").
bool isFigureText(QStringView text);

// How small a figure's type may get before it asks its layout for more room.
inline constexpr qreal kLeastFigureScale = 0.6;

// \a font at the largest whole size, up to its own, in which \a text fits \a width. A figure is never
// cut: it is set smaller, down to a single pixel where the room is that small.
QFont fittedFont(const QFont &font, const QString &text, qreal width);

// The width \a text takes at kLeastFigureScale of \a font, in whole pixels.
int leastFigureWidth(const QFont &font, const QString &text);

// One line of text in \a rect: a figure in smaller type where it needs, any other text cut with "…".
// The painter's font is left as it was.
void drawTextLine(
    QPainter &painter, const QRectF &rect, Qt::Alignment alignment, const QString &text, const QFont &font);

} // namespace ui
