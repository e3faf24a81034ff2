#pragma once

#include "model/orderrecords.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class FirestoreManager;

// Follows one order and its line items as stored, so an open order page sees what other program
// copies, shipments and totals write meanwhile. The demo team has no stored orders: nothing comes.
class OrderWatch : public QObject {
    Q_OBJECT
public:
    OrderWatch(FirestoreManager &store, const QString &orderId, QObject *parent = nullptr);
    ~OrderWatch() override;

Q_SIGNALS:
    // The stored order after each change; a missing or undecodable document is not reported.
    void orderStored(const Order &order);
    void lineItemsStored(const QList<OrderLineItem> &items);

private:
    struct Listeners;
    std::unique_ptr<Listeners> m_listeners;
};
