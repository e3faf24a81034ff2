/*
 * Routes toasts to the nearest context's presenter and works out the help panel's next state, as a
 * new value that the caller has to store.
 */
#include "ui/feedback.h"

#include "ui/controlcontext.h"

#include <QDebug>

namespace ui {

void presentToast(const QWidget *from, ToastState kind, const QString &title, const QString &subtitle)
{
    const ControlContext *context = ControlContext::find(from);
    // A context may exist before its presenter is set, and calling an empty std::function throws.
    if (context && context->presentToast)
        context->presentToast(kind, title, subtitle);
    else
        qDebug() << "toast:" << rawValue(kind) << title << subtitle;
}

HelpRequest helpAfterTap(
    const HelpRequest &current, Helptype type, const MonthlyFisycalSummary &financeData, const QString &image)
{
    HelpRequest next;
    // While the panel is open the tapped topic is ignored: a tap on another help button only
    // closes it, and a second tap opens that topic. `shown` stays at its default, false.
    if (current.shown) {
        next.type = current.type;
        next.financeData = current.financeData;
        next.image = current.image;
        return next;
    }
    next.shown = true;
    next.type = type;
    next.financeData.emplace(financeData);
    next.image = image;
    return next;
}

} // namespace ui
