/*
 * Stores, updates and deletes orders and line items together with what hangs on them: pictures,
 * receipts, shipments, payments, client bindings and the bookkeeping figures. A change usually
 * collects its writes and the matching FigureUpkeep entries in one batch and commits them
 * together, so records and figures do not drift apart. Deletions first read everything affected,
 * give up before any write if a read fails, and recheck the receipts' bindings only after the
 * commit. Coroutines hold a QPointer to what they use after a wait, since it may be gone by then.
 * Lookups and list queries are limited to the current team.
 */
#include "orders/data/orderoperations.h"

#include "documents/data/documentuploads.h"
#include "finance/data/figureupkeep.h"
#include "model/demodata.h"
#include "model/docpaths.h"
#include "model/failurereason.h"
#include "model/serverkey.h"
#include "orders/data/orderneighbours.h"
#include "payments/data/paymentoperations.h"
#include "platform/docdb/docdb.h"
#include "shipping/data/shippingoperations.h"
#include "store/firestoremanager.h"
#include "store/querydecoding.h"
#include "store/recordreads.h"
#include "store/teammodel.h"

#include <QDebug>
#include <QJsonArray>
#include <QPointer>
#include <QSet>

namespace {

// These names are both the kind given to fetchDocumentsForLineItems and a part of the document
// path, so a lookup and the removal that follows must use the same one.
const QString kTaxDoc = QStringLiteral("TaxDoc");
const QString kOrderPic = QStringLiteral("OrderPic");

QJsonArray toArray(const QStringList &texts)
{
    return QJsonArray::fromStringList(texts);
}

template<class T> QStringList idsOf(const QList<T> &records)
{
    QStringList ids;
    ids.reserve(records.size());
    for (const T &record : records)
        ids.append(record.id);
    return ids;
}

// A line item's picture as its "OrderPic" document (bound to the line item, its order, client and
// brand), then the line item's own fields point at it. The line item may not be stored yet (still
// being entered): its update may fail and the address is given all the same.
QCoro::Task<std::optional<QString>> storeLineItemPicture(
    FirestoreManager &store, QImage picture, OrderLineItem item)
{
    // The picture and the item are parameters by value, so they outlive the caller's copies while
    // the upload runs.
    DocumentBindRelation bind;
    bind.order = {item.bindOrder};
    bind.lineItem = {item.id};
    bind.client = {item.bindContact};
    bind.brand = {item.brand};
    QString category = kOrderPic;
    QString id = item.id;
    // The store may be destroyed during the upload. The address is then still returned, but the
    // line item is not updated.
    QPointer<FirestoreManager> self(&store);
    QCoro::Task<std::optional<Document>> uploading = documents::uploadPicture(
        store, std::move(picture), std::move(category), std::move(id), std::move(bind));
    const std::optional<Document> stored = co_await std::move(uploading);
    // A failed upload ends here and leaves the line item's image fields as they were.
    if (!stored) co_return std::nullopt;
    if (self && self->db()) {
        const QString path = docpath::lineItem(self->team()->team().id, item.bindOrder, item.id);
        (void)self->db()->document(path).update(
            {{QStringLiteral("image"), stored->url}, {QStringLiteral("imageRef"), stored->path}});
    }
    co_return stored->url;
}

// Each record once, by id, in the order first met.
template<class T> void appendNew(QList<T> &into, QSet<QString> &seen, const QList<T> &records)
{
    // The seen set is shared between calls, so several lists can be merged. For an id in more than
    // one list, the record from the list passed first is kept.
    for (const T &record : records) {
        if (seen.contains(record.id)) continue;
        seen.insert(record.id);
        into.append(record);
    }
}

// Adds to \a batch what takes the line items out of the shipments holding them, by the shipping
// area's rules: a shipment that keeps no other manifest goes whole, the others lose the manifests of
// these line items. \a deleted names what the batch deletes itself. A read that fails adds nothing
// more and ends it.
Result<void> takeOutOfShipments(ShippingOperations &shipping, docdb::WriteBatch &batch,
    const QList<Shipping> &shipments, const QList<OrderLineItem> &items, QStringList deleted)
{
    const QStringList ids = idsOf(items);
    QList<Shipping> emptied;
    QList<QList<Manifest>> shrinking;
    // Sorts each shipment into one of three cases. Holding manifests of A and B, it shrinks when A
    // goes, is emptied when both go, and is left alone when neither A nor B is among the items and
    // neither is anything else it lists.
    for (const Shipping &shipment : shipments) {
        QList<Manifest> leaving;
        bool othersStay = false;
        for (const Manifest &manifest : shipment.manifest) {
            if (ids.contains(manifest.bindLineItemId))
                leaving.append(manifest);
            else
                othersStay = true;
        }
        // A line item the shipment lists without a manifest leaves its lists all the same.
        for (const OrderLineItem &item : items) {
            const bool known = std::any_of(leaving.cbegin(), leaving.cend(),
                [&](const Manifest &manifest) { return manifest.bindLineItemId == item.id; });
            if (known || !shipment.bindLineItems.contains(item.id)) continue;
            // The entry carries only the three ids, which lets a listed item without a manifest go
            // through the same removal as the others.
            Manifest listed;
            listed.bindShippingId = shipment.id;
            listed.bindLineItemId = item.id;
            listed.bindOrderId = item.bindOrder;
            leaving.append(listed);
        }
        // Only manifests decide this: a shipment whose remaining manifests all belong to the
        // leaving items counts as emptied.
        if (!othersStay)
            emptied.append(shipment);
        else if (!leaving.isEmpty())
            shrinking.append(leaving);
    }
    // The shrink rule leaves a shipment it empties: those go by the deletion rule, and count as gone
    // for the orders the shrink rule rewrites.
    for (const Shipping &shipment : std::as_const(emptied))
        deleted.append(shipment.id);
    for (const Shipping &shipment : std::as_const(emptied)) {
        // An error can leave the batch partly filled, so the caller must drop it instead of
        // committing. Both delete methods do so.
        const Result<void> added = shipping.deleteShipping(batch, shipment, deleted);
        if (!added) return added;
    }
    for (const QList<Manifest> &leaving : std::as_const(shrinking)) {
        const Result<void> added = shipping.removeManifestFromShipping(batch, leaving, deleted);
        if (!added) return added;
    }
    return {};
}

} // namespace

OrderOperations::OrderOperations(FirestoreManager &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    FirestoreManager *owner = &store;
    // Asks the store at each call, so the links follow a change of team.
    const auto teamId = [owner] { return owner->team()->team().id; };
    m_shipmentLinks = std::make_unique<StoreShipmentLinks>(store);
    m_documentLinks = std::make_unique<StoreDocumentLinks>(store.db(), teamId);
}

OrderOperations::~OrderOperations() = default;

void OrderOperations::setDocumentLinks(std::unique_ptr<DocumentLinks> links)
{
    // A null argument is ignored, so m_documentLinks always points to an object and is used
    // without a check.
    if (links) m_documentLinks = std::move(links);
}

QString OrderOperations::teamId() const
{
    return m_store.team()->team().id;
}

int OrderOperations::precision() const
{
    return int(m_store.team()->team().preference.CurrencySymbol.percition);
}

void OrderOperations::failed(const QString &what, const Error &error)
{
    // Only writes the log. Telling the user is up to the caller, which knows whether a loading
    // toast has to go first.
    qWarning().noquote() << what + error.message;
}

// Tells the user itself why a deletion is refused, so callers just return an error and show no
// toast of their own.
bool OrderOperations::mayDelete()
{
    if (!m_store.context().googleReachble()) {
        m_store.presentToast(ToastState::alert, QStringLiteral("离线持久化模式"),
            notConnectedText(
                m_store.serverRefusal(), QStringLiteral("暂无法进行删除操作，请在网络恢复时重试")));
        return false;
    }
    const QString team = teamId();
    if (team == DemoData::demoId) {
        m_store.presentToast(ToastState::alert, DemoData::refusalTitle, DemoData::deletionRefused);
        return false;
    }
    // An empty team id would otherwise end up in the document paths of the deletion.
    if (team.isEmpty()) {
        m_store.presentToast(
            ToastState::alert, QStringLiteral("稍后再试"), QStringLiteral("初始化模块中，请几秒后重试"));
        return false;
    }
    return true;
}

// ---- adding and updating ---------------------------------------------------------------------------

Result<void> OrderOperations::writeNewOrder(const Order &made, const QList<OrderLineItem> &madeItems)
{
    const QString team = teamId();
    // The samples are not stored anywhere: an order added to them would vanish unseen.
    if (team == DemoData::demoId) {
        m_store.presentToast(ToastState::alert, DemoData::additionTitle, DemoData::additionRefused);
        // An error rather than a quiet success, so the caller does not take the order as saved.
        return makeError(ErrorCode::FailedPrecondition, QStringLiteral("demo team"));
    }
    // Whichever screen made them, they count in the month of the order's date.
    Order order = made;
    // Copies, because settleFiscalMonths changes the order and the items while the caller's
    // records stay as they are.
    QList<OrderLineItem> items = madeItems;
    settleFiscalMonths(order, items);
    docdb::Database *db = m_store.db();
    docdb::WriteBatch batch = db->batch();
    // Whole documents under new ids: while a shared server is away, this copy can show them at once
    // (a merge into a document it never saw would wait for the server).
    FigureUpkeep figures(db, team);
    figures.orderRateChanged(order.id, order.rate);
    // The order, its line items and the figures share one batch, so an order is never stored
    // without its items.
    batch.set(db->document(docpath::order(team, order.id)), docdb::FieldMap(toJson(order)));
    for (const OrderLineItem &item : items) {
        OrderLineItem held = item;
        held.bindOrder = order.id; // where it is stored, whatever the form left in it
        figures.lineItemSet(held);
        batch.set(db->document(docpath::lineItem(team, order.id, item.id)), docdb::FieldMap(toJson(item)));
    }
    figures.addTo(batch);
    const Result<void> committed = batch.commit();
    // The toast is shown here, and the error is returned as well so that the caller can tell that
    // nothing was saved.
    if (!committed) {
        failed(QStringLiteral("Error add new order to Firestore: "), committed.error());
        m_store.presentToast(ToastState::faild, QStringLiteral("保存失败"), failureReason(committed.error()));
    }
    return committed;
}

QCoro::Task<void> OrderOperations::uploadNewOrderPictures(QList<OrderLineItem> items, QList<QImage> pictures)
{
    // The wait for each upload can outlast this object, and the loop below checks for that.
    QPointer<OrderOperations> self(this);
    // A QCoro task starts running when it is created, so all uploads are under way before the
    // first one is awaited.
    std::vector<QCoro::Task<std::optional<QString>>> uploads;
    // Pictures belong to items by position. The picture list may be shorter than the item list;
    // items beyond its end have none.
    for (qsizetype i = 0; i < items.size(); ++i) {
        const OrderLineItem &item = items.at(i);
        // A stock item shows its product's picture; a picture never chosen has nothing to upload.
        if (!item.bind.bindProductId.isEmpty() || i >= pictures.size() || pictures.at(i).isNull()) continue;
        uploads.push_back(uploadLineItemPicture(pictures.at(i), item));
    }
    // Results are not looked at: one failed upload does not hold back the others, and the order is
    // kept without that picture.
    for (auto &upload : uploads) {
        (void)co_await std::move(upload);
        if (!self) co_return;
    }
}

QCoro::Task<std::optional<QString>> OrderOperations::uploadLineItemPicture(QImage picture, OrderLineItem item)
{
    return storeLineItemPicture(m_store, std::move(picture), std::move(item));
}

Result<void> OrderOperations::updateOrderFields(const QString &orderId, const QJsonObject &given)
{
    // Nothing to address or nothing to change counts as success, and no batch is made.
    if (orderId.isEmpty() || given.isEmpty()) return Result<void>();
    docdb::Database *db = m_store.db();
    const QString team = teamId();
    docdb::WriteBatch batch = db->batch();
    FigureUpkeep figures(db, team);
    QJsonObject fields = given;
    const QString month = QStringLiteral("fisycalMonth");
    if (const QJsonValue date = fields.value(QStringLiteral("orderDate")); date.isDouble()) {
        // A new date moves the order and its line items to the date's month, in the same batch.
        Order dated;
        dated.orderDate = qint64(date.toDouble());
        // Replaces any month the caller passed: when a date is given, the date decides.
        fields.insert(month, orderFiscalMonth(dated));
        const QJsonObject moved {{month, orderFiscalMonth(dated)}};
        for (const OrderLineItem &item : getOrderLineItems(orderId)) {
            // Items already in the right month need no write. If an order moves to a month that
            // two of its three items already have, only the third is updated.
            if (item.fisycalMonth == orderFiscalMonth(dated)) continue;
            figures.lineItemUpdated(orderId, item.id, moved);
            batch.update(db->document(docpath::lineItem(team, orderId, item.id)), docdb::FieldMap(moved));
        }
    } else if (fields.contains(month) && fields.value(month).toString().isEmpty()) {
        // An order without a month counts in none: it keeps the month of its date.
        const Order stored = getParentOrder(orderId);
        // The order could not be found, so the empty month is taken out of the update instead of
        // being written over whatever is stored.
        if (stored.id.isEmpty())
            fields.remove(month);
        else
            fields.insert(month, orderFiscalMonth(stored));
    }
    // A new rate is also reported to the figures, and what they have to write goes into the same
    // batch as the rate.
    if (fields.contains(QStringLiteral("rate")))
        figures.orderRateChanged(orderId, fields.value(QStringLiteral("rate")).toString());
    batch.update(db->document(docpath::order(team, orderId)), docdb::FieldMap(fields));
    figures.addTo(batch);
    const Result<void> written = batch.commit();
    if (!written) failed(QStringLiteral("Error update order: "), written.error());
    return written;
}

Result<void> OrderOperations::updateLineItemFields(
    const QString &orderId, const QString &itemId, const QJsonObject &given)
{
    if (orderId.isEmpty() || itemId.isEmpty() || given.isEmpty()) return Result<void>();
    QJsonObject fields = given;
    const QString month = QStringLiteral("fisycalMonth");
    if (fields.contains(month) && fields.value(month).toString().isEmpty()) {
        // A line item without a month counts in its order's.
        const Order order = getParentOrder(orderId);
        // If the order is not found, the empty month stays in the fields as it was given.
        if (!order.id.isEmpty()) fields.insert(month, storedOrFiscalMonth(order));
    }
    docdb::Database *db = m_store.db();
    docdb::WriteBatch batch = db->batch();
    FigureUpkeep figures(db, teamId());
    // The figures get the completed fields, including a month filled in above, so they count what
    // is actually written.
    figures.lineItemUpdated(orderId, itemId, fields);
    batch.update(db->document(docpath::lineItem(teamId(), orderId, itemId)), docdb::FieldMap(fields));
    figures.addTo(batch);
    const Result<void> written = batch.commit();
    if (!written) failed(QStringLiteral("Error update line item: "), written.error());
    return written;
}

Result<void> OrderOperations::updateBrandBindings(const OrderLineItem &item, const QString &newBrand,
    const Shipping &shipping, const QList<Manifest> &manifests, const QList<Document> &receipts)
{
    docdb::Database *db = m_store.db();
    const QString team = teamId();
    docdb::WriteBatch batch = db->batch();
    bool any = false;
    // Both conditions matter: the manifest must be this item's and lie in this shipment. Updating
    // a manifest that does not exist would fail the batch, and the receipts' updates with it.
    const bool shipped = !shipping.id.isEmpty()
        && std::any_of(manifests.begin(), manifests.end(), [&](const Manifest &manifest) {
               return manifest.bindLineItemId == item.id && manifest.bindShippingId == shipping.id;
           });
    if (shipped) {
        batch.update(db->document(docpath::manifest(team, shipping.id, item.id)),
            docdb::FieldMap {{QStringLiteral("bindBrand"), QJsonValue(newBrand)}});
        // The new brand is added and the old ones stay, since other items in the shipment may have
        // them. Brands A and B plus B remain A and B.
        batch.update(db->document(docpath::shipping(team, shipping.id)),
            docdb::FieldMap {{QStringLiteral("bindBrand"),
                toArray(distinctNonEmpty(shipping.bindBrand + QStringList {newBrand}))}});
        any = true;
    }
    for (const Document &receipt : receipts) {
        // The dotted name replaces only the brand list inside bind; the bound orders, line items
        // and clients are untouched.
        batch.update(db->document(docpath::document(team, kTaxDoc, receipt.id)),
            docdb::FieldMap {{QStringLiteral("bind.brand"), toArray({newBrand})}});
        any = true;
    }
    // Without a manifest or a receipt the batch is empty, and no commit is needed.
    if (!any) return Result<void>();
    const Result<void> committed = batch.commit();
    if (!committed) qWarning().noquote() << "update brand bindings:" << committed.error().message;
    return committed;
}

QList<OrderLineItem> OrderOperations::getOrderLineItems(const QString &orderId) const
{
    const QString team = teamId();
    // The demo team's items are held in the store's pool and not in the database, so they are
    // picked from there.
    if (team == DemoData::demoId) {
        QList<OrderLineItem> items;
        for (const OrderLineItem &item : m_store.activeOrderItemPool())
            if (item.bindOrder == orderId) items.append(item);
        return items;
    }
    if (orderId.isEmpty()) return {};
    // A failed read gives an empty list, just like an order without items. The delete methods do
    // their own read because they must tell the two apart.
    return decodeSnapshot<OrderLineItem>(m_store.db()->collection(docpath::lineItems(team, orderId)).get())
        .valueOr({});
}

std::optional<QString> OrderOperations::getOrderPicURL(const QString &documentId) const
{
    const Result<Document> document = decodeDocument<Document>(
        m_store.db()->document(docpath::document(teamId(), kOrderPic, documentId)).get());
    // No document and a failed read give the same answer, no address.
    if (!document) return std::nullopt;
    return document->url;
}

// ---- totals ----------------------------------------------------------------------------------------

std::optional<OrderTotals> OrderOperations::recalculateOrderTotals(
    const Order &order, const QList<OrderLineItem> &items, bool write)
{
    // Without a usable rate no totals are given at all, whereas deleteLineItem carries on and
    // leaves out only the converted cost.
    const std::optional<Decimal> rate = leadingRate(order.rate);
    if (!rate) {
        // At once: a caller that takes down its own loading toast afterwards must leave this one up.
        m_store.setToast(ToastState::faild, QStringLiteral("未设置汇率"), QStringLiteral("请设置汇率后重试"));
        return std::nullopt;
    }
    const OrderTotals totals = computeOrderTotals(items, *rate, precision());
    // An order without an id has no document to update, so its totals are only computed and
    // returned.
    if (write && !order.id.isEmpty()) {
        // The four money subtotals and nothing else of the order, but for a month it was stored
        // without: the order and its line items then get the month of its date, with their figures.
        docdb::Database *db = m_store.db();
        const QString team = teamId();
        docdb::WriteBatch batch = db->batch();
        FigureUpkeep figures(db, team);
        docdb::FieldMap fields {{QStringLiteral("subSale"), totals.sale.toJson()},
            {QStringLiteral("subCost"), totals.cost.toJson()},
            {QStringLiteral("calculatedCost"), totals.calculatedCost.toJson()},
            {QStringLiteral("subStockCost"), totals.subStockCost.toJson()}};
        // The same month goes to the order and to its items that lack one, so both count in the
        // same place.
        const QString month = storedOrFiscalMonth(order);
        const QJsonObject monthField {{QStringLiteral("fisycalMonth"), month}};
        if (order.fisycalMonth.isEmpty()) fields.insert(QStringLiteral("fisycalMonth"), month);
        for (const OrderLineItem &item : items) {
            // An item that has a month keeps it. One without an id has no document to update.
            if (!item.fisycalMonth.isEmpty() || item.id.isEmpty()) continue;
            figures.lineItemUpdated(order.id, item.id, monthField);
            batch.update(
                db->document(docpath::lineItem(team, order.id, item.id)), docdb::FieldMap(monthField));
        }
        batch.update(db->document(docpath::order(team, order.id)), fields);
        figures.addTo(batch);
        const Result<void> written = batch.commit();
        // A failed write shows a toast, but the totals are still returned: having a result does
        // not mean that it was stored.
        if (!written) {
            failed(QStringLiteral("recalculateOrderTotals: "), written.error());
            m_store.setToast(ToastState::faild, QStringLiteral("保存失败"), failureReason(written.error()));
        }
    }
    return totals;
}

// ---- deleting --------------------------------------------------------------------------------------

QCoro::Task<Result<void>> OrderOperations::deleteLineItem(OrderLineItem item, Order order,
    QList<OrderLineItem> orderItems, QList<Document> receipts, Shipping shipping)
{
    Q_UNUSED(shipping)
    if (!mayDelete()) co_return Error {ErrorCode::FailedPrecondition, QStringLiteral("refused")};
    // Both ids are needed to build the line item's path.
    if (item.id.isEmpty() || item.bindOrder.isEmpty())
        co_return Error {ErrorCode::InvalidArgument, QStringLiteral("line item without id or order")};
    QPointer<OrderOperations> self(this);
    m_store.setToast(ToastState::loading, QStringLiteral("删除中"), QStringLiteral("请稍等"));
    const QString team = teamId();
    docdb::Database *db = m_store.db();

    // What is stored counts: the caller's list may lag behind another copy's changes.
    const Result<QList<OrderLineItem>> stored
        = decodeSnapshot<OrderLineItem>(db->collection(docpath::lineItems(team, item.bindOrder)).get());
    // If this read fails, the deletion goes on with the caller's list.
    if (stored) {
        QSet<QString> seen;
        QList<OrderLineItem> current;
        // The stored records go first, so they win over the caller's versions of the same items.
        // Items only the caller knows are added after them.
        appendNew(current, seen, *stored);
        appendNew(current, seen, orderItems);
        orderItems = current;
    }
    // The last item takes the order with it. If the caller lists A and B but only A is in both
    // lists, the merged list still has two items and only the line item goes.
    if (orderItems.size() <= 1 && !order.id.isEmpty()) {
        const Result<QList<Manifest>> manifests = m_shipmentLinks->manifestsOfOrder(order.id);
        if (!manifests) {
            failed(QString(), manifests.error());
            // Clears the loading toast set above before the failure is shown.
            m_store.setShowToast(Toast {});
            m_store.presentToast(ToastState::faild, QStringLiteral("失败"), QStringLiteral("请稍后再试"));
            co_return manifests.error();
        }
        // deleteOrder checks permission again, sets its own loading toast and reads the stored
        // items once more, so nothing here has to be undone first.
        const Result<void> deleted = co_await deleteOrder(order, orderItems, *manifests);
        // A failure's toast is up already (and queued, so a hide now would take it down).
        if (self && deleted) m_store.hideToast();
        co_return deleted;
    }

    // Used only on the way to the commit, a stretch without any co_await, so the captured object
    // is still there.
    const auto giveUp = [this](const Error &error) -> Result<void> {
        failed(QStringLiteral("deleteLineItem: "), error);
        m_store.setShowToast(Toast {});
        m_store.presentToast(ToastState::faild, QStringLiteral("失败"), QStringLiteral("请稍后再试"));
        return error;
    };

    docdb::WriteBatch batch = db->batch();
    ShippingOperations shippingRules(m_store);
    // The shipments are looked up by the line item's id, so the removal works on what is stored
    // now.
    const Result<QList<Shipping>> shipments = shippingRules.shippingsHoldingLineItems({item.id});
    if (!shipments) co_return giveUp(shipments.error());
    QList<OrderLineItem> leaving;
    leaving.append(item);
    // The item itself is named as deleted, because the batch removes it below and the shipping
    // rules must not also update it.
    const Result<void> takenOut = takeOutOfShipments(shippingRules, batch, *shipments, leaving, {item.id});
    if (!takenOut) co_return giveUp(takenOut.error());

    // Without an image reference the query for pictures is skipped.
    if (!item.imageRef.isEmpty()) {
        const Result<QList<Document>> pictures
            = m_documentLinks->fetchDocumentsForLineItems({item.id}, kOrderPic);
        if (!pictures) co_return giveUp(pictures.error());
        for (const Document &picture : *pictures)
            batch.remove(db->document(docpath::document(team, kOrderPic, picture.id)));
    }

    if (!order.id.isEmpty()) {
        // The order's totals are computed anew from the items that stay, so they do not depend on
        // what the order had stored.
        QList<OrderLineItem> remaining;
        QStringList brands;
        for (const OrderLineItem &other : std::as_const(orderItems)) {
            if (other.id == item.id) continue;
            remaining.append(other);
            brands.append(other.bindBrand);
        }
        docdb::FieldMap parent {{QStringLiteral("bindBrand"), toArray(brands)}};
        const std::optional<Decimal> rate = leadingRate(order.rate);
        // A missing rate must not block a deletion, so zero is used for the calculation and the
        // converted cost is left out of the update further down.
        const OrderTotals totals = computeOrderTotals(remaining, rate.value_or(Decimal()), precision());
        parent.insert(QStringLiteral("subCost"), totals.cost.toJson());
        parent.insert(QStringLiteral("subSale"), totals.sale.toJson());
        parent.insert(QStringLiteral("subStockCost"), totals.subStockCost.toJson());
        parent.insert(QStringLiteral("orderItemCount"), totals.itemCount);
        // Without a rate the converted cost cannot be known; it keeps its value.
        if (rate) parent.insert(QStringLiteral("calculatedCost"), totals.calculatedCost.toJson());
        batch.update(db->document(docpath::order(team, item.bindOrder)), parent);
    }
    batch.remove(db->document(docpath::lineItem(team, item.bindOrder, item.id)));
    FigureUpkeep figures(db, team);
    // The item leaves the figures in the same batch that removes its document, so it cannot stay
    // counted after it is gone.
    figures.lineItemRemoved(item.bindOrder, item.id);
    figures.addTo(batch);

    const Result<void> committed = batch.commit();
    if (!committed) co_return giveUp(committed.error());
    m_store.hideToast();
    // Has to wait until the commit: verifyDocumentBindings keeps ids that still exist, and before
    // the commit the deleted item would still be found.
    for (const Document &receipt : std::as_const(receipts)) {
        co_await m_documentLinks->verifyDocumentBindings(receipt);
        // m_documentLinks belongs to this object, so the loop must stop once it is gone. The
        // deletion is already done, hence the committed result.
        if (!self) co_return committed;
    }
    co_return committed;
}

QCoro::Task<Result<void>> OrderOperations::deleteOrder(
    Order order, QList<OrderLineItem> items, QList<Manifest> manifests)
{
    if (!mayDelete()) co_return Error {ErrorCode::FailedPrecondition, QStringLiteral("refused")};
    if (order.id.isEmpty()) co_return Error {ErrorCode::InvalidArgument, QStringLiteral("order without id")};
    QPointer<OrderOperations> self(this);
    m_store.setToast(ToastState::loading, QStringLiteral("准备删除"), QStringLiteral("获取相关记录中"));
    const QString team = teamId();
    docdb::Database *db = m_store.db();
    const auto giveUp = [this](const QString &what, const Error &error) -> Result<void> {
        failed(what, error);
        m_store.setShowToast(Toast {});
        m_store.presentToast(ToastState::faild, QStringLiteral("失败"), QStringLiteral("请稍后再试"));
        return error;
    };

    // Every line item goes, also one another copy added since the caller read the list.
    const Result<QList<OrderLineItem>> stored
        = decodeSnapshot<OrderLineItem>(db->collection(docpath::lineItems(team, order.id)).get());
    // Unlike in deleteLineItem, a failed read stops everything: line items the caller does not
    // know of would otherwise stay behind without an order.
    if (!stored) co_return giveUp(QStringLiteral("deleteOrder: "), stored.error());
    QSet<QString> seen;
    QList<OrderLineItem> all;
    // The union of both lists: A and B from the caller and B and C from the store give A, B and C.
    appendNew(all, seen, items);
    appendNew(all, seen, *stored);
    const QStringList ids = idsOf(all);

    ShippingOperations shippingRules(m_store);
    // This and the reads that follow come before the batch is built, so a failure in one of them
    // leaves the stored records unchanged.
    const Result<QList<Shipping>> shipments = shippingRules.shippingsHoldingLineItems(ids);
    if (!shipments) co_return giveUp(QStringLiteral("deleteOrder: "), shipments.error());
    // Receipts are not deleted with the order. They are collected here, and their bindings are
    // cleaned up after the commit.
    const Result<QList<Document>> receipts = m_documentLinks->fetchDocumentsForLineItems(ids, kTaxDoc);
    if (!receipts) co_return giveUp(QStringLiteral("deleteOrder: "), receipts.error());
    const Result<QList<Document>> pictures = m_documentLinks->fetchDocumentsForLineItems(ids, kOrderPic);
    if (!pictures) co_return giveUp(QStringLiteral("deleteOrder: "), pictures.error());
    const Result<QList<QRpayment>> payments
        = decodeSnapshot<QRpayment>(db->collection(docpath::payments(team, order.id)).get());
    if (!payments) co_return giveUp(QStringLiteral("deleteOrder: "), payments.error());

    // Each manifest passed in must belong to a shipment found above. If one does not, the deletion
    // stops, since taking out the line items would not reach that manifest.
    for (const Manifest &manifest : std::as_const(manifests)) {
        const bool known = std::any_of(shipments->cbegin(), shipments->cend(),
            [&](const Shipping &shipment) { return shipment.id == manifest.bindShippingId; });
        if (!known)
            co_return giveUp(QStringLiteral("错误：manifest没跟shipping对上 "),
                Error {ErrorCode::FailedPrecondition, manifest.bindShippingId});
    }

    docdb::WriteBatch batch = db->batch();
    // Names the line items and the order, all removed by this batch, so that the shipping rules
    // add no updates for them.
    QStringList deleted = ids;
    deleted.append(order.id);
    const Result<void> takenOut = takeOutOfShipments(shippingRules, batch, *shipments, all, deleted);
    if (!takenOut) co_return giveUp(QStringLiteral("deleteOrder: "), takenOut.error());
    for (const Document &picture : *pictures)
        batch.remove(db->document(docpath::document(team, kOrderPic, picture.id)));
    // The payments are stored under the order's own path and are removed one by one along with it.
    for (const QRpayment &payment : *payments)
        batch.remove(db->document(docpath::payment(team, order.id, payment.id)));
    FigureUpkeep figures(db, team);
    // Goes over the merged ids, so items another copy added leave both the figures and the
    // database.
    for (const QString &id : ids) {
        figures.lineItemRemoved(order.id, id);
        batch.remove(db->document(docpath::lineItem(team, order.id, id)));
    }
    batch.remove(db->document(docpath::order(team, order.id)));
    figures.addTo(batch);

    const Result<void> committed = batch.commit();
    if (!committed) co_return giveUp(QStringLiteral("deleteOrder: "), committed.error());
    m_store.hideToast();
    // Reset only after a successful commit, so a failed deletion leaves the navigator as it was.
    m_store.setOrderNavigator(std::nullopt);
    for (const Document &receipt : *receipts) {
        // Runs after the commit for the same reason as in deleteLineItem: only then do the removed
        // order and items count as gone.
        co_await m_documentLinks->verifyDocumentBindings(receipt);
        if (!self) co_return committed;
    }
    co_return committed;
}

// ---- binding a client ------------------------------------------------------------------------------

QCoro::Task<Result<void>> OrderOperations::bindClientToOrder(
    Order order, QList<OrderLineItem> items, QList<Manifest> manifests)
{
    if (order.id.isEmpty()) co_return Result<void>();
    // The order must already carry the new client; this method only passes it on to the bound
    // records.
    const QString client = order.bindContact;
    const QString team = teamId();
    docdb::Database *db = m_store.db();
    // No loading toast was set by this method, so there is none to clear before the failure is
    // shown.
    const auto giveUp = [this](const Error &error) -> Result<void> {
        failed(QString(), error);
        m_store.presentToast(ToastState::faild, QStringLiteral("失败"), QStringLiteral("请稍后再试"));
        return error;
    };

    // The order's own client is stored by its page's save: the order already names the client here.
    docdb::WriteBatch batch = db->batch();
    const QStringList ids = idsOf(items);
    FigureUpkeep figures(db, team);
    for (const QString &id : ids) {
        const QJsonObject fields {{QStringLiteral("bindContact"), client}};
        figures.lineItemUpdated(order.id, id, fields); // the sales move to the new client
        batch.update(db->document(docpath::lineItem(team, order.id, id)), docdb::FieldMap(fields));
    }
    figures.addTo(batch);
    QStringList shipmentIds;
    for (const Manifest &manifest : std::as_const(manifests)) {
        shipmentIds.append(manifest.bindShippingId);
        // The manifests must exist in the store: an update of an absent one fails the whole batch,
        // including the line items' new client.
        batch.update(db->document(docpath::manifest(team, manifest.bindShippingId, manifest.bindLineItemId)),
            {{QStringLiteral("bindClient"), client}});
    }
    // Each shipment is updated once: manifests in S1, S1 and S2 give two updates. arrayUnion adds
    // the client only if it is not there yet and keeps the others, whose items may travel in the
    // same shipment.
    for (const QString &shipmentId : distinctNonEmpty(shipmentIds))
        batch.update(db->document(docpath::shipping(team, shipmentId)),
            {{QStringLiteral("bindContact"), docdb::FieldValue::arrayUnion({client})}});
    // Receipts and pictures get a list holding just the new client, in place of the one they had.
    for (const QString &kind : {kTaxDoc, kOrderPic}) {
        const Result<QList<Document>> bound = m_documentLinks->fetchDocumentsForLineItems(ids, kind);
        // Nothing has been committed yet, so giving up here leaves the line items and shipments
        // unchanged too.
        if (!bound) co_return giveUp(bound.error());
        for (const Document &document : *bound)
            batch.update(db->document(docpath::document(team, kind, document.id)),
                {{QStringLiteral("bind.client"), QJsonArray {client}}});
    }
    const Result<void> committed = batch.commit();
    if (!committed) co_return giveUp(committed.error());
    co_return committed;
}

// ---- QR payments ----------------------------------------------------------------------------------

QList<QRpayment> OrderOperations::getOrderPayments(const QString &orderId) const
{
    return PaymentOperations(m_store).getOrderPayments(orderId);
}

Result<void> OrderOperations::deletePayment(const QRpayment &payment)
{
    return PaymentOperations(m_store).deletePayment(payment);
}

// ---- lookups ---------------------------------------------------------------------------------------

Order OrderOperations::getParentOrder(const QString &orderId) const
{
    return readParentOrder(m_store, orderId);
}

OrderLineItem OrderOperations::getLineItemById(const QString &id) const
{
    if (id.isEmpty()) return OrderLineItem {};
    // The items already loaded are tried first, which saves a query. The record is copied on
    // return, so the caller holds no pointer into the pool.
    if (const OrderLineItem *pooled = m_store.activeOrderItemPoolModel()->recordById(id)) return *pooled;
    // Only the item's id is known and not its order, so the search runs over the line items of all
    // orders, limited to this team.
    const Result<QList<OrderLineItem>> found
        = decodeSnapshot<OrderLineItem>(m_store.db()
                                            ->collectionGroup(docpath::kLineItems.toString())
                                            .whereEqualTo(QStringLiteral("teamId"), teamId())
                                            .whereEqualTo(QStringLiteral("id"), id)
                                            .limit(1)
                                            .get());
    if (!found) {
        qWarning().noquote() << found.error().message;
        return OrderLineItem {};
    }
    // Not found and a failed read both give a blank item, so callers have to check its id.
    return found->isEmpty() ? OrderLineItem {} : found->constFirst();
}

QList<OrderLineItem> OrderOperations::getLineItemsByOrderIds(const QStringList &orderIds) const
{
    const QString team = teamId();
    if (team.isEmpty()) return {};
    // Repeated and empty order ids are dropped first, so no order is asked for twice. The team
    // filter is part of the base query and applies to each chunk.
    return readInChunks<OrderLineItem>(m_store.db()
                                           ->collectionGroup(docpath::kLineItems.toString())
                                           .whereEqualTo(QStringLiteral("teamId"), team),
        QStringLiteral("bindOrder"), distinctNonEmpty(orderIds))
        .records;
}

QList<OrderLineItem> OrderOperations::getLineItemsByIds(const QStringList &ids) const
{
    return teamId().isEmpty() ? QList<OrderLineItem>()
                              : readLineItemsByIds(*m_store.db(), teamId(), ids).records;
}

QList<Order> OrderOperations::getOrdersByIds(const QStringList &orderIds) const
{
    const QString team = teamId();
    if (team.isEmpty()) return {};
    // Orders lie in a collection of the team's own, so unlike the line item queries this one needs
    // no team filter.
    return readInChunks<Order>(
        m_store.db()->collection(docpath::orders(team)), QStringLiteral("id"), distinctNonEmpty(orderIds))
        .records;
}

QList<OrderLineItem> OrderOperations::getLineItemsByProductSizeId(const QString &sizeId) const
{
    const QString team = teamId();
    if (team.isEmpty()) return {};
    // The time condition leaves out line items whose time stamp is 0.
    const Result<QList<OrderLineItem>> found
        = decodeSnapshot<OrderLineItem>(m_store.db()
                                            ->collectionGroup(docpath::kLineItems.toString())
                                            .whereEqualTo(QStringLiteral("teamId"), team)
                                            .whereEqualTo(QStringLiteral("bind.bindProductSizeId"), sizeId)
                                            .whereGreaterThan(QStringLiteral("timeStamp"), 0)
                                            .get());
    if (!found) {
        qWarning().noquote() << "[getLineItemsByProductSizeId] " + found.error().message;
        return {};
    }
    return *found;
}

// ---- list queries ----------------------------------------------------------------------------------

docdb::Query OrderOperations::makeOrderListQuery(const QString &filter) const
{
    // A filter that matches none of the cases below adds no condition, so the query then covers
    // all of the team's orders.
    docdb::Query query = m_store.db()->collection(docpath::orders(teamId()));
    const QString status = QStringLiteral("status");
    const QString payment = QStringLiteral("paymentStatus");
    // "处理中" is what an order's card says it is: every open order, paid or not.
    if (filter == kProcessingFilter)
        query = query.whereEqualTo(status, kOrderActive);
    else if (filter == QStringLiteral("已完成"))
        query = query.whereEqualTo(status, kOrderCompleted);
    else if (filter == QStringLiteral("已取消"))
        query = query.whereEqualTo(status, kOrderCancelled);
    else if (filter == QStringLiteral("未付款"))
        query = query.whereIn(payment, QJsonArray {QStringLiteral("未付款"), QStringLiteral("已退款")})
                    .whereEqualTo(status, kOrderActive);
    else if (filter == QStringLiteral("已付定金"))
        query = query.whereEqualTo(payment, QStringLiteral("已付定金"));
    // Applies to each filter, so the newest order date comes first in all of the lists.
    return query.orderBy(QStringLiteral("orderDate"), docdb::Query::Descending);
}

// Matches the month stored on the line item itself, not its order's date. This is why
// writeNewOrder and updateOrderFields bring the items' months in line with the order's.
docdb::Query OrderOperations::monthLineItemsQuery(const QString &fiscalMonth) const
{
    // In the index's own order (by document), so a page after a cursor is a seek, not a re-sort of
    // the whole month; the reports put the rows in their order afterwards.
    return m_store.db()
        ->collectionGroup(docpath::kLineItems.toString())
        .whereEqualTo(QStringLiteral("teamId"), teamId())
        .whereEqualTo(QStringLiteral("fisycalMonth"), fiscalMonth);
}

docdb::Query OrderOperations::teamOrdersQuery() const
{
    // Without a condition or an order, so it covers open, completed and cancelled orders alike.
    return m_store.db()->collection(docpath::orders(teamId()));
}

// The status is compared as it is stored. Unlike makeOrderListQuery, nothing translates a filter
// label here, so the caller must pass the exact status text.
docdb::Query OrderOperations::lineItemListQuery(const QString &status) const
{
    return m_store.db()
        ->collectionGroup(docpath::kLineItems.toString())
        .whereEqualTo(QStringLiteral("teamId"), teamId())
        .whereEqualTo(QStringLiteral("status"), status)
        .orderBy(QStringLiteral("timeStamp"), docdb::Query::Descending);
}

#include "moc_orderoperations.cpp"
