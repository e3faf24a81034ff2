// The product benchmarks on PostgreSQL, over the unix socket of a throwaway server: the search per
// keystroke, the first page of the product list under each filter, and what the search index adds
// to writing a product. The 300,000 products are loaded first and indexed by the declaration, once
// per run; use --benchmark_repetitions to measure several times. VEMOR_BENCH_FAST_COMMITS=1 runs
// the server without fsync; by default every commit is durable, as on a real server.
// VEMOR_BENCH_NO_FILTER_STATISTICS=1 leaves out the statistics of the list's filters.

#include "platform/docdb/docdb.h"
#include "platform/docdb/postgresbackend.h"
#include "productbenches.h"
#include "store/indexes.h"
#include "support/pgcluster.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace docdb;

namespace {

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

Database &dataset()
{
    static Database *shared = [] {
        // Declaring the indexes over the loaded catalogue takes longer than a session's statement
        // bound on a busy machine.
        PostgresBackend::Options options;
        options.statementTimeoutMs = 600'000;
        auto backend = PostgresBackend::open(cluster().uri(), options);
        if (!backend) qFatal("cannot connect: %s", qPrintable(backend.error().message));
        auto *db = new Database(std::move(*backend));
        if (!catalogue::load(*db)) qFatal("cannot load the catalogue");
        QList<Database::IndexDefinition> indexes = programIndexes();
        indexes.append({QStringLiteral("Item"), {QStringLiteral("meta.bindBrand")}});
        indexes.append({QStringLiteral("Item"), {QStringLiteral("meta.sku")}});
        QElapsedTimer timer;
        timer.start();
        if (!db->applyIndexes(indexes)) qFatal("cannot declare the indexes");
        // VEMOR_BENCH_NO_FILTER_STATISTICS=1 shows the list's filters planned without them.
        if (qEnvironmentVariableIntValue("VEMOR_BENCH_NO_FILTER_STATISTICS") == 0
            && !db->applyFilterStatistics(programFilterStatistics()))
            qFatal("cannot keep the filters' statistics");
        const auto searchable = db->applySearchIndexes(programSearchIndexes());
        if (!searchable)
            qFatal("cannot declare the search index: %s", qPrintable(searchable.error().message));
        std::fprintf(stderr, "indexed the catalogue in %lld ms\n", qlonglong(timer.elapsed()));
        return db;
    }();
    return *shared;
}

// Declaring the product search over the 300,000 loaded products, as the administrator's setup does
// once on a database that already holds them: each iteration first removes what the last one made.
// Run with --benchmark_filter=DeclareSearch --benchmark_repetitions=N for a median and a spread.
void BM_DeclareSearchIndex(benchmark::State &state)
{
    Database &db = dataset();
    for (auto _ : state) {
        state.PauseTiming();
        QString error;
        if (!cluster().execute(
                QStringLiteral("DROP TRIGGER IF EXISTS docdb_search_write ON docdb_documents;"
                               " DROP TRIGGER IF EXISTS docdb_search_delete ON docdb_documents;"
                               " DROP TABLE IF EXISTS docdb_search, docdb_search_indexes;"),
                &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        state.ResumeTiming();
        const auto searchable = db.applySearchIndexes(programSearchIndexes());
        if (!searchable) {
            state.SkipWithError(qPrintable(searchable.error().message));
            return;
        }
    }
}
BENCHMARK(BM_DeclareSearchIndex)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
