#include "platform/docdb/docdb.h"
#include "platform/docdb/filewritewatch.h"
#include "platform/docdb/sqlitebackend.h"
#include "platform/docdb/testing.h"
#include "support/testmain.h"

#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <functional>
#include <memory>
#include <sqlite3.h>

namespace tst_docdb_indexbuild {

using namespace docdb;

namespace {

const QList<Database::IndexDefinition> Indexes = {
    {"Shipping", {"bindLineItems"}, true},
    {"Shipping", {"status", "n"}},
    {"Shipping", {"n"}},
    {"Order", {"n"}},
};

// Shipments and orders alternate in rowid order, so each chunk of the build holds both.
constexpr int Documents = 600;

using Ask = std::function<Query(Database &)>;

const QList<std::pair<const char *, Ask>> &queries()
{
    static const QList<std::pair<const char *, Ask>> all = {
        {"array-contains-any",
            [](Database &db) {
                return db.collectionGroup("Shipping")
                    .whereArrayContainsAny("bindLineItems", {"li3", "li598"});
            }},
        {"equality ordered by the second field",
            [](Database &db) {
                return db.collectionGroup("Shipping").whereEqualTo("status", "open").orderBy("n").limit(40);
            }},
        {"range",
            [](Database &db) { return db.collectionGroup("Shipping").whereGreaterThanOrEqualTo("n", 590); }},
        {"ordered with a limit",
            [](Database &db) {
                return db.collectionGroup("Order").orderBy("n", Query::Descending).limit(5);
            }},
    };
    return all;
}

QJsonObject shipment(int n)
{
    return {{"n", n}, {"status", n % 3 == 0 ? "open" : "sent"},
        {"bindLineItems", QJsonArray {QStringLiteral("li%1").arg(n), QStringLiteral("li%1").arg(n + 1)}}};
}

// Both databases get the same documents: the file under test and the reference in memory.
void fill(Database &db)
{
    WriteBatch batch = db.batch();
    for (int n = 0; n < Documents; ++n) {
        batch.set(
            db.document(QStringLiteral("SHIPPING/t/Shipping/s%1").arg(n, 3, 10, QChar(u'0'))), shipment(n));
        batch.set(db.document(QStringLiteral("ORDER/t/Order/o%1").arg(n, 3, 10, QChar(u'0'))), {{"n", n}});
    }
    QVERIFY(batch.commit());
}

// Writes made while the build runs: to a document the build has passed, one it has not reached, a
// new one and a removal.
void writeDuringBuild(Database &db)
{
    QVERIFY(db.document("SHIPPING/t/Shipping/s000")
                .update({{"n", 595}, {"bindLineItems", QJsonArray {"li598"}}}));
    QVERIFY(db.document("SHIPPING/t/Shipping/s590").update({{"status", "open"}, {"n", 2}}));
    QVERIFY(db.document("SHIPPING/t/Shipping/s600").set(shipment(3)));
    QVERIFY(db.document("ORDER/t/Order/o599").remove());
}

QStringList answer(Database &db, const Ask &ask)
{
    auto found = ask(db).get();
    if (!found) qWarning() << found.error().message;
    QStringList paths;
    for (const DocumentSnapshot &doc : found ? found->documents() : QList<DocumentSnapshot>())
        paths << doc.reference().path();
    return paths;
}

QString plan(Database &db)
{
    return static_cast<SqliteBackend *>(db.backend())->lastPlan();
}

QStringList rows(const QString &file, const char *sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    QStringList out;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            QStringList row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                row << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)));
            out << row.join(u'|');
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

const char EntriesSql[]
    = "SELECT n.collection_id, n.fields, e.rank, quote(e.value), e.rank2, quote(e.value2), d.key"
      " FROM field_entries AS e JOIN entry_indexes AS n ON n.ix = e.ix JOIN documents AS d ON d.id = e.doc"
      " ORDER BY 1, 2, 3, 4, 5, 6, 7";

// The entries a build in one go makes of the same documents.
QStringList entriesBuiltAtOnce(const QString &file, const QString &scratch)
{
    // The log too: the copy must hold the commits not yet copied back into the file.
    for (const QString suffix : {"", "-wal"}) {
        QFile::remove(scratch + suffix);
        if (QFile::exists(file + suffix) && !QFile::copy(file + suffix, scratch + suffix)) return {};
    }
    sqlite3 *raw = nullptr;
    sqlite3_open_v2(scratch.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(raw,
        "DELETE FROM field_entries; DELETE FROM field_indexes; DELETE FROM declared_indexes;"
        " DELETE FROM building_indexes",
        nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    {
        auto db = Database::openSqlite(scratch);
        if (!db || !(*db)->applyIndexes(Indexes)) return {};
    }
    return rows(scratch, EntriesSql);
}

// A hook that holds the build after its first chunk until the test lets it go on.
struct Gate {
    QSemaphore reached;
    QSemaphore go;
    bool stopAtFirst = false;

    sqlite::ChunkHook hook()
    {
        return [this](int chunk) {
            if (chunk != 1) return true;
            reached.release();
            if (stopAtFirst) return false;
            go.acquire();
            return true;
        };
    }
};

std::unique_ptr<Database> openFile(const QString &file, sqlite::IndexBuildOptions options = {})
{
    auto db = Database::openSqlite(file);
    if (!db) return nullptr;
    static_cast<SqliteBackend *>((*db)->backend())->setIndexBuildOptions(std::move(options));
    return std::move(*db);
}

// Writes the first byte of a file again, unchanged: a write the file's watches see.
bool rewriteFirstByte(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite)) return false;
    const QByteArray first = f.read(1);
    return first.size() == 1 && f.seek(0) && f.write(first) == 1 && f.flush();
}

// Waits for the build's last report, built == total.
bool waitForBuilt(QSignalSpy &spy)
{
    while (spy.isEmpty() || spy.constLast().at(0).toInt() != spy.constLast().at(1).toInt()) {
        if (!spy.wait(60000)) return false;
    }
    return true;
}

} // namespace

class TestDocdbIndexBuild : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void queriesAnswerThroughoutTheBuild_data();
    void queriesAnswerThroughoutTheBuild();
    void stoppedBuildResumesAtNextOpen_data();
    void stoppedBuildResumesAtNextOpen();
    void inMemoryBuildsAtOnce();
    void aFailedBuildTriesAgain_data();
    void aFailedBuildTriesAgain();
    void logWatchRestsWhileTheBuildWrites();
    void aCommitOfManyChangesWritesTheEntriesABuildMakes();
};

void TestDocdbIndexBuild::queriesAnswerThroughoutTheBuild_data()
{
    QTest::addColumn<int>("query");
    for (qsizetype i = 0; i < queries().size(); ++i)
        QTest::newRow(queries().at(i).first) << int(i);
}

void TestDocdbIndexBuild::queriesAnswerThroughoutTheBuild()
{
    QFETCH(int, query);
    const Ask ask = queries().at(query).second;
    QTemporaryDir dir;
    const QString file = dir.filePath("team.sqlite");
    auto reference = testing::freshDatabase();
    QVERIFY(reference->applyIndexes(Indexes));
    fill(*reference);
    {
        auto db = openFile(file);
        QVERIFY(db);
        fill(*db);
    }

    Gate gate;
    auto db = openFile(file, {100, gate.hook()});
    QVERIFY(db);
    QCOMPARE(answer(*db, ask), answer(*reference, ask));
    QCOMPARE(plan(*db), QStringLiteral("scan"));

    QSignalSpy progress(db.get(), &Database::indexBuildProgress);
    QVERIFY(db->applyIndexesInBackground(Indexes));
    QCOMPARE(db->indexBuildState(), std::pair(0, int(Indexes.size())));
    gate.reached.acquire();
    // Held after its first chunk: no index is used yet, and the answers are whole.
    QCOMPARE(answer(*db, ask), answer(*reference, ask));
    QCOMPARE(plan(*db), QStringLiteral("scan"));
    writeDuringBuild(*db);
    writeDuringBuild(*reference);
    QCOMPARE(answer(*db, ask), answer(*reference, ask));
    gate.go.release();

    QVERIFY(waitForBuilt(progress));
    QCOMPARE(progress.constFirst().at(0).toInt(), 0);
    QCOMPARE(progress.constLast().at(1).toInt(), int(Indexes.size()));
    QCOMPARE(db->indexBuildState(), std::pair(0, 0));
    QCOMPARE(answer(*db, ask), answer(*reference, ask));
    QVERIFY2(plan(*db) != u"scan", qPrintable(plan(*db)));
    // The entries are those a build in one go makes, and later commits keep them.
    QCOMPARE(rows(file, "SELECT count(*) FROM building_indexes"), QStringList {"0"});
    QCOMPARE(rows(file, EntriesSql), entriesBuiltAtOnce(file, dir.filePath("once.sqlite")));
    writeDuringBuild(*db);
    writeDuringBuild(*reference);
    QCOMPARE(answer(*db, ask), answer(*reference, ask));
}

void TestDocdbIndexBuild::stoppedBuildResumesAtNextOpen_data()
{
    QTest::addColumn<bool>("onTheSide");
    QTest::newRow("reopened with the build on the side") << true;
    QTest::newRow("reopened building at once") << false;
}

void TestDocdbIndexBuild::stoppedBuildResumesAtNextOpen()
{
    QFETCH(bool, onTheSide);
    QTemporaryDir dir;
    const QString file = dir.filePath("team.sqlite");
    {
        auto db = openFile(file);
        QVERIFY(db);
        fill(*db);
    }
    const QString entriesAtOnce = entriesBuiltAtOnce(file, dir.filePath("once.sqlite")).join(u'\n');
    QVERIFY(!entriesAtOnce.isEmpty());
    {
        Gate gate;
        gate.stopAtFirst = true;
        auto db = openFile(file, {100, gate.hook()});
        QVERIFY(db);
        QSignalSpy failed(db.get(), &Database::indexBuildFailed);
        QVERIFY(db->applyIndexesInBackground(Indexes));
        gate.reached.acquire();
        // Closed mid-build: what it wrote stays, nothing is declared ready.
        db.reset();
        QVERIFY(failed.isEmpty());
    }
    QCOMPARE(
        rows(file, "SELECT count(*) FROM building_indexes"), QStringList {QString::number(Indexes.size())});
    QCOMPARE(rows(file, "SELECT count(*) FROM field_indexes"), QStringList {"0"});
    QVERIFY(rows(file, "SELECT count(*) > 0 FROM field_entries") == QStringList {"1"});

    auto db = openFile(file, {250, {}});
    QVERIFY(db);
    // Not yet used after the reopen either.
    QCOMPARE(answer(*db, queries().at(0).second).size(), 4);
    QCOMPARE(plan(*db), QStringLiteral("scan"));
    QSignalSpy progress(db.get(), &Database::indexBuildProgress);
    if (onTheSide) {
        QVERIFY(db->applyIndexesInBackground(Indexes));
        QVERIFY(waitForBuilt(progress));
    } else {
        QVERIFY(db->applyIndexes(Indexes));
    }
    QCOMPARE(rows(file, "SELECT count(*) FROM building_indexes"), QStringList {"0"});
    QCOMPARE(rows(file, EntriesSql).join(u'\n'), entriesAtOnce);
    QCOMPARE(answer(*db, queries().at(0).second).size(), 4);
    QCOMPARE(plan(*db), QStringLiteral("index:bindLineItems"));
    // Opened again once built: nothing left to build, nothing told.
    db.reset();
    db = openFile(file);
    QSignalSpy again(db.get(), &Database::indexBuildProgress);
    QVERIFY(db->applyIndexesInBackground(Indexes));
    QCOMPARE(db->indexBuildState(), std::pair(0, 0));
    QVERIFY(again.isEmpty());
}

void TestDocdbIndexBuild::inMemoryBuildsAtOnce()
{
    auto db = testing::freshDatabase();
    fill(*db);
    QSignalSpy progress(db.get(), &Database::indexBuildProgress);
    QVERIFY(db->applyIndexesInBackground(Indexes));
    QCOMPARE(db->indexBuildState(), std::pair(0, 0));
    QCOMPARE(answer(*db, queries().at(0).second).size(), 4);
    QCOMPARE(plan(*db), QStringLiteral("index:bindLineItems"));
    QVERIFY(progress.isEmpty());
}

void TestDocdbIndexBuild::aFailedBuildTriesAgain_data()
{
    QTest::addColumn<int>("failures");
    QTest::newRow("the second try builds") << 1;
    QTest::newRow("every try fails") << 2;
}

// A try that fails (a busy file) is followed by another; the last one failing stops the build
// and says so once, leaving the indexes listed as building for the next start.
void TestDocdbIndexBuild::aFailedBuildTriesAgain()
{
    QFETCH(int, failures);
    QTemporaryDir dir;
    const QString file = dir.filePath("team.sqlite");
    {
        auto db = openFile(file);
        QVERIFY(db);
        fill(*db);
    }
    auto tries = std::make_shared<std::atomic<int>>(0);
    sqlite::IndexBuildOptions options;
    options.chunkRows = 100;
    options.retries = 1;
    options.firstRetryDelayMs = 0;
    options.beforeAttempt = [tries, failures](int attempt) -> Result<void> {
        tries->store(attempt);
        if (attempt <= failures)
            return makeError(ErrorCode::Unavailable, QStringLiteral("database is locked"));
        return {};
    };
    auto db = openFile(file, options);
    QVERIFY(db);
    QSignalSpy progress(db.get(), &Database::indexBuildProgress);
    QSignalSpy failed(db.get(), &Database::indexBuildFailed);
    QVERIFY(db->applyIndexesInBackground(Indexes));
    QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty()
            || (!progress.isEmpty() && progress.constLast().at(0) == progress.constLast().at(1)),
        60000);

    const bool built = failures < 2;
    QCOMPARE(tries->load(), 2);
    QCOMPARE(failed.size(), built ? 0 : 1);
    QCOMPARE(db->indexBuildState(), std::pair(0, 0));
    QCOMPARE(rows(file, "SELECT count(*) FROM building_indexes"),
        QStringList {built ? QStringLiteral("0") : QString::number(Indexes.size())});
    QCOMPARE(answer(*db, queries().at(0).second).size(), 4);
    QCOMPARE(plan(*db) == u"scan", !built);
}

// While the build holds the write lock, only it can write the log: its pages wake the program's
// thread once per chunk, not once each, and another copy's commits before and after the build still
// reach the listeners with the watch alone (the poll is off).
void TestDocdbIndexBuild::logWatchRestsWhileTheBuildWrites()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("team.sqlite");
    {
        auto db = openFile(file);
        QVERIFY(db);
        fill(*db);
    }
    QSemaphore inside;
    QSemaphore go;
    sqlite::IndexBuildOptions options {100, {}, [&](int chunk) {
                                           if (chunk == 2) {
                                               inside.release();
                                               go.acquire();
                                           }
                                           return true;
                                       }};
    auto db = openFile(file, options);
    QVERIFY(db);
    const auto letGo = qScopeGuard([&go] { go.release(1000); }); // a failed check still ends the build
    auto *backend = static_cast<SqliteBackend *>(db->backend());
    backend->setPollInterval(24 * 3600 * 1000);
    const FileWriteWatch *watch = backend->logWatch();
    QVERIFY(watch && watch->isWatching());
    auto other = Database::openSqlite(file);
    QVERIFY(other);
    QStringList seen;
    int calls = 0;
    QObject context;
    auto registration = db->collectionGroup("Order").addSnapshotListener(
        &context, [&](const QuerySnapshot &snapshot, const Error &) {
            ++calls;
            for (const DocumentChange &change : snapshot.documentChanges())
                seen << change.document.path();
        });
    QTRY_COMPARE(calls, 1);
    seen.clear();

    // Committed by the other copy, and not yet noticed here, when the build starts.
    QVERIFY((*other)->document("ORDER/t/Order/o001").update({{"n", -1}}));
    QSignalSpy progress(db.get(), &Database::indexBuildProgress);
    QVERIFY(db->applyIndexesInBackground(Indexes));
    inside.acquire();
    QTRY_VERIFY(watch->isPaused());
    QTRY_COMPARE(seen, QStringList {"ORDER/t/Order/o001"});

    // Writes to the log while the build holds its transaction (standing for its pages) wake nobody:
    // a watch of the test's own sees each, and the program's watch is told none.
    QSignalSpy woke(watch, &FileWriteWatch::written);
    FileWriteWatch sentinel(file + "-wal");
    QSignalSpy sentinelWoke(&sentinel, &FileWriteWatch::written);
    for (int i = 1; i <= 3; ++i) {
        QVERIFY(rewriteFirstByte(file + "-wal"));
        QTRY_COMPARE(sentinelWoke.size(), i);
    }
    QCOMPARE(woke.size(), 0);
    QVERIFY(watch->isPaused());
    go.release();

    QVERIFY(waitForBuilt(progress));
    QTRY_VERIFY(!watch->isPaused());
    QVERIFY((*other)->document("ORDER/t/Order/o002").update({{"n", -2}}));
    QTRY_COMPARE(seen, (QStringList {"ORDER/t/Order/o001", "ORDER/t/Order/o002"}));
    QCOMPARE(answer(*db, queries().at(3).second).size(), 5);
    registration.remove();
}

// Entries of one commit go in groups and one by one, removals first: updates that move entries,
// removals, new documents, and the last document's rowid freed and taken again.
void TestDocdbIndexBuild::aCommitOfManyChangesWritesTheEntriesABuildMakes()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("team.sqlite");
    auto db = openFile(file);
    QVERIFY(db);
    QVERIFY(db->applyIndexes(Indexes));
    fill(*db);
    const auto shipping = [&](int n) {
        return db->document(QStringLiteral("SHIPPING/t/Shipping/s%1").arg(n, 3, 10, QChar(u'0')));
    };
    WriteBatch batch = db->batch();
    for (int n = 0; n < 40; ++n)
        batch.update(shipping(n),
            {{"status", n % 2 ? "open" : "sent"}, {"n", 1000 - n},
                {"bindLineItems", QJsonArray {QStringLiteral("li%1").arg(n + 1), "shared", "shared"}}});
    for (int n = 40; n < 60; ++n)
        batch.remove(shipping(n));
    batch.remove(db->document(QStringLiteral("ORDER/t/Order/o%1").arg(Documents - 1)));
    for (int n = 0; n < 30; ++n)
        batch.set(db->document(QStringLiteral("SHIPPING/t/Shipping/new%1").arg(n)), shipment(n));
    QVERIFY(batch.commit());
    QCOMPARE(rows(file, EntriesSql), entriesBuiltAtOnce(file, dir.filePath("once.sqlite")));
}

VEMOR_TEST_GUILESS_MAIN(TestDocdbIndexBuild)

} // namespace tst_docdb_indexbuild

#include "tst_docdb_indexbuild.moc"
