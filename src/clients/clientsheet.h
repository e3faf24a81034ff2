#pragma once

#include <QSize>
#include <QString>

class ClientModel;
class QDialog;
class QWidget;
class Session;

namespace ui {
class alertToastModifier;
}

namespace clients {

// The client book's own toast in the second box of \a toasts; dismissing it hides it in the model.
void followClientToasts(ClientModel &clients, ui::alertToastModifier *toasts);

// A sheet of the clients area: a modal sheet (ui::makeSheet) with the session's and the client book's
// toasts over it. Deleted when closed; not opened yet.
QDialog *makeClientSheet(Session &session, ClientModel &clients, QWidget *parent, QWidget *content,
    QSize size, const QString &name);

} // namespace clients
