#include "store/localcache.h"

#include "platform/keychain/keychain.h"

#include <QUrl>

namespace {

const QString kWaybillGroup = QStringLiteral("waybill");

QCoro::Task<void> writeSecret(Keychain *keychain, QString key, QByteArray bytes)
{
    const Result<void> written = co_await keychain->write(key, bytes);
    if (!written) qWarning().noquote() << "cache: secret" << key << "not kept:" << written.error().message;
}

QCoro::Task<void> removeSecret(Keychain *keychain, QString key)
{
    const Result<void> removed = co_await keychain->remove(key);
    if (!removed) qWarning().noquote() << "cache: secret" << key << "not removed:" << removed.error().message;
}

} // namespace

QCoro::Task<std::optional<QByteArray>> readSecretBytes(Keychain *keychain, QString key)
{
    if (!keychain) co_return std::nullopt;
    const Result<std::optional<QByteArray>> read = co_await keychain->read(key);
    if (!read) {
        qWarning().noquote() << "cache: secret" << key << read.error().message;
        co_return std::nullopt;
    }
    co_return *read;
}

LocalCache::LocalCache(QSettings &settings, Keychain *keychain)
    : m_settings(settings)
    , m_keychain(keychain)
{
}

bool LocalCache::isSecretKey(const QString &key)
{
    return key == QLatin1String("savedCredential") || key == QLatin1String("token");
}

const QStringList &LocalCache::logOutKeys()
{
    static const QStringList keys {
        QStringLiteral("lastChoosedClientFilterType"),
        QStringLiteral("clientList"),
        QStringLiteral("team"),
        QStringLiteral("cachedBrandList"),
        QStringLiteral("financeData"),
        QStringLiteral("userCreationError"),
        QStringLiteral("initBrandList"),
        QStringLiteral("activeOrderItemPool"),
        QStringLiteral("activeOrderPool"),
        QStringLiteral("activeShippingPool"),
        QStringLiteral("ProductSearchHistory"),
        QStringLiteral("ProductSearchKey"),
        QStringLiteral("cacheActivePurchaseList"),
        QStringLiteral("clientSum"),
        QStringLiteral("token"),
        QStringLiteral("LabelSetting"),
        QStringLiteral("rateData"),
        QStringLiteral("faceID"),
    };
    return keys;
}

const QStringList &LocalCache::signOutKeys()
{
    static const QStringList keys {QStringLiteral("savedCredential"), QStringLiteral("savedUserInfo"),
        QStringLiteral("userCreationError")};
    return keys;
}

std::optional<QByteArray> LocalCache::readBytes(const QString &key) const
{
    if (isSecretKey(key)) {
        qWarning().noquote() << "cache: secret" << key << "is read through the keychain";
        return std::nullopt;
    }
    const QVariant stored = m_settings.value(key);
    if (!stored.isValid()) return std::nullopt;
    return stored.toByteArray();
}

void LocalCache::writeBytes(const QString &key, const QByteArray &bytes)
{
    if (isSecretKey(key)) {
        if (m_keychain) writeSecret(m_keychain, key, bytes);
        return;
    }
    m_settings.setValue(key, bytes);
}

QVariant LocalCache::value(const QString &key, const QVariant &fallback) const
{
    if (isSecretKey(key)) return fallback;
    return m_settings.value(key, fallback);
}

void LocalCache::setValue(const QString &key, const QVariant &value)
{
    if (isSecretKey(key)) return;
    m_settings.setValue(key, value);
}

bool LocalCache::contains(const QString &key) const
{
    return !isSecretKey(key) && m_settings.contains(key);
}

void LocalCache::remove(const QString &key)
{
    if (isSecretKey(key) && m_keychain) removeSecret(m_keychain, key);
    // Also a secret: a copy written to the settings file by anything else must not survive.
    m_settings.remove(key);
}

QString LocalCache::waybillKey(const QString &waybillNumber)
{
    // Percent-encoding leaves no '/' or '\\', so the number is one key inside its group.
    return kWaybillGroup + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(waybillNumber));
}

QString LocalCache::waybillDigits(const QString &waybillNumber) const
{
    return m_settings.value(waybillKey(waybillNumber)).toString();
}

void LocalCache::setWaybillDigits(const QString &waybillNumber, const QString &digits)
{
    m_settings.setValue(waybillKey(waybillNumber), digits);
}
