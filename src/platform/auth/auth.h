#pragma once

#include "model/result.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace auth {

/// A signed-in account.
struct AuthUser {
    QString uid;
    QString email;

    bool operator==(const AuthUser &) const = default;
};

/// Handle of a state listener; 0 is "no listener".
using ListenerHandle = quint64;

/// The e-mail and password accounts of the program.
///
/// A state listener is called once, synchronously, when it is added (with the current user or
/// none) and again at every sign-in and sign-out, always on the thread that owns the object.
/// A listener whose context object has been destroyed is dropped and never called again.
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

    /// Signs the current account out; succeeds also when nobody is signed in.
    virtual Result<void> signOut();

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

/// Accounts held in memory only. Signed out at creation; the program's sign-in page will move to
/// accounts kept in the database. Tests sign in with `signInAs`.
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

    Result<void> signOut() override;

private:
    std::optional<Error> m_signOutError;
};

} // namespace auth
