// The document centre of a team with 2,000 documents on SQLite (a year of invoices and receipts): one
// step of the month, its documents read and the rows drawn again.

#include "benchprogram.h"
#include "documents/data/documentcentre.h"
#include "documents/data/documentlistmodel.h"
#include "documents/invoicecenterview.h"
#include "model/coding.h"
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
#include "ui/monthpickers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Times the document list as it switches between June and May 2024. openWithDocuments fills an
// SQLite file, and Team hands that function to its base class as the way to get the database, then
// sets the team whose id the document paths use. team() supplies this one program to the
// benchmark, which shows a single view, paints it once before timing starts and then steps its
// month picker back and forth.
const QString kTeam = QStringLiteral("team-a");
constexpr int kDocuments = 2000;
const QString kMonth = QStringLiteral("202406");

using benchprogram::settle;

// A database file of its own in \a folder, with the program's indexes and the documents.
std::unique_ptr<docdb::Database> openWithDocuments(const QString &folder)
{
    auto opened = docdb::Database::openSqlite(folder + QStringLiteral("/team.sqlite"));
    if (!opened) qFatal("cannot open the team");
    std::unique_ptr<docdb::Database> db = std::move(*opened);
    if (!db->applyIndexes(programIndexes())) qFatal("cannot declare the indexes");
    // Twelve months back from June 2024, receipts and invoices alternating.
    docdb::WriteBatch batch = db->batch();
    for (int n = 0; n < kDocuments; ++n) {
        Document document;
        document.id = QStringLiteral("doc-%1").arg(n);
        document.category = DocumentCategory::taxDoc;
        document.TeamId = kTeam;
        document.url = QStringLiteral("https://files.example.org/%1.jpeg").arg(n);
        QString month = kMonth;
        // n % 12 is the number of months to go back: document 14 goes back two, to April 2024. As
        // 2,000 is 166 * 12 + 8, June and May hold 167 documents each. Because 12 is even,
        // documents of one month share a type: receipts in June, invoices in May.
        for (int back = n % 12; back > 0; --back)
            month = shiftFiscalMonth(MonthDirection::back, month);
        document.timeStamp = fiscalMonthStartTimestamp(month) + n;
        document.meta.date = document.timeStamp;
        document.meta.physicalMonth = month;
        document.meta.type = n % 2 ? QStringLiteral("Invoice") : QStringLiteral("Receipt");
        document.meta.issuer = QStringLiteral("Boutique %1").arg(n % 37);
        document.meta.docNum = QString::number(100000 + n);
        document.bind.order = {QStringLiteral("order-%1").arg(n)};
        batch.set(db->document(docpath::document(kTeam, DocumentCategory::taxDoc, document.id)),
            docdb::FieldMap(toJson(document)));
        // 2,000 documents fill five batches of 400; the test for the last document commits the
        // remainder if kDocuments stops being a multiple of 400.
        if (batch.size() == 400 || n == kDocuments - 1) {
            if (!batch.commit()) qFatal("cannot write the documents");
            batch = db->batch();
        }
    }
    return db;
}

struct Team : benchprogram::Program {
    Team()
        : Program(openWithDocuments)
    {
        AppTeam team;
        team.id = kTeam;
        store->team()->setTeam(team);
    }
};

Team &team()
{
    return benchprogram::keptForTheRun<Team>();
}

// One step to the month before or back: the month's documents read and the list drawn again.
void BM_DocumentCentreMonthSwitch(benchmark::State &state)
{
    Team &t = team();
    InvoiceCenterView centre(t.areas->session, *t.areas->documents, t.areas->navigator());
    centre.resize(500, 650);
    centre.show();
    centre.centre()->setFisicalMonth(kMonth);
    settle();
    (void)centre.grab();
    const QString months[] = {kMonth, shiftFiscalMonth(MonthDirection::back, kMonth)};
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // step is raised before it is used, so the first pass picks May while June is on screen,
        // and every later pass changes the month too.
        centre.monthPicker()->setCurrentMonth(months[++step % 2]);
        settle();
        benchmark::DoNotOptimize(centre.grab());
        // The clock covers the month change, the settling and the painting. UseManualTime makes
        // the library report this value, given in seconds, instead of its own timing.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["rows"] = centre.centre()->rows()->rowCount();
    }
}
BENCHMARK(BM_DocumentCentreMonthSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace

int main(int argc, char **argv)
{
    return benchprogram::run(argc, argv);
}
