/*
 * Finds the shipments, manifests and documents tied to line items and keeps their bindings in step
 * when line items go. Reads by id list run in chunks whose results are merged by record id, and
 * the first failed read is returned in place of a partial list. Taking line items out of a
 * shipment only adds writes to the caller's batch, so nothing changes until the caller commits it.
 * Repairing a document's bindings writes by itself and only logs a failure. The team id is asked
 * for in each call rather than kept.
 */
#include "orders/data/orderneighbours.h"

#include "finance/data/figureupkeep.h"
#include "model/docpaths.h"
#include "orders/data/orderrules.h"
#include "platform/docdb/docdb.h"
#include "store/querydecoding.h"

#include <QDebug>
#include <QJsonArray>
#include <QSet>

namespace {

QJsonArray toArray(const QStringList &texts)
{
    return QJsonArray::fromStringList(texts);
}

// Updates a document only when it still exists: an update of a missing one would fail the batch.
void updateIfPresent(
    docdb::Database *db, docdb::WriteBatch &batch, const QString &path, const docdb::FieldMap &fields)
{
    // A failed read counts like an absent document: nothing is added and the record keeps its
    // field. The check holds for the moment of the read only, so a document deleted before the
    // commit can still make the batch fail.
    const docdb::DocumentReference document = db->document(path);
    const Result<docdb::DocumentSnapshot> read = document.get();
    if (read && read->exists()) batch.update(document, fields);
}

} // namespace

StoreShipmentLinks::StoreShipmentLinks(docdb::Database *db, std::function<QString()> teamId)
    : m_db(db)
    , m_teamId(std::move(teamId))
{
}

Result<QList<Shipping>> StoreShipmentLinks::getShippingByLineItemIds(const QStringList &lineItemIds)
{
    if (lineItemIds.isEmpty()) return QList<Shipping>();
    const QString teamId = m_teamId();
    QList<Shipping> shipments;
    QSet<QString> seen;
    // An array-contains-any query takes a limited number of values, so the ids go in chunks: 23
    // ids at ten a chunk make three queries.
    for (const QStringList &chunk : chunked(lineItemIds)) {
        const Result<QList<Shipping>> found = decodeSnapshot<Shipping>(
            m_db->collection(docpath::shippings(teamId))
                .whereArrayContainsAny(QStringLiteral("bindLineItems"), toArray(chunk))
                .get());
        if (!found) return found.error();
        for (const Shipping &shipping : *found) {
            // A shipment holding line items from two chunks is found twice. Without this check it
            // would be listed twice and its manifests read twice.
            if (seen.contains(shipping.id)) continue;
            seen.insert(shipping.id);
            shipments.append(shipping);
        }
    }
    // One query per shipment, after duplicates are gone. A failure drops the whole result, because
    // a shipment returned without its manifests would look empty to code that decides from them
    // whether it can be deleted.
    for (Shipping &shipping : shipments) {
        const Result<QList<Manifest>> manifests
            = decodeSnapshot<Manifest>(m_db->collection(docpath::manifests(teamId, shipping.id)).get());
        if (!manifests) return manifests.error();
        shipping.manifest = *manifests;
    }
    return shipments;
}

Result<QList<Manifest>> StoreShipmentLinks::manifestsOfOrder(const QString &orderId)
{
    // An empty id would otherwise match the manifests that are bound to no order.
    if (orderId.isEmpty()) return QList<Manifest>();
    // The collection group spans the manifests of all shipments, whatever the team, so the team
    // filter is needed.
    return decodeSnapshot<Manifest>(m_db->collectionGroup(docpath::kManifest.toString())
                                        .whereEqualTo(QStringLiteral("teamId"), m_teamId())
                                        .whereEqualTo(QStringLiteral("bindOrderId"), orderId)
                                        .get());
}

// Adds writes to the caller's batch. The shipment must come with its manifest list filled, as
// getShippingByLineItemIds does, since that list decides between shrinking and deleting. The ids
// in deleted are records the same batch removes, and they get no update.
void StoreShipmentLinks::removeLineItemsFromShipment(docdb::WriteBatch &batch, const Shipping &shipment,
    const QStringList &lineItemIds, const QStringList &deleted)
{
    const QString teamId = m_teamId();
    QList<Manifest> leaving;
    QList<Manifest> staying;
    for (const Manifest &manifest : shipment.manifest)
        (lineItemIds.contains(manifest.bindLineItemId) ? leaving : staying).append(manifest);
    // bindLineItems is checked apart from the manifests, since it may list a line item that has
    // none.
    QStringList stayingItems = shipment.bindLineItems;
    stayingItems.removeIf([&](const QString &id) { return lineItemIds.contains(id); });

    const auto unbindItem = [&](const Manifest &manifest) {
        if (deleted.contains(manifest.bindLineItemId)) return;
        updateIfPresent(m_db, batch, docpath::lineItem(teamId, manifest.bindOrderId, manifest.bindLineItemId),
            {{QStringLiteral("bindShipping"), QString()}});
    };
    const auto unbindOrder = [&](const QString &orderId) {
        if (deleted.contains(orderId)) return;
        updateIfPresent(m_db, batch, docpath::order(teamId, orderId),
            {{QStringLiteral("bindShipping"), docdb::FieldValue::arrayRemove({shipment.id})}});
    };

    // The shipment goes whole only if no manifest and no listed line item stays. With items A and
    // B aboard, removing A shrinks it; removing both deletes it.
    if (staying.isEmpty() && stayingItems.isEmpty()) {
        // Nothing stays here, so this covers all the manifests. A manifest's document id is the id
        // of its line item.
        for (const Manifest &manifest : shipment.manifest) {
            unbindItem(manifest);
            batch.remove(m_db->document(docpath::manifest(teamId, shipment.id, manifest.bindLineItemId)));
        }
        for (const QString &orderId : shipment.bindOrder)
            unbindOrder(orderId);
        FigureUpkeep figures(m_db, teamId);
        figures.shipmentRemoved(shipment.id);
        // The figures' writes join the same batch, so they are committed together with the
        // deletion.
        figures.addTo(batch);
        batch.remove(m_db->document(docpath::shipping(teamId, shipment.id)));
        return;
    }

    QStringList clients;
    QStringList orders;
    QStringList brands;
    // The lists are rebuilt from the staying manifests. Removing the leaving clients or brands
    // instead would also drop those a staying item shares.
    for (const Manifest &manifest : std::as_const(staying)) {
        clients.append(manifest.bindClient);
        orders.append(manifest.bindOrderId);
        brands.append(manifest.bindBrand);
    }
    Decimal fees = shipment.fees;
    // Only fees of the leaving manifests come off: a shipment with fees of 30 that loses manifests
    // with 5 and 3 keeps 22.
    for (const Manifest &manifest : std::as_const(leaving))
        fees -= manifest.fees;
    FigureUpkeep figures(m_db, teamId);
    figures.shipmentUpdated(shipment.id, {{QStringLiteral("fees"), fees.toJson()}});
    figures.addTo(batch);
    batch.update(m_db->document(docpath::shipping(teamId, shipment.id)),
        {{QStringLiteral("bindLineItems"), toArray(stayingItems)},
            {QStringLiteral("bindContact"), toArray(distinctNonEmpty(clients))},
            {QStringLiteral("bindOrder"), toArray(distinctNonEmpty(orders))},
            {QStringLiteral("bindBrand"), toArray(distinctNonEmpty(brands))},
            {QStringLiteral("fees"), fees.toJson()}});
    const QStringList stayingOrders = distinctNonEmpty(orders);
    QStringList leavingOrders;
    for (const Manifest &manifest : std::as_const(leaving)) {
        unbindItem(manifest);
        batch.remove(m_db->document(docpath::manifest(teamId, shipment.id, manifest.bindLineItemId)));
        leavingOrders.append(manifest.bindOrderId);
    }
    // An order keeps the shipment while another of its line items travels in it.
    for (const QString &orderId : distinctNonEmpty(leavingOrders)) {
        // If items 1 and 2 of an order travel here and only item 1 leaves, the order stays bound;
        // it is unbound when item 2 goes as well.
        if (!stayingOrders.contains(orderId)) unbindOrder(orderId);
    }
}

StoreDocumentLinks::StoreDocumentLinks(docdb::Database *db, std::function<QString()> teamId)
    : m_db(db)
    , m_teamId(std::move(teamId))
{
}

Result<QList<Document>> StoreDocumentLinks::fetchDocumentsForLineItems(
    const QStringList &lineItemIds, const QString &kind)
{
    QList<Document> documents;
    QSet<QString> seen;
    const QString teamId = m_teamId();
    for (const QStringList &chunk : chunked(lineItemIds)) {
        const Result<QList<Document>> found = decodeSnapshot<Document>(
            m_db->collection(docpath::documents(teamId, kind))
                .whereArrayContainsAny(QStringLiteral("bind.lineItem"), toArray(chunk))
                .get());
        // One failed chunk fails the call, so a caller about to delete never works from half a
        // list.
        if (!found) return found.error();
        for (const Document &document : *found) {
            // A document bound to line items in two chunks is found by both queries but listed
            // once.
            if (seen.contains(document.id)) continue;
            seen.insert(document.id);
            documents.append(document);
        }
    }
    return documents;
}

// Takes the document by value, so the coroutine has its own copy. A failed write is only logged;
// the caller learns nothing of it.
QCoro::Task<void> StoreDocumentLinks::verifyDocumentBindings(Document document)
{
    const QString teamId = m_teamId();
    const auto exists = [&](const QString &path) {
        const Result<docdb::DocumentSnapshot> read = m_db->document(path).get();
        // A failed read keeps the binding: only a record known to be gone is dropped.
        return !read || read->exists();
    };
    // A line item is stored below its order and the binding holds only its own id, so no path can
    // be built. A team-wide query limited to one result answers instead.
    const auto lineItemExists = [&](const QString &id) {
        const Result<docdb::QuerySnapshot> read = m_db->collectionGroup(docpath::kLineItems.toString())
                                                      .whereEqualTo(QStringLiteral("teamId"), teamId)
                                                      .whereEqualTo(QStringLiteral("id"), id)
                                                      .limit(1)
                                                      .get();
        return !read || !read->isEmpty();
    };
    const auto keep = [](const QStringList &ids, const auto &present) {
        QStringList kept;
        for (const QString &id : ids)
            if (present(id)) kept.append(id);
        return kept;
    };
    // Works on a copy, so the result can be compared with what the document had. Brands are not
    // checked and pass through unchanged.
    DocumentBindRelation bind = document.bind;
    bind.order = keep(bind.order, [&](const QString &id) { return exists(docpath::order(teamId, id)); });
    bind.lineItem = keep(bind.lineItem, lineItemExists);
    bind.purchase
        = keep(bind.purchase, [&](const QString &id) { return exists(docpath::purchase(teamId, id)); });
    bind.client = keep(bind.client, [&](const QString &id) { return exists(docpath::client(teamId, id)); });
    bind.transaction
        = keep(bind.transaction, [&](const QString &id) { return exists(docpath::transaction(teamId, id)); });
    // Nothing was dropped, so there is nothing to write.
    if (bind == document.bind) co_return;
    const Result<void> written = m_db->document(docpath::document(teamId, document.category, document.id))
                                     .update({{QStringLiteral("bind"), toDictionary(bind)}});
    if (!written) qWarning().noquote() << "verifyDocumentBindings:" << written.error().message;
}
