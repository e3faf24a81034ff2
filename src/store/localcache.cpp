/*
 * Sorts cache keys by exact name into three kinds and sends each to its own store: secrets to the
 * keychain, private lists to a file or to memory, the rest to QSettings. Reads, writes, lookups
 * and removals each repeat that test, so a key's kind must be the same in all of them. Typed
 * records come through readBytes and writeBytes, while plain values use value and setValue, which
 * share the byte path for private lists. Secrets are read back only through the awaited
 * readSecretBytes, since the synchronous readers refuse them.
 */
#include "store/localcache.h"

#include "platform/keychain/keychain.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

// The key and bytes are taken by value because writeBytes does not wait: its own references may be
// gone when the write resumes. The keychain is a bare pointer and must outlive the call.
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

// No keychain, a failed read and an absent secret all come back as none; only the failed read
// prints a warning.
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

LocalCache::LocalCache(QSettings &settings, Keychain *keychain, const QString &privateFolder)
    : m_settings(settings)
    , m_keychain(keychain)
    , m_privateFolder(privateFolder)
{
    if (!m_privateFolder.isEmpty()) {
        QDir().mkpath(m_privateFolder);
        // Runs for a folder that already existed too, so wider rights are narrowed at each
        // construction. The execute bit is what lets the owner open files inside a folder.
        QFile::setPermissions(m_privateFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Earlier versions kept these lists in the settings file; no copy may stay there.
    for (const QString &key : {QStringLiteral("activeOrderPool"), QStringLiteral("activeOrderItemPool"),
             QStringLiteral("activeShippingPool"), QStringLiteral("clientList"), QStringLiteral("clientSum")})
        m_settings.remove(key);
}

bool LocalCache::isSecretKey(const QString &key)
{
    return key == QLatin1String("savedCredential") || key == QLatin1String("token");
}

// The constructor clears these same five names from the settings, so both lists have to change
// together.
bool LocalCache::isPrivateKey(const QString &key)
{
    return key == QLatin1String("activeOrderPool") || key == QLatin1String("activeOrderItemPool")
        || key == QLatin1String("activeShippingPool") || key == QLatin1String("clientList")
        || key == QLatin1String("clientSum");
}

// Needs a folder: with an empty one, "clientList" would become "/clientList.json", at the root.
// The key enters the path unescaped, which works because callers pass only the fixed private
// names.
QString LocalCache::privateFile(const QString &key) const
{
    return m_privateFolder + QLatin1Char('/') + key + QStringLiteral(".json");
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

// Unlike log-out, this drops "savedCredential" and "savedUserInfo" but leaves "token" in place.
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
    if (isPrivateKey(key)) {
        if (m_privateFolder.isEmpty()) {
            const auto it = m_privateMemory.constFind(key);
            if (it == m_privateMemory.constEnd()) return std::nullopt;
            return *it;
        }
        QFile file(privateFile(key));
        // A file that cannot be opened counts as an absent key, without a warning.
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return file.readAll();
    }
    const QVariant stored = m_settings.value(key);
    // An invalid variant means the key is absent; a stored empty value is still returned as empty
    // bytes.
    if (!stored.isValid()) return std::nullopt;
    return stored.toByteArray();
}

// With a folder set, the private branch touches only members that stay unchanged and the key's own
// file, which is what makes writesOffThread possible.
void LocalCache::writeBytes(const QString &key, const QByteArray &bytes)
{
    if (isSecretKey(key)) {
        if (m_keychain) writeSecret(m_keychain, key, bytes);
        return;
    }
    if (isPrivateKey(key)) {
        if (m_privateFolder.isEmpty()) {
            m_privateMemory.insert(key, bytes);
            return;
        }
        // Whole or not at all: a cut file would drop the list at the next start.
        QSaveFile file(privateFile(key));
        if (!file.open(QIODevice::WriteOnly)) {
            qWarning().noquote() << "cache:" << key << "not written:" << file.errorString();
            return;
        }
        // Set before the bytes go in, so the lists are not written under wider rights.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(bytes);
        // An earlier failed write makes commit fail as well, so this one check covers both.
        if (!file.commit()) qWarning().noquote() << "cache:" << key << "not written:" << file.errorString();
        return;
    }
    // As setValue: an unchanged value does not rewrite the settings file.
    if (m_settings.value(key) == QVariant(bytes)) return;
    m_settings.setValue(key, bytes);
}

QVariant LocalCache::value(const QString &key, const QVariant &fallback) const
{
    if (isSecretKey(key)) return fallback;
    if (isPrivateKey(key)) {
        const std::optional<QByteArray> bytes = readBytes(key);
        return bytes ? QVariant(*bytes) : fallback;
    }
    return m_settings.value(key, fallback);
}

void LocalCache::setValue(const QString &key, const QVariant &value)
{
    if (isSecretKey(key)) return;
    if (isPrivateKey(key)) {
        // A private value comes back from value() as a byte array, whatever type went in.
        writeBytes(key, value.toByteArray());
        return;
    }
    // Any setValue rewrites the whole settings file on the next turn of the event loop.
    if (m_settings.value(key) == value) return;
    m_settings.setValue(key, value);
}

bool LocalCache::contains(const QString &key) const
{
    if (isPrivateKey(key))
        return m_privateFolder.isEmpty() ? m_privateMemory.contains(key) : QFile::exists(privateFile(key));
    // A secret reports false even when the keychain holds it.
    return !isSecretKey(key) && m_settings.contains(key);
}

void LocalCache::remove(const QString &key)
{
    if (isSecretKey(key) && m_keychain) removeSecret(m_keychain, key);
    if (isPrivateKey(key)) {
        m_privateMemory.remove(key);
        if (!m_privateFolder.isEmpty()) QFile::remove(privateFile(key));
    }
    // Also a secret: a copy written to the settings file by anything else must not survive.
    m_settings.remove(key);
}
