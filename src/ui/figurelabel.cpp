/*
 * Draws a one-line figure in the largest type that fits the label's width, and lets a group of
 * labels agree on one size. Nothing is cached: shownFont() computes the type at each paint from
 * the label's own width and those of its group. That is why a resize of one label has to repaint
 * the others.
 */
#include "ui/figurelabel.h"

#include "ui/textfit.h"

#include <QPainter>
#include <QStyle>
#include <QtMath>

namespace ui {

FigureLabel::FigureLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    // Plain text is drawn as it was measured; markup would be measured with its tags.
    setTextFormat(Qt::PlainText);
}

int FigureLabel::roomAroundText() const
{
    const QMargins margins = contentsMargins();
    // QLabel's margin() lies inside the contents rectangle on both sides, hence twice.
    return margins.left() + margins.right() + 2 * margin();
}

QSize FigureLabel::sizeHint() const
{
    // Rounded up, as a width of 50.2 cut to 50 would already force smaller type.
    return QSize(qCeil(QFontMetricsF(font()).horizontalAdvance(text())) + roomAroundText(),
        QLabel::sizeHint().height());
}

QSize FigureLabel::minimumSizeHint() const
{
    // A short figure in a small font may need less than the least width, so the full width is the
    // cap.
    return QSize(qMin(leastFigureWidth(font(), text()) + roomAroundText(), sizeHint().width()),
        QLabel::minimumSizeHint().height());
}

QFont FigureLabel::fittedHere(const QString &text) const
{
    return fittedFont(font(), text, contentsRect().width() - 2 * margin());
}

QFont FigureLabel::shownFont() const
{
    QFont shown = fittedHere(text());
    for (const FigureLabel *other : m_together) {
        // The list holds the label itself and may hold labels deleted since, which read as null.
        // Labels showing words do not hold the figures down.
        if (!other || other == this || !isFigureText(other->text())) continue;
        const QFont theirs = other->fittedHere(other->text());
        // Both kinds of size are compared: a label's font has one of them, the other is -1.
        if (theirs.pixelSize() < shown.pixelSize() || theirs.pointSizeF() < shown.pointSizeF())
            shown = theirs;
    }
    return shown;
}

// Replaces the group each listed label had before. The pointers must not be null.
void FigureLabel::shrinkTogether(const QList<FigureLabel *> &labels)
{
    for (FigureLabel *label : labels) {
        label->m_together.clear();
        for (FigureLabel *other : labels)
            label->m_together.append(other);
        label->update();
    }
}

void FigureLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    for (FigureLabel *other : std::as_const(m_together))
        if (other && other != this) other->update();
}

void FigureLabel::paintEvent(QPaintEvent *)
{
    // QLabel's own painting is not called, so the frame and the text are both drawn here.
    QPainter painter(this);
    drawFrame(&painter);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    painter.setFont(shownFont());
    style()->drawItemText(&painter, room, int(QStyle::visualAlignment(layoutDirection(), alignment())),
        palette(), isEnabled(), text(), foregroundRole());
}

} // namespace ui

#include "moc_figurelabel.cpp"
