#pragma once

#include "dashboard/data/cardrules.h"
#include "store/livelistmodel.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <vector>

// The productivity card's counts over the open-record pools (productiveAlertCounts() of their rows),
// kept as the pools change: the line items' times in order, apart for those waiting for purchase, so
// a count for any threshold at any moment is a search; a row that comes, changes or goes moves only
// its own entry, whatever the pool's size.
class AlertCountKeeper : public QObject {
public:
    AlertCountKeeper(const RecordListModel<OrderLineItem> &lineItems,
        const RecordListModel<Shipping> &shipments, QObject *parent = nullptr);

    ProductiveAlertCounts counts(const IndexMoudulePref &pref, qint64 now) const;

private:
    struct Item {
        qint64 time = 0;
        bool waiting = false;
    };
    void itemWent(const QString &id);
    void itemCame(const QString &id, const OrderLineItem &item);
    void recountItems();
    void recountShipments();

    const RecordListModel<OrderLineItem> &m_lineItems;
    const RecordListModel<Shipping> &m_shipments;
    QHash<QString, Item> m_items;
    std::vector<qint64> m_times; // every line item's, ascending
    std::vector<qint64> m_waitingTimes; // those waiting for purchase, ascending
    QSet<QString> m_unshared; // shipments whose freight is not shared out yet
};
