#pragma once

#include "model/accountrecords.h"
#include "platform/docdb/listener.h"
#include "platform/presence/presence.h"
#include "store/storecontext.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The record of a new account: the nickname and the address as typed, the dashboard switches on and
// the member key, which depends on the uid alone.
AppUser newUserRecord(const QString &uid, const QString &name, const QString &email, qint64 now);

// Where a password-reset mail went: to the configured mail server, or, when none is configured,
// into the outbox folder on this computer.
struct PasswordResetMail {
    bool savedToOutbox = false;
    QString outboxFolder;
    QString server;
};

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

    // Creates the account under the lower-case address, keeps the credential and the new record (the
    // address as typed) on this device, then writes and loads the user's record. The record, or the
    // accounts service's refusal.
    QCoro::Task<Result<AppUser>> signUp(QString email, QString password, QString nickname, qint64 now);
    // Signs in under the lower-case address and keeps the credential as typed. The store's sign-in
    // watch, not this, loads the user and the team.
    QCoro::Task<Result<void>> signIn(QString email, QString password);
    // Sends a one-time reset code to the address as typed. Where the mail went (a mail server, or the
    // outbox folder) is for the accounts service to report; once it does, it is passed on from here.
    QCoro::Task<Result<PasswordResetMail>> sendPasswordReset(QString email);
    // Sets a new password with the code of a reset mail.
    QCoro::Task<Result<void>> confirmPasswordReset(QString email, QString code, QString newPassword);

    // Stores a newly uploaded picture's address in the signed-in user's record, then shows it as the
    // current user's picture. Refused for nobody, the demo account and a user no longer signed in.
    Result<void> updateAvatar(const QString &userId, const QString &address);

    // Signs in again with the current user's e-mail; true when that names the current user.
    QCoro::Task<bool> verifyPassword(QString password);
    // What must happen only to an account that is really going away (a team wipe).
    using AccountTeardown = std::function<QCoro::Task<void>()>;
    // Checks the password, asks the backend to delete the account, runs `beforeRemoval` once the
    // backend has deleted it, then removes it from the accounts service. True only when the account is
    // gone; nothing of `beforeRemoval` happens when the backend refuses or cannot be reached.
    QCoro::Task<bool> deleteAccount(QString password, AccountTeardown beforeRemoval = nullptr);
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
