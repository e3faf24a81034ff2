#pragma once

#include "platform/docdb/queryspec.h"
#include "platform/docdb/snapshot.h"

#include <QHash>

namespace docdb {

/** Every document of \a documents as Added, with indexes 0, 1, ... */
QList<DocumentChange> initialChanges(const QList<DocumentSnapshot> &documents);

/**
 * The changes that turn \a before into \a after, both in the order of \a spec: removals in old
 * order, then additions, then modifications, both in new order; indexes are sequential.
 */
QList<DocumentChange> computeChanges(
    const QuerySpec &spec, const QList<DocumentSnapshot> &before, const QList<DocumentSnapshot> &after);

/**
 * Applies the current state of a few documents to \a documents (in the order of \a spec) and
 * returns the changes, with sequential indexes. \a byPath holds every document of \a documents by
 * path and is kept in step; \a changed holds each changed path's document now (not existing, or not
 * matching, when it left the result). Costs a few searches per change, not a pass over the list.
 */
QList<DocumentChange> applyChangedDocuments(const QuerySpec &spec, QList<DocumentSnapshot> &documents,
    QHash<QString, DocumentSnapshot> &byPath, const QList<std::pair<DocumentSnapshot, bool>> &changed);

/** Sorts documents in the order of \a spec. */
void sortInQueryOrder(const QuerySpec &spec, QList<DocumentSnapshot> &documents);
/** Inserts \a document into \a documents, which are in the order of \a spec. */
void insertInQueryOrder(
    const QuerySpec &spec, QList<DocumentSnapshot> &documents, const DocumentSnapshot &document);

} // namespace docdb
