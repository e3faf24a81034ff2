/*
 * Paints a report definition as a rounded orange card with two rows: the name and sort key, then
 * the conditions. Height and drawing are free functions that work from a font and a painter, and
 * the widget only keeps the filter and calls them. The two share the same paddings and row
 * heights, so a change to one needs the same change in the other.
 */
#include "reports/reportfiltercard.h"

#include "reports/data/reporteditorrules.h"
#include "ui/colors.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QPainter>
#include <QPainterPath>

ReportFilterCard::ReportFilterCard(const ReportFilter &f, QWidget *parent)
    : QWidget(parent)
    , m_filter(f)
{
    setObjectName(QStringLiteral("ReportFilterCard"));
    setFont(ui::textFont(ui::TextStyle::footnote));
    // The font has to be set first, since the height is measured from it.
    setMinimumHeight(reportCardHeight(font()));
}

void ReportFilterCard::setFilter(const ReportFilter &f)
{
    m_filter = f;
    // A repaint is enough: the card's height depends on the font, not on the filter.
    update();
}

QSize ReportFilterCard::sizeHint() const
{
    return {300, reportCardHeight(font())};
}

void ReportFilterCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintReportFilterCard(painter, rect(), m_filter, font());
}

int reportCardHeight(const QFont &font)
{
    const QFontMetrics title(ui::textFont(ui::TextStyle::headline));
    return 16 + title.height() + 5 + QFontMetrics(font).height() + 16;
}

void paintReportFilterCard(
    QPainter &painter, const QRectF &rect, const ReportFilter &filter, const QFont &font)
{
    // Paired with the restore at the end, so the caller's pen, font and render hints come back
    // unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    face.addRoundedRect(rect, 10, 10);
    QColor orange = ui::namedColor(u"orange");
    orange.setAlphaF(0.7);
    painter.fillPath(face, orange);

    const QColor ink = ui::namedColor(u"pureBlack");
    const QRectF inner = rect.adjusted(16, 16, -16, -16);
    const QFont headline = ui::textFont(ui::TextStyle::headline);
    const int titleHeight = QFontMetrics(headline).height();
    const QFontMetrics metrics(font);
    const int icon = metrics.height();

    // Row 1: the name, then the sort key at the trailing end.
    const QString sortText = reports::cardSortText(filter);
    // The sort key is measured first and the name gets what is left. On a card 300 wide the inner
    // width is 268; a sort text of 60 with an icon of 15 takes 79, leaving 268 - 79 - 8 = 181
    // before the name is elided.
    const qreal sortWidth = metrics.horizontalAdvance(sortText) + icon + 4;
    painter.setFont(headline);
    painter.setPen(ink);
    const QRectF nameRect(inner.left(), inner.top(), inner.width() - sortWidth - 8, titleHeight);
    painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(headline).elidedText(filter.name, Qt::ElideRight, int(nameRect.width())));
    painter.setFont(font);
    const qreal sortLeft = inner.right() - sortWidth;
    // Centres the icon on the taller title row: heights of 20 and 15 put it 2.5 below the top.
    painter.drawPixmap(QPointF(sortLeft, inner.top() + (titleHeight - icon) / 2.0),
        ui::symbolPixmap(
            QStringLiteral("arrow.up.arrow.down.circle"), icon, ink, painter.device()->devicePixelRatioF()));
    painter.drawText(QRectF(sortLeft + icon + 4, inner.top(), sortWidth, titleHeight),
        Qt::AlignLeft | Qt::AlignVCenter, sortText);

    // Row 2: the conditions.
    const qreal top = inner.top() + titleHeight + 5;
    painter.drawPixmap(QPointF(inner.left(), top),
        ui::symbolPixmap(QStringLiteral("target"), icon, ink, painter.device()->devicePixelRatioF()));
    const QString conditions
        = QStringLiteral("过滤 ") + reports::cardConditionLabels(filter).join(QStringLiteral(" "));
    painter.drawText(QRectF(inner.left() + icon + 4, top, inner.width() - icon - 4, metrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, conditions);
    painter.restore();
}

#include "moc_reportfiltercard.cpp"
