/*
 * Reads and writes a team's shipments, their manifests and their courier labels, and unbinds line
 * items and orders when a shipment shrinks or goes. Filling a shipment and looking one up go to
 * the store's pools first and to the database for what is not there. Writes that touch several
 * documents are gathered in one batch and committed once, and FigureUpkeep hears of the changes to
 * figures before addTo puts its share into that same batch. The two overloads that take a batch do
 * all their reads first, add their writes and leave the commit to the caller. Failures come back
 * as a Result, or are printed and answered with an empty or partial value where the return type
 * has no room for an error.
 */
#include "shipping/data/shippingoperations.h"

#include "finance/data/figureupkeep.h"
#include "model/demodata.h"
#include "model/docpaths.h"
#include "model/ids.h"
#include "model/serverkey.h"
#include "platform/docdb/docdb.h"
#include "shipping/data/shippingrules.h"
#include "store/firestoremanager.h"
#include "store/recordreads.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QPointer>
#include <QSet>
#include <algorithm>

namespace {

// The status a line item gets when it is packed, both into a new shipment and into an existing
// one.
const QString kShipped = QStringLiteral("已发货");

// Every document decoded, or the first failure.
template<class T> Result<QList<T>> decodeDocuments(const Result<docdb::QuerySnapshot> &snapshot)
{
    // A failed query is passed on unchanged, while a query that finds nothing gives an empty list.
    // One document that cannot be decoded discards those already decoded, so a caller that got a
    // list got the whole list.
    if (!snapshot) return snapshot.error();
    QList<T> records;
    records.reserve(snapshot->size());
    for (const docdb::DocumentSnapshot &document : snapshot->documents()) {
        Result<T> record = decodeRecord<T>(document.json());
        if (!record)
            return Error {
                // The document's path goes in front of the decoder's message, since the message
                // alone would not tell which of many records is at fault.
                ErrorCode::DataLoss, document.path() + QStringLiteral(": ") + record.error().message};
        records.append(std::move(record).value());
    }
    return records;
}

QJsonArray toArray(const QStringList &values)
{
    return QJsonArray::fromStringList(values);
}

// Prints the message without the error code; noquote keeps Qt from wrapping the text in quotes and
// escaping it.
void printError(const QString &prefix, const Error &error)
{
    qWarning().noquote() << prefix + error.message;
}

} // namespace

ShippingOperations::ShippingOperations(FirestoreManager &store)
    : m_store(store)
{
}

// Asked from the store at each call, not kept here. Methods that build several paths take one copy
// first, so that the document paths of one batch agree on the team.
QString ShippingOperations::teamId() const
{
    return m_store.team()->team().id;
}

bool ShippingOperations::isDemo() const
{
    return teamId() == DemoData::demoId;
}

// True means the caller must stop, and the toast has then been shown already, so the caller just
// returns its own refusal. The text speaks of deleting, so it suits deleting callers.
bool ShippingOperations::refuseOffline() const
{
    if (m_store.googleReachble()) return false;
    m_store.presentToast(ToastState::alert, QStringLiteral("离线持久化模式"),
        notConnectedText(m_store.serverRefusal(), QStringLiteral("暂无法进行删除操作，请在网络恢复时重试")));
    return true;
}

// ---- filling and lookups ---------------------------------------------------------------------------

Result<QList<OrderLineItem>> ShippingOperations::readLineItemsByIds(const QStringList &ids)
{
    // The leading :: reaches the free function; without it the name would resolve to this member,
    // which hides it.
    ChunkedRecords<OrderLineItem> read = ::readLineItemsByIds(*m_store.db(), teamId(), ids);
    // Records of chunks read before the failure are dropped, so the caller gets either all chunks
    // or an error.
    if (read.failure) return *read.failure;
    return read.records;
}

// The flag is optional and is reset here, so the caller need not initialise it. After a failure
// the manifests of the earlier chunks are still returned: only the flag tells a partial list from
// a complete one.
QList<Manifest> ShippingOperations::fetchManifestsOfShipments(const QStringList &shippingIds, bool *failed)
{
    QList<Manifest> manifests;
    if (failed) *failed = false;
    // A collection group query covers the manifests of all shipments at once, and not just those
    // of one team, hence the filter on teamId.
    const docdb::Query ofTeam = m_store.db()
                                    ->collectionGroup(docpath::kManifest.toString())
                                    .whereEqualTo(QStringLiteral("teamId"), teamId());
    for (const Result<docdb::QuerySnapshot> &chunk :
        docdb::queryInChunks(ofTeam, QStringLiteral("bindShippingId"), shippingIds)) {
        const Result<QList<Manifest>> read = decodeDocuments<Manifest>(chunk);
        if (!read) {
            printError(QStringLiteral("fillmanifest: "), read.error());
            if (failed) *failed = true;
            break;
        }
        manifests.append(*read);
    }
    return manifests;
}

// There is no co_await inside: the reads are done within the call, and the coroutine form merely
// lets callers await the result.
QCoro::Task<QList<Shipping>> ShippingOperations::fillManifest(QList<Shipping> shippings, bool withManifest)
{
    co_return fillShipments(std::move(shippings), withManifest);
}

// Works in four steps: read the manifests, collect the wanted line item ids from shipments and
// manifests, take what it can from the pool and read the rest, then hand everything to
// distributeToShipments. With withManifest false the first step is skipped and the ids come from
// bindLineItems alone.
QList<Shipping> ShippingOperations::fillShipments(QList<Shipping> shippings, bool withManifest)
{
    if (shippings.isEmpty()) return shippings;
    QStringList shippingIds;
    QStringList wanted;
    for (const Shipping &shipping : std::as_const(shippings)) {
        shippingIds.append(shipping.id);
        wanted.append(shipping.bindLineItems);
    }
    const QList<Manifest> manifests
        = withManifest ? fetchManifestsOfShipments(shippingIds) : QList<Manifest>();
    // The stored manifests name line items that a pool copy of its shipment may not list yet.
    for (const Manifest &manifest : manifests)
        wanted.append(manifest.bindLineItemId);

    // Line items of the open-item pool are not read again; each missing id is read once. A pool
    // copy that names none of these shipments may predate the write that packed it (the pool
    // follows a commit one turn later): that one is read as well.
    const QSet<QString> wantedSet(wanted.cbegin(), wanted.cend());
    // For example, shipment S1 wants a, b and c; the pool holds a bound to S1 and b bound to
    // nothing. Only a is taken from the pool, so b and c end up in missing and are read from the
    // database.
    const QSet<QString> shippingSet(shippingIds.cbegin(), shippingIds.cend());
    QList<OrderLineItem> items;
    QSet<QString> inPool;
    for (const OrderLineItem &item : m_store.activeOrderItemPool()) {
        // The check on inPool keeps a line item that occurs twice in the pool from being handed
        // out twice.
        if (!wantedSet.contains(item.id) || inPool.contains(item.id)) continue;
        if (!shippingSet.contains(item.bindShipping)) continue;
        inPool.insert(item.id);
        items.append(item);
    }
    QStringList missing;
    for (const QString &id : uniqueStrings(wanted))
        if (!inPool.contains(id)) missing.append(id);
    // When the pool supplied everything, the database is not asked at all.
    if (!missing.isEmpty()) {
        const Result<QList<OrderLineItem>> read = readLineItemsByIds(missing);
        if (!read) {
            printError(QString(), read.error());
            // Without the line items the shipments go back just as they came in: the manifests
            // read above are not attached either.
            return shippings;
        }
        items.append(*read);
    }
    return distributeToShipments(std::move(shippings), items, manifests, withManifest);
}

// An empty id, a failed read, an absent document and an undecodable one all give a default
// Shipping; the last three also print why.
QCoro::Task<Shipping> ShippingOperations::getSingleShipping(QString shippingId)
{
    if (shippingId.isEmpty()) co_return Shipping();
    std::optional<Shipping> found;
    for (const Shipping &shipping : m_store.activeShippingPool()) {
        if (shipping.id == shippingId) {
            found = shipping;
            break;
        }
    }
    // The demo's sample shipment comes with its line items and manifest; the database has none.
    if (found && isDemo()) co_return *found;
    // Only a shipment that the pool does not hold costs a document read; in both cases the line
    // items and manifests are filled in below.
    if (!found) {
        const auto read = m_store.db()->document(docpath::shipping(teamId(), shippingId)).get();
        if (!read) {
            printError(QStringLiteral("Error getSingleShipping: "), read.error());
            co_return Shipping();
        }
        // An absent document is a successful read, so it has to be told apart here, before
        // decoding, to be reported as not found.
        if (!read->exists()) {
            printError(QStringLiteral("Error getSingleShipping: "),
                Error {ErrorCode::NotFound, QStringLiteral("no shipment ") + shippingId});
            co_return Shipping();
        }
        Result<Shipping> decoded = decodeRecord<Shipping>(read->json());
        if (!decoded) {
            printError(QStringLiteral("Error getSingleShipping: "), decoded.error());
            co_return Shipping();
        }
        found = std::move(decoded).value();
    }
    // A named list: gcc 12 cannot build a braced list inside a co_await.
    QList<Shipping> one;
    one.append(*found);
    const QList<Shipping> filled = co_await fillManifest(one, true);
    // first() must not be called on an empty list, so the unfilled shipment stands in for that
    // case.
    co_return filled.isEmpty() ? *found : filled.first();
}

// The counterpart of fetchManifestsOfShipments, keyed by line item instead of shipment. A failed
// chunk is printed and ends the loop, and the manifests read until then are returned.
QCoro::Task<QList<Manifest>> ShippingOperations::fetchManifestsByLineItemIds(QStringList lineItemIds)
{
    QList<Manifest> manifests;
    const docdb::Query ofTeam = m_store.db()
                                    ->collectionGroup(docpath::kManifest.toString())
                                    .whereEqualTo(QStringLiteral("teamId"), teamId());
    for (const Result<docdb::QuerySnapshot> &chunk :
        docdb::queryInChunks(ofTeam, QStringLiteral("bindLineItemId"), lineItemIds)) {
        const Result<QList<Manifest>> read = decodeDocuments<Manifest>(chunk);
        if (!read) {
            printError(QString(), read.error());
            break;
        }
        manifests.append(*read);
    }
    co_return manifests;
}

// The error is returned and not printed, so reporting it is up to the caller. An empty id is
// answered before the query, which would otherwise match manifests that name no order.
Result<QList<Manifest>> ShippingOperations::manifestsOfOrder(const QString &orderId)
{
    if (orderId.isEmpty()) return QList<Manifest>();
    return decodeDocuments<Manifest>(m_store.db()
                                         ->collectionGroup(docpath::kManifest.toString())
                                         .whereEqualTo(QStringLiteral("teamId"), teamId())
                                         .whereEqualTo(QStringLiteral("bindOrderId"), orderId)
                                         .get());
}

// A shipment matches when it lists at least one of the ids: for b and x, a shipment holding a and
// b is found and one holding only c is not. The manifests then take one query per shipment, and a
// failure in any of them fails the whole call, so no shipment comes back without its manifests
// unnoticed.
Result<QList<Shipping>> ShippingOperations::shippingsHoldingLineItems(const QStringList &lineItemIds)
{
    docdb::Database *db = m_store.db();
    const QString team = teamId();
    ChunkedRecords<Shipping> read = readInChunks<Shipping>(db->collection(docpath::shippings(team)),
        QStringLiteral("bindLineItems"), lineItemIds, docdb::FilterOp::ArrayContainsAny);
    if (read.failure) return *read.failure;
    QList<Shipping> shippings = std::move(read.records);
    for (Shipping &shipping : shippings) {
        const Result<QList<Manifest>> manifests
            = decodeDocuments<Manifest>(db->collection(docpath::manifests(team, shipping.id)).get());
        if (!manifests) return manifests.error();
        shipping.manifest = *manifests;
    }
    return shippings;
}

// Matches like shippingsHoldingLineItems, but goes through fillManifest, so line items are filled
// in as well, and a failed search is printed and gives an empty list instead of an error.
QCoro::Task<QList<Shipping>> ShippingOperations::getShippingByLineItemIds(QStringList lineItemIds)
{
    if (lineItemIds.isEmpty()) {
        qDebug().noquote() << "[func]getShippingByLineItemIds -array is empty ";
        co_return QList<Shipping>();
    }
    const ChunkedRecords<Shipping> read
        = readInChunks<Shipping>(m_store.db()->collection(docpath::shippings(teamId())),
            QStringLiteral("bindLineItems"), lineItemIds, docdb::FilterOp::ArrayContainsAny);
    if (read.failure) {
        printError(QString(), *read.failure);
        co_return QList<Shipping>();
    }
    co_return co_await fillManifest(read.records, true);
}

Order ShippingOperations::getParentOrder(const QString &orderId)
{
    return readParentOrder(m_store, orderId);
}

// The pool answers first, and the database is read only for an id it lacks. A default
// OrderLineItem stands for an empty id, an unknown id and a failed read; only the failed read is
// printed.
OrderLineItem ShippingOperations::getLineItemById(const QString &lineItemId)
{
    if (lineItemId.isEmpty()) return OrderLineItem();
    for (const OrderLineItem &item : m_store.activeOrderItemPool())
        if (item.id == lineItemId) return item;
    const Result<QList<OrderLineItem>> read = readLineItemsByIds({lineItemId});
    if (!read) printError(QString(), read.error());
    return read && !read->isEmpty() ? read->first() : OrderLineItem();
}

// ---- the published shipment list -------------------------------------------------------------------

QCoro::Task<void> ShippingOperations::reloadShippingList(bool withManifest)
{
    const QString status = m_store.shippingListFilter();
    // The demo team has no shipments in the database: its pool is shown under one filter, and any
    // other filter publishes an empty list, which also clears what was shown before.
    if (isDemo()) {
        m_store.setShippingList(
            status == QStringLiteral("待操作") ? m_store.activeShippingPool() : QList<Shipping>());
        co_return;
    }
    // Completed shipments are read page by page by the list's pages, which publish what they show.
    if (status == kShippingCompleted) co_return;
    QList<Shipping> ofStatus;
    for (const Shipping &shipping : m_store.activeShippingPool())
        if (shipping.status == status) ofStatus.append(shipping);
    // The store may be destroyed while this coroutine is suspended, and m_store would then be a
    // dangling reference. The QPointer turns null in that case, and the list is not published.
    QPointer<FirestoreManager> store(&m_store);
    const QList<Shipping> filled = co_await fillManifest(ofStatus, withManifest);
    if (store) store->setShippingList(filled);
}

// Only builds the query; running it is up to the caller. The field name has to match the stored
// documents letter for letter, so its spelling must stay. Without a direction the order is
// ascending, oldest first.
docdb::Query ShippingOperations::monthShippingQuery(const QString &fiscalMonth) const
{
    return m_store.db()
        ->collection(docpath::shippings(teamId()))
        .whereEqualTo(QStringLiteral("fisycalMonth"), fiscalMonth)
        .orderBy(QStringLiteral("shippingDate"));
}

// The second ordering on id gives shipments of the same date a fixed order, which reading on after
// a given document relies on. With ids c, b and a on one date and a page ending at b, the next
// page starts at a.
docdb::Query ShippingOperations::shippingListQuery(const QString &status) const
{
    return m_store.db()
        ->collection(docpath::shippings(teamId()))
        .whereEqualTo(QStringLiteral("status"), status)
        .orderBy(QStringLiteral("shippingDate"), docdb::Query::Descending)
        .orderBy(QStringLiteral("id"), docdb::Query::Descending);
}

// Unbinding a line item writes the same QString() that this query looks for, so a line item
// released from a shipment is found here again, unless its status is one of the two excluded ones.
Result<QList<OrderLineItem>> ShippingOperations::getUnbindedLineItems()
{
    const Result<QList<OrderLineItem>> read = decodeDocuments<OrderLineItem>(
        m_store.db()
            ->collectionGroup(docpath::kLineItems.toString())
            .whereEqualTo(QStringLiteral("teamId"), teamId())
            .whereEqualTo(QStringLiteral("bindShipping"), QString())
            .whereNotIn(QStringLiteral("status"), QJsonArray {kShippingCompleted, QStringLiteral("已取消")})
            .get());
    if (!read) printError(QStringLiteral("Error getUnbindedLineItems to Firestore: "), read.error());
    return read;
}

// ---- writing ---------------------------------------------------------------------------------------

Result<Shipping> ShippingOperations::createShipping(const QList<OrderLineItem> &items)
{
    // The shipment and its manifests are first built in memory; nothing reaches the database
    // before the commit below, so a refusal up to then leaves no trace.
    const QString team = teamId();
    const NewShipment made = buildNewShipment(items, newUuidText(), team, m_store.now());
    if (team == DemoData::demoId) return Error {ErrorCode::FailedPrecondition, QStringLiteral("demo team")};
    docdb::Database *db = m_store.db();
    docdb::WriteBatch batch = db->batch();
    const QString id = made.shipping.id;
    FigureUpkeep figures(db, team);
    // The figures get the same shipment that the batch stores. Such calls have to come before
    // addTo, which puts the collected changes into the batch.
    figures.shipmentSet(made.shipping);
    batch.set(db->document(docpath::shipping(team, id)), docdb::FieldMap(toJson(made.shipping)),
        docdb::SetOptions::merge());
    // arrayUnion keeps the order's other shipments and adds no id twice: an order that lists S1
    // lists S1 and S2 after S2 is made. As an update it needs the order to exist; a missing one
    // fails the batch.
    for (const QString &orderId : made.shipping.bindOrder)
        batch.update(db->document(docpath::order(team, orderId)),
            {{QStringLiteral("bindShipping"), docdb::FieldValue::arrayUnion({id})}});
    for (const Manifest &manifest : made.manifests) {
        batch.set(db->document(docpath::manifest(team, id, manifest.bindLineItemId)),
            docdb::FieldMap(toJson(manifest)), docdb::SetOptions::merge());
        // One set of fields serves both the figures and the line item's update, so the two cannot
        // disagree about what changed.
        const QJsonObject fields {{QStringLiteral("bindShipping"), id}, {QStringLiteral("status"), kShipped}};
        figures.lineItemUpdated(manifest.bindOrderId, manifest.bindLineItemId, fields);
        batch.update(db->document(docpath::lineItem(team, manifest.bindOrderId, manifest.bindLineItemId)),
            docdb::FieldMap(fields));
    }
    figures.addTo(batch);
    // A write that cannot be made fails the whole batch: never half a shipment.
    const Result<void> committed = batch.commit();
    if (!committed) {
        printError(QStringLiteral("Error writing batch "), committed.error());
        return committed.error();
    }
    qDebug().noquote() << "Batch write succeeded.";
    // The store turns to the new shipment only once it is stored; after a failed commit the tab
    // and the navigator stay as they were.
    m_store.setHomeTab(4);
    m_store.setShippingNavigator(id);
    // This is the shipment as built in memory, not read back.
    return made.shipping;
}

// Packs more line items into an existing shipment. Of the given shipment only the id is used: the
// lists grow from what is stored, so an outdated copy in the caller's hands does no harm to them.
QCoro::Task<Result<void>> ShippingOperations::addLineItemsToShipping(
    Shipping shipping, QList<OrderLineItem> items)
{
    if (isDemo()) co_return Error {ErrorCode::FailedPrecondition, QStringLiteral("demo team")};
    const QString team = teamId();
    const qint64 now = m_store.now();
    docdb::Database *db = m_store.db();
    QList<Manifest> manifests;
    for (const OrderLineItem &item : std::as_const(items))
        manifests.append(newManifest(item, shipping.id, team, now));
    QStringList lineItems, clients, brands, orders;
    for (const Manifest &manifest : std::as_const(manifests)) {
        lineItems.append(manifest.bindLineItemId);
        clients.append(manifest.bindClient);
        brands.append(manifest.bindBrand);
        orders.append(manifest.bindOrderId);
    }
    docdb::WriteBatch batch = db->batch();
    FigureUpkeep figures(db, team);
    // arrayUnion merges into the stored lists without duplicates: with client A stored, adding
    // line items of A and B leaves A and B. Being an update, it fails the batch when the shipment
    // has been deleted, where a merging set would bring back a fragment of it.
    batch.update(db->document(docpath::shipping(team, shipping.id)),
        {{QStringLiteral("bindLineItems"), docdb::FieldValue::arrayUnion(toArray(lineItems))},
            {QStringLiteral("bindContact"), docdb::FieldValue::arrayUnion(toArray(clients))},
            {QStringLiteral("bindBrand"), docdb::FieldValue::arrayUnion(toArray(brands))},
            {QStringLiteral("bindOrder"), docdb::FieldValue::arrayUnion(toArray(orders))}});
    for (const Manifest &manifest : std::as_const(manifests)) {
        batch.set(db->document(docpath::manifest(team, shipping.id, manifest.bindLineItemId)),
            docdb::FieldMap(toJson(manifest)), docdb::SetOptions::merge());
        batch.update(db->document(docpath::order(team, manifest.bindOrderId)),
            {{QStringLiteral("bindShipping"), docdb::FieldValue::arrayUnion({shipping.id})}});
        const QJsonObject fields {
            {QStringLiteral("bindShipping"), shipping.id}, {QStringLiteral("status"), kShipped}};
        figures.lineItemUpdated(manifest.bindOrderId, manifest.bindLineItemId, fields);
        batch.update(db->document(docpath::lineItem(team, manifest.bindOrderId, manifest.bindLineItemId)),
            docdb::FieldMap(fields));
    }
    figures.addTo(batch);
    const Result<void> committed = batch.commit();
    if (!committed) printError(QString(), committed.error());
    // Runs after a failed commit too; the value returned is still the commit's own result.
    co_await reloadShippingList(true);
    co_return committed;
}

Result<void> ShippingOperations::updateShipping(const Shipping &shipping)
{
    if (shipping.id.isEmpty())
        return Error {ErrorCode::InvalidArgument, QStringLiteral("shipment without id")};
    const QString team = teamId();
    docdb::Database *db = m_store.db();
    // The status, costs and fees below are taken from this recomputed copy, not from the argument,
    // and go to the figures and to the document alike.
    const Shipping stored = withRecomputedTotals(shipping);
    const docdb::DocumentReference document = db->document(docpath::shipping(team, shipping.id));
    docdb::WriteBatch batch = db->batch();
    FigureUpkeep figures(db, team);
    figures.shipmentUpdated(shipping.id,
        {{QStringLiteral("status"), stored.status},
            {QStringLiteral("shippingCost"), stored.shippingCost.toJson()},
            {QStringLiteral("fees"), stored.fees.toJson()}});
    // Only what the detail screen edits: the manifests and bind lists may have changed meanwhile.
    batch.update(document,
        {{QStringLiteral("status"), stored.status},
            {QStringLiteral("tracking"), toJsonArray(stored.tracking)},
            {QStringLiteral("shippingCost"), stored.shippingCost.toJson()},
            {QStringLiteral("fees"), stored.fees.toJson()},
            {QStringLiteral("sharedCostComplete"), stored.sharedCostComplete}});
    if (stored.status == kShippingCompleted) {
        // A shipment that arrives completes the line items it holds.
        const auto before = document.get();
        // The batch is not committed yet, so this is the status from before the save. Going from
        // shipped to completed completes the line items; saving an already completed shipment
        // again leaves them alone. A status that cannot be read counts as not completed.
        const bool wasCompleted = before && before->exists()
            && before->get(QStringLiteral("status")).toString() == kShippingCompleted;
        if (!wasCompleted) {
            const Result<QList<OrderLineItem>> held = decodeDocuments<OrderLineItem>(
                db->collectionGroup(docpath::kLineItems.toString())
                    .whereEqualTo(QStringLiteral("teamId"), team)
                    .whereEqualTo(QStringLiteral("bindShipping"), shipping.id)
                    .get());
            // Returning here drops the uncommitted batch, so the shipment is not marked completed
            // while its line items are left behind.
            if (!held) {
                printError(QStringLiteral("Error fetch shippingList from Firestore: "), held.error());
                return held.error();
            }
            for (const OrderLineItem &item : *held) {
                const QJsonObject fields {{QStringLiteral("status"), kShippingCompleted}};
                figures.lineItemUpdated(item.bindOrder, item.id, fields);
                batch.update(
                    db->document(docpath::lineItem(team, item.bindOrder, item.id)), docdb::FieldMap(fields));
            }
        }
    }
    // Has to follow the loop above, so that the line items completed there are counted along with
    // the shipment.
    figures.addTo(batch);
    const Result<void> committed = batch.commit();
    if (!committed)
        printError(QStringLiteral("Error fetch shippingList from Firestore: "), committed.error());
    return committed;
}

// The path is made of the shipment's and the line item's ids, so a shipment has at most one
// manifest per line item. The merge leaves stored fields alone that the JSON does not name, and
// creates the manifest if there is none.
Result<void> ShippingOperations::updateManifest(const Manifest &manifest)
{
    const Result<void> written
        = m_store.db()
              ->document(docpath::manifest(teamId(), manifest.bindShippingId, manifest.bindLineItemId))
              .set(docdb::FieldMap(toJson(manifest)), docdb::SetOptions::merge());
    if (!written) printError(QStringLiteral("Error fetch shippingList from Firestore: "), written.error());
    return written;
}

// ---- courier labels --------------------------------------------------------------------------------

Result<QList<ShippingLabel>> ShippingOperations::fetchLabels(const QString &shippingId)
{
    // Answered before a path is built, as an empty id names no shipment to look under.
    if (shippingId.isEmpty()) return QList<ShippingLabel>();
    const Result<QList<ShippingLabel>> read = decodeDocuments<ShippingLabel>(
        m_store.db()->collection(docpath::labels(teamId(), shippingId)).get());
    if (!read) printError(QString(), read.error());
    return read;
}

// Changes the status and no other field, and being an update it fails for a label that has been
// deleted instead of creating it anew. The label itself carries the shipment id that its path
// needs.
Result<void> ShippingOperations::markLabelPrinted(const ShippingLabel &label)
{
    if (isDemo()) return Error {ErrorCode::FailedPrecondition, QStringLiteral("demo team")};
    return m_store.db()
        ->document(docpath::label(teamId(), label.bindShipping, label.id))
        .update({{QStringLiteral("status"), QStringLiteral("已打印")}});
}

Result<void> ShippingOperations::deleteLabel(const ShippingLabel &label)
{
    // Comes before the demo check, so the offline toast appears for the demo team as well.
    if (refuseOffline()) return Error {ErrorCode::Unavailable, QStringLiteral("offline")};
    if (isDemo()) return Error {ErrorCode::FailedPrecondition, QStringLiteral("demo team")};
    const Result<void> deleted
        = m_store.db()->document(docpath::label(teamId(), label.bindShipping, label.id)).remove();
    if (!deleted) printError(QString(), deleted.error());
    return deleted;
}

// Has three outcomes to tell apart: an error when the read or the decoding fails, an empty
// optional when the team has stored no setting, and the setting itself.
Result<std::optional<LabelSetting>> ShippingOperations::fetchLabelSetting()
{
    const auto snapshot = m_store.db()->document(docpath::teamLabelSetting(teamId())).get();
    if (!snapshot) return snapshot.error();
    if (!snapshot->exists()) return std::optional<LabelSetting>();
    Result<LabelSetting> setting = decodeRecord<LabelSetting>(snapshot->json());
    if (!setting) return setting.error();
    return std::optional<LabelSetting>(*setting);
}

Result<void> ShippingOperations::saveLabelSetting(const LabelSetting &setting)
{
    if (isDemo()) return Error {ErrorCode::FailedPrecondition, QStringLiteral("demo team")};
    // There is no merge here: the document is replaced as a whole, and stored fields that the JSON
    // does not name are gone afterwards.
    return m_store.db()->document(docpath::teamLabelSetting(teamId())).set(docdb::FieldMap(toJson(setting)));
}

// ---- deleting --------------------------------------------------------------------------------------

QCoro::Task<ShippingDeletion> ShippingOperations::deleteShipping(Shipping shipping)
{
    if (refuseOffline()) co_return ShippingDeletion::refusedOffline;
    if (isDemo()) co_return ShippingDeletion::refusedDemo;
    if (shipping.id.isEmpty()) co_return ShippingDeletion::failed;
    docdb::WriteBatch batch = m_store.db()->batch();
    // The overload with a batch reads what is stored and adds the writes. If it fails, the batch
    // is dropped uncommitted and nothing has changed.
    const Result<void> added = deleteShipping(batch, shipping);
    if (!added) {
        printError(QString(), added.error());
        co_return ShippingDeletion::failed;
    }
    const Result<void> committed = batch.commit();
    if (!committed) {
        printError(QString(), committed.error());
        co_return ShippingDeletion::failed;
    }
    co_return ShippingDeletion::done;
}

QCoro::Task<ShippingDeletion> ShippingOperations::removeManifestFromShipping(
    Manifest manifest, Shipping shipping)
{
    // The shipment is identified by the manifest's own bindShippingId, and its current state is
    // read from the database.
    Q_UNUSED(shipping)
    if (refuseOffline()) co_return ShippingDeletion::refusedOffline;
    QPointer<FirestoreManager> store(&m_store);
    docdb::WriteBatch batch = m_store.db()->batch();
    QList<Manifest> leaving;
    leaving.append(manifest);
    const Result<void> added = removeManifestFromShipping(batch, leaving);
    if (!added) {
        printError(QString(), added.error());
        co_return ShippingDeletion::failed;
    }
    const Result<void> committed = batch.commit();
    if (!committed) printError(QString(), committed.error());
    // The list is refreshed after a failed commit too, while the outcome returned still tells
    // whether the commit succeeded.
    if (store) co_await reloadShippingList(true);
    co_return committed ? ShippingDeletion::done : ShippingDeletion::failed;
}

// ---- shrinking shipments inside another write ------------------------------------------------------

Result<void> ShippingOperations::deleteShipping(
    docdb::WriteBatch &batch, const Shipping &shipping, const QStringList &deleted)
{
    // Adds the deletion to the caller's batch without committing it. The reads come before the
    // first write, so an error return leaves the batch as it was. The ids in deleted are documents
    // the caller removes in the same batch; updating those as well would make it fail.
    if (shipping.id.isEmpty())
        return Error {ErrorCode::InvalidArgument, QStringLiteral("shipment without id")};
    const QString team = teamId();
    docdb::Database *db = m_store.db();

    // What is stored counts: the caller's manifest list may lag behind another copy's changes.
    const Result<QList<Manifest>> stored
        = decodeDocuments<Manifest>(db->collection(docpath::manifests(team, shipping.id)).get());
    if (!stored) return stored.error();
    const Result<QList<OrderLineItem>> bound
        = decodeDocuments<OrderLineItem>(db->collectionGroup(docpath::kLineItems.toString())
                                             .whereEqualTo(QStringLiteral("teamId"), team)
                                             .whereEqualTo(QStringLiteral("bindShipping"), shipping.id)
                                             .get());
    if (!bound) return bound.error();
    QStringList manifestIds;
    for (const Manifest &manifest : *stored)
        manifestIds.append(manifest.bindLineItemId);
    // Order ids come from three places, because an order may be named in just one of them. With O1
    // in the caller's manifests, O1 and O2 in the stored ones and O3 on a bound line item, the
    // orders O1, O2 and O3 are each updated once.
    QStringList orderIds;
    for (const Manifest &manifest : shipping.manifest) {
        manifestIds.append(manifest.bindLineItemId);
        orderIds.append(manifest.bindOrderId);
    }
    for (const Manifest &manifest : *stored)
        orderIds.append(manifest.bindOrderId);
    for (const OrderLineItem &item : *bound)
        orderIds.append(item.bindOrder);
    QList<docdb::DocumentReference> orders;
    for (const QString &orderId : uniqueStrings(orderIds)) {
        if (orderId.isEmpty() || deleted.contains(orderId)) continue;
        const docdb::DocumentReference order = db->document(docpath::order(team, orderId));
        // Updating a document that does not exist fails the whole batch, so each order is looked
        // up before it is put on the list.
        const auto exists = order.get();
        if (!exists) return exists.error();
        // An order deleted meanwhile has nothing left to unbind.
        if (exists->exists()) orders.append(order);
    }

    // Only line items still bound here: one moved on to another shipment keeps that one.
    for (const OrderLineItem &item : *bound) {
        if (deleted.contains(item.id)) continue;
        batch.update(db->document(docpath::lineItem(team, item.bindOrder, item.id)),
            {{QStringLiteral("bindShipping"), QString()}});
    }
    // Takes out this shipment's id alone: an order listing S1 and S2 keeps S2 when S1 is deleted.
    for (const docdb::DocumentReference &order : std::as_const(orders))
        batch.update(
            order, {{QStringLiteral("bindShipping"), docdb::FieldValue::arrayRemove({shipping.id})}});
    // Manifests are documents of their own and have to be removed one by one. The ids join the
    // stored manifests with those the caller knows, without duplicates.
    for (const QString &lineItemId : uniqueStrings(manifestIds))
        batch.remove(db->document(docpath::manifest(team, shipping.id, lineItemId)));
    FigureUpkeep figures(db, team);
    // Joins the same batch as the removal below, so the figures and the shipment change together
    // or not at all.
    figures.shipmentRemoved(shipping.id);
    figures.addTo(batch);
    batch.remove(db->document(docpath::shipping(team, shipping.id)));
    return {};
}

Result<void> ShippingOperations::removeManifestFromShipping(
    docdb::WriteBatch &batch, const QList<Manifest> &manifests, const QStringList &deleted)
{
    // Reads everything first, works out the new contents, and writes from the shrunk check
    // onwards, so an error return leaves the caller's batch untouched. An empty list is a success
    // that adds nothing, and first() below relies on that check.
    if (manifests.isEmpty()) return {};
    const QString shippingId = manifests.first().bindShippingId;
    QStringList itemIds;
    QStringList orderIds;
    for (const Manifest &manifest : manifests) {
        // The shipment is read and shrunk once for the whole list, so a list that mixes shipments
        // is turned away before anything is read.
        if (manifest.bindShippingId != shippingId)
            return Error {ErrorCode::InvalidArgument, QStringLiteral("manifests of several shipments")};
        itemIds.append(manifest.bindLineItemId);
        orderIds.append(manifest.bindOrderId);
    }
    orderIds = uniqueStrings(orderIds);
    const QString team = teamId();
    docdb::Database *db = m_store.db();

    // The orders' line items as stored: a failed read changes nothing.
    QHash<QString, QList<OrderLineItem>> orderItems;
    for (const QString &orderId : std::as_const(orderIds)) {
        const Result<QList<OrderLineItem>> items
            = decodeDocuments<OrderLineItem>(db->collection(docpath::lineItems(team, orderId)).get());
        if (!items) return items.error();
        orderItems.insert(orderId, *items);
    }
    const Result<QList<Manifest>> stored
        = decodeDocuments<Manifest>(db->collection(docpath::manifests(team, shippingId)).get());
    if (!stored) return stored.error();
    const docdb::DocumentReference shippingDocument = db->document(docpath::shipping(team, shippingId));
    const auto shippingRead = shippingDocument.get();
    if (!shippingRead) return shippingRead.error();

    // Stays empty when the shipment no longer exists or the caller is deleting it. The orders,
    // line items and manifests are still tidied up in that case, but the shipment and its figures
    // are not written.
    std::optional<docdb::FieldMap> shrunk;
    Decimal shrunkFees;
    // A shipment the caller deletes in this batch is not written: an update after its removal fails.
    if (shippingRead->exists() && !deleted.contains(shippingId)) {
        Result<Shipping> current = decodeRecord<Shipping>(shippingRead->json());
        if (!current) return current.error();
        // The manifests that stay, in the shipment's own order; the fees of those that leave as
        // stored, or as the caller knows them when they are stored no more.
        QList<Manifest> staying;
        Decimal removedFees;
        for (const Manifest &manifest : manifests) {
            const auto storedOne = std::find_if(stored->cbegin(), stored->cend(),
                [&](const Manifest &one) { return one.bindLineItemId == manifest.bindLineItemId; });
            // The stored fee is what the shipment's total is reduced by, even if the caller's copy
            // differs: with a total of 30, a stored fee of 12 and 10 in the caller's copy, 18
            // remains.
            removedFees += storedOne == stored->cend() ? manifest.fees : storedOne->fees;
        }
        for (const Manifest &one : *stored)
            if (!itemIds.contains(one.bindLineItemId)) staying.append(one);
        const QStringList order = current->bindLineItems;
        // An id missing from the shipment's list has index -1 and would sort to the front, so it
        // is given the list's size and goes last. With the list a, b, c and c, x, a staying, the
        // keys are 2, 3 and 0, which gives a, c, x. The stable sort keeps several unlisted ones in
        // the order they were read.
        std::stable_sort(staying.begin(), staying.end(), [&](const Manifest &a, const Manifest &b) {
            const qsizetype ia = order.indexOf(a.bindLineItemId);
            const qsizetype ib = order.indexOf(b.bindLineItemId);
            return (ia < 0 ? order.size() : ia) < (ib < 0 ? order.size() : ib);
        });
        QStringList lineItems, clients, orders, brands;
        for (const Manifest &one : std::as_const(staying)) {
            lineItems.append(one.bindLineItemId);
            clients.append(one.bindClient);
            orders.append(one.bindOrderId);
            brands.append(one.bindBrand);
        }
        // The lists are written anew instead of using arrayRemove, because a client, order or
        // brand of a leaving manifest may also belong to one that stays: if a leaves and b stays,
        // both for client K, removing K would be wrong for b.
        shrunk = docdb::FieldMap {{QStringLiteral("bindLineItems"), toArray(lineItems)},
            {QStringLiteral("bindContact"), toArray(clients)}, {QStringLiteral("bindOrder"), toArray(orders)},
            {QStringLiteral("bindBrand"), toArray(brands)}, {QStringLiteral("manifest"), QJsonArray()},
            {QStringLiteral("lineItemsData"), QJsonArray()},
            {QStringLiteral("fees"), (current->fees - removedFees).toJson()}};
        shrunkFees = current->fees - removedFees;
    }
    QList<docdb::DocumentReference> presentOrders;
    for (const QString &orderId : std::as_const(orderIds)) {
        if (deleted.contains(orderId)) continue;
        const docdb::DocumentReference orderDocument = db->document(docpath::order(team, orderId));
        // As in deleteShipping, an order that is gone is left out, since updating it would fail
        // the batch.
        const auto orderRead = orderDocument.get();
        if (!orderRead) return orderRead.error();
        if (orderRead->exists()) presentOrders.append(orderDocument);
    }

    if (shrunk) {
        FigureUpkeep figures(db, team);
        // Only the fees are reported, as the status and shipping cost are not touched here.
        figures.shipmentUpdated(shippingId, {{QStringLiteral("fees"), shrunkFees.toJson()}});
        figures.addTo(batch);
        batch.update(shippingDocument, *shrunk);
    }
    // The order's shipments are derived anew from the line items that remain in it. If a and b of
    // one order are both in S1, taking out a keeps S1 on the order because of b, whereas
    // arrayRemove would have dropped it.
    for (const docdb::DocumentReference &orderDocument : std::as_const(presentOrders)) {
        QList<OrderLineItem> others;
        // The items being taken out still name this shipment in the stored copies, so they must
        // not be counted; those the caller deletes are left out as well.
        for (const OrderLineItem &item : orderItems.value(orderDocument.id()))
            if (!itemIds.contains(item.id) && !deleted.contains(item.id)) others.append(item);
        QStringList shipments = orderShipments(others);
        // A remaining line item may still name a shipment that the caller is deleting in this
        // batch, so such ids are filtered out.
        shipments.removeIf([&](const QString &id) { return deleted.contains(id); });
        batch.update(orderDocument, {{QStringLiteral("bindShipping"), toArray(shipments)}});
    }
    for (const Manifest &manifest : manifests) {
        const QString itemId = manifest.bindLineItemId;
        if (!deleted.contains(itemId)) {
            const QList<OrderLineItem> items = orderItems.value(manifest.bindOrderId);
            // Checked against the stored line item, since it may have moved on: if a is now bound
            // to S2, removing its manifest from S1 must not clear that binding.
            const bool stillBound = std::any_of(items.cbegin(), items.cend(), [&](const OrderLineItem &item) {
                return item.id == itemId && item.bindShipping == shippingId;
            });
            if (stillBound)
                batch.update(db->document(docpath::lineItem(team, manifest.bindOrderId, itemId)),
                    {{QStringLiteral("bindShipping"), QString()}});
        }
        // Outside the check above: the manifest goes even when its line item is being deleted or
        // is bound elsewhere by now.
        batch.remove(db->document(docpath::manifest(team, shippingId, itemId)));
    }
    return {};
}
