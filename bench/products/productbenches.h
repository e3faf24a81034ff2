#pragma once

// The product benchmarks that both backends run the same way. Each program defines dataset() (the
// loaded catalogue on its backend) and includes this once.

#include "catalogue.h"
#include "platform/docdb/docdb.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {

using namespace docdb;

const QString Team = QStringLiteral("STOCK/team0/Product");
// The same product written where no search index is declared, to see what the index costs.
const QString Plain = QStringLiteral("STOCK/team0/Item");

// The catalogue of 300,000 products on the program's backend, loaded and indexed once.
Database &dataset();

qsizetype decodeAll(const QList<DocumentSnapshot> &documents)
{
    qsizetype decoded = 0;
    for (const DocumentSnapshot &document : documents)
        decoded += decodeRecord<Product>(document.json()) ? 1 : 0;
    return decoded;
}

// One keystroke: the first 30 hits of what is typed so far, decoded into products as the picker shows them.
void BM_SearchKeystroke(benchmark::State &state)
{
    Database &db = dataset();
    const QStringList &typed = catalogue::keystrokes();
    std::vector<double> times;
    qsizetype hits = 0;
    int i = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto page = db.search(Team, typed.at(i++ % typed.size()), 30);
        if (!page) {
            state.SkipWithError(qPrintable(page.error().message));
            return;
        }
        hits += decodeAll(page->documents);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    const auto [median, p99] = catalogue::percentiles(times);
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = p99;
    state.counters["hits"] = double(hits) / double(times.size());
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(2000);

// The first 50 products of the list under a filter, decoded: what the list shows first.
void BM_ProductListFirstPage(benchmark::State &state)
{
    Database &db = dataset();
    const Product sample = catalogue::productOf(3);
    Query query = db.collection(Team).whereEqualTo(QStringLiteral("isActive"), true);
    switch (state.range(0)) {
    case 1:
        query = query.whereEqualTo(QStringLiteral("meta.bindBrand"), sample.meta.bindBrand);
        break;
    case 2:
        query = query.whereEqualTo(QStringLiteral("meta.category"), sample.meta.category);
        break;
    case 3:
        query = query.whereEqualTo(QStringLiteral("meta.season"), sample.meta.season);
        break;
    case 4:
        query = query.whereEqualTo(QStringLiteral("meta.sku"), sample.meta.sku);
        break;
    case 5:
        query = query.whereEqualTo(QStringLiteral("meta.bindBrand"), sample.meta.bindBrand)
                    .whereEqualTo(QStringLiteral("meta.category"), sample.meta.category)
                    .whereEqualTo(QStringLiteral("meta.season"), sample.meta.season);
        break;
    default:
        break;
    }
    query = query.limit(50);
    qsizetype shown = 0;
    for (auto _ : state) {
        const auto page = query.get();
        if (!page) {
            state.SkipWithError(qPrintable(page.error().message));
            return;
        }
        shown = decodeAll(page->documents());
    }
    state.counters["rows"] = double(shown);
    state.SetLabel(QStringList {"active", "brand", "category", "season", "sku", "brand+category+season"}
                       .at(int(state.range(0)))
                       .toStdString());
}
BENCHMARK(BM_ProductListFirstPage)->Unit(benchmark::kMillisecond)->DenseRange(0, 5);

// One product written whole, each its own commit, with and without the search index.
void BM_WriteProduct(benchmark::State &state)
{
    Database &db = dataset();
    const QString collection = state.range(0) ? Team : Plain;
    int n = 0;
    for (auto _ : state) {
        Product product = catalogue::productOf(n % 5000);
        product.id = QStringLiteral("w%1").arg(n % 5000);
        // New words each time, so the index always has entries to change.
        product.meta.name = catalogue::productName(catalogue::mix(quint32(n) * 7919U + 17U));
        ++n;
        const auto written = db.document(collection + u'/' + product.id).set(FieldMap(toJson(product)));
        if (!written) {
            state.SkipWithError(qPrintable(written.error().message));
            return;
        }
    }
    state.SetLabel(state.range(0) ? "with search index" : "without");
}
BENCHMARK(BM_WriteProduct)->Unit(benchmark::kMicrosecond)->Arg(0)->Arg(1)->Iterations(3000);

} // namespace
