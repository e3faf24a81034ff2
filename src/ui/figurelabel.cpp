#include "ui/figurelabel.h"

#include "ui/textfit.h"

#include <QPainter>
#include <QStyle>
#include <QtMath>

namespace ui {

FigureLabel::FigureLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
}

int FigureLabel::roomAroundText() const
{
    const QMargins margins = contentsMargins();
    return margins.left() + margins.right() + 2 * margin();
}

QSize FigureLabel::sizeHint() const
{
    return QSize(qCeil(QFontMetricsF(font()).horizontalAdvance(text())) + roomAroundText(),
        QLabel::sizeHint().height());
}

QSize FigureLabel::minimumSizeHint() const
{
    return QSize(qMin(leastFigureWidth(font(), text()) + roomAroundText(), sizeHint().width()),
        QLabel::minimumSizeHint().height());
}

QFont FigureLabel::shownFont() const
{
    return fittedFont(font(), text(), contentsRect().width() - 2 * margin());
}

void FigureLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    painter.setFont(shownFont());
    style()->drawItemText(&painter, room, int(QStyle::visualAlignment(layoutDirection(), alignment())),
        palette(), isEnabled(), text(), foregroundRole());
}

} // namespace ui

#include "moc_figurelabel.cpp"
