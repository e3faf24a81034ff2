#pragma once

class FirestoreManager;
class QWidget;
class Session;

namespace ui {
class alertToastModifier;
}

// The store's and the client model's toasts over \a host (a sheet or popover above the window's
// own overlay); dismissing one hides it in its model. The overlay lives as long as \a host.
ui::alertToastModifier *followStoreToasts(FirestoreManager &store, QWidget *host);
// The same for views that hold the session.
ui::alertToastModifier *followStoreToasts(Session &session, QWidget *host);
