#pragma once

#include "model/documentrecords.h"
#include "model/result.h"
#include "model/shippingrecords.h"
#include "platform/docdb/writebatch.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

namespace docdb {
class Database;
}

// What the order operations need of the shipments and of the documents bound to records. The
// shipment and document areas own these; the classes below do the least the order operations need
// until those areas replace them (FirestoreManager::setShipmentLinks / setDocumentLinks).

// Shipments that hold line items.
class ShipmentLinks {
public:
    virtual ~ShipmentLinks() = default;

    // The shipments of the team whose "bindLineItems" holds any of the ids, each with its manifest
    // list. An empty id list gives an empty list.
    virtual Result<QList<Shipping>> getShippingByLineItemIds(const QStringList &lineItemIds) = 0;
    // The manifests of the team whose "bindOrderId" is the order.
    virtual Result<QList<Manifest>> manifestsOfOrder(const QString &orderId) = 0;
    // Adds to `batch` what takes the line items out of `shipment`: their manifests go, and the
    // shipment's lists and fees are rebuilt from the manifests that stay; a shipment left without a
    // manifest goes whole, and every line item and order it held is unbound from it. Line items
    // and orders named in `deleted` are being deleted in the same batch and are not updated.
    virtual void removeLineItemsFromShipment(docdb::WriteBatch &batch, const Shipping &shipment,
        const QStringList &lineItemIds, const QStringList &deleted)
        = 0;
};

// Invoices, receipts and pictures bound to line items.
class DocumentLinks {
public:
    virtual ~DocumentLinks() = default;

    // The documents of one kind ("TaxDoc", "OrderPic", ...) whose "bind.lineItem" holds any of the
    // ids, read ten ids at a time; each document once.
    virtual Result<QList<Document>> fetchDocumentsForLineItems(
        const QStringList &lineItemIds, const QString &kind)
        = 0;
    // Rewrites the document's bind lists with the records that still exist.
    virtual QCoro::Task<void> verifyDocumentBindings(Document document) = 0;
};

class StoreShipmentLinks : public ShipmentLinks {
public:
    StoreShipmentLinks(docdb::Database *db, std::function<QString()> teamId);

    Result<QList<Shipping>> getShippingByLineItemIds(const QStringList &lineItemIds) override;
    Result<QList<Manifest>> manifestsOfOrder(const QString &orderId) override;
    void removeLineItemsFromShipment(docdb::WriteBatch &batch, const Shipping &shipment,
        const QStringList &lineItemIds, const QStringList &deleted) override;

private:
    docdb::Database *m_db;
    std::function<QString()> m_teamId;
};

class StoreDocumentLinks : public DocumentLinks {
public:
    StoreDocumentLinks(docdb::Database *db, std::function<QString()> teamId);

    Result<QList<Document>> fetchDocumentsForLineItems(
        const QStringList &lineItemIds, const QString &kind) override;
    QCoro::Task<void> verifyDocumentBindings(Document document) override;

private:
    docdb::Database *m_db;
    std::function<QString()> m_teamId;
};
