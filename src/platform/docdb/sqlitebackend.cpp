#include "platform/docdb/sqlitebackend.h"

#include "platform/docdb/filewritewatch.h"
#include "platform/docdb/sqlerrors.h"
#include "platform/docdb/sqlitebind.h"
#include "platform/docdb/sqliteentries.h"
#include "platform/docdb/sqliteentryorder.h"
#include "platform/docdb/sqlitesql.h"
#include "platform/docdb/sqlitevfs.h"
#include "platform/docdb/testing.h"
#include "platform/docdb/value.h"

#include <QDebug>
#include <QFile>
#include <QMutex>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace docdb {

using sqlite::bindParam;
using sqlite::columnBytes;
using sqlite::Param;
using sqlite::Plan;
using sqlite::RowsReport;
using sqlite::Sql;

namespace {

constexpr int SchemaVersion = 4;
constexpr int DefaultPollInterval = 250;
constexpr qsizetype MaxCachedStatements = 256;
// Reading connections of startQuery() at work at once.
constexpr int MaxReaders = 4;
// Collections smaller than this are scanned; counting index entries would cost more than it saves.
constexpr qint64 SmallScope = 512;
// Index entries counted at most when choosing how to run a query.
constexpr qint64 EstimateCap = 4096;
// Log frames (4 KiB pages; 8 KiB in files made before) copied back to the file when idle, and at
// the latest.
constexpr int IdleCheckpointFrames = 256;
constexpr int BusyCheckpointFrames = 8192;
constexpr int BusyTimeout = 5000; // ms another process may hold the write lock
// A commit lists at most this many paths in the change log; a larger one says "anything".
constexpr qsizetype MaxLoggedPaths = 256;
// Paths a commit reports to the listeners one by one; more are reported as "everything".
constexpr qsizetype MaxReportedPaths = 10000;
// Change log entries kept: a copy that fell further behind reads every query again.
constexpr qint64 KeptLogEntries = 1000;
// Rows whose keys a query read page by page keeps between its pages (readKeyedPage()), at most.
constexpr qsizetype MaxKeyedRows = 262144;
// The page cache, and while a commit of many chunks runs.
constexpr const char *NormalCacheSql = "PRAGMA cache_size = -32768";
constexpr const char *BulkCacheSql = "PRAGMA cache_size = -131072";
// The file read through memory mapping, up to SQLite's own limit: a page read by pread is copied
// into the connection's cache, which every commit of another connection empties.
constexpr const char *MapSizeSql = "PRAGMA mmap_size = 2147418112";
// After another process wrote the log, the moment its commit is surely complete.
constexpr int WriteSettleMs = 2;

const char *const Schema[] = {
    // key: the document path with '/' stored as U+0001, so keys sort segment by segment.
    // parent: the key of the collection holding the document. Rows are kept in rowid order, so a
    // new document is appended instead of splitting pages of large rows, and an index entry finds
    // its document by the short rowid.
    // The one index on documents, by collection id and key, finds a document by its key (the
    // collection id is part of the path), a group's documents, and a collection's as the range of
    // keys that start with the collection's key: each write updates one index, not three.
    "CREATE TABLE IF NOT EXISTS documents ("
    " id INTEGER PRIMARY KEY,"
    " key TEXT NOT NULL,"
    " parent TEXT NOT NULL,"
    " collection_id TEXT NOT NULL,"
    " data TEXT NOT NULL)",
    "CREATE UNIQUE INDEX IF NOT EXISTS documents_group ON documents (collection_id, key)",
    // fields: one dotted field path, or two separated by a line break.
    "CREATE TABLE IF NOT EXISTS field_indexes ("
    " collection_id TEXT NOT NULL,"
    " fields TEXT NOT NULL,"
    " PRIMARY KEY (collection_id, fields)) WITHOUT ROWID",
    // The indexes applyIndexes() made, so that a later call can drop those no longer declared.
    "CREATE TABLE IF NOT EXISTS declared_indexes ("
    " collection_id TEXT NOT NULL,"
    " fields TEXT NOT NULL,"
    " PRIMARY KEY (collection_id, fields)) WITHOUT ROWID",
    // One row per index per document holding its fields: the index's number (entry_indexes), type
    // rank and scalar value of each field (0 for null, arrays, maps; rank2 and value2 are 0 for a
    // one-field index) and the document's rowid. Ties of equal values are put in key order by the
    // queries that read in order. The entries are written for every document, several times: a
    // number instead of the collection and index names, and the rowid instead of the path, keep
    // them small and quick to compare.
    "CREATE TABLE IF NOT EXISTS field_entries ("
    " ix INTEGER NOT NULL,"
    " rank INTEGER NOT NULL,"
    " value BLOB NOT NULL,"
    " rank2 INTEGER NOT NULL,"
    " value2 BLOB NOT NULL,"
    " doc INTEGER NOT NULL,"
    " PRIMARY KEY (ix, rank, value, rank2, value2, doc)) WITHOUT ROWID",
    // Full-text search (sqlitesearch.cpp): the declared indexes, one row per indexed document with
    // its folded text, and the token index over those rows.
    "CREATE TABLE IF NOT EXISTS search_indexes ("
    " collection_id TEXT NOT NULL PRIMARY KEY,"
    " fields TEXT NOT NULL,"
    " version INTEGER NOT NULL) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS search_rows ("
    " id INTEGER PRIMARY KEY,"
    " key TEXT NOT NULL UNIQUE,"
    " parent TEXT NOT NULL,"
    " collection_id TEXT NOT NULL,"
    " text TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS search_rows_parent ON search_rows (parent, id)",
    "CREATE VIRTUAL TABLE IF NOT EXISTS search_tokens"
    " USING fts5(tokens, content='', detail=none, tokenize='ascii')",
    // Each commit's written paths, one a line (empty: too many to list), so that other program
    // copies on the file read what changed instead of running every query again. Numbered without
    // gaps; the newest KeptLogEntries stay.
    "CREATE TABLE IF NOT EXISTS change_log (seq INTEGER PRIMARY KEY, paths TEXT NOT NULL)",
    // Declared indexes still being filled (sqliteindexbuild.h): commits keep their entries, queries
    // do not use them until they move to field_indexes. next_doc: the rowid the filling goes on from.
    "CREATE TABLE IF NOT EXISTS building_indexes ("
    " collection_id TEXT NOT NULL,"
    " fields TEXT NOT NULL,"
    " next_doc INTEGER NOT NULL,"
    " PRIMARY KEY (collection_id, fields)) WITHOUT ROWID",
    // The number of each index's entries, and of its element entries (fields ending in U+001F),
    // given when the index is declared or starts building, on whichever connection does so.
    "CREATE TABLE IF NOT EXISTS entry_indexes ("
    " ix INTEGER PRIMARY KEY,"
    " collection_id TEXT NOT NULL,"
    " fields TEXT NOT NULL,"
    " UNIQUE (collection_id, fields))",
    "CREATE TRIGGER IF NOT EXISTS entry_indexes_of_declared AFTER INSERT ON field_indexes BEGIN"
    " INSERT OR IGNORE INTO entry_indexes (collection_id, fields)"
    " VALUES (NEW.collection_id, NEW.fields), (NEW.collection_id, NEW.fields || char(31)); END",
    "CREATE TRIGGER IF NOT EXISTS entry_indexes_of_building AFTER INSERT ON building_indexes BEGIN"
    " INSERT OR IGNORE INTO entry_indexes (collection_id, fields)"
    " VALUES (NEW.collection_id, NEW.fields), (NEW.collection_id, NEW.fields || char(31)); END",
};

// The entries as the third layout kept them, with the collection and index names in each.
constexpr char EntriesV3[]
    = "CREATE TABLE field_entries_v3 (collection_id TEXT NOT NULL, fields TEXT NOT NULL,"
      " rank INTEGER NOT NULL, value BLOB NOT NULL, rank2 INTEGER NOT NULL, value2 BLOB NOT NULL,"
      " doc INTEGER NOT NULL, PRIMARY KEY (collection_id, fields, rank, value, rank2, value2, doc))"
      " WITHOUT ROWID";

// From the first layout (documents clustered by key, entries without the rowid) to the current one,
// in the setup transaction; every document and entry is kept.
const char *const UpgradeFromVersion1[] = {
    "ALTER TABLE documents RENAME TO documents_v1",
    "ALTER TABLE field_entries RENAME TO field_entries_v1",
    "DROP INDEX IF EXISTS documents_parent",
    "DROP INDEX IF EXISTS documents_group",
    Schema[0],
    Schema[1],
    EntriesV3,
    "INSERT INTO documents (key, parent, collection_id, data)"
    " SELECT key, parent, collection_id, data FROM documents_v1 ORDER BY key",
    "INSERT INTO field_entries_v3 (collection_id, fields, rank, value, rank2, value2, doc)"
    " SELECT e.collection_id, e.fields, e.rank, e.value, e.rank2, e.value2, d.id"
    " FROM field_entries_v1 AS e JOIN documents AS d ON d.collection_id = e.collection_id AND d.key = e.key"
    " ORDER BY 1, 2, 3, 4, 5, 6, 7",
    "DROP TABLE field_entries_v1",
    "DROP TABLE documents_v1",
};

// From the second layout (entries holding the document's key) to the current one.
const char *const UpgradeFromVersion2[] = {
    "ALTER TABLE field_entries RENAME TO field_entries_v2",
    EntriesV3,
    "INSERT INTO field_entries_v3 (collection_id, fields, rank, value, rank2, value2, doc)"
    " SELECT collection_id, fields, rank, value, rank2, value2, doc FROM field_entries_v2"
    " ORDER BY 1, 2, 3, 4, 5, 6, 7",
    "DROP TABLE field_entries_v2",
};

// From the third layout (entries holding the collection and index names) to the current one, after
// the current schema is made: each index (and its element entries) numbered, the entries moved.
const char *const UpgradeFromVersion3[] = {
    // Numbered in the old entries' order, so that they move over in their own order as appends.
    "INSERT OR IGNORE INTO entry_indexes (collection_id, fields)"
    " SELECT DISTINCT collection_id, fields FROM field_entries_v3 ORDER BY 1, 2",
    "INSERT OR IGNORE INTO entry_indexes (collection_id, fields)"
    " SELECT collection_id, fields FROM field_indexes UNION ALL"
    " SELECT collection_id, fields || char(31) FROM field_indexes UNION ALL"
    " SELECT collection_id, fields FROM building_indexes UNION ALL"
    " SELECT collection_id, fields || char(31) FROM building_indexes",
    "INSERT INTO field_entries (ix, rank, value, rank2, value2, doc)"
    " SELECT n.ix, e.rank, e.value, e.rank2, e.value2, e.doc FROM field_entries_v3 AS e"
    " JOIN entry_indexes AS n ON n.collection_id = e.collection_id AND n.fields = e.fields"
    " ORDER BY e.collection_id, e.fields, e.rank, e.value, e.rank2, e.value2, e.doc",
    "DROP TABLE field_entries_v3",
};

// An index entry's rank and value from json_type (t) and json_extract (v), as indexEntry() makes them.
QByteArray entryColumns(const char *t, const char *v)
{
    const QByteArray type(t);
    const QByteArray rank = "CASE " + type
        + " WHEN 'null' THEN 0 WHEN 'true' THEN 1 WHEN 'false' THEN 1 WHEN 'integer' THEN 2"
          " WHEN 'real' THEN 2 WHEN 'text' THEN 3 WHEN 'array' THEN 4 ELSE 5 END";
    return rank + ", CASE WHEN " + type + " IN ('null','array','object') THEN 0 ELSE " + v + " END";
}

void bindAll(sqlite3_stmt *stmt, const QList<Param> &params)
{
    for (qsizetype i = 0; i < params.size(); ++i)
        bindParam(stmt, int(i + 1), params.at(i));
}

// Resets a cached statement when it goes out of scope, so it can be used again.
struct StatementUse {
    sqlite3_stmt *stmt;
    ~StatementUse()
    {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

QString collectionIdOf(const QString &documentPath)
{
    return lastSegment(parentPath(documentPath));
}

Result<std::optional<QJsonObject>> storedDocument(const QString &path, const QByteArray &json)
{
    if (json.isEmpty()) return std::optional<QJsonObject>();
    auto parsed = parseJsonObject(json);
    if (!parsed) return makeError(parsed.error().code, path + QStringLiteral(": ") + parsed.error().message);
    return std::optional<QJsonObject>(std::move(*parsed));
}

struct PlanCheck {
    QMutex mutex;
    bool enabled = false;
    QList<testing::FullScan> fullScans;
};

PlanCheck &planCheck()
{
    static PlanCheck check;
    return check;
}

QString describeQuery(const QuerySpec &spec)
{
    static const char *ops[] = {
        "==", "!=", "<", "<=", ">", ">=", "array-contains", "array-contains-any", "in", "not-in", "missing"};
    QStringList parts {spec.collectionGroup.isEmpty()
            ? QStringLiteral("collection %1").arg(spec.collectionPath)
            : QStringLiteral("group %1").arg(spec.collectionGroup)};
    for (const Filter &filter : spec.filters)
        parts.append(
            QStringLiteral("%1 %2").arg(filter.field.toString(), QLatin1String(ops[int(filter.op)])));
    for (const OrderBy &order : spec.orderBy)
        parts.append(QStringLiteral("orderBy %1").arg(order.field.toString()));
    return parts.join(QStringLiteral(", "));
}

} // namespace

namespace testing {

void setQueryPlanCheck(bool enabled)
{
    QMutexLocker lock(&planCheck().mutex);
    planCheck().enabled = enabled;
    planCheck().fullScans.clear();
}

QList<FullScan> takeFullScans()
{
    QMutexLocker lock(&planCheck().mutex);
    return std::exchange(planCheck().fullScans, {});
}

} // namespace testing

void SqliteBackend::checkPlan(const QuerySpec &spec, const Sql &sql)
{
    // A group read whole, and an array filter no index could serve (a small collection is read
    // whole on purpose, so only where no index was there to choose).
    const bool arrays = std::any_of(spec.filters.cbegin(), spec.filters.cend(),
        [](const Filter &filter) { return sqlite::isArrayFilter(filter.op); });
    {
        QMutexLocker lock(&planCheck().mutex);
        if (!planCheck().enabled) return;
        if (spec.collectionGroup.isEmpty() && !(arrays && !m_smallScope)) return;
    }
    auto stmt = prepare("EXPLAIN QUERY PLAN " + sql.text);
    if (!stmt) return;
    StatementUse use {*stmt};
    bindAll(*stmt, sql.params);
    QStringList lines;
    while (sqlite3_step(*stmt) == SQLITE_ROW)
        lines.append(QString::fromUtf8(columnBytes(*stmt, 3)));
    // Without an index the group's documents are all read: a SCAN, or a search on the group alone.
    // The entries are read as a subquery, or as "i" when read in their order.
    const bool usesIndex = std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
        return line.contains(u"field_entries") || line.startsWith(u"SEARCH i USING PRIMARY KEY");
    });
    if (usesIndex) return;
    QMutexLocker lock(&planCheck().mutex);
    planCheck().fullScans.append({describeQuery(spec), lines.join(u'\n')});
}

void SqliteBackend::checkSearchPlan(sqlite3_stmt *stmt)
{
    {
        QMutexLocker lock(&planCheck().mutex);
        if (!planCheck().enabled) return;
    }
    // Prepared apart: the search's statements may be in use while this runs.
    const QByteArray sql = QByteArray("EXPLAIN QUERY PLAN ") + sqlite3_sql(stmt);
    sqlite3_stmt *explain = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &explain, nullptr) != SQLITE_OK) return;
    QStringList lines;
    while (sqlite3_step(explain) == SQLITE_ROW)
        lines.append(QString::fromUtf8(columnBytes(explain, 3)));
    sqlite3_finalize(explain);
    // The token index is a virtual table that answers its MATCH itself; any other SCAN reads a
    // table or an index whole.
    const bool whole = std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
        return line.startsWith(u"SCAN ") && !line.contains(u"VIRTUAL TABLE")
            && !line.contains(u"CONSTANT ROW");
    });
    if (!whole) return;
    QMutexLocker lock(&planCheck().mutex);
    planCheck().fullScans.append({QString::fromUtf8(sqlite3_sql(stmt)), lines.join(u'\n')});
}

SqliteBackend::SqliteBackend(sqlite3 *db)
    : m_db(db)
{
    m_pollTimer.setInterval(DefaultPollInterval);
    connect(&m_pollTimer, &QTimer::timeout, this, &SqliteBackend::checkForOutsideChanges);
    connect(&m_checkpoint, &QFutureWatcher<bool>::finished, this, [this] {
        if (m_checkpoint.result()) truncateLog();
    });
}

SqliteBackend::~SqliteBackend()
{
    // The reads still running hand their readers back and post their results, which go with this.
    if (m_readPool) m_readPool->waitForDone();
    m_idleReaders.clear();
    m_indexBuild.reset();
    m_checkpoint.disconnect(this);
    m_checkpoint.waitForFinished();
    for (sqlite3_stmt *stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    for (sqlite3_stmt *stmt : std::as_const(m_retired))
        sqlite3_finalize(stmt);
    for (sqlite3_stmt *stmt : std::as_const(m_searchStatements))
        sqlite3_finalize(stmt);
    sqlite3_close_v2(m_db);
}

Result<std::unique_ptr<SqliteBackend>> SqliteBackend::open(const QString &filePath)
{
    const bool inMemory = filePath == u":memory:";
    if (!inMemory) {
        // A new file is the user's alone; SQLite gives its log files the same mode.
        const QByteArray native = QFile::encodeName(filePath);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    sqlite3 *db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(filePath.toUtf8().constData(), &db, flags, sqlite::bufferedLogVfs());
    if (rc != SQLITE_OK) {
        const QString message
            = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return makeError(
            ErrorCode::Unavailable, QStringLiteral("Cannot open database \"%1\": %2").arg(filePath, message));
    }
    // SQLite falls back to reading a file it may not write; every later write would then fail.
    if (sqlite3_db_readonly(db, "main") == 1) {
        sqlite3_close_v2(db);
        return makeError(ErrorCode::PermissionDenied,
            QStringLiteral("Cannot open database \"%1\": the database file is not writable").arg(filePath));
    }
    std::unique_ptr<SqliteBackend> backend(new SqliteBackend(db));
    auto ok = backend->setUp(inMemory);
    if (!ok)
        return makeError(ok.error().code,
            QStringLiteral("Cannot open database \"%1\": %2").arg(filePath, ok.error().message));
    return backend;
}

Result<std::unique_ptr<SqliteBackend>> SqliteBackend::openReader(const QByteArray &file)
{
    sqlite3 *db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(file.constData(), &db, flags, sqlite::bufferedLogVfs()) != SQLITE_OK) {
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close_v2(db);
        return makeError(ErrorCode::Unavailable, QStringLiteral("Cannot open a reader: %1").arg(message));
    }
    std::unique_ptr<SqliteBackend> reader(new SqliteBackend(db));
    reader->m_isReader = true;
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, BusyTimeout);
    if (sqlite3_create_collation(db, sqlite::ValueCollation, SQLITE_UTF8, nullptr, sqlite::collateValues)
        != SQLITE_OK)
        return reader->sqliteError(QStringLiteral("collation"));
    // The writer's settings, so that a read costs the same on either connection; writes are refused.
    for (const char *pragma :
        {"PRAGMA query_only = 1", "PRAGMA temp_store = MEMORY", "PRAGMA cache_size = -32768", MapSizeSql}) {
        auto ok = reader->exec(pragma);
        if (!ok) return ok.error();
    }
    return reader;
}

Result<std::unique_ptr<SqliteBackend>> SqliteBackend::takeReader(const QByteArray &file)
{
    {
        QMutexLocker lock(&m_readersLock);
        if (!m_idleReaders.empty()) {
            std::unique_ptr<SqliteBackend> reader = std::move(m_idleReaders.back());
            m_idleReaders.pop_back();
            return reader;
        }
    }
    return openReader(file);
}

QString SqliteBackend::sharedFile() const
{
    if (m_isReader || !m_keepsLog) return QString();
    const char *name = sqlite3_db_filename(m_db, "main");
    return name ? QString::fromUtf8(name) : QString();
}

bool SqliteBackend::startQuery(const QuerySpec &spec, QueryDone done, RowsRead rowsRead)
{
    // Only a file has other connections that see the same documents.
    if (m_isReader || !m_keepsLog) return false;
    const char *name = sqlite3_db_filename(m_db, "main");
    if (!name || !*name) return false;
    if (!m_readPool) {
        m_readPool = std::make_unique<QThreadPool>();
        m_readPool->setMaxThreadCount(MaxReaders);
    }
    // The reader is taken, or opened, on the worker: opening one reads the whole schema, which would
    // hold the caller's thread for milliseconds. It goes back to the idle ones from there too; this
    // waits for every read before it goes.
    m_readPool->start([this, file = QByteArray(name), spec, done = std::move(done),
                          rowsRead = std::move(rowsRead)]() mutable {
        Result<std::unique_ptr<SqliteBackend>> taken = takeReader(file);
        if (!taken) {
            qWarning().noquote() << "reading on the side:" << taken.error().message;
            done(taken.error());
            return;
        }
        std::unique_ptr<SqliteBackend> reader = std::move(*taken);
        reader->m_rowsRead = std::move(rowsRead);
        Result<QList<StoredDocument>> read = reader->runQuery(spec);
        reader->m_rowsRead = nullptr;
        reader->releaseRetired();
        {
            QMutexLocker lock(&m_readersLock);
            m_idleReaders.push_back(std::move(reader));
        }
        done(std::move(read));
    });
    return true;
}

Result<void> SqliteBackend::setUp(bool inMemory)
{
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, BusyTimeout);
    const int rc
        = sqlite3_create_collation(m_db, sqlite::ValueCollation, SQLITE_UTF8, nullptr, sqlite::collateValues);
    if (rc != SQLITE_OK) return sqliteError(QStringLiteral("collation"));
    // The page size only takes effect on a new file, so it comes before WAL mode.
    for (const char *pragma : {"PRAGMA page_size = 4096", "PRAGMA journal_mode = WAL",
             "PRAGMA synchronous = NORMAL", "PRAGMA temp_store = MEMORY", NormalCacheSql, MapSizeSql,
             "PRAGMA journal_size_limit = 67108864", "PRAGMA foreign_keys = OFF"}) {
        auto ok = exec(pragma);
        if (!ok) return ok;
    }
    auto begin = exec("BEGIN IMMEDIATE");
    if (!begin) return begin;
    auto rollback = qScopeGuard([this] { (void)exec("ROLLBACK"); });
    auto version = prepare("PRAGMA user_version");
    if (!version) return version.error();
    int userVersion = 0;
    {
        StatementUse use {*version};
        if (sqlite3_step(*version) == SQLITE_ROW) userVersion = sqlite3_column_int(*version, 0);
    }
    if (userVersion > SchemaVersion)
        return makeError(ErrorCode::FailedPrecondition,
            QStringLiteral("The database was written by a newer version of the program"));
    const auto run = [this](const auto &statements) -> Result<void> {
        for (const char *statement : statements) {
            auto ok = exec(statement);
            if (!ok) return ok;
        }
        return {};
    };
    if (userVersion == 1) {
        auto ok = run(UpgradeFromVersion1);
        if (!ok) return ok;
    } else if (userVersion == 2) {
        auto ok = run(UpgradeFromVersion2);
        if (!ok) return ok;
    } else if (userVersion == 3) {
        auto ok = exec("ALTER TABLE field_entries RENAME TO field_entries_v3");
        if (!ok) return ok;
    }
    for (const char *statement : Schema) {
        auto ok = exec(statement);
        if (!ok) return ok;
    }
    if (userVersion > 0 && userVersion < 4) {
        auto ok = run(UpgradeFromVersion3);
        if (!ok) return ok;
    }
    if (userVersion > 0 && userVersion < 3) {
        // Indexes made before element entries existed get them now, for array-contains.
        auto indexes = indexedFields();
        if (!indexes) return indexes.error();
        for (auto it = indexes->cbegin(); it != indexes->cend(); ++it) {
            auto filled = fillIndexes(it.key(), it.value(), false);
            if (!filled) return filled;
        }
    }
    // Written at every start, so that a full disk or a file that cannot be written shows now, in
    // words, and not at the first save.
    auto stamped = exec("PRAGMA user_version = 4");
    if (!stamped) return stamped;
    auto commit = exec("COMMIT");
    if (!commit) return commit;
    rollback.dismiss();

    if (!inMemory) {
        // Replaces SQLite's checkpoint after every 4 MB of log: bulk writes touch the same pages
        // again and again, so the log is copied back when the program is idle (and on another
        // thread once it grows large). Pages still in the log are read without the memory map,
        // hence the idle copy.
        sqlite3_wal_hook(m_db, &SqliteBackend::walHook, this);
        auto seen = prepare("SELECT coalesce(max(seq), 0) FROM change_log");
        if (!seen) return seen.error();
        {
            StatementUse use {*seen};
            if (sqlite3_step(*seen) != SQLITE_ROW) return sqliteError(QStringLiteral("read the change log"));
            m_logSeen = sqlite3_column_int64(*seen, 0);
        }
        m_keepsLog = true;
        checkForOutsideChanges();
        m_pollTimer.start();
        // Another process's commit writes the write-ahead log: look at once instead of at the next poll.
        const char *file = sqlite3_db_filename(m_db, "main");
        m_logWatch = std::make_unique<FileWriteWatch>(QString::fromUtf8(file) + QStringLiteral("-wal"));
        m_settle.setSingleShot(true);
        m_settle.setInterval(WriteSettleMs);
        connect(&m_settle, &QTimer::timeout, this, &SqliteBackend::checkForOutsideChanges);
        connect(m_logWatch.get(), &FileWriteWatch::written, this, &SqliteBackend::logWritten);
    }
    return {};
}

void SqliteBackend::logWritten()
{
    if (m_indexBuild && m_indexBuild->isWriting()) {
        // The build holds the write lock, so the log is its own until its chunk ends: waking for
        // each of its pages would cost the thread that paints seconds over a large file. Another
        // copy's commit before it is complete and read now.
        m_logWatch->setPaused(true);
        checkForOutsideChanges();
        return;
    }
    if (!m_settle.isActive()) m_settle.start();
}

void SqliteBackend::buildChunkEnded()
{
    if (!m_logWatch || !m_logWatch->isPaused()) return;
    // The next chunk may hold the lock already: what another copy committed in between is read
    // now, and the watch rests on.
    if (m_indexBuild && m_indexBuild->isWriting())
        checkForOutsideChanges();
    else
        resumeLogWatch();
}

void SqliteBackend::resumeLogWatch()
{
    // What was written while paused wakes it once now: the build's commit, or another copy's since.
    if (m_logWatch) m_logWatch->setPaused(false);
}

void SqliteBackend::setPollInterval(int milliseconds)
{
    m_pollTimer.setInterval(milliseconds);
}

Error SqliteBackend::sqliteError(const QString &context) const
{
    const int extended = sqlite3_extended_errcode(m_db);
    const int systemErrno = sqlite3_system_errno(m_db);
    const QString problem = sqlerrors::sqliteProblem(extended, systemErrno);
    const QString detail = QString::fromUtf8(sqlite3_errmsg(m_db));
    return makeError(sqlerrors::sqliteCode(extended, systemErrno),
        problem.isEmpty() ? QStringLiteral("%1: %2").arg(context, detail)
                          : QStringLiteral("%1: %2 (%3)").arg(context, problem, detail));
}

Result<void> SqliteBackend::exec(const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        Error error = sqliteError(QString::fromUtf8(sql).section(u' ', 0, 1));
        sqlite3_free(message);
        return error;
    }
    return {};
}

Result<sqlite3_stmt *> SqliteBackend::prepare(const QByteArray &sql)
{
    if (sqlite3_stmt *cached = m_statements.value(sql)) return cached;
    if (m_statements.size() >= MaxCachedStatements) {
        // Queries of a running program have few shapes; when they outgrow the cache, start again.
        // The caller may still hold statements it prepared: they go when it has finished.
        for (sqlite3_stmt *stmt : std::as_const(m_statements))
            m_retired.append(stmt);
        m_statements.clear();
        // A reader's worker releases them itself when its query is done.
        if (!m_isReader && !m_releaseScheduled) {
            m_releaseScheduled = true;
            QMetaObject::invokeMethod(this, &SqliteBackend::releaseRetired, Qt::QueuedConnection);
        }
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v3(m_db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr)
        != SQLITE_OK)
        return sqliteError(QStringLiteral("prepare"));
    m_statements.insert(sql, stmt);
    return stmt;
}

void SqliteBackend::releaseRetired()
{
    m_releaseScheduled = false;
    for (sqlite3_stmt *stmt : std::exchange(m_retired, {}))
        sqlite3_finalize(stmt);
}

int SqliteBackend::walHook(void *self, sqlite3 *db, const char *, int frames)
{
    auto *backend = static_cast<SqliteBackend *>(self);
    backend->m_walFrames = frames;
    if (frames < BusyCheckpointFrames || backend->m_checkpoint.isRunning()) return SQLITE_OK;
    // A long run of commits (a bulk load): the log is copied back on the other thread while they go
    // on. What they added meanwhile is copied here, little by then, so the next commit can start the
    // log over instead of growing it without end.
    if (!backend->m_copiedAside) {
        backend->m_copiedAside = true;
        backend->checkpointWhenIdle();
        return SQLITE_OK;
    }
    backend->m_copiedAside = false;
    int logFrames = 0;
    int copied = 0;
    if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied) == SQLITE_OK)
        backend->m_walFrames = logFrames - copied;
    return SQLITE_OK;
}

namespace {

// Copies the log back into the file on a connection of its own, blocking nobody: readers and
// writers go on, and frames still in use stay for the next time. True when every frame was copied.
// The log is not emptied here: that changes its header, which the program's own connection would
// take for another program's write.
bool copyLogBack(const QByteArray &filePath)
{
    sqlite3 *db = nullptr;
    const int opened = sqlite3_open_v2(
        filePath.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, sqlite::bufferedLogVfs());
    bool copiedAll = false;
    if (opened == SQLITE_OK) {
        sqlite3_busy_timeout(db, 0);
        // A new connection finds the log only once it has read something.
        sqlite3_create_collation(db, sqlite::ValueCollation, SQLITE_UTF8, nullptr, sqlite::collateValues);
        sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
        int logFrames = 0;
        int copied = 0;
        copiedAll = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied)
                == SQLITE_OK
            && logFrames >= 0 && copied == logFrames;
    }
    sqlite3_close_v2(db);
    return copiedAll;
}

} // namespace

void SqliteBackend::checkpointWhenIdle()
{
    // Copying a large log takes tens of milliseconds, too long for the thread that paints: the copy
    // runs elsewhere, and only the emptying, quick once all is copied, runs here.
    if (m_checkpoint.isRunning()) return;
    const char *file = sqlite3_db_filename(m_db, "main");
    if (!file || !*file) return truncateLog();
    m_checkpoint.setFuture(QtConcurrent::run(copyLogBack, QByteArray(file)));
}

void SqliteBackend::truncateLog()
{
    // Empties the log, so reads go through the memory map again; another process reading
    // just now makes that fail at once instead of waiting, and the copy is retried later.
    sqlite3_busy_timeout(m_db, 0);
    int logFrames = 0;
    int copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copied);
    sqlite3_busy_timeout(m_db, BusyTimeout);
    if (rc == SQLITE_OK) m_walFrames = 0;
}

void SqliteBackend::checkForOutsideChanges()
{
    // While the own build runs, its connection copies the log back as it goes; the copy here would
    // find the log grown again and copy the build's pages on this thread.
    if (m_walFrames >= IdleCheckpointFrames && !(m_indexBuild && m_indexBuild->isRunning()))
        checkpointWhenIdle();
    auto stmt = prepare("PRAGMA data_version");
    if (!stmt) return;
    StatementUse use {*stmt};
    if (sqlite3_step(*stmt) != SQLITE_ROW) return;
    const qint64 version = sqlite3_column_int64(*stmt, 0);
    const bool first = m_dataVersion < 0;
    if (version == m_dataVersion) return;
    m_dataVersion = version;
    if (first) return;
    // Only what the other commits list; the file's other tables (indexes, accounts) change no result.
    QStringList paths;
    bool everything = !m_keepsLog;
    if (m_keepsLog) {
        auto read = readLog(paths, everything);
        if (!read) everything = true;
    }
    if (everything)
        Q_EMIT changed({});
    else if (!paths.isEmpty())
        Q_EMIT changed(paths);
}

Result<void> SqliteBackend::readLog(QStringList &paths, bool &everything)
{
    auto stmt = prepare("SELECT seq, paths FROM change_log WHERE seq > ?1 ORDER BY seq");
    if (!stmt) return stmt.error();
    StatementUse use {*stmt};
    sqlite3_bind_int64(*stmt, 1, m_logSeen);
    int rc;
    while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
        const qint64 seq = sqlite3_column_int64(*stmt, 0);
        // A gap: entries were dropped before this copy read them.
        if (seq != m_logSeen + 1) everything = true;
        m_logSeen = seq;
        const QByteArray listed = columnBytes(*stmt, 1);
        if (listed.isEmpty()) everything = true;
        if (everything) continue;
        for (const QByteArray &path : listed.split('\n'))
            paths.append(QString::fromUtf8(path));
    }
    if (rc != SQLITE_DONE) return sqliteError(QStringLiteral("read the change log"));
    return {};
}

Result<void> SqliteBackend::writeLog(const QStringList &paths)
{
    // The new entry takes the number after the newest (an INTEGER PRIMARY KEY does so).
    auto insert = prepare("INSERT INTO change_log (paths) VALUES (?1)");
    auto prune = prepare("DELETE FROM change_log WHERE seq <= ?1");
    for (auto *stmt : {&insert, &prune}) {
        if (!*stmt) return stmt->error();
    }
    const QByteArray listed = paths.size() > MaxLoggedPaths ? QByteArray() : paths.join(u'\n').toUtf8();
    {
        StatementUse use {*insert};
        sqlite3_bind_text(*insert, 1, listed.constData(), int(listed.size()), SQLITE_STATIC);
        if (sqlite3_step(*insert) != SQLITE_DONE) return sqliteError(QStringLiteral("write the change log"));
        m_logSeen = sqlite3_last_insert_rowid(m_db);
    }
    StatementUse use {*prune};
    sqlite3_bind_int64(*prune, 1, m_logSeen - KeptLogEntries);
    if (sqlite3_step(*prune) != SQLITE_DONE) return sqliteError(QStringLiteral("write the change log"));
    return {};
}

Result<std::optional<StoredDocument>> SqliteBackend::get(const QString &documentPath)
{
    auto stmt = prepare("SELECT data FROM documents WHERE collection_id = ?2 AND key = ?1");
    if (!stmt) return stmt.error();
    StatementUse use {*stmt};
    const QByteArray key = sqlite::encodeKey(documentPath);
    const QByteArray collection = collectionIdOf(documentPath).toUtf8();
    sqlite3_bind_text(*stmt, 1, key.constData(), int(key.size()), SQLITE_STATIC);
    sqlite3_bind_text(*stmt, 2, collection.constData(), int(collection.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(*stmt);
    if (rc == SQLITE_ROW)
        return std::optional<StoredDocument>(StoredDocument {documentPath, columnBytes(*stmt, 0)});
    if (rc == SQLITE_DONE) return std::optional<StoredDocument>();
    return sqliteError(QStringLiteral("read %1").arg(documentPath));
}

Result<const SqliteBackend::IndexMap *> SqliteBackend::currentIndexes()
{
    // The list changes by this connection's own declarations, which forget it, or by another
    // connection's commit, which changes data_version.
    auto version = prepare("PRAGMA data_version");
    if (!version) return version.error();
    qint64 now = 0;
    {
        StatementUse use {*version};
        if (sqlite3_step(*version) != SQLITE_ROW) return sqliteError(QStringLiteral("read indexes"));
        now = sqlite3_column_int64(*version, 0);
    }
    m_readVersion = now;
    if (m_indexes && now == m_indexesVersion) return &*m_indexes;
    auto fields = indexedFields();
    if (!fields) return fields.error();
    auto building = indexKeys("building_indexes");
    if (!building) return building.error();
    m_writtenIndexes = *fields;
    for (const IndexKey &key : std::as_const(*building)) {
        const sqlite::IndexFields index = sqlite::indexFields(key.second);
        QList<sqlite::IndexFields> &written = m_writtenIndexes[QString::fromUtf8(key.first)];
        if (!index.isEmpty() && !written.contains(index)) written.append(index);
    }
    m_indexes = std::move(*fields);
    m_indexesVersion = now;
    return &*m_indexes;
}

Result<const SqliteBackend::IndexMap *> SqliteBackend::writtenIndexes()
{
    auto current = currentIndexes();
    if (!current) return current.error();
    return &m_writtenIndexes;
}

Result<QHash<QString, QList<sqlite::IndexFields>>> SqliteBackend::indexedFields()
{
    auto stmt = prepare("SELECT collection_id, fields FROM field_indexes");
    if (!stmt) return stmt.error();
    StatementUse use {*stmt};
    QHash<QString, QList<sqlite::IndexFields>> fields;
    int rc;
    while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
        const sqlite::IndexFields index = sqlite::indexFields(columnBytes(*stmt, 1));
        if (!index.isEmpty()) fields[QString::fromUtf8(columnBytes(*stmt, 0))].append(index);
    }
    if (rc != SQLITE_DONE) return sqliteError(QStringLiteral("read indexes"));
    return fields;
}

Result<qint64> SqliteBackend::countCapped(const Sql &from, qint64 cap)
{
    Sql sql = from;
    sql.text = "SELECT count(*) FROM (" + sql.text + " LIMIT " + sql.bind(Param::ofInteger(cap)) + ")";
    auto stmt = prepare(sql.text);
    if (!stmt) return stmt.error();
    StatementUse use {*stmt};
    bindAll(*stmt, sql.params);
    if (sqlite3_step(*stmt) != SQLITE_ROW) return sqliteError(QStringLiteral("count"));
    return sqlite3_column_int64(*stmt, 0);
}

Result<void> SqliteBackend::runInto(const Sql &sql, QList<StoredDocument> &out, bool sortByKey)
{
    auto stmt = prepare(sql.text);
    if (!stmt) return stmt.error();
    StatementUse use {*stmt};
    bindAll(*stmt, sql.params);
    int rc;
    if (!sortByKey) {
        // Straight into the result: one allocation for the path, one for the text.
        RowsReport report(m_rowsRead, out.size());
        while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
            const auto *key = static_cast<const char *>(sqlite3_column_blob(*stmt, 0));
            out.append(StoredDocument {
                sqlite::decodeKey(key, sqlite3_column_bytes(*stmt, 0)), columnBytes(*stmt, 1)});
            report.grown(out);
        }
        if (rc != SQLITE_DONE) return sqliteError(QStringLiteral("query"));
        return {};
    }
    QList<std::pair<QByteArray, QByteArray>> rows;
    while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW)
        rows.append({columnBytes(*stmt, 0), columnBytes(*stmt, 1)});
    if (rc != SQLITE_DONE) return sqliteError(QStringLiteral("query"));
    // Sorting the keys (memcmp) here is cheaper than SQLite's sorter, which copies every document.
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    out.reserve(out.size() + rows.size());
    for (auto &[key, data] : rows)
        out.append(StoredDocument {sqlite::decodeKey(key.constData(), int(key.size())), std::move(data)});
    return {};
}

Result<QList<StoredDocument>> SqliteBackend::runQuery(const QuerySpec &spec)
{
    // One read transaction: the plan's index list and the rows come from the same state of the file.
    const bool ownTransaction = sqlite3_get_autocommit(m_db) != 0;
    if (ownTransaction) {
        auto begin = exec("BEGIN");
        if (!begin) return begin.error();
    }
    auto end = qScopeGuard([&] {
        if (ownTransaction) (void)exec("COMMIT");
    });
    auto indexes = currentIndexes();
    if (!indexes) return indexes.error();
    const QString collectionId
        = spec.collectionGroup.isEmpty() ? lastSegment(spec.collectionPath) : spec.collectionGroup;
    auto plan = choosePlan(spec, collectionId, (*indexes)->value(collectionId));
    if (!plan) return plan.error();

    const bool reverse = spec.limitToLast;
    QList<StoredDocument> documents;
    // Entries read in their own order: the index orders scalars only, so arrays and maps (which sort
    // after them) are read on their own.
    const bool inEntryOrder = plan->kind == Plan::Kind::OrderIndex;
    m_lastPlan = plan->kind == Plan::Kind::Scan
        ? QStringLiteral("scan")
        : (plan->kind == Plan::Kind::OrderIndex ? QStringLiteral("order:") : QStringLiteral("index:"))
            + QString::fromUtf8(sqlite::indexName(plan->index)).replace(u'\n', u'+');
    const bool descending = !spec.orderBy.isEmpty()
        && (spec.orderBy.constFirst().direction == Direction::Descending) != reverse;
    if (inEntryOrder) {
        for (const bool compositePart : {descending, !descending}) {
            if (!compositePart && spec.limit == 0) {
                // Every scalar: by the entries alone, their ties put in key order here rather than
                // by SQLite's sorter, which copies every document. (The scalars hold no array.)
                auto read = readByEntries(spec, *plan, descending);
                if (!read) return read.error();
                if (*read) {
                    if (documents.isEmpty())
                        documents = std::move(**read);
                    else
                        documents.append(std::move(**read));
                    continue;
                }
            }
            QuerySpec part = spec;
            if (spec.limit > 0) {
                part.limit = spec.limit - int(documents.size());
                if (part.limit <= 0) break;
            }
            const Sql sql = sqlite::buildQuery(part, *plan, reverse, compositePart);
            checkPlan(spec, sql);
            auto ok = runInto(sql, documents);
            if (!ok) return ok.error();
        }
    } else {
        // Ordered by the one filtered field, without a limit: sorted here by the entries, unless an
        // array or map among them needs its JSON compared.
        bool sorted = false;
        // A page of rows in key order, after a document of the page before.
        const bool keyedPage = plan->kind == Plan::Kind::FilterIndex && spec.orderBy.isEmpty()
            && spec.limit > 0 && !reverse && !spec.endAt && (!spec.startAt || spec.startAt->values.isEmpty());
        if (keyedPage) {
            auto page = readKeyedPage(spec, *plan);
            if (!page) return page.error();
            documents = std::move(*page);
            sorted = true;
        }
        if (!sorted && spec.limit == 0 && sqlite::ordersByEntries(spec, *plan)) {
            auto read = readByEntries(spec, *plan, descending);
            if (!read) return read.error();
            if (*read) {
                documents = std::move(**read);
                sorted = true;
            }
        }
        if (!sorted) {
            // Without orderBy and limit the order is the key alone.
            const bool sortHere = spec.orderBy.isEmpty() && spec.limit == 0;
            const Sql sql = sqlite::buildQuery(spec, *plan, reverse, false, !sortHere);
            checkPlan(spec, sql);
            auto ok = runInto(sql, documents, sortHere);
            if (!ok) return ok.error();
        }
    }
    if (reverse) std::reverse(documents.begin(), documents.end());
    return documents;
}

Result<std::optional<QList<StoredDocument>>> SqliteBackend::readByEntries(
    const QuerySpec &spec, const Plan &plan, bool descending)
{
    const Sql sql = sqlite::buildQuery(spec, plan, spec.limitToLast, false, false);
    checkPlan(spec, sql);
    auto stmt = prepare(sql.text);
    if (!stmt) return stmt.error();
    StatementUse use {*stmt};
    bindAll(*stmt, sql.params);
    int rc = SQLITE_DONE;
    RowsReport report(m_rowsRead, 0);
    std::optional<QList<StoredDocument>> read = sqlite::readByEntries(*stmt, rc, report);
    if (rc != SQLITE_DONE) return sqliteError(QStringLiteral("query"));
    if (read && descending) std::reverse(read->begin(), read->end());
    return read;
}

bool SqliteBackend::fileAsRead(qint64 &dataVersion, qint64 &changes) const
{
    const qint64 now = sqlite3_total_changes64(m_db);
    const bool same = dataVersion == m_readVersion && changes == now;
    dataVersion = m_readVersion;
    changes = now;
    return same;
}

Result<qint64> SqliteBackend::scopeSize(const QuerySpec &spec)
{
    if (!fileAsRead(m_scopeSizes.dataVersion, m_scopeSizes.changes)) m_scopeSizes.counted.clear();
    // A collection's path holds a '/' or is a top-level name, as a group's is: marked apart.
    const QString scope = spec.collectionPath.isEmpty() ? u'*' + spec.collectionGroup : spec.collectionPath;
    if (const auto counted = m_scopeSizes.counted.constFind(scope); counted != m_scopeSizes.counted.cend())
        return *counted;
    auto size = countCapped(sqlite::scopeRows(spec), SmallScope);
    if (!size) return size.error();
    m_scopeSizes.counted.insert(scope, *size);
    return *size;
}

Result<QList<StoredDocument>> SqliteBackend::readKeyedPage(const QuerySpec &spec, const Plan &plan)
{
    QuerySpec whole = spec;
    whole.startAt.reset();
    whole.limit = 0;
    qint64 dataVersion = m_keyedRows ? m_keyedRows->dataVersion : -1;
    qint64 changes = m_keyedRows ? m_keyedRows->changes : -1;
    const bool kept = fileAsRead(dataVersion, changes) && m_keyedRows && m_keyedRows->spec == whole;
    if (!kept) {
        m_keyedRows.reset();
        const Sql sql = sqlite::buildKeyQuery(spec, plan);
        checkPlan(spec, sql);
        auto stmt = prepare(sql.text);
        if (!stmt) return stmt.error();
        StatementUse use {*stmt};
        bindAll(*stmt, sql.params);
        KeyedRows read {whole, dataVersion, changes, {}};
        int rc;
        while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW)
            read.rows.emplace_back(columnBytes(*stmt, 0), sqlite3_column_int64(*stmt, 1));
        if (rc != SQLITE_DONE) return sqliteError(QStringLiteral("query"));
        // Keys compare as SQLite compares them (memcmp), segment by segment.
        std::sort(read.rows.begin(), read.rows.end(),
            [](const auto &a, const auto &b) { return a.first < b.first; });
        m_keyedRows = std::move(read);
    }
    const std::vector<std::pair<QByteArray, qint64>> &rows = m_keyedRows->rows;
    auto from = rows.cbegin();
    if (spec.startAt && !spec.startAt->documentPath.isEmpty()) {
        const QByteArray at = sqlite::encodeKey(spec.startAt->documentPath);
        from = spec.startAt->inclusive
            ? std::lower_bound(rows.cbegin(), rows.cend(), at,
                [](const auto &row, const QByteArray &key) { return row.first < key; })
            : std::upper_bound(rows.cbegin(), rows.cend(), at,
                [](const QByteArray &key, const auto &row) { return key < row.first; });
    }
    const auto to = from + std::min<qsizetype>(spec.limit, rows.cend() - from);
    auto stmt = prepare("SELECT data FROM documents WHERE id = ?1");
    if (!stmt) return stmt.error();
    QList<StoredDocument> page;
    page.reserve(to - from);
    RowsReport report(m_rowsRead, 0);
    for (auto row = from; row != to; ++row) {
        StatementUse use {*stmt};
        sqlite3_bind_int64(*stmt, 1, row->second);
        // The rows were read in this state of the file: each is still there.
        if (sqlite3_step(*stmt) != SQLITE_ROW) return sqliteError(QStringLiteral("query"));
        page.append(StoredDocument {
            sqlite::decodeKey(row->first.constData(), int(row->first.size())), columnBytes(*stmt, 0)});
        report.grown(page);
    }
    // An empty page ends a reading; very many rows are not kept.
    if (page.isEmpty() || qsizetype(rows.size()) > MaxKeyedRows) m_keyedRows.reset();
    return page;
}

Result<Plan> SqliteBackend::choosePlan(
    const QuerySpec &spec, const QString &collectionId, const QList<sqlite::IndexFields> &indexed)
{
    // The rows to start from: the whole collection, the entries an index holds for one filter (or
    // for an equality and a second filter), or the entries of the ordered field's index read in
    // order (after an equality on a first field), stopping at the limit.
    m_smallScope = false;
    struct Candidate {
        Plan plan;
        Sql arms;
    };
    QList<Candidate> candidates;
    const auto isPrefix = [&](qsizetype j, const sqlite::IndexFields &index) {
        const Filter &filter = spec.filters.at(j);
        return filter.field == index.constFirst() && filter.op == FilterOp::Equal && !filter.value.isArray()
            && !filter.value.isObject();
    };
    for (const sqlite::IndexFields &index : indexed) {
        for (qsizetype i = 0; i < spec.filters.size(); ++i) {
            if (spec.filters.at(i).field != index.constLast()) continue;
            if (index.size() == 1) {
                if (auto arms = sqlite::indexArms(
                        collectionId, index, nullptr, spec.filters.at(i), spec.collectionPath))
                    candidates.append({{Plan::Kind::FilterIndex, index, int(i), -1}, *arms});
                continue;
            }
            for (qsizetype j = 0; j < spec.filters.size(); ++j) {
                if (j == i || spec.filters.at(j).field != index.constFirst()) continue;
                if (auto arms
                    = sqlite::indexArms(collectionId, index, &spec.filters.at(j), spec.filters.at(i))) {
                    candidates.append({{Plan::Kind::FilterIndex, index, int(i), int(j)}, *arms});
                    break;
                }
            }
        }
        // Ordered by the second field after an equality on the first: the entries are read in order.
        // A filter on that field makes its own candidate of fewer entries.
        const auto filtersOrdered = [&] {
            return std::any_of(spec.filters.cbegin(), spec.filters.cend(),
                [&](const Filter &filter) { return filter.field == index.at(1); });
        };
        if (index.size() == 2 && spec.orderBy.size() == 1 && spec.orderBy.constFirst().field == index.at(1)
            && !filtersOrdered()) {
            for (qsizetype j = 0; j < spec.filters.size(); ++j) {
                if (!isPrefix(j, index)) continue;
                candidates.append({{Plan::Kind::OrderIndex, index, -1, int(j)},
                    sqlite::prefixArms(collectionId, index, spec.filters.at(j))});
                break;
            }
        }
    }
    const sqlite::IndexFields orderIndex = spec.orderBy.isEmpty()
        ? sqlite::IndexFields()
        : sqlite::IndexFields {spec.orderBy.constFirst().field};
    const bool orderCandidate = spec.orderBy.size() == 1 && spec.limit > 0 && indexed.contains(orderIndex);
    if (candidates.isEmpty() && !orderCandidate) return Plan();

    // A group's entries never outnumber its documents, but one collection can be far smaller than
    // the entries of every collection with its name: then an index is worth it only where it
    // selects a few of the collection's documents (reading those is quicker than testing them all).
    qint64 smallScope = -1;
    if (!spec.collectionPath.isEmpty() || candidates.isEmpty()) {
        auto scope = scopeSize(spec);
        if (!scope) return scope.error();
        if (*scope < SmallScope) {
            m_smallScope = true;
            if (candidates.isEmpty()) return Plan();
            smallScope = *scope;
        }
    }
    // Two-field entries usually select fewest; a one-field candidate for a filter that a two-field
    // one also answers selects a superset and is left out.
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const auto &a, const auto &b) { return a.plan.index.size() > b.plan.index.size(); });
    QSet<int> covered;
    for (const Candidate &candidate : std::as_const(candidates)) {
        if (candidate.plan.index.size() == 2) covered << candidate.plan.filter << candidate.plan.prefixFilter;
    }
    erase_if(candidates, [&](const Candidate &candidate) {
        return candidate.plan.index.size() == 1 && covered.contains(candidate.plan.filter);
    });
    // With one way to go, counting tells nothing.
    if (candidates.size() == 1 && !orderCandidate && smallScope < 0) return candidates.constFirst().plan;

    // Count each candidate's entries up to the fewest so far. With a limit and an index on the
    // ordered field, only whether a filter selects fewer than four pages matters.
    qint64 best = smallScope >= 0 ? smallScope / 2
        : orderCandidate          ? std::min(EstimateCap, 4 * qint64(spec.limit) + 1)
                                  : EstimateCap;
    Plan plan;
    bool chosen = false;
    for (const Candidate &candidate : std::as_const(candidates)) {
        // Reading in order needs no sorting: it wins a tie.
        const bool ordered = candidate.plan.kind == Plan::Kind::OrderIndex;
        auto count = countCapped(candidate.arms, ordered ? best + 1 : best);
        if (!count) return count.error();
        if ((!chosen && smallScope < 0) || *count < best || (*count == best && ordered)) {
            best = *count;
            plan = candidate.plan;
            chosen = true;
        }
    }
    if (smallScope >= 0) {
        if (chosen) m_smallScope = false;
        return plan;
    }
    if (orderCandidate && best > 4 * qint64(spec.limit) && plan.kind != Plan::Kind::OrderIndex)
        plan = {Plan::Kind::OrderIndex, orderIndex, -1, -1};
    return plan;
}

Result<void> SqliteBackend::commit(const QList<Write> &writes)
{
    bool given = false;
    return commitChunks([&]() -> Result<QList<Write>> {
        if (std::exchange(given, true)) return QList<Write>();
        return writes;
    });
}

Result<void> SqliteBackend::commitChunks(const std::function<Result<QList<Write>>()> &next)
{
    auto begin = exec("BEGIN IMMEDIATE");
    if (!begin) return begin;
    auto rollback = qScopeGuard([this] { (void)exec("ROLLBACK"); });

    auto indexes = writtenIndexes();
    if (!indexes) return indexes.error();
    auto searched = searchIndexes();
    if (!searched) return searched.error();

    // The indexes of each collection written, with their numbers in the entries.
    struct CollectionIndexes {
        QByteArray collectionId;
        QList<sqlite::NumberedIndex> indexes;
    };
    const auto numbered = [this](const QString &collectionId,
                              const QList<sqlite::IndexFields> &indexes) -> Result<CollectionIndexes> {
        CollectionIndexes named {collectionId.toUtf8(), {}};
        for (const sqlite::IndexFields &fields : indexes) {
            auto ix = entryIndex(named.collectionId, sqlite::indexName(fields));
            if (!ix) return ix.error();
            auto elementIx = entryIndex(named.collectionId, sqlite::elementIndexName(fields));
            if (!elementIx) return elementIx.error();
            named.indexes.append({fields, *ix, *elementIx});
        }
        return named;
    };
    QHash<QString, CollectionIndexes> numberedIndexes;
    m_entryChanges.clear(); // what a failed commit left

    // A large commit reports "everything changed" rather than holding every path.
    QStringList changedPaths;
    bool tooManyPaths = false;
    qsizetype changedCount = 0;
    int chunks = 0;
    // A commit of many chunks inserts documents under random keys: once the key index outgrows the
    // page cache, nearly every insert reads its page back from the log. A larger cache while it
    // lasts keeps that index in memory; bounded, and given back at the end.
    const auto cacheBack = qScopeGuard([this, &chunks] {
        if (chunks > 1) (void)exec(NormalCacheSql);
    });
    while (true) {
        Result<QList<Write>> chunk = next();
        if (!chunk) return chunk.error();
        if (chunk->isEmpty()) break;
        if (++chunks == 2) {
            auto raised = exec(BulkCacheSql);
            if (!raised) return raised;
        }
        const QList<Write> writes = std::move(chunk).value();
        // Stored documents are parsed only when a write builds on them or an index entry must go.
        struct Pending {
            QString path;
            QByteArray key;
            QString collectionId;
            QByteArray collectionIdText;
            QByteArray storedJson; // empty when the document did not exist
            std::optional<QJsonObject> current;
            bool currentKnown = false;
            bool storedRead = false;
            qint64 id = 0; // the stored document's rowid
        };
        QList<Pending> pending;
        QHash<QString, qsizetype> pendingIndex;

        auto read = prepare("SELECT data, id FROM documents WHERE collection_id = ?2 AND key = ?1");
        if (!read) return read.error();
        const auto readStored = [&](Pending &p) -> Result<void> {
            StatementUse use {*read};
            sqlite3_bind_text(*read, 1, p.key.constData(), int(p.key.size()), SQLITE_STATIC);
            sqlite3_bind_text(
                *read, 2, p.collectionIdText.constData(), int(p.collectionIdText.size()), SQLITE_STATIC);
            const int rc = sqlite3_step(*read);
            if (rc == SQLITE_ROW) {
                p.storedJson = columnBytes(*read, 0);
                p.id = sqlite3_column_int64(*read, 1);
            } else if (rc != SQLITE_DONE) {
                return sqliteError(QStringLiteral("read %1").arg(p.path));
            }
            p.storedRead = true;
            return {};
        };
        for (const Write &write : writes) {
            auto slot = pendingIndex.constFind(write.path);
            if (slot == pendingIndex.constEnd()) {
                const QString collectionId = collectionIdOf(write.path);
                Pending p {write.path, sqlite::encodeKey(write.path), collectionId, collectionId.toUtf8()};
                // A set makes the document whatever was stored: it is inserted first and read only
                // when it was there after all, so a new document is looked up once, by its insert.
                if (write.kind != Write::Kind::Set) {
                    auto ok = readStored(p);
                    if (!ok) return ok;
                }
                slot = pendingIndex.insert(write.path, pending.size());
                pending.append(std::move(p));
            }
            Pending &p = pending[*slot];
            if ((write.kind == Write::Kind::Patch || write.kind == Write::Kind::Verify) && !p.currentKnown) {
                auto stored = storedDocument(p.path, p.storedJson);
                if (!stored) return stored.error();
                p.current = std::move(*stored);
            }
            auto applied = applyWrite(p.current, write);
            if (!applied) return applied.error();
            p.current = std::move(*applied);
            p.currentKnown = true;
        }

        auto insert
            = prepare("INSERT INTO documents (key, parent, collection_id, data) VALUES (?1, ?2, ?3, ?4)");
        auto insertNew
            = prepare("INSERT INTO documents (key, parent, collection_id, data) VALUES (?1, ?2, ?3, ?4)"
                      " ON CONFLICT (collection_id, key) DO NOTHING");
        auto update = prepare("UPDATE documents SET data = ?2 WHERE id = ?1");
        auto remove = prepare("DELETE FROM documents WHERE id = ?1");
        auto addEntry = prepare(sqlite::InsertEntrySql);
        static const QByteArray addEntriesSql = sqlite::insertEntriesSql();
        auto addEntries = prepare(addEntriesSql);
        auto removeEntry = prepare(sqlite::DeleteEntrySql);
        for (auto *stmt : {&insert, &insertNew, &update, &remove, &addEntry, &addEntries, &removeEntry}) {
            if (!*stmt) return stmt->error();
        }

        for (Pending &p : pending) {
            const QString &collectionId = p.collectionId;
            auto named = numberedIndexes.constFind(collectionId);
            if (named == numberedIndexes.constEnd()) {
                auto made = numbered(collectionId, (*indexes)->value(collectionId));
                if (!made) return made.error();
                named = numberedIndexes.insert(collectionId, std::move(made).value());
            }
            const QByteArray json = p.current ? toJsonText(*p.current) : QByteArray();
            std::optional<Result<void>> fits; // checked once, when the text is to be stored
            const auto checkFits = [&]() -> const Result<void> & {
                if (!fits) fits = checkDocumentLimits(p.path, *p.current, json.size());
                return *fits;
            };
            const auto insertInto = [&](sqlite3_stmt *stmt) {
                // The key up to its last separator, as encodeKey(parentPath()) gives it.
                const QByteArray parent = p.key.left(p.key.lastIndexOf('\x01'));
                sqlite3_bind_text(stmt, 1, p.key.constData(), int(p.key.size()), SQLITE_STATIC);
                sqlite3_bind_text(stmt, 2, parent.constData(), int(parent.size()), SQLITE_STATIC);
                sqlite3_bind_text(
                    stmt, 3, p.collectionIdText.constData(), int(p.collectionIdText.size()), SQLITE_STATIC);
                sqlite3_bind_text(stmt, 4, json.constData(), int(json.size()), SQLITE_STATIC);
                return sqlite3_step(stmt) == SQLITE_DONE;
            };
            qint64 id = 0;
            if (!p.storedRead && p.current && checkFits()) {
                StatementUse use {*insertNew};
                if (!insertInto(*insertNew)) return sqliteError(QStringLiteral("write %1").arg(p.path));
                if (sqlite3_changes(m_db) == 1) {
                    id = sqlite3_last_insert_rowid(m_db);
                    p.storedRead = true; // nothing was stored
                }
            }
            if (!p.storedRead) {
                auto ok = readStored(p);
                if (!ok) return ok;
            }
            if (id == 0) {
                if (json == p.storedJson) continue; // nothing to store, nothing to report
                if (p.current && !checkFits()) return checkFits().error();
                id = p.id;
                if (p.current && id == 0) {
                    StatementUse use {*insert};
                    if (!insertInto(*insert)) return sqliteError(QStringLiteral("write %1").arg(p.path));
                    id = sqlite3_last_insert_rowid(m_db);
                } else if (p.current) {
                    StatementUse use {*update};
                    sqlite3_bind_int64(*update, 1, id);
                    sqlite3_bind_text(*update, 2, json.constData(), int(json.size()), SQLITE_STATIC);
                    if (sqlite3_step(*update) != SQLITE_DONE)
                        return sqliteError(QStringLiteral("write %1").arg(p.path));
                } else {
                    StatementUse use {*remove};
                    sqlite3_bind_int64(*remove, 1, id);
                    if (sqlite3_step(*remove) != SQLITE_DONE)
                        return sqliteError(QStringLiteral("delete %1").arg(p.path));
                }
            }
            if (!named->indexes.isEmpty()) {
                auto stored = storedDocument(p.path, p.storedJson);
                if (!stored) return stored.error();
                m_entryChanges.add(&p - pending.constData(), named->indexes,
                    stored->has_value() ? &**stored : nullptr, p.current ? &*p.current : nullptr, id);
            }
            if (const auto fields = searched->constFind(collectionId); fields != searched->constEnd()) {
                auto kept = updateSearchEntry(p.path, *fields, p.current);
                if (!kept) return kept;
            }
            ++changedCount;
            if (changedPaths.size() < MaxReportedPaths)
                changedPaths.append(p.path);
            else
                tooManyPaths = true;
        }
        if (!m_entryChanges.isEmpty()) {
            StatementUse useAdd {*addEntry};
            StatementUse useAddMany {*addEntries};
            StatementUse useRemove {*removeEntry};
            if (const auto failed = m_entryChanges.write(*addEntry, *addEntries, *removeEntry))
                return sqliteError(QStringLiteral("index %1").arg(pending.at(*failed).path));
        }
    }
    if (tooManyPaths) changedPaths.clear();

    // Other copies' commits not yet reported come first, then this one's entry.
    QStringList outside;
    bool outsideEverything = false;
    const qint64 logSeen = m_logSeen;
    if (m_keepsLog && changedCount > 0) {
        auto read = readLog(outside, outsideEverything);
        if (read) read = writeLog(changedPaths);
        if (!read) {
            m_logSeen = logSeen;
            return read;
        }
    }
    auto commit = exec("COMMIT");
    if (!commit) {
        m_logSeen = logSeen;
        return commit;
    }
    rollback.dismiss();
    if (outsideEverything)
        Q_EMIT this->changed({});
    else if (!outside.isEmpty())
        Q_EMIT this->changed(outside);
    if (changedCount > 0) Q_EMIT this->changed(changedPaths);
    return {};
}

Result<qint64> SqliteBackend::entryIndex(const QByteArray &collectionId, const QByteArray &fields)
{
    const IndexKey key {collectionId, fields};
    if (const auto known = m_entryIndexes.constFind(key); known != m_entryIndexes.constEnd()) return *known;
    // Numbered when declared; a number is never given again, so it is kept here once read.
    auto read = prepare("SELECT ix FROM entry_indexes WHERE collection_id = ?1 AND fields = ?2");
    if (!read) return read.error();
    StatementUse use {*read};
    sqlite::bindText(*read, 1, collectionId, SQLITE_STATIC);
    sqlite::bindText(*read, 2, fields, SQLITE_STATIC);
    const int rc = sqlite3_step(*read);
    if (rc == SQLITE_ROW) return *m_entryIndexes.insert(key, sqlite3_column_int64(*read, 0));
    if (rc != SQLITE_DONE) return sqliteError(QStringLiteral("read the index numbers"));
    return makeError(ErrorCode::Internal,
        QStringLiteral("The index %1 of %2 has no number")
            .arg(QString::fromUtf8(fields), QString::fromUtf8(collectionId)));
}

Result<void> SqliteBackend::ensureIndex(const QString &collectionId, const FieldPath &field)
{
    return declareIndex(collectionId, {field});
}

Result<void> SqliteBackend::ensureCompositeIndex(const QString &collectionId, const QList<FieldPath> &fields)
{
    if (fields.size() != 2)
        return makeError(ErrorCode::InvalidArgument, QStringLiteral("A composite index covers two fields"));
    return declareIndex(collectionId, fields);
}

Result<void> SqliteBackend::declareIndex(const QString &collectionId, const sqlite::IndexFields &fields)
{
    m_indexes.reset();
    auto begin = exec("BEGIN IMMEDIATE");
    if (!begin) return begin;
    auto rollback = qScopeGuard([this] { (void)exec("ROLLBACK"); });
    auto made = createIndex(collectionId, fields);
    if (!made) return made;
    auto commit = exec("COMMIT");
    if (!commit) return commit;
    rollback.dismiss();
    return {};
}

Result<QSet<SqliteBackend::IndexKey>> SqliteBackend::indexKeys(const char *table)
{
    auto stmt = prepare(QByteArray("SELECT collection_id, fields FROM ") + table);
    if (!stmt) return stmt.error();
    StatementUse use {*stmt};
    QSet<IndexKey> keys;
    int rc;
    while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW)
        keys.insert({columnBytes(*stmt, 0), columnBytes(*stmt, 1)});
    if (rc != SQLITE_DONE) return sqliteError(QStringLiteral("read indexes"));
    return keys;
}

Result<void> SqliteBackend::applyIndexes(const QList<IndexSpec> &indexes)
{
    return applyIndexSet(indexes, false);
}

Result<void> SqliteBackend::applyIndexesInBackground(const QList<IndexSpec> &indexes)
{
    const char *file = sqlite3_db_filename(m_db, "main");
    return applyIndexSet(indexes, file && *file);
}

std::pair<int, int> SqliteBackend::indexBuildState() const
{
    return m_indexBuildState;
}

void SqliteBackend::startIndexBuild(int total)
{
    m_indexBuild.reset();
    m_indexBuildState = {0, total};
    resumeLogWatch();
    m_indexBuild = std::make_unique<sqlite::IndexBuild>(
        QByteArray(sqlite3_db_filename(m_db, "main")), total, m_indexBuildOptions);
    connect(m_indexBuild.get(), &sqlite::IndexBuild::chunkEnded, this, &SqliteBackend::buildChunkEnded);
    connect(m_indexBuild.get(), &sqlite::IndexBuild::progress, this, [this](int built, int all) {
        m_indexBuildState = built >= all ? std::pair {0, 0} : std::pair {built, all};
        Q_EMIT indexBuildProgress(built, all);
    });
    connect(m_indexBuild.get(), &sqlite::IndexBuild::failed, this, [this](const Error &error) {
        m_indexBuildState = {0, 0};
        qWarning().noquote() << "docdb: cannot build the program's indexes:" << error.message;
        Q_EMIT indexBuildFailed(error);
    });
    Q_EMIT indexBuildProgress(0, total);
}

Result<void> SqliteBackend::applyIndexSet(const QList<IndexSpec> &indexes, bool background)
{
    QSet<IndexKey> wanted;
    for (const IndexSpec &index : indexes)
        wanted.insert({index.collectionId.toUtf8(), sqlite::indexName(index.fields)});
    const auto upToDate = [&]() -> Result<bool> {
        auto declared = indexKeys("declared_indexes");
        if (!declared) return declared.error();
        auto existing = indexKeys("field_indexes");
        if (!existing) return existing.error();
        auto building = indexKeys("building_indexes");
        if (!building) return building.error();
        if (background) {
            // Those an earlier start left half built are taken up again.
            if (*declared == wanted && (*existing + *building).contains(wanted) && !building->isEmpty())
                startIndexBuild(int(building->size()));
            return *declared == wanted && (*existing + *building).contains(wanted);
        }
        return *declared == wanted && existing->contains(wanted) && !building->intersects(wanted);
    };
    // A build running now is stopped: it may be filling an index the new set drops.
    m_indexBuild.reset();
    resumeLogWatch();
    const int stoppedTotal = std::exchange(m_indexBuildState, {0, 0}).second;
    const auto tellStopped = qScopeGuard([&] {
        if (stoppedTotal > 0 && !m_indexBuild) Q_EMIT indexBuildProgress(stoppedTotal, stoppedTotal);
    });
    auto current = upToDate();
    if (!current) return current.error();
    if (*current) return {};

    m_indexes.reset();
    auto begin = exec("BEGIN IMMEDIATE");
    if (!begin) return begin;
    auto rollback = qScopeGuard([this] { (void)exec("ROLLBACK"); });
    // Another program copy may have applied them meanwhile.
    auto declared = indexKeys("declared_indexes");
    if (!declared) return declared.error();
    auto forget = prepare("DELETE FROM declared_indexes WHERE collection_id = ?1 AND fields = ?2");
    auto drop = prepare("DELETE FROM field_indexes WHERE collection_id = ?1 AND fields = ?2");
    auto dropEntries = prepare("DELETE FROM field_entries WHERE ix IN (SELECT ix FROM entry_indexes"
                               " WHERE collection_id = ?1 AND fields IN (?2, ?2 || char(31)))");
    auto remember = prepare("INSERT OR IGNORE INTO declared_indexes (collection_id, fields) VALUES (?1, ?2)");
    auto stopBuilding = prepare("DELETE FROM building_indexes WHERE collection_id = ?1 AND fields = ?2");
    auto startBuilding = prepare("INSERT OR IGNORE INTO building_indexes (collection_id, fields, next_doc)"
                                 " SELECT ?1, ?2, 0 WHERE NOT EXISTS (SELECT 1 FROM field_indexes"
                                 " WHERE collection_id = ?1 AND fields = ?2)");
    for (auto *stmt : {&forget, &drop, &dropEntries, &remember, &stopBuilding, &startBuilding}) {
        if (!*stmt) return stmt->error();
    }
    const auto run = [this](sqlite3_stmt *stmt, const IndexKey &key) -> Result<void> {
        StatementUse use {stmt};
        bindAll(stmt, {Param::ofText(key.first), Param::ofText(key.second)});
        if (sqlite3_step(stmt) != SQLITE_DONE) return sqliteError(QStringLiteral("apply indexes"));
        return {};
    };
    for (const IndexKey &key : std::as_const(*declared)) {
        if (wanted.contains(key)) continue;
        for (sqlite3_stmt *stmt : {*forget, *drop, *dropEntries, *stopBuilding}) {
            auto ok = run(stmt, key);
            if (!ok) return ok;
        }
    }
    // The new ones are filled a collection at a time, each document read once.
    QHash<QString, QList<sqlite::IndexFields>> fresh;
    QStringList order;
    for (const IndexSpec &index : indexes) {
        const IndexKey key {index.collectionId.toUtf8(), sqlite::indexName(index.fields)};
        if (background) {
            auto ok = run(*startBuilding, key);
            if (!ok) return ok;
        } else {
            auto made = declareIndexEntry(index.collectionId, index.fields);
            if (!made) return made.error();
            if (*made) {
                if (!fresh.contains(index.collectionId)) order.append(index.collectionId);
                fresh[index.collectionId].append(index.fields);
            }
            // Filled whole here; what a stopped build wrote is kept (the entries are the same).
            auto ok = run(*stopBuilding, key);
            if (!ok) return ok;
        }
        auto ok = run(*remember, key);
        if (!ok) return ok;
    }
    for (const QString &collectionId : std::as_const(order)) {
        auto filled = fillIndexes(collectionId, fresh.value(collectionId), true);
        if (!filled) return filled;
    }
    qsizetype building = 0;
    if (background) {
        auto keys = indexKeys("building_indexes");
        if (!keys) return keys.error();
        building = keys->size();
    }
    auto commit = exec("COMMIT");
    if (!commit) return commit;
    rollback.dismiss();
    if (building > 0) startIndexBuild(int(building));
    return {};
}

Result<bool> SqliteBackend::declareIndexEntry(const QString &collectionId, const sqlite::IndexFields &fields)
{
    auto declare = prepare("INSERT OR IGNORE INTO field_indexes (collection_id, fields) VALUES (?1, ?2)");
    if (!declare) return declare.error();
    StatementUse use {*declare};
    bindAll(*declare, {Param::ofText(collectionId.toUtf8()), Param::ofText(sqlite::indexName(fields))});
    if (sqlite3_step(*declare) != SQLITE_DONE) return sqliteError(QStringLiteral("declare index"));
    return sqlite3_changes(m_db) > 0;
}

Result<void> SqliteBackend::createIndex(const QString &collectionId, const sqlite::IndexFields &fields)
{
    auto fresh = declareIndexEntry(collectionId, fields);
    if (!fresh) return fresh.error();
    if (!*fresh) return {};
    return fillIndexes(collectionId, {fields}, true);
}

Result<void> SqliteBackend::fillIndexes(
    const QString &collectionId, const QList<sqlite::IndexFields> &indexes, bool wholeValues)
{
    // The same entries commit() writes. Each document's JSON is read once for all the indexes (the
    // fields they name go into a table of their own), and each index's entries go in in the index's
    // own order, so that each lands next to the one before instead of anywhere in a large tree.
    QList<FieldPath> fields;
    for (const sqlite::IndexFields &index : indexes) {
        for (const FieldPath &field : index) {
            if (!fields.contains(field)) fields.append(field);
        }
    }
    const auto column = [&](const FieldPath &field, const char *kind) {
        return QByteArray(kind) + QByteArray::number(fields.indexOf(field));
    };
    QByteArrayList definitions {"id INTEGER"};
    QByteArrayList reads {"id"};
    QList<Param> params {Param::ofText(collectionId.toUtf8())};
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray path = "?" + QByteArray::number(i + 2);
        definitions << "t" + n << "v" + n;
        reads << "json_type(data, " + path + ")"
              << "json_extract(data, " + path + ")";
        params.append(Param::ofText(sqlite::jsonPath(fields.at(i))));
    }
    for (const char *statement : {"DROP TABLE IF EXISTS temp.fill_source"}) {
        auto ok = exec(statement);
        if (!ok) return ok;
    }
    auto made = exec(("CREATE TEMP TABLE fill_source (" + definitions.join(", ") + ")").constData());
    if (!made) return made;
    auto dropSource = qScopeGuard([this] { (void)exec("DROP TABLE IF EXISTS temp.fill_source"); });
    {
        // Not a cached statement: it names the temporary table, which goes at the end.
        const QByteArray sql = "INSERT INTO temp.fill_source SELECT " + reads.join(", ")
            + " FROM documents WHERE collection_id = ?1";
        sqlite3_stmt *read = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &read, nullptr) != SQLITE_OK)
            return sqliteError(QStringLiteral("fill index"));
        bindAll(read, params);
        const int rc = sqlite3_step(read);
        sqlite3_finalize(read);
        if (rc != SQLITE_DONE) return sqliteError(QStringLiteral("fill index"));
    }
    const auto run = [this](const QByteArray &sql, const QList<Param> &values) -> Result<void> {
        sqlite3_stmt *fill = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &fill, nullptr) != SQLITE_OK)
            return sqliteError(QStringLiteral("fill index"));
        bindAll(fill, values);
        const int rc = sqlite3_step(fill);
        sqlite3_finalize(fill);
        if (rc != SQLITE_DONE) return sqliteError(QStringLiteral("fill index"));
        return {};
    };
    const QByteArray insert = "INSERT OR IGNORE INTO field_entries (ix, rank, value, rank2, value2, doc)"
                              " SELECT "
        + sqlite::entryIndexOf("?1", "?2") + ", ";
    for (const sqlite::IndexFields &index : indexes) {
        const bool two = index.size() > 1;
        const QByteArray t1 = column(index.constFirst(), "t"), v1 = column(index.constFirst(), "v");
        const QByteArray tl = column(index.constLast(), "t"), vl = column(index.constLast(), "v");
        const Param c = Param::ofText(collectionId.toUtf8());
        if (wholeValues) {
            // A one-field index has 0, 0 for its second field.
            auto ok
                = run(insert + entryColumns(t1, v1) + ", " + (two ? entryColumns(tl, vl) : QByteArray("0, 0"))
                        + ", id FROM temp.fill_source WHERE " + t1 + " IS NOT NULL"
                        + (two ? " AND " + tl + " IS NOT NULL" : QByteArray()) + " ORDER BY 2, 3, 4, 5, 6",
                    {c, Param::ofText(sqlite::indexName(index))});
            if (!ok) return ok;
        }
        // As elementEntries() makes them: each distinct element of an array in the last field, after
        // the first field's rank and value for two fields.
        auto ok = run(insert
                + (two ? entryColumns(t1, v1) + ", " + entryColumns("e.type", "e.value")
                       : entryColumns("e.type", "e.value") + ", 0, 0")
                + ", s.id FROM temp.fill_source AS s, json_each(s." + vl + ") AS e WHERE s." + tl
                + " = 'array'" + (two ? " AND s." + t1 + " IS NOT NULL" : QByteArray())
                + " ORDER BY 2, 3, 4, 5, 6",
            {c, Param::ofText(sqlite::elementIndexName(index))});
        if (!ok) return ok;
    }
    return {};
}

} // namespace docdb

#include "moc_sqlitebackend.cpp"
