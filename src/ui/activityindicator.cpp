/*
 * Draws a ring of twelve fading spokes and turns it by repainting from a timer. The timer runs
 * between the show and hide events, and each tick moves m_step, which paintEvent reads to shade
 * the spokes.
 */
#include "ui/activityindicator.h"

#include <QPainter>
#include <QTimer>

namespace ui {

namespace {
constexpr int kSpokes = 12;
}

ActivityIndicator::ActivityIndicator(int size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_timer(new QTimer(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // Twelve steps of 80 ms make one turn in 960 ms.
        m_step = (m_step + 1) % kSpokes;
        update();
    });
}

QSize ActivityIndicator::sizeHint() const
{
    return QSize(m_size, m_size);
}

bool ActivityIndicator::isAnimating() const
{
    return m_timer->isActive();
}

void ActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QColor color = palette().color(QPalette::WindowText);
    for (int i = 0; i < kSpokes; ++i) {
        // The newest spoke is darkest; the others fade behind it.
        const int age = (m_step - i + kSpokes) % kSpokes;
        // Age 0 gives alpha 1.0 and age 11 gives 0.25, so the oldest spoke stays visible.
        color.setAlphaF(1.0 - 0.75 * age / (kSpokes - 1));
        painter.setPen(QPen(color, qMax<qreal>(1.5, side / 12), Qt::SolidLine, Qt::RoundCap));
        painter.save();
        painter.rotate(360.0 * i / kSpokes);
        // At side 24 this runs from 5.28 to 10.56; the 2-pixel round pen ends at 11.56, within the
        // half side of 12.
        painter.drawLine(QPointF(0, -side * 0.22), QPointF(0, -side * 0.44));
        painter.restore();
    }
}

void ActivityIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer->start();
}

void ActivityIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

} // namespace ui

#include "moc_activityindicator.cpp"
