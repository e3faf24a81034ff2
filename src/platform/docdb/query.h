#pragma once

#include "model/result.h"
#include "platform/docdb/fieldvalue.h"
#include "platform/docdb/listener.h"
#include "platform/docdb/queryspec.h"
#include "platform/docdb/snapshot.h"

#include <QFuture>
#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <type_traits>

namespace docdb {

class Database;
class CollectionReference;
class DocumentReference;

using QueryCallback = std::function<void(const QuerySnapshot &, const Error &)>;
using DocumentCallback = std::function<void(const DocumentSnapshot &, const Error &)>;
/**
 * A listener's own work on its first documents (decoding them into records, say) that may run on the
 * thread that read them and on worker threads: see Query::addSnapshotListener(). Its functions touch
 * nothing but the documents they are given.
 */
struct FirstSnapshotWork {
    using Rows = std::function<std::shared_ptr<void>(const QList<DocumentSnapshot> &rows)>;
    using Whole = std::function<std::shared_ptr<void>(
        const QList<DocumentSnapshot> &documents, const QList<std::shared_ptr<void>> &runs)>;

    FirstSnapshotWork() = default;
    FirstSnapshotWork(std::nullptr_t) { }
    /** Work on the whole result alone. */
    template<class F>
    requires(std::is_invocable_r_v<std::shared_ptr<void>, F, const QList<DocumentSnapshot> &>)
        FirstSnapshotWork(F whole)
        : result([whole = std::move(whole)](const QList<DocumentSnapshot> &documents,
                     const QList<std::shared_ptr<void>> &) { return whole(documents); })
    {
    }
    FirstSnapshotWork(Rows rows, Whole whole)
        : rows(std::move(rows))
        , result(std::move(whole))
    {
    }

    /**
     * Optional: each run of rows while the rest are still being read, in the order read (not the
     * query's), on a worker thread. The rows stay as they are until result() returns, so a row is
     * found again in the result by its text's address (json().constData()).
     */
    Rows rows;
    /**
     * The whole result in the query's order, with what rows() made of the runs read before it, in
     * no particular order: some of the result's documents may be in none of them, and a read started
     * again leaves runs of rows the result does not hold.
     */
    Whole result;

    explicit operator bool() const { return bool(result); }
};

/**
 * An immutable query; every builder returns a new one. A builder given a bad argument (malformed
 * field path, limit <= 0, ...) yields a query whose get() fails with InvalidArgument and whose
 * listeners are called once with that error. Field paths are dotted ("bind.lineItem").
 *
 * Order: the orderBy fields, then every field with an inequality filter (!=, not-in, <, <=, >, >=)
 * that no orderBy names, in dotted-path order and in the direction of the last orderBy, then the
 * document path in that same direction. Without orderBy and inequality the order is the path alone.
 * So `whereGreaterThan("timeStamp", 0)` returns documents by timeStamp, ties by path.
 *
 * Cursors: a cursor from a document holds that document's value of every field of this order
 * (explicit and implied, taken when the cursor is made) plus its path, so paging with
 * startAfter(last document of the page) never skips or repeats a document, with or without
 * orderBy; without any order field it is a position in path order. A cursor from values gives a
 * prefix of the order's values and has no path. Add filters before a document cursor: an
 * inequality added afterwards changes the order and makes the query fail with InvalidArgument.
 */
class Query {
public:
    static constexpr Direction Ascending = Direction::Ascending;
    static constexpr Direction Descending = Direction::Descending;

    Query() = default;

    Query where(const QString &fieldPath, FilterOp op, const QJsonValue &value) const;
    Query whereEqualTo(const QString &fieldPath, const QJsonValue &value) const;
    Query whereNotEqualTo(const QString &fieldPath, const QJsonValue &value) const;
    Query whereLessThan(const QString &fieldPath, const QJsonValue &value) const;
    Query whereLessThanOrEqualTo(const QString &fieldPath, const QJsonValue &value) const;
    Query whereGreaterThan(const QString &fieldPath, const QJsonValue &value) const;
    Query whereGreaterThanOrEqualTo(const QString &fieldPath, const QJsonValue &value) const;
    Query whereArrayContains(const QString &fieldPath, const QJsonValue &value) const;
    /** Any number of candidates; the list must not be empty. */
    Query whereArrayContainsAny(const QString &fieldPath, const QJsonArray &values) const;
    Query whereIn(const QString &fieldPath, const QJsonArray &values) const;
    Query whereNotIn(const QString &fieldPath, const QJsonArray &values) const;
    /**
     * Documents without the field (one holding null has it), which no other filter matches. An index
     * on the field lets a file find them without reading the others.
     */
    Query whereMissing(const QString &fieldPath) const;

    /** Documents without the field are left out. Call before any cursor. Ties keep the path order. */
    Query orderBy(const QString &fieldPath, Direction direction = Ascending) const;
    /** At most \a n documents; \a n must be greater than 0. */
    Query limit(int n) const;
    /** The last \a n documents of the order (needs an orderBy), returned in the order. */
    Query limitToLast(int n) const;

    /** Cursors from a document: it must exist and hold every field of the order (see above). */
    Query startAt(const DocumentSnapshot &document) const;
    Query startAfter(const DocumentSnapshot &document) const;
    Query endAt(const DocumentSnapshot &document) const;
    Query endBefore(const DocumentSnapshot &document) const;
    /** Cursors from values: one per field of the order at most, compared in order. */
    Query startAt(const QJsonArray &values) const;
    Query startAfter(const QJsonArray &values) const;
    Query endAt(const QJsonArray &values) const;
    Query endBefore(const QJsonArray &values) const;

    /** The matching documents now, all as Added changes. */
    Result<QuerySnapshot> get() const;
    /**
     * The same, read on another thread where the database has a connection to spare (a large result
     * would hold this thread), here otherwise. The documents are those stored at some moment after
     * the call; the future finishes on that thread, so await it from the database's own thread.
     */
    QFuture<Result<QuerySnapshot>> getOnTheSide() const;
    /**
     * Calls \a callback on the database's thread: first with every match as Added, then after each
     * commit that changed the result. Stops when \a context is destroyed or the registration removed.
     * After an error the listener is called no more.
     */
    ListenerRegistration addSnapshotListener(QObject *context, QueryCallback callback) const;
    /**
     * The same; where the database reads the first result on another thread, it also runs \a work
     * there on the first documents and hands what it returns to the first call as
     * QuerySnapshot::prepared() (null wherever \a work did not run, or the documents changed since).
     */
    ListenerRegistration addSnapshotListener(
        QObject *context, QueryCallback callback, FirstSnapshotWork work) const;

    bool isValid() const { return m_database && !m_error; }
    /** The first builder error, if any. */
    const std::optional<Error> &error() const { return m_error; }
    const QuerySpec &spec() const { return m_spec; }
    Database *database() const { return m_database; }

    bool operator==(const Query &) const = default;

protected:
    Query(Database *database, QuerySpec spec, std::optional<Error> error = std::nullopt);

private:
    friend class Database;
    Query withError(const QString &message) const;
    Query withCursor(const DocumentSnapshot &document, bool start, bool inclusive) const;
    Query withCursor(const QJsonArray &values, bool start, bool inclusive) const;

    Database *m_database = nullptr;
    QuerySpec m_spec;
    std::optional<Error> m_error;
};

/** A collection: a query over its documents, and the place to make new ones. */
class CollectionReference : public Query {
public:
    CollectionReference() = default;

    QString id() const;
    QString path() const { return m_path; }
    /** The document holding this collection; invalid for a top-level collection. */
    DocumentReference parent() const;
    /** A document by a path relative to this collection ("id" or "id/Sub/id2"). */
    DocumentReference document(const QString &relativePath) const;
    /** A new document with a generated 20-character id. */
    DocumentReference document() const;
    /** Writes \a data to a new document with a generated id. */
    Result<DocumentReference> add(const FieldMap &data) const;

private:
    friend class Database;
    friend class DocumentReference;
    CollectionReference(Database *database, const QString &path);

    QString m_path;
};

/** A document: read, write, listen. */
class DocumentReference {
public:
    DocumentReference() = default;

    bool isValid() const { return m_database && !m_error; }
    const std::optional<Error> &error() const { return m_error; }
    Database *database() const { return m_database; }
    QString id() const;
    QString path() const { return m_path; }
    CollectionReference parent() const;
    /** A subcollection by a path relative to this document ("LineItems"). */
    CollectionReference collection(const QString &relativePath) const;

    Result<DocumentSnapshot> get() const;
    /** Creates or replaces the document; with merge options only the given fields change. */
    Result<void> set(const FieldMap &data, const SetOptions &options = SetOptions()) const;
    /**
     * Changes fields by dotted paths; fails with NotFound when the document does not exist, and with
     * InvalidArgument when \a fields is empty or two paths overlap.
     */
    Result<void> update(const FieldMap &fields) const;
    /** Deletes the document; deleting a missing document is not an error. */
    Result<void> remove() const;
    /** As Query::addSnapshotListener; the first call comes also when the document is missing. */
    ListenerRegistration addSnapshotListener(QObject *context, DocumentCallback callback) const;

    bool operator==(const DocumentReference &) const = default;

private:
    friend class Database;
    friend class CollectionReference;
    friend class DocumentSnapshot;
    DocumentReference(Database *database, const QString &path);

    Database *m_database = nullptr;
    QString m_path;
    std::optional<Error> m_error;
};

} // namespace docdb
