#include "platform/keychain/keychain.h"
#include "support/testmain.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>
#include <memory>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>
#include <vector>

namespace tst_keychain {

using namespace std::chrono_literals;

namespace {

// A desktop keychain that is there but locked (or not set up yet): until the user agrees, every
// operation puts the desktop's question on screen, counted here, and fails when it is declined.
class AskingDesktop final : public KeychainBackend {
public:
    explicit AskingDesktop(bool userAgrees)
        : m_userAgrees(userAgrees)
    {
    }
    int prompts = 0;
    QHash<QString, QByteArray> entries;

protected:
    QCoro::Task<Result<std::optional<QByteArray>>> readNow(QString service, QString key) override
    {
        const bool agreed = co_await ask();
        if (!agreed) co_return declined();
        const auto it = entries.constFind(service + u'/' + key);
        if (it == entries.cend()) co_return std::optional<QByteArray>();
        co_return std::optional<QByteArray>(*it);
    }
    QCoro::Task<Result<void>> writeNow(QString service, QString key, QByteArray secret) override
    {
        const bool agreed = co_await ask();
        if (!agreed) co_return declined();
        entries.insert(service + u'/' + key, secret);
        co_return Result<void>();
    }
    QCoro::Task<Result<void>> removeNow(QString service, QString key) override
    {
        const bool agreed = co_await ask();
        if (!agreed) co_return declined();
        entries.remove(service + u'/' + key);
        co_return Result<void>();
    }

private:
    QCoro::Task<bool> ask()
    {
        if (m_unlocked) co_return true;
        ++prompts;
        co_await QCoro::sleepFor(30ms); // the user reads the question
        m_unlocked = m_userAgrees;
        co_return m_userAgrees;
    }
    static Error declined() { return makeError(ErrorCode::Unavailable, QStringLiteral("dismissed")); }

    bool m_userAgrees = false;
    bool m_unlocked = false;
};

} // namespace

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

    // A sign-in reads the kept session and writes the token while a profile save writes the
    // credential, from two keychain objects at once: the desktop asks once in the whole run.
    void asksAtMostOncePerRun_data()
    {
        QTest::addColumn<bool>("userAgrees");
        QTest::newRow("declined") << false;
        QTest::newRow("agreed") << true;
    }
    void asksAtMostOncePerRun()
    {
        QFETCH(bool, userAgrees);
        AskingDesktop desktop(userAgrees);
        SystemKeychain signIn(QStringLiteral("VemorERP"), desktop);
        SystemKeychain backend(QStringLiteral("VemorERP"), desktop);

        std::vector<QCoro::Task<Result<void>>> writes;
        writes.push_back(signIn.write("authSession", "id.secret"));
        writes.push_back(backend.write("token", "{}"));
        writes.push_back(signIn.write("savedCredential", "{}"));
        auto read = signIn.read("authSession");
        int written = 0;
        for (auto &write : writes)
            written += QCoro::waitFor(std::move(write)) ? 1 : 0;
        const auto session = QCoro::waitFor(std::move(read));
        QCOMPARE(desktop.prompts, 1);
        QCOMPARE(desktop.givenUp(), !userAgrees);
        if (userAgrees) {
            QCOMPARE(written, 3);
            QCOMPARE(session->value_or(QByteArray()), QByteArray("id.secret"));
        } else {
            QCOMPARE(written, 0);
            QCOMPARE(session.error().code, ErrorCode::Unavailable);
            QVERIFY(desktop.entries.isEmpty());
        }

        // Every later save in this run: no question, the same outcome as before.
        const auto later = QCoro::waitFor(backend.write("savedCredential", "{\"pass\":\"x\"}"));
        QCOMPARE(bool(later), userAgrees);
        QCOMPARE(QCoro::waitFor(signIn.remove("authSession")).hasValue(), userAgrees);
        QCOMPARE(desktop.prompts, 1);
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

VEMOR_TEST_GUILESS_MAIN(TestKeychain)

} // namespace tst_keychain

#include "tst_keychain.moc"
