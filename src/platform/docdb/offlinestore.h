#pragma once

#include "model/result.h"
#include "platform/docdb/backend.h"
#include "platform/docdb/write.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace docdb {

/**
 * What a copy of the program keeps on its own disk for a shared server: the batches written while
 * the server could not be reached (in order, until the server has them), and a copy of the
 * documents its reads last saw, with those batches applied, to answer reads while the server is
 * away. One SQLite file per server in the user's data folder, the user's alone (0600).
 */
class OfflineStore {
public:
    /** A kept batch with its place in the order. */
    struct PendingBatch {
        qint64 sequence = 0;
        QList<Write> writes;
        /** When the batch was made (seconds since 1970); 0 when an older program kept it. */
        qint64 madeAt = 0;
    };
    /** A batch the server refused, kept until the person sends it again or lets it go. */
    struct RefusedBatch {
        qint64 id = 0;
        QList<Write> writes;
        /** When the batch was made (seconds since 1970); 0 when unknown. */
        qint64 madeAt = 0;
        qint64 refusedAt = 0;
        /** The server's reason, for the log. */
        QString reason;
    };
    /** What the copy knows of one document: its text, or that it does not exist. */
    struct Entry {
        QString path;
        std::optional<QByteArray> json;
    };

    static Result<std::unique_ptr<OfflineStore>> open(const QString &filePath);
    ~OfflineStore();
    OfflineStore(const OfflineStore &) = delete;
    OfflineStore &operator=(const OfflineStore &) = delete;

    /** A random name of this file, for the server to tell its batches apart from others'. */
    const QString &clientId() const { return m_clientId; }

    /**
     * Whether the server had access rules when this copy last reached it, so that a copy started
     * while it cannot get in acts under them; nullopt before the copy ever reached it.
     */
    Result<std::optional<bool>> serverHadRules();
    Result<void> rememberServerRules(bool enforced);

    /** Nullopt when the copy knows nothing of \a path; otherwise the document or nullopt (missing). */
    Result<std::optional<std::optional<QByteArray>>> get(const QString &path);
    /** The documents the copy holds in the collection or group \a spec reads. */
    Result<QList<StoredDocument>> scope(const QuerySpec &spec);
    /** Records what a read of the server saw; one transaction. */
    Result<void> remember(const QList<Entry> &entries);
    /** Drops documents from the copy (the copy no longer knows them). */
    Result<void> forget(const QStringList &paths);
    /**
     * Drops every document and search position, and the kept batches (waiting or refused) unless
     * \a keepPendingWrites.
     */
    Result<void> eraseAll(bool keepPendingWrites);

    /** A document of a searched collection, with the place the server's search last gave it. */
    struct SearchCandidate {
        QString path;
        QByteArray json;
        std::optional<qint64> position;
    };
    /** The fields the server's search indexes in collections named \a collectionId (dotted paths). */
    Result<void> rememberSearchFields(const QString &collectionId, const QStringList &fields);
    /** Nullopt while the copy has never learned the search of \a collectionId. */
    Result<std::optional<QStringList>> searchFields(const QString &collectionId);
    /** Records the places of hits the server's search gave (its newest first order). */
    Result<void> rememberSearchPositions(const QList<std::pair<QString, qint64>> &positions);
    /** Places \a paths after every place known, unless they have one: written here while away. */
    Result<void> placeAsNewest(const QStringList &paths);
    /** The documents the copy holds in the collection \a collectionPath. */
    Result<QList<SearchCandidate>> searchCandidates(const QString &collectionPath);

    /**
     * Keeps \a writes at the end of the order, and the documents as they are with the batch applied
     * (\a entries), in one durable transaction. A \a sequence from reserveSequences() keeps the batch
     * under that number, which must come after every kept batch's. The refused batches \a resent
     * are let go in the same transaction: \a writes are theirs, sent again.
     */
    Result<void> keepBatch(const QList<Write> &writes, const QList<Entry> &entries, qint64 sequence = 0,
        const QList<qint64> &resent = {});
    /**
     * The first of \a count numbers that no batch kept from now on takes by itself, durably: a batch
     * sent straight to the server is marked there with one, and kept under it only when its answer
     * was lost.
     */
    Result<qint64> reserveSequences(int count);
    Result<QList<PendingBatch>> pendingBatches(int limit = -1);
    /** Removes the batches up to and including \a sequence, once the server has them. */
    Result<void> removeBatchesThrough(qint64 sequence);
    Result<qint64> pendingCount();

    /**
     * Moves the kept batch \a sequence, which the server refused, from the order to the refused
     * batches, with the server's \a reason and the time \a refusedAt; one transaction.
     */
    Result<void> keepRefused(qint64 sequence, const QString &reason, qint64 refusedAt);
    /** The refused batches, oldest first. */
    Result<QList<RefusedBatch>> refusedBatches();
    /** Lets the refused batches \a ids go. */
    Result<void> removeRefused(const QList<qint64> &ids);

private:
    explicit OfflineStore(sqlite3 *db, QString filePath);
    Result<void> setUp();
    Result<void> exec(const char *sql);
    /** Runs \a body in one immediate transaction, committed only when it succeeds. */
    Result<void> inTransaction(const std::function<Result<void>()> &body);
    Result<sqlite3_stmt *> prepare(const char *sql);
    Result<void> storeEntries(const QList<Entry> &entries);
    Result<void> deleteRefused(const QList<qint64> &ids);
    Error sqliteError(const QString &context) const;

    sqlite3 *m_db = nullptr;
    QString m_filePath;
    QString m_clientId;
    QHash<QByteArray, sqlite3_stmt *> m_statements;
};

} // namespace docdb
