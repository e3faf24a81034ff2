#pragma once

#include <QString>
#include <functional>

class QDialog;
class QHBoxLayout;

namespace accounts {

// The "取消" and confirm buttons of the accounts' small dialogs, side by side: cancel rejects
// \a dialog, confirm (titled \a confirmTitle) calls \a confirm. Named \a name + "Cancel" / "Confirm".
QHBoxLayout *cancelConfirmRow(QDialog *dialog, const QString &confirmTitle, const QString &name, int height,
    std::function<void()> confirm);

} // namespace accounts
