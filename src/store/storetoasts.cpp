#include "store/storetoasts.h"

#include "store/clientmodel.h"
#include "store/firestoremanager.h"
#include "store/session.h"
#include "ui/toastoverlay.h"

ui::alertToastModifier *followStoreToasts(FirestoreManager &store, QWidget *host)
{
    auto *toasts = new ui::alertToastModifier(host);
    QObject::connect(
        toasts, &ui::alertToastModifier::storeToastDismissed, toasts, [&store] { store.setShowToast({}); });
    QObject::connect(toasts, &ui::alertToastModifier::clientToastDismissed, toasts,
        [&store] { store.client()->setShowToast({}); });
    QObject::connect(&store, &FirestoreManager::showToastChanged, toasts,
        [toasts, &store] { toasts->setStoreToast(store.showToast()); });
    QObject::connect(store.client(), &ClientModel::showToastChanged, toasts,
        [toasts, &store] { toasts->setClientToast(store.client()->showToast()); });
    return toasts;
}

ui::alertToastModifier *followStoreToasts(Session &session, QWidget *host)
{
    return followStoreToasts(session.m_store, host);
}
