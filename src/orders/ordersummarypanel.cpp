#include "orders/ordersummarypanel.h"

#include "clients/data/clientmodel.h"
#include "finance/data/financemodel.h"
#include "model/dates.h"
#include "orders/colormultiply.h"
#include "orders/data/ordersdata.h"
#include "store/navigator.h"
#include "store/navigatorcontrols.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/pickers.h"
#include "ui/ratepicker.h"
#include "ui/smallviews.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int kSummaryRowHeight = 40;
constexpr int kSummaryIconSize = 20;

ui::SubheaderTitleView *sectionTitle(const QString &text)
{
    auto *title = new ui::SubheaderTitleView(text, ui::textFont(ui::TextStyle::title3, true));
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return title;
}

QFrame *sectionDivider(bool across)
{
    auto *line = new QFrame;
    line->setFrameShape(across ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel *metaText(const QString &text = QString())
{
    auto *label = new QLabel(text);
    label->setFont(ui::textFont(ui::TextStyle::footnote));
    label->setStyleSheet(QStringLiteral("color: gray"));
    return label;
}

ui::SymbolView *iconButton(const QString &symbol, const QString &name, const QString &tip)
{
    auto *icon = new ui::SymbolView(symbol, kSummaryIconSize);
    icon->setObjectName(name);
    icon->setToolTip(tip);
    icon->setCursor(Qt::PointingHandCursor);
    return icon;
}

// Asks for the header's full width first; beside the order list it takes less rather than run
// under its neighbour.
class HeaderBox : public QWidget {
public:
    explicit HeaderBox(int width)
        : m_width(width)
    {
    }
    QSize sizeHint() const override { return {m_width, QWidget::sizeHint().height()}; }

private:
    int m_width;
};

// The payment provider's picture on a "bg" face; the state's tint multiplies all of it.
class QRPaymentButton : public ui::Tappable {
public:
    QRPaymentButton()
    {
        setObjectName(QStringLiteral("qrPayment"));
        setFixedSize(kSummaryRowHeight, kSummaryRowHeight);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("二维码收款"));
        setAccessibleName(QStringLiteral("二维码收款"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ui::paintFrameBackground(painter, QRectF(rect()), ui::FrameStyle::standardPicker());
        // Drawn in "black", which the dark scheme turns light: the picture inverted there.
        const QPixmap mark = ui::symbolPixmap(
            QStringLiteral("alipay"), 30, ui::namedColor(u"black"), painter.device()->devicePixelRatioF());
        painter.drawPixmap(QRect((width() - 30) / 2, (height() - 30) / 2, 30, 30), mark);
    }
};

QColor tintOf(const QString &name)
{
    return name.isEmpty() ? QColor() : ui::namedColor(name);
}

QString qrTintName(std::optional<QRPaymentState> state)
{
    if (!state) return {};
    switch (*state) {
    case QRPaymentState::paid:
        return QStringLiteral("green");
    case QRPaymentState::partialpaid:
        return QStringLiteral("yellow");
    case QRPaymentState::refund:
        return QStringLiteral("red");
    case QRPaymentState::none:
        break;
    }
    return {};
}

} // namespace

OrderDetailSummaryView::OrderDetailSummaryView(
    Session &session, OrdersData &data, Navigator &navigator, bool createMode, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_createMode(createMode)
{
    setObjectName(QStringLiteral("OrderDetailSummaryView"));
    QWidget *header = buildHeader();
    QWidget *payment = buildPayment();
    QWidget *client = buildClient(navigator);
    if (createMode) {
        // One section below the other in the form's narrow column; a short form scrolls them.
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("summaryScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        auto *stack = new QWidget;
        auto *column = new QVBoxLayout(stack);
        column->setContentsMargins(3, 0, 3, 0);
        header->setFixedWidth(244);
        column->addWidget(header, 0, Qt::AlignHCenter);
        column->addWidget(sectionDivider(true));
        column->addWidget(payment);
        column->addWidget(sectionDivider(true));
        column->addWidget(client);
        column->addStretch(1);
        scroll->setWidget(stack);
        // On the sheet's own face.
        scroll->viewport()->setAutoFillBackground(false);
        stack->setAutoFillBackground(false);
        outer->addWidget(scroll);
    } else {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 2, 0);
        header->setMinimumWidth(280);
        header->setMaximumWidth(350);
        row->addWidget(header, 0, Qt::AlignTop);
        row->addWidget(sectionDivider(false));
        row->addWidget(payment, 0, Qt::AlignTop);
        row->addWidget(sectionDivider(false));
        row->addWidget(client, 1, Qt::AlignTop);
    }

    connect(data.clients(), &ClientModel::clientListChanged, this, [this] {
        // The order's client may reach the book after the order (a client just created).
        if (m_order.bindContact.isEmpty()) return;
        const Client known = m_data.clients()->getClient(m_order.bindContact);
        if (known == m_client) return;
        m_client = known;
        Q_EMIT clientChanged(m_client);
        refresh();
    });
    connect(session.team(), &TeamModel::teamChanged, this, &OrderDetailSummaryView::refreshOptions);
    refreshOptions();
    refresh();
}

QWidget *OrderDetailSummaryView::buildHeader()
{
    auto *header = new HeaderBox(m_createMode ? 244 : 350);
    m_header = header;
    header->setObjectName(QStringLiteral("orderMeta"));
    header->installEventFilter(this);
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    // The status word sits closer under the title in the form.
    column->setSpacing(m_createMode ? 0 : 6);
    column->addWidget(sectionTitle(QStringLiteral("状态")), 0, Qt::AlignHCenter);
    m_statusWord = new QLabel;
    m_statusWord->setObjectName(QStringLiteral("statusWord"));
    m_statusWord->setFont(ui::textFont(ui::TextStyle::largeTitle, true));
    m_statusWord->setContentsMargins(8, m_createMode ? 0 : 8, 8, 8);
    column->addWidget(m_statusWord, 0, Qt::AlignHCenter);

    m_number = new QLineEdit;
    m_number->setObjectName(QStringLiteral("orderNumber"));
    m_number->setMaximumWidth(120);
    m_numberText = metaText();
    m_numberText->setObjectName(QStringLiteral("orderNumberText"));
    if (!m_createMode) {
        // The reference on a line of its own: with the date it would run onto the payment section
        // beside the order list.
        auto *reference = new QHBoxLayout;
        reference->addStretch(1);
        reference->addWidget(metaText(QStringLiteral("Ref#")));
        reference->addWidget(m_number);
        reference->addWidget(m_numberText);
        reference->addStretch(1);
        column->addLayout(reference);
    } else {
        // Kept for the fills, never shown; the header owns them as a layout would.
        m_number->setParent(header);
        m_numberText->setParent(header);
        m_number->hide();
        m_numberText->hide();
    }
    auto *dates = new QHBoxLayout;
    dates->setSpacing(6);
    dates->addStretch(1);
    dates->addWidget(metaText(QStringLiteral("日期: ")));
    m_date = new QDateEdit;
    m_date->setObjectName(QStringLiteral("orderDate"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dates->addWidget(m_date);
    m_dateText = metaText();
    m_dateText->setObjectName(QStringLiteral("orderDateText"));
    dates->addWidget(m_dateText);
    m_elapsed = metaText();
    m_elapsed->setObjectName(QStringLiteral("elapsedDays"));
    dates->addWidget(m_elapsed);
    dates->addStretch(1);
    column->addLayout(dates);
    column->addStretch(1);

    connect(m_number, &QLineEdit::textEdited, this,
        [this](const QString &text) { edit([&](Order &order) { order.orderNumber = text; }); });
    connect(m_date, &QDateEdit::dateChanged, this, [this](const QDate &date) {
        if (m_filling) return;
        // The time of day stays; the orders' data layer files the order under its date's month.
        const QDateTime before = QDateTime::fromSecsSinceEpoch(m_order.orderDate);
        const qint64 seconds = QDateTime(date, before.time()).toSecsSinceEpoch();
        edit([&](Order &order) { order.orderDate = seconds; });
    });
    return header;
}

QWidget *OrderDetailSummaryView::buildPayment()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("paymentSection"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(sectionTitle(QStringLiteral("付款 / 财务")));

    auto *pickers = new QHBoxLayout;
    m_paymentStatus = new ui::pickerMac(QStringLiteral("收款状态"), QString(), {}, false);
    m_paymentStatus->setObjectName(QStringLiteral("paymentStatus"));
    m_paymentMethod = new ui::pickerMac(QStringLiteral("收款方式"), QString(), {}, false);
    m_paymentMethod->setObjectName(QStringLiteral("paymentMethod"));
    for (ui::pickerMac *picker : {m_paymentStatus, m_paymentMethod}) {
        picker->setFixedHeight(kSummaryRowHeight);
        pickers->addWidget(picker, 1);
    }
    m_statusTint = new ColorMultiply(m_paymentStatus);
    m_paymentStatus->setGraphicsEffect(m_statusTint);
    m_methodTint = new ColorMultiply(m_paymentMethod);
    m_paymentMethod->setGraphicsEffect(m_methodTint);
    if (!m_createMode) {
        m_qr = new QRPaymentButton;
        m_qrTint = new ColorMultiply(m_qr);
        m_qr->setGraphicsEffect(m_qrTint);
        pickers->addWidget(m_qr);
        connect(m_qr, &ui::Tappable::clicked, this, &OrderDetailSummaryView::paymentRequested);
    }
    column->addLayout(pickers);

    m_rate = new ui::FakeButton(QStringLiteral("汇率"), QString());
    m_rate->setObjectName(QStringLiteral("rate"));
    m_rate->setFixedHeight(kSummaryRowHeight);
    m_rate->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_rate);
    connect(m_rate, &ui::Tappable::clicked, this, &OrderDetailSummaryView::openRatePicker);

    if (!m_createMode) {
        auto *documents = new QHBoxLayout;
        const auto documentButton = [&](const QString &title, const QString &name) {
            auto *button = new ui::Button3(title, ui::ColorRef::named(QStringLiteral("bg")), 12);
            button->setObjectName(name);
            button->setCursor(Qt::PointingHandCursor);
            documents->addWidget(button);
            return button;
        };
        connect(documentButton(QStringLiteral("Invoice"), QStringLiteral("invoice")), &ui::Tappable::clicked,
            this, &OrderDetailSummaryView::invoiceRequested);
        connect(documentButton(QStringLiteral("开出票据"), QStringLiteral("receipts")),
            &ui::Tappable::clicked, this, &OrderDetailSummaryView::documentsRequested);
        documents->addStretch(1);
        column->addLayout(documents);
    }

    connect(m_paymentStatus, &ui::pickerMac::selectionChanged, this, [this](const QString &text) {
        if (!m_filling) edit([&](Order &order) { order.paymentStatus = text; });
    });
    connect(m_paymentMethod, &ui::pickerMac::selectionChanged, this, [this](const QString &text) {
        if (!m_filling) edit([&](Order &order) { order.paymentMethod = text; });
    });
    return section;
}

QWidget *OrderDetailSummaryView::buildClient(Navigator &navigator)
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("clientSection"));
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(sectionTitle(QStringLiteral("顾客")));
    auto *clientRow = new QHBoxLayout;
    m_clients = navigator.clientPicker(QString(), nullptr);
    m_clients->setObjectName(QStringLiteral("orderClient"));
    clientRow->addWidget(m_clients, 1);
    m_clientPage = iconButton(QStringLiteral("arrow.up.and.person.rectangle.portrait"),
        QStringLiteral("clientPage"), QStringLiteral("顾客页"));
    clientRow->addWidget(m_clientPage, 0, Qt::AlignTop);
    column->addLayout(clientRow);

    m_addressStack = new QStackedWidget;
    m_addressStack->setObjectName(QStringLiteral("addressArea"));
    auto *addressRow = new QWidget;
    auto *addressLayout = new QHBoxLayout(addressRow);
    addressLayout->setContentsMargins(0, 0, 0, 0);
    m_addressChip = new ui::FakeButton(QStringLiteral("地址"), QString());
    m_addressChip->setObjectName(QStringLiteral("addressChip"));
    // A whole address line is longer than the section at the smallest window: it may end in "…",
    // with the whole line in its tooltip and behind the copy icon.
    m_addressChip->setValueMayShorten(true);
    // At its own height (over 30) however short the page.
    m_addressChip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    addressLayout->addWidget(m_addressChip, 1);
    m_chooseAgain = iconButton(QStringLiteral("arrow.triangle.2.circlepath.doc.on.clipboard"),
        QStringLiteral("chooseAddressAgain"), QStringLiteral("重选地址"));
    m_copy
        = iconButton(QStringLiteral("doc.on.doc"), QStringLiteral("copyAddress"), QStringLiteral("复制地址"));
    addressLayout->addWidget(m_chooseAgain);
    addressLayout->addWidget(m_copy);
    m_addressStack->addWidget(addressRow);
    auto *pickerPage = new QWidget;
    m_pickerSlot = new QVBoxLayout(pickerPage);
    m_pickerSlot->setContentsMargins(0, 0, 0, 0);
    m_addressStack->addWidget(pickerPage);
    column->addWidget(m_addressStack);

    connect(m_clients, &ClientChoice::selectedClientIdChanged, this, &OrderDetailSummaryView::chooseClient);
    connect(m_clientPage, &ui::Tappable::clicked, this, &OrderDetailSummaryView::clientPageRequested);
    connect(m_chooseAgain, &ui::Tappable::clicked, this, &OrderDetailSummaryView::chooseAddressAgain);
    connect(m_copy, &ui::Tappable::clicked, this, &OrderDetailSummaryView::copyAddress);
    return section;
}

void OrderDetailSummaryView::setOrder(const Order &order)
{
    const bool another = order.id != m_order.id;
    const bool otherClient = another || order.bindContact != m_order.bindContact;
    m_order = order;
    if (otherClient) {
        loadClient();
        // An order with a client but no address offers the client's addresses when it comes on screen.
        m_pickerOpen = order.shippingAddress.id.isEmpty() && !order.bindContact.isEmpty();
    }
    refresh();
}

void OrderDetailSummaryView::loadClient()
{
    const Client loaded
        = m_order.bindContact.isEmpty() ? Client {} : m_data.clients()->getClient(m_order.bindContact);
    if (loaded == m_client) return;
    m_client = loaded;
    Q_EMIT clientChanged(m_client);
}

void OrderDetailSummaryView::setPaymentState(std::optional<QRPaymentState> state)
{
    // A list of payments that tells nothing keeps the state shown.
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

void OrderDetailSummaryView::chooseClient(const QString &clientId)
{
    if (m_filling || clientId == m_order.bindContact) return;
    edit([&](Order &order) {
        order.bindContact = clientId;
        order.shippingAddress = ClientAddress {};
    });
    loadClient();
    // The user picks the address; none is chosen for them.
    m_pickerOpen = !clientId.isEmpty();
    refresh();
}

void OrderDetailSummaryView::chooseAddress(const ClientAddress &address)
{
    edit([&](Order &order) { order.shippingAddress = address; });
    m_pickerOpen = false;
    refresh();
}

void OrderDetailSummaryView::chooseAddressAgain()
{
    edit([](Order &order) { order.shippingAddress = ClientAddress {}; });
    m_pickerOpen = true;
    refresh();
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

void OrderDetailSummaryView::refreshOptions()
{
    // The team's own words only: a value outside them still shows, but is not offered.
    const TeamPreference &preference = m_session.team()->team().preference;
    if (m_paymentStatus->options() != preference.paymentStatus)
        m_paymentStatus->setOptions(preference.paymentStatus);
    if (m_paymentMethod->options() != preference.paymentMethod)
        m_paymentMethod->setOptions(preference.paymentMethod);
}

void OrderDetailSummaryView::refresh()
{
    m_filling = true;
    m_statusWord->setText(orderStatusWord(m_order.status));
    if (!m_number->hasFocus() && m_number->text() != m_order.orderNumber)
        m_number->setText(m_order.orderNumber);
    m_numberText->setText(m_order.orderNumber);
    const QDate date = QDateTime::fromSecsSinceEpoch(m_order.orderDate).date();
    if (m_date->date() != date) m_date->setDate(date);
    m_dateText->setText(shortDateString(m_order.orderDate));
    if (!m_createMode) {
        m_number->setVisible(m_editOrderMeta);
        m_numberText->setVisible(!m_editOrderMeta);
    }
    m_date->setVisible(m_editOrderMeta);
    m_dateText->setVisible(!m_editOrderMeta);
    m_elapsed->setVisible(showsElapsedDays(m_order.status));
    m_elapsed->setText(
        QStringLiteral("已用时：") + daysSinceString(m_order.orderDate) + QStringLiteral("天"));

    m_paymentStatus->setSelection(m_order.paymentStatus);
    m_statusTint->setColor(tintOf(paymentStatusTint(m_order.paymentStatus)));
    m_paymentMethod->setSelection(m_order.paymentMethod);
    m_methodTint->setColor(tintOf(paymentMethodTint(m_order.paymentMethod)));
    if (m_qrTint) m_qrTint->setColor(tintOf(qrTintName(m_paymentState)));
    m_rate->setValue(m_order.rate);

    if (m_clients->selectedClientId() != m_order.bindContact)
        m_clients->setSelectedClientId(m_order.bindContact);
    m_clientPage->setVisible(!m_createMode && !m_client.id.isEmpty());
    refreshAddress();
    m_filling = false;
}

void OrderDetailSummaryView::refreshAddress()
{
    if (m_pickerOpen) {
        // Made anew only for other addresses: an edit elsewhere keeps the strip where it was scrolled.
        const bool same = m_addressStack->currentIndex() == 1 && m_pickerSlot->count() > 0
            && m_pickerClient == m_order.bindContact && m_pickerAddresses == m_client.address;
        if (same) return;
        clearPickerSlot();
        m_pickerClient = m_order.bindContact;
        m_pickerAddresses = m_client.address;
        if (!m_client.address.isEmpty()) {
            m_picker = new ui::ClientAddressPicker(m_client.address, m_order.shippingAddress, true);
            m_picker->setObjectName(QStringLiteral("addressPicker"));
            connect(m_picker, &ui::ClientAddressPicker::confirmAddressChanged, this,
                &OrderDetailSummaryView::chooseAddress);
            m_pickerSlot->addWidget(m_picker);
        } else if (!m_order.bindContact.isEmpty()) {
            auto *none = new QLabel(QStringLiteral("无可用收货地址"));
            none->setObjectName(QStringLiteral("noAddress"));
            none->setContentsMargins(8, 8, 8, 8);
            m_pickerSlot->addWidget(none);
        }
        m_addressStack->setCurrentIndex(1);
        return;
    }
    clearPickerSlot();
    const bool hasAddress = !m_order.shippingAddress.id.isEmpty();
    m_addressChip->setValue(
        hasAddress ? shippingAddressLine(m_order.shippingAddress) : QStringLiteral("无可用收货地址"));
    m_chooseAgain->setVisible(hasAddress);
    m_copy->setVisible(hasAddress);
    m_addressStack->setCurrentIndex(0);
}

void OrderDetailSummaryView::clearPickerSlot()
{
    m_picker = nullptr;
    while (QLayoutItem *item = m_pickerSlot->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Not from inside its own click.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

#include "moc_ordersummarypanel.cpp"
