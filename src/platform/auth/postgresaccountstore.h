#pragma once

#include "platform/auth/accountstore.h"

#include <QByteArray>
#include <QTimer>
#include <memory>
#include <optional>

namespace docdb::postgres {
class ConnectionString;
}

typedef struct pg_conn PGconn;

namespace auth {

/**
 * The account tables on a PostgreSQL server, over a libpq connection of their own, opened when a
 * call needs it and closed again after a while without calls (with an event loop). A connection
 * that went bad is opened again once per call. Not thread-safe: use it on one thread.
 *
 * On a server with access rules the address's own login is the shared login, which only reaches
 * the sign-up, sign-in and reset functions and is shared by every copy that signs in: its
 * connection is let go as soon as a sign-in ends (releaseSharedLogin()), and a signed-in person's
 * calls go through their own login (useLogin()).
 */
class PostgresAccountStore final : public SqlAccountStore {
public:
    struct Options {
        int connectTimeoutSeconds = 5;
        /// Keeps a stuck server from freezing the window.
        int statementTimeoutMs = 15000;
        /// When the server cannot be reached at open, return the store anyway; calls connect again.
        bool startWhenUnreachable = false;
        /// The connection closes after this long without a call (the next call opens it again): a
        /// signed-in copy needs the shared login only now and then.
        int idleCloseMs = 30000;
        /// The password of the address's own login (a shared server's key); none: as the address says.
        QByteArray addressPassword;
    };

    ~PostgresAccountStore() override;

    /// Connects with a libpq key=value string or a postgresql:// URI and creates the tables.
    /// Fails with Unavailable when the server cannot be reached.
    static Result<std::unique_ptr<PostgresAccountStore>> open(const QString &connection, Options options);
    static Result<std::unique_ptr<PostgresAccountStore>> open(const QString &connection)
    {
        return open(connection, Options());
    }

    /**
     * Whether this connection's role is a member of a server set up with access rules: then the
     * account tables are out of its reach and only the server's account functions (call()) work.
     * Connects when not connected yet.
     */
    Result<bool> underAccessRules();
    /// The SCRAM verifier of a login role's \a secret, as the server keeps it.
    Result<QByteArray> verifier(const QByteArray &secret);
    /// Connects when not connected: what a call would meet first (a busy server, a refused key).
    Result<void> ensureConnected();

    /// Calls go through the login \a role with \a password from now on; an empty role: the address's
    /// own login. A connection of the other login is closed.
    void useLogin(const QString &role, const QByteArray &password);
    /// The password of the address's own login (a shared server's key) from now on.
    void setAddressPassword(const QByteArray &password);
    /// True while calls go through the address's own login.
    bool onAddressLogin() const { return m_role.isEmpty(); }
    /// Closes the connection when it is the address's own login's: other copies need its few.
    void releaseSharedLogin();
    /// The last connection attempt was refused for its password (a wrong or missing key).
    bool loginRefused() const { return m_loginRefused; }
    /// The server as shown to the person (no login, no password).
    QString serverName() const;
    /// Runs one call of a server function; rows in text form, a NULL as a null QString.
    Result<QList<QStringList>> call(const char *sql, const QList<QVariant> &params);

protected:
    Result<Rows> run(const char *sql, const Params &params) override;
    Result<void> transaction(const std::function<Result<void>()> &body) override;

private:
    PostgresAccountStore(QByteArray connection, Options options);
    Result<void> connect();
    bool connectionLost() const;
    Result<Rows> execute(const char *sql, const Params &params);
    Result<void> createTables();
    void closeConnection();
    /// Restarts the wait after which an idle connection is closed.
    void touched();
    /// \a message with the connection's password taken out, by the database layer's redaction.
    QString scrubbed(const QString &message) const;

    QByteArray m_connection; // may hold a password: never in a message
    QString m_role; // a person's login role; empty: the address's own login
    QByteArray m_rolePassword; // memory only
    QByteArray m_addressPassword; // memory only
    bool m_loginRefused = false;
    std::unique_ptr<docdb::postgres::ConnectionString> m_where; // none when libpq cannot parse it
    Options m_options;
    PGconn *m_pg = nullptr;
    QTimer m_idle;
    bool m_inTransaction = false;
    bool m_tablesReady = false;
    std::optional<bool> m_underRules; // known after the first connection
};

} // namespace auth
