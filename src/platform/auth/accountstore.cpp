/*
 * Keeps accounts, sessions, reset codes and ID tokens in four SQL tables, leaving the connection
 * to a subclass that supplies run() and transaction(). Methods bind their values, hand one
 * statement at a time to run() and return its first error unchanged. Changes that must hold
 * together across tables run inside transaction(), where returning an error from the body rolls
 * all of it back. The other tables point to an account by uid without foreign keys, so the code
 * here has to delete dependent rows itself.
 */
#include "platform/auth/accountstore.h"

namespace auth {

namespace {

// The order is a contract with accountFrom(), which reads by position. The password_changed_at
// column is left out because StoredAccount has no field for it.
constexpr const char *AccountColumns = "uid, email, email_key, password_hash, created_at";

// QStringList::value() gives an empty string for a missing column and toLongLong() gives 0 for
// text that is not a number, so a mismatch with AccountColumns yields wrong fields rather than an
// error.
StoredAccount accountFrom(const QStringList &row)
{
    return StoredAccount {row.value(0), row.value(1), row.value(2), row.value(3), row.value(4).toLongLong()};
}

} // namespace

// A table comes before its indexes, so the list must run in order. IF NOT EXISTS leaves an
// existing table as it is: a column added here does not reach a database that already has the
// table. Reset codes have uid as primary key, which limits an account to one code and is what the
// upsert in putResetCode() conflicts on.
const QList<const char *> &SqlAccountStore::schema()
{
    // BIGINT is an integer column to SQLite as well. Secrets are hashes; no foreign keys, as the
    // document database's SQLite connection keeps them off and deletes go through one transaction.
    static const QList<const char *> statements {
        "CREATE TABLE IF NOT EXISTS vemor_auth_accounts ("
        " uid TEXT PRIMARY KEY,"
        " email TEXT NOT NULL,"
        " email_key TEXT NOT NULL UNIQUE,"
        " password_hash TEXT NOT NULL,"
        " created_at BIGINT NOT NULL,"
        " password_changed_at BIGINT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS vemor_auth_sessions ("
        " id TEXT PRIMARY KEY,"
        " uid TEXT NOT NULL,"
        " secret_hash TEXT NOT NULL,"
        " created_at BIGINT NOT NULL)",
        "CREATE INDEX IF NOT EXISTS vemor_auth_sessions_uid ON vemor_auth_sessions (uid)",
        "CREATE TABLE IF NOT EXISTS vemor_auth_reset_codes ("
        " uid TEXT PRIMARY KEY,"
        " code_hash TEXT NOT NULL,"
        " expires_at BIGINT NOT NULL,"
        " failed_tries INTEGER NOT NULL DEFAULT 0)",
        "CREATE TABLE IF NOT EXISTS vemor_auth_id_tokens ("
        " token_hash TEXT PRIMARY KEY,"
        " uid TEXT NOT NULL,"
        " expires_at BIGINT NOT NULL)",
        "CREATE INDEX IF NOT EXISTS vemor_auth_id_tokens_uid ON vemor_auth_id_tokens (uid)",
        "CREATE INDEX IF NOT EXISTS vemor_auth_id_tokens_expiry ON vemor_auth_id_tokens (expires_at)",
    };
    return statements;
}

Result<void> SqlAccountStore::insertAccount(const StoredAccount &account)
{
    // Five values fill six columns: $5 is used twice, so a new account's password counts as
    // changed at the moment of creation. Duplicates are left to the table's unique keys, as a
    // lookup beforehand could be overtaken by another insert.
    auto done = run("INSERT INTO vemor_auth_accounts"
                    " (uid, email, email_key, password_hash, created_at, password_changed_at)"
                    " VALUES ($1, $2, $3, $4, $5, $5)",
        {account.uid, account.email, account.emailKey, account.passwordHash, account.createdAt});
    if (!done) return done.error();
    return {};
}

Result<std::optional<StoredAccount>> SqlAccountStore::accountByEmail(const QString &emailKey)
{
    // Static, so the text is joined once and constData() stays valid for every later call.
    static const QByteArray sql
        = QByteArray("SELECT ") + AccountColumns + " FROM vemor_auth_accounts WHERE email_key = $1";
    auto found = run(sql.constData(), {emailKey});
    if (!found) return found.error();
    // No match is a success with an empty optional, which lets the caller tell an unknown address
    // from a database error.
    if (found->rows.isEmpty()) return std::optional<StoredAccount>();
    return std::optional<StoredAccount>(accountFrom(found->rows.first()));
}

Result<std::optional<StoredAccount>> SqlAccountStore::accountByUid(const QString &uid)
{
    static const QByteArray sql
        = QByteArray("SELECT ") + AccountColumns + " FROM vemor_auth_accounts WHERE uid = $1";
    auto found = run(sql.constData(), {uid});
    if (!found) return found.error();
    if (found->rows.isEmpty()) return std::optional<StoredAccount>();
    return std::optional<StoredAccount>(accountFrom(found->rows.first()));
}

Result<QList<StoredAccount>> SqlAccountStore::accounts()
{
    // There is no ORDER BY, so callers cannot count on the order of the list.
    static const QByteArray sql = QByteArray("SELECT ") + AccountColumns + " FROM vemor_auth_accounts";
    auto found = run(sql.constData(), {});
    if (!found) return found.error();
    QList<StoredAccount> accounts;
    for (const QStringList &row : std::as_const(found->rows))
        accounts.append(accountFrom(row));
    return accounts;
}

// Changes only the lookup key and leaves the address as the user gave it. An unknown uid updates
// no row and still succeeds.
Result<void> SqlAccountStore::setEmailKey(const QString &uid, const QString &emailKey)
{
    auto done = run("UPDATE vemor_auth_accounts SET email_key = $2 WHERE uid = $1", {uid, emailKey});
    if (!done) return done.error();
    return {};
}

Result<bool> SqlAccountStore::setPassword(
    const QString &uid, const QString &passwordHash, const QString &keepSessionId, qint64 now)
{
    bool found = false;
    auto done = transaction([&]() -> Result<void> {
        auto updated = run("UPDATE vemor_auth_accounts SET password_hash = $2, password_changed_at = $3"
                           " WHERE uid = $1",
            {uid, passwordHash, now});
        if (!updated) return updated.error();
        // The lambda reports through found, since its own result can only say whether to commit or
        // roll back.
        found = updated->affected > 0;
        // A missing account is not an error: the transaction ends with nothing changed and the
        // caller gets false.
        if (!found) return {};
        // With sessions A, B and C and keepSessionId B, A and C are deleted. The ID tokens below
        // all go, including any that B was using, so B needs a new one.
        auto ended = run("DELETE FROM vemor_auth_sessions WHERE uid = $1 AND id <> $2", {uid, keepSessionId});
        if (!ended) return ended.error();
        // A token taken before the change, wherever it went, names the account no longer.
        auto revoked = run("DELETE FROM vemor_auth_id_tokens WHERE uid = $1", {uid});
        if (!revoked) return revoked.error();
        return {};
    });
    if (!done) return done.error();
    return found;
}

Result<bool> SqlAccountStore::deleteAccount(const QString &uid)
{
    bool found = false;
    auto done = transaction([&]() -> Result<void> {
        // Nothing cascades without foreign keys, so a new table that refers to uid needs its own
        // statement in this list.
        for (const char *sql : {"DELETE FROM vemor_auth_sessions WHERE uid = $1",
                 "DELETE FROM vemor_auth_reset_codes WHERE uid = $1",
                 "DELETE FROM vemor_auth_id_tokens WHERE uid = $1"}) {
            auto removed = run(sql, {uid});
            if (!removed) return removed.error();
        }
        auto removed = run("DELETE FROM vemor_auth_accounts WHERE uid = $1", {uid});
        if (!removed) return removed.error();
        // Only the account row decides the result; removing leftover rows of an account that is
        // already gone still gives false.
        found = removed->affected > 0;
        return {};
    });
    if (!done) return done.error();
    return found;
}

// The creation time comes from now, as StoredSession does not carry one.
Result<void> SqlAccountStore::insertSession(const StoredSession &session, qint64 now)
{
    auto done
        = run("INSERT INTO vemor_auth_sessions (id, uid, secret_hash, created_at) VALUES ($1, $2, $3, $4)",
            {session.id, session.uid, session.secretHash, now});
    if (!done) return done.error();
    return {};
}

// Looks up by id alone; comparing the secret's hash is left to the caller. Sessions have no expiry
// column, so a row counts until it is deleted.
Result<std::optional<StoredSession>> SqlAccountStore::session(const QString &id)
{
    auto found = run("SELECT id, uid, secret_hash FROM vemor_auth_sessions WHERE id = $1", {id});
    if (!found) return found.error();
    if (found->rows.isEmpty()) return std::optional<StoredSession>();
    const QStringList &row = found->rows.first();
    return std::optional<StoredSession>(StoredSession {row.value(0), row.value(1), row.value(2)});
}

Result<void> SqlAccountStore::deleteSession(const QString &id)
{
    auto done = run("DELETE FROM vemor_auth_sessions WHERE id = $1", {id});
    if (!done) return done.error();
    return {};
}

Result<void> SqlAccountStore::putResetCode(const StoredResetCode &code)
{
    // In the conflict branch, excluded is the row that was to be inserted. The counter must be
    // reset there too, or a fresh code would inherit the wrong tries of the one it replaces. The
    // failedTries of the argument is not used.
    auto done = run("INSERT INTO vemor_auth_reset_codes (uid, code_hash, expires_at, failed_tries)"
                    " VALUES ($1, $2, $3, 0)"
                    " ON CONFLICT (uid) DO UPDATE SET code_hash = excluded.code_hash,"
                    " expires_at = excluded.expires_at, failed_tries = 0",
        {code.uid, code.codeHash, code.expiresAt});
    if (!done) return done.error();
    return {};
}

// Returns the row even when it has expired or used up its tries; the caller sees both values, and
// completeReset() tests them again.
Result<std::optional<StoredResetCode>> SqlAccountStore::resetCode(const QString &uid)
{
    auto found = run(
        "SELECT uid, code_hash, expires_at, failed_tries FROM vemor_auth_reset_codes WHERE uid = $1", {uid});
    if (!found) return found.error();
    if (found->rows.isEmpty()) return std::optional<StoredResetCode>();
    const QStringList &row = found->rows.first();
    return std::optional<StoredResetCode>(
        StoredResetCode {row.value(0), row.value(1), row.value(2).toLongLong(), row.value(3).toInt()});
}

Result<void> SqlAccountStore::countFailedResetTry(const QString &uid, const QString &codeHash)
{
    // Adding inside the statement keeps concurrent wrong tries from overwriting each other's
    // count. If code A is replaced by B before its wrong try is counted, the hash matches no row
    // and B stays at 0.
    auto done = run("UPDATE vemor_auth_reset_codes SET failed_tries = failed_tries + 1"
                    " WHERE uid = $1 AND code_hash = $2",
        {uid, codeHash});
    if (!done) return done.error();
    return {};
}

Result<void> SqlAccountStore::deleteResetCode(const QString &uid, const QString &codeHash)
{
    // Matching the hash as well keeps a late delete of an old code from removing its replacement.
    auto done = run("DELETE FROM vemor_auth_reset_codes WHERE uid = $1 AND code_hash = $2", {uid, codeHash});
    if (!done) return done.error();
    return {};
}

// The conditions sit in the DELETE itself, so checking and using up the code are one step. With
// maxTries 5, a code with 4 wrong tries still passes and one with 5 does not; a code whose
// expires_at equals now has expired.
Result<bool> SqlAccountStore::completeReset(
    const QString &uid, const QString &codeHash, const QString &passwordHash, qint64 now, int maxTries)
{
    bool completed = false;
    auto done = transaction([&]() -> Result<void> {
        // Taking the code away first makes a second use of it, even a concurrent one, find nothing.
        auto used = run("DELETE FROM vemor_auth_reset_codes"
                        " WHERE uid = $1 AND code_hash = $2 AND expires_at > $3 AND failed_tries < $4",
            {uid, codeHash, now, qint64(maxTries)});
        if (!used) return used.error();
        // A wrong hash, an expired code, too many tries and a code already used all end here
        // alike, with no row touched.
        if (used->affected == 0) return {};
        auto updated = run("UPDATE vemor_auth_accounts SET password_hash = $2, password_changed_at = $3"
                           " WHERE uid = $1",
            {uid, passwordHash, now});
        if (!updated) return updated.error();
        if (updated->affected == 0) return {};
        // Unlike setPassword(), no session is spared.
        for (const char *sql : {"DELETE FROM vemor_auth_sessions WHERE uid = $1",
                 "DELETE FROM vemor_auth_id_tokens WHERE uid = $1"}) {
            auto ended = run(sql, {uid});
            if (!ended) return ended.error();
        }
        // Set last, so each earlier way out leaves it false.
        completed = true;
        return {};
    });
    if (!done) return done.error();
    return completed;
}

Result<void> SqlAccountStore::insertIdToken(
    const QString &tokenHash, const QString &uid, qint64 expiresAt, qint64 now)
{
    // Clearing expired tokens on each insert keeps the table from growing without a separate
    // cleanup job. The <= here is the exact opposite of the > in idTokenOwner(): a token with
    // expires_at equal to now is refused there and removed here.
    auto pruned = run("DELETE FROM vemor_auth_id_tokens WHERE expires_at <= $1", {now});
    if (!pruned) return pruned.error();
    auto done = run("INSERT INTO vemor_auth_id_tokens (token_hash, uid, expires_at) VALUES ($1, $2, $3)",
        {tokenHash, uid, expiresAt});
    if (!done) return done.error();
    return {};
}

Result<std::optional<QString>> SqlAccountStore::idTokenOwner(
    const QString &tokenHash, const QString &sessionId, qint64 now)
{
    // Both joins must match, so a deleted account or an ended session gives no row even while the
    // token is unexpired. A session that belongs to another uid fails on s.uid = t.uid. The values
    // are listed by placeholder number, not by where they appear in the text.
    auto found = run("SELECT t.uid FROM vemor_auth_id_tokens t JOIN vemor_auth_accounts a ON a.uid = t.uid"
                     " JOIN vemor_auth_sessions s ON s.id = $3 AND s.uid = t.uid"
                     " WHERE t.token_hash = $1 AND t.expires_at > $2",
        {tokenHash, now, sessionId});
    if (!found) return found.error();
    if (found->rows.isEmpty()) return std::optional<QString>();
    return std::optional<QString>(found->rows.first().value(0));
}

} // namespace auth
