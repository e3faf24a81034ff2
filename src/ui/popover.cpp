#include "ui/popover.h"

#include "ui/colors.h"

#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace ui {

Popover::Popover(QWidget *anchor)
    : QFrame(anchor, Qt::Popup | Qt::FramelessWindowHint)
    , m_anchor(anchor)
{
    // A click on the anchor that closes the popover must not reopen it.
    setAttribute(Qt::WA_NoMouseReplay);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    const auto applyColors = [this] {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, namedColor(u"bg5"));
        setPalette(pal);
    };
    applyColors();
    connect(colorSchemeNotifier(), &ColorSchemeNotifier::colorSchemeChanged, this, applyColors);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
}

void Popover::setContent(QWidget *content)
{
    if (m_content) m_content->deleteLater();
    m_content = content;
    layout()->addWidget(content);
}

void Popover::showAnchored()
{
    if (!m_anchor) return;
    adjustSize();
    const QSize size = sizeHint().expandedTo(minimumSize());
    const QPoint anchorTop = m_anchor->mapToGlobal(QPoint(m_anchor->width() / 2, 0));
    QPoint pos(anchorTop.x() - size.width() / 2, anchorTop.y() - size.height() - 4);
    const QScreen *screen = m_anchor->screen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        if (pos.y() < area.top()) pos.setY(m_anchor->mapToGlobal(QPoint(0, m_anchor->height())).y() + 4);
        pos.setX(qBound(area.left(), pos.x(), qMax(area.left(), area.right() - size.width())));
    }
    move(pos);
    show();
    setFocus();
}

void Popover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void Popover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    Q_EMIT closed();
}

} // namespace ui
