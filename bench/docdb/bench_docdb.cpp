// Speed of the document database on SQLite with a realistic order book: 1,000 orders of 100 line
// items each, about 2,000 of them still open.

#include "orderbook.h"
#include "platform/docdb/docdb.h"
#include "store/indexes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace docdb;
using namespace orderbook;

namespace {

// Writes the order book in batches of \a batchSize, with the program's declared indexes in place
// first (and no others); returns the nanoseconds the database worked, leaving out the making of the
// input.
Result<qint64> load(Database &db, int batchSize = 500, bool indexes = true)
{
    qint64 spent = 0;
    QElapsedTimer clock;
    clock.start();
    if (indexes) {
        auto applied = db.applyIndexes(programIndexes());
        if (!applied) return applied.error();
    }
    spent += clock.nsecsElapsed();
    QList<std::pair<QString, QJsonObject>> chunk;
    for (int start = 0; start < Documents; start += batchSize) {
        chunk.clear();
        for (int n = start; n < std::min(start + batchSize, Documents); ++n)
            chunk.append({pathOf(n), dataOf(n)});
        clock.restart();
        WriteBatch batch = db.batch();
        for (const auto &[path, data] : chunk)
            batch.set(db.document(path), data);
        auto ok = batch.commit();
        spent += clock.nsecsElapsed();
        if (!ok) return ok.error();
    }
    return spent;
}

struct Dataset {
    QTemporaryDir dir;
    QString file;
    std::unique_ptr<Database> db;
};

std::unique_ptr<Dataset> sharedDataset;

// Loaded once for every benchmark that reads or updates it; removed by main().
Dataset &dataset()
{
    if (!sharedDataset) {
        sharedDataset = std::make_unique<Dataset>();
        sharedDataset->file = sharedDataset->dir.filePath(QStringLiteral("bench.sqlite"));
        sharedDataset->db = Database::openSqlite(sharedDataset->file).value();
        if (!load(*sharedDataset->db)) qFatal("cannot load the benchmark data");
        // The program's event loop runs between user actions; give it the same idle moment.
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 600)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return *sharedDataset;
}

// Writing the whole order book into an empty file, in batches of range(0) documents, with the
// program's indexes declared first (range(1) = 1) or none (0).
void BM_LoadFromScratch(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        auto db = Database::openSqlite(dir.filePath(QStringLiteral("load.sqlite"))).value();
        auto spent = load(*db, int(state.range(0)), state.range(1) != 0);
        if (!spent) state.SkipWithError("load failed");
        state.SetIterationTime(spent.valueOr(0) / 1e9);
    }
    state.counters["documents"] = double(Documents);
}
BENCHMARK(BM_LoadFromScratch)
    ->ArgNames({"batch", "indexes"})
    ->Args({500, 1})
    ->Args({10000, 1})
    ->Args({500, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_LivePoolQuery(benchmark::State &state)
{
    Database &db = *dataset().db;
    qsizetype size = 0;
    for (auto _ : state) {
        auto result = livePool(db).get();
        size = result->size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["documents"] = double(size);
}
BENCHMARK(BM_LivePoolQuery)->Unit(benchmark::kMillisecond);

// The same result by hand on the same file: SQL written for this one query, rows copied out.
void handWritten(benchmark::State &state, const QByteArray &sql)
{
    dataset();
    sqlite3 *raw = nullptr;
    sqlite3_open_v2(dataset().file.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // The same connection settings as the database layer, so only the SQL differs.
    sqlite3_exec(raw, "PRAGMA mmap_size = 268435456; PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(raw, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(raw));
        sqlite3_close(raw);
        return;
    }
    const QByteArray team = Team.toUtf8();
    qsizetype size = 0;
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, team.constData(), int(team.size()), SQLITE_STATIC);
        QList<std::pair<QString, QByteArray>> rows;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QString path = QString::fromUtf8(
                static_cast<const char *>(sqlite3_column_blob(stmt, 0)), sqlite3_column_bytes(stmt, 0));
            path.replace(QChar(1), QLatin1Char('/'));
            rows.append({path,
                QByteArray(
                    static_cast<const char *>(sqlite3_column_blob(stmt, 1)), sqlite3_column_bytes(stmt, 1))});
        }
        sqlite3_reset(stmt);
        size = rows.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["documents"] = double(size);
    sqlite3_finalize(stmt);
    sqlite3_close(raw);
}

// The rowids of the team's line items in the three ranges of other statuses, from the team-and-status
// entries: the layer's plan for the live pool. The entries hold no key: a join on the key would read
// every document.
QByteArray otherStatusKeys()
{
    const QByteArray entries
        = "SELECT doc FROM field_entries WHERE ix = (SELECT ix FROM entry_indexes WHERE collection_id = 'LineItems'"
          " AND fields = 'teamId' || char(10) || 'status') AND rank = 3 AND value = ?1 AND rank2 = 3";
    return entries + " AND value2 < '已取消' UNION ALL " + entries
        + " AND value2 > '已取消' AND value2 < '已完成' UNION ALL " + entries + " AND value2 > '已完成'";
}

// Each entry finds its document by rowid, as the layer's plan does.
void BM_LivePoolHandWrittenRanges(benchmark::State &state)
{
    handWritten(state,
        "SELECT d.key, d.data FROM (" + otherStatusKeys()
            + ") AS e CROSS JOIN documents AS d WHERE d.id = e.doc"
              " ORDER BY d.key");
}
BENCHMARK(BM_LivePoolHandWrittenRanges)->Unit(benchmark::kMillisecond);

// The same without ORDER BY: the live pool needs no order.
void BM_LivePoolHandWrittenRangesUnordered(benchmark::State &state)
{
    handWritten(state,
        "SELECT d.key, d.data FROM (" + otherStatusKeys()
            + ") AS e CROSS JOIN documents AS d WHERE d.id = e.doc");
}
BENCHMARK(BM_LivePoolHandWrittenRangesUnordered)->Unit(benchmark::kMillisecond);

// The plain way to say it on the same entries.
void BM_LivePoolHandWrittenNotIn(benchmark::State &state)
{
    handWritten(state,
        "SELECT d.key, d.data FROM field_entries AS e JOIN documents AS d ON d.id = e.doc"
        " WHERE e.ix = (SELECT ix FROM entry_indexes WHERE collection_id = 'LineItems' AND fields = 'teamId' || char(10) || 'status')"
        " AND e.rank = 3 AND e.value = ?1 AND e.rank2 = 3 AND e.value2 NOT IN ('已完成', '已取消')"
        " ORDER BY d.key");
}
BENCHMARK(BM_LivePoolHandWrittenNotIn)->Unit(benchmark::kMillisecond);

// Without any index: every line item's JSON is read.
void BM_LivePoolHandWrittenScan(benchmark::State &state)
{
    handWritten(state,
        "SELECT key, data FROM documents WHERE collection_id = 'LineItems'"
        " AND json_extract(data, '$.teamId') = ?1"
        " AND json_extract(data, '$.status') NOT IN ('已完成', '已取消') ORDER BY key");
}
BENCHMARK(BM_LivePoolHandWrittenScan)->Unit(benchmark::kMillisecond);

void BM_PointGet(benchmark::State &state)
{
    Database &db = *dataset().db;
    QRandomGenerator random(1);
    QStringList paths;
    for (int i = 0; i < 10000; ++i)
        paths << pathOf(random.bounded(Documents));
    const bool read = state.range(0);
    qsizetype next = 0;
    for (auto _ : state) {
        auto doc = db.document(paths.at(next++ % paths.size())).get();
        if (read) benchmark::DoNotOptimize(doc->data());
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_PointGet)->Arg(0)->Arg(1)->ArgName("readData")->Unit(benchmark::kMicrosecond);

void BM_Batch500Updates(benchmark::State &state)
{
    Database &db = *dataset().db;
    QStringList paths;
    for (int n = 0; n < Documents; n += 7)
        paths << pathOf(n);
    static int round = 0; // across runs, so every update changes its document
    for (auto _ : state) {
        WriteBatch batch = db.batch();
        for (int i = 0; i < 500; ++i) {
            batch.update(db.document(paths.at((round * 500 + i) % paths.size())),
                {{"unitCost", QStringLiteral("%1.00").arg(round + i)}, {"qty", FieldValue::increment(1)}});
        }
        if (!batch.commit()) state.SkipWithError("commit failed");
        ++round;
    }
}
BENCHMARK(BM_Batch500Updates)->Unit(benchmark::kMillisecond);

// The longest turn of the main thread's event loop while the idle program empties the log after a
// large save (2,000 updated documents): a turn this long is a frame the window cannot paint.
void BM_IdleLogStall(benchmark::State &state)
{
    Dataset &data = dataset();
    Database &db = *data.db;
    const QString log = data.file + QStringLiteral("-wal");
    QStringList paths;
    for (int n = 0; n < Documents; n += 3)
        paths << pathOf(n);
    static int round = 0;
    for (auto _ : state) {
        WriteBatch batch = db.batch();
        for (int i = 0; i < 2000; ++i)
            batch.update(db.document(paths.at((round * 2000 + i) % paths.size())),
                {{"unitPrice", QStringLiteral("%1.50").arg(round + i)}});
        if (!batch.commit()) state.SkipWithError("commit failed");
        ++round;
        QElapsedTimer clock;
        clock.start();
        qint64 longest = 0;
        qint64 last = 0;
        while (QFileInfo(log).size() > 0 && clock.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        }
        if (QFileInfo(log).size() > 0) state.SkipWithError("the log was not emptied");
        state.SetIterationTime(double(longest) / 1e9);
    }
}
BENCHMARK(BM_IdleLogStall)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// From the start of a commit to the live pool listener's call with the change.
void BM_ListenerSeesCommit(benchmark::State &state)
{
    Database &db = *dataset().db;
    const QStringList open = openPathsOfTeam();
    int calls = 0;
    QObject context;
    auto registration
        = livePool(db).addSnapshotListener(&context, [&](const QuerySnapshot &, const Error &) { ++calls; });
    while (calls == 0)
        QCoreApplication::processEvents();
    static int round = 0; // across runs: a write of an unchanged value would notify nobody
    for (auto _ : state) {
        const int before = calls;
        QElapsedTimer timer;
        timer.start();
        (void)db.document(open.at(round % open.size()))
            .update({{"unitPrice", QStringLiteral("%1.00").arg(round)}});
        while (calls == before)
            QCoreApplication::processEvents();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        ++round;
    }
    registration.remove();
}
BENCHMARK(BM_ListenerSeesCommit)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Whole teams of three sizes (loading, the first open, the pools): bench_team.cpp.

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sharedDataset.reset();
    return 0;
}
