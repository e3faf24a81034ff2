#pragma once

#include "model/clientrecords.h"
#include "model/orderrecords.h"
#include "orders/data/orderdetailrules.h"

#include <QWidget>
#include <functional>

class ClientChoice;
class ColorMultiply;
class Navigator;
class OrdersData;
class Session;
class QDialog;
class QDateEdit;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace ui {
class ClientAddressPicker;
class FakeButton;
class SymbolView;
class Tappable;
class pickerMac;
} // namespace ui

// The head of an order, on the order page and in the new-order form (`createMode`): the status,
// reference, date and elapsed days; the payment status and method, the exchange rate and, on the
// order page, the QR-payment button and the document buttons; the client and the delivery address.
// It edits the order it is given and reports each edit; it writes nothing. The order page shows the
// sections side by side, the new-order form one below the other.
class OrderDetailSummaryView : public QWidget {
    Q_OBJECT
public:
    OrderDetailSummaryView(
        Session &session, OrdersData &data, Navigator &navigator, bool createMode, QWidget *parent = nullptr);

    bool createMode() const { return m_createMode; }
    // Shows the order as stored or as the screen holds it; reports nothing. Another order than the
    // one shown opens the address picker when it has a client but no address.
    void setOrder(const Order &order);
    const Order &order() const { return m_order; }
    // The order's client as the team's client book has it; the default client for none.
    const Client &client() const { return m_client; }
    void setPaymentState(std::optional<QRPaymentState> state);
    std::optional<QRPaymentState> paymentState() const { return m_paymentState; }

    QLabel *statusWord() const { return m_statusWord; }
    QLineEdit *orderNumberField() const { return m_number; }
    QDateEdit *dateField() const { return m_date; }
    ui::pickerMac *paymentStatusPicker() const { return m_paymentStatus; }
    ui::pickerMac *paymentMethodPicker() const { return m_paymentMethod; }
    // Absent in create mode.
    ui::Tappable *qrButton() const { return m_qr; }
    ui::FakeButton *rateChip() const { return m_rate; }
    ClientChoice *clientPicker() const { return m_clients; }
    // The address row while the picker is closed.
    ui::FakeButton *addressChip() const { return m_addressChip; }
    bool addressPickerShown() const { return m_pickerOpen; }

    // A click on the header switches between showing and editing the reference and the date.
    bool editOrderMeta() const { return m_editOrderMeta; }
    void toggleEditOrderMeta();
    // The rate picker; the rate chosen there goes into the order at once.
    QDialog *openRatePicker();
    // What the client picker reports: the order names the client, drops its address and offers the
    // client's addresses; none is chosen for the user.
    void chooseClient(const QString &clientId);
    void chooseAddress(const ClientAddress &address);
    // The order drops its address and the client's addresses are offered again.
    void chooseAddressAgain();
    void copyAddress();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void orderEdited(const Order &order);
    // The order's client as loaded for another client id.
    void clientChanged(const Client &client);
    void clientPageRequested();
    void paymentRequested();
    void invoiceRequested();
    void documentsRequested();

private:
    QWidget *buildHeader();
    QWidget *buildPayment();
    QWidget *buildClient(Navigator &navigator);
    void edit(const std::function<void(Order &)> &change);
    void loadClient();
    void refresh();
    void refreshOptions();
    void refreshAddress();
    void clearPickerSlot();

    Session &m_session;
    OrdersData &m_data;
    const bool m_createMode;
    Order m_order;
    Client m_client;
    bool m_filling = false;
    bool m_pickerOpen = false;
    bool m_editOrderMeta = false;
    std::optional<QRPaymentState> m_paymentState;

    QWidget *m_header = nullptr;
    QLabel *m_statusWord = nullptr;
    QLineEdit *m_number = nullptr;
    QLabel *m_numberText = nullptr;
    QDateEdit *m_date = nullptr;
    QLabel *m_dateText = nullptr;
    QLabel *m_elapsed = nullptr;
    ui::pickerMac *m_paymentStatus = nullptr;
    ui::pickerMac *m_paymentMethod = nullptr;
    ColorMultiply *m_statusTint = nullptr;
    ColorMultiply *m_methodTint = nullptr;
    ui::Tappable *m_qr = nullptr;
    ColorMultiply *m_qrTint = nullptr;
    ui::FakeButton *m_rate = nullptr;
    ClientChoice *m_clients = nullptr;
    ui::SymbolView *m_clientPage = nullptr;
    QStackedWidget *m_addressStack = nullptr;
    QVBoxLayout *m_pickerSlot = nullptr;
    ui::ClientAddressPicker *m_picker = nullptr;
    // What the open picker was made for.
    QString m_pickerClient;
    QList<ClientAddress> m_pickerAddresses;
    ui::FakeButton *m_addressChip = nullptr;
    ui::SymbolView *m_chooseAgain = nullptr;
    ui::SymbolView *m_copy = nullptr;
};
