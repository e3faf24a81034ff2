#pragma once

#include "model/result.h"
#include "platform/docdb/backend.h"
#include "platform/docdb/query.h"
#include "platform/docdb/transaction.h"
#include "platform/docdb/writebatch.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <memory>
#include <optional>
#include <vector>

class QTemporaryDir;

namespace docdb {

namespace detail {
struct ListenerState;
}

/**
 * True for the refusal a server with access rules gives each statement of a person taken off the
 * team their connection was bound with, until they sign in again; their listeners stop with it.
 */
bool isNoLongerMember(const Error &error);

/**
 * The document database: hands out references and batches, runs reads and writes at once on the
 * calling (owning) thread, and calls listeners there after the commits that change their results.
 * Documents are JSON objects below collections: "ORDER/t1/Order/o1/LineItems/li1".
 *
 * Limits, alike on every backend (InvalidArgument when passed): a document's JSON text holds at
 * most 1 MiB and nests maps and arrays at most 20 levels deep; a field path has at most 20
 * segments; a query holds at most 100 filters. Where we differ from the hosted service on purpose:
 * text holding U+0000 is refused (PostgreSQL cannot store it); in, not-in and array-contains-any
 * take lists of any length; set() with merge fields refuses deleteField() for a named field (use
 * update() or merge); indexes are declared by the program (applyIndexes()) instead of being
 * required per query, and a query without one still answers, only by reading its whole scope.
 */
class Database : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reachable READ isReachable NOTIFY reachabilityChanged)

public:
    explicit Database(std::unique_ptr<Backend> backend, QObject *parent = nullptr);
    ~Database() override;

    /**
     * Opens the database a settings value names: empty for the default file, a file path or
     * "sqlite:<path>" for an SQLite file, "postgresql://..." / "postgres://..." or a libpq
     * "host=... dbname=..." string for a PostgreSQL server.
     */
    static Result<std::unique_ptr<Database>> open(const QString &uri = QString());
    /**
     * The database the settings choose: the QSettings key "databaseUri" when set (a team's shared
     * PostgreSQL server), otherwise the embedded file at defaultFilePath().
     */
    static Result<std::unique_ptr<Database>> openConfigured();
    /** The same; a shared server's own login (its shared login) uses \a serverKey as its password. */
    static Result<std::unique_ptr<Database>> openConfigured(const QByteArray &serverKey);
    /**
     * A PostgreSQL server; fails with Unavailable when it cannot be reached. Its offline copy lives
     * in memory: writes made while the connection drops later are kept for this run only.
     */
    static Result<std::unique_ptr<Database>> openPostgres(const QString &connectionString);
    /**
     * A team's PostgreSQL server as the program uses it: the offline copy and the batches waiting
     * for the server are kept in the data folder (offlineStorePath()), so they survive a restart,
     * and a server that cannot be reached at start is waited for on that copy instead of failing.
     * Fails at once for what waiting cannot mend (wrong password, refused certificate, unknown
     * database: Unauthenticated, FailedPrecondition, NotFound, PermissionDenied).
     */
    static Result<std::unique_ptr<Database>> openShared(
        const QString &connectionString, const QByteArray &serverKey = QByteArray());
    /** The offline copy's file for a server: one per user, host, port and database in the data folder. */
    static QString offlineStorePath(const QString &connectionString);
    /**
     * An SQLite file, created when missing (mode 0600, the user's alone); other program copies on it
     * see changes within a second. Opening writes once, so a file that may not be written fails
     * here with PermissionDenied and a full disk with ResourceExhausted, their messages saying so
     * in words ("the database file is not writable", "the disk is full").
     */
    static Result<std::unique_ptr<Database>> openSqlite(const QString &filePath);
    /** An SQLite file in a new temporary folder, removed with the database. */
    static Result<std::unique_ptr<Database>> openTemporary();
    /** A private SQLite database in memory. */
    static Result<std::unique_ptr<Database>> openInMemory();
    /** The per-user data folder plus "/vemor.sqlite"; a missing folder is created with mode 0700. */
    static QString defaultFilePath();

    /** Where a database address points, for other layers that keep tables in the same database. */
    struct Location {
        enum class Kind { Sqlite, Postgres };
        Kind kind = Kind::Sqlite;
        /** The SQLite file, or ":memory:" for a private database in memory. */
        QString sqlitePath;
        /** The libpq connection string or URI, as given (it may hold a password). */
        QString postgresConnection;

        bool operator==(const Location &) const = default;
    };
    /** Resolves \a uri exactly as open() does, without opening anything. */
    static Result<Location> resolveLocation(const QString &uri);
    /** Resolves the address openConfigured() would open. */
    static Result<Location> configuredLocation();

    CollectionReference collection(const QString &path);
    DocumentReference document(const QString &path);
    /** Every collection with this id, wherever it is ("LineItems" below every order). */
    Query collectionGroup(const QString &collectionId);
    WriteBatch batch();
    /**
     * Runs \a body with a fresh Transaction, then commits its writes atomically, provided no
     * document it read changed meanwhile (in this or any other program copy); if one did, runs
     * \a body again, at most \a attempts times in all, and then fails with Aborted. An error that
     * \a body returns, or any other commit error, ends it at once with nothing written. \a body may
     * run several times, so it should only read and write through the transaction.
     */
    Result<void> runTransaction(const std::function<Result<void>(Transaction &)> &body, int attempts = 5);
    /**
     * One commit too large to hold: \a fill puts the next writes into the batch it is given and
     * returns whether more follow. All chunks are written or none (an error of \a fill too); where
     * the storage allows only one chunk is held at a time, and reads made by \a fill see the chunks
     * before it. \a fill's batch is never committed by itself.
     */
    Result<void> commitInChunks(const std::function<Result<bool>(WriteBatch &)> &fill);

    /** Lets queries on collections named \a collectionId use an index on \a fieldPath. */
    Result<void> ensureIndex(const QString &collectionId, const QString &fieldPath);
    /**
     * The same for one or two fields; with two, for queries that test the first for equality and
     * the second in any indexable way (==, in, not-in, !=, ranges), e.g. {"teamId", "status"}.
     */
    Result<void> ensureIndex(const QString &collectionId, const QStringList &fieldPaths);

    /** An index the program's queries need. */
    struct IndexDefinition {
        /** The collection id it serves, for collections and collection groups alike ("LineItems"). */
        QString collectionId;
        /** One dotted field, or two of which queries test the first for equality ({"teamId", "status"}). */
        QStringList fields;
        /**
         * The (last) field holds arrays that queries test by element, with array-contains or
         * array-contains-any: a server then indexes the elements instead of the whole values. On a
         * file every index serves both.
         */
        bool elements = false;

        bool operator==(const IndexDefinition &) const = default;
    };
    /**
     * Makes \a indexes the program's declared set: creates those missing (filling them from the
     * stored documents) and drops those an earlier call declared that are no longer in the list.
     * Indexes made with ensureIndex() are left alone. Idempotent, and one read when nothing changed.
     * Fails with InvalidArgument on a bad definition, before anything changes.
     */
    Result<void> applyIndexes(const QList<IndexDefinition> &indexes);
    /**
     * applyIndexes() for a start that must not wait for them: those no longer declared are dropped
     * and it returns; on a shared server the missing ones are then built on a connection of their
     * own while every query answers without them (only slower), and indexBuildProgress() says how
     * far the build is, so the window can say so. On a file they are built before it returns (a
     * file builds quickly). Fails with InvalidArgument on a bad definition, before anything changes.
     */
    Result<void> applyIndexesInBackground(const QList<IndexDefinition> &indexes);
    /** The backend's form of \a indexes, as applyIndexes() declares them (duplicates once). */
    static Result<QList<IndexSpec>> indexSpecs(const QList<IndexDefinition> &indexes);
    /**
     * The background build of applyIndexesInBackground() now: indexes built and all it builds;
     * {0, 0} when none runs.
     */
    std::pair<int, int> indexBuildState() const { return m_backend->indexBuildState(); }

    /**
     * Fields (dotted) the program's queries filter on without an index, because their values match
     * many documents (a category, an active flag). A server that plans queries by the spread of
     * stored values then knows that spread: without it, it takes such a filter for a rare one and
     * reads a whole collection to sort it, where reading in order up to a page's end is quicker.
     * Idempotent; nothing on a file. On a server with access rules only its owner may add them.
     */
    Result<void> applyFilterStatistics(const QStringList &fieldPaths);

    /**
     * False while the server of a shared database cannot be reached; reads then come from the
     * offline copy and writes wait there (see PostgresBackend). Always true for a file.
     */
    bool isReachable() const;
    /**
     * True while reads answer from this copy's offline copy of a shared server rather than from
     * the server itself (away, or still sending the changes kept meanwhile).
     */
    bool isServingFromCache() const;
    /**
     * Why the shared server keeps this copy out while it answers: it wants the team's server key,
     * or the signed-in person's own login was shut. None for a file, and while the server is only
     * away.
     */
    ServerRefusal refusal() const;
    /// True when the documents live on a team's shared server, false for a file on this machine.
    bool isServer() const;
    /** Opens another connection to the same documents, owned by the thread that calls it. */
    using ConnectionOpener = std::function<Result<std::unique_ptr<Database>>()>;
    /**
     * For work on a thread of its own, where the documents are a file: what opens a second
     * connection to it, called on that thread. Each connection sees the other's commits as another
     * program copy's. Empty for a server and for a database in memory. Ask on this database's thread.
     */
    ConnectionOpener workerConnection() const;

    /**
     * The writes made while the server was away that it refused, oldest first; kept with the
     * offline copy (also across a restart) until resent or discarded. None on a file.
     */
    Result<QList<RefusedChange>> refusedChanges() const;
    /**
     * Writes the refused changes \a ids again over the server's current documents, as new writes:
     * shown at once and sent in order; a change the server refuses again is kept again and told
     * again by writesRefused(). NotFound when none of \a ids is kept.
     */
    Result<void> resendRefused(const QList<qint64> &ids);
    /** Lets the refused changes \a ids go for good. */
    Result<void> discardRefused(const QList<qint64> &ids);

    /**
     * True on a shared server whose access rules decide what this copy reads and writes; then a
     * query never returns documents the signed-in person may not read, and findTeamlessUser()
     * reaches what the rules keep from queries.
     */
    bool enforcesAccess() const;
    /**
     * On a server with access rules: a person without a team by their exact member key, as the
     * server hands it out to a team's leader (only the fields a team page shows); nullopt when the
     * key names nobody without a team or the signed-in person leads no team. Unimplemented where
     * enforcesAccess() is false: there the program queries the records itself.
     */
    Result<std::optional<DocumentSnapshot>> findTeamlessUser(const QString &memberKey);

    /** A full-text index over text fields of the documents in collections named collectionId. */
    struct SearchIndexDefinition {
        QString collectionId;
        /** Dotted fields holding text or arrays of text; a step into an array applies to each element
         * ("size.sku"). */
        QStringList fields;

        bool operator==(const SearchIndexDefinition &) const = default;
    };
    /**
     * Makes \a indexes the declared full-text indexes (one per collection id at most): builds the
     * new ones from the stored documents and drops the others. From then on every commit keeps them
     * in step inside its own transaction, so a search sees each committed write at once, in every
     * program copy. Idempotent, and one read when nothing changed.
     */
    Result<void> applySearchIndexes(const QList<SearchIndexDefinition> &indexes);

    /** Where the next page of a search starts. */
    using SearchCursor = qint64;
    struct SearchPage {
        QList<DocumentSnapshot> documents;
        /** Set when more hits may follow. */
        std::optional<SearchCursor> next;
    };
    /**
     * The documents of \a collectionPath whose indexed text holds every blank-separated word of
     * \a text as a substring, ignoring case and character width (see searchtext.h); an empty text
     * matches them all. Newest indexed first, at most \a limit (1 to 1000) from \a after on.
     * FailedPrecondition when no search index is declared for the collection's id.
     */
    Result<SearchPage> search(const QString &collectionPath, const QString &text, int limit,
        std::optional<SearchCursor> after = std::nullopt);

    Backend *backend() const { return m_backend.get(); }

Q_SIGNALS:
    void reachabilityChanged(bool reachable);
    void refusalChanged();
    /**
     * A write made while the server was away was refused by it; its effect has been undone here,
     * and the write is kept among refusedChanges().
     */
    void writesRefused(const Error &error, const QStringList &paths);
    /**
     * The background build of applyIndexesInBackground(): \a built of \a total indexes are there.
     * Told when it starts (0), after each index, and at the end (built == total).
     */
    void indexBuildProgress(int built, int total);
    /** The background build stopped on \a error; queries answer on, without the missing indexes. */
    void indexBuildFailed(const Error &error);

private:
    friend class Query;
    friend class DocumentReference;
    friend class CollectionReference;
    friend class WriteBatch;

    Result<DocumentSnapshot> getDocument(const QString &path);
    Result<QList<DocumentSnapshot>> runQuery(const QuerySpec &spec);
    QFuture<Result<QList<DocumentSnapshot>>> runQueryOnTheSide(const QuerySpec &spec);
    Result<void> commit(const QList<Write> &writes);
    ListenerRegistration addListener(std::shared_ptr<detail::ListenerState> state);

    void onBackendChanged(const QStringList &paths);
    void scheduleFlush();
    void flushListeners();
    bool startFirstRead(const std::shared_ptr<detail::ListenerState> &listener);
    void refreshQueryListener(const std::shared_ptr<detail::ListenerState> &listener,
        const QSet<QString> &paths, bool everything, QHash<QString, DocumentSnapshot> &fetched);
    /** A listener's first result as read and wrapped on another thread. */
    struct FirstRead {
        std::optional<Error> error;
        QList<DocumentSnapshot> documents;
        std::shared_ptr<void> prepared;
        // The documents by path, made there for a large result: the first change would make it here.
        std::optional<QHash<QString, DocumentSnapshot>> byPath;
    };
    /** The first result read on another thread has come: the changes made meanwhile are put in. */
    void firstReadDone(const std::shared_ptr<detail::ListenerState> &listener, FirstRead first);
    void refreshDocumentListener(detail::ListenerState &listener, const QSet<QString> &paths, bool everything,
        QHash<QString, DocumentSnapshot> &fetched);
    Result<DocumentSnapshot> fetch(const QString &path, QHash<QString, DocumentSnapshot> &fetched);
    /** fetch(), its fields parsed once for every listener that matches it against its query. */
    Result<DocumentSnapshot> fetchToMatch(const QString &path, QHash<QString, DocumentSnapshot> &fetched);
    /** Reads in one call the changed documents the listeners will look at (see flushListeners()). */
    void prefetch(const QSet<QString> &paths, QHash<QString, DocumentSnapshot> &fetched);

    std::unique_ptr<Backend> m_backend;
    std::unique_ptr<QTemporaryDir> m_temporaryDir;
    std::vector<std::shared_ptr<detail::ListenerState>> m_listeners;
    QSet<QString> m_dirtyPaths;
    bool m_dirtyEverything = false;
    bool m_flushScheduled = false;
    /** Counts commits, so that documents read before a listener's callback are known to be current. */
    quint64 m_commits = 0;
};

} // namespace docdb
