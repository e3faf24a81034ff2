/*
 * Works out how far a pending write moves the derived figures and puts that change into the same
 * batch or transaction. Each reported change takes the old record's figures off and puts the new
 * one's on, netting in m_team, m_clients, m_sizes and m_receipts. The old state of line items,
 * order rates and shipments comes from what this object already remembers, else from the database;
 * purchases and ledger entries are read from the database. addTo comes last: team and client
 * amounts go out as increments, while a product's sizes are read, adjusted and written back whole
 * with a new summary.
 */
#include "finance/data/figureupkeep.h"

#include "model/coding.h"
#include "model/docpaths.h"
#include "platform/docdb/docdb.h"

#include <QDebug>
#include <QJsonArray>
#include <QSet>

namespace {

QString itemKey(const QString &orderId, const QString &itemId)
{
    return orderId + u'/' + itemId;
}

// Descends one segment per call and puts the changed inner object back on the way up, because
// QJsonObject hands out copies. Setting "bind.lockCost" this way keeps the other fields of "bind".
// A missing or non-object value on the path is replaced by an object. The list must hold at least
// one segment.
void setPath(QJsonObject &object, QStringList segments, const QJsonValue &value)
{
    const QString head = segments.takeFirst();
    if (segments.isEmpty()) {
        object.insert(head, value);
        return;
    }
    QJsonObject inner = object.value(head).toObject();
    setPath(inner, segments, value);
    object.insert(head, inner);
}

// The increment a figure's amount becomes; the aggregate holds plain numbers.
docdb::FieldValue incrementOf(const Decimal &amount)
{
    return docdb::FieldValue::increment(amount.toDouble());
}

} // namespace

QJsonObject withUpdatedFields(QJsonObject stored, const QJsonObject &fields)
{
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        setPath(stored, it.key().split(u'.'), it.value());
    return stored;
}

FigureUpkeep::FigureUpkeep(docdb::Database *db, const QString &teamId)
    : m_db(db)
    , m_teamId(teamId)
{
}

// Tests whether entries exist in the client, size and receipt maps, not whether they net to zero.
// After changes that cancel out it can return false although addTo has nothing to write.
bool FigureUpkeep::isEmpty() const
{
    return m_team.isEmpty() && m_clients.isEmpty() && m_sizes.isEmpty() && m_receipts.isEmpty();
}

// An empty team id or path returns before the database is asked. Callers cannot tell a failed read
// from a missing document, as both give nullopt.
std::optional<QJsonObject> FigureUpkeep::storedJson(const QString &path)
{
    if (m_teamId.isEmpty() || path.isEmpty()) return std::nullopt;
    const Result<docdb::DocumentSnapshot> read = m_db->document(path).get();
    if (!read || !read->exists()) return std::nullopt;
    return read->data();
}

std::optional<OrderLineItem> FigureUpkeep::storedItem(const QString &orderId, const QString &itemId)
{
    const QString key = itemKey(orderId, itemId);
    // A remembered nullopt marks an item removed earlier in this batch. It has to be returned as
    // it is, because the database still holds the old document until the commit.
    if (const auto known = m_items.constFind(key); known != m_items.constEnd()) return *known;
    const std::optional<QJsonObject> json = storedJson(docpath::lineItem(m_teamId, orderId, itemId));
    if (!json) return std::nullopt;
    Result<OrderLineItem> item = fromJson<OrderLineItem>(*json);
    if (!item) return std::nullopt;
    return *item;
}

// Keeps the first answer for the rest of this object's life, zero included when the order is
// missing, so one order's items are taken off and put on at a consistent rate. orderRateChanged
// replaces the kept value.
Decimal FigureUpkeep::storedRate(const QString &orderId)
{
    if (const auto known = m_rates.constFind(orderId); known != m_rates.constEnd()) return *known;
    const std::optional<QJsonObject> json = storedJson(docpath::order(m_teamId, orderId));
    const Decimal rate
        = json ? figures::orderRate(json->value(QStringLiteral("rate")).toString()) : Decimal();
    m_rates.insert(orderId, rate);
    return rate;
}

// Handles adding, editing and removing alike, with nullopt for the side that does not exist. Going
// from 3 to 5 pieces at price 20 books -60 and +100, a net orderSale of +40. Since both sides are
// booked under their own month, client and product size, moving an item between them needs no
// special case.
void FigureUpkeep::lineItemChanged(const std::optional<OrderLineItem> &before, const Decimal &rateBefore,
    const std::optional<OrderLineItem> &after, const Decimal &rateAfter)
{
    if (before) {
        m_team.subtract(figures::lineItemFigures(*before, rateBefore));
        if (!before->bindContact.isEmpty())
            m_clients[before->bindContact].subtract(figures::clientSaleFigures(*before));
        const figures::SizeSale sale = figures::sizeSale(*before);
        // Checked before the maps are indexed, since operator[] would create an entry under empty
        // ids for an item not sold from stock.
        if (sale.sold != 0 || !sale.soldValue.isZero()) {
            figures::SizeSale &change = m_sizes[before->bind.bindProductId][before->bind.bindProductSizeId];
            change.sold -= sale.sold;
            change.soldValue -= sale.soldValue;
        }
    }
    if (after) {
        m_team.add(figures::lineItemFigures(*after, rateAfter));
        if (!after->bindContact.isEmpty())
            m_clients[after->bindContact].add(figures::clientSaleFigures(*after));
        const figures::SizeSale sale = figures::sizeSale(*after);
        if (sale.sold != 0 || !sale.soldValue.isZero()) {
            figures::SizeSale &change = m_sizes[after->bind.bindProductId][after->bind.bindProductSizeId];
            change.sold += sale.sold;
            change.soldValue += sale.soldValue;
        }
    }
    if (!before && !after) return;
    const OrderLineItem &any = after ? *after : *before;
    // Remembers the new state, or nullopt for a removal, so that a second change in this batch
    // starts from here and not from the stored document.
    m_items.insert(itemKey(any.bindOrder, any.id), after);
}

void FigureUpkeep::lineItemSet(const OrderLineItem &item)
{
    if (m_teamId.isEmpty() || item.id.isEmpty() || item.bindOrder.isEmpty()) return;
    const std::optional<OrderLineItem> before = storedItem(item.bindOrder, item.id);
    const Decimal rate = storedRate(item.bindOrder);
    // The same rate on both sides means that just the item's own edits move the cost.
    lineItemChanged(before, rate, item, rate);
}

void FigureUpkeep::lineItemUpdated(const QString &orderId, const QString &itemId, const QJsonObject &fields)
{
    if (m_teamId.isEmpty()) return;
    const std::optional<OrderLineItem> before = storedItem(orderId, itemId);
    if (!before) return; // the update itself fails on a missing document
    // The fields are laid over the JSON form of the known item, so dotted paths reach nested
    // values. If the result does not decode, no figure moves.
    Result<OrderLineItem> after = fromJson<OrderLineItem>(withUpdatedFields(toJson(*before), fields));
    if (!after) return;
    const Decimal rate = storedRate(orderId);
    lineItemChanged(before, rate, *after, rate);
}

void FigureUpkeep::lineItemRemoved(const QString &orderId, const QString &itemId)
{
    if (m_teamId.isEmpty()) return;
    const std::optional<OrderLineItem> before = storedItem(orderId, itemId);
    if (!before) return;
    const Decimal rate = storedRate(orderId);
    lineItemChanged(before, rate, std::nullopt, rate);
    // lineItemChanged files the removal under the ids inside the record. This files it under the
    // ids the caller gave, which are the ones storedItem looks up.
    m_items.insert(itemKey(orderId, itemId), std::nullopt);
}

void FigureUpkeep::orderRateChanged(const QString &orderId, const QString &newRate)
{
    if (m_teamId.isEmpty() || orderId.isEmpty()) return;
    const Decimal before = storedRate(orderId);
    const Decimal after = figures::orderRate(newRate);
    // Compares the numbers and not the texts, so a changed remark behind the same leading number
    // costs no query.
    if (before == after) return;
    const Result<docdb::QuerySnapshot> read = m_db->collection(docpath::lineItems(m_teamId, orderId)).get();
    if (read) {
        for (const docdb::DocumentSnapshot &document : read->documents()) {
            // The query supplies the ids; the content comes through storedItem, so edits made
            // earlier in this batch are respected and removed items are skipped.
            const std::optional<OrderLineItem> item = storedItem(orderId, document.id());
            // Sale and stock figures cancel out here and the cost difference is left: 3 pieces at
            // unit cost 2 going from rate 7.8 to 8 move orderCost from 46.8 to 48, by 1.2.
            if (item) lineItemChanged(item, before, item, after);
        }
    }
    // Items reported after this call are counted at the new rate, matching those just moved to it.
    m_rates.insert(orderId, after);
}

void FigureUpkeep::shipmentChanged(
    const std::optional<Shipping> &before, const std::optional<Shipping> &after)
{
    if (before) m_team.subtract(figures::shipmentFigures(*before));
    if (after) m_team.add(figures::shipmentFigures(*after));
    const QString id = after ? after->id : (before ? before->id : QString());
    // A removal is kept as nullopt under the old record's id, so a later call does not fall back
    // to the document still stored.
    if (!id.isEmpty()) m_shipments.insert(id, after);
}

namespace {

// Folds "no document" and "does not decode" into nullopt, which the callers treat as a record with
// no figures to take off.
template<class T> std::optional<T> decoded(const std::optional<QJsonObject> &json)
{
    if (!json) return std::nullopt;
    Result<T> record = fromJson<T>(*json);
    if (!record) return std::nullopt;
    return *record;
}

} // namespace

void FigureUpkeep::shipmentSet(const Shipping &shipment)
{
    if (m_teamId.isEmpty() || shipment.id.isEmpty()) return;
    std::optional<Shipping> before;
    // The remembered state goes first: setting a cost of 10 and then 12 in one batch moves the
    // figure by the full first change and then by 2.
    if (const auto known = m_shipments.constFind(shipment.id); known != m_shipments.constEnd())
        before = *known;
    else
        before = decoded<Shipping>(storedJson(docpath::shipping(m_teamId, shipment.id)));
    shipmentChanged(before, shipment);
}

void FigureUpkeep::shipmentUpdated(const QString &shippingId, const QJsonObject &fields)
{
    if (m_teamId.isEmpty() || shippingId.isEmpty()) return;
    std::optional<Shipping> before;
    if (const auto known = m_shipments.constFind(shippingId); known != m_shipments.constEnd())
        before = *known;
    else
        before = decoded<Shipping>(storedJson(docpath::shipping(m_teamId, shippingId)));
    // Without a known shipment there is nothing to lay the fields over, so no figure moves.
    if (!before) return;
    const std::optional<Shipping> after = decoded<Shipping>(withUpdatedFields(toJson(*before), fields));
    if (after) shipmentChanged(before, after);
}

void FigureUpkeep::shipmentRemoved(const QString &shippingId)
{
    if (m_teamId.isEmpty() || shippingId.isEmpty()) return;
    std::optional<Shipping> before;
    if (const auto known = m_shipments.constFind(shippingId); known != m_shipments.constEnd())
        before = *known;
    else
        before = decoded<Shipping>(storedJson(docpath::shipping(m_teamId, shippingId)));
    if (before) shipmentChanged(before, std::nullopt);
}

void FigureUpkeep::purchaseChanged(
    const std::optional<PurchaseOrder> &before, const std::optional<PurchaseOrder> &after)
{
    if (before) m_team.subtract(figures::purchaseFigures(*before));
    if (after) m_team.add(figures::purchaseFigures(*after));
    // Received pieces enter their product's size in the same batch as the slip that records them.
    const auto take = [this](const figures::StockReceipt &receipt, int sign) {
        // Nets the old and new receipts per product and size id. If 4 pieces worth 48 were booked
        // and the order now gives 10 worth 130, the entry ends at 6 pieces and 82, so a changed
        // landed cost also revalues pieces received earlier.
        figures::StockReceipt &net = m_receipts[receipt.productId][receipt.lineSize.id];
        if (net.productId.isEmpty()) net = {receipt.productId, receipt.lineSize, 0, Decimal()};
        // The new state's size description replaces the old one, so addSizes matches the product
        // by the current sku and name.
        if (sign > 0) net.lineSize = receipt.lineSize;
        net.qty += sign * receipt.qty;
        net.value += sign > 0 ? receipt.value : -receipt.value;
    };
    if (before)
        for (const figures::StockReceipt &receipt : figures::stockReceipts(*before))
            take(receipt, -1);
    if (after)
        for (const figures::StockReceipt &receipt : figures::stockReceipts(*after))
            take(receipt, 1);
}

void FigureUpkeep::purchaseSet(const PurchaseOrder &purchase)
{
    if (m_teamId.isEmpty() || purchase.id.isEmpty()) return;
    // The stored order is the old side: a first save books the total and receipts in full, a later
    // one books the difference.
    purchaseChanged(decoded<PurchaseOrder>(storedJson(docpath::purchase(m_teamId, purchase.id))), purchase);
}

void FigureUpkeep::purchaseRemoved(const QString &purchaseId)
{
    if (m_teamId.isEmpty()) return;
    purchaseChanged(
        decoded<PurchaseOrder>(storedJson(docpath::purchase(m_teamId, purchaseId))), std::nullopt);
}

void FigureUpkeep::transactionChanged(
    const std::optional<Transaction> &before, const std::optional<Transaction> &after)
{
    if (before) m_team.subtract(figures::transactionFigures(*before));
    if (after) m_team.add(figures::transactionFigures(*after));
}

void FigureUpkeep::transactionSet(const Transaction &entry)
{
    if (m_teamId.isEmpty() || entry.id.isEmpty()) return;
    const std::optional<QJsonObject> stored = storedJson(docpath::transaction(m_teamId, entry.id));
    // A merging set keeps stored fields the record lacks; the entry's figures come from all of them.
    const std::optional<Transaction> before = decoded<Transaction>(stored);
    // With no stored document there is nothing to merge, so the entry counts as given.
    const std::optional<Transaction> after
        = stored ? decoded<Transaction>(withUpdatedFields(*stored, toJson(entry))) : entry;
    transactionChanged(before, after);
}

void FigureUpkeep::transactionRemoved(const QString &entryId)
{
    if (m_teamId.isEmpty() || entryId.isEmpty()) return;
    transactionChanged(
        decoded<Transaction>(storedJson(docpath::transaction(m_teamId, entryId))), std::nullopt);
}

void FigureUpkeep::addTo(docdb::WriteBatch &batch)
{
    addAll(batch);
}

void FigureUpkeep::addTo(docdb::Transaction &transaction)
{
    addAll(transaction);
}

// One template serves both a batch and a transaction, which offer the same set and update calls;
// it can stay in this file because just the two addTo overloads use it. The gathered changes are
// not cleared, so a second call would queue the same increments again.
template<class Writes> void FigureUpkeep::addAll(Writes &batch)
{
    if (m_teamId.isEmpty()) return;
    if (!m_team.isEmpty()) {
        const docdb::DocumentReference aggregate = m_db->document(docpath::finance(m_teamId));
        // The merge makes the document when it is missing, so the increments below have a target.
        batch.set(
            aggregate, docdb::FieldMap {{QStringLiteral("teamId"), m_teamId}}, docdb::SetOptions::merge());
        // The cell ("202407", "income") becomes the field path "2024.income.07", so other months
        // and keys stay untouched. Splitting by position works because FigureSheet::add admits
        // nothing but valid fiscal months.
        docdb::FieldMap increments;
        for (const figures::FigureSheet::Cell &cell : m_team.cells())
            increments.insert(
                cell.month.left(4) + u'.' + cell.key + u'.' + cell.month.right(2), incrementOf(cell.amount));
        batch.update(aggregate, increments);
    }
    addClients(batch);
    addSizes(batch);
}

template<class Writes> void FigureUpkeep::addClients(Writes &batch)
{
    for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it) {
        // Changes that cancelled out leave an empty sheet, which needs neither a read nor a write.
        if (it->isEmpty()) continue;
        const QString path = docpath::client(m_teamId, it.key());
        // An item may name a client that was deleted: its sale then counts for no one.
        if (!storedJson(path)) continue;
        docdb::FieldMap increments;
        for (const figures::FigureSheet::Cell &cell : it->cells())
            increments.insert(
                cell.month.left(4) + u'.' + cell.key + u'.' + cell.month.right(2), incrementOf(cell.amount));
        batch.update(m_db->document(path), increments);
    }
}

template<class Writes> void FigureUpkeep::addSizes(Writes &batch)
{
    // Collects the products from both maps, so one with sales and receipts gets a single update.
    // Two separate ones would each write the whole size array, and the second would overwrite the
    // first.
    QSet<QString> products;
    for (auto it = m_sizes.cbegin(); it != m_sizes.cend(); ++it)
        products.insert(it.key());
    for (auto it = m_receipts.cbegin(); it != m_receipts.cend(); ++it)
        products.insert(it.key());
    for (const QString &productId : std::as_const(products)) {
        const QString path = docpath::product(m_teamId, productId);
        const std::optional<Product> stored = decoded<Product>(storedJson(path));
        if (!stored) continue;
        QList<ProductSize> sizes = stored->size;
        bool changed = false;
        const QHash<QString, figures::SizeSale> sales = m_sizes.value(productId);
        for (ProductSize &size : sizes) {
            // Walks the product's present sizes, so a sale from a size that has since been removed
            // changes nothing.
            const auto change = sales.constFind(size.id);
            if (change == sales.constEnd()) continue;
            if (change->sold == 0 && change->soldValue.isZero()) continue;
            size.sold += change->sold;
            size.soldValue += change->soldValue;
            changed = true;
        }
        for (const figures::StockReceipt &receipt : m_receipts.value(productId)) {
            if (receipt.qty == 0 && receipt.value.isZero()) continue;
            // Searches the working list, including sizes appended in this loop, so a second
            // receipt for the same new size joins it instead of adding a duplicate.
            const qsizetype at = figures::matchingSize(sizes, receipt.lineSize);
            if (at >= 0) {
                sizes[at].qty += receipt.qty;
                sizes[at].stockValue += receipt.value;
            } else if (receipt.qty > 0) {
                sizes.append(figures::receivedSize(receipt));
            } else {
                continue; // the size was taken off the product since
            }
            changed = true;
        }
        // Skips products whose changes netted to zero or found no size.
        if (!changed) continue;
        // Sizes and summary go out in one update, the summary computed from the adjusted list so
        // the two agree. A size with 10 taken in and 3 sold that sells 2 more is written with sold
        // 5 and adds 5 to totalQty.
        batch.update(m_db->document(path),
            docdb::FieldMap {{QStringLiteral("size"), toJsonArray(sizes)},
                {QStringLiteral("summary"), toJson(figures::productSummary(sizes))}});
    }
}
