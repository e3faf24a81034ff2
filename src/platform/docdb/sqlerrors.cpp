/*
 * Translates SQLite and PostgreSQL failures into the program's error codes, and some SQLite ones
 * into words. Both SQLite functions ask the same two helpers in the same order, disk full before
 * not writable, so that code and words agree. Nothing is stored, and a failure no rule names
 * becomes Internal.
 */
#include "platform/docdb/sqlerrors.h"

#include <cerrno>
#include <sqlite3.h>

namespace docdb::sqlerrors {

namespace {

bool diskFull(int extendedCode, int systemErrno)
{
    // SQLite reports a write that met a full disk as SQLITE_FULL, or as an I/O error with ENOSPC.
    return (extendedCode & 0xff) == SQLITE_FULL || systemErrno == ENOSPC || systemErrno == EDQUOT;
}

bool notWritable(int extendedCode, int systemErrno)
{
    // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE, 778, gives 10,
    // SQLITE_IOERR.
    const int primary = extendedCode & 0xff;
    // The last two codes do not tell the cause, so errno decides: SQLITE_CANTOPEN with EACCES is
    // not writable, with ENOENT it ends as Unavailable.
    return primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_AUTH
        || ((primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR)
            && (systemErrno == EACCES || systemErrno == EPERM || systemErrno == EROFS));
}

} // namespace

ErrorCode sqliteCode(int extendedCode, int systemErrno)
{
    // Both checks must precede the switch, which would turn an I/O error with ENOSPC into
    // Unavailable.
    if (diskFull(extendedCode, systemErrno)) return ErrorCode::ResourceExhausted;
    if (notWritable(extendedCode, systemErrno)) return ErrorCode::PermissionDenied;
    switch (extendedCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
        return ErrorCode::Unavailable;
    case SQLITE_CONSTRAINT:
        // Needs the full code; a bare SQLITE_CONSTRAINT ends as Internal.
        if (extendedCode == SQLITE_CONSTRAINT_UNIQUE || extendedCode == SQLITE_CONSTRAINT_PRIMARYKEY)
            return ErrorCode::AlreadyExists;
        return ErrorCode::Internal;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return ErrorCode::DataLoss;
    case SQLITE_NOMEM:
        return ErrorCode::ResourceExhausted;
    default:
        return ErrorCode::Internal;
    }
}

QString sqliteProblem(int extendedCode, int systemErrno)
{
    if (diskFull(extendedCode, systemErrno)) return QStringLiteral("the disk is full");
    if (notWritable(extendedCode, systemErrno)) return QStringLiteral("the database file is not writable");
    const int primary = extendedCode & 0xff;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        return QStringLiteral("the file is damaged or is not a database");
    return {};
}

ErrorCode postgresCode(const QByteArray &state)
{
    // Class 57 is matched state by state, because 57014, a cancelled query, maps differently.
    if (state.startsWith("08") || state == "57P01" || state == "57P02" || state == "57P03")
        return ErrorCode::Unavailable;
    if (state == "57014") return ErrorCode::DeadlineExceeded;
    if (state == "40001" || state == "40P01" || state == "55P03") return ErrorCode::Aborted;
    // Other class 23 states, such as 23502, fall through to Internal.
    if (state == "23505") return ErrorCode::AlreadyExists;
    // A document the server's own limits refuse (docdb_fits), as the program's checks would.
    if (state == "23514") return ErrorCode::InvalidArgument;
    if (state.startsWith("53")) return ErrorCode::ResourceExhausted;
    if (state.startsWith("28")) return ErrorCode::Unauthenticated;
    if (state == "42501") return ErrorCode::PermissionDenied;
    if (state.startsWith("22")) return ErrorCode::InvalidArgument;
    return ErrorCode::Internal;
}

} // namespace docdb::sqlerrors
