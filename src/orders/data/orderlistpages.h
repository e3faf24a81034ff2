#pragma once

#include "model/orderrecords.h"
#include "store/livelistmodel.h"
#include "store/recordrowsproxy.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

class FirestoreManager;
class OrderOperations;

// The order list and the line-item list of the orders tab. Open statuses come from the live pools, so
// the rows follow every change at once; final statuses and the other order filters are read page by
// page. The store's published lists (orderList, orderListItems, lineItemList, itemListOrders) follow
// the rows, together with the line items of the listed orders and the orders of the listed line
// items. Nothing is shown or published before the first load, and a change of team empties the rows
// and leaves the published lists to the store.
class OrderListPages : public QObject {
    Q_OBJECT
public:
    static constexpr int firstPageSize = 20;
    static constexpr int nextOrderPageSize = 30;

    OrderListPages(FirestoreManager &store, OrderOperations &operations, QObject *parent = nullptr);

    // The rows for the views; each row one record.
    QAbstractItemModel *orderRows() const { return m_orderRows; }
    QAbstractItemModel *lineItemRows() const { return m_itemRows; }
    int orderCount() const { return m_orderRows->rowCount(); }
    int lineItemCount() const { return m_itemRows->rowCount(); }
    const Order &orderAt(int row) const;
    const OrderLineItem &lineItemAt(int row) const;
    bool ordersFromPool() const { return m_orderSource == Source::Pool; }
    bool lineItemsFromPool() const { return m_itemSource == Source::Pool; }
    // A page is being read.
    bool loading() const;

    // The line items of a listed order, in list order; the order of a listed line item, if known.
    QList<OrderLineItem> lineItemsOfOrder(const QString &orderId) const;
    int lineItemCountOfOrder(const QString &orderId) const;
    const Order *parentOrder(const QString &orderId) const;

    // The loads, reading the store's filters. The pool loads show the open records of the filter;
    // the first pages read the database, the next pages extend them.
    void loadLineItemListFromPool();
    void getLineItemListFirstPage();
    void getLineItemListNextPage();
    void loadProcessingOrdersFromPool();
    void getOrderListFirstPage();
    void getOrderListNextPage();

    // Brings the published lists up to date now (they otherwise follow one turn later).
    void syncNow();
    // How often the line-item rows were read into the published list.
    int lineItemRowsRead() const { return m_itemRowsRead; }

Q_SIGNALS:
    // The rows or their companions changed; views repaint.
    void orderRowsChanged();
    void lineItemRowsChanged();

private:
    enum class Source { None, Pool, Page };
    // What changed in a list's rows since it was last published: rows added at the end from
    // `appendedFrom` (-1: none), or anything else (`full`), which rebuilds the published lists.
    // `companions`: only the records of the other pool moved, the rows stand.
    struct PendingChange {
        int appendedFrom = -1;
        bool full = true;
        bool companions = false;
        // Rows whose records changed in place (first and last of each range).
        QList<std::pair<int, int>> changedRows;
    };

    void showOrders(Source source);
    void showLineItems(Source source);
    void scheduleOrderSync();
    void scheduleItemSync();
    void syncOrders();
    void syncLineItems();
    // The orders of the listed line items (ids in list order, each once), from the pool or read.
    void publishItemOrders(const QStringList &wanted);
    void rowsInserted(RecordRowsProxy *rows, int first, int last);
    // A next page published by adding to the lists instead of rebuilding them; false when the rows
    // do not simply extend what is published.
    bool appendOrders(int from);
    bool appendLineItems(int from);
    // The line items of rows changed in place published in their places; false when the rows no
    // longer stand where the published list has them.
    bool replaceLineItems(const QList<std::pair<int, int>> &ranges);
    void fetchLineItemsOf(const QList<Order> &orders);
    void fetchOrders(const QStringList &ids);
    void teamChanged();
    const RecordListModel<Order> *orderModel() const;
    const RecordListModel<OrderLineItem> *itemModel() const;
    // The source row of each row, read from the proxy once per change of its rows: sorting and
    // searching the rows asks for thousands of them.
    struct SourceRows {
        QList<int> rows;
        bool valid = false;
    };
    static int sourceRowOf(const RecordRowsProxy *rows, SourceRows &cache, int row);

    FirestoreManager &m_store;
    OrderOperations &m_operations;
    RecordListModel<Order> *m_orderPage;
    RecordListModel<OrderLineItem> *m_itemPage;
    RecordRowsProxy *m_orderRows;
    RecordRowsProxy *m_itemRows;
    Source m_orderSource = Source::None;
    Source m_itemSource = Source::None;
    QString m_itemStatus;
    QString m_teamId;
    bool m_orderSyncPending = false;
    bool m_itemSyncPending = false;
    PendingChange m_orderChange;
    PendingChange m_itemChange;
    mutable SourceRows m_orderSourceRows;
    mutable SourceRows m_itemSourceRows;

    // Line items read for orders whose items the pool does not hold, by order id (empty lists
    // included, so an order is read once per load).
    QHash<QString, QList<OrderLineItem>> m_fetchedItems;
    // Orders read for line items of a page, by id.
    QHash<QString, Order> m_fetchedOrders;
    // The published companions, indexed for the rows.
    QHash<QString, QList<qsizetype>> m_itemsByOrder;
    QHash<QString, qsizetype> m_orderIndex;
    // The order ids of the published line items, each once, found or not.
    QStringList m_itemOrderIds;
    int m_itemRowsRead = 0;
};
