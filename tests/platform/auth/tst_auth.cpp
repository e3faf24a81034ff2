#include "platform/auth/databaseauth.h"
#include "platform/auth/outbox.h"
#include "platform/auth/postgresaccountstore.h"
#include "platform/auth/smtp.h"
#include "platform/docdb/postgresbackend.h"
#include "platform/keychain/keychain.h"
#include "support/pgcluster.h"
#include "support/smtpserver.h"
#include "support/testmain.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace tst_auth {

using namespace auth;
using namespace std::chrono_literals;

namespace {

constexpr qint64 Start = 1700000000;
const QString Address = QStringLiteral("Alice@Example.com");
const QString Password = QStringLiteral("first-Passw0rd");
const QString NewPassword = QStringLiteral("second-Passw0rd");

using Calls = QList<std::optional<AuthUser>>;

QString otherCode(const QString &code)
{
    return QStringLiteral("%1").arg((code.toLongLong() + 1) % 100000000, 8, 10, QLatin1Char('0'));
}

} // namespace

class TestAuth : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testsupport::PgCluster> m_cluster;
    int m_databases = 0;
    std::unique_ptr<QTemporaryDir> m_dir;
    AccountDatabase m_where;
    // On a server with access rules: the members' copies connect as a member; the owner reads the
    // tables behind their back and checks ID tokens as a backend would.
    bool m_rules = false;
    AccountDatabase m_owner;
    std::unique_ptr<PostgresAccountStore> m_ownerStore;
    // The test's clock starts at Start, or at the real time where the server's clock also counts.
    qint64 m_start = Start;
    qint64 m_now = Start;
    std::unique_ptr<MemoryKeychain> m_keychain;
    Result<std::optional<smtp::Server>> m_mailServer = std::optional<smtp::Server>();
    // Failed sign-ins elsewhere in these tests should not slow them down.
    SignInThrottle::Options m_throttle {1ms, 1ms};

    bool onPostgres() const { return m_where.kind == AccountDatabase::Kind::Postgres; }
    QString outboxFolder() const { return m_dir->filePath(QStringLiteral("outbox")); }

    // A new DatabaseAuth over this test's database; none when it cannot be opened.
    std::unique_ptr<DatabaseAuth> openAuth(Keychain *keychain) { return openAuth(keychain, m_where); }
    std::unique_ptr<DatabaseAuth> openAuth(Keychain *keychain, const AccountDatabase &where)
    {
        DatabaseAuth::Options options;
        options.hashCost = secrets::HashCost::Minimum;
        options.outboxFolder = outboxFolder();
        options.clock = [this] { return m_now; };
        options.mailServer = [this] { return m_mailServer; };
        options.signInThrottle = m_throttle;
        auto opened = DatabaseAuth::open(where, keychain, options);
        if (!opened) {
            qWarning() << "cannot open the accounts:" << opened.error().message;
            return nullptr;
        }
        return std::move(*opened);
    }
    std::unique_ptr<DatabaseAuth> openAuth() { return openAuth(m_keychain.get()); }

    static QString messageOf(const Error &error) { return error.message; }

    // Where a backend that shares the database checks ID tokens.
    AccountStore &tokenChecker(DatabaseAuth &auth) const
    {
        return m_rules ? static_cast<AccountStore &>(*m_ownerStore) : auth.store();
    }

    // The first column of a query, read behind the layer's back.
    QStringList column(const QByteArray &sql) const
    {
        QStringList values;
        if (onPostgres()) {
            const AccountDatabase &reader = m_rules ? m_owner : m_where;
            PGconn *pg = PQconnectdb(reader.postgresConnection.toUtf8().constData());
            PGresult *result = PQexec(pg, sql.constData());
            if (PQresultStatus(result) == PGRES_TUPLES_OK) {
                for (int row = 0; row < PQntuples(result); ++row)
                    values.append(QString::fromUtf8(PQgetvalue(result, row, 0)));
            } else {
                values.append(QStringLiteral("ERROR: ") + QString::fromUtf8(PQerrorMessage(pg)));
            }
            PQclear(result);
            PQfinish(pg);
            return values;
        }
        sqlite3 *db = nullptr;
        sqlite3_open_v2(m_where.sqlitePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                values.append(
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
        } else {
            values.append(QStringLiteral("ERROR: ") + QString::fromUtf8(sqlite3_errmsg(db)));
        }
        sqlite3_finalize(statement);
        sqlite3_close_v2(db);
        return values;
    }

    // Everything the account tables hold, and on SQLite the raw file and its log as well.
    QByteArray everythingStored() const
    {
        QByteArray dump;
        for (const char *sql : {"SELECT uid || email || email_key || password_hash FROM vemor_auth_accounts",
                 "SELECT id || uid || secret_hash FROM vemor_auth_sessions",
                 "SELECT uid || code_hash FROM vemor_auth_reset_codes",
                 "SELECT token_hash || uid FROM vemor_auth_id_tokens"})
            dump += column(sql).join(u'\n').toUtf8();
        if (!onPostgres()) {
            for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
                QFile file(m_where.sqlitePath + suffix);
                if (file.open(QIODevice::ReadOnly)) dump += file.readAll();
            }
        }
        return dump;
    }

    // Signs up and then out, leaving one account behind.
    QString makeAccount(DatabaseAuth &auth, const QString &email = Address)
    {
        auto created = QCoro::waitFor(auth.createUser(email, Password));
        if (!created) return QString();
        if (!auth.signOut()) return QString();
        return created->uid;
    }

    // On a server with access rules the administrator's mailer sends what the copies asked for.
    void runMailer()
    {
        if (!m_rules) return;
        MemoryKeychain ownKeychain;
        auto mailer = openAuth(&ownKeychain, m_owner);
        QVERIFY(mailer);
        const Result<int> sent = QCoro::waitFor(mailer->mailRequestedResets());
        QVERIFY2(sent, qPrintable(sent ? QString() : sent.error().message));
    }

    std::optional<QString> mailedCode(const QString &email = Address)
    {
        runMailer();
        return outbox::newestResetCode(outboxFolder(), email);
    }

private Q_SLOTS:
    void initTestCase_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<bool>("rules");
        QTest::newRow("sqlite") << false << false;
        QTest::newRow("postgres") << true << false;
        QTest::newRow("postgres with access rules") << true << true;
    }

    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        m_cluster = testsupport::PgCluster::start(&error);
        QVERIFY2(m_cluster, qPrintable(QStringLiteral("cannot start a PostgreSQL test server: ") + error));
    }

    void init()
    {
        QFETCH_GLOBAL(bool, postgres);
        QFETCH_GLOBAL(bool, rules);
        // Rules and mail delivery do not depend on the database: once is enough.
        static const QSet<QByteArray> anyDatabase {"normalizedEmail", "signInDelay", "mailServerSettings",
            "signInSlowsAfterFailures", "unknownAddressesWaitToo", "resetMailThroughServer",
            "resetMailNotSent"};
        const QByteArray function = QTest::currentTestFunction();
        if (postgres && anyDatabase.contains(function)) QSKIP("the same on every database");
        // The connection errors are the client's.
        static const QSet<QByteArray> withoutRules {
            "connectionErrorsHideThePassword", "refusesAServerWithoutTls"};
        if (rules && withoutRules.contains(function)) QSKIP("not on a server with access rules");
        m_rules = rules;
        m_owner = {};
        m_ownerStore.reset();
        // A server with access rules never lets a reset code outlive its hour by the server's clock.
        m_start = rules ? QDateTime::currentSecsSinceEpoch() : Start;
        m_now = m_start;
        m_keychain = std::make_unique<MemoryKeychain>();
        m_mailServer = std::optional<smtp::Server>();
        m_throttle = SignInThrottle::Options {1ms, 1ms};
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_where = {};
        if (postgres && function == "connectionErrorsHideThePassword") {
            m_where.kind = AccountDatabase::Kind::Postgres;
        } else if (postgres) {
            const QString name = QStringLiteral("auth%1").arg(++m_databases);
            QString error;
            QVERIFY2(
                m_cluster->execute(QStringLiteral("CREATE DATABASE ") + name, &error), qPrintable(error));
            m_where.kind = AccountDatabase::Kind::Postgres;
            m_where.postgresConnection = m_cluster->connectionString(name);
            if (rules) {
                // The administrator's setup; the copies then connect as the members' login.
                m_owner = m_where;
                auto owner = PostgresAccountStore::open(m_owner.postgresConnection);
                QVERIFY2(owner, qPrintable(owner ? QString() : owner.error().message));
                m_ownerStore = std::move(*owner);
                auto setUp = docdb::PostgresBackend::setUpAccessControl(
                    m_owner.postgresConnection, {}, "copies", QByteArray());
                QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().message));
                m_where.postgresConnection.replace(
                    QStringLiteral("user=vemor"), QStringLiteral("user=copies"));
            }
        } else {
            m_where.sqlitePath = m_dir->filePath(QStringLiteral("vemor.sqlite"));
        }
    }

    void signUpRules_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty address") << QString() << Password << QStringLiteral("请输入邮箱");
        QTest::newRow("no @") << QStringLiteral("alice.example.com") << Password
                              << QStringLiteral("邮箱格式不正确");
        QTest::newRow("domain without a dot")
            << QStringLiteral("alice@example") << Password << QStringLiteral("邮箱格式不正确");
        QTest::newRow("blank inside")
            << QStringLiteral("al ice@example.com") << Password << QStringLiteral("邮箱格式不正确");
        QTest::newRow("a second mail header") << QStringLiteral("alice@example.com\r\nBcc: eve@example.com")
                                              << Password << QStringLiteral("邮箱格式不正确");
        QTest::newRow("two addresses") << QStringLiteral("alice@example.com,eve@example.com") << Password
                                       << QStringLiteral("邮箱格式不正确");
        QTest::newRow("empty password") << Address << QString() << QStringLiteral("请输入密码");
        QTest::newRow("five characters")
            << Address << QStringLiteral("12345") << QStringLiteral("密码至少需要6位");
        QTest::newRow("five Chinese characters")
            << Address << QStringLiteral("密码很安全") << QStringLiteral("密码至少需要6位");
    }

    void signUpRules()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, message);
        auto auth = openAuth();
        QVERIFY(auth);
        const auto created = QCoro::waitFor(auth->createUser(email, password));
        QVERIFY(!created);
        QCOMPARE(created.error().code, ErrorCode::InvalidArgument);
        QCOMPARE(created.error().message, message);
        QVERIFY(!auth->currentUser());
        QCOMPARE(column("SELECT count(*) FROM vemor_auth_accounts"), QStringList {QStringLiteral("0")});
    }

    void signUp()
    {
        Calls calls;
        auto auth = openAuth();
        QVERIFY(auth);
        auth->addStateDidChangeListener(
            this, [&calls](const std::optional<AuthUser> &user) { calls.append(user); });

        const auto created = QCoro::waitFor(auth->createUser(Address, Password));
        QVERIFY2(created, qPrintable(created.error().message));
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{28}$")).match(created->uid).hasMatch());
        QCOMPARE(created->email, Address);
        QCOMPARE(auth->currentUser(), std::optional<AuthUser>(*created));
        QCOMPARE(calls, (Calls {std::nullopt, *created}));
        // The session's id and secret, then the account it was for (a start with the server away
        // opens as that account), and on a server with access rules the person's own login and its
        // secret (a start reaches it without the shared login).
        const QList<QByteArray> kept = m_keychain->entries().value(QStringLiteral("authSession")).split('\n');
        QCOMPARE(kept.size(), m_rules ? 5 : 3);
        if (m_rules) {
            QCOMPARE(kept.at(3), column("SELECT role FROM vemor_logins").value(0).toUtf8());
            QVERIFY(!kept.at(4).isEmpty());
        }
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]+\\.[A-Za-z0-9_-]{43}$"))
                     .match(QString::fromLatin1(kept.at(0)))
                     .hasMatch(),
            kept.at(0).constData());
        QCOMPARE(kept.at(1), created->uid.toUtf8());
        QCOMPARE(kept.at(2), created->email.toUtf8());
        QCOMPARE(column("SELECT email_key FROM vemor_auth_accounts"), QStringList {Address.toLower()});

        QVERIFY(auth->signOut());
        const auto again = QCoro::waitFor(auth->createUser(QStringLiteral("aLICE@example.COM"), NewPassword));
        QVERIFY(!again);
        QCOMPARE(again.error().code, ErrorCode::AlreadyExists);
        QCOMPARE(again.error().message, QStringLiteral("该邮箱已被注册"));
        QVERIFY(!auth->currentUser());
    }

    void signIn_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message"); // empty: signed in
        QTest::newRow("right password") << Address << Password << QString();
        QTest::newRow("address in other case")
            << QStringLiteral("ALICE@example.com") << Password << QString();
        QTest::newRow("wrong password") << Address << NewPassword << QStringLiteral("邮箱或密码错误");
        QTest::newRow("password in other case")
            << Address << Password.toUpper() << QStringLiteral("邮箱或密码错误");
        QTest::newRow("unknown address")
            << QStringLiteral("bob@example.com") << Password << QStringLiteral("邮箱或密码错误");
        QTest::newRow("empty password") << Address << QString() << QStringLiteral("请输入密码");
        QTest::newRow("empty address") << QString() << Password << QStringLiteral("请输入邮箱");
    }

    void signIn()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, message);
        auto auth = openAuth();
        QVERIFY(auth);
        const QString uid = makeAccount(*auth);
        QVERIFY(!uid.isEmpty());

        const auto signedIn = QCoro::waitFor(auth->signIn(email, password));
        if (message.isEmpty()) {
            QVERIFY2(signedIn, qPrintable(signedIn.error().message));
            QCOMPARE(signedIn->uid, uid);
            QCOMPARE(signedIn->email, Address);
            QCOMPARE(auth->currentUser(), std::optional<AuthUser>(*signedIn));
        } else {
            QVERIFY(!signedIn);
            QCOMPARE(signedIn.error().message, message);
            QVERIFY(!auth->currentUser());
        }
    }

    void signOutAndListeners()
    {
        Calls calls;
        auto auth = openAuth();
        QVERIFY(auth);
        const ListenerHandle handle = auth->addStateDidChangeListener(
            this, [&calls](const std::optional<AuthUser> &user) { calls.append(user); });
        const auto created = QCoro::waitFor(auth->createUser(Address, Password));
        QVERIFY(created);

        QVERIFY(auth->signOut());
        QVERIFY(!auth->currentUser());
        QVERIFY(!m_keychain->entries().contains(QStringLiteral("authSession")));
        QCOMPARE(column("SELECT count(*) FROM vemor_auth_sessions"), QStringList {QStringLiteral("0")});

        QVERIFY(QCoro::waitFor(auth->signIn(Address, Password)));
        // Signing in again replaces this installation's session instead of adding one.
        QVERIFY(QCoro::waitFor(auth->signIn(Address, Password)));
        QCOMPARE(column("SELECT count(*) FROM vemor_auth_sessions"), QStringList {QStringLiteral("1")});
        QCOMPARE(calls, (Calls {std::nullopt, *created, std::nullopt, *created}));

        auth->removeStateDidChangeListener(handle);
        QVERIFY(auth->signOut());
        QCOMPARE(calls.size(), 4);
        QVERIFY(auth->signOut()); // nobody signed in: still fine
    }

    void restoreSession_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("restored");
        QTest::newRow("kept session") << QString() << true;
        QTest::newRow("no keychain") << QStringLiteral("no keychain") << false;
        QTest::newRow("signed out") << QStringLiteral("sign out") << false;
        QTest::newRow("password reset") << QStringLiteral("reset") << false;
        QTest::newRow("account deleted elsewhere") << QStringLiteral("delete elsewhere") << false;
        QTest::newRow("forged secret") << QStringLiteral("forge") << false;
    }

    void restoreSession()
    {
        QFETCH(QString, before);
        QFETCH(bool, restored);
        if (before == u"no keychain") m_keychain->setAvailable(false);
        AuthUser user;
        {
            auto first = openAuth();
            QVERIFY(first);
            const auto created = QCoro::waitFor(first->createUser(Address, Password));
            QVERIFY(created);
            user = *created;
            if (before == u"sign out") {
                QVERIFY(first->signOut());
            } else if (before == u"reset" || before == u"delete elsewhere") {
                MemoryKeychain elsewhere;
                auto other = openAuth(&elsewhere);
                QVERIFY(other);
                if (before == u"reset") {
                    QVERIFY(QCoro::waitFor(other->sendPasswordReset(Address)));
                    const auto code = mailedCode();
                    QVERIFY(code);
                    QVERIFY(QCoro::waitFor(other->confirmPasswordReset(Address, *code, NewPassword)));
                } else {
                    QVERIFY(QCoro::waitFor(other->signIn(Address, Password)));
                    QVERIFY(QCoro::waitFor(other->deleteCurrentUser()));
                }
            } else if (before == u"forge") {
                const QByteArray id
                    = m_keychain->entries().value(QStringLiteral("authSession")).split('.').first();
                QVERIFY(!id.isEmpty());
                QVERIFY(QCoro::waitFor(m_keychain->write(QStringLiteral("authSession"), id + ".forged")));
            }
        }
        m_keychain->setAvailable(true);

        Calls calls;
        auto next = openAuth();
        QVERIFY(next);
        next->addStateDidChangeListener(
            this, [&calls](const std::optional<AuthUser> &u) { calls.append(u); });
        QCoro::waitFor(next->restoreSession());
        if (restored) {
            QCOMPARE(next->currentUser(), std::optional<AuthUser>(user));
            QCOMPARE(calls, (Calls {std::nullopt, user}));
            QVERIFY(QCoro::waitFor(next->idToken()));
        } else {
            QVERIFY(!next->currentUser());
            QCOMPARE(calls, (Calls {std::nullopt}));
            QVERIFY(!m_keychain->entries().contains(QStringLiteral("authSession")));
        }
    }

    void passwordReset()
    {
        auto auth = openAuth();
        QVERIFY(auth);
        QVERIFY(!makeAccount(*auth).isEmpty());

        const auto sent = QCoro::waitFor(auth->sendPasswordResetMail(QStringLiteral("alice@EXAMPLE.com")));
        QVERIFY2(sent, qPrintable(sent.error().message));
        if (m_rules) {
            // The copy only asks; the code never passes through it.
            QCOMPARE(sent->delivery, ResetMail::Delivery::Requested);
            QVERIFY(outbox::readFolder(outboxFolder()).isEmpty());
            runMailer();
        }
        const QList<outbox::Mail> mails = outbox::readFolder(outboxFolder());
        QCOMPARE(mails.size(), 1);
        const outbox::Mail &mail = mails.first();
        // The caller learns where to send the user.
        if (!m_rules) {
            QCOMPARE(sent->delivery, ResetMail::Delivery::SavedToOutbox);
            QCOMPARE(sent->outboxFolder, outboxFolder());
            QCOMPARE(sent->filePath, mail.filePath);
        }
        QCOMPARE(mail.from, QStringLiteral("VemorERP <no-reply@vemorerp.invalid>"));
        QCOMPARE(mail.to, Address);
        QCOMPARE(mail.subject, QStringLiteral("重置您的VemorERP密码"));
        QCOMPARE(QDateTime::fromString(mail.date, Qt::RFC2822Date).toSecsSinceEpoch(), m_start);
        QCOMPARE(mail.contentType, QStringLiteral("text/plain; charset=UTF-8"));
        const auto code = mailedCode();
        QVERIFY(code);
        QVERIFY(mail.body.contains(*code));
        QVERIFY(mail.body.contains(QStringLiteral("1小时")));
        QVERIFY(mail.body.contains(QStringLiteral("登陆页面")));
        QVERIFY(!QFileInfo(mail.filePath).fileName().contains(QStringLiteral("alice"), Qt::CaseInsensitive));
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFile::permissions(mail.filePath) & others, QFileDevice::Permissions());
        QCOMPARE(QFile::permissions(outboxFolder()) & others, QFileDevice::Permissions());

        const auto confirmed = QCoro::waitFor(auth->confirmPasswordReset(Address, *code, NewPassword));
        QVERIFY2(confirmed, qPrintable(confirmed.error().message));
        QVERIFY(!auth->currentUser());
        QCOMPARE(QCoro::waitFor(auth->signIn(Address, Password)).error().message,
            QStringLiteral("邮箱或密码错误"));
        QVERIFY(QCoro::waitFor(auth->signIn(Address, NewPassword)));

        const auto twice
            = QCoro::waitFor(auth->confirmPasswordReset(Address, *code, QStringLiteral("third-Passw0rd")));
        QVERIFY(!twice);
        QCOMPARE(twice.error().message, QStringLiteral("重置码无效或已过期"));
        QVERIFY(QCoro::waitFor(auth->signIn(Address, NewPassword)));
    }

    void resetForUnknownAddress()
    {
        auto auth = openAuth();
        QVERIFY(auth);
        const auto sent = QCoro::waitFor(auth->sendPasswordReset(QStringLiteral("bob@example.com")));
        // A server with access rules answers an unknown address as a known one: it tells nobody
        // which addresses have accounts.
        if (m_rules)
            QVERIFY(sent);
        else
            QCOMPARE(sent.error(), makeError(ErrorCode::NotFound, QStringLiteral("该邮箱未注册")));
        QVERIFY(outbox::readFolder(outboxFolder()).isEmpty());
        const auto confirmed = QCoro::waitFor(auth->confirmPasswordReset(
            QStringLiteral("bob@example.com"), QStringLiteral("12345678"), NewPassword));
        QCOMPARE(confirmed.error(),
            m_rules ? makeError(ErrorCode::InvalidArgument, QStringLiteral("重置码无效或已过期"))
                    : makeError(ErrorCode::NotFound, QStringLiteral("该邮箱未注册")));
    }

    void resetCodeLimits_data()
    {
        QTest::addColumn<int>("wrongTries");
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("four wrong tries first") << 4 << qint64(0) << true;
        QTest::newRow("five wrong tries use it up") << 5 << qint64(0) << false;
        QTest::newRow("a second before it runs out") << 0 << qint64(3599) << true;
        QTest::newRow("after an hour") << 0 << qint64(3600) << false;
    }

    void resetCodeLimits()
    {
        QFETCH(int, wrongTries);
        QFETCH(qint64, elapsed);
        QFETCH(bool, accepted);
        auto auth = openAuth();
        QVERIFY(auth);
        QVERIFY(!makeAccount(*auth).isEmpty());
        QVERIFY(QCoro::waitFor(auth->sendPasswordReset(Address)));
        const auto code = mailedCode();
        QVERIFY(code);

        for (int i = 0; i < wrongTries; ++i) {
            // Wrong digits and a wrongly shaped code both count.
            const QString wrong = i % 2 == 0 ? otherCode(*code) : QStringLiteral("12a4");
            const auto refused = QCoro::waitFor(auth->confirmPasswordReset(Address, wrong, NewPassword));
            QCOMPARE(
                refused.error(), makeError(ErrorCode::InvalidArgument, QStringLiteral("重置码无效或已过期")));
        }
        m_now += elapsed;
        // The server's clock alone runs a code out there: the code is made to run out now, or to
        // have a little time left.
        if (m_rules && elapsed > 0)
            QVERIFY(m_ownerStore->call(
                "UPDATE vemor_auth_reset_codes SET expires_at = extract(epoch FROM now())::bigint"
                " + CASE WHEN $1::bigint < 3600 THEN 60 ELSE 0 END",
                {elapsed}));
        const auto confirmed = QCoro::waitFor(auth->confirmPasswordReset(Address, *code, NewPassword));
        QCOMPARE(bool(confirmed), accepted);
        if (!accepted) QCOMPARE(confirmed.error().message, QStringLiteral("重置码无效或已过期"));
        QCOMPARE(bool(QCoro::waitFor(auth->signIn(Address, accepted ? NewPassword : Password))), true);
    }

    void newerCodeReplacesOlder()
    {
        auto auth = openAuth();
        QVERIFY(auth);
        QVERIFY(!makeAccount(*auth).isEmpty());
        QVERIFY(!makeAccount(*auth, QStringLiteral("bob@example.com")).isEmpty());
        QVERIFY(QCoro::waitFor(auth->sendPasswordReset(Address)));
        const auto older = mailedCode();
        QVERIFY(QCoro::waitFor(auth->sendPasswordReset(Address)));
        const auto newer = mailedCode();
        QVERIFY(older && newer);
        QCOMPARE(outbox::readFolder(outboxFolder()).size(), 2);
        if (*older != *newer)
            QVERIFY(!QCoro::waitFor(auth->confirmPasswordReset(Address, *older, NewPassword)));
        // A code only works for the account it was sent to.
        QVERIFY(!QCoro::waitFor(
            auth->confirmPasswordReset(QStringLiteral("bob@example.com"), *newer, NewPassword)));
        QVERIFY(QCoro::waitFor(auth->confirmPasswordReset(Address, *newer, NewPassword)));
    }

    void updatePassword()
    {
        auto auth = openAuth();
        QVERIFY(auth);
        const auto signedOut = QCoro::waitFor(auth->updatePassword(NewPassword));
        QCOMPARE(signedOut.error(), makeError(ErrorCode::Unauthenticated, QStringLiteral("用户未登陆")));

        QVERIFY(QCoro::waitFor(auth->createUser(Address, Password)));
        MemoryKeychain elsewhere;
        auto other = openAuth(&elsewhere);
        QVERIFY(other);
        QVERIFY(QCoro::waitFor(other->signIn(Address, Password)));

        const auto tooShort = QCoro::waitFor(auth->updatePassword(QStringLiteral("short")));
        QCOMPARE(tooShort.error().message, QStringLiteral("密码至少需要6位"));
        const auto changed = QCoro::waitFor(auth->updatePassword(NewPassword));
        QVERIFY2(changed, qPrintable(changed.error().message));
        QVERIFY(auth->currentUser());
        QVERIFY(QCoro::waitFor(auth->idToken()));
        // The other installation's session has ended.
        QCOMPARE(QCoro::waitFor(other->idToken()).error().message, QStringLiteral("用户未登陆"));
        QVERIFY(!other->currentUser());

        QVERIFY(auth->signOut());
        QVERIFY(!QCoro::waitFor(auth->signIn(Address, Password)));
        QVERIFY(QCoro::waitFor(auth->signIn(Address, NewPassword)));
    }

    void deleteCurrentUser()
    {
        Calls calls;
        auto auth = openAuth();
        QVERIFY(auth);
        QCOMPARE(QCoro::waitFor(auth->deleteCurrentUser()).error().message, QStringLiteral("用户未登陆"));
        const auto created = QCoro::waitFor(auth->createUser(Address, Password));
        QVERIFY(created);
        const auto token = QCoro::waitFor(auth->idToken());
        QVERIFY(token);
        auth->addStateDidChangeListener(
            this, [&calls](const std::optional<AuthUser> &u) { calls.append(u); });

        QVERIFY(QCoro::waitFor(auth->deleteCurrentUser()));
        QVERIFY(!auth->currentUser());
        QCOMPARE(calls, (Calls {*created, std::nullopt}));
        QVERIFY(!m_keychain->entries().contains(QStringLiteral("authSession")));
        QVERIFY(!verifyIdToken(tokenChecker(*auth), *token, m_now));
        for (const char *table :
            {"vemor_auth_accounts", "vemor_auth_sessions", "vemor_auth_reset_codes", "vemor_auth_id_tokens"})
            QCOMPARE(column(QByteArray("SELECT count(*) FROM ") + table), QStringList {QStringLiteral("0")});

        QCOMPARE(QCoro::waitFor(auth->signIn(Address, Password)).error().message,
            QStringLiteral("邮箱或密码错误"));
        QVERIFY(QCoro::waitFor(auth->createUser(Address, NewPassword)));
    }

    void idToken()
    {
        auto auth = openAuth();
        QVERIFY(auth);
        QCOMPARE(QCoro::waitFor(auth->idToken()).error(),
            makeError(ErrorCode::Unauthenticated, QStringLiteral("用户未登陆")));
        const auto created = QCoro::waitFor(auth->createUser(Address, Password));
        QVERIFY(created);
        // A backend that shares the database checks tokens through a store of its own.
        MemoryKeychain elsewhere;
        auto backend = openAuth(&elsewhere);
        QVERIFY(backend);
        const auto verify
            = [&](const QString &token) { return verifyIdToken(tokenChecker(*backend), token, m_now); };

        const auto first = QCoro::waitFor(auth->idToken());
        QVERIFY(first);
        QCOMPARE(verify(*first).valueOr(QString()), created->uid);

        m_now = m_start + 55 * 60; // five minutes left: still good enough
        QCOMPARE(QCoro::waitFor(auth->idToken()).valueOr(QString()), *first);
        m_now += 1;
        const auto second = QCoro::waitFor(auth->idToken());
        QVERIFY(second);
        QVERIFY(*second != *first);
        QCOMPARE(verify(*second).valueOr(QString()), created->uid);
        QCOMPARE(verify(*first).valueOr(QString()), created->uid);

        m_now = m_start + 3600;
        QCOMPARE(verify(*first).error(), makeError(ErrorCode::Unauthenticated, QStringLiteral("用户未登陆")));
        QCOMPARE(verify(*second).valueOr(QString()), created->uid);
        QVERIFY(!verify(QStringLiteral("not-a-token")));
        QVERIFY(!verify(QString()));

        // A new sign-in gets a token of its own.
        QVERIFY(QCoro::waitFor(auth->signIn(Address, Password)));
        QVERIFY(QCoro::waitFor(auth->idToken()).valueOr(QString()) != *second);
    }

    void noSecretInClear()
    {
        auto auth = openAuth();
        QVERIFY(auth);
        QVERIFY(QCoro::waitFor(auth->createUser(Address, Password)));
        const auto token = QCoro::waitFor(auth->idToken());
        QVERIFY(token);
        const QByteArray kept
            = m_keychain->entries().value(QStringLiteral("authSession")).split('\n').first();
        const QByteArray sessionSecret = kept.mid(kept.indexOf('.') + 1);
        QVERIFY(!sessionSecret.isEmpty());
        QVERIFY(QCoro::waitFor(auth->sendPasswordReset(Address)));
        const auto code = mailedCode();
        QVERIFY(code);

        const QStringList hashes = column("SELECT password_hash FROM vemor_auth_accounts");
        QCOMPARE(hashes.size(), 1);
        QVERIFY2(hashes.first().startsWith(u"$argon2id$"), qPrintable(hashes.first()));
        QVERIFY(column("SELECT code_hash FROM vemor_auth_reset_codes").value(0).startsWith(u"$argon2id$"));

        const QByteArray stored = everythingStored();
        QVERIFY(stored.contains(Address.toLower().toUtf8())); // the dump does hold the tables
        for (const QByteArray &secret : {Password.toUtf8(), code->toUtf8(), sessionSecret, token->toUtf8()})
            QVERIFY2(!stored.contains(secret), secret.constData());
    }

    void sharedDatabase()
    {
        auto first = openAuth();
        MemoryKeychain elsewhere;
        auto second = openAuth(&elsewhere);
        QVERIFY(first && second);
        const auto created = QCoro::waitFor(first->createUser(Address, Password));
        QVERIFY(created);
        const auto signedIn = QCoro::waitFor(second->signIn(QStringLiteral("alice@example.com"), Password));
        QVERIFY2(signedIn, qPrintable(signedIn.error().message));
        QCOMPARE(signedIn->uid, created->uid);
        QCOMPARE(QCoro::waitFor(second->createUser(Address.toUpper(), Password)).error().code,
            ErrorCode::AlreadyExists);
    }

    void normalizedEmail_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << QStringLiteral("kate@example.com") << QStringLiteral("kate@example.com");
        QTest::newRow("capitals") << QStringLiteral("KATE@Example.COM") << QStringLiteral("kate@example.com");
        QTest::newRow("Kelvin sign") << QStringLiteral("\u212Aate@example.com")
                                     << QStringLiteral("kate@example.com");
        QTest::newRow("fullwidth letters")
            << QStringLiteral("\uFF4B\uFF41\uFF54\uFF45@example.com") << QStringLiteral("kate@example.com");
        QTest::newRow("fi ligature") << QStringLiteral("\uFB01@example.com")
                                     << QStringLiteral("fi@example.com");
        QTest::newRow("mathematical bold")
            << QString::fromUcs4(U"\U0001D424ate@example.com") << QStringLiteral("kate@example.com");
        QTest::newRow("long s") << QStringLiteral("\u017Fue@example.com")
                                << QStringLiteral("sue@example.com");
        QTest::newRow("decomposed accent")
            << QStringLiteral("jose\u0301@example.com") << QStringLiteral("jos\u00E9@example.com");
        QTest::newRow("dotted capital I")
            << QStringLiteral("\u0130lker@example.com") << QStringLiteral("i\u0307lker@example.com");
    }
    void normalizedEmail()
    {
        QFETCH(QString, typed);
        QFETCH(QString, key);
        QCOMPARE(auth::normalizedEmail(typed), key);
        // A caller that lower-cases first finds the same account.
        QCOMPARE(auth::normalizedEmail(typed.toLower()), key);
        QCOMPARE(auth::normalizedEmail(key), key);
    }

    // What the keychain keeps of a session: a login is taken only whole and with its account, and
    // what is taken is written back the same.
    void keptSession_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("login");
        QTest::newRow("session only") << QByteArray("a1.s3cret") << true << QString() << QString();
        QTest::newRow("with its account")
            << QByteArray("a1.s3cret\nu1\nu1@example.com") << true << QStringLiteral("u1") << QString();
        QTest::newRow("with the person's login")
            << QByteArray("a1.s3cret\nu1\nu1@example.com\nvemor_p_1\nf00d") << true << QStringLiteral("u1")
            << QStringLiteral("vemor_p_1");
        QTest::newRow("login without its secret") << QByteArray("a1.s3cret\nu1\nu1@example.com\nvemor_p_1\n")
                                                  << true << QStringLiteral("u1") << QString();
        QTest::newRow("login without an account")
            << QByteArray("a1.s3cret\n\n\nvemor_p_1\nf00d") << true << QString() << QString();
        QTest::newRow("secret with dots") << QByteArray("a1.s.e.c") << true << QString() << QString();
        QTest::newRow("no secret") << QByteArray("a1.") << false << QString() << QString();
        QTest::newRow("no id") << QByteArray(".s3cret") << false << QString() << QString();
        QTest::newRow("no separator")
            << QByteArray("a1s3cret\nu1\nu1@example.com") << false << QString() << QString();
        QTest::newRow("nothing") << QByteArray() << false << QString() << QString();
    }
    void keptSession()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, usable);
        QFETCH(QString, uid);
        QFETCH(QString, login);
        const std::optional<KeptSession> kept = KeptSession::parse(value);
        QCOMPARE(kept.has_value(), usable);
        if (!kept) return;
        QCOMPARE(kept->sessionId, QStringLiteral("a1"));
        QCOMPARE(kept->user ? kept->user->uid : QString(), uid);
        QCOMPARE(kept->login, login);
        QCOMPARE(kept->loginSecret.isEmpty(), login.isEmpty());
        QCOMPARE(KeptSession::parse(kept->text()), kept);
    }

    // Look-alike addresses are one account at sign-up, sign-in and reset alike.
    void lookAlikeAddresses_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("lookAlike");
        QTest::newRow("Kelvin sign") << QStringLiteral("kate@example.com")
                                     << QStringLiteral("\u212Aate@example.com");
        QTest::newRow("fullwidth letters")
            << QStringLiteral("kate@example.com") << QStringLiteral("\uFF4B\uFF41\uFF54\uFF45@example.com");
        QTest::newRow("fi ligature") << QStringLiteral("kate.fi@example.com")
                                     << QStringLiteral("kate.\uFB01@example.com");
    }
    void lookAlikeAddresses()
    {
        QFETCH(QString, plain);
        QFETCH(QString, lookAlike);
        auto auth = openAuth();
        QVERIFY(auth);
        const auto created = QCoro::waitFor(auth->createUser(lookAlike, Password));
        QVERIFY2(created, qPrintable(created.error().message));
        QVERIFY(auth->signOut());

        const auto signedIn = QCoro::waitFor(auth->signIn(plain, Password));
        QVERIFY2(signedIn, qPrintable(signedIn.error().message));
        QCOMPARE(signedIn->uid, created->uid);
        QVERIFY(auth->signOut());
        QCOMPARE(QCoro::waitFor(auth->createUser(plain, Password)).error().code, ErrorCode::AlreadyExists);
        QCOMPARE(QCoro::waitFor(auth->createUser(plain.toUpper(), Password)).error().code,
            ErrorCode::AlreadyExists);
        QVERIFY(QCoro::waitFor(auth->sendPasswordReset(plain)));
        QCOMPARE(column("SELECT count(*) FROM vemor_auth_accounts"), QStringList {QStringLiteral("1")});
    }

    // Rows written when keys were only lower-cased are rewritten at opening and still sign in.
    void olderAddressKeys()
    {
        const QString hash = secrets::hashPasswordNow(Password, secrets::HashCost::Minimum);
        const QString otherHash = secrets::hashPasswordNow(NewPassword, secrets::HashCost::Minimum);
        const QString fullwidthLeo = QStringLiteral("\uFF2Ceo@example.com"); // "Ｌeo"
        const QString fullwidthKate = QStringLiteral("\uFF4Bate@example.com"); // "ｋate"
        {
            auto before = openAuth();
            QVERIFY(before);
            for (const StoredAccount &row :
                {StoredAccount {"uid-leo", fullwidthLeo, fullwidthLeo.toLower(), hash, Start},
                    StoredAccount {"uid-kate", QStringLiteral("kate@example.com"),
                        QStringLiteral("kate@example.com"), hash, Start},
                    // A look-alike of kate's that an older version let in: it keeps its key.
                    StoredAccount {"uid-kate2", fullwidthKate, fullwidthKate.toLower(), otherHash, Start}})
                QVERIFY((m_rules ? *m_ownerStore : before->store()).insertAccount(row));
        }
        // On a server with access rules the administrator's setup rewrites the keys.
        if (m_rules) QVERIFY(normalizeStoredAddresses(*m_ownerStore));
        auto auth = openAuth();
        QVERIFY(auth);
        QCOMPARE(column("SELECT email_key FROM vemor_auth_accounts WHERE uid = 'uid-leo'"),
            QStringList {QStringLiteral("leo@example.com")});
        QCOMPARE(column("SELECT email_key FROM vemor_auth_accounts WHERE uid = 'uid-kate2'"),
            QStringList {fullwidthKate.toLower()});

        const auto leo = QCoro::waitFor(auth->signIn(QStringLiteral("leo@example.com"), Password));
        QVERIFY2(leo, qPrintable(leo.error().message));
        QCOMPARE(leo->uid, QStringLiteral("uid-leo"));
        QCOMPARE(leo->email, fullwidthLeo);
        QCOMPARE(QCoro::waitFor(auth->signIn(QStringLiteral("kate@example.com"), Password)).valueOr({}).uid,
            QStringLiteral("uid-kate"));
        QCOMPARE(QCoro::waitFor(auth->signIn(fullwidthKate, NewPassword)).valueOr({}).uid,
            QStringLiteral("uid-kate2"));
        QCOMPARE(QCoro::waitFor(auth->createUser(QStringLiteral("LEO@example.com"), Password)).error().code,
            ErrorCode::AlreadyExists);
    }

    void signInDelay_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("none failed") << 0 << 0;
        QTest::newRow("one") << 1 << 1000;
        QTest::newRow("two") << 2 << 2000;
        QTest::newRow("five") << 5 << 16000;
        QTest::newRow("capped") << 6 << 30000;
        QTest::newRow("far past the cap") << 500 << 30000;
    }
    void signInDelay()
    {
        QFETCH(int, failures);
        QFETCH(int, delayMs);
        QCOMPARE(auth::signInDelay(failures, 1000ms, 30000ms), std::chrono::milliseconds(delayMs));
    }

    // Each failed try makes the account's next try wait longer, without freezing the window; other
    // accounts go on at once, and a success starts afresh.
    void signInSlowsAfterFailures()
    {
        m_throttle = SignInThrottle::Options {100ms, 400ms};
        auto auth = openAuth();
        QVERIFY(auth);
        QVERIFY(!makeAccount(*auth).isEmpty());
        QVERIFY(!makeAccount(*auth, QStringLiteral("bob@example.com")).isEmpty());

        QList<qint64> took;
        for (int i = 0; i < 4; ++i) {
            QElapsedTimer clock;
            clock.start();
            QCOMPARE(
                QCoro::waitFor(auth->signIn(Address, NewPassword)).error().code, ErrorCode::Unauthenticated);
            took.append(clock.elapsed());
        }
        // Timers may fire a few percent early.
        QVERIFY2(took[1] >= 90 && took[2] >= 180 && took[3] >= 360,
            qPrintable(QStringLiteral("%1 %2 %3").arg(took[1]).arg(took[2]).arg(took[3])));

        // While Alice's next try waits, the event loop runs and Bob signs in.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start(10);
        auto alice = auth->signIn(Address, Password);
        const auto bob = QCoro::waitFor(auth->signIn(QStringLiteral("bob@example.com"), Password));
        QVERIFY(bob);
        QVERIFY(!alice.isReady()); // Bob was not kept behind Alice's wait
        const auto aliceSignedIn = QCoro::waitFor(std::move(alice));
        QVERIFY(aliceSignedIn);
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));

        QVERIFY(auth->signOut());
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!QCoro::waitFor(auth->signIn(Address, NewPassword)));
        QVERIFY(QCoro::waitFor(auth->signIn(Address, Password))); // one failure: a short wait only
        QVERIFY(clock.elapsed() >= 90);
    }

    // Unknown addresses wait like known ones, so the wait says nothing about who has an account.
    void unknownAddressesWaitToo()
    {
        m_throttle = SignInThrottle::Options {150ms, 150ms};
        auto auth = openAuth();
        QVERIFY(auth);
        QVERIFY(!QCoro::waitFor(auth->signIn(QStringLiteral("nobody@example.com"), Password)));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!QCoro::waitFor(auth->signIn(QStringLiteral("NOBODY@example.com"), Password)));
        QVERIFY(clock.elapsed() >= 135);
    }

    // An ID token stops naming the account when its sign-in ends or the password changes.
    void idTokensRevoked_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("ownTokenLives"); // the token of the installation that stays
        QTest::newRow("sign-out") << QStringLiteral("sign out") << true;
        QTest::newRow("password changed elsewhere") << QStringLiteral("change elsewhere") << false;
        QTest::newRow("password changed here") << QStringLiteral("change here") << false;
        QTest::newRow("password reset") << QStringLiteral("reset") << false;
    }
    void idTokensRevoked()
    {
        QFETCH(QString, event);
        QFETCH(bool, ownTokenLives);
        auto here = openAuth();
        MemoryKeychain elsewhereKeychain;
        auto elsewhere = openAuth(&elsewhereKeychain);
        QVERIFY(here && elsewhere);
        QVERIFY(QCoro::waitFor(here->createUser(Address, Password)));
        QVERIFY(QCoro::waitFor(elsewhere->signIn(Address, Password)));
        const auto hereToken = QCoro::waitFor(here->idToken());
        const auto elsewhereToken = QCoro::waitFor(elsewhere->idToken());
        QVERIFY(hereToken && elsewhereToken);
        const auto valid
            = [&](const QString &token) { return bool(verifyIdToken(tokenChecker(*here), token, m_now)); };
        QVERIFY(valid(*hereToken) && valid(*elsewhereToken));

        if (event == u"sign out") {
            QVERIFY(here->signOut());
        } else if (event == u"change elsewhere") {
            QVERIFY(QCoro::waitFor(elsewhere->updatePassword(NewPassword)));
        } else if (event == u"change here") {
            QVERIFY(QCoro::waitFor(here->updatePassword(NewPassword)));
        } else {
            QVERIFY(QCoro::waitFor(elsewhere->sendPasswordReset(Address)));
            QVERIFY(QCoro::waitFor(elsewhere->confirmPasswordReset(Address, *mailedCode(), NewPassword)));
        }

        QVERIFY(!valid(*hereToken));
        QCOMPARE(valid(*elsewhereToken), ownTokenLives);
        // The installation that is still signed in gets a token that works.
        Auth &stays = event == u"change here" ? static_cast<Auth &>(*here) : *elsewhere;
        if (event != u"reset") {
            const auto fresh = QCoro::waitFor(stays.idToken());
            QVERIFY2(fresh, qPrintable(fresh.error().message));
            QVERIFY(valid(*fresh));
        }
        // One whose sign-in ended elsewhere finds out at its next token.
        if (event == u"change elsewhere") {
            QVERIFY(!QCoro::waitFor(here->idToken()));
            QVERIFY(!here->currentUser());
        }
    }

    void resetMailThroughServer()
    {
        testsupport::SmtpServer server;
        server.setAccount("mailer@example.com", "smtp-secret");
        server.setLoginRequired(true);
        m_mailServer = std::optional<smtp::Server>(smtp::Server {QStringLiteral("127.0.0.1"), server.port(),
            smtp::Security::None, QStringLiteral("mailer@example.com"), {}});
        QVERIFY(QCoro::waitFor(m_keychain->write(smtp::passwordSecretKey, "smtp-secret")));
        auto auth = openAuth();
        QVERIFY(auth);
        QVERIFY(!makeAccount(*auth).isEmpty());

        const auto sent = QCoro::waitFor(auth->sendPasswordResetMail(QStringLiteral("alice@example.com")));
        QVERIFY2(sent, qPrintable(sent.error().message));
        QCOMPARE(*sent, (ResetMail {ResetMail::Delivery::Sent, {}, {}, QStringLiteral("127.0.0.1")}));
        QVERIFY(outbox::readFolder(outboxFolder()).isEmpty());
        QCOMPARE(server.mails().size(), 1);
        const testsupport::ReceivedMail &got = server.mails().first();
        QCOMPARE(got.user, QByteArray("mailer@example.com"));
        QCOMPARE(got.from, QByteArray("mailer@example.com"));
        QCOMPARE(got.recipients, QList<QByteArray> {Address.toUtf8()});
        const auto message = mail::parse(got.data);
        QVERIFY(message);
        QCOMPARE(message->from, QStringLiteral("VemorERP <mailer@example.com>"));
        QCOMPARE(message->to, Address);
        const auto code = mail::resetCode(*message);
        QVERIFY(code);
        QVERIFY(QCoro::waitFor(auth->confirmPasswordReset(Address, *code, NewPassword)));
        QVERIFY(QCoro::waitFor(auth->signIn(Address, NewPassword)));
    }

    // A mail that did not go out leaves no usable code behind, and nothing falls back to the outbox.
    void resetMailNotSent_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("recipient refused") << QStringLiteral("refuse");
        QTest::newRow("wrong password") << QStringLiteral("password");
        QTest::newRow("no STARTTLS offered") << QStringLiteral("starttls");
        QTest::newRow("nobody listening") << QStringLiteral("closed");
        QTest::newRow("unsafe settings") << QStringLiteral("settings");
    }
    void resetMailNotSent()
    {
        QFETCH(QString, fault);
        testsupport::SmtpServer server;
        server.setAccount("mailer@example.com", "smtp-secret");
        server.setRefuseRecipients(fault == u"refuse");
        smtp::Server settings {QStringLiteral("127.0.0.1"), server.port(), smtp::Security::None,
            QStringLiteral("mailer@example.com"), {}};
        if (fault == u"starttls") settings.security = smtp::Security::StartTls;
        if (fault == u"closed") {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            settings.port = probe.serverPort();
        }
        m_mailServer = std::optional<smtp::Server>(settings);
        if (fault == u"settings") m_mailServer = makeError(ErrorCode::InvalidArgument, QStringLiteral("bad"));
        QVERIFY(QCoro::waitFor(
            m_keychain->write(smtp::passwordSecretKey, fault == u"password" ? "wrong" : "smtp-secret")));
        auto auth = openAuth();
        QVERIFY(auth);
        QVERIFY(!makeAccount(*auth).isEmpty());

        const auto sent = QCoro::waitFor(auth->sendPasswordResetMail(Address));
        QVERIFY(!sent);
        QVERIFY(!sent.error().message.contains(QStringLiteral("smtp-secret")));
        QVERIFY(server.mails().isEmpty());
        QVERIFY(outbox::readFolder(outboxFolder()).isEmpty());
        QCOMPARE(column("SELECT count(*) FROM vemor_auth_reset_codes"), QStringList {QStringLiteral("0")});
        // Without STARTTLS the password never goes over the plain connection.
        if (fault == u"starttls") {
            for (const QByteArray &command : server.commands())
                QVERIFY2(!command.startsWith("AUTH"), command.constData());
        }
    }

    void mailServerSettings_data()
    {
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host"); // empty: no server
        QTest::addColumn<int>("port");
        QTest::addColumn<smtp::Security>("security");
        const QVariantMap base {{"smtpHost", "mail.example.com"}, {"smtpSender", "erp@example.com"}};
        const auto with = [&base](const QVariantMap &more) {
            QVariantMap values = base;
            values.insert(more);
            return values;
        };
        QTest::newRow("none configured")
            << QVariantMap() << true << QString() << 0 << smtp::Security::StartTls;
        QTest::newRow("STARTTLS by default")
            << base << true << "mail.example.com" << 587 << smtp::Security::StartTls;
        QTest::newRow("implicit TLS") << with({{"smtpSecurity", "tls"}}) << true << "mail.example.com" << 465
                                      << smtp::Security::ImplicitTls;
        QTest::newRow("own port") << with({{"smtpPort", "2525"}}) << true << "mail.example.com" << 2525
                                  << smtp::Security::StartTls;
        QTest::newRow("plain to this computer") << QVariantMap {{"smtpHost", "localhost"},
            {"smtpSender", "erp@example.com"}, {"smtpSecurity", "none"}}
                                                << true << "localhost" << 25 << smtp::Security::None;
        QTest::newRow("plain to another computer")
            << with({{"smtpSecurity", "none"}}) << false << QString() << 0 << smtp::Security::None;
        QTest::newRow("unknown security")
            << with({{"smtpSecurity", "ssl3"}}) << false << QString() << 0 << smtp::Security::None;
        QTest::newRow("port not a number")
            << with({{"smtpPort", "smtp"}}) << false << QString() << 0 << smtp::Security::None;
        QTest::newRow("no sender") << QVariantMap {{"smtpHost", "mail.example.com"}} << false << QString()
                                   << 0 << smtp::Security::None;
    }
    void mailServerSettings()
    {
        QFETCH(QVariantMap, values);
        QFETCH(bool, valid);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(smtp::Security, security);
        QSettings settings(m_dir->filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
        const auto server = smtp::serverFromSettings(settings);
        QCOMPARE(bool(server), valid);
        if (!valid) return;
        QCOMPARE(server->has_value(), !host.isEmpty());
        if (host.isEmpty()) return;
        QCOMPARE((*server)->host, host);
        QCOMPARE((*server)->port, port);
        QCOMPARE((*server)->security, security);
    }

    // Whatever shape the address has, its password never reaches a message or the log.
    void connectionErrorsHideThePassword_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::newRow("address") << QStringLiteral(
            "postgresql://vemor:Sup3rSecret@127.0.0.1:1/db?connect_timeout=2");
        QTest::newRow("key=value") << QStringLiteral(
            "host=127.0.0.1 port=1 user=vemor password=Sup3rSecret connect_timeout=2");
        QTest::newRow("quoted key=value")
            << QStringLiteral("host=127.0.0.1 port=1 password='Sup3r Secret' connect_timeout=2");
        QTest::newRow("stray percent") << QStringLiteral("postgresql://vemor:Sup3r%Secret@127.0.0.1:1/db");
        QTest::newRow("stray at") << QStringLiteral(
            "postgresql://vemor:Sup3r@Secret@127.0.0.1:1/db?connect_timeout=2");
    }
    void connectionErrorsHideThePassword()
    {
        QFETCH(QString, connection);
        if (!onPostgres()) QSKIP("only a server address holds a password");
        static QString logged;
        logged.clear();
        const auto previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &message) { logged += message + u'\n'; });
        auto opened = DatabaseAuth::openPostgres(connection, m_keychain.get());
        qInstallMessageHandler(previous);
        QVERIFY(!opened);
        QVERIFY(logged.contains(QStringLiteral("Cannot connect"))); // the log does say what failed
        QVERIFY(!opened.error().message.contains(QStringLiteral("Secret")));
        // libpq quotes the pieces of an address it cannot parse; the database layer's shared
        // redaction is to take them out.
        QVERIFY2(!logged.contains(QStringLiteral("Secret")), qPrintable(logged));
    }

    // A server elsewhere reached without TLS is refused before anything is sent, and the user reads
    // why rather than a network error.
    void refusesAServerWithoutTls()
    {
        if (!onPostgres()) QSKIP("only a server address names a transport");
        auto opened = DatabaseAuth::openPostgres(
            QStringLiteral("host=db.example.lan dbname=vemor sslmode=disable"), m_keychain.get());
        QVERIFY(!opened);
        QCOMPARE(opened.error().code, ErrorCode::FailedPrecondition);
        QVERIFY2(opened.error().message.contains(u"加密"), qPrintable(opened.error().message));
        QVERIFY(!opened.error().message.contains(u"网络错误"));
    }

    // A server away at start: the copy starts on the kept session as the kept account, and checks
    // it once the server answers, which confirms it or, ended elsewhere meanwhile, signs out.
    void keptSessionWaitsForTheServer_data()
    {
        QTest::addColumn<bool>("endedElsewhere");
        QTest::newRow("the session stands") << false;
        QTest::newRow("signed out elsewhere meanwhile") << true;
    }
    void keptSessionWaitsForTheServer()
    {
        QFETCH(bool, endedElsewhere);
        if (!onPostgres()) QSKIP("only a server can go away");
        AuthUser user;
        {
            auto first = openAuth();
            QVERIFY(first);
            const auto created = QCoro::waitFor(first->createUser(Address, Password));
            QVERIFY(created);
            user = *created;
        }
        QString error;
        QVERIFY2(m_cluster->stop(&error), qPrintable(error));
        auto restartAtEnd = qScopeGuard([&] {
            if (!m_cluster->isRunning()) m_cluster->restart(&error);
        });
        DatabaseAuth::Options options;
        options.hashCost = secrets::HashCost::Minimum;
        options.startWhenUnreachable = true;
        auto opened = DatabaseAuth::open(m_where, m_keychain.get(), options);
        QVERIFY2(opened, qPrintable(opened ? QString() : opened.error().message));
        DatabaseAuth &next = **opened;
        Calls calls;
        next.addStateDidChangeListener(this, [&calls](const std::optional<AuthUser> &u) { calls.append(u); });
        QCoro::waitFor(next.restoreSession());
        QCOMPARE(next.currentUser(), std::optional<AuthUser>(user));
        QVERIFY(next.isAwaitingServer());

        QVERIFY2(m_cluster->restart(&error), qPrintable(error));
        if (endedElsewhere) {
            MemoryKeychain elsewhere;
            auto other = openAuth(&elsewhere);
            QVERIFY(other);
            QVERIFY(QCoro::waitFor(other->signIn(Address, Password)));
            QVERIFY(QCoro::waitFor(other->updatePassword(NewPassword)));
        }
        QCoro::waitFor(next.restoreSession());
        QVERIFY(!next.isAwaitingServer());
        if (endedElsewhere) {
            QVERIFY(!next.currentUser());
            QCOMPARE(calls, (Calls {std::nullopt, user, std::nullopt}));
            QVERIFY(!m_keychain->entries().contains(QStringLiteral("authSession")));
        } else {
            QCOMPARE(next.currentUser(), std::optional<AuthUser>(user));
            QCOMPARE(calls, (Calls {std::nullopt, user}));
            QVERIFY(QCoro::waitFor(next.idToken()));
        }
    }

    void unreachableServer()
    {
        if (!onPostgres()) QSKIP("only a server can go away");
        auto failed = DatabaseAuth::openPostgres(
            QStringLiteral("host=%1/missing port=1 dbname=none connect_timeout=2").arg(m_dir->path()),
            m_keychain.get());
        QCOMPARE(failed.error(), makeError(ErrorCode::Unavailable, QStringLiteral("网络错误，请稍后重试")));

        auto auth = openAuth();
        QVERIFY(auth);
        QVERIFY(!makeAccount(*auth).isEmpty());
        QString error;
        QVERIFY2(m_cluster->stop(&error), qPrintable(error));
        const auto down = QCoro::waitFor(auth->signIn(Address, Password));
        const bool restarted = m_cluster->restart(&error);
        QVERIFY2(restarted, qPrintable(error));
        QCOMPARE(down.error(), makeError(ErrorCode::Unavailable, QStringLiteral("网络错误，请稍后重试")));
        // The broken connection is replaced at the next call.
        const auto up = QCoro::waitFor(auth->signIn(Address, Password));
        QVERIFY2(up, qPrintable(up.error().message));
        // A restart between two calls goes unnoticed: the call that finds the connection gone
        // connects again and runs once more.
        QVERIFY2(m_cluster->stop(&error) && m_cluster->restart(&error), qPrintable(error));
        const auto again = QCoro::waitFor(auth->signIn(Address, Password));
        QVERIFY2(again, qPrintable(again.error().message));
    }
};

VEMOR_TEST_GUILESS_MAIN(TestAuth)

} // namespace tst_auth

#include "tst_auth.moc"
