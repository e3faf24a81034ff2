#pragma once

#include "model/result.h"
#include "model/serverkey.h"
#include "platform/docdb/fieldpath.h"
#include "platform/docdb/queryspec.h"
#include "platform/docdb/write.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

namespace docdb {

/** A stored document as a backend hands it out: its path and its data as compact JSON object text. */
struct StoredDocument {
    QString path;
    QByteArray json;

    bool operator==(const StoredDocument &) const = default;
};

/** An index a program declares: on collections named collectionId, one field or two fields. */
struct IndexSpec {
    QString collectionId;
    QList<FieldPath> fields;
    /** The last field holds arrays that queries test element by element (array-contains(-any)). */
    bool elements = false;

    bool operator==(const IndexSpec &) const = default;
};

/** A full-text index a program declares: the text of \a fields of documents in collections named
 * collectionId. */
struct SearchIndexSpec {
    QString collectionId;
    QList<FieldPath> fields;

    bool operator==(const SearchIndexSpec &) const = default;
};

/** One page of a text search in one collection, as searchtext.h defines the matching. */
struct SearchRequest {
    QString collectionPath;
    QString text;
    int limit = 0;
    /** The position of the last hit of the previous page; none for the first page. */
    std::optional<qint64> after;
};

/**
 * A batch written while the storage was away that it refused when sent: kept with the local copy
 * until it is sent again or let go.
 */
struct RefusedChange {
    qint64 id = 0;
    QList<Write> writes;
    /** When it was made and refused (seconds since 1970); madeAt 0 when unknown. */
    qint64 madeAt = 0;
    qint64 refusedAt = 0;

    bool operator==(const RefusedChange &) const = default;
};

/** Hits newest indexed first, each with its position (positions fall along the order). */
struct SearchHits {
    QList<StoredDocument> documents;
    QList<qint64> positions;
};

/**
 * The storage engine under a Database. It only stores and finds documents; handles, listeners and
 * validation of user input live above it. Every call is synchronous and made on the thread that owns
 * the backend. Specs, paths and writes handed in are already validated; a backend must still pass
 * every value and field path to its engine as bound parameters, never as query text.
 */
class Backend : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~Backend() override = default;

    /** One document, or nullopt when it does not exist. */
    virtual Result<std::optional<StoredDocument>> get(const QString &documentPath) = 0;

    /**
     * Several documents at once, as get() gives each (nullopt for one that does not exist), in the
     * order of \a documentPaths. A backend on a server reads them in one round trip.
     */
    virtual Result<QList<std::optional<StoredDocument>>> getMany(const QStringList &documentPaths)
    {
        QList<std::optional<StoredDocument>> documents;
        documents.reserve(documentPaths.size());
        for (const QString &path : documentPaths) {
            auto document = get(path);
            if (!document) return document.error();
            documents.append(std::move(*document));
        }
        return documents;
    }

    /** The documents matching \a spec, in the spec's order, as runQueryInMemory() would give them. */
    virtual Result<QList<StoredDocument>> runQuery(const QuerySpec &spec) = 0;

    using QueryDone = std::function<void(Result<QList<StoredDocument>>)>;
    /** Rows a started query has read so far, in the order read (not the query's), on its thread. */
    using RowsRead = std::function<void(const StoredDocument *rows, qsizetype count)>;
    /**
     * runQuery() on another thread, where the storage has a connection to spare: \a done is called on
     * that thread with the result, which holds the stored documents as of some moment after this
     * call (what changed since is reported through changed() as ever). Returns false, and never calls
     * \a done, where the storage has none (the caller then runs the query itself); a connection that
     * fails to open on that thread gives \a done its error. The backend waits
     * for \a done to return before it goes. \a rowsRead, when given, may be called on that thread
     * before \a done with runs of rows as they are read (a storage may give none, and a read it
     * starts again gives rows the result does not hold); the result's rows are these same values.
     */
    virtual bool startQuery(const QuerySpec &spec, QueryDone done, RowsRead rowsRead)
    {
        Q_UNUSED(spec);
        Q_UNUSED(done);
        Q_UNUSED(rowsRead);
        return false;
    }

    /**
     * Applies \a writes atomically: inside one transaction read each current document, compute the
     * new one with applyWrite() (later writes see earlier ones), store it. Any failure leaves
     * nothing written. On success emits changed() with the written paths.
     */
    virtual Result<void> commit(const QList<Write> &writes) = 0;

    /**
     * Applies the writes \a next hands out, a chunk per call until it gives an empty list, as one
     * commit: atomically, a failure of \a next included. A backend that can keeps only a chunk in
     * memory and calls \a next inside its transaction (reads there see the chunks before); the
     * default gathers every chunk and calls commit().
     */
    virtual Result<void> commitChunks(const std::function<Result<QList<Write>>()> &next)
    {
        QList<Write> all;
        while (true) {
            Result<QList<Write>> chunk = next();
            if (!chunk) return chunk.error();
            if (chunk->isEmpty()) break;
            all.append(*chunk);
        }
        if (all.isEmpty()) return {};
        return commit(all);
    }

    /**
     * Declares that queries on collections named \a collectionId filter or order on \a field, so the
     * backend may keep an index for it. Idempotent; results never depend on it.
     */
    virtual Result<void> ensureIndex(const QString &collectionId, const FieldPath &field) = 0;

    /**
     * Declares that queries on collections named \a collectionId test the first of \a fields for
     * equality together with the second, so one index on both may serve them. Two fields; the
     * default keeps no index, which only costs speed.
     */
    virtual Result<void> ensureCompositeIndex(const QString &collectionId, const QList<FieldPath> &fields)
    {
        Q_UNUSED(collectionId);
        Q_UNUSED(fields);
        return {};
    }

    /**
     * Makes exactly \a indexes the declared set: creates the missing ones and drops those an earlier
     * call declared that \a indexes no longer holds (indexes made by ensureIndex() stay). Validated
     * specs, each of one or two fields. Cheap when nothing changed. The default only creates.
     */
    virtual Result<void> applyIndexes(const QList<IndexSpec> &indexes)
    {
        for (const IndexSpec &index : indexes) {
            auto ok = index.fields.size() == 1 ? ensureIndex(index.collectionId, index.fields.constFirst())
                                               : ensureCompositeIndex(index.collectionId, index.fields);
            if (!ok) return ok;
        }
        return {};
    }

    /**
     * applyIndexes() for a start that must not wait: where the storage can (a shared server), the
     * missing indexes are built after this returns while queries answer without them, and
     * indexBuildProgress() tells how far it is. The default builds them before it returns.
     */
    virtual Result<void> applyIndexesInBackground(const QList<IndexSpec> &indexes)
    {
        return applyIndexes(indexes);
    }

    /** The background build now: indexes built and all it builds; {0, 0} when none runs. */
    virtual std::pair<int, int> indexBuildState() const { return {0, 0}; }

    /**
     * Whether the storage itself decides what this connection may read and write (a shared server
     * with access rules, postgresaccess.h); a local file never does.
     */
    virtual bool enforcesAccess() const { return false; }

    /**
     * Where the storage enforces access: the record of a person without a team whose member key is
     * exactly \a memberKey, as the server's own lookup hands it out (its public fields only, its
     * path "USER/<id>"), or nullopt. Only a team's leader finds anybody. Unimplemented elsewhere.
     */
    virtual Result<std::optional<StoredDocument>> findTeamlessUser(const QString &memberKey)
    {
        Q_UNUSED(memberKey);
        return makeError(ErrorCode::Unimplemented, QStringLiteral("This database has no access rules"));
    }

    /**
     * Declares fields that queries filter on without an index of their own, so that a storage which
     * plans queries by the spread of stored values keeps that spread for them. Idempotent; the
     * default keeps nothing, which only costs speed.
     */
    virtual Result<void> applyFilterStatistics(const QList<FieldPath> &fields)
    {
        Q_UNUSED(fields);
        return {};
    }

    /** Whether the storage answers now; a local file always does. */
    virtual bool isReachable() const { return true; }
    /** Why a server that answers keeps this copy out; None for a local file. */
    virtual ServerRefusal refusal() const { return ServerRefusal::None; }
    /** Whether the documents live on a server shared by a team rather than in a file on this machine. */
    virtual bool isServer() const { return false; }
    /**
     * The file another connection opens to reach the same documents and see this one's commits as
     * it sees theirs; empty for a server and for a database in memory.
     */
    virtual QString sharedFile() const { return QString(); }
    /**
     * True while reads answer from a local copy instead of the storage itself (a server that is
     * away); transactions then fail with Unavailable.
     */
    virtual bool isServingFromCache() const { return false; }

    /** The batches the storage refused when they were sent, oldest first; a local file refuses none. */
    virtual Result<QList<RefusedChange>> refusedChanges() { return QList<RefusedChange>(); }
    /**
     * Sends the refused batches \a ids again, over what the storage holds now, as batches written
     * now: kept and sent in order, and kept as refused again (writesRefused()) when refused again.
     */
    virtual Result<void> resendRefused(const QList<qint64> &ids)
    {
        Q_UNUSED(ids);
        return makeError(ErrorCode::NotFound, QStringLiteral("No refused change is kept here"));
    }
    /** Lets the refused batches \a ids go. */
    virtual Result<void> discardRefused(const QList<qint64> &ids)
    {
        Q_UNUSED(ids);
        return {};
    }

    /**
     * Makes exactly \a indexes the declared full-text indexes: builds the new ones from the stored
     * documents and drops the rest. Afterwards every commit keeps them in step, inside its own
     * transaction. At most one per collection id. The default has no full-text search.
     */
    virtual Result<void> applySearchIndexes(const QList<SearchIndexSpec> &indexes)
    {
        if (indexes.isEmpty()) return {};
        return makeError(ErrorCode::Unimplemented, QStringLiteral("This database has no text search"));
    }

    /** One page of hits; FailedPrecondition when the collection has no declared search index. */
    virtual Result<SearchHits> search(const SearchRequest &request)
    {
        Q_UNUSED(request);
        return makeError(ErrorCode::Unimplemented, QStringLiteral("This database has no text search"));
    }

Q_SIGNALS:
    /** isReachable() turned to \a reachable. */
    void reachabilityChanged(bool reachable);
    /** refusal() changed. */
    void refusalChanged();
    /**
     * A batch kept while the storage was away was refused when sent (\a error says why); the
     * local view of \a paths has gone back to the stored documents, and the batch is kept among
     * refusedChanges().
     */
    void writesRefused(const Error &error, const QStringList &paths);
    /**
     * Documents at \a paths may have changed (after a local commit, or a commit by another process on
     * the same storage). An empty list means anything may have changed.
     */
    void changed(const QStringList &paths);
    /** A background index build has \a built of its \a total indexes; the last call has them equal. */
    void indexBuildProgress(int built, int total);
    /** A background index build stopped; queries go on without the indexes it did not build. */
    void indexBuildFailed(const Error &error);
};

} // namespace docdb

// Moved in memory as a whole: a result of thousands grows without moving each row.
Q_DECLARE_TYPEINFO(docdb::StoredDocument, Q_RELOCATABLE_TYPE);
