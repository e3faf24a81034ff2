#pragma once

#include "model/enums.h"
#include "model/financerecords.h"

#include <QString>

class QWidget;
#include <functional>
#include <optional>

namespace ui {

using ToastPresenter = std::function<void(ToastState kind, const QString &title, const QString &subtitle)>;
// Controls that report to the user (the copy fields) hand their toast to the presenter of the nearest
// ControlContext above \a from, normally the store's. Without one the toast is only logged.
void presentToast(const QWidget *from, ToastState kind, const QString &title, const QString &subtitle);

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

} // namespace ui
