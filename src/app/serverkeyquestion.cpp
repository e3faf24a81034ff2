/*
 * Asks the person for the server key in a dialog, either blocking before the main window exists or
 * as a coroutine over an open window. In both, a cancelled dialog and an accepted but empty key
 * count alike as no key.
 */
#include "app/serverkeyquestion.h"

#include "accounts/serverkeydialog.h"
#include "store/firestoremanager.h"

#include <qcoro/qcorosignal.h>

std::optional<QByteArray> askServerKeyNow(const QString &server, ServerKeyAsk why)
{
    ServerKeyDialog dialog(server, why);
    if (dialog.exec() != QDialog::Accepted || dialog.key().isEmpty()) return std::nullopt;
    return dialog.key().toUtf8();
}

QCoro::Task<std::optional<QByteArray>> askServerKeyOver(
    QPointer<QWidget> window, QPointer<FirestoreManager> store, QString server, ServerKeyAsk why)
{
    std::optional<Toast> waiting;
    if (store && store->showToast().show && store->showToast().type == ToastState::loading) {
        waiting = store->showToast();
        store->setShowToast(Toast {});
    }
    auto *dialog = new ServerKeyDialog(server, why, window);
    dialog->open();
    QPointer<ServerKeyDialog> asked(dialog);
    // Made before it is awaited: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<int> answering = qCoro(dialog, &QDialog::finished);
    const int answer = co_await std::move(answering);
    // The dialog is a child of window and can be destroyed while the coroutine is suspended; asked
    // is then null and dialog dangles.
    if (!asked) co_return std::nullopt;
    const QByteArray key = asked->key().toUtf8();
    asked->deleteLater();
    if (answer != QDialog::Accepted || key.isEmpty()) co_return std::nullopt;
    // Unless something else was said meanwhile.
    if (waiting && store && !store->showToast().show) store->setShowToast(*waiting);
    co_return key;
}
