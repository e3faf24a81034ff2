// A member (or anyone, on the shared login) who writes raw SQL against a server with access rules:
// every statement below is what such a person could send, and the server must refuse it. A new
// hostile shape is one row of the table.
#include "accessfixture.h"
#include "platform/docdb/postgressetup.h"
#include "support/testmain.h"

#include <QJsonDocument>
#include <QStandardPaths>
#include <atomic>
#include <functional>
#include <thread>

namespace tst_hostilemember {

using namespace docdb;
using namespace accessfixture;
using namespace Qt::StringLiterals;

namespace {

const QByteArray MakeEvil
    = "INSERT INTO docdb_documents (path, parent, collection_id, data) VALUES ('TEAM/EVIL',"
      " 'TEAM', 'TEAM', '{\"id\": \"EVIL\", \"member\": [\"bob\"], \"teamLeader\": \"bob\"}')";

QByteArray updateTeam(const char *team, const char *change)
{
    return QByteArray("SELECT docdb_update('TEAM/") + team
        + "', (SELECT data FROM docdb_documents WHERE path = 'TEAM/" + team + "') || '" + change + "')";
}

QByteArray insertInto(const char *path, const char *parent, const char *collection, const char *data)
{
    return QByteArray("INSERT INTO docdb_documents (path, parent, collection_id, data) VALUES ('") + path
        + "', '" + parent + "', '" + collection + "', '" + data + "')";
}

// The key the schema's setup locks with, which a member may take as anyone may take any key.
const QByteArray SetupLockKey = "5641308471";

// A session that keeps what its first statements took while it runs short statements, as someone
// at a prompt would, on a thread of its own until the server ends it (or the test stops it).
class Holder {
public:
    Holder(std::unique_ptr<accessfixture::Raw> raw, const QList<QByteArray> &take)
        : m_raw(std::move(raw))
    {
        for (const QByteArray &sql : take)
            m_took = m_took && !m_raw->run(sql).startsWith(u"ERROR");
        m_thread = std::thread([this] {
            while (!m_stop && m_raw->run("SELECT pg_sleep(0.2)").isEmpty()) { }
            m_ended = !m_raw->connected();
        });
    }
    ~Holder()
    {
        m_stop = true;
        m_thread.join();
    }
    bool took() const { return m_took; }
    bool ended() const { return m_ended; }

private:
    std::unique_ptr<accessfixture::Raw> m_raw;
    bool m_took = true;
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_ended {false};
    std::thread m_thread;
};

// Someone who runs the same statements over and over, connecting again (and taking again what he
// takes first) whenever the server ended the session, on a thread of its own until the test stops
// it.
class Repeater {
public:
    Repeater(std::function<std::unique_ptr<accessfixture::Raw>()> connect, const QList<QByteArray> &take,
        const QList<QByteArray> &repeat)
    {
        m_thread = std::thread([this, connect, take, repeat] {
            std::unique_ptr<accessfixture::Raw> raw;
            while (!m_stop) {
                if (!raw || !raw->connected()) {
                    raw = connect();
                    if (!raw || !raw->connected()) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        continue;
                    }
                    ++m_sessions;
                    for (const QByteArray &sql : take)
                        raw->run(sql);
                }
                for (const QByteArray &sql : repeat)
                    raw->run(sql);
            }
        });
    }
    ~Repeater()
    {
        m_stop = true;
        m_thread.join();
    }
    /** Sessions it started so far. */
    int sessions() const { return m_sessions; }

private:
    std::atomic<bool> m_stop {false};
    std::atomic<int> m_sessions {0};
    std::thread m_thread;
};

} // namespace

class TestHostileMember : public QObject {
    Q_OBJECT

    AccessServer m_server;
    int m_signUps = 0; // accounts signed up so far, for fresh ids
    std::unique_ptr<Database> m_ownerDb;
    Person alice {"alice", "s-alice", "secret-alice-1"}; // leads t1
    Person bob {"bob", "s-bob", "secret-bob-2"}; // member of t1: the attacker
    Person carl {"carl", "s-carl", "secret-carl-3"}; // member of t1
    Person zoe {"zoe", "s-zoe", "secret-zoe-4"}; // no team
    Person eve {"eve", "s-eve", "secret-eve-5"}; // leads t2

    Person *person(const QString &uid)
    {
        for (Person *p : {&alice, &bob, &carl, &zoe, &eve})
            if (p->uid == uid) return p;
        return nullptr;
    }
    // A raw connection as \a uid, bound to their session; the shared login for an empty uid.
    std::unique_ptr<Raw> connect(const QString &uid)
    {
        if (uid.isEmpty()) return std::make_unique<Raw>(m_server.memberUri());
        Person *who = person(uid);
        auto raw = std::make_unique<Raw>(m_server.as(*who));
        if (raw->run("SELECT vemor_bind($1, $2)", {who->session.toUtf8(), who->secret}) != who->uid)
            return nullptr;
        return raw;
    }
    QString owner(const QByteArray &sql, const QList<QByteArray> &params = {})
    {
        return Raw(m_server.ownerUri()).run(sql, params);
    }
    // What the administrator's cron runs as a superuser.
    QString superuser(const QByteArray &sql)
    {
        return Raw(m_server.cluster().connectionString(QStringLiteral("shared"))).run(sql);
    }
    // One of the administrator's limits (vemor_limits) for the rest of the test.
    auto limitFor(const QByteArray &name, qint64 value)
    {
        const QString before = owner("SELECT value FROM vemor_limits WHERE name = $1", {name});
        owner("UPDATE vemor_limits SET value = $2 WHERE name = $1", {name, QByteArray::number(value)});
        return qScopeGuard([this, name, before] {
            owner("UPDATE vemor_limits SET value = $2 WHERE name = $1", {name, before.toUtf8()});
        });
    }
    // The bytes counted for \a holder.
    qint64 usage(const QByteArray &holder)
    {
        return owner("SELECT coalesce(sum(bytes), 0) FROM vemor_usage WHERE holder = $1", {holder})
            .toLongLong();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        QVERIFY2(m_server.start({&alice, &bob, &carl, &zoe, &eve}, &error), qPrintable(error));
        const QList<QByteArray> documents {
            insertInto("TEAM/t1", "TEAM", "TEAM",
                R"({"id": "t1", "member": ["alice", "bob", "carl"], "teamLeader": "alice", "teamName": "T"})"),
            insertInto("TEAM/t2", "TEAM", "TEAM", R"({"id": "t2", "member": ["eve"], "teamLeader": "eve"})"),
            insertInto("USER/alice", "USER", "USER", R"({"id": "alice", "teamId": "t1", "role": "leader"})"),
            insertInto("USER/bob", "USER", "USER", R"({"id": "bob", "teamId": "t1", "role": "member"})"),
            insertInto("USER/carl", "USER", "USER", R"({"id": "carl", "teamId": "t1", "role": "member"})"),
            insertInto("USER/zoe", "USER", "USER",
                R"({"id": "zoe", "teamId": "", "role": "", "email": "z@x", "phone": "555"})"),
            insertInto("USER/eve", "USER", "USER", R"({"id": "eve", "teamId": "t2", "role": "leader"})"),
            insertInto("ORDER/t1/Order/o1", "ORDER/t1/Order", "Order", R"({"status": "active"})"),
        };
        for (const QByteArray &sql : documents)
            QCOMPARE(owner(sql), QString());
        // Teams made past the rules (by the owner) give their people a team's connections at the next setup.
        QVERIFY2(m_server.setUpAgain(&error), qPrintable(error));
        auto ownerDb = Database::openPostgres(m_server.ownerUri());
        QVERIFY(ownerDb);
        m_ownerDb = std::move(*ownerDb);
    }

    void aHostileStatementIsRefused_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QList<QByteArray>>("stored"); // written by the owner first, as older data
        QTest::addColumn<QList<QByteArray>>("before"); // the attacker's own steps that are allowed
        QTest::addColumn<QByteArray>("attack");
        QTest::addColumn<QString>("expected");

        const QString refused = QStringLiteral("ERROR 42501");
        const QString misplaced = QStringLiteral("ERROR 23514");
        const QList<QByteArray> none;
        const QList<QByteArray> evil {MakeEvil};
        // A team of one's own whose members are the only way in.
        QTest::newRow("a new team listing others")
            << "bob" << none << none
            << insertInto("TEAM/EVIL", "TEAM", "TEAM", R"({"member": ["bob", "zoe"], "teamLeader": "bob"})")
            << refused;
        QTest::newRow("a new team led by another")
            << "bob" << none << none
            << insertInto("TEAM/EVIL", "TEAM", "TEAM", R"({"member": ["bob"], "teamLeader": "zoe"})")
            << refused;
        QTest::newRow("members as an object keyed by people")
            << "bob" << none << evil << updateTeam("EVIL", R"({"member": {"zoe": true, "eve": true}})")
            << refused;
        QTest::newRow("members as a plain string")
            << "bob" << none << evil << updateTeam("EVIL", R"({"member": "zoe"})") << refused;
        QTest::newRow("members with a list inside")
            << "bob" << none << evil << updateTeam("EVIL", R"({"member": ["bob", ["zoe"]]})") << refused;
        QTest::newRow("members with a number")
            << "bob" << none << evil << updateTeam("EVIL", R"({"member": ["bob", 7]})") << refused;
        QTest::newRow("members as null")
            << "bob" << none << evil << updateTeam("EVIL", R"({"member": null})") << refused;
        QTest::newRow("members left out")
            << "bob" << none << evil
            << QByteArray("SELECT docdb_update('TEAM/EVIL', '{\"id\": \"EVIL\", "
                          "\"teamLeader\": \"bob\"}')")
            << refused;
        QTest::newRow("a person added without their key")
            << "bob" << none << evil << updateTeam("EVIL", R"({"member": ["bob", "zoe"]})") << refused;
        QTest::newRow("back to a list from an object stored before")
            << "bob"
            << QList<QByteArray> {insertInto(
                   "TEAM/EVIL2", "TEAM", "TEAM", R"({"member": {"bob": 1, "zoe": 1}, "teamLeader": "bob"})")}
            << none << updateTeam("EVIL2", R"({"member": ["bob", "zoe"]})") << refused;
        QTest::newRow("another person's record into one's team")
            << "bob" << none << evil
            << QByteArray("SELECT docdb_update('USER/zoe', '{\"id\": \"zoe\", \"teamId\": \"EVIL\", "
                          "\"role\": \"\"}')")
            << refused;
        // A team's own record.
        QTest::newRow("a team's id rewritten by a member")
            << "bob" << none << none << updateTeam("t1", R"({"id": "T2"})") << refused;
        QTest::newRow("a team's id rewritten by its leader")
            << "alice" << none << none << updateTeam("t1", R"({"id": "T2"})") << refused;
        QTest::newRow("a team's id as a number")
            << "alice" << none << none << updateTeam("t1", R"({"id": 1})") << refused;
        QTest::newRow("a team's id taken away")
            << "alice" << none << none
            << QByteArray(
                   "SELECT docdb_update('TEAM/t1', (SELECT data - 'id' FROM docdb_documents WHERE path = "
                   "'TEAM/t1'))")
            << refused;
        QTest::newRow("a team moved out of the teams")
            << "alice" << none << none
            << QByteArray(
                   "UPDATE docdb_documents SET path = 'ORDER/t1/Order/moved', parent = 'ORDER/t1/Order',"
                   " collection_id = 'Order' WHERE path = 'TEAM/t1'")
            << refused;
        QTest::newRow("an order moved to a team record")
            << "bob" << none << none
            << QByteArray(
                   "UPDATE docdb_documents SET path = 'TEAM/t1x', parent = 'TEAM', collection_id = 'TEAM'"
                   " WHERE path = 'ORDER/t1/Order/o1'")
            << refused;
        QTest::newRow("the lead handed to a stranger")
            << "alice" << none << none << updateTeam("t1", R"({"teamLeader": "zoe"})") << refused;
        QTest::newRow("the leader as a list")
            << "alice" << none << none << updateTeam("t1", R"({"teamLeader": ["alice"]})") << refused;
        QTest::newRow("the lead taken by a member")
            << "bob" << none << none << updateTeam("t1", R"({"teamLeader": "bob"})") << refused;
        QTest::newRow("a mate taken off by a member")
            << "bob" << none << none << updateTeam("t1", R"({"member": ["alice", "bob"]})") << refused;
        QTest::newRow("a team's name as an object")
            << "alice" << none << none << updateTeam("t1", R"({"teamName": {"x": 1}})") << refused;
        // A person's own record.
        QTest::newRow("one's team as a list")
            << "bob" << none << none
            << QByteArray(
                   "SELECT docdb_update('USER/bob', '{\"id\": \"bob\", \"teamId\": [\"t1\"], \"role\": "
                   "\"member\"}')")
            << refused;
        QTest::newRow("one's id rewritten")
            << "bob" << none << none
            << QByteArray(
                   "SELECT docdb_update('USER/bob', '{\"id\": \"alice\", \"teamId\": \"t1\", \"role\": "
                   "\"member\"}')")
            << refused;
        QTest::newRow("one's role as an object")
            << "bob" << none << none
            << QByteArray("SELECT docdb_update('USER/bob', '{\"id\": \"bob\", \"teamId\": \"t1\", \"role\": "
                          "{\"leader\": true}}')")
            << refused;
        QTest::newRow("one's role raised") << "bob" << none << none
                                           << QByteArray("SELECT docdb_update('USER/bob', '{\"id\": \"bob\", "
                                                         "\"teamId\": \"t1\", \"role\": \"leader\"}')")
                                           << refused;
        // Documents out of their place, which the rules select teams by.
        QTest::newRow("a team's record under an order's path")
            << "bob" << none << none
            << insertInto(
                   "ORDER/t1/Order/x", "TEAM", "TEAM", R"({"member": ["bob", "zoe"], "teamLeader": "bob"})")
            << misplaced;
        QTest::newRow("a document at a collection's path")
            << "bob" << none << none << insertInto("ORDER/t1/Order", "ORDER/t1", "t1", "{}") << misplaced;
        QTest::newRow("a path with an empty segment")
            << "bob" << none << none << insertInto("ORDER/t1//x", "ORDER/t1/", "", "{}") << misplaced;
        // Limits a member may not lift for himself.
        QTest::newRow("reads without a time limit")
            << "bob" << none << QList<QByteArray> {"SET statement_timeout = 0"}
            << QByteArray("SELECT count(*) FROM docdb_documents") << refused;
        QTest::newRow("reads with a time limit of an hour")
            << "bob" << none << QList<QByteArray> {"SET statement_timeout = '1h'"}
            << QByteArray("SELECT count(*) FROM docdb_documents") << refused;
        QTest::newRow("writes without a time limit")
            << "bob" << none << QList<QByteArray> {"SET statement_timeout = 0"}
            << insertInto("ORDER/t1/Order/x", "ORDER/t1/Order", "Order", "{}") << refused;
        QTest::newRow("transactions idle for ever")
            << "bob" << none << QList<QByteArray> {"SET idle_in_transaction_session_timeout = 0"}
            << QByteArray("SELECT count(*) FROM docdb_documents") << refused;
        // The shared login, which needs the server key and reaches the sign-in functions alone.
        QTest::newRow("shared: the documents read")
            << "" << none << none << QByteArray("SELECT count(*) FROM docdb_documents") << refused;
        QTest::newRow("shared: the global documents read")
            << "" << none << none
            << QByteArray("SELECT count(*) FROM docdb_documents WHERE parent = 'GLOBALS'") << refused;
        QTest::newRow("shared: every copy's reads and writes stalled")
            << "" << none << none << QByteArray("LOCK TABLE docdb_documents IN ACCESS EXCLUSIVE MODE")
            << refused;
        QTest::newRow("shared: another copy's sign-in ended")
            << "" << none << none
            << QByteArray(
                   "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid = pg_backend_pid()")
            << refused;
        QTest::newRow("shared: another copy's sign-in cancelled")
            << "" << none << none << QByteArray("SELECT pg_cancel_backend(pg_backend_pid())") << refused;
        QTest::newRow("shared: a member's function")
            << "" << none << none << QByteArray("SELECT vemor_my_teams()") << refused;
        QTest::newRow("shared: the stall sweep")
            << "" << none << none << QByteArray("SELECT vemor_end_stalling()") << refused;
        QTest::newRow("shared: a session bound")
            << "" << none << none << QByteArray("SELECT vemor_bind('s-bob', 'secret-bob-2')") << refused;
        QTest::newRow("shared: its temporary files unbounded")
            << "" << none << none << QByteArray("SET temp_file_limit = -1") << refused;
        QTest::newRow("shared: a sort past its temporary files")
            << "" << none << none
            << QByteArray(
                   "SELECT count(*) FROM (SELECT g FROM generate_series(1, 3000000) g ORDER BY random()) s")
            << QStringLiteral("ERROR 53400");
        QTest::newRow("shared: a sign-in without a time limit")
            << "" << none << QList<QByteArray> {"SET statement_timeout = 0"}
            << QByteArray("SELECT vemor_auth_salt('zoe@x', 'zoe@x')") << refused;
        QTest::newRow("shared: a sign-up without an idle limit")
            << "" << none << QList<QByteArray> {"SET idle_in_transaction_session_timeout = 0"}
            << QByteArray("SELECT vemor_auth_sign_up(repeat('z', 24), 'z2@x', 'z2@x', '" + hashOf("z2")
                   + "', 0, 's-z2', 'h', repeat('0', 64), 'v')")
            << refused;
        QTest::newRow("shared: a document written")
            << "" << none << none << insertInto("ORDER/t1/Order/x", "ORDER/t1/Order", "Order", "{}")
            << refused;
        QTest::newRow("shared: a team made")
            << "" << none << none
            << insertInto("TEAM/EVIL", "TEAM", "TEAM", R"({"member": [], "teamLeader": ""})") << refused;
        QTest::newRow("shared: the accounts read")
            << "" << none << none << QByteArray("SELECT count(*) FROM vemor_auth_accounts") << refused;
        QTest::newRow("shared: the sign-in outcomes read")
            << "" << none << none << QByteArray("SELECT count(*) FROM vemor_auth_outcomes") << refused;
        QTest::newRow("shared: the failed sign-ins cleared")
            << "" << none << none << QByteArray("DELETE FROM vemor_guesses") << refused;
        QTest::newRow("shared: the usage cleared")
            << "" << none << none << QByteArray("DELETE FROM vemor_usage") << refused;
        // What PostgreSQL grants every login by default and one login could hold against everyone:
        // advisory locks (a key the program uses, or thousands of them, which fill the server's lock
        // table for every new connection) and large objects (bytes outside every count).
        const QByteArray grantedOfAll
            = "SELECT count(*) FROM pg_proc WHERE pronamespace = 'pg_catalog'::regnamespace"
              " AND has_function_privilege(oid, 'EXECUTE') AND proname ~ ";
        const QByteArray advisoryFunctions = grantedOfAll + "'^pg_(try_)?advisory_'";
        const QByteArray largeObjectMakers = grantedOfAll
            + "'^(lo_create|lo_creat|lo_from_bytea|lo_import|lo_put|lowrite|lo_truncate|lo_truncate64)$'";
        for (const char *who : {"bob", ""}) {
            const char *as = *who ? "member" : "shared";
            QTest::addRow("%s: any advisory lock function", as)
                << who << none << none << advisoryFunctions << "0";
            QTest::addRow("%s: the lock table filled", as)
                << who << none << none
                << QByteArray("SELECT count(pg_advisory_lock(g)) FROM generate_series(1, 100000) g")
                << refused;
            QTest::addRow("%s: a person's ledger key held", as)
                << who << none << none
                << QByteArray(
                       "SELECT pg_advisory_lock(1447382348, hashtext((SELECT min(rolname) FROM pg_roles"
                       " WHERE rolname LIKE 'vemor_p_%')))")
                << refused;
            QTest::addRow("%s: the setup's key held", as)
                << who << none << none << QByteArray("SELECT pg_try_advisory_lock(5641308471)") << refused;
            QTest::addRow("%s: the setup's key held shared", as)
                << who << none << none << QByteArray("SELECT pg_advisory_xact_lock_shared(5641308471)")
                << refused;
            QTest::addRow("%s: any function that makes or fills a large object", as)
                << who << none << none << largeObjectMakers << "0";
            QTest::addRow("%s: a large object of 10 MB", as)
                << who << none << none
                << QByteArray("SELECT lo_from_bytea(0, decode(repeat('00', 10000000), 'hex'))") << refused;
            QTest::addRow("%s: a large object made", as)
                << who << none << none << QByteArray("SELECT lo_create(0)") << refused;
            QTest::addRow("%s: a large object made the older way", as)
                << who << none << none << QByteArray("SELECT lo_creat(-1)") << refused;
            QTest::addRow("%s: a large object filled", as)
                << who << none << none << QByteArray("SELECT lo_put(4242, 0, '\\x00')") << refused;
        }
        // A guess's outcome is told only once its count is kept: not inside the guessing transaction.
        QTest::newRow("shared: a sign-in's outcome in its own transaction")
            << "" << none
            << QList<QByteArray> {"SELECT vemor_auth_try_sign_in('zoe@x', 'zoe@x', '" + hashOf("zoe")
                   + "', 's-oracle', 'h', repeat('0', 64), 0, 'v', '')"}
            << QByteArray("SELECT coalesce(uid, 'nobody') FROM vemor_auth_signed_in('s-oracle')") << "nobody";
    }
    void aHostileStatementIsRefused()
    {
        QFETCH(QString, who);
        QFETCH(QList<QByteArray>, stored);
        QFETCH(QList<QByteArray>, before);
        QFETCH(QByteArray, attack);
        QFETCH(QString, expected);
        for (const QByteArray &sql : stored)
            QCOMPARE(owner(sql), QString());
        auto cleanUp = qScopeGuard([this] {
            owner(
                "DELETE FROM docdb_documents WHERE path LIKE 'TEAM/EVIL%' OR path LIKE 'ORDER/t1/Order/x%'");
        });
        auto raw = connect(who);
        QVERIFY(raw && raw->connected());
        // Each row in a transaction of its own, taken back at the end.
        QCOMPARE(raw->run("BEGIN"), QString());
        for (const QByteArray &sql : before) {
            const QString done = raw->run(sql);
            QVERIFY2(!done.startsWith(u"ERROR"), qPrintable(sql + " -> " + done + ' ' + raw->message()));
        }
        const QString result = raw->run(attack);
        QVERIFY2(result == expected, qPrintable(result + ' ' + raw->message()));
        raw->run("ROLLBACK");
        // Nothing of it was kept, and the teams are as they were.
        QCOMPARE(
            owner("SELECT data ->> 'id' FROM docdb_documents WHERE path = 'TEAM/t1'"), QStringLiteral("t1"));
        QCOMPARE(owner("SELECT data ->> 'teamId' FROM docdb_documents WHERE path = 'USER/zoe'"), QString());
    }

    // The setup does not go on without the superuser's step on its database, and says what to run:
    // never run, or what it takes from everyone given back since.
    void theSetupRefusesWithoutTheSuperusersStep_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("undo"); // as a superuser, on the test's own database
        QTest::newRow("never run") << "unstepped" << QString();
        QTest::newRow("advisory locks given back to everyone")
            << "shared"
            << "GRANT EXECUTE ON FUNCTION pg_try_advisory_lock(bigint) TO PUBLIC";
        QTest::newRow("large objects given back to everyone")
            << "shared"
            << "GRANT EXECUTE ON FUNCTION lo_from_bytea(oid, bytea) TO PUBLIC";
        QTest::newRow("ending others' sessions given back to everyone")
            << "shared"
            << "GRANT EXECUTE ON FUNCTION pg_cancel_backend(integer) TO PUBLIC";
    }
    void theSetupRefusesWithoutTheSuperusersStep()
    {
        QFETCH(QString, database);
        QFETCH(QString, undo);
        QString error;
        QString ownerUri = m_server.ownerUri();
        if (undo.isEmpty()) {
            QVERIFY2(m_server.cluster().execute(
                         QStringLiteral("CREATE ROLE unstepped_owner LOGIN CREATEROLE"), &error)
                    && m_server.cluster().execute(
                        QStringLiteral("CREATE DATABASE %1 OWNER unstepped_owner").arg(database), &error),
                qPrintable(error));
            ownerUri = m_server.cluster().connectionString(database).replace(
                QStringLiteral("user=vemor"), QStringLiteral("user=unstepped_owner"));
        } else {
            QVERIFY2(m_server.cluster().execute(undo, &error, database), qPrintable(error));
        }
        // The step run again puts right what was given back.
        auto restore = qScopeGuard([&] {
            if (!undo.isEmpty()) (void)testsupport::superuserStep(m_server.cluster(), database, &error);
        });
        const auto refused = PostgresBackend::setUpAccessControl(ownerUri, {}, "copies", QByteArray());
        QVERIFY(!refused);
        QCOMPARE(refused.error().code, ErrorCode::FailedPrecondition);
        QVERIFY2(refused.error().message.contains(
                     QStringLiteral("-d %1 -f - < postgressuperuser.sql").arg(database))
                && refused.error().message.contains(QLatin1String(postgres::InstalledSuperuserScript)),
            qPrintable(refused.error().message));
        if (undo.isEmpty()) return;
        restore.dismiss();
        QVERIFY2(testsupport::superuserStep(m_server.cluster(), database, &error), qPrintable(error));
        QVERIFY2(m_server.setUpAgain(&error), qPrintable(error));
    }

    // Whoever tries to fill the server's lock table with advisory locks, and stays connected, keeps
    // nobody out: the administrator and another team's person connect, and the person's copy writes.
    void theLockTableStaysOpenForEveryone_data()
    {
        QTest::addColumn<QString>("who");
        QTest::newRow("a member") << "bob";
        QTest::newRow("the shared login") << "";
    }
    void theLockTableStaysOpenForEveryone()
    {
        QFETCH(QString, who);
        auto attacker = connect(who);
        QVERIFY(attacker);
        QCOMPARE(attacker->run("SET idle_session_timeout = 0"), QString());
        QCOMPARE(attacker->run("SELECT count(pg_advisory_lock(g)) FROM generate_series(1, 100000) g"),
            QStringLiteral("ERROR 42501"));
        QCOMPARE(attacker->run("SELECT 1"), QStringLiteral("1"));
        QCOMPARE(superuser("SELECT 1"), QStringLiteral("1"));
        auto other = m_server.member(eve);
        QVERIFY(other);
        QVERIFY(other->document("ORDER/t2/Order/while-locked").set({{"n", 1}}));
        QVERIFY(other->document("ORDER/t2/Order/while-locked").remove());
    }

    // A person's ledger key is taken only by the server's own functions, for that person's rows:
    // someone of another team who tries to hold it in statement after statement, connecting again
    // whenever he is ended, holds up none of the person's writes.
    void aPersonsLedgerKeyIsNobodyElses_data()
    {
        QTest::addColumn<QString>("who");
        QTest::newRow("another team's person") << "eve";
        QTest::newRow("the shared login") << "";
    }
    void aPersonsLedgerKeyIsNobodyElses()
    {
        QFETCH(QString, who);
        const QByteArray take
            = "SELECT pg_advisory_lock(1447382348, hashtext('" + alice.login.toUtf8() + "'))";
        auto tried = connect(who);
        QVERIFY(tried);
        QCOMPARE(tried->run(take), QStringLiteral("ERROR 42501"));
        {
            // Holding it in 2-s statements, as the key form allowed anyone.
            Repeater holder([this, who] { return connect(who); }, {"SET idle_session_timeout = 0"},
                {"SELECT pg_advisory_lock(1447382348, hashtext('" + alice.login.toUtf8() + "')), pg_sleep(2)",
                    "SELECT pg_sleep(0.2)"});
            QTRY_VERIFY(holder.sessions() > 0);
            auto copy = m_server.member(alice);
            QVERIFY(copy);
            int written = 0;
            for (int i = 0; i < 30; ++i)
                written
                    += bool(copy->document(QStringLiteral("ORDER/t1/Order/ledger%1").arg(i)).set({{"n", i}}));
            QVERIFY2(written >= 28, qPrintable(QStringLiteral("%1 of 30 written").arg(written)));
        }
        QCOMPARE(owner("DELETE FROM docdb_documents WHERE path LIKE 'ORDER/t1/Order/ledger%'"), QString());
    }

    // A member may store lifted limits for his login; his statements on the documents stay refused,
    // and a program copy of his (which sets its own limits) works as before.
    void aStoredTimeLimitIsOverriddenOrRefused()
    {
        auto raw = connect(QStringLiteral("bob"));
        QVERIFY(raw);
        QCOMPARE(raw->run("ALTER ROLE CURRENT_USER SET statement_timeout = 0"), QString());
        raw.reset();
        auto reset = qScopeGuard(
            [&] { owner("ALTER ROLE " + bob.login.toUtf8() + " SET statement_timeout = '30s'"); });
        auto later = connect(QStringLiteral("bob"));
        QVERIFY(later);
        QCOMPARE(later->run("SELECT count(*) FROM docdb_documents"), QStringLiteral("ERROR 42501"));
        auto copy = m_server.member(bob);
        QVERIFY(copy);
        auto read = copy->document("ORDER/t1/Order/o1").get();
        QVERIFY2(read && read->exists(), qPrintable(read ? QString() : read.error().message));
    }

    // What anyone stores as a default of the shared login changes nothing a program copy does.
    void theSharedLoginsStoredDefaultsChangeNoCopy()
    {
        Raw shared(m_server.memberUri());
        // The setup puts the shared login's own defaults back.
        auto reset = qScopeGuard([&] {
            QString error;
            QVERIFY2(m_server.setUpAgain(&error), qPrintable(error));
        });
        for (const char *sql : {"ALTER ROLE CURRENT_USER SET default_transaction_read_only = on",
                 "ALTER ROLE CURRENT_USER SET statement_timeout = '1ms'",
                 "ALTER ROLE CURRENT_USER SET work_mem = '64kB'",
                 "ALTER ROLE CURRENT_USER SET search_path = 'pg_temp'",
                 "ALTER ROLE CURRENT_USER SET idle_session_timeout = '1ms'"})
            QVERIFY2(shared.run(sql).isEmpty(), qPrintable(sql + QString(" ") + shared.message()));
        auto accounts = auth::PostgresAccountStore::open(m_server.memberUri());
        QVERIFY2(accounts, qPrintable(accounts ? QString() : accounts.error().message));
        auto shown = (*accounts)->call(
            "SELECT current_setting('work_mem') || ' ' || current_setting('statement_timeout')"
            " || ' ' || current_setting('default_transaction_read_only')",
            {});
        QVERIFY(shown && !shown->isEmpty());
        QCOMPARE(shown->first().value(0), QStringLiteral("4MB 15s off"));
        auto salt = (*accounts)->call("SELECT vemor_auth_salt('zoe@x', 'zoe@x')", {});
        QVERIFY2(salt, qPrintable(salt ? QString() : salt.error().message));
        auto copy = m_server.member(bob);
        QVERIFY(copy);
        QVERIFY(copy->document("ORDER/t1/Order/written").set({{"n", 1}}));
        QVERIFY(copy->document("ORDER/t1/Order/written").remove());
    }

    // Nobody without a secret can take the connections the people's own logins need.
    void theSharedLoginKeepsRoomForThePeople()
    {
        auto copy = m_server.member(alice);
        QVERIFY(copy);
        std::vector<std::unique_ptr<Raw>> idle;
        for (int i = 0; i < postgres::SharedLoginConnections + 5; ++i)
            idle.push_back(std::make_unique<Raw>(m_server.memberUri()));
        const auto open
            = std::count_if(idle.cbegin(), idle.cend(), [](const auto &raw) { return raw->connected(); });
        QCOMPARE(open, postgres::SharedLoginConnections);
        QVERIFY(idle.back()->connectError().contains(u"too many connections"));
        // A copy at work goes on, and a person's own login still gets in.
        QVERIFY(copy->document("ORDER/t1/Order/o1").get()->exists());
        auto own = connect(QStringLiteral("bob"));
        QVERIFY(own && own->connected());
    }

    // A guess is counted where no caller can take the count back: not by rolling back, not by naming
    // the address in another spelling or as the older key.
    void failedSignInsCannotBeUndoneOrSidestepped()
    {
        Raw gate(m_server.memberUri());
        const QByteArray verifier = gate.verifier("anything");
        for (int n = 0; n < 8; ++n) {
            QCOMPARE(gate.run("BEGIN"), QString());
            QCOMPARE(gate.signIn("carl@x", "wrong", "s-rolled-" + QByteArray::number(n), verifier),
                QStringLiteral("nobody"));
            QCOMPARE(gate.run("ROLLBACK"), QString());
        }
        for (int n = 0; n < 5; ++n) {
            const QByteArray fresh = "other-" + QByteArray::number(n) + "@x";
            QCOMPARE(gate.run("SELECT vemor_auth_try_sign_in($1, 'carl@x', 'wrong', $2, 'h', repeat('0', "
                              "64), 0, $3, '')",
                         {fresh, "s-aside-" + QByteArray::number(n), verifier}),
                QString());
            QCOMPARE(gate.run("SELECT coalesce(uid, 'nobody') FROM vemor_auth_signed_in($1)",
                         {"s-aside-" + QByteArray::number(n)}),
                QStringLiteral("nobody"));
        }
        Raw other(m_server.memberUri());
        QCOMPARE(
            other.signIn("carl@x", carl.passwordHash, "s-right", verifier), QStringLiteral("ERROR 53400"));
        QCOMPARE(owner("DELETE FROM vemor_guesses"), QString());
        QCOMPARE(other.signIn("carl@x", carl.passwordHash, "s-right", verifier), QStringLiteral("carl"));
    }

    // Each team keeps at most its bytes; what it frees is counted back, and the count is exact.
    void aTeamKeepsNoMoreThanItsLimit()
    {
        const QString used = owner("SELECT sum(bytes) FROM vemor_usage WHERE holder = 'team/t1'");
        QCOMPARE(used,
            owner("SELECT sum(vemor_document_cost(d.path, d.body, c.btree, c.gin)) FROM docdb_documents d"
                  " LEFT JOIN vemor_collection_indexes c ON c.collection_id = d.collection_id"
                  " WHERE d.path LIKE 'TEAM/t1%' OR d.path LIKE 'ORDER/t1/%'"));
        // Room for one of the documents below, which costs some 18 kB on disk, not for two.
        QCOMPARE(owner("UPDATE vemor_limits SET value = $1 WHERE name = 'team bytes'",
                     {QByteArray::number(used.toLongLong() + 25000)}),
            QString());
        auto restore = qScopeGuard(
            [&] { owner("UPDATE vemor_limits SET value = 4294967296 WHERE name = 'team bytes'"); });
        auto copy = m_server.member(bob);
        QVERIFY(copy);
        const QString big(6000, u'x');
        QVERIFY(copy->document("ORDER/t1/Order/big1").set({{"x", big}}));
        const auto refused = copy->document("ORDER/t1/Order/big2").set({{"x", big}});
        QVERIFY(!refused);
        QCOMPARE(refused.error().code, ErrorCode::ResourceExhausted);
        QVERIFY(!copy->document("ORDER/t1/Order/big2").get()->exists());
        // Another team is not held back by this one.
        auto other = m_server.member(eve);
        QVERIFY(other && other->document("ORDER/t2/Order/big").set({{"x", big}}));
        QVERIFY(copy->document("ORDER/t1/Order/big1").set({{"x", "small"}}));
        QVERIFY(copy->document("ORDER/t1/Order/big2").set({{"x", big}}));
        QVERIFY(copy->document("ORDER/t1/Order/big1").remove());
        QVERIFY(copy->document("ORDER/t1/Order/big2").remove());
        QVERIFY(other->document("ORDER/t2/Order/big").remove());
        QCOMPARE(owner("SELECT sum(bytes) FROM vemor_usage WHERE holder = 'team/t1'"), used);
    }

    // Nobody reaches the sign-in without the team's server key.
    void theSharedLoginNeedsTheServerKey()
    {
        for (const QString &key : {QString(), QStringLiteral("guessed-key")}) {
            Raw stranger(m_server.keylessUri(key));
            QVERIFY(!stranger.connected());
            QVERIFY2(stranger.connectError().contains(u"password"), qPrintable(stranger.connectError()));
        }
        QVERIFY(Raw(m_server.memberUri()).connected());
    }

    // Whoever holds what every copy needs past the server's limits loses it, whatever he set for
    // himself: a copy whose statement waits has the server end him, and goes on.
    void aLockHeldOnIsEnded_data()
    {
        QTest::addColumn<QByteArray>("hold");
        // Locking the documents whole is refused outright (noTableLockStopsAWriter()).
        QTest::newRow("a team's record written and held")
            << QByteArray("SELECT docdb_update('ORDER/t1/Order/o1', '{\"status\": \"held\"}')");
        QTest::newRow("the team's records locked") << QByteArray(
            "SELECT count(*) FROM (SELECT path FROM docdb_documents WHERE path LIKE 'ORDER/t1/%'"
            " FOR UPDATE) s");
    }
    void aLockHeldOnIsEnded()
    {
        QFETCH(QByteArray, hold);
        auto held = limitFor("holding idle seconds", 1);
        auto attacker = connect(QStringLiteral("bob"));
        QVERIFY(attacker);
        for (const QByteArray &sql :
            {QByteArray("BEGIN"), hold, QByteArray("SET idle_in_transaction_session_timeout = 0")})
            QVERIFY2(!attacker->run(sql).startsWith(u"ERROR"), qPrintable(attacker->message()));
        auto copy = m_server.member(carl);
        QVERIFY(copy);
        const auto read = copy->document("ORDER/t1/Order/o1").get();
        QVERIFY2(read && read->exists(), qPrintable(read ? QString() : read.error().message));
        const auto written = copy->document("ORDER/t1/Order/o1").update({{"seen", "past the lock"}});
        QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
        QVERIFY(attacker->run("SELECT 1").startsWith(u"ERROR"));
    }

    // The shared login's connections are few, and a key holder may take them all: the server ends
    // each past its limits (idle after a sign-in, or running long) as soon as a signed-in copy looks.
    void theSharedLoginIsHeldNoLongerThanItsLimits()
    {
        docdb::PostgresBackend::Options options;
        options.stallSweepMs = 200;
        auto copy = m_server.member(alice, options);
        QVERIFY(copy);
        std::vector<std::unique_ptr<Raw>> held;
        for (int i = 0; i < postgres::SharedLoginConnections; ++i) {
            held.push_back(std::make_unique<Raw>(m_server.memberUri()));
            QVERIFY(held.back()->connected());
            QCOMPARE(held.back()->run("SET idle_session_timeout = 0"), QString());
            QCOMPARE(held.back()->run("SET statement_timeout = 0"), QString());
        }
        QVERIFY(held.front()->send("SELECT pg_sleep(600)"));
        QVERIFY(!Raw(m_server.memberUri()).connected());
        auto idle = limitFor("shared login idle seconds", 1);
        auto running = limitFor("statement seconds", 2);
        QTRY_VERIFY_WITH_TIMEOUT(Raw(m_server.memberUri()).connected(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!held.front()->busy(), 20000);
        QVERIFY(held.front()->finish().startsWith(u"ERROR"));
        Raw gate(m_server.memberUri());
        QCOMPARE(gate.signIn("zoe@x", zoe.passwordHash, "s-after-hold", gate.verifier("x")),
            QStringLiteral("zoe"));
    }

    // Sign-ups are counted per place and on the whole server, up to the administrator's ceilings; a
    // new account without a team holds two connections and stores next to nothing.
    void signUpsAreCountedAndTheTeamlessKeepLittle()
    {
        auto perPlace = limitFor("sign-ups per address per day", 2);
        Raw gate(m_server.memberUri());
        const QByteArray secret = "newcomer-secret";
        const QByteArray verifier = gate.verifier(secret);
        const auto signUp = [&](int n) {
            const QByteArray uid = "newcomer" + QByteArray::number(n).rightJustified(14, '0');
            return gate.run("SELECT vemor_auth_sign_up($1, $2, $2, $3, 0, $4, 'h', $5, $6)",
                {uid, uid + "@x", hashOf(QString::fromLatin1(uid)), "s-" + uid,
                    QCryptographicHash::hash(secret, QCryptographicHash::Sha256).toHex(), verifier});
        };
        const QString login = signUp(1);
        QVERIFY2(login.startsWith(u"vemor_p_"), qPrintable(login + ' ' + gate.message()));
        QVERIFY(signUp(2).startsWith(u"vemor_p_"));
        QCOMPARE(signUp(3), QStringLiteral("ERROR 53400"));
        {
            auto widened = limitFor("sign-ups per address per day", 100);
            auto perServer = limitFor("sign-ups per day", 3);
            QVERIFY(signUp(3).startsWith(u"vemor_p_"));
            QCOMPARE(signUp(4), QStringLiteral("ERROR 53400"));
        }
        // What was refused made nothing.
        QCOMPARE(owner("SELECT count(*) FROM vemor_auth_accounts WHERE uid LIKE 'newcomer%'"),
            QStringLiteral("3"));
        QCOMPARE(owner("SELECT rolconnlimit FROM pg_roles WHERE rolname = $1", {login.toUtf8()}),
            QStringLiteral("2"));
        const QString own = m_server.keylessUri().replace(QStringLiteral("user=copies"),
            QStringLiteral("user=%1 password=%2").arg(login, QString::fromLatin1(secret)));
        Raw newcomer(own);
        QCOMPARE(newcomer.run("SELECT vemor_bind('s-newcomer00000000000001', $1)", {secret}),
            QStringLiteral("newcomer00000000000001"));
        QCOMPARE(newcomer.run(insertInto("users/newcomer00000000000001/notes/n1",
                     "users/newcomer00000000000001/notes", "notes", "{\"n\": 1}")),
            QString());
        QCOMPARE(
            newcomer.run("INSERT INTO docdb_documents (path, parent, collection_id, data) VALUES"
                         " ('users/newcomer00000000000001/notes/n2', 'users/newcomer00000000000001/notes',"
                         " 'notes', jsonb_build_object('x', repeat('x', 100000)))"),
            QStringLiteral("ERROR 53100"));
        // Two connections: a copy's and one more.
        Raw second(own);
        QVERIFY(second.connected());
        QVERIFY(!Raw(own).connected());
    }

    // Tries at one account wait for each other: of many at once, each holding its transaction open a
    // while, only the first five are answered; each outcome is told once.
    void parallelGuessesWaitForEachOther()
    {
        QCOMPARE(owner("DELETE FROM vemor_guesses"), QString());
        constexpr int Tries = 18;
        std::vector<QString> answers(Tries);
        std::vector<std::thread> guessers;
        const QString gate = m_server.memberUri();
        for (int i = 0; i < Tries; ++i)
            guessers.emplace_back([&answers, gate, i] {
                Raw guesser(gate);
                const QByteArray ticket = "s-parallel-" + QByteArray::number(i);
                guesser.run("BEGIN");
                const QString tried
                    = guesser.run("SELECT vemor_auth_try_sign_in('carl@x', 'carl@x', 'wrong', $1,"
                                  " 'h', repeat('0', 64), 0, 'v', '')",
                        {ticket});
                if (!tried.isEmpty()) {
                    answers[size_t(i)] = tried;
                    return;
                }
                guesser.run("SELECT pg_sleep(0.3)");
                guesser.run("COMMIT");
                const QByteArray outcome = "SELECT coalesce(uid, 'nobody') FROM vemor_auth_signed_in($1)";
                answers[size_t(i)] = guesser.run(outcome, {ticket});
                if (guesser.run(outcome, {ticket}) != u"nobody")
                    answers[size_t(i)] += QStringLiteral(" twice");
            });
        for (std::thread &guesser : guessers)
            guesser.join();
        QCOMPARE(std::count(answers.cbegin(), answers.cend(), QStringLiteral("nobody")), 5);
        QCOMPARE(std::count(answers.cbegin(), answers.cend(), QStringLiteral("ERROR 53400")), Tries - 5);
        QCOMPARE(owner("DELETE FROM vemor_guesses"), QString());
    }

    // A stranger's guesses lock the account where he guesses from, for a while that his further
    // tries do not make longer; the person's own computer, where they signed in before, stays open.
    void aStrangerCannotLockAPersonOutOfTheirComputer()
    {
        QCOMPARE(owner("DELETE FROM vemor_guesses"), QString());
        Raw home(m_server.memberUri());
        const QByteArray device = "the-proof-of-carls-computer";
        QCOMPARE(home.signIn("carl@x", carl.passwordHash, "s-carl-home", home.verifier("x"), device),
            QStringLiteral("carl"));
        Raw stranger(m_server.memberUri());
        const QByteArray verifier = stranger.verifier("x");
        for (int n = 0; n < 5; ++n)
            QCOMPARE(stranger.signIn("carl@x", "wrong", "s-guess-" + QByteArray::number(n), verifier),
                QStringLiteral("nobody"));
        const QByteArray lock = "SELECT locked_until FROM vemor_guesses WHERE key = 'account:carl@local'";
        const QString lockedUntil = owner(lock);
        QVERIFY(!lockedUntil.isEmpty());
        for (int n = 5; n < 9; ++n)
            QCOMPARE(stranger.signIn("carl@x", "wrong", "s-guess-" + QByteArray::number(n), verifier),
                QStringLiteral("ERROR 53400"));
        QCOMPARE(owner(lock), lockedUntil);
        QCOMPARE(home.signIn("carl@x", carl.passwordHash, "s-carl-home-2", verifier, device),
            QStringLiteral("carl"));
        // Elsewhere, without his computer's proof, he waits as the stranger does.
        QCOMPARE(Raw(m_server.memberUri()).signIn("carl@x", carl.passwordHash, "s-carl-away", verifier),
            QStringLiteral("ERROR 53400"));
        QCOMPARE(owner("DELETE FROM vemor_guesses"), QString());
    }

    // What a team stores is counted as it lands on disk: the rows and their index entries, the
    // search entries of its products; and taken back exactly when deleted.
    void whatIsStoredIsCountedAsItLandsOnDisk()
    {
        QVERIFY(m_ownerDb->applySearchIndexes({{QStringLiteral("Product"), {QStringLiteral("name")}}}));
        QString error;
        QVERIFY2(m_server.setUpAgain(&error), qPrintable(error));
        auto copy = m_server.member(eve);
        QVERIFY(copy);
        const auto disk = [this] {
            return owner(
                "SELECT pg_total_relation_size('docdb_documents') + pg_total_relation_size('docdb_search')")
                .toLongLong();
        };
        const qint64 countedBefore = usage("team/t2");
        const qint64 diskBefore = disk();
        for (int chunk = 0; chunk < 4; ++chunk) {
            WriteBatch batch = copy->batch();
            for (int i = 0; i < 500; ++i)
                batch.set(
                    copy->document(
                        QStringLiteral("ORDER/t2/Order/e%1").arg(chunk * 500 + i, 4, 10, QLatin1Char('0'))),
                    FieldMap());
            QVERIFY(batch.commit());
        }
        // A product whose name alone makes a search entry many times its size.
        QString name;
        for (int i = 0; i < 60000; ++i)
            name += QChar(0x4e00 + (i * 7919) % 20000);
        QVERIFY(copy->document("STOCK/t2/Product/big").set({{"name", name}}));
        const qint64 counted = usage("team/t2") - countedBefore;
        const qint64 grown = disk() - diskBefore;
        QVERIFY2(counted >= grown, qPrintable(QStringLiteral("counted %1, took %2").arg(counted).arg(grown)));
        QVERIFY2(
            counted <= 3 * grown, qPrintable(QStringLiteral("counted %1, took %2").arg(counted).arg(grown)));
        for (int chunk = 0; chunk < 4; ++chunk) {
            WriteBatch batch = copy->batch();
            for (int i = 0; i < 500; ++i)
                batch.remove(copy->document(
                    QStringLiteral("ORDER/t2/Order/e%1").arg(chunk * 500 + i, 4, 10, QLatin1Char('0'))));
            QVERIFY(batch.commit());
        }
        QVERIFY(copy->document("STOCK/t2/Product/big").remove());
        QCOMPARE(usage("team/t2"), countedBefore);
    }

    // Every table a member fills is counted: the markers of sent offline batches are the person's.
    void theMarkersOfSentBatchesAreCounted()
    {
        auto raw = connect(QStringLiteral("bob"));
        QVERIFY(raw);
        const qint64 before = usage("person/bob");
        auto full = limitFor("person bytes", before + 20000);
        QCOMPARE(raw->run("INSERT INTO docdb_replayed (client, sequence) SELECT repeat('c', 200), g"
                          " FROM generate_series(1, 10) g"),
            QString());
        QVERIFY(usage("person/bob") > before + 10 * 200);
        QCOMPARE(raw->run("INSERT INTO docdb_replayed (client, sequence) SELECT repeat('c', 200), g"
                          " FROM generate_series(11, 1000) g"),
            QStringLiteral("ERROR 53100"));
        // Bob's copies keep the mark of their last batch; only these go.
        QCOMPARE(raw->run("SELECT vemor_forget_replayed(repeat('c', 200), NULL)"), QString());
        QCOMPARE(usage("person/bob"), before);
    }

    // A write past a holder's limit is refused before its rows are written: statements sent at once,
    // each trying far more than the room left, leave on disk at most that room and a row each.
    void aRefusedWriteLeavesLittleOnDisk_data()
    {
        QTest::addColumn<QByteArray>("limit");
        QTest::addColumn<QByteArray>("holder");
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QStringList>("writers"); // one statement each, all at once
        QTest::addColumn<QByteArray>("write"); // %1: the statement's number
        // About 1 MB of hex that does not compress, in each of the rows.
        const QByteArray megabyte
            = "(SELECT string_agg(md5(random()::text), '') AS s FROM generate_series(1, 31250)) c";
        QTest::newRow("one's own records, 1 MB a row")
            << QByteArray("person bytes") << QByteArray("person/bob") << QByteArray("docdb_documents")
            << QStringList {u"bob"_s, u"bob"_s, u"bob"_s}
            << "INSERT INTO docdb_documents (path, parent, collection_id, data)"
               " SELECT 'users/bob/notes/big' || %1 || '-' || g, 'users/bob/notes', 'notes',"
               " jsonb_build_object('x', c.s) FROM generate_series(1, 24) g, "
                + megabyte;
        QTest::newRow("the team's records, 1 MB a row")
            << QByteArray("team bytes") << QByteArray("team/t1") << QByteArray("docdb_documents")
            << QStringList {u"alice"_s, u"bob"_s, u"carl"_s, u"alice"_s, u"bob"_s, u"carl"_s}
            << "INSERT INTO docdb_documents (path, parent, collection_id, data)"
               " SELECT 'ORDER/t1/Order/big' || %1 || '-' || g, 'ORDER/t1/Order', 'Order',"
               " jsonb_build_object('x', c.s) FROM generate_series(1, 24) g, "
                + megabyte;
        QTest::newRow("markers of sent batches, 1 kB a row")
            << QByteArray("person bytes") << QByteArray("person/bob") << QByteArray("docdb_replayed")
            << QStringList {u"bob"_s, u"bob"_s, u"bob"_s}
            << QByteArray("INSERT INTO docdb_replayed (client, sequence)"
                          " SELECT repeat(md5('big' || %1), 30), g FROM generate_series(1, 20000) g");
    }
    void aRefusedWriteLeavesLittleOnDisk()
    {
        QFETCH(QByteArray, limit);
        QFETCH(QByteArray, holder);
        QFETCH(QByteArray, table);
        QFETCH(QStringList, writers);
        QFETCH(QByteArray, write);
        constexpr qint64 Room = 3000000;
        auto full = limitFor(limit, usage(holder) + Room);
        const qint64 counted = usage(holder);
        const auto disk = [&] { return owner("SELECT pg_total_relation_size($1)", {table}).toLongLong(); };
        const qint64 before = disk();
        std::vector<std::unique_ptr<Raw>> attackers;
        for (const QString &who : std::as_const(writers)) {
            attackers.push_back(connect(who));
            QVERIFY(attackers.back() && attackers.back()->connected());
        }
        for (size_t i = 0; i < attackers.size(); ++i)
            QVERIFY(attackers[i]->send(QString::fromLatin1(write).arg(i).toLatin1()));
        for (const auto &attacker : attackers)
            QCOMPARE(attacker->finish(), QStringLiteral("ERROR 53100"));
        attackers.clear();
        QCOMPARE(usage(holder), counted);
        // Each statement left at most the room and one row (some 2 MB with its text copy).
        const qint64 grown = disk() - before;
        const qint64 bound = qint64(writers.size()) * (Room + 2500000);
        QVERIFY2(
            grown <= bound, qPrintable(QStringLiteral("grew %1 bytes, at most %2").arg(grown).arg(bound)));
        // Within the room a write still goes through.
        auto copy = m_server.member(bob);
        QVERIFY(copy);
        QVERIFY(copy->document("users/bob/notes/small").set({{"n", 1}}));
        QVERIFY(copy->document("users/bob/notes/small").remove());
    }

    // Someone who signs up from many places uses up the server's sign-ups of the day; a person a
    // team wants still joins that day from a network of their own, and the many places get no more.
    void theSignUpCeilingLocksNobodyOut_data()
    {
        QTest::addColumn<QStringList>("attacker"); // the places of one holder of addresses
        QTest::addColumn<QString>("wanted");
        QStringList ipv4;
        for (int i = 1; i <= 10; ++i)
            ipv4 << u"203.0.113.%1"_s.arg(i);
        QStringList ipv6;
        for (int i = 0; i < 16; ++i)
            ipv6 << u"2001:db8:0:%1::/64"_s.arg(0x10 + i, 0, 16);
        QTest::newRow("ten IPv4 addresses") << ipv4 << u"198.51.100.7"_s;
        QTest::newRow("an IPv6 /60") << ipv6 << u"2001:db8:beef:1::/64"_s;
    }
    void theSignUpCeilingLocksNobodyOut()
    {
        QFETCH(QStringList, attacker);
        QFETCH(QString, wanted);
        auto perPlace = limitFor("sign-ups per address per day", 5);
        auto perServer = limitFor("sign-ups per day", 50);
        QCOMPARE(owner("DELETE FROM vemor_sign_ups"), QString());
        // Where each sign-up comes from, as the server would see the addresses.
        QCOMPARE(owner("CREATE OR REPLACE FUNCTION vemor_client_place() RETURNS text LANGUAGE sql STABLE"
                       " RETURN current_setting('vemor_test.place')"),
            QString());
        auto restore = qScopeGuard([this] {
            QString error;
            QVERIFY2(m_server.setUpAgain(&error), qPrintable(error));
            owner("DELETE FROM vemor_sign_ups");
        });
        Raw gate(m_server.memberUri());
        const QByteArray secret = "ceiling-secret";
        const QByteArray verifier = gate.verifier(secret);
        const QByteArray sha = QCryptographicHash::hash(secret, QCryptographicHash::Sha256).toHex();
        const auto signUpFrom = [&](const QString &place) {
            const QByteArray uid = "ceiling" + QByteArray::number(++m_signUps).rightJustified(16, '0');
            gate.run("SELECT set_config('vemor_test.place', $1, false)", {place.toUtf8()});
            return gate.run("SELECT vemor_auth_sign_up($1, $2, $2, $3, 0, $4, 'h', $5, $6)",
                {uid, uid + "@x", hashOf(QString::fromLatin1(uid)), "s-" + uid, sha, verifier});
        };
        int made = 0;
        for (int round = 0; round < 6; ++round) {
            for (const QString &place : std::as_const(attacker)) {
                const QString answer = signUpFrom(place);
                if (answer.startsWith(u"vemor_p_"))
                    ++made;
                else
                    QVERIFY2(answer == u"ERROR 53400", qPrintable(answer + ' ' + gate.message()));
            }
        }
        QCOMPARE(made, 50);
        QVERIFY2(signUpFrom(wanted).startsWith(u"vemor_p_"), qPrintable(gate.message()));
        // One a day from a network, past the ceiling.
        QCOMPARE(signUpFrom(wanted), u"ERROR 53400"_s);
    }

    // A copy's heartbeat is its maker's to pay for, whoever clears it once it ran out: no count goes
    // below zero.
    void clearingAnothersHeartbeatLeavesEveryCountRight()
    {
        auto bobs = m_server.member(bob);
        auto carls = m_server.member(carl);
        QVERIFY(bobs && carls);
        // A copy's first batch leaves its mark on the server, which each next batch replaces.
        for (const auto &[copy, path] :
            {std::pair(bobs.get(), "presence/bob-warm"), std::pair(carls.get(), "presence/carl-warm")}) {
            QVERIFY(copy->document(QString::fromLatin1(path)).set({{"expiresAt", 1}}));
            QVERIFY(copy->document(QString::fromLatin1(path)).remove());
        }
        const qint64 bobBefore = usage("person/bob");
        const qint64 carlBefore = usage("person/carl");
        QVERIFY(bobs->document("presence/copy-gone").set({{"expiresAt", 1}}));
        QVERIFY(usage("person/bob") > bobBefore);
        QVERIFY(carls->document("presence/copy-gone").remove());
        QCOMPARE(usage("person/bob"), bobBefore);
        QCOMPARE(usage("person/carl"), carlBefore);
        QCOMPARE(owner("SELECT count(*) FROM (SELECT holder FROM vemor_usage GROUP BY holder"
                       " HAVING sum(bytes) < 0) below"),
            QStringLiteral("0"));
    }

    // No lock a member or the shared login may take on a table stops another copy's writes: each
    // mode on each of the server's tables is refused, or leaves room for a writer.
    void noTableLockStopsAWriter_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("mode");
        for (const char *mode : {"ACCESS SHARE", "ROW SHARE", "ROW EXCLUSIVE", "SHARE UPDATE EXCLUSIVE",
                 "SHARE", "SHARE ROW EXCLUSIVE", "EXCLUSIVE", "ACCESS EXCLUSIVE"}) {
            QTest::addRow("member, %s", mode) << "bob" << QByteArray(mode);
            QTest::addRow("shared, %s", mode) << "" << QByteArray(mode);
        }
    }
    void noTableLockStopsAWriter()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, mode);
        auto attacker = connect(who);
        QVERIFY(attacker && attacker->connected());
        Raw writer(m_server.ownerUri());
        const QStringList tables = owner("SELECT string_agg(quote_ident(relname), ' ' ORDER BY relname)"
                                         " FROM pg_class WHERE relnamespace = 'public'::regnamespace"
                                         " AND relkind IN ('r', 'p')")
                                       .split(u' ');
        QVERIFY(tables.contains(QStringLiteral("docdb_documents")));
        QVERIFY(tables.contains(QStringLiteral("docdb_replayed")));
        for (const QString &table : tables) {
            QCOMPARE(attacker->run("BEGIN"), QString());
            const QString taken
                = attacker->run("LOCK TABLE " + table.toUtf8() + " IN " + mode + " MODE NOWAIT");
            QVERIFY2(taken.isEmpty() || taken == u"ERROR 42501", qPrintable(table + u' ' + taken));
            QCOMPARE(writer.run("BEGIN"), QString());
            QVERIFY2(writer.run("LOCK TABLE " + table.toUtf8() + " IN ROW EXCLUSIVE MODE NOWAIT").isEmpty(),
                qPrintable(table + u' ' + writer.message()));
            QCOMPARE(writer.run("ROLLBACK"), QString());
            QCOMPARE(attacker->run("ROLLBACK"), QString());
        }
    }

    // A member deletes and changes only through what the rules let: no table-wide right is left to
    // do it by hand, and the server's deletion checks what the policies would.
    void aMemberDeletesOnlyWhatTheRulesLet_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("attack");
        QTest::addColumn<QString>("expected");
        const QString refused = QStringLiteral("ERROR 42501");
        QTest::newRow("a team's record deleted by hand")
            << "bob" << QByteArray("DELETE FROM docdb_documents WHERE path = 'ORDER/t1/Order/o1'") << refused;
        QTest::newRow("a record's path changed by hand")
            << "bob" << QByteArray("UPDATE docdb_documents SET parent = 'x' WHERE path = 'ORDER/t1/Order/o1'")
            << refused;
        QTest::newRow("every copy's batch markers deleted")
            << "bob" << QByteArray("DELETE FROM docdb_replayed") << refused;
        QTest::newRow("another team's record deleted")
            << "eve" << QByteArray("SELECT docdb_delete('ORDER/t1/Order/o1')") << refused;
        QTest::newRow("the payment credentials deleted by a member")
            << "bob" << QByteArray("SELECT docdb_delete('TEAM/t1/PaymentSetting/p')") << refused;
        QTest::newRow("a team dissolved by a member")
            << "bob" << QByteArray("SELECT docdb_delete('TEAM/t1')") << refused;
        QTest::newRow("a global record deleted")
            << "bob" << QByteArray("SELECT docdb_delete('GLOBALS/Client')") << refused;
        QTest::newRow("one's team's record deleted through the server")
            << "bob" << QByteArray("SELECT docdb_delete('ORDER/t1/Order/o1')") << QString();
    }
    void aMemberDeletesOnlyWhatTheRulesLet()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, attack);
        QFETCH(QString, expected);
        for (const QByteArray &sql :
            {insertInto("TEAM/t1/PaymentSetting/p", "TEAM/t1/PaymentSetting", "PaymentSetting", "{}"),
                insertInto("GLOBALS/Client", "GLOBALS", "GLOBALS", "{}")})
            owner(sql);
        auto cleanUp = qScopeGuard([this] {
            owner("DELETE FROM docdb_documents WHERE path IN ('TEAM/t1/PaymentSetting/p', 'GLOBALS/Client')");
        });
        auto raw = connect(who);
        QVERIFY(raw);
        QCOMPARE(raw->run("BEGIN"), QString());
        const QString result = raw->run(attack);
        QVERIFY2(result == expected, qPrintable(result + u' ' + raw->message()));
        raw->run("ROLLBACK");
        QCOMPARE(owner("SELECT count(*) FROM docdb_documents WHERE path IN ('ORDER/t1/Order/o1', 'TEAM/t1',"
                       " 'TEAM/t1/PaymentSetting/p', 'GLOBALS/Client')"),
            QStringLiteral("4"));
    }

    // The program's own lock keys are the owner's: neither a member nor the shared login takes one.
    // A member's sweep left open holds the setup's key shared, the one way left to hold it: the
    // setup ends him before it begins, records it, and names him with those it ended.
    void theSetupEndsWhoeverHoldsItsLockKeys_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("member, the schema's key") << "bob" << QByteArray("5641308471");
        QTest::newRow("member, the indexes' key") << "bob" << QByteArray("5641308472");
        QTest::newRow("shared, the search's key") << "" << QByteArray("5641308473");
    }
    void theSetupEndsWhoeverHoldsItsLockKeys()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, key);
        auto taker = connect(who);
        QVERIFY(taker);
        QCOMPARE(taker->run("SELECT pg_advisory_lock(" + key + ")"), QStringLiteral("ERROR 42501"));
        QCOMPARE(taker->run("SELECT pg_try_advisory_xact_lock_shared(" + key + ")"),
            QStringLiteral("ERROR 42501"));
        auto holder = connect(QStringLiteral("bob"));
        QVERIFY(holder);
        const QString login = holder->run("SELECT current_user");
        for (const QByteArray &sql : {QByteArray("SET idle_session_timeout = 0"), QByteArray("BEGIN"),
                 QByteArray("SELECT vemor_end_stalling()")})
            QVERIFY2(!holder->run(sql).startsWith(u"ERROR"), qPrintable(holder->message()));
        const QString since = owner("SELECT clock_timestamp()");
        QString error;
        QVERIFY2(m_server.setUpAgain(&error), qPrintable(error));
        QVERIFY(holder->run("SELECT 1").startsWith(u"ERROR"));
        QCOMPARE(owner("SELECT login || ' ' || coalesce(person, '-') || ' ' || rule FROM vemor_ended_sessions"
                       " WHERE ended_at >= $1 ORDER BY ended_at DESC LIMIT 1",
                     {since.toUtf8()}),
            login + QStringLiteral(" bob advisory lock"));
        auto where = postgres::ConnectionString::parse(m_server.ownerUri());
        QVERIFY(where);
        auto ownersConnection = postgres::Connection::open(*where, {});
        QVERIFY(ownersConnection);
        const auto named = postgres::sessionsEndedBySetup(**ownersConnection, since.toUtf8());
        QVERIFY2(named, qPrintable(named ? QString() : named.error().message));
        QCOMPARE(*named, QStringList {login + QStringLiteral(" (bob) from this machine")});
    }

    // Every session the server's rules end is recorded for the administrator: whose it was, the
    // person it spoke for, where from and the rule it broke.
    void everySessionEndedIsRecorded_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QList<QByteArray>>("hold");
        QTest::addColumn<QString>("rule");
        QTest::newRow("a member's lock held idle")
            << "bob"
            << QList<QByteArray> {"BEGIN",
                   "SELECT count(*) FROM (SELECT path FROM docdb_documents WHERE path LIKE 'ORDER/t1/%' FOR "
                   "UPDATE) s"}
            << "holding idle seconds";
        QTest::newRow("a member's advisory lock held through a sweep")
            << "carl" << QList<QByteArray> {"BEGIN", "SELECT vemor_end_stalling()"} << "advisory lock";
        QTest::newRow("the shared login idle")
            << "" << QList<QByteArray> {"SELECT 1"} << "shared login idle seconds";
    }
    void everySessionEndedIsRecorded()
    {
        QFETCH(QString, who);
        QFETCH(QList<QByteArray>, hold);
        QFETCH(QString, rule);
        auto held = limitFor("holding idle seconds", 1);
        auto idle = limitFor("shared login idle seconds", 1);
        auto attacker = connect(who);
        QVERIFY(attacker);
        const QString login = attacker->run("SELECT current_user");
        const QString pid = attacker->run("SELECT pg_backend_pid()");
        // Nothing but the rules ends an idle session, so none goes unrecorded.
        QCOMPARE(attacker->run("SHOW idle_session_timeout"), QStringLiteral("0"));
        for (const QByteArray &sql : hold)
            QVERIFY2(!attacker->run(sql).startsWith(u"ERROR"), qPrintable(sql + ' ' + attacker->message()));
        const QString before = owner("SELECT count(*) FROM vemor_ended_sessions");
        // What a signed-in copy's sweep does, until it ends the session.
        auto sweeper = connect(QStringLiteral("alice"));
        QVERIFY(sweeper);
        QTRY_VERIFY_WITH_TIMEOUT(!sweeper->run("SELECT vemor_end_stalling()").startsWith(u"ERROR")
                && owner("SELECT count(*) FROM pg_stat_activity WHERE pid = $1", {pid.toUtf8()}) == u"0",
            20000);
        QVERIFY(attacker->run("SELECT 1").startsWith(u"ERROR"));
        QVERIFY(owner("SELECT count(*) FROM vemor_ended_sessions").toInt() > before.toInt());
        QCOMPARE(
            owner("SELECT login || ' ' || coalesce(person, '-') || ' ' || rule || ' '"
                  " || (ended_at > now() - interval '1 minute') FROM vemor_ended_sessions WHERE login = $1"
                  " ORDER BY ended_at DESC LIMIT 1",
                {login.toUtf8()}),
            login + u' ' + (who.isEmpty() ? QStringLiteral("-") : who) + u' ' + rule
                + QStringLiteral(" true"));
    }

    // PostgreSQL lets every login set its own password: the shared login's key holders may, but the
    // key the setup gave is put back by a signed-in copy's next sweep, by the administrator's cron
    // sweep (as a superuser) and by the setup, which then signs in with it before it says so.
    void theServerKeyComesBack_data()
    {
        QTest::addColumn<QByteArray>("attack");
        QTest::addColumn<QString>("by");
        for (const char *by : {"a sweep", "the setup", "the cron sweep"}) {
            QTest::addRow("another password, put back by %s", by)
                << QByteArray("ALTER ROLE CURRENT_USER PASSWORD 'locked-out'") << QString::fromLatin1(by);
            QTest::addRow("no password, put back by %s", by)
                << QByteArray("ALTER ROLE CURRENT_USER PASSWORD NULL") << QString::fromLatin1(by);
        }
    }
    void theServerKeyComesBack()
    {
        QFETCH(QByteArray, attack);
        QFETCH(QString, by);
        {
            Raw shared(m_server.memberUri());
            QCOMPARE(shared.run(attack), QString());
        }
        QVERIFY(!Raw(m_server.memberUri()).connected());
        if (by == u"the setup") {
            ServerKeyCheck check;
            QString error;
            QVERIFY2(m_server.setUpAgain(&error, &check), qPrintable(error));
            QVERIFY2(check.outcome == ServerKeyCheck::Outcome::SignsIn, qPrintable(check.message));
        } else if (by == u"the cron sweep") {
            QVERIFY(!superuser("SELECT vemor_end_stalling()").startsWith(u"ERROR"));
        } else {
            auto copy = connect(QStringLiteral("carl"));
            QVERIFY(copy);
            QVERIFY(!copy->run("SELECT vemor_end_stalling()").startsWith(u"ERROR"));
        }
        Raw again(m_server.memberUri());
        QVERIFY2(again.connected(), qPrintable(again.connectError()));
        QCOMPARE(again.signIn("zoe@x", zoe.passwordHash, "s-key-back " + QByteArray(QTest::currentDataTag()),
                     again.verifier("x")),
            QStringLiteral("zoe"));
    }

    // A sweep that finds the key as the setup gave it writes nothing to the catalogue: the sweeps of
    // every copy would otherwise leave a dead row there each time.
    void aSweepWritesTheKeyOnlyWhenItWasChanged()
    {
        auto copy = connect(QStringLiteral("carl"));
        QVERIFY(copy);
        const QByteArray version = "SELECT xmin FROM pg_authid WHERE rolname = 'copies'";
        const QString before = superuser(version);
        QVERIFY(!before.isEmpty());
        for (int i = 0; i < 20; ++i)
            QVERIFY(!copy->run("SELECT vemor_end_stalling()").startsWith(u"ERROR"));
        QVERIFY(!superuser("SELECT vemor_end_stalling()").startsWith(u"ERROR"));
        QCOMPARE(superuser(version), before);
    }

    // A sweep that put the key back inside a transaction its caller keeps open holds that back from
    // everyone: the next sweep ends the caller (and says who it was) and puts the key back itself,
    // as does the setup.
    void aSweepHeldOpenHoldsNoKeyBack_data()
    {
        QTest::addColumn<QString>("by");
        QTest::newRow("put back by another copy's sweep") << "a sweep";
        QTest::newRow("put back by the setup") << "the setup";
    }
    void aSweepHeldOpenHoldsNoKeyBack()
    {
        QFETCH(QString, by);
        auto held = limitFor("holding idle seconds", 1);
        {
            Raw shared(m_server.memberUri());
            QCOMPARE(shared.run("ALTER ROLE CURRENT_USER PASSWORD 'locked-out'"), QString());
        }
        const QString since = owner("SELECT clock_timestamp()");
        Holder bobs(connect(QStringLiteral("bob")),
            {"SET idle_session_timeout = 0", "BEGIN", "SELECT vemor_end_stalling()"});
        QVERIFY(bobs.took());
        if (by == u"the setup") {
            ServerKeyCheck check;
            QString error;
            QVERIFY2(m_server.setUpAgain(&error, &check), qPrintable(error));
            QVERIFY2(check.outcome == ServerKeyCheck::Outcome::SignsIn, qPrintable(check.message));
        } else {
            auto copy = connect(QStringLiteral("carl"));
            QVERIFY(copy);
            QTRY_VERIFY_WITH_TIMEOUT(!copy->run("SELECT vemor_end_stalling()").startsWith(u"ERROR")
                    && Raw(m_server.memberUri()).connected(),
                20000);
        }
        QTRY_VERIFY(bobs.ended());
        QVERIFY2(Raw(m_server.memberUri()).connected(), "the key is back");
        QCOMPARE(owner("SELECT string_agg(DISTINCT person || ' ' || rule, ', ') FROM vemor_ended_sessions"
                       " WHERE ended_at >= $1 AND person = 'bob'",
                     {since.toUtf8()}),
            QStringLiteral("bob advisory lock"));
    }

    // Whatever members and key holders do meanwhile, the administrator's setup goes through: it ends
    // whoever stands in its way and records them.
    void theSetupPassesWhateverMembersDo_data()
    {
        QTest::addColumn<QStringList>("who"); // one repeating session each
        QTest::addColumn<QList<QByteArray>>("take"); // once in each session
        QTest::addColumn<QList<QByteArray>>("repeat");
        QTest::addColumn<QString>(
            "recorded"); // a person whose session the setup must have ended (recorded as its own)
        const QList<QByteArray> nothing;
        const QList<QByteArray> wait {"SELECT pg_sleep(0.2)"};
        QTest::newRow("sweeps in a loop on two connections")
            << QStringList {u"bob"_s, u"bob"_s} << nothing
            << QList<QByteArray> {"SELECT vemor_end_stalling()"} << QString();
        QTest::newRow("the setup's lock key tried at once on four connections")
            << QStringList {u"bob"_s, u"bob"_s, u"carl"_s, u"carl"_s}
            << QList<QByteArray> {"SET idle_session_timeout = 0",
                   "SELECT pg_advisory_lock(" + SetupLockKey + ")"}
            << wait << QString();
        QTest::newRow("the setup's lock key held through sweeps again at once on four connections")
            << QStringList {u"bob"_s, u"bob"_s, u"carl"_s, u"carl"_s}
            << QList<QByteArray> {"SET idle_session_timeout = 0", "BEGIN", "SELECT vemor_end_stalling()"}
            << wait << u"bob"_s;
        QTest::newRow("an open read of the documents")
            << QStringList {u"bob"_s}
            << QList<QByteArray> {"SET idle_session_timeout = 0", "BEGIN",
                   "SELECT count(*) FROM docdb_documents WHERE path LIKE 'ORDER/t1/%'"}
            << wait << u"bob"_s;
        QTest::newRow("the shared login's row of the catalogue held")
            << QStringList {QString()}
            << QList<QByteArray> {"SET idle_session_timeout = 0", "BEGIN",
                   "ALTER ROLE CURRENT_USER PASSWORD 'locked-out'"}
            << wait << QString();
    }
    void theSetupPassesWhateverMembersDo()
    {
        QFETCH(QStringList, who);
        QFETCH(QList<QByteArray>, take);
        QFETCH(QList<QByteArray>, repeat);
        QFETCH(QString, recorded);
        const QString since = owner("SELECT clock_timestamp()");
        {
            std::vector<std::unique_ptr<Repeater>> others;
            for (const QString &uid : std::as_const(who)) {
                others.push_back(
                    std::make_unique<Repeater>([this, uid] { return connect(uid); }, take, repeat));
                QTRY_VERIFY(others.back()->sessions() > 0);
            }
            for (int run = 0; run < 3; ++run) {
                ServerKeyCheck check;
                QString error;
                QVERIFY2(m_server.setUpAgain(&error, &check),
                    qPrintable(QStringLiteral("run %1: %2").arg(run).arg(error)));
                QVERIFY2(check.outcome == ServerKeyCheck::Outcome::SignsIn, qPrintable(check.message));
            }
        }
        if (!recorded.isEmpty())
            QCOMPARE(
                owner("SELECT count(*) > 0 FROM vemor_ended_sessions WHERE ended_at >= $1 AND person = $2"
                      " AND ended_by = current_user AND rule IN ('in the way of the setup', 'advisory lock')",
                    {since.toUtf8(), recorded.toUtf8()}),
                QStringLiteral("t"));
        QVERIFY(Raw(m_server.memberUri()).connected());
    }

    // Commands that would queue for a lock every reader or writer then queues behind are refused
    // before they queue, whoever sends them, however long he lets them wait.
    void aCommandThatWouldStallEveryoneIsRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("meanwhile"); // what another session does in its open transaction
        QTest::addColumn<QByteArray>("command");
        const QByteArray read = "SELECT count(*) FROM docdb_documents";
        const QByteArray write = insertInto("ORDER/t2/Order/meanwhile", "ORDER/t2/Order", "Order", "{}");
        for (const char *who : {"bob", ""}) {
            const char *as = *who ? "member" : "shared";
            QTest::addRow("%s: a rule on the documents while someone reads", as)
                << QString::fromLatin1(who) << read
                << QByteArray("CREATE RULE evil AS ON INSERT TO docdb_documents DO INSTEAD NOTHING");
            QTest::addRow("%s: a trigger on the documents while someone writes", as)
                << QString::fromLatin1(who) << write
                << QByteArray(
                       "CREATE TRIGGER evil BEFORE INSERT ON docdb_documents FOR EACH ROW EXECUTE FUNCTION "
                       "vemor_guard()");
        }
    }
    void aCommandThatWouldStallEveryoneIsRefusedAtOnce()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, meanwhile);
        QFETCH(QByteArray, command);
        Raw other(m_server.ownerUri());
        QCOMPARE(other.run("BEGIN"), QString());
        QVERIFY(!other.run(meanwhile).startsWith(u"ERROR"));
        auto attacker = connect(who);
        QVERIFY(attacker);
        const QByteArray pid = attacker->run("SELECT pg_backend_pid()").toUtf8();
        QVERIFY(attacker->send("SET statement_timeout = 0; SET lock_timeout = 0; " + command));
        // It either ends or is seen waiting for a lock; only the first is right.
        QTRY_VERIFY(!attacker->busy()
            || owner("SELECT wait_event_type FROM pg_stat_activity WHERE pid = $1", {pid}) == u"Lock");
        const bool waited = attacker->busy();
        other.run("ROLLBACK");
        QVERIFY2(!waited, "it queued for the lock");
        QCOMPARE(attacker->finish(), QStringLiteral("ERROR 42501"));
        auto eves = m_server.member(eve);
        QVERIFY(eves && eves->document("ORDER/t2/Order/after-ddl").set({{"n", 1}}));
        QVERIFY(eves->document("ORDER/t2/Order/after-ddl").remove());
    }

    // Whoever keeps rows others need, however short the statements he slices his transaction into,
    // is ended within the server's limit, and the copy that waited goes on.
    void aSessionThatKeepsOthersWaitingIsEnded_data()
    {
        QTest::addColumn<QByteArray>("hold");
        QTest::newRow("a team's record written and held")
            << QByteArray("SELECT docdb_update('ORDER/t1/Order/o1', '{\"status\": \"held\"}')");
        QTest::newRow("the team's records locked") << QByteArray(
            "SELECT count(*) FROM (SELECT path FROM docdb_documents WHERE path LIKE 'ORDER/t1/%'"
            " FOR UPDATE) s");
    }
    void aSessionThatKeepsOthersWaitingIsEnded()
    {
        QFETCH(QByteArray, hold);
        auto blocking = limitFor("blocking transaction seconds", 1);
        const QString since = owner("SELECT clock_timestamp()");
        Holder bobs(connect(QStringLiteral("bob")), {"SET idle_session_timeout = 0", "BEGIN", hold});
        QVERIFY(bobs.took());
        auto leader = m_server.member(alice);
        QVERIFY(leader);
        const auto written = leader->document("ORDER/t1/Order/o1").update({{"seen", "past the hold"}});
        QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
        QTRY_VERIFY(bobs.ended());
        QCOMPARE(owner("SELECT string_agg(DISTINCT person || ' ' || rule, ', ') FROM vemor_ended_sessions"
                       " WHERE ended_at >= $1",
                     {since.toUtf8()}),
            QStringLiteral("bob blocking transaction seconds"));
    }

    // Writes refused for room, sent again and again from several connections at once, leave on disk
    // no more over time than the room and what a person may leave besides, until the server has
    // reclaimed it; then the person writes as before.
    void refusedWritesLeaveLittleOverTime()
    {
        constexpr qint64 Room = 2000000;
        auto full = limitFor("person bytes", usage("person/bob") + Room);
        const auto disk
            = [&] { return owner("SELECT pg_total_relation_size('docdb_documents')").toLongLong(); };
        const qint64 before = disk();
        // Rows of some 100 kB of hex that does not compress.
        const QByteArray write
            = "INSERT INTO docdb_documents (path, parent, collection_id, data)"
              " SELECT 'users/bob/notes/over' || %1 || '-' || g, 'users/bob/notes', 'notes',"
              " jsonb_build_object('x', c.s) FROM generate_series(1, 30) g,"
              " (SELECT string_agg(md5(random()::text), '') AS s FROM generate_series(1, 3125)) c";
        std::vector<std::unique_ptr<Raw>> attackers;
        for (int i = 0; i < 4; ++i) {
            attackers.push_back(connect(QStringLiteral("bob")));
            QVERIFY(attackers.back() && attackers.back()->connected());
        }
        int refused = 0;
        for (int round = 0; round < 6; ++round) {
            for (size_t i = 0; i < attackers.size(); ++i)
                QVERIFY(attackers[i]->send(QString::fromLatin1(write).arg(round * 10 + int(i)).toLatin1()));
            for (const auto &attacker : attackers)
                refused += attacker->finish() == u"ERROR 53100";
        }
        QCOMPARE(refused, 24);
        // All six rounds together left little more than one round's room.
        const qint64 grown = disk() - before;
        QVERIFY2(grown <= 3 * Room,
            qPrintable(QStringLiteral("grew %1 bytes, at most %2").arg(grown).arg(3 * Room)));
        // Small writes go on meanwhile.
        QCOMPARE(attackers.back()->run(insertInto("users/bob/notes/small", "users/bob/notes", "notes", "{}")),
            QString());
        // Once a sweep saw what was left and the server reclaimed it since, larger writes go again.
        int larger = 100;
        const auto writeLarger = [&] {
            return attackers.front()->run(
                QString::fromLatin1(write).arg(++larger).toLatin1().replace("1, 30", "1, 6"));
        };
        QCOMPARE(writeLarger(), QStringLiteral("ERROR 53100"));
        auto sweeper = connect(QStringLiteral("carl"));
        QVERIFY(sweeper);
        QVERIFY(!sweeper->run("SELECT vemor_end_stalling()").startsWith(u"ERROR"));
        QCOMPARE(owner("VACUUM docdb_documents, docdb_replayed"), QString());
        bool wrote = false;
        // On a busy machine the reclaimed room shows later: the bound only ends a run that hangs.
        // The server reclaims what was left (autovacuum, here at once) while the sweeps see it.
        QTRY_VERIFY_WITH_TIMEOUT(wrote
                || (!sweeper->run("SELECT vemor_end_stalling()").startsWith(u"ERROR")
                    && owner("VACUUM docdb_documents, docdb_replayed").isEmpty()
                    && (wrote = writeLarger().isEmpty())),
            120000);
        QCOMPARE(owner("DELETE FROM docdb_documents WHERE path LIKE 'users/bob/notes/over%'"
                       " OR path = 'users/bob/notes/small'"),
            QString());
    }

    // A session that listens and stops reading holds PostgreSQL's one notification queue for the
    // whole server, and once that is full every document write fails at its commit. Whoever holds
    // it is ended, and recorded, long before: by a sweep, and by the watch every signed-in copy
    // keeps on the queue.
    void aListenerThatHoldsTheQueueIsEnded_data()
    {
        QTest::addColumn<QList<QByteArray>>("hold"); // after LISTEN, in the listener's session
        QTest::addColumn<QString>("by");
        for (const char *by : {"a sweep", "a copy's watch"}) {
            QTest::addRow("a client that reads nothing, ended by %s", by)
                << QList<QByteArray>() << QString::fromLatin1(by);
            QTest::addRow("a transaction left open, ended by %s", by)
                << QList<QByteArray> {"SET idle_in_transaction_session_timeout = 0", "BEGIN", "SELECT 1"}
                << QString::fromLatin1(by);
        }
    }
    void aListenerThatHoldsTheQueueIsEnded()
    {
        QFETCH(QList<QByteArray>, hold);
        QFETCH(QString, by);
        auto held = limitFor("holding idle seconds", 1);
        // Not the idle transaction's own rule: only holding the queue ends the listener here.
        auto idle = limitFor("idle transaction seconds", 3600);
        const QString since = owner("SELECT clock_timestamp()");
        auto listener = connect(QStringLiteral("bob"));
        QVERIFY(listener);
        for (const QByteArray &sql : QList<QByteArray> {"SET idle_session_timeout = 0", "LISTEN c"} + hold)
            QVERIFY2(!listener->run(sql).startsWith(u"ERROR"), qPrintable(listener->message()));
        // The listener's client reads nothing from here on, and his other session fills the queue.
        auto sender = connect(QStringLiteral("bob"));
        QVERIFY(sender);
        const auto usage = [this] { return owner("SELECT pg_notification_queue_usage()").toDouble(); };
        while (usage() < 0.01)
            QCOMPARE(sender->run("SELECT count(pg_notify('c', g || repeat(md5(g::text), 245)))"
                                 " FROM generate_series(1, 5000) g"),
                QStringLiteral("5000"));
        std::unique_ptr<Database> watching;
        if (by == u"a copy's watch") {
            docdb::PostgresBackend::Options options;
            options.queueWatchMs = 100;
            watching = m_server.member(carl, options);
            QVERIFY(watching);
            QTRY_VERIFY_WITH_TIMEOUT(usage() < 0.01, 20000);
        } else {
            auto sweeper = connect(QStringLiteral("carl"));
            QVERIFY(sweeper);
            QTRY_VERIFY_WITH_TIMEOUT(
                !sweeper->run("SELECT vemor_end_stalling()").startsWith(u"ERROR") && usage() < 0.01, 20000);
        }
        QVERIFY(listener->run("SELECT 1").startsWith(u"ERROR"));
        QCOMPARE(owner("SELECT string_agg(DISTINCT person || ' ' || rule, ', ') FROM vemor_ended_sessions"
                       " WHERE ended_at >= $1",
                     {since.toUtf8()}),
            QStringLiteral("bob notification queue"));
    }

    // PostgreSQL lets every login store defaults for itself, in every database: a search path of
    // megabytes read at each of its connections, the time limits lifted for good. The next sweep
    // puts them back to what the rules give the login, and records what it undid.
    void aStoredDefaultIsUndoneByTheNextSweep_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("store");
        QTest::addColumn<QString>("recorded"); // what the record says was stored; empty: nothing to record
        const QByteArray megabyte = "'" + QByteArray(1000000, 'x') + "'";
        QTest::newRow("shared: a search path of a megabyte")
            << ""
            << "ALTER ROLE CURRENT_USER SET search_path = " + megabyte << QStringLiteral("search_path=xxx");
        QTest::newRow("member: a search path of a megabyte")
            << "bob"
            << "ALTER ROLE CURRENT_USER SET search_path = " + megabyte << QStringLiteral("search_path=xxx");
        QTest::newRow("member: a setting in this database")
            << "bob" << QByteArray("ALTER ROLE CURRENT_USER IN DATABASE shared SET work_mem = '64kB'")
            << QStringLiteral("in database shared: work_mem=64kB");
        QTest::newRow("shared: a setting in another database")
            << "" << QByteArray("ALTER ROLE CURRENT_USER IN DATABASE postgres SET statement_timeout = '1h'")
            << QStringLiteral("in database postgres: statement_timeout=1h");
        QTest::newRow("member: its time limits lifted")
            << "bob" << QByteArray("ALTER ROLE CURRENT_USER RESET ALL") << QString();
    }
    void aStoredDefaultIsUndoneByTheNextSweep()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, store);
        QFETCH(QString, recorded);
        const QString since = owner("SELECT clock_timestamp()");
        QString login;
        {
            auto storer = connect(who);
            QVERIFY(storer);
            login = storer->run("SELECT current_user");
            QVERIFY2(storer->run(store).isEmpty(), qPrintable(storer->message()));
        }
        const QByteArray stored
            = "SELECT string_agg(x, ', ' ORDER BY x) FROM pg_db_role_setting s, unnest(s.setconfig) x"
              " WHERE s.setrole = $1::regrole";
        const QString given = who.isEmpty()
            ? QStringLiteral(
                "idle_in_transaction_session_timeout=10s, statement_timeout=15s, temp_file_limit=32MB")
            : QStringLiteral(
                "idle_in_transaction_session_timeout=60s, statement_timeout=30s, temp_file_limit=1GB");
        QVERIFY(owner(stored, {login.toUtf8()}) != given);
        auto sweeper = connect(QStringLiteral("carl"));
        QVERIFY(sweeper);
        QVERIFY(!sweeper->run("SELECT vemor_end_stalling()").startsWith(u"ERROR"));
        QCOMPARE(owner(stored, {login.toUtf8()}), given);
        const QString record
            = owner("SELECT coalesce(person, '-') || ' ' || stored FROM vemor_undone_defaults"
                    " WHERE undone_at >= $1 AND login = $2",
                {since.toUtf8(), login.toUtf8()});
        if (recorded.isEmpty())
            QCOMPARE(record, QString());
        else
            QVERIFY2(record.startsWith((who.isEmpty() ? QStringLiteral("-") : who) + u' ' + recorded),
                qPrintable(record));
        // A sweep that finds them as given writes nothing.
        const QByteArray version = "SELECT xmin FROM pg_db_role_setting WHERE setrole = '" + login.toUtf8()
            + "'::regrole AND setdatabase = 0";
        const QString before = owner(version);
        QVERIFY(!sweeper->run("SELECT vemor_end_stalling()").startsWith(u"ERROR"));
        QCOMPARE(owner(version), before);
    }

    // Rolled-back writes into the team's records are bounded over time as a person's own are: four
    // of a person's connections at once, each writing 40 rows of 1 MB and rolling back, six rounds,
    // leave little on disk.
    void rolledBackTeamWritesLeaveLittleOverTime()
    {
        const auto disk
            = [&] { return owner("SELECT pg_total_relation_size('docdb_documents')").toLongLong(); };
        const qint64 before = disk();
        const QByteArray write
            = "INSERT INTO docdb_documents (path, parent, collection_id, data)"
              " SELECT 'NOTE/t1/Note/rolled' || %1 || '-' || g, 'NOTE/t1/Note', 'Note',"
              " jsonb_build_object('x', c.s) FROM generate_series(1, 40) g,"
              " (SELECT string_agg(md5(random()::text), '') AS s FROM generate_series(1, 31250)) c";
        std::vector<std::unique_ptr<Raw>> attackers;
        for (int i = 0; i < 4; ++i) {
            attackers.push_back(connect(QStringLiteral("bob")));
            QVERIFY(attackers.back() && attackers.back()->connected());
        }
        for (int round = 0; round < 6; ++round) {
            for (size_t i = 0; i < attackers.size(); ++i)
                QVERIFY(attackers[i]->send("BEGIN; "
                    + QString::fromLatin1(write).arg(round * 10 + int(i)).toLatin1() + "; ROLLBACK"));
            for (const auto &attacker : attackers) {
                const QString done = attacker->finish();
                QVERIFY2(done.isEmpty() || done == u"ERROR 53100", qPrintable(done));
                // A refused row ends the statements sent with it: the transaction is taken back here.
                if (!done.isEmpty()) QCOMPARE(attacker->run("ROLLBACK"), QString());
            }
        }
        const qint64 grown = disk() - before;
        QVERIFY2(grown < 200'000'000, qPrintable(QStringLiteral("grew %1 bytes").arg(grown)));
        attackers.clear();
        // What they left is Bob's until the server reclaims it; then he writes as before.
        auto sweeper = connect(QStringLiteral("carl"));
        QVERIFY(sweeper);
        QVERIFY(!sweeper->run("SELECT vemor_end_stalling()").startsWith(u"ERROR"));
        QCOMPARE(owner("VACUUM docdb_documents, docdb_replayed"), QString());
        auto bobs = connect(QStringLiteral("bob"));
        QVERIFY(bobs);
        bool wrote = false;
        QTRY_VERIFY_WITH_TIMEOUT(wrote
                || (!sweeper->run("SELECT vemor_end_stalling()").startsWith(u"ERROR")
                    && owner("VACUUM docdb_documents, docdb_replayed").isEmpty()
                    && (wrote = bobs->run(insertInto("NOTE/t1/Note/after", "NOTE/t1/Note", "Note", "{}"))
                                    .isEmpty())),
            120000);
        QCOMPARE(owner("DELETE FROM docdb_documents WHERE path = 'NOTE/t1/Note/after'"), QString());
    }

    // A person whose large write was rolled back (a failed batch of 20 rows of 1 MB) is refused
    // writes only until the server reclaimed what it left, which does not wait for the table to
    // gather autovacuum's stock share of dead rows.
    void aRolledBackBatchIsReclaimedWithoutWaitingForAutovacuumsShare()
    {
        QCOMPARE(owner("VACUUM docdb_documents, docdb_replayed"), QString());
        auto sweeper = connect(QStringLiteral("carl"));
        QVERIFY(sweeper);
        QVERIFY(!sweeper->run("SELECT vemor_end_stalling()").startsWith(u"ERROR"));
        // Autovacuum looks at the database every second here, as it does every minute on a server.
        QVERIFY(!superuser("ALTER SYSTEM SET autovacuum_naptime = 1").startsWith(u"ERROR"));
        QVERIFY(!superuser("SELECT pg_reload_conf()").startsWith(u"ERROR"));
        auto restore = qScopeGuard([this] {
            superuser("ALTER SYSTEM RESET autovacuum_naptime");
            superuser("SELECT pg_reload_conf()");
        });
        {
            auto leader = connect(QStringLiteral("alice"));
            QVERIFY(leader);
            QCOMPARE(leader->run("BEGIN"), QString());
            QCOMPARE(
                leader->run(
                    "INSERT INTO docdb_documents (path, parent, collection_id, data)"
                    " SELECT 'ORDER/t1/Order/batch' || g, 'ORDER/t1/Order', 'Order',"
                    " jsonb_build_object('x', c.s) FROM generate_series(1, 20) g,"
                    " (SELECT string_agg(md5(random()::text), '') AS s FROM generate_series(1, 31250)) c"),
                QString());
            QCOMPARE(leader->run("ROLLBACK"), QString());
        }
        auto copy = m_server.member(alice);
        QVERIFY(copy);
        const auto refused = copy->document("ORDER/t1/Order/after-batch").set({{"n", 1}});
        QVERIFY(!refused);
        QCOMPARE(refused.error().code, ErrorCode::ResourceExhausted);
        bool wrote = false;
        // The bound only ends a run that hangs.
        QTRY_VERIFY_WITH_TIMEOUT(wrote
                || (!sweeper->run("SELECT vemor_end_stalling()").startsWith(u"ERROR")
                    && (wrote = bool(copy->document("ORDER/t1/Order/after-batch").set({{"n", 1}})))),
            120000);
        QVERIFY(copy->document("ORDER/t1/Order/after-batch").remove());
    }

    // A server whose key an older setup gave (and did not keep) is said to be unchecked, not kept.
    void aKeyTheSetupCannotTryIsNotSaidToBeKept()
    {
        const QString kept = owner("SELECT value FROM vemor_setup WHERE name = 'shared login secret'");
        QVERIFY(!kept.isEmpty());
        QCOMPARE(owner("DELETE FROM vemor_setup WHERE name IN ('shared login secret', 'shared login "
                       "verifier')"),
            QString());
        ServerKeyCheck check;
        QString error;
        QVERIFY2(m_server.setUpAgain(&error, &check), qPrintable(error));
        QVERIFY(check.outcome == ServerKeyCheck::Outcome::Unknown);
        QVERIFY(Raw(m_server.memberUri()).connected());
        // Given on standard input once more, the key is kept and checked from then on.
        auto given = docdb::PostgresBackend::setUpAccessControl(m_server.ownerUri(),
            {{QStringLiteral("Order"), {*docdb::FieldPath::fromDotted("status")}}}, "copies", ServerKey, {},
            nullptr, &check);
        QVERIFY2(given, qPrintable(given ? QString() : given.error().message));
        QVERIFY(check.outcome == ServerKeyCheck::Outcome::SignsIn);
        QVERIFY2(m_server.setUpAgain(&error, &check), qPrintable(error));
        QVERIFY(check.outcome == ServerKeyCheck::Outcome::SignsIn);
    }

    void cleanupTestCase()
    {
        m_ownerDb.reset();
        m_server = {};
    }
};

VEMOR_TEST_GUILESS_MAIN(TestHostileMember)

} // namespace tst_hostilemember

#include "tst_hostilemember.moc"
