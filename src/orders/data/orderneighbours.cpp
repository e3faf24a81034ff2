#include "orders/data/orderneighbours.h"

#include "documents/data/documentbindings.h"
#include "model/docpaths.h"
#include "platform/docdb/docdb.h"
#include "shipping/data/shippingoperations.h"
#include "store/recordreads.h"

StoreShipmentLinks::StoreShipmentLinks(FirestoreManager &store)
    : m_store(store)
{
}

Result<QList<Shipping>> StoreShipmentLinks::getShippingByLineItemIds(const QStringList &lineItemIds)
{
    return ShippingOperations(m_store).shippingsHoldingLineItems(lineItemIds);
}

Result<QList<Manifest>> StoreShipmentLinks::manifestsOfOrder(const QString &orderId)
{
    return ShippingOperations(m_store).manifestsOfOrder(orderId);
}

StoreDocumentLinks::StoreDocumentLinks(docdb::Database *db, std::function<QString()> teamId)
    : m_db(db)
    , m_teamId(std::move(teamId))
{
}

Result<QList<Document>> StoreDocumentLinks::fetchDocumentsForLineItems(
    const QStringList &lineItemIds, const QString &kind)
{
    ChunkedRecords<Document> read
        = readInChunks<Document>(m_db->collection(docpath::documents(m_teamId(), kind)),
            QStringLiteral("bind.lineItem"), lineItemIds, docdb::FilterOp::ArrayContainsAny);
    if (read.failure) return *read.failure;
    return read.records;
}

QCoro::Task<void> StoreDocumentLinks::verifyDocumentBindings(Document document)
{
    return ::verifyDocumentBindings(*m_db, m_teamId(), std::move(document));
}
