// Cost of keeping the finance figures: one order save (an order of four line items, two of them
// from stock, with a client) with and without the figures' upkeep in its batch, and a full rebuild,
// for a team of 50,000 line items in an SQLite file.

#include "finance/data/figurerebuild.h"
#include "finance/data/figureupkeep.h"
#include "model/coding.h"
#include "model/docpaths.h"
#include "platform/docdb/docdb.h"
#include "store/indexes.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Compares saving an order with and without figure upkeep, then times a rebuild of the figures
// from the stored records. Team fills a temporary SQLite database with products, clients, orders,
// shipments and ledger entries and rebuilds the figures once, so the saves start from a complete
// set. team() builds it on first use and the benchmarks share it, so orders saved by one are still
// there for the next. Both save benchmarks run saveOrder and differ only in its upkeep flag.
const QString kTeam = QStringLiteral("t1");
constexpr int kOrders = 12'500; // four line items each
constexpr int kProducts = 200;
constexpr int kClients = 500;

// Cycles through the 24 months of 2023 and 2024: 0 gives 202301, 11 gives 202312, 12 gives 202401
// and 24 is back at 202301. The month is padded to two digits.
QString monthOf(int i)
{
    return QStringLiteral("%1%2").arg(2023 + (i / 12) % 2).arg(1 + i % 12, 2, 10, QLatin1Char('0'));
}

// Values follow from the order number, so a rerun builds the same items. Order 250 gets client
// c250, unit price 1250 and month 202311, and its items 0 and 1 take product p50 from stock. Item
// 3 is cancelled in every seventh order, starting with order 0.
OrderLineItem lineItem(const QString &orderId, int order, int n)
{
    OrderLineItem item;
    item.id = QStringLiteral("%1-%2").arg(orderId).arg(n);
    item.bindOrder = orderId;
    item.teamId = kTeam;
    item.status = n == 3 && order % 7 == 0 ? QStringLiteral("已取消") : QStringLiteral("待采购");
    item.qty = 1 + n % 2;
    item.unitPrice = Decimal(1000 + order % 900);
    item.unitCost = Decimal(80 + n);
    item.fisycalMonth = monthOf(order);
    item.bindContact = QStringLiteral("c%1").arg(order % kClients);
    if (n < 2) {
        item.bind.bindProductId = QStringLiteral("p%1").arg(order % kProducts);
        item.bind.bindProductSizeId = item.bind.bindProductId + QStringLiteral("-s");
        item.bind.lockCost = Decimal(500);
    }
    return item;
}

Order order(int i)
{
    Order order;
    order.id = QStringLiteral("o%1").arg(i);
    order.rate = QStringLiteral("7.8");
    order.fisycalMonth = monthOf(i);
    return order;
}

struct Team {
    // Declared before db so that it is destroyed after it: the database closes before its folder
    // is removed.
    QTemporaryDir dir;
    std::unique_ptr<docdb::Database> db;

    Team()
    {
        db = std::move(docdb::Database::openSqlite(dir.filePath(QStringLiteral("bench.sqlite"))).value());
        (void)db->applyIndexes(programIndexes());
        docdb::WriteBatch batch = db->batch();
        // Called after a complete record, and for an order after its four line items, so an order
        // is never split between two batches. A batch may therefore pass 400 slightly. What
        // remains below 400 is committed after the last loop, before the figures are rebuilt.
        const auto flush = [&] {
            if (batch.size() < 400) return;
            (void)batch.commit();
            batch = db->batch();
        };
        for (int p = 0; p < kProducts; ++p) {
            Product product;
            product.id = QStringLiteral("p%1").arg(p);
            product.teamId = kTeam;
            ProductSize size;
            size.id = product.id + QStringLiteral("-s");
            size.qty = 1000;
            // 500,000 for 1,000 pieces is 500 each, the same as the lockCost of the line items
            // taken from stock.
            size.stockValue = Decimal(500'000);
            product.size = {size};
            batch.set(db->document(docpath::product(kTeam, product.id)), docdb::FieldMap(toJson(product)));
            flush();
        }
        for (int c = 0; c < kClients; ++c) {
            Client client;
            client.id = QStringLiteral("c%1").arg(c);
            batch.set(db->document(docpath::client(kTeam, client.id)), docdb::FieldMap(toJson(client)));
            flush();
        }
        for (int i = 0; i < kOrders; ++i) {
            const Order o = order(i);
            batch.set(db->document(docpath::order(kTeam, o.id)), docdb::FieldMap(toJson(o)));
            for (int n = 0; n < 4; ++n) {
                const OrderLineItem item = lineItem(o.id, i, n);
                batch.set(
                    db->document(docpath::lineItem(kTeam, o.id, item.id)), docdb::FieldMap(toJson(item)));
            }
            flush();
        }
        for (int s = 0; s < 2'000; ++s) {
            Shipping shipment;
            shipment.id = QStringLiteral("s%1").arg(s);
            shipment.shippingCost = Decimal(120);
            shipment.fees = Decimal(20);
            shipment.fisycalMonth = monthOf(s);
            batch.set(db->document(docpath::shipping(kTeam, shipment.id)), docdb::FieldMap(toJson(shipment)));
            flush();
        }
        for (int t = 0; t < 1'000; ++t) {
            Transaction entry;
            entry.amount = Decimal(50 + t);
            // Entries whose number divides by three are income: 334 of the 1,000, the other 666
            // being expenses.
            entry.isExpense = t % 3 != 0;
            entry.fisycalMonth = monthOf(t);
            batch.set(db->document(docpath::transaction(kTeam, entry.id)), docdb::FieldMap(toJson(entry)));
            flush();
        }
        (void)batch.commit();
        (void)rebuildFigures(db.get(), kTeam);
    }
};

Team &team()
{
    static Team value;
    return value;
}

// The new-order form's save: the order and its line items merged in one batch.
void saveOrder(benchmark::State &state, bool upkeep)
{
    // The first call of team() fills the database, so it has to stay ahead of the timed loop.
    docdb::Database *db = team().db.get();
    // Starts at 0 on each call, and the library calls this function several times for one
    // benchmark, so later calls merge into orders that earlier ones saved.
    int next = 0;
    for (auto _ : state) {
        // Seeded orders end at o12499. Saves without upkeep start at o12500 and those with it at
        // o112500, so the two ranges stay apart for up to 100,000 saves in a call.
        const Order o = order(kOrders + 100'000 * int(upkeep) + next);
        docdb::WriteBatch batch = db->batch();
        // Both variants make the same calls on this object; only the team passed to it differs.
        FigureUpkeep figures(db, upkeep ? kTeam : QString());
        figures.orderRateChanged(o.id, o.rate);
        batch.set(db->document(docpath::order(kTeam, o.id)), docdb::FieldMap(toJson(o)),
            docdb::SetOptions::merge());
        for (int n = 0; n < 4; ++n) {
            // Built from next, not from the number in the order's id, so both variants save the
            // same prices, products and clients.
            const OrderLineItem item = lineItem(o.id, next, n);
            figures.lineItemSet(item);
            batch.set(db->document(docpath::lineItem(kTeam, o.id, item.id)), docdb::FieldMap(toJson(item)),
                docdb::SetOptions::merge());
        }
        // Has to come after the last lineItemSet and before the commit, so that the figures go in
        // with the order in one batch.
        figures.addTo(batch);
        if (!batch.commit()) state.SkipWithError("commit failed");
        ++next;
    }
}

void BM_OrderSave(benchmark::State &state)
{
    saveOrder(state, false);
}
BENCHMARK(BM_OrderSave)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_OrderSaveWithFigures(benchmark::State &state)
{
    saveOrder(state, true);
}
BENCHMARK(BM_OrderSaveWithFigures)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_RebuildFigures(benchmark::State &state)
{
    docdb::Database *db = team().db.get();
    for (auto _ : state)
        if (!rebuildFigures(db, kTeam)) state.SkipWithError("rebuild failed");
}
// The iteration count is fixed, so each of the five repetitions does three rebuilds. In a full run
// the team by then also holds the orders saved by the two benchmarks above.
BENCHMARK(BM_RebuildFigures)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
