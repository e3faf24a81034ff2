#pragma once

#include "model/orderrecords.h"
#include "model/shippingrecords.h"
#include "store/livelistmodel.h"

#include <QHash>
#include <QObject>
#include <QSet>

class FirestoreManager;
class RecordRowsProxy;
class ShippingData;

// The rows of the shipment list for the store's shippingListFilter. Open statuses are the pool's
// shipments of that status, so they follow every change at once; "已完成" is read page by page
// (7, then 15 a page) after the last document shown, so shipments sharing a date are never skipped.
// Each row's line items come from the open-item pool, live, and the rest from the database, read
// once per shipment and kept until the shipment or the ids it misses from the pool change, or the
// list is reloaded: a change is read again for its shipment, not for every row. The store's published
// shippingList follows the rows with their line items.
class ShippingListPages : public QObject {
    Q_OBJECT
public:
    static constexpr int firstPageSize = 7;
    static constexpr int nextPageSize = 15;

    ShippingListPages(ShippingData &data, QObject *parent = nullptr);
    ShippingData &data() const { return m_data; }

    QAbstractItemModel *rows() const;
    int count() const;
    const Shipping &shippingAt(int row) const;
    // The line items of a listed shipment, as its card shows them.
    QList<OrderLineItem> lineItemsOf(const QString &shippingId) const;
    bool paged() const { return m_source == Source::Page; }
    bool loading() const { return m_page->loading(); }

    // Shows the rows of the store's current filter.
    void reload();
    // The next page of completed shipments, which the store's published list follows; nothing for
    // open statuses, while a page is on its way or after the last page.
    void loadMoreShippingList();
    bool canLoadMore() const;

Q_SIGNALS:
    // The rows or their line items changed.
    void rowsChanged();

private:
    enum class Source { None, Pool, Page };

    void show(Source source);
    void sync();
    // Fills the rows' line items.
    void fillLineItems(QList<Shipping> &shown);
    // The rows' line items that the pool holds (the pool's own copies, in its order), by shipment,
    // and their ids.
    struct Pooled {
        QHash<QString, QList<const OrderLineItem *>> byShipping;
        QSet<QString> ids;
    };
    Pooled pooledLineItems(const QList<Shipping> &shown) const;
    // The ids of a row that the pool does not hold, in the row's order.
    static QStringList missingIds(const Shipping &shipping, const QSet<QString> &inPool);
    const RecordListModel<Shipping> *source() const;

    // What was read for a shipment: the shipment as it was, the ids it missed from the pool then,
    // and those found.
    struct ReadItems {
        Shipping shipping;
        QStringList missing;
        QList<OrderLineItem> items;
    };

    ShippingData &m_data;
    FirestoreManager &m_store;
    RecordListModel<Shipping> *m_page;
    RecordRowsProxy *m_rows;
    Source m_source = Source::None;
    bool m_showing = false;
    bool m_readingFirstPage = false;
    QString m_status;
    QString m_teamId;
    QHash<QString, QList<OrderLineItem>> m_lineItems;
    // The line items outside the pool, per shipment, until the list is reloaded.
    QHash<QString, ReadItems> m_readLineItems;
};
