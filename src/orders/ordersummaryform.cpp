#include "orders/ordersummaryform.h"

#include "clients/data/clientmodel.h"
#include "model/appset.h"
#include "model/dates.h"
#include "orders/data/orderdetailrules.h"
#include "orders/data/ordersdata.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/smallviewrules.h"
#include "ui/smallviews.h"
#include "ui/style.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QStringList wordsOrDefault(const QStringList &words, const QStringList &fallback)
{
    return words.isEmpty() ? fallback : words;
}

QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text);
    label->setFont(ui::textFont(ui::TextStyle::footnote));
    label->setStyleSheet(QStringLiteral("color: gray"));
    return label;
}

} // namespace

OrderSummaryForm::OrderSummaryForm(Session &session, OrdersData &data, QWidget *parent)
    : QWidget(parent)
    , m_data(data)
    , m_clients(new QComboBox)
    , m_method(new QComboBox)
    , m_status(new QComboBox)
    , m_rate(new QLineEdit)
    , m_date(new QDateEdit)
    , m_chosen(new QWidget)
    , m_addressLine(new QLabel)
    , m_chooseAgain(new QPushButton(QStringLiteral("重选")))
{
    setObjectName(QStringLiteral("OrderSummaryForm"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(4);

    m_clients->setObjectName(QStringLiteral("clientPicker"));
    column->addWidget(caption(QStringLiteral("客户")));
    column->addWidget(m_clients);
    m_chosen->setObjectName(QStringLiteral("chosenAddress"));
    auto *chosenColumn = new QVBoxLayout(m_chosen);
    chosenColumn->setContentsMargins(0, 0, 0, 0);
    chosenColumn->setSpacing(4);
    chosenColumn->addWidget(caption(QStringLiteral("地址")));
    auto *chosenRow = new QHBoxLayout;
    chosenColumn->addLayout(chosenRow);
    m_addressLine->setObjectName(QStringLiteral("addressLine"));
    m_addressLine->setWordWrap(true);
    chosenRow->addWidget(m_addressLine, 1);
    m_chooseAgain->setObjectName(QStringLiteral("chooseAddressAgain"));
    m_chooseAgain->setMinimumWidth(
        m_chooseAgain->fontMetrics().horizontalAdvance(m_chooseAgain->text()) + 24);
    chosenRow->addWidget(m_chooseAgain);
    m_chosen->hide();
    column->addWidget(m_chosen);
    m_addressSlot = new QVBoxLayout;
    column->addLayout(m_addressSlot);
    connect(m_chooseAgain, &QPushButton::clicked, this, &OrderSummaryForm::chooseAddressAgain);

    const TeamPreference &preference = session.team()->team().preference;
    m_method->setObjectName(QStringLiteral("paymentMethod"));
    m_method->setEditable(true);
    m_method->addItems(wordsOrDefault(preference.paymentMethod, AppSet::paymentMethod()));
    column->addWidget(caption(QStringLiteral("付款方式")));
    column->addWidget(m_method);

    m_status->setObjectName(QStringLiteral("paymentStatus"));
    m_status->addItems(wordsOrDefault(preference.paymentStatus, AppSet::paymentStatus()));
    column->addWidget(caption(QStringLiteral("付款状态")));
    column->addWidget(m_status);

    m_rate->setObjectName(QStringLiteral("rate"));
    m_rate->setPlaceholderText(QStringLiteral("汇率"));
    column->addWidget(caption(QStringLiteral("汇率")));
    column->addWidget(m_rate);

    m_date->setObjectName(QStringLiteral("orderDate"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    column->addWidget(caption(QStringLiteral("日期")));
    column->addWidget(m_date);

    connect(m_clients, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_filling) chooseClient(m_clients->itemData(index).toString());
    });
    connect(m_method, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        if (!m_filling) edit([&](Order &order) { order.paymentMethod = text; });
    });
    connect(m_status, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        if (!m_filling) edit([&](Order &order) { order.paymentStatus = text; });
    });
    connect(m_rate, &QLineEdit::textEdited, this,
        [this](const QString &text) { edit([&](Order &order) { order.rate = text.trimmed(); }); });
    connect(m_date, &QDateEdit::dateChanged, this, [this](const QDate &date) {
        if (m_filling) return;
        const qint64 seconds = makeDate(date.year(), date.month(), date.day()).toSecsSinceEpoch();
        edit([&](Order &order) {
            order.orderDate = seconds;
            order.fisycalMonth = fiscalMonthString(seconds);
        });
    });
    connect(data.clients(), &ClientModel::clientListChanged, this, &OrderSummaryForm::fillClients);
    fillClients();
}

void OrderSummaryForm::fillClients()
{
    m_filling = true;
    m_clients->clear();
    m_clients->addItem(QStringLiteral("未绑顾客"), QString());
    for (const Client &client : m_data.clients()->clientList())
        m_clients->addItem(QString::number(client.clientId) + u' ' + client.name, client.id);
    m_clients->setCurrentIndex(std::max(0, m_clients->findData(m_order.bindContact)));
    m_filling = false;
    // The order's client may reach the client book after the form opened.
    if (m_client.id.isEmpty() && !m_order.bindContact.isEmpty()) showClient(m_order.bindContact);
}

void OrderSummaryForm::setOrder(const Order &order)
{
    m_order = order;
    m_filling = true;
    m_clients->setCurrentIndex(std::max(0, m_clients->findData(order.bindContact)));
    if (m_method->currentText() != order.paymentMethod) m_method->setCurrentText(order.paymentMethod);
    if (m_status->currentText() != order.paymentStatus) {
        if (m_status->findText(order.paymentStatus) < 0) m_status->addItem(order.paymentStatus);
        m_status->setCurrentText(order.paymentStatus);
    }
    if (m_rate->text() != order.rate) m_rate->setText(order.rate);
    const QDate date = QDateTime::fromSecsSinceEpoch(order.orderDate).date();
    if (m_date->date() != date) m_date->setDate(date);
    m_filling = false;
    // An order that comes with its client (the client page's new order) shows that client at once.
    if (order.bindContact != m_clientId) showClient(order.bindContact);
}

void OrderSummaryForm::edit(const std::function<void(Order &)> &change)
{
    Order changed = m_order;
    change(changed);
    if (changed == m_order) return;
    m_order = changed;
    Q_EMIT orderEdited(m_order);
}

void OrderSummaryForm::chooseClient(const QString &clientId)
{
    const int index = std::max(0, m_clients->findData(clientId));
    if (m_clients->currentIndex() != index) {
        m_filling = true;
        m_clients->setCurrentIndex(index);
        m_filling = false;
    }
    // Shown below, after the order has dropped the old address: none is chosen for the user.
    m_clientId = clientId;
    edit([&](Order &order) {
        order.bindContact = clientId;
        order.shippingAddress = ClientAddress {};
    });
    showClient(clientId);
}

Client OrderSummaryForm::clientNamed(const QString &clientId) const
{
    for (const Client &client : m_data.clients()->clientList())
        if (client.id == clientId) return client;
    return Client {};
}

void OrderSummaryForm::showClient(const QString &clientId)
{
    m_clientId = clientId;
    m_client = clientId.isEmpty() ? Client {} : clientNamed(clientId);
    Q_EMIT clientChanged(m_client);
    showAddresses();
}

void OrderSummaryForm::chooseAddress(const ClientAddress &address)
{
    edit([&](Order &order) { order.shippingAddress = address; });
    showAddresses();
}

void OrderSummaryForm::chooseAddressAgain()
{
    edit([](Order &order) { order.shippingAddress = ClientAddress {}; });
    showAddresses();
}

void OrderSummaryForm::showAddresses()
{
    // What shows as chosen is what the order holds: its address, or plainly none above the client's
    // cards (the default one is coloured as the default, not as chosen).
    const bool chosen = !m_order.shippingAddress.id.isEmpty();
    m_addressLine->setText(chosen ? shippingAddressLine(m_order.shippingAddress) : QStringLiteral("未选地址"));
    m_chooseAgain->setVisible(chosen);
    m_chosen->setVisible(chosen || !m_client.id.isEmpty());
    if (m_addresses) {
        // Not from inside its own click.
        m_addresses->hide();
        m_addresses->deleteLater();
        m_addresses = nullptr;
    }
    if (chosen || m_client.address.isEmpty()) return;
    m_addresses = new ui::ClientAddressPicker(m_client.address, m_order.shippingAddress, false);
    m_addresses->setObjectName(QStringLiteral("addressPicker"));
    connect(
        m_addresses, &ui::ClientAddressPicker::confirmAddressChanged, this, &OrderSummaryForm::chooseAddress);
    m_addressSlot->addWidget(m_addresses);
}
