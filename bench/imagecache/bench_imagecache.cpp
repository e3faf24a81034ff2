#include "platform/imagecache/imagecache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <memory>

// What a list delegate pays on the main thread for its pictures while a list of thousands of rows
// scrolls: a frame of rows whose pictures are in memory, rows scrolling into view for the first time,
// and rows whose picture could not be loaded.
namespace {

// As many rows as memory holds at once (a 135 x 150 picture takes about 80 kB).
constexpr int kRows = 1000;
constexpr int kRowsPerFrame = 50;
const QSize kTarget(135, 150); // a 45 x 50 row picture, three times over

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<imagecache::ImageCache> cache;
    // Wakes the waits in load() even when no picture arrives.
    QTimer tick;
    QString picture;
    QStringList rows;

    Fixture()
    {
        tick.start(50);
        // Uploads are JPEG of at most 1800 pixels a side.
        picture = dir.filePath(QStringLiteral("p.jpeg"));
        QImage image(1200, 900, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(picture, "JPEG");
        imagecache::Options options;
        options.folder = dir.filePath(QStringLiteral("images"));
        cache = std::make_unique<imagecache::ImageCache>(options);
        // Every row its own address, all read from one file.
        const QString base = QUrl::fromLocalFile(picture).toString();
        for (int i = 0; i < kRows; ++i)
            rows.append(base + QStringLiteral("?row=%1").arg(i));
    }

    // Asks for the rows and waits until each is in memory.
    bool load(int first, int count)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            int missing = 0;
            for (int i = first; i < first + count; ++i)
                missing += cache->image(rows[i % kRows], kTarget).isNull() ? 1 : 0;
            if (missing == 0) return true;
            if (clock.elapsed() > 60000) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
};

void BM_FrameOfRowsInMemory(benchmark::State &state)
{
    // Loaded once for every run of the benchmark.
    static Fixture f;
    if (!f.load(0, kRows)) return state.SkipWithError("pictures did not load");
    int first = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRowsPerFrame; ++i)
            benchmark::DoNotOptimize(f.cache->image(f.rows[(first + i) % kRows], kTarget));
        first = (first + 7) % kRows;
    }
    state.SetItemsProcessed(state.iterations() * kRowsPerFrame);
}
BENCHMARK(BM_FrameOfRowsInMemory)->Unit(benchmark::kMicrosecond);

void BM_FrameOfRowsNewlyInView(benchmark::State &state)
{
    Fixture f;
    int next = 0;
    for (auto _ : state) {
        const int first = next;
        for (int i = 0; i < kRowsPerFrame; ++i)
            benchmark::DoNotOptimize(f.cache->image(f.rows[next++ % kRows], kTarget));
        state.PauseTiming();
        if (!f.load(first, kRowsPerFrame)) state.SkipWithError("pictures did not load");
        if (next % kRows == 0) {
            // Every row asked once: a new cache makes the next frames first asks again.
            f.cache = std::make_unique<imagecache::ImageCache>(
                imagecache::Options {.folder = f.dir.filePath(QStringLiteral("images"))});
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRowsPerFrame);
}
// Each frame waits for its pictures outside the timing; a fixed count keeps the run short.
BENCHMARK(BM_FrameOfRowsNewlyInView)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_FrameOfRowsThatFailed(benchmark::State &state)
{
    Fixture f;
    QStringList missing;
    for (int i = 0; i < kRowsPerFrame; ++i)
        missing.append(QUrl::fromLocalFile(f.dir.filePath(QStringLiteral("none%1.png").arg(i))).toString());
    for (const QString &row : std::as_const(missing))
        f.cache->image(row, kTarget);
    QElapsedTimer clock;
    clock.start();
    while (!f.cache->hasFailed(missing.last()) && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (auto _ : state) {
        for (const QString &row : std::as_const(missing))
            benchmark::DoNotOptimize(f.cache->image(row, kTarget));
    }
    state.SetItemsProcessed(state.iterations() * kRowsPerFrame);
}
BENCHMARK(BM_FrameOfRowsThatFailed)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
