/*
 * Reads line items by their ids in chunks, and one order by its id from memory or else from the
 * database. Failures come back as data or as a default order.
 */
#include "store/recordreads.h"

#include "model/docpaths.h"
#include "platform/docdb/docdb.h"
#include "store/firestoremanager.h"

#include <QDebug>

ChunkedRecords<OrderLineItem> readLineItemsByIds(
    docdb::Database &db, const QString &teamId, const QStringList &ids)
{
    // The list keeps the order of first appearance while the set answers the repeat test: "b", "",
    // "a", "b" becomes "b", "a".
    QStringList wanted;
    QSet<QString> seen;
    for (const QString &id : ids) {
        if (id.isEmpty() || seen.contains(id)) continue;
        seen.insert(id);
        wanted.append(id);
    }
    return readInChunks<OrderLineItem>(
        db.collectionGroup(docpath::kLineItems.toString()).whereEqualTo(QStringLiteral("teamId"), teamId),
        QStringLiteral("id"), wanted);
}

Order readParentOrder(const FirestoreManager &store, const QString &orderId)
{
    if (orderId.isEmpty()) return Order {};
    // The pooled order is returned as a copy, without a database read.
    if (const Order *pooled = store.activeOrderPoolModel()->recordById(orderId)) return *pooled;
    const Result<Order> order
        = decodeDocument<Order>(store.db()->document(docpath::order(store.team()->team().id, orderId)).get());
    if (!order) {
        qWarning().noquote() << "Error getParentOrder: " + order.error().message;
        return Order {};
    }
    return *order;
}
