#pragma once

#include "model/clientrecords.h"
#include "model/orderrecords.h"

#include <QWidget>
#include <functional>

class OrdersData;
class Session;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ui {
class ClientAddressPicker;
}

// The order's header fields as the new-order form edits them: client and shipping address, payment
// method and status, exchange rate and order date (which sets the fiscal month with it). A small
// stand-in for the order pages' summary block until that block is built; it reads the client book
// and the team's vocabularies from the store and writes nothing.
class OrderSummaryForm : public QWidget {
    Q_OBJECT
public:
    OrderSummaryForm(Session &session, OrdersData &data, QWidget *parent = nullptr);

    void setOrder(const Order &order);
    const Order &order() const { return m_order; }
    const Client &client() const { return m_client; }

    // Choosing a client: the order names it, its address is cleared and the client's are offered;
    // none is chosen for the user.
    void chooseClient(const QString &clientId);
    void chooseAddress(const ClientAddress &address);
    // The order drops its address and the client's addresses are offered.
    void chooseAddressAgain();
    // The client's addresses are offered (the order has none yet).
    bool choosingAddress() const { return m_addresses != nullptr; }

Q_SIGNALS:
    void orderEdited(const Order &order);
    void clientChanged(const Client &client);

private:
    void edit(const std::function<void(Order &)> &change);
    void fillClients();
    void showAddresses();
    Client clientNamed(const QString &clientId) const;
    // Makes `clientId` the client shown with its addresses, without changing the order.
    void showClient(const QString &clientId);

    OrdersData &m_data;
    Order m_order;
    Client m_client;
    // The client asked for, found in the client book or not.
    QString m_clientId;
    bool m_filling = false;
    QComboBox *m_clients;
    QVBoxLayout *m_addressSlot;
    ui::ClientAddressPicker *m_addresses = nullptr;
    QComboBox *m_method;
    QComboBox *m_status;
    QLineEdit *m_rate;
    QDateEdit *m_date;
    // The order's address as stored, with the way to choose another.
    QWidget *m_chosen;
    QLabel *m_addressLine;
    QPushButton *m_chooseAgain;
};
