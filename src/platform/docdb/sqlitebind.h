/*
 * Hands typed values to a prepared statement's numbered parameters, which count from 1;
 * bindParam() picks the SQLite call by kind and passes text on to bindText().
 */
#pragma once

#include "platform/docdb/sqlitesql.h"

#include <QByteArray>
#include <sqlite3.h>

namespace docdb::sqlite {

// Bound bytes are copied unless the caller says they outlive the statement's step (SQLITE_STATIC).
inline void bindText(sqlite3_stmt *stmt, int index, const QByteArray &text,
    sqlite3_destructor_type lifetime = SQLITE_TRANSIENT)
{
    // The length goes along in bytes, so a zero byte does not end the text early.
    sqlite3_bind_text(stmt, index, text.constData(), int(text.size()), lifetime);
}

inline void bindParam(
    sqlite3_stmt *stmt, int index, const Param &param, sqlite3_destructor_type lifetime = SQLITE_TRANSIENT)
{
    switch (param.kind) {
    case Param::Kind::Null:
        sqlite3_bind_null(stmt, index);
        break;
    case Param::Kind::Integer:
        sqlite3_bind_int64(stmt, index, param.integer);
        break;
    case Param::Kind::Double:
        sqlite3_bind_double(stmt, index, param.real);
        break;
    // Only text heeds the lifetime: numbers are passed by value.
    case Param::Kind::Text:
        bindText(stmt, index, param.text, lifetime);
        break;
    }
}

} // namespace docdb::sqlite
