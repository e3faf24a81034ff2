#include "platform/docdb/docdb.h"
#include "platform/docdb/sqlerrors.h"
#include "platform/docdb/sqlitebackend.h"
#include "platform/docdb/testing.h"
#include "randomdata.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace docdb;

Q_DECLARE_METATYPE(QuerySpec)
Q_DECLARE_METATYPE(ErrorCode)

namespace {

const QJsonArray FinalStatuses = {QStringLiteral("已完成"), QStringLiteral("已取消")};

std::unique_ptr<Database> openFile(const QString &file)
{
    auto db = Database::openSqlite(file);
    if (!db) qWarning() << db.error().message;
    return db ? std::move(*db) : nullptr;
}

SqliteBackend *sqliteOf(Database &db)
{
    return static_cast<SqliteBackend *>(db.backend());
}

QStringList paths(const QList<StoredDocument> &docs)
{
    QStringList out;
    for (const auto &doc : docs)
        out << doc.path;
    return out;
}

QString rawPragma(const QString &file, const char *pragma)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt *stmt = nullptr;
    QString value;
    if (sqlite3_prepare_v2(db, pragma, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

// Child process: writes one document and exits.
int writeOne(const QString &file, const QString &path)
{
    auto db = openFile(file);
    return db && db->document(path).set({{"from", "child"}}) ? 0 : 1;
}

// Child process: commits batches of ten documents until killed, printing each committed number.
int streamBatches(const QString &file)
{
    auto db = openFile(file);
    if (!db) return 1;
    QTextStream out(stdout);
    for (int n = 0;; ++n) {
        WriteBatch batch = db->batch();
        for (int i = 0; i < 10; ++i)
            batch.set(db->document(QStringLiteral("crash/b%1/items/%2").arg(n).arg(i)),
                {{"batch", n}, {"payload", QString(200, QChar(u'x' + i))}});
        batch.update(db->document("crash/counter"), {{"n", FieldValue::increment(1)}});
        if (!batch.commit()) return 2;
        out << n << Qt::endl;
    }
}

// Passes everything to an SQLite backend, except that reads fail as if the server were gone.
class FlakyBackend : public Backend {
public:
    explicit FlakyBackend(std::unique_ptr<SqliteBackend> inner)
        : m_inner(std::move(inner))
    {
        connect(m_inner.get(), &Backend::changed, this, &Backend::changed);
    }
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

} // namespace

// What only the SQLite backend does: its query plans, its file, other processes on the same file.
class TestDocdbSqlite : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void plansAgreeWithReference_data();
    void plansAgreeWithReference();
    void indexesFollowWrites();
    void openAddresses_data();
    void openAddresses();
    void persistsAndRefusesNewerFiles();
    void upgradesAFileOfTheFirstLayout();
    void otherProcessWriteSeenWithinASecond();
    void killedWriterLeavesWholeBatches();
    void listenersSurviveAnOutage();
    void newFilesAreTheUsersAlone();
    void idleLogIsCopiedBackAndEmptied();
    void readOnlyFileIsRefusedAtOpen();
    void errorCodes_data();
    void errorCodes();
    void appliedIndexesFollowTheDeclaration();
    void searchReadsNoWholeTable_data();
    void searchReadsNoWholeTable();
};

void TestDocdbSqlite::plansAgreeWithReference_data()
{
    QTest::addColumn<bool>("indexed");
    QTest::addColumn<QString>("plan");
    QTest::addColumn<QuerySpec>("spec");
    auto field = [](const char *f) { return *FieldPath::fromDotted(QString::fromLatin1(f)); };
    QuerySpec pool {.collectionGroup = "LineItems"};
    pool.filters
        = {{field("teamId"), FilterOp::Equal, "t1"}, {field("status"), FilterOp::NotIn, FinalStatuses}};
    QuerySpec page {.collectionGroup = "LineItems"};
    page.filters = {{field("teamId"), FilterOp::Equal, "t1"}, {field("status"), FilterOp::Equal, "已完成"}};
    page.orderBy = {{field("timeStamp"), Direction::Descending}};
    page.limit = 20;
    QuerySpec last = page;
    last.limitToLast = true;
    QuerySpec small {.collectionPath = "ORDER/t1/Order/o4/LineItems"};
    small.filters = pool.filters;

    QTest::newRow("live pool without indexes: scan") << false << "scan" << pool;
    QTest::newRow("live pool: the selective not-in drives") << true << "index:status" << pool;
    QTest::newRow("live pool: the two-field index answers both filters")
        << true << "index:teamId+status" << pool;
    QTest::newRow("a page by time: read the time index in order") << true << "order:timeStamp" << page;
    QTest::newRow("limitToLast on the time index") << true << "order:timeStamp" << last;
    QTest::newRow("one order's items: a small collection is scanned") << true << "scan" << small;
}

void TestDocdbSqlite::plansAgreeWithReference()
{
    QFETCH(bool, indexed);
    QFETCH(QString, plan);
    QFETCH(QuerySpec, spec);
    auto db = docdb::Database::openInMemory();
    QVERIFY(db);
    if (indexed) {
        for (const char *f : {"teamId", "status", "timeStamp"})
            QVERIFY((*db)->ensureIndex("LineItems", f));
        if (plan.contains(u'+')) QVERIFY((*db)->ensureIndex("LineItems", QStringList {"teamId", "status"}));
    }
    QList<std::pair<QString, QJsonObject>> docs;
    const QStringList statuses = {"待采购", "已完成", "已完成", "已完成", "已取消", "已发货"};
    WriteBatch batch = (*db)->batch();
    for (int o = 0; o < 40; ++o) {
        for (int i = 0; i < 30; ++i) {
            const QString path
                = QStringLiteral("ORDER/t%1/Order/o%2/LineItems/li%3").arg(o % 3 ? 1 : 2).arg(o).arg(i);
            // A few items hold an array where the others hold a time, to reach the index's composite part.
            const QJsonValue time
                = (o * 30 + i) % 97 == 0 ? QJsonValue(QJsonArray {1}) : QJsonValue(1000 + (o * 7 + i) % 50);
            const QJsonObject data {{"teamId", QStringLiteral("t%1").arg(o % 3 ? 1 : 2)},
                {"status", statuses.at((o + i) % statuses.size())}, {"timeStamp", time}};
            docs.append({path, data});
            batch.set((*db)->document(path), data);
        }
    }
    QVERIFY(batch.commit());
    auto result = (*db)->backend()->runQuery(spec);
    QVERIFY(result);
    QCOMPARE(sqliteOf(**db)->lastPlan(), plan);
    QStringList expected;
    for (const auto &doc : runQueryInMemory(spec, docs))
        expected << doc.first;
    QVERIFY(!expected.isEmpty());
    QCOMPARE(paths(*result), expected);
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
    for (int i = 0; i < docs.size(); i += 3)
        docs[i].second = replacements.at(i % replacements.size()).second;
    QVERIFY(writeAll());
    QList<randomdata::Document> kept;
    for (qsizetype i = 0; i < docs.size(); ++i) {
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
        plans.insert(plan.section(u':', 0, 0) + (plan.contains(u'+') ? "+" : ""));
        if (paths(*result) != expected)
            QFAIL(qPrintable(randomdata::describe(spec) + "\n got      " + paths(*result).join(u' ')
                + "\n expected " + expected.join(u' ')));
    }
    QCOMPARE(plans, QSet<QString>({"scan", "index", "index+", "order"}));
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
    QTest::newRow("folder that cannot exist") << "DIR/missing/folder/d.sqlite" << ErrorCode::Unavailable;
}

void TestDocdbSqlite::openAddresses()
{
    QFETCH(QString, uri);
    QFETCH(ErrorCode, error);
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    uri.replace(QStringLiteral("DIR"), dir.path());
    auto db = Database::open(uri);
    QCOMPARE(db ? ErrorCode::Ok : db.error().code, error);
    if (uri.isEmpty()) {
        QVERIFY(Database::defaultFilePath().startsWith(dir.path()));
        QVERIFY(Database::defaultFilePath().endsWith(QStringLiteral("/vemor.sqlite")));
        QVERIFY(QFile::exists(Database::defaultFilePath()));
    }
    if (db) QVERIFY((*db)->document("a/b").set({{"x", 1}}));
}

void TestDocdbSqlite::persistsAndRefusesNewerFiles()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("p.sqlite");
    {
        auto db = openFile(file);
        QVERIFY(db);
        QVERIFY(db->ensureIndex("c", "a"));
        QVERIFY(db->document("c/d").set({{"a", 1}}));
    }
    QCOMPARE(rawPragma(file, "PRAGMA journal_mode"), QStringLiteral("wal"));
    {
        auto db = openFile(file);
        QVERIFY(db);
        QCOMPARE(db->document("c/d").get()->get("a"), QJsonValue(1));
    }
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
    QCOMPARE(rawPragma(file, "PRAGMA user_version"), QStringLiteral("2"));
    QCOMPARE(db->document("c/b").get()->get("s"), QJsonValue("y"));
    // Each kept entry points at its document's rowid.
    QCOMPARE(
        rawPragma(file,
            "SELECT count(*) FROM field_entries AS e JOIN documents AS d ON d.id = e.doc AND d.key = e.key"),
        QStringLiteral("2"));
    auto ordered = db->collection("c").orderBy("n").limit(5).get();
    QVERIFY(ordered);
    QStringList ids;
    for (const DocumentSnapshot &doc : ordered->documents())
        ids << doc.id();
    QCOMPARE(ids, (QStringList {"b", "a"}));
    // The kept entries still follow writes.
    QVERIFY(db->document("c/a").update({{"n", 0}}));
    QVERIFY(db->document("c/d").set({{"n", 5}}));
    QVERIFY(db->document("c/b").remove());
    ids.clear();
    auto reordered = db->collection("c").orderBy("n").limit(5).get();
    QVERIFY(reordered);
    for (const DocumentSnapshot &doc : reordered->documents())
        ids << doc.id();
    QCOMPARE(ids, (QStringList {"a", "d"}));
    QCOMPARE(db->collection("c").get()->size(), 3);
}

void TestDocdbSqlite::otherProcessWriteSeenWithinASecond()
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
    QTRY_COMPARE(calls, 1);

    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--write-one", file, "ORDER/t1/Order/o1"});
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitCode(), 0);
    QElapsedTimer timer;
    timer.start();
    QTRY_COMPARE_WITH_TIMEOUT(seen, QStringList({"ORDER/t1/Order/o1"}), 1000);
    QVERIFY(timer.elapsed() < 1000);
    registration.remove();
}

void TestDocdbSqlite::killedWriterLeavesWholeBatches()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("crash.sqlite");
    {
        auto db = openFile(file);
        QVERIFY(db && db->document("crash/counter").set({{"n", 0}}));
    }
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--stream", file});
    QVERIFY(child.waitForStarted());
    int lastPrinted = -1;
    QElapsedTimer timer;
    timer.start();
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

    QCOMPARE(rawPragma(file, "PRAGMA integrity_check"), QStringLiteral("ok"));
    auto db = openFile(file);
    QVERIFY(db);
    auto items = db->collectionGroup("items").get();
    QVERIFY(items);
    QHash<int, int> perBatch;
    for (const DocumentSnapshot &doc : items->documents())
        ++perBatch[doc.get("batch").toInt()];
    for (auto it = perBatch.cbegin(); it != perBatch.cend(); ++it)
        QVERIFY2(it.value() == 10,
            qPrintable(QStringLiteral("batch %1 has %2 items").arg(it.key()).arg(it.value())));
    const int batches = int(perBatch.size());
    QVERIFY(batches > lastPrinted); // every reported commit is there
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
    QCOMPARE(int(info.st_mode & 0777), 0600);

    // The default data folder is made for the user alone too.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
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
    for (int round = 0; round < 2; ++round) {
        // A save large enough to leave hundreds of pages in the log.
        WriteBatch batch = db->batch();
        for (int i = 0; i < 3000; ++i)
            batch.set(db->document(QStringLiteral("c/d%1").arg(i)), {{"n", i + round}, {"text", filler}});
        QVERIFY(batch.commit());
        QVERIFY(QFileInfo(file + QStringLiteral("-wal")).size() > 1024 * 1024);
        // When the program is idle the log goes back into the file and is emptied.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(file + QStringLiteral("-wal")).size(), 0, 10000);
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
    QVERIFY(Database::openSqlite(file));
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QVERIFY(QFile::setPermissions(dir.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    // Root may write any file, so the open runs as an unprivileged user in a child process then.
    int pipeEnds[2];
    QCOMPARE(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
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
    while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, n);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY2(
        report.startsWith(QByteArray::number(int(ErrorCode::PermissionDenied)) + ' '), report.constData());
    QVERIFY2(report.contains("not writable"), report.constData());
}

void TestDocdbSqlite::errorCodes_data()
{
    QTest::addColumn<int>("sqliteCode");
    QTest::addColumn<int>("systemErrno");
    QTest::addColumn<ErrorCode>("code");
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
    for (int i = 0; i < 600; ++i)
        batch.set(
            db->document(QStringLiteral("o/%1/Items/i").arg(i)), {{"team", i % 3}, {"s", i % 7}, {"k", i}});
    QVERIFY(batch.commit());
    const auto items = [&] {
        return db->collectionGroup("Items").whereEqualTo("team", 1).whereNotIn("s", {0, 1});
    };

    testing::setQueryPlanCheck(true);
    const auto count = items().get()->size();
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
    QVERIFY(db->applyIndexes({}));
    QCOMPARE(items().get()->size(), count);
    QCOMPARE(backend->lastPlan(), QStringLiteral("scan"));
    QCOMPARE(testing::takeFullScans().size(), 1);
    testing::setQueryPlanCheck(false);

    QCOMPARE(db->applyIndexes({{"Items", {"a", "b", "c"}}}).error().code, ErrorCode::InvalidArgument);
    QCOMPARE(db->applyIndexes({{"It/ems", {"a"}}}).error().code, ErrorCode::InvalidArgument);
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
    if (nextPage && page->next) QVERIFY(db->search(team, text, 5, page->next));
    QVERIFY(db->document(team + "/p1").set({{"name", u"zebra 斑马"_qs}}));
    QVERIFY(db->document(team + "/p4").update({{"name", "scarf"}}));
    QVERIFY(db->document(team + "/p7").remove());
    QVERIFY(db->document(team + "/new").set({{"name", "new"}}));
    const QList<testing::FullScan> scans = testing::takeFullScans();
    testing::setQueryPlanCheck(false);
    for (const testing::FullScan &scan : scans)
        qWarning().noquote() << scan.query << '\n' << scan.plan;
    QVERIFY(scans.isEmpty());
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == u"--write-one") return writeOne(args.at(2), args.at(3));
    if (args.size() == 3 && args.at(1) == u"--stream") return streamBatches(args.at(2));
    TestDocdbSqlite test;
    return QTest::qExec(&test, argc, argv);
}

void TestDocdbSqlite::listenersSurviveAnOutage()
{
    QTemporaryDir dir;
    auto inner = SqliteBackend::open(dir.filePath(QStringLiteral("flaky.sqlite")));
    QVERIFY(inner);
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
    QVERIFY(db.document(QStringLiteral("c/b")).set({{"n", 1}}));
    QTest::qWait(50);
    QCOMPARE(sizes, QList<int> {0});
    QVERIFY(errors.isEmpty());

    // Back online: the reconnection reports that anything may have changed.
    flaky->down = false;
    Q_EMIT flaky->changed({});
    QTRY_COMPARE(sizes, (QList<int> {0, 1}));
    QTRY_COMPARE(docSeen, (QList<bool> {false, true}));
    QVERIFY(errors.isEmpty());
}

#include "tst_docdb_sqlite.moc"
