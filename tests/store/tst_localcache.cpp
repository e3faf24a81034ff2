#include "model/accountrecords.h"
#include "model/orderrecords.h"
#include "platform/keychain/keychain.h"
#include "store/localcache.h"
#include "support/testmain.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>

namespace tst_localcache {

// The device cache: record coding under fixed keys, secrets kept out of the settings file, and waybill
// numbers that cannot reach other settings.
class TestLocalCache : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    MemoryKeychain m_keychain;

    LocalCache cache() { return LocalCache(*m_settings, &m_keychain); }

private Q_SLOTS:
    void init()
    {
        // QSettings caches by file name: a fresh name per test.
        static int run = 0;
        m_settings = std::make_unique<QSettings>(
            m_dir.filePath(QStringLiteral("s%1.ini").arg(++run)), QSettings::IniFormat);
        m_keychain = MemoryKeychain();
    }

    void recordsRoundTrip()
    {
        LocalCache c = cache();
        AppUser user;
        user.id = QStringLiteral("u1");
        c.setCodable(QStringLiteral("savedUserInfo"), user);
        QCOMPARE(c.getCodable<AppUser>(QStringLiteral("savedUserInfo")), std::optional(user));
        c.setCodableArray(QStringLiteral("activeOrderPool"), QList<Order> {});
        QCOMPARE(c.value(QStringLiteral("activeOrderPool")).toByteArray(), QByteArray("[]"));
        QCOMPARE(c.getCodableArray<Order>(QStringLiteral("activeOrderPool")), std::optional(QList<Order> {}));
        // A second store replaces the first.
        Order order;
        order.id = QStringLiteral("o2");
        c.setCodableArray(QStringLiteral("activeOrderPool"), QList<Order> {order});
        QCOMPARE(c.getCodableArray<Order>(QStringLiteral("activeOrderPool"))->size(), 1);
    }

    // Lists with clients' addresses and phone numbers live in private files, never in the settings
    // file, and a copy an earlier version left there is removed.
    void privateListsStayOutOfTheSettingsFile_data()
    {
        QTest::addColumn<QString>("key");
        for (const char *key :
            {"activeOrderPool", "activeOrderItemPool", "activeShippingPool", "clientList", "clientSum"})
            QTest::newRow(key) << QString::fromLatin1(key);
    }
    void privateListsStayOutOfTheSettingsFile()
    {
        QFETCH(QString, key);
        m_settings->setValue(key, QByteArray("[]"));
        const QString folder = m_dir.filePath(QStringLiteral("private-") + key);
        LocalCache c(*m_settings, &m_keychain, folder);
        QVERIFY(!m_settings->contains(key));
        QVERIFY(!c.contains(key));
        c.setValue(key, QByteArray("[]"));
        const QString file = folder + QLatin1Char('/') + key + QStringLiteral(".json");
        QVERIFY(c.contains(key));
        QVERIFY(!m_settings->contains(key));
        QCOMPARE(QFile::permissions(folder) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser),
            QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(LocalCache(*m_settings, &m_keychain, folder).value(key).toByteArray(), QByteArray("[]"));
        c.remove(key);
        QVERIFY(!QFile::exists(file));
    }

    void badValues_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("absent") << QVariant();
        QTest::newRow("malformed JSON") << QVariant(QByteArray("{"));
        QTest::newRow("missing key") << QVariant(QByteArray(R"({"id":"u"})"));
        QTest::newRow("wrong type") << QVariant(QByteArray("[1]"));
    }
    void badValues()
    {
        QFETCH(QVariant, stored);
        if (stored.isValid()) m_settings->setValue(QStringLiteral("savedUserInfo"), stored);
        QCOMPARE(cache().getCodable<AppUser>(QStringLiteral("savedUserInfo")), std::nullopt);
        // The bad value stays until it is overwritten or removed.
        QCOMPARE(m_settings->value(QStringLiteral("savedUserInfo")), stored);
    }

    void secretsGoToTheKeychain_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("keychainAnswers");
        QTest::newRow("credential") << QStringLiteral("savedCredential") << true;
        QTest::newRow("token") << QStringLiteral("token") << true;
        QTest::newRow("credential without keychain") << QStringLiteral("savedCredential") << false;
    }
    void secretsGoToTheKeychain()
    {
        QFETCH(QString, key);
        QFETCH(bool, keychainAnswers);
        m_keychain.setAvailable(keychainAnswers);
        LocalCache c = cache();
        SavedCredential credential {QStringLiteral("a@b.c"), QStringLiteral("pw"), QStringLiteral("admin")};
        c.setCodable(key, credential);
        QVERIFY(!m_settings->contains(key));
        QCOMPARE(m_keychain.entries().contains(key), keychainAnswers);
        const auto read = QCoro::waitFor(c.getSecret<SavedCredential>(key));
        QCOMPARE(read, keychainAnswers ? std::optional(credential) : std::nullopt);
        // Never read from, nor written to, the settings file by the plain accessors.
        QCOMPARE(c.getCodable<SavedCredential>(key), std::nullopt);
        c.setValue(key, QStringLiteral("plain"));
        QVERIFY(!m_settings->contains(key));

        m_settings->setValue(key, QStringLiteral("left by hand"));
        c.remove(key);
        QVERIFY(!m_settings->contains(key));
        QTRY_VERIFY(!m_keychain.entries().contains(key));
    }

    // Storing the value the settings hold already writes no file (a figure stored again after every
    // client change cost a rewrite of the settings file on the window's thread).
    void sameValueWritesNoFile()
    {
        LocalCache c = cache();
        // The settings file is replaced whole on each write: a new file is a write.
        const auto fileId = [this] {
            struct stat info { };
            return ::stat(QFile::encodeName(m_settings->fileName()).constData(), &info) == 0 ? info.st_ino
                                                                                             : 0;
        };
        c.setValue(QStringLiteral("clientSumYear"), 2024);
        m_settings->sync();
        const auto written = fileId();
        QVERIFY(written != 0);
        c.setValue(QStringLiteral("clientSumYear"), 2024);
        m_settings->sync();
        QCOMPARE(fileId(), written);
        c.setValue(QStringLiteral("clientSumYear"), 2025);
        m_settings->sync();
        QVERIFY(fileId() != written);
        QCOMPARE(c.value(QStringLiteral("clientSumYear")).toInt(), 2025);
    }

    void logOutKeys()
    {
        QCOMPARE(LocalCache::logOutKeys().size(), 18);
        QVERIFY(!LocalCache::logOutKeys().contains(QStringLiteral("networkMode")));
        QVERIFY(!LocalCache::logOutKeys().contains(QStringLiteral("networkWarning")));
        QCOMPARE(LocalCache::signOutKeys(),
            (QStringList {"savedCredential", "savedUserInfo", "userCreationError"}));
    }
};

VEMOR_TEST_GUILESS_MAIN(TestLocalCache)

} // namespace tst_localcache

#include "tst_localcache.moc"
