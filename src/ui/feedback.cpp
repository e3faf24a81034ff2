#include "ui/feedback.h"

#include <QDebug>

namespace ui {

namespace {

ToastPresenter &presenter()
{
    static ToastPresenter instance;
    return instance;
}

HelpAccess &helpAccess()
{
    static HelpAccess instance;
    return instance;
}

} // namespace

void setToastPresenter(ToastPresenter p)
{
    presenter() = std::move(p);
}

void presentToast(ToastState kind, const QString &title, const QString &subtitle)
{
    if (presenter())
        presenter()(kind, title, subtitle);
    else
        qDebug() << "toast:" << rawValue(kind) << title << subtitle;
}

HelpRequest helpAfterTap(
    const HelpRequest &current, Helptype type, const MonthlyFisycalSummary &financeData, const QString &image)
{
    HelpRequest next;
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

void setDefaultHelpAccess(HelpAccess access)
{
    helpAccess() = std::move(access);
}

HelpAccess defaultHelpAccess()
{
    return helpAccess();
}

} // namespace ui
