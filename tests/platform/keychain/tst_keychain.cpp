#include "platform/keychain/keychain.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>
#include <memory>
#include <qcoro/qcorotask.h>

// Runs against the in-memory keychain, and against the desktop's when VEMOR_KEYCHAIN_TEST=system
// (set by the CTest entry that starts a private D-Bus session with a keyring).
class TestKeychain : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<Keychain> make() const
    {
        if (qEnvironmentVariable("VEMOR_KEYCHAIN_TEST") == u"system")
            return std::make_unique<SystemKeychain>(QStringLiteral("VemorERP-test"));
        return std::make_unique<MemoryKeychain>();
    }

private Q_SLOTS:
    void writeReadRemove()
    {
        auto keychain = make();
        const QByteArray secret("{\"idToken\":\"t\"}\x00\xff", 18);
        QVERIFY(QCoro::waitFor(keychain->write("token", secret)));
        const auto read = QCoro::waitFor(keychain->read("token"));
        QVERIFY2(read, qPrintable(read.error().message));
        QCOMPARE(read->value_or(QByteArray()), secret);
        QVERIFY(QCoro::waitFor(keychain->write("token", "second")));
        QCOMPARE(QCoro::waitFor(keychain->read("token"))->value_or(QByteArray()), QByteArray("second"));
        QVERIFY(QCoro::waitFor(keychain->remove("token")));
        const auto gone = QCoro::waitFor(keychain->read("token"));
        QVERIFY(gone);
        QVERIFY(!gone->has_value());
        // Removing what is not there is no failure.
        QVERIFY(QCoro::waitFor(keychain->remove("token")));
    }

    void memoryKeychainSwitchedOff()
    {
        MemoryKeychain keychain;
        keychain.setAvailable(false);
        QCOMPARE(QCoro::waitFor(keychain.write("k", "v")).error().code, ErrorCode::Unavailable);
        QCOMPARE(QCoro::waitFor(keychain.read("k")).error().code, ErrorCode::Unavailable);
        QVERIFY(keychain.entries().isEmpty());
    }

    // Without a session bus no keychain answers: an error, and no plain file in its place.
    void noSessionBus()
    {
        if (qEnvironmentVariable("VEMOR_KEYCHAIN_TEST") == u"system") QSKIP("a session bus is running");
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vemor-bus");
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        const QStringList before = QDir(config).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        SystemKeychain keychain(QStringLiteral("VemorERP-test"));
        const auto written = QCoro::waitFor(keychain.write("token", "secret"));
        QVERIFY(!written);
        QCOMPARE(written.error().code, ErrorCode::Unavailable);
        const auto read = QCoro::waitFor(keychain.read("token"));
        QVERIFY(!read);
        QCOMPARE(QDir(config).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    }
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
