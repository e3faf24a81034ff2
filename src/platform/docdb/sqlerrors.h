#pragma once

#include "model/result.h"

#include <QByteArray>
#include <QString>

// How failures of the SQL engines become error codes, for every layer that keeps tables in the
// program's database (documents, accounts).
namespace docdb::sqlerrors {

/**
 * The code for an SQLite failure: \a extendedCode as sqlite3_extended_errcode() gives it and
 * \a systemErrno as sqlite3_system_errno() does. A full disk is ResourceExhausted, a file that may
 * not be written PermissionDenied, a busy or unreachable file Unavailable, a damaged one DataLoss,
 * a unique key taken AlreadyExists.
 */
ErrorCode sqliteCode(int extendedCode, int systemErrno = 0);

/**
 * Words for the SQLite failures a person can mend ("the disk is full", "the database file is not
 * writable"), or an empty string for the others.
 */
QString sqliteProblem(int extendedCode, int systemErrno = 0);

/** The code for a PostgreSQL SQLSTATE ("40001" is Aborted, class "08" Unavailable, ...). */
ErrorCode postgresCode(const QByteArray &sqlstate);

} // namespace docdb::sqlerrors
