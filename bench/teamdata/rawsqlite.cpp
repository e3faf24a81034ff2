/*
 * Reads a database file through SQLite's C API, on a read-only connection. Both readers get their
 * statement from one cache keyed by SQL text, step it and reset it for the next call. The
 * connection is opened without a mutex, so only one thread may use it at a time.
 */
#include "rawsqlite.h"

#include <sqlite3.h>

namespace teamdata {

RawSqlite::RawSqlite(const QString &file)
{
    if (sqlite3_open_v2(file.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        // A failed open still leaves a handle that holds the message, so read it before closing.
        // The null m_db then makes rows() return an empty list and number() -1.
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        return;
    }
    // The layer's connection settings, so that only the SQL and the copying differ.
    sqlite3_exec(m_db, "PRAGMA mmap_size = 2147418112; PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
}

RawSqlite::~RawSqlite()
{
    // Finalized first, since a connection with live statements would outlast sqlite3_close_v2.
    for (sqlite3_stmt *stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    sqlite3_close_v2(m_db);
}

sqlite3_stmt *RawSqlite::statement(const QByteArray &sql, const QVariantList &params)
{
    if (!m_db) return nullptr;
    sqlite3_stmt *stmt = m_statements.value(sql);
    if (!stmt) {
        if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
            m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
            return nullptr;
        }
        m_statements.insert(sql, stmt);
    }
    // SQLite refuses to bind to a statement that is still mid-run.
    sqlite3_reset(stmt);
    for (qsizetype i = 0; i < params.size(); ++i) {
        const QVariant &param = params.at(i);
        if (param.typeId() == QMetaType::LongLong || param.typeId() == QMetaType::Int) {
            sqlite3_bind_int64(stmt, int(i + 1), param.toLongLong());
        } else {
            const QByteArray text = param.toByteArray();
            // SQLite parameters count from 1. The text dies with this block, so SQLITE_TRANSIENT
            // makes SQLite take its own copy.
            sqlite3_bind_text(stmt, int(i + 1), text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
    }
    return stmt;
}

QList<RawSqlite::Row> RawSqlite::rows(const QByteArray &sql, const QVariantList &params)
{
    QList<Row> out;
    sqlite3_stmt *stmt = statement(sql, params);
    if (!stmt) return out;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QString path = QString::fromUtf8(
            static_cast<const char *>(sqlite3_column_blob(stmt, 0)), sqlite3_column_bytes(stmt, 0));
        // Path segments are stored separated by U+0001: a, U+0001, b becomes a/b.
        path.replace(QChar(1), QLatin1Char('/'));
        out.append({path,
            QByteArray(
                static_cast<const char *>(sqlite3_column_blob(stmt, 1)), sqlite3_column_bytes(stmt, 1))});
    }
    if (rc != SQLITE_DONE) m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    // Ends the read, so the cached statement holds no lock between calls.
    sqlite3_reset(stmt);
    return out;
}

qint64 RawSqlite::number(const QByteArray &sql, const QVariantList &params)
{
    sqlite3_stmt *stmt = statement(sql, params);
    if (!stmt) return -1;
    // A result of -1 can also mean no row or a failed step.
    const qint64 value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_reset(stmt);
    return value;
}

} // namespace teamdata
