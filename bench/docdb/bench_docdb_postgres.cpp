// Speed of the document database on PostgreSQL, over the unix socket of a throwaway server, with the
// order book of the SQLite benchmark: 1,000 orders of 100 line items, about 2,000 of them open.
// VEMOR_BENCH_FAST_COMMITS=1 runs the server without fsync (as the tests do); by default every
// commit is durable, as on a real server.

#include "orderbook.h"
#include "platform/auth/postgresaccountstore.h"
#include "platform/auth/secrets.h"
#include "platform/docdb/docdb.h"
#include "platform/docdb/postgresaccess.h"
#include "platform/docdb/postgresbackend.h"
#include "platform/docdb/postgressql.h"
#include "store/indexes.h"
#include "support/pgcluster.h"
#include "teamdata.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <libpq-fe.h>
#include <qcoro/qcorotask.h>

using namespace docdb;
using namespace orderbook;

namespace {

struct Item {
    QString path;
    QJsonObject data;
};

QList<Item> makeItems()
{
    QList<Item> items;
    items.reserve(Documents);
    for (int n = 0; n < Documents; ++n)
        items.append({pathOf(n), dataOf(n)});
    return items;
}

const QList<Item> &items()
{
    static const QList<Item> all = makeItems();
    return all;
}

// Only the indexes the program declares.
void declareIndexes(Database &db)
{
    if (auto applied = db.applyIndexes(programIndexes()); !applied)
        qFatal("cannot apply the program's indexes: %s", qPrintable(applied.error().message));
}

Result<void> load(Database &db)
{
    WriteBatch batch = db.batch();
    for (const Item &item : items()) {
        batch.set(db.document(item.path), item.data);
        if (batch.size() == 500) {
            auto ok = batch.commit();
            if (!ok) return ok;
            batch = db.batch();
        }
    }
    auto ok = batch.size() ? batch.commit() : Result<void>();
    if (ok) declareIndexes(db);
    return ok;
}

testsupport::PgCluster &cluster()
{
    static testsupport::PgCluster *shared = [] {
        testsupport::PgCluster::Options options;
        options.durable = qEnvironmentVariableIntValue("VEMOR_BENCH_FAST_COMMITS") == 0;
        QString error;
        auto started = testsupport::PgCluster::start(options, &error);
        if (!started) qFatal("cannot start a PostgreSQL server: %s", qPrintable(error));
        return started.release();
    }();
    return *shared;
}

std::unique_ptr<Database> connect()
{
    auto backend = PostgresBackend::open(cluster().uri());
    if (!backend) qFatal("cannot connect: %s", qPrintable(backend.error().message));
    return std::make_unique<Database>(std::move(*backend));
}

// Loaded once; later benchmarks share it.
Database &dataset()
{
    static Database *shared = [] {
        Database *db = connect().release();
        QElapsedTimer timer;
        timer.start();
        if (!load(*db)) qFatal("cannot load the benchmark data");
        std::fprintf(
            stderr, "loaded %lld line items in %lld ms\n", qlonglong(items().size()), timer.elapsed());
        return db;
    }();
    return *shared;
}

void BM_LivePoolQuery(benchmark::State &state)
{
    Database &db = dataset();
    qsizetype size = 0;
    for (auto _ : state) {
        auto result = livePool(db).get();
        if (!result) {
            state.SkipWithError(qPrintable(result.error().message));
            return;
        }
        size = result->size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["documents"] = double(size);
}
BENCHMARK(BM_LivePoolQuery)->Unit(benchmark::kMillisecond);

// The backend alone, without the snapshots the Database builds around its rows.
void BM_LivePoolBackendOnly(benchmark::State &state)
{
    Database &db = dataset();
    const QuerySpec spec = withImpliedOrder(livePool(db).spec());
    qsizetype size = 0;
    for (auto _ : state) {
        auto result = db.backend()->runQuery(spec);
        size = result->size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["documents"] = double(size);
}
BENCHMARK(BM_LivePoolBackendOnly)->Unit(benchmark::kMillisecond);

// The live pool's spec as the layer runs it: the not-in filter orders by its field.
QuerySpec livePoolSpec()
{
    return withImpliedOrder(livePool(dataset()).spec());
}

// Runs \a statement on \a connection for every iteration, rows left in the result.
void runBare(benchmark::State &state, PGconn *connection, const postgres::Statement &statement)
{
    std::vector<const char *> values;
    for (const QByteArray &param : statement.params)
        values.push_back(param.constData());
    int rows = 0;
    for (auto _ : state) {
        PGresult *result = PQexecParams(connection, statement.sql.constData(), int(values.size()), nullptr,
            values.data(), nullptr, nullptr, 0);
        rows = PQntuples(result);
        PQclear(result);
    }
    state.counters["documents"] = double(rows);
}

// The server's share: the statement the layer sends, through bare libpq.
void BM_LivePoolBareLibpq(benchmark::State &state)
{
    const postgres::Statement statement = postgres::selectStatement(livePoolSpec());
    PGconn *connection = PQconnectdb(cluster().connectionString().toUtf8().constData());
    runBare(state, connection, statement);
    PQfinish(connection);
}
BENCHMARK(BM_LivePoolBareLibpq)->Unit(benchmark::kMillisecond);

// The same rows sorted by the server, as a limited query has them: a limit no pool reaches.
void BM_LivePoolBareLibpqSortedByServer(benchmark::State &state)
{
    QuerySpec spec = livePoolSpec();
    spec.limit = 1000000;
    PGconn *connection = PQconnectdb(cluster().connectionString().toUtf8().constData());
    runBare(state, connection, postgres::selectStatement(spec));
    PQfinish(connection);
}
BENCHMARK(BM_LivePoolBareLibpqSortedByServer)->Unit(benchmark::kMillisecond);

void BM_PointGet(benchmark::State &state)
{
    Database &db = dataset();
    QRandomGenerator random(1);
    for (auto _ : state) {
        const Item &item = items().at(random.bounded(int(items().size())));
        auto doc = db.document(item.path).get();
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_PointGet)->Unit(benchmark::kMicrosecond);

// 1,000 single-document writes from one connection, each its own commit.
void BM_ThousandSingleWrites(benchmark::State &state)
{
    Database &db = dataset();
    int round = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 1000; ++i) {
            const Item &item = items().at((round * 1000 + i * 97) % int(items().size()));
            auto ok = db.document(item.path).update({{"unitCost", QStringLiteral("%1.00").arg(i)}});
            if (!ok) {
                state.SkipWithError(qPrintable(ok.error().message));
                return;
            }
        }
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        ++round;
    }
}
BENCHMARK(BM_ThousandSingleWrites)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Batch500Updates(benchmark::State &state)
{
    Database &db = dataset();
    int round = 0;
    for (auto _ : state) {
        WriteBatch batch = db.batch();
        const int start = (round * 500) % int(items().size());
        for (int i = 0; i < 500; ++i) {
            const Item &item = items().at(start + i);
            batch.update(db.document(item.path),
                {{"unitCost", QStringLiteral("%1.00").arg(round + i)}, {"qty", FieldValue::increment(1)}});
        }
        if (!batch.commit()) state.SkipWithError("commit failed");
        ++round;
    }
}
BENCHMARK(BM_Batch500Updates)->Unit(benchmark::kMillisecond);

// From the start of a commit on connection A to the call of the live pool listener on connection
// B (another program copy): median of 100 writes.
// Times from the start of each write by \a writer until \a reader's live pool listener is called;
// \a cents makes each written price differ (writing a value a document already holds announces
// nothing), and \a round counts on across repetitions for the same reason.
void measureListener(
    benchmark::State &state, Database &writer, Database &reader, const char *cents, int &round)
{
    const QStringList open = openPathsOfTeam();
    int calls = 0;
    QObject context;
    auto registration = livePool(reader).addSnapshotListener(
        &context, [&](const QuerySnapshot &, const Error &) { ++calls; });
    while (calls == 0)
        QCoreApplication::processEvents();
    QList<double> times;
    for (auto _ : state) {
        const int before = calls;
        QElapsedTimer timer;
        timer.start();
        auto written
            = writer.document(open.at(round % open.size()))
                  .update({{"unitPrice", QStringLiteral("%1.%2").arg(round).arg(QLatin1String(cents))}});
        if (!written) {
            state.SkipWithError(qPrintable(written.error().message));
            break;
        }
        while (calls == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = timer.nsecsElapsed() / 1e9;
        times.append(seconds);
        state.SetIterationTime(seconds);
        ++round;
    }
    registration.remove();
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times.isEmpty() ? 0.0 : times.at(times.size() / 2) * 1000;
    state.counters["max_ms"] = times.isEmpty() ? 0.0 : times.last() * 1000;
}

void BM_ListenerInOtherConnection(benchmark::State &state)
{
    // The writer's data first: the reader connects to the loaded database.
    Database &writer = dataset();
    static Database *reader = connect().release();
    static int round = 0;
    measureListener(state, writer, *reader, "00", round);
}
BENCHMARK(BM_ListenerInOtherConnection)->Iterations(100)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The stored password hash of a benchmark person (only its form matters here).
QByteArray hashOf(const char *uid)
{
    return "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$"
        + QByteArray(uid).toBase64(QByteArray::OmitTrailingEquals) + "aGFzaA";
}

QString adminValue(const QByteArray &sql)
{
    std::unique_ptr<PGconn, decltype(&PQfinish)> admin(
        PQconnectdb(cluster().connectionString().toUtf8().constData()), PQfinish);
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(admin.get(), sql.constData()), PQclear);
    return PQntuples(result.get()) > 0 ? QString::fromUtf8(PQgetvalue(result.get(), 0, 0)) : QString();
}

// The login of \a uid's person and its session, as the program's sign-in gives them.
PostgresBackend::ServerLogin loginOf(const char *uid)
{
    return {adminValue("SELECT role FROM vemor_logins WHERE uid = '" + QByteArray(uid) + "'"),
        postgres::loginSecret(hashOf(uid)), QStringLiteral("s-") + uid, QByteArray("secret-") + uid};
}

// The shared login every copy starts on, before a person signs in.
QString sharedLogin()
{
    return cluster().connectionString().replace(QStringLiteral("user=vemor"), QStringLiteral("user=copies"));
}

// A copy that started on the shared login and speaks for \a uid with the person's own login.
Database *boundCopy(const char *uid)
{
    auto backend = PostgresBackend::open(sharedLogin());
    if (!backend) qFatal("cannot connect as a member: %s", qPrintable(backend.error().message));
    auto bound = (*backend)->bindSession(loginOf(uid));
    if (!bound) qFatal("cannot bind the session: %s", qPrintable(bound.error().message));
    return new Database(std::move(*backend));
}

// A member's copy on a server with the access rules on: the same server after the administrator's
// setup, a person on team-a bound by a session, connecting with the members' login.
Database &memberOfTeam()
{
    static Database *shared = [] {
        Database &owner = dataset();
        if (!auth::PostgresAccountStore::open(cluster().uri())) qFatal("cannot make the accounts' tables");
        // Accounts made before the setup, which makes their login roles.
        for (const char *uid : {"u-bench", "u-bench2"})
            (void)adminValue("INSERT INTO vemor_auth_accounts VALUES ('" + QByteArray(uid) + "', '" + uid
                + "@x', '" + uid + "@x', '" + hashOf(uid) + "', 0, 0)");
        QList<IndexSpec> indexes;
        for (const Database::IndexDefinition &index : programIndexes()) {
            IndexSpec spec {index.collectionId, {}};
            for (const QString &field : index.fields)
                spec.fields.append(*FieldPath::fromDotted(field));
            indexes.append(spec);
        }
        auto setUp = PostgresBackend::setUpAccessControl(cluster().uri(), indexes, "copies", "member-pw");
        if (!setUp) qFatal("cannot set up the access rules: %s", qPrintable(setUp.error().message));
        std::unique_ptr<PGconn, decltype(&PQfinish)> admin(
            PQconnectdb(cluster().connectionString().toUtf8().constData()), PQfinish);
        for (const char *uid : {"u-bench", "u-bench2"}) {
            const QByteArray sha
                = QCryptographicHash::hash(QByteArray("secret-") + uid, QCryptographicHash::Sha256).toHex();
            PQclear(PQexec(admin.get(),
                "INSERT INTO vemor_auth_sessions (id, uid, secret_hash, created_at, secret_sha256) VALUES "
                "('s-"
                    + QByteArray(uid) + "', '" + uid + "', 'x', 0, '" + sha + "')"));
        }
        (void)owner.document(QStringLiteral("TEAM/") + Team)
            .set({{"member", QJsonArray {QStringLiteral("u-bench"), QStringLiteral("u-bench2")}},
                {"teamLeader", "u-bench"}});
        (void)owner.document(QStringLiteral("USER/u-bench")).set({{"teamId", Team}, {"role", "leader"}});
        (void)owner.document(QStringLiteral("USER/u-bench2")).set({{"teamId", Team}, {"role", "member"}});
        // The people's logins answer to their secrets (SCRAM), as on a real server.
        QString error;
        if (!cluster().setAuthentication({QStringLiteral("local all copies trust"),
                                             QStringLiteral("local all +vemor_member scram-sha-256"),
                                             QStringLiteral("local all all trust")},
                &error))
            qFatal("%s", qPrintable(error));
        return boundCopy("u-bench");
    }();
    return *shared;
}

// The second person on team-a, in a copy of their own.
Database &mateOfTeam()
{
    static Database *shared = [] {
        (void)memberOfTeam();
        return boundCopy("u-bench2");
    }();
    return *shared;
}

void BM_LivePoolQueryWithAccessRules(benchmark::State &state)
{
    Database &db = memberOfTeam();
    qsizetype size = 0;
    for (auto _ : state) {
        auto result = livePool(db).get();
        if (!result) {
            state.SkipWithError(qPrintable(result.error().message));
            return;
        }
        size = result->size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["documents"] = double(size);
}
BENCHMARK(BM_LivePoolQueryWithAccessRules)->Unit(benchmark::kMillisecond);

// The server's share under the rules: the member's statement through bare libpq on a connection
// bound like the copy's. With VEMOR_BENCH_EXPLAIN set, the plan goes to standard error once.
void BM_LivePoolBareLibpqWithAccessRules(benchmark::State &state)
{
    (void)memberOfTeam();
    const PostgresBackend::ServerLogin login = loginOf("u-bench");
    QString member = cluster().connectionString();
    member.replace(QStringLiteral("user=vemor"),
        QStringLiteral("user=%1 password=%2").arg(login.role, QString::fromLatin1(login.password)));
    PGconn *connection = PQconnectdb(member.toUtf8().constData());
    PQclear(PQexec(connection, "SELECT vemor_bind('s-u-bench', 'secret-u-bench')"));
    const postgres::Statement statement = postgres::selectStatement(livePoolSpec());
    std::vector<const char *> values;
    for (const QByteArray &param : statement.params)
        values.push_back(param.constData());
    if (qEnvironmentVariableIsSet("VEMOR_BENCH_EXPLAIN")) {
        PGresult *plan = PQexecParams(connection,
            (QByteArray("EXPLAIN (ANALYZE, BUFFERS) ") + statement.sql).constData(), int(values.size()),
            nullptr, values.data(), nullptr, nullptr, 0);
        for (int row = 0; row < PQntuples(plan); ++row)
            std::fprintf(stderr, "%s\n", PQgetvalue(plan, row, 0));
        PQclear(plan);
    }
    runBare(state, connection, statement);
    PQfinish(connection);
}
BENCHMARK(BM_LivePoolBareLibpqWithAccessRules)->Unit(benchmark::kMillisecond);

// From the start of a commit by the owner's copy to the call of the member copy's live pool
// listener, under the access rules: median of 100 writes.
void BM_ListenerWithAccessRules(benchmark::State &state)
{
    static int round = 0;
    measureListener(state, dataset(), memberOfTeam(), "50", round);
}
BENCHMARK(BM_ListenerWithAccessRules)->Iterations(100)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same between two members' copies: the server announces the write on the team's private
// channel, which the reader follows.
void BM_ListenerBetweenMembers(benchmark::State &state)
{
    static int round = 0;
    measureListener(state, mateOfTeam(), memberOfTeam(), "25", round);
}
BENCHMARK(BM_ListenerBetweenMembers)->Iterations(100)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A member's batch of 500 updates, each announced by the server's trigger on the team's channel.
void BM_Batch500UpdatesWithAccessRules(benchmark::State &state)
{
    Database &db = mateOfTeam();
    const QStringList open = openPathsOfTeam();
    int round = 0;
    for (auto _ : state) {
        WriteBatch batch = db.batch();
        for (int i = 0; i < 500; ++i)
            batch.update(db.document(open.at((round * 500 + i) % open.size())),
                {{"unitCost", QStringLiteral("%1.75").arg(round + i)}});
        if (auto done = batch.commit(); !done) state.SkipWithError(qPrintable(done.error().message));
        ++round;
    }
}
BENCHMARK(BM_Batch500UpdatesWithAccessRules)->Unit(benchmark::kMillisecond);

// A sign-in on the server as the program makes it, from a copy on the shared login: the account's
// hash settings, the typed password hashed with them (the program's interactive cost), the server's
// check and new session, the login role's verifier, and both document connections logging in as the
// person and binding to the session. What the server counts and delays after a wrong password is
// not part of it.
void BM_SignInOnServer(benchmark::State &state)
{
    (void)memberOfTeam();
    static const QString password = QStringLiteral("bench-Passw0rd");
    static const bool made = [] {
        const QString hash
            = QCoro::waitFor(auth::secrets::hashPassword(password, auth::secrets::HashCost::Interactive));
        (void)adminValue("INSERT INTO vemor_auth_accounts VALUES ('u-signin', 'signin@x', 'signin@x', '"
            + hash.toLatin1() + "', 0, 0)");
        auto setUp = PostgresBackend::setUpAccessControl(cluster().uri(), {}, "copies", QByteArray());
        if (!setUp) qFatal("cannot set up the access rules: %s", qPrintable(setUp.error().message));
        return true;
    }();
    (void)made;
    auto accounts = auth::PostgresAccountStore::open(sharedLogin());
    if (!accounts) qFatal("cannot reach the sign-in functions: %s", qPrintable(accounts.error().message));
    auto backend = PostgresBackend::open(sharedLogin());
    if (!backend) qFatal("cannot connect as a member: %s", qPrintable(backend.error().message));
    static int round = 0;
    // Where the time goes: the password's hash on this machine, the server's calls, the logins.
    double hashing = 0, calls = 0, logins = 0;
    QElapsedTimer step;
    for (auto _ : state) {
        step.start();
        auto salt = (*accounts)->call("SELECT vemor_auth_salt($1, $1)", {QStringLiteral("signin@x")});
        calls += step.nsecsElapsed() / 1e6;
        step.start();
        const QString attempt
            = QCoro::waitFor(auth::secrets::hashPasswordWithSettings(salt->first().value(0), password));
        hashing += step.nsecsElapsed() / 1e6;
        step.start();
        const QByteArray loginSecret = postgres::loginSecret(attempt.toLatin1());
        auto verifier = (*accounts)->verifier(loginSecret);
        const QString session = QStringLiteral("s-signin-%1").arg(++round);
        const QByteArray secret = auth::secrets::randomToken(32);
        auto tried = (*accounts)->call("SELECT vemor_auth_try_sign_in($1, $1, $2, $3, 'h', $4, 0, $5, '')",
            {QStringLiteral("signin@x"), attempt, session,
                QString::fromLatin1(QCryptographicHash::hash(secret, QCryptographicHash::Sha256).toHex()),
                QString::fromLatin1(*verifier)});
        auto rows = tried
            ? (*accounts)->call("SELECT uid, email, login FROM vemor_auth_signed_in($1)", {session})
            : Result<QList<QStringList>>(tried.error());
        if (!rows || rows->isEmpty() || rows->first().value(0) != u"u-signin") {
            state.SkipWithError(rows ? "the sign-in was refused" : qPrintable(rows.error().message));
            return;
        }
        calls += step.nsecsElapsed() / 1e6;
        step.start();
        auto bound = (*backend)->bindSession({rows->first().value(2), loginSecret, session, secret});
        if (!bound) {
            state.SkipWithError(qPrintable(bound.error().message));
            return;
        }
        logins += step.nsecsElapsed() / 1e6;
        // The next round signs in from the shared login again.
        state.PauseTiming();
        (void)(*backend)->bindSession({});
        state.ResumeTiming();
    }
    state.counters["hash_ms"] = hashing / double(state.iterations());
    state.counters["server_ms"] = calls / double(state.iterations());
    state.counters["login_ms"] = logins / double(state.iterations());
}
BENCHMARK(BM_SignInOnServer)->Iterations(20)->Unit(benchmark::kMillisecond);

// The server's share of a long search text: its terms and their pairs, as a member's search asks
// for them (once linear, they cost about as much per character at any length).
void BM_SearchGramsOfLongText(benchmark::State &state)
{
    Database &db = memberOfTeam();
    (void)db;
    static const bool searchable = [] {
        if (!dataset().applySearchIndexes({{QStringLiteral("Product"), {QStringLiteral("name")}}}))
            return false;
        return bool(PostgresBackend::setUpAccessControl(cluster().uri(), {}, "copies", QByteArray()));
    }();
    if (!searchable) {
        state.SkipWithError("cannot make the search");
        return;
    }
    const PostgresBackend::ServerLogin login = loginOf("u-bench");
    QString member = cluster().connectionString();
    member.replace(QStringLiteral("user=vemor"),
        QStringLiteral("user=%1 password=%2").arg(login.role, QString::fromLatin1(login.password)));
    std::unique_ptr<PGconn, decltype(&PQfinish)> connection(
        PQconnectdb(member.toUtf8().constData()), PQfinish);
    const QByteArray text = QString(int(state.range(0)), QChar(u'斑')).toUtf8();
    const char *values[] = {text.constData()};
    for (auto _ : state) {
        PGresult *result = PQexecParams(connection.get(),
            "SELECT cardinality(docdb_search_query_grams(docdb_search_terms($1), 'x'))", 1, nullptr, values,
            nullptr, nullptr, 0);
        if (PQresultStatus(result) != PGRES_TUPLES_OK) state.SkipWithError(PQresultErrorMessage(result));
        PQclear(result);
    }
}
BENCHMARK(BM_SearchGramsOfLongText)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

// A program copy of its own database with its offline file (durable, as the program keeps it)
// holding the team's open line items, listening to the live pool; then the server stops.
struct OfflineCopy {
    QTemporaryDir folder;
    std::unique_ptr<Database> db;
    QObject context;
    ListenerRegistration registration;
    int calls = 0;

    PostgresBackend *backend() const { return qobject_cast<PostgresBackend *>(db->backend()); }
};

std::unique_ptr<OfflineCopy> openOfflineCopy(const QString &database)
{
    auto copy = std::make_unique<OfflineCopy>();
    std::unique_ptr<PGconn, decltype(&PQfinish)> admin(
        PQconnectdb(cluster().connectionString().toUtf8().constData()), PQfinish);
    PQclear(PQexec(admin.get(), QByteArray("CREATE DATABASE " + database.toUtf8()).constData()));
    PostgresBackend::Options options;
    options.offlineStorePath = copy->folder.filePath(QStringLiteral("offline.sqlite"));
    options.firstReconnectDelayMs = 20;
    options.maxReconnectDelayMs = 20;
    auto backend = PostgresBackend::open(cluster().uri(database), options);
    if (!backend) qFatal("cannot connect: %s", qPrintable(backend.error().message));
    copy->db = std::make_unique<Database>(std::move(*backend));
    declareIndexes(*copy->db);
    WriteBatch batch = copy->db->batch();
    for (const QString &path : openPathsOfTeam()) {
        const auto it
            = std::find_if(items().cbegin(), items().cend(), [&](const Item &i) { return i.path == path; });
        batch.set(copy->db->document(path), it->data);
        if (batch.size() == 500) {
            (void)batch.commit();
            batch = copy->db->batch();
        }
    }
    if (batch.size()) (void)batch.commit();
    copy->registration = livePool(*copy->db).addSnapshotListener(
        &copy->context, [c = copy.get()](const QuerySnapshot &, const Error &) { ++c->calls; });
    while (copy->calls == 0)
        QCoreApplication::processEvents();
    // Let the copy write what the listener saw to its offline file.
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 800)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return copy;
}

void stopServer()
{
    QString error;
    if (!cluster().stop(&error)) qFatal("cannot stop the server: %s", qPrintable(error));
}

void startServer()
{
    QString error;
    if (!cluster().restart(&error)) qFatal("cannot start the server: %s", qPrintable(error));
}

// With the server down: from the start of a write to the call of the copy's own live pool
// listener, which sees it at once (the write kept durably on disk first).
void BM_OfflineWriteSeenByOwnListener(benchmark::State &state)
{
    auto copy = openOfflineCopy(QStringLiteral("offline_listener"));
    stopServer();
    while (copy->db->isReachable())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    const QStringList open = openPathsOfTeam();
    QList<double> times;
    // Counts on across repetitions: writing a value a document already holds announces nothing.
    static int round = 0;
    for (auto _ : state) {
        const int before = copy->calls;
        QElapsedTimer timer;
        timer.start();
        if (!copy->db->document(open.at(round % open.size()))
                 .update({{"unitPrice", QStringLiteral("%1.00").arg(round)}}))
            state.SkipWithError("write failed");
        while (copy->calls == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double seconds = timer.nsecsElapsed() / 1e9;
        times.append(seconds);
        state.SetIterationTime(seconds);
        ++round;
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times.isEmpty() ? 0.0 : times.at(times.size() / 2) * 1000;
    state.counters["max_ms"] = times.isEmpty() ? 0.0 : times.last() * 1000;
    copy->registration.remove();
    copy.reset();
    startServer();
}
BENCHMARK(BM_OfflineWriteSeenByOwnListener)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 1,000 single-document writes made while the server was down, each its own batch: from the
// moment the connection is back until all of them are on the server and the copy reads from it.
void BM_ReplayAfterReconnect(benchmark::State &state)
{
    auto copy = openOfflineCopy(QStringLiteral("offline_replay"));
    const QStringList open = openPathsOfTeam();
    for (auto _ : state) {
        stopServer();
        while (copy->db->isReachable())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        for (int i = 0; i < 1000; ++i)
            (void)copy->db->document(open.at(i % open.size())).update({{"qty", FieldValue::increment(1)}});
        QCoreApplication::processEvents();
        // The catch-up runs right after the connection is back, within the same call.
        QElapsedTimer timer;
        const auto connection
            = QObject::connect(copy->db.get(), &Database::reachabilityChanged, [&](bool up) {
                  if (up) timer.start();
              });
        startServer();
        while (!timer.isValid() || copy->backend()->pendingBatchCount() > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QObject::disconnect(connection);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    state.counters["writes"] = 1000;
}
BENCHMARK(BM_ReplayAfterReconnect)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- the first start on a server without the program's indexes -----------------------------

// A generated team (bench/teamdata) in a database of its own, written before the program declared
// any index; loaded once per size.
QString teamDatabase(teamdata::Size size)
{
    static QHash<int, QString> loaded;
    const QString name = QStringLiteral("team_") + teamdata::sizeName(size);
    if (loaded.contains(int(size))) return name;
    std::unique_ptr<PGconn, decltype(&PQfinish)> admin(
        PQconnectdb(cluster().connectionString().toUtf8().constData()), PQfinish);
    PQclear(PQexec(admin.get(), QByteArray("CREATE DATABASE " + name.toUtf8()).constData()));
    auto backend = PostgresBackend::open(cluster().uri(name));
    if (!backend) qFatal("cannot connect: %s", qPrintable(backend.error().message));
    Database db(std::move(*backend));
    const teamdata::Team team(size);
    QElapsedTimer timer;
    timer.start();
    if (!teamdata::write(db, team, {})) qFatal("cannot load the team");
    std::fprintf(
        stderr, "loaded %lld documents in %lld ms\n", qlonglong(team.documentCount()), timer.elapsed());
    loaded.insert(int(size), name);
    return name;
}

// From connecting as the program starts (the indexes built on the side) until the first screen's
// query, the live pool of line items without its index, has answered; `whole_build_ms`: until the
// last index is built. The indexes are dropped again between iterations.
void BM_FirstStartWithoutIndexes(benchmark::State &state)
{
    const auto size = teamdata::sizeOf(state.range(0));
    const QString database = teamDatabase(size);
    const teamdata::Team team(size);
    const QJsonArray finalStatuses {QStringLiteral("已完成"), QStringLiteral("已取消")};
    qsizetype rows = 0;
    double wholeBuild = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto backend = PostgresBackend::open(cluster().uri(database));
        if (!backend) qFatal("cannot connect: %s", qPrintable(backend.error().message));
        Database db(std::move(*backend));
        bool done = false;
        QObject::connect(
            &db, &Database::indexBuildProgress, [&](int built, int total) { done = done || built == total; });
        QObject::connect(&db, &Database::indexBuildFailed,
            [&](const Error &error) { qFatal("the index build failed: %s", qPrintable(error.message)); });
        if (!db.applyIndexesInBackground(programIndexes())) qFatal("cannot start the index build");
        auto result = db.collectionGroup(QStringLiteral("LineItems"))
                          .whereNotIn("status", finalStatuses)
                          .whereEqualTo("teamId", team.teamId())
                          .get();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        rows = result ? result->size() : 0;
        state.PauseTiming();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        wholeBuild += timer.nsecsElapsed() / 1e6;
        if (!db.applyIndexes({})) qFatal("cannot drop the indexes");
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
    state.counters["whole_build_ms"] = wholeBuild / double(state.iterations());
}
BENCHMARK(BM_FirstStartWithoutIndexes)
    ->ArgName("size")
    ->Arg(1)
    ->Arg(2)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The server and its folder go away with the cluster's guard once the program ends.
    return 0;
}
