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
    std::unique_ptr<docdb::postgres::ConnectionString> m_where; // none when libpq cannot parse it
    Options m_options;
    PGconn *m_pg = nullptr;
    QTimer m_idle;
    bool m_inTransaction = false;
    bool m_tablesReady = false;
    std::optional<bool> m_underRules; // known after the first connection
};

} // namespace auth
