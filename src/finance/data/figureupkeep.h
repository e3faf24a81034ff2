#pragma once

#include "finance/data/figurerules.h"
#include "model/productrecords.h"

#include <QHash>
#include <QJsonObject>
#include <optional>

namespace docdb {
class Database;
class Transaction;
class WriteBatch;
} // namespace docdb

// Gathers what one write moves in the figures derived from the records (the team's monthly
// aggregate, the clients' yearly sales, the product sizes' sold pieces) and adds the changes to that
// write's batch, so they commit together or not at all. The aggregate and the clients' maps take
// server-side increments, so two copies writing at once both count.
//
// Records not given are read from the database as stored before the batch; an upkeep remembers what
// it was told, so one batch may change the same record twice. With an empty team id it adds nothing.
class FigureUpkeep {
public:
    FigureUpkeep(docdb::Database *db, const QString &teamId);

    // ---- line items: each counts at its order's rate ----------------------------------------------
    void lineItemChanged(const std::optional<OrderLineItem> &before, const Decimal &rateBefore,
        const std::optional<OrderLineItem> &after, const Decimal &rateAfter);
    // The whole record merged into its document.
    void lineItemSet(const OrderLineItem &item);
    // Top-level or dotted fields of a stored line item.
    void lineItemUpdated(const QString &orderId, const QString &itemId, const QJsonObject &fields);
    void lineItemRemoved(const QString &orderId, const QString &itemId);
    // The order's stored items at its new rate; a rate that does not change moves nothing.
    void orderRateChanged(const QString &orderId, const QString &newRate);

    // ---- shipments, purchase orders, ledger entries -----------------------------------------------
    void shipmentChanged(const std::optional<Shipping> &before, const std::optional<Shipping> &after);
    void shipmentSet(const Shipping &shipment);
    void shipmentUpdated(const QString &shippingId, const QJsonObject &fields);
    void shipmentRemoved(const QString &shippingId);
    void purchaseChanged(
        const std::optional<PurchaseOrder> &before, const std::optional<PurchaseOrder> &after);
    void purchaseSet(const PurchaseOrder &purchase);
    void purchaseRemoved(const QString &purchaseId);
    void transactionChanged(
        const std::optional<Transaction> &before, const std::optional<Transaction> &after);
    // A ledger entry merged into its document, read as stored first.
    void transactionSet(const Transaction &entry);
    void transactionRemoved(const QString &entryId);

    // What the changes so far add to the team's aggregate.
    const figures::FigureSheet &teamFigures() const { return m_team; }
    bool isEmpty() const;
    // Adds the increments (and the sizes' new counts) to the batch; reads the products and clients
    // it touches. Call once, just before the commit.
    void addTo(docdb::WriteBatch &batch);
    // The same into a transaction, for a change that must count once however many copies try it.
    void addTo(docdb::Transaction &transaction);

private:
    std::optional<OrderLineItem> storedItem(const QString &orderId, const QString &itemId);
    Decimal storedRate(const QString &orderId);
    std::optional<QJsonObject> storedJson(const QString &path);
    template<class Writes> void addAll(Writes &writes);
    template<class Writes> void addSizes(Writes &writes);
    template<class Writes> void addClients(Writes &writes);

    docdb::Database *m_db;
    QString m_teamId;
    figures::FigureSheet m_team;
    QHash<QString, figures::FigureSheet> m_clients; // client id -> sales
    QHash<QString, QHash<QString, figures::SizeSale>> m_sizes; // product id -> size id -> change
    // product id -> purchase line's size id -> pieces and value taken in (or back)
    QHash<QString, QHash<QString, figures::StockReceipt>> m_receipts;
    QHash<QString, std::optional<OrderLineItem>> m_items; // "order/item" -> as after the changes so far
    QHash<QString, Decimal> m_rates; // order id -> rate after the changes so far
    QHash<QString, std::optional<Shipping>> m_shipments;
};

// Applies fields written with update() (dotted paths into nested maps) to a stored document.
QJsonObject withUpdatedFields(QJsonObject stored, const QJsonObject &fields);
