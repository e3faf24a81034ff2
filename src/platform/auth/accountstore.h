#pragma once

#include "model/result.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

namespace auth {

/// One account row. Secrets are only ever held as hashes.
struct StoredAccount {
    QString uid;
    QString email; ///< as the user gave it
    QString emailKey; ///< normalizedEmail() of it (lower case in older rows); unique
    QString passwordHash;
    qint64 createdAt = 0;

    bool operator==(const StoredAccount &) const = default;
};

struct StoredSession {
    QString id;
    QString uid;
    QString secretHash;

    bool operator==(const StoredSession &) const = default;
};

struct StoredResetCode {
    QString uid;
    QString codeHash;
    qint64 expiresAt = 0;
    int failedTries = 0;

    bool operator==(const StoredResetCode &) const = default;
};

/**
 * The account tables, in the database that also holds the documents but apart from them. Every
 * call runs at once on the owning thread. Failures are technical (for the log); a database that
 * cannot be reached fails with ErrorCode::Unavailable.
 */
class AccountStore {
public:
    virtual ~AccountStore() = default;

    /// Fails with AlreadyExists when the address (its key) or the uid is taken.
    virtual Result<void> insertAccount(const StoredAccount &account) = 0;
    virtual Result<std::optional<StoredAccount>> accountByEmail(const QString &emailKey) = 0;
    virtual Result<std::optional<StoredAccount>> accountByUid(const QString &uid) = 0;
    /// Every account, for rewriting the keys of older rows.
    virtual Result<QList<StoredAccount>> accounts() = 0;
    /// Fails with AlreadyExists when another account holds the key.
    virtual Result<void> setEmailKey(const QString &uid, const QString &emailKey) = 0;
    /// Sets a new hash, ends every session of the account but \a keepSessionId and revokes every ID
    /// token of the account. False when the account is gone.
    virtual Result<bool> setPassword(
        const QString &uid, const QString &passwordHash, const QString &keepSessionId, qint64 now)
        = 0;
    /// Removes the account with its sessions, reset code and ID tokens. False when it was gone.
    virtual Result<bool> deleteAccount(const QString &uid) = 0;

    virtual Result<void> insertSession(const StoredSession &session, qint64 now) = 0;
    virtual Result<std::optional<StoredSession>> session(const QString &id) = 0;
    /// Succeeds also when the session is gone.
    virtual Result<void> deleteSession(const QString &id) = 0;

    /// Replaces the account's earlier code, with no failed tries.
    virtual Result<void> putResetCode(const StoredResetCode &code) = 0;
    virtual Result<std::optional<StoredResetCode>> resetCode(const QString &uid) = 0;
    /// Counts a wrong try against the code with this hash (none when it was replaced meanwhile).
    virtual Result<void> countFailedResetTry(const QString &uid, const QString &codeHash) = 0;
    virtual Result<void> deleteResetCode(const QString &uid, const QString &codeHash) = 0;
    /**
     * In one transaction: uses up the code with this hash if it is still unexpired and has had
     * fewer than \a maxTries wrong tries, sets the new password hash and ends every session and ID
     * token of the account. False (and nothing changed) when the code was no longer usable.
     */
    virtual Result<bool> completeReset(
        const QString &uid, const QString &codeHash, const QString &passwordHash, qint64 now, int maxTries)
        = 0;

    /// Stores an ID token's hash; drops the tokens that have run out by \a now.
    virtual Result<void> insertIdToken(
        const QString &tokenHash, const QString &uid, qint64 expiresAt, qint64 now)
        = 0;
    /// The uid of an ID token that has not run out by \a now, whose account still exists and whose
    /// session \a sessionId (the one it was issued to) has not ended.
    virtual Result<std::optional<QString>> idTokenOwner(
        const QString &tokenHash, const QString &sessionId, qint64 now)
        = 0;
};

/**
 * The account operations in SQL shared by SQLite and PostgreSQL. Statements are written with $1,
 * $2, ... placeholders and every value is a bound parameter.
 */
class SqlAccountStore : public AccountStore {
public:
    Result<void> insertAccount(const StoredAccount &account) override;
    Result<std::optional<StoredAccount>> accountByEmail(const QString &emailKey) override;
    Result<std::optional<StoredAccount>> accountByUid(const QString &uid) override;
    Result<QList<StoredAccount>> accounts() override;
    Result<void> setEmailKey(const QString &uid, const QString &emailKey) override;
    Result<bool> setPassword(
        const QString &uid, const QString &passwordHash, const QString &keepSessionId, qint64 now) override;
    Result<bool> deleteAccount(const QString &uid) override;
    Result<void> insertSession(const StoredSession &session, qint64 now) override;
    Result<std::optional<StoredSession>> session(const QString &id) override;
    Result<void> deleteSession(const QString &id) override;
    Result<void> putResetCode(const StoredResetCode &code) override;
    Result<std::optional<StoredResetCode>> resetCode(const QString &uid) override;
    Result<void> countFailedResetTry(const QString &uid, const QString &codeHash) override;
    Result<void> deleteResetCode(const QString &uid, const QString &codeHash) override;
    Result<bool> completeReset(const QString &uid, const QString &codeHash, const QString &passwordHash,
        qint64 now, int maxTries) override;
    Result<void> insertIdToken(
        const QString &tokenHash, const QString &uid, qint64 expiresAt, qint64 now) override;
    Result<std::optional<QString>> idTokenOwner(
        const QString &tokenHash, const QString &sessionId, qint64 now) override;

protected:
    /// Rows in text form; a NULL is a null QString.
    struct Rows {
        QList<QStringList> rows;
        qint64 affected = 0;
    };
    /// Parameters are QString (text) or qint64 (integer).
    using Params = QList<QVariant>;

    /// Runs one statement.
    virtual Result<Rows> run(const char *sql, const Params &params = {}) = 0;
    /// Runs \a body in one transaction, rolled back when it fails.
    virtual Result<void> transaction(const std::function<Result<void>()> &body) = 0;

    /// CREATE TABLE / INDEX IF NOT EXISTS statements that both dialects accept.
    static const QList<const char *> &schema();
};

} // namespace auth
