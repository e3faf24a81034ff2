/*
 * Runs the account store's SQL over one libpq connection that is opened, closed and reopened as
 * needed. Calls enter through run() or transaction(), which reconnect through connect() and hand
 * single statements to execute(). connect() itself uses execute() directly, since going through
 * run() could lead back into connect(). m_inTransaction links the parts: while it is set, run()
 * does not reconnect and the idle timer does not close. Changing the login just drops the
 * connection, and the next call connects under the new one.
 */
#include "platform/auth/postgresaccountstore.h"

#include "platform/docdb/postgresconnection.h"
#include "platform/docdb/sqlerrors.h"

#include <libpq-fe.h>
#include <vector>

namespace auth {

namespace {

// Serialises table creation between program copies that start at the same time.
constexpr qint64 SchemaLockKey = 0x56656d6f72417574; // "VemorAut"

// libpq ends its messages with a line break, which trimmed() takes off. The text belongs to the
// connection, so it has to be read before PQfinish().
QString messageOf(PGconn *pg)
{
    return QString::fromUtf8(PQerrorMessage(pg)).trimmed();
}

} // namespace

PostgresAccountStore::PostgresAccountStore(QByteArray connection, Options options)
    : m_connection(std::move(connection))
    , m_options(options)
{
    auto where = docdb::postgres::ConnectionString::parse(QString::fromUtf8(m_connection));
    // An address that does not parse leaves m_where null. The constructor cannot return an error,
    // so connect() parses again to report the reason.
    if (where) m_where = std::make_unique<docdb::postgres::ConnectionString>(std::move(*where));
    m_idle.setSingleShot(true);
    QObject::connect(&m_idle, &QTimer::timeout, &m_idle, [this] {
        // Closing in the middle of a transaction would roll its work back.
        if (!m_inTransaction) closeConnection();
    });
}

void PostgresAccountStore::closeConnection()
{
    if (m_pg) PQfinish(m_pg);
    m_pg = nullptr;
}

void PostgresAccountStore::touched()
{
    // Starting a running timer restarts it, so the wait counts from the latest finished call. Zero
    // or less keeps the connection open.
    if (m_options.idleCloseMs > 0) m_idle.start(m_options.idleCloseMs);
}

QString PostgresAccountStore::scrubbed(const QString &message) const
{
    // libpq repeats pieces of a connection string it cannot use, the password among them.
    QString scrubbedOnce = m_where ? m_where->scrub(message) : message;
    for (const QByteArray &secret : {m_rolePassword, m_addressPassword}) {
        // The length check also keeps out an empty password, which replace() would match at every
        // position, filling the message with asterisks.
        if (secret.size() >= 3) scrubbedOnce.replace(QString::fromUtf8(secret), QStringLiteral("***"));
    }
    return docdb::postgres::redactConnectionText(
        scrubbedOnce, docdb::postgres::passwordIn(QString::fromUtf8(m_connection)));
}

void PostgresAccountStore::useLogin(const QString &role, const QByteArray &password)
{
    // The same login keeps its open connection. An empty role means the login in the address, and
    // the role's password is then dropped.
    if (role == m_role && password == m_rolePassword) return;
    Q_ASSERT(!m_inTransaction);
    m_role = role;
    m_rolePassword = role.isEmpty() ? QByteArray() : password;
    closeConnection();
}

void PostgresAccountStore::setAddressPassword(const QByteArray &password)
{
    if (password == m_addressPassword) return;
    m_addressPassword = password;
    // A connection under a person's own role does not use this password and stays open. Within a
    // transaction the old connection also stays, and the new password counts from the next
    // connect().
    if (m_role.isEmpty() && !m_inTransaction) closeConnection();
}

void PostgresAccountStore::releaseSharedLogin()
{
    // Closes only a connection made with the address's login and known to be under access rules.
    // Before the first answer to that question m_underRules is empty and counts as false.
    if (m_role.isEmpty() && !m_inTransaction && m_underRules.value_or(false)) closeConnection();
}

QString PostgresAccountStore::serverName() const
{
    return m_where ? m_where->server() : QString();
}

Result<void> PostgresAccountStore::ensureConnected()
{
    if (!connectionLost()) return {};
    return connect();
}

PostgresAccountStore::~PostgresAccountStore()
{
    if (m_pg) PQfinish(m_pg);
}

Result<std::unique_ptr<PostgresAccountStore>> PostgresAccountStore::open(
    const QString &connection, Options options)
{
    std::unique_ptr<PostgresAccountStore> store(new PostgresAccountStore(connection.toUtf8(), options));
    // Has to be set before connect(), which reads it when no role is given.
    store->m_addressPassword = options.addressPassword;
    auto connected = store->connect();
    // A server that is down at start is waited for: every call connects again, and the tables are
    // made by the first connection that succeeds. A key the shared login refuses is asked for then.
    if (!connected && options.startWhenUnreachable
        && (connected.error().code == ErrorCode::Unavailable || store->m_loginRefused))
        return store;
    if (!connected) return connected.error();
    return store;
}

Result<void> PostgresAccountStore::connect()
{
    if (m_pg) {
        PQfinish(m_pg);
        m_pg = nullptr;
    }
    // The address is checked as the documents' is: no password in a form libpq would misread, and
    // TLS to any server not on this machine's socket.
    const auto refused = [](const Error &error) -> Result<void> {
        return makeError(
            error.code, QStringLiteral("Cannot connect to the account database: %1").arg(error.message));
    };
    if (!m_where) {
        auto parsed = docdb::postgres::ConnectionString::parse(QString::fromUtf8(m_connection));
        return refused(parsed ? makeError(ErrorCode::InvalidArgument, QStringLiteral("Invalid address"))
                              : parsed.error());
    }
    // Checked before libpq is called, so a refused transport means that no password has been sent.
    if (auto secure = docdb::postgres::checkTransport(*m_where); !secure) return refused(secure.error());
    // Our defaults come first so that the connection string's own values win; with expand_dbname
    // libpq reads "dbname" as the whole connection string or URI. The session's settings come
    // after it, so that no default a login gave itself applies.
    const QByteArray timeout = QByteArray::number(std::max(2, m_options.connectTimeoutSeconds));
    const QByteArray options = docdb::postgres::sessionOptions(m_options.statementTimeoutMs);
    // verify-full checks the server's certificate and that it matches the host name. Standing
    // before "dbname", this is a default that the address can override.
    const char *sslmode = m_where->isLocalSocket() ? "prefer" : "verify-full";
    // Keys and values are matched by position and end with a null in both lists. The vectors hold
    // bare pointers, so the byte arrays behind them must live until PQconnectdbParams() returns.
    std::vector<const char *> keys
        = {"connect_timeout", "application_name", "sslmode", "dbname", "client_encoding", "options"};
    std::vector<const char *> values
        = {timeout.constData(), "VemorERP", sslmode, m_connection.constData(), "UTF8", options.constData()};
    // A person's own login, or the address's with its key: after the address, so that they win.
    const QByteArray role = m_role.toUtf8();
    if (!m_role.isEmpty()) {
        keys.push_back("user");
        values.push_back(role.constData());
    }
    const QByteArray &password = m_role.isEmpty() ? m_addressPassword : m_rolePassword;
    if (!password.isEmpty()) {
        keys.push_back("password");
        values.push_back(password.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // Cleared for each attempt, so that open() sees the outcome of this one and not of an earlier
    // refusal.
    m_loginRefused = false;
    m_pg = PQconnectdbParams(keys.data(), values.data(), 1);
    if (!m_pg)
        return makeError(
            ErrorCode::ResourceExhausted, QStringLiteral("Out of memory connecting to the database"));
    if (PQstatus(m_pg) != CONNECTION_OK) {
        const QString why = scrubbed(messageOf(m_pg));
        PQfinish(m_pg);
        m_pg = nullptr;
        // What waiting cannot mend (a certificate, TLS, a password) keeps its kind.
        const ErrorCode code = docdb::postgres::connectFailureCode(why);
        if (code == ErrorCode::Unauthenticated) {
            m_loginRefused = true;
            return makeError(code, QStringLiteral("Cannot connect to the account database: %1").arg(why));
        }
        // Anything but a failed precondition is reported as Unavailable, the kind that open() may
        // wait out.
        return makeError(code == ErrorCode::FailedPrecondition ? code : ErrorCode::Unavailable,
            QStringLiteral("Cannot connect to the account database: %1").arg(why));
    }
    // By default libpq prints server notices to stderr; the empty function silences them.
    PQsetNoticeProcessor(
        m_pg, [](void *, const char *) {}, nullptr);
    // The false makes the setting last for the session instead of the current transaction.
    auto set = execute(
        "SELECT set_config('statement_timeout', $1, false)", {QString::number(m_options.statementTimeoutMs)});
    if (!set) return set.error();
    if (auto swept = execute(docdb::postgres::storedDefaultsSweep().constData(), {}); !swept)
        return swept.error();
    // A member or the shared login of a server with access rules may neither make nor read the
    // account tables.
    auto rules = execute(
        "SELECT EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.roleid"
        " WHERE r.rolname IN ('vemor_member', 'vemor_gate') AND m.member = (SELECT oid FROM pg_roles"
        " WHERE rolname = current_user))",
        {});
    if (!rules) return rules.error();
    // value(0) gives an empty row or string when nothing is there, so a missing answer counts as
    // "not under rules" instead of reading out of range. PostgreSQL sends a true boolean as "t".
    m_underRules = rules->rows.value(0).value(0) == u"t";
    // Set only after success, so a failed creation is tried again by the next connect(). Later
    // reconnects skip the step. createTables() goes through transaction(), which finds the fresh
    // connection alive and does not connect again.
    if (!m_tablesReady && !*m_underRules) {
        auto created = createTables();
        if (!created) return created;
        m_tablesReady = true;
    }
    return {};
}

bool PostgresAccountStore::connectionLost() const
{
    return !m_pg || PQstatus(m_pg) == CONNECTION_BAD;
}

Result<void> PostgresAccountStore::createTables()
{
    return transaction([this]() -> Result<void> {
        // The lock is tied to the transaction and ends with its COMMIT or ROLLBACK, so a second
        // program copy waits here until the first has finished its tables.
        auto locked = execute("SELECT pg_advisory_xact_lock($1::bigint)", {SchemaLockKey});
        if (!locked) return locked.error();
        // PQexecParams() accepts one command per call, so the statements are sent one by one.
        for (const char *statement : schema()) {
            auto created = execute(statement, {});
            if (!created) return created.error();
        }
        return {};
    });
}

// Sends one statement on the current connection and never reconnects; that is left to run() and
// transaction(). Parameters travel as text beside the SQL, so nothing needs quoting. A null
// QVariant arrives as an empty string, not as SQL NULL.
Result<SqlAccountStore::Rows> PostgresAccountStore::execute(const char *sql, const Params &params)
{
    if (!m_pg)
        return makeError(ErrorCode::Unavailable, QStringLiteral("Not connected to the account database"));
    std::vector<QByteArray> texts;
    std::vector<const char *> values;
    texts.reserve(size_t(params.size()));
    for (const QVariant &value : params)
        texts.push_back(value.toString().toUtf8());
    // The pointers are taken in a second pass, once texts has its final content, and stay valid
    // because texts outlives the call.
    for (const QByteArray &text : texts)
        values.push_back(text.constData());
    PGresult *result
        = PQexecParams(m_pg, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        // The SQLSTATE lives inside the result and is copied before PQclear(). A null result has
        // none; PQclear() accepts null.
        const QByteArray state
            = result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
        const QString why = scrubbed(messageOf(m_pg));
        // A lost connection outranks the SQLSTATE, so callers see Unavailable whatever the
        // statement was doing.
        PQclear(result);
        const ErrorCode code
            = connectionLost() ? ErrorCode::Unavailable : docdb::sqlerrors::postgresCode(state);
        return makeError(code, QStringLiteral("%1: %2").arg(QString::fromUtf8(sql), why));
    }
    Rows rows;
    const int rowCount = PQntuples(result);
    const int columns = PQnfields(result);
    for (int row = 0; row < rowCount; ++row) {
        QStringList values;
        // SQL NULL becomes a null QString and an empty text an empty one, so isNull() can tell
        // them apart.
        for (int column = 0; column < columns; ++column)
            values.append(PQgetisnull(result, row, column)
                    ? QString()
                    : QString::fromUtf8(PQgetvalue(result, row, column), PQgetlength(result, row, column)));
        rows.rows.append(values);
    }
    // PQcmdTuples() is an empty string for commands without a row count, such as BEGIN, which
    // converts to 0.
    rows.affected = QByteArray(PQcmdTuples(result)).toLongLong();
    PQclear(result);
    return rows;
}

Result<bool> PostgresAccountStore::underAccessRules()
{
    if (!m_underRules) {
        auto connected = connect();
        if (!connected) return connected.error();
    }
    // Holds a value here, since connect() fills it before it can succeed.
    return *m_underRules;
}

// The algorithm is named, so libpq does not ask the server for its setting. The user name may be
// empty because a SCRAM verifier does not depend on it. A connection is still needed as the first
// argument.
Result<QByteArray> PostgresAccountStore::verifier(const QByteArray &secret)
{
    if (connectionLost()) {
        auto connected = connect();
        if (!connected) return connected.error();
    }
    // Computed here: the secret itself never travels in a statement.
    char *encrypted = PQencryptPasswordConn(m_pg, secret.constData(), "", "scram-sha-256");
    if (!encrypted)
        return makeError(ErrorCode::ResourceExhausted, QStringLiteral("Cannot compute a login verifier"));
    const QByteArray result(encrypted);
    PQfreemem(encrypted);
    return result;
}

Result<QList<QStringList>> PostgresAccountStore::call(const char *sql, const QList<QVariant> &params)
{
    auto rows = run(sql, params);
    if (!rows) return rows.error();
    return rows->rows;
}

Result<SqlAccountStore::Rows> PostgresAccountStore::run(const char *sql, const Params &params)
{
    // Inside a transaction a lost connection took the transaction with it; transaction() retries.
    if (m_inTransaction) return execute(sql, params);
    if (connectionLost()) {
        auto connected = connect();
        if (!connected) return connected.error();
    }
    auto rows = execute(sql, params);
    // Only a lost connection leads to a second try; an error such as a broken constraint is
    // returned as it is. The second result is final, even if the connection is lost again.
    if (!rows && connectionLost()) {
        auto connected = connect();
        if (!connected) return connected.error();
        rows = execute(sql, params);
    }
    touched();
    return rows;
}

// Runs body between BEGIN and COMMIT, and once more from the start if the connection is lost
// before COMMIT. body must therefore bear being run twice: the server undoes its statements, but
// not changes it made to variables. Calls do not nest.
Result<void> PostgresAccountStore::transaction(const std::function<Result<void>()> &body)
{
    Q_ASSERT(!m_inTransaction);
    for (int attempt = 0;; ++attempt) {
        if (connectionLost()) {
            auto connected = connect();
            if (!connected) return connected;
        }
        auto begun = execute("BEGIN", {});
        Result<void> done;
        if (!begun) {
            done = begun.error();
        } else {
            // Set only around body(), so that its calls to run() stay on this connection. A
            // reconnect there would carry on outside the transaction.
            m_inTransaction = true;
            done = body();
            m_inTransaction = false;
            if (!done) {
                // On a lost connection the server rolls back by itself, so there is nothing to
                // send.
                if (!connectionLost()) (void)execute("ROLLBACK", {});
            } else {
                // A lost answer to COMMIT leaves open whether it happened: that is not retried.
                auto committed = execute("COMMIT", {});
                touched();
                if (!committed) return committed.error();
                return {};
            }
        }
        // Reached when BEGIN or body() failed. With a live connection the error is body's own and
        // goes back at once; attempt 0 with a lost one loops, and attempt 1 returns whatever
        // happened.
        if (attempt > 0 || !connectionLost()) return done;
    }
}

} // namespace auth
