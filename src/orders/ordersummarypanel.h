#pragma once

#include "model/clientrecords.h"
#include "model/orderrecords.h"
#include "orders/data/orderdetailrules.h"

#include <QWidget>
#include <functional>

class ClientChoiceModel;
class OrdersData;
class Session;
class QComboBox;
class QDialog;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace ui {
class ClientAddressPicker;
}

// The head of the order page: status, reference, date and elapsed days; payment status and method
// with the QR-payment button, the exchange rate and the document buttons; the client and the delivery
// address. It edits the order it is given and reports each edit; it writes nothing.
class OrderDetailSummaryView : public QWidget {
    Q_OBJECT
public:
    OrderDetailSummaryView(Session &session, OrdersData &data, QWidget *parent = nullptr);

    // Shows the order as stored or as the page holds it; reports nothing.
    void setOrder(const Order &order);
    const Order &order() const { return m_order; }
    void setClient(const Client &client);
    void setPaymentState(std::optional<QRPaymentState> state);

    QLineEdit *rateField() const { return m_rate; }
    QComboBox *paymentStatusField() const { return m_paymentStatus; }
    QComboBox *paymentMethodField() const { return m_paymentMethod; }
    QComboBox *clientField() const { return m_clients; }
    QLineEdit *orderNumberField() const { return m_number; }
    QDateEdit *dateField() const { return m_date; }
    QLabel *statusWord() const { return m_statusWord; }
    QLabel *addressLine() const { return m_addressLine; }

    // A click on the header switches between showing and editing the reference and the date.
    bool editOrderMeta() const { return m_editOrderMeta; }
    void toggleEditOrderMeta();
    // The rate picker; the rate chosen there goes into the order at once.
    QDialog *openRatePicker();

    void chooseAddress(const ClientAddress &address);
    void copyAddress();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void orderEdited(const Order &order);
    void clientPageRequested();
    void paymentRequested();
    void invoiceRequested();
    void documentsRequested();

private:
    void edit(const std::function<void(Order &)> &change);
    void refresh();
    void fillClients();
    void showAddressPicker(bool open);

    Session &m_session;
    OrdersData &m_data;
    Order m_order;
    Client m_client;
    bool m_filling = false;
    bool m_pickerOpen = false;
    bool m_editOrderMeta = false;
    bool m_clientsStale = true;
    std::optional<QRPaymentState> m_paymentState;

    QWidget *m_header;
    QLabel *m_statusWord;
    QLineEdit *m_number;
    QLabel *m_numberText;
    QDateEdit *m_date;
    QLabel *m_dateText;
    QLabel *m_elapsed;
    QComboBox *m_paymentStatus;
    QComboBox *m_paymentMethod;
    QPushButton *m_qr;
    QLineEdit *m_rate;
    QComboBox *m_clients;
    ClientChoiceModel *m_choices;
    QPushButton *m_clientPage;
    QStackedWidget *m_addressStack;
    QVBoxLayout *m_pickerSlot;
    ui::ClientAddressPicker *m_picker = nullptr;
    QLabel *m_addressLine;
    QPushButton *m_chooseAgain;
    QPushButton *m_copy;
};
