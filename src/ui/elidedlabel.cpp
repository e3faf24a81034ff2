/*
 * Keeps the full text in m_text and gives QLabel only what fits. New text, a resize or a font
 * change each run elide() again, which also sets the tooltip. Figures pass through whole and are
 * painted by FigureLabel in smaller type. setText() hides QLabel's own, so a call through a QLabel
 * pointer would leave m_text behind.
 */
#include "ui/elidedlabel.h"

#include "ui/textfit.h"

#include <QEvent>
#include <QFontMetrics>

namespace ui {

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : FigureLabel(QString(), parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The base gets an empty text first, so that the real one goes through setText() and is
    // remembered and classified.
    setText(text);
}

void ElidedLabel::setText(const QString &text)
{
    if (m_text == text && !QLabel::text().isNull()) return;
    m_text = text;
    m_figure = isFigureText(text);
    updateGeometry();
    elide();
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // Measured from the full text: measured from the cut one, a shortened label would never ask
    // for its room back.
    return QSize(fontMetrics().horizontalAdvance(m_text) + margins.left() + margins.right() + 2,
        QLabel::sizeHint().height());
}

QSize ElidedLabel::minimumSizeHint() const
{
    if (m_figure) return FigureLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    // Words may shrink to two characters and the mark, "Jonathan" to "Jo…".
    const int least = fontMetrics().horizontalAdvance(m_text.left(2) + QChar(0x2026));
    return QSize(qMin(least, sizeHint().width()) + margins.left() + margins.right(),
        QLabel::minimumSizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    // Words are cut to fit in the label's own type; only a figure is set smaller.
    if (m_figure)
        FigureLabel::paintEvent(event);
    else
        QLabel::paintEvent(event);
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    FigureLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent *event)
{
    FigureLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) elide();
}

void ElidedLabel::elide()
{
    const int room = contentsRect().width();
    const QString shown = m_figure || fontMetrics().horizontalAdvance(m_text) <= room
        ? m_text
        : fontMetrics().elidedText(m_text, Qt::ElideRight, room);
    // In a space too narrow even for the mark, elidedText() gives nothing; the mark is set anyway
    // so that the label does not look empty.
    QLabel::setText(shown.isEmpty() && !m_text.isEmpty() ? QString(QChar(0x2026)) : shown);
    setToolTip(shown == m_text ? QString() : m_text);
}

} // namespace ui

#include "moc_elidedlabel.cpp"
