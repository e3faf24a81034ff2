/*
 * Runs the SQLite backend of the document store against real files, second connections and child
 * processes, and checks its answers against runQueryInMemory, which evaluates the same query over
 * a plain list. The executable has two roles: runDocdbSqlite either turns the process into a child
 * that writes to a given file or runs the test class. A typical test writes through a batch, runs
 * a query, then compares the paths in order and the plan name the backend kept for its latest
 * query, so lastPlan must be read before another query runs. Listener tests need the event loop:
 * the QTRY macros turn it until the callbacks have come. Two wrapper backends put themselves
 * between a Database and its SqliteBackend to fail reads or hold them back.
 */
#include "platform/docdb/docdb.h"
#include "platform/docdb/sqlerrors.h"
#include "platform/docdb/sqlitebackend.h"
#include "platform/docdb/testing.h"
#include "platform/docdb/value.h"
#include "randomdata.h"
#include "support/eventloop.h"
#include "support/testmain.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tst_docdb_sqlite {

using namespace docdb;

namespace {

// Used as the not-in list of the pool queries. Of the six statuses plansAgreeWithReference cycles
// through, four slots hold one of these two values, so the filter keeps about a third of the
// items.
const QJsonArray FinalStatuses = {QStringLiteral("已完成"), QStringLiteral("已取消")};

// Gives null on failure, after printing the error, so a caller checks the pointer with QVERIFY
// before using it. The database is moved out of the Result, and the caller owns it: the file is
// closed when that pointer goes.
std::unique_ptr<Database> openFile(const QString &file)
{
    auto db = Database::openSqlite(file);
    if (!db) qWarning() << db.error().message;
    return db ? std::move(*db) : nullptr;
}

// The cast is unchecked. It holds for databases opened on a file or in memory, and not for the
// ones built around FlakyBackend or HeldReadBackend, whose backend() is the wrapper.
SqliteBackend *sqliteOf(Database &db)
{
    return static_cast<SqliteBackend *>(db.backend());
}

// Keeps the order of the documents, so a comparison with an expected list checks the sorting as
// well as which documents were found.
QStringList paths(const QList<StoredDocument> &docs)
{
    QStringList out;
    for (const auto &doc : docs)
        out << doc.path;
    return out;
}

// Runs one statement on a connection of its own and returns the first column of its first row as
// text. Further rows are not fetched. The text is empty when the statement yields no row, and also
// when preparing or stepping it fails; olderFilesGainElementEntries uses it for statements that
// have no result, too.
QString rawPragma(const QString &file, const char *pragma)
{
    sqlite3 *db = nullptr;
    // Without the create flag a missing file is not made here, so a wrong path cannot leave a new
    // empty database behind.
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt *stmt = nullptr;
    QString value;
    if (sqlite3_prepare_v2(db, pragma, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    // The statement goes before the connection, since sqlite3_close refuses to close while a
    // statement is still open. A failed prepare leaves stmt null, which sqlite3_finalize accepts.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

// Child process: writes one document and exits.
int writeOne(const QString &file, const QString &path)
{
    auto db = openFile(file);
    // The result becomes the exit code: 0 when the file opened and the write was committed, 1
    // otherwise. The parent test checks that code before it waits for its listener.
    return db && db->document(path).set({{"from", "child"}}) ? 0 : 1;
}

// Child process: commits batches of ten documents until killed, printing each committed number.
int streamBatches(const QString &file)
{
    auto db = openFile(file);
    if (!db) return 1;
    QTextStream out(stdout);
    // Has no end of its own: the loop stops when the parent kills the process or when a commit
    // fails, which gives exit code 2.
    for (int n = 0;; ++n) {
        WriteBatch batch = db->batch();
        for (int i = 0; i < 10; ++i)
            batch.set(db->document(QStringLiteral("crash/b%1/items/%2").arg(n).arg(i)),
                {{"batch", n}, {"payload", QString(200, QChar(u'x' + i))}});
        // Raised in the same batch as the ten items, so after batches 0 to n the counter reads n +
        // 1. A batch applied in part would make the counter and the items disagree. The parent
        // test stores the counter as 0 before it starts this child.
        batch.update(db->document("crash/counter"), {{"n", FieldValue::increment(1)}});
        if (!batch.commit()) return 2;
        // Qt::endl flushes, so the number is handed to the pipe right after its commit has
        // returned. The parent may therefore count each number it reads as a finished commit.
        out << n << Qt::endl;
    }
}

// Passes everything to an SQLite backend, except that reads fail as if the server were gone.
class FlakyBackend : public Backend {
public:
    explicit FlakyBackend(std::unique_ptr<SqliteBackend> inner)
        : m_inner(std::move(inner))
    {
        // The Database listens to the wrapper, so the inner backend's signal is passed on; without
        // this, listeners would not hear of the writes that commit lets through.
        connect(m_inner.get(), &Backend::changed, this, &Backend::changed);
    }
    // Looked at by get and runQuery when they are called. commit and ensureIndex ignore it, so a
    // test can write during the outage: the change is then announced while the read it calls for
    // fails.
    bool down = false;

    Result<std::optional<StoredDocument>> get(const QString &path) override
    {
        if (down) return makeError(ErrorCode::Unavailable, QStringLiteral("server gone"));
        return m_inner->get(path);
    }
    Result<QList<StoredDocument>> runQuery(const QuerySpec &spec) override
    {
        if (down) return makeError(ErrorCode::Unavailable, QStringLiteral("server gone"));
        return m_inner->runQuery(spec);
    }
    Result<void> commit(const QList<Write> &writes) override { return m_inner->commit(writes); }
    Result<void> ensureIndex(const QString &collectionId, const FieldPath &field) override
    {
        return m_inner->ensureIndex(collectionId, field);
    }

private:
    std::unique_ptr<SqliteBackend> m_inner;
};

// An SQLite backend whose reads on the side are read when asked (the documents as they were then)
// and handed over only when the test releases them; failed ones when asked to.
class HeldReadBackend : public Backend {
public:
    explicit HeldReadBackend(std::unique_ptr<SqliteBackend> inner)
        : m_inner(std::move(inner))
    {
        // Writes are announced at once even while reads are held, which is how a listener learns
        // of a change before its first result has arrived.
        connect(m_inner.get(), &Backend::changed, this, &Backend::changed);
    }
    // Takes effect when a read is asked for, not when it is released: reads already held keep the
    // outcome they got in startQuery.
    bool failReads = false;
    qsizetype heldReads() const { return m_held.size(); }
    // The list is emptied by std::exchange before the first callback runs. A callback that starts
    // another read then adds to a fresh list, so the loop is not disturbed and the new read waits
    // for the next release. The callbacks run on the thread that calls this.
    void release()
    {
        for (auto &[done, read] : std::exchange(m_held, {}))
            done(std::move(read));
    }

    Result<std::optional<StoredDocument>> get(const QString &path) override { return m_inner->get(path); }
    Result<QList<StoredDocument>> runQuery(const QuerySpec &spec) override { return m_inner->runQuery(spec); }
    // Returning true means the read was accepted and done will be called later. The third argument
    // is ignored, so no rows are handed on early and a listener's work sees the whole result.
    bool startQuery(const QuerySpec &spec, QueryDone done, RowsRead) override
    {
        // The inner query runs here, before the caller can write again, so the stored rows are
        // older than whatever the test commits between this call and release().
        m_held.append({std::move(done),
            failReads
                ? Result<QList<StoredDocument>>(makeError(ErrorCode::Unavailable, QStringLiteral("busy")))
                : m_inner->runQuery(spec)});
        return true;
    }
    Result<void> commit(const QList<Write> &writes) override { return m_inner->commit(writes); }
    Result<void> ensureIndex(const QString &collectionId, const FieldPath &field) override
    {
        return m_inner->ensureIndex(collectionId, field);
    }

private:
    std::unique_ptr<SqliteBackend> m_inner;
    QList<std::pair<QueryDone, Result<QList<StoredDocument>>>> m_held;
};

// What a listener got: each call's documents (path and text) and changes, and its prepared work.
struct Calls {
    // The three lists grow together: entry i of each belongs to the listener's call i. A test can
    // therefore read the number of calls from one of them and use the same index in the others.
    QList<QStringList> documents;
    QList<QList<std::pair<DocumentChange::Type, qsizetype>>> changes;
    // True where the snapshot carried the result of the listener's own work, false where it came
    // without one.
    QList<bool> prepared;

    QueryCallback callback()
    {
        // Captures this, so the Calls object must outlive the registration; the tests declare it
        // before the registration, which is destroyed first.
        return [this](const QuerySnapshot &snapshot, const Error &error) {
            // The macro's return leaves just this lambda. An error call is recorded as a test
            // failure and adds nothing to the lists, so a QTRY wait for one more entry also runs
            // out.
            QVERIFY2(error.code == ErrorCode::Ok, qPrintable(error.message));
            QStringList texts;
            for (const DocumentSnapshot &document : snapshot.documents())
                texts.append(document.path() + u' ' + QString::fromUtf8(document.json()));
            // The form "path json" is the same one texts() makes, so a listener's result can be
            // compared directly with that of a fresh get().
            documents.append(texts);
            QList<std::pair<DocumentChange::Type, qsizetype>> types;
            for (const DocumentChange &change : snapshot.documentChanges())
                types.append({change.type, change.newIndex});
            changes.append(types);
            prepared.append(bool(snapshot.prepared()));
        };
    }
};

// The pages of \a file this process has mapped in, in KiB, over all its mappings.
double mappedKiB(const QString &file)
{
    // The kernel's per-mapping statistics, found on Linux. Where they cannot be read the result is
    // -1, which fails a caller's lower bound instead of passing as zero pages.
    QFile maps(QStringLiteral("/proc/self/smaps"));
    if (!maps.open(QIODevice::ReadOnly)) return -1;
    // The kernel lists the resolved path, so a temporary folder reached through a symbolic link
    // would not match without canonicalFilePath. The path must hold no space, because each line is
    // split at spaces below.
    const QByteArray name = QFileInfo(file).canonicalFilePath().toUtf8();
    double kib = 0;
    bool ours = false;
    // The flag ours carries over from a mapping's first line to its size lines. A first line has
    // the file name as its sixth field and sets the flag anew, so the sizes of the next mapping
    // are not added by mistake. A line "Rss: 2048 kB" under a matching one adds 2048.
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A mapping starts with its address range, its file last; its sizes follow, a line each.
        if (fields.size() >= 5 && fields.at(0).contains('-') && !fields.at(0).endsWith(':'))
            ours = fields.size() >= 6 && fields.at(5) == name;
        else if (ours && fields.at(0) == "Rss:")
            kib += fields.value(1).toDouble();
    }
    return kib;
}

// Runs \a sql on a plain connection of SQLite's own (no memory mapping); false with a warning on error.
bool rawExec(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    // sqlite3_exec runs several statements parted by semicolons in turn and stops at the first
    // that fails, so one call can both create a table and fill it.
    const bool done = sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK;
    if (!done) qWarning() << sql << message;
    // SQLite allocates the message on error and leaves it null otherwise. sqlite3_free accepts
    // null, so both outcomes share this line.
    sqlite3_free(message);
    return done;
}

// \a count documents "c/<prefix><n>" of about a kilobyte, committed as one batch.
bool writeKilobytes(Database &db, const QString &prefix, int count)
{
    // readsFollowTheFileGrowingAndShrinking checks that each text it reads back has 900
    // characters, so the two numbers must be changed together.
    const QString text(900, QLatin1Char('x'));
    WriteBatch batch = db.batch();
    for (int i = 0; i < count; ++i)
        batch.set(db.document(QStringLiteral("c/%1%2").arg(prefix).arg(i)), {{"n", i}, {"text", text}});
    return bool(batch.commit());
}

// Expects a result that holds a snapshot, as it is dereferenced without a check. The lines have
// the form Calls::callback records, in the order of the snapshot.
QStringList texts(const Result<QuerySnapshot> &snapshot)
{
    QStringList out;
    for (const DocumentSnapshot &document : snapshot->documents())
        out.append(document.path() + u' ' + QString::fromUtf8(document.json()));
    return out;
}

} // namespace

// What only the SQLite backend does: its query plans, its file, other processes on the same file.
class TestDocdbSqlite : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the private slots as tests, in the order declared here. A slot whose name ends
    // in _data is not a test but fills the table for the slot of the same name without the ending,
    // so the two must be renamed together.
    void plansAgreeWithReference_data();
    void plansAgreeWithReference();
    void indexesFollowWrites();
    void missingFieldFromItsIndex_data();
    void missingFieldFromItsIndex();
    void keyOrderPagesFollowWrites_data();
    void keyOrderPagesFollowWrites();
    void openAddresses_data();
    void openAddresses();
    void persistsAndRefusesNewerFiles();
    void upgradesAFileOfTheFirstLayout();
    void otherProcessWriteReachesListeners();
    void killedWriterLeavesWholeBatches();
    void listenersSurviveAnOutage();
    void newFilesAreTheUsersAlone();
    void idleLogIsCopiedBackAndEmptied();
    void readOnlyFileIsRefusedAtOpen();
    void errorCodes_data();
    void errorCodes();
    void appliedIndexesFollowTheDeclaration();
    void arrayFiltersUseElementEntries_data();
    void arrayFiltersUseElementEntries();
    void olderFilesGainElementEntries_data();
    void olderFilesGainElementEntries();
    void otherCopysCommitsArriveAsTheirPaths();
    void otherCopysListenersGetExactChanges();
    void copyFarBehindReadsEverythingAgain();
    void searchReadsNoWholeTable_data();
    void searchReadsNoWholeTable();
    void chunkedCommitIsOneCommit();
    void entriesOfAReusedRowid_data();
    void entriesOfAReusedRowid();
    void setsOfNewAndStoredDocuments();
    void anotherConnectionReadsEveryCommit_data();
    void anotherConnectionReadsEveryCommit();
    void firstSnapshotReadOnTheSide_data();
    void firstSnapshotReadOnTheSide();
    void fileReadsFirstSnapshotsOnAnotherThread();
    void getOnTheSideAnswersAsGet();
    void firstRowsWorkedWhileRead_data();
    void firstRowsWorkedWhileRead();
    void sideReadsAgreeWithReference();
    void workerConnectionOnItsThread();
    void anotherCopysCommitKeepsTheMappedPages();
    void readsFollowTheFileGrowingAndShrinking();
};

void TestDocdbSqlite::plansAgreeWithReference_data()
{
    // False leaves out the single-field indexes and the pair alike, so the query has nothing but
    // the documents to go by.
    QTest::addColumn<bool>("indexed");
    // The text lastPlan must give: the kind of plan, then a colon and the index fields, two of
    // them joined with '+'. "order" stands for rows read in the index's own order, "index" for
    // rows selected through its entries; "scan" has no fields.
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QuerySpec>("spec");
    QTest::addColumn<QStringList>("pair"); // a two-field index declared besides the single ones
    auto field = [](const char *f) { return *FieldPath::fromDotted(QString::fromLatin1(f)); };
    // The pool asks for one team's items with neither final status. It names no order, so the rows
    // come in key order.
    QuerySpec pool {.collectionGroup = "LineItems"};
    pool.filters
        = {{field("teamId"), FilterOp::Equal, "t1"}, {field("status"), FilterOp::NotIn, FinalStatuses}};
    QuerySpec page {.collectionGroup = "LineItems"};
    page.filters = {{field("teamId"), FilterOp::Equal, "t1"}, {field("status"), FilterOp::Equal, "已完成"}};
    page.orderBy = {{field("timeStamp"), Direction::Descending}};
    page.limit = 20;
    // The same page with limitToLast takes the 20 rows at the far end of the order instead of the
    // first 20, and must find them through the same index.
    QuerySpec last = page;
    last.limitToLast = true;
    // The collection path narrows the query to the items directly under one order: the 30 written
    // for o4 and the two tie documents added there. With so few, the expected plan is a scan even
    // though the indexes exist.
    QuerySpec small {.collectionPath = "ORDER/t1/Order/o4/LineItems"};
    small.filters = pool.filters;

    QuerySpec byTime {.collectionGroup = "LineItems"};
    byTime.filters = {{field("teamId"), FilterOp::Equal, "t1"}};
    byTime.orderBy = {{field("timeStamp"), Direction::Descending}};
    QuerySpec nextPage = page;
    // The cursor's last member tells whether the row at the cursor itself belongs to the page;
    // false starts behind it. The position need not be that of a stored row: item li5 of o20 has
    // the time 1000 + (20 * 7 + 5) % 50 = 1045, not 1030.
    nextPage.startAt = Cursor {{1030}, "ORDER/t1/Order/o20/LineItems/li5", false};
    QuerySpec fromValue = byTime;
    fromValue.limit = 30;
    // A cursor without a path names a value alone. With true, the items at 1040 are part of the
    // page, and in descending order the smaller times follow.
    fromValue.startAt = Cursor {{1040}, {}, true};
    // The field with the equality filter stands first in both pairs. Entries with the same first
    // value lie together, so the second field can be filtered or read in order within them.
    const QStringList teamStatus {"teamId", "status"};
    const QStringList teamTime {"teamId", "timeStamp"};

    QTest::newRow("live pool without indexes: scan") << false << "scan" << pool << QStringList();
    QTest::newRow("live pool: the selective not-in drives")
        << true << "index:status" << pool << QStringList();
    QTest::newRow("live pool: the two-field index answers both filters")
        << true << "index:teamId+status" << pool << teamStatus;
    QTest::newRow("a page by time: read the time index in order")
        << true << "order:timeStamp" << page << QStringList();
    QTest::newRow("the next page starts at its cursor in the time index")
        << true << "order:timeStamp" << nextPage << QStringList();
    QTest::newRow("limitToLast on the time index") << true << "order:timeStamp" << last << QStringList();
    QTest::newRow("one order's items: a small collection is scanned")
        << true << "scan" << small << QStringList();
    QTest::newRow("a team's items by time, unlimited: the team-and-time entries in order")
        << true << "order:teamId+timeStamp" << byTime << teamTime;
    QTest::newRow("the same from a time on, a page")
        << true << "order:teamId+timeStamp" << fromValue << teamTime;
    // In status order (as the not-in implies), ties in key order: sorted by the entries.
    QuerySpec byStatus = pool;
    byStatus.orderBy = {{field("status"), Direction::Ascending}};
    QuerySpec byStatusDown = pool;
    byStatusDown.orderBy = {{field("status"), Direction::Descending}};
    QTest::newRow("live pool in status order") << true << "index:teamId+status" << byStatus << teamStatus;
    QTest::newRow("live pool in status order, descending")
        << true << "index:teamId+status" << byStatusDown << teamStatus;
    // Statuses of other types: the entries' ranges then come out of value order.
    QuerySpec mixed = byStatus;
    // Team t3 has ten items whose statuses are booleans, numbers and texts. None of them is in
    // FinalStatuses, so the not-in lets them through and the result depends on how values of
    // different types are ordered.
    mixed.filters[0].value = "t3";
    QuerySpec mixedDown = byStatusDown;
    mixedDown.filters[0].value = "t3";
    QTest::newRow("statuses of several types in status order")
        << true << "index:teamId+status" << mixed << teamStatus;
    QTest::newRow("statuses of several types in status order, descending")
        << true << "index:teamId+status" << mixedDown << teamStatus;
    // A month read page by page in key order: the pair's entries select the rows, sorted by key once
    // and kept for the pages after it.
    QuerySpec monthPage {.collectionGroup = "LineItems"};
    monthPage.filters = page.filters;
    monthPage.limit = 20;
    // Without an orderBy the cursor has no values and consists of the path alone. The next query
    // differs in two ways: it starts in the order o4-b, whose name continues o4, and it includes
    // the document at the cursor.
    QuerySpec monthNext = monthPage;
    monthNext.startAt = Cursor {{}, "ORDER/t1/Order/o4/LineItems/li6", false};
    QuerySpec monthFrom = monthPage;
    monthFrom.startAt = Cursor {{}, "ORDER/t1/Order/o4-b/LineItems/li1", true};
    QTest::newRow("one status of a team in key order, a page")
        << true << "index:teamId+status" << monthPage << teamStatus;
    QTest::newRow("the page after a document, among ties of key and plain text")
        << true << "index:teamId+status" << monthNext << teamStatus;
    QTest::newRow("the page from a document on") << true << "index:teamId+status" << monthFrom << teamStatus;
    QTest::newRow("line items after a time, by time")
        << true << "index:timeStamp"
        << QuerySpec {.collectionGroup = "LineItems",
               .filters = {{field("timeStamp"), FilterOp::GreaterOrEqual, 1045}},
               .orderBy = {{field("timeStamp"), Direction::Descending}}}
        << QStringList();
}

void TestDocdbSqlite::plansAgreeWithReference()
{
    QFETCH(bool, indexed);
    QFETCH(QString, plan);
    QFETCH(QuerySpec, spec);
    QFETCH(QStringList, pair);
    // A database in memory runs on the same SqliteBackend, which sqliteOf further down relies on.
    auto db = docdb::Database::openInMemory();
    QVERIFY(db);
    if (indexed) {
        for (const char *f : {"teamId", "status", "timeStamp"})
            QVERIFY((*db)->ensureIndex("LineItems", f));
        if (!pair.isEmpty()) QVERIFY((*db)->ensureIndex("LineItems", pair));
    }
    QList<std::pair<QString, QJsonObject>> docs;
    const QStringList statuses = {"待采购", "已完成", "已完成", "已完成", "已取消", "已发货"};
    WriteBatch batch = (*db)->batch();
    // Makes 1200 items. Orders with a number divisible by three belong to t2, 14 of the 40; the
    // other 26 give t1 780 items. Item 2 of order 1 becomes ORDER/t1/Order/o1/LineItems/li2 with
    // status slot 3, "已完成", and time 1000 + (7 + 2) % 50 = 1009.
    for (int o = 0; o < 40; ++o) {
        for (int i = 0; i < 30; ++i) {
            const QString path
                = QStringLiteral("ORDER/t%1/Order/o%2/LineItems/li%3").arg(o % 3 ? 1 : 2).arg(o).arg(i);
            // A few items hold an array where the others hold a time, to reach the index's composite part.
            const QJsonValue time
                = (o * 30 + i) % 97 == 0 ? QJsonValue(QJsonArray {1}) : QJsonValue(1000 + (o * 7 + i) % 50);
            const QJsonObject data {{"teamId", QStringLiteral("t%1").arg(o % 3 ? 1 : 2)},
                {"status", statuses.at((o + i) % statuses.size())}, {"timeStamp", time}};
            // The same data goes into the plain list and the batch. The list is what
            // runQueryInMemory works on, so a document missing from one of the two would show as a
            // wrong answer.
            docs.append({path, data});
            batch.set((*db)->document(path), data);
        }
    }
    // Ties whose keys order differently from their paths compared as plain text: a parent that
    // continues with '-' after another's name, ids beyond the basic plane.
    for (const QString &path : {QStringLiteral("ORDER/t1/Order/o4-b/LineItems/li1"),
             QStringLiteral("ORDER/t1/Order/o4/LineItems/li\uE000"),
             QStringLiteral("ORDER/t1/Order/o4/LineItems/li\U0001F600")}) {
        // As plain text '-' sorts before '/', so the path under o4-b would come before those under
        // o4, while compared name by name o4 comes first. U+1F600 is stored in UTF-16 as a
        // surrogate pair that sorts below U+E000, although its code point is higher. Equal status
        // and time leave the tie to the key.
        const QJsonObject data {{"teamId", "t1"}, {"status", "待采购"}, {"timeStamp", 1049}};
        docs.append({path, data});
        batch.set((*db)->document(path), data);
    }
    const QList<QJsonValue> mixed {true, 5, "待采购", 2.5, false, "已发货", 5, true, "保留", -1};
    // The ids fall as i grows, so key order differs from the order of writing. The value 5 occurs
    // at 1 and 6, stored as o1/li8 and o0/li3: among these equals the later one must come first.
    for (qsizetype i = 0; i < mixed.size(); ++i) {
        const QString path = QStringLiteral("ORDER/t3/Order/o%1/LineItems/li%2").arg(i % 3).arg(9 - i);
        const QJsonObject data {{"teamId", "t3"}, {"status", mixed.at(i)}, {"timeStamp", 1001}};
        docs.append({path, data});
        batch.set((*db)->document(path), data);
    }
    QVERIFY(batch.commit());
    // Goes to the backend directly, so the spec is run as written in the table and lastPlan speaks
    // of this very query.
    auto result = (*db)->backend()->runQuery(spec);
    QVERIFY(result);
    QCOMPARE(sqliteOf(**db)->lastPlan(), plan);
    QStringList expected;
    for (const auto &doc : runQueryInMemory(spec, docs))
        expected << doc.first;
    // Two empty lists would agree whatever the plan did, so each row of the table must match at
    // least one document.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(paths(*result), expected);
}

void TestDocdbSqlite::keyOrderPagesFollowWrites_data()
{
    QTest::addColumn<bool>("otherCopy");
    QTest::newRow("this connection writes between two pages") << false;
    QTest::newRow("another connection writes between two pages") << true;
}

// A month read page by page in key order shows in its later pages what was written after the first,
// as if each page were read afresh (the rows kept between pages hold only while the file is as it was).
void TestDocdbSqlite::keyOrderPagesFollowWrites()
{
    QFETCH(bool, otherCopy);
    QTemporaryDir dir;
    const QString file = dir.filePath("pages.sqlite");
    auto db = openFile(file);
    QVERIFY(db);
    QVERIFY(db->ensureIndex("LineItems", QStringList {"teamId", "fisycalMonth"}));
    auto other = otherCopy ? openFile(file) : nullptr;
    // Both cases run the same code below. With the second connection the reading one is not told
    // directly of the writes and has to notice that the file has changed.
    Database &writer = otherCopy ? *other : *db;
    const auto item = [](int n) {
        // The number is padded to three digits so that key order within an order follows it:
        // item(45) is o3/LineItems/li045, since 45 % 7 is 3.
        return QStringLiteral("ORDER/t1/Order/o%1/LineItems/li%2").arg(n % 7).arg(n, 3, 10, QChar(u'0'));
    };
    const auto inMonth = [](const char *month) {
        return QJsonObject {{"teamId", "t1"}, {"fisycalMonth", month}};
    };
    WriteBatch batch = db->batch();
    // The eight multiples of five go to 202307, which leaves 32 items in the month that is read.
    for (int n = 0; n < 40; ++n)
        batch.set(db->document(item(n)), inMonth(n % 5 ? "202306" : "202307"));
    QVERIFY(batch.commit());
    const Query month = db->collectionGroup("LineItems")
                            .whereEqualTo("teamId", "t1")
                            .whereEqualTo("fisycalMonth", "202306");
    // The first ten in key order are four items of o0, five of o1 and then o2/LineItems/li002,
    // which becomes the cursor. This read gives the backend the chance to keep the sorted rows
    // that the later writes must make void.
    const auto first = month.limit(10).get();
    QVERIFY(first);
    QCOMPARE(first->size(), 10);
    const QString cursor = first->documents().constLast().path();

    // Beyond the cursor one item joins the month, one leaves it and one is deleted; one joins before it.
    QStringList beyond;
    // Collected by number, not in key order: 22 items lie beyond the cursor, and at(1) and at(2)
    // are item(4) and item(6), the ones changed and removed below.
    for (int n = 0; n < 40; ++n)
        if (n % 5 && compareDocumentPaths(item(n), cursor) > 0) beyond << item(n);
    QVERIFY(beyond.size() > 3);
    QVERIFY(writer.document(item(45)).set(inMonth("202306")));
    QVERIFY(writer.document(beyond.at(1)).update({{"fisycalMonth", "202308"}}));
    QVERIFY(writer.document(beyond.at(2)).remove());
    QVERIFY(writer.document(QStringLiteral("ORDER/t1/Order/o0/LineItems/a")).set(inMonth("202306")));

    QStringList expected;
    // The reference is one read without a limit, cut off at the cursor. It should hold 22 + 1 - 2
    // = 21 paths; the item named "a" lies before the cursor and so must not turn up in the later
    // pages either.
    const auto now = month.get();
    QVERIFY(now);
    for (const DocumentSnapshot &document : now->documents())
        if (compareDocumentPaths(document.path(), cursor) > 0) expected << document.path();
    QStringList rest;
    // Each page starts after the last document of the one before, until a page comes back empty.
    // The 21 remaining items come as 10, 10 and 1, and a fourth read ends the loop.
    for (DocumentSnapshot last = first->documents().constLast();;) {
        const auto page = month.startAfter(last).limit(10).get();
        QVERIFY(page);
        if (page->isEmpty()) break;
        for (const DocumentSnapshot &document : page->documents())
            rest << document.path();
        last = page->documents().constLast();
    }
    QCOMPARE(rest, expected);
}

void TestDocdbSqlite::indexesFollowWrites()
{
    // Indexes declared first, then documents written, changed and deleted: every plan the random
    // queries take must still give the reference's answer.
    auto db = docdb::Database::openInMemory();
    QVERIFY(db);
    for (const QString &f : randomdata::fields())
        QVERIFY((*db)->ensureIndex("rnd", f));
    for (const QStringList &pair : randomdata::fieldPairs())
        QVERIFY((*db)->ensureIndex("rnd", pair));
    // A fixed seed gives the same documents and queries on each run, so a failure can be repeated.
    // The one generator feeds the documents, their replacements and the queries, so an added draw
    // shifts everything after it.
    QRandomGenerator random(7);
    auto docs = randomdata::documents(random, 900);
    auto writeAll = [&] {
        WriteBatch batch = (*db)->batch();
        for (const auto &[path, data] : docs)
            batch.set((*db)->document(path), data);
        return batch.commit();
    };
    QVERIFY(writeAll());
    const auto replacements = randomdata::documents(random, 900);
    // Every third document gets new data under its old path. The batch after it writes all
    // documents again, so entries have to be replaced for some of them and left right for the
    // unchanged ones.
    for (int i = 0; i < docs.size(); i += 3)
        docs[i].second = replacements.at(i % replacements.size()).second;
    QVERIFY(writeAll());
    QList<randomdata::Document> kept;
    for (qsizetype i = 0; i < docs.size(); ++i) {
        // Removing documents 1, 6, 11 and so on makes their index entries wrong. The list of kept
        // documents is built alongside, so that the reference knows the same set.
        if (i % 5 == 1)
            QVERIFY((*db)->document(docs.at(i).first).remove());
        else
            kept.append(docs.at(i));
    }
    docs = kept;

    QSet<QString> plans;
    for (int i = 0; i < 400; ++i) {
        const QuerySpec spec = randomdata::query(random, docs);
        QStringList expected;
        for (const auto &doc : runQueryInMemory(spec, docs))
            expected << doc.first;
        auto result = (*db)->backend()->runQuery(spec);
        QVERIFY(result);
        const QString plan = sqliteOf(**db)->lastPlan();
        // Reduces a plan to its kind: "index:a+b" becomes "index+", "order:a" becomes "order", and
        // "scan" stays as it is.
        plans.insert(plan.section(u':', 0, 0) + (plan.contains(u'+') ? "+" : ""));
        if (paths(*result) != expected)
            QFAIL(qPrintable(randomdata::describe(spec) + "\n got      " + paths(*result).join(u' ')
                + "\n expected " + expected.join(u' ')));
    }
    // Checks the coverage of the test itself: if the random queries no longer reach one of the
    // five kinds of plan, the agreement above says nothing about that kind, and this comparison
    // fails. A change of seed or generator can cause it.
    QCOMPARE(plans, QSet<QString>({"scan", "index", "index+", "order", "order+"}));
}

void TestDocdbSqlite::missingFieldFromItsIndex_data()
{
    QTest::addColumn<bool>("indexed");
    QTest::addColumn<bool>("group");
    QTest::addColumn<QString>("plan");
    QTest::newRow("a collection, indexed: the documents without an entry") << true << false << "index:m";
    QTest::newRow("a group, indexed") << true << true << "index:m";
    QTest::newRow("a collection without the index: every document read") << false << false << "scan";
}

void TestDocdbSqlite::missingFieldFromItsIndex()
{
    QFETCH(bool, indexed);
    QFETCH(bool, group);
    QFETCH(QString, plan);
    auto db = docdb::Database::openInMemory();
    QVERIFY(db);
    if (indexed) QVERIFY((*db)->ensureIndex("Order", "m"));
    // A large collection with a few documents lacking the field, and another of the same id.
    QList<std::pair<QString, QJsonObject>> docs;
    WriteBatch batch = (*db)->batch();
    // The first 600 documents go to t/a/Order and the other 100 to t/b/Order. Both have the
    // collection id Order, so they share the index and a query on one collection must leave out
    // the other's.
    for (int i = 0; i < 700; ++i) {
        const QString path = QStringLiteral("t/%1/Order/o%2").arg(i < 600 ? "a" : "b").arg(i);
        QJsonObject data {{"n", i}};
        // The numbers 3, 100, 197 and so on up to 682 get no field m. Multiples of 13 hold an
        // explicit null, which counts as having the field: whereMissing must not return them.
        if (i % 97 != 3) data.insert("m", i % 13 ? QJsonValue("202401") : QJsonValue(QJsonValue::Null));
        docs.append({path, data});
        batch.set((*db)->document(path), data);
    }
    QVERIFY(batch.commit());
    const Query query = group ? (*db)->collectionGroup("Order").whereMissing("m")
                              : (*db)->collection("t/a/Order").whereMissing("m");
    // The check is switched on for the one query alone, so neither the writes before it nor the
    // reference's work adds to the list of full scans.
    testing::setQueryPlanCheck(true);
    auto result = (*db)->backend()->runQuery(query.spec());
    const QList<testing::FullScan> scans = testing::takeFullScans();
    testing::setQueryPlanCheck(false);
    QVERIFY(result);
    QCOMPARE(sqliteOf(**db)->lastPlan(), plan);
    if (indexed) QVERIFY(scans.isEmpty());
    QStringList expected;
    for (const auto &doc : runQueryInMemory(query.spec(), docs))
        expected << doc.first;
    // Pins the test data: eight numbers below 700 leave 3 when divided by 97, and seven of them,
    // up to 585, are in the first collection.
    QCOMPARE(expected.size(), group ? 8 : 7);
    QCOMPARE(paths(*result), expected);
}

void TestDocdbSqlite::openAddresses_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<ErrorCode>("error");
    QTest::newRow("empty: the default file") << QString() << ErrorCode::Ok;
    QTest::newRow("a file path") << "DIR/a.sqlite" << ErrorCode::Ok;
    QTest::newRow("sqlite: prefix") << "sqlite:DIR/b.sqlite" << ErrorCode::Ok;
    QTest::newRow("sqlite:// prefix") << "sqlite://DIR/c.sqlite" << ErrorCode::Ok;
    QTest::newRow("unknown scheme") << "mysql://host/db" << ErrorCode::InvalidArgument;
    // DIR stands for the temporary folder and is replaced in the test. The folder above this file
    // does not exist, so the open has to report an error instead of a database.
    QTest::newRow("folder that cannot exist") << "DIR/missing/folder/d.sqlite" << ErrorCode::Unavailable;
}

void TestDocdbSqlite::openAddresses()
{
    QFETCH(QString, uri);
    QFETCH(ErrorCode, error);
    QTemporaryDir dir;
    // Set before the open, since the empty address resolves to the user's data folder; without it
    // that row would create a file among the real data of whoever runs the test.
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    uri.replace(QStringLiteral("DIR"), dir.path());
    auto db = Database::open(uri);
    // Turns both outcomes into one code, so that an expected error and an expected success go
    // through the same comparison.
    QCOMPARE(db ? ErrorCode::Ok : db.error().code, error);
    if (uri.isEmpty()) {
        QVERIFY(Database::defaultFilePath().startsWith(dir.path()));
        QVERIFY(Database::defaultFilePath().endsWith(QStringLiteral("/vemor.sqlite")));
        QVERIFY(QFile::exists(Database::defaultFilePath()));
    }
    // Opening alone does not prove that the file can be used, so a database that opened must also
    // take a write.
    if (db) QVERIFY((*db)->document("a/b").set({{"x", 1}}));
}

void TestDocdbSqlite::persistsAndRefusesNewerFiles()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("p.sqlite");
    {
        // The inner scope closes the database before the file is looked at from outside, and the
        // second one opens it afresh, so what is read there comes from the file and not from this
        // connection's memory.
        auto db = openFile(file);
        QVERIFY(db);
        QVERIFY(db->ensureIndex("c", "a"));
        QVERIFY(db->document("c/d").set({{"a", 1}}));
    }
    // The journal mode WAL is stored in the file, which is why a plain connection that never asked
    // for it reports it as well.
    QCOMPARE(rawPragma(file, "PRAGMA journal_mode"), QStringLiteral("wal"));
    {
        auto db = openFile(file);
        QVERIFY(db);
        QCOMPARE(db->document("c/d").get()->get("a"), QJsonValue(1));
    }
    // The current layout has the number 4, as the upgrade tests check. A higher number means a
    // layout this code does not know, and the open must refuse it with FailedPrecondition.
    rawPragma(file, "PRAGMA user_version = 99");
    auto newer = Database::openSqlite(file);
    QVERIFY(!newer);
    QCOMPARE(newer.error().code, ErrorCode::FailedPrecondition);
}

void TestDocdbSqlite::upgradesAFileOfTheFirstLayout()
{
    // A file as the first program version wrote it: documents clustered by key, an index's entries
    // without the document's rowid.
    QTemporaryDir dir;
    const QString file = dir.filePath("v1.sqlite");
    sqlite3 *raw = nullptr;
    QCOMPARE(sqlite3_open(file.toUtf8().constData(), &raw), SQLITE_OK);
    // Three documents but two index entries: c/c has no field n, so it has none. The keys join the
    // path's names with character 1. The layout number comes last, and it is what the open goes by
    // when it decides on the upgrade.
    const char *v1 = R"sql(
        PRAGMA page_size = 8192; PRAGMA journal_mode = WAL;
        CREATE TABLE documents (key TEXT NOT NULL PRIMARY KEY, parent TEXT NOT NULL,
            collection_id TEXT NOT NULL, data TEXT NOT NULL) WITHOUT ROWID;
        CREATE INDEX documents_parent ON documents (parent, key);
        CREATE INDEX documents_group ON documents (collection_id, key);
        CREATE TABLE field_indexes (collection_id TEXT NOT NULL, fields TEXT NOT NULL,
            PRIMARY KEY (collection_id, fields)) WITHOUT ROWID;
        CREATE TABLE declared_indexes (collection_id TEXT NOT NULL, fields TEXT NOT NULL,
            PRIMARY KEY (collection_id, fields)) WITHOUT ROWID;
        CREATE TABLE field_entries (collection_id TEXT NOT NULL, fields TEXT NOT NULL,
            rank INTEGER NOT NULL, value BLOB NOT NULL, rank2 INTEGER NOT NULL, value2 BLOB NOT NULL,
            key TEXT NOT NULL, PRIMARY KEY (collection_id, fields, rank, value, rank2, value2, key)) WITHOUT ROWID;
        INSERT INTO documents VALUES ('c'||char(1)||'a', 'c', 'c', '{"n":2,"s":"x"}');
        INSERT INTO documents VALUES ('c'||char(1)||'b', 'c', 'c', '{"n":1,"s":"y"}');
        INSERT INTO documents VALUES ('c'||char(1)||'c', 'c', 'c', '{"s":"z"}');
        INSERT INTO field_indexes VALUES ('c', 'n');
        INSERT INTO declared_indexes VALUES ('c', 'n');
        INSERT INTO field_entries VALUES ('c', 'n', 2, 2, 0, 0, 'c'||char(1)||'a');
        INSERT INTO field_entries VALUES ('c', 'n', 2, 1, 0, 0, 'c'||char(1)||'b');
        PRAGMA user_version = 1;)sql";
    QCOMPARE(sqlite3_exec(raw, v1, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);

    auto db = openFile(file);
    QVERIFY(db);
    QCOMPARE(rawPragma(file, "PRAGMA user_version"), QStringLiteral("4"));
    QCOMPARE(db->document("c/b").get()->get("s"), QJsonValue("y"));
    // Each kept entry points at its document's rowid.
    QCOMPARE(rawPragma(file,
                 "SELECT count(*) FROM field_entries AS e JOIN documents AS d ON d.id = e.doc AND "
                 "d.collection_id = 'c'"),
        QStringLiteral("2"));
    // Reading in the order of n uses the entries carried over: b has 1 and a has 2. c/c lacks the
    // field and does not appear in a query ordered by it.
    auto ordered = db->collection("c").orderBy("n").limit(5).get();
    QVERIFY(ordered);
    QStringList ids;
    for (const DocumentSnapshot &doc : ordered->documents())
        ids << doc.id();
    QCOMPARE(ids, (QStringList {"b", "a"}));
    // The kept entries still follow writes.
    QVERIFY(db->document("c/a").update({{"n", 0}}));
    // Together with the update before and the removal after it, this covers the three ways a write
    // touches entries: moved, added, dropped. The order is then a with 0 and d with 5.
    QVERIFY(db->document("c/d").set({{"n", 5}}));
    QVERIFY(db->document("c/b").remove());
    ids.clear();
    auto reordered = db->collection("c").orderBy("n").limit(5).get();
    QVERIFY(reordered);
    for (const DocumentSnapshot &doc : reordered->documents())
        ids << doc.id();
    QCOMPARE(ids, (QStringList {"a", "d"}));
    // The document without n is still in the collection, next to a and d, though the ordered query
    // leaves it out.
    QCOMPARE(db->collection("c").get()->size(), 3);
}

void TestDocdbSqlite::otherProcessWriteReachesListeners()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("shared.sqlite");
    auto db = openFile(file);
    QVERIFY(db);
    QStringList seen;
    int calls = 0;
    QObject context;
    auto registration = db->collectionGroup("Order").addSnapshotListener(
        &context, [&](const QuerySnapshot &snapshot, const Error &) {
            ++calls;
            for (const DocumentChange &change : snapshot.documentChanges())
                seen << change.document.path();
        });
    // Waits for the first, empty result before the child starts. What arrives afterwards is then a
    // change noticed by the running listener and not part of its first read.
    QTRY_COMPARE(calls, 1);

    QProcess child;
    // The child is this same executable. The arguments lead runDocdbSqlite to writeOne, so the
    // write comes from a separate process with its own connection.
    child.start(QCoreApplication::applicationFilePath(),
        testmain::childArguments({"--write-one", file, "ORDER/t1/Order/o1"}));
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitCode(), 0);
    // How soon it arrives is measured in bench/; here only that it arrives, once.
    QTRY_COMPARE(seen, QStringList({"ORDER/t1/Order/o1"}));
    registration.remove();
}

void TestDocdbSqlite::killedWriterLeavesWholeBatches()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("crash.sqlite");
    {
        auto db = openFile(file);
        // The counter must exist with 0 before the child adds to it, so that its final value
        // equals the number of batches.
        QVERIFY(db && db->document("crash/counter").set({{"n", 0}}));
    }
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), testmain::childArguments({"--stream", file}));
    QVERIFY(child.waitForStarted());
    int lastPrinted = -1;
    QElapsedTimer timer;
    timer.start();
    // Waits until batch 40 has been reported, for 20 seconds at most, so that the kill hits a
    // writer with a good deal already committed. The check after the loop tells the two ways out
    // apart.
    while (lastPrinted < 40 && timer.elapsed() < 20000) {
        child.waitForReadyRead(1000);
        const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
        for (const QByteArray &line : lines) {
            if (!line.trimmed().isEmpty()) lastPrinted = line.trimmed().toInt();
        }
    }
    QVERIFY(lastPrinted >= 40);
    child.kill(); // SIGKILL while it keeps committing
    QVERIFY(child.waitForFinished(5000));

    // The first connection after the kill: SQLite has to recover the log the child left behind
    // before it can answer. A sound file gives the single row "ok".
    QCOMPARE(rawPragma(file, "PRAGMA integrity_check"), QStringLiteral("ok"));
    auto db = openFile(file);
    QVERIFY(db);
    auto items = db->collectionGroup("items").get();
    QVERIFY(items);
    // Counts the items of each batch number. A batch that reached the file must have its ten, and
    // a batch cut short would show here with fewer.
    QHash<int, int> perBatch;
    for (const DocumentSnapshot &doc : items->documents())
        ++perBatch[doc.get("batch").toInt()];
    for (auto it = perBatch.cbegin(); it != perBatch.cend(); ++it)
        QVERIFY2(it.value() == 10,
            qPrintable(QStringLiteral("batch %1 has %2 items").arg(it.key()).arg(it.value())));
    // The child may have committed a batch and been killed before printing it, so the number is
    // bounded from below rather than fixed. Numbers start at 0: a last printed 40 means at least
    // 41 batches.
    const int batches = int(perBatch.size());
    QVERIFY(batches > lastPrinted); // every reported commit is there
    // Batches are committed in turn, so the numbers must run without a gap; a missing one would be
    // a lost commit with later ones kept.
    for (int n = 0; n < batches; ++n)
        QVERIFY(perBatch.contains(n));
    QCOMPARE(db->document("crash/counter").get()->get("n"), QJsonValue(batches));
}

void TestDocdbSqlite::newFilesAreTheUsersAlone()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("new.sqlite"));
    {
        auto db = Database::openSqlite(file);
        QVERIFY(db);
        QVERIFY((*db)->document("c/d").set({{"a", 1}}));
    }
    struct stat info { };
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
    // The mask removes the file type from the mode and leaves the permissions. 0600 gives the
    // owner reading and writing, and the group and others nothing.
    QCOMPARE(int(info.st_mode & 0777), 0600);

    // The default data folder is made for the user alone too.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    // Asking for the path also makes its folder, since the stat below finds it. The variable is
    // needed for this call alone and is taken back right after.
    const QString path = Database::defaultFilePath();
    qunsetenv("XDG_DATA_HOME");
    QVERIFY(path.startsWith(dir.path()));
    QCOMPARE(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), 0700);
}

void TestDocdbSqlite::idleLogIsCopiedBackAndEmptied()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("log.sqlite"));
    auto db = openFile(file);
    QVERIFY(db);
    const QString filler(600, QLatin1Char('x'));
    // The second round proves that the log grows and is emptied again after it was emptied once.
    // Its values differ by one, so old data cannot pass for new.
    for (int round = 0; round < 2; ++round) {
        // A save large enough to leave hundreds of pages in the log.
        WriteBatch batch = db->batch();
        // 3000 texts of 600 characters come to about 1.8 million bytes, enough for the log to pass
        // the mebibyte checked below.
        for (int i = 0; i < 3000; ++i)
            batch.set(db->document(QStringLiteral("c/d%1").arg(i)), {{"n", i + round}, {"text", filler}});
        QVERIFY(batch.commit());
        QVERIFY(QFileInfo(file + QStringLiteral("-wal")).size() > 1024 * 1024);
        // When the program is idle the log goes back into the file and is emptied.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(file + QStringLiteral("-wal")).size(), 0, 10000);
        // With the log at zero length this value has to come from the database file. The last
        // document is 2999, so the rounds give 2999 and 3000.
        const auto read = db->document(QStringLiteral("c/d2999")).get();
        QVERIFY(read);
        QCOMPARE(read->get("n"), QJsonValue(2999 + round));
    }
    // The copy lives on in the file itself.
    db.reset();
    auto reopened = openFile(file);
    QVERIFY(reopened);
    QCOMPARE(reopened->collection(QStringLiteral("c")).get()->size(), 3000);
}

void TestDocdbSqlite::readOnlyFileIsRefusedAtOpen()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ro.sqlite"));
    // The temporary Result is gone at the end of the line, so this creates the file with its
    // tables and closes it before the permissions change.
    QVERIFY(Database::openSqlite(file));
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // QTemporaryDir makes its folder for the owner alone. The child may run as another user and
    // has to get through the folder to the file, or the open would fail for a different reason
    // than the one tested.
    QVERIFY(QFile::setPermissions(dir.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    // Root may write any file, so the open runs as an unprivileged user in a child process then.
    int pipeEnds[2];
    // The pipe carries the child's error code and message back, as an exit status has no room for
    // a text.
    QCOMPARE(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        // The group is given up first, because after setuid the process no longer has the right to
        // change it. If either call fails the child leaves with 2, and the status check in the
        // parent fails. _exit also keeps the child from running the test program's own exit work.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        auto db = Database::openSqlite(file);
        const QByteArray report = db
            ? QByteArray("opened")
            : QByteArray::number(int(db.error().code)) + ' ' + db.error().message.toUtf8();
        (void)!::write(pipeEnds[1], report.constData(), size_t(report.size()));
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    QByteArray report;
    char buffer[512];
    ssize_t n;
    // read gives 0 once no write end is open any more. That is why the parent closes its own end
    // before this loop: with it still open the loop would wait for ever, even after the child is
    // gone.
    while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, n);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    QCOMPARE(WEXITSTATUS(status), 0);
    // The space after the number keeps a code from matching a longer one that starts with the same
    // digits.
    QVERIFY2(
        report.startsWith(QByteArray::number(int(ErrorCode::PermissionDenied)) + ' '), report.constData());
    QVERIFY2(report.contains("not writable"), report.constData());
}

void TestDocdbSqlite::errorCodes_data()
{
    QTest::addColumn<int>("sqliteCode");
    // The system's error number decides between cases SQLite reports alike: SQLITE_IOERR_WRITE
    // means a full disk with ENOSPC and missing permission with EROFS, and SQLITE_CANTOPEN differs
    // in the same way between EACCES and ENOENT.
    QTest::addColumn<int>("systemErrno");
    QTest::addColumn<ErrorCode>("code");
    // Empty where the code has no wording of its own for the problem.
    QTest::addColumn<QString>("problem");
    QTest::newRow("full") << SQLITE_FULL << 0 << ErrorCode::ResourceExhausted << "the disk is full";
    QTest::newRow("write error on a full disk")
        << SQLITE_IOERR_WRITE << ENOSPC << ErrorCode::ResourceExhausted << "the disk is full";
    QTest::newRow("shared memory on a full disk")
        << SQLITE_IOERR_SHMSIZE << ENOSPC << ErrorCode::ResourceExhausted << "the disk is full";
    QTest::newRow("read-only file") << SQLITE_READONLY << 0 << ErrorCode::PermissionDenied
                                    << "the database file is not writable";
    QTest::newRow("cannot open, no permission")
        << SQLITE_CANTOPEN << EACCES << ErrorCode::PermissionDenied << "the database file is not writable";
    QTest::newRow("read-only file system")
        << SQLITE_IOERR_WRITE << EROFS << ErrorCode::PermissionDenied << "the database file is not writable";
    QTest::newRow("cannot open, no folder") << SQLITE_CANTOPEN << ENOENT << ErrorCode::Unavailable << "";
    QTest::newRow("busy") << SQLITE_BUSY << 0 << ErrorCode::Unavailable << "";
    QTest::newRow("other I/O error") << SQLITE_IOERR_READ << EIO << ErrorCode::Unavailable << "";
    QTest::newRow("damaged") << SQLITE_CORRUPT << 0 << ErrorCode::DataLoss
                             << "the file is damaged or is not a database";
    // The two constraint codes are extended codes with the same primary code, SQLITE_CONSTRAINT.
    // Looking at the primary code alone would merge AlreadyExists with Internal.
    QTest::newRow("unique key") << SQLITE_CONSTRAINT_UNIQUE << 0 << ErrorCode::AlreadyExists << "";
    QTest::newRow("other constraint") << SQLITE_CONSTRAINT_CHECK << 0 << ErrorCode::Internal << "";
}

void TestDocdbSqlite::errorCodes()
{
    QFETCH(int, sqliteCode);
    QFETCH(int, systemErrno);
    QFETCH(ErrorCode, code);
    QFETCH(QString, problem);
    QCOMPARE(sqlerrors::sqliteCode(sqliteCode, systemErrno), code);
    QCOMPARE(sqlerrors::sqliteProblem(sqliteCode, systemErrno), problem);
}

void TestDocdbSqlite::appliedIndexesFollowTheDeclaration()
{
    auto db = testing::freshDatabase();
    auto *backend = static_cast<SqliteBackend *>(db->backend());
    WriteBatch batch = db->batch();
    // 600 documents, of which 142 have team 1 and an s other than 0 and 1. The test compares later
    // counts with the first one, taken by a scan, so each plan must find the same documents.
    for (int i = 0; i < 600; ++i)
        batch.set(
            db->document(QStringLiteral("o/%1/Items/i").arg(i)), {{"team", i % 3}, {"s", i % 7}, {"k", i}});
    QVERIFY(batch.commit());
    const auto items = [&] {
        return db->collectionGroup("Items").whereEqualTo("team", 1).whereNotIn("s", {0, 1});
    };

    testing::setQueryPlanCheck(true);
    const auto count = items().get()->size();
    // Taking the list also empties it, so each of these checks covers the queries since the one
    // before it.
    QCOMPARE(testing::takeFullScans().size(), 1);
    QCOMPARE(backend->lastPlan(), QStringLiteral("scan"));

    QVERIFY(db->ensureIndex("Items", "k")); // made outside the declaration: stays
    QVERIFY(db->applyIndexes({{"Items", {"team", "s"}}}));
    QCOMPARE(items().get()->size(), count);
    QCOMPARE(backend->lastPlan(), QStringLiteral("index:team+s"));
    QVERIFY(testing::takeFullScans().isEmpty());

    // A later declaration without it drops it; results stay the same.
    QVERIFY(db->applyIndexes({{"Items", {"s"}}}));
    QCOMPARE(items().get()->size(), count);
    QCOMPARE(backend->lastPlan(), QStringLiteral("index:s"));
    QVERIFY(db->collectionGroup("Items").whereGreaterThan("k", 590).get());
    QCOMPARE(backend->lastPlan(), QStringLiteral("index:k"));
    // An empty declaration drops s as well. The index on k remains but does not help this query,
    // so the documents are read again and one full scan is recorded.
    QVERIFY(db->applyIndexes({}));
    QCOMPARE(items().get()->size(), count);
    QCOMPARE(backend->lastPlan(), QStringLiteral("scan"));
    QCOMPARE(testing::takeFullScans().size(), 1);
    testing::setQueryPlanCheck(false);

    // Both are refused before they can do harm to the stored declaration: an index has at most two
    // fields here, and a collection id cannot hold a slash.
    QCOMPARE(db->applyIndexes({{"Items", {"a", "b", "c"}}}).error().code, ErrorCode::InvalidArgument);
    QCOMPARE(db->applyIndexes({{"It/ems", {"a"}}}).error().code, ErrorCode::InvalidArgument);
}

void TestDocdbSqlite::arrayFiltersUseElementEntries_data()
{
    QTest::addColumn<bool>("declaredFirst");
    QTest::addColumn<bool>("group");
    QTest::newRow("declared before the writes, a collection") << true << false;
    QTest::newRow("declared before the writes, the group") << true << true;
    QTest::newRow("declared over stored documents, a collection") << false << false;
    QTest::newRow("declared over stored documents, the group") << false << true;
}

// array-contains and array-contains-any are answered from one entry per element of the arrays in
// an indexed field; the results stay the reference's through writes that change the arrays.
void TestDocdbSqlite::arrayFiltersUseElementEntries()
{
    QFETCH(bool, declaredFirst);
    QFETCH(bool, group);
    auto db = testing::freshDatabase();
    auto declare = [&] {
        // Called either before the writes, where each write makes its entries, or after them,
        // where the entries are built from the stored documents. The checks are the same for both.
        QVERIFY(db->applyIndexes({{"Shipping", {"bindLineItems"}, true}, {"Shipping", {"team", "tags"}}}));
    };
    if (declaredFirst) declare();
    // Ten values, picked by a number modulo ten in arrayOf. The pairs that could be mixed up are
    // there on purpose: 1 beside 1.5 and true, "li1" beside an array and a map that contain it.
    const QList<QJsonValue> elements {"li1", "li2", "li3", 1, 1.5, true, false, QJsonValue(QJsonValue::Null),
        QJsonArray {"li1"}, QJsonObject {{"id", "li1"}}};
    QList<randomdata::Document> docs;
    // Arrays of none to three elements. For n = 11 the picks are 77, 80 and 83 modulo 10, so null,
    // "li1" and 1; as 11 divides n, the first is appended again and null stands there twice. For n
    // = 13 the value is the bare text "li1", which array filters must not match.
    auto arrayOf = [&](int n) {
        QJsonArray array;
        for (int k = 0; k < n % 4; ++k)
            array.append(elements.at((n * 7 + k * 3) % elements.size()));
        if (n % 11 == 0) array.append(array.isEmpty() ? QJsonValue("li2") : array.at(0)); // repeated
        return n % 13 == 0 ? QJsonValue("li1") : QJsonValue(array); // not every value is an array
    };
    WriteBatch batch = db->batch();
    for (int n = 0; n < 1200; ++n) {
        const QString path
            = QStringLiteral("SHIPPING/t%1/Shipping/s%2").arg(n % 2).arg(n, 4, 10, QLatin1Char('0'));
        const QJsonObject data {{"bindLineItems", arrayOf(n)}, {"team", QStringLiteral("t%1").arg(n % 2)},
            {"tags", arrayOf(n + 1)}};
        docs.append({path, data});
        batch.set(db->document(path), data);
    }
    QVERIFY(batch.commit());
    if (!declaredFirst) declare();

    auto field = [](const char *f) { return *FieldPath::fromDotted(QString::fromLatin1(f)); };
    // Run once after the first writes and again after the changes. A QVERIFY in here returns from
    // the lambda only, so after a failure the test goes on with the next statement, with the
    // failure recorded.
    const auto check = [&](const QString &stage) {
        struct Case {
            Filter filter;
            QString plan;
        };
        const QList<Case> cases {
            {{field("bindLineItems"), FilterOp::ArrayContains, "li1"}, "index:bindLineItems"},
            {{field("bindLineItems"), FilterOp::ArrayContains, 1.0}, "index:bindLineItems"},
            {{field("bindLineItems"), FilterOp::ArrayContains, QJsonValue(QJsonValue::Null)},
                "index:bindLineItems"},
            {{field("bindLineItems"), FilterOp::ArrayContains, false}, "index:bindLineItems"},
            {{field("bindLineItems"), FilterOp::ArrayContainsAny, QJsonArray {"li1", "li3", 1.5, true}},
                "index:bindLineItems"},
            // Candidates of one type: a document holding two of them still comes once.
            {{field("bindLineItems"), FilterOp::ArrayContainsAny, QJsonArray {"li1", "li2", "li3"}},
                "index:bindLineItems"},
            // Arrays and maps as elements are not in the entries: the documents are read.
            {{field("bindLineItems"), FilterOp::ArrayContains, QJsonArray {"li1"}}, "scan"},
            {{field("bindLineItems"), FilterOp::ArrayContainsAny,
                 QJsonArray {"li2", QJsonObject {{"id", "li1"}}}},
                "scan"},
        };
        for (const Case &c : cases) {
            // The second pass moves the filter to tags behind an equality on team, so the
            // two-field index must answer it. In the single collection of t1 that equality
            // excludes nothing; in the group it drops half of the documents.
            for (bool withTeam : {false, true}) {
                QuerySpec spec;
                if (group)
                    spec.collectionGroup = "Shipping";
                else
                    spec.collectionPath = "SHIPPING/t1/Shipping";
                spec.filters = {c.filter};
                QString plan = c.plan;
                if (withTeam) {
                    // On the last of two fields, after an equality on the first.
                    spec.filters = {{field("team"), FilterOp::Equal, "t1"}, c.filter};
                    spec.filters[1].field = field("tags");
                    // A filter the entries cannot answer stays a scan with the pair as well, so
                    // the plan is exchanged just for the others.
                    if (plan != u"scan") plan = QStringLiteral("index:team+tags");
                }
                auto result = db->backend()->runQuery(spec);
                QVERIFY(result);
                QStringList expected;
                for (const auto &doc : runQueryInMemory(spec, docs))
                    expected << doc.first;
                const QString what = stage + u' ' + QString::number(int(c.filter.op)) + u' '
                    + QString::fromUtf8(
                        QJsonDocument(QJsonArray {c.filter.value}).toJson(QJsonDocument::Compact));
                QVERIFY2(
                    sqliteOf(*db)->lastPlan() == plan, qPrintable(what + ": " + sqliteOf(*db)->lastPlan()));
                QVERIFY2(paths(*result) == expected, qPrintable(what));
                // Makes sure that the filters on bindLineItems find something. For the scans and
                // the tags variants an empty result is accepted.
                if (c.plan != u"scan" && !withTeam) QVERIFY2(!expected.isEmpty(), qPrintable(what));
            }
        }
    };
    check(QStringLiteral("written"));

    // Elements added, taken out, arrays replaced by scalars and back, documents removed.
    batch = db->batch();
    // Goes through every third document: positions 0, 9, 18 get elements added, 3, 12, 21 get some
    // removed, and 6, 15, 24 are deleted. Batch and reference list must be changed alike.
    for (qsizetype i = 0; i < docs.size(); i += 3) {
        auto &[path, data] = docs[i];
        if (i % 9 == 0) {
            // Repeats by hand what the union does, for the reference: elements not there yet are
            // appended, and a value that is no array is replaced. Document 117 held the text
            // "li1", as 117 is a multiple of 13, and becomes the array of "li1" and 1.
            batch.update(db->document(path), {{"bindLineItems", FieldValue::arrayUnion({"li1", 1})}});
            QJsonArray now = data.value("bindLineItems").isArray() ? data.value("bindLineItems").toArray()
                                                                   : QJsonArray();
            if (!data.value("bindLineItems").isArray()) now = QJsonArray();
            for (const QJsonValue &v : QJsonArray {"li1", 1})
                if (!now.contains(v)) now.append(v);
            data.insert("bindLineItems", now);
        } else if (i % 9 == 3) {
            // The removal takes out each occurrence, also the repeated ones, and turns a value
            // that is no array into an empty array: document 39, a bare "li1" before, ends up with
            // none. Setting tags to a text must drop its entries in the pair's index.
            batch.update(db->document(path),
                {{"bindLineItems", FieldValue::arrayRemove({"li1", "li2", 1})}, {"tags", "li3"}});
            if (data.value("bindLineItems").isArray()) {
                QJsonArray kept;
                for (const QJsonValue &v : data.value("bindLineItems").toArray())
                    if (v != QJsonValue("li1") && v != QJsonValue("li2") && v != QJsonValue(1))
                        kept.append(v);
                data.insert("bindLineItems", kept);
            } else {
                data.insert("bindLineItems", QJsonArray());
            }
            data.insert("tags", "li3");
        } else {
            batch.remove(db->document(path));
        }
    }
    QVERIFY(batch.commit());
    QList<randomdata::Document> kept;
    for (qsizetype i = 0; i < docs.size(); ++i) {
        // Leaves out exactly the positions deleted above, those that give 6 when divided by 9.
        if (i % 3 != 0 || i % 9 == 0 || i % 9 == 3) kept.append(docs.at(i));
    }
    docs = kept;
    check(QStringLiteral("changed"));
}

void TestDocdbSqlite::olderFilesGainElementEntries_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("second layout, without element entries") << 2;
    QTest::newRow("third layout, names in every entry") << 3;
}

// A file of an earlier layout, with the entries holding the collection and index names, gets the
// current one when opened; one made before element entries existed gets them too.
void TestDocdbSqlite::olderFilesGainElementEntries()
{
    QFETCH(int, version);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("v2.sqlite"));
    {
        auto db = openFile(file);
        QVERIFY(db);
        QVERIFY(db->applyIndexes({{"Shipping", {"bindLineItems"}, true}}));
        WriteBatch batch = db->batch();
        // Each document holds its own number and the next, so 600 documents make 1200 element
        // entries and "li7" is found in s6 and s7.
        for (int n = 0; n < 600; ++n)
            batch.set(db->document(QStringLiteral("SHIPPING/t/Shipping/s%1").arg(n)),
                {{"bindLineItems",
                    QJsonArray {QStringLiteral("li%1").arg(n), QStringLiteral("li%1").arg(n + 1)}}});
        QVERIFY(batch.commit());
    }
    // As a former version left it.
    const QString elements
        = version < 3 ? QStringLiteral(" WHERE n.fields NOT LIKE '%' || char(31)") : QString();
    // Turns the file back into the earlier layout, one statement at a time. The copy needs
    // entry_indexes to translate its numbers into names, so it comes before the drops. Index names
    // ending in character 31 are those of the element entries; for layout 2 they are left out.
    for (const QString &statement :
        {QStringLiteral("CREATE TABLE old_entries (collection_id TEXT NOT NULL, fields TEXT NOT NULL,"
                        " rank INTEGER NOT NULL, value BLOB NOT NULL, rank2 INTEGER NOT NULL,"
                        " value2 BLOB NOT NULL, doc INTEGER NOT NULL, PRIMARY KEY (collection_id, fields,"
                        " rank, value, rank2, value2, doc)) WITHOUT ROWID"),
            QStringLiteral(
                "INSERT INTO old_entries SELECT n.collection_id, n.fields, e.rank, e.value, e.rank2,"
                " e.value2, e.doc FROM field_entries AS e JOIN entry_indexes AS n ON n.ix = e.ix")
                + elements,
            QStringLiteral("DROP TABLE field_entries"),
            QStringLiteral("DROP TRIGGER entry_indexes_of_declared"),
            QStringLiteral("DROP TRIGGER entry_indexes_of_building"),
            QStringLiteral("DROP TABLE entry_indexes"),
            QStringLiteral("ALTER TABLE old_entries RENAME TO field_entries")}) {
        // None of these statements has a result row, so the empty text is what rawPragma gives for
        // them.
        QCOMPARE(rawPragma(file, statement.toUtf8().constData()), QString());
    }
    // Layout 2 had no change log, so the open has to create that table too. For layout 3 it stays
    // as it was.
    if (version < 3) QCOMPARE(rawPragma(file, "DROP TABLE change_log"), QString());
    rawPragma(file, QStringLiteral("PRAGMA user_version = %1").arg(version).toUtf8().constData());
    // Confirms the starting point before the upgrade: no element entries in layout 2, and two for
    // each of the 600 documents in layout 3.
    QCOMPARE(rawPragma(file, "SELECT count(*) FROM field_entries WHERE fields LIKE '%' || char(31)"),
        version < 3 ? "0" : "1200");

    auto db = openFile(file);
    QVERIFY(db);
    QCOMPARE(rawPragma(file, "PRAGMA user_version"), QStringLiteral("4"));
    auto found = db->collection("SHIPPING/t/Shipping")
                     .whereArrayContainsAny("bindLineItems", {"li7", "li300"})
                     .get();
    QVERIFY(found);
    QCOMPARE(sqliteOf(*db)->lastPlan(), QStringLiteral("index:bindLineItems"));
    QStringList ids;
    for (const DocumentSnapshot &doc : found->documents())
        ids << doc.id();
    // Documents 6 and 7 hold "li7", 299 and 300 hold "li300". The ids are compared as text, so
    // "s299" comes before "s6".
    QCOMPARE(ids, (QStringList {"s299", "s300", "s6", "s7"}));
}

// Another copy's commit reaches this one as the paths it wrote (read from the file's change log),
// not as "anything may have changed", which would make every listener run its query again.
void TestDocdbSqlite::otherCopysCommitsArriveAsTheirPaths()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("two.sqlite"));
    auto mine = openFile(file);
    auto other = openFile(file);
    QVERIFY(mine && other);
    QSignalSpy changed(mine->backend(), &Backend::changed);
    // Two documents in one commit, then one of them again in a commit of its own. The paths must
    // arrive in that order, with c/a named twice.
    QVERIFY(other->batch()
                .set(other->document("c/a"), {{"n", 1}})
                .set(other->document("c/b"), {{"n", 2}})
                .commit());
    QVERIFY(other->document("c/a").update({{"n", 3}}));
    // The sentinel: a commit of this copy, written after the others.
    QVERIFY(other->document("c/sentinel").set({{"n", 0}}));
    // Changes are reported in the order of the commits, so once the sentinel has arrived the
    // earlier ones have too. How many signals they came in is left open, which is why the paths
    // are joined below.
    QTRY_VERIFY(!changed.isEmpty() && changed.last().at(0).toStringList().contains("c/sentinel"));
    QStringList seen;
    for (const QList<QVariant> &call : std::as_const(changed)) {
        const QStringList paths = call.at(0).toStringList();
        QVERIFY2(!paths.isEmpty(), "an outside change was reported as anything");
        seen += paths;
    }
    QCOMPARE(seen, (QStringList {"c/a", "c/b", "c/a", "c/sentinel"}));

    // A commit of this copy reports other copies' commits it had not seen yet, then its own.
    changed.clear();
    QVERIFY(other->document("c/b").update({{"n", 4}}));
    QVERIFY(mine->document("c/mine").set({{"n", 5}}));
    // The event loop has not turned since the other copy's write, so both signals were sent during
    // this copy's own commit: first what it had missed, then its own paths.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(0).at(0).toStringList(), QStringList {"c/b"});
    QCOMPARE(changed.at(1).at(0).toStringList(), QStringList {"c/mine"});
    // Its own commit is not reported again as another's.
    QVERIFY(other->document("c/sentinel").update({{"n", 6}}));
    QTRY_COMPARE(changed.size(), 3);
    QCOMPARE(changed.at(2).at(0).toStringList(), QStringList {"c/sentinel"});
}

// Listeners of one copy follow another copy's adds, changes and removals exactly, each change
// with its indexes, as they follow their own copy's.
void TestDocdbSqlite::otherCopysListenersGetExactChanges()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("two.sqlite"));
    auto mine = openFile(file);
    auto other = openFile(file);
    QVERIFY(mine && other);
    for (int n = 0; n < 5; ++n)
        QVERIFY(other->document(QStringLiteral("c/d%1").arg(n)).set({{"n", n * 10}, {"open", true}}));

    // Rebuilds the result from the changes alone. rows is what a view following the listener would
    // show, log what happened to which document, and failed marks an index that did not fit or an
    // error call.
    struct Follower {
        QStringList rows;
        QStringList log;
        bool failed = false;
    };
    const auto follow = [](Follower &f) {
        return [&f](const QuerySnapshot &snapshot, const Error &error) {
            if (error.code != ErrorCode::Ok) f.failed = true;
            for (const DocumentChange &change : snapshot.documentChanges()) {
                // Indexed by the numeric value of the change type, so the texts must stay in the
                // order of that enumeration.
                static const char *types[] = {"added", "modified", "removed"};
                f.log << QStringLiteral("%1 %2").arg(
                    QLatin1String(types[int(change.type)]), change.document.id());
                // Each index must hold where the change says, with the earlier ones applied.
                if (change.type != DocumentChange::Type::Added) {
                    if (change.oldIndex < 0 || change.oldIndex >= f.rows.size()
                        || f.rows.at(change.oldIndex) != change.document.id()) {
                        f.failed = true;
                        return;
                    }
                    f.rows.removeAt(change.oldIndex);
                }
                // A modified document passes through both blocks: it is taken out at its old index
                // and put in at its new one, which counts positions with the document already
                // gone. An index equal to the size appends.
                if (change.type != DocumentChange::Type::Removed) {
                    if (change.newIndex < 0 || change.newIndex > f.rows.size()) {
                        f.failed = true;
                        return;
                    }
                    f.rows.insert(change.newIndex, change.document.id());
                }
            }
        };
    };
    Follower ordered, unlimited;
    QObject context;
    // The limited listener starts with d0 to d3; d4 with n = 40 lies just outside and can move up
    // when one of them leaves.
    const Query openByN = mine->collection("c").whereEqualTo("open", true).orderBy("n");
    auto first = openByN.limit(4).addSnapshotListener(&context, follow(ordered));
    auto second = openByN.addSnapshotListener(&context, follow(unlimited));
    QTRY_COMPARE(unlimited.rows.size(), 5);
    QTRY_COMPARE(ordered.rows.size(), 4);
    ordered.log.clear();
    unlimited.log.clear();

    QVERIFY(other->document("c/d2").update({{"n", 45}})); // moves to the end
    QVERIFY(other->batch()
                .update(other->document("c/d0"), {{"open", false}}) // leaves
                .set(other->document("c/d9"), {{"n", 5}, {"open", true}}) // comes in second
                .commit());
    QVERIFY(other->document("c/d4").remove());
    QVERIFY(other->document("c/sentinel").set({{"n", 99}, {"open", true}}));
    QTRY_VERIFY(unlimited.rows.contains("sentinel"));
    QVERIFY(!ordered.failed && !unlimited.failed);
    // By n the open documents are d9 with 5, d1 with 10, d3 with 30, d2 with 45 and the sentinel
    // with 99; the limited listener must show the first four of these.
    QCOMPARE(unlimited.rows, (QStringList {"d9", "d1", "d3", "d2", "sentinel"}));
    QCOMPARE(ordered.rows, (QStringList {"d9", "d1", "d3", "d2"}));
    // Whether this copy looked after each commit or once after all, each document changed once.
    unlimited.log.sort();
    QCOMPARE(unlimited.log,
        (QStringList {"added d9", "added sentinel", "modified d2", "removed d0", "removed d4"}));
}

// A copy that did not look at the file while another made more commits than the log keeps reads
// every query again, and still ends with what the file holds.
void TestDocdbSqlite::copyFarBehindReadsEverythingAgain()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("two.sqlite"));
    auto mine = openFile(file);
    auto other = openFile(file);
    QVERIFY(mine && other);
    QStringList rows;
    int calls = 0;
    QObject context;
    auto registration = mine->collection("c").addSnapshotListener(
        &context, [&](const QuerySnapshot &snapshot, const Error &) {
            ++calls;
            rows.clear();
            for (const DocumentSnapshot &doc : snapshot.documents())
                rows << doc.id();
        });
    QTRY_COMPARE(calls, 1);
    QSignalSpy changed(mine->backend(), &Backend::changed);
    // No event loop turn in between: this copy does not look until they are all done.
    for (int n = 0; n < 1100; ++n)
        QVERIFY(other->document(QStringLiteral("c/d%1").arg(n % 7)).set({{"n", n}}));
    QVERIFY(other->document("c/last").set({{"n", 0}}));
    QTRY_COMPARE(rows.size(), 8);
    // An empty list of paths is the signal for "anything may have changed". It must have been
    // sent, since the log no longer names all the paths.
    QVERIFY(std::any_of(changed.cbegin(), changed.cend(),
        [](const QList<QVariant> &call) { return call.at(0).toStringList().isEmpty(); }));
    // The last number written to d0 is the highest multiple of seven below 1100. 1099 is 7 * 157,
    // so the remainder is 0 and the value 1099.
    QCOMPARE(mine->document("c/d0").get()->get("n"), QJsonValue(1099 - 1099 % 7));
}

void TestDocdbSqlite::searchReadsNoWholeTable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("nextPage");
    QTest::newRow("empty text") << "" << false;
    QTest::newRow("empty text, next page") << "" << true;
    QTest::newRow("one character") << "z" << false;
    QTest::newRow("two Chinese characters, next page") << u"斑马"_qs << true;
    QTest::newRow("two terms") << "zebra 7" << false;
}

// The search and the upkeep of its entries find their rows through an index, in a database that
// holds other collections too.
void TestDocdbSqlite::searchReadsNoWholeTable()
{
    QFETCH(QString, text);
    QFETCH(bool, nextPage);
    auto db = testing::freshDatabase();
    QVERIFY(db->applySearchIndexes({{"Product", {"name"}}}));
    WriteBatch batch = db->batch();
    // Each team has 100 products, and each product has an order stored beside it, so reading the
    // whole table would be noticeable. Every fiftieth product is named a zebra; in team t1 these
    // are p100 and p250.
    for (int i = 0; i < 300; ++i) {
        batch.set(db->document(QStringLiteral("STOCK/t%1/Product/p%2").arg(i % 3).arg(i)),
            {{"name", i % 50 ? QStringLiteral("handbag %1").arg(i) : u"zebra 斑马 7"_qs}});
        batch.set(db->document(QStringLiteral("ORDER/t%1/Order/o%2").arg(i % 3).arg(i)), {{"n", i}});
    }
    QVERIFY(batch.commit());

    testing::setQueryPlanCheck(true);
    const QString team = QStringLiteral("STOCK/t1/Product");
    auto page = db->search(team, text, 5);
    QVERIFY2(page, qPrintable(page.error().message));
    // A page that was the last one has no next cursor, so the second search depends on there being
    // one.
    if (nextPage && page->next) QVERIFY(db->search(team, text, 5, page->next));
    // The four writes cover the upkeep of the search entries: a set over a stored document, an
    // update, a removal and a new document. p1, p4 and p7 were written under t1, as each number
    // leaves 1 when divided by three.
    QVERIFY(db->document(team + "/p1").set({{"name", u"zebra 斑马"_qs}}));
    QVERIFY(db->document(team + "/p4").update({{"name", "scarf"}}));
    QVERIFY(db->document(team + "/p7").remove());
    QVERIFY(db->document(team + "/new").set({{"name", "new"}}));
    const QList<testing::FullScan> scans = testing::takeFullScans();
    testing::setQueryPlanCheck(false);
    // Printed before the check, because the failed check alone would not say which statement read
    // the table.
    for (const testing::FullScan &scan : scans)
        qWarning().noquote() << scan.query << '\n' << scan.plan;
    QVERIFY(scans.isEmpty());
}

// The child roles are looked for before Qt Test sees the arguments, as it would reject options it
// does not know. The count includes the program's name: a flag, a file and a document path make
// four, a flag and a file three.
static int runDocdbSqlite(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == u"--write-one") return writeOne(args.at(2), args.at(3));
    if (args.size() == 3 && args.at(1) == u"--stream") return streamBatches(args.at(2));
    TestDocdbSqlite test;
    return QTest::qExec(&test, argc, argv);
}
VEMOR_TEST_OWN_MAIN(runDocdbSqlite)

void TestDocdbSqlite::listenersSurviveAnOutage()
{
    QTemporaryDir dir;
    auto inner = SqliteBackend::open(dir.filePath(QStringLiteral("flaky.sqlite")));
    QVERIFY(inner);
    // The Database takes ownership on the next line. The plain pointer is kept to switch the
    // outage on and off and is valid as long as db is.
    auto *flaky = new FlakyBackend(std::move(*inner));
    Database db {std::unique_ptr<Backend>(flaky)};

    QList<int> sizes;
    QList<ErrorCode> errors;
    QObject context;
    ListenerRegistration queryReg
        = db.collection(QStringLiteral("c"))
              .addSnapshotListener(&context, [&](const QuerySnapshot &snap, const Error &error) {
                  if (error.code != ErrorCode::Ok)
                      errors << error.code;
                  else
                      sizes << int(snap.documents().size());
              });
    QList<bool> docSeen;
    ListenerRegistration docReg
        = db.document(QStringLiteral("c/b"))
              .addSnapshotListener(&context, [&](const DocumentSnapshot &snap, const Error &error) {
                  if (error.code != ErrorCode::Ok)
                      errors << error.code;
                  else
                      docSeen << snap.exists();
              });
    QTRY_COMPARE(sizes, QList<int> {0});
    QTRY_COMPARE(docSeen, QList<bool> {false});

    flaky->down = true;
    // The write passes through the wrapper and is announced, but the reads the two listeners then
    // make fail. They must stay silent: no wrong result and no error call for an outage that may
    // pass.
    QVERIFY(db.document(QStringLiteral("c/b")).set({{"n", 1}}));
    testsupport::processPostedEvents(); // the listeners' turn for the write has come and gone
    QCOMPARE(sizes, QList<int> {0});
    QVERIFY(errors.isEmpty());

    // Back online: the reconnection reports that anything may have changed.
    flaky->down = false;
    // The empty list makes both listeners read again. The write made during the outage arrives
    // now, once for each listener.
    Q_EMIT flaky->changed({});
    QTRY_COMPARE(sizes, (QList<int> {0, 1}));
    QTRY_COMPARE(docSeen, (QList<bool> {false, true}));
    QVERIFY(errors.isEmpty());
}

void TestDocdbSqlite::chunkedCommitIsOneCommit()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("chunks.sqlite"));
    auto mine = openFile(file);
    auto other = openFile(file);
    QVERIFY(mine && other);
    QVERIFY(mine->document("c/first").set({{"n", 0}}));

    // A chunk that fails after others were applied leaves nothing of them, here or in another copy.
    int chunk = 0;
    // The function is called for one chunk after another. It has filled c/d1 and c/d2 when the
    // third call reports an error, and both documents must be gone afterwards, leaving c/first
    // alone.
    const Result<void> failed = mine->commitInChunks([&](WriteBatch &batch) -> Result<bool> {
        if (++chunk == 3) return Error {ErrorCode::InvalidArgument, QStringLiteral("bad row")};
        batch.set(mine->document(QStringLiteral("c/d%1").arg(chunk)), {{"n", chunk}});
        return true;
    });
    QCOMPARE(failed.error().code, ErrorCode::InvalidArgument);
    QCOMPARE(mine->collection("c").get()->size(), 1);
    QCOMPARE(other->collection("c").get()->size(), 1);

    // Reads made while filling see the chunks before; listeners hear the commit once it is whole.
    QSignalSpy changed(mine->backend(), &Backend::changed);
    chunk = 0;
    QList<int> seen;
    bool reportedEarly = false;
    // Returning true asks for another chunk, false ends the commit with the chunk just filled.
    // With three chunks of 100 the reads at their start see 1, 101 and 201 documents, that is,
    // c/first and the chunks already applied.
    const Result<void> written = mine->commitInChunks([&](WriteBatch &batch) -> Result<bool> {
        seen.append(int(mine->collection("c").get()->size()));
        reportedEarly = reportedEarly || !changed.isEmpty();
        for (int i = 0; i < 100; ++i)
            batch.set(mine->document(QStringLiteral("c/k%1-%2").arg(chunk).arg(i)), {{"n", i}});
        return ++chunk < 3;
    });
    QVERIFY(written);
    QVERIFY(!reportedEarly);
    QCOMPARE(seen, (QList<int> {1, 101, 201}));
    // The other copy sees the 300 new documents and c/first. This copy's listeners get one signal
    // that names the 300 paths of the three chunks.
    QCOMPARE(other->collection("c").get()->size(), 301);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).toStringList().size(), 300);
}

// A set is inserted before anything is read: over a stored document it must still count as an
// update (or as nothing when unchanged), and a refused batch must leave no new document behind.
void TestDocdbSqlite::setsOfNewAndStoredDocuments()
{
    QTemporaryDir dir;
    auto db = openFile(dir.filePath(QStringLiteral("sets.sqlite")));
    QVERIFY(db);
    QVERIFY(db->applyIndexes({{"c", {"n"}}}));
    QVERIFY(db->batch().set(db->document("c/a"), {{"n", 1}}).set(db->document("c/b"), {{"n", 2}}).commit());
    QSignalSpy changed(db->backend(), &Backend::changed);
    // Five writes, two reported: c/a keeps its data, and c/d is made and removed within the batch,
    // so neither has changed for an outside reader.
    QVERIFY(db->batch()
                .set(db->document("c/a"), {{"n", 1}}) // unchanged
                .set(db->document("c/b"), {{"n", 3}})
                .set(db->document("c/c"), {{"n", 3}})
                .set(db->document("c/d"), {{"n", 4}})
                .remove(db->document("c/d"))
                .commit());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.constFirst().constFirst().toStringList(), QStringList({"c/b", "c/c"}));
    // A failed query gives its message as the single entry, so the comparison fails and shows the
    // reason.
    const auto ids = [&](const Query &query) {
        const auto result = query.get();
        if (!result) return QStringList {result.error().message};
        QStringList out;
        for (const DocumentSnapshot &doc : result->documents())
            out << doc.id() + '=' + QString::number(doc.get("n").toInteger());
        return out;
    };
    QCOMPARE(ids(db->collection("c")), QStringList({"a=1", "b=3", "c=3"}));
    QCOMPARE(ids(db->collection("c").whereEqualTo("n", 3)), QStringList({"b=3", "c=3"}));
    // c/b had the value 2 before the batch. Finding nothing here shows that its old index entry
    // went along with the change.
    QCOMPARE(ids(db->collection("c").whereEqualTo("n", 2)), QStringList());

    // The text alone fills the size limit, so the braces and the field name take the document over
    // it. c/e comes earlier in the batch and is valid, and must still not remain.
    auto refused = db->batch()
                       .set(db->document("c/e"), {{"n", 5}})
                       .set(db->document("c/big"), {{"s", QString(docdb::MaxDocumentBytes, u'x')}})
                       .commit();
    QCOMPARE(refused ? ErrorCode::Ok : refused.error().code, ErrorCode::InvalidArgument);
    QCOMPARE(ids(db->collection("c")), QStringList({"a=1", "b=3", "c=3"}));
    // The same id can be written afterwards and is found through its index, so the refused batch
    // has left neither a document nor an entry in the way.
    QVERIFY(db->document("c/e").set({{"n", 5}}));
    QCOMPARE(ids(db->collection("c").whereEqualTo("n", 5)), QStringList({"e=5"}));
}

void TestDocdbSqlite::entriesOfAReusedRowid_data()
{
    // Writes of one batch: "-id" deletes c/id, "+id" makes it with the same indexed values.
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("the newest deleted, then one made: it gets the freed rowid")
        << QStringList {"-z", "+n"} << QStringList {"a", "n"};
    QTest::newRow("one made, then the newest deleted") << QStringList {"+n", "-z"} << QStringList {"a", "n"};
    QTest::newRow("the newest deleted and made again") << QStringList {"-z", "+z"} << QStringList {"a", "z"};
    QTest::newRow("two deleted, two made") << QStringList {"-a", "-z", "+m", "+n"} << QStringList {"m", "n"};
}

// Entries of a deleted document and of one made in the same commit may be equal in every column
// when the new one gets the deleted one's rowid: the new one's must stay.
void TestDocdbSqlite::entriesOfAReusedRowid()
{
    QFETCH(QStringList, writes);
    QFETCH(QStringList, found);
    QTemporaryDir dir;
    auto db = openFile(dir.filePath(QStringLiteral("reuse.sqlite")));
    QVERIFY(db);
    QVERIFY(db->applyIndexes({{"c", {"n"}}, {"c", {"tags"}, true}}));
    // All documents in this test share these values, so their entries differ in the rowid alone.
    // c/z is stored last and has the highest one, which SQLite gives out again after the newest
    // row is deleted.
    const QJsonObject values {{"n", 1}, {"tags", QJsonArray {"x"}}};
    QVERIFY(db->batch().set(db->document("c/a"), values).set(db->document("c/z"), values).commit());
    WriteBatch batch = db->batch();
    // The sign decides between removal and set, and the rest is the id: "-z" removes c/z. The
    // order of the list is the order within the batch.
    for (const QString &write : std::as_const(writes)) {
        const DocumentReference doc = db->document("c/" + write.mid(1));
        if (write.startsWith(u'-'))
            batch.remove(doc);
        else
            batch.set(doc, values);
    }
    QVERIFY(batch.commit());

    const auto ids = [&](const Query &query, const QString &plan) {
        auto result = query.get();
        QStringList out;
        if (!result) return QStringList {result.error().message};
        for (const DocumentSnapshot &doc : result->documents())
            out << doc.id();
        out.sort();
        // A plan other than the expected one is added to the ids, so a right answer from a scan
        // fails too and the message names the plan taken.
        if (sqliteOf(*db)->lastPlan() != plan) out << sqliteOf(*db)->lastPlan();
        return out;
    };
    QCOMPARE(ids(db->collectionGroup("c").whereEqualTo("n", 1), "index:n"), found);
    QCOMPARE(ids(db->collectionGroup("c").whereArrayContains("tags", "x"), "index:tags"), found);
}

void TestDocdbSqlite::anotherConnectionReadsEveryCommit_data()
{
    QTest::addColumn<int>("commits");
    QTest::addColumn<int>("documents");
    QTest::addColumn<int>("textLength");
    QTest::newRow("one small document a commit") << 30 << 1 << 100;
    QTest::newRow("commits of several log writes") << 6 << 400 << 600;
    QTest::newRow("commits past the page cache; the log starts over") << 3 << 20000 << 1500;
}

// The program's connections write their log in gathered pieces; a plain connection of SQLite's own
// must still read each commit whole the moment it is made.
void TestDocdbSqlite::anotherConnectionReadsEveryCommit()
{
    QFETCH(int, commits);
    QFETCH(int, documents);
    QFETCH(int, textLength);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("log.sqlite"));
    auto db = openFile(file);
    QVERIFY(db);
    sqlite3 *plain = nullptr;
    QCOMPARE(sqlite3_open_v2(file.toUtf8().constData(), &plain, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // Declared before the guard that finalizes the statement and therefore run after it, as guards
    // are destroyed in reverse order.
    const auto guard = qScopeGuard([plain] { sqlite3_close_v2(plain); });
    sqlite3_stmt *count = nullptr;
    // Prepared once and stepped again in each round. The sum of the text lengths is checked
    // besides the number of rows, so a row read with wrong content would be noticed.
    QCOMPARE(sqlite3_prepare_v2(plain,
                 "SELECT count(*), total(length(data)) FROM documents WHERE collection_id = 'c'", -1, &count,
                 nullptr),
        SQLITE_OK);
    const auto finalize = qScopeGuard([count] { sqlite3_finalize(count); });

    qint64 total = 0;
    qint64 bytes = 0;
    for (int round = 0; round < commits; ++round) {
        int next = 0;
        // Hands over at most 500 documents per chunk: 400 fit in one, 20000 take 40. next lives
        // outside the function and keeps the position from call to call, and the whole round still
        // becomes one commit.
        const Result<void> written = db->commitInChunks([&](WriteBatch &batch) -> Result<bool> {
            for (int i = 0; i < 500 && next < documents; ++i, ++next) {
                const QString text(textLength, QChar(u'a' + (round + next) % 26));
                batch.set(db->document(QStringLiteral("c/r%1-%2").arg(round).arg(next)), {{"text", text}});
            }
            return next < documents;
        });
        QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
        total += documents;
        // The 11 are the characters around the text: nine up to and including its opening quote,
        // two to close it. A round of 400 documents with 600 characters adds 400 * 611 = 244400.
        bytes += qint64(documents) * (textLength + 11); // {"text":"…"}
        QCOMPARE(sqlite3_step(count), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int64(count, 0), total);
        QCOMPARE(qint64(sqlite3_column_double(count, 1)), bytes);
        // Ends the read that the step began. A statement left open would keep its view of the
        // file, so the next round would not see the new commit, and it would keep the log from
        // starting over.
        sqlite3_reset(count);
    }
    char *message = nullptr;
    QString checked;
    // The callback joins the rows of the report. A sound file gives the single row "ok", and a
    // reported problem makes the text differ.
    sqlite3_exec(
        plain, "PRAGMA quick_check",
        [](void *out, int, char **values, char **) {
            *static_cast<QString *>(out) += QString::fromUtf8(values[0]);
            return 0;
        },
        &checked, &message);
    sqlite3_free(message);
    QCOMPARE(checked, QStringLiteral("ok"));
}

// What a test does between the moment a listener's first read is asked for and the moment its rows
// are handed over.
enum class WhileReading { Nothing, MatchAdded, MatchRemoved, MatchLeaves, MatchChanges, Anything };

void TestDocdbSqlite::firstSnapshotReadOnTheSide_data()
{
    QTest::addColumn<WhileReading>("meanwhile");
    QTest::addColumn<bool>("limited");
    QTest::addColumn<bool>("readFails");
    // Whether the first snapshot still carries the result of the listener's work. That work was
    // done on the rows as read, so it is expected just where the read succeeded and nothing
    // changed meanwhile.
    QTest::addColumn<bool>("prepared");
    QTest::newRow("nothing changes") << WhileReading::Nothing << false << false << true;
    QTest::newRow("a match added") << WhileReading::MatchAdded << false << false << false;
    QTest::newRow("a match removed") << WhileReading::MatchRemoved << false << false << false;
    QTest::newRow("a match leaves") << WhileReading::MatchLeaves << false << false << false;
    QTest::newRow("a match changes its order") << WhileReading::MatchChanges << false << false << false;
    QTest::newRow("anything may have changed") << WhileReading::Anything << false << false << false;
    QTest::newRow("a limited query, a match added") << WhileReading::MatchAdded << true << false << false;
    QTest::newRow("a limited query, nothing changes") << WhileReading::Nothing << true << false << true;
    QTest::newRow("the read fails") << WhileReading::Nothing << false << true << false;
}

// A listener's first result read on the side and handed over later holds what changed meanwhile: it
// equals a fresh read, all as added, once, and later changes come as usual.
void TestDocdbSqlite::firstSnapshotReadOnTheSide()
{
    QFETCH(WhileReading, meanwhile);
    QFETCH(bool, limited);
    QFETCH(bool, readFails);
    QFETCH(bool, prepared);
    QTemporaryDir dir;
    auto inner = SqliteBackend::open(dir.filePath(QStringLiteral("held.sqlite")));
    QVERIFY(inner);
    auto *held = new HeldReadBackend(std::move(*inner));
    held->failReads = readFails;
    Database db {std::unique_ptr<Backend>(held)};
    // Three documents match the query, a, b and c in the order of n; x has the other value of k
    // and must stay out of the results.
    for (const auto &[id, n] : QList<std::pair<QString, int>> {{"a", 1}, {"b", 2}, {"c", 3}, {"x", 4}})
        QVERIFY(db.document(QStringLiteral("c/") + id).set({{"k", id == u"x" ? "no" : "yes"}, {"n", n}}));
    Query query = db.collection(QStringLiteral("c")).whereEqualTo("k", "yes").orderBy("n");
    // The limit is above the number of matches, so the expected rows are the same, but the change
    // has to be merged into a limited query.
    if (limited) query = query.limit(10);

    Calls calls;
    QObject context;
    const ListenerRegistration registration = query.addSnapshotListener(
        &context, calls.callback(), [](const QList<DocumentSnapshot> &documents) -> std::shared_ptr<void> {
            return std::make_shared<qsizetype>(documents.size());
        });
    // From here on the rows a, b, c are read and held. Each change below happens after that and is
    // not in them.
    QTRY_COMPARE(held->heldReads(), 1);
    switch (meanwhile) {
    case WhileReading::Nothing:
        break;
    case WhileReading::MatchAdded:
        // With n = 0 the new document comes first, so it has to be sorted in and not just
        // appended. The change to n = 9 below moves a behind c in the same way.
        QVERIFY(db.document("c/d").set({{"k", "yes"}, {"n", 0}}));
        break;
    case WhileReading::MatchRemoved:
        QVERIFY(db.document("c/a").remove());
        break;
    case WhileReading::MatchLeaves:
        QVERIFY(db.document("c/b").update({{"k", "no"}}));
        break;
    case WhileReading::MatchChanges:
        QVERIFY(db.document("c/a").update({{"n", 9}}));
        break;
    case WhileReading::Anything:
        Q_EMIT held->changed({});
        break;
    }
    testsupport::processPostedEvents(); // the listeners' turn for the change has come and gone
    // The change must not produce a result of its own while the first read is still under way, or
    // the listener would get an incomplete or a second first snapshot.
    QVERIFY(calls.documents.isEmpty());
    held->release();
    QTRY_COMPARE(calls.documents.size(), 1);
    QCOMPARE(calls.documents.first(), texts(query.get()));
    QList<std::pair<DocumentChange::Type, qsizetype>> added;
    for (qsizetype i = 0; i < calls.documents.first().size(); ++i)
        added.append({DocumentChange::Type::Added, i});
    // The listener has seen nothing yet, so each row is reported as added, at the index it has in
    // the final list, and the change made meanwhile is not shown as modified or removed.
    QCOMPARE(calls.changes.first(), added);
    QCOMPARE(calls.prepared.first(), prepared);
    // Two more turns give a wrongly repeated result time to arrive.
    testsupport::processPostedEvents(2);
    QCOMPARE(calls.documents.size(), 1);

    QVERIFY(db.document("c/e").set({{"k", "yes"}, {"n", 5}}));
    QTRY_COMPARE(calls.documents.size(), 2);
    QCOMPARE(calls.documents.last(), texts(query.get()));
    // The work belongs to the first result alone; snapshots for later changes come without it.
    QVERIFY(!calls.prepared.last());
}

void TestDocdbSqlite::firstRowsWorkedWhileRead_data()
{
    // Chooses the query: 0 the collection by key, 1 a filter on n, 2 an order by n.
    QTest::addColumn<int>("shape");
    QTest::addColumn<bool>("runs");
    // Sorted by key once all are read: nothing to hand on before.
    QTest::newRow("a collection by key") << 0 << false;
    QTest::newRow("a filtered field, sorted by its entries") << 1 << true;
    QTest::newRow("ordered by a field") << 2 << true;
}

// A listener's work on runs of rows while the rest are read finds every one of them again in the
// result by its text's address, with its path and text; the result is the query's, in its order.
void TestDocdbSqlite::firstRowsWorkedWhileRead()
{
    QFETCH(int, shape);
    QFETCH(bool, runs);
    QTemporaryDir dir;
    auto db = openFile(dir.filePath(QStringLiteral("early.sqlite")));
    QVERIFY(db);
    WriteBatch batch = db->batch();
    // 7919 is a prime that does not divide 1000, so the products modulo 1000 give each id from
    // 0000 to 0999 once, in mixed order: n = 1 becomes d0919, n = 2 d0838. Order of writing and
    // key order therefore differ.
    for (int n = 0; n < 1000; ++n)
        batch.set(db->document(QStringLiteral("c/d%1").arg((n * 7919) % 1000, 4, 10, QLatin1Char('0'))),
            {{"n", n % 7}, {"text", QStringLiteral("row %1").arg(n)}});
    QVERIFY(batch.commit());
    const CollectionReference c = db->collection(QStringLiteral("c"));
    const Query query = shape == 0 ? Query(c) : (shape == 1 ? c.whereGreaterThan("n", 2) : c.orderBy("n"));

    using Rows = QList<std::pair<QString, QByteArray>>;
    // Atomic because the work below may run on another thread while this one waits in the QTRY
    // macro.
    std::atomic<int> elsewhere = 0;
    std::atomic<qsizetype> early = 0;
    std::atomic<qsizetype> foundAgain = 0;
    Calls calls;
    QObject context;
    const ListenerRegistration registration = query.addSnapshotListener(&context, calls.callback(),
        FirstSnapshotWork(
            [&](const QList<DocumentSnapshot> &rows) -> std::shared_ptr<void> {
                // The first function gets a run of rows and copies paths and texts. The byte
                // arrays share their data with the snapshots, so the run keeps the text's memory
                // in use, and its address cannot go to another text meanwhile.
                if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++elsewhere;
                auto run = std::make_shared<Rows>();
                for (const DocumentSnapshot &row : rows)
                    run->append({row.path(), row.json()});
                return run;
            },
            [&](const QList<DocumentSnapshot> &documents,
                const QList<std::shared_ptr<void>> &runs) -> std::shared_ptr<void> {
                // Keyed by the address of the text, not its content. A row is found again only if
                // the final document still uses the same memory as in the early run, which is what
                // lets a listener match its early work without comparing texts.
                QHash<const char *, const DocumentSnapshot *> byText;
                for (const DocumentSnapshot &document : documents)
                    byText.insert(document.json().constData(), &document);
                for (const std::shared_ptr<void> &run : runs) {
                    for (const auto &[path, text] : *static_cast<Rows *>(run.get())) {
                        ++early;
                        const DocumentSnapshot *again = byText.value(text.constData());
                        if (again && again->path() == path && again->json() == text) ++foundAgain;
                    }
                }
                return std::make_shared<int>(0);
            }));
    QTRY_COMPARE(calls.documents.size(), 1);
    QCOMPARE(calls.documents.first(), texts(query.get()));
    QVERIFY(calls.prepared.first());
    // A run has 256 rows. The filter matches 571 of the 1000 documents and so leaves room for two
    // full runs, while the collection by key hands on none.
    QCOMPARE(early.load() >= 256, runs);
    QVERIFY(early.load() <= calls.documents.first().size()); // each row handed on once
    QCOMPARE(foundAgain.load(), early.load());
    // One call away from the main thread is expected for each 256 rows handed on: 512 early rows
    // mean two calls.
    QCOMPARE(elsewhere.load(), int(early.load() / 256));
}

// On a file the first result and the listener's work on it come from another thread; in memory,
// where no other connection sees the documents, from this one, without the work.
void TestDocdbSqlite::fileReadsFirstSnapshotsOnAnotherThread()
{
    QTemporaryDir dir;
    for (const bool onFile : {true, false}) {
        auto db = onFile ? openFile(dir.filePath(QStringLiteral("side.sqlite")))
                         : Database::openInMemory().value();
        QVERIFY(db);
        WriteBatch batch = db->batch();
        for (int n = 0; n < 600; ++n)
            batch.set(db->document(QStringLiteral("c/d%1").arg(n, 3, 10, QLatin1Char('0'))), {{"n", n % 7}});
        QVERIFY(batch.commit());
        const Query query = db->collection(QStringLiteral("c")).whereGreaterThan("n", 2);
        std::atomic<int> workedElsewhere = 0;
        Calls calls;
        QObject context;
        const ListenerRegistration registration = query.addSnapshotListener(
            &context, calls.callback(), [&](const QList<DocumentSnapshot> &) -> std::shared_ptr<void> {
                if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++workedElsewhere;
                return std::make_shared<int>(0);
            });
        QTRY_COMPARE(calls.documents.size(), 1);
        QCOMPARE(calls.documents.first(), texts(query.get()));
        // In memory the query is answered without the work, so the snapshot carries nothing and
        // the function is not called. On the file it is called once with the full result, although
        // the 342 matches are more than one run.
        QCOMPARE(calls.prepared.first(), onFile);
        QCOMPARE(workedElsewhere.load(), onFile ? 1 : 0);
    }
}

// A query read on the side answers as get() does, page after page (each after the last document of
// the one before) on a file and at once in memory; a query get() refuses is refused alike.
void TestDocdbSqlite::getOnTheSideAnswersAsGet()
{
    QTemporaryDir dir;
    for (const bool onFile : {true, false}) {
        auto db = onFile ? openFile(dir.filePath(QStringLiteral("pages.sqlite")))
                         : Database::openInMemory().value();
        QVERIFY(db);
        QVERIFY(db->ensureIndex(QStringLiteral("c"), QStringLiteral("n")));
        WriteBatch batch = db->batch();
        for (int n = 0; n < 600; ++n)
            batch.set(db->document(QStringLiteral("c/d%1").arg((n * 7919) % 600, 3, 10, QLatin1Char('0'))),
                {{"n", n % 7}});
        QVERIFY(batch.commit());
        const CollectionReference c = db->collection(QStringLiteral("c"));
        // Of the 600 documents 86 have n = 3, which makes pages of 40, 40 and 6; 342 are above 2,
        // which makes eight full pages and one of 22. An empty page ends the loop in both cases.
        for (const Query &query : {Query(c.whereEqualTo("n", 3)), c.whereGreaterThan("n", 2)}) {
            QStringList onTheSide;
            Query page = query.limit(40);
            for (;;) {
                QFuture<Result<QuerySnapshot>> reading = page.getOnTheSide();
                // The macro turns the event loop while it waits, so a result that is passed on
                // through this thread can arrive.
                QTRY_VERIFY(reading.isFinished());
                const Result<QuerySnapshot> read = reading.result();
                QVERIFY2(read, qPrintable(read ? QString() : read.error().message));
                // Asks for the same page in the usual way while nothing is written, so path, text
                // and order must agree.
                QCOMPARE(texts(read), texts(page.get()));
                if (read->isEmpty()) break;
                for (const DocumentSnapshot &document : read->documents())
                    onTheSide << document.path();
                page = query.startAfter(read->documents().constLast()).limit(40);
            }
            const Result<QuerySnapshot> all = query.get();
            QVERIFY(all);
            QStringList whole;
            for (const DocumentSnapshot &document : all->documents())
                whole << document.path();
            QCOMPARE(onTheSide, whole);
        }
        // The refusal has to arrive through the future like an ordinary result. A limit of 0 is an
        // error in a Query, whereas a QuerySpec uses 0 for no limit.
        QFuture<Result<QuerySnapshot>> refused = c.limit(0).getOnTheSide();
        QTRY_VERIFY(refused.isFinished());
        QCOMPARE(refused.result().error().code, ErrorCode::InvalidArgument);
    }
}

namespace {

// Runs \a spec as a read on the side and waits for it; an error where the backend cannot.
Result<QList<StoredDocument>> readOnTheSide(Backend &backend, const QuerySpec &spec)
{
    // The callback holds a share of the place for the result. It is optional until the rows have
    // come, and the return at the end may read it because the semaphore was released after it was
    // filled.
    auto read = std::make_shared<std::optional<Result<QList<StoredDocument>>>>();
    QSemaphore done;
    if (!backend.startQuery(spec,
            [read, &done](Result<QList<StoredDocument>> rows) {
                *read = std::move(rows);
                // Must follow the assignment: once released, the waiting thread reads the result
                // and may leave the function, which ends the life of the semaphore captured by
                // reference.
                done.release();
            },
            {}))
        return makeError(ErrorCode::Unavailable, QStringLiteral("no read on the side"));
    // Blocks this thread without turning its event loop. The callback must therefore come from
    // another thread or from within startQuery; one that waits for an event of this thread would
    // never arrive.
    done.acquire();
    return std::move(**read);
}

} // namespace

// Reads on the side, on a reading connection of their own: every plan, type and order of the random
// queries gives the reference's answer, and so does each field read whole in its entries' order.
void TestDocdbSqlite::sideReadsAgreeWithReference()
{
    QTemporaryDir dir;
    auto db = openFile(dir.filePath(QStringLiteral("side.sqlite")));
    QVERIFY(db);
    for (const QString &f : randomdata::fields())
        QVERIFY(db->ensureIndex("rnd", f));
    for (const QStringList &pair : randomdata::fieldPairs())
        QVERIFY(db->ensureIndex("rnd", pair));
    QRandomGenerator random(11);
    const QList<randomdata::Document> docs = randomdata::documents(random, 2400);
    WriteBatch batch = db->batch();
    for (const auto &[path, data] : docs)
        batch.set(db->document(path), data);
    QVERIFY(batch.commit());
    // Each field in both directions, unfiltered, above a number and without two values; the random
    // queries besides, half of them without their limit.
    QList<QuerySpec> specs;
    // Six queries for each field: unfiltered, above 0 and without two values, in both directions.
    // They have no limit, so the whole range of entries is read, including the places where one
    // type of value gives way to the next.
    for (const QString &f : randomdata::fields()) {
        const FieldPath field = *FieldPath::fromDotted(f);
        for (const Direction direction : {Direction::Ascending, Direction::Descending}) {
            QuerySpec ordered {.collectionGroup = "rnd"};
            ordered.orderBy = {{field, direction}};
            QuerySpec above = ordered;
            above.filters = {{field, FilterOp::Greater, 0}};
            QuerySpec without = ordered;
            without.filters = {{field, FilterOp::NotIn, QJsonArray {1, "b"}}};
            specs << ordered << above << without;
        }
    }
    for (int i = 0; i < 240; ++i) {
        QuerySpec spec = randomdata::query(random, docs);
        // Every second random query loses its limit and with it limitToLast, which selects from
        // the end of a limited result.
        if (i % 2) {
            spec.limit = 0;
            spec.limitToLast = false;
        }
        specs << spec;
    }
    for (const QuerySpec &spec : std::as_const(specs)) {
        QStringList expected;
        for (const auto &doc : runQueryInMemory(spec, docs))
            expected << doc.first;
        const auto result = readOnTheSide(*db->backend(), spec);
        QVERIFY2(result, qPrintable(result ? QString() : result.error().message));
        if (paths(*result) != expected)
            QFAIL(qPrintable(randomdata::describe(spec) + "\n got      " + paths(*result).join(u' ')
                + "\n expected " + expected.join(u' ')));
    }
}

// Long work on a file goes on a connection and thread of its own: the connection belongs to that
// thread, reads what this one committed, and its commits reach this one's listeners as another
// copy's. A database in memory has no second connection.
void TestDocdbSqlite::workerConnectionOnItsThread()
{
    auto memory = Database::openInMemory();
    QVERIFY(memory);
    // The opener is empty in this case, and callers have to test it before calling it.
    QVERIFY(!(*memory)->workerConnection());

    auto opened = Database::openTemporary();
    QVERIFY(opened);
    Database &mine = **opened;
    QVERIFY(mine.document("c/a").set({{"n", 1}}));
    int fromWorker = -1;
    QObject context;
    // The filter leaves out c/a, so the listener starts with 0 and reaches 1 through nothing but
    // the worker's document.
    auto registration = mine.collection("c")
                            .whereEqualTo("from", "worker")
                            .addSnapshotListener(&context, [&](const QuerySnapshot &snapshot, const Error &) {
                                fromWorker = int(snapshot.size());
                            });
    QTRY_COMPARE(fromWorker, 0);

    const Database::ConnectionOpener open = mine.workerConnection();
    QVERIFY(open);
    bool ownedThere = false;
    int readThere = -1;
    bool wroteThere = false;
    // The connection is opened inside the thread's function and destroyed at its end, so it lives
    // on that thread from start to finish. The results are written to this function's variables,
    // which are read after wait() has returned.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        Result<std::unique_ptr<Database>> theirs = open();
        // A failed open leaves the three variables at their starting values, and the checks after
        // the wait fail.
        if (!theirs) return;
        ownedThere = (*theirs)->thread() == QThread::currentThread();
        const Result<DocumentSnapshot> read = (*theirs)->document("c/a").get();
        readThere = read ? read->data().value("n").toInt() : -1;
        wroteThere = bool((*theirs)->document("c/b").set({{"from", "worker"}}));
    }));
    worker->start();
    // This thread's event loop stands still during the wait, so the worker's commit is noticed in
    // the QTRY macro afterwards.
    QVERIFY(worker->wait(30000));
    QVERIFY(ownedThere);
    QCOMPARE(readThere, 1);
    QVERIFY(wroteThere);
    QTRY_COMPARE(fromWorker, 1);
    registration.remove();
}

// Another connection's commit leaves this connection's mapped pages in place: the next read finds
// them mapped still, instead of mapping the file again and faulting each page in anew.
void TestDocdbSqlite::anotherCopysCommitKeepsTheMappedPages()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("mapped.sqlite"));
    auto db = openFile(file);
    QVERIFY(db);
    QVERIFY(writeKilobytes(*db, QStringLiteral("d"), 4000));
    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open_v2(file.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const auto guard = qScopeGuard([other] { sqlite3_close_v2(other); });
    // In the file itself, where the mapping reads (pages still in the log are read apart).
    QVERIFY(rawExec(other, "PRAGMA wal_checkpoint(TRUNCATE)"));
    QCOMPARE(db->collection(QStringLiteral("c")).get()->size(), 4000);
    const double before = mappedKiB(file);
    // The documents hold about 4000 KiB, so a full read through the mapping has to bring in well
    // over half of that. The bound also fails when the figure is -1 because the statistics could
    // not be read.
    QVERIFY2(before > 2048, qPrintable(QString::number(before)));

    // A commit to a table of its own: the file has changed for this connection, but none of its
    // documents have.
    QVERIFY(rawExec(other, "CREATE TABLE aside (n); INSERT INTO aside VALUES (1)"));
    const auto read = db->document(QStringLiteral("c/d7")).get();
    QVERIFY(read && read->exists());
    const double after = mappedKiB(file);
    // The read in between touches one document. Had the file been mapped anew, a few pages would
    // be present instead of the thousands of KiB from before; the tenth of slack allows for pages
    // the system drops.
    QVERIFY2(after > before * 0.9, qPrintable(QStringLiteral("%1 KiB, before %2").arg(after).arg(before)));
}

// The kept mapping follows the file: pages another connection's copy of the log added, the file
// emptied and made smaller by another connection, pages added by this connection's own copy.
void TestDocdbSqlite::readsFollowTheFileGrowingAndShrinking()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("mapped.sqlite"));
    auto db = openFile(file);
    auto writer = openFile(file);
    QVERIFY(db && writer);
    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open_v2(file.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const auto guard = qScopeGuard([other] { sqlite3_close_v2(other); });
    // Checks the length of each text besides the number of documents, so a page taken from the
    // wrong place in the file is noticed even when the count is right.
    const auto readAll = [&db](int expected) -> bool {
        const auto all = db->collection(QStringLiteral("c")).get();
        if (!all || all->size() != expected) return false;
        for (const DocumentSnapshot &document : all->documents()) {
            if (document.get(QStringLiteral("text")).toString().size() != 900) return false;
        }
        return true;
    };

    QVERIFY(writeKilobytes(*db, QStringLiteral("a"), 500));
    QVERIFY(rawExec(other, "PRAGMA wal_checkpoint(TRUNCATE)"));
    QVERIFY(readAll(500));
    // The size with 500 documents is the measure for the two checks below: more than four times as
    // much after 5000 were added, less than twice as much once they are gone.
    const qint64 small = QFileInfo(file).size();

    QVERIFY(writeKilobytes(*writer, QStringLiteral("b"), 5000));
    QVERIFY(rawExec(other, "PRAGMA wal_checkpoint(TRUNCATE)"));
    QVERIFY(QFileInfo(file).size() > 4 * small);
    QVERIFY(readAll(5500));

    WriteBatch removal = writer->batch();
    for (int i = 0; i < 5000; ++i)
        removal.remove(writer->document(QStringLiteral("c/b%1").arg(i)));
    QVERIFY(removal.commit());
    // Deleting rows leaves their pages in the file for later use. VACUUM rebuilds the database
    // without them, and as this goes through the log too, the file gets shorter with the
    // checkpoint that follows.
    QVERIFY(rawExec(other, "VACUUM"));
    QVERIFY(rawExec(other, "PRAGMA wal_checkpoint(TRUNCATE)"));
    QVERIFY(QFileInfo(file).size() < 2 * small);
    // The mapping was made for the larger file. These reads must not go by its old length or
    // content; the 500 documents written first are expected back in full.
    QVERIFY(readAll(500));

    // Growth after the shrinking, this time with the reading connection's own commit: 500
    // documents and 3000 new ones.
    QVERIFY(writeKilobytes(*db, QStringLiteral("c"), 3000));
    QVERIFY(rawExec(other, "PRAGMA wal_checkpoint(TRUNCATE)"));
    QVERIFY(readAll(3500));
}

} // namespace tst_docdb_sqlite

#include "tst_docdb_sqlite.moc"
