/*
 * Runs the shared account statements on a SQLite file. open() makes the connection and lets
 * setUp() prepare the file and its tables; after that run() executes single statements, which it
 * keeps prepared, and transaction() groups several. Errors are read from the connection by
 * lastError() straight after the call that failed. All of this shares one connection opened
 * without SQLite's own locking, so two threads must not use it at the same time.
 */
#include "platform/auth/sqliteaccountstore.h"

#include "platform/docdb/sqlerrors.h"

#include <QScopeGuard>
#include <sqlite3.h>

namespace auth {

namespace {

// How long (ms) to wait while another connection, e.g. the document database's, holds the lock.
constexpr int BusyTimeout = 5000;

// SQLite numbers its parameters ?1, ?2, ...; the shared statements use PostgreSQL's $1, $2, ...
QByteArray sqliteDialect(const char *sql)
{
    QByteArray text(sql);
    // Replaces each dollar sign, so "$1" becomes "?1"; a statement must not hold one for any other
    // purpose, such as inside a text literal.
    text.replace('$', '?');
    return text;
}

} // namespace

SqliteAccountStore::SqliteAccountStore(sqlite3 *db)
    : m_db(db)
{
}

SqliteAccountStore::~SqliteAccountStore()
{
    // Statements go first: sqlite3_close_v2() would otherwise keep the connection alive until the
    // last one is finalized.
    for (sqlite3_stmt *statement : std::as_const(m_statements))
        sqlite3_finalize(statement);
    sqlite3_close_v2(m_db);
}

Result<std::unique_ptr<SqliteAccountStore>> SqliteAccountStore::open(const QString &filePath)
{
    if (filePath.isEmpty())
        return makeError(ErrorCode::InvalidArgument, QStringLiteral("No database file given"));
    sqlite3 *db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(filePath.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it carries the detailed
        // message and must still be closed. It is null when there was no memory for it.
        const QString why
            = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return makeError(ErrorCode::Unavailable,
            QStringLiteral("Cannot open the account database \"%1\": %2").arg(filePath, why));
    }
    // The store owns the handle from here on, so a failing setUp() closes it through the
    // destructor.
    std::unique_ptr<SqliteAccountStore> store(new SqliteAccountStore(db));
    auto ready = store->setUp();
    if (!ready) return ready.error();
    return store;
}

Result<void> SqliteAccountStore::setUp()
{
    sqlite3_extended_result_codes(m_db, 1);
    // Set before the first statement, since switching the journal mode may already have to wait
    // for a lock.
    sqlite3_busy_timeout(m_db, BusyTimeout);
    // The page size and the rest of the file's tuning belong to the document database.
    for (const char *pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL"}) {
        auto ok = exec(pragma);
        if (!ok) return ok;
    }
    // One transaction, so a failure leaves no half-made set of tables. This runs at each open, so
    // the schema statements must accept tables that already exist.
    return transaction([this]() -> Result<void> {
        for (const char *statement : schema()) {
            auto ok = exec(statement);
            if (!ok) return ok;
        }
        return {};
    });
}

// Call it before anything else uses the connection, because the next call replaces the stored
// error.
Error SqliteAccountStore::lastError(const char *context) const
{
    const int extended = sqlite3_extended_errcode(m_db);
    return makeError(docdb::sqlerrors::sqliteCode(extended, sqlite3_system_errno(m_db)),
        QStringLiteral("%1: %2").arg(QString::fromUtf8(context), QString::fromUtf8(sqlite3_errmsg(m_db))));
}

Result<void> SqliteAccountStore::exec(const char *sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return lastError(sql);
    return {};
}

Result<SqlAccountStore::Rows> SqliteAccountStore::run(const char *sql, const Params &params)
{
    // Looked up by the statement as passed in, before translation. One that fails to prepare is
    // not kept, so the next call tries again.
    sqlite3_stmt *statement = m_statements.value(sql);
    if (!statement) {
        const QByteArray text = sqliteDialect(sql);
        if (sqlite3_prepare_v3(
                m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
            != SQLITE_OK)
            return lastError(sql);
        m_statements.insert(sql, statement);
    }
    // Runs after the return value is built, so lastError() still sees the failed step. Without the
    // reset a cached statement could hold its lock and would refuse new bindings.
    const auto reset = qScopeGuard([statement] {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    });
    for (int i = 0; i < params.size(); ++i) {
        const QVariant &value = params.at(i);
        int rc = SQLITE_OK;
        if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) {
            rc = sqlite3_bind_int64(statement, i + 1, value.toLongLong());
        } else {
            const QByteArray text = value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the text, which is gone by the time the statement
            // is stepped.
            rc = sqlite3_bind_text(statement, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) return lastError(sql);
    }
    Rows rows;
    for (;;) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return lastError(sql);
        QStringList row;
        const int columns = sqlite3_column_count(statement);
        for (int column = 0; column < columns; ++column) {
            // A NULL becomes a null QString, which isNull() tells apart from an empty text.
            if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
                row.append(QString());
                continue;
            }
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
            row.append(QString::fromUtf8(text, sqlite3_column_bytes(statement, column)));
        }
        rows.rows.append(row);
    }
    // SQLite changes this count only on INSERT, UPDATE and DELETE; after a SELECT it still shows
    // an earlier statement's.
    rows.affected = sqlite3_changes64(m_db);
    return rows;
}

Result<void> SqliteAccountStore::transaction(const std::function<Result<void>()> &body)
{
    // Transactions do not nest: SQLite refuses a BEGIN inside another one.
    Q_ASSERT(!m_inTransaction);
    // IMMEDIATE takes the write lock at once, so two program copies never deadlock on an upgrade.
    auto begun = exec("BEGIN IMMEDIATE");
    if (!begun) return begun;
    m_inTransaction = true;
    auto done = body();
    // A COMMIT can fail and leave the transaction open, so that case is rolled back like a failed
    // body. The result of the rollback is dropped so that the caller gets the first error.
    if (done) done = exec("COMMIT");
    if (!done) (void)exec("ROLLBACK");
    m_inTransaction = false;
    return done;
}

} // namespace auth
