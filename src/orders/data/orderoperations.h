#pragma once

#include "model/documentrecords.h"
#include "model/financerecords.h"
#include "model/orderrecords.h"
#include "model/productrecords.h"
#include "model/result.h"
#include "model/shippingrecords.h"
#include "orders/data/orderrules.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class DocumentLinks;
class FirestoreManager;
class ShipmentLinks;

namespace docdb {
class Query;
}

// The operations on orders and line items: adding, updating, totals, deleting with what hangs on
// them, binding a client, the order's payment records and record lookups. Widgets call these and the
// store's toast tells the user how they ended; none throws, failures come back as values.
//
// Every operation reads the team id when it starts. Deletions refuse the demo team, a team not
// loaded yet and the offline state, and change nothing before their one batch has committed.
class OrderOperations : public QObject {
    Q_OBJECT
public:
    explicit OrderOperations(FirestoreManager &store, QObject *parent = nullptr);
    ~OrderOperations() override;

    // What the orders read of the shipments and of the bound documents (the shipping and documents
    // areas' reads). Shipments change only through the shipping area's rules, and the documents
    // area's rule repairs the bindings after a deletion.
    ShipmentLinks &shipmentLinks() const { return *m_shipmentLinks; }
    DocumentLinks &documentLinks() const { return *m_documentLinks; }
    void setDocumentLinks(std::unique_ptr<DocumentLinks> links);

    // ---- adding and updating ----------------------------------------------------------------------
    // The order and each line item in one batch, each with the month of the order's date. Refused in
    // the demo team; a failure is printed with "Error add new order to Firestore: ", told with a
    // toast and returned; nothing is written then.
    Result<void> writeNewOrder(const Order &order, const QList<OrderLineItem> &items);
    // After the order is stored: the picture of each line item not linked to a product, all at
    // once; picture i belongs to line item i, a missing or empty picture uploads nothing.
    QCoro::Task<void> uploadNewOrderPictures(QList<OrderLineItem> items, QList<QImage> pictures);
    // A new picture of a stored line item ("OrderPic") through the object store; its address, or
    // none after the upload's own failure toast.
    QCoro::Task<std::optional<QString>> uploadLineItemPicture(QImage picture, OrderLineItem item);
    // Only the given top-level fields of an existing order or line item: a save that never puts the
    // page's older copy of the other fields over changes made meanwhile. A new "orderDate" moves
    // the order and its line items to its month; an empty month given is the month of the order's
    // date (a line item's, its order's month). Nothing is written without both ids.
    Result<void> updateOrderFields(const QString &orderId, const QJsonObject &fields);
    Result<void> updateLineItemFields(
        const QString &orderId, const QString &itemId, const QJsonObject &fields);
    // A line item's new brand carried, in one batch, to its entry in the shipment given (and that
    // shipment's brand list) when the manifests hold one, and to its receipts, whose brand list
    // becomes the new brand alone.
    Result<void> updateBrandBindings(const OrderLineItem &item, const QString &newBrand,
        const Shipping &shipping, const QList<Manifest> &manifests, const QList<Document> &receipts);
    // The line items of an order: from the pool in the demo team, else from its LineItems; empty on
    // any failure.
    QList<OrderLineItem> getOrderLineItems(const QString &orderId) const;
    // The address of an order picture record, none when it cannot be read.
    std::optional<QString> getOrderPicURL(const QString &documentId) const;

    // ---- totals -----------------------------------------------------------------------------------
    // The order's totals over `items` (computeOrderTotals at the team's bookkeeping precision); with
    // `write`, the four money subtotals are written into the order's document, nothing else. None,
    // with the toast "未设置汇率", when the order's rate is not a number.
    std::optional<OrderTotals> recalculateOrderTotals(
        const Order &order, const QList<OrderLineItem> &items, bool write);

    // ---- deleting ---------------------------------------------------------------------------------
    // The line item with its order pictures, its place in its shipment and its brand in the order,
    // whose totals and item count follow, all in one batch; the receipts drop their binding after
    // the commit. The only line item of an order takes the whole order with it. `shipping` is kept
    // for the callers; the shipments are looked up afresh and shrunk by the shipping area's rules
    // (a shipment left with no manifest goes whole).
    QCoro::Task<Result<void>> deleteLineItem(OrderLineItem item, Order order, QList<OrderLineItem> orderItems,
        QList<Document> receipts, Shipping shipping);
    // The order with every line item (those given and those stored), their pictures, their places
    // in shipments (by the shipping area's rules) and the order's payment records, in one batch;
    // receipts drop their bindings after the commit. Refused with a failure toast when a given manifest names
    // no shipment of the items.
    QCoro::Task<Result<void>> deleteOrder(Order order, QList<OrderLineItem> items, QList<Manifest> manifests);

    // ---- binding a client -------------------------------------------------------------------------
    // The order's bindContact into its line items, the manifests given, their shipments and the
    // documents bound to the line items, in one batch; the order document itself is its page's to
    // save. A failure is printed, shown as a toast and returned; nothing is written then.
    QCoro::Task<Result<void>> bindClientToOrder(
        Order order, QList<OrderLineItem> items, QList<Manifest> manifests);

    // ---- QR payments ------------------------------------------------------------------------------
    // The order's payment records and their deletion, as the payments' operations have them.
    QList<QRpayment> getOrderPayments(const QString &orderId) const;
    Result<void> deletePayment(const QRpayment &payment);

    // ---- lookups ----------------------------------------------------------------------------------
    // From the pools when there, else from the database; the default record (empty id) when not
    // found (store/recordreads.h).
    Order getParentOrder(const QString &orderId) const;
    OrderLineItem getLineItemById(const QString &id) const;
    // Ten ids per query; a chunk that fails adds nothing. Each record once, in chunk order
    // (store/recordreads.h).
    QList<OrderLineItem> getLineItemsByOrderIds(const QStringList &orderIds) const;
    QList<OrderLineItem> getLineItemsByIds(const QStringList &ids) const;
    QList<Order> getOrdersByIds(const QStringList &orderIds) const;
    // Line items sold from one product size (timeStamp above 0); empty on failure.
    QList<OrderLineItem> getLineItemsByProductSizeId(const QString &sizeId) const;

    // ---- list queries -----------------------------------------------------------------------------
    // The order query of a status filter, newest order date first.
    docdb::Query makeOrderListQuery(const QString &filter) const;
    // The team's line items of one status, newest first.
    docdb::Query lineItemListQuery(const QString &status) const;
    // The team's line items of one fiscal month, in no particular order; the reports read it page by
    // page and sort it themselves.
    docdb::Query monthLineItemsQuery(const QString &fiscalMonth) const;
    // The team's orders, for a caller to narrow.
    docdb::Query teamOrdersQuery() const;

private:
    QString teamId() const;
    // The team's bookkeeping precision.
    int precision() const;
    // The checks before a deletion; false after telling the user why.
    bool mayDelete();
    void failed(const QString &what, const Error &error);

    FirestoreManager &m_store;
    std::unique_ptr<ShipmentLinks> m_shipmentLinks;
    std::unique_ptr<DocumentLinks> m_documentLinks;
};
