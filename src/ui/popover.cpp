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

QRect Popover::placement(QSize size, QRect anchor, QRect area)
{
    QPoint pos(anchor.center().x() - size.width() / 2, anchor.top() - size.height() - 4);
    if (pos.y() < area.top()) {
        // No room above: below the anchor, or, where neither side has room, as low as the area lets it.
        pos.setY(anchor.bottom() + 1 + 4);
        if (pos.y() + size.height() > area.bottom() + 1) pos.setY(area.bottom() + 1 - size.height());
        pos.setY(qMax(area.top(), pos.y()));
    }
    pos.setX(qBound(area.left(), pos.x(), qMax(area.left(), area.right() + 1 - size.width())));
    return QRect(pos, size);
}

void Popover::showAnchored()
{
    if (!m_anchor) return;
    adjustSize();
    const QSize size = sizeHint().expandedTo(minimumSize());
    const QRect anchor(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    // Inside the program's window (not only the sheet the anchor may sit on); the screen's edge when
    // the window is larger.
    QWidget *host = m_anchor->window();
    while (host->parentWidget())
        host = host->parentWidget()->window();
    QRect area = host->geometry();
    if (const QScreen *screen = m_anchor->screen()) area = area.intersected(screen->availableGeometry());
    move(placement(size, anchor, area).topLeft());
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

#include "moc_popover.cpp"
