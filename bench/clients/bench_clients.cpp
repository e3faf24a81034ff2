// The client book of a team with 10,000 clients: the list's first screen, a search keystroke, and
// importing 10,000 clients from a CSV file into SQLite and PostgreSQL; a million-row import's
// memory and time, and how the import grows with the file beside plain SQLite inserts of its rows.

#include "clients/clientlistview.h"
#include "clients/data/clientimport.h"
#include "clients/data/clientmodel.h"
#include "model/docpaths.h"
#include "platform/csv/csvfile.h"
#include "platform/docdb/docdb.h"
#include "platform/keychain/keychain.h"
#include "store/cachewriter.h"
#include "store/indexes.h"
#include "store/localcache.h"
#include "support/pgcluster.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

namespace {

// Google Benchmark cases drive a real client model over throwaway databases. Book ties together
// the database, cache, cache writer and model; the list and search cases fill it with generated
// documents, while the import cases feed it a generated CSV file through ClientImportModel. The
// model's rows arrive through the Qt event loop, so the code pumps events until the model reports
// the expected state, and main must create the QApplication before a case runs. Preparation stays
// out of the figures through manual timing, a paused timer or work done ahead of the loop. In the
// model-driven imports a wrong row count marks the case as failed, so a time for partial work does
// not pass as a result.
const QString kTeam = QStringLiteral("team-a");
constexpr int kClients = 10000;

// Everything derives from n, so two calls with the same number give equal clients and fill() can
// call it twice per row. Client 507 gets the id client-507, the phone 13900000507, the creation
// time 1700000507 and a deposit of 7, because deposits repeat every 500 clients.
Client client(int n)
{
    Client c;
    c.id = QStringLiteral("client-%1").arg(n);
    c.clientId = n;
    c.name = QStringLiteral("客户%1").arg(n);
    c.level = QStringLiteral("普通");
    c.createdTimeStamp = 1'700'000'000 + n;
    ClientAddress address;
    address.id = QStringLiteral("address-%1").arg(n);
    address.name = c.name;
    address.phone = QStringLiteral("139%1").arg(n, 8, 10, QLatin1Char('0'));
    address.province = QStringLiteral("上海市");
    address.city = QStringLiteral("上海市");
    address.address = QStringLiteral("徐汇区漕溪北路%1号").arg(n);
    address.isdefault = true;
    c.address = {address};
    c.clientDepositSummary = ClientDepositSummary {n % 500, 0};
    return c;
}

// Reads the kernel's own figure from a line such as "VmRSS:   12345 kB": the six characters of the
// label are cut, the padding trimmed and the first word parsed, giving 12345. Where the file
// cannot be opened or has no such line the result is 0, so a difference of two readings is then 0
// as well.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// A client model over a database, its cache in a temporary folder.
struct Book {
    // Member order matters here. The settings and the cache take paths inside the folder, and the
    // cache also takes the settings and the keychain, so those come first. Destruction runs
    // backwards: the model goes first, while the writer, database and cache it was given pointers
    // to still exist, and the folder is removed last.
    QTemporaryDir dir;
    QSettings settings {dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    MemoryKeychain keychain;
    LocalCache cache {settings, &keychain, dir.filePath(QStringLiteral("private"))};
    std::unique_ptr<docdb::Database> db;
    // As in the program: cached lists are written off the change path.
    CacheWriter writer;
    std::unique_ptr<ClientModel> model;

    explicit Book(std::unique_ptr<docdb::Database> database)
        : db(std::move(database))
    {
        // Indexes are applied while the callers' databases are still empty, so the program's index
        // set is in place before fill() or an import writes the first row.
        if (!db->applyIndexes(programIndexes())) qFatal("indexes");
        model = std::make_unique<ClientModel>(StoreContext {db.get(), nullptr, &cache});
        model->setCacheWriter(&writer);
    }

    // Writes straight to the database, bypassing the model. Batches are committed at 500 writes,
    // so 10,000 clients take 20 commits.
    void fill()
    {
        docdb::WriteBatch batch = db->batch();
        for (int n = 1; n <= kClients; ++n) {
            batch.set(db->document(docpath::client(kTeam, client(n).id)), docdb::FieldMap(toJson(client(n))));
            if (batch.size() == 500) {
                if (!batch.commit()) qFatal("fill");
                batch = db->batch();
            }
        }
        // Covers a remainder when kClients is not a multiple of 500; with 10,000 the last batch is
        // empty here and nothing is committed.
        if (batch.size() && !batch.commit()) qFatal("fill");
    }

    void startListening()
    {
        AppTeam team;
        team.id = kTeam;
        // Setting the team is what starts the listener; emptyBook() relies on this too and removes
        // the listener right after.
        model->setTeam(team);
    }

    // A restored or emptied list already counts as loaded: wait for the listener's first rows.
    void waitUntilLive()
    {
        // Both conditions are needed: loaded() alone is already true for a restored or emptied
        // list, and loading() stays true until the listener has delivered. Rows arrive through
        // events, so a loop without processEvents() would never end.
        while (!model->clientListModel()->loaded() || model->clientListModel()->loading())
            QCoreApplication::processEvents();
    }

    void listen()
    {
        startListening();
        waitUntilLive();
    }
};

std::unique_ptr<docdb::Database> sqliteFile(const QTemporaryDir &dir)
{
    auto db = docdb::Database::openSqlite(dir.filePath(QStringLiteral("bench.sqlite")));
    if (!db) qFatal("sqlite: %s", qPrintable(db.error().message));
    return std::move(*db);
}

// From starting the listener until the list view shows its first rows (the first screen) or
// until all clients are live and searchable.
void listFirstScreen(benchmark::State &state, bool wholeList)
{
    QTemporaryDir dataDir;
    Book book(sqliteFile(dataDir));
    book.fill();
    for (auto _ : state) {
        // The listener from the previous round has to go and the list has to be emptied, or the
        // new view would start with rows already present and there would be nothing to wait for.
        book.model->removeClientListener();
        book.model->setClientList({});
        ClientListFilter filter;
        filter.setSourceModel(book.model->clientListModel());
        QListView view;
        view.setModel(&filter);
        // A view does not take ownership of its delegate, so the view is passed as parent and
        // deletes it.
        view.setItemDelegate(new ClientRowDelegate(&view));
        view.setUniformItemSizes(true);
        view.resize(300, 800);
        view.show();
        // Lets the show and layout events of the still empty view run before the clock starts, so
        // the time covers the rows and not the creation of the window.
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        book.startListening();
        if (wholeList) book.waitUntilLive();
        // When the whole list was awaited above, this normally passes at once; otherwise it is the
        // wait being measured, ending as soon as 100 rows are available.
        while (filter.rowCount() < 100)
            QCoreApplication::processEvents();
        // repaint() paints synchronously, so drawing the rows falls inside the reading on the next
        // line; update() would only queue it.
        view.viewport()->repaint();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        // Runs after the time is taken: the round still has to finish loading so that the checks
        // below see the final state. The filter must then show exactly 100 rows while the model
        // holds all 10,000.
        book.waitUntilLive();
        if (filter.rowCount() != 100) state.SkipWithError("first screen does not hold 100 rows");
        if (book.model->clientList().size() != kClients) state.SkipWithError("list not complete");
    }
}

void BM_ClientListFirstScreen(benchmark::State &state)
{
    listFirstScreen(state, false);
}
// UseManualTime makes the value given to SetIterationTime the reported one, which keeps the view's
// set-up and the final wait out of the result.
BENCHMARK(BM_ClientListFirstScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ClientListWholeListLive(benchmark::State &state)
{
    listFirstScreen(state, true);
}
BENCHMARK(BM_ClientListWholeListLive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// One keystroke of the list's search over 10,000 clients, the view repainted.
void BM_ClientSearchKeystroke(benchmark::State &state)
{
    QTemporaryDir dataDir;
    Book book(sqliteFile(dataDir));
    book.fill();
    book.listen();
    ClientListFilter filter;
    filter.setSourceModel(book.model->clientListModel());
    QListView view;
    view.setModel(&filter);
    view.setItemDelegate(new ClientRowDelegate(&view));
    view.setUniformItemSizes(true);
    view.resize(300, 800);
    view.show();
    QCoreApplication::processEvents();
    // Consecutive entries differ, also across the wrap from the last to the first, so each
    // iteration really changes the filter's text. With nine texts and 90 iterations each one is
    // applied ten times.
    const QStringList typed {QStringLiteral("1"), QStringLiteral("13"), QStringLiteral("139"),
        QStringLiteral("1390"), QStringLiteral("客"), QStringLiteral("客户"), QStringLiteral("客户7"),
        QStringLiteral("客户77"), QStringLiteral("5555")};
    int i = 0;
    for (auto _ : state) {
        filter.setSearchText(typed.at(i++ % typed.size()));
        view.viewport()->repaint();
    }
}
BENCHMARK(BM_ClientSearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(90);

// Writes clients.csv into the folder, replacing an earlier one there, and returns its path; the
// file is closed when the function ends, so the caller reads complete data. The address is quoted
// because it contains a comma, which makes the reader handle quoting on every row. Row 501 has the
// phone 13900000501, cash 1 and credit 0. The eleven columns are in the order BM_ImportRawSqlite
// picks them by index.
QString csvFile(const QTemporaryDir &dir, int rows = kClients)
{
    const QString path = dir.filePath(QStringLiteral("clients.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) qFatal("csv");
    file.write("id,name,sqlid,email,province,city,address,phone,cash,credit,idnum\r\n");
    for (int n = 1; n <= rows; ++n)
        file.write(QStringLiteral("%1,客户%1,SQ%1,c%1@example.com,上海市,上海市,\"徐汇区漕溪北路%1号, "
                                  "2楼\",139%2,%3,0,310101199001011234\r\n")
                       .arg(n)
                       .arg(n, 8, 10, QLatin1Char('0'))
                       .arg(n % 500)
                       .toUtf8());
    return path;
}

// Loading and importing 10,000 rows into an empty team, its live list running as in the program.
void importInto(benchmark::State &state, const std::function<std::unique_ptr<docdb::Database>(int)> &open)
{
    QTemporaryDir csvDir;
    const QString path = csvFile(csvDir);
    // Repetitions call this again; each round needs a database of its own.
    static int round = 0;
    qint64 growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_unique<Book>(open(round++));
        book->listen();
        // Taken once the empty list is live, so opening the database and starting the listener are
        // not counted as growth.
        const qint64 before = residentKiB();
        state.ResumeTiming();

        ClientImportModel importer(book->model.get(), book->model->team());
        importer.loadCSV(path);
        if (importer.rowCount() != kClients) state.SkipWithError("rows not loaded");
        // waitFor() runs an event loop until the coroutine finishes, so the live list can take in
        // changes during the import.
        if (!QCoro::waitFor(importer.importClients())) state.SkipWithError("import failed");
        // The import may finish before the listener has delivered its rows; the time therefore
        // includes the wait until the live list shows all of them.
        while (book->model->clientList().size() < kClients)
            QCoreApplication::processEvents();

        state.PauseTiming();
        // Read while the importer and the full list still hold their rows. The counter reports the
        // largest growth of the rounds, not their average.
        growth = std::max(growth, residentKiB() - before);
        book.reset();
        state.ResumeTiming();
    }
    state.counters["rss_growth_MiB"] = double(growth) / 1024.0;
}

void BM_ImportCsvSqlite(benchmark::State &state)
{
    QTemporaryDir dataDir;
    importInto(state, [&](int round) {
        auto db
            = docdb::Database::openSqlite(dataDir.filePath(QStringLiteral("import-%1.sqlite").arg(round)));
        if (!db) qFatal("sqlite");
        return std::move(*db);
    });
}
BENCHMARK(BM_ImportCsvSqlite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ImportCsvPostgres(benchmark::State &state)
{
    QString error;
    // Static, so the cluster is started once and serves later repetitions too.
    static std::unique_ptr<testsupport::PgCluster> cluster = testsupport::PgCluster::start(&error);
    if (!cluster) {
        state.SkipWithError(qPrintable(error));
        // After an error reported ahead of the loop, the range-for runs no iterations.
        for (auto _ : state) { }
        return;
    }
    importInto(state, [&](int round) {
        const QString name = QStringLiteral("import%1").arg(round);
        QString failure;
        if (!cluster->execute(QStringLiteral("CREATE DATABASE %1").arg(name), &failure))
            qFatal("%s", qPrintable(failure));
        auto db = docdb::Database::openPostgres(cluster->connectionString(name));
        if (!db) qFatal("postgres: %s", qPrintable(db.error().message));
        return std::move(*db);
    });
}
BENCHMARK(BM_ImportCsvPostgres)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A client book on a new SQLite file, its team set and no list following it.
std::unique_ptr<Book> emptyBook(const QString &file)
{
    auto db = docdb::Database::openSqlite(file);
    if (!db) qFatal("sqlite");
    auto book = std::make_unique<Book>(std::move(*db));
    AppTeam team;
    team.id = kTeam;
    book->model->setTeam(team);
    book->model->removeClientListener();
    return book;
}

// The file at \a path loaded and imported into \a book, every one of its \a rows.
void importAll(benchmark::State &state, Book &book, const QString &path, int rows)
{
    AppTeam team;
    team.id = kTeam;
    ClientImportModel importer(book.model.get(), team);
    importer.loadCSV(path);
    if (importer.rowCount() != rows) state.SkipWithError(qPrintable(importer.loadError().left(200)));
    if (!QCoro::waitFor(importer.importClients())) state.SkipWithError("import failed");
    if (importer.importedCount() != rows) state.SkipWithError("not every row imported");
}

// A million rows (about 42 MB) loaded and imported into SQLite, without a list on screen: the
// process's peak resident memory (run alone, --benchmark_filter=Million) and the time.
void BM_ImportMillionRows(benchmark::State &state)
{
    constexpr int kRows = 1'000'000;
    QTemporaryDir csvDir;
    const QString path = csvFile(csvDir, kRows);
    QTemporaryDir dataDir;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto book = emptyBook(dataDir.filePath(QStringLiteral("million-%1.sqlite").arg(round++)));
        state.ResumeTiming();
        importAll(state, *book, path, kRows);
    }
    // Decimal megabytes for the file, whereas the memory counter below is in units of 1024 × 1024
    // bytes.
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in KiB. It is a high-water mark that never falls during the process,
    // so cases run earlier would show up in it.
    state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_ImportMillionRows)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// How the import grows with the file: range(0) rows loaded and imported into an empty team on SQLite,
// without a list on screen; per_row_us is the processor time per row.
void BM_ImportGrowth(benchmark::State &state)
{
    const int rows = int(state.range(0));
    QTemporaryDir csvDir;
    const QString path = csvFile(csvDir, rows);
    QTemporaryDir dataDir;
    int round = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto book = emptyBook(dataDir.filePath(QStringLiteral("growth-%1.sqlite").arg(round++)));
        state.ResumeTiming();
        timespec before {};
        // The process clock adds up the CPU time of all threads, so work the import hands to other
        // threads is counted while waiting is not. The readings sit right around importAll(),
        // leaving out opening and closing the book.
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
        importAll(state, *book, path, rows);
        timespec after {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
        // Converts to microseconds. The nanosecond difference may be negative and still adds up:
        // from 1.9 s to 2.1 s gives 1,000,000 − 800,000 = 200,000.
        cpu += double(after.tv_sec - before.tv_sec) * 1e6 + double(after.tv_nsec - before.tv_nsec) / 1e3;
    }
    // Averages over iterations and then rows: 200,000 µs for 10,000 rows is 20 per row. The lower
    // bound of 1 keeps the division defined when no iteration ran.
    state.counters["per_row_us"]
        = cpu / double(std::max<benchmark::IterationCount>(1, state.iterations())) / rows;
}
// A per_row_us that stays level from 5,000 to 200,000 rows means the import grows linearly; a
// rising one means that each row costs more as the table fills.
BENCHMARK(BM_ImportGrowth)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The raw reference for the two above: the same file read with the same reader and each row
// written by plain SQLite statements into a table of the same shape (a document under a random
// key, its key index, two index entries), in one transaction, with the program's settings.
void BM_ImportRawSqlite(benchmark::State &state)
{
    const int rows = int(state.range(0));
    QTemporaryDir csvDir;
    const QString path = csvFile(csvDir, rows);
    QTemporaryDir dataDir;
    int round = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray file = dataDir.filePath(QStringLiteral("raw-%1.sqlite").arg(round++)).toUtf8();
        sqlite3 *db = nullptr;
        if (sqlite3_open(file.constData(), &db) != SQLITE_OK) qFatal("raw sqlite");
        const auto run = [db](const char *sql) {
            if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
                qFatal("%s", sqlite3_errmsg(db));
        };
        // Order counts: the page size has to be set before the first table exists and before WAL
        // mode, after which SQLite no longer changes it. A negative cache_size is in KiB, so this
        // is 32 MiB, and mmap_size is 256 MiB. field_entries is WITHOUT ROWID, so its primary key
        // is the table itself and each entry costs one B-tree insert.
        for (const char *sql :
            {"PRAGMA page_size = 4096", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL",
                "PRAGMA cache_size = -32768", "PRAGMA mmap_size = 268435456",
                "CREATE TABLE documents (id INTEGER PRIMARY KEY, key TEXT NOT NULL, parent TEXT NOT NULL,"
                " collection_id TEXT NOT NULL, data TEXT NOT NULL)",
                "CREATE UNIQUE INDEX documents_group ON documents (collection_id, key)",
                "CREATE TABLE field_entries (ix INTEGER NOT NULL, rank INTEGER NOT NULL, value BLOB NOT NULL,"
                " rank2 INTEGER NOT NULL, value2 BLOB NOT NULL, doc INTEGER NOT NULL,"
                " PRIMARY KEY (ix, rank, value, rank2, value2, doc)) WITHOUT ROWID"})
            run(sql);
        sqlite3_stmt *insert = nullptr;
        sqlite3_stmt *entry = nullptr;
        // Prepared once the tables exist, since SQLite compiles a statement against the current
        // schema, and reused for every row so that parsing SQL is not part of the cost per row.
        sqlite3_prepare_v2(db,
            "INSERT INTO documents (key, parent, collection_id, data) VALUES (?1, ?2, ?3, ?4)", -1, &insert,
            nullptr);
        sqlite3_prepare_v2(
            db, "INSERT INTO field_entries VALUES (?1, 1, ?2, ?3, ?4, ?5)", -1, &entry, nullptr);
        state.ResumeTiming();
        timespec before {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
        QFile csv(path);
        if (!csv.open(QIODevice::ReadOnly)) qFatal("csv");
        csv::Reader reader(&csv);
        if (!reader.header()) qFatal("header");
        const QByteArray parent = QByteArrayLiteral("teams\x01team-a");
        // A single transaction keeps the cost of a commit from being paid for each row; IMMEDIATE
        // takes the write lock at once instead of at the first insert.
        run("BEGIN IMMEDIATE");
        while (true) {
            Result<std::optional<csv::Row>> next = reader.next();
            if (!next || !*next) break;
            const QStringList &f = (*next)->fields;
            // Fields are taken by position and must follow the header that csvFile() writes.
            // Conversion and JSON encoding are inside the measured span, as reading and converting
            // are in BM_ImportGrowth.
            const CsvClient row {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]};
            const Result<Client> client = clientFromCsv(row, QStringLiteral("普通"), 1'700'000'000);
            if (!client) qFatal("row");
            const QByteArray key = parent + "\x01clients\x01" + client->id.toUtf8();
            const QByteArray json = encodeRecord(*client);
            // SQLITE_STATIC tells SQLite not to copy the bytes, so key, json and parent must stay
            // alive and unchanged until the step below. They do, and the next row binds new
            // buffers before stepping again.
            sqlite3_bind_text(insert, 1, key.constData(), int(key.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, parent.constData(), int(parent.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, "clients", 7, SQLITE_STATIC);
            sqlite3_bind_text(insert, 4, json.constData(), int(json.size()), SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) qFatal("%s", sqlite3_errmsg(db));
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(insert);
            // The new document's rowid links both index entries to it.
            const qint64 doc = sqlite3_last_insert_rowid(db);
            // Two entries per document, with the rank column fixed at 1 in the SQL. For clientId 7
            // in document 42 the rows are (1, 1, 1, 1, 7, 42) and (2, 1, 7, 0, 0, 42): the first
            // sorts by a constant and then by clientId, the second by clientId alone. The BLOB
            // columns keep these values as integers.
            for (int ix = 1; ix <= 2; ++ix) {
                sqlite3_bind_int(entry, 1, ix);
                sqlite3_bind_int64(entry, 2, ix == 1 ? 1 : client->clientId);
                sqlite3_bind_int(entry, 3, ix == 1 ? 1 : 0);
                sqlite3_bind_int64(entry, 4, ix == 1 ? client->clientId : 0);
                sqlite3_bind_int64(entry, 5, doc);
                if (sqlite3_step(entry) != SQLITE_DONE) qFatal("%s", sqlite3_errmsg(db));
                sqlite3_reset(entry);
            }
        }
        // Committed before the second clock reading, so the cost of the commit is spread over the
        // rows.
        run("COMMIT");
        timespec after {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
        cpu += double(after.tv_sec - before.tv_sec) * 1e6 + double(after.tv_nsec - before.tv_nsec) / 1e3;
        state.PauseTiming();
        // Both statements must be finalized first, because sqlite3_close() refuses to close a
        // connection that still has open ones.
        sqlite3_finalize(insert);
        sqlite3_finalize(entry);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    // The same formula as in BM_ImportGrowth, so the two counters can be compared directly at
    // equal row counts.
    state.counters["per_row_us"]
        = cpu / double(std::max<benchmark::IterationCount>(1, state.iterations())) / rows;
}
// The sizes of BM_ImportGrowth plus one million, the row count of BM_ImportMillionRows.
BENCHMARK(BM_ImportRawSqlite)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(100000)
    ->Arg(200000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin when the application object is constructed, so this has to come
    // first. Without a setting the benchmarks run offscreen and need no display; a value already
    // in the environment is kept.
    qputenv("QT_QPA_PLATFORM",
        qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
