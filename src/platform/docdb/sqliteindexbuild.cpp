/*
 * Fills database indexes on a worker thread, one short write transaction at a time, and reports
 * back to the object that started it. start() hands buildAll() to the thread pool; it opens its
 * own connection and calls buildChunk() until no listed index remains. Each chunk takes its
 * starting point from building_indexes and writes the new one there, so a later try continues from
 * the last commit. The two sides meet in Shared: a stop flag, a writing flag and the connection
 * under a mutex. Progress and chunk ends return to the object's thread as queued calls.
 */
#include "platform/docdb/sqliteindexbuild.h"

#include "platform/docdb/sqlerrors.h"
#include "platform/docdb/sqlitebind.h"
#include "platform/docdb/sqliteentries.h"
#include "platform/docdb/sqlitesql.h"
#include "platform/docdb/sqlitevfs.h"
#include "platform/docdb/value.h"

#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>
#include <limits>
#include <sqlite3.h>

namespace docdb::sqlite {

// The options are set before the first try starts and only read after that, which is why they need
// no lock.
struct IndexBuild::Shared {
    QByteArray filePath;
    IndexBuildOptions options;
    std::atomic<bool> stop {false};
    std::atomic<bool> writing {false};
    // The build's connection while it is open, so that closing the database can interrupt it.
    QMutex mutex;
    sqlite3 *db = nullptr;
};

namespace {

constexpr int BusyTimeout = 5000; // ms the program's own commit may hold the write lock

struct Building {
    QByteArray collectionId;
    QByteArray name;
    IndexFields fields;
    qint64 next = 0; // documents before this rowid have their entries
    qint64 ix = 0; // the numbers its entries and element entries carry
    qint64 elementIx = 0;
};

// The Cancelled code keeps a wanted stop quiet: the finished handler neither tries again nor emits
// failed() for it.
Error stopped()
{
    return makeError(ErrorCode::Cancelled, QStringLiteral("The index build was stopped"));
}

// One connection's statements, finalized with it.
class Connection {
public:
    explicit Connection(sqlite3 *db)
        : m_db(db)
    {
    }
    ~Connection()
    {
        for (sqlite3_stmt *stmt : std::as_const(m_statements))
            sqlite3_finalize(stmt);
    }

    // Reads the connection's last error, so it has to run before any further call on that
    // connection. In buildChunk() it does: the returned error is built before the guard runs its
    // ROLLBACK. An interrupt gives the same error as a stop seen between chunks.
    Error error(const QString &context) const
    {
        const int extended = sqlite3_extended_errcode(m_db);
        if (extended == SQLITE_INTERRUPT) return stopped();
        const QString problem = sqlerrors::sqliteProblem(extended, sqlite3_system_errno(m_db));
        const QString detail = QString::fromUtf8(sqlite3_errmsg(m_db));
        return makeError(sqlerrors::sqliteCode(extended, sqlite3_system_errno(m_db)),
            problem.isEmpty() ? QStringLiteral("%1: %2").arg(context, detail)
                              : QStringLiteral("%1: %2 (%3)").arg(context, problem, detail));
    }

    Result<void> exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            return error(QStringLiteral("build indexes"));
        return {};
    }

    // None left stepping, so the transaction ends with the commit: a read left open would keep an
    // old snapshot, on which the next write transaction cannot start.
    void resetAll()
    {
        for (sqlite3_stmt *stmt : std::as_const(m_statements))
            sqlite3_reset(stmt);
    }

    // A statement ready to bind, reset after its last use.
    Result<sqlite3_stmt *> statement(const char *sql)
    {
        // One statement per SQL text, so asking for the same text again resets the one handed out
        // before: a caller must be through with its rows first. A failed prepare leaves null here,
        // and the next call prepares again.
        sqlite3_stmt *&stmt = m_statements[QByteArray(sql)];
        if (!stmt && sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return error(QStringLiteral("build indexes"));
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        return stmt;
    }

private:
    sqlite3 *m_db;
    QHash<QByteArray, sqlite3_stmt *> m_statements;
};

// Two rows of entry_indexes belong to one index: the one under its own name numbers the
// whole-value entries, the one under the name followed by char(31) the element entries. The left
// joins let a missing number show up as NULL and fail the build, where an inner join would
// silently drop the index from the list.
Result<QList<Building>> readBuilding(Connection &connection)
{
    // The numbers were given when the index started building.
    auto stmt = connection.statement(
        "SELECT b.collection_id, b.fields, b.next_doc, w.ix, e.ix FROM building_indexes AS b"
        " LEFT JOIN entry_indexes AS w ON w.collection_id = b.collection_id AND w.fields = b.fields"
        " LEFT JOIN entry_indexes AS e ON e.collection_id = b.collection_id AND e.fields = b.fields || char(31)");
    if (!stmt) return stmt.error();
    QList<Building> building;
    int rc;
    while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
        const QByteArray collectionId(
            static_cast<const char *>(sqlite3_column_blob(*stmt, 0)), sqlite3_column_bytes(*stmt, 0));
        const QByteArray name(
            static_cast<const char *>(sqlite3_column_blob(*stmt, 1)), sqlite3_column_bytes(*stmt, 1));
        if (sqlite3_column_type(*stmt, 3) == SQLITE_NULL || sqlite3_column_type(*stmt, 4) == SQLITE_NULL)
            return makeError(ErrorCode::Internal,
                QStringLiteral("The index %1 has no number").arg(QString::fromUtf8(name)));
        const IndexFields fields = indexFields(name);
        if (!fields.isEmpty())
            building.append({collectionId, name, fields, sqlite3_column_int64(*stmt, 2),
                sqlite3_column_int64(*stmt, 3), sqlite3_column_int64(*stmt, 4)});
    }
    if (rc != SQLITE_DONE) return connection.error(QStringLiteral("build indexes"));
    return building;
}

// The last document a collection held when the build looked; the commits since keep the entries
// of those after it.
Result<qint64> lastDocument(Connection &connection, const QByteArray &collectionId)
{
    auto stmt = connection.statement("SELECT coalesce(max(id), 0) FROM documents WHERE collection_id = ?1");
    if (!stmt) return stmt.error();
    bindText(*stmt, 1, collectionId);
    if (sqlite3_step(*stmt) != SQLITE_ROW) return connection.error(QStringLiteral("build indexes"));
    return sqlite3_column_int64(*stmt, 0);
}

// The entries of one document in a building index, as a commit writes them: its whole values, and
// each element of an array in the last field.
Result<void> addEntries(Connection &connection, const Building &index, const QJsonObject &document, qint64 id)
{
    const auto add = [&](qint64 ix, const IndexEntry &entry) -> Result<void> {
        auto stmt = connection.statement(InsertEntrySql);
        if (!stmt) return stmt.error();
        bindEntry(*stmt, ix, entry, id);
        if (sqlite3_step(*stmt) != SQLITE_DONE) return connection.error(QStringLiteral("build indexes"));
        return {};
    };
    if (const auto whole = indexEntry(document, index.fields)) {
        auto ok = add(index.ix, *whole);
        if (!ok) return ok;
    }
    for (const IndexEntry &entry : elementEntries(document, index.fields)) {
        auto ok = add(index.elementIx, entry);
        if (!ok) return ok;
    }
    return {};
}

// One transaction: the next chunk of documents into every building index that has not passed
// them, then the indexes done declared. The number of indexes declared.
Result<int> buildChunk(Connection &connection, IndexBuild::Shared &shared, int chunk,
    QHash<QByteArray, qint64> &lastOfCollection, int &remaining)
{
    const int chunkRows = shared.options.chunkRows;
    // IMMEDIATE takes the write lock before the first read, so the documents read below cannot
    // change before their entries are committed. The wait for another writer happens here, within
    // the busy timeout.
    auto begin = connection.exec("BEGIN IMMEDIATE");
    if (!begin) return begin.error();
    // Set only once the lock is held. buildAll() clears it after this function has returned, when
    // the commit or rollback is over; a failed BEGIN leaves it false, and no chunk end is told.
    shared.writing.store(true);
    // Covers each return up to the dismiss. The result of ROLLBACK is dropped because SQLite may
    // have rolled back by itself, as it does when an interrupt hits a write, and then there is
    // nothing left to end.
    auto rollback = qScopeGuard([&connection] {
        connection.resetAll();
        (void)connection.exec("ROLLBACK");
    });
    auto building = readBuilding(connection);
    if (!building) return building.error();
    qint64 from = std::numeric_limits<qint64>::max();
    QHash<QByteArray, QList<const Building *>> byCollection;
    for (const Building &index : std::as_const(*building)) {
        // Looked up once per collection and try: with the end fixed, documents added during the
        // build do not push it further away.
        if (!lastOfCollection.contains(index.collectionId)) {
            auto last = lastDocument(connection, index.collectionId);
            if (!last) return last.error();
            lastOfCollection.insert(index.collectionId, *last);
        }
        from = std::min(from, index.next);
        byCollection[index.collectionId].append(&index);
    }
    qint64 next = from;
    if (!building->isEmpty()) {
        auto read = connection.statement(
            "SELECT id, collection_id, data FROM documents WHERE id >= ?1 ORDER BY id LIMIT ?2");
        if (!read) return read.error();
        sqlite3_bind_int64(*read, 1, from);
        sqlite3_bind_int(*read, 2, chunkRows);
        // Read whole before writing: the entries go to another table, but a cursor open on the one
        // being written is not what SQLite promises to keep steady.
        struct Row {
            qint64 id;
            QByteArray collectionId;
            QByteArray data;
        };
        QList<Row> rows;
        int rc;
        while ((rc = sqlite3_step(*read)) == SQLITE_ROW) {
            Row row {sqlite3_column_int64(*read, 0), {}, {}};
            row.collectionId = QByteArray(
                static_cast<const char *>(sqlite3_column_blob(*read, 1)), sqlite3_column_bytes(*read, 1));
            // Rows of other collections are kept without their data: they still count towards the
            // chunk's size, and the last id tells how far it got.
            if (byCollection.contains(row.collectionId))
                row.data = QByteArray(
                    static_cast<const char *>(sqlite3_column_blob(*read, 2)), sqlite3_column_bytes(*read, 2));
            rows.append(std::move(row));
        }
        if (rc != SQLITE_DONE) return connection.error(QStringLiteral("build indexes"));
        sqlite3_reset(*read);
        for (const Row &row : std::as_const(rows)) {
            const auto found = byCollection.constFind(row.collectionId);
            if (found == byCollection.constEnd()) continue;
            std::optional<QJsonObject> document;
            for (const Building *index : *found) {
                // The chunk starts at the lowest position of all the indexes, so one further on
                // meets documents it already has. With one index at 1 and another at 5001,
                // document 300 goes to the first alone.
                if (index->next > row.id) continue;
                if (!document) {
                    auto parsed = parseJsonObject(row.data);
                    if (!parsed) return parsed.error();
                    document = std::move(*parsed);
                }
                auto added = addEntries(connection, *index, *document, row.id);
                if (!added) return added.error();
            }
        }
        // A short read means the table has no more rows. With 2000 rows to a chunk, a full one
        // ending at id 2400 gives 2401, while 1999 rows give the highest number, which finishes
        // each index in this chunk.
        next = rows.size() < chunkRows ? std::numeric_limits<qint64>::max() : rows.constLast().id + 1;
    }
    int declared = 0;
    remaining = 0;
    for (const Building &index : std::as_const(*building)) {
        // An index already beyond this chunk keeps its position. With the chunk ended at 2401 and
        // the index at 1, a collection whose last document is 2300 is done, while one ending at
        // 3000 stays listed with next_doc 2401.
        const qint64 passed = std::max(index.next, next);
        const bool done = passed > lastOfCollection.value(index.collectionId);
        const QList<const char *> statements = done
            ? QList<const char *> {"DELETE FROM building_indexes WHERE collection_id = ?1 AND fields = ?2",
                "INSERT OR IGNORE INTO field_indexes (collection_id, fields) VALUES (?1, ?2)"}
            : QList<const char *> {
                "UPDATE building_indexes SET next_doc = ?3 WHERE collection_id = ?1 AND fields = ?2"};
        for (const char *text : statements) {
            auto stmt = connection.statement(text);
            if (!stmt) return stmt.error();
            bindText(*stmt, 1, index.collectionId);
            bindText(*stmt, 2, index.name);
            if (!done) sqlite3_bind_int64(*stmt, 3, passed);
            if (sqlite3_step(*stmt) != SQLITE_DONE) return connection.error(QStringLiteral("build indexes"));
        }
        if (done)
            ++declared;
        else
            ++remaining;
    }
    if (shared.options.beforeCommit && !shared.options.beforeCommit(chunk)) return stopped();
    connection.resetAll();
    auto commit = connection.exec("COMMIT");
    if (!commit) return commit.error();
    // Only now: a COMMIT that fails still leaves through the guard, so the ROLLBACK is tried
    // before the error goes back.
    rollback.dismiss();
    return declared;
}

// Runs one try, from opening the file to closing it. The counts given to told are those of this
// try alone; ended is called after each transaction that had begun, whether it was committed or
// not.
Result<void> buildAll(const std::shared_ptr<IndexBuild::Shared> &shared, int attempt,
    const std::function<void(int, int)> &told, const std::function<void()> &ended)
{
    if (shared->options.beforeAttempt) {
        auto ready = shared->options.beforeAttempt(attempt);
        if (!ready) return ready;
    }
    sqlite3 *db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database. NOMUTEX
    // fits because this thread alone runs statements here; sqlite3_interrupt() is the one call
    // made from another.
    const int opened = sqlite3_open_v2(shared->filePath.constData(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, sqlite::bufferedLogVfs());
    if (opened != SQLITE_OK) {
        const Error error = makeError(ErrorCode::Unavailable,
            QStringLiteral("Cannot open the database to build its indexes: %1")
                .arg(QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(opened))));
        sqlite3_close_v2(db);
        return error;
    }
    {
        QMutexLocker lock(&shared->mutex);
        shared->db = db;
    }
    // The lock covers the close as well, so the destructor cannot interrupt a connection that is
    // being freed. Guards run in reverse order: the one below finalizes the statements first.
    auto close = qScopeGuard([&] {
        QMutexLocker lock(&shared->mutex);
        shared->db = nullptr;
        sqlite3_close_v2(db);
    });
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, BusyTimeout);
    sqlite3_create_collation(db, ValueCollation, SQLITE_UTF8, nullptr, collateValues);
    auto statements = std::make_unique<Connection>(db);
    Connection &connection = *statements;
    auto finalize = qScopeGuard([&] { statements.reset(); });
    for (const char *pragma : {"PRAGMA synchronous = NORMAL", "PRAGMA temp_store = MEMORY",
             "PRAGMA cache_size = -16384", "PRAGMA mmap_size = 268435456"}) {
        auto ok = connection.exec(pragma);
        if (!ok) return ok;
    }
    QHash<QByteArray, qint64> lastOfCollection;
    int built = 0;
    int total = -1;
    for (int chunk = 1;; ++chunk) {
        // An interrupt does nothing while no statement runs, so a stop that falls between chunks
        // is caught here.
        if (shared->stop.load()) return stopped();
        int remaining = 0;
        auto declared = buildChunk(connection, *shared, chunk, lastOfCollection, remaining);
        if (shared->writing.exchange(false)) ended();
        if (!declared) return declared.error();
        // The first chunk fixes the total: 1 declared and 2 remaining make 3, told as 0 of 3 and
        // then 1 of 3.
        if (total < 0) {
            total = *declared + remaining;
            if (total > 0) told(0, total);
        }
        built = std::min(total, built + *declared);
        if (*declared > 0 || remaining == 0) {
            // Another copy of the program may finish some first; the end is told all the same.
            if (remaining == 0) built = total;
            if (total > 0) told(built, total);
        }
        if (remaining == 0) return {};
        if (shared->options.afterChunk && !shared->options.afterChunk(chunk)) return stopped();
    }
}

} // namespace

IndexBuild::IndexBuild(const QByteArray &filePath, int expected, IndexBuildOptions options, QObject *parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
    , m_expected(expected)
{
    m_shared->filePath = filePath;
    m_shared->options = std::move(options);
    // A chunk of 0 rows would read nothing, not count as a short read and leave no last row to go
    // on from.
    m_shared->options.chunkRows = std::max(1, m_shared->options.chunkRows);
    connect(&m_watcher, &QFutureWatcher<Result<void>>::finished, this, [this] {
        const Result<void> done = m_watcher.result();
        if (!done && done.error().code != ErrorCode::Cancelled) {
            // A busy file may be free again: the next try goes on from what this one wrote.
            const RetryPolicy policy {m_shared->options.retries, m_shared->options.firstRetryDelayMs};
            if (m_tries.again(policy, done.error().message)) return;
            Q_EMIT failed(done.error());
        }
        // Another copy of the program may have built them all before this one looked.
        if (done && (m_total == 0 || m_built < m_total)) {
            m_total = std::max(m_total, m_expected);
            m_built = m_total;
            Q_EMIT progress(m_built, m_total);
        }
    });
    start();
}

void IndexBuild::start()
{
    const int attempt = m_tries.begin();
    // What the tries before declared is no longer listed as building: this one counts on from there.
    const int before = m_built;
    QPointer<IndexBuild> self(this);
    const auto told = [self, before](int built, int total) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, before, built, total] {
                if (!self) return;
                // A try's counts sit on top of the earlier ones: after 1 of 3 was declared before
                // a failure, the next try finds 2, and its 0 of 2 arrives as 1 of 3.
                self->m_built = before + built;
                self->m_total = before + total;
                Q_EMIT self->progress(self->m_built, self->m_total);
            },
            Qt::QueuedConnection);
    };
    const auto ended = [self] {
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self) Q_EMIT self->chunkEnded();
            },
            Qt::QueuedConnection);
    };
    m_watcher.setFuture(QtConcurrent::run(buildAll, m_shared, attempt, told, ended));
}

bool IndexBuild::isWriting() const
{
    return m_shared->writing.load();
}

IndexBuild::~IndexBuild()
{
    // The order matters. The finished handler is cut off before the object goes, and the stop flag
    // is set before the interrupt, so a build that opens its connection only after the look at db
    // still stops before its first chunk. The lock is let go before the wait, since the build
    // needs it to close.
    m_tries.stop();
    m_watcher.disconnect(this);
    m_shared->stop.store(true);
    {
        QMutexLocker lock(&m_shared->mutex);
        if (m_shared->db) sqlite3_interrupt(m_shared->db);
    }
    m_watcher.waitForFinished();
}

} // namespace docdb::sqlite

#include "moc_sqliteindexbuild.cpp"
