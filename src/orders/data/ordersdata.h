#pragma once

#include "model/orderrecords.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class BrandModel;
class ClientModel;
class ClientsData;
class DocumentLinks;
class FinanceData;
class FinanceModel;
class FirestoreManager;
class OrderListPages;
class OrderOperations;
class OrderWatch;
class ProductModel;
class ProductsData;
class ShipmentLinks;

// The orders area's data over the store: the order operations (with what they read of shipments and
// bound documents), the lists of the orders tab, the watch of one order, and what the orders screens
// read of the other areas' records. The tab's filters and chosen order stay the store's published
// state; they are forwarded here so that the screens never hold the store.
class OrdersData : public QObject {
    Q_OBJECT
public:
    // `finance` gives the exchange rates the order forms offer; `products` holds the team's products
    // and brands, which the orders screens show and pick from; `clients` the client book.
    OrdersData(FirestoreManager &store, FinanceData &finance, ProductsData &products, ClientsData &clients,
        QObject *parent = nullptr);
    ~OrdersData() override;

    OrderOperations &operations() const { return *m_operations; }
    OrderListPages &lists() const { return *m_lists; }
    ShipmentLinks &shipmentLinks() const;
    DocumentLinks &documentLinks() const;
    // Follows one order and its line items as stored, for as long as \a parent lives.
    OrderWatch *watchOrder(const QString &orderId, QObject *parent) const;

    // The records of other areas the orders screens show and pick from.
    ClientModel *clients() const;
    ProductModel *products() const;
    BrandModel *brands() const;
    FinanceModel *finance() const;

    // ---- the tab's state, as the store publishes it ------------------------------------------------
    const QString &orderListFilter() const;
    void setOrderListFilter(const QString &filter);
    const QString &lineItemFilter() const;
    void setLineItemFilter(const QString &filter);
    // The order chosen in the tab.
    const std::optional<QString> &orderNavigator() const;
    void setOrderNavigator(const std::optional<QString> &id);
    const QList<OrderLineItem> &lineItemList() const;
    const QList<OrderLineItem> &orderListItems() const;

Q_SIGNALS:
    void orderListFilterChanged();
    void lineItemFilterChanged();
    void orderNavigatorChanged();

private:
    FirestoreManager &m_store;
    FinanceData &m_finance;
    ProductsData &m_products;
    ClientsData &m_clients;
    OrderOperations *m_operations;
    OrderListPages *m_lists;
};
