/*
 * Draws the rounded chip of the report editor, as a clickable button and as a free function for
 * painters without a widget. The button keeps title and dot mark, repaints when either changes,
 * and passes both to paintSelectableChip(), which does the drawing.
 */
#include "reports/selectablebutton.h"

#include "ui/colors.h"
#include "ui/style.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

SelectebleButton::SelectebleButton(const QString &title, bool showDot, QWidget *parent)
    : ui::Tappable(parent)
    , m_title(title)
    , m_showDot(showDot)
{
    setFont(ui::textFont(ui::TextStyle::subheadline));
    setFixedHeight(40);
    setCursor(Qt::PointingHandCursor);
}

void SelectebleButton::setTitle(const QString &title)
{
    if (title == m_title) return;
    m_title = title;
    // The size hint depends on the title, so the layout has to be told; the dot changes no size
    // and needs just a repaint.
    updateGeometry();
    update();
}

void SelectebleButton::setShowDot(bool show)
{
    if (show == m_showDot) return;
    m_showDot = show;
    update();
}

QSize SelectebleButton::sizeHint() const
{
    // Painting takes 10 from each side, 2 for the face and 8 for the text. A title of 50 gives a
    // hint of 86 and 66 of room, so it fits on one line.
    return {fontMetrics().horizontalAdvance(m_title) + 36, 40};
}

void SelectebleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintSelectableChip(painter, QRectF(rect()).adjusted(2, 2, -2, -2), m_title, m_showDot, font());
}

void paintSelectableChip(
    QPainter &painter, const QRectF &rect, const QString &title, bool showDot, const QFont &font)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    face.addRoundedRect(rect, 6, 6);
    painter.fillPath(face, ui::namedColor(u"bg"));
    painter.setPen(QPen(ui::namedColor(u"bg").darker(115), 2.5));
    painter.drawPath(face);
    painter.setFont(font);
    painter.setPen(ui::namedColor(u"black"));
    // A name too long for one line takes two (a brand such as "MAISON MARGIELA" in a two-column grid);
    // only one too long for two is cut, with "…".
    const QRectF room = rect.adjusted(8, 2, -8, -2);
    const QFontMetricsF metrics(font);
    const int wrap = Qt::AlignCenter | Qt::TextWordWrap;
    // One line is tried first, then two, then the cut. A chip of 126 by 40 has 110 by 36 of room
    // for this.
    if (metrics.horizontalAdvance(title) <= room.width())
        painter.drawText(room, Qt::AlignCenter | Qt::TextSingleLine, title);
    else if (const QRectF needed = metrics.boundingRect(room, wrap, title);
             needed.width() <= room.width() && needed.height() <= room.height())
        painter.drawText(room, wrap, title);
    else
        painter.drawText(room, Qt::AlignCenter | Qt::TextSingleLine,
            metrics.elidedText(title, Qt::ElideRight, room.width()));
    if (showDot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ui::namedColor(u"green"));
        painter.drawEllipse(QPointF(rect.right() - 9, rect.top() + 9), 4.5, 4.5);
    }
    painter.restore();
}

#include "moc_selectablebutton.cpp"
