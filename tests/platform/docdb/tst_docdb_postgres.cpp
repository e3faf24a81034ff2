#include "platform/docdb/docdb.h"
#include "platform/docdb/postgresbackend.h"
#include "platform/docdb/postgreschannels.h"
#include "platform/docdb/postgressql.h"
#include "platform/docdb/value.h"
#include "support/pgcluster.h"
#include "support/testmain.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cmath>
#include <libpq-fe.h>
#include <limits>

namespace tst_docdb_postgres {

using namespace docdb;

namespace {

// A plain libpq connection for looking behind the backend's back.
class Admin {
public:
    explicit Admin(const QString &connectionString)
        : m_connection(PQconnectdb(connectionString.toUtf8().constData()))
    {
    }
    ~Admin() { PQfinish(m_connection); }

    /** The first value of the first row, or "ERROR: ..." */
    QString scalar(const QByteArray &sql, const QList<QByteArray> &params = {})
    {
        std::vector<const char *> values;
        for (const QByteArray &param : params)
            values.push_back(param.constData());
        PGresult *result = PQexecParams(
            m_connection, sql.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
        QString value;
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_TUPLES_OK && PQntuples(result) > 0)
            value = QString::fromUtf8(PQgetvalue(result, 0, 0));
        else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            value = QStringLiteral("ERROR: ") + QString::fromUtf8(PQerrorMessage(m_connection));
        PQclear(result);
        return value;
    }

private:
    PGconn *m_connection;
};

PostgresBackend::Options quickOptions()
{
    PostgresBackend::Options options;
    options.firstReconnectDelayMs = 100;
    options.maxReconnectDelayMs = 1000;
    return options;
}

PostgresBackend *postgresOf(Database &db)
{
    return qobject_cast<PostgresBackend *>(db.backend());
}

} // namespace

class TestDocdbPostgres : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testsupport::PgCluster> m_cluster;
    std::unique_ptr<Admin> m_admin; // for CREATE DATABASE, without a connection each time
    int m_databases = 0;

    // A new, empty database on the test server; returns its URI.
    QString freshDatabase(const QByteArray &options = QByteArray())
    {
        const QString name = QStringLiteral("t%1").arg(++m_databases);
        if (!m_admin) m_admin = std::make_unique<Admin>(m_cluster->connectionString());
        const QString error = m_admin->scalar("CREATE DATABASE " + name.toUtf8() + ' ' + options);
        if (!error.isEmpty()) QTest::qFail(qPrintable(error), __FILE__, __LINE__);
        return m_cluster->uri(name);
    }
    static QString databaseOf(const QString &uri) { return uri.section(u'/', 3).section(u'?', 0, 0); }

    std::unique_ptr<Database> openDatabase(const QString &uri)
    {
        auto backend = PostgresBackend::open(uri, quickOptions());
        if (!backend) {
            qWarning().noquote() << backend.error().message;
            return nullptr;
        }
        return std::make_unique<Database>(std::move(*backend));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        m_cluster = testsupport::PgCluster::start(&error);
        QVERIFY2(m_cluster, qPrintable(QStringLiteral("cannot start a PostgreSQL test server: ") + error));
    }

    void jsonbText_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("integer") << QJsonValue(qint64(9007199254740993LL)) << QByteArray("9007199254740993");
        QTest::newRow("int64 min") << QJsonValue(std::numeric_limits<qint64>::min())
                                   << QByteArray("-9223372036854775808");
        QTest::newRow("small double: shortest form") << QJsonValue(0.1) << QByteArray("0.1");
        QTest::newRow("integral double up to 2^53 is an integer")
            << QJsonValue(9007199254740992.0) << QByteArray("9007199254740992");
        QTest::newRow("2^60 as a double keeps every digit")
            << QJsonValue(std::ldexp(1.0, 60)) << QByteArray("1152921504606846976.0");
        QTest::newRow("negative large double")
            << QJsonValue(-std::ldexp(1.0, 63)) << QByteArray("-9223372036854775808.0");
        QTest::newRow("1e20") << QJsonValue(1e20) << QByteArray("100000000000000000000.0");
        QTest::newRow("quotes, backslash, control")
            << QJsonValue(QStringLiteral("a\"b\\c\nd\x01")) << QByteArray("\"a\\\"b\\\\c\\u000ad\\u0001\"");
        QTest::newRow("chinese stays UTF-8")
            << QJsonValue(QStringLiteral("已完成")) << QStringLiteral("\"已完成\"").toUtf8();
        QTest::newRow("nested") << QJsonValue(QJsonObject {{"a", QJsonArray {true, QJsonValue::Null, 1.5}}})
                                << QByteArray("{\"a\":[true,null,1.5]}");
    }
    void jsonbText()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QByteArray, expected);
        QCOMPARE(postgres::toJsonb(value), expected);
    }

    void redaction_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("uri password") << "postgresql://alice:s3cret@db.example.com/vemor"
                                      << "postgresql://alice:***@db.example.com/vemor";
        QTest::newRow("password holding : and @")
            << "see postgres://alice:s3:cr@et@db:5432/vemor?sslmode=require"
            << "see postgres://alice:***@db:5432/vemor?sslmode=require";
        QTest::newRow("query parameter") << "postgresql://alice@db/vemor?password=s3cret&sslmode=require"
                                         << "postgresql://alice@db/vemor?password=***&sslmode=require";
        QTest::newRow("key=value") << "host=db password=s3cret dbname=vemor"
                                   << "host=db password=*** dbname=vemor";
        QTest::newRow("quoted key=value") << "host=db password = 'se cr\\'et' dbname=vemor"
                                          << "host=db password = *** dbname=vemor";
        QTest::newRow("upper case") << "PASSWORD=s3cret"
                                    << "PASSWORD=***";
        QTest::newRow("nothing to hide") << "postgresql://alice@db/vemor"
                                         << "postgresql://alice@db/vemor";
        QTest::newRow("stray % in a uri password") << "postgresql://alice:p%zz9@db/vemor"
                                                   << "postgresql://alice:***@db/vemor";
        QTest::newRow("key=value holding & @ %") << "host=db password=a&b@c%d dbname=vemor"
                                                 << "host=db password=*** dbname=vemor";
        QTest::newRow("quoted key=value holding a double quote") << "host=db password='a\"b c' dbname=vemor"
                                                                 << "host=db password=*** dbname=vemor";
        QTest::newRow("server message quoting the address")
            << "FATAL: bad address \"postgresql://bob:x@y@db\""
            << "FATAL: bad address \"postgresql://bob:***@db\"";
    }
    void redaction()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(postgres::redactConnectionText(text), expected);
        // The password found in the text is also taken out wherever else it shows.
        const QString password = postgres::passwordIn(text);
        if (password.size() >= 3)
            QVERIFY(!postgres::redactConnectionText(QStringLiteral("token: \"%1\"").arg(password), password)
                         .contains(password));
    }

    // A channel name the server hands out goes into a LISTEN statement's text.
    void onlyPlainChannelNamesAreListenedTo_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("the server's form")
            << QByteArray("vemor_0123456789abcdef0123456789abcdef01234567") << true;
        QTest::newRow("a quote") << QByteArray("vemor_\"; NOTIFY x; --") << false;
        QTest::newRow("a blank") << QByteArray("vemor a") << false;
        QTest::newRow("upper case") << QByteArray("Vemor_a") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("longer than the server keeps") << QByteArray(64, 'a') << false;
    }
    void onlyPlainChannelNamesAreListenedTo()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, plain);
        QCOMPARE(postgres::isPlainChannelName(name), plain);
    }

    void recognisesConnectionStrings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("postgres");
        QTest::newRow("postgresql uri") << "postgresql://alice@db/vemor" << true;
        QTest::newRow("postgres uri") << "postgres://db/vemor" << true;
        QTest::newRow("key=value") << "host=db dbname=vemor" << true;
        QTest::newRow("dbname only") << "dbname=vemor" << true;
        QTest::newRow("sqlite file") << "/home/alice/vemor.sqlite" << false;
        QTest::newRow("file name with =") << "/home/a=b/vemor.sqlite" << false;
        QTest::newRow("unknown key") << "colour=blue" << false;
        QTest::newRow("sqlite uri") << "sqlite:/tmp/x.sqlite" << false;
        QTest::newRow("memory") << ":memory:" << false;
    }
    void recognisesConnectionStrings()
    {
        QFETCH(QString, text);
        QFETCH(bool, postgres);
        QCOMPARE(postgres::ConnectionString::looks(text), postgres);
    }

    void messagesNeverShowThePassword_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("uri, no server")
            << "postgresql://alice:Pw-9f8e7d@/vemor?host=/nonexistent-vemor-socket&port=5";
        QTest::newRow("key=value, no server")
            << "host=/nonexistent-vemor-socket port=5 user=alice password=Pw-9f8e7d dbname=vemor";
        QTest::newRow("malformed uri") << "postgresql://alice:Pw-9f8e7d@db/vemor?%zz=1";
        QTest::newRow("unknown parameter") << "postgresql://alice:Pw-9f8e7d@db/vemor?colour=blue";
        QTest::newRow("unknown scheme") << "mysql://alice:Pw-9f8e7d@db/vemor";
        QTest::newRow("stray % in the password") << "postgresql://alice:Pw-9f8e7d%zz@db/vemor";
        QTest::newRow("stray @ in the password")
            << "postgresql://alice:Pw-9f8e7d@x@/vemor?host=/nonexistent-vemor-socket&port=5";
        QTest::newRow("key=value holding % @ & and quotes")
            << "host=/nonexistent-vemor-socket port=5 user=alice password='Pw-9f8e7d%@&\"x' dbname=vemor";
    }
    void messagesNeverShowThePassword()
    {
        QFETCH(QString, address);
        auto db = Database::open(address);
        QVERIFY(!db);
        QVERIFY2(!db.error().message.contains(u"Pw-9f8e7d"), qPrintable(db.error().message));
        QVERIFY(db.error().code == ErrorCode::Unavailable || db.error().code == ErrorCode::InvalidArgument);
    }

    void unreachableServerIsUnavailable()
    {
        auto backend
            = PostgresBackend::open(QStringLiteral("host=/nonexistent-vemor-socket port=5 user=x dbname=x"));
        QVERIFY(!backend);
        QCOMPARE(backend.error().code, ErrorCode::Unavailable);
        QVERIFY2(backend.error().message.contains(u"/nonexistent-vemor-socket"),
            qPrintable(backend.error().message));
    }

    // A server elsewhere is reached over TLS only; a unix socket on this machine needs none. The
    // refusal says so in Chinese, before anything is sent.
    void insistsOnTlsOffThisMachine_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("no sslmode (verify-full is used)") << "host=db.example.lan dbname=vemor" << true;
        QTest::newRow("require") << "postgresql://vemor@db.example.lan/vemor?sslmode=require" << true;
        QTest::newRow("verify-full") << "host=db.example.lan dbname=vemor sslmode=verify-full" << true;
        QTest::newRow("disable") << "host=db.example.lan dbname=vemor sslmode=disable" << false;
        QTest::newRow("prefer") << "postgresql://vemor@db.example.lan/vemor?sslmode=prefer" << false;
        QTest::newRow("allow, by address") << "hostaddr=192.168.1.10 dbname=vemor sslmode=allow" << false;
        QTest::newRow("localhost is not a socket") << "host=localhost dbname=vemor sslmode=disable" << false;
        QTest::newRow("a socket and a server elsewhere")
            << "host=/run/postgresql,db dbname=vemor sslmode=disable" << false;
        QTest::newRow("a socket folder") << "host=/run/postgresql dbname=vemor sslmode=disable" << true;
        QTest::newRow("the default socket") << "dbname=vemor sslmode=disable" << true;
        QTest::newRow("a socket in a uri")
            << "postgresql:///vemor?host=%2Frun%2Fpostgresql&sslmode=disable" << true;
    }
    void insistsOnTlsOffThisMachine()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        auto where = postgres::ConnectionString::parse(address);
        QVERIFY(where);
        const auto checked = postgres::checkTransport(*where);
        QCOMPARE(bool(checked), allowed);
        if (allowed) return;
        QCOMPARE(checked.error().code, ErrorCode::FailedPrecondition);
        QVERIFY2(checked.error().message.contains(u"加密"), qPrintable(checked.error().message));
        // Refused at once, also by the program's connections.
        auto backend = PostgresBackend::open(address);
        QVERIFY(!backend);
        QCOMPARE(backend.error().message, checked.error().message);
    }

    // libpq ends a URI's user info at its first "@": the rest of such a password would read as the
    // host, in every message. The address is refused, and nothing of the password is repeated.
    void aPasswordHoldingAnAtNeverReachesAMessage()
    {
        static QString logged;
        logged.clear();
        const auto previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &message) { logged += message + u'\n'; });
        const QString address
            = QStringLiteral("postgresql://vemor:ab@cd@db.example.lan/vemor?sslmode=require");
        auto where = postgres::ConnectionString::parse(address);
        auto backend = PostgresBackend::open(address);
        qInstallMessageHandler(previous);
        QVERIFY(!where);
        QVERIFY(!backend);
        QCOMPARE(where.error().code, ErrorCode::InvalidArgument);
        for (const QString &text : {where.error().message, backend.error().message, logged})
            QVERIFY2(!text.contains(u"cd@") && !text.contains(u"ab@"), qPrintable(text));
    }

    void sslModeReachesLibpq()
    {
        // An invalid sslmode is refused by libpq itself, so the setting is really passed on.
        auto backend = PostgresBackend::open(m_cluster->uri() + QStringLiteral("&sslmode=sometimes"));
        QVERIFY(!backend);
        QVERIFY2(backend.error().message.contains(u"sslmode"), qPrintable(backend.error().message));
    }

    void opensEveryFormOfAddress_data()
    {
        QTest::addColumn<bool>("uri");
        QTest::newRow("postgresql:// uri") << true;
        QTest::newRow("key=value string") << false;
    }
    void opensEveryFormOfAddress()
    {
        QFETCH(bool, uri);
        const QString name = databaseOf(freshDatabase());
        auto db = Database::open(uri ? m_cluster->uri(name) : m_cluster->connectionString(name));
        QVERIFY2(db, qPrintable(db ? QString() : db.error().message));
        QVERIFY(postgresOf(**db));
        QVERIFY((*db)->document("a/b").set({{"x", 1}}));
        QCOMPARE((*db)->document("a/b").get()->get("x"), QJsonValue(1));
    }

    void openConfiguredFollowsTheSetting()
    {
        const QString uri = freshDatabase();
        QSettings().setValue(QStringLiteral("databaseUri"), uri);
        auto shared = Database::openConfigured();
        QVERIFY2(shared, qPrintable(shared ? QString() : shared.error().message));
        QVERIFY(postgresOf(**shared));

        QTemporaryDir folder;
        QSettings().setValue(
            QStringLiteral("databaseUri"), QStringLiteral("sqlite:") + folder.filePath("x.sqlite"));
        auto local = Database::openConfigured();
        QVERIFY(local);
        QVERIFY(!postgresOf(**local));
        QSettings().remove(QStringLiteral("databaseUri"));
    }

    void createsTheSchemaOnce()
    {
        const QString uri = freshDatabase();
        Admin admin(m_cluster->connectionString(databaseOf(uri)));
        QCOMPARE(admin.scalar("SELECT to_regclass('docdb_documents') IS NULL"), QStringLiteral("t"));
        {
            auto first = openDatabase(uri);
            QVERIFY(first);
            QVERIFY(first->document("a/1").set({{"n", 1}}));
        }
        QCOMPARE(admin.scalar("SELECT value FROM docdb_meta WHERE key = 'schemaVersion'"),
            QString::number(postgres::SchemaVersion));
        auto second = openDatabase(uri);
        QVERIFY(second);
        QCOMPARE(second->document("a/1").get()->get("n"), QJsonValue(1));
    }

    void upgradesAnOlderSchemaKeepingItsData()
    {
        const QString uri = freshDatabase();
        Admin admin(m_cluster->connectionString(databaseOf(uri)));
        {
            auto first = openDatabase(uri);
            QVERIFY(first);
            QVERIFY(first->document("a/1").set({{"n", 1}}));
        }
        // As the first program version left it.
        QCOMPARE(admin.scalar("DROP TABLE docdb_replayed"), QString());
        QCOMPARE(admin.scalar("UPDATE docdb_meta SET value = '1' WHERE key = 'schemaVersion'"), QString());
        auto upgraded = openDatabase(uri);
        QVERIFY(upgraded);
        QCOMPARE(admin.scalar("SELECT value FROM docdb_meta WHERE key = 'schemaVersion'"),
            QString::number(postgres::SchemaVersion));
        QCOMPARE(admin.scalar("SELECT to_regclass('docdb_replayed') IS NOT NULL"), QStringLiteral("t"));
        QCOMPARE(upgraded->document("a/1").get()->get("n"), QJsonValue(1));
    }

    // A server of the second layout kept the text copies read beside the data, each written by the
    // copies; the upgrade makes the text the server's, from the data (what the rules checked), and
    // keeps every document.
    void upgradesTheSecondLayoutToOneStoredTruth()
    {
        const QString uri = freshDatabase();
        Admin admin(m_cluster->connectionString(databaseOf(uri)));
        {
            auto first = openDatabase(uri);
            QVERIFY(first);
            QVERIFY(first->document("a/1").set({{"n", 1}}));
            QVERIFY(first->document("a/2").set({{"n", 2}, {"m", QJsonObject {{"k", "v"}}}}));
        }
        for (const char *sql : {"ALTER TABLE docdb_documents DROP CONSTRAINT docdb_documents_fit",
                 "ALTER TABLE docdb_documents DROP COLUMN body",
                 "ALTER TABLE docdb_documents ADD COLUMN body text",
                 "UPDATE docdb_documents SET body = data::text",
                 "UPDATE docdb_documents SET body = '{\"n\": 99}' WHERE path = 'a/1'",
                 "ALTER TABLE docdb_documents ALTER COLUMN body SET NOT NULL",
                 "UPDATE docdb_meta SET value = '2' WHERE key = 'schemaVersion'"})
            QCOMPARE(admin.scalar(sql), QString());
        auto upgraded = openDatabase(uri);
        QVERIFY(upgraded);
        QCOMPARE(admin.scalar("SELECT value FROM docdb_meta WHERE key = 'schemaVersion'"),
            QString::number(postgres::SchemaVersion));
        QCOMPARE(upgraded->document("a/1").get()->get("n"), QJsonValue(1));
        QCOMPARE(upgraded->document("a/2").get()->get("m"), QJsonValue(QJsonObject {{"k", "v"}}));
        QVERIFY(admin.scalar("UPDATE docdb_documents SET body = 'x'").startsWith(u"ERROR"));
        QVERIFY(upgraded->document("a/1").update({{"n", 3}}));
        QCOMPARE(admin.scalar("SELECT body FROM docdb_documents WHERE path = 'a/1'"),
            QStringLiteral("{\"n\": 3}"));
    }

    void programsStartingTogetherShareOneSchema()
    {
        // Several copies opening an empty database at once must not trip over each other.
        const QString uri = freshDatabase();
        QMutex mutex;
        QStringList errors;
        QList<QThread *> threads;
        for (int i = 0; i < 4; ++i) {
            threads.append(QThread::create([&, i] {
                auto backend = PostgresBackend::open(uri);
                Result<void> ok = backend ? Result<void>() : Result<void>(backend.error());
                if (ok) {
                    Database db(std::move(*backend));
                    ok = db.document(QStringLiteral("c/%1").arg(i)).set({{"i", i}});
                }
                if (!ok) {
                    QMutexLocker lock(&mutex);
                    errors.append(ok.error().message);
                }
            }));
        }
        for (QThread *thread : threads)
            thread->start();
        for (QThread *thread : threads) {
            thread->wait();
            delete thread;
        }
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        auto db = openDatabase(uri);
        QCOMPARE(db->collection("c").get()->size(), 4);
    }

    void refusesASchemaFromANewerProgram()
    {
        const QString uri = freshDatabase();
        QVERIFY(openDatabase(uri));
        Admin admin(m_cluster->connectionString(databaseOf(uri)));
        admin.scalar("UPDATE docdb_meta SET value = '99' WHERE key = 'schemaVersion'");
        auto backend = PostgresBackend::open(uri);
        QVERIFY(!backend);
        QCOMPARE(backend.error().code, ErrorCode::FailedPrecondition);
        QVERIFY2(backend.error().message.contains(u"newer"), qPrintable(backend.error().message));
    }

    void refusesADatabaseThatIsNotUtf8()
    {
        const QString uri
            = freshDatabase("ENCODING 'SQL_ASCII' LOCALE_PROVIDER libc LOCALE 'C' TEMPLATE template0");
        auto backend = PostgresBackend::open(uri);
        QVERIFY(!backend);
        QCOMPARE(backend.error().code, ErrorCode::FailedPrecondition);
    }

    void valuesNeverBecomeSql_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("quote") << "it's";
        QTest::newRow("statement") << "'); DROP TABLE docdb_documents; --";
        QTest::newRow("double quote") << "\"; DROP TABLE docdb_documents; --";
        QTest::newRow("parameter marker") << "$1";
        QTest::newRow("array literal") << "{\"a\",b}";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("format directive") << "%s%L%I";
    }
    void valuesNeverBecomeSql()
    {
        QFETCH(QString, text);
        const QString uri = freshDatabase();
        auto db = openDatabase(uri);
        QVERIFY(db);
        // The text as document id, as a value, and (where the field grammar allows) inside a field name.
        const QString id = QString(text).replace(u'/', u'_');
        const QString field = QStringLiteral("f")
            + QString(text).remove(QRegularExpression(QStringLiteral("[.\"`\\\\\\[\\]*~/]")));
        QVERIFY(db->collection("c").document(id).set({{"v", text}, {field, text}}));
        QVERIFY(db->ensureIndex("c", field));
        auto byValue = db->collection("c").whereEqualTo("v", text).get();
        QVERIFY(byValue);
        QCOMPARE(byValue->size(), 1);
        QCOMPARE(byValue->documents().first().id(), id);
        auto byField = db->collection("c")
                           .whereIn(field, QJsonArray {text})
                           .orderBy(field)
                           .startAt(QJsonArray {text})
                           .get();
        QVERIFY2(byField, qPrintable(byField ? QString() : byField.error().message));
        QCOMPARE(byField->size(), 1);
        Admin admin(m_cluster->connectionString(databaseOf(uri)));
        QCOMPARE(admin.scalar("SELECT count(*) FROM docdb_documents"), QStringLiteral("1"));
    }

    void largeNumbersCompareExactly()
    {
        // Doubles from 2^53 up are integers whose shortest decimal form is not exact; they must still
        // order against int64 values exactly as the in-memory reference does.
        const QString uri = freshDatabase();
        auto db = openDatabase(uri);
        QVERIFY(db);
        const double p60 = std::ldexp(1.0, 60);
        const double p63 = std::ldexp(1.0, 63);
        const QList<QJsonValue> values = {QJsonValue(p60), QJsonValue(qint64(1152921504606846977LL)),
            QJsonValue(qint64(1152921504606846975LL)), QJsonValue(qint64(1152921504606847000LL)),
            QJsonValue(p63), QJsonValue(-p63), QJsonValue(std::numeric_limits<qint64>::max()),
            QJsonValue(std::numeric_limits<qint64>::min()), QJsonValue(9007199254740992.0),
            QJsonValue(qint64(9007199254740993LL)), QJsonValue(0.1), QJsonValue(1e300),
            QJsonValue(QJsonArray {p60}), QJsonValue(QJsonArray {qint64(1152921504606846977LL)})};
        QList<std::pair<QString, QJsonObject>> docs;
        WriteBatch batch = db->batch();
        for (qsizetype i = 0; i < values.size(); ++i) {
            const QString path = QStringLiteral("n/%1").arg(i, 2, 10, QChar(u'0'));
            docs.append({path, QJsonObject {{"v", values.at(i)}}});
            batch.set(db->document(path), docs.last().second);
        }
        QVERIFY(batch.commit());
        for (const QJsonValue &operand : values) {
            for (FilterOp op :
                {FilterOp::Equal, FilterOp::Less, FilterOp::Greater, FilterOp::GreaterOrEqual}) {
                QuerySpec spec;
                spec.collectionPath = QStringLiteral("n");
                spec.filters.append({*FieldPath::fromDotted("v"), op, operand});
                spec.orderBy.append({*FieldPath::fromDotted("v"), Direction::Descending});
                QStringList expected;
                for (const auto &doc : runQueryInMemory(spec, docs))
                    expected << doc.first;
                auto result = db->backend()->runQuery(spec);
                QVERIFY(result);
                QStringList actual;
                for (const StoredDocument &doc : *result)
                    actual << doc.path;
                QCOMPARE(actual, expected);
            }
        }
    }

    void numericFieldNamesNeverStepIntoArrays_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("index") << "m.1";
        QTest::newRow("negative index") << "m.-1";
        QTest::newRow("deeper") << "m.1.x";
    }
    void numericFieldNamesNeverStepIntoArrays()
    {
        // "m.1" names the key "1" of a map; PostgreSQL's path operator would also take element 1 of
        // an array there.
        QFETCH(QString, field);
        auto db = openDatabase(freshDatabase());
        QVERIFY(db);
        const QJsonObject inner {{"x", 20}};
        QVERIFY(db->document("c/array").set({{"m", QJsonArray {inner, inner, inner}}}));
        QVERIFY(db->document("c/map").set({{"m", QJsonObject {{"1", inner}, {"-1", inner}}}}));
        const QJsonValue value = field.endsWith(u".x") ? QJsonValue(20) : QJsonValue(inner);
        for (const Query &query :
            {db->collection("c").whereEqualTo(field, value), db->collection("c").orderBy(field),
                db->collection("c").whereNotEqualTo(field, QJsonValue::Null)}) {
            auto result = query.get();
            QVERIFY(result);
            QCOMPARE(result->size(), 1);
            QCOMPARE(result->documents().first().id(), QStringLiteral("map"));
        }
    }

    void nulCharacterIsRefused()
    {
        // jsonb cannot hold U+0000; the write fails as a whole and says so.
        auto db = openDatabase(freshDatabase());
        QVERIFY(db);
        auto ok = db->document("c/1").set({{"s", QStringLiteral("a") + QChar(0) + QStringLiteral("b")}});
        QVERIFY(!ok);
        QCOMPARE(ok.error().code, ErrorCode::InvalidArgument);
        QVERIFY(!db->document("c/1").get()->exists());
    }

    void ensureIndexIsIdempotent()
    {
        const QString uri = freshDatabase();
        auto a = openDatabase(uri);
        auto b = openDatabase(uri);
        QVERIFY(a && b);
        QVERIFY(a->ensureIndex("LineItems", "status"));
        QVERIFY(a->ensureIndex("LineItems", "status"));
        QVERIFY(b->ensureIndex("LineItems", "status"));
        QVERIFY(b->ensureIndex("Order", "status"));
        QVERIFY(b->ensureIndex("LineItems", "bind.lineItem"));
        Admin admin(m_cluster->connectionString(databaseOf(uri)));
        QCOMPARE(admin.scalar("SELECT count(*) FROM pg_indexes WHERE indexname LIKE 'docdb_index_%'"),
            QStringLiteral("3"));
        QCOMPARE(admin.scalar("SELECT count(*) FROM pg_statistic_ext WHERE stxname LIKE 'docdb_stats_%'"),
            QStringLiteral("2"));
    }

    // A filter on a field whose values are common (a product's category) is planned as common once
    // the field's statistics are declared: the server then reads in order up to the page's end
    // instead of taking the filter for a rare one and sorting all that matches.
    void declaredFilterStatisticsReachThePlanner()
    {
        const QString uri = freshDatabase();
        auto db = openDatabase(uri);
        QVERIFY(db);
        WriteBatch batch = db->batch();
        for (int n = 0; n < 2000; ++n)
            batch.set(db->document(QStringLiteral("STOCK/t/Product/p%1").arg(n, 4, 10, QLatin1Char('0'))),
                {{"isActive", n % 10 != 0},
                    {"meta", QJsonObject {{"category", QStringLiteral("c%1").arg(n % 5)}}}});
        QVERIFY(batch.commit());
        const Query query = db->collection("STOCK/t/Product")
                                .whereEqualTo("isActive", true)
                                .whereEqualTo("meta.category", "c1")
                                .limit(50);
        const postgres::Statement select = postgres::selectStatement(query.spec());
        Admin admin(m_cluster->connectionString(databaseOf(uri)));
        QCOMPARE(admin.scalar("ANALYZE docdb_documents"), QString());
        const auto estimate = [&] {
            const QString plan = admin.scalar("EXPLAIN (FORMAT JSON) " + select.sql, select.params);
            const QJsonArray parsed = QJsonDocument::fromJson(plan.toUtf8()).array();
            // The rows the node that applies the filter expects to match.
            QList<QJsonObject> nodes {parsed.at(0).toObject().value("Plan").toObject()};
            while (!nodes.isEmpty()) {
                const QJsonObject node = nodes.takeFirst();
                if (node.value("Filter").toString().contains(u"category"))
                    return node.value("Plan Rows").toDouble();
                for (const QJsonValue &child : node.value("Plans").toArray())
                    nodes.append(child.toObject());
            }
            return -1.0;
        };
        const double before = estimate();
        QVERIFY2(before >= 0 && before < 50, qPrintable(QString::number(before)));
        QVERIFY(db->applyFilterStatistics({"isActive", "meta.category"}));
        QVERIFY(db->applyFilterStatistics({"meta.category"}));
        // 2000 products, 9 in 10 active, one in 5 in the category.
        QVERIFY2(estimate() > 200, qPrintable(QString::number(estimate())));
    }

    void arrayFiltersUseTheElementIndex_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("indexed"); // the plan must read the element index (else the planner decides)
        const int contains = int(FilterOp::ArrayContains);
        const int any = int(FilterOp::ArrayContainsAny);
        QTest::newRow("contains a string") << contains << QJsonValue("li7") << true;
        QTest::newRow("contains a number, 2.0 for 2") << contains << QJsonValue(2.0) << true;
        QTest::newRow("any of strings, as the program asks")
            << any << QJsonValue(QJsonArray {"li7", "li300", "nothing"}) << true;
        QTest::newRow("any of strings, numbers, a flag and null")
            << any << QJsonValue(QJsonArray {"li9", 2, true, QJsonValue(QJsonValue::Null)}) << false;
        QTest::newRow("any with a map: that one read element by element")
            << any << QJsonValue(QJsonArray {"li9", QJsonObject {{"id", "li9"}}}) << false;
    }

    // array-contains and array-contains-any on a field declared with its elements run through a GIN
    // index of that field, and answer as the in-memory reference does.
    void arrayFiltersUseTheElementIndex()
    {
        QFETCH(int, op);
        QFETCH(QJsonValue, value);
        QFETCH(bool, indexed);
        static QString uri;
        static QList<std::pair<QString, QJsonObject>> docs;
        if (uri.isEmpty()) {
            uri = freshDatabase();
            auto db = openDatabase(uri);
            QVERIFY(db);
            QVERIFY(db->applyIndexes({{"Shipping", {"bindLineItems"}, true}}));
            WriteBatch batch = db->batch();
            for (int n = 0; n < 3000; ++n) {
                QJsonArray items {QStringLiteral("li%1").arg(n), QStringLiteral("li%1").arg(n + 1)};
                if (n % 100 == 0) items.append(2);
                if (n % 150 == 0) items.append(QJsonValue(QJsonValue::Null));
                if (n % 170 == 0) items.append(true);
                if (n % 190 == 0) items.append(QJsonObject {{"id", "li9"}});
                // A map with such a key is no array holding it.
                const QJsonValue field
                    = n % 233 == 0 ? QJsonValue(QJsonObject {{"li7", 1}}) : QJsonValue(items);
                const QString path = QStringLiteral("SHIPPING/t%1/Shipping/s%2").arg(n % 3 ? 1 : 2).arg(n);
                docs.append({path, {{"bindLineItems", field}}});
                batch.set(db->document(path), docs.last().second);
            }
            QVERIFY(batch.commit());
            Admin admin(m_cluster->connectionString(databaseOf(uri)));
            QCOMPARE(admin.scalar("ANALYZE docdb_documents"), QString());
        }
        auto db = openDatabase(uri);
        QVERIFY(db);
        const Query query
            = db->collection("SHIPPING/t1/Shipping").where("bindLineItems", FilterOp(op), value);
        auto result = query.get();
        QVERIFY2(result, qPrintable(result ? QString() : result.error().message));
        QStringList actual, expected;
        for (const DocumentSnapshot &doc : result->documents())
            actual << doc.path();
        for (const auto &doc : runQueryInMemory(withImpliedOrder(query.spec()), docs))
            expected << doc.first;
        QCOMPARE(actual, expected);

        const postgres::Statement select = postgres::selectStatement(withImpliedOrder(query.spec()));
        Admin admin(m_cluster->connectionString(databaseOf(uri)));
        QCOMPARE(admin.scalar("SET enable_seqscan = off"), QString());
        const QString plan = admin.scalar("EXPLAIN (FORMAT JSON) " + select.sql, select.params);
        const QString index = QString::fromLatin1(postgres::declaredIndexName(
            QStringLiteral("Shipping"), {*FieldPath::fromDotted("bindLineItems")}, true));
        if (indexed) QVERIFY2(plan.contains(index), qPrintable(plan));
    }

    // The documents of a large collection that lack a field come from the field's declared index,
    // which holds them too, and answer as the in-memory reference does.
    void missingFieldFromItsIndex()
    {
        const QString uri = freshDatabase();
        QList<std::pair<QString, QJsonObject>> docs;
        {
            auto db = openDatabase(uri);
            QVERIFY(db);
            QVERIFY(db->applyIndexes({{"Order", {"fisycalMonth"}}}));
            WriteBatch batch = db->batch();
            for (int n = 0; n < 3000; ++n) {
                QJsonObject data {{"n", n}};
                if (n % 300 != 7) data.insert("fisycalMonth", n % 11 ? QStringLiteral("202401") : QString());
                const QString path = QStringLiteral("ORDER/t%1/Order/o%2").arg(n % 3 ? 1 : 2).arg(n);
                docs.append({path, data});
                batch.set(db->document(path), data);
            }
            QVERIFY(batch.commit());
            Admin admin(m_cluster->connectionString(databaseOf(uri)));
            QCOMPARE(admin.scalar("ANALYZE docdb_documents"), QString());
        }
        auto db = openDatabase(uri);
        QVERIFY(db);
        const Query query = db->collection("ORDER/t1/Order").whereMissing("fisycalMonth");
        auto result = query.get();
        QVERIFY2(result, qPrintable(result ? QString() : result.error().message));
        QStringList actual, expected;
        for (const DocumentSnapshot &doc : result->documents())
            actual << doc.path();
        for (const auto &doc : runQueryInMemory(withImpliedOrder(query.spec()), docs))
            expected << doc.first;
        QCOMPARE(actual.size(), 10);
        QCOMPARE(actual, expected);

        const postgres::Statement select = postgres::selectStatement(withImpliedOrder(query.spec()));
        Admin admin(m_cluster->connectionString(databaseOf(uri)));
        const QString plan = admin.scalar("EXPLAIN (FORMAT JSON) " + select.sql, select.params);
        const QString index = QString::fromLatin1(postgres::declaredIndexName(
            QStringLiteral("Order"), {*FieldPath::fromDotted("fisycalMonth")}, false));
        QVERIFY2(plan.contains(index), qPrintable(plan));
        QVERIFY2(!plan.contains(u"Seq Scan"), qPrintable(plan));
    }

    // The program's start builds its indexes with the window up: the call returns at once with
    // the build under way, queries answer meanwhile, and the progress says when all are there.
    void indexesBuildInTheBackground()
    {
        const QString uri = freshDatabase();
        auto db = openDatabase(uri);
        QVERIFY(db);
        WriteBatch batch = db->batch();
        for (int n = 0; n < 2000; ++n)
            batch.set(db->document(QStringLiteral("ORDER/t/Order/o%1").arg(n)),
                {{"status", n % 10 ? "completed" : "active"},
                    {"bindShipping", QJsonArray {QStringLiteral("s%1").arg(n)}}});
        QVERIFY(batch.commit());
        const QList<Database::IndexDefinition> declared {
            {"Order", {"status"}}, {"Order", {"bindShipping"}, true}};
        Admin admin(m_cluster->connectionString(databaseOf(uri)));
        const auto validIndexes = [&] {
            return admin.scalar(
                "SELECT count(*) FROM pg_index AS i JOIN pg_class AS c ON c.oid = i.indexrelid"
                " WHERE c.relname LIKE 'docdb_declared_%' AND i.indisvalid");
        };

        QSignalSpy progress(db.get(), &Database::indexBuildProgress);
        QSignalSpy failed(db.get(), &Database::indexBuildFailed);
        QVERIFY(db->applyIndexesInBackground(declared));
        QCOMPARE(progress.size(), 1);
        QCOMPARE(progress.at(0), (QList<QVariant> {0, 2}));
        auto meanwhile = db->collection("ORDER/t/Order").whereEqualTo("status", "active").get();
        QVERIFY(meanwhile);
        QCOMPARE(meanwhile->size(), 200);
        QTRY_VERIFY_WITH_TIMEOUT(
            !progress.isEmpty() && progress.last().at(0) == progress.last().at(1), 30000);
        QVERIFY(failed.isEmpty());
        QCOMPARE(progress.last(), (QList<QVariant> {2, 2}));
        QCOMPARE(validIndexes(), QStringLiteral("2"));
        auto found = db->collection("ORDER/t/Order").whereArrayContains("bindShipping", "s42").get();
        QVERIFY(found);
        QCOMPARE(found->size(), 1);

        // Nothing to build: nothing told. One no longer declared goes at once.
        progress.clear();
        QVERIFY(db->applyIndexesInBackground(declared));
        QVERIFY(db->applyIndexesInBackground({declared.constFirst()}));
        QCOMPARE(progress.size(), 0);
        QCOMPARE(validIndexes(), QStringLiteral("1"));

        // A build cut short leaves its index unusable; the next start builds it again.
        const QByteArray name = postgres::declaredIndexName(
            QStringLiteral("Order"), {*FieldPath::fromDotted("bindShipping")}, true);
        QCOMPARE(admin.scalar("CREATE INDEX " + name + " ON docdb_documents (path)"), QString());
        QCOMPARE(admin.scalar(
                     "UPDATE pg_index SET indisvalid = false WHERE indexrelid = '" + name + "'::regclass"),
            QString());
        QVERIFY(db->applyIndexesInBackground(declared));
        QCOMPARE(progress.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(progress.last().at(0) == progress.last().at(1), 30000);
        QCOMPARE(validIndexes(), QStringLiteral("2"));
        QVERIFY(admin.scalar("SELECT indexdef FROM pg_indexes WHERE indexname = '" + name + "'")
                    .contains(u"gin"));
    }

    void aFailedIndexBuildTriesAgain_data()
    {
        QTest::addColumn<int>("cutOff");
        QTest::newRow("the second try builds") << 1;
        QTest::newRow("every try fails") << 2;
    }

    // A build whose connection is lost tries again on a new one; when its last try fails too it
    // stops and says so once.
    void aFailedIndexBuildTriesAgain()
    {
        QFETCH(int, cutOff);
        const QString uri = freshDatabase();
        PostgresBackend::Options options = quickOptions();
        options.indexBuild.retries = 1;
        options.indexBuild.firstRetryDelayMs = 0;
        auto backend = PostgresBackend::open(uri, options);
        QVERIFY(backend);
        auto db = std::make_unique<Database>(std::move(*backend));
        QVERIFY(db->document("ORDER/t/Order/o1").set({{"status", "active"}}));
        const QList<Database::IndexDefinition> declared {{"Order", {"status"}}};
        Admin admin(m_cluster->connectionString(databaseOf(uri)));
        // Holding the copies' turn keeps each try waiting where its connection can be found.
        QCOMPARE(admin.scalar("SELECT pg_advisory_lock(5641308472)"), QString());

        QSignalSpy progress(db.get(), &Database::indexBuildProgress);
        QSignalSpy failed(db.get(), &Database::indexBuildFailed);
        QVERIFY(db->applyIndexesInBackground(declared));
        QStringList ended;
        for (int i = 0; i < cutOff; ++i) {
            QString waiting;
            QTRY_VERIFY_WITH_TIMEOUT(
                !(waiting = admin.scalar("SELECT pid FROM pg_stat_activity WHERE datname = current_database()"
                                         " AND wait_event_type = 'Lock' AND wait_event = 'advisory'"))
                        .isEmpty()
                    && !ended.contains(waiting),
                30000);
            QCOMPARE(admin.scalar("SELECT pg_terminate_backend($1::int)", {waiting.toUtf8()}),
                QStringLiteral("t"));
            ended.append(waiting);
        }
        QCOMPARE(admin.scalar("SELECT pg_advisory_unlock(5641308472)"), QStringLiteral("t"));
        QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty()
                || (!progress.isEmpty() && progress.constLast().at(0) == progress.constLast().at(1)),
            30000);

        const bool built = cutOff < 2;
        QCOMPARE(failed.size(), built ? 0 : 1);
        QCOMPARE(progress.constLast(), (QList<QVariant> {built ? 1 : 0, 1}));
        QCOMPARE(admin.scalar("SELECT count(*) FROM pg_index AS i JOIN pg_class AS c ON c.oid = i.indexrelid"
                              " WHERE c.relname LIKE 'docdb_declared_%' AND i.indisvalid"),
            built ? QStringLiteral("1") : QStringLiteral("0"));
    }

    void listenerSeesAnotherConnection()
    {
        const QString uri = freshDatabase();
        auto a = openDatabase(uri);
        auto b = openDatabase(uri);
        QVERIFY(a && b);
        QStringList seen;
        QList<Error> errors;
        QObject context;
        auto registration = a->collection("shared").orderBy("n").addSnapshotListener(
            &context, [&](const QuerySnapshot &snapshot, const Error &error) {
                if (error.code != ErrorCode::Ok) errors.append(error);
                for (const DocumentChange &change : snapshot.documentChanges())
                    seen << QStringLiteral("%1 %2").arg(int(change.type)).arg(change.document.id());
            });
        QTRY_VERIFY(registration.isActive());
        QVERIFY(b->document("shared/x").set({{"n", 1}}));
        QTRY_COMPARE(seen, QStringList {"0 x"});
        QVERIFY(b->batch()
                    .update(b->document("shared/x"), {{"n", 2}})
                    .set(b->document("shared/y"), {{"n", 0}})
                    .commit());
        // One call with both changes; their order within the call is the diff's business.
        QTRY_COMPARE(seen.size(), 3);
        QCOMPARE(QSet<QString>(seen.cbegin() + 1, seen.cend()), (QSet<QString> {"0 y", "1 x"}));
        QVERIFY(b->document("shared/y").remove());
        QTRY_COMPARE(seen.size(), 4);
        QCOMPARE(seen.last(), QStringLiteral("2 y"));
        QVERIFY(errors.isEmpty());
        registration.remove();
    }

    void ownCommitAnnouncesOnce()
    {
        const QString uri = freshDatabase();
        auto db = openDatabase(uri);
        auto other = openDatabase(uri);
        QVERIFY(db && other);
        QSignalSpy changed(db->backend(), &Backend::changed);
        QVERIFY(db->document("c/1").set({{"n", 1}}));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toStringList(), QStringList {"c/1"});
        // The server also hands the announcement to our own listening connection; it is not repeated.
        // Announcements come in the order of their commits, so once another connection's later
        // commit has arrived, so has our own.
        QVERIFY(other->document("c/2").set({{"n", 2}}));
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 30000);
        QCOMPARE(changed.at(1).first().toStringList(), QStringList {"c/2"});
    }

    void largeBatchReachesAnotherConnection()
    {
        // More paths than fit in one notification.
        const QString uri = freshDatabase();
        auto a = openDatabase(uri);
        auto b = openDatabase(uri);
        QVERIFY(a && b);
        QSignalSpy changed(a->backend(), &Backend::changed);
        WriteBatch batch = b->batch();
        QStringList paths;
        for (int i = 0; i < 400; ++i) {
            paths << QStringLiteral("ORDER/team-with-a-long-name/Order/order-%1/LineItems/item")
                         .arg(i, 4, 10, QChar(u'0'));
            batch.set(b->document(paths.last()), {{"i", i}});
        }
        QVERIFY(batch.commit());
        QStringList received;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QList<QVariant> &call : std::as_const(changed))
                    received += call.first().toStringList();
                changed.clear();
                return received.size() >= paths.size();
            }(),
            10000);
        received.sort();
        QCOMPARE(received, paths);
    }

    void concurrentWritesStayAtomic()
    {
        // Copies incrementing one counter at the same time, starting with a document none of them
        // has seen: every increment counts once.
        const QString uri = freshDatabase();
        QVERIFY(openDatabase(uri));
        QMutex mutex;
        QStringList errors;
        QList<QThread *> threads;
        constexpr int Threads = 4;
        constexpr int Rounds = 25;
        for (int t = 0; t < Threads; ++t) {
            threads.append(QThread::create([&] {
                auto backend = PostgresBackend::open(uri);
                if (!backend) {
                    QMutexLocker lock(&mutex);
                    errors.append(backend.error().message);
                    return;
                }
                Database db(std::move(*backend));
                for (int i = 0; i < Rounds; ++i) {
                    auto ok = db.batch()
                                  .set(db.document("c/counter"), {{"n", FieldValue::increment(1)}},
                                      SetOptions::merge())
                                  .set(db.document("c/other"), {{"n", FieldValue::increment(2)}},
                                      SetOptions::merge())
                                  .commit();
                    if (!ok) {
                        QMutexLocker lock(&mutex);
                        errors.append(ok.error().message);
                    }
                }
            }));
        }
        for (QThread *thread : threads)
            thread->start();
        for (QThread *thread : threads) {
            thread->wait();
            delete thread;
        }
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        auto db = openDatabase(uri);
        QCOMPARE(db->document("c/counter").get()->get("n"), QJsonValue(Threads * Rounds));
        QCOMPARE(db->document("c/other").get()->get("n"), QJsonValue(2 * Threads * Rounds));
    }

    void slowStatementHitsTheTimeout()
    {
        const QString uri = freshDatabase();
        PostgresBackend::Options options = quickOptions();
        options.statementTimeoutMs = 300;
        auto backend = PostgresBackend::open(uri, options);
        QVERIFY(backend);
        Database db(std::move(*backend));
        QVERIFY(db.document("c/1").set({{"n", 1}}));
        Admin admin(m_cluster->connectionString(databaseOf(uri)));
        admin.scalar("BEGIN");
        admin.scalar("LOCK TABLE docdb_documents IN ACCESS EXCLUSIVE MODE");
        auto blocked = db.document("c/1").get();
        admin.scalar("ROLLBACK");
        QVERIFY(!blocked);
        QCOMPARE(blocked.error().code, ErrorCode::DeadlineExceeded);
        QVERIFY(db.document("c/1").get());
    }

    // Last: it stops the shared test server.
    void serverRestart()
    {
        const QString uri = freshDatabase();
        auto a = openDatabase(uri);
        QVERIFY(a);
        PostgresBackend *backendA = postgresOf(*a);
        QStringList ids;
        QList<Error> errors;
        QObject context;
        auto registration = a->collection("r").addSnapshotListener(
            &context, [&](const QuerySnapshot &snapshot, const Error &error) {
                if (error.code != ErrorCode::Ok) errors.append(error);
                ids.clear();
                for (const DocumentSnapshot &doc : snapshot.documents())
                    ids << doc.id();
            });
        QVERIFY(a->document("r/1").set({{"n", 1}}));
        QTRY_COMPARE(ids, QStringList {"1"});

        m_admin.reset();
        QString error;
        QVERIFY2(m_cluster->stop(&error), qPrintable(error));
        // Reads answer from what the copy saw; writes wait for the server.
        auto whileDown = a->collection("r").get();
        QVERIFY2(whileDown, qPrintable(whileDown ? QString() : whileDown.error().message));
        QVERIFY(whileDown->isFromCache());
        QCOMPARE(whileDown->size(), 1);
        QVERIFY(!backendA->isOnline());
        QVERIFY(a->document("r/x").set({{"n", 0}}));
        QTRY_COMPARE(ids, (QStringList {"1", "x"}));

        QVERIFY2(m_cluster->restart(&error), qPrintable(error));
        {
            // Another copy writes while the first may still be reconnecting.
            auto b = openDatabase(uri);
            QVERIFY(b);
            QVERIFY(b->document("r/2").set({{"n", 2}}));
        }
        QTRY_COMPARE_WITH_TIMEOUT(ids, (QStringList {"1", "2", "x"}), 20000);
        QVERIFY(backendA->isOnline());
        QVERIFY(registration.isActive());
        QVERIFY(errors.isEmpty());
        auto afterwards = a->collection("r").get();
        QVERIFY2(afterwards, qPrintable(afterwards ? QString() : afterwards.error().message));
        QCOMPARE(afterwards->size(), 3);
        QVERIFY(!afterwards->isFromCache());
    }

    void cleanupTestCase()
    {
        m_admin.reset();
        m_cluster.reset();
    }
};

VEMOR_TEST_GUILESS_MAIN(TestDocdbPostgres)

} // namespace tst_docdb_postgres

#include "tst_docdb_postgres.moc"
