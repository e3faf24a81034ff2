// A member (or anyone, on the shared login) who writes raw SQL against a server with access rules:
// every statement below is what such a person could send, and the server must refuse it. A new
// hostile shape is one row of the table.
#include "accessfixture.h"

#include <QJsonDocument>
#include <QStandardPaths>

using namespace docdb;
using namespace accessfixture;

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

} // namespace

class TestHostileMember : public QObject {
    Q_OBJECT

    AccessServer m_server;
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
        // The shared login, which needs no secret.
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

    // A member may store lifted limits for his login; his statements on the documents stay refused,
    // and a program copy of his (which sets its own limits) works as before.
    void aStoredTimeLimitIsOverriddenOrRefused()
    {
        auto raw = connect(QStringLiteral("bob"));
        QVERIFY(raw);
        QCOMPARE(raw->run("ALTER ROLE CURRENT_USER SET statement_timeout = 0"), QString());
        raw.reset();
        auto reset
            = qScopeGuard([&] { owner("ALTER ROLE " + bob.login.toUtf8() + " RESET statement_timeout"); });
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
            QCOMPARE(
                gate.run(
                    "SELECT vemor_auth_try_sign_in($1, 'carl@x', 'wrong', $2, 'h', repeat('0', 64), 0, $3, '')",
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

    void cleanupTestCase() { m_server = {}; }
};

QTEST_GUILESS_MAIN(TestHostileMember)
#include "tst_hostilemember.moc"
