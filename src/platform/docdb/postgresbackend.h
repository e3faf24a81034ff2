#pragma once

#include "model/serverkey.h"
#include "platform/docdb/backend.h"
#include "platform/docdb/offlinestore.h"
#include "platform/docdb/postgreschannels.h"
#include "platform/docdb/postgresconnection.h"
#include "platform/docdb/postgresindexbuild.h"

#include <QSet>
#include <chrono>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace docdb {

class Database;

/**
 * Documents on a PostgreSQL server shared by a team. Every program copy connects to the same
 * database with one connection; a commit announces the paths it wrote with NOTIFY, and the same
 * connection LISTENs, turning announcements from other copies into changed() whenever it is idle
 * or a statement's answer brought some. On a server with access rules the server announces each
 * change itself, only on channels of those who may read the document (postgreschannels.h); the
 * copy follows the channels its person may hear.
 *
 * The copy keeps what its reads saw in an offline store (a file, or memory). When the server goes
 * away, reads answer from that copy at once (isServingFromCache()), documents it never saw fail
 * with Unavailable, and batches are kept in order in the store, applied to the copy and reported
 * by changed() at once; transactions fail with Unavailable. A batch whose connection drops before
 * the server's answer is kept the same way, under the number it marked itself with on the server
 * (docdb_replayed), which tells on the way back whether the server has it. The search then runs over the
 * copy's documents of the collection (what this copy has read or written), in the order the server's search
 * last gave them, once the copy has seen the server's search of that collection. The backend reconnects in
 * the background, waiting longer after each failed attempt; once back it sends the kept batches in order
 * (each exactly once, also after a crash), reports each batch the server refuses with writesRefused(), reads
 * the documents they touched again, and emits changed() with an empty list so every listener re-runs its
 * query against the server.
 */
class PostgresBackend : public Backend {
    Q_OBJECT

public:
    struct Options {
        int connectTimeoutSeconds = 5;
        int statementTimeoutMs = 15000;
        int firstReconnectDelayMs = 250;
        int maxReconnectDelayMs = 10000;
        /** The wait between attempts once the server said the person's own login is shut. */
        int shutLoginRetryMs = 30 * 60 * 1000;
        /** Tries of a batch that met a concurrent write (serialization failure, deadlock, same new path). */
        int commitAttempts = 5;
        /** The offline store's file; empty keeps it in memory, for this run only. */
        QString offlineStorePath;
        /**
         * When the server cannot be reached at open (it is down or the network is), start on the
         * offline store instead of failing. Errors waiting cannot mend (password, certificate,
         * unknown database) still fail.
         */
        bool startWhenUnreachable = false;
        /**
         * When the address's own login is refused at open (a shared server's key that is missing or
         * was changed), start on the offline store too, and keep trying: a new key
         * (setAddressPassword()) or a person's own login (bindSession()) gets in.
         */
        bool startWhenKeyRefused = false;
        /** Batches sent to the server in one transaction when catching up. */
        int replayGroupSize = 200;
        /** The tries of the index build on the side (applyIndexesInBackground()). */
        postgres::IndexBuildOptions indexBuild;
        /** The password of the address's own login (a shared server's key); none: as the address says. */
        QByteArray addressPassword;
        /**
         * How often a signed-in copy on a server with access rules has the server end the sessions
         * over their limits (vemor_end_stalling()), so that nobody, on the shared login either, holds
         * what others need for long even when no statement of this copy waits; 0: never.
         */
        int stallSweepMs = 60000;
        /**
         * How often such a copy has the server end whoever holds the notification queue while it
         * fills (vemor_end_queue_holders(), cheap while it does not): it fills in a minute, and
         * then every write fails; 0: never.
         */
        int queueWatchMs = 5000;
        /**
         * Runs \a call after \a delay unless \a context is gone, as QTimer::singleShot() does (the
         * default): the waits between reconnection attempts.
         */
        std::function<void(std::chrono::milliseconds delay, QObject *context, std::function<void()> call)>
            schedule;
    };

    /**
     * Connects to \a connectionString ("postgresql://user@host/db", or "host=... dbname=..."),
     * creates the schema when the database has none, and starts listening. Fails with Unavailable
     * when the server cannot be reached, FailedPrecondition when the database was set up by a newer
     * program or is not UTF-8.
     */
    static Result<std::unique_ptr<PostgresBackend>> open(const QString &connectionString);
    static Result<std::unique_ptr<PostgresBackend>> open(
        const QString &connectionString, const Options &options);
    ~PostgresBackend() override;

    Result<std::optional<StoredDocument>> get(const QString &documentPath) override;
    /** In one round trip per few hundred paths. */
    Result<QList<std::optional<StoredDocument>>> getMany(const QStringList &documentPaths) override;
    Result<QList<StoredDocument>> runQuery(const QuerySpec &spec) override;
    Result<void> commit(const QList<Write> &writes) override;
    Result<void> ensureIndex(const QString &collectionId, const FieldPath &field) override;
    /** Partial expression indexes named by declaredIndexName(), made and dropped on the server. */
    Result<void> applyIndexes(const QList<IndexSpec> &indexes) override;
    /** The same, the missing ones built concurrently on a connection of their own (postgresindexbuild.h). */
    Result<void> applyIndexesInBackground(const QList<IndexSpec> &indexes) override;
    std::pair<int, int> indexBuildState() const override;
    /** A trigger on the documents keeps the declared search entries (postgressearch.cpp). */
    Result<void> applySearchIndexes(const QList<SearchIndexSpec> &indexes) override;
    Result<SearchHits> search(const SearchRequest &request) override;
    /** Extended statistics on each field's value (named by statisticsName()), then ANALYZE. */
    Result<void> applyFilterStatistics(const QList<FieldPath> &fields) override;

    /**
     * The team administrator's setup, as the database's owner: the schema (made or upgraded, data
     * kept), the program's \a indexes, the access rules of postgresaccess.h, the shared login
     * \a memberLogin that every copy reaches the sign-in functions through, and the statistics of
     * \a filterFields (see Database::applyFilterStatistics()). The shared login's password is the
     * team's server key: \a memberPassword when given, else the key an earlier setup gave it, else a
     * new one, handed out in \a madeKey (empty otherwise). The owner needs what the superuser's
     * step gives it (postgres::SuperuserScript) unless it is a superuser (then it runs the step
     * itself); without it the setup refuses and says what to run. The accounts' tables must exist
     * already. Idempotent.
     */
    static Result<void> setUpAccessControl(const QString &ownerConnection, const QList<IndexSpec> &indexes,
        const QByteArray &memberLogin, const QByteArray &memberPassword,
        const QList<FieldPath> &filterFields = {}, QByteArray *madeKey = nullptr,
        ServerKeyCheck *keyCheck = nullptr);

    /**
     * Ends, as the owner, the sessions of members and of the shared login that hold an advisory
     * lock (postgres::endProgramLockHolders()), before the owner's setup takes the program's keys.
     */
    static Result<void> endProgramLockHolders(const QString &ownerConnection);

    /** Who a copy speaks for on a server with access rules. */
    struct ServerLogin {
        /** The person's login role; empty: the address's own (shared) login, which speaks for nobody. */
        QString role;
        /** The login role's secret (postgres::loginSecret()). */
        QByteArray password;
        QString sessionId;
        QByteArray sessionSecret;
    };

    /**
     * Speaks for the person of an accounts session from now on, on a server with access rules:
     * the connection logs in as the person's role (again, when it changed) and is bound to the
     * session, now and after each reconnection. Changes kept while away are sent only then, as
     * that person. An empty login speaks for nobody on the address's own login. Fails with
     * Unauthenticated when the server refuses the login or the session; the kept changes stay.
     * A bind that fails otherwise (a timeout, a lost connection) takes the copy offline until new
     * connections log in and bind, with the reconnection's back-off.
     */
    Result<void> bindSession(const ServerLogin &login);

    /**
     * The password of the address's own login from now on (the team's server key, which the shared
     * login of a server with access rules needs); a copy that speaks for nobody tries again with it.
     */
    void setAddressPassword(const QByteArray &password);

    /** Known once connected: row-level security applies to the login this copy connects as. */
    bool enforcesAccess() const override { return m_enforcesAccess; }
    /** Calls the server's vemor_find_teamless(); Unavailable while the server is away. */
    Result<std::optional<StoredDocument>> findTeamlessUser(const QString &memberKey) override;

    /**
     * True while the server answers: the connection is up, or the server has access rules and this
     * copy speaks for nobody, which holds no connection (the shared login is only for the sign-in).
     */
    bool isOnline() const { return m_online || m_gated; }
    bool isReachable() const override { return isOnline(); }
    /**
     * What the server said to the last try to get in: the shared login wants the team's key, or the
     * person's own login is shut; None once in, and while the server does not answer.
     */
    ServerRefusal refusal() const override { return m_refusal; }
    bool isServer() const override { return true; }
    /** Offline, or online but still sending kept batches: reads come from the offline store. */
    bool isServingFromCache() const override { return (!m_online && !m_gated) || m_pendingBatches > 0; }
    /**
     * Forgets what this copy keeps on the machine (documents read, search data), so that a person
     * who left or was taken off a team leaves nothing of it behind; the writes still waiting for
     * the server go too unless \a keepPendingWrites.
     */
    Result<void> eraseLocalCopy(bool keepPendingWrites);
    /** Kept in the offline store, so they outlive a restart. */
    Result<QList<RefusedChange>> refusedChanges() override;
    /** Kept again as new batches, in one transaction each with letting the refused one go. */
    Result<void> resendRefused(const QList<qint64> &ids) override;
    Result<void> discardRefused(const QList<qint64> &ids) override;
    /** Batches kept for the server and not yet sent. */
    qint64 pendingBatchCount() const { return m_pendingBatches; }
    /** The server as shown in messages (no password). */
    QString serverName() const { return m_where.display(); }

Q_SIGNALS:
    void onlineChanged(bool online);

private:
    static ServerKeyCheck checkServerKey(
        const QString &ownerConnection, const QByteArray &memberLogin, const QByteArray &key);

    PostgresBackend(const postgres::ConnectionString &where, const Options &options);

    /**
     * Takes the connection into use; binds it to the session when there is one (\a bound). A
     * bind that fails but was not refused leaves the copy offline and fails the attach.
     */
    Result<void> attach(std::unique_ptr<postgres::Connection> main, Result<void> *bound = nullptr);
    /** Drops the connection without going offline (a change of login). */
    void detach();
    /** The kept changes go to a server with access rules only once a person speaks. */
    bool mayReplay() const { return !m_enforcesAccess || !m_boundUid.isEmpty(); }
    /**
     * On a server with access rules before anyone signs in: what the rules let nobody read is
     * nothing, and nobody writes.
     */
    bool speaksForNobody() const { return m_gated && m_pendingBatches == 0; }
    /**
     * A person's record as this copy may show it: its member key is the server's, known only once
     * the server holds it (the bound person's own), never one a copy made up.
     */
    StoredDocument personal(StoredDocument document) const;
    /** The address's own login, with its password when one was given. */
    postgres::ConnectionString gateAddress() const;
    /** Takes what a failed connection of the login in use says of the copy's way in. */
    void noteRefusal(const Error &connectFailure);
    void setRefusal(ServerRefusal refusal);
    /** Keeps whether the server has access rules, for a start that cannot reach it. */
    void learnRules(bool enforced);
    /**
     * After a statement of this copy waited too long: the server ends the sessions over their limits
     * that may hold it up (a server with access rules). The number it ended.
     */
    int endStalling();
    /** The server ends whoever holds the notification queue while it fills. */
    void watchNotificationQueue();
    /**
     * A statement refused for waiting on a lock (\a state 55P03) or cancelled while it waited
     * (57014): the server ends what holds it up that is over its limits; true when trying again may pass.
     */
    bool heldUpAndFreed(const QByteArray &state);
    /** A read with the server's remedy for a statement held up by others: asked once more after it. */
    Result<postgres::QueryResult> execPatiently(const postgres::Statement &statement);
    Result<void> openOfflineStore();
    Result<void> bindConnections();
    /** Follows the channels the bound person may hear now; true when that changed. */
    Result<bool> followChannels();
    Result<std::optional<StoredDocument>> getFromCache(const QString &documentPath);
    Result<QList<StoredDocument>> queryCache(const QuerySpec &spec);
    /**
     * Keeps \a writes for the server, under \a sequence when one was reserved for them; the refused
     * batch \a resent goes in the same transaction when they are its writes sent again.
     */
    Result<void> commitOffline(const QList<Write> &writes, qint64 sequence = 0, qint64 resent = 0);
    /** The journal's number that marks the next batch sent straight to the server; 0: none. */
    qint64 nextMarker();
    /** Notes what a server read saw, for the offline store; written a moment later, off the read. */
    void remember(const QList<OfflineStore::Entry> &entries);
    void rememberQuery(const QuerySpec &spec, const QByteArray &key, const QList<StoredDocument> &documents,
        const postgres::QueryResult &answer);
    void writeRemembered();
    /** Sends the kept batches; false when the server went away or stayed busy meanwhile. */
    bool replay();
    Result<void> replayGroup(const QList<OfflineStore::PendingBatch> &group, QStringList &touched);
    Result<void> refreshFromServer(const QStringList &paths);
    void becomeCurrent();
    Result<QSet<QByteArray>> declaredIndexes();
    /** Under access rules: fails when the server lacks one of \a indexes, which a member may not make. */
    Result<void> checkIndexesPresent(const QList<IndexSpec> &indexes);
    Result<void> tryApplyIndexes(const QList<IndexSpec> &indexes);
    Result<void> dropUndeclaredIndexes(
        const QHash<QByteArray, IndexSpec> &wanted, const QSet<QByteArray> &existing);
    Result<void> tryApplySearchIndexes(const QList<SearchIndexSpec> &indexes);
    /** The search on the offline store, while the server is away (postgressearch.cpp). */
    Result<SearchHits> searchCache(const SearchRequest &request);
    /** Keeps what the server's search indexes, for the search while it is away. */
    void learnSearchFields(const QString &collectionId, const QStringList &dottedFields);
    /** Gives documents written here while away a place before every other one in the search. */
    void placeCreatedAsNewest(const QStringList &created);
    /**
     * One commit attempt; \a extra statements run in the same transaction. \a maybeCommitted turns
     * true once the COMMIT was sent, after which a lost connection leaves the outcome unknown.
     * \a optimistic reads the documents without locking them and sends the whole transaction at
     * once, which fails with Aborted when one changed meanwhile: a document every copy writes (the
     * team's figures) is then locked for the transaction's own statements only, not for a round
     * trip and the copy's work besides. Otherwise the documents are locked as they are read.
     */
    Result<void> tryCommit(const QList<Write> &writes, QStringList &written,
        const QList<postgres::Statement> &extra, bool &maybeCommitted, bool optimistic);
    Result<void> commitWithRetries(const QList<Write> &writes, QStringList &written,
        const QList<postgres::Statement> &extra, bool &maybeCommitted);
    Error unavailable() const;
    /** A step that needs the server while it is not reached (\a detail says which). */
    Error awayError(const QString &detail) const;
    /** Called with the result of every statement: a lost connection takes the backend offline. */
    void checkConnection();
    void goOffline();
    /** After the connections went: says so once when \a wasOnline, and reconnects. */
    void wentOffline(bool wasOnline);
    void scheduleReconnect();
    /** Drops a scheduled attempt; the next one comes after the shortest wait. */
    void resetReconnect();
    void reconnect();
    void onReconnectStep();
    void onMainReadable();
    /** Turns the announcements the connection received into changed(). */
    void takeAnnouncements();
    void scheduleAnnouncements();

    postgres::ConnectionString m_where;
    Options m_options;
    std::unique_ptr<postgres::Connection> m_main;
    QSocketNotifier *m_mainNotifier = nullptr;
    postgres::PendingConnection *m_pendingMain = nullptr;
    bool m_announcementsScheduled = false;
    /** A reconnection attempt is scheduled; a new generation drops the one scheduled before. */
    bool m_reconnectScheduled = false;
    quint64 m_reconnectGeneration = 0;
    int m_reconnectDelayMs = 0;
    /**
     * The server said the person's own login is shut (isLoginShut()): the next attempt waits
     * Options::shutLoginRetryMs, unless a sign-in asks again.
     */
    bool m_loginShut = false;
    bool m_online = false;
    /** The server has access rules and the address's login is its shared login: no connection held. */
    bool m_gated = false;
    /** Learnt from the server, or kept in the offline store from the last run that reached it. */
    bool m_enforcesAccess = false;
    /** Whether m_enforcesAccess was learnt from the server in this run. */
    bool m_rulesKnown = false;
    ServerRefusal m_refusal = ServerRefusal::None;
    /** The server announces changes itself, on private channels; the copy sends none. */
    bool m_serverAnnounces = false;
    postgres::ChannelSet m_channels;
    QSet<QByteArray> m_ensuredIndexes;
    /** Index work asked for while offline, done once connected. */
    std::optional<QList<IndexSpec>> m_wantedIndexes;
    bool m_wantedInBackground = false;
    std::unique_ptr<postgres::IndexBuild> m_indexBuild;
    QList<std::pair<QString, FieldPath>> m_wantedSingleIndexes;
    std::unique_ptr<OfflineStore> m_offline;
    qint64 m_pendingBatches = 0;
    /** Numbers reserved in the journal for the marks of batches sent straight to the server. */
    qint64 m_nextMarker = 0;
    int m_markersLeft = 0;
    QHash<QString, std::optional<QByteArray>> m_remembered;
    /**
     * The last answers to queries, by statement: their rows are remembered already, and an answer
     * the server gives again byte for byte is handed out as it was, without reading its rows again.
     */
    struct LastResult {
        QByteArray key;
        QList<StoredDocument> documents;
        postgres::QueryResult answer;
        /** The answer's row of each path (views into the answer): the server's order may vary. */
        QHash<QByteArrayView, int> rowOfPath;

        /** The same rows and values as \a other, in whatever order. */
        bool sameAs(const postgres::QueryResult &other) const;
    };
    QList<LastResult> m_lastResults;
    /** Places of the hits the server's search gave, written with m_remembered. */
    QHash<QString, qint64> m_rememberedPlaces;
    /** The searched fields of each collection id as the offline store knows them. */
    QHash<QString, QStringList> m_searchFields;
    /** Query shapes whose cached results were checked against the server in this connection. */
    QSet<QByteArray> m_checkedQueries;
    QList<std::pair<QuerySpec, QStringList>> m_queriesToCheck;
    QTimer *m_rememberTimer = nullptr;
    QTimer *m_replayTimer = nullptr;
    QTimer *m_sweepTimer = nullptr;
    QTimer *m_queueTimer = nullptr;
    QString m_sessionId;
    QString m_boundUid;
    QByteArray m_sessionSecret; // kept in memory only, to bind new connections
    /** The address as configured; m_where adds the person's login to it. */
    postgres::ConnectionString m_address;
    QByteArray m_addressPassword; // memory only
    QString m_loginRole;
    QByteArray m_loginPassword; // memory only
    QString m_memberKey;
};

/** PostgresBackend::eraseLocalCopy() for a database on a server; nothing on a local file. */
Result<void> eraseLocalCopy(Database &db, bool keepPendingWrites);

} // namespace docdb
