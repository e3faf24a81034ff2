/*
 * Turns a left click on a widget into a change of the help state, by an event filter on that
 * widget. A press arms the filter and is consumed, and a release inside the widget then runs
 * tap(). The tap reads the current state, lets helpAfterTap derive the next one and writes it
 * back.
 */
#include "ui/helpermodifier.h"

#include "ui/controlcontext.h"

#include <QMouseEvent>

namespace ui {

HelperModifier::HelperModifier(QWidget *target, Helptype type, const MonthlyFisycalSummary &financeData,
    const QString &image, HelpAccess access)
    : QObject(target)
    , m_target(target)
    , m_type(type)
    , m_financeData(financeData)
    , m_image(image)
    , m_access(std::move(access))
{
    target->installEventFilter(this);
    target->setCursor(Qt::PointingHandCursor);
}

void HelperModifier::tap()
{
    HelpAccess access = m_access;
    // Looked up at tap time, and taken over whole when either half of the own access is empty.
    if (!access.read || !access.write) {
        if (const ControlContext *context = ControlContext::find(m_target)) access = context->help;
    }
    if (!access.read || !access.write) {
        qWarning("HelperModifier: no help state to write to");
        return;
    }
    access.write(helpAfterTap(access.read(), m_type, m_financeData, m_image));
}

bool HelperModifier::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_target) return false;
    if (event->type() == QEvent::MouseButtonPress) {
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_pressed = true;
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_pressed && mouse->button() == Qt::LeftButton) {
            m_pressed = false;
            // Letting go outside the widget cancels the click, yet the release is consumed like
            // its press.
            if (m_target->rect().contains(mouse->position().toPoint())) tap();
            return true;
        }
    }
    return false;
}

} // namespace ui

#include "moc_helpermodifier.cpp"
