// Repairs of a team with 10,000 stored documents of an older layout in an SQLite file: the whole
// run, and the longest time the event loop waits for a turn while it runs.

#include "maintenance/data/appupdater.h"
#include "model/docpaths.h"
#include "model/orderrecords.h"
#include "platform/docdb/docdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

namespace {

const QString kTeam = QStringLiteral("team-a");
// Has to stay a multiple of 400: the seeders below always fill whole batches, so 10,000 gives 25
// of them, while 10,100 would store 10,400 documents.
constexpr int kDocuments = 10000;

std::unique_ptr<docdb::Database> olderOrders(const QString &file)
{
    auto db = docdb::Database::openSqlite(file);
    if (!db) qFatal("no database");
    Order prototype;
    prototype.status = QStringLiteral("pending");
    for (int start = 0; start < kDocuments; start += 400) {
        docdb::WriteBatch batch = (*db)->batch();
        for (int n = start; n < start + 400; ++n) {
            Order order = prototype;
            order.id = QStringLiteral("o%1").arg(n);
            QJsonObject data = toJson(order);
            // Dropping the key is what makes the order old: BM_RepairOrders10000 passes this same
            // name to repairOrders, so the two have to change together.
            data.remove(QStringLiteral("subStockCost"));
            batch.set((*db)->document(docpath::order(kTeam, order.id)), docdb::FieldMap(data));
        }
        if (!batch.commit()) qFatal("seed failed");
    }
    // The pointer sits inside the result object, so it has to be moved out explicitly; a
    // unique_ptr cannot be copied.
    return std::move(*db);
}

std::unique_ptr<docdb::Database> olderFiles(const QString &file)
{
    auto db = docdb::Database::openSqlite(file);
    if (!db) qFatal("no database");
    for (int start = 0; start < kDocuments; start += 400) {
        docdb::WriteBatch batch = (*db)->batch();
        for (int n = start; n < start + 400; ++n) {
            const QString id = QStringLiteral("f%1").arg(n);
            // No "meta" key is written, the name BM_RepairDocuments10000 hands to the repair.
            // Every third file (f0, f3, f6 and so on, 3,334 in all) is bound to client c1 and the
            // others carry an empty client id.
            batch.set((*db)->document(docpath::documents(kTeam, QStringLiteral("Receipt")) + u'/' + id),
                docdb::FieldMap(QJsonObject {{"id", id}, {"url", "https://files/" + id}, {"path", "/f/" + id},
                    {"timeStamp", 1'700'000'000 + n}, {"TeamId", kTeam}, {"bindId", "item-" + id},
                    {"bindClientId", n % 3 ? QString() : QStringLiteral("c1")}}));
        }
        if (!batch.commit()) qFatal("seed failed");
    }
    return std::move(*db);
}

// Runs the repair with a ticking timer beside it; reports the run and the longest tick gap.
template<class Run>
void measure(benchmark::State &state, std::unique_ptr<docdb::Database> (*seed)(const QString &), Run run)
{
    // Kept outside the loop, so the counter reports the worst gap of all iterations, not an
    // average.
    double longestGapMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Declared before the database, so it is destroyed after it and the folder outlives the
        // open file.
        QTemporaryDir dir;
        auto db = seed(dir.filePath(QStringLiteral("team.db")));
        const repair::RepairOptions options;
        AppUpdater updater(db.get(), kTeam, AppTeam(), options);
        QElapsedTimer sinceTick;
        QTimer ticker;
        // An interval of 0 fires once per turn of the event loop, so the time between two ticks is
        // how long other work held the loop.
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGapMs = std::max(longestGapMs, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        state.ResumeTiming();
        // Started before the ticker because the first tick already reads it.
        sinceTick.start();
        ticker.start();
        // waitFor spins an event loop until the task ends, which is what lets the ticker fire
        // during the repair.
        const repair::RepairOutcome outcome = QCoro::waitFor(run(updater));
        ticker.stop();
        if (outcome != repair::RepairOutcome::Repaired) state.SkipWithError("repair failed");
    }
    state.counters["longest_event_loop_gap_ms"] = longestGapMs;
}

void BM_RepairOrders10000(benchmark::State &state)
{
    measure(state, &olderOrders,
        [](AppUpdater &updater) { return updater.repairOrders(QStringLiteral("subStockCost")); });
}
// Each iteration repairs a newly seeded file, since a repaired one would leave nothing to measure;
// the fixed count bounds that seeding.
BENCHMARK(BM_RepairOrders10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RepairDocuments10000(benchmark::State &state)
{
    measure(state, &olderFiles,
        [](AppUpdater &updater) { return updater.repairDocuments(QStringLiteral("meta")); });
}
BENCHMARK(BM_RepairDocuments10000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // The timer and waitFor need an application object, so it exists before any benchmark runs.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
