// A month's report on the huge generated team (teamdata.h: ~163,000 line items over three years,
// about 4,500 in a month) on SQLite: the order report's records of one month, read page by page and
// put in order, and the report PDF of 2,000 of those line items with its table and totals. The same
// records from a loopback PostgreSQL server holding that month and the two beside it. Two months of
// the copy are made busier (15,171 and 30,342 line items), so the records' growth with the month
// shows: argument `month` 0 is June 2023 as generated (4,422), 1 and 2 the busier ones.
//
// What a user waits on is the first report of a signed-in program: BM_ReportFirst* run each sample
// in a fresh process of this program (a child started with VEMOR_REPORT_CHILD set) and give that
// first run's wall time, the process's CPU time and the main thread's, beside the same process's
// repeated runs and a raw reference by hand in the same sample. The pictures of the month's line
// items are in the picture cache's disk folder, as after the lists have shown them; for
// BM_ReportFirstPdfLocalPictures they are pictures kept on this computer (`file:` addresses in the
// program's object folder) of 200, 800 or 1,800 pixels a side.

#include "benchprogram.h"
#include "model/dates.h"
#include "pdf/data/pdffactory.h"
#include "pdf/data/reportpdfrules.h"
#include "platform/imagecache/diskcache.h"
#include "platform/pdflayout/pdflayout.h"
#include "rawsqlite.h"
#include "reports/data/reportsdata.h"
#include "reports/reportdialog.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "store/usermodel.h"
#include "support/pgcluster.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSet>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <qcoro/qcorotask.h>
#include <string>

namespace {

const QString kMonth = QStringLiteral("202306");

// The months the records are measured on: as generated, or made busier to hold `lineItems`.
struct ReportMonth {
    QString month;
    int lineItems = 0; // 0: as generated
};
const ReportMonth kMonths[]
    = {{kMonth}, {QStringLiteral("202312"), 15171}, {QStringLiteral("202403"), 30342}};

QString monthOf(qint64 argument)
{
    return kMonths[std::clamp<qint64>(argument, 0, std::size(kMonths) - 1)].month;
}

// Adds line items (in orders of their own) to the busier months of the team in \a db.
void makeMonthsBusier(docdb::Database &db)
{
    const teamdata::Team generated(teamdata::Size::Huge);
    for (const ReportMonth &busy : kMonths) {
        if (busy.lineItems == 0) continue;
        const auto held = db.collectionGroup(QStringLiteral("LineItems"))
                              .whereEqualTo(QStringLiteral("teamId"), generated.teamId())
                              .whereEqualTo(QStringLiteral("fisycalMonth"), busy.month)
                              .get();
        if (!held) qFatal("cannot count the month: %s", qPrintable(held.error().message));
        const QList<teamdata::Document> added
            = generated.busierMonth(busy.month, busy.lineItems - int(held->size()));
        for (qsizetype at = 0; at < added.size(); at += 500) {
            docdb::WriteBatch batch = db.batch();
            for (const teamdata::Document &document : added.mid(at, 500))
                batch.set(db.document(document.path), document.data);
            if (!batch.commit()) qFatal("cannot make the month busier");
        }
    }
}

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
        : Program([](const QString &folder) {
            auto db = benchprogram::openTeamCopy(teamdata::Size::Huge, folder);
            makeMonthsBusier(*db);
            return db;
        })
    {
        signIn(*this, teamdata::Team(teamdata::Size::Huge));
        areas->reports->setPdfFolder(dir.path());
    }
};

Team &team()
{
    return benchprogram::keptForTheRun<Team>();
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
    const QString month = monthOf(state.range(0));
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const auto run = t.areas->reports->fetchReportRecords(filter, month);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (!run) qFatal("report failed: %s", qPrintable(run.error().message));
        state.counters["lineItems"] = run->records.LineItemList.size();
        state.counters["orders"] = run->records.orderList.size();
    }
}
BENCHMARK(BM_ReportRecordsOfAMonth)
    ->DenseRange(0, 2)
    ->ArgName("month")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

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

// ---- the first run in a fresh program ---------------------------------------------------------

double cpuMs(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Wall, process CPU and calling-thread CPU time of one stretch of work, in ms.
struct Span {
    double wall = 0;
    double cpu = 0;
    double mainCpu = 0;
};

template<typename Work> Span measure(Work &&work)
{
    const double cpu = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    const double thread = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    QElapsedTimer clock;
    clock.start();
    work();
    return {double(clock.nsecsElapsed()) / 1e6, cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpu,
        cpuMs(CLOCK_THREAD_CPUTIME_ID) - thread};
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// What a child writes: one "name value" a line.
void put(const char *name, double value)
{
    std::printf("%s %.3f\n", name, value);
}

void emitSpan(const std::string &prefix, const Span &span)
{
    put((prefix + "Ms").c_str(), span.wall);
    put((prefix + "CpuMs").c_str(), span.cpu);
    put((prefix + "MainCpuMs").c_str(), span.mainCpu);
}

void emitRepeats(const std::string &prefix, const QList<Span> &spans)
{
    QList<double> wall, cpu;
    for (const Span &span : spans) {
        wall.append(span.wall);
        cpu.append(span.cpu);
    }
    put((prefix + "Ms").c_str(), median(wall));
    put((prefix + "CpuMs").c_str(), median(cpu));
}

// The team's file and the picture folder every child opens, made once by the parent.
struct Shared {
    QTemporaryDir dir;
    QString file;
    QString pictures;

    Shared()
    {
        file = dir.filePath(QStringLiteral("team.sqlite"));
        if (!teamdata::copyDatabaseFile(
                teamdata::cachedTeamFile(teamdata::Size::Huge, programIndexes()), file))
            qFatal("cannot copy the team");
        {
            auto opened = docdb::Database::openSqlite(file);
            if (!opened || !(*opened)->applyIndexes(programIndexes())) qFatal("cannot open the team");
            makeMonthsBusier(**opened);
        }
        // A thumbnail as the object store gives it: a JPEG of 200 pixels a side.
        QImage thumbnail(200, 200, QImage::Format_RGB32);
        QPainter painter(&thumbnail);
        for (int y = 0; y < 200; y += 20)
            for (int x = 0; x < 200; x += 20)
                painter.fillRect(x, y, 20, 20, QColor::fromHsv((x + 3 * y) % 360, 120, 200));
        painter.end();
        QByteArray bytes;
        {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            thumbnail.save(&buffer, "JPEG", 85);
        }
        pictures = dir.filePath(QStringLiteral("pictures"));
        QDir().mkpath(pictures);
        teamdata::RawSqlite raw(file);
        const QList<teamdata::RawSqlite::Row> images
            = raw.rows("SELECT key, json_extract(data, '$.image') FROM documents WHERE collection_id = "
                       "'LineItems' AND json_extract(data, '$.fisycalMonth') IN (?1, ?2, ?3)",
                {kMonths[0].month, kMonths[1].month, kMonths[2].month});
        for (const teamdata::RawSqlite::Row &row : images) {
            const QString address = pdf::reportThumbnailAddress(QString::fromUtf8(row.json));
            if (address.isEmpty()) continue;
            QFile out(QDir(pictures).filePath(imagecache::DiskCache::fileName(address)));
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                qFatal("cannot write a picture");
            if (!localNames.contains(address))
                localNames.insert(address, QStringLiteral("p%1.jpg").arg(localNames.size()));
        }
    }

    // The object folder holding one picture of \a side pixels per picture of the month, named as
    // localNames says; made once, its thumbnails gone, so the first sample makes them.
    QString objects(int side)
    {
        const QString folder = dir.filePath(QStringLiteral("objects-%1").arg(side));
        if (!QDir(folder).exists()) {
            QDir().mkpath(folder);
            const QByteArray bytes = photo(side);
            for (const QString &name : std::as_const(localNames)) {
                QFile out(QDir(folder).filePath(name));
                if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                    qFatal("cannot write a picture");
            }
        }
        // Once a run: a benchmark's every repetition calls this, and only its first sample makes them.
        if (!cleaned.contains(side)) {
            cleaned.insert(side);
            for (const QString &thumbnail :
                QDir(folder).entryList({QStringLiteral("*.thumbnail")}, QDir::Files))
                QFile::remove(QDir(folder).filePath(thumbnail));
        }
        return folder;
    }

    // A JPEG of \a side pixels a side with some detail, as a phone's picture scaled by the uploader.
    static QByteArray photo(int side)
    {
        QImage image(side, side, QImage::Format_RGB32);
        QPainter painter(&image);
        const int cell = std::max(4, side / 40);
        for (int y = 0; y < side; y += cell)
            for (int x = 0; x < side; x += cell)
                painter.fillRect(
                    x, y, cell, cell, QColor::fromHsv((x * 7 + y * 3) % 360, 90 + (x + y) % 120, 200));
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 85);
        return bytes;
    }

    // The month's picture addresses and the names of their files in an object folder.
    QHash<QString, QString> localNames;
    QSet<int> cleaned;
};

// Gone at exit with its folder (the team's copy is large).
Shared &shared()
{
    static Shared made;
    return made;
}

// Runs this program once as a child in \a mode (on \a month) and returns what it wrote.
std::map<std::string, double> runChild(
    const QString &mode, const QString &month = kMonth, const QString &objects = {})
{
    Shared &s = shared();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VEMOR_REPORT_OBJECTS"), objects);
    environment.insert(QStringLiteral("VEMOR_REPORT_CHILD"), mode);
    environment.insert(QStringLiteral("VEMOR_REPORT_FILE"), s.file);
    environment.insert(QStringLiteral("VEMOR_REPORT_PICTURES"), s.pictures);
    environment.insert(QStringLiteral("VEMOR_REPORT_MONTH"), month);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(300000) || child.exitCode() != 0)
        qFatal("the %s child failed", qPrintable(mode));
    std::map<std::string, double> values;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2) values[parts.at(0).toStdString()] = parts.at(1).toDouble();
    }
    return values;
}

void report(benchmark::State &state, const std::map<std::string, double> &values, const char *wall)
{
    state.SetIterationTime(values.at(wall) / 1e3);
    for (const auto &[name, value] : values)
        state.counters[name] = value;
}

double fastest(const std::vector<double> &values)
{
    return *std::min_element(values.begin(), values.end());
}

double slowest(const std::vector<double> &values)
{
    return *std::max_element(values.begin(), values.end());
}

// Each sample one child's first run, with the lowest and highest beside the median.
template<int Count> void samples(benchmark::internal::Benchmark *b)
{
    b->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(Count)
        ->ComputeStatistics("min", fastest)
        ->ComputeStatistics("max", slowest);
}

// The month's records: the first run of a fresh signed-in program (firstMs, wall), its repeats and
// the same line items and their orders read by hand on a connection of its own (raw*).
void BM_ReportFirstRecords(benchmark::State &state)
{
    for (auto _ : state)
        report(state, runChild(QStringLiteral("records"), monthOf(state.range(0))), "firstMs");
}
BENCHMARK(BM_ReportFirstRecords)->DenseRange(0, 2)->ArgName("month")->Apply(samples<7>);

// The PDF of 2,000 rows with their thumbnails, from PdfFactory::create to the file: the first in a
// fresh program, its repeats, and by hand in another fresh process (raw*): the same thumbnails read
// and decoded, the same texts drawn in the same font with QPainter on a QPdfWriter.
void BM_ReportFirstPdf(benchmark::State &state)
{
    for (auto _ : state) {
        std::map<std::string, double> values = runChild(QStringLiteral("pdf"));
        for (const auto &[name, value] : runChild(QStringLiteral("pdfraw")))
            values[name] = value;
        report(state, values, "firstMs");
    }
}
BENCHMARK(BM_ReportFirstPdf)->Apply(samples<7>);

// The report screen of the whole month, from the records to the PDF file: first in a fresh program
// (firstMs: from the screen shown with its waiting page until the report's page is drawn with the
// file), then ReportsData::makeReport repeated; longestStallMs is the longest the main thread went
// without a turn of its event loop meanwhile (a timer due every millisecond saw no tick).
void BM_ReportFirstScreen(benchmark::State &state)
{
    for (auto _ : state)
        report(state, runChild(QStringLiteral("screen"), monthOf(state.range(0))), "firstMs");
}
BENCHMARK(BM_ReportFirstScreen)->DenseRange(0, 2)->ArgName("month")->Apply(samples<3>);

// The PDF of 2,000 rows whose pictures are kept on this computer, `side` pixels a side, from
// PdfFactory::create to the file, first in a fresh program and repeated. The first sample of a side
// makes the thumbnails (its max); the others draw from them.
void BM_ReportFirstPdfLocalPictures(benchmark::State &state)
{
    const QString objects = shared().objects(int(state.range(0)));
    for (auto _ : state)
        report(state, runChild(QStringLiteral("pdflocal"), kMonth, objects), "firstMs");
}
BENCHMARK(BM_ReportFirstPdfLocalPictures)->Arg(200)->Arg(800)->Arg(1800)->ArgName("side")->Apply(samples<3>);

// ---- the child's side -------------------------------------------------------------------------

struct Child : benchprogram::Program {
    Child()
        : Program(
            [](const QString &) {
                auto opened = docdb::Database::openSqlite(qEnvironmentVariable("VEMOR_REPORT_FILE"));
                if (!opened) qFatal("cannot open the team");
                if (!(*opened)->applyIndexes(programIndexes())) qFatal("cannot declare the indexes");
                return std::move(*opened);
            },
            qEnvironmentVariable("VEMOR_REPORT_PICTURES"), qEnvironmentVariable("VEMOR_REPORT_OBJECTS"))
    {
        signIn(*this, teamdata::Team(teamdata::Size::Huge));
        areas->reports->setPdfFolder(dir.path());
        // Signed in: what the sign-in started is done before the report is asked for.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
};

ReportQueries::Run records(Child &c, const QString &month = kMonth)
{
    auto run = c.areas->reports->fetchReportRecords(orderReport(), month);
    if (!run) qFatal("report failed: %s", qPrintable(run.error().message));
    return *run;
}

// The month's line items and their orders by hand, from the index entries.
qsizetype rawRecords(teamdata::RawSqlite &raw, const QString &teamId, const QString &month)
{
    const QByteArray items = "SELECT d.key, d.data FROM field_entries AS i CROSS JOIN documents AS d"
                             " WHERE i.ix = (SELECT ix FROM entry_indexes WHERE collection_id = 'LineItems'"
                             " AND fields = 'teamId' || char(10) || 'fisycalMonth') AND i.rank = 3"
                             " AND i.value = ?1 AND i.rank2 = 3 AND i.value2 = ?2 AND d.id = i.doc";
    const QList<teamdata::RawSqlite::Row> lineItems = raw.rows(items, {teamId.toUtf8(), month.toUtf8()});
    const QList<teamdata::RawSqlite::Row> orders = raw.rows(
        "SELECT d.key, d.data FROM field_entries AS i CROSS JOIN documents AS d"
        " WHERE i.ix = (SELECT ix FROM entry_indexes WHERE collection_id = 'Order' AND fields = 'id')"
        " AND i.rank = 3 AND i.value IN (SELECT DISTINCT json_extract(m.data, '$.bindOrder') FROM ("
            + items + ") AS m) AND d.id = i.doc",
        {teamId.toUtf8(), month.toUtf8()});
    if (lineItems.isEmpty() || orders.isEmpty()) qFatal("raw read failed: %s", qPrintable(raw.lastError()));
    return lineItems.size() + orders.size();
}

RelateRecords firstRows(const ReportQueries::Run &run)
{
    RelateRecords kept = run.records;
    kept.LineItemList = kept.LineItemList.mid(0, 2000);
    return kept;
}

QString makePdf(Child &c, const RelateRecords &rows)
{
    PdfFactory factory = QCoro::waitFor(
        PdfFactory::create(c.store->team()->team(), c.store->session()->imageCache(), c.store->now()));
    factory.setFolder(c.dir.path());
    const Result<QString> file = QCoro::waitFor(factory.makeReportPDF(rows, orderReport(), kMonth));
    if (!file) qFatal("pdf failed: %s", qPrintable(file.error().message));
    return *file;
}

// The floor of the same PDF: each row's thumbnail read from the disk folder, decoded at the size
// the table keeps (scaled while decoding, then smoothly to half), its texts drawn in their cells in
// the report's font with the cells' outlines, pages broken by hand; no measuring, no text mapping.
void rawPdf(const QString &path, const QList<pdf::ReportRow> &rows, const QString &pictures)
{
    QPdfWriter writer(path);
    writer.setResolution(300);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    QFont font(pdflayout::cjkFontFamily());
    font.setPointSizeF(8);
    font.setStyleStrategy(QFont::PreferNoShaping);
    painter.setFont(font);
    const pdf::ReportTableShape shape = pdf::reportTableShape(ReportType::order);
    const qreal width = writer.width() - 250;
    const qreal rowHeight = 2 * painter.fontMetrics().lineSpacing() + 34;
    const QPen outline(Qt::black, 4);
    qreal y = 125;
    for (const pdf::ReportRow &row : rows) {
        if (y + rowHeight > writer.height() - 125) {
            writer.newPage();
            y = 125;
        }
        qreal x = 125;
        for (qsizetype c = 0; c < row.cells.size(); ++c) {
            const qreal w = shape.widths.at(c) * width;
            const QRectF cell(x, y, w, rowHeight);
            const QRectF inner = cell.adjusted(17, 17, -17, -17);
            if (c == shape.pictureColumn) {
                QFile file(QDir(pictures).filePath(
                    imagecache::DiskCache::fileName(pdf::reportThumbnailAddress(row.picture))));
                if (file.open(QIODevice::ReadOnly)) {
                    QImageReader reader(&file);
                    reader.setScaledSize(QSize(100, 100));
                    const QImage image
                        = reader.read().scaled(QSize(50, 50), Qt::KeepAspectRatio, Qt::SmoothTransformation);
                    painter.drawImage(QRectF(inner.topLeft(), QSizeF(inner.width(), inner.width())), image);
                }
            } else {
                painter.setPen(Qt::black);
                painter.drawText(inner, Qt::AlignCenter | Qt::TextWordWrap, row.cells.at(c));
            }
            painter.setPen(outline);
            painter.drawRect(cell);
            x += w;
        }
        y += rowHeight;
    }
    painter.end();
}

int runAsChild(const QString &mode)
{
    Child c;
    if (mode == u"records") {
        const QString teamId = c.store->team()->team().id;
        const QString month = qEnvironmentVariable("VEMOR_REPORT_MONTH", kMonth);
        teamdata::RawSqlite raw(qEnvironmentVariable("VEMOR_REPORT_FILE"));
        emitSpan("rawFirst", measure([&] { rawRecords(raw, teamId, month); }));
        ReportQueries::Run run;
        emitSpan("first", measure([&] { run = records(c, month); }));
        put("lineItems", double(run.records.LineItemList.size()));
        put("orders", double(run.records.orderList.size()));
        QList<Span> repeats, rawRepeats;
        for (int i = 0; i < 5; ++i) {
            repeats.append(measure([&] { records(c, month); }));
            rawRepeats.append(measure([&] { rawRecords(raw, teamId, month); }));
        }
        emitRepeats("repeat", repeats);
        emitRepeats("rawRepeat", rawRepeats);
    } else if (mode == u"pdf") {
        const RelateRecords rows = firstRows(records(c));
        QString file;
        emitSpan("first", measure([&] { file = makePdf(c, rows); }));
        put("fileKB", double(QFile(file).size()) / 1024.0);
        // For a look at the file: VEMOR_REPORT_KEEP names where a copy goes.
        if (const QString keep = qEnvironmentVariable("VEMOR_REPORT_KEEP"); !keep.isEmpty()) {
            QFile::remove(keep);
            QFile::copy(file, keep);
        }
        QList<Span> repeats;
        for (int i = 0; i < 3; ++i)
            repeats.append(measure([&] { makePdf(c, rows); }));
        emitRepeats("repeat", repeats);
    } else if (mode == u"pdfraw") {
        const RelateRecords rows = firstRows(records(c));
        const AppCurrency &currency = c.store->team()->team().preference.CurrencySymbol;
        const QList<pdf::ReportRow> texts = pdf::reportRecordRows(
            rows, orderReport(), {currency.purchase, currency.balance, currency.percition}, &shortDateString);
        const QString pictures = qEnvironmentVariable("VEMOR_REPORT_PICTURES");
        const QString path = c.dir.filePath(QStringLiteral("raw.pdf"));
        emitSpan("rawFirst", measure([&] { rawPdf(path, texts, pictures); }));
        QList<Span> repeats;
        for (int i = 0; i < 3; ++i)
            repeats.append(measure([&] { rawPdf(path, texts, pictures); }));
        emitRepeats("rawRepeat", repeats);
    } else if (mode == u"pdflocal") {
        // The same rows, their pictures kept on this computer.
        RelateRecords rows = firstRows(records(c));
        const QString objects = qEnvironmentVariable("VEMOR_REPORT_OBJECTS");
        QHash<QString, QString> names;
        for (OrderLineItem &item : rows.LineItemList) {
            const QString address = pdf::reportThumbnailAddress(item.image);
            if (address.isEmpty()) continue;
            if (!names.contains(address)) names.insert(address, QStringLiteral("p%1.jpg").arg(names.size()));
            item.image = QUrl::fromLocalFile(QDir(objects).filePath(names.value(address))).toString();
        }
        put("thumbnailsBefore",
            double(QDir(objects).entryList({QStringLiteral("*.thumbnail")}, QDir::Files).size()));
        emitSpan("first", measure([&] { makePdf(c, rows); }));
        QList<Span> repeats;
        for (int i = 0; i < 3; ++i)
            repeats.append(measure([&] { makePdf(c, rows); }));
        emitRepeats("repeat", repeats);
    } else if (mode == u"screen") {
        const QString month = qEnvironmentVariable("VEMOR_REPORT_MONTH", kMonth);
        // Ticks of a timer due every millisecond: the longest gap is the longest stretch the main
        // thread spent without a turn of its event loop.
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QElapsedTimer sinceTick;
        double longest = 0;
        // The same in the main thread's own processor time, which a busy machine's scheduling does not
        // lengthen: the longest piece of work between two turns.
        double tickCpu = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        double longestWork = 0;
        // The first stretch apart: the screen built and drawn for the first time in the process
        // (styles, fonts), before the report is asked for. Where in the run the longest one ended.
        double openingWork = -1;
        double openingStall = 0;
        double longestWorkAt = 0;
        double longestStallAt = 0;
        // VEMOR_REPORT_STALLS=ms writes every stretch longer than that to stderr, for a look.
        const double traceAbove = qEnvironmentVariableIntValue("VEMOR_REPORT_STALLS");
        QElapsedTimer sinceStart;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double stall = double(sinceTick.nsecsElapsed()) / 1e6;
            sinceTick.restart();
            const double now = cpuMs(CLOCK_THREAD_CPUTIME_ID);
            const double work = now - tickCpu;
            tickCpu = now;
            if (openingWork < 0) {
                openingWork = work;
                openingStall = stall;
                return;
            }
            if (stall > longest) {
                longest = stall;
                longestStallAt = double(sinceStart.nsecsElapsed()) / 1e6;
            }
            if (traceAbove > 0 && stall > traceAbove)
                std::fprintf(stderr, "stretch %.1f ms (work %.1f ms) ended at %.1f ms\n", stall, work,
                    double(sinceStart.nsecsElapsed()) / 1e6);
            if (work > longestWork) {
                longestWork = work;
                longestWorkAt = double(sinceStart.nsecsElapsed()) / 1e6;
            }
        });
        qint64 fileBytes = 0;
        const auto makeReport = [&] {
            QCoro::Task<Result<ReportsData::ReportFile>> making
                = c.areas->reports->makeReport(orderReport(), month);
            const auto file = QCoro::waitFor(std::move(making));
            if (!file) qFatal("report failed: %s", qPrintable(file.error().message));
            fileBytes = QFileInfo(file->path).size();
        };
        // What the user sees: the report screen opened, its waiting page, then the report's page
        // drawn with the file.
        const auto showReport = [&] {
            ReportDialog dialog(*c.areas->reports, c.areas->navigator(), orderReport(), month);
            dialog.resize(800, 1000);
            QEventLoop loop;
            QObject::connect(&dialog, &ReportDialog::generated, &loop, &QEventLoop::quit);
            dialog.show();
            loop.exec();
            QCoreApplication::processEvents();
            if (!dialog.errorText().isEmpty()) qFatal("report failed: %s", qPrintable(dialog.errorText()));
            fileBytes = QFileInfo(dialog.filePath()).size();
        };
        ticker.start();
        sinceTick.start();
        sinceStart.start();
        tickCpu = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        const Span first = measure(showReport);
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
        ticker.stop();
        emitSpan("first", first);
        longestWork = std::max(longestWork, cpuMs(CLOCK_THREAD_CPUTIME_ID) - tickCpu);
        put("longestStallMs", longest);
        put("longestWorkMs", longestWork);
        put("longestWorkAtMs", longestWorkAt);
        put("longestStallAtMs", longestStallAt);
        put("openingWorkMs", openingWork);
        put("openingStallMs", openingStall);
        put("fileKB", double(fileBytes) / 1024.0);
        QList<Span> spans;
        spans.append(measure(makeReport));
        emitRepeats("repeat", spans);
    } else {
        return 1;
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QString child = qEnvironmentVariable("VEMOR_REPORT_CHILD");
    if (!child.isEmpty()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return runAsChild(child);
    }
    return benchprogram::run(argc, argv);
}
