#pragma once

#include <QSize>
#include <QString>

class FirestoreManager;
class QDialog;
class QWidget;
class Session;

namespace ui {
class alertToastModifier;
}

// The session's toasts over \a host (a sheet or popover above the window's own overlay); dismissing
// one hides it in the session. The overlay lives as long as \a host. An area adds its own models'
// toasts to the overlay's second box.
ui::alertToastModifier *followSessionToasts(Session &session, QWidget *host);

// The same over the store's session, for screens that still take the store.
ui::alertToastModifier *followStoreToasts(FirestoreManager &store, QWidget *host);
// The same for views that hold the session.
ui::alertToastModifier *followStoreToasts(Session &session, QWidget *host);

// A modal sheet (ui::makeSheet) with the session's toasts over its face. Deleted when closed; not
// opened yet.
QDialog *makeSheet(Session &session, QWidget *parent, QWidget *content, QSize size, const QString &name);
