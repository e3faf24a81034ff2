// What opening a team spends looking for orders and line items stored without a fiscal month, on
// the generated teams (teamdata.h), whose records all have one: the small and the large team in
// SQLite files with the program's indexes; the second argument 1 for the first opening on a computer,
// which reads every order, 0 for the later ones.

#include "orders/data/fiscalmonthrepair.h"
#include "platform/docdb/docdb.h"
#include "store/indexes.h"
#include "teamdata.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

void BM_MonthCheckWhenTheTeamOpens(benchmark::State &state)
{
    const teamdata::Size size = teamdata::sizeOf(state.range(0));
    const teamdata::Team team(size);
    teamdata::TeamFileCopy copy(teamdata::cachedTeamFile(size, programIndexes()));
    if (!copy.isCopied()) {
        state.SkipWithError("no team file");
        return;
    }
    auto db = docdb::Database::openSqlite(copy.file());
    if (!db || !(*db)->applyIndexes(programIndexes())) {
        state.SkipWithError("cannot open the team file");
        return;
    }
    const bool allOrders = state.range(1) != 0;
    for (auto _ : state) {
        const Result<int> filled = fillMissingFiscalMonths(db->get(), team.teamId(), allOrders);
        if (!filled || *filled != 0) state.SkipWithError("the check failed or filled something");
    }
    state.counters["orders"] = team.orderCount();
    state.counters["lineItems"] = team.lineItemCount();
}
BENCHMARK(BM_MonthCheckWhenTheTeamOpens)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
