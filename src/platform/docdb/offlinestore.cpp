/*
 * Keeps a SQLite copy of documents, together with the batches of writes that wait for the server,
 * the ones it refused, and what the offline search needs. open() makes the connection and setUp()
 * brings the file up to date before a store is handed out. After that, most methods take a cached
 * statement from prepare(), bind and step it, and let StatementUse reset it. A batch enters
 * through keepBatch(), is read by pendingBatches(), and leaves through removeBatchesThrough() or
 * moves to the refused ones through keepRefused(). Changes that belong together share one
 * transaction, so they are saved together or not at all.
 */
#include "platform/docdb/offlinestore.h"

#include "platform/docdb/sqlerrors.h"

#include <QDateTime>
#include <QFile>
#include <QScopeGuard>
#include <QUuid>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace docdb {

namespace {

constexpr int SchemaVersion = 1;

// Every statement runs at each open, in this order, so each must do nothing when its table or
// index is already there. The made_at column of pending_batches is added by setUp(), for new and
// old files alike.
const char *const Schema[] = {
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID",
    // body NULL: the document is known not to exist.
    "CREATE TABLE IF NOT EXISTS documents ("
    " path TEXT NOT NULL PRIMARY KEY,"
    " parent TEXT NOT NULL,"
    " collection_id TEXT NOT NULL,"
    " body BLOB) WITHOUT ROWID",
    "CREATE INDEX IF NOT EXISTS documents_parent ON documents (parent)",
    "CREATE INDEX IF NOT EXISTS documents_group ON documents (collection_id)",
    // Never reused numbers: the server remembers which of them it has applied.
    "CREATE TABLE IF NOT EXISTS pending_batches ("
    " sequence INTEGER PRIMARY KEY AUTOINCREMENT,"
    " writes BLOB NOT NULL)",
    // For the search while the server is away: where the server's search placed each document it
    // showed (newest first), so the copy can keep that order. An older program ignores it.
    "CREATE TABLE IF NOT EXISTS search_positions ("
    " path TEXT NOT NULL PRIMARY KEY,"
    " position INTEGER NOT NULL) WITHOUT ROWID",
    // What the server refused of the kept batches: the person's changes, kept until they send them
    // again or let them go. An older program ignores it.
    "CREATE TABLE IF NOT EXISTS refused_batches ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " writes BLOB NOT NULL,"
    " made_at INTEGER,"
    " refused_at INTEGER NOT NULL,"
    " reason TEXT NOT NULL)",
};

// The meta key under which the searched fields of a collection id are kept.
QByteArray searchFieldsKey(const QString &collectionId)
{
    // eraseAll() finds these keys by the same prefix, with LIKE 'searchFields/%'.
    return "searchFields/" + collectionId.toUtf8();
}

// Gives a cached statement back at the end of a scope, on early returns too. Without the reset, a
// SELECT left before its last row would keep its read open; without the cleared bindings, one
// call's values would stay for the next.
struct StatementUse {
    sqlite3_stmt *stmt;
    ~StatementUse()
    {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

// Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the bytes during the call; callers
// depend on it, since they pass temporaries such as path.toUtf8().
void bindText(sqlite3_stmt *stmt, int index, const QByteArray &text)
{
    sqlite3_bind_text(stmt, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

// Columns count from 0. The bytes are copied because SQLite's pointer is good only until the next
// step or reset; a NULL column gives an empty array.
QByteArray columnBytes(sqlite3_stmt *stmt, int column)
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt, column));
    return QByteArray(data, sqlite3_column_bytes(stmt, column));
}

} // namespace

OfflineStore::OfflineStore(sqlite3 *db, QString filePath)
    : m_db(db)
    , m_filePath(std::move(filePath))
{
}

OfflineStore::~OfflineStore()
{
    // Statements must be finalized first: sqlite3_close_v2() keeps the connection alive for as
    // long as one of them is left.
    for (sqlite3_stmt *stmt : std::as_const(m_statements))
        sqlite3_finalize(stmt);
    sqlite3_close_v2(m_db);
}

Result<std::unique_ptr<OfflineStore>> OfflineStore::open(const QString &filePath)
{
    const QByteArray native = QFile::encodeName(filePath);
    // A new file is the user's alone; ":memory:" names no file at all.
    if (filePath != u":memory:") {
        // O_EXCL lets this succeed only when the file is new, so an existing file keeps its mode.
        // A failure is passed over here because the open below reports a path that cannot be used.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    sqlite3 *db = nullptr;
    // NOMUTEX leaves out SQLite's lock around the connection, so two threads must not use one
    // store at the same time.
    const int rc = sqlite3_open_v2(
        native.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite may open a write-protected file read-only and still return SQLITE_OK, hence the
    // second test. That case becomes PermissionDenied, a failed open Unavailable.
    if (rc != SQLITE_OK || sqlite3_db_readonly(db, "main") == 1) {
        // The text is copied before the close, since sqlite3_errmsg() belongs to the connection.
        // db is null when SQLite could not even allocate it; then the code alone gives the text.
        const QString message = rc != SQLITE_OK
            ? (db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc)))
            : QStringLiteral("the file is not writable");
        sqlite3_close_v2(db);
        return makeError(rc == SQLITE_OK ? ErrorCode::PermissionDenied : ErrorCode::Unavailable,
            QStringLiteral("Cannot open the offline copy \"%1\": %2").arg(filePath, message));
    }
    // From here the store owns db, so a failed setUp() also closes the connection.
    std::unique_ptr<OfflineStore> store(new OfflineStore(db, filePath));
    auto ok = store->setUp();
    if (!ok)
        return makeError(ok.error().code,
            QStringLiteral("Cannot open the offline copy \"%1\": %2").arg(filePath, ok.error().message));
    return store;
}

// Sets up the connection, then makes or extends the tables and loads the client id in one
// transaction, so that a failure halfway leaves the tables as they were.
Result<void> OfflineStore::setUp()
{
    sqlite3_extended_result_codes(m_db, 1);
    // Waits up to 5 seconds for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(m_db, 5000);
    // A kept batch must outlive a crash or a power cut: every commit reaches the disk.
    for (const char *pragma : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL"}) {
        // These come before BEGIN because SQLite does not change the journal mode or the
        // synchronous level inside a transaction.
        auto ok = exec(pragma);
        if (!ok) return ok;
    }
    // IMMEDIATE takes the write lock at once: of two programs opening a new file together, the
    // second waits and then finds the client id the first one made.
    auto begin = exec("BEGIN IMMEDIATE");
    if (!begin) return begin;
    // Covers every early return below, a failed COMMIT included, until it is dismissed.
    auto rollback = qScopeGuard([this] { (void)exec("ROLLBACK"); });
    auto version = prepare("PRAGMA user_version");
    if (!version) return version.error();
    int userVersion = 0;
    {
        StatementUse use {*version};
        if (sqlite3_step(*version) == SQLITE_ROW) userVersion = sqlite3_column_int(*version, 0);
    }
    // Checked before any table is touched. A new file has version 0 and passes, as does 1; a 2 is
    // refused.
    if (userVersion > SchemaVersion)
        return makeError(ErrorCode::FailedPrecondition,
            QStringLiteral("The offline copy was written by a newer version of the program"));
    for (const char *statement : Schema) {
        auto ok = exec(statement);
        if (!ok) return ok;
    }
    // When each batch was made, for the person told of one the server refused. A file of an older
    // program gets the column; an older program leaves it empty.
    sqlite3_stmt *probe = nullptr;
    // Preparing the query is the test for the column: when it is missing, this fails and leaves
    // probe null, which sqlite3_finalize() accepts. It does not go through prepare(), which would
    // treat the missing column as an error.
    if (sqlite3_prepare_v2(m_db, "SELECT made_at FROM pending_batches", -1, &probe, nullptr) != SQLITE_OK) {
        auto added = exec("ALTER TABLE pending_batches ADD COLUMN made_at INTEGER");
        if (!added) return added;
    }
    sqlite3_finalize(probe);
    auto stamped = exec("PRAGMA user_version = 1");
    if (!stamped) return stamped;
    auto id = prepare("SELECT value FROM meta WHERE key = 'clientId'");
    if (!id) return id.error();
    {
        StatementUse use {*id};
        if (sqlite3_step(*id) == SQLITE_ROW) m_clientId = QString::fromUtf8(columnBytes(*id, 0));
    }
    // Made once and then kept with the file; eraseAll() leaves this key in place.
    if (m_clientId.isEmpty()) {
        m_clientId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        auto insert = prepare("INSERT INTO meta (key, value) VALUES ('clientId', ?1)");
        if (!insert) return insert.error();
        StatementUse use {*insert};
        bindText(*insert, 1, m_clientId.toUtf8());
        if (sqlite3_step(*insert) != SQLITE_DONE) return sqliteError(QStringLiteral("client id"));
    }
    auto commit = exec("COMMIT");
    if (!commit) return commit;
    rollback.dismiss();
    return {};
}

// Reads the connection's last error, so it must be called before any other SQLite call on m_db. In
// "return sqliteError(…)" that holds: the error is built before StatementUse resets the statement
// and before a rollback guard runs.
Error OfflineStore::sqliteError(const QString &context) const
{
    const int extended = sqlite3_extended_errcode(m_db);
    const int systemErrno = sqlite3_system_errno(m_db);
    const QString problem = sqlerrors::sqliteProblem(extended, systemErrno);
    return makeError(sqlerrors::sqliteCode(extended, systemErrno),
        QStringLiteral("Offline copy, %1: %2")
            .arg(context, problem.isEmpty() ? QString::fromUtf8(sqlite3_errmsg(m_db)) : problem));
}

Result<void> OfflineStore::exec(const char *sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqliteError(QString::fromUtf8(sql).section(u' ', 0, 1));
    return {};
}

// Commits when body succeeds; an error from body or from COMMIT rolls everything back and is
// returned. It cannot be nested, since SQLite refuses a BEGIN inside a transaction. That is why
// storeEntries() and deleteRefused() open none and leave it to their callers.
Result<void> OfflineStore::inTransaction(const std::function<Result<void>()> &body)
{
    auto begin = exec("BEGIN IMMEDIATE");
    if (!begin) return begin;
    auto rollback = qScopeGuard([this] { (void)exec("ROLLBACK"); });
    auto done = body();
    if (!done) return done;
    auto commit = exec("COMMIT");
    if (!commit) return commit;
    rollback.dismiss();
    return {};
}

// Statements are cached by their SQL text and belong to the store: callers must not finalize them.
// The same text must not be in use twice at once, for instance by calling a method again while its
// rows are being read, because both would step one statement.
Result<sqlite3_stmt *> OfflineStore::prepare(const char *sql)
{
    const QByteArray key(sql);
    if (sqlite3_stmt *cached = m_statements.value(key)) return cached;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        return sqliteError(QStringLiteral("prepare"));
    m_statements.insert(key, stmt);
    return stmt;
}

// The outer optional tells whether the path is recorded, the inner one whether the document
// exists: no row gives an empty outer, a NULL body a filled outer with an empty inner.
Result<std::optional<std::optional<QByteArray>>> OfflineStore::get(const QString &path)
{
    auto stmt = prepare("SELECT body FROM documents WHERE path = ?1");
    if (!stmt) return stmt.error();
    StatementUse use {*stmt};
    bindText(*stmt, 1, path.toUtf8());
    const int rc = sqlite3_step(*stmt);
    if (rc == SQLITE_DONE) return std::optional<std::optional<QByteArray>>();
    if (rc != SQLITE_ROW) return sqliteError(QStringLiteral("read"));
    if (sqlite3_column_type(*stmt, 0) == SQLITE_NULL)
        return std::optional<std::optional<QByteArray>>(std::optional<QByteArray>());
    return std::optional<std::optional<QByteArray>>(columnBytes(*stmt, 0));
}

// Reads all existing documents of one collection or, for a group, of every collection with that
// id. Nothing else in the spec is applied here, and the rows come in no set order.
Result<QList<StoredDocument>> OfflineStore::scope(const QuerySpec &spec)
{
    const bool group = !spec.collectionGroup.isEmpty();
    auto stmt
        = prepare(group ? "SELECT path, body FROM documents WHERE collection_id = ?1 AND body IS NOT NULL"
                        : "SELECT path, body FROM documents WHERE parent = ?1 AND body IS NOT NULL");
    if (!stmt) return stmt.error();
    StatementUse use {*stmt};
    bindText(*stmt, 1, (group ? spec.collectionGroup : spec.collectionPath).toUtf8());
    QList<StoredDocument> documents;
    int rc;
    while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW)
        documents.append({QString::fromUtf8(columnBytes(*stmt, 0)), columnBytes(*stmt, 1)});
    if (rc != SQLITE_DONE) return sqliteError(QStringLiteral("read"));
    return documents;
}

// Needs an open transaction around it to be all or nothing. IS NOT treats NULL as a value, so a
// body that changes to or from "known not to exist" is noticed; with <> such a change would be
// skipped.
Result<void> OfflineStore::storeEntries(const QList<Entry> &entries)
{
    // An unchanged row is not written again.
    auto stmt = prepare("INSERT INTO documents (path, parent, collection_id, body) VALUES (?1, ?2, ?3, ?4)"
                        " ON CONFLICT (path) DO UPDATE SET body = excluded.body"
                        " WHERE body IS NOT excluded.body");
    if (!stmt) return stmt.error();
    for (const Entry &entry : entries) {
        StatementUse use {*stmt};
        // For "ORDER/t1/Order/o1" the parent is "ORDER/t1/Order" and the collection id "Order".
        // Both follow from the path, so a conflict updates only the body.
        const QString parent = parentPath(entry.path);
        bindText(*stmt, 1, entry.path.toUtf8());
        bindText(*stmt, 2, parent.toUtf8());
        bindText(*stmt, 3, lastSegment(parent).toUtf8());
        if (entry.json)
            sqlite3_bind_blob(*stmt, 4, entry.json->constData(), int(entry.json->size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(*stmt, 4);
        if (sqlite3_step(*stmt) != SQLITE_DONE) return sqliteError(QStringLiteral("write"));
    }
    return {};
}

Result<void> OfflineStore::remember(const QList<Entry> &entries)
{
    // Spares a commit that would change nothing.
    if (entries.isEmpty()) return {};
    return inTransaction([&] { return storeEntries(entries); });
}

// Deletes the rows, so get() then answers "not recorded". To record that a document does not
// exist, remember() an entry without JSON instead. Paths that are not in the copy are no error.
Result<void> OfflineStore::forget(const QStringList &paths)
{
    if (paths.isEmpty()) return {};
    return inTransaction([&]() -> Result<void> {
        for (const char *sql :
            {"DELETE FROM documents WHERE path = ?1", "DELETE FROM search_positions WHERE path = ?1"}) {
            auto stmt = prepare(sql);
            if (!stmt) return stmt.error();
            for (const QString &path : paths) {
                StatementUse use {*stmt};
                bindText(*stmt, 1, path.toUtf8());
                if (sqlite3_step(*stmt) != SQLITE_DONE) return sqliteError(QStringLiteral("write"));
            }
        }
        return {};
    });
}

// Empties the copy of documents and the search data. keepPendingWrites spares the waiting and the
// refused batches alike. The client id, the access rules answer and the counter behind the batch
// numbers stay in either case, so numbers are not given out again.
Result<void> OfflineStore::eraseAll(bool keepPendingWrites)
{
    const Result<void> erased = inTransaction([&]() -> Result<void> {
        for (const char *sql : {"DELETE FROM documents", "DELETE FROM search_positions",
                 "DELETE FROM meta WHERE key LIKE 'searchFields/%'"}) {
            if (auto done = exec(sql); !done) return done;
        }
        if (keepPendingWrites) return {};
        if (auto done = exec("DELETE FROM pending_batches"); !done) return done;
        return exec("DELETE FROM refused_batches");
    });
    // VACUUM cannot run inside a transaction, so it follows the commit: if it fails, an error is
    // returned although the rows are already gone.
    if (!erased) return erased;
    // Deleted pages would otherwise keep the team's text in the file until they are reused.
    return exec("VACUUM");
}

// Empty until rememberServerRules() has stored an answer, so "not known" stays apart from "no
// rules".
Result<std::optional<bool>> OfflineStore::serverHadRules()
{
    auto stmt = prepare("SELECT value FROM meta WHERE key = 'accessRules'");
    if (!stmt) return stmt.error();
    StatementUse use {*stmt};
    const int rc = sqlite3_step(*stmt);
    if (rc == SQLITE_DONE) return std::optional<bool>();
    if (rc != SQLITE_ROW) return sqliteError(QStringLiteral("read"));
    return std::optional<bool>(columnBytes(*stmt, 0) == "1");
}

Result<void> OfflineStore::rememberServerRules(bool enforced)
{
    auto stmt = prepare("INSERT INTO meta (key, value) VALUES ('accessRules', ?1)"
                        " ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    if (!stmt) return stmt.error();
    StatementUse use {*stmt};
    bindText(*stmt, 1, enforced ? QByteArray("1") : QByteArray("0"));
    if (sqlite3_step(*stmt) != SQLITE_DONE) return sqliteError(QStringLiteral("write"));
    return {};
}

Result<void> OfflineStore::rememberSearchFields(const QString &collectionId, const QStringList &fields)
{
    auto stmt = prepare(
        "INSERT INTO meta (key, value) VALUES (?1, ?2)"
        " ON CONFLICT (key) DO UPDATE SET value = excluded.value WHERE value IS NOT excluded.value");
    if (!stmt) return stmt.error();
    StatementUse use {*stmt};
    bindText(*stmt, 1, searchFieldsKey(collectionId));
    // Joined here and split in searchFields() by a newline, which no valid field path can contain,
    // as control characters are refused there.
    bindText(*stmt, 2, fields.join(u'\n').toUtf8());
    if (sqlite3_step(*stmt) != SQLITE_DONE) return sqliteError(QStringLiteral("write"));
    return {};
}

Result<std::optional<QStringList>> OfflineStore::searchFields(const QString &collectionId)
{
    auto stmt = prepare("SELECT value FROM meta WHERE key = ?1");
    if (!stmt) return stmt.error();
    StatementUse use {*stmt};
    bindText(*stmt, 1, searchFieldsKey(collectionId));
    const int rc = sqlite3_step(*stmt);
    if (rc == SQLITE_DONE) return std::optional<QStringList>();
    if (rc != SQLITE_ROW) return sqliteError(QStringLiteral("read"));
    return std::optional<QStringList>(QString::fromUtf8(columnBytes(*stmt, 0)).split(u'\n'));
}

Result<void> OfflineStore::rememberSearchPositions(const QList<std::pair<QString, qint64>> &positions)
{
    if (positions.isEmpty()) return {};
    return inTransaction([&]() -> Result<void> {
        // A larger position means newer, as placeAsNewest() counts. Rows whose position is
        // unchanged are not written again.
        auto stmt = prepare("INSERT INTO search_positions (path, position) VALUES (?1, ?2)"
                            " ON CONFLICT (path) DO UPDATE SET position = excluded.position"
                            " WHERE position IS NOT excluded.position");
        if (!stmt) return stmt.error();
        for (const auto &[path, position] : positions) {
            StatementUse use {*stmt};
            bindText(*stmt, 1, path.toUtf8());
            sqlite3_bind_int64(*stmt, 2, position);
            if (sqlite3_step(*stmt) != SQLITE_DONE) return sqliteError(QStringLiteral("write"));
        }
        return {};
    });
}

// Puts each path that has no position yet above all others; one that has a position keeps it. With
// 7 as the largest, new paths "a" and "b" get 8 and 9, so the last in the list ends up newest. In
// an empty table max() is NULL and coalesce makes the first position 1.
Result<void> OfflineStore::placeAsNewest(const QStringList &paths)
{
    // "WHERE true" is for the parser: straight after FROM, SQLite would take ON for a join
    // condition instead of the conflict clause.
    auto stmt = prepare("INSERT INTO search_positions (path, position)"
                        " SELECT ?1, coalesce(max(position), 0) + 1 FROM search_positions"
                        " WHERE true ON CONFLICT (path) DO NOTHING");
    if (!stmt) return stmt.error();
    if (paths.isEmpty()) return {};
    // Each path needs its own step, so that max(position) already counts the one before it.
    return inTransaction([&]() -> Result<void> {
        for (const QString &path : paths) {
            StatementUse use {*stmt};
            bindText(*stmt, 1, path.toUtf8());
            if (sqlite3_step(*stmt) != SQLITE_DONE) return sqliteError(QStringLiteral("write"));
        }
        return {};
    });
}

// The LEFT JOIN keeps documents the server's search never placed; they come back with an empty
// position, and sorting them is left to the caller.
Result<QList<OfflineStore::SearchCandidate>> OfflineStore::searchCandidates(const QString &collectionPath)
{
    auto stmt = prepare("SELECT d.path, d.body, p.position FROM documents AS d"
                        " LEFT JOIN search_positions AS p ON p.path = d.path"
                        " WHERE d.parent = ?1 AND d.body IS NOT NULL");
    if (!stmt) return stmt.error();
    StatementUse use {*stmt};
    bindText(*stmt, 1, collectionPath.toUtf8());
    QList<SearchCandidate> candidates;
    int rc;
    while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
        SearchCandidate candidate {QString::fromUtf8(columnBytes(*stmt, 0)), columnBytes(*stmt, 1), {}};
        if (sqlite3_column_type(*stmt, 2) != SQLITE_NULL) candidate.position = sqlite3_column_int64(*stmt, 2);
        candidates.append(std::move(candidate));
    }
    if (rc != SQLITE_DONE) return sqliteError(QStringLiteral("read"));
    return candidates;
}

// Queues a batch, stores the document bodies that go with it, and deletes the refused batches it
// sends again, in one transaction. A crash therefore cannot leave a resent change in both tables
// or in neither. A sequence above 0 is used as given and must be free: a number already in the
// queue fails the insert and undoes the whole call.
Result<void> OfflineStore::keepBatch(
    const QList<Write> &writes, const QList<Entry> &entries, qint64 sequence, const QList<qint64> &resent)
{
    return inTransaction([&]() -> Result<void> {
        if (auto removed = deleteRefused(resent); !removed) return removed;
        auto stmt = prepare("INSERT INTO pending_batches (sequence, writes, made_at) VALUES (?1, ?2, ?3)");
        if (!stmt) return stmt.error();
        {
            StatementUse use {*stmt};
            const QByteArray text = encodeWrites(writes);
            // NULL: the next number of the order.
            if (sequence > 0)
                sqlite3_bind_int64(*stmt, 1, sequence);
            else
                sqlite3_bind_null(*stmt, 1);
            sqlite3_bind_blob(*stmt, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(*stmt, 3, QDateTime::currentSecsSinceEpoch());
            if (sqlite3_step(*stmt) != SQLITE_DONE) return sqliteError(QStringLiteral("keep a batch"));
        }
        return storeEntries(entries);
    });
}

// Takes count numbers in a row out of the batch order without storing a batch, and returns the
// first. With 12 as the last number used and a count of 3, it returns 13 and sets the counter to
// 15, so the next automatic number is 16.
Result<qint64> OfflineStore::reserveSequences(int count)
{
    qint64 first = 0;
    auto reserved = inTransaction([&]() -> Result<void> {
        // AUTOINCREMENT goes on after the larger of sqlite_sequence's number and the largest kept.
        auto last
            = prepare("SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'pending_batches'),"
                      " 0), coalesce((SELECT max(sequence) FROM pending_batches), 0))");
        if (!last) return last.error();
        {
            StatementUse use {*last};
            if (sqlite3_step(*last) != SQLITE_ROW) return sqliteError(QStringLiteral("reserve numbers"));
            first = sqlite3_column_int64(*last, 0) + 1;
        }
        auto taken = prepare("UPDATE sqlite_sequence SET seq = ?1 WHERE name = 'pending_batches'");
        if (!taken) return taken.error();
        {
            StatementUse use {*taken};
            sqlite3_bind_int64(*taken, 1, first + count - 1);
            if (sqlite3_step(*taken) != SQLITE_DONE) return sqliteError(QStringLiteral("reserve numbers"));
        }
        // Must directly follow the UPDATE, whose changed rows it counts. 0 means that SQLite has
        // no counter row for the table yet, which it makes only at the first insert, so one is
        // added below.
        if (sqlite3_changes(m_db) > 0) return {};
        auto added = prepare("INSERT INTO sqlite_sequence (name, seq) VALUES ('pending_batches', ?1)");
        if (!added) return added.error();
        StatementUse use {*added};
        sqlite3_bind_int64(*added, 1, first + count - 1);
        if (sqlite3_step(*added) != SQLITE_DONE) return sqliteError(QStringLiteral("reserve numbers"));
        return {};
    });
    if (!reserved) return reserved.error();
    return first;
}

// Gives the oldest batches first, at most limit of them; SQLite takes a negative limit as none.
// made_at reads as 0 where an older program left it NULL.
Result<QList<OfflineStore::PendingBatch>> OfflineStore::pendingBatches(int limit)
{
    auto stmt = prepare("SELECT sequence, writes, made_at FROM pending_batches ORDER BY sequence LIMIT ?1");
    if (!stmt) return stmt.error();
    StatementUse use {*stmt};
    sqlite3_bind_int(*stmt, 1, limit);
    QList<PendingBatch> batches;
    int rc;
    while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
        auto writes = decodeWrites(columnBytes(*stmt, 1));
        // One batch that cannot be decoded fails the whole read; skipping it would let later
        // batches overtake it.
        if (!writes) return writes.error();
        batches.append({sqlite3_column_int64(*stmt, 0), std::move(*writes), sqlite3_column_int64(*stmt, 2)});
    }
    if (rc != SQLITE_DONE) return sqliteError(QStringLiteral("read the kept batches"));
    return batches;
}

// Deletes the given number and every lower one, so it may be called only when all earlier batches
// are settled too. With 3, 4 and 6 waiting, 4 leaves just 6.
Result<void> OfflineStore::removeBatchesThrough(qint64 sequence)
{
    auto stmt = prepare("DELETE FROM pending_batches WHERE sequence <= ?1");
    if (!stmt) return stmt.error();
    StatementUse use {*stmt};
    sqlite3_bind_int64(*stmt, 1, sequence);
    if (sqlite3_step(*stmt) != SQLITE_DONE) return sqliteError(QStringLiteral("remove sent batches"));
    return {};
}

Result<qint64> OfflineStore::pendingCount()
{
    auto stmt = prepare("SELECT count(*) FROM pending_batches");
    if (!stmt) return stmt.error();
    StatementUse use {*stmt};
    // count(*) gives a row even for an empty table, so anything but a row is an error.
    if (sqlite3_step(*stmt) != SQLITE_ROW) return sqliteError(QStringLiteral("count the kept batches"));
    return sqlite3_column_int64(*stmt, 0);
}

// Moves a batch from the waiting to the refused ones in one transaction, so it is never lost or
// held twice. The writes are copied as stored, without decoding, and the batch gets a new id
// there. A sequence that is not waiting moves nothing and still succeeds.
Result<void> OfflineStore::keepRefused(qint64 sequence, const QString &reason, qint64 refusedAt)
{
    return inTransaction([&]() -> Result<void> {
        auto moved = prepare("INSERT INTO refused_batches (writes, made_at, refused_at, reason)"
                             " SELECT writes, made_at, ?2, ?3 FROM pending_batches WHERE sequence = ?1");
        if (!moved) return moved.error();
        {
            StatementUse use {*moved};
            sqlite3_bind_int64(*moved, 1, sequence);
            sqlite3_bind_int64(*moved, 2, refusedAt);
            bindText(*moved, 3, reason.toUtf8());
            if (sqlite3_step(*moved) != SQLITE_DONE)
                return sqliteError(QStringLiteral("keep a refused batch"));
        }
        auto removed = prepare("DELETE FROM pending_batches WHERE sequence = ?1");
        if (!removed) return removed.error();
        StatementUse use {*removed};
        sqlite3_bind_int64(*removed, 1, sequence);
        if (sqlite3_step(*removed) != SQLITE_DONE) return sqliteError(QStringLiteral("keep a refused batch"));
        return {};
    });
}

// Ordered by id, which is the order in which the batches were refused. As in pendingBatches(), an
// undecodable batch fails the read and a NULL made_at reads as 0.
Result<QList<OfflineStore::RefusedBatch>> OfflineStore::refusedBatches()
{
    auto stmt = prepare("SELECT id, writes, made_at, refused_at, reason FROM refused_batches ORDER BY id");
    if (!stmt) return stmt.error();
    StatementUse use {*stmt};
    QList<RefusedBatch> batches;
    int rc;
    while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
        auto writes = decodeWrites(columnBytes(*stmt, 1));
        if (!writes) return writes.error();
        batches.append({sqlite3_column_int64(*stmt, 0), std::move(*writes), sqlite3_column_int64(*stmt, 2),
            sqlite3_column_int64(*stmt, 3), QString::fromUtf8(columnBytes(*stmt, 4))});
    }
    if (rc != SQLITE_DONE) return sqliteError(QStringLiteral("read the refused batches"));
    return batches;
}

// Opens no transaction, so keepBatch() can call it inside its own. Ids that are not there are
// passed over without an error.
Result<void> OfflineStore::deleteRefused(const QList<qint64> &ids)
{
    if (ids.isEmpty()) return {};
    auto stmt = prepare("DELETE FROM refused_batches WHERE id = ?1");
    if (!stmt) return stmt.error();
    for (const qint64 id : ids) {
        StatementUse use {*stmt};
        sqlite3_bind_int64(*stmt, 1, id);
        if (sqlite3_step(*stmt) != SQLITE_DONE) return sqliteError(QStringLiteral("let a refused batch go"));
    }
    return {};
}

// The transaction makes the ids go together: a failure at one brings back those deleted before it.
Result<void> OfflineStore::removeRefused(const QList<qint64> &ids)
{
    return inTransaction([&] { return deleteRefused(ids); });
}

} // namespace docdb
