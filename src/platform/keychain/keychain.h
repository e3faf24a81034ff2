#pragma once

#include "model/result.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

/// Secrets kept on the device, by key, for one service name.
///
/// Every operation fails with ErrorCode::Unavailable ("no keychain") when no keychain answers; the
/// caller then keeps nothing secret and asks the user again. Nothing ever falls back to a plain file.
class Keychain {
public:
    virtual ~Keychain() = default;

    /// The stored secret, or none when nothing is stored under the key.
    virtual QCoro::Task<Result<std::optional<QByteArray>>> read(QString key) = 0;
    /// Replaces any secret stored under the key.
    virtual QCoro::Task<Result<void>> write(QString key, QByteArray secret) = 0;
    /// Succeeds also when nothing was stored under the key.
    virtual QCoro::Task<Result<void>> remove(QString key) = 0;
};

/// The operations on one desktop keychain, shared by every SystemKeychain over it.
///
/// Any operation may make the desktop ask the user something (unlock the keyring, choose a password
/// for a new one). So operations run one at a time, and after the first failure (no keychain, the
/// question declined or failed) none reaches the desktop again in this run: each then fails at once
/// with Unavailable, as without a keychain. The desktop thus asks at most once per run.
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;

    /// The desktop's Secret Service through QtKeychain, one for the whole process.
    static KeychainBackend &desktop();

    QCoro::Task<Result<std::optional<QByteArray>>> read(QString service, QString key);
    QCoro::Task<Result<void>> write(QString service, QString key, QByteArray secret);
    QCoro::Task<Result<void>> remove(QString service, QString key);

    /// True once an operation failed; stays so until the program starts again.
    bool givenUp() const { return m_givenUp; }

protected:
    /// The raw operations; a missing entry is no failure. Called one at a time.
    virtual QCoro::Task<Result<std::optional<QByteArray>>> readNow(QString service, QString key) = 0;
    virtual QCoro::Task<Result<void>> writeNow(QString service, QString key, QByteArray secret) = 0;
    virtual QCoro::Task<Result<void>> removeNow(QString service, QString key) = 0;

private:
    /// Waits until the operations before this one are done; finishing the promise ends its turn.
    QCoro::Task<std::shared_ptr<QPromise<void>>> takeTurn();
    void giveUp(const Error &error);

    QFuture<void> m_lastTurn;
    bool m_givenUp = false;
};

/// The desktop's keychain for one service name.
class SystemKeychain final : public Keychain {
public:
    explicit SystemKeychain(QString service = QStringLiteral("VemorERP"));
    /// Over another backend (tests); not owned.
    SystemKeychain(QString service, KeychainBackend &backend);

    QCoro::Task<Result<std::optional<QByteArray>>> read(QString key) override;
    QCoro::Task<Result<void>> write(QString key, QByteArray secret) override;
    QCoro::Task<Result<void>> remove(QString key) override;

private:
    QString m_service;
    KeychainBackend *m_backend; // Not owned.
};

/// Secrets in memory only, for tests and for a session without a keychain.
class MemoryKeychain final : public Keychain {
public:
    QCoro::Task<Result<std::optional<QByteArray>>> read(QString key) override;
    QCoro::Task<Result<void>> write(QString key, QByteArray secret) override;
    QCoro::Task<Result<void>> remove(QString key) override;

    /// Makes every later operation fail as if no keychain answered.
    void setAvailable(bool available) { m_available = available; }
    const QHash<QString, QByteArray> &entries() const { return m_entries; }

private:
    QHash<QString, QByteArray> m_entries;
    bool m_available = true;
};
