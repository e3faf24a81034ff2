/*
 * Times a cold start of the program up to its painted window. Each pass builds the objects from
 * the settings file up to the launch gate, each borrowing from those declared before it, then
 * starts the store and enters the demo, turning the event loop after each step. Being locals of
 * the loop body, they are torn down in reverse order, inside the measured time.
 */
#include "app/areas.h"
#include "app/contentview.h"
#include "app/launchview.h"
#include "platform/auth/auth.h"
#include "platform/docdb/docdb.h"
#include "platform/keychain/keychain.h"
#include "store/firestoremanager.h"
#include "store/localcache.h"
#include "ui/style.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// From nothing to a drawn main window on the demo account: open the database, build the store and
// the launch gate, start the store, enter the demo and paint the window.
static void BM_StartupToDemoMainWindow(benchmark::State &state)
{
    QTemporaryDir dir;
    int run = 0;
    for (auto _ : state) {
        // The counter gives each pass files of its own: the first opens settings1.ini and
        // vemor1.sqlite, so no pass finds another's data.
        QSettings settings(dir.filePath(QStringLiteral("settings%1.ini").arg(++run)), QSettings::IniFormat);
        MemoryKeychain keychain;
        auth::MemoryAuth auth;
        auto db = docdb::Database::openSqlite(dir.filePath(QStringLiteral("vemor%1.sqlite").arg(run)));
        if (!db) {
            state.SkipWithError("cannot open the database");
            break;
        }
        LocalCache cache(settings, &keychain);
        FirestoreManager::Options options;
        options.context = StoreContext {db->get(), &auth, &cache, nullptr, nullptr};
        FirestoreManager store(options);
        Areas areas(store);
        LaunchView gate(areas, {});
        gate.resize(1400, 800);
        gate.show();
        store.start();
        QCoreApplication::processEvents();
        store.enterDemoMode();
        QCoreApplication::processEvents();
        // grab() paints at once into a pixmap, so the drawing is inside the measured time.
        const QPixmap drawn = gate.grab();
        benchmark::DoNotOptimize(drawn.cacheKey());
        if (!gate.contentView()) state.SkipWithError("the main window did not open");
    }
}
// One iteration per repetition yields 21 separate samples, reported only as aggregates.
BENCHMARK(BM_StartupToDemoMainWindow)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(21)
    ->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    // Must precede QApplication, which picks its platform plugin on construction.
    qputenv("QT_QPA_PLATFORM",
        qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ui::installAppStyle();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
