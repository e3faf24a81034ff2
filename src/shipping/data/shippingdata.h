#pragma once

#include "model/clientrecords.h"
#include "model/shippingrecords.h"
#include "shipping/data/courierrequests.h"
#include "shipping/data/qualitycontrolpictures.h"
#include "shipping/data/shippingoperations.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class ClientModel;
class ClientsData;
class FirestoreManager;
class Session;

// The shipping area's data: the shipment operations, the quality-control pictures and the courier
// requests over the store's database and backend, and the shipment list's state the store keeps
// (filter, open shipment, published list). Made once over the store; the area's screens take it
// instead of the store, and its state objects and models are made over it.
class ShippingData : public QObject {
    Q_OBJECT
public:
    ShippingData(FirestoreManager &store, ClientsData &clients, QObject *parent = nullptr);

    // For the area's own state objects and models; screens never reach the store through it.
    FirestoreManager &store() const { return m_store; }
    Session &session() const;
    // The team's client book, which the shipment and quality-control rows name.
    ClientModel &clients() const;

    ShippingOperations &operations() { return m_operations; }
    QualityControlPictures &pictures() { return m_pictures; }
    CourierRequests &couriers() { return m_couriers; }

    const QString &shippingListFilter() const;
    void setShippingListFilter(const QString &status);
    // The shipment the shipments tab shows; none for no page.
    const std::optional<QString> &shippingNavigator() const;
    void setShippingNavigator(const std::optional<QString> &shippingId);
    // The shipments the list shows, with their line items.
    const QList<Shipping> &shippingList() const;
    // The order the orders tab shows; none closes its page.
    void setOrderNavigator(const std::optional<QString> &orderId);
    // How a line item's client is named in shipping's lists: its number and name; empty for no client
    // or one not in the team's client book.
    QString clientLabel(const QString &clientId) const;
    // A line item's client on a shipment card, as the order cards name it ("27ABC").
    QString cardClientLine(const QString &clientId) const;

Q_SIGNALS:
    void shippingListFilterChanged();
    void shippingNavigatorChanged();

private:
    FirestoreManager &m_store;
    ClientsData &m_clients;
    ShippingOperations m_operations;
    QualityControlPictures m_pictures;
    CourierRequests m_couriers;
};
