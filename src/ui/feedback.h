#pragma once

#include "model/enums.h"
#include "model/financerecords.h"

#include <QString>
#include <functional>
#include <optional>

namespace ui {

// Controls that report to the user (the copy fields) hand their toast to the presenter the shell
// installs, normally the store's presentToast. Without one the toast is only logged.
using ToastPresenter = std::function<void(ToastState kind, const QString &title, const QString &subtitle)>;
void setToastPresenter(ToastPresenter presenter);
void presentToast(ToastState kind, const QString &title, const QString &subtitle);

// The help panel's state as the store publishes it: shown, topic, the month's figures and the
// picture name.
struct HelpRequest {
    bool shown = false;
    Helptype type = Helptype::none;
    std::optional<MonthlyFisycalSummary> financeData;
    QString image = QStringLiteral("graduationcap");

    bool operator==(const HelpRequest &) const = default;
};

// A tap on a help button: an open panel closes (topic, figures and picture stay), a closed one opens
// on the tapped topic.
HelpRequest helpAfterTap(const HelpRequest &current, Helptype type, const MonthlyFisycalSummary &financeData,
    const QString &image);

// How help buttons read and write the store's help state.
struct HelpAccess {
    std::function<HelpRequest()> read;
    std::function<void(const HelpRequest &)> write;
};
// The access every HelperModifier uses unless it is given its own; the shell installs the store's.
void setDefaultHelpAccess(HelpAccess access);
HelpAccess defaultHelpAccess();

} // namespace ui
