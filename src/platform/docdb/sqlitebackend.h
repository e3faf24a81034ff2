#pragma once

#include "platform/docdb/backend.h"
#include "platform/docdb/sqliteentries.h"
#include "platform/docdb/sqliteindexbuild.h"

#include <QFutureWatcher>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QTimer>
#include <memory>
#include <vector>

class QThreadPool;

struct sqlite3;
struct sqlite3_stmt;

namespace docdb {

class FileWriteWatch;

namespace sqlite {
struct Param;
struct Plan;
class Sql;
} // namespace sqlite

/**
 * Documents in one SQLite file (WAL mode): a table of documents keyed by path, plus entries for the
 * fields declared with ensureIndex(). Each commit lists its paths in a change log in the file;
 * another connection's commits are noticed as soon as they write the write-ahead log (and by polling
 * PRAGMA data_version), and reported as changed() with the paths that log lists. The poll timer
 * also copies the write-ahead log back into the file when the program is idle.
 */
class SqliteBackend final : public Backend {
    Q_OBJECT

public:
    /** Opens or creates \a filePath; ":memory:" gives a private in-memory database. */
    static Result<std::unique_ptr<SqliteBackend>> open(const QString &filePath);
    ~SqliteBackend() override;

    Result<std::optional<StoredDocument>> get(const QString &documentPath) override;
    Result<QList<StoredDocument>> runQuery(const QuerySpec &spec) override;
    /**
     * On a file, runs the query on a reading connection of its own in a worker thread (readers never
     * wait for the writer in WAL mode); in memory no other connection sees the documents.
     */
    bool startQuery(const QuerySpec &spec, QueryDone done, RowsRead rowsRead) override;
    QString sharedFile() const override;
    Result<void> commit(const QList<Write> &writes) override;
    Result<void> commitChunks(const std::function<Result<QList<Write>>()> &next) override;
    Result<void> ensureIndex(const QString &collectionId, const FieldPath &field) override;
    Result<void> ensureCompositeIndex(const QString &collectionId, const QList<FieldPath> &fields) override;
    Result<void> applyIndexes(const QList<IndexSpec> &indexes) override;
    /**
     * On a file the missing indexes are declared as building and filled by a sqlite::IndexBuild,
     * which also takes up a build an earlier start left unfinished; in memory as applyIndexes().
     */
    Result<void> applyIndexesInBackground(const QList<IndexSpec> &indexes) override;
    std::pair<int, int> indexBuildState() const override;
    /** How later background builds go (tests and benchmarks). */
    void setIndexBuildOptions(sqlite::IndexBuildOptions options) { m_indexBuildOptions = std::move(options); }
    Result<void> applySearchIndexes(const QList<SearchIndexSpec> &indexes) override;
    Result<SearchHits> search(const SearchRequest &request) override;

    /** Looks for commits of other connections now; the timer does so every \a pollInterval ms. */
    void checkForOutsideChanges();
    void setPollInterval(int milliseconds);

    /** The watch on the write-ahead log (tests); null in memory. */
    const FileWriteWatch *logWatch() const { return m_logWatch.get(); }

    /** How the last runQuery() found its rows ("scan", "index:<field>[+<field>]", "order:<field>"). */
    QString lastPlan() const { return m_lastPlan; }

private:
    explicit SqliteBackend(sqlite3 *db);
    Result<void> setUp(bool inMemory);
    /** A connection that only reads, for startQuery(); used by one thread at a time. */
    static Result<std::unique_ptr<SqliteBackend>> openReader(const QByteArray &file);
    /** An idle reader, or a new one on \a file. */
    Result<std::unique_ptr<SqliteBackend>> takeReader(const QByteArray &file);
    Result<void> exec(const char *sql);
    Result<sqlite3_stmt *> prepare(const QByteArray &sql);
    void releaseRetired();
    Error sqliteError(const QString &context) const;
    using IndexMap = QHash<QString, QList<QList<FieldPath>>>; // collection id -> its indexes
    Result<IndexMap> indexedFields();
    /** The declared indexes, read again only after they may have changed. */
    Result<const IndexMap *> currentIndexes();
    /** Those and the ones being built: the indexes whose entries a commit keeps. */
    Result<const IndexMap *> writtenIndexes();
    Result<void> applyIndexSet(const QList<IndexSpec> &indexes, bool background);
    void startIndexBuild(int total);
    Result<sqlite::Plan> choosePlan(
        const QuerySpec &spec, const QString &collectionId, const QList<QList<FieldPath>> &indexed);
    /**
     * Every row of a plan read in entry order (ordersByEntries(), or an OrderIndex plan's scalars),
     * descending if asked; nothing when an entry holds an array or map.
     */
    Result<std::optional<QList<StoredDocument>>> readByEntries(
        const QuerySpec &spec, const sqlite::Plan &plan, bool descending);
    /**
     * A page of a query in key order whose rows an index's entries select (a FilterIndex plan with
     * a limit, no orderBy, at most a document cursor): the rows' keys are read and sorted once and
     * kept while the file stays as it was, so each further page seeks its cursor among them and
     * reads only its own documents, instead of reading and sorting every row again.
     */
    Result<QList<StoredDocument>> readKeyedPage(const QuerySpec &spec, const sqlite::Plan &plan);
    /**
     * Whether the file is as it was when \a dataVersion and \a changes were taken (no commit of
     * another connection, none of this one); takes them anew.
     */
    bool fileAsRead(qint64 &dataVersion, qint64 &changes) const;
    /** How many documents the query's collection or group holds, up to SmallScope; counted once while the
     * file stays as it was. */
    Result<qint64> scopeSize(const QuerySpec &spec);
    Result<void> declareIndex(const QString &collectionId, const QList<FieldPath> &fields);
    /** Declares and fills an index inside the caller's transaction. */
    Result<void> createIndex(const QString &collectionId, const QList<FieldPath> &fields);
    /** Declares an index; true when it was not declared before (and has no entries yet). */
    Result<bool> declareIndexEntry(const QString &collectionId, const QList<FieldPath> &fields);
    /**
     * Writes the entries of \a indexes of one collection id from the stored documents, inside the
     * caller's transaction: their element entries, and their whole values too with \a wholeValues.
     */
    Result<void> fillIndexes(
        const QString &collectionId, const QList<QList<FieldPath>> &indexes, bool wholeValues);
    using IndexKey = std::pair<QByteArray, QByteArray>; // collection id, index name
    Result<QSet<IndexKey>> indexKeys(const char *table);
    Result<qint64> countCapped(const sqlite::Sql &from, qint64 cap);
    Result<void> runInto(const sqlite::Sql &sql, QList<StoredDocument> &out, bool sortByKey = false);
    /** With the plan check on (testing.h), explains \a sql and records a full scan of a group. */
    void checkPlan(const QuerySpec &spec, const sqlite::Sql &sql);
    /** With the plan check on, explains a statement of the text search and records a table it reads whole. */
    void checkSearchPlan(sqlite3_stmt *stmt);
    // Full-text search (sqlitesearch.cpp).
    using SearchFields = QHash<QString, QList<FieldPath>>;
    Result<sqlite3_stmt *> prepareSearch(const QByteArray &sql);
    /** prepareSearch(), and with the plan check on, the statement explained (testing.h). */
    Result<sqlite3_stmt *> prepareCheckedSearch(const QByteArray &sql);
    Result<SearchFields> searchIndexes();
    /** Brings one written document's search entry in step, inside the caller's transaction. */
    Result<void> updateSearchEntry(
        const QString &path, const QList<FieldPath> &fields, const std::optional<QJsonObject> &document);
    Result<void> addSearchTokens(qint64 id, const QString &foldedText, const QString &collectionPath);
    Result<void> removeSearchTokens(qint64 id, const QString &foldedText, const QString &collectionPath);
    Result<void> fillSearchIndex(const QString &collectionId, const QList<FieldPath> &fields);
    Result<void> dropSearchEntries(const QString &collectionId);
    /**
     * Adds the paths of change log entries after the last one this connection saw (its own or read
     * before); \a everything when an entry lists none or entries were dropped unread.
     */
    Result<void> readLog(QStringList &paths, bool &everything);
    /** The entry of a commit, inside its transaction; drops the oldest beyond those kept. */
    Result<void> writeLog(const QStringList &paths);
    /** Another connection wrote the log: look soon, or pause the watch while the own build writes. */
    void logWritten();
    void buildChunkEnded();
    void resumeLogWatch();
    /** The number the entries of index \a fields (indexName(), elementIndexName()) carry. */
    Result<qint64> entryIndex(const QByteArray &collectionId, const QByteArray &fields);
    static int walHook(void *self, sqlite3 *db, const char *name, int frames);
    void checkpointWhenIdle();
    void truncateLog();

    sqlite3 *m_db = nullptr;
    QHash<QByteArray, sqlite3_stmt *> m_statements;
    QList<sqlite3_stmt *> m_retired; // out of the cache, finalized on the next turn of the event loop
    bool m_releaseScheduled = false;
    QHash<QByteArray, sqlite3_stmt *> m_searchStatements;
    QTimer m_pollTimer;
    qint64 m_dataVersion = -1;
    // The change log (files only): the newest entry this connection reported or wrote.
    bool m_keepsLog = false;
    qint64 m_logSeen = 0;
    std::unique_ptr<FileWriteWatch> m_logWatch;
    QTimer m_settle;
    int m_walFrames = 0;
    // The idle copy of the log runs on a connection of its own in another thread; true when it
    // copied every frame.
    QFutureWatcher<bool> m_checkpoint;
    // The busy log was copied aside; the rest goes at the next commit that finds it large.
    bool m_copiedAside = false;
    QString m_lastPlan;
    bool m_smallScope = false; // the last plan read a collection whole for being small
    std::optional<IndexMap> m_indexes;
    // data_version as the running query's transaction read it (currentIndexes()).
    qint64 m_readVersion = -1;
    // The rows of the last query read by readKeyedPage(): its spec without cursor and limit, the
    // state of the file they were read in, and their keys in order with their rowids.
    struct KeyedRows {
        QuerySpec spec;
        qint64 dataVersion = -1;
        qint64 changes = -1;
        std::vector<std::pair<QByteArray, qint64>> rows;
    };
    std::optional<KeyedRows> m_keyedRows;
    // The sizes scopeSize() counted, by collection path or group, and the state of the file they hold for.
    struct ScopeSizes {
        qint64 dataVersion = -1;
        qint64 changes = -1;
        QHash<QString, qint64> counted;
    };
    ScopeSizes m_scopeSizes;
    sqlite::EntryChanges m_entryChanges; // a commit's, kept for its memory
    QHash<IndexKey, qint64> m_entryIndexes; // entry_indexes as far as read
    IndexMap m_writtenIndexes;
    std::unique_ptr<sqlite::IndexBuild> m_indexBuild;
    sqlite::IndexBuildOptions m_indexBuildOptions;
    std::pair<int, int> m_indexBuildState {0, 0};
    qint64 m_indexesVersion = -1;
    // Reading connections of startQuery(), idle ones kept for the next; the reads run in a pool of
    // their own so that the backend can wait for them when it goes.
    bool m_isReader = false;
    // A reader's started query that reports its rows as they come.
    RowsRead m_rowsRead;
    QMutex m_readersLock;
    std::vector<std::unique_ptr<SqliteBackend>> m_idleReaders;
    std::unique_ptr<QThreadPool> m_readPool;
};

} // namespace docdb
