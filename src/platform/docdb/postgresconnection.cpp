/*
 * Wraps libpq: turns an address into connection parameters, opens it blocking or through the event
 * loop, and runs statements with failures mapped to the program's error codes. An address goes
 * through parse(), then checkTransport() and ConnectParameters, and both ways of opening end in
 * prepareSession() before the caller gets a Connection. Each Connection keeps its own prepared
 * statements, last SQLSTATE and queue of notifications, which running statements fill on the side
 * and takeNotifications() empties. Error text from libpq or the server passes through the
 * redaction functions, so that passwords in it are masked.
 */
#include "platform/docdb/postgresconnection.h"

#include "platform/docdb/sqlerrors.h"

#include <QRegularExpression>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <libpq-fe.h>
#include <vector>

namespace docdb::postgres {

namespace {

// Keywords libpq knows, to tell "host=db dbname=vemor" from a file name.
const QSet<QString> &libpqKeywords()
{
    // Built once, on first use, from libpq's own option table. PQconndefaults() gives null when
    // memory runs out, which the loop condition allows for.
    static const QSet<QString> keywords = [] {
        QSet<QString> result;
        PQconninfoOption *options = PQconndefaults();
        for (PQconninfoOption *o = options; o && o->keyword; ++o)
            result.insert(QString::fromLatin1(o->keyword));
        PQconninfoFree(options);
        return result;
    }();
    return keywords;
}

// Keyword/value arrays for libpq. Our defaults come before the connection string, so the user's
// own values win; the client encoding comes after it because every text we exchange is UTF-8.
struct ConnectParameters {
    std::vector<QByteArray> keys;
    std::vector<QByteArray> values;
    std::vector<const char *> keyPointers;
    std::vector<const char *> valuePointers;

    ConnectParameters(const ConnectionString &where, const ConnectOptions &options)
    {
        // libpq reads a timeout of zero as "wait without limit", so the lower bound of 2 also
        // keeps the attempt finite: 0 becomes 2, 15 stays 15.
        add("connect_timeout", QByteArray::number(std::max(2, options.connectTimeoutSeconds)));
        add("application_name", "VemorERP");
        // A server that vanished without closing the connection is noticed within about 20 s.
        add("keepalives", "1");
        // Ten idle seconds plus two probes five seconds apart make the 20 s; tcp_user_timeout, in
        // milliseconds, sets the same limit for data sent but not acknowledged, which keepalive
        // probes do not cover.
        add("keepalives_idle", "10");
        add("keepalives_interval", "5");
        add("keepalives_count", "2");
        add("tcp_user_timeout", "20000");
        // A server elsewhere is reached over TLS with its certificate checked, unless the address
        // says otherwise (checkTransport() refuses the forms without TLS).
        if (!where.isLocalSocket()) add("sslmode", "verify-full");
        // The whole address goes in as "dbname": callers pass 1 as libpq's expand flag, which
        // makes it unpack a connection string found there. Later entries override earlier ones, so
        // the position of each add() around this line decides who wins.
        add("dbname", where.raw());
        add("client_encoding", "UTF8");
        // Coming after the address, this replaces an "options" value the address may carry, so
        // sessionOptions() holds for each connection.
        add("options", sessionOptions(options.statementTimeoutMs));
        // A user set by withLogin() replaces the one in the address together with its password.
        // With only a password, from withPassword(), the address's own user stays in force.
        if (!where.loginUser().isEmpty()) {
            add("user", where.loginUser().toUtf8());
            add("password", where.loginPassword());
        } else if (!where.loginPassword().isEmpty()) {
            add("password", where.loginPassword());
        }
        // The pointer arrays borrow from keys and values, so this object must live until the libpq
        // call returns. The two null pointers added last mark the end of the lists for libpq.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            keyPointers.push_back(keys[i].constData());
            valuePointers.push_back(values[i].constData());
        }
        keyPointers.push_back(nullptr);
        valuePointers.push_back(nullptr);
    }
    void add(const char *key, const QByteArray &value)
    {
        keys.emplace_back(key);
        values.push_back(value);
    }
};

QString trimmedMessage(const char *text)
{
    return QString::fromUtf8(text).trimmed();
}

// Hosts of a host list ("a,b"); a socket folder starts with "/" (or "@" for an abstract one).
bool allLocalSockets(const QString &hosts, const QString &hostaddr)
{
    // A numeric address makes libpq use TCP even when the host names a socket folder, so it
    // settles the question first. Every name in a list must be a socket: "/run/a,/run/b" is local,
    // "/run/a,db" is not, since libpq may end up at either.
    if (!hostaddr.isEmpty()) return false;
    if (hosts.isEmpty()) return true;
    const QStringList names = hosts.split(u',');
    return std::all_of(names.cbegin(), names.cend(),
        [](const QString &name) { return name.startsWith(u'/') || name.startsWith(u'@'); });
}

Error connectFailure(const ConnectionString &where, PGconn *connection)
{
    const QString why = trimmedMessage(PQerrorMessage(connection));
    return makeError(connectFailureCode(why),
        where.scrub(
            QStringLiteral("Cannot connect to the database server %1: %2").arg(where.display(), why)));
}

} // namespace

bool isServerBusy(const QString &message)
{
    for (const char *words : {"too many connections", "too many clients", "remaining connection slots"})
        if (message.contains(QLatin1String(words), Qt::CaseInsensitive)) return true;
    return false;
}

bool isLoginShut(const QString &message)
{
    const auto has
        = [&](const char *words) { return message.contains(QLatin1String(words), Qt::CaseInsensitive); };
    // "does not exist" alone is not enough, because a missing database is reported with the same
    // words; "role" must appear too.
    return has("not permitted to log in") || (has("role") && has("does not exist"));
}

ErrorCode connectFailureCode(const QString &message)
{
    // libpq gives no SQLSTATE for a failed connection; its words (and the server's, which Debian
    // leaves in English) tell what kind of failure it was.
    const auto has
        = [&](const char *words) { return message.contains(QLatin1String(words), Qt::CaseInsensitive); };
    // The server is starting, stopping or full, or the connection broke: waiting mends these.
    for (const char *words : {"the database system is", "too many clients", "too many connections",
             "remaining connection slots", "SSL SYSCALL", "closed the connection unexpectedly",
             "SSL connection has been closed", "timeout expired", "timed out"})
        if (has(words)) return ErrorCode::Unavailable;
    for (const char *words : {"password authentication failed", "no password supplied",
             "authentication failed", "password is required", "SASL", "Kerberos", "GSSAPI"})
        if (has(words)) return ErrorCode::Unauthenticated;
    // A login the administrator took out (NOLOGIN) stays out however long one waits.
    if (has("pg_hba.conf") || has("permission denied") || has("not permitted to log in"))
        return ErrorCode::PermissionDenied;
    if (has("does not exist") && (has("database") || has("role"))) return ErrorCode::NotFound;
    for (const char *words : {"SSL", "certificate", "sslmode", "TLS", "server does not support",
             "invalid connection option", "invalid sslmode"})
        if (has(words)) return ErrorCode::FailedPrecondition;
    // Wording that matches nothing above, such as "Connection refused", counts as a state that may
    // pass.
    return ErrorCode::Unavailable;
}

bool ConnectionString::looks(const QString &text)
{
    if (text.startsWith(u"postgresql://", Qt::CaseInsensitive)
        || text.startsWith(u"postgres://", Qt::CaseInsensitive))
        return true;
    // The word before the first "=" must be a real libpq keyword: "host=db" is an address, while
    // "data=1.db" has the same shape but stays a file name.
    static const QRegularExpression pair(QStringLiteral("^\\s*([A-Za-z_]+)\\s*="));
    const auto match = pair.match(text);
    return match.hasMatch() && libpqKeywords().contains(match.captured(1));
}

QByteArray sessionOptions(int statementTimeoutMs)
{
    // Each a setting a login may have given itself as a default (ALTER ROLE ... SET) that would
    // change what the program's statements do or whether they may run at all.
    QByteArrayList settings {"statement_timeout=" + QByteArray::number(statementTimeoutMs), "lock_timeout=0",
        "idle_in_transaction_session_timeout=60000", "idle_session_timeout=0",
        "default_transaction_read_only=off", "default_transaction_isolation=read\\ committed",
        "default_transaction_deferrable=off", "transaction_read_only=off", "search_path=public",
        "row_security=on", "standard_conforming_strings=on", "transform_null_equals=off",
        "gin_fuzzy_search_limit=0", "synchronous_commit=on", "client_min_messages=warning",
        "enable_seqscan=on", "enable_indexscan=on", "enable_indexonlyscan=on", "enable_bitmapscan=on",
        "enable_sort=on", "enable_hashjoin=on", "enable_mergejoin=on", "enable_nestloop=on",
        "enable_hashagg=on", "enable_material=on",
        // The server notices a copy that vanished (its computer off, the process killed) within
        // about 20 s and frees its connection, instead of keeping it for hours.
        "tcp_keepalives_idle=10", "tcp_keepalives_interval=5", "tcp_keepalives_count=2",
        "client_connection_check_interval=10000"};
    QByteArray options;
    for (const QByteArray &setting : settings)
        options += (options.isEmpty() ? "-c " : " -c ") + setting;
    return options;
}

// Complements sessionOptions(): settings given there have the source "client" and are not matched
// here, so the sweep leaves them alone. The false makes each reset last for the session instead of
// the transaction, and count() folds the calls into one row. Only settings of context "user" are
// taken, since others may need privileges or cannot change in a session.
QByteArray storedDefaultsSweep()
{
    // Whatever else a login stored for itself goes back to the server's own default: a copy on the
    // shared login must not run with a setting anybody without a secret chose.
    return "SELECT count(set_config(s.name, s.boot_val, false)) FROM pg_settings s"
           " WHERE s.source IN ('user', 'database user') AND s.context = 'user'";
}

Result<void> checkTransport(const ConnectionString &where)
{
    if (where.isLocalSocket()) return {};
    PQconninfoOption *options = PQconninfoParse(where.raw().constData(), nullptr);
    QByteArray mode;
    for (PQconninfoOption *o = options; o && o->keyword; ++o) {
        if (QByteArray(o->keyword) == "sslmode" && o->val) mode = o->val;
    }
    PQconninfoFree(options);
    // An address without sslmode passes because ConnectParameters then supplies verify-full. The
    // modes that end in the error are those that can fall back to plain text or ask for it:
    // disable, allow and prefer.
    if (mode.isEmpty() || mode == "require" || mode == "verify-ca" || mode == "verify-full") return {};
    return makeError(ErrorCode::FailedPrecondition,
        QStringLiteral("数据库服务器不在本机，连接必须加密（TLS）：地址 %1 中的 sslmode=%2 不加密。请改用 "
                       "sslmode=verify-full（只有本机套接字上的服务器可以不加密）。")
            .arg(where.display(), QString::fromLatin1(mode)));
}

// Cuts the user off the display form: "ann@db:5432/shop" gives "db:5432/shop". An "@" after the
// first slash belongs to a path or database name, so "localhost/a@b" stays whole.
QString ConnectionString::server() const
{
    const qsizetype at = m_display.indexOf(u'@');
    const qsizetype slash = m_display.indexOf(u'/');
    return at >= 0 && (slash < 0 || at < slash) ? m_display.mid(at + 1) : m_display;
}

// Clears a user set by withLogin(), so that ConnectParameters sends the password alone and the
// user comes from the address.
ConnectionString ConnectionString::withPassword(const QByteArray &password) const
{
    ConnectionString keyed = *this;
    keyed.m_loginUser.clear();
    keyed.m_loginPassword = password;
    return keyed;
}

// The raw address stays as it was; the new login overrides it when connecting. Only the display
// form is rewritten, so messages name the login really used: with user "kim", both "ann@db/shop"
// and "db/shop" become "kim@db/shop".
ConnectionString ConnectionString::withLogin(const QString &user, const QByteArray &password) const
{
    ConnectionString login = *this;
    login.m_loginUser = user;
    login.m_loginPassword = password;
    const qsizetype at = m_display.indexOf(u'@');
    const qsizetype slash = m_display.indexOf(u'/');
    login.m_display = user + u'@' + (at >= 0 && at < slash ? m_display.mid(at + 1) : m_display);
    return login;
}

Result<ConnectionString> ConnectionString::parse(const QString &text)
{
    ConnectionString where;
    where.m_raw = text.toUtf8();
    // libpq ends a URI's user info at its first "@", so the rest of a password holding one would
    // be taken for the host and show in every message about it.
    static const QRegularExpression authority(
        QStringLiteral("^\\s*postgres(?:ql)?://([^/?#]*)"), QRegularExpression::CaseInsensitiveOption);
    if (const auto match = authority.match(text); match.hasMatch() && match.captured(1).count(u'@') > 1)
        return makeError(ErrorCode::InvalidArgument,
            QStringLiteral("数据库地址中的密码含有 \"@\"：请写成 %40，或把密码放进 ~/.pgpass。"));
    char *message = nullptr;
    PQconninfoOption *options = PQconninfoParse(where.m_raw.constData(), &message);
    // Null means the text could not be parsed, or memory ran out if there is no message either.
    // libpq then gives no separate password field, so passwordIn() has to find it in the raw text.
    if (!options) {
        const QString why = message ? trimmedMessage(message) : QStringLiteral("out of memory");
        PQfreemem(message);
        // libpq quotes the part it could not read, which may be the password itself.
        const QString password = passwordIn(text);
        return makeError(ErrorCode::InvalidArgument,
            QStringLiteral("Invalid database address \"%1\": %2")
                .arg(redactConnectionText(text, password), redactConnectionText(why, password)));
    }
    QString user, host, hostaddr, port, dbname;
    // Values are copied out before the option list is freed. The decoded password is kept only so
    // that scrub() can recognise it in later messages; connecting uses the raw address.
    for (PQconninfoOption *o = options; o->keyword; ++o) {
        if (!o->val) continue;
        const QByteArray key(o->keyword);
        const QString value = QString::fromUtf8(o->val);
        if (key == "user")
            user = value;
        else if (key == "host")
            host = value;
        else if (key == "hostaddr")
            hostaddr = value;
        else if (key == "port")
            port = value;
        else if (key == "dbname")
            dbname = value;
        else if (key == "password")
            where.m_password = value;
    }
    PQconninfoFree(options);
    where.m_localSocket = allLocalSockets(host, hostaddr);
    // The socket test has already seen both fields; from here hostaddr only stands in for a
    // missing host in the display form, such as "ann@db:5432/shop".
    if (host.isEmpty()) host = hostaddr;
    where.m_display = (user.isEmpty() ? QString() : user + u'@')
        + (host.isEmpty() ? QStringLiteral("localhost") : host) + (port.isEmpty() ? QString() : u':' + port)
        + u'/' + dbname;
    where.m_display = redactConnectionText(where.m_display);
    return where;
}

// Two passwords may be in play, the one given through withPassword() or withLogin() and the one
// written in the address, and a message could quote either.
QString ConnectionString::scrub(QString message) const
{
    if (!m_loginPassword.isEmpty())
        message.replace(QString::fromUtf8(m_loginPassword), QStringLiteral("***"));
    return redactConnectionText(message, m_password);
}

// Works in two passes. A known password is replaced wherever it stands, also in percent-encoded
// form; then three patterns mask whatever sits in a password's place, which works without knowing
// it.
QString redactConnectionText(const QString &text, const QString &password)
{
    // The user info of a URI runs to the last "@" of the address: a stray "@" in a password does
    // not end it.
    static const QRegularExpression userInfo(
        QStringLiteral("(postgres(?:ql)?://[^:/?#@\\s]*):\\S*@"), QRegularExpression::CaseInsensitiveOption);
    // A URI parameter ends at "&"; a key=value pair is quoted or ends at white space.
    static const QRegularExpression parameter(
        QStringLiteral("([?&]password=)[^&#\\s]*"), QRegularExpression::CaseInsensitiveOption);
    // The lookahead skips a value that is already masked, so a second pass over the same text does
    // not swallow the quote or comma right after the stars.
    static const QRegularExpression pair(
        QStringLiteral("((?:^|[\\s\"'(:])password\\s*=\\s*)(?!\\*\\*\\*)('(?:[^'\\\\]|\\\\.)*'?|\\S*)"),
        QRegularExpression::CaseInsensitiveOption);
    QString result = text;
    if (!password.isEmpty()) {
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(password));
        // Very short passwords would blank out ordinary words; the forms below catch them in place.
        for (const QString &form : {password, encoded}) {
            // With a password of "ab", for instance, the word "database" would otherwise be torn
            // apart.
            if (form.size() >= 3) result.replace(form, QStringLiteral("***"));
        }
        // libpq ends the user info at the first "@", so what follows a stray "@" in a password
        // reaches its messages as part of a host name.
        for (qsizetype at = password.indexOf(u'@'); at >= 0; at = password.indexOf(u'@', at + 1)) {
            const QString tail = password.mid(at + 1);
            if (tail.size() >= 3) result.replace(tail, QStringLiteral("***"));
        }
    }
    result.replace(userInfo, QStringLiteral("\\1:***@"));
    result.replace(parameter, QStringLiteral("\\1***"));
    result.replace(pair, QStringLiteral("\\1***"));
    return result;
}

// Returns the password as written, with its quotes or percent codes, because it is used to search
// text that quotes the input: "host=db password='a b'" gives "'a b'" including the quotes. The
// first form that matches wins, and an empty result means none did.
QString passwordIn(const QString &text)
{
    static const QRegularExpression uri(QStringLiteral("^\\s*postgres(?:ql)?://[^:/?#@\\s]*:(\\S*)@"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression parameter(
        QStringLiteral("[?&]password=([^&#\\s]*)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression pair(
        QStringLiteral("(?:^|\\s)password\\s*=\\s*('(?:[^'\\\\]|\\\\.)*'?|\\S*)"),
        QRegularExpression::CaseInsensitiveOption);
    if (const auto match = uri.match(text); match.hasMatch()) return match.captured(1);
    if (const auto match = parameter.match(text); match.hasMatch()) return match.captured(1);
    if (const auto match = pair.match(text); match.hasMatch()) return match.captured(1);
    return {};
}

// Takes over the PGresult and frees it with PQclear, which accepts null. A null result is allowed
// and reads as no rows and no columns.
QueryResult::QueryResult(PGresult *result)
    : m_result(result, PQclear)
{
}

int QueryResult::rows() const
{
    return m_result ? PQntuples(m_result.get()) : 0;
}

qint64 QueryResult::affectedRows() const
{
    // libpq gives the count as text, and an empty one for commands that count nothing, which
    // converts to 0.
    return m_result ? QByteArray(PQcmdTuples(m_result.get())).toLongLong() : 0;
}

bool QueryResult::isNull(int row, int column) const
{
    // Reporting null for a missing result lets view() and bytes() return before they touch the
    // pointer.
    return !m_result || PQgetisnull(m_result.get(), row, column);
}

int QueryResult::columns() const
{
    return m_result ? PQnfields(m_result.get()) : 0;
}

// The view points into the result's own memory, so it must not outlive it; bytes() makes a copy.
// In both, SQL NULL gives a null value and empty text an empty one that is not null, so callers
// can tell them apart.
QByteArrayView QueryResult::view(int row, int column) const
{
    if (isNull(row, column)) return QByteArrayView();
    return QByteArrayView(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column));
}

QByteArray QueryResult::bytes(int row, int column) const
{
    if (isNull(row, column)) return QByteArray();
    return QByteArray(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column));
}

// Takes ownership of the connection, even of a failed or null one; the destructor closes it.
Connection::Connection(PGconn *connection, const ConnectionString &where)
    : m_connection(connection)
    , m_where(where)
{
    // Server notices ("... already exists, skipping") are expected chatter, not for stderr.
    if (m_connection)
        PQsetNoticeProcessor(
            m_connection, [](void *, const char *) {}, nullptr);
}

Connection::~Connection()
{
    if (m_connection) PQfinish(m_connection);
}

Result<std::unique_ptr<Connection>> Connection::open(
    const ConnectionString &where, const ConnectOptions &options)
{
    auto secure = checkTransport(where);
    if (!secure) return secure.error();
    ConnectParameters parameters(where, options);
    PGconn *raw = PQconnectdbParams(parameters.keyPointers.data(), parameters.valuePointers.data(), 1);
    // Wrapped before any check, so each early return below closes the connection. It also stays
    // open long enough for connectFailure() to read its error message.
    std::unique_ptr<Connection> connection(new Connection(raw, where));
    if (!raw)
        return makeError(
            ErrorCode::ResourceExhausted, QStringLiteral("Out of memory connecting to the database"));
    if (PQstatus(raw) != CONNECTION_OK) return connectFailure(where, raw);
    auto ready = connection->prepareSession(options);
    if (!ready) return ready.error();
    return connection;
}

// Last step of both open() and PendingConnection::takeResult(); a connection that fails here is
// not handed out.
Result<void> Connection::prepareSession(const ConnectOptions &options)
{
    // The statement timeout keeps a stuck server from freezing the window.
    auto settings
        = exec("SELECT current_setting('server_encoding'), set_config('statement_timeout', $1, false)",
            {QByteArray::number(options.statementTimeoutMs)});
    if (!settings) return settings.error();
    if (auto swept = exec(storedDefaultsSweep()); !swept) return swept.error();
    // client_encoding only converts on the way. A database stored in a narrower encoding could not
    // hold all the text the program sends, so it is turned away at once.
    if (settings->bytes(0, 0) != "UTF8")
        return makeError(ErrorCode::FailedPrecondition,
            QStringLiteral("The database %1 uses the encoding %2; it must be created with ENCODING 'UTF8'")
                .arg(m_where.display(), settings->text(0, 0)));
    return {};
}

Error Connection::errorOf(const PGresult *result, const QString &what) const
{
    // The result may be null when libpq itself failed; the state is then empty and the text comes
    // from the connection. The result must not be cleared before this call, which is why callers
    // wrap it in a QueryResult first.
    const QByteArray state = result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
    m_lastErrorState = state;
    QString message = result ? trimmedMessage(PQresultErrorMessage(result)) : QString();
    if (message.isEmpty()) message = trimmedMessage(PQerrorMessage(m_connection));
    ErrorCode code = sqlerrors::postgresCode(state);
    // A lost connection outranks the SQLSTATE: whatever the statement reported, the caller sees
    // Unavailable.
    if (isBroken()) {
        code = ErrorCode::Unavailable;
        message = QStringLiteral("lost the connection to the database server %1: %2")
                      .arg(m_where.display(), message);
    }
    return makeError(code, m_where.scrub(QStringLiteral("%1 failed: %2").arg(what, message)));
}

// Prepared statements belong to one server session, hence a cache per connection keyed by the SQL
// text. Names count up from the cache size, vemor_s1, vemor_s2 and so on, which keeps them unique
// as long as entries are not removed. A statement enters the cache only once the server accepted
// it, so a failed one is tried again next time.
Result<QByteArray> Connection::preparedName(const Statement &statement)
{
    const auto known = m_prepared.constFind(statement.sql);
    if (known != m_prepared.cend()) return *known;
    const QByteArray name = "vemor_s" + QByteArray::number(m_prepared.size() + 1);
    // The parameters' types come from the casts the statement's text carries.
    PGresult *raw = PQprepare(m_connection, name.constData(), statement.sql.constData(), 0, nullptr);
    QueryResult prepared(raw);
    if (!raw || PQresultStatus(raw) != PGRES_COMMAND_OK)
        return errorOf(raw, QStringLiteral("Database statement"));
    m_prepared.insert(statement.sql, name);
    return name;
}

Result<QueryResult> Connection::exec(const Statement &statement)
{
    m_lastErrorState.clear();
    std::vector<const char *> values;
    std::vector<int> lengths;
    values.reserve(statement.params.size());
    // The pointers borrow from the statement's parameters. With no format array given, libpq reads
    // each value as zero-terminated text and ignores the lengths. A null QByteArray still yields a
    // valid pointer, so it goes out as empty text, not as SQL NULL.
    for (const QByteArray &param : statement.params) {
        values.push_back(param.constData());
        lengths.push_back(int(param.size()));
    }
    PGresult *raw = nullptr;
    if (statement.reused) {
        auto name = preparedName(statement);
        if (!name) return name.error();
        raw = PQexecPrepared(
            m_connection, name->constData(), int(values.size()), values.data(), lengths.data(), nullptr, 0);
    } else {
        raw = PQexecParams(m_connection, statement.sql.constData(), int(values.size()), nullptr,
            values.data(), lengths.data(), nullptr, 0);
    }
    // Notifications may arrive along with any answer. They are picked up before the status is
    // judged, so a failed statement does not hold them back.
    collectAnnouncements();
    QueryResult result(raw);
    const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
    return errorOf(raw, QStringLiteral("Database statement"));
}

// Queues one statement without waiting for its answer; false means libpq did not take it. The
// parameter form is used even without parameters, because pipeline mode does not allow
// PQsendQuery().
bool Connection::send(const Statement &statement)
{
    std::vector<const char *> values;
    std::vector<int> lengths;
    for (const QByteArray &param : statement.params) {
        values.push_back(param.constData());
        lengths.push_back(int(param.size()));
    }
    const auto known = statement.reused ? m_prepared.constFind(statement.sql) : m_prepared.cend();
    if (known != m_prepared.cend())
        return PQsendQueryPrepared(
            m_connection, known->constData(), int(values.size()), values.data(), lengths.data(), nullptr, 0);
    return PQsendQueryParams(m_connection, statement.sql.constData(), int(values.size()), nullptr,
        values.data(), lengths.data(), nullptr, 0);
}

void Connection::collectAnnouncements()
{
    const bool before = !m_announcements.isEmpty();
    while (PGnotify *notify = PQnotifies(m_connection)) {
        m_announcements.append({QByteArray(notify->relname), QByteArray(notify->extra), notify->be_pid});
        PQfreemem(notify);
    }
    // The callback fires only when the queue goes from empty to filled. Three notifications in one
    // answer cause one call, and more arriving before takeNotifications() cause none.
    if (!before && !m_announcements.isEmpty() && m_announced) m_announced();
}

void Connection::setAnnounced(std::function<void()> callback)
{
    m_announced = std::move(callback);
}

// Sends all statements before reading any answer, which saves a round trip for each. Unless the
// statements open a transaction themselves, the server treats everything up to the sync as one, so
// an error undoes the earlier ones too. The caller gets either all results, in order, or the first
// error.
Result<QList<QueryResult>> Connection::execPipeline(const QList<Statement> &statements)
{
    m_lastErrorState.clear();
    if (statements.size() == 1) {
        auto one = exec(statements.constFirst());
        if (!one) return one.error();
        return QList<QueryResult> {*one};
    }
    // Those not prepared yet are, before the pipeline: once per connection.
    for (const Statement &statement : statements) {
        // PQprepare() waits for its answer, and libpq refuses such calls in pipeline mode.
        if (!statement.reused) continue;
        auto name = preparedName(statement);
        if (!name) return name.error();
    }
    if (!PQenterPipelineMode(m_connection)) return errorOf(nullptr, QStringLiteral("Database pipeline"));
    std::optional<Error> failure;
    for (const Statement &statement : statements) {
        if (!send(statement)) {
            failure = errorOf(nullptr, QStringLiteral("Database statement"));
            // Sending stops here, but the statements already queued still have to be answered and
            // read below.
            break;
        }
    }
    // Whatever was sent is answered before the sync marker; reading up to it leaves the connection
    // ready for the next call, also after an error.
    QList<QueryResult> results;
    if (!isBroken() && PQpipelineSync(m_connection)) {
        for (;;) {
            PGresult *raw = PQgetResult(m_connection);
            // Null closes the results of each statement, so two statements read as result, null,
            // result, null, sync. A dead connection gives null as well and would keep this loop
            // going for ever without the check.
            if (!raw) {
                if (isBroken()) break;
                continue; // the end of one statement's results
            }
            const ExecStatusType status = PQresultStatus(raw);
            if (status == PGRES_PIPELINE_SYNC) {
                PQclear(raw);
                break;
            }
            QueryResult result(raw);
            if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
                results.append(result);
            else if (!failure && status == PGRES_PIPELINE_ABORTED)
                failure = makeError(ErrorCode::Aborted, QStringLiteral("Database statement was not run"));
            else if (!failure)
                failure = errorOf(raw, QStringLiteral("Database statement"));
        }
    }
    if (isBroken()) {
        // A connection lost midway replaces an earlier statement error, since the connection
        // cannot be used again.
        if (!failure || failure->code != ErrorCode::Unavailable)
            failure = errorOf(nullptr, QStringLiteral("Database statement"));
    } else {
        PQexitPipelineMode(m_connection);
    }
    collectAnnouncements();
    if (failure) return *failure;
    return results;
}

// The hash is computed on this side, so SQL that sets a password can carry it in place of the
// plain text. Naming the method spares libpq a query for the server's password_encryption setting.
Result<QByteArray> Connection::encryptPassword(const QByteArray &role, const QByteArray &password)
{
    char *encrypted
        = PQencryptPasswordConn(m_connection, password.constData(), role.constData(), "scram-sha-256");
    if (!encrypted) return errorOf(nullptr, QStringLiteral("Password encryption"));
    const QByteArray result(encrypted);
    PQfreemem(encrypted);
    return result;
}

bool Connection::inTransaction() const
{
    const PGTransactionStatusType status = PQtransactionStatus(m_connection);
    // A failed transaction counts, as it still needs a ROLLBACK, and so does a command under way.
    // An idle or broken connection does not.
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

bool Connection::isBroken() const
{
    // libpq learns of a loss only when it reads or writes, so a connection that died quietly looks
    // healthy until its next use.
    return !m_connection || PQstatus(m_connection) == CONNECTION_BAD;
}

int Connection::socket() const
{
    return PQsocket(m_connection);
}

int Connection::serverPid() const
{
    return PQbackendPID(m_connection);
}

// Moves what has arrived into libpq's buffer without blocking. It must run before
// takeNotifications() when the socket turns readable, since PQnotifies() does not read the socket
// itself.
bool Connection::consumeInput()
{
    return PQconsumeInput(m_connection) && !isBroken();
}

QList<Notification> Connection::takeNotifications()
{
    // Those set aside by earlier statements come first, which keeps the order of arrival. Emptying
    // the queue also lets the callback of setAnnounced() fire again.
    QList<Notification> result = std::exchange(m_announcements, {});
    while (PGnotify *notify = PQnotifies(m_connection)) {
        result.append({QByteArray(notify->relname), QByteArray(notify->extra), notify->be_pid});
        PQfreemem(notify);
    }
    return result;
}

PendingConnection::PendingConnection(
    const ConnectionString &where, const ConnectOptions &options, QObject *parent)
    : QObject(parent)
    , m_where(where)
    , m_options(options)
{
}

PendingConnection::~PendingConnection()
{
    // The notifier goes before PQfinish() closes the socket it watches. The connection is null
    // here once takeResult() has handed it over.
    delete m_notifier;
    if (m_connection) PQfinish(m_connection);
}

// A refused address or an immediate failure emits finished() from within this call, so receivers
// must be connected before it.
void PendingConnection::start()
{
    if (auto secure = checkTransport(m_where); !secure) {
        finish(secure.error());
        return;
    }
    ConnectParameters parameters(m_where, m_options);
    m_connection = PQconnectStartParams(parameters.keyPointers.data(), parameters.valuePointers.data(), 1);
    if (!m_connection || PQstatus(m_connection) == CONNECTION_BAD) {
        finish(connectFailure(m_where, m_connection));
        return;
    }
    // In this mode libpq leaves connect_timeout to the caller, so a timer of our own ends the
    // attempt.
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        finish(makeError(ErrorCode::Unavailable,
            QStringLiteral("Cannot connect to the database server %1: timed out").arg(m_where.display())));
    });
    m_deadline->start(std::max(2, m_options.connectTimeoutSeconds) * 1000);
    // libpq asks to be polled as if the socket had just become writable.
    waitFor(true);
}

void PendingConnection::waitFor(bool writable)
{
    // A new notifier each time, because libpq may switch to another socket between polls, for
    // example when it tries the next host. The old one may be the sender of the signal being
    // handled, so it is disabled and deleted later.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
    }
    m_notifier = new QSocketNotifier(
        PQsocket(m_connection), writable ? QSocketNotifier::Write : QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PendingConnection::poll);
}

void PendingConnection::poll()
{
    if (m_finished) return;
    switch (PQconnectPoll(m_connection)) {
    case PGRES_POLLING_READING:
        waitFor(false);
        return;
    case PGRES_POLLING_WRITING:
        waitFor(true);
        return;
    case PGRES_POLLING_OK:
        finish(std::nullopt);
        return;
    default:
        finish(connectFailure(m_where, m_connection));
        return;
    }
}

void PendingConnection::finish(const std::optional<Error> &error)
{
    if (m_finished) return;
    // Only the first outcome counts, be it success, failure or the deadline. All state is set
    // before the signal goes out, so a slot may call takeResult() at once.
    m_finished = true;
    m_error = error;
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_deadline) m_deadline->stop();
    Q_EMIT finished();
}

Result<std::unique_ptr<Connection>> PendingConnection::takeResult()
{
    if (!m_finished) return makeError(ErrorCode::Internal, QStringLiteral("The connection is not made yet"));
    if (m_error) return *m_error;
    // Ownership moves to the new Connection, which closes it if preparing fails. A second call
    // would wrap null and come back with an error.
    std::unique_ptr<Connection> connection(new Connection(std::exchange(m_connection, nullptr), m_where));
    // Unlike the connecting itself, these statements wait for the server's answers.
    auto ready = connection->prepareSession(m_options);
    if (!ready) return ready.error();
    return connection;
}

} // namespace docdb::postgres

#include "moc_postgresconnection.cpp"
