// The finance tab of a generated team (teamdata.h; the huge one by default: ~163,000 line items,
// ~30,000 ledger entries; VEMOR_BENCH_TEAM=large for ~41,000 and ~7,700) on SQLite: the page's
// first paint with the month's tiles and ledger, and a switch to another month, which loads that
// month's entries and draws the page again. Then two copies of a team on a loopback PostgreSQL
// server: a ledger entry written by one reaching the other's tiles.

#include "app/areas.h"
#include "benchprogram.h"
#include "finance/data/financedata.h"
#include "finance/data/ledgermodel.h"
#include "finance/financetiles.h"
#include "finance/financeview.h"
#include "finance/ledgerview.h"
#include "model/dates.h"
#include "model/docpaths.h"
#include "model/fiscalmonth.h"
#include "platform/auth/auth.h"
#include "platform/docdb/docdb.h"
#include "platform/keychain/keychain.h"
#include "store/firestoremanager.h"
#include "store/indexes.h"
#include "store/localcache.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "support/pgcluster.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMap>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

using benchprogram::settle;

// Figures for every month of the years the entries cover, so every tile has a value.
QJsonObject aggregate(const QStringList &months)
{
    QJsonObject document;
    for (const QString &month : months) {
        QJsonObject year = document.value(month.left(4)).toObject();
        int n = 0;
        for (const char *key :
            {"orderSale", "income", "expense", "orderCost", "shipping", "purchase", "stockCost"}) {
            QJsonObject figure = year.value(QLatin1String(key)).toObject();
            figure.insert(month.right(2), 1000.25 * ++n + month.right(2).toInt());
            year.insert(QLatin1String(key), figure);
        }
        document.insert(month.left(4), year);
    }
    return document;
}

teamdata::Size benchSize()
{
    return qEnvironmentVariable("VEMOR_BENCH_TEAM") == u"large" ? teamdata::Size::Large
                                                                : teamdata::Size::Huge;
}

struct Team : benchprogram::Program {
    // The months holding entries, busiest first.
    QStringList months;

    Team()
        : Program([](const QString &folder) { return benchprogram::openTeamCopy(benchSize(), folder); })
    {
        const teamdata::Team generated(benchSize());
        const QString teamId = generated.teamId();
        QMap<QString, int> perMonth;
        const Result<docdb::QuerySnapshot> entries = db->collection(docpath::transactions(teamId)).get();
        if (!entries) qFatal("cannot read the entries");
        for (const docdb::DocumentSnapshot &entry : entries->documents())
            ++perMonth[entry.data().value(QStringLiteral("fisycalMonth")).toString()];
        months = perMonth.keys();
        std::sort(months.begin(), months.end(),
            [&](const QString &a, const QString &b) { return perMonth.value(a) > perMonth.value(b); });
        if (!db->document(docpath::finance(teamId)).set(docdb::FieldMap(aggregate(perMonth.keys()))))
            qFatal("cannot write the figures");
        AppTeam team;
        team.id = teamId;
        team.preference.CurrencySymbol.balance = QStringLiteral("€");
        store->team()->setTeam(team);
        areas->finance->model()->setTeam(team);
        while (areas->finance->model()->financeData().isEmpty())
            QCoreApplication::processEvents();
    }
};

Team &team()
{
    return benchprogram::keptForTheRun<Team>();
}

// From choosing the tab until the page is painted with the month's tiles and ledger.
void BM_FinancePageFirstPaint(benchmark::State &state)
{
    Team &t = team();
    const QString month = t.months.value(0);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto page = std::make_unique<FinanceView>(t.areas->session, *t.areas->finance, t.areas->navigator());
        page->setCurrentMonth(month);
        page->resize(1500, 800);
        page->show();
        settle();
        benchmark::DoNotOptimize(page->grab());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["entries"] = page->ledger()->model()->rowCount();
    }
}
BENCHMARK(BM_FinancePageFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// One step to the month before or back, its entries loaded and the page drawn again.
void BM_FinanceMonthSwitch(benchmark::State &state)
{
    Team &t = team();
    FinanceView page(t.areas->session, *t.areas->finance, t.areas->navigator());
    page.setCurrentMonth(t.months.value(0));
    page.resize(1500, 800);
    page.show();
    settle();
    (void)page.grab();
    const QString months[] = {t.months.value(0), shiftFiscalMonth(MonthDirection::back, t.months.value(0))};
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        page.setCurrentMonth(months[++step % 2]);
        settle();
        benchmark::DoNotOptimize(page.grab());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["entries"] = page.ledger()->model()->rowCount();
    }
}
BENCHMARK(BM_FinanceMonthSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// One copy of the program on the shared server, signed in to the team, with its own store and areas.
struct SharedCopy : benchprogram::Program {
    SharedCopy(const QString &server, const AppTeam &team)
        : Program([&server](const QString &) {
            auto opened = docdb::Database::openPostgres(server);
            if (!opened) qFatal("cannot reach the server: %s", qPrintable(opened.error().message));
            if (!(*opened)->applyIndexes(programIndexes())) qFatal("cannot declare the indexes");
            return std::move(*opened);
        })
    {
        store->team()->setTeam(team);
        areas->finance->model()->setTeam(team);
    }
};

// From one copy's ledger entry (written with its figures in one batch) until the other copy's
// finance page shows the new income.
void BM_FinanceOtherCopy(benchmark::State &state)
{
    QString error;
    static std::unique_ptr<testsupport::PgCluster> cluster = testsupport::PgCluster::start(&error);
    if (!cluster) qFatal("cannot start a PostgreSQL server: %s", qPrintable(error));
    AppTeam team;
    team.id = QStringLiteral("bench-shared");
    team.preference.CurrencySymbol.balance = QStringLiteral("€");
    SharedCopy writer(cluster->connectionString(), team);
    SharedCopy reader(cluster->connectionString(), team);
    const QString month = currentFiscalMonthString();
    FinanceView page(reader.areas->session, *reader.areas->finance, reader.areas->navigator());
    page.setCurrentMonth(month);
    page.resize(1500, 800);
    page.show();
    settle();
    FinanceSummaryView *income = page.tile(QStringLiteral("记账收入"));
    int written = 0;
    for (auto _ : state) {
        const QString before = income->value();
        Transaction entry;
        entry.isExpense = false;
        entry.amount = Decimal(1);
        entry.fisycalMonth = month;
        entry.teamId = team.id;
        QElapsedTimer clock;
        clock.start();
        if (!writer.areas->finance->model()->addTransaction(entry)) qFatal("cannot write the entry");
        while (income->value() == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        ++written;
    }
    state.counters["entries"] = written;
}
BENCHMARK(BM_FinanceOtherCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char **argv)
{
    return benchprogram::run(argc, argv);
}
