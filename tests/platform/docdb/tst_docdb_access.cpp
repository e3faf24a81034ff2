#include "platform/auth/postgresaccountstore.h"
#include "platform/docdb/docdb.h"
#include "platform/docdb/postgresaccess.h"
#include "platform/docdb/postgresbackend.h"
#include "platform/docdb/postgressql.h"
#include "support/pgcluster.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <libpq-fe.h>

using namespace docdb;

namespace {

// A plain libpq connection: what a member could do with the shared login and nothing else.
class Raw {
public:
    explicit Raw(const QString &connectionString)
        : m_connection(PQconnectdb(connectionString.toUtf8().constData()))
    {
    }
    ~Raw() { PQfinish(m_connection); }
    bool connected() const { return PQstatus(m_connection) == CONNECTION_OK; }

    /** The first value, or "ERROR <sqlstate>". */
    QString run(const QByteArray &sql, const QList<QByteArray> &params = {})
    {
        std::vector<const char *> values;
        for (const QByteArray &param : params)
            values.push_back(param.constData());
        PGresult *result = PQexecParams(
            m_connection, sql.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(result);
        QString value;
        if (status == PGRES_TUPLES_OK && PQntuples(result) > 0)
            value = QString::fromUtf8(PQgetvalue(result, 0, 0));
        else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            value = QStringLiteral("ERROR ")
                + QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        PQclear(result);
        return value;
    }

    /** Listens on the public channel and on every channel the server hands this connection. */
    bool listenToAll()
    {
        QList<QByteArray> channels {"docdb_changes"};
        PGresult *result = PQexec(m_connection, "SELECT c FROM vemor_listen_channels() AS c");
        const bool listed = PQresultStatus(result) == PGRES_TUPLES_OK;
        for (int row = 0; listed && row < PQntuples(result); ++row)
            channels.append(PQgetvalue(result, row, 0));
        PQclear(result);
        for (const QByteArray &channel : std::as_const(channels)) {
            char *quoted = PQescapeIdentifier(m_connection, channel.constData(), size_t(channel.size()));
            const QString done = run(QByteArray("LISTEN ") + quoted);
            PQfreemem(quoted);
            if (!done.isEmpty()) return false;
        }
        return listed;
    }

    /** Every path announced to this connection so far, once each, sorted. */
    QStringList heard()
    {
        PQconsumeInput(m_connection);
        while (PGnotify *notification = PQnotifies(m_connection)) {
            const QString path = QString::fromUtf8(notification->extra);
            if (!m_heard.contains(path)) m_heard.append(path);
            PQfreemem(notification);
        }
        m_heard.sort();
        return m_heard;
    }
    void forget() { m_heard.clear(); }

private:
    PGconn *m_connection;
    QStringList m_heard;
};

struct Person {
    QString uid;
    QString session;
    QByteArray secret;
};

QJsonArray ids(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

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
    std::unique_ptr<testsupport::PgCluster> m_cluster;
    QString m_ownerUri;
    QString m_memberUri;
    std::unique_ptr<Database> m_owner;
    Person alice {"alice", "s-alice", "secret-alice-1"}; // leads t1
    Person bob {"bob", "s-bob", "secret-bob-2"}; // member of t1
    Person mallory {"mallory", "s-mallory", "secret-mallory-3"}; // member of t1, then removed
    Person eve {"eve", "s-eve", "secret-eve-4"}; // leads t2
    Person zoe {"zoe", "s-zoe", "secret-zoe-5"}; // no team yet; shows the member key "k-zoe"

    std::unique_ptr<Database> member(const Person &person)
    {
        auto backend = PostgresBackend::open(m_memberUri);
        if (!backend) {
            qWarning().noquote() << backend.error().message;
            return nullptr;
        }
        if (!person.uid.isEmpty()) {
            auto bound = (*backend)->bindSession(person.session, person.secret);
            if (!bound) {
                qWarning().noquote() << bound.error().message;
                return nullptr;
            }
        }
        return std::make_unique<Database>(std::move(*backend));
    }
    QString memberConnection() const
    {
        return m_cluster->connectionString(QStringLiteral("shared"))
            .replace(QStringLiteral("user=vemor"), QStringLiteral("user=copies"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QString error;
        m_cluster = testsupport::PgCluster::start(&error);
        QVERIFY2(m_cluster, qPrintable(error));
        // The administrator's database and owner, as the README makes them.
        QVERIFY2(m_cluster->execute(QStringLiteral("CREATE ROLE team_owner LOGIN CREATEROLE"), &error),
            qPrintable(error));
        QVERIFY2(m_cluster->execute(QStringLiteral("CREATE DATABASE shared OWNER team_owner"), &error),
            qPrintable(error));
        m_ownerUri = m_cluster->connectionString(QStringLiteral("shared"))
                         .replace(QStringLiteral("user=vemor"), QStringLiteral("user=team_owner"));
        auto accounts = auth::PostgresAccountStore::open(m_ownerUri);
        QVERIFY2(accounts, qPrintable(accounts ? QString() : accounts.error().message));
        const QList<IndexSpec> indexes {{QStringLiteral("Order"), {*FieldPath::fromDotted("status")}}};
        auto setUp = PostgresBackend::setUpAccessControl(m_ownerUri, indexes, "copies", "member-pw");
        QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().message));
        // Twice is harmless: an upgrade runs it again.
        auto again = PostgresBackend::setUpAccessControl(m_ownerUri, indexes, "copies", QByteArray());
        QVERIFY2(again, qPrintable(again ? QString() : again.error().message));
        m_memberUri = memberConnection();

        Raw owner(m_ownerUri);
        QVERIFY(owner.connected());
        for (const Person *person : {&alice, &bob, &mallory, &eve, &zoe}) {
            const QByteArray sha
                = QCryptographicHash::hash(person->secret, QCryptographicHash::Sha256).toHex();
            QCOMPARE(
                owner.run("INSERT INTO vemor_auth_sessions (id, uid, secret_hash, created_at, secret_sha256)"
                          " VALUES ($1, $2, 'x', 0, $3)",
                    {person->session.toUtf8(), person->uid.toUtf8(), sha}),
                QString());
        }
        QCOMPARE(owner.run("INSERT INTO vemor_auth_accounts VALUES ('alice', 'a@x', 'a@x', 'HASH', 0, 0)"),
            QString());
        auto backend = PostgresBackend::open(m_ownerUri);
        QVERIFY(backend);
        m_owner = std::make_unique<Database>(std::move(*backend));
        WriteBatch batch = m_owner->batch();
        batch.set(m_owner->document("TEAM/t1"),
            {{"member", ids({"alice", "bob", "mallory"})}, {"teamLeader", "alice"}});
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

    void beforeSignInOnlyTheGlobalDocument()
    {
        auto nobody = member({});
        QVERIFY(nobody);
        auto global = nobody->document("GLOBALS/Client").get();
        QVERIFY(global && global->exists());
        QVERIFY(!nobody->document("ORDER/t1/Order/o1").get()->exists());
        QVERIFY(!nobody->document("USER/alice").get()->exists());
        QCOMPARE(
            nobody->document("ORDER/t1/Order/x").set({{"n", 1}}).error().code, ErrorCode::PermissionDenied);
        // A made-up session binds nobody.
        auto backend = PostgresBackend::open(m_memberUri);
        QVERIFY(backend);
        QCOMPARE((*backend)->bindSession(QStringLiteral("s-alice"), "wrong").error().code,
            ErrorCode::Unauthenticated);
    }

    void aMemberCannotReachTheAccountsOrForgeAPerson()
    {
        Raw raw(m_memberUri);
        QVERIFY(raw.connected());
        for (const char *table : {"vemor_auth_accounts", "vemor_auth_sessions", "vemor_auth_reset_codes",
                 "vemor_auth_id_tokens", "vemor_bindings", "vemor_channel_key", "vemor_channel_renewals"})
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
        Raw raw(m_memberUri);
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
        QCOMPARE(
            raw.run("SELECT coalesce(uid, 'nobody') FROM vemor_auth_sign_in('a@x', 'a@x', 'guess', 's-x',"
                    " 'h', repeat('0', 64), 0)"),
            QStringLiteral("nobody"));
        QCOMPARE(
            raw.run("SELECT uid FROM vemor_auth_sign_in('a@x', 'a@x', $1, 's-new', 'h', repeat('0', 64), 0)",
                {hash}),
            QStringLiteral("alice"));
        // A hash in any other form is not handed out as if it were its settings.
        QCOMPARE(owner.run("UPDATE vemor_auth_accounts SET password_hash = 'HASH' WHERE uid = 'alice'"),
            QString());
        QCOMPARE(raw.run("SELECT coalesce(vemor_auth_salt('a@x', 'a@x'), 'none')"), QStringLiteral("none"));
        // Sessions of others are neither ended nor read with a wrong secret.
        QCOMPARE(raw.run("SELECT count(*) FROM vemor_auth_restore('s-alice', 'wrong')"), QStringLiteral("0"));
        QCOMPARE(raw.run("SELECT vemor_auth_delete_account('s-eve', 'wrong')"), QStringLiteral("f"));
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
        Raw guesser(m_memberUri);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(
                guesser.run("SELECT coalesce(vemor_bind('s-carol', $1), 'nobody')", {QByteArray::number(i)}),
                QStringLiteral("nobody"));
        QCOMPARE(guesser.run("SELECT vemor_bind('s-carol', 'carol-secret')"), QStringLiteral("ERROR 28000"));
        QCOMPARE(guesser.run("SELECT vemor_bind('s-bob', 'secret-bob-2')"), QStringLiteral("ERROR 28000"));
        Raw fresh(m_memberUri);
        QCOMPARE(fresh.run("SELECT vemor_bind('s-carol', 'carol-secret')"), QStringLiteral("ERROR 28000"));
        QCOMPARE(fresh.run("SELECT vemor_bind('s-bob', 'secret-bob-2')"), QStringLiteral("bob"));
        // The count lives on the server: a member cannot read or clear it.
        QCOMPARE(fresh.run("DELETE FROM vemor_guesses"), QStringLiteral("ERROR 42501"));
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
        QVERIFY(db->document("TEAM/t1").update({{"teamName", "Shop"}}));
        QCOMPARE(db->document("TEAM/t1").remove().error().code, ErrorCode::PermissionDenied);
        // Nobody makes a team that lists others.
        QCOMPARE(db->document("TEAM/t3")
                     .set({{"member", ids({"bob", "eve"})}, {"teamLeader", "bob"}})
                     .error()
                     .code,
            ErrorCode::PermissionDenied);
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
        Raw listening(m_memberUri);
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
                m_cluster->execute(QString::fromUtf8(postgres::leakproofComparisonStatements().join(";\n")),
                    &error, QStringLiteral("shared")),
                qPrintable(error));
            Raw owner(m_ownerUri);
            QCOMPARE(owner.run("ANALYZE docdb_search"), QString());
        }
        Raw raw(m_memberUri);
        QVERIFY(raw.connected());
        QCOMPARE(raw.run("SELECT vemor_bind('s-bob', 'secret-bob-2')"), QStringLiteral("bob"));
        // The tables are small; without this the planner reads them whole either way.
        QCOMPARE(raw.run("SET enable_seqscan = off"), QString());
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
        QByteArrayList leakproof = postgres::leakproofComparisonStatements();
        QVERIFY2(
            m_cluster->execute(QString::fromUtf8(leakproof.join(";\n")), &error, QStringLiteral("shared")),
            qPrintable(error));
        Query query = m_owner->collectionGroup("Order");
        query = active.isArray() ? query.whereNotIn("status", active.toArray())
                                 : query.whereEqualTo("status", active);
        const postgres::Statement select = postgres::selectStatement(query.spec());
        Raw raw(m_memberUri);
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
        Raw raw(m_memberUri);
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
        QCOMPARE(leader->findTeamlessUser("k-zoe")->has_value(), false);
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
        Raw raw(m_memberUri);
        QVERIFY(raw.connected());
        const Person *person = who == "alice" ? &alice : who == "bob" ? &bob : who == "eve" ? &eve : nullptr;
        if (person)
            QCOMPARE(raw.run("SELECT vemor_bind($1, $2)", {person->session.toUtf8(), person->secret}), who);
        QVERIFY(raw.listenToAll());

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
        Raw overhearing(m_memberUri);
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
        // Signing in again, they are a person without a team.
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
        // Adds a member back, hands over the lead, and the new leader dissolves the team.
        WriteBatch add = leader->batch();
        add.update(leader->document("TEAM/t1"), {{"member", FieldValue::arrayUnion({"mallory"})}});
        QVERIFY(add.commit());
        QVERIFY(leader->document("USER/mallory").update({{"teamId", "t1"}, {"role", "member"}}));
        QVERIFY(leader->document("TEAM/t1").update({{"teamLeader", "bob"}}));
        QCOMPARE(leader->document("TEAM/t1").update({{"teamLeader", "alice"}}).error().code,
            ErrorCode::PermissionDenied);
        auto newLeader = member(bob);
        QVERIFY(newLeader);
        QVERIFY(newLeader->document("TEAM/t1").update({{"member", QJsonArray()}}));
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
        m_cluster.reset();
    }
};

QTEST_GUILESS_MAIN(TestDocdbAccess)
#include "tst_docdb_access.moc"
