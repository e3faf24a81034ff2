// A person kept on a computer starts the program on their own login, on a throwaway PostgreSQL server
// set up with the access rules, while the shared login cannot be had: every connection it may hold is
// taken (as someone holding the key keeps them busy), or it refuses the key the computer keeps. Only a
// new sign-in is turned away.
#include "app/appservices.h"
#include "model/coding.h"
#include "model/docpaths.h"
#include "platform/auth/databaseauth.h"
#include "platform/docdb/docdb.h"
#include "platform/docdb/postgresaccess.h"
#include "platform/docdb/postgresbackend.h"
#include "platform/docdb/postgresconnection.h"
#include "platform/keychain/keychain.h"
#include "platform/presence/presence.h"
#include "store/usermodel.h"
#include "support/owneddatabase.h"
#include "support/pgcluster.h"
#include "support/testmain.h"

#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace tst_keptlogin {

using namespace std::chrono_literals;

namespace {

using Held = std::vector<std::unique_ptr<docdb::postgres::Connection>>;

const QString Password = QStringLiteral("pass-Remy-1");

} // namespace

class TestKeptLogin : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::PgCluster> m_cluster;
    QString m_members; // the copies' shared login, without its key (as the settings name it)
    QString m_ownerAddress;
    QByteArray m_serverKey;
    std::unique_ptr<docdb::Database> m_owner; // what the server holds, read past the rules

    auth::DatabaseAuth::Options accountOptions(const QByteArray &key) const
    {
        auth::DatabaseAuth::Options options;
        options.serverKey = key;
        options.hashCost = auth::secrets::HashCost::Minimum;
        options.startWhenUnreachable = true;
        options.busyPatience = 0ms;
        return options;
    }

    // Signs a new person up on a computer whose keychain is \a keychain, as the program does: the
    // account, then the person's own record written on their own connections. Their uid.
    QString signUp(MemoryKeychain &keychain, const QString &email)
    {
        docdb::PostgresBackend::Options dbOptions;
        dbOptions.addressPassword = m_serverKey;
        auto backend = docdb::PostgresBackend::open(m_members, dbOptions);
        if (!backend) return QString();
        docdb::Database db(std::move(*backend));
        auth::DatabaseAuth::Options options = accountOptions(m_serverKey);
        options.sessionChanged = [&db](const auth::ServerSession &session) {
            if (auto *server = dynamic_cast<docdb::PostgresBackend *>(db.backend()))
                (void)server->bindSession(
                    {session.login, session.loginSecret, session.sessionId, session.secret});
        };
        auto accounts = auth::DatabaseAuth::openPostgres(m_members, &keychain, options);
        if (!accounts) return QString();
        const auto made = QCoro::waitFor((*accounts)->createUser(email, Password));
        if (!made) return QString();
        const Result<void> written
            = db.document(docpath::user(made->uid))
                  .set(docdb::FieldMap(toJson(newUserRecord(made->uid, QStringLiteral("Remy"), email, 0))));
        return written ? made->uid : QString();
    }

    // Takes every connection the shared login may hold that is not taken yet.
    void takeTheSharedLogin(Held &held)
    {
        const auto gate = docdb::postgres::ConnectionString::parse(m_members);
        QVERIFY(gate);
        for (int taken = 0;; ++taken) {
            auto opened = docdb::postgres::Connection::open(gate->withPassword(m_serverKey), {});
            if (!opened) {
                QVERIFY2(docdb::postgres::isServerBusy(opened.error().message),
                    qPrintable(opened.error().message));
                return;
            }
            QVERIFY((*opened)->exec("SET idle_session_timeout = 0"));
            held.push_back(std::move(*opened));
            QVERIFY(taken < docdb::postgres::SharedLoginConnections);
        }
    }

    bool sql(const QString &statement)
    {
        QString error;
        const bool done = m_cluster->execute(statement, &error, QStringLiteral("shared"));
        if (!done) qWarning().noquote() << error;
        return done;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        m_cluster = testsupport::PgCluster::start(&error);
        QVERIFY2(m_cluster, qPrintable(error));
        const QString owner = testsupport::ownedDatabase(*m_cluster, &error);
        QVERIFY2(!owner.isEmpty(), qPrintable(error));
        m_ownerAddress = owner;
        const Result<void> setUp
            = setUpSharedServer(owner, QStringLiteral("copies"), QByteArray(), &m_serverKey);
        QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().message));
        QVERIFY2(m_cluster->setAuthentication({QStringLiteral("local all copies scram-sha-256"),
                                                  QStringLiteral("local all +vemor_member scram-sha-256"),
                                                  QStringLiteral("local all all trust")},
                     &error),
            qPrintable(error));
        m_members = m_cluster->connectionString(QStringLiteral("shared"))
                        .replace(QStringLiteral("user=vemor"), QStringLiteral("user=copies"));
        auto reader = docdb::Database::openPostgres(owner);
        QVERIFY(reader);
        m_owner = std::move(*reader);
        QSettings().setValue(QStringLiteral("databaseUri"), m_members);
    }
    void cleanupTestCase() { QSettings().remove(QStringLiteral("databaseUri")); }

    void startsOnTheirOwnLogin_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<QByteArray>("keptKey");
        QTest::addColumn<bool>("endedElsewhere");
        QTest::addColumn<QString>("signInMessage");
        QTest::newRow("every connection taken")
            << true << QByteArray() << false << QStringLiteral("服务器繁忙，请稍后重试");
        QTest::newRow("key refused") << false << QByteArray("not-the-key") << false
                                     << QStringLiteral("团队服务器的密钥已更改，请向管理员索取新的密钥");
        // The kept login is no licence: a session signed out elsewhere stays out.
        QTest::newRow("session ended elsewhere")
            << true << QByteArray() << true << QStringLiteral("服务器繁忙，请稍后重试");
    }
    void startsOnTheirOwnLogin()
    {
        QFETCH(bool, full);
        QFETCH(QByteArray, keptKey);
        QFETCH(bool, endedElsewhere);
        QFETCH(QString, signInMessage);
        const QString email = QStringLiteral("remy-%1@example.com")
                                  .arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        MemoryKeychain keychain;
        const QString uid = signUp(keychain, email);
        QVERIFY(!uid.isEmpty());
        // The person's login is kept with the session, in the keychain only.
        const auto kept
            = auth::KeptSession::parse(keychain.entries().value(auth::DatabaseAuth::sessionKey()));
        QVERIFY(kept && !kept->login.isEmpty() && !kept->loginSecret.isEmpty());
        if (endedElsewhere)
            QVERIFY(
                sql(QStringLiteral("DELETE FROM vemor_auth_sessions WHERE id = '%1'").arg(kept->sessionId)));

        Held held;
        if (full) takeTheSharedLogin(held);
        if (QTest::currentTestFailed()) return;
        // As the program starts: the services open, then presence, the kept session comes back, then
        // the window. The copy asks the server for nothing its login may not do.
        const QByteArray key = keptKey.isEmpty() ? m_serverKey : keptKey;
        QFile::remove(docdb::Database::offlineStorePath(m_members));
        QFile serverLog(m_cluster->socketDirectory() + QStringLiteral("/log"));
        QVERIFY(serverLog.open(QIODevice::ReadOnly));
        serverLog.seek(serverLog.size());
        auto services = AppServices::open(&keychain, key, {});
        QVERIFY2(services, qPrintable(services ? QString() : services.error().message));
        presence::Presence presence((*services)->db());
        QObject context;
        bool ready = false;
        (*services)->restoreSession(&context, [&ready] { ready = true; });
        QTRY_VERIFY(ready);
        const auto user = (*services)->accounts()->currentUser();
        if (endedElsewhere) {
            QVERIFY(!user);
            QVERIFY(!keychain.entries().contains(auth::DatabaseAuth::sessionKey()));
        } else {
            QVERIFY(user);
            QCOMPARE(user->uid, uid);
            docdb::Database &db = *(*services)->db();
            QTRY_VERIFY_WITH_TIMEOUT(db.isReachable() && !db.backend()->isServingFromCache(), 10000);
            const docdb::DocumentReference own = db.document(docpath::user(uid));
            QCOMPARE(own.get()->get(QStringLiteral("email")), QJsonValue(email));
            const Result<void> written
                = own.update({{QStringLiteral("name"), QJsonValue(QStringLiteral("Remy again"))}});
            QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
            QTRY_COMPARE(m_owner->document(docpath::user(uid)).get()->get(QStringLiteral("name")),
                QJsonValue(QStringLiteral("Remy again")));
            const QString logged = QString::fromUtf8(serverLog.readAll());
            QVERIFY2(!logged.contains(QStringLiteral("permission denied")), qPrintable(logged));
        }

        // A new sign-in is still turned away.
        if (full) takeTheSharedLogin(held);
        MemoryKeychain strangers;
        auto accounts = auth::DatabaseAuth::openPostgres(m_members, &strangers, accountOptions(key));
        QVERIFY2(accounts, qPrintable(accounts ? QString() : accounts.error().message));
        const auto signedIn = QCoro::waitFor((*accounts)->signIn(email, Password));
        QVERIFY(!signedIn);
        QCOMPARE(signedIn.error().message, signInMessage);
    }

    // A person the administrator took out as the README says (the login shut, its sessions ended, and
    // maybe a new server key) is told so at the next start, and never asked for the team's key.
    void shutOutPersonIsNotAskedForTheKey_data()
    {
        QTest::addColumn<bool>("newKey");
        QTest::newRow("new server key") << true;
        QTest::newRow("same server key") << false;
    }
    void shutOutPersonIsNotAskedForTheKey()
    {
        QFETCH(bool, newKey);
        const QString email = QStringLiteral("shut-%1@example.com").arg(newKey ? u'n' : u's');
        MemoryKeychain keychain;
        const QString uid = signUp(keychain, email);
        QVERIFY(!uid.isEmpty());
        const auto kept
            = auth::KeptSession::parse(keychain.entries().value(auth::DatabaseAuth::sessionKey()));
        QVERIFY(kept && !kept->login.isEmpty());
        const QByteArray oldKey = m_serverKey;
        // The other tests go on with the key they know.
        auto rekeyBack = qScopeGuard([&] {
            if (newKey) (void)setUpSharedServer(m_ownerAddress, QStringLiteral("copies"), oldKey);
        });
        QVERIFY(sql(QStringLiteral("ALTER ROLE %1 NOLOGIN").arg(kept->login)));
        QVERIFY(
            sql(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '%1'")
                    .arg(kept->login)));
        if (newKey) {
            const Result<void> rekeyed
                = setUpSharedServer(m_ownerAddress, QStringLiteral("copies"), "a-new-key");
            QVERIFY2(rekeyed, qPrintable(rekeyed ? QString() : rekeyed.error().message));
        }

        // As the program starts, with the key this computer kept.
        QFile::remove(docdb::Database::offlineStorePath(m_members));
        int asked = 0;
        AppServices::KeyPrompt ask
            = [&asked](QString, ServerKeyAsk) -> QCoro::Task<std::optional<QByteArray>> {
            ++asked;
            co_return std::nullopt;
        };
        auto services = AppServices::open(&keychain, oldKey, ask);
        QVERIFY2(services, qPrintable(services ? QString() : services.error().message));
        QObject context;
        bool ready = false;
        (*services)->restoreSession(&context, [&ready] { ready = true; });
        QTRY_VERIFY(ready);
        docdb::Database &db = *(*services)->db();
        QTRY_COMPARE(db.refusal(), ServerRefusal::LoginClosed);
        QCOMPARE(asked, 0);
        // The copy opens as the person, on what it keeps.
        const auto user = (*services)->accounts()->currentUser();
        QVERIFY(user);
        QCOMPARE(user->uid, uid);
    }
};

VEMOR_TEST_MAIN(TestKeptLogin)

} // namespace tst_keptlogin

#include "tst_keptlogin.moc"
