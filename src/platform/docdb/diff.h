#pragma once

#include "platform/docdb/queryspec.h"
#include "platform/docdb/snapshot.h"

namespace docdb {

/** Every document of \a documents as Added, with indexes 0, 1, ... */
QList<DocumentChange> initialChanges(const QList<DocumentSnapshot> &documents);

/**
 * The changes that turn \a before into \a after, both in the order of \a spec: removals in old
 * order, then additions, then modifications, both in new order; indexes are sequential.
 */
QList<DocumentChange> computeChanges(
    const QuerySpec &spec, const QList<DocumentSnapshot> &before, const QList<DocumentSnapshot> &after);

/** Sorts documents in the order of \a spec. */
void sortInQueryOrder(const QuerySpec &spec, QList<DocumentSnapshot> &documents);
/** Inserts \a document into \a documents, which are in the order of \a spec. */
void insertInQueryOrder(
    const QuerySpec &spec, QList<DocumentSnapshot> &documents, const DocumentSnapshot &document);

} // namespace docdb
