// Encoding and decoding a cache-sized list of line items, against a bare JSON parse of the same text.

#include "model/coding.h"
#include "model/orderrecords.h"

#include <QJsonDocument>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

// Sizes the list, scales the reported rates and is the count a decoded list must match.
constexpr int itemCount = 100000;

// Derives every varying field from the index alone, so each run works on the same records; the
// differing moduli make values repeat at different intervals.
QList<OrderLineItem> makeItems()
{
    QList<OrderLineItem> items;
    items.reserve(itemCount);
    for (int i = 0; i < itemCount; ++i) {
        OrderLineItem item;
        // Pads the index to twelve digits, so ids stay unique and equally long: 42 ends in
        // 000000000042.
        item.id = QStringLiteral("8F0C6A52-3E1B-4D7A-9C2E-%1").arg(i, 12, 10, QLatin1Char('0'));
        item.sku = QStringLiteral("SKU-%1").arg(i % 977);
        item.brand = QStringLiteral("Bottega Veneta");
        item.description = QStringLiteral("小包包 %1").arg(i % 13);
        item.sizeType = QStringLiteral("包包与配饰");
        item.size = QStringLiteral("均码/Uni");
        item.image = QStringLiteral("https://img.vemorerp.example/IMAGE/OrderPic/%1.jpeg").arg(i);
        item.imageRef = QStringLiteral("/vemor-erp/IMAGE/OrderPic/%1.jpeg").arg(i);
        item.qty = 1 + i % 3;
        // Gives one or two decimals: i = 5 makes 105.5 and i = 42 makes 142.42. The dereference
        // relies on the text always parsing.
        item.unitCost = *Decimal::fromString(QStringLiteral("%1.%2").arg(100 + i % 900).arg(i % 100));
        item.unitPrice = Decimal(1000 + i % 9000);
        item.bindContact = QStringLiteral("C%1").arg(i % 500);
        // Integer division puts three neighbouring items in one order: 0, 1 and 2 share O0.
        item.bindOrder = QStringLiteral("O%1").arg(i / 3);
        item.bindBrand = QStringLiteral("BOTTEGA VENETA");
        item.bind.bindProductId = QStringLiteral("P%1").arg(i % 200);
        item.bind.bindProductSizeId = QStringLiteral("PS%1").arg(i % 400);
        item.bind.lockCost = *Decimal::fromString(QStringLiteral("%1.5").arg(i % 700));
        item.status = QStringLiteral("待采购");
        item.purchaseScource = QStringLiteral("专柜");
        item.teamId = QStringLiteral("T1");
        item.fisycalMonth = QStringLiteral("202403");
        item.timeStamp = 1709251200 + i;
        // Even items keep the default; among odd ones, 1 gets true and 3 gets false, and so on by
        // fours.
        if (i % 2) item.refreshImg = i % 4 == 1;
        items.append(item);
    }
    return items;
}

// Built on the first call and kept until exit, so the benchmarks share one list and the returned
// reference stays valid.
const QList<OrderLineItem> &items()
{
    static const QList<OrderLineItem> value = makeItems();
    return value;
}

const QByteArray &text()
{
    // Encoded once, so decoding and the bare parse read identical bytes.
    static const QByteArray value = encodeList(items());
    return value;
}

void encodeLineItems(benchmark::State &state)
{
    // Fetched before the loop to keep building the list out of the timing.
    const QList<OrderLineItem> &list = items();
    for (auto _ : state) {
        QByteArray json = encodeList(list);
        benchmark::DoNotOptimize(json.data());
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
    // Size of the whole encoded list, not a total over the passes; a first call to text() here
    // encodes after the timing has ended.
    state.counters["bytes"] = double(text().size());
}

void decodeLineItems(benchmark::State &state)
{
    const QByteArray &json = text();
    for (auto _ : state) {
        Result<QList<OrderLineItem>> decoded = decodeList<OrderLineItem>(json);
        // The size is checked too, so a decoder that drops records cannot pass as a fast one.
        if (!decoded || decoded->size() != itemCount) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(decoded);
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
}

void parseOnly(benchmark::State &state)
{
    const QByteArray &json = text();
    for (auto _ : state) {
        // The document is destroyed at the end of each pass, so freeing it is timed along with the
        // parse.
        QJsonDocument document = QJsonDocument::fromJson(json);
        benchmark::DoNotOptimize(document);
    }
    state.SetItemsProcessed(state.iterations() * itemCount);
}

// On a shared machine the fastest of several repetitions is the figure to compare:
//   bench_records --benchmark_repetitions=7 --benchmark_report_aggregates_only=true
double fastest(const std::vector<double> &runs)
{
    // Needs at least one run, since the minimum of an empty list cannot be dereferenced.
    return *std::min_element(runs.begin(), runs.end());
}

} // namespace

BENCHMARK(encodeLineItems)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(decodeLineItems)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(parseOnly)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK_MAIN();
