#pragma once

#include "model/result.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace docdb::postgres {

/**
 * Where a PostgreSQL server is: a "postgresql://" or "postgres://" URI or a libpq key=value string,
 * passed to libpq unchanged (so sslmode, sslrootcert, ... are honoured). display() names the server
 * without the password and is the only form that goes into messages.
 */
class ConnectionString {
public:
    /** True for a URI with a PostgreSQL scheme or a key=value string of libpq keywords. */
    static bool looks(const QString &text);
    /** Fails with InvalidArgument when libpq cannot parse \a text. */
    static Result<ConnectionString> parse(const QString &text);

    const QByteArray &raw() const { return m_raw; }
    /** "user@host:port/dbname"; never holds the password. */
    const QString &display() const { return m_display; }
    /** "host:port/dbname": the server as a person knows it, whoever logs in. */
    QString server() const;
    /** \a message with the password taken out, wherever it appears. */
    QString scrub(QString message) const;

    /**
     * The same server and database, logging in as \a user with \a password instead of the
     * address's own login (a person's login role on a server with access rules).
     */
    ConnectionString withLogin(const QString &user, const QByteArray &password) const;
    /** The same address's own login with \a password (the shared login's server key); none: as written. */
    ConnectionString withPassword(const QByteArray &password) const;
    const QString &loginUser() const { return m_loginUser; }
    const QByteArray &loginPassword() const { return m_loginPassword; }

    /** True when every host named is a unix socket on this machine (no host at all included). */
    bool isLocalSocket() const { return m_localSocket; }

private:
    QByteArray m_raw;
    QString m_display;
    QString m_password;
    QString m_loginUser;
    QByteArray m_loginPassword;
    bool m_localSocket = false;
};

/**
 * The settings every connection of the program sets when it starts (in the startup packet, so that
 * defaults a login role set for itself are overridden before its first statement): the statement
 * and idle bounds, writable transactions, the search path and the rest the program relies on.
 */
QByteArray sessionOptions(int statementTimeoutMs);

/**
 * A statement that sets every other setting a login stored as its own default (ALTER ROLE ... SET)
 * back to the server's built-in value; run once on each new connection, after sessionOptions().
 */
QByteArray storedDefaultsSweep();

/**
 * Refuses an address that would talk to a server elsewhere without TLS (sslmode disable, allow or
 * prefer), with a message for the user; a unix socket on this machine needs none. An address that
 * names no sslmode gets verify-full.
 */
Result<void> checkTransport(const ConnectionString &where);

/**
 * Removes passwords from text that may hold a connection URI or a "password=..." pair, whatever
 * characters they hold ("%", "@", quotes, spaces in quotes), and \a password itself (as given and
 * percent-encoded) wherever it appears. Every message that may show a connection string or a
 * server's answer to one goes through here.
 */
QString redactConnectionText(const QString &text, const QString &password = QString());
/** The password a connection URI or key=value string holds, as written; empty when none. */
QString passwordIn(const QString &text);

/**
 * What a failed connection attempt's message means: Unavailable when waiting may mend it (no
 * server, no network, a server starting or full), Unauthenticated for a refused password,
 * PermissionDenied when the server admits nobody from here, NotFound for an unknown database or
 * role, FailedPrecondition for TLS and certificate problems and bad settings.
 */
ErrorCode connectFailureCode(const QString &message);

/**
 * Whether a failed connection attempt's message says the server is busy: every connection the
 * login or the server may hold is taken. Trying again a moment later mends it.
 */
bool isServerBusy(const QString &message);

/**
 * Whether a failed connection attempt's message says the login itself is shut: the administrator
 * took its right to log in (NOLOGIN) or dropped it. Trying again soon does not mend it.
 */
bool isLoginShut(const QString &message);

struct ConnectOptions {
    int connectTimeoutSeconds = 5;
    int statementTimeoutMs = 15000;
};

/** One result of a statement that succeeded. */
class QueryResult {
public:
    QueryResult() = default;
    explicit QueryResult(PGresult *result);

    int rows() const;
    int columns() const;
    /** Rows an INSERT, UPDATE or DELETE touched. */
    qint64 affectedRows() const;
    bool isNull(int row, int column) const;
    /** The value in text form; the bytes are copied. */
    QByteArray bytes(int row, int column) const;
    QString text(int row, int column) const { return QString::fromUtf8(view(row, column)); }
    /** The value in text form, without a copy: valid as long as this result (or a copy of it) lives. */
    QByteArrayView view(int row, int column) const;

private:
    std::shared_ptr<PGresult> m_result;
};

/** A statement with its parameters, all in text form and all bound (never part of the SQL text). */
struct Statement {
    QByteArray sql;
    QList<QByteArray> params;
    /**
     * Planned once per connection and reused: for the few statements every copy runs after each
     * change (a document's read, a commit's steps), whose planning under the access rules costs the
     * server more than running them.
     */
    bool reused = false;
};

struct Notification {
    QByteArray channel;
    QByteArray payload;
    int senderPid = 0;
};

/**
 * One libpq connection in blocking mode. Every statement is sent with its parameters bound; errors
 * come back as values with the server's SQLSTATE mapped to an ErrorCode (a lost connection is
 * Unavailable).
 */
class Connection {
public:
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    /** Connects and prepares the session; blocks for at most the connect timeout. */
    static Result<std::unique_ptr<Connection>> open(
        const ConnectionString &where, const ConnectOptions &options);

    Result<QueryResult> exec(const Statement &statement);
    Result<QueryResult> exec(const QByteArray &sql, const QList<QByteArray> &params = {})
    {
        return exec(Statement {sql, params});
    }
    /**
     * Sends all statements at once and reads their results (one round trip). Stops at the first
     * error; statements after it are not run. An open transaction is left to the caller.
     */
    Result<QList<QueryResult>> execPipeline(const QList<Statement> &statements);

    /**
     * The password in the form the server keeps (SCRAM), computed here, so the password itself never
     * travels or lands in a server log.
     */
    Result<QByteArray> encryptPassword(const QByteArray &role, const QByteArray &password);

    /** The SQLSTATE of the last statement that failed on this connection. */
    const QByteArray &lastErrorState() const { return m_lastErrorState; }

    /** True inside a transaction block (also a failed one). */
    bool inTransaction() const;
    bool isBroken() const;
    int socket() const;
    int serverPid() const;
    /** Reads what the server sent while the connection was idle; false when it is gone. */
    bool consumeInput();
    /** The announcements received so far, also those that came along with a statement's answer. */
    QList<Notification> takeNotifications();
    /**
     * Called when announcements came along with a statement's answer: they wait here, and the
     * socket no longer tells of them.
     */
    void setAnnounced(std::function<void()> callback);

private:
    friend class PendingConnection;
    Connection(PGconn *connection, const ConnectionString &where);
    Result<void> prepareSession(const ConnectOptions &options);
    Error errorOf(const PGresult *result, const QString &what) const;
    /** The prepared statement's name, preparing it first when this connection has not yet. */
    Result<QByteArray> preparedName(const Statement &statement);
    bool send(const Statement &statement);

    void collectAnnouncements();

    PGconn *m_connection = nullptr;
    ConnectionString m_where;
    QList<Notification> m_announcements;
    std::function<void()> m_announced;
    /** The reused statements this connection has prepared, by their text. */
    QHash<QByteArray, QByteArray> m_prepared;
    mutable QByteArray m_lastErrorState;
};

/**
 * Connects without blocking the thread: libpq's polling connect driven by socket notifiers, with a
 * deadline of its own (libpq's connect_timeout only applies to blocking connects). Emits finished()
 * once; then takeResult() hands out the connection or the error.
 */
class PendingConnection : public QObject {
    Q_OBJECT

public:
    PendingConnection(
        const ConnectionString &where, const ConnectOptions &options, QObject *parent = nullptr);
    ~PendingConnection() override;

    void start();
    bool isFinished() const { return m_finished; }
    Result<std::unique_ptr<Connection>> takeResult();

Q_SIGNALS:
    void finished();

private:
    void poll();
    void waitFor(bool writable);
    void finish(const std::optional<Error> &error);

    ConnectionString m_where;
    ConnectOptions m_options;
    PGconn *m_connection = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_deadline = nullptr;
    std::optional<Error> m_error;
    bool m_finished = false;
};

} // namespace docdb::postgres
