#pragma once

// The raw reference of a benchmark figure: a connection of its own to the same SQLite file, set up
// as the database layer sets up its own, running hand-written SQL and copying out what the layer
// hands out (each document's path and JSON text). Only the layer's own work then differs.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

namespace teamdata {

class RawSqlite {
public:
    explicit RawSqlite(const QString &file);
    ~RawSqlite();
    RawSqlite(const RawSqlite &) = delete;
    RawSqlite &operator=(const RawSqlite &) = delete;

    bool isOpen() const { return m_db != nullptr; }
    QString lastError() const { return m_error; }

    /** A document row as the layer hands it out. */
    struct Row {
        QString path;
        QByteArray json;
    };
    /**
     * Runs \a sql (its first column the stored key, its second the JSON text) with parameters ?1,
     * ?2, ... (whole numbers bound as integers, the rest as text) and returns its rows; empty with
     * lastError() set when it fails.
     */
    QList<Row> rows(const QByteArray &sql, const QVariantList &params = {});
    /** The first column of the first row as a number, or -1. */
    qint64 number(const QByteArray &sql, const QVariantList &params = {});

private:
    sqlite3_stmt *statement(const QByteArray &sql, const QVariantList &params);

    sqlite3 *m_db = nullptr;
    QHash<QByteArray, sqlite3_stmt *> m_statements;
    QString m_error;
};

} // namespace teamdata
