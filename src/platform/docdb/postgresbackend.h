#pragma once

#include "platform/docdb/backend.h"
#include "platform/docdb/postgresconnection.h"

#include <QSet>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace docdb {

/**
 * Documents on a PostgreSQL server shared by a team. Every program copy connects to the same
 * database; a commit announces the paths it wrote with NOTIFY, and a second connection that
 * LISTENs turns announcements from other copies into changed().
 *
 * When the server goes away, calls fail with Unavailable at once (they never wait for it) and the
 * backend reconnects in the background, waiting longer after each failed attempt. Once both
 * connections are back it emits changed() with an empty list, so every listener re-runs its query
 * and hears what others wrote in the meantime.
 */
class PostgresBackend : public Backend {
    Q_OBJECT

public:
    struct Options {
        int connectTimeoutSeconds = 5;
        int statementTimeoutMs = 15000;
        int firstReconnectDelayMs = 250;
        int maxReconnectDelayMs = 10000;
        /** Tries of a batch that met a concurrent write (serialization failure, deadlock, same new path). */
        int commitAttempts = 5;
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
    Result<QList<StoredDocument>> runQuery(const QuerySpec &spec) override;
    Result<void> commit(const QList<Write> &writes) override;
    Result<void> ensureIndex(const QString &collectionId, const FieldPath &field) override;
    /** Partial expression indexes named by declaredIndexName(), made and dropped on the server. */
    Result<void> applyIndexes(const QList<IndexSpec> &indexes) override;
    /** A trigger on the documents keeps the declared search entries (postgressearch.cpp). */
    Result<void> applySearchIndexes(const QList<SearchIndexSpec> &indexes) override;
    Result<SearchHits> search(const SearchRequest &request) override;

    /** True while both connections are up. */
    bool isOnline() const { return m_online; }
    /** The server as shown in messages (no password). */
    QString serverName() const { return m_where.display(); }

Q_SIGNALS:
    void onlineChanged(bool online);

private:
    PostgresBackend(const postgres::ConnectionString &where, const Options &options);

    Result<void> attach(
        std::unique_ptr<postgres::Connection> main, std::unique_ptr<postgres::Connection> listener);
    Result<QSet<QByteArray>> declaredIndexes();
    Result<void> tryApplyIndexes(const QList<IndexSpec> &indexes);
    Result<void> tryApplySearchIndexes(const QList<SearchIndexSpec> &indexes);
    Result<void> tryCommit(const QList<Write> &writes, QStringList &written);
    Error unavailable() const;
    /** Called with the result of every statement: a lost connection takes the backend offline. */
    void checkConnection();
    void goOffline();
    void scheduleReconnect();
    void reconnect();
    void onReconnectStep();
    void onMainReadable();
    void onListenerReadable();

    postgres::ConnectionString m_where;
    Options m_options;
    std::unique_ptr<postgres::Connection> m_main;
    std::unique_ptr<postgres::Connection> m_listener;
    QSocketNotifier *m_mainNotifier = nullptr;
    QSocketNotifier *m_listenerNotifier = nullptr;
    postgres::PendingConnection *m_pendingMain = nullptr;
    postgres::PendingConnection *m_pendingListener = nullptr;
    QTimer *m_reconnectTimer = nullptr;
    int m_reconnectDelayMs = 0;
    bool m_online = false;
    QSet<QByteArray> m_ensuredIndexes;
};

} // namespace docdb
