/*
 * Edits a working copy of one client, m_client, with its list of addresses. Input from the form is
 * written into the copy and followed by changed(), which marks it for saving and emits it to the
 * page behind the sheet. refresh() goes the other way, from the copy to the widgets, and sets
 * m_refreshing so that the signals this causes are not taken for input. Most edits are saved when
 * finish() runs at the closing of the sheet; archiving and filling in a recognized address save at
 * once. m_addressPicker is the index of the address shown and must be valid whenever selected() is
 * used.
 */
#include "clients/clienteditor.h"

#include "clients/data/clientmodel.h"
#include "clients/data/clientrules.h"
#include "clients/data/clientsdata.h"
#include "model/ids.h"
#include "store/session.h"
#include "ui/buttons.h"
#include "ui/inputfields.h"
#include "ui/symbols.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

// Every address gets its own upper-case UUID. The flag is true for the address a client without
// any is given, and false for one the user adds, which therefore does not compete with an existing
// default.
ClientAddress newAddress(bool isDefault)
{
    ClientAddress address;
    address.id = newUuidText().toUpper();
    address.isdefault = isDefault;
    return address;
}

// Puts the caption above the box instead of beside it. The box is handed over to the returned
// column, which has no parent until it is added to a row.
QWidget *captionedSwitch(const QString &caption, QCheckBox *box)
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *label = new QLabel(caption);
    label->setFont(ui::textFont(ui::TextStyle::caption));
    label->setStyleSheet(QStringLiteral("color: gray"));
    layout->addWidget(label);
    layout->addWidget(box);
    column->setFixedWidth(60);
    return column;
}

// A QLabel has no click signal for ordinary text, so each label made here is paired with a
// ClickFilter.
QLabel *tappableLabel(const QString &text, const QString &symbol)
{
    auto *label = new QLabel(QStringLiteral("<img src=\"%1\" width=14 height=14> %2")
                                 .arg(ui::symbolResourcePath(symbol), text.toHtmlEscaped()));
    label->setFont(ui::textFont(ui::TextStyle::subheadline));
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

// Emits a callback on a click on a label.
class ClickFilter : public QObject {
public:
    // The filter is a child of its target. It can be created without keeping the pointer and goes
    // away together with the label.
    ClickFilter(QWidget *target, std::function<void()> onClick)
        : QObject(target)
        , m_onClick(std::move(onClick))
    {
        target->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) m_onClick();
        // False lets the label handle the event as usual.
        return false;
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

// Works on a copy of the client, so the caller's record changes only through clientEdited. build()
// must come first because refresh() writes into the widgets.
ClientInfoEditingView::ClientInfoEditingView(
    Session &session, ClientsData &data, const Client &client, int addressPicker, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_clients(data.model())
    , m_client(client)
    , m_addressPicker(addressPicker)
{
    setObjectName(QStringLiteral("ClientInfoEditingView"));
    build();
    // A client without an address gets one default address; that counts as a change.
    if (m_client.address.isEmpty()) {
        m_client.address = {newAddress(true)};
        m_addressPicker = 0;
        // Sets the mark that makes finish() save, even if the user then edits nothing. The signal
        // has no receiver yet, since nobody can connect before the constructor returns.
        changed();
    }
    // An index outside the list falls back to the first address: 5 with two addresses becomes 0.
    if (m_addressPicker < 0 || m_addressPicker >= m_client.address.size()) m_addressPicker = 0;
    refresh();
}

// Creates the form once and connects it. The handlers of fields, switches and tabs check
// m_refreshing first; without that, each refresh() would count as an edit and mark the client for
// saving.
void ClientInfoEditingView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(5, 0, 5, 0);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    header->addWidget(new ui::Title3boldTextView(QStringLiteral("顾客")));
    header->addStretch();
    auto *deleteLabel = new QLabel(QStringLiteral("删除客户"));
    deleteLabel->setObjectName(QStringLiteral("deleteClientLabel"));
    deleteLabel->setStyleSheet(QStringLiteral("color: rgba(255, 59, 48, 0.3)"));
    deleteLabel->setCursor(Qt::PointingHandCursor);
    new ClickFilter(deleteLabel, [this] { openActions(); });
    header->addWidget(deleteLabel);
    auto *close = new ui::CircleButton(QStringLiteral("xmark"));
    close->setFixedSize(30, 30);
    // The form does not close itself. Its owner closes the sheet on this signal, and finish()
    // follows from there.
    connect(close, &ui::Tappable::clicked, this, &ClientInfoEditingView::closeRequested);
    header->addWidget(close);
    column->addLayout(header);

    // Connects a text field to one member of the copy. The apply function is captured by value
    // because it has to outlive build(). It runs before changed(), which emits the copy and would
    // otherwise send the old value.
    auto bindText = [this](ui::textFieldView1 *field, std::function<void(const QString &)> apply) {
        connect(field, &ui::textFieldView1::textChanged, this, [this, apply](const QString &text) {
            if (m_refreshing) return;
            apply(text);
            changed();
        });
    };

    m_name = new ui::textFieldView1(QStringLiteral("客户名称"), QString());
    m_clientId = new ui::textFieldView1(QStringLiteral("Client Id"), QString());
    m_clientId->setObjectName(QStringLiteral("clientIdField"));
    m_active = new QCheckBox;
    auto *row1 = new QHBoxLayout;
    row1->addWidget(m_name);
    row1->addWidget(m_clientId);
    row1->addWidget(captionedSwitch(QStringLiteral("活跃"), m_active));
    column->addLayout(row1);
    bindText(m_name, [this](const QString &t) { m_client.name = t; });
    // Kept apart from bindText because the text must first be read as a number, and text that is
    // not one must not count as a change.
    connect(m_clientId, &ui::textFieldView1::textChanged, this, [this](const QString &t) {
        if (!m_refreshing) setClientIdText(t);
    });
    connect(m_active, &QCheckBox::toggled, this, [this](bool on) {
        if (m_refreshing) return;
        m_client.active = on;
        changed();
    });

    m_email = new ui::textFieldView1(QStringLiteral("邮箱"), QString());
    m_sqlId = new ui::textFieldView1(QStringLiteral("其他 Id"), QString());
    m_notify = new QCheckBox;
    auto *row2 = new QHBoxLayout;
    row2->addWidget(m_email);
    row2->addWidget(m_sqlId);
    row2->addWidget(captionedSwitch(QStringLiteral("接收通知"), m_notify));
    column->addLayout(row2);
    bindText(m_email, [this](const QString &t) { m_client.email = t; });
    bindText(m_sqlId, [this](const QString &t) { m_client.sqlId = t; });
    connect(m_notify, &QCheckBox::toggled, this, [this](bool on) {
        if (m_refreshing) return;
        m_client.receiveNotification = on;
        changed();
    });

    auto *note = new QLabel(QStringLiteral(
        "Client "
        "Id为客户号，创建时自动递增生成，勿随意更改避免重复。其他id可设此客户在您其他数据库中关联的Id"));
    note->setWordWrap(true);
    note->setFont(ui::textFont(ui::TextStyle::caption));
    note->setStyleSheet(QStringLiteral("color: gray"));
    column->addWidget(note);
    column->addSpacing(10);

    auto *addressHeader = new QHBoxLayout;
    addressHeader->addWidget(new ui::Title3boldTextView(QStringLiteral("地址")));
    auto *recognize = tappableLabel(QStringLiteral("智能填充"), QStringLiteral("lasso.and.sparkles"));
    recognize->setObjectName(QStringLiteral("recognizeAddress"));
    new ClickFilter(recognize, [this] { recognizeAddress(); });
    auto *create = tappableLabel(QStringLiteral("新建"), QStringLiteral("sparkles.square.filled.on.square"));
    create->setObjectName(QStringLiteral("newAddress"));
    new ClickFilter(create, [this] { addAddress(); });
    addressHeader->addWidget(recognize);
    addressHeader->addWidget(create);
    addressHeader->addStretch();
    column->addLayout(addressHeader);

    m_segments = new QTabBar;
    m_segments->setObjectName(QStringLiteral("addressSegments"));
    m_segments->setDrawBase(false);
    m_segments->setExpanding(false);
    // Adding, removing and selecting tabs in refresh() emits this too, and a bar without tabs
    // reports -1; neither is a choice by the user.
    connect(m_segments, &QTabBar::currentChanged, this, [this](int index) {
        if (!m_refreshing && index >= 0) selectAddress(index);
    });
    column->addWidget(m_segments);

    m_recipient = new ui::textFieldView1(QStringLiteral("姓名"), QString());
    m_phone = new ui::textFieldView1(QStringLiteral("电话"), QString());
    m_province = new ui::textFieldView1(QStringLiteral("省份"), QString());
    auto *a1 = new QHBoxLayout;
    a1->addWidget(m_recipient);
    a1->addWidget(m_phone);
    a1->addWidget(m_province);
    column->addLayout(a1);
    m_city = new ui::textFieldView1(QStringLiteral("城市"), QString());
    m_city->setFixedWidth(125);
    m_street = new ui::textFieldView1(QStringLiteral("地址"), QString());
    auto *a2 = new QHBoxLayout;
    a2->addWidget(m_city);
    a2->addWidget(m_street);
    column->addLayout(a2);
    m_photoId = new ui::textFieldView1(QStringLiteral("身份证"), QString());
    m_isDefault = new QCheckBox(QStringLiteral("默认地址"));
    m_isDefault->setObjectName(QStringLiteral("defaultAddressSwitch"));
    m_isDefault->setFixedWidth(150);
    auto *a3 = new QHBoxLayout;
    a3->addWidget(m_photoId);
    a3->addWidget(m_isDefault);
    column->addLayout(a3);
    // The address is looked up at each edit and not bound here, so the same fields serve whichever
    // address is picked at that moment.
    bindText(m_recipient, [this](const QString &t) { selected().name = t; });
    bindText(m_phone, [this](const QString &t) { selected().phone = t; });
    bindText(m_province, [this](const QString &t) { selected().province = t; });
    bindText(m_city, [this](const QString &t) { selected().city = t; });
    bindText(m_street, [this](const QString &t) { selected().address = t; });
    bindText(m_photoId, [this](const QString &t) { selected().photoIdNum = t; });
    connect(m_isDefault, &QCheckBox::toggled, this, [this](bool on) {
        if (m_refreshing) return;
        selected().isdefault = on;
        changed();
        // The flag also decides whether the switch is shown. Clearing the only default makes the
        // switch appear on the other addresses as well, so another one can be chosen.
        refresh();
    });

    auto *remove = new ui::Button2(QStringLiteral("移除此地址"), ui::ColorRef::named(QStringLiteral("bg2")));
    remove->setObjectName(QStringLiteral("removeAddress"));
    remove->setFixedHeight(40);
    connect(remove, &ui::Tappable::clicked, this, &ClientInfoEditingView::removeSelectedAddress);
    column->addWidget(remove);
    column->addStretch();
}

// Needs a list that is not empty and an index within it. The reference points into the list, so do
// not keep it across an append or a removal. Non-const access detaches the list first, and copies
// of the client handed out earlier keep their values.
ClientAddress &ClientInfoEditingView::selected()
{
    return m_client.address[m_addressPicker];
}

// The switch is offered on the default address, or on any address while there is no default. With
// address 0 as the default it is hidden on address 1, so a second default cannot be ticked; the
// user first clears address 0, then ticks address 1.
bool ClientInfoEditingView::defaultSwitchVisible() const
{
    if (m_client.address.isEmpty()) return false;
    const bool anyDefault = std::any_of(m_client.address.cbegin(), m_client.address.cend(),
        [](const ClientAddress &a) { return a.isdefault; });
    return m_client.address.at(m_addressPicker).isdefault || !anyDefault;
}

// Makes the form match the copy and emits no edit. It is called after each change that affects
// more than the widget the user touched.
void ClientInfoEditingView::refresh()
{
    m_refreshing = true;
    // The list may have become shorter since the last call, for instance through setClient(); the
    // index has to be right before at() uses it below.
    if (m_addressPicker >= m_client.address.size()) m_addressPicker = 0;
    m_name->setText(m_client.name);
    // Text that already reads as the stored number is left alone, which spares the cursor while
    // typing. Anything else, unreadable text included, is replaced by the stored number.
    if (clientrules::numberFromText(m_clientId->text()) != m_client.clientId)
        m_clientId->setText(QString::number(m_client.clientId));
    m_email->setText(m_client.email);
    m_sqlId->setText(m_client.sqlId);
    m_active->setChecked(m_client.active);
    m_notify->setChecked(m_client.receiveNotification);
    // Tabs are reused and only the difference is removed or added at the end: going from three
    // addresses to two drops the last tab. The captions count from 0, like the index. The current
    // tab is set after that, once the wanted index exists.
    while (m_segments->count() > m_client.address.size())
        m_segments->removeTab(m_segments->count() - 1);
    while (m_segments->count() < m_client.address.size())
        m_segments->addTab(QString());
    for (int i = 0; i < m_segments->count(); ++i)
        m_segments->setTabText(i, QStringLiteral("地址%1").arg(i));
    m_segments->setCurrentIndex(m_addressPicker);
    if (!m_client.address.isEmpty()) {
        const ClientAddress &address = m_client.address.at(m_addressPicker);
        m_recipient->setText(address.name);
        m_phone->setText(address.phone);
        m_province->setText(address.province);
        m_city->setText(address.city);
        m_street->setText(address.address);
        m_photoId->setText(address.photoIdNum);
        m_isDefault->setChecked(address.isdefault);
    }
    // Stands outside the test above so that a client without addresses hides the switch.
    m_isDefault->setVisible(defaultSwitchVisible());
    m_refreshing = false;
}

// Call it after the copy has been altered, since the signal carries the copy as it is at that
// moment. The mark stays set, so finish() saves once more even after archive() has already done
// so.
void ClientInfoEditingView::changed()
{
    m_update = true;
    Q_EMIT clientEdited(m_client);
}

// Takes over a record that arrived from outside while the form is open. It does not call
// changed(), so the arrival is neither marked for saving nor sent back to the page it came from.
// An empty address list is filled here too, because the address fields rely on selected().
void ClientInfoEditingView::setClient(const Client &client)
{
    m_client = client;
    if (m_client.address.isEmpty()) m_client.address = {newAddress(true)};
    refresh();
}

// Picking another address only changes what is displayed, so nothing is marked for saving.
void ClientInfoEditingView::selectAddress(int index)
{
    if (index < 0 || index >= m_client.address.size()) return;
    m_addressPicker = index;
    refresh();
}

// The address already picked stays picked; the new one appears as the last tab, for the user to
// select.
void ClientInfoEditingView::addAddress()
{
    m_client.address.append(newAddress(false));
    changed();
    refresh();
}

// Refuses to remove the last address, which keeps the list from becoming empty and selected()
// valid.
void ClientInfoEditingView::removeSelectedAddress()
{
    if (m_client.address.size() < 2) {
        m_session.presentToast(
            ToastState::faild, QStringLiteral("不可以"), QStringLiteral("最后一个地址无法删除"));
        return;
    }
    // The index is remembered and the picker reset before the removal. Removing address 2 of three
    // leaves indexes 0 and 1, and a picker still at 2 would point past the end.
    const int index = m_addressPicker;
    m_addressPicker = 0;
    m_client.address.removeAt(index);
    changed();
    refresh();
}

// A readable number different from the current one is taken over and counts as a change: 120 typed
// over 100 does, while another spelling of 100 does not.
void ClientInfoEditingView::setClientIdText(const QString &text)
{
    const std::optional<qint64> number = clientrules::numberFromText(text);
    // Text without a readable number changes nothing; the field shows it is not taken.
    m_clientId->lineEdit()->setStyleSheet(number ? QString() : QStringLiteral("color: red"));
    if (!number || *number == m_client.clientId) return;
    m_client.clientId = *number;
    changed();
}

// Has the clipboard text parsed, together with the address now picked, and shows the result for
// confirmation. The client is not altered until the user presses the fill button.
QCoro::Task<void> ClientInfoEditingView::recognizeAddress()
{
    QPointer<ClientInfoEditingView> self(this);
    m_session.presentToast(ToastState::loading, QStringLiteral("识别地址中"), QStringLiteral("请稍等"));
    const QString text = QApplication::clipboard()->text();
    const ClientAddress parsed = co_await m_clients.parseClientAddress(text, selected());
    // The sheet may have been closed and the form destroyed while the parser was working.
    if (!self) co_return;
    // Kept in a member because open() returns at once; the fill button is pressed after this
    // coroutine has ended.
    m_tempAddress = parsed;
    m_session.setShowToast({});
    const QString message = QStringLiteral("剪贴板识别地址-->>： 姓名:") + parsed.name
        + QStringLiteral(",电话：") + parsed.phone + QStringLiteral(",省份:") + parsed.province
        + QStringLiteral(",城市:") + parsed.city + QStringLiteral(",地址:") + parsed.address;
    auto *box = new QMessageBox(
        QMessageBox::NoIcon, QStringLiteral("识别地址"), message, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("recognitionDialog"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *fill = box->addButton(QStringLiteral("填充到当前地址"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    connect(fill, &QPushButton::clicked, this, &ClientInfoEditingView::fillRecognizedAddress);
    m_recognition = box;
    box->open();
}

QMessageBox *ClientInfoEditingView::recognitionDialog() const
{
    return m_recognition;
}

// Replaces the whole address, not single fields, with the parsed one. The target is the address
// picked when the button is pressed. The client is then saved at once, without waiting for the
// sheet to close.
void ClientInfoEditingView::fillRecognizedAddress()
{
    if (m_client.address.isEmpty()) return;
    selected() = m_tempAddress;
    changed();
    refresh();
    (void)m_clients.saveClient(m_client);
}

// Clears only the active flag and saves at once; the record and its addresses remain. refresh()
// unticks the switch, and m_refreshing keeps that from being counted as a second change.
void ClientInfoEditingView::archive()
{
    m_client.active = false;
    changed();
    refresh();
    (void)m_clients.saveClient(m_client);
}

// Asks for the deletion and closes the sheet whatever the outcome.
QCoro::Task<void> ClientInfoEditingView::deleteClient()
{
    QPointer<ClientInfoEditingView> self(this);
    const bool deleted = co_await m_clients.deleteClient(m_client.id);
    if (!self) co_return;
    // Must be set before the signal, because closing the sheet leads to finish(), which would
    // otherwise save pending edits of a client just deleted. If the deletion failed it stays false
    // and those edits are still saved.
    m_deleted = deleted;
    Q_EMIT closeRequested();
}

// Runs once the sheet has closed, by whichever way. An untouched client is not saved, and for a
// deleted one nothing is done at all.
void ClientInfoEditingView::finish()
{
    if (m_update && !m_deleted) (void)m_clients.saveClient(m_client);
    if (m_deleted) return;
    const bool anyDefault = std::any_of(m_client.address.cbegin(), m_client.address.cend(),
        [](const ClientAddress &a) { return a.isdefault; });
    if (!m_client.address.isEmpty() && !anyDefault) {
        m_client.address[0].isdefault = true;
        Q_EMIT clientEdited(m_client);
    }
}

// Offers deleting and archiving side by side and returns as soon as the dialog is open; the choice
// arrives later through the buttons. Cancel has no handler, so it merely closes the dialog.
void ClientInfoEditingView::openActions()
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("客户操作"),
        QStringLiteral("如删除客户，请确认已取消关联其一切订单，并将客户储值余额结清。如将客户设置为“不活跃”"
                       "，此客户将为存档，无法按客户号找到，但不影响其关联订单的查询与记账金额统计。"),
        QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("clientActionsDialog"));
    // The box is created on the heap and not deleted by hand; closing it frees it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *remove = box->addButton(QStringLiteral("删除客户"), QMessageBox::DestructiveRole);
    QPushButton *archiveButton = box->addButton(QStringLiteral("设置为”不活跃“"), QMessageBox::ActionRole);
    box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // The returned task is dropped, and the deletion continues without it after the dialog has
    // closed.
    connect(remove, &QPushButton::clicked, this, [this] { deleteClient(); });
    connect(archiveButton, &QPushButton::clicked, this, &ClientInfoEditingView::archive);
    box->open();
}

#include "moc_clienteditor.cpp"
