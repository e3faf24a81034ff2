/*
 * Wires the client book's toast both ways between model and overlay, so that a dismissal clears
 * the model and the model's change signal updates the overlay, and builds client sheets that carry
 * this wiring.
 */
#include "clients/clientsheet.h"

#include "clients/data/clientmodel.h"
#include "store/storetoasts.h"
#include "ui/sheet.h"
#include "ui/toastoverlay.h"

#include <QDialog>

namespace clients {

void followClientToasts(ClientModel &clients, ui::alertToastModifier *toasts)
{
    // The overlay is the context of both connections, so they end with it; the model is captured
    // by reference and must outlive the overlay.
    QObject::connect(toasts, &ui::alertToastModifier::clientToastDismissed, toasts,
        [&clients] { clients.setShowToast({}); });
    QObject::connect(&clients, &ClientModel::showToastChanged, toasts,
        [toasts, &clients] { toasts->setClientToast(clients.showToast()); });
}

QDialog *makeClientSheet(Session &session, ClientModel &clients, QWidget *parent, QWidget *content,
    QSize size, const QString &name)
{
    QDialog *sheet = ui::makeSheet(parent, content, size, name);
    followClientToasts(clients, followSessionToasts(session, ui::sheetFace(sheet)));
    return sheet;
}

} // namespace clients
