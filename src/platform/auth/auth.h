#pragma once

#include "model/result.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace auth {

/// A signed-in account.
struct AuthUser {
    QString uid;
    QString email;

    bool operator==(const AuthUser &) const = default;
};

/// Where a password-reset mail went, so that the page can tell the user where to look.
struct ResetMail {
    enum class Delivery {
        Sent, ///< handed to the configured mail server
        SavedToOutbox, ///< written as a file into the outbox folder (no mail server configured)
        Requested, ///< asked of the shared server, whose administrator mails the code
    };
    Delivery delivery = Delivery::SavedToOutbox;
    /// SavedToOutbox: the folder to offer to open, and the mail file in it.
    QString outboxFolder;
    QString filePath;
    /// Sent: the mail server's host name.
    QString server;

    bool operator==(const ResetMail &) const = default;
};

/// The one form of an e-mail address that accounts are found by, at sign-up and sign-in alike:
/// compatibility-normalised (NFKC) and case-folded, so that look-alikes such as the Kelvin sign
/// "K" (U+212A) or fullwidth letters name the same account as the plain letters.
QString normalizedEmail(const QString &email);

/// Handle of a state listener; 0 is "no listener".
using ListenerHandle = quint64;

/// The e-mail and password accounts of the program.
///
/// A state listener is called once, synchronously, when it is added (with the current user or
/// none) and again at every sign-in and sign-out, always on the thread that owns the object.
/// A listener whose context object has been destroyed is dropped and never called again.
///
/// Failures carry a message in Chinese that may be shown to the user as it is.
class Auth : public QObject {
    Q_OBJECT
public:
    using StateListener = std::function<void(const std::optional<AuthUser> &user)>;

    explicit Auth(QObject *parent = nullptr)
        : QObject(parent)
    {
    }
    ~Auth() override = default;

    /// The signed-in account, none when nobody is signed in.
    std::optional<AuthUser> currentUser() const { return m_currentUser; }

    /// Adds a state listener and calls it at once. Returns its handle.
    ListenerHandle addStateDidChangeListener(QObject *context, StateListener listener);
    /// Removes a listener; an unknown or already removed handle is ignored.
    void removeStateDidChangeListener(ListenerHandle handle);
    /// The number of listeners still installed.
    int stateListenerCount() const;

    /// Signs the account of a kept session in again (at start). Nothing happens when no session
    /// is kept or it is no longer valid.
    virtual QCoro::Task<void> restoreSession() { co_return; }

    /// Creates an account and signs it in. Addresses are compared in their normalizedEmail() form.
    virtual QCoro::Task<Result<AuthUser>> createUser(QString email, QString password) = 0;
    /// Signs in; a sign-in while another account is signed in replaces it.
    virtual QCoro::Task<Result<AuthUser>> signIn(QString email, QString password) = 0;
    /// Signs the current account out; succeeds also when nobody is signed in.
    virtual Result<void> signOut();

    /// Sends a one-time reset code to the address and tells where the mail went. An address without
    /// an account is an error.
    virtual QCoro::Task<Result<ResetMail>> sendPasswordResetMail(QString email) = 0;
    /// sendPasswordResetMail() for a caller that does not say where the mail went.
    QCoro::Task<Result<void>> sendPasswordReset(QString email);
    /// Sets a new password with a code from the reset mail; the code is used up.
    virtual QCoro::Task<Result<void>> confirmPasswordReset(QString email, QString code, QString newPassword)
        = 0;
    /// Changes the password of the signed-in account.
    virtual QCoro::Task<Result<void>> updatePassword(QString newPassword) = 0;
    /// Removes the signed-in account for good and signs it out.
    virtual QCoro::Task<Result<void>> deleteCurrentUser() = 0;

    /// A short-lived token naming the signed-in account, renewed only when it has run out.
    virtual QCoro::Task<Result<QString>> idToken() = 0;

Q_SIGNALS:
    void currentUserChanged();

protected:
    /// Publishes a new current user and notifies the listeners when it changed.
    void setCurrentUser(const std::optional<AuthUser> &user);

private:
    struct Entry {
        ListenerHandle handle = 0;
        QPointer<QObject> context;
        StateListener listener;
    };

    std::optional<AuthUser> m_currentUser;
    QList<Entry> m_listeners;
    ListenerHandle m_nextHandle = 1;
};

/// Accounts held in memory only, for tests. Signed out at creation.
class MemoryAuth : public Auth {
    Q_OBJECT
public:
    explicit MemoryAuth(QObject *parent = nullptr)
        : Auth(parent)
    {
    }

    /// Makes `user` the current account (a sign-in event for the listeners).
    void signInAs(const AuthUser &user) { setCurrentUser(user); }
    /// Makes the next signOut() fail with this error (once).
    void failNextSignOut(const Error &error) { m_signOutError = error; }

    QCoro::Task<Result<AuthUser>> createUser(QString email, QString password) override;
    QCoro::Task<Result<AuthUser>> signIn(QString email, QString password) override;
    Result<void> signOut() override;
    QCoro::Task<Result<ResetMail>> sendPasswordResetMail(QString email) override;
    QCoro::Task<Result<void>> confirmPasswordReset(QString email, QString code, QString newPassword) override;
    QCoro::Task<Result<void>> updatePassword(QString newPassword) override;
    QCoro::Task<Result<void>> deleteCurrentUser() override;
    QCoro::Task<Result<QString>> idToken() override;

    /// The last reset code sent to an address, for tests.
    QString lastResetCode(const QString &email) const;
    /// What sendPasswordResetMail() reports for a known address; the outbox by default.
    void setResetMail(const ResetMail &mail) { m_resetMail = mail; }

private:
    struct Account {
        AuthUser user;
        QString password;
    };
    QHash<QString, Account> m_accounts; // by normalizedEmail()
    QHash<QString, QString> m_resetCodes;
    ResetMail m_resetMail;
    std::optional<Error> m_signOutError;
};

} // namespace auth
