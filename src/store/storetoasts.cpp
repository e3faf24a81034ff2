/*
 * Ties a toast overlay to a session in both directions: a change of the session's toast is pushed
 * to the overlay, and a dismissal clears it in the session. The other functions reach this wiring
 * from a store or a new sheet.
 */
#include "store/storetoasts.h"

#include "store/firestoremanager.h"
#include "store/session.h"
#include "ui/sheet.h"
#include "ui/toastoverlay.h"

#include <QDialog>

ui::alertToastModifier *followSessionToasts(Session &session, QWidget *host)
{
    auto *toasts = new ui::alertToastModifier(host);
    // The lambdas hold the session by reference; with the overlay as context object, both
    // connections end when it is destroyed.
    QObject::connect(toasts, &ui::alertToastModifier::storeToastDismissed, toasts,
        [&session] { session.setShowToast({}); });
    QObject::connect(&session, &Session::showToastChanged, toasts,
        [toasts, &session] { toasts->setStoreToast(session.showToast()); });
    return toasts;
}

ui::alertToastModifier *followStoreToasts(FirestoreManager &store, QWidget *host)
{
    return followSessionToasts(*store.session(), host);
}

QDialog *makeSheet(Session &session, QWidget *parent, QWidget *content, QSize size, const QString &name)
{
    QDialog *sheet = ui::makeSheet(parent, content, size, name);
    followSessionToasts(session, ui::sheetFace(sheet));
    return sheet;
}

ui::alertToastModifier *followStoreToasts(Session &session, QWidget *host)
{
    return followStoreToasts(session.m_store, host);
}
