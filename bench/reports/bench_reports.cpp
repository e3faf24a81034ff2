// A month's report on the huge generated team (teamdata.h: ~163,000 line items over three years,
// about 4,500 in a month) on SQLite: the order report's records of one month, read page by page and
// put in order, and the report PDF of 2,000 of those line items with its table and totals. The same
// records from a loopback PostgreSQL server holding that month and the two beside it.

#include "benchprogram.h"
#include "pdf/data/pdffactory.h"
#include "reports/data/reportsdata.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "store/usermodel.h"
#include "support/pgcluster.h"

#include <QElapsedTimer>
#include <QFile>
#include <fstream>
#include <qcoro/qcorotask.h>
#include <string>

namespace {

const QString kMonth = QStringLiteral("202306");

// The highest resident memory this process has had so far, in kB (Linux).
long peakResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// Signs the copy in to the generated team.
void signIn(benchprogram::Program &program, const teamdata::Team &generated)
{
    AppTeam team;
    team.id = generated.teamId();
    program.store->team()->setTeam(team);
    AppUser user;
    user.id = generated.userId();
    user.teamId = team.id;
    program.store->user()->setCurrentUser(user);
}

struct Team : benchprogram::Program {
    Team()
        : Program(
            [](const QString &folder) { return benchprogram::openTeamCopy(teamdata::Size::Huge, folder); })
    {
        signIn(*this, teamdata::Team(teamdata::Size::Huge));
        areas->reports->setPdfFolder(dir.path());
    }
};

Team &team()
{
    static Team *made = new Team;
    return *made;
}

ReportFilter orderReport()
{
    ReportFilter filter;
    filter.name = QStringLiteral("本月订单");
    filter.type = ReportType::order;
    filter.sort = ReportSortType::time;
    return filter;
}

// The month's order report: every line item of the month read page by page, filtered and sorted.
void BM_ReportRecordsOfAMonth(benchmark::State &state)
{
    Team &t = team();
    const ReportFilter filter = orderReport();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const auto run = t.areas->reports->fetchReportRecords(filter, kMonth);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (!run) qFatal("report failed: %s", qPrintable(run.error().message));
        state.counters["lineItems"] = run->records.LineItemList.size();
        state.counters["orders"] = run->records.orderList.size();
    }
}
BENCHMARK(BM_ReportRecordsOfAMonth)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The same month's order report from a loopback PostgreSQL server (no access rules) holding the
// documents of May, June and July.
void BM_ReportRecordsOfAMonthPostgres(benchmark::State &state)
{
    QString error;
    static std::unique_ptr<testsupport::PgCluster> cluster = testsupport::PgCluster::start(&error);
    if (!cluster) qFatal("cannot start a PostgreSQL server: %s", qPrintable(error));
    auto opened = docdb::Database::openPostgres(cluster->connectionString());
    if (!opened) qFatal("cannot reach the server: %s", qPrintable(opened.error().message));
    std::unique_ptr<docdb::Database> db = std::move(*opened);
    if (!db->applyIndexes(programIndexes())) qFatal("cannot declare the indexes");
    const teamdata::Team generated(teamdata::Size::Huge);
    const QStringList months {QStringLiteral("202305"), kMonth, QStringLiteral("202307")};
    generated.forEachBatch(500, [&](const QList<teamdata::Document> &documents) {
        docdb::WriteBatch batch = db->batch();
        int kept = 0;
        for (const teamdata::Document &document : documents) {
            const QString month = document.data.value(QStringLiteral("fisycalMonth")).toString();
            if (!month.isEmpty() && !months.contains(month)) continue;
            batch.set(db->document(document.path), document.data);
            ++kept;
        }
        if (kept > 0 && !batch.commit()) qFatal("cannot load the team");
    });
    benchprogram::Program program([&db](const QString &) { return std::move(db); });
    signIn(program, generated);
    const ReportFilter filter = orderReport();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const auto run = program.areas->reports->fetchReportRecords(filter, kMonth);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (!run) qFatal("report failed: %s", qPrintable(run.error().message));
        state.counters["lineItems"] = run->records.LineItemList.size();
        state.counters["orders"] = run->records.orderList.size();
    }
}
BENCHMARK(BM_ReportRecordsOfAMonthPostgres)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The PDF of 2,000 line items of that month (their orders with them), from the records to the file.
void BM_ReportPdfOf2000Rows(benchmark::State &state)
{
    Team &t = team();
    const ReportFilter filter = orderReport();
    auto run = t.areas->reports->fetchReportRecords(filter, kMonth);
    if (!run) qFatal("report failed: %s", qPrintable(run.error().message));
    RelateRecords records = run->records;
    records.LineItemList = records.LineItemList.mid(0, 2000);
    const AppTeam appTeam = t.store->team()->team();
    // Growth of the peak over what reading the records took: the PDF's own memory at its height.
    const long before = peakResidentKb();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        PdfFactory factory
            = QCoro::waitFor(PdfFactory::create(appTeam, t.store->session()->imageCache(), t.store->now()));
        factory.setFolder(t.dir.path());
        const Result<QString> file = QCoro::waitFor(factory.makeReportPDF(records, filter, kMonth));
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (!file) qFatal("pdf failed: %s", qPrintable(file.error().message));
        state.counters["rows"] = records.LineItemList.size();
        state.counters["peakGrowthMB"] = double(peakResidentKb() - before) / 1024.0;
        state.counters["fileKB"] = double(QFile(*file).size()) / 1024.0;
        QFile::remove(*file);
    }
}
BENCHMARK(BM_ReportPdfOf2000Rows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return benchprogram::run(argc, argv);
}
