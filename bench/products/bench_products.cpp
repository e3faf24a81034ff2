// Speed of the product screens' queries on the SQLite file: the search per keystroke, the first page
// of the product list under each filter, and what the search index adds to writing a product.
// The 300,000 products are written once to $VEMOR_BENCH_DATA (default: a file in the temporary
// folder) and reused by later runs.

#include "platform/docdb/docdb.h"
#include "platform/docdb/sqlitebackend.h"
#include "productbenches.h"
#include "store/indexes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

using namespace docdb;

namespace {

Database &dataset()
{
    static Database *shared = [] {
        const QString file = qEnvironmentVariable(
            "VEMOR_BENCH_DATA", QDir::tempPath() + QStringLiteral("/vemor-bench-products.sqlite"));
        auto db = Database::openSqlite(file);
        if (!db) qFatal("cannot open %s: %s", qPrintable(file), qPrintable(db.error().message));
        QList<Database::IndexDefinition> indexes = programIndexes();
        indexes.append({QStringLiteral("Item"), {QStringLiteral("meta.bindBrand")}});
        indexes.append({QStringLiteral("Item"), {QStringLiteral("meta.sku")}});
        if (!(*db)->applyIndexes(indexes) || !(*db)->applySearchIndexes(programSearchIndexes()))
            qFatal("cannot declare the indexes");
        if (!catalogue::load(**db)) qFatal("cannot load the catalogue");
        return db->release();
    }();
    return *shared;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
