#include "orders/ordersummarypanel.h"

#include "clients/data/clientmodel.h"
#include "finance/data/financemodel.h"
#include "model/appset.h"
#include "model/dates.h"
#include "orders/clientchoicemodel.h"
#include "orders/data/ordersdata.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/colors.h"
#include "ui/ratepicker.h"
#include "ui/smallviews.h"
#include "ui/style.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <utility>

namespace {

QStringList orDefault(const QStringList &words, const QStringList &fallback)
{
    return words.isEmpty() ? fallback : words;
}

QLabel *sectionTitle(const QString &text)
{
    auto *label = new QLabel(text);
    label->setFont(ui::textFont(ui::TextStyle::title3, true));
    return label;
}

// Setting a style sheet polishes the widget again, even an equal one: the summary refreshes at every
// change of the order's line items.
void setSheet(QWidget *widget, const QString &sheet)
{
    if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

void tint(QWidget *widget, const QString &colour)
{
    const QColor c = ui::namedColor(colour);
    setSheet(widget,
        QStringLiteral("background-color: rgba(%1,%2,%3,90);").arg(c.red()).arg(c.green()).arg(c.blue()));
}

QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The header box asks for its full width first.
class HeaderBox : public QWidget {
public:
    QSize sizeHint() const override { return {350, QWidget::sizeHint().height()}; }
};

void setComboText(QComboBox *box, const QString &text)
{
    if (!text.isEmpty() && box->findText(text) < 0) box->addItem(text);
    box->setCurrentIndex(text.isEmpty() ? -1 : box->findText(text));
}

} // namespace

OrderDetailSummaryView::OrderDetailSummaryView(Session &session, OrdersData &data, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_header(new HeaderBox)
    , m_statusWord(new QLabel)
    , m_number(new QLineEdit)
    , m_numberText(new QLabel)
    , m_date(new QDateEdit)
    , m_dateText(new QLabel)
    , m_elapsed(new QLabel)
    , m_paymentStatus(new QComboBox)
    , m_paymentMethod(new QComboBox)
    , m_qr(new QPushButton(QStringLiteral("QR")))
    , m_rate(new QLineEdit)
    , m_clients(new QComboBox)
    , m_choices(new ClientChoiceModel(m_clients))
    , m_clientPage(new QPushButton(QStringLiteral("顾客页")))
    , m_addressStack(new QStackedWidget)
    , m_addressLine(new QLabel)
    , m_chooseAgain(new QPushButton(QStringLiteral("重选")))
    , m_copy(new QPushButton(QStringLiteral("复制")))
{
    setObjectName(QStringLiteral("OrderDetailSummaryView"));
    setMaximumHeight(200);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 2, 0);

    // Header.
    auto *header = m_header;
    header->setObjectName(QStringLiteral("orderMeta"));
    // 350 wide where there is room; narrower beside the order list rather than under its neighbour.
    header->setMinimumWidth(280);
    header->setMaximumWidth(350);
    header->installEventFilter(this);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->addWidget(sectionTitle(QStringLiteral("状态")), 0, Qt::AlignHCenter);
    m_statusWord->setObjectName(QStringLiteral("statusWord"));
    m_statusWord->setFont(ui::textFont(ui::TextStyle::largeTitle, true));
    headerColumn->addWidget(m_statusWord, 0, Qt::AlignHCenter);
    // The reference on one line, the date with the days since on the next: one line would run onto
    // the payment section beside the order list.
    auto *meta = new QHBoxLayout;
    meta->addStretch(1);
    meta->addWidget(new QLabel(QStringLiteral("Ref#")));
    m_number->setObjectName(QStringLiteral("orderNumber"));
    m_number->setMaximumWidth(120);
    meta->addWidget(m_number);
    meta->addWidget(m_numberText);
    meta->addStretch(1);
    headerColumn->addLayout(meta);
    auto *dates = new QHBoxLayout;
    dates->addStretch(1);
    dates->addWidget(new QLabel(QStringLiteral("日期: ")));
    m_date->setObjectName(QStringLiteral("orderDate"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dates->addWidget(m_date);
    m_dateText->setObjectName(QStringLiteral("orderDateText"));
    dates->addWidget(m_dateText);
    m_elapsed->setObjectName(QStringLiteral("elapsedDays"));
    dates->addWidget(m_elapsed);
    dates->addStretch(1);
    headerColumn->addLayout(dates);
    headerColumn->addStretch(1);
    row->addWidget(header);
    row->addWidget(divider());

    // Payment and finance.
    auto *payment = new QVBoxLayout;
    payment->addWidget(sectionTitle(QStringLiteral("付款 / 财务")));
    auto *pickers = new QHBoxLayout;
    pickers->addWidget(new QLabel(QStringLiteral("收款状态")));
    m_paymentStatus->setObjectName(QStringLiteral("paymentStatus"));
    m_paymentStatus->addItems(
        orDefault(session.team()->team().preference.paymentStatus, AppSet::paymentStatus()));
    pickers->addWidget(m_paymentStatus);
    pickers->addWidget(new QLabel(QStringLiteral("收款方式")));
    m_paymentMethod->setObjectName(QStringLiteral("paymentMethod"));
    m_paymentMethod->addItems(
        orDefault(session.team()->team().preference.paymentMethod, AppSet::paymentMethod()));
    pickers->addWidget(m_paymentMethod);
    m_qr->setObjectName(QStringLiteral("qrPayment"));
    m_qr->setFixedSize(40, 40);
    pickers->addWidget(m_qr);
    payment->addLayout(pickers);
    auto *rateRow = new QHBoxLayout;
    rateRow->addWidget(new QLabel(QStringLiteral("汇率")));
    m_rate->setObjectName(QStringLiteral("rate"));
    m_rate->setMaximumWidth(120);
    rateRow->addWidget(m_rate);
    auto *chooseRate = new QPushButton(QStringLiteral("选择汇率"));
    chooseRate->setObjectName(QStringLiteral("chooseRate"));
    rateRow->addWidget(chooseRate);
    rateRow->addStretch(1);
    payment->addLayout(rateRow);
    auto *documents = new QHBoxLayout;
    auto *invoice = new QPushButton(QStringLiteral("Invoice"));
    invoice->setObjectName(QStringLiteral("invoice"));
    auto *receipts = new QPushButton(QStringLiteral("开出票据"));
    receipts->setObjectName(QStringLiteral("receipts"));
    documents->addWidget(invoice);
    documents->addWidget(receipts);
    documents->addStretch(1);
    payment->addLayout(documents);
    payment->addStretch(1);
    row->addLayout(payment);
    row->addWidget(divider());

    // Client and delivery address.
    auto *clientColumn = new QVBoxLayout;
    clientColumn->addWidget(sectionTitle(QStringLiteral("顾客")));
    auto *clientRow = new QHBoxLayout;
    m_clients->setObjectName(QStringLiteral("orderClient"));
    m_clients->setMinimumWidth(160);
    // The book can hold thousands of clients: the picker is sized by a short name and its list lays
    // out its rows by the first one's size, instead of measuring every client.
    m_clients->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_clients->setMinimumContentsLength(12);
    if (auto *list = qobject_cast<QListView *>(m_clients->view())) list->setUniformItemSizes(true);
    m_clients->setModel(m_choices);
    clientRow->addWidget(m_clients, 1);
    m_clientPage->setObjectName(QStringLiteral("clientPage"));
    clientRow->addWidget(m_clientPage);
    clientColumn->addLayout(clientRow);
    auto *addressRow = new QWidget;
    auto *addressLayout = new QHBoxLayout(addressRow);
    addressLayout->setContentsMargins(0, 0, 0, 0);
    addressLayout->addWidget(new QLabel(QStringLiteral("地址")));
    m_addressLine->setObjectName(QStringLiteral("addressLine"));
    m_addressLine->setWordWrap(true);
    m_addressLine->setMinimumHeight(30);
    addressLayout->addWidget(m_addressLine, 1);
    m_chooseAgain->setObjectName(QStringLiteral("chooseAddressAgain"));
    m_copy->setObjectName(QStringLiteral("copyAddress"));
    // Two characters each: the style's usual 80 px would push the page wider than the order sheets.
    for (QPushButton *button : {m_chooseAgain, m_copy}) {
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 24);
        addressLayout->addWidget(button);
    }
    m_addressStack->addWidget(addressRow);
    auto *pickerPage = new QWidget;
    m_pickerSlot = new QVBoxLayout(pickerPage);
    m_pickerSlot->setContentsMargins(0, 0, 0, 0);
    m_addressStack->addWidget(pickerPage);
    clientColumn->addWidget(m_addressStack);
    clientColumn->addStretch(1);
    row->addLayout(clientColumn, 1);

    connect(m_number, &QLineEdit::textEdited, this,
        [this](const QString &text) { edit([&](Order &order) { order.orderNumber = text; }); });
    connect(m_date, &QDateEdit::dateChanged, this, [this](const QDate &date) {
        if (m_filling) return;
        // Keeps the time of day of the stored date; the fiscal month follows the date.
        const QDateTime before = QDateTime::fromSecsSinceEpoch(m_order.orderDate);
        const qint64 seconds = QDateTime(date, before.time()).toSecsSinceEpoch();
        edit([&](Order &order) {
            order.orderDate = seconds;
            order.fisycalMonth = fiscalMonthString(seconds);
        });
    });
    connect(m_paymentStatus, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        if (!m_filling) edit([&](Order &order) { order.paymentStatus = text; });
    });
    connect(m_paymentMethod, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        if (!m_filling) edit([&](Order &order) { order.paymentMethod = text; });
    });
    connect(m_rate, &QLineEdit::textEdited, this,
        [this](const QString &text) { edit([&](Order &order) { order.rate = text.trimmed(); }); });
    connect(m_clients, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling) return;
        const QString id = m_clients->itemData(index).toString();
        if (id == m_order.bindContact) return;
        m_client = id.isEmpty() ? Client {} : m_data.clients()->getClient(id);
        edit([&](Order &order) {
            order.bindContact = id;
            order.shippingAddress = ClientAddress {};
        });
        showAddressPicker(!id.isEmpty());
    });
    connect(chooseRate, &QPushButton::clicked, this, &OrderDetailSummaryView::openRatePicker);
    connect(m_qr, &QPushButton::clicked, this, &OrderDetailSummaryView::paymentRequested);
    connect(invoice, &QPushButton::clicked, this, &OrderDetailSummaryView::invoiceRequested);
    connect(receipts, &QPushButton::clicked, this, &OrderDetailSummaryView::documentsRequested);
    connect(m_clientPage, &QPushButton::clicked, this, &OrderDetailSummaryView::clientPageRequested);
    connect(m_chooseAgain, &QPushButton::clicked, this, [this] {
        edit([](Order &order) { order.shippingAddress = ClientAddress {}; });
        showAddressPicker(true);
    });
    connect(m_copy, &QPushButton::clicked, this, &OrderDetailSummaryView::copyAddress);
    connect(data.clients(), &ClientModel::clientListChanged, this, [this] {
        m_clientsStale = true;
        refresh();
    });
    refresh();
}

void OrderDetailSummaryView::setOrder(const Order &order)
{
    const bool another = order.id != m_order.id;
    m_order = order;
    if (another) {
        m_client = m_data.clients()->getClient(order.bindContact);
        m_pickerOpen = order.shippingAddress.id.isEmpty() && !order.bindContact.isEmpty();
    }
    refresh();
}

void OrderDetailSummaryView::setClient(const Client &client)
{
    m_client = client;
    refresh();
}

void OrderDetailSummaryView::setPaymentState(std::optional<QRPaymentState> state)
{
    if (state) m_paymentState = state;
    refresh();
}

void OrderDetailSummaryView::toggleEditOrderMeta()
{
    m_editOrderMeta = !m_editOrderMeta;
    refresh();
}

bool OrderDetailSummaryView::eventFilter(QObject *watched, QEvent *event)
{
    // Clicks on the fields themselves stay with the fields.
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease) toggleEditOrderMeta();
    return QWidget::eventFilter(watched, event);
}

QDialog *OrderDetailSummaryView::openRatePicker()
{
    auto *picker = new ui::CurrencySelectionVIew(this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    // Redrawn while open when a new quote or team record arrives.
    const auto follow = [this, picker] {
        picker->setQuotes(m_data.finance()->ratesData());
        picker->setPreference(m_session.team()->team().preference);
    };
    follow();
    connect(m_data.finance(), &FinanceModel::ratesDataChanged, picker, follow);
    connect(m_session.team(), &TeamModel::teamChanged, picker, follow);
    connect(picker, &ui::CurrencySelectionVIew::rateChosen, this,
        [this](const QString &rate) { edit([&](Order &order) { order.rate = rate; }); });
    picker->open();
    return picker;
}

void OrderDetailSummaryView::chooseAddress(const ClientAddress &address)
{
    edit([&](Order &order) { order.shippingAddress = address; });
    showAddressPicker(false);
}

void OrderDetailSummaryView::copyAddress()
{
    const QString line = shippingAddressLine(m_order.shippingAddress);
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(line);
    m_session.presentToast(ToastState::ok, QStringLiteral("复制地址成功"), line);
}

void OrderDetailSummaryView::edit(const std::function<void(Order &)> &change)
{
    if (m_filling) return;
    Order changed = m_order;
    change(changed);
    if (changed == m_order) return;
    m_order = changed;
    refresh();
    Q_EMIT orderEdited(m_order);
}

void OrderDetailSummaryView::showAddressPicker(bool open)
{
    m_pickerOpen = open;
    refresh();
}

void OrderDetailSummaryView::fillClients()
{
    // The whole client book is listed again only when it changed, not at every edit of the order.
    if (std::exchange(m_clientsStale, false)) {
        const RecordListModel<Client> *book = m_data.clients()->clientListModel();
        m_choices->setBook(&book->records(), [book](const QString &id) { return book->rowOf(id); });
    }
    // A client missing from the book is listed by its id, while the order is bound to it.
    m_clients->setCurrentIndex(m_choices->rowFor(m_order.bindContact));
}

void OrderDetailSummaryView::refresh()
{
    m_filling = true;
    m_statusWord->setText(orderStatusWord(m_order.status));
    if (!m_number->hasFocus() && m_number->text() != m_order.orderNumber)
        m_number->setText(m_order.orderNumber);
    m_date->setDate(QDateTime::fromSecsSinceEpoch(m_order.orderDate).date());
    m_numberText->setText(m_order.orderNumber);
    m_dateText->setText(shortDateString(m_order.orderDate));
    m_number->setVisible(m_editOrderMeta);
    m_date->setVisible(m_editOrderMeta);
    m_numberText->setVisible(!m_editOrderMeta);
    m_dateText->setVisible(!m_editOrderMeta);
    m_elapsed->setVisible(showsElapsedDays(m_order.status));
    m_elapsed->setText(
        QStringLiteral("已用时：") + daysSinceString(m_order.orderDate) + QStringLiteral("天"));
    setComboText(m_paymentStatus, m_order.paymentStatus);
    tint(m_paymentStatus, paymentStatusTint(m_order.paymentStatus));
    setComboText(m_paymentMethod, m_order.paymentMethod);
    tint(m_paymentMethod, paymentMethodTint(m_order.paymentMethod));
    static const QMap<QRPaymentState, QString> qrTints {{QRPaymentState::paid, QStringLiteral("green")},
        {QRPaymentState::partialpaid, QStringLiteral("yellow")},
        {QRPaymentState::refund, QStringLiteral("red")}};
    if (m_paymentState && qrTints.contains(*m_paymentState))
        tint(m_qr, qrTints.value(*m_paymentState));
    else
        setSheet(m_qr, QString());
    if (!m_rate->hasFocus() && m_rate->text() != m_order.rate) m_rate->setText(m_order.rate);
    fillClients();
    m_clientPage->setVisible(!m_client.id.isEmpty());

    // The picker stays open until an address is chosen or the client is cleared.
    if (m_picker) {
        m_pickerSlot->removeWidget(m_picker);
        m_picker->deleteLater();
        m_picker = nullptr;
    }
    while (QLayoutItem *item = m_pickerSlot->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    if (m_pickerOpen && !m_order.bindContact.isEmpty()) {
        if (m_client.address.isEmpty()) {
            auto *none = new QLabel(QStringLiteral("无可用收货地址"));
            none->setObjectName(QStringLiteral("noAddress"));
            m_pickerSlot->addWidget(none);
        } else {
            m_picker = new ui::ClientAddressPicker(m_client.address, m_order.shippingAddress, true);
            m_picker->setObjectName(QStringLiteral("addressPicker"));
            connect(m_picker, &ui::ClientAddressPicker::confirmAddressChanged, this,
                &OrderDetailSummaryView::chooseAddress);
            m_pickerSlot->addWidget(m_picker);
        }
        m_addressStack->setCurrentIndex(1);
    } else {
        const bool hasAddress = !m_order.shippingAddress.id.isEmpty();
        m_addressLine->setText(
            hasAddress ? shippingAddressLine(m_order.shippingAddress) : QStringLiteral("无可用收货地址"));
        m_chooseAgain->setVisible(hasAddress);
        m_copy->setVisible(hasAddress);
        m_addressStack->setCurrentIndex(0);
    }
    m_filling = false;
}
