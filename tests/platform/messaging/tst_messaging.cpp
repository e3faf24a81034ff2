/*
 * Tests how a registration token is made, kept in settings and announced, what the application
 * delegate does at launch and on callbacks, and how notifications reach a D-Bus service. The
 * delegate tests join a real Messaging object to FakeNotifications, then read the outcome from a
 * shared log and from the process-wide NotificationCenter. The bus tests run DesktopNotifications
 * first with no bus, then on a dbus-daemon the test starts itself, with FakeNotificationServer
 * answering in the same process. The tests share one temporary folder, and initTestCase has to
 * replace the session bus address before they run.
 */
#include "app/appdelegate.h"
#include "platform/messaging/desktopnotifications.h"
#include "platform/messaging/messaging.h"
#include "support/testmain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <unistd.h>

namespace tst_messaging {

using messaging::DesktopNotifications;
using messaging::Messaging;
using messaging::NotificationCenter;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");

// Records what the delegate asks of the desktop; authorisation is always refused.
class FakeNotifications final : public messaging::UserNotifications {
public:
    // The log belongs to the test and must outlive this object. Sharing it lets a test check the
    // order of calls made here against events it appends itself.
    explicit FakeNotifications(QStringList *log)
        : m_log(log)
    {
    }

    // Kept only so that a test can compare the address; not owned.
    QObject *delegate = nullptr;
    QList<std::tuple<QString, QString, bool>> shown;

    void setDelegate(QObject *object) override
    {
        delegate = object;
        m_log->append(QStringLiteral("delegate"));
    }
    QCoro::Task<bool> requestAuthorization(int options) override
    {
        m_log->append(QStringLiteral("authorize %1").arg(options));
        co_return false;
    }
    QCoro::Task<Result<quint32>> show(QString title, QString body, bool sound) override
    {
        // Goes to its own list, not to the log, so the log holds just the set-up calls.
        shown.append({title, body, sound});
        co_return quint32(1);
    }

private:
    QStringList *m_log;
};

// What goes to standard output between construction and finish().
class StdoutCapture {
public:
    StdoutCapture()
    {
        m_file.open();
        // Text already buffered belongs to the real output; without this flush it would end up in
        // the file and in the captured result.
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    // Gives standard output back when a failing check returns from the test before finish() was
    // called. The body runs before m_file is destroyed, so the file still exists then.
    ~StdoutCapture() { finish(); }

    // Puts the saved descriptor back and returns the captured text. Calling it again is harmless:
    // it returns the same text and touches no descriptor.
    QByteArray finish()
    {
        if (m_saved < 0) return m_text;
        // Must come before the descriptor is switched back, or text still in the buffer would go
        // to the real output and be missing from the capture.
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        // Marks the capture as ended, so the destructor's call does not restore from a descriptor
        // that is already closed.
        m_saved = -1;
        // Opened a second time by name to read from the start: the descriptor written through
        // shares its offset with m_file, which now stands at the end.
        QFile written(m_file.fileName());
        if (written.open(QIODevice::ReadOnly)) m_text = written.readAll();
        return m_text;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
    QByteArray m_text;
};

} // namespace

// A notification server on a private session bus.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The eight arguments of the latest Notify call in their D-Bus order: 0 is the application
    // name, 3 the summary, 4 the body, 6 the hints.
    QVariantList lastNotify;

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
        const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        lastNotify = {appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout};
        // A fixed id that the test expects back from show(), which proves that the server's reply
        // is passed on.
        return 42;
    }
    // Qt D-Bus sends non-const reference parameters as further output values, so the reply carries
    // four strings: the returned name, then these three.
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }
};

class TestMessaging : public QObject {
    Q_OBJECT

private:
    // Shared by the tests, so each uses file names of its own; a reused name could bring in a
    // token kept by another test.
    QTemporaryDir m_dir;

private Q_SLOTS:
    // Qt Test runs this before the test functions and skips them if it fails. The address has to
    // change before the first use of the session bus, because Qt keeps that connection for the
    // whole process.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Nothing of the machine's own desktop may answer.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vemor-session-bus");
    }

    void notificationCenterPostsAtOnce()
    {
        QObject context;
        QList<std::pair<QString, QVariantMap>> received;
        // The centre outlives this test. Tying the connection to context ends it when the function
        // returns, so later posts do not reach the destroyed list.
        connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, &context,
            [&](const QString &name, const QVariantMap &info) {
                received.append({name, info});
            });
        NotificationCenter::defaultCenter().post("X", {{"a", 1}});
        // No event loop runs between post() and this check, so a queued delivery would fail here.
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first, QStringLiteral("X"));
        QCOMPARE(received.first().second.value("a"), QVariant(1));
    }

    void tokenIsKeptPerSettingsFile()
    {
        QSettings first(m_dir.filePath("first.ini"), QSettings::IniFormat);
        QSettings firstAgain(m_dir.filePath("first.ini"), QSettings::IniFormat);
        QSettings second(m_dir.filePath("second.ini"), QSettings::IniFormat);

        const auto made = QCoro::waitFor(Messaging(&first).token());
        QVERIFY2(made, qPrintable(made.error().message));
        // 30 of the bytes give 40 characters and the last 2 give 3 more; padding would make it 44.
        QCOMPARE(made->size(), 43); // 32 bytes, base64url without padding
        QVERIFY(QRegularExpression("^[A-Za-z0-9_-]+$").match(*made).hasMatch());
        // A new Messaging object on the same settings has to return the same token, so the token
        // cannot live in the object alone.
        QCOMPARE(QCoro::waitFor(Messaging(&first).token()).valueOr(QString()), *made);

        firstAgain.sync();
        QCOMPARE(QCoro::waitFor(Messaging(&firstAgain).token()).valueOr(QString()), *made);
        QCOMPARE(firstAgain.value(Messaging::TokenKey).toString(), *made);

        const auto other = QCoro::waitFor(Messaging(&second).token());
        QVERIFY(other);
        QVERIFY(*other != *made);
    }

    void tokenFailsWhenItCannotBeKept()
    {
        // A settings file below a plain file can never be written, not even by root.
        QFile blocker(m_dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QSettings settings(m_dir.filePath("blocker/settings.ini"), QSettings::IniFormat);

        Messaging messaging(&settings);
        const auto token = QCoro::waitFor(messaging.token());
        QVERIFY(!token);
        QCOMPARE(token.error().code, ErrorCode::Unavailable);

        QSignalSpy tokens(&messaging, &Messaging::registrationToken);
        QSignalSpy failures(&messaging, &Messaging::registrationFailed);
        messaging.registerForRemoteNotifications();
        // Registration may finish later, so this runs the event loop until the signal arrives. The
        // failure count below is not waited for: registrationFailed must have been emitted by the
        // time the token signal is seen.
        QTRY_COMPARE(tokens.size(), 1);
        QCOMPARE(tokens.first().first().value<std::optional<QString>>(), std::nullopt);
        QCOMPARE(failures.size(), 1);
    }

    void launchRegistersAndAnnouncesToken_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::newRow("token kept") << true;
        QTest::newRow("settings not writable") << false;
    }

    void launchRegistersAndAnnouncesToken()
    {
        QFETCH(bool, writable);
        const QString file = writable ? m_dir.filePath("launch.ini") : m_dir.filePath("blocker2/x.ini");
        if (!writable) {
            QFile blocker(m_dir.filePath("blocker2"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        QSettings settings(file, QSettings::IniFormat);
        Messaging messaging(&settings);
        QStringList log;
        FakeNotifications notifications(&log);
        AppDelegate delegate(messaging, notifications);

        QObject context;
        QList<QVariantMap> announced;
        connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, &context,
            [&](const QString &name, const QVariantMap &info) {
                // Writing into the log FakeNotifications also uses puts the announcement in one
                // sequence with the delegate and authorisation calls.
                log.append(name);
                announced.append(info);
            });

        StdoutCapture output;
        delegate.applicationDidFinishLaunching();
        QTRY_COMPARE(announced.size(), 1);
        // Ends the capture before the checks below, since Qt Test reports to standard output too.
        const QByteArray printed = output.finish();

        // Refused authorisation does not hold registration back.
        QCOMPARE(log, QStringList({"delegate", "authorize 6", "FCMToken"}));
        QCOMPARE(notifications.delegate, &delegate);
        const QString expected = writable ? settings.value(Messaging::TokenKey).toString() : QString();
        QCOMPARE(announced.first(), QVariantMap({{"token", expected}}));
        // Guards the comparison above, which would also pass if a writable file had kept no token
        // and an empty one was announced.
        QCOMPARE(announced.first().value("token").toString().isEmpty(), !writable);
        QCOMPARE(printed,
            writable ? QByteArray()
                     : QByteArray("Remote notification support is unavailable due to error: the settings "
                                  "cannot be written\n"));
    }

    void tokenCallbackAnnouncesTokenOrEmptyText_data()
    {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<QString>("announced");
        QTest::newRow("token") << std::optional<QString>("abc-123") << "abc-123";
        QTest::newRow("no token") << std::optional<QString>() << "";
    }

    void tokenCallbackAnnouncesTokenOrEmptyText()
    {
        QFETCH(std::optional<QString>, token);
        QFETCH(QString, announced);
        QSettings settings(m_dir.filePath("callback.ini"), QSettings::IniFormat);
        Messaging messaging(&settings);
        QStringList log;
        FakeNotifications notifications(&log);
        AppDelegate delegate(messaging, notifications);
        QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);

        delegate.didReceiveRegistrationToken(token);
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.first().at(0).toString(), QStringLiteral("FCMToken"));
        QCOMPARE(posted.first().at(1).toMap(), QVariantMap({{"token", announced}}));
    }

    void frontmostNotificationIsBannerWithSound()
    {
        QSettings settings(m_dir.filePath("present.ini"), QSettings::IniFormat);
        Messaging messaging(&settings);
        QStringList log;
        FakeNotifications notifications(&log);
        AppDelegate delegate(messaging, notifications);

        QCOMPARE(delegate.willPresentNotification("Title", "Body"), 18);
        QCOMPARE(notifications.shown.size(), 1);
        QCOMPARE(notifications.shown.first(), std::make_tuple(QString("Title"), QString("Body"), true));

        delegate.didReceiveNotificationResponse();
        QCOMPARE(notifications.shown.size(), 1);
        // An empty log shows that neither constructing the delegate nor these two callbacks
        // registers it or asks for authorisation; that is left to launch.
        QVERIFY(log.isEmpty());
    }

    void desktopNotificationsWithoutBus()
    {
        DesktopNotifications notifications;
        QVERIFY(!QCoro::waitFor(notifications.isAvailable()));
        QVERIFY(!QCoro::waitFor(notifications.requestAuthorization(AppDelegate::AuthorizationOptions)));
        const auto shown = QCoro::waitFor(notifications.show("t", "b", true));
        QVERIFY(!shown);
        QCOMPARE(shown.error().code, ErrorCode::Unavailable);
    }

    void desktopNotificationsOnSessionBus_data()
    {
        QTest::addColumn<bool>("sound");
        QTest::newRow("with sound") << true;
        QTest::newRow("silent") << false;
    }

    void desktopNotificationsOnSessionBus()
    {
        QFETCH(bool, sound);
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty()) QSKIP("dbus-daemon is not installed");
        QProcess bus;
        bus.start(daemon, {"--session", "--nofork", "--print-address"});
        QVERIFY(bus.waitForStarted());
        // Declared before the connections' guard, so it runs after it: the connections are dropped
        // first, then the daemon is stopped. Waiting keeps QProcess from being destroyed while the
        // daemon still runs.
        auto stopBus = qScopeGuard([&bus] {
            bus.kill();
            bus.waitForFinished();
        });
        QVERIFY(bus.waitForReadyRead(10000));
        // The daemon prints its address as one line; trimming removes the line break, which is not
        // part of the address.
        const QString address = QString::fromUtf8(bus.readLine()).trimmed();

        auto client = QDBusConnection::connectToBus(address, "client");
        auto server = QDBusConnection::connectToBus(address, "server");
        // Qt keeps connections by name. Without this the second data row would get the first row's
        // connections back, to a daemon already killed.
        auto closeConnections = qScopeGuard([] {
            QDBusConnection::disconnectFromBus("client");
            QDBusConnection::disconnectFromBus("server");
        });
        QVERIFY(client.isConnected() && server.isConnected());
        DesktopNotifications notifications(client);

        // A bus without a notification service.
        QVERIFY(!QCoro::waitFor(notifications.isAvailable()));
        QVERIFY(!QCoro::waitFor(notifications.show("t", "b", sound)));

        FakeNotificationServer fake;
        // The object is exported before the service name is taken, so whoever sees the name can
        // already call Notify.
        QVERIFY(
            server.registerObject("/org/freedesktop/Notifications", &fake, QDBusConnection::ExportAllSlots));
        QVERIFY(server.registerService(kService));
        // The same object reported no service a moment ago, so an earlier negative answer must not
        // stick.
        QVERIFY(QCoro::waitFor(notifications.isAvailable()));
        QVERIFY(QCoro::waitFor(notifications.requestAuthorization(AppDelegate::AuthorizationOptions)));

        // Client and server share this thread. waitFor runs an event loop, which lets the fake's
        // slot answer; a blocking call would hold up its own reply.
        const auto shown = QCoro::waitFor(notifications.show("新订单", "Body", sound));
        QVERIFY2(shown, qPrintable(shown.error().message));
        QCOMPARE(*shown, 42u);
        QCOMPARE(fake.lastNotify.size(), 8);
        QCOMPARE(fake.lastNotify.at(0).toString(), QStringLiteral("VemorERP"));
        QCOMPARE(fake.lastNotify.at(3).toString(), QStringLiteral("新订单"));
        QCOMPARE(fake.lastNotify.at(4).toString(), QStringLiteral("Body"));
        const QVariantMap hints = fake.lastNotify.at(6).toMap();
        QCOMPARE(hints.value("urgency").toInt(), 1);
        // A missing hint reads as an empty string, so the silent row passes when no sound name is
        // sent.
        QCOMPARE(
            hints.value("sound-name").toString(), sound ? QStringLiteral("message-new-instant") : QString());
    }
};

VEMOR_TEST_GUILESS_MAIN(TestMessaging)

} // namespace tst_messaging

#include "tst_messaging.moc"
