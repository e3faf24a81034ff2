#pragma once

#include "model/documentrecords.h"
#include "model/result.h"
#include "model/shippingrecords.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

class FirestoreManager;
namespace docdb {
class Database;
}

// What the orders read of the shipments holding their line items. The shipping area owns these
// reads and the rules that change shipments; the store implementation forwards to it.
class ShipmentLinks {
public:
    virtual ~ShipmentLinks() = default;

    // The shipments of the team whose "bindLineItems" holds any of the ids, each with its manifest
    // list. An empty id list gives an empty list.
    virtual Result<QList<Shipping>> getShippingByLineItemIds(const QStringList &lineItemIds) = 0;
    // The manifests of the team whose "bindOrderId" is the order.
    virtual Result<QList<Manifest>> manifestsOfOrder(const QString &orderId) = 0;
};

// What the order and purchase operations need of the documents bound to records: invoices, receipts
// and pictures bound to line items. The documents area owns the rule that repairs bindings; the
// store implementation below forwards to it.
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
    explicit StoreShipmentLinks(FirestoreManager &store);

    Result<QList<Shipping>> getShippingByLineItemIds(const QStringList &lineItemIds) override;
    Result<QList<Manifest>> manifestsOfOrder(const QString &orderId) override;

private:
    FirestoreManager &m_store;
};

class StoreDocumentLinks : public DocumentLinks {
public:
    StoreDocumentLinks(docdb::Database *db, std::function<QString()> teamId);

    Result<QList<Document>> fetchDocumentsForLineItems(
        const QStringList &lineItemIds, const QString &kind) override;
    // The documents area's verifyDocumentBindings (documents/data/documentbindings.h).
    QCoro::Task<void> verifyDocumentBindings(Document document) override;

private:
    docdb::Database *m_db;
    std::function<QString()> m_teamId;
};
