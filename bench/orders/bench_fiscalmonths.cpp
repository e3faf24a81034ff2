// What opening a team spends looking for orders and line items stored without a fiscal month, on the
// generated teams (teamdata.h), whose records all have one: the teams in SQLite files with the
// program's indexes, the look through the layer (fillMissingFiscalMonths, which then writes nothing)
// beside the same index entries read by hand on a connection of its own. Argument: size 0 small,
// 1 large, 2 huge.

#include "orders/data/fiscalmonthrepair.h"
#include "platform/docdb/docdb.h"
#include "rawsqlite.h"
#include "store/indexes.h"
#include "teamdata.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

struct TeamCopy {
    explicit TeamCopy(teamdata::Size size)
        : team(size)
        , copy(teamdata::cachedTeamFile(size, programIndexes()))
    {
        if (!copy.isCopied()) return;
        auto opened = docdb::Database::openSqlite(copy.file());
        if (opened && (*opened)->applyIndexes(programIndexes())) db = std::move(*opened);
    }

    teamdata::Team team;
    teamdata::TeamFileCopy copy;
    std::unique_ptr<docdb::Database> db;
};

void BM_MonthCheckWhenTheTeamOpens(benchmark::State &state)
{
    const TeamCopy t(teamdata::sizeOf(state.range(0)));
    if (!t.db) {
        state.SkipWithError("cannot open the team file");
        return;
    }
    for (auto _ : state) {
        const Result<int> filled = fillMissingFiscalMonths(t.db.get(), t.team.teamId());
        if (!filled || *filled != 0) state.SkipWithError("the check failed or filled something");
    }
    state.counters["orders"] = t.team.orderCount();
    state.counters["lineItems"] = t.team.lineItemCount();
}

// By hand: the orders' entries with an empty month, the orders without an entry (the keys of the
// collection less the entries, read only when the group has fewer entries than documents), and the
// team's line items' entries with an empty month.
void BM_MonthCheckWhenTheTeamOpensRaw(benchmark::State &state)
{
    const TeamCopy t(teamdata::sizeOf(state.range(0)));
    teamdata::RawSqlite raw(t.copy.file());
    const QByteArray ordersIx = "(SELECT ix FROM entry_indexes WHERE collection_id = 'Order' AND fields = "
                                "'fisycalMonth')";
    const QByteArray empty
        = "SELECT d.key, d.data FROM field_entries AS e CROSS JOIN documents AS d WHERE e.ix = " + ordersIx
        + " AND e.rank = 3 AND e.value = '' AND d.id = e.doc AND d.parent = ?1";
    const QByteArray none
        = "WITH lacking AS (SELECT 1 WHERE (SELECT count(*) FROM documents WHERE collection_id ="
          " 'Order') <> (SELECT count(*) FROM field_entries WHERE ix = "
        + ordersIx
        + ")) SELECT d.key, d.data FROM (SELECT id FROM lacking CROSS JOIN documents WHERE "
          "collection_id = 'Order' AND key > ?1 || char(1) AND key < ?1 || char(2) EXCEPT SELECT "
          "doc FROM lacking CROSS JOIN field_entries WHERE ix = "
        + ordersIx + ") AS m CROSS JOIN documents AS d WHERE d.id = m.id AND d.parent = ?1";
    const QByteArray items
        = "SELECT d.key, d.data FROM field_entries AS e CROSS JOIN documents AS d WHERE e.ix = "
          "(SELECT ix FROM entry_indexes WHERE collection_id = 'LineItems' AND fields = "
          "'teamId' || char(10) || 'fisycalMonth') AND e.rank = 3 AND e.value = ?1"
          " AND e.rank2 = 3 AND e.value2 = '' AND d.id = e.doc";
    QByteArray orders = t.team.ordersPath().toUtf8();
    orders.replace('/', '\x01');
    qsizetype rows = 0;
    for (auto _ : state) {
        rows = raw.rows(empty, {orders}).size();
        rows += raw.rows(none, {orders}).size();
        rows += raw.rows(items, {t.team.teamId()}).size();
    }
    if (!raw.lastError().isEmpty()) state.SkipWithError(qPrintable(raw.lastError()));
    if (rows != 0) state.SkipWithError("the raw look found records");
}

BENCHMARK(BM_MonthCheckWhenTheTeamOpens)->DenseRange(0, 2)->ArgName("size")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthCheckWhenTheTeamOpensRaw)->DenseRange(0, 2)->ArgName("size")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
