#pragma once

#include "model/serverkey.h"
#include "platform/auth/accountstore.h"
#include "platform/auth/auth.h"
#include "platform/auth/secrets.h"
#include "platform/auth/signinthrottle.h"
#include "platform/auth/smtp.h"

#include <chrono>
#include <functional>
#include <memory>

class Keychain;

namespace auth {

class PostgresAccountStore;

/// Where the account tables live: the database that holds the documents.
struct AccountDatabase {
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    /// The SQLite file; ":memory:" for a private database in memory.
    QString sqlitePath;
    /// A libpq key=value string or postgresql:// URI.
    QString postgresConnection;
};

/// What the documents' connections need to speak for the signed-in person on a server with access
/// rules: the person's login role and its secret, and the session that binds them.
struct ServerSession {
    QString sessionId; ///< empty: nobody is signed in
    QByteArray secret;
    QString login;
    QByteArray loginSecret;
};

struct DatabaseAuthOptions {
    secrets::HashCost hashCost = secrets::HashCost::Interactive;
    /// Where reset mails are written while no mail server is configured; empty for
    /// outbox::defaultFolder().
    QString outboxFolder;
    /// The mail server of reset mails, asked at each mail; none: the outbox folder. Unset: the
    /// program's settings (smtp::configuredServer()). Its password comes from the keychain.
    std::function<Result<std::optional<smtp::Server>>()> mailServer;
    /// The wait after failed sign-ins.
    SignInThrottle::Options signInThrottle;
    /// Seconds since 1970; the system clock when unset.
    std::function<qint64()> clock;
    /// A shared server that is down at start is waited for (each call tries again) instead of failing.
    bool startWhenUnreachable = false;
    /// On a server with access rules: told this installation's session and the person's login
    /// (all empty when nobody is signed in) whenever they change, so that the documents'
    /// connections can speak for the same person. The secrets are never kept beyond the call.
    std::function<void(const ServerSession &session)> sessionChanged;
    /// The team's server key (the shared login's password) as the keychain kept it; none: as the
    /// address says (~/.pgpass).
    QByteArray serverKey;
    /// Asks the person for the server key, showing the server and \a why it is asked. None when
    /// they give none.
    std::function<QCoro::Task<std::optional<QByteArray>>(QString server, ServerKeyAsk why)> askServerKey;
    /// Told a key the server took after askServerKey, for the documents' connections; the key is
    /// also kept in the keychain (serverKeyName()).
    std::function<void(const QByteArray &key)> serverKeyChanged;
    /// How long a sign-in keeps trying while every connection of the server is taken.
    std::chrono::milliseconds busyPatience {20000};
};

/// The keychain key of the server key of the server shown as \a server ("user@host:port/db").
QString serverKeyName(const QString &server);

/**
 * What the keychain keeps of this installation's session, one line each: "<id>.<secret>", the
 * account's uid and address (a start with the server away opens as that account) and, on a server
 * with access rules, the person's login role and its secret, so that a start reaches the person's
 * own login without the shared one.
 */
struct KeptSession {
    QString sessionId;
    QByteArray secret;
    std::optional<AuthUser> user;
    QString login;
    QByteArray loginSecret;

    /// None when \a value holds no usable session; parts after the session are optional.
    static std::optional<KeptSession> parse(const QByteArray &value);
    QByteArray text() const;
    bool operator==(const KeptSession &) const = default;
};

/**
 * E-mail and password accounts in tables of their own next to the documents.
 *
 * Passwords and reset codes are kept as Argon2id hashes, session secrets and ID tokens as BLAKE2b
 * hashes; none is ever logged. Hashing runs on worker threads; the database is only used on the
 * thread that owns the object. A sign-in or sign-up opens a session that is kept in the keychain
 * under "authSession" (KeptSession), so the next start signs the account in again (restoreSession()),
 * on a server with access rules through the person's own login. Without a keychain nothing is kept and the
 * user signs in at every start. An ID token lasts no longer than the session it was issued to, and a password
 * change revokes every token of the account. After failed sign-ins an account's next try waits
 * (SignInThrottle).
 *
 * Accounts are found by normalizedEmail(); opening rewrites the lower-case keys of older rows.
 *
 * Reset codes are mailed through the configured mail server (smtp.h), or written as .eml files into
 * the outbox folder when none is configured.
 */
class DatabaseAuth : public Auth {
    Q_OBJECT
public:
    using Options = DatabaseAuthOptions;

    static constexpr qint64 ResetCodeLifetime = 3600;
    static constexpr int MaxResetTries = 5;
    static constexpr qint64 IdTokenLifetime = 3600;
    /// An ID token with less than this left is replaced by a new one.
    static constexpr qint64 IdTokenRenewal = 300;
    static constexpr int MinPasswordLength = 6;

    /// The keychain key of the kept session.
    static QString sessionKey() { return QStringLiteral("authSession"); }
    /// Whether \a keychain keeps a session that reaches its person's own login on a server with
    /// access rules (KeptSession::login): such a copy starts without the shared login.
    static QCoro::Task<bool> keepsOwnLogin(Keychain *keychain);
    /// Signed in on a kept session that a server away at start could not check yet: the copy works
    /// on what it keeps; the next restoreSession() (once the server answers) confirms or ends it.
    bool isAwaitingServer() const { return m_awaitingServer; }

    /// \a keychain is not owned and must outlive this object; none means no keychain.
    DatabaseAuth(std::unique_ptr<AccountStore> store, Keychain *keychain, Options options = {},
        QObject *parent = nullptr);
    ~DatabaseAuth() override;

    static Result<std::unique_ptr<DatabaseAuth>> open(
        const AccountDatabase &where, Keychain *keychain, Options options = {});
    static Result<std::unique_ptr<DatabaseAuth>> openSqlite(
        const QString &filePath, Keychain *keychain, Options options = {});
    static Result<std::unique_ptr<DatabaseAuth>> openPostgres(
        const QString &connection, Keychain *keychain, Options options = {});
    /// A private database in memory, for tests.
    static Result<std::unique_ptr<DatabaseAuth>> openInMemory(Keychain *keychain, Options options = {});

    QCoro::Task<void> restoreSession() override;
    QCoro::Task<Result<AuthUser>> createUser(QString email, QString password) override;
    QCoro::Task<Result<AuthUser>> signIn(QString email, QString password) override;
    Result<void> signOut() override;
    QCoro::Task<Result<ResetMail>> sendPasswordResetMail(QString email) override;
    QCoro::Task<Result<void>> confirmPasswordReset(QString email, QString code, QString newPassword) override;
    QCoro::Task<Result<void>> updatePassword(QString newPassword) override;
    QCoro::Task<Result<void>> deleteCurrentUser() override;
    QCoro::Task<Result<QString>> idToken() override;

    /**
     * For the administrator's mailer, over the owner's connection to a server with access rules:
     * makes and mails a code for every reset the members' copies asked for. The number of mails
     * sent; a request whose mail failed stays for the next run.
     */
    QCoro::Task<Result<int>> mailRequestedResets();

    AccountStore &store() const { return *m_store; }
    QString outboxFolder() const;

private:
    struct IssuedToken {
        QString token;
        QString uid;
        qint64 expiresAt = 0;
    };

    qint64 now() const;
    /// The account of an address: by the lower-cased key of an older row that could not be
    /// rewritten, else by its normalised key.
    Result<std::optional<StoredAccount>> findAccount(const QString &email);
    /// Hands the reset mail to the mail server, or writes it into the outbox without one.
    QCoro::Task<Result<ResetMail>> deliverResetMail(QString to, QString code, qint64 sentAt);
    /// Opens a session for \a user in the database and signs it in here; the keychain follows.
    QCoro::Task<Result<AuthUser>> signInWithNewSession(AuthUser user);
    QCoro::Task<void> keepSession(QString sessionId, QByteArray value);
    /// Forgets this installation's session here and in the keychain (not in the database).
    void forgetSession();
    /// Ends the local sign-in after the account or its sessions went away elsewhere.
    void signOutLocally();
    void removeKeptSession();

    /// True on a server with access rules: the account tables are out of reach and every step
    /// goes through the server's account functions.
    Result<bool> underRules();
    /**
     * Connects for a step of the sign-in (up, in, a reset, a kept session): waits while the server
     * is busy, and asks for the server key while the shared login refuses the one it has, unless
     * \a mayAskForKey is false. The key the server took is kept.
     */
    QCoro::Task<Result<void>> reachServer(bool mayAskForKey = true);
    /// reachServer() for a sign-up, sign-in or reset (\a doing names it in the log): whether the
    /// server's account rules apply, or why the step cannot go on. The caller holds a
    /// sharedLoginReleaser() across the step.
    QCoro::Task<Result<bool>> reachRules(const char *doing);
    /// Lets the shared login go when the step that reached it ends, if this service is still there.
    auto sharedLoginReleaser();
    /// The proof this computer's copy gives of itself at sign-in (the hash of a secret kept in the
    /// keychain); empty without a keychain.
    QCoro::Task<QByteArray> deviceProof();
    /// Lets the shared login's connection go: other copies need its few.
    void releaseSharedLogin();
    /// The person's own login refused the copy's secret: the session has ended elsewhere.
    bool personRefused(const Error &error) const;
    QCoro::Task<Result<AuthUser>> createUserOnServer(QString email, QString password);
    QCoro::Task<Result<AuthUser>> signInOnServer(QString email, QString password);
    struct SessionOnServer {
        AuthUser user;
        QString login;
        QByteArray loginSecret;
    };
    /// The person this installation's session speaks for, asked of the server; none when it ended.
    Result<std::optional<SessionOnServer>> sessionUserOnServer(
        const QString &sessionId, const QByteArray &secret);
    /// This installation's session as the keychain keeps it.
    KeptSession keptSession(const AuthUser &user) const;
    /// Restores \a kept through the person's own login; false when that login cannot decide it
    /// (it refused the kept secret, or the session predates kept logins) and the shared login must.
    /// A login the administrator shut may also be an account deleted elsewhere: \a shut gets why,
    /// and the shared login decides; the copy waits on what it keeps only when that cannot.
    bool restoreThroughOwnLogin(const KeptSession &kept, std::optional<Error> &shut);
    /// Takes \a kept as this installation's signed-in session, confirmed by the server.
    void takeRestoredSession(const KeptSession &kept, const SessionOnServer &confirmed);
    /// Signed in on \a kept without the server, which cannot be asked now (\a why); false when the
    /// kept entry names no account to open as. A server that answers but is full (\a full) says
    /// nothing when a connection frees, so it is asked again after a while.
    bool awaitServer(const KeptSession &kept, const Error &why, bool full);
    /// The kept session is over: forgotten here and in the keychain.
    void keptSessionEnded();
    /// Signs \a user in here with a session that is already open in the database.
    /// On a server with access rules the session speaks through \a login, whose secret is \a loginSecret.
    QCoro::Task<Result<AuthUser>> adoptSession(
        AuthUser user, QString sessionId, QByteArray secret, QString login, QByteArray loginSecret);
    /// The verifier of the login secret a password hash gives, for the server's login role.
    Result<QByteArray> loginVerifier(const QString &passwordHash);
    void tellSession();
    QCoro::Task<Result<void>> confirmResetOnServer(QString email, QString code, QString newPassword);
    /// Ends this installation's session in the database (not here); a failure is only logged.
    void endSessionInDatabase();

    std::unique_ptr<AccountStore> m_store;
    PostgresAccountStore *m_postgres = nullptr; // m_store, when it is on PostgreSQL
    QByteArray m_sessionSecret; // in memory only, for the server's checks
    QString m_login; // the person's login role on a server with access rules
    QByteArray m_loginSecret; // in memory and the keychain
    Keychain *m_keychain = nullptr; // Not owned.
    QByteArray m_serverKey; // memory only; the keychain keeps it
    QByteArray m_deviceProof;
    Options m_options;
    QString m_sessionId; // this installation's session row
    bool m_sessionKept = false; // its secret is in the keychain
    bool m_awaitingServer = false; // see isAwaitingServer()
    std::optional<IssuedToken> m_idToken;
    SignInThrottle m_throttle;
};

/// Gives rows keyed by an older rule (the lower-cased address) their normalizedEmail() key. A row
/// whose new key another account already holds keeps its old one (logged).
Result<void> normalizeStoredAddresses(AccountStore &store);

/**
 * The uid an ID token from DatabaseAuth::idToken() names, for a backend that shares the database.
 * Fails with Unauthenticated when the token is unknown, has run out by \a now, its session has
 * ended (signed out, or the password changed) or its account is gone, and with Unavailable when the
 * database cannot be reached.
 */
Result<QString> verifyIdToken(AccountStore &store, const QString &token, qint64 now);

/// The password and address rules, with the messages shown to the user; none when they hold.
std::optional<Error> checkEmail(const QString &email);
std::optional<Error> checkNewPassword(const QString &password);

} // namespace auth
