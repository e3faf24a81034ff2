/*
 * Recomputes a team's figures from its records and corrects the stored ones that differ.
 * computeFigures only reads: it sums orders, line items, shipments, purchases and transactions in
 * memory and gives up if one of those reads fails. rebuildFigures starts from that result and goes
 * through the team's aggregate, the clients and the products in turn, queuing a write only where
 * stored and computed values differ. The writes go through BatchedWriter in several commits, so a
 * failure midway leaves the earlier batches in place, and another run takes up what still differs.
 */
#include "finance/data/figurerebuild.h"

#include "model/coding.h"
#include "model/docpaths.h"
#include "platform/docdb/docdb.h"

#include <QDebug>
#include <QJsonArray>

namespace {

// Well below what one batch may hold.
constexpr qsizetype kWritesPerBatch = 400;

// Tells two failures apart: a failed read is put in *error and gives an empty list, while a single
// record that does not decode is logged and skipped. *error is untouched on success, so one Error
// can serve several calls.
template<class T> QList<T> readAll(const Result<docdb::QuerySnapshot> &read, Error *error)
{
    QList<T> records;
    if (!read) {
        *error = read.error();
        return records;
    }
    records.reserve(read->size());
    for (const docdb::DocumentSnapshot &document : read->documents()) {
        Result<T> record = decodeRecord<T>(document.json());
        if (record)
            records.append(std::move(*record));
        else
            qWarning().noquote() << "[figures] " + document.path() + ": " + record.error().message;
    }
    return records;
}

// Accepts exactly four ASCII digits: "2024" passes, "24", "202a" and "teamId" do not. This decides
// which fields of a stored document count as figures and may be replaced or cleared.
bool isYearKey(const QString &key)
{
    if (key.size() != 4) return false;
    for (const QChar c : key)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// Commits the writes in batches of a bounded size.
class BatchedWriter {
public:
    explicit BatchedWriter(docdb::Database *db)
        : m_db(db)
        , m_batch(db->batch())
    {
    }
    // Writes are queued on this reference. Fetch it anew for each write, as flush puts a new batch
    // in its place.
    docdb::WriteBatch &batch() { return m_batch; }
    // To be called after a queued write; it commits once the batch holds 400. With 950 writes,
    // each followed by this call, it commits 400 twice and leaves 150 for the closing flush.
    Result<void> wrote()
    {
        if (m_batch.size() < kWritesPerBatch) return Result<void>();
        return flush();
    }
    Result<void> flush()
    {
        if (m_batch.size() == 0) return Result<void>();
        const Result<void> committed = m_batch.commit();
        // The batch is replaced whether or not the commit succeeded, so failed writes are not
        // tried again; the caller gets the error and stops.
        m_batch = m_db->batch();
        return committed;
    }

private:
    docdb::Database *m_db;
    docdb::WriteBatch m_batch;
};

} // namespace

Result<RebuiltFigures> computeFigures(docdb::Database *db, const QString &teamId)
{
    if (teamId.isEmpty()) return makeError(ErrorCode::InvalidArgument, QStringLiteral("no team"));
    // Stays Ok unless one of the readAll calls fails. It is checked once, after the last of them.
    Error error {ErrorCode::Ok, QString()};
    RebuiltFigures result;

    QHash<QString, Decimal> rates;
    // An order that does not decode gets no rate, so its line items are passed over below like
    // those of a missing order.
    for (const Order &order : readAll<Order>(db->collection(docpath::orders(teamId)).get(), &error))
        rates.insert(order.id, figures::orderRate(order.rate));
    // Each item with the order its document sits under.
    QList<std::pair<QString, OrderLineItem>> items;
    {
        // A collection group query reaches the line items under all orders at once, with the team
        // filter keeping out those of other teams.
        const Result<docdb::QuerySnapshot> read = db->collectionGroup(docpath::kLineItems.toString())
                                                      .whereEqualTo(QStringLiteral("teamId"), teamId)
                                                      .get();
        if (!read) return read.error();
        items.reserve(read->size());
        for (const docdb::DocumentSnapshot &document : read->documents()) {
            Result<OrderLineItem> item = decodeRecord<OrderLineItem>(document.json());
            if (!item) {
                qWarning().noquote() << "[figures] " + document.path() + ": " + item.error().message;
                continue;
            }
            // The order's id comes from the document's path: the first parent is the line item
            // collection, the second the order that holds it.
            items.append({document.reference().parent().parent().id(), std::move(*item)});
        }
    }

    for (const auto &[orderId, item] : items) {
        // An item whose order is gone is an orphan the order's deletion missed; it sells nothing.
        const auto rate = rates.constFind(orderId);
        if (rate == rates.constEnd()) continue;
        result.team.add(figures::lineItemFigures(item, *rate));
        if (!item.bindContact.isEmpty())
            result.clients[item.bindContact].add(figures::clientSaleFigures(item));
        const figures::SizeSale sale = figures::sizeSale(item);
        // Items that sold nothing are kept out, because the [] below would create an entry for
        // their product and size.
        if (sale.sold != 0 || !sale.soldValue.isZero()) {
            figures::SizeSale &sum = result.sizes[item.bind.bindProductId][item.bind.bindProductSizeId];
            sum.sold += sale.sold;
            sum.soldValue += sale.soldValue;
        }
    }
    for (const Shipping &shipment :
        readAll<Shipping>(db->collection(docpath::shippings(teamId)).get(), &error))
        result.team.add(figures::shipmentFigures(shipment));
    for (const PurchaseOrder &purchase :
        readAll<PurchaseOrder>(db->collection(docpath::purchases(teamId)).get(), &error))
        result.team.add(figures::purchaseFigures(purchase));
    for (const Transaction &entry :
        readAll<Transaction>(db->collection(docpath::transactions(teamId)).get(), &error))
        result.team.add(figures::transactionFigures(entry));
    // One failed read discards the whole result. Sums lacking a collection would look complete and
    // overwrite good figures.
    if (error.code != ErrorCode::Ok) return error;
    return result;
}

Result<void> rebuildFigures(docdb::Database *db, const QString &teamId)
{
    Result<RebuiltFigures> computed = computeFigures(db, teamId);
    // Nothing has been written yet, so a failed computation leaves the stored figures as they
    // were.
    if (!computed) return computed.error();
    BatchedWriter writer(db);

    // The team's aggregate: its year fields replaced, the rest kept.
    {
        const docdb::DocumentReference aggregate = db->document(docpath::finance(teamId));
        const Result<docdb::DocumentSnapshot> read = aggregate.get();
        if (!read) return read.error();
        QJsonObject next;
        if (read->exists()) {
            const QJsonObject stored = read->data();
            // Year fields are dropped here and only computed years are added back, so a year that
            // no longer has figures disappears.
            for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
                if (!isYearKey(it.key())) next.insert(it.key(), it.value());
        }
        next.insert(QStringLiteral("teamId"), teamId);
        const QJsonObject years = computed->team.toYearMaps();
        for (auto it = years.constBegin(); it != years.constEnd(); ++it)
            next.insert(it.key(), it.value());
        // This set does not merge, which is why `next` must carry the other fields too. An equal
        // document is not written. The write waits in the batch with those for the clients.
        if (!read->exists() || read->data() != next) writer.batch().set(aggregate, docdb::FieldMap(next));
    }

    // Each client's "totalSale" in every year it has or should have.
    const Result<docdb::QuerySnapshot> clients = db->collection(docpath::clients(teamId)).get();
    // Returning here also abandons the queued aggregate, as nothing has been committed so far.
    if (!clients) return clients.error();
    for (const docdb::DocumentSnapshot &client : clients->documents()) {
        const QJsonObject stored = client.data();
        const QJsonObject years = computed->clients.value(client.id()).toYearMaps();
        docdb::FieldMap changes;
        // The union of computed and stored years. With 2023 and 2024 computed and 2022 and 2023
        // stored, all three are compared: 2022 loses its total, 2023 is corrected if it differs
        // and 2024 is added.
        QStringList yearKeys = years.keys();
        for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
            if (isYearKey(it.key()) && !yearKeys.contains(it.key())) yearKeys.append(it.key());
        for (const QString &year : std::as_const(yearKeys)) {
            // A missing year or field gives an undefined value, so two missing totals compare
            // equal and are skipped.
            const QJsonValue want = years.value(year).toObject().value(figures::kTotalSale);
            const QJsonValue have = stored.value(year).toObject().value(figures::kTotalSale);
            if (want == have) continue;
            // The dotted path addresses one field inside the year's map, so other fields of that
            // year survive the update.
            const QString path = year + u'.' + figures::kTotalSale;
            if (want.isUndefined())
                changes.insert(path, docdb::FieldValue::deleteField());
            else
                changes.insert(path, want);
        }
        if (changes.isEmpty()) continue;
        writer.batch().update(client.reference(), changes);
        if (auto done = writer.wrote(); !done) return done.error();
    }

    // Every size's sold pieces and value, and the product's summary over its sizes.
    const Result<docdb::QuerySnapshot> products = db->collection(docpath::products(teamId)).get();
    if (!products) return products.error();
    for (const docdb::DocumentSnapshot &document : products->documents()) {
        // A product that does not decode is logged and left as stored, and the rebuild goes on
        // with the next.
        Result<Product> product = decodeRecord<Product>(document.json());
        if (!product) {
            qWarning().noquote() << "[figures] " + document.path() + ": " + product.error().message;
            continue;
        }
        const QHash<QString, figures::SizeSale> sold = computed->sizes.value(product->id);
        // Starts from the stored sizes because the whole array is written back; the fields not set
        // below have to come along.
        QList<ProductSize> sizes = product->size;
        for (ProductSize &size : sizes) {
            // A size without sales gets a default SizeSale, which clears an outdated count as
            // well.
            const figures::SizeSale sale = sold.value(size.id);
            size.sold = sale.sold;
            size.soldValue = sale.soldValue;
        }
        const ProductSummary summary = figures::productSummary(sizes);
        // The summary is compared too, since it can be out of date even when every size is right.
        if (sizes == product->size && summary == product->summary) continue;
        writer.batch().update(document.reference(),
            docdb::FieldMap {
                {QStringLiteral("size"), toJsonArray(sizes)}, {QStringLiteral("summary"), toJson(summary)}});
        if (auto done = writer.wrote(); !done) return done.error();
    }
    // Commits what is left below the batch limit; without it those writes would be lost.
    return writer.flush();
}
