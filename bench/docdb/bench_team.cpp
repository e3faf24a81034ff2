// The database layer on generated teams (teamdata.h) of three sizes, each figure next to its raw
// reference in the same run: the same SQLite file read by hand-written SQL on a connection of its
// own (rawsqlite.h), over the same index entries. Arguments: size 0 small, 1 large, 2 huge.
//
// The teams are written once into $VEMOR_BENCH_DIR (default: the temporary folder) and copied for
// each size; the first run of the huge size takes minutes.

#include "model/coding.h"
#include "model/orderrecords.h"
#include "platform/docdb/docdb.h"
#include "rawsqlite.h"
#include "store/indexes.h"
#include "teamdata.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <array>
#include <benchmark/benchmark.h>
#include <map>
#include <sqlite3.h>

using namespace docdb;
using teamdata::RawSqlite;
using teamdata::Size;
using teamdata::Team;

namespace {

const QJsonArray FinalStatuses {QStringLiteral("已完成"), QStringLiteral("已取消")};

// One size's team in a file of its own, opened as the program opens it, with a raw connection.
struct Opened {
    explicit Opened(Size size)
        : team(size)
    {
        file = dir.filePath(QStringLiteral("team.sqlite"));
        if (!teamdata::copyDatabaseFile(teamdata::cachedTeamFile(size, programIndexes()), file))
            qFatal("cannot copy the team");
        db = Database::openSqlite(file).value();
        if (!db->applyIndexes(programIndexes())) qFatal("cannot apply the indexes");
        raw = std::make_unique<RawSqlite>(file);
    }

    Team team;
    QTemporaryDir dir;
    QString file;
    std::unique_ptr<Database> db;
    std::unique_ptr<RawSqlite> raw;
};

std::map<Size, std::unique_ptr<Opened>> teams; // closed by main()

Opened &opened(Size size)
{
    auto &slot = teams[size];
    if (!slot) slot = std::make_unique<Opened>(size);
    return *slot;
}

Size sizeOf(const benchmark::State &state)
{
    return teamdata::sizeOf(state.range(0));
}

void countRows(benchmark::State &state, qsizetype rows)
{
    state.counters["rows"] = double(rows);
}

QByteArray utf8(const QString &text)
{
    return text.toUtf8();
}

QByteArray storedKey(const QString &path)
{
    QByteArray key = path.toUtf8();
    key.replace('/', '\x01');
    return key;
}

// ---- the order tab's shipments of an order's line items (array-contains-any) --------------------

QStringList orderItemIds(const Team &team, int round)
{
    return team.lineItemIdsOfOrder(team.shippedOrder(round % 50));
}

void BM_ShipmentsOfOrderItems(benchmark::State &state)
{
    Opened &t = opened(sizeOf(state));
    int round = 0;
    qsizetype rows = 0;
    for (auto _ : state) {
        const QStringList ids = orderItemIds(t.team, round++);
        auto result = t.db->collection(t.team.shipmentsPath())
                          .whereArrayContainsAny("bindLineItems", QJsonArray::fromStringList(ids))
                          .get();
        if (!result) state.SkipWithError(qPrintable(result.error().message));
        rows = result ? result->size() : 0;
    }
    countRows(state, rows);
}

// By hand over the element entries of the shipments' bindLineItems index.
void BM_ShipmentsOfOrderItemsRaw(benchmark::State &state)
{
    Opened &t = opened(sizeOf(state));
    int round = 0;
    qsizetype rows = 0;
    for (auto _ : state) {
        const QStringList ids = orderItemIds(t.team, round++);
        const auto result = t.raw->rows(
            "SELECT d.key, d.data FROM documents AS d WHERE d.id IN (SELECT doc FROM field_entries"
            " WHERE ix = (SELECT ix FROM entry_indexes WHERE collection_id = 'Shipping' AND fields = "
            "'bindLineItems' || char(31)) AND rank = 3"
            " AND value IN (SELECT value FROM json_each(?1))) AND d.parent = ?2 ORDER BY d.key",
            {QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact),
                storedKey(t.team.shipmentsPath())});
        rows = result.size();
    }
    countRows(state, rows);
}

// By hand without an index: every shipment's array read, as the layer did before.
void BM_ShipmentsOfOrderItemsRawScan(benchmark::State &state)
{
    Opened &t = opened(sizeOf(state));
    int round = 0;
    qsizetype rows = 0;
    for (auto _ : state) {
        const QStringList ids = orderItemIds(t.team, round++);
        const auto result
            = t.raw->rows("SELECT key, data FROM documents WHERE collection_id = 'Shipping' AND parent = ?2"
                          " AND EXISTS (SELECT 1 FROM json_each(data, '$.bindLineItems') AS e"
                          " WHERE e.value IN (SELECT value FROM json_each(?1))) ORDER BY key",
                {QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact),
                    storedKey(t.team.shipmentsPath())});
        rows = result.size();
    }
    countRows(state, rows);
}

// ---- the live pool and the client list: the layer against raw SQLite ----------------------------

Query itemPool(Opened &t)
{
    return t.db->collectionGroup(QStringLiteral("LineItems"))
        .whereNotIn("status", FinalStatuses)
        .whereEqualTo("teamId", t.team.teamId());
}

void BM_LivePool(benchmark::State &state)
{
    Opened &t = opened(sizeOf(state));
    qsizetype rows = 0;
    for (auto _ : state) {
        auto result = itemPool(t).get();
        rows = result ? result->size() : 0;
        benchmark::DoNotOptimize(result);
    }
    countRows(state, rows);
}

// The backend alone, without the snapshots the database builds around its rows.
void BM_LivePoolBackendOnly(benchmark::State &state)
{
    Opened &t = opened(sizeOf(state));
    const QuerySpec spec = withImpliedOrder(itemPool(t).spec());
    qsizetype rows = 0;
    for (auto _ : state) {
        auto result = t.db->backend()->runQuery(spec);
        rows = result ? result->size() : 0;
        benchmark::DoNotOptimize(result);
    }
    countRows(state, rows);
}

// The live pool's first snapshot as a listener gets it: read on a connection of its own in a worker
// thread, then handed to this thread; thread_ms is this thread's processor time meanwhile.
void BM_LivePoolFirstSnapshot(benchmark::State &state)
{
    Opened &t = opened(sizeOf(state));
    qsizetype rows = 0;
    double thread = 0;
    for (auto _ : state) {
        timespec before {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
        bool called = false;
        QObject context;
        auto registration
            = itemPool(t).addSnapshotListener(&context, [&](const QuerySnapshot &snapshot, const Error &) {
                  called = true;
                  rows = snapshot.size();
              });
        while (!called)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        timespec after {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        thread += double(after.tv_sec - before.tv_sec) * 1e3 + double(after.tv_nsec - before.tv_nsec) / 1e6;
        registration.remove();
    }
    countRows(state, rows);
    state.counters["thread_ms"] = thread / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}

// The live pool read first thing after opening the file, as at a program's start: range(1) 0 on the
// database's own connection (get()), 1 as a listener's first snapshot, on a reading connection opened
// for it.
void BM_LivePoolCold(benchmark::State &state)
{
    Opened &t = opened(sizeOf(state));
    const bool side = state.range(1) == 1;
    qsizetype rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Database> db = Database::openSqlite(t.file).value();
        const Query query = db->collectionGroup(QStringLiteral("LineItems"))
                                .whereNotIn("status", FinalStatuses)
                                .whereEqualTo("teamId", t.team.teamId());
        state.ResumeTiming();
        if (!side) {
            rows = query.get().value().size();
        } else {
            bool called = false;
            QObject context;
            auto registration
                = query.addSnapshotListener(&context, [&](const QuerySnapshot &snapshot, const Error &) {
                      called = true;
                      rows = snapshot.size();
                  });
            while (!called)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    countRows(state, rows);
}

// The four lists a sign-in listens to, their first snapshots read at once on the side.
void BM_PoolsFirstSnapshots(benchmark::State &state)
{
    Opened &t = opened(sizeOf(state));
    const QList<Query> queries {itemPool(t),
        t.db->collection(t.team.ordersPath()).whereNotIn("status", QJsonArray {"completed", "cancelled"}),
        t.db->collection(t.team.shipmentsPath()).whereNotEqualTo("status", "已完成"),
        t.db->collection(t.team.clientsPath())
            .whereEqualTo("active", true)
            .orderBy("clientId", Query::Descending)};
    qsizetype rows = 0;
    for (auto _ : state) {
        int called = 0;
        rows = 0;
        QObject context;
        QList<ListenerRegistration> registrations;
        for (const Query &query : queries)
            registrations.append(
                query.addSnapshotListener(&context, [&](const QuerySnapshot &snapshot, const Error &) {
                    ++called;
                    rows += snapshot.size();
                }));
        while (called < queries.size())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        for (ListenerRegistration &registration : registrations)
            registration.remove();
    }
    countRows(state, rows);
}

// The same rows in the same order (status, then path) from the team-and-status entries: the three
// ranges around the finished statuses.
QByteArray livePoolSql()
{
    const QByteArray entries
        = "SELECT doc, value2 FROM field_entries WHERE ix = (SELECT ix FROM entry_indexes WHERE "
          "collection_id = 'LineItems'"
          " AND fields = 'teamId' || char(10) || 'status') AND rank = 3 AND value = ?1 AND rank2 = 3";
    return "SELECT d.key, d.data FROM (" + entries + " AND value2 < '已取消' UNION ALL " + entries
        + " AND value2 > '已取消' AND value2 < '已完成' UNION ALL " + entries
        + " AND value2 > '已完成') AS e CROSS JOIN documents AS d WHERE d.id = e.doc ORDER BY e.value2, "
          "d.key";
}

void BM_LivePoolRaw(benchmark::State &state)
{
    Opened &t = opened(sizeOf(state));
    qsizetype rows = 0;
    for (auto _ : state) {
        const auto result = t.raw->rows(livePoolSql(), {utf8(t.team.teamId())});
        rows = result.size();
        benchmark::DoNotOptimize(result);
    }
    countRows(state, rows);
}

// The same entries and documents in the order SQLite reads them, unsorted: what the read itself costs.
void BM_LivePoolRawUnsorted(benchmark::State &state)
{
    Opened &t = opened(sizeOf(state));
    QByteArray sql = livePoolSql();
    sql.truncate(sql.indexOf(" ORDER BY"));
    qsizetype rows = 0;
    for (auto _ : state) {
        const auto result = t.raw->rows(sql, {utf8(t.team.teamId())});
        rows = result.size();
        benchmark::DoNotOptimize(result);
    }
    countRows(state, rows);
}

// Decoding the pool's rows into records, against a bare parse of the same text.
QList<QByteArray> livePoolTexts(Opened &t)
{
    QList<QByteArray> texts;
    for (const auto &row : t.raw->rows(livePoolSql(), {utf8(t.team.teamId())}))
        texts.append(row.json);
    return texts;
}

void BM_LivePoolDecode(benchmark::State &state)
{
    const QList<QByteArray> texts = livePoolTexts(opened(sizeOf(state)));
    for (auto _ : state) {
        for (const QByteArray &text : texts) {
            auto record = decodeRecord<OrderLineItem>(text);
            benchmark::DoNotOptimize(record);
        }
    }
    countRows(state, texts.size());
}

void BM_LivePoolParse(benchmark::State &state)
{
    const QList<QByteArray> texts = livePoolTexts(opened(sizeOf(state)));
    for (auto _ : state) {
        for (const QByteArray &text : texts) {
            QJsonObject object = QJsonDocument::fromJson(text).object();
            benchmark::DoNotOptimize(object);
        }
    }
    countRows(state, texts.size());
}

void BM_ClientList(benchmark::State &state)
{
    Opened &t = opened(sizeOf(state));
    qsizetype rows = 0;
    for (auto _ : state) {
        auto result = t.db->collection(t.team.clientsPath())
                          .whereEqualTo("active", true)
                          .orderBy("clientId", Query::Descending)
                          .get();
        rows = result ? result->size() : 0;
        benchmark::DoNotOptimize(result);
    }
    countRows(state, rows);
}

// In the order of the active-and-clientId entries, read backwards.
void BM_ClientListRaw(benchmark::State &state)
{
    Opened &t = opened(sizeOf(state));
    qsizetype rows = 0;
    for (auto _ : state) {
        const auto result
            = t.raw->rows("SELECT d.key, d.data FROM field_entries AS i CROSS JOIN documents AS d"
                          " WHERE i.ix = (SELECT ix FROM entry_indexes WHERE collection_id = 'Client' AND "
                          "fields = 'active' || char(10) || 'clientId')"
                          " AND i.rank = 1 AND i.value = 1 AND d.id = i.doc AND d.parent = ?1"
                          " ORDER BY i.rank2 DESC, i.value2 DESC, d.key DESC",
                {storedKey(t.team.clientsPath())});
        rows = result.size();
        benchmark::DoNotOptimize(result);
    }
    countRows(state, rows);
}

// ---- next pages of finished line items and of completed orders ----------------------------------

// range(1): 0 line items (pages of 20 by time), 1 orders (pages of 30 by order date); the page
// after range(2) pages already read.
Query pagedQuery(Opened &t, bool orders)
{
    if (orders)
        return t.db->collection(t.team.ordersPath())
            .whereEqualTo("status", "completed")
            .orderBy("orderDate", Query::Descending)
            .limit(30);
    return t.db->collectionGroup(QStringLiteral("LineItems"))
        .whereEqualTo("teamId", t.team.teamId())
        .whereEqualTo("status", "已完成")
        .orderBy("timeStamp", Query::Descending)
        .limit(20);
}

void BM_NextPage(benchmark::State &state)
{
    Opened &t = opened(sizeOf(state));
    const bool orders = state.range(1) == 1;
    const Query query = pagedQuery(t, orders);
    DocumentSnapshot last;
    for (int page = 0; page < state.range(2); ++page) {
        auto read = (last.isValid() ? query.startAfter(last) : query).get();
        if (!read || read->isEmpty()) {
            state.SkipWithError("too few pages");
            return;
        }
        last = read->documents().constLast();
    }
    qsizetype rows = 0;
    for (auto _ : state) {
        auto result = query.startAfter(last).get();
        rows = result ? result->size() : 0;
        benchmark::DoNotOptimize(result);
    }
    countRows(state, rows);
}

// By hand: the entries of the ordered field from the cursor on, each document's filters read.
void BM_NextPageRaw(benchmark::State &state)
{
    Opened &t = opened(sizeOf(state));
    const bool orders = state.range(1) == 1;
    const Query query = pagedQuery(t, orders);
    DocumentSnapshot last;
    for (int page = 0; page < state.range(2); ++page) {
        auto read = (last.isValid() ? query.startAfter(last) : query).get();
        if (!read || read->isEmpty()) {
            state.SkipWithError("too few pages");
            return;
        }
        last = read->documents().constLast();
    }
    // The same reading as the layer's: from the cursor on in the index itself (row values).
    const QByteArray field = orders ? "orderDate" : "timeStamp";
    const QByteArray sql
        = "SELECT d.key, d.data FROM field_entries AS i CROSS JOIN documents AS d"
          " WHERE i.ix = (SELECT ix FROM entry_indexes WHERE collection_id = ?1 AND fields = '"
        + field
        + "') AND i.rank <= 3 AND i.rank2 = 0 AND i.value2 = 0"
          " AND (i.rank, i.value) <= (2, ?2) AND d.id = i.doc AND (i.value < ?2 OR d.key < ?3) AND "
        + (orders ? QByteArray("d.parent = ?4 AND json_extract(d.data, '$.status') = 'completed'")
                  : QByteArray("json_extract(d.data, '$.teamId') = ?4"
                               " AND json_extract(d.data, '$.status') = '已完成'"))
        + " ORDER BY i.rank DESC, i.value DESC, d.key DESC LIMIT " + (orders ? "30" : "20");
    const QVariantList params {orders ? "Order" : "LineItems", last.get(QString::fromUtf8(field)).toInteger(),
        storedKey(last.path()), orders ? storedKey(t.team.ordersPath()) : utf8(t.team.teamId())};
    qsizetype rows = 0;
    for (auto _ : state) {
        const auto result = t.raw->rows(sql, params);
        rows = result.size();
        benchmark::DoNotOptimize(result);
    }
    if (!t.raw->lastError().isEmpty()) state.SkipWithError(qPrintable(t.raw->lastError()));
    countRows(state, rows);
}

// ---- another program copy's change ------------------------------------------------------------

// From the start of a commit in a second copy on the same file to the call of this copy's live pool
// listener with the change.
void BM_OtherCopyChange(benchmark::State &state)
{
    Opened &t = opened(sizeOf(state));
    auto other = Database::openSqlite(t.file).value();
    const QStringList active = t.team.activeLineItemPaths();
    int calls = 0;
    qsizetype changes = 0;
    QObject context;
    auto registration
        = itemPool(t).addSnapshotListener(&context, [&](const QuerySnapshot &snapshot, const Error &) {
              ++calls;
              changes = snapshot.documentChanges().size();
          });
    while (calls == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    static int round = 0; // across runs: an unchanged value would notify nobody
    for (auto _ : state) {
        const int before = calls;
        QElapsedTimer timer;
        timer.start();
        if (!other->document(active.at(round % active.size()))
                 .update({{"unitPrice", QStringLiteral("%1.00").arg(round)}}))
            state.SkipWithError("update failed");
        ++round;
        while (calls == before && timer.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
    state.counters["changes"] = double(changes);
    registration.remove();
}

// ---- loading and the first open ---------------------------------------------------------------

// The large team (about 105,000 documents) into an empty file in batches of 500, with the program's
// indexes declared first (range(0) = 1) or none (0).
void BM_Load(benchmark::State &state)
{
    const Team team(Size::Large);
    for (auto _ : state) {
        QTemporaryDir dir;
        auto db = Database::openSqlite(dir.filePath(QStringLiteral("load.sqlite"))).value();
        qint64 cpu = 0;
        auto spent
            = teamdata::write(*db, team, state.range(0) ? programIndexes() : teamdata::Indexes(), 500, &cpu);
        if (!spent) state.SkipWithError(qPrintable(spent.error().message));
        state.SetIterationTime(spent.valueOr(0) / 1e9);
        state.counters["thread_ms"] = double(cpu) / 1e6;
    }
    state.counters["documents"] = double(team.documentCount());
}

// The same documents through the program's chunked commit (as the client import writes): chunks of
// 500 in one transaction, so an index page is written to the log once, not once per batch.
void BM_LoadChunked(benchmark::State &state)
{
    const Team team(Size::Large);
    QList<QList<teamdata::Document>> batches;
    team.forEachBatch(500, [&](const QList<teamdata::Document> &documents) { batches.append(documents); });
    for (auto _ : state) {
        QTemporaryDir dir;
        auto db = Database::openSqlite(dir.filePath(QStringLiteral("load.sqlite"))).value();
        QElapsedTimer clock;
        clock.start();
        auto applied = db->applyIndexes(programIndexes());
        qsizetype next = 0;
        auto written = applied ? db->commitInChunks([&](docdb::WriteBatch &batch) -> Result<bool> {
            for (const teamdata::Document &document : batches.at(next))
                batch.set(db->document(document.path), document.data);
            return ++next < batches.size();
        })
                               : applied;
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        if (!written) state.SkipWithError(qPrintable(written.error().message));
    }
    state.counters["documents"] = double(team.documentCount());
}

// By hand: the same documents' text into the same table and its one index, in the same batches.
void BM_LoadRaw(benchmark::State &state)
{
    const Team team(Size::Large);
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("load.sqlite"));
        { // the layer's file, empty
            auto db = Database::openSqlite(file);
        }
        sqlite3 *raw = nullptr;
        sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(raw,
            "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -32768;"
            " PRAGMA mmap_size = 268435456",
            nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(raw,
            "INSERT INTO documents (key, parent, collection_id, data) VALUES (?1, ?2, ?3, ?4)", -1, &insert,
            nullptr);
        qint64 spent = 0;
        team.forEachBatch(500, [&](const QList<teamdata::Document> &documents) {
            QList<std::array<QByteArray, 4>> rows;
            for (const teamdata::Document &document : documents) {
                const QStringList segments = document.path.split(u'/');
                rows.append(
                    {storedKey(document.path), storedKey(segments.mid(0, segments.size() - 1).join(u'/')),
                        segments.at(segments.size() - 2).toUtf8(),
                        QJsonDocument(document.data).toJson(QJsonDocument::Compact)});
            }
            QElapsedTimer clock;
            clock.start();
            sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            for (const auto &row : rows) {
                for (int i = 0; i < 4; ++i)
                    sqlite3_bind_text(insert, i + 1, row[i].constData(), int(row[i].size()), SQLITE_STATIC);
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
            sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
            spent += clock.nsecsElapsed();
        });
        sqlite3_finalize(insert);
        sqlite3_close_v2(raw);
        state.SetIterationTime(spent / 1e9);
    }
    state.counters["documents"] = double(team.documentCount());
}

// Opening a team file written before the program declared any index, as the program opens it the
// first time: the missing indexes are built on the side, and the time is until the first screen's
// query (the live pool, without its index) has answered.
void BM_FirstOpen(benchmark::State &state)
{
    const QString source = teamdata::cachedTeamFile(sizeOf(state), {});
    const Team team(sizeOf(state));
    qsizetype rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const teamdata::TeamFileCopy copy(source);
        if (!copy.isCopied()) state.SkipWithError("cannot copy the team");
        const QString &file = copy.file();
        state.ResumeTiming();
        auto db = Database::openSqlite(file);
        if (!db || !(*db)->applyIndexesInBackground(programIndexes())) state.SkipWithError("open failed");
        auto result = (*db)
                          ->collectionGroup(QStringLiteral("LineItems"))
                          .whereNotIn("status", FinalStatuses)
                          .whereEqualTo("teamId", team.teamId())
                          .get();
        rows = result ? result->size() : 0;
        state.PauseTiming();
        db = Database::openInMemory(); // stops the build
        state.ResumeTiming();
    }
    countRows(state, rows);
}

// The same first open until the background build has declared the last index.
void BM_FirstOpenWholeBuild(benchmark::State &state)
{
    const QString source = teamdata::cachedTeamFile(sizeOf(state), {});
    for (auto _ : state) {
        state.PauseTiming(); // the copy's processor time stays out of the CPU column
        const teamdata::TeamFileCopy copy(source);
        if (!copy.isCopied()) state.SkipWithError("cannot copy the team");
        const QString &file = copy.file();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        auto db = Database::openSqlite(file);
        if (!db) state.SkipWithError("open failed");
        // The main thread waits in its event loop, so the CPU column is what the build costs it.
        QEventLoop loop;
        bool done = false;
        QObject::connect(db->get(), &Database::indexBuildProgress, &loop, [&](int built, int total) {
            done = done || built == total;
            if (done) loop.quit();
        });
        QObject::connect(db->get(), &Database::indexBuildFailed, &loop, [&] {
            done = true;
            loop.quit();
        });
        if (!(*db)->applyIndexesInBackground(programIndexes())) state.SkipWithError("open failed");
        if (!done) loop.exec();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

// As the program opened such a file before: every index built before the first query.
void BM_FirstOpenAtOnce(benchmark::State &state)
{
    const QString source = teamdata::cachedTeamFile(sizeOf(state), {});
    for (auto _ : state) {
        state.PauseTiming();
        const teamdata::TeamFileCopy copy(source);
        if (!copy.isCopied()) state.SkipWithError("cannot copy the team");
        const QString &file = copy.file();
        state.ResumeTiming();
        auto db = Database::openSqlite(file);
        if (!db || !(*db)->applyIndexes(programIndexes())) state.SkipWithError("open failed");
        state.PauseTiming();
        db = Database::openInMemory();
        state.ResumeTiming();
    }
}

constexpr int Small = 0, Large = 1, Huge = 2;

BENCHMARK(BM_ShipmentsOfOrderItems)->DenseRange(Small, Huge)->ArgName("size")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShipmentsOfOrderItemsRaw)
    ->DenseRange(Small, Huge)
    ->ArgName("size")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShipmentsOfOrderItemsRawScan)
    ->DenseRange(Small, Huge)
    ->ArgName("size")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LivePool)->DenseRange(Small, Huge)->ArgName("size")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LivePoolBackendOnly)->DenseRange(Small, Huge)->ArgName("size")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LivePoolFirstSnapshot)->DenseRange(Small, Huge)->ArgName("size")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LivePoolCold)
    ->ArgNames({"size", "side"})
    ->ArgsProduct({{Small, Large, Huge}, {0, 1}})
    ->Iterations(10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoolsFirstSnapshots)->DenseRange(Small, Huge)->ArgName("size")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LivePoolRaw)->DenseRange(Small, Huge)->ArgName("size")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LivePoolRawUnsorted)->DenseRange(Small, Huge)->ArgName("size")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LivePoolDecode)->DenseRange(Small, Huge)->ArgName("size")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LivePoolParse)->DenseRange(Small, Huge)->ArgName("size")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientList)->DenseRange(Small, Huge)->ArgName("size")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientListRaw)->DenseRange(Small, Huge)->ArgName("size")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextPage)
    ->ArgNames({"size", "orders", "after"})
    ->ArgsProduct({{Small, Large, Huge}, {0, 1}, {1, 20}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextPageRaw)
    ->ArgNames({"size", "orders", "after"})
    ->ArgsProduct({{Small, Large, Huge}, {0, 1}, {1, 20}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OtherCopyChange)
    ->DenseRange(Small, Huge)
    ->ArgName("size")
    ->Iterations(50)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->ArgName("indexes")->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_LoadChunked)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadRaw)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstOpen)
    ->DenseRange(Small, Huge)
    ->ArgName("size")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstOpenWholeBuild)
    ->DenseRange(Small, Huge)
    ->ArgName("size")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstOpenAtOnce)
    ->DenseRange(Small, Huge)
    ->ArgName("size")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    teams.clear();
    return 0;
}
