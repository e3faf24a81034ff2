/*
 * Builds the button row shared by the accounts' small dialogs; both buttons are made, named and
 * connected here, so a caller only adds the returned layout to its own.
 */
#include "accounts/dialogbuttons.h"

#include "ui/buttons.h"

#include <QDialog>
#include <QHBoxLayout>

namespace accounts {

QHBoxLayout *cancelConfirmRow(QDialog *dialog, const QString &confirmTitle, const QString &name, int height,
    std::function<void()> confirm)
{
    auto *confirmButton = new ui::Button3(confirmTitle, ui::ColorRef::named(QStringLiteral("black")), 12);
    confirmButton->setObjectName(name + QStringLiteral("Confirm"));
    confirmButton->setFixedSize(170, height);
    confirmButton->setCursor(Qt::PointingHandCursor);
    // The dialog is the context object, so the connection ends with it and `confirm` may capture
    // the dialog's `this`.
    QObject::connect(confirmButton, &ui::Tappable::clicked, dialog, std::move(confirm));
    auto *cancelButton
        = new ui::Button3(QStringLiteral("取消"), ui::ColorRef::named(QStringLiteral("bg")), 12);
    cancelButton->setObjectName(name + QStringLiteral("Cancel"));
    cancelButton->setFixedSize(170, height);
    cancelButton->setCursor(Qt::PointingHandCursor);
    QObject::connect(cancelButton, &ui::Tappable::clicked, dialog, &QDialog::reject);

    // Without a parent so far: the caller's addLayout takes ownership and parents the buttons.
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(20);
    buttons->addWidget(cancelButton);
    buttons->addWidget(confirmButton);
    return buttons;
}

} // namespace accounts
