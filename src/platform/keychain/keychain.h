#pragma once

#include "model/result.h"

#include <QByteArray>
#include <QHash>
#include <QString>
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

/// The desktop's Secret Service through QtKeychain.
class SystemKeychain final : public Keychain {
public:
    explicit SystemKeychain(QString service = QStringLiteral("VemorERP"));

    QCoro::Task<Result<std::optional<QByteArray>>> read(QString key) override;
    QCoro::Task<Result<void>> write(QString key, QByteArray secret) override;
    QCoro::Task<Result<void>> remove(QString key) override;

private:
    QString m_service;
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
