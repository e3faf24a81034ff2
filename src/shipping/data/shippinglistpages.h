#pragma once

#include "model/orderrecords.h"
#include "model/shippingrecords.h"
#include "store/livelistmodel.h"

#include <QHash>
#include <QObject>

class FirestoreManager;
class RecordRowsProxy;
class ShippingData;

// The rows of the shipment list for the store's shippingListFilter. Open statuses are the pool's
// shipments of that status, so they follow every change at once; "已完成" is read page by page
// (7, then 15 a page) after the last document shown, so shipments sharing a date are never skipped.
// Each row's line items come from the open-item pool or one read per missing id; the store's
// published shippingList follows the rows with them.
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
    // The next page of completed shipments; nothing for open statuses or after the last page.
    void loadMore();

Q_SIGNALS:
    // The rows or their line items changed.
    void rowsChanged();

private:
    enum class Source { None, Pool, Page };

    void show(Source source);
    void sync();
    const RecordListModel<Shipping> *source() const;

    ShippingData &m_data;
    FirestoreManager &m_store;
    RecordListModel<Shipping> *m_page;
    RecordRowsProxy *m_rows;
    Source m_source = Source::None;
    bool m_showing = false;
    QString m_status;
    QString m_teamId;
    QHash<QString, QList<OrderLineItem>> m_lineItems;
    // Line items of completed shipments, read once per shipment and page list.
    QHash<QString, QList<OrderLineItem>> m_readLineItems;
};
