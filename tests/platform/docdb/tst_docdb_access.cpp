#include "accessfixture.h"
#include "platform/auth/postgresaccountstore.h"
#include "platform/docdb/docdb.h"
#include "platform/docdb/postgresaccess.h"
#include "platform/docdb/postgresbackend.h"
#include "platform/docdb/postgressql.h"
#include "support/pgcluster.h"
#include "support/testmain.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <atomic>
#include <libpq-fe.h>
#include <thread>

namespace tst_docdb_access {

using namespace docdb;
using namespace accessfixture;

namespace {

// What reaches one copy's listener: the paths of the documents its snapshots add, change or remove.
struct Watch {
    QObject context;
    QStringList seen;
    int calls = 0;
    ListenerRegistration registration;

    void listen(const Query &query)
    {
        registration
            = query.addSnapshotListener(&context, [this](const QuerySnapshot &snapshot, const Error &) {
                  ++calls;
                  for (const DocumentChange &change : snapshot.documentChanges())
                      seen.append(change.document.path());
              });
    }
};

} // namespace

class TestDocdbAccess : public QObject {
    Q_OBJECT

private:
    AccessServer m_server;
    testsupport::PgCluster *m_cluster = nullptr;
    QString m_ownerUri;
    QString m_memberUri;
    std::unique_ptr<Database> m_owner;
    Person alice {"alice", "s-alice", "secret-alice-1"}; // leads t1
    Person bob {"bob", "s-bob", "secret-bob-2"}; // member of t1
    Person mallory {"mallory", "s-mallory", "secret-mallory-3"}; // member of t1, then removed
    Person eve {"eve", "s-eve", "secret-eve-4"}; // leads t2
    Person zoe {"zoe", "s-zoe", "secret-zoe-5"}; // no team yet; shows the member key "k-zoe"
    QList<Person *> people() { return {&alice, &bob, &mallory, &eve, &zoe}; }

    QString as(const Person &person) const { return m_server.as(person); }
    // The person's member key, as their own copy reads it.
    QString keyOf(const Person &person)
    {
        Raw raw(as(person));
        if (raw.run("SELECT vemor_bind($1, $2)", {person.session.toUtf8(), person.secret}) != person.uid)
            return {};
        return raw.run("SELECT vemor_my_member_key()");
    }

    std::unique_ptr<Database> member(const Person &person) const { return m_server.member(person); }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        alice.passwordHash = "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$aGFzaGhhc2hoYXNo";
        alice.address = "a@x";
        QVERIFY2(m_server.start(people(), &error), qPrintable(error));
        m_cluster = &m_server.cluster();
        m_ownerUri = m_server.ownerUri();
        m_memberUri = m_server.memberUri();
        const QString wrong = as(Person {"bob", {}, {}, {}, bob.login, "not-the-secret"});
        QTRY_VERIFY(!Raw(wrong).connected());
        QVERIFY(Raw(as(bob)).connected());
        auto backend = PostgresBackend::open(m_ownerUri);
        QVERIFY(backend);
        m_owner = std::make_unique<Database>(std::move(*backend));
        WriteBatch batch = m_owner->batch();
        batch.set(m_owner->document("TEAM/t1"),
            {{"member", ids({"alice", "bob", "mallory"})}, {"teamLeader", "alice"},
                {"preference", QJsonObject {{"paymentMethod", ids({"cash"})}, {"lastUsedRate", "7.8"}}},
                {"invoiceSetting", QJsonObject {{"header1", "Order"}, {"logo", ""}}}});
        batch.set(m_owner->document("TEAM/t2"), {{"member", ids({"eve"})}, {"teamLeader", "eve"}});
        batch.set(m_owner->document("USER/alice"), {{"teamId", "t1"}, {"role", "leader"}, {"nickName", "A"}});
        batch.set(m_owner->document("USER/bob"),
            {{"teamId", "t1"}, {"role", "member"}, {"nickName", "B"}, {"bindKey", "k-bob"}});
        batch.set(m_owner->document("USER/zoe"),
            {{"id", "zoe"}, {"name", "Zoe"}, {"email", "z@x"}, {"teamId", ""}, {"role", ""},
                {"bindKey", "k-zoe"}, {"phone", "555-0100"}, {"pushToken", "push-zoe"}});
        batch.set(m_owner->document("USER/nokey"), {{"id", "nokey"}, {"teamId", ""}, {"bindKey", ""}});
        batch.set(m_owner->document("USER/mallory"), {{"teamId", "t1"}, {"role", "member"}});
        batch.set(m_owner->document("USER/eve"), {{"teamId", "t2"}, {"role", "leader"}});
        batch.set(m_owner->document("ORDER/t1/Order/o1"), {{"status", "active"}, {"note", "t1"}});
        batch.set(m_owner->document("ORDER/t2/Order/o2"), {{"status", "active"}, {"note", "t2"}});
        batch.set(m_owner->document("GLOBALS/Client"), {{"version", 3}});
        QVERIFY(batch.commit());
    }

    // The rules are SQL files that psql runs as they are: split where a statement ends, never inside
    // a string, a body or a comment, each statement as written, and each knows its line.
    void aRulesFileSplitsAtItsStatements_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<QByteArray>>("statements");
        QTest::addColumn<QList<int>>("lines");
        QTest::newRow("a semicolon in a string or a name")
            << QByteArray("SELECT 'a;b', \"c;d\";\nSELECT 'it''s; here', E'x\\';y';\n")
            << QList<QByteArray> {"SELECT 'a;b', \"c;d\"", "SELECT 'it''s; here', E'x\\';y'"}
            << QList<int> {1, 2};
        QTest::newRow("bodies, a tag and a parameter")
            << QByteArray(
                   "CREATE FUNCTION f() RETURNS int LANGUAGE plpgsql AS $$\nBEGIN\n    RETURN 1;\nEND $$;\n"
                   "DO $q$ BEGIN PERFORM '$$;'; END $q$;\n"
                   "CREATE FUNCTION g(a int) RETURNS int LANGUAGE sql RETURN $1 + a;\n")
            << QList<QByteArray> {"CREATE FUNCTION f() RETURNS int LANGUAGE plpgsql AS $$\nBEGIN\n    RETURN "
                                  "1;\nEND $$",
                   "DO $q$ BEGIN PERFORM '$$;'; END $q$",
                   "CREATE FUNCTION g(a int) RETURNS int LANGUAGE sql RETURN $1 + a"}
            << QList<int> {1, 5, 6};
        QTest::newRow("comments before and inside") << QByteArray(
            "-- a comment; not a statement\n/* nor this;\n /* nested; */ */\n\nSELECT /* x; */ 1 -- y;\n;\n")
                                                    << QList<QByteArray> {"SELECT /* x; */ 1 -- y;"}
                                                    << QList<int> {5};
        // No mark of ours means anything: what psql would run is what runs.
        QTest::newRow("a comment that looks like a mark")
            << QByteArray("CREATE FUNCTION h() RETURNS int\nLANGUAGE sql /*@owner_rights*/ SECURITY DEFINER\n"
                          "SET search_path = pg_catalog, public, pg_temp AS $$ SELECT 1 $$;\n")
            << QList<QByteArray> {"CREATE FUNCTION h() RETURNS int\nLANGUAGE sql /*@owner_rights*/ SECURITY "
                                  "DEFINER\nSET search_path = pg_catalog, public, pg_temp AS $$ SELECT 1 $$"}
            << QList<int> {1};
    }
    void aRulesFileSplitsAtItsStatements()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<QByteArray>, statements);
        QFETCH(QList<int>, lines);
        auto split = postgres::scriptStatements(QStringLiteral("t.sql"), text);
        QVERIFY2(split, qPrintable(split ? QString() : split.error().message));
        QList<QByteArray> texts;
        QList<int> starts;
        for (const postgres::ScriptStatement &statement : std::as_const(*split)) {
            texts.append(statement.sql);
            starts.append(statement.line);
        }
        QCOMPARE(texts, statements);
        QCOMPARE(starts, lines);
    }

    // What cannot be run is said with the file and the line, before anything runs or by the server.
    void aRulesFileErrorNamesItsLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("where");
        QTest::newRow("an open comment") << QByteArray("SELECT 1;\n/* a comment\nSELECT 2;\n") << "t.sql:2:";
        QTest::newRow("an open string") << QByteArray("SELECT 1;\n\nSELECT 'x;\n") << "t.sql:3:";
        QTest::newRow("an open body") << QByteArray("DO $$ BEGIN\nEND;\n") << "t.sql:1:";
        QTest::newRow("no semicolon at the end") << QByteArray("SELECT 1;\nSELECT 2\n") << "t.sql:2:";
        QTest::newRow("the server's syntax error") << QByteArray(
            "SELECT 1;\n\n-- the next one fails on its third line\nCREATE FUNCTION f() RETURNS int\n"
            "LANGUAGE plpgsql AS $$\nBEGIN\n    RETURN 1 +;\nEND $$;\n")
                                                   << "t.sql:7:";
        QTest::newRow("the server's refusal")
            << QByteArray("SELECT 1;\nSELECT 2;\nSELECT 1 / 0;\n") << "t.sql:3:";
    }
    void aRulesFileErrorNamesItsLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, where);
        auto address = postgres::ConnectionString::parse(m_ownerUri);
        QVERIFY(address);
        auto owner = postgres::Connection::open(*address, {});
        QVERIFY(owner);
        QVERIFY((*owner)->exec("BEGIN"));
        const Result<void> run = postgres::runScript(**owner, QStringLiteral("t.sql"), text);
        QVERIFY(!run);
        QVERIFY2(run.error().message.startsWith(where), qPrintable(run.error().message));
    }

    // Each function that runs with the owner's rights says so itself, as psql would create it from
    // the rules files, and names pg_temp last, so no temporary table of a member's stands in for
    // the owner's.
    void theOwnersFunctionsSayWhatTheyRunAs()
    {
        Raw owner(m_ownerUri);
        QVERIFY(
            owner
                .run("SELECT count(*) FROM pg_proc WHERE pronamespace = 'public'::regnamespace AND prosecdef")
                .toInt()
            > 40);
        QCOMPARE(owner.run("SELECT coalesce(string_agg(p.proname, ', '), '') FROM pg_proc p"
                           " WHERE p.pronamespace = 'public'::regnamespace AND p.prosecdef AND NOT EXISTS"
                           " (SELECT 1 FROM unnest(p.proconfig) AS c WHERE c ~ '^search_path=.*pg_temp$')"),
            QString());
    }

    // The shared login reaches the sign-in functions only: a copy before sign-in reads nothing, not
    // even the global documents, and holds no connection for it.
    void beforeSignInNothingIsRead()
    {
        QCOMPARE(Raw(m_memberUri).run("SELECT count(*) FROM docdb_documents"), QStringLiteral("ERROR 42501"));
        auto nobody = member({});
        QVERIFY(nobody);
        auto global = nobody->document("GLOBALS/Client").get();
        QVERIFY(global && !global->exists());
        QVERIFY(!nobody->document("ORDER/t1/Order/o1").get()->exists());
        QVERIFY(!nobody->document("USER/alice").get()->exists());
        QCOMPARE(
            nobody->document("ORDER/t1/Order/x").set({{"n", 1}}).error().code, ErrorCode::PermissionDenied);
        // A made-up session binds nobody.
        auto backend = PostgresBackend::open(m_memberUri);
        QVERIFY(backend);
        QCOMPARE(
            (*backend)->bindSession({alice.login, alice.loginSecret, alice.session, "wrong"}).error().code,
            ErrorCode::Unauthenticated);
        // A refusal is final: the copy stays connected, speaking for nobody, and is told.
        QVERIFY((*backend)->isOnline());
        // Nor does a right session through another person's login.
        QCOMPARE(
            (*backend)->bindSession({bob.login, bob.loginSecret, alice.session, alice.secret}).error().code,
            ErrorCode::Unauthenticated);
    }

    void aMemberCannotReachTheAccountsOrForgeAPerson()
    {
        Raw raw(as(bob));
        QVERIFY(raw.connected());
        for (const char *table : {"vemor_auth_accounts", "vemor_auth_sessions", "vemor_auth_reset_codes",
                 "vemor_auth_id_tokens", "vemor_bindings", "vemor_channel_key", "vemor_channel_renewals",
                 "vemor_logins", "vemor_member_keys", "vemor_invitations", "vemor_server_key"})
            QCOMPARE(raw.run(QByteArray("SELECT count(*) FROM ") + table), QStringLiteral("ERROR 42501"));
        QCOMPARE(raw.run("INSERT INTO vemor_auth_sessions (id, uid, secret_hash, created_at) VALUES "
                         "('x','alice','h',0)"),
            QStringLiteral("ERROR 42501"));
        QCOMPARE(raw.run("UPDATE vemor_auth_sessions SET uid = 'alice'"), QStringLiteral("ERROR 42501"));
        // Nobody names another team's channel, or renames one.
        QCOMPARE(raw.run("SELECT vemor_channel('team:t1')"), QStringLiteral("ERROR 42501"));
        QCOMPARE(raw.run("SELECT vemor_renew_channel('team:t1')"), QStringLiteral("ERROR 42501"));
        // Setting the binding by hand names nobody; binding with bob's secret names bob only.
        QCOMPARE(raw.run("SELECT set_config('vemor.binding', 'guess', false)"), QStringLiteral("guess"));
        QCOMPARE(raw.run("SELECT coalesce(vemor_uid(), 'nobody')"), QStringLiteral("nobody"));
        QCOMPARE(raw.run("SELECT vemor_bind('s-bob', 'secret-bob-2')"), QStringLiteral("bob"));
        QCOMPARE(raw.run("SELECT vemor_uid()"), QStringLiteral("bob"));
        QCOMPARE(raw.run("SELECT count(*) FROM docdb_documents WHERE path LIKE 'ORDER/t2/%'"),
            QStringLiteral("0"));
        QCOMPARE(
            raw.run("ALTER TABLE docdb_documents DISABLE ROW LEVEL SECURITY"), QStringLiteral("ERROR 42501"));
        QCOMPARE(raw.run("CREATE TABLE mine (x int)"), QStringLiteral("ERROR 42501"));
    }

    // A member may make temporary tables, which PostgreSQL looks at before the schema's unless a
    // function says otherwise: none stands in for the server's bindings or documents.
    void temporaryTablesStandInForNothing()
    {
        // Members make no temporary tables (theServerHoldsItsOwnLimits), nor any other table; were an
        // administrator to let one, it would still stand in for nothing.
        QString error;
        QVERIFY2(m_cluster->execute(QStringLiteral("GRANT TEMPORARY ON DATABASE shared TO %1; "
                                                   "ALTER EVENT TRIGGER vemor_no_ddl DISABLE")
                                        .arg(eve.login),
                     &error, QStringLiteral("shared")),
            qPrintable(error));
        auto restore = qScopeGuard([&] {
            QString ignored;
            m_cluster->execute(QStringLiteral("ALTER EVENT TRIGGER vemor_no_ddl ENABLE"), &ignored,
                QStringLiteral("shared"));
        });
        Raw raw(as(eve));
        QVERIFY(raw.connected());
        QCOMPARE(raw.run("SELECT vemor_bind('s-eve', 'secret-eve-4')"), QStringLiteral("eve"));
        const QByteArray channels = "SELECT string_agg(c, ',' ORDER BY c) FROM vemor_listen_channels() AS c";
        const QString own = raw.run(channels);
        QCOMPARE(raw.run("CREATE TEMP TABLE docdb_documents (path text, parent text, collection_id text,"
                         " data jsonb, body text, sort_key text)"),
            QString());
        QCOMPARE(raw.run("INSERT INTO docdb_documents VALUES ('TEAM/t1', 'TEAM', 'TEAM',"
                         " '{\"member\": [\"eve\"], \"teamLeader\": \"eve\"}', '{}', '')"),
            QString());
        // Shared with everyone, so that the owner's functions could read it.
        QCOMPARE(raw.run("GRANT SELECT ON pg_temp.docdb_documents TO PUBLIC"), QString());
        QCOMPARE(raw.run(channels), own);
        QCOMPARE(raw.run("SELECT array_to_string(vemor_my_teams(), ',')"), QStringLiteral("t2"));
        QCOMPARE(raw.run("CREATE TEMP TABLE vemor_bindings (nonce text, pid integer, uid text, team text,"
                         " bound_at timestamptz)"),
            QString());
        QCOMPARE(
            raw.run("INSERT INTO vemor_bindings VALUES ('forged', pg_backend_pid(), 'alice', 't1', now())"),
            QString());
        QCOMPARE(raw.run("GRANT SELECT ON pg_temp.vemor_bindings TO PUBLIC"), QString());
        QCOMPARE(raw.run("SELECT set_config('vemor.binding', 'forged', false)"), QStringLiteral("forged"));
        QCOMPARE(raw.run("SELECT coalesce(vemor_uid(), 'nobody')"), QStringLiteral("nobody"));
        QVERIFY2(
            m_cluster->execute(QStringLiteral("REVOKE TEMPORARY ON DATABASE shared FROM %1").arg(eve.login),
                &error, QStringLiteral("shared")),
            qPrintable(error));
    }

    // The account functions compare hashes on the server and hand out none.
    void theAccountFunctionsHandOutNoHash()
    {
        Raw owner(m_ownerUri);
        const QByteArray hash = "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$aGFzaGhhc2hoYXNo";
        QCOMPARE(owner.run("UPDATE vemor_auth_accounts SET password_hash = $1 WHERE uid = 'alice'", {hash}),
            QString());
        Raw raw(m_memberUri);
        QCOMPARE(raw.run("SELECT vemor_auth_salt('a@x', 'a@x')"),
            QStringLiteral("$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA"));
        QCOMPARE(raw.signIn("a@x", "guess", "s-x", raw.verifier("x")), QStringLiteral("nobody"));
        QCOMPARE(raw.signIn("a@x", hash, "s-new", raw.verifier("x")), QStringLiteral("alice"));
        // A hash in any other form is not handed out as if it were its settings.
        QCOMPARE(owner.run("UPDATE vemor_auth_accounts SET password_hash = 'HASH' WHERE uid = 'alice'"),
            QString());
        // (What it gets is what an unknown address gets.)
        QCOMPARE(
            raw.run("SELECT vemor_auth_salt('a@x', 'a@x')"), raw.run("SELECT vemor_auth_salt('a@x', 'a@x')"));
        QVERIFY(!raw.run("SELECT vemor_auth_salt('a@x', 'a@x')").contains(u"HASH"));
        QVERIFY(raw.run("SELECT vemor_auth_salt('a@x', 'a@x')")
            != QStringLiteral("$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA"));
        // Sessions of others are neither ended nor read with a wrong secret.
        QCOMPARE(raw.run("SELECT count(*) FROM vemor_auth_restore('s-alice', 'wrong')"), QStringLiteral("0"));
        QCOMPARE(
            Raw(as(mallory)).run("SELECT vemor_auth_delete_account('s-eve', 'wrong')"), QStringLiteral("f"));
        // The shared login calls no session's functions at all.
        QCOMPARE(
            raw.run("SELECT vemor_auth_delete_account('s-eve', 'wrong')"), QStringLiteral("ERROR 42501"));
    }

    // Guessing a session's secret: after five wrong tries the session, and the connection that
    // guessed, are refused for a while, even with the right secret.
    void wrongSessionSecretsLockOut()
    {
        Raw owner(m_ownerUri);
        const QByteArray sha = QCryptographicHash::hash("carol-secret", QCryptographicHash::Sha256).toHex();
        QCOMPARE(owner.run("INSERT INTO vemor_auth_sessions (id, uid, secret_hash, created_at, secret_sha256)"
                           " VALUES ('s-carol', 'carol', 'x', 0, $1)",
                     {sha}),
            QString());
        // The shared login binds nobody, not even by guessing.
        QCOMPARE(Raw(m_memberUri).run("SELECT vemor_bind('s-carol', 'x')"), QStringLiteral("ERROR 42501"));
        Raw guesser(as(mallory));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(
                guesser.run("SELECT coalesce(vemor_bind('s-carol', $1), 'nobody')", {QByteArray::number(i)}),
                QStringLiteral("nobody"));
        QCOMPARE(guesser.run("SELECT vemor_bind('s-carol', 'carol-secret')"), QStringLiteral("ERROR 28000"));
        QCOMPARE(guesser.run("SELECT vemor_bind('s-bob', 'secret-bob-2')"), QStringLiteral("ERROR 28000"));
        Raw fresh(as(bob));
        QCOMPARE(fresh.run("SELECT vemor_bind('s-carol', 'carol-secret')"), QStringLiteral("ERROR 28000"));
        QCOMPARE(fresh.run("SELECT vemor_bind('s-bob', 'secret-bob-2')"), QStringLiteral("bob"));
        // The count lives on the server: a member cannot read or clear it.
        QCOMPARE(fresh.run("DELETE FROM vemor_guesses"), QStringLiteral("ERROR 42501"));
    }

    // Failed sign-ins are counted per address on the server, whoever asks and from wherever: after
    // five, even the right password waits; other addresses, and unknown ones alike, keep their own count.
    void signInsAreCountedOnTheServer()
    {
        Raw gate(m_memberUri);
        QVERIFY(gate.connected());
        const QByteArray verifier = gate.verifier("anything");
        QVERIFY(verifier.startsWith("SCRAM-SHA-256$"));
        static int round = 0;
        ++round;
        const auto session = [](int n) { return QByteArray("s-try-") + QByteArray::number(round * 100 + n); };
        for (const QByteArray &address : {QByteArray("eve@x"), QByteArray("ghost@x")}) {
            for (int n = 0; n < 5; ++n)
                QCOMPARE(
                    gate.signIn(address, "wrong", session(n) + address, verifier), QStringLiteral("nobody"));
            Raw other(m_memberUri);
            QCOMPARE(other.signIn(address, eve.passwordHash, session(9) + address, verifier),
                QStringLiteral("ERROR 53400"));
        }
        QCOMPARE(gate.signIn("bob@x", bob.passwordHash, session(10), verifier), QStringLiteral("bob"));
        QCOMPARE(gate.run("DELETE FROM vemor_guesses"), QStringLiteral("ERROR 42501"));
        Raw owner(m_ownerUri);
        QCOMPARE(owner.run("DELETE FROM vemor_guesses WHERE key LIKE 'sign-in:%' OR key LIKE 'account:%'"),
            QString());
    }

    // An unknown address is answered as a known one: hash settings of the same form (the same at
    // every call), a reset request taken, a reset that finds no code.
    void unknownAddressesAnswerLikeKnownOnes()
    {
        Raw gate(m_memberUri);
        static const QRegularExpression settings(
            QStringLiteral("^\\$argon2id\\$v=19\\$m=8,t=1,p=1\\$[A-Za-z0-9+/]{22}$"));
        const QString known = gate.run("SELECT vemor_auth_salt('bob@x', 'bob@x')");
        const QString unknown = gate.run("SELECT vemor_auth_salt('ghost@x', 'ghost@x')");
        QVERIFY2(settings.match(known).hasMatch(), qPrintable(known));
        QVERIFY2(settings.match(unknown).hasMatch(), qPrintable(unknown));
        QCOMPARE(gate.run("SELECT vemor_auth_salt('ghost@x', 'ghost@x')"), unknown);
        QVERIFY(gate.run("SELECT vemor_auth_salt('other@x', 'other@x')") != unknown);
        for (const char *address : {"bob@x", "ghost@x"}) {
            QCOMPARE(gate.run("SELECT vemor_auth_request_reset($1, $1, 0)", {address}), QStringLiteral("t"));
            QCOMPARE(gate.run("SELECT known FROM vemor_auth_reset_settings($1, $1)", {address}),
                QStringLiteral("t"));
        }
        Raw owner(m_ownerUri);
        QCOMPARE(
            owner.run("SELECT string_agg(uid, ',') FROM vemor_auth_reset_requests"), QStringLiteral("bob"));
        QCOMPARE(owner.run("DELETE FROM vemor_auth_reset_requests"), QString());
    }

    // A pending reset code is the server's to run out: no caller's clock or count cancels it, and a
    // copy's heartbeat is its person's to write.
    void nobodyCancelsAnothersResetOrWritesTheirPresence()
    {
        Raw owner(m_ownerUri);
        QCOMPARE(owner.run("INSERT INTO vemor_auth_reset_codes (uid, code_hash, expires_at, failed_tries)"
                           " VALUES ('bob', $1, extract(epoch FROM now())::bigint + 3600, 0)",
                     {hashOf("code")}),
            QString());
        Raw gate(m_memberUri);
        // The older form took the caller's time and number of tries.
        QVERIFY(gate.run("SELECT vemor_auth_confirm_reset('bob@x', 'bob@x', 'x', $1, 99999999999, 0)",
                        {hashOf("new")})
                    .startsWith(u"ERROR"));
        QCOMPARE(gate.run("SELECT vemor_auth_try_reset('bob@x', 'bob@x', 'x', $1, $2, 't-1')",
                     {hashOf("new"), gate.verifier("x")}),
            QString());
        QCOMPARE(gate.run("SELECT vemor_auth_reset_done('t-1')"), QStringLiteral("f"));
        QCOMPARE(owner.run("SELECT failed_tries FROM vemor_auth_reset_codes WHERE uid = 'bob'"),
            QStringLiteral("1"));
        QCOMPARE(owner.run("DELETE FROM vemor_auth_reset_codes"), QString());

        auto own = member(bob);
        auto other = member(mallory);
        QVERIFY(own && other);
        const qint64 later = QDateTime::currentSecsSinceEpoch() + 600;
        QVERIFY(own->document("presence/copy-bob").set({{"expiresAt", later}}));
        QVERIFY(own->document("presence/gone-bob").set({{"expiresAt", 1}}));
        QCOMPARE(other->document("presence/copy-bob").set({{"expiresAt", 2}}).error().code,
            ErrorCode::PermissionDenied);
        QCOMPARE(other->document("presence/copy-bob").remove().error().code, ErrorCode::PermissionDenied);
        QCOMPARE(own->document("presence/copy-bob").get()->get("expiresAt"), QJsonValue(later));
        // A heartbeat that has run out is anybody's to clear.
        QVERIFY(other->document("presence/gone-bob").remove());
        QVERIFY(own->document("presence/copy-bob").update({{"expiresAt", later + 1}}));
        QVERIFY(own->document("presence/copy-bob").remove());
    }

    // What a member's or the shared login's call of a server function with hostile arguments gets:
    // a clean refusal, never an internal error naming the server's tables or constraints.
    void hostileArgumentsGetCleanErrors_data()
    {
        QTest::addColumn<bool>("asBob");
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QString>("state");
        QTest::newRow("bind, nothing") << true << QByteArray("SELECT vemor_bind(NULL, NULL)") << "22023";
        QTest::newRow("bind, a huge id")
            << true << QByteArray("SELECT vemor_bind(repeat('x', 100000), 'y')") << "22023";
        QTest::newRow("sign in, nothing")
            << false
            << QByteArray(
                   "SELECT vemor_auth_try_sign_in(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)")
            << "22023";
        QTest::newRow("sign-in outcome, nothing")
            << false << QByteArray("SELECT uid FROM vemor_auth_signed_in(NULL)") << "22023";
        QTest::newRow("sign up, nothing")
            << false
            << QByteArray("SELECT vemor_auth_sign_up('x', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)")
            << "22023";
        QTest::newRow("sign up, a session id taken")
            << false
            << QByteArray(
                   "SELECT vemor_auth_sign_up(repeat('a', 24), 'n@x', 'n@x',"
                   " '$argon2id$v=19$m=8,t=1,p=1$c2FsdA$aGFzaA', 0, 's-alice', 'h', repeat('0', 64), NULL)")
            << "23505";
        QTest::newRow("salt, nothing")
            << false << QByteArray("SELECT vemor_auth_salt(NULL, NULL)") << "22023";
        QTest::newRow("reset request, nothing")
            << false << QByteArray("SELECT vemor_auth_request_reset(NULL, NULL, NULL)") << "22023";
        QTest::newRow("reset, nothing")
            << false << QByteArray("SELECT vemor_auth_try_reset(NULL, NULL, NULL, NULL, NULL, NULL)")
            << "22023";
        QTest::newRow("reset outcome, nothing")
            << false << QByteArray("SELECT vemor_auth_reset_done(NULL)") << "22023";
        QTest::newRow("token, no expiry")
            << true
            << QByteArray(
                   "SELECT vemor_auth_issue_token('s-bob', 'secret-bob-2', repeat('0', 64), NULL, NULL)")
            << "22023";
        QTest::newRow("update, nothing") << true << QByteArray("SELECT docdb_update(NULL, NULL)") << "42501";
        QTest::newRow("lookup, a huge key")
            << true << QByteArray("SELECT vemor_find_teamless(repeat('k', 100000))") << "";
        QTest::newRow("search, a huge text")
            << true << QByteArray("SELECT docdb_search_terms(repeat('ab ', 20000))") << "22023";
    }
    void hostileArgumentsGetCleanErrors()
    {
        QFETCH(bool, asBob);
        QFETCH(QByteArray, sql);
        QFETCH(QString, state);
        if (sql.contains("docdb_search")) {
            QVERIFY(m_owner->applySearchIndexes({{QStringLiteral("Product"), {QStringLiteral("name")}}}));
            QVERIFY(PostgresBackend::setUpAccessControl(m_ownerUri,
                {{QStringLiteral("Order"), {*FieldPath::fromDotted("status")}}}, "copies", QByteArray()));
        }
        Raw raw(asBob ? as(bob) : m_memberUri);
        if (asBob) QCOMPARE(raw.run("SELECT vemor_bind('s-bob', 'secret-bob-2')"), QStringLiteral("bob"));
        const QString answer = raw.run(sql);
        if (state.isEmpty()) {
            QVERIFY2(!answer.startsWith(u"ERROR"), qPrintable(raw.message()));
            return;
        }
        QCOMPARE(answer, QStringLiteral("ERROR ") + state);
        for (const char *internal : {"vemor_auth_", "constraint", "violates", "null value"})
            QVERIFY2(!raw.message().contains(QLatin1String(internal)), qPrintable(raw.message()));
    }

    void aMemberReachesTheirTeamAndNothingElse()
    {
        auto db = member(bob);
        QVERIFY(db);
        QCOMPARE(db->document("ORDER/t1/Order/o1").get()->get("note"), QJsonValue("t1"));
        QVERIFY(!db->document("ORDER/t2/Order/o2").get()->exists());
        QCOMPARE(db->collection("ORDER/t2/Order").get()->size(), 0);
        QCOMPARE(db->collectionGroup("Order").get()->size(), 1);
        QVERIFY(db->document("ORDER/t1/Order/o3").set({{"status", "active"}}));
        QCOMPARE(db->document("ORDER/t2/Order/o4").set({{"n", 1}}).error().code, ErrorCode::PermissionDenied);
        // Team mates' records are readable, others' not; only one's own is writable, not its team or role.
        QCOMPARE(db->document("USER/alice").get()->get("nickName"), QJsonValue("A"));
        QVERIFY(!db->document("USER/eve").get()->exists());
        QVERIFY(db->document("USER/bob").update({{"nickName", "Bobby"}}));
        QCOMPARE(
            db->document("USER/bob").update({{"role", "leader"}}).error().code, ErrorCode::PermissionDenied);
        QCOMPARE(
            db->document("USER/bob").update({{"teamId", "t2"}}).error().code, ErrorCode::PermissionDenied);
        QCOMPARE(
            db->document("USER/alice").update({{"nickName", "x"}}).error().code, ErrorCode::PermissionDenied);
        // Only the leader changes the members or the leader.
        QCOMPARE(db->document("TEAM/t1").update({{"teamLeader", "bob"}}).error().code,
            ErrorCode::PermissionDenied);
        QCOMPARE(
            db->document("TEAM/t1").update({{"member", FieldValue::arrayRemove({"alice"})}}).error().code,
            ErrorCode::PermissionDenied);
        // Nor the team's name: a plain member keeps the team as its leader named it.
        QCOMPARE(
            db->document("TEAM/t1").update({{"teamName", "Shop"}}).error().code, ErrorCode::PermissionDenied);
        QVERIFY(db->document("TEAM/t1").update({{"note", "Shop"}}));
        QCOMPARE(db->document("TEAM/t1").remove().error().code, ErrorCode::PermissionDenied);
        // Nobody makes a team that lists others.
        QCOMPARE(db->document("TEAM/t3")
                     .set({{"member", ids({"bob", "eve"})}, {"teamLeader", "bob"}})
                     .error()
                     .code,
            ErrorCode::PermissionDenied);
    }

    void aRecordReadableButNotWritableIsRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("olderSetup");
        const QString connection = QStringLiteral("users/alice/connections/c1");
        for (const bool older : {false, true}) {
            const char *const setup = older ? ", server set up before" : "";
            QTest::addRow("a mate's connection deleted%s", setup)
                << connection << QStringLiteral("delete") << older;
            QTest::addRow("a mate's connection updated%s", setup)
                << connection << QStringLiteral("update") << older;
            QTest::addRow("the globals updated%s", setup)
                << QStringLiteral("GLOBALS/Client") << QStringLiteral("update") << older;
            QTest::addRow("the globals replaced%s", setup)
                << QStringLiteral("GLOBALS/Client") << QStringLiteral("set") << older;
        }
    }

    // A record a member may read but not change (a team mate's, the program's globals) is refused as
    // such, never taken for one that changed meanwhile nor for one that is not there, and stays as it
    // was.
    void aRecordReadableButNotWritableIsRefused()
    {
        QFETCH(QString, path);
        QFETCH(QString, write);
        QFETCH(bool, olderSetup);
        QVERIFY(m_owner->document("users/alice/connections/c1").set({{"expiresAt", 5}}));
        // A server whose rules were set up by an older program checks the locked rows as the schema
        // made it: every row missing counts as changed.
        Raw owner(m_ownerUri);
        const QString current
            = owner.run("SELECT pg_get_functiondef('docdb_lock_unchanged(text[], text[])'::regprocedure)");
        QVERIFY(current.startsWith(u"CREATE"));
        auto restored = qScopeGuard([&] { QCOMPARE(owner.run(current.toUtf8()), QString()); });
        if (olderSetup) {
            for (const QByteArray &statement : postgres::upgradeStatements(4))
                if (statement.contains("docdb_lock_unchanged")) QCOMPARE(owner.run(statement), QString());
        }
        auto db = member(bob);
        QVERIFY(db);
        const auto before = db->document(path).get();
        QVERIFY(before && before->exists());
        Result<void> done;
        if (write == u"delete")
            done = db->document(path).remove();
        else if (write == u"update")
            done = db->document(path).update({{"expiresAt", 6}});
        else
            done = db->document(path).set({{"expiresAt", 6}});
        QVERIFY(!done);
        QCOMPARE(done.error().code, ErrorCode::PermissionDenied);
        QCOMPARE(m_owner->document(path).get()->data(), before->data());
    }

    // One stored truth per document: a member's raw write of the text copies read is refused, one of
    // the data is judged by the rules like any other, and the leader's copy reads what they checked.
    void aMemberCannotMakeACopyReadWhatTheRulesRefused_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::newRow("the text alone")
            << QByteArray("UPDATE docdb_documents SET body = '{\"member\": [\"bob\"], \"teamLeader\": "
                          "\"bob\"}' WHERE path = 'TEAM/t1'");
        QTest::newRow("a text that is no JSON")
            << QByteArray("UPDATE docdb_documents SET body = 'not json' WHERE path = 'TEAM/t1'");
        QTest::newRow("the data") << QByteArray("UPDATE docdb_documents SET data = '{\"member\": [\"bob\"], "
                                                "\"teamLeader\": \"bob\"}' WHERE path = 'TEAM/t1'");
        QTest::newRow("both") << QByteArray(
            "UPDATE docdb_documents SET data = data || '{\"role\": \"admin\"}',"
            " body = '{\"teamId\": \"t2\"}' WHERE path = 'USER/bob'");
        QTest::newRow("data that is no object")
            << QByteArray("UPDATE docdb_documents SET data = '[1]' WHERE path = 'ORDER/t1/Order/o1'");
        QTest::newRow("a new row with a text of its own")
            << QByteArray("INSERT INTO docdb_documents (path, parent, collection_id, data, body) VALUES"
                          " ('ORDER/t1/Order/x', 'ORDER/t1/Order', 'Order', '{\"a\": 1}', '{\"a\": 2}')");
    }
    void aMemberCannotMakeACopyReadWhatTheRulesRefused()
    {
        QFETCH(QByteArray, sql);
        auto leader = member(alice);
        QVERIFY(leader);
        const QStringList paths {"TEAM/t1", "USER/bob", "ORDER/t1/Order/o1", "ORDER/t1/Order/x"};
        QList<QJsonObject> before;
        for (const QString &path : paths)
            before.append(leader->document(path).get()->data());
        Raw raw(as(bob));
        QCOMPARE(raw.run("SELECT vemor_bind('s-bob', 'secret-bob-2')"), QStringLiteral("bob"));
        QVERIFY2(raw.run(sql).startsWith(u"ERROR"), qPrintable(sql));
        for (qsizetype i = 0; i < paths.size(); ++i)
            QCOMPARE(leader->document(paths.at(i)).get()->data(), before.at(i));
        Raw owner(m_ownerUri);
        QCOMPARE(owner.run("SELECT count(*) FROM docdb_documents WHERE body IS DISTINCT FROM data::text"),
            QStringLiteral("0"));
    }

    // The server holds the program's limits itself, for whatever a member sends: 1 MiB of compact
    // JSON, 20 levels of nesting, an object; no temporary tables; bounded statements.
    void theServerHoldsItsOwnLimits_data()
    {
        const auto nested
            = [](int levels) { return "{\"x\": " + QByteArray(levels, '[') + QByteArray(levels, ']') + '}'; };
        QByteArray ones;
        for (int n = 0; n < 400000; ++n)
            ones += n ? ",1" : "1";
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("state");
        QTest::newRow("20 levels") << nested(20) << "";
        QTest::newRow("21 levels") << nested(21) << "23514";
        QTest::newRow("more than 1 MiB") << "{\"x\": \"" + QByteArray(1100000, 'a') + "\"}"
                                         << "23514";
        QTest::newRow("under 1 MiB compact, longer as the server writes it") << "{\"x\": [" + ones + "]}"
                                                                             << "";
        QTest::newRow("an array") << QByteArray("[1, 2]") << "23514";
        QTest::newRow("a text") << QByteArray("\"x\"") << "23514";
    }
    void theServerHoldsItsOwnLimits()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, state);
        Raw raw(as(bob));
        QCOMPARE(raw.run("SELECT vemor_bind('s-bob', 'secret-bob-2')"), QStringLiteral("bob"));
        const QString answer
            = raw.run("INSERT INTO docdb_documents (path, parent, collection_id, data)"
                      " VALUES ('ORDER/t1/Order/limit', 'ORDER/t1/Order', 'Order', $1::jsonb)",
                {data});
        QVERIFY2(answer == (state.isEmpty() ? QString() : QStringLiteral("ERROR ") + state),
            qPrintable(answer + u' ' + raw.message()));
        // A member deletes through the server's function only.
        if (state.isEmpty()) QCOMPARE(raw.run("SELECT docdb_delete('ORDER/t1/Order/limit')"), QString());
        // Without the program's own settings a member's login still has its bounds.
        QCOMPARE(raw.run("SHOW statement_timeout"), QStringLiteral("30s"));
        QCOMPARE(raw.run("SHOW idle_in_transaction_session_timeout"), QStringLiteral("1min"));
        QCOMPARE(raw.run("CREATE TEMP TABLE big (x text)"), QStringLiteral("ERROR 42501"));
    }

    // Each person logs in as their own role: nothing one login does reaches another's connections
    // or settings, and what the shared login sets for itself reaches no program connection.
    void oneLoginReachesNoOtherLogin()
    {
        auto bobs = member(bob);
        QVERIFY(bobs);
        QVERIFY(bobs->document("ORDER/t1/Order/o1").get());
        Raw hostile(as(mallory));
        QVERIFY(hostile.connected());
        for (const QString &sql : {QStringLiteral("ALTER ROLE vemor_member SET statement_timeout = '1ms'"),
                 QStringLiteral("ALTER ROLE %1 SET default_transaction_read_only = on").arg(bob.login),
                 QStringLiteral("ALTER ROLE %1 PASSWORD 'taken'").arg(bob.login),
                 QStringLiteral("ALTER ROLE copies PASSWORD 'taken'"),
                 QStringLiteral("ALTER ROLE copies SET statement_timeout = '1ms'"),
                 QStringLiteral("GRANT vemor_member TO %1").arg(mallory.login)})
            QCOMPARE(hostile.run(sql.toUtf8()), QStringLiteral("ERROR 42501"));
        // Other people's statements and connections stay their own.
        const QByteArray bobsBackends = "SELECT count(*) FROM pg_stat_activity WHERE usename = $1 AND query "
                                        "<> '<insufficient privilege>'";
        QCOMPARE(hostile.run(bobsBackends, {bob.login.toUtf8()}), QStringLiteral("0"));
        QVERIFY(Raw(m_cluster->connectionString(QStringLiteral("shared")))
                    .run(bobsBackends, {bob.login.toUtf8()})
                    .toInt()
            > 0);
        for (const QByteArray &end : {QByteArray("pg_cancel_backend"), QByteArray("pg_terminate_backend")})
            QCOMPARE(hostile.run("SELECT bool_and(" + end + "(pid)) FROM pg_stat_activity WHERE usename = $1",
                         {bob.login.toUtf8()}),
                QStringLiteral("ERROR 42501"));
        QVERIFY(bobs->document("ORDER/t1/Order/o1").update({{"seen", "after"}}));
        // Defaults a login gives itself: its own, and the program's connections set theirs anyway.
        Raw gate(m_memberUri);
        for (Raw *login : {&hostile, &gate}) {
            const QString role = login == &gate ? QStringLiteral("copies") : mallory.login;
            for (const char *setting : {"statement_timeout = '1ms'", "default_transaction_read_only = on",
                     "search_path = nowhere", "row_security = off"})
                QCOMPARE(
                    login->run(
                        QStringLiteral("ALTER ROLE %1 SET %2").arg(role, QLatin1String(setting)).toUtf8()),
                    QString());
        }
        auto again = member(mallory);
        QVERIFY(again);
        QVERIFY(again->document("ORDER/t1/Order/o1").update({{"seen", "mallory"}}));
        auto accounts = auth::PostgresAccountStore::open(m_memberUri);
        QVERIFY(accounts);
        auto salt = (*accounts)->call("SELECT vemor_auth_salt($1, $1)", {QStringLiteral("bob@x")});
        QVERIFY2(salt, qPrintable(salt ? QString() : salt.error().message));
        QCOMPARE(
            hostile.run(QStringLiteral("ALTER ROLE %1 RESET ALL").arg(mallory.login).toUtf8()), QString());
        // The setup undoes what the shared login set for itself.
        auto setUp = PostgresBackend::setUpAccessControl(m_ownerUri,
            {{QStringLiteral("Order"), {*FieldPath::fromDotted("status")}}}, "copies", QByteArray());
        QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().message));
        QCOMPARE(Raw(m_memberUri).run("SHOW default_transaction_read_only"), QStringLiteral("off"));
    }

    // The team's settings are the leader's: a member's write of them is refused, while the rate a
    // member last used and what a repair fills in where it was missing still go through.
    void onlyTheLeaderChangesTheTeamsSettings_data()
    {
        QTest::addColumn<QString>("person");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("member, a vocabulary")
            << "bob"
            << "preference.paymentMethod" << QJsonValue(ids({"card"})) << false;
        QTest::newRow("member, the whole preference") << "bob"
                                                      << "preference" << QJsonValue(QJsonObject()) << false;
        QTest::newRow("member, the currency")
            << "bob"
            << "preference.CurrencySymbol" << QJsonValue(QJsonObject {{"balance", "$"}}) << false;
        QTest::newRow("member, a template text") << "bob"
                                                 << "invoiceSetting.header1" << QJsonValue("Mine") << false;
        QTest::newRow("member, the logo") << "bob"
                                          << "invoiceSetting.logo" << QJsonValue("https://x/l.jpeg") << false;
        QTest::newRow("member, the last used rate") << "bob"
                                                    << "preference.lastUsedRate" << QJsonValue("7.9") << true;
        QTest::newRow("member, a missing season list")
            << "bob"
            << "preference.fashionSeason" << QJsonValue(ids({"22FW"})) << true;
        QTest::newRow("member, a missing receipt term")
            << "bob"
            << "invoiceSetting.receiptTerm" << QJsonValue("") << true;
        QTest::newRow("leader, a vocabulary")
            << "alice"
            << "preference.paymentMethod" << QJsonValue(ids({"card"})) << true;
        QTest::newRow("leader, a template text") << "alice"
                                                 << "invoiceSetting.header1" << QJsonValue("Invoice") << true;
    }
    void onlyTheLeaderChangesTheTeamsSettings()
    {
        QFETCH(QString, person);
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        QFETCH(bool, allowed);
        const QJsonObject before = m_owner->document("TEAM/t1").get()->data();
        auto db = member(person == QLatin1String("alice") ? alice : bob);
        QVERIFY(db);
        const Result<void> written = db->document("TEAM/t1").update({{field, value}});
        if (allowed) {
            QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
        } else {
            QCOMPARE(written.error().code, ErrorCode::PermissionDenied);
            QCOMPARE(m_owner->document("TEAM/t1").get()->data(), before);
        }
        QVERIFY(m_owner->document("TEAM/t1").set(
            {{"preference", before.value("preference")}, {"invoiceSetting", before.value("invoiceSetting")}},
            SetOptions::mergeFields({"preference", "invoiceSetting"})));
    }

    // The payment provider's credentials are the leader's alone: a member can neither read the
    // private key nor swap in other credentials, and another team never sees them.
    void onlyTheLeaderReachesThePaymentCredentials()
    {
        const QString path = QStringLiteral("TEAM/t1/PaymentSetting/alipay");
        auto leader = member(alice);
        QVERIFY(leader);
        QVERIFY(leader->document(path).set({{"appId", "2021"}, {"appPrivateKey", "secret"}}));
        QCOMPARE(leader->document(path).get()->get("appPrivateKey"), QJsonValue("secret"));
        auto mate = member(bob);
        QVERIFY(mate);
        QVERIFY(!mate->document(path).get()->exists());
        QCOMPARE(mate->collection("TEAM/t1/PaymentSetting").get()->size(), 0);
        QCOMPARE(
            mate->document(path).set({{"appPrivateKey", "mine"}}).error().code, ErrorCode::PermissionDenied);
        // A delete of a row the member cannot see removes nothing.
        (void)mate->document(path).remove();
        QVERIFY(m_owner->document(path).get()->exists());
        // The rest of the team's record stays the member's to read.
        QVERIFY(mate->document("TEAM/t1").get()->exists());
        auto outsider = member(eve);
        QVERIFY(outsider);
        QVERIFY(!outsider->document(path).get()->exists());
        QCOMPARE(outsider->document(path).set({{"appId", "x"}}).error().code, ErrorCode::PermissionDenied);
        QCOMPARE(m_owner->document(path).get()->get("appPrivateKey"), QJsonValue("secret"));
    }

    // The product search kept by the server works for a member under the rules: their writes keep
    // it, and a search finds their team's products and never another team's.
    void aMemberWritesAndSearchesTheirProducts()
    {
        QVERIFY(m_owner->applySearchIndexes({{QStringLiteral("Product"), {QStringLiteral("name")}}}));
        Raw listening(as(bob));
        QCOMPARE(listening.run("SELECT vemor_bind('s-bob', 'secret-bob-2')"), QStringLiteral("bob"));
        const QByteArray channels = "SELECT string_agg(c, ',' ORDER BY c) FROM vemor_listen_channels() AS c";
        const QString heardBefore = listening.run(channels);
        // The setup run again after the search came, as an upgrade does.
        auto again = PostgresBackend::setUpAccessControl(m_ownerUri,
            {{QStringLiteral("Order"), {*FieldPath::fromDotted("status")}}}, "copies", QByteArray());
        QVERIFY2(again, qPrintable(again ? QString() : again.error().message));
        // Copies that listen go on hearing on the same channels.
        QCOMPARE(listening.run(channels), heardBefore);
        QVERIFY(m_owner->document("STOCK/t2/Product/p2").set({{"name", "handbag of eve"}}));
        auto db = member(bob);
        QVERIFY(db);
        const auto written = db->document("STOCK/t1/Product/p1").set({{"name", "handbag of bob"}});
        QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
        const auto found = db->search(QStringLiteral("STOCK/t1/Product"), QStringLiteral("handbag"), 10);
        QVERIFY2(found, qPrintable(found ? QString() : found.error().message));
        QCOMPARE(found->documents.size(), 1);
        const auto other = db->search(QStringLiteral("STOCK/t2/Product"), QStringLiteral("handbag"), 10);
        QVERIFY(!other || other->documents.isEmpty());
    }

    // The rules find a person's teams by the person: what a member's writes and reads take from the
    // documents is the same however many other teams the server holds.
    void theRulesReadNoOtherTeam()
    {
        Raw owner(m_ownerUri);
        const auto addTeams = [&](int from, int to) {
            return owner.run("INSERT INTO docdb_documents (path, parent, collection_id, data)"
                             " SELECT 'TEAM/other' || g, 'TEAM', 'TEAM', jsonb_build_object('member',"
                             " jsonb_build_array('oa' || g, 'ob' || g), 'teamLeader', 'oa' || g)"
                             " FROM generate_series($1::int, $2::int) g",
                {QByteArray::number(from), QByteArray::number(to)});
        };
        auto cleanUp = qScopeGuard([&] {
            owner.run("DELETE FROM docdb_documents WHERE path LIKE 'TEAM/other%' OR path = "
                      "'ORDER/t1/Order/counted'");
        });
        // The rows of the documents one member's work reads, in a transaction taken back.
        const auto rowsRead = [&] {
            Raw raw(as(bob));
            const QList<QByteArray> work {"SET enable_seqscan = off", "BEGIN",
                "SELECT vemor_bind('s-bob', 'secret-bob-2')",
                "INSERT INTO docdb_documents (path, parent, collection_id, data)"
                " VALUES ('ORDER/t1/Order/counted', 'ORDER/t1/Order', 'Order', '{\"n\": 1}')",
                "SELECT docdb_update('ORDER/t1/Order/counted', '{\"n\": 2}')",
                "SELECT docdb_update('USER/bob', (SELECT data FROM docdb_documents WHERE path = 'USER/bob')"
                " || '{\"nickName\": \"Bo\"}')",
                "SELECT count(*) FROM docdb_documents WHERE parent = 'ORDER/t1/Order'",
                "SELECT count(*) FROM docdb_documents WHERE parent = 'USER'",
                "SELECT count(*) FROM vemor_listen_channels()"};
            for (const QByteArray &sql : work) {
                const QString done = raw.run(sql);
                if (done.startsWith(u"ERROR"))
                    return QString::fromUtf8(sql) + u' ' + done + u' ' + raw.message();
            }
            return raw.run("SELECT seq_tup_read + coalesce(idx_tup_fetch, 0) FROM pg_stat_xact_user_tables"
                           " WHERE relname = 'docdb_documents'");
        };
        QCOMPARE(addTeams(1, 100), QString());
        const QString fewer = rowsRead();
        QCOMPARE(addTeams(101, 600), QString());
        QCOMPARE(rowsRead(), fewer);
        // The look-up follows each team's member list as it changes.
        QCOMPARE(owner.run("UPDATE docdb_documents SET data = jsonb_set(data, '{member}', data -> 'member' ||"
                           " '\"bob\"') WHERE path = 'TEAM/other7'"),
            QString());
        Raw raw(as(bob));
        QCOMPARE(raw.run("SELECT vemor_bind('s-bob', 'secret-bob-2')"), QStringLiteral("bob"));
        QCOMPARE(raw.run("SELECT array_to_string(ARRAY(SELECT unnest(vemor_my_teams()) ORDER BY 1), ',')"),
            QStringLiteral("other7,t1"));
        QCOMPARE(owner.run("DELETE FROM docdb_documents WHERE path = 'TEAM/other7'"), QString());
        QCOMPARE(raw.run("SELECT array_to_string(vemor_my_teams(), ',')"), QStringLiteral("t1"));
    }

    // A member's search reads no table whole under the rules: each of its statements finds its
    // rows through an index, a text through the token index (the administrator marked the array
    // containment as leakproof, as the README says).
    void aMembersSearchReadsNoWholeTable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("nextPage");
        QTest::addColumn<QString>("index");
        QTest::newRow("empty text") << "" << false << "docdb_search_order";
        QTest::newRow("empty text, next page") << "" << true << "docdb_search_order";
        QTest::newRow("a rare word") << "zebra" << false << "docdb_search_grams";
        QTest::newRow("two Chinese characters, next page") << u"斑马"_qs << true << "docdb_search_grams";
        QTest::newRow("two terms") << "zebra 7" << false << "docdb_search_grams";
    }
    void aMembersSearchReadsNoWholeTable()
    {
        QFETCH(QString, text);
        QFETCH(bool, nextPage);
        QFETCH(QString, index);
        QVERIFY(m_owner->applySearchIndexes({{QStringLiteral("Product"), {QStringLiteral("name")}}}));
        QString error;
        if (!m_owner->document("STOCK/t1/Product/h0").get()->exists()) {
            auto again = PostgresBackend::setUpAccessControl(m_ownerUri,
                {{QStringLiteral("Order"), {*FieldPath::fromDotted("status")}}}, "copies", QByteArray());
            QVERIFY2(again, qPrintable(again ? QString() : again.error().message));
            WriteBatch batch = m_owner->batch();
            for (int n = 0; n < 400; ++n)
                batch.set(m_owner->document(QStringLiteral("STOCK/t1/Product/h%1").arg(n)),
                    {{"name", QStringLiteral("handbag %1").arg(n)}});
            batch.set(m_owner->document("STOCK/t1/Product/z"), {{"name", u"zebra 斑马 7"_qs}});
            QVERIFY(batch.commit());
            QVERIFY2(
                testsupport::superuserStep(*m_cluster, QStringLiteral("shared"), &error), qPrintable(error));
            // The planner chooses by the table's size: on the few documents above it reads them
            // whole whatever the query, so the server gets the other teams' documents a real one
            // holds, and the statistics autovacuum would gather. Written by the superuser past the
            // rules' triggers: only their rows and pages matter here.
            QVERIFY2(m_cluster->execute(
                         QStringLiteral(
                             "SET session_replication_role = replica;"
                             " INSERT INTO docdb_documents (path, parent, collection_id, data)"
                             " SELECT format('CLIENT/o%s/Client/c%s', i % 40, i), "
                             "format('CLIENT/o%s/Client', i % 40),"
                             " 'Client', jsonb_build_object('name', 'client ' || i, 'note', repeat('x', 200))"
                             " FROM generate_series(1, 20000) i"),
                         &error, QStringLiteral("shared")),
                qPrintable(error));
            Raw owner(m_ownerUri);
            QCOMPARE(owner.run("ANALYZE docdb_documents"), QString());
            QCOMPARE(owner.run("ANALYZE docdb_search"), QString());
        }
        Raw raw(as(bob));
        QVERIFY(raw.connected());
        QCOMPARE(raw.run("SELECT vemor_bind('s-bob', 'secret-bob-2')"), QStringLiteral("bob"));
        // The list of a large collection reads its newest entries in order; on these few the
        // planner would rather sort them all.
        if (text.isEmpty()) QCOMPARE(raw.run("SET enable_sort = off"), QString());
        const qint64 middle = raw.run("SELECT min(id) + 200 FROM docdb_search").toLongLong();
        const SearchRequest request {QStringLiteral("STOCK/t1/Product"), text, 31,
            nextPage ? std::optional<qint64>(middle) : std::nullopt};
        const postgres::Statement search = postgres::searchStatement(request);
        const postgres::Statement declared = postgres::searchDeclarationStatement(QStringLiteral("Product"));
        QStringList scans; // each node that reads a table, with its index
        for (const postgres::Statement &statement : {search, declared}) {
            const QString plan = raw.run("EXPLAIN (FORMAT JSON) " + statement.sql, statement.params);
            QList<QJsonObject> nodes {
                QJsonDocument::fromJson(plan.toUtf8()).array().at(0).toObject().value("Plan").toObject()};
            QVERIFY2(!nodes.constFirst().isEmpty(), qPrintable(plan));
            while (!nodes.isEmpty()) {
                const QJsonObject node = nodes.takeFirst();
                // An index scan without a condition reads the whole table too.
                const bool whole = node.value("Node Type").toString() == QStringLiteral("Seq Scan")
                    || (node.contains("Index Name") && !node.contains("Index Cond"));
                if (whole) scans << QStringLiteral("whole:");
                if (node.contains("Relation Name") || node.contains("Index Name"))
                    scans << QStringLiteral("%1 %2 %3 [%4]")
                                 .arg(node.value("Node Type").toString(),
                                     node.value("Relation Name").toString(),
                                     node.value("Index Name").toString(),
                                     node.value("Index Cond").toString());
                for (const QJsonValue &child : node.value("Plans").toArray())
                    nodes.append(child.toObject());
            }
        }
        const QString described = scans.join(u'\n');
        QVERIFY2(!described.contains(QStringLiteral("whole:")), qPrintable(described));
        QVERIFY2(described.contains(u' ' + index + u' '), qPrintable(described));
    }

    // Search entries laid out by an older setup (without their order column) are brought up to date
    // by the setup, keeping what they hold.
    void theSetupUpgradesAnOlderSearch()
    {
        const QList<Database::SearchIndexDefinition> search {
            {QStringLiteral("Product"), {QStringLiteral("name")}}};
        QVERIFY(m_owner->applySearchIndexes(search));
        QVERIFY(m_owner->document("STOCK/t1/Product/old").set({{"name", "an old umbrella"}}));
        Raw owner(m_ownerUri);
        QCOMPARE(owner.run("ALTER TABLE docdb_search DROP COLUMN newest"), QString());
        // As the administrator's setup runs: the search, then the rules.
        QVERIFY(m_owner->applySearchIndexes(search));
        auto ruled = PostgresBackend::setUpAccessControl(m_ownerUri,
            {{QStringLiteral("Order"), {*FieldPath::fromDotted("status")}}}, "copies", QByteArray());
        QVERIFY2(ruled, qPrintable(ruled ? QString() : ruled.error().message));
        auto db = member(bob);
        QVERIFY(db);
        const auto found = db->search(QStringLiteral("STOCK/t1/Product"), QStringLiteral("umbrella"), 10);
        QVERIFY2(found, qPrintable(found ? QString() : found.error().message));
        QCOMPARE(found->documents.size(), 1);
    }

    // Under the rules a member's query on a declared field still goes through its index, whatever
    // the values: the administrator marked the jsonb comparisons as leakproof, as the README says.
    void aMembersQueryUsesTheDeclaredIndex_data()
    {
        QTest::addColumn<QJsonValue>("active");
        QTest::newRow("equal") << QJsonValue("active");
        QTest::newRow("not in") << QJsonValue(QJsonArray {"done", "cancelled"});
    }
    void aMembersQueryUsesTheDeclaredIndex()
    {
        QFETCH(QJsonValue, active);
        QString error;
        // Enough closed orders (of a team nobody here belongs to) for the index to pay.
        if (!m_owner->document("ORDER/t9/Order/c0").get()->exists()) {
            WriteBatch closed = m_owner->batch();
            for (int n = 0; n < 400; ++n)
                closed.set(
                    m_owner->document(QStringLiteral("ORDER/t9/Order/c%1").arg(n)), {{"status", "done"}});
            QVERIFY(closed.commit());
            Raw owner(m_ownerUri);
            QCOMPARE(owner.run("ANALYZE docdb_documents"), QString());
        }
        QVERIFY2(testsupport::superuserStep(*m_cluster, QStringLiteral("shared"), &error), qPrintable(error));
        Query query = m_owner->collectionGroup("Order");
        query = active.isArray() ? query.whereNotIn("status", active.toArray())
                                 : query.whereEqualTo("status", active);
        const postgres::Statement select = postgres::selectStatement(query.spec());
        Raw raw(as(bob));
        QVERIFY(raw.connected());
        QCOMPARE(raw.run("SELECT vemor_bind('s-bob', 'secret-bob-2')"), QStringLiteral("bob"));
        // The tables are tiny; without this the planner reads them whole either way.
        QCOMPARE(raw.run("SET enable_seqscan = off"), QString());
        const QString plan = raw.run("EXPLAIN (FORMAT JSON) " + select.sql, select.params);
        const QString index = QString::fromLatin1(
            postgres::declaredIndexName(QStringLiteral("Order"), {*FieldPath::fromDotted("status")}));
        static const QRegularExpression statusCondition(
            QStringLiteral("\"Index Cond\": \"[^\"]*\\{status\\}"));
        QVERIFY2(plan.contains(index) && plan.contains(statusCondition), qPrintable(plan));
    }

    // A person joins a team only by their own act. A leader who knows a person's uid can neither
    // list them in a team, nor read or change their record; a key derived from the uid finds nobody;
    // the key is the person's, kept by the server, and renewed when they ask.
    void aPersonJoinsATeamOnlyThroughTheirOwnKey()
    {
        auto intruder = member(eve);
        QVERIFY(intruder);
        QCOMPARE(intruder->document("TEAM/t2")
                     .update({{"member", FieldValue::arrayUnion({"zoe", "bob"})}})
                     .error()
                     .code,
            ErrorCode::PermissionDenied);
        QCOMPARE(intruder->document("TEAM/t7")
                     .set({{"member", ids({"eve", "zoe"})}, {"teamLeader", "eve"}})
                     .error()
                     .code,
            ErrorCode::PermissionDenied);
        QVERIFY(!intruder->document("USER/zoe").get()->exists());
        QVERIFY(!intruder->document("USER/bob").get()->exists());
        QVERIFY(!intruder->document("USER/zoe").update({{"teamId", "t2"}, {"role", "member"}}));
        QVERIFY(!intruder->document("USER/alice").update({{"teamId", ""}, {"role", ""}}));
        const QString derived
            = QString::fromLatin1(QCryptographicHash::hash("zoe", QCryptographicHash::Sha1).toHex());
        QCOMPARE(intruder->findTeamlessUser(derived)->has_value(), false);
        const QString key = keyOf(zoe);
        QVERIFY(key.size() >= 32 && key != derived);
        // Others read the key nowhere: not in the person's record, not in the server's tables.
        QVERIFY(m_owner->document("USER/zoe").get()->get("bindKey") != QJsonValue(key));
        auto own = member(zoe);
        QVERIFY(own);
        QCOMPARE(own->document("USER/zoe").get()->get("bindKey"), QJsonValue(key));
        // Without a team a person holds two connections: the copy's and one more.
        own.reset();
        // Renewed at the person's asking, the old key finds nobody.
        auto raw = std::make_unique<Raw>(as(zoe));
        QCOMPARE(raw->run("SELECT vemor_bind('s-zoe', 'secret-zoe-5')"), QStringLiteral("zoe"));
        const QString renewed = raw->run("SELECT vemor_renew_member_key()");
        raw.reset();
        QVERIFY(renewed.size() >= 32 && renewed != key);
        auto leader = member(eve);
        QCOMPARE(leader->findTeamlessUser(key)->has_value(), false);
        QCOMPARE(keyOf(zoe), renewed);
    }

    // A leader adding a person by the member key they show cannot read that person's record: the
    // server looks it up, for a leader only and an exact key of a person without a team, and hands
    // out only what the team page shows.
    void theServerFindsAPersonByMemberKey_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("found");
        QTest::newRow("the leader, the exact key") << "alice"
                                                   << "k-zoe"
                                                   << "zoe";
        QTest::newRow("a member who leads nothing") << "bob"
                                                    << "k-zoe"
                                                    << "";
        QTest::newRow("a key cut short") << "alice"
                                         << "k-zo"
                                         << "";
        QTest::newRow("a key in other letters") << "alice"
                                                << "K-ZOE"
                                                << "";
        QTest::newRow("a pattern") << "alice"
                                   << "k-%"
                                   << "";
        QTest::newRow("the key of a person with a team") << "alice"
                                                         << "k-bob"
                                                         << "";
        QTest::newRow("the empty key") << "alice"
                                       << ""
                                       << "";
    }
    void theServerFindsAPersonByMemberKey()
    {
        QFETCH(QString, who);
        QFETCH(QString, key);
        QFETCH(QString, found);
        // The keys are the server's: the rows name them by what is done to zoe's (or bob's).
        const QString zoes = keyOf(zoe);
        QVERIFY(!zoes.isEmpty());
        key = key == "k-zoe" ? zoes
            : key == "k-zo"  ? zoes.chopped(1)
            : key == "K-ZOE" ? zoes.toUpper()
            : key == "k-%"   ? zoes.left(3) + u'%'
            : key == "k-bob" ? keyOf(bob)
                             : key;
        auto db = member(who == "alice" ? alice : bob);
        QVERIFY(db);
        QVERIFY(db->enforcesAccess());
        auto result = db->findTeamlessUser(key);
        QVERIFY2(result, qPrintable(result.error().message));
        QCOMPARE(result->has_value() ? (*result)->id() : QString(), found);
        if (found.isEmpty()) return;
        const QJsonObject data = (*result)->data();
        const QStringList shown {"avatar", "bindKey", "email", "id", "name", "role", "teamId"};
        for (const QString &field : data.keys())
            QVERIFY2(shown.contains(field), qPrintable(field));
        QCOMPARE(data.value("email"), QJsonValue("z@x"));
        // The record itself stays out of reach.
        QVERIFY(!db->document("USER/zoe").get()->exists());
    }

    // What a copy with plain libpq gets from the lookup: nothing without a binding, nothing for a
    // member who leads nothing, and no table behind it.
    void theLookUpGivesNothingToOthers()
    {
        Raw raw(as(zoe));
        QVERIFY(raw.connected());
        QCOMPARE(
            raw.run("SELECT coalesce(vemor_find_teamless('k-zoe')::text, 'none')"), QStringLiteral("none"));
        QCOMPARE(raw.run("SELECT vemor_bind('s-zoe', 'secret-zoe-5')"), QStringLiteral("zoe"));
        QCOMPARE(
            raw.run("SELECT coalesce(vemor_find_teamless('k-zoe')::text, 'none')"), QStringLiteral("none"));
        QCOMPARE(
            raw.run("SELECT coalesce(vemor_find_teamless('k-bob')::text, 'none')"), QStringLiteral("none"));
    }

    // Once the team lists the person found, the leader sets their team and role; before, not even that.
    void theLeaderAddsThePersonFound()
    {
        auto leader = member(alice);
        QVERIFY(leader);
        QCOMPARE(leader->document("USER/zoe").update({{"teamId", "t1"}, {"role", "member"}}).error().code,
            ErrorCode::NotFound);
        auto other = member(bob);
        QVERIFY(other);
        QCOMPARE(
            other->document("TEAM/t1").update({{"member", FieldValue::arrayUnion({"zoe"})}}).error().code,
            ErrorCode::PermissionDenied);
        // A copy of the person, open before they join, follows the team once they are in it.
        auto waiting = member(zoe);
        QVERIFY(waiting);
        Watch newcomer;
        newcomer.listen(waiting->collection("ORDER/t1/Order"));
        QTRY_VERIFY(newcomer.calls > 0);
        QVERIFY(newcomer.seen.isEmpty());
        QVERIFY(leader->document("TEAM/t1").update({{"member", FieldValue::arrayUnion({"zoe"})}}));
        QVERIFY(leader->document("USER/zoe").update({{"teamId", "t1"}, {"role", "member"}}));
        QTRY_VERIFY(newcomer.seen.contains("ORDER/t1/Order/o1"));
        newcomer.seen.clear();
        QVERIFY(leader->document("ORDER/t1/Order/o1").update({{"seenBy", "zoe"}}));
        QTRY_COMPARE(newcomer.seen, QStringList {"ORDER/t1/Order/o1"});
        auto joined = member(zoe);
        QVERIFY(joined);
        QCOMPARE(joined->document("ORDER/t1/Order/o1").get()->get("note"), QJsonValue("t1"));
        // Now in a team, the key finds nobody.
        QCOMPARE(leader->findTeamlessUser(keyOf(zoe))->has_value(), false);
    }

    // Live changes reach a copy only for documents it may read: its listeners read again through
    // its own bound connection.
    void liveChangesReachOnlyThoseWhoMayRead()
    {
        auto first = member(alice);
        auto second = member(bob);
        auto outsider = member(eve);
        QVERIFY(first && second && outsider);
        Watch orders[3];
        Watch users[3];
        Watch marks[3];
        Database *copies[3] {first.get(), second.get(), outsider.get()};
        for (int i = 0; i < 3; ++i) {
            orders[i].listen(copies[i]->collectionGroup("Order"));
            users[i].listen(copies[i]->collection("USER"));
            marks[i].listen(copies[i]->collection("GLOBALS"));
        }
        for (const Watch &watch : marks)
            QTRY_VERIFY(watch.calls > 0);
        for (Watch &watch : orders)
            watch.seen.clear();
        for (Watch &watch : users)
            watch.seen.clear();

        QVERIFY(first->document("ORDER/t1/Order/live").set({{"status", "active"}}));
        QVERIFY(second->document("USER/bob").update({{"nickName", "Bob"}}));
        QVERIFY(outsider->document("ORDER/t2/Order/own").set({{"status", "active"}}));
        QVERIFY(outsider->document("USER/eve").update({{"nickName", "Eve"}}));
        // Announcements arrive in commit order: once every copy has seen this, it has seen the rest.
        QVERIFY(m_owner->document("GLOBALS/mark").set({{"n", 1}}));
        for (const Watch &watch : marks)
            QTRY_VERIFY(watch.seen.contains("GLOBALS/mark"));

        QCOMPARE(orders[0].seen, QStringList {"ORDER/t1/Order/live"});
        QCOMPARE(orders[1].seen, QStringList {"ORDER/t1/Order/live"});
        QCOMPARE(orders[2].seen, QStringList {"ORDER/t2/Order/own"});
        QCOMPARE(users[0].seen, QStringList {"USER/bob"});
        QCOMPARE(users[1].seen, QStringList {"USER/bob"});
        QCOMPARE(users[2].seen, QStringList {"USER/eve"});
        QVERIFY(outsider->document("ORDER/t2/Order/own").remove());
    }

    // After a restart every connection binds at once and clears the rows of the ended ones: a bind
    // leaves a row another is removing to it rather than wait for that one's transaction.
    void aBindWaitsForNoOtherBind()
    {
        auto copy = member(alice);
        QVERIFY(copy);
        auto *server = dynamic_cast<PostgresBackend *>(copy->backend());
        Raw other(m_cluster->connectionString(QStringLiteral("shared")));
        QCOMPARE(
            other.run("INSERT INTO vemor_bindings (nonce, pid, uid) VALUES ('ended', -1, 'bob')"), QString());
        QCOMPARE(other.run("BEGIN"), QString());
        QCOMPARE(other.run("DELETE FROM vemor_bindings WHERE nonce = 'ended'"), QString());

        const Result<void> bound = server->bindSession(m_server.loginOf(alice));
        QVERIFY2(bound, qPrintable(bound ? QString() : bound.error().message));
        QVERIFY(server->isOnline());
        QVERIFY(copy->document("ORDER/t1/Order/o1").get()->exists());
        QCOMPARE(other.run("COMMIT"), QString());
    }

    // A bind that fails for another reason than a refusal (here: a lock it waits for, cancelled)
    // leaves the copy offline, not connected as nobody; it reconnects and binds, also when the
    // first reconnection fails the same way, and then hears of its team's changes.
    void aBindThatFailsIsTriedAgain()
    {
        auto copy = member(alice);
        QVERIFY(copy);
        auto *server = dynamic_cast<PostgresBackend *>(copy->backend());
        Watch clients;
        clients.listen(copy->collection("CLIENT/t1/Client"));
        QTRY_VERIFY(clients.calls > 0);

        // Holds the bindings so every bind waits, and cancels the bind of each of the first two
        // attempts once it sees it waiting.
        const QString superuser = m_cluster->connectionString(QStringLiteral("shared"));
        const QByteArray login = alice.login.toUtf8();
        std::atomic<bool> holding = false;
        std::atomic<bool> stop = false;
        std::atomic<int> attempts = 0;
        std::thread blocker([&] {
            Raw holder(superuser);
            Raw watcher(superuser);
            holder.run("BEGIN");
            holder.run("LOCK TABLE vemor_bindings IN SHARE MODE");
            holding = true;
            QSet<QString> cancelled;
            while (!stop && attempts < 2) {
                const QStringList waiting
                    = watcher
                          .run("SELECT string_agg(pid::text, ',') FROM pg_stat_activity WHERE usename = $1"
                               " AND wait_event_type = 'Lock' AND query LIKE 'SELECT vemor_bind(%'",
                              {login})
                          .split(u',', Qt::SkipEmptyParts);
                QSet<QString> fresh(waiting.cbegin(), waiting.cend());
                fresh.subtract(cancelled);
                if (fresh.isEmpty()) {
                    std::this_thread::yield();
                    continue;
                }
                for (const QString &pid : std::as_const(fresh))
                    watcher.run("SELECT pg_cancel_backend($1::int)", {pid.toUtf8()});
                cancelled.unite(fresh);
                ++attempts;
            }
            holder.run("ROLLBACK");
        });
        auto joined = qScopeGuard([&] {
            stop = true;
            blocker.join();
        });
        QTRY_VERIFY(holding);

        const Result<void> bound = server->bindSession(m_server.loginOf(alice));
        QVERIFY2(bound, qPrintable(bound ? QString() : bound.error().message));
        QVERIFY(!server->isOnline());
        QTRY_COMPARE_WITH_TIMEOUT(attempts.load(), 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(server->isOnline(), 20000);
        QVERIFY(copy->document("ORDER/t1/Order/o1").get()->exists());
        clients.seen.clear();
        QVERIFY(m_owner->document("CLIENT/t1/Client/rebound").set({{"name", "after"}}));
        QTRY_COMPARE(clients.seen, QStringList {"CLIENT/t1/Client/rebound"});
        QVERIFY(m_owner->document("CLIENT/t1/Client/rebound").remove());
    }

    // A copy with plain libpq, listening on every channel it can name, hears of the documents it may
    // read and of nothing else.
    void rawListenersHearOnlyWhatTheyMayRead_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("before sign-in") << QString() << QStringList {"GLOBALS/mark"};
        QTest::newRow("a member") << "bob"
                                  << QStringList {
                                         "GLOBALS/mark", "ORDER/t1/Order/heard", "USER/bob", "presence/p1"};
        QTest::newRow("the leader") << "alice"
                                    << QStringList {
                                           "GLOBALS/mark", "ORDER/t1/Order/heard", "USER/bob", "presence/p1"};
        QTest::newRow("another team's leader")
            << "eve" << QStringList {"GLOBALS/mark", "ORDER/t2/Order/heard", "USER/eve", "presence/p1"};
    }
    void rawListenersHearOnlyWhatTheyMayRead()
    {
        QFETCH(QString, who);
        QFETCH(QStringList, expected);
        const Person *person = who == "alice" ? &alice : who == "bob" ? &bob : who == "eve" ? &eve : nullptr;
        Raw raw(person ? as(*person) : m_memberUri);
        QVERIFY(raw.connected());
        if (person) {
            QCOMPARE(raw.run("SELECT vemor_bind($1, $2)", {person->session.toUtf8(), person->secret}), who);
            QVERIFY(raw.listenToAll());
        } else {
            // The shared login learns no channel; the public one tells of the global documents only.
            QVERIFY(!raw.listenToAll());
            QCOMPARE(raw.run("LISTEN docdb_changes"), QString());
        }

        auto first = member(alice);
        auto second = member(bob);
        auto outsider = member(eve);
        QVERIFY(first && second && outsider);
        static int round = 0;
        ++round;
        QVERIFY(first->document("ORDER/t1/Order/heard").set({{"n", round}}));
        QVERIFY(second->document("USER/bob").update({{"nickName", round}}));
        QVERIFY(outsider->document("ORDER/t2/Order/heard").set({{"n", round}}));
        QVERIFY(outsider->document("USER/eve").update({{"nickName", round}}));
        QVERIFY(second->document("presence/p1").set({{"n", round}}));
        // Announcements arrive in commit order: the last one says the rest have come.
        QVERIFY(m_owner->document("GLOBALS/mark").set({{"heardRound", round}}));
        QTRY_VERIFY(raw.heard().contains("GLOBALS/mark"));
        QCOMPARE(raw.heard(), expected);
        QVERIFY(outsider->document("ORDER/t2/Order/heard").remove());
    }

    // The probe's story: a removed member loses the team at their next statement, listeners included,
    // and cannot add themselves back.
    void aRemovedMemberIsLockedOut()
    {
        auto removed = member(mallory);
        QVERIFY(removed);
        QList<Error> errors;
        int calls = 0;
        QObject context;
        auto registration
            = removed->collection("ORDER/t1/Order")
                  .addSnapshotListener(&context, [&](const QuerySnapshot &, const Error &error) {
                      ++calls;
                      if (error.code != ErrorCode::Ok) errors.append(error);
                  });
        QTRY_VERIFY(calls > 0);
        QVERIFY(removed->document("ORDER/t1/Order/o1").get()->exists());

        auto leader = member(alice);
        QVERIFY(leader);
        // What the removed person could still listen to with plain libpq, and a mate who stays.
        Raw overhearing(as(mallory));
        QCOMPARE(
            overhearing.run("SELECT vemor_bind('s-mallory', 'secret-mallory-3')"), QStringLiteral("mallory"));
        QVERIFY(overhearing.listenToAll());
        auto mate = member(bob);
        QVERIFY(mate);
        QString note;
        QObject mateContext;
        auto mateRegistration
            = mate->document("ORDER/t1/Order/o1")
                  .addSnapshotListener(&mateContext, [&](const DocumentSnapshot &snapshot, const Error &) {
                      note = snapshot.get("note").toString();
                  });
        QTRY_VERIFY(!note.isEmpty());
        WriteBatch removal = leader->batch();
        removal.update(leader->document("TEAM/t1"), {{"member", FieldValue::arrayRemove({"mallory"})}});
        removal.update(leader->document("USER/mallory"), {{"teamId", ""}, {"role", ""}});
        const auto removing = removal.commit();
        QVERIFY2(removing, qPrintable(removing ? QString() : removing.error().message));

        auto read = removed->document("ORDER/t1/Order/o1").get();
        QVERIFY(!read);
        QCOMPARE(read.error().code, ErrorCode::PermissionDenied);
        QVERIFY2(read.error().message.contains(u"no longer a member"), qPrintable(read.error().message));
        QCOMPARE(removed->document("ORDER/t1/Order/o1").update({{"note", "mine"}}).error().code,
            ErrorCode::PermissionDenied);
        QCOMPARE(removed->document("TEAM/t1")
                     .update({{"member", FieldValue::arrayUnion({"mallory"})}})
                     .error()
                     .code,
            ErrorCode::PermissionDenied);
        // Announced after the removal: what the old channels carried until then has come.
        QVERIFY(m_owner->document("GLOBALS/mark").set({{"n", "removed"}}));
        QTRY_VERIFY(overhearing.heard().contains("GLOBALS/mark"));
        overhearing.forget();
        QVERIFY(leader->document("ORDER/t1/Order/o1").update({{"note", "after"}}));
        QTRY_COMPARE(errors.size(), 1);
        QCOMPARE(errors.constFirst().code, ErrorCode::PermissionDenied);
        QVERIFY(isNoLongerMember(errors.constFirst()));
        QVERIFY(!registration.isActive());
        // The mate follows the team's renamed channel; the removed person hears of the team no more.
        QTRY_COMPARE(note, QStringLiteral("after"));
        QVERIFY(leader->document("ORDER/t1/Order/o1").update({{"note", "later"}}));
        QTRY_COMPARE(note, QStringLiteral("later"));
        QVERIFY(m_owner->document("GLOBALS/after").set({{"n", 1}}));
        QTRY_VERIFY(overhearing.heard().contains("GLOBALS/after"));
        QCOMPARE(overhearing.heard(), QStringList {"GLOBALS/after"});
        // Signing in again (the old copy gone), they are a person without a team.
        registration.remove();
        removed.reset();
        auto again = member(mallory);
        QVERIFY(again);
        QVERIFY(!again->document("ORDER/t1/Order/o1").get()->exists());
        QCOMPARE(again->document("USER/mallory").get()->get("teamId"), QJsonValue(""));
        QCOMPARE(again->document("USER/mallory").update({{"teamId", "t1"}}).error().code,
            ErrorCode::PermissionDenied);
    }

    void theLeaderRunsTheTeam()
    {
        auto leader = member(alice);
        QVERIFY(leader);
        QVERIFY(!leader->document("ORDER/t2/Order/o2").get()->exists());
        // Adds a member back (shown their key), hands over the lead, and the new leader dissolves
        // the team.
        QVERIFY(leader->findTeamlessUser(keyOf(mallory))->has_value());
        WriteBatch add = leader->batch();
        add.update(leader->document("TEAM/t1"), {{"member", FieldValue::arrayUnion({"mallory"})}});
        QVERIFY(add.commit());
        QVERIFY(leader->document("USER/mallory").update({{"teamId", "t1"}, {"role", "member"}}));
        QVERIFY(leader->document("TEAM/t1").update({{"teamLeader", "bob"}}));
        QCOMPARE(leader->document("TEAM/t1").update({{"teamLeader", "alice"}}).error().code,
            ErrorCode::PermissionDenied);
        auto newLeader = member(bob);
        QVERIFY(newLeader);
        const auto dissolved = newLeader->document("TEAM/t1").update({{"member", QJsonArray()}});
        QVERIFY2(dissolved, qPrintable(dissolved ? QString() : dissolved.error().message));
        // The dissolved team is gone for its members from their next statement on.
        QCOMPARE(newLeader->document("ORDER/t1/Order/o1").get().error().code, ErrorCode::PermissionDenied);
        // Another person's team stays invisible throughout.
        auto other = member(eve);
        QVERIFY(other);
        QCOMPARE(other->collectionGroup("Order").get()->size(), 1);
    }

    // A person who makes a team hears its changes from then on, though their own copy announced it.
    void theMakerOfATeamHearsIt()
    {
        auto maker = member(zoe);
        QVERIFY(maker);
        Watch orders;
        orders.listen(maker->collection("ORDER/t5/Order"));
        QTRY_VERIFY(orders.calls > 0);
        QVERIFY(maker->document("TEAM/t5").set({{"member", ids({"zoe"})}, {"teamLeader", "zoe"}}));
        QVERIFY(maker->document("USER/zoe").update({{"teamId", "t5"}, {"role", "leader"}}));
        QVERIFY(m_owner->document("ORDER/t5/Order/first").set({{"status", "active"}}));
        QTRY_COMPARE(orders.seen, QStringList {"ORDER/t5/Order/first"});
    }

    void cleanupTestCase()
    {
        m_owner.reset();
        m_server = {};
    }
};

VEMOR_TEST_GUILESS_MAIN(TestDocdbAccess)

} // namespace tst_docdb_access

#include "tst_docdb_access.moc"
