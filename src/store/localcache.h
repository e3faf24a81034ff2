#pragma once

#include "model/coding.h"

#include <QDebug>
#include <QHash>
#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <qcoro/qcorotask.h>

class Keychain;

// The device cache: records and plain settings under the program's user-defaults key names.
//
// Records are compact JSON bytes. The secret keys ("savedCredential", "token") never reach the
// settings file: they go to the keychain, and without a keychain nothing is kept. The lists that
// hold clients' addresses, phone numbers and identity numbers (the pools and the client book) go to
// files of their own in a private folder (0700, files 0600), never to the settings file.
class LocalCache {
public:
    // Neither is owned; `keychain` may be null (no keychain: secrets are not kept). Without a
    // `privateFolder` the private lists are kept in memory only.
    LocalCache(QSettings &settings, Keychain *keychain, const QString &privateFolder = QString());

    static bool isSecretKey(const QString &key);
    static bool isPrivateKey(const QString &key);
    const QString &privateFolder() const { return m_privateFolder; }

    // The keys removed at log-out, in order.
    static const QStringList &logOutKeys();
    // The keys removed by the user model's sign-out, in order.
    static const QStringList &signOutKeys();

    // None when the key is absent or its value does not decode (the error is printed).
    template<Record T> std::optional<T> getCodable(const QString &key) const;
    template<Record T> std::optional<QList<T>> getCodableArray(const QString &key) const;

    // Replaces the value under the key.
    template<Record T> void setCodable(const QString &key, const T &record);
    template<Record T> void setCodableArray(const QString &key, const QList<T> &records);

    // Bytes made by encodeRecord or encodeList, stored as the typed setters store them. A private
    // list kept in a folder may be written from a worker thread, as long as nothing else writes or
    // removes that key meanwhile (writesOffThread); every other key only from the cache's thread.
    void setEncoded(const QString &key, const QByteArray &bytes) { writeBytes(key, bytes); }
    bool writesOffThread(const QString &key) const { return isPrivateKey(key) && !m_privateFolder.isEmpty(); }

    // A record kept in the keychain; none when absent, undecodable or no keychain answers.
    template<Record T> QCoro::Task<std::optional<T>> getSecret(QString key) const;

    QVariant value(const QString &key, const QVariant &fallback = {}) const;
    void setValue(const QString &key, const QVariant &value);
    bool contains(const QString &key) const;
    // Secret keys are removed from the keychain (without waiting).
    void remove(const QString &key);

    QSettings &settings() const { return m_settings; }

private:
    std::optional<QByteArray> readBytes(const QString &key) const;
    void writeBytes(const QString &key, const QByteArray &bytes);

    QString privateFile(const QString &key) const;

    QSettings &m_settings;
    Keychain *m_keychain;
    QString m_privateFolder;
    // The private lists when no folder is given.
    QHash<QString, QByteArray> m_privateMemory;
};

template<Record T> std::optional<T> LocalCache::getCodable(const QString &key) const
{
    const std::optional<QByteArray> bytes = readBytes(key);
    if (!bytes) return std::nullopt;
    Result<T> record = decodeRecord<T>(*bytes);
    if (!record) {
        qWarning().noquote() << "cache" << key << record.error().message;
        return std::nullopt;
    }
    return std::move(record).value();
}

template<Record T> std::optional<QList<T>> LocalCache::getCodableArray(const QString &key) const
{
    const std::optional<QByteArray> bytes = readBytes(key);
    if (!bytes) return std::nullopt;
    Result<QList<T>> records = decodeList<T>(*bytes);
    if (!records) {
        qWarning().noquote() << "cache" << key << records.error().message;
        return std::nullopt;
    }
    return std::move(records).value();
}

template<Record T> void LocalCache::setCodable(const QString &key, const T &record)
{
    writeBytes(key, encodeRecord(record));
}

template<Record T> void LocalCache::setCodableArray(const QString &key, const QList<T> &records)
{
    writeBytes(key, encodeList(records));
}

QCoro::Task<std::optional<QByteArray>> readSecretBytes(Keychain *keychain, QString key);

template<Record T> QCoro::Task<std::optional<T>> LocalCache::getSecret(QString key) const
{
    const std::optional<QByteArray> bytes = co_await readSecretBytes(m_keychain, key);
    if (!bytes) co_return std::nullopt;
    Result<T> record = decodeRecord<T>(*bytes);
    if (!record) {
        qWarning().noquote() << "cache" << key << record.error().message;
        co_return std::nullopt;
    }
    co_return std::move(record).value();
}
