#pragma once

#include "model/accountrecords.h"
#include "platform/docdb/listener.h"
#include "platform/presence/presence.h"
#include "store/storecontext.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>

// The signed-in user's record, kept live while signed in and mirrored into the device cache.
class UserModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(AppUser currentUser READ currentUser WRITE setCurrentUser NOTIFY currentUserChanged)
    Q_PROPERTY(bool isOnline READ isOnline WRITE setIsOnline NOTIFY isOnlineChanged)
public:
    // Publishes the user saved in "savedUserInfo", when one decodes.
    explicit UserModel(const StoreContext &context, QObject *parent = nullptr);

    const AppUser &currentUser() const { return m_currentUser; }
    void setCurrentUser(const AppUser &user);
    bool isOnline() const { return m_isOnline; }
    void setIsOnline(bool online);

    // Writes the sign-up record as USER/<signed-in uid> and loads it.
    QCoro::Task<void> createUser(AppUser user);
    // Reads the user's record once, publishes it and keeps it live. An empty uid does nothing.
    QCoro::Task<void> loadUser(QString uid);
    docdb::ListenerRegistration startUserListener(const QString &uid);
    // Detaches the user listener (log-out).
    void removeUserListener();
    bool hasUserListener() const { return m_userLisentner.has_value(); }

    // Writes one field (a dotted key reaches a nested field) without waiting; nothing for nobody or
    // the demo account.
    void updateUserField(const QString &key, const QJsonValue &value);
    // The id of a user whose record may be written: none for nobody and for the demo account.
    std::optional<QString> editableUserId() const;
    // Signs out; on success resets the user and removes the saved sign-in keys.
    QCoro::Task<void> signOut();
    bool isLoggedIn() const { return !m_currentUser.id.isEmpty(); }

    // Presence: follows the connection flag, records this copy's connection and the push token.
    // Replaces an earlier observer; nothing without a presence service or a user.
    void observeOnlineStatus();
    QCoro::Task<void> updatePushToken(QString uid, QJsonObject onlineState);
    // Removes the observer and ends this copy's connections, so others see the user offline.
    void stopOnlineStatus();
    bool hasOnlineObserver() const { return m_onlineObserver.has_value(); }

    // Signs in again with the current user's e-mail; true when that names the current user.
    QCoro::Task<bool> verifyPassword(QString password);
    // Checks the password, asks the backend to delete the account, then removes it from the accounts
    // service. True only when both are gone.
    QCoro::Task<bool> deleteAccount(QString password);
    struct ProfileResult {
        bool ok = false;
        QString message;
    };
    // Saves the edited record and, when both passwords are given, changes the password first. A
    // record that could not be written is a failure and leaves the user and the saved credential.
    QCoro::Task<ProfileResult> updateProfile(AppUser user, QString oldPassword, QString newPassword);

Q_SIGNALS:
    void currentUserChanged();
    void isOnlineChanged();
    // Any published change.
    void changed();

private:
    void handleLoadFailure(
        const QString &uid, const QString &message, const std::optional<DecodeFailure> &failure);
    void onConnectedChanged(
        const QString &uid, bool connected, const QJsonObject &online, const QJsonObject &offline);

    StoreContext m_context;
    AppUser m_currentUser;
    bool m_isOnline = false;
    std::optional<docdb::ListenerRegistration> m_userLisentner;
    std::optional<presence::ObserverHandle> m_onlineObserver;
    // The user whose connection this copy holds; empty while none is held.
    QString m_connectedUid;
};
