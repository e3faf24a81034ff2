/*
 * Shows one client as a header, a row of action chips and a tabbed area, and keeps them in step
 * with m_presentedClient. Records from the document listener or from setClientId() go through
 * applyClient(), which decides between the arriving note and the typed one, and refresh() then
 * copies the record into the widgets. The listener is started by showEvent() or setClientId() and
 * stopped by hideEvent(). saveNote() compares the editor's text with m_storedNote, the last text
 * known to be stored. The deposit operation waits on two replies and can outlive the page, so it
 * checks for that after each wait.
 */
#include "clients/clientdetailview.h"

#include "clients/clienteditor.h"
#include "clients/clientsheet.h"
#include "clients/data/clientmodel.h"
#include "clients/data/clientrules.h"
#include "clients/data/clientsdata.h"
#include "model/ids.h"
#include "model/moneyformat.h"
#include "store/localcache.h"
#include "store/navigator.h"
#include "store/navigatorcontrols.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "store/usermodel.h"
#include "ui/buttons.h"
#include "ui/inputfields.h"
#include "ui/symbols.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

// Paired with kTabLabels by index, so both lists need the same length and order: index 3 is "note"
// here and "备注" there. The values are also what the records panel is asked for and what the cache
// stores.
const QStringList kTabValues {QStringLiteral("order"), QStringLiteral("shipping"), QStringLiteral("receipt"),
    QStringLiteral("note"), QStringLiteral("stats")};
const QStringList kTabLabels {QStringLiteral("订单"), QStringLiteral("运单"), QStringLiteral("单据"),
    QStringLiteral("备注"), QStringLiteral("统计")};

// The header's face: "bg3" for an active client, red at 30 % for an archived one.
class HeaderFace : public QWidget {
public:
    using QWidget::QWidget;
    // Set by refresh(), which calls update() afterwards; the assignment alone repaints nothing.
    bool active = true;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // An alpha of 77 out of 255 is about 0.30, so whatever lies under the header shows through
        // the red.
        painter.fillRect(rect(), active ? ui::namedColor(u"bg3") : QColor(255, 59, 48, 77));
    }
};

// The line is created without a parent; the layout it is added to gives it one. A vertical line is
// capped at 80 so that it stays shorter than the 190 high header.
QFrame *divider(Qt::Orientation orientation)
{
    auto *line = new QFrame;
    line->setFrameShape(orientation == Qt::Vertical ? QFrame::VLine : QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: rgba(0,0,0,40)"));
    if (orientation == Qt::Vertical) line->setMaximumHeight(80);
    return line;
}

// Builds rich text for a QLabel: an inline picture followed by the text. The text is escaped
// because the label would otherwise read a name such as "A<B" as markup. The one size fills both
// places of %3, which makes the picture square.
QString withSymbol(const QString &symbol, const QString &text, int size)
{
    return QStringLiteral("<img src=\"%1\" width=%3 height=%3> %2")
        .arg(ui::symbolResourcePath(symbol), text.toHtmlEscaped())
        .arg(size);
}

} // namespace

// Only fills a record in memory. The time serves twice: with now = 1700000000 the order number is
// the text "1700000000" and the order date the same number, while the id is a fresh UUID that does
// not depend on the time.
Order newOrderForClient(const Client &client, const QString &rate, qint64 now)
{
    Order order;
    order.id = newUuidText();
    order.orderNumber = QString::number(now);
    // An order being made, as on the order list's road; saving makes it "active".
    order.status = QStringLiteral("new");
    order.paymentStatus = QStringLiteral("未付款");
    order.orderDate = now;
    order.rate = rate;
    // The order is tied to the client by the record's id, not by the client number shown in the
    // header.
    order.bindContact = client.id;
    return order;
}

// m_storedNote starts as the note of the record passed in, so a page that is opened and left
// untouched has no changed note. build() has to come before refresh(), which writes into the
// widgets without checking them for null. The listener is only created here; it starts when the
// page is shown.
ClientDetailView::ClientDetailView(Session &session, ClientsData &data, Navigator &navigator,
    const QString &clientId, const Client &presentedClient, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_clients(data.model())
    , m_navigator(navigator)
    , m_clientId(clientId)
    , m_presentedClient(presentedClient)
    , m_storedNote(presentedClient.note)
    , m_listener(new ClientDocumentListener(&data.model(), this))
{
    setObjectName(QStringLiteral("ClientDetailView"));
    build();
    connect(m_listener, &ClientDocumentListener::clientArrived, this, &ClientDetailView::applyClient);
    connect(m_listener, &ClientDocumentListener::failed, this,
        [this](const QString &message) { m_session.presentToast(ToastState::faild, message, QString()); });
    refresh();
}

// The note is saved when the page hides; the store may be gone by the time the page is destroyed.
ClientDetailView::~ClientDetailView() = default;

// Creates the widgets once and connects them, without reading the client; refresh() fills them in.
// Widgets are made without a parent and get theirs when their layout is attached or when the stack
// takes them.
void ClientDetailView::build()
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *face = new HeaderFace;
    // Kept as a plain QWidget pointer because HeaderFace is known only inside this source;
    // refresh() casts it back.
    m_header = face;
    face->setObjectName(QStringLiteral("clientHeader"));
    face->setFixedHeight(190);
    auto *header = new QVBoxLayout(face);
    header->setContentsMargins(16, 10, 16, 4);

    auto *row1 = new QHBoxLayout;
    auto *identity = new QVBoxLayout;
    m_number = new QLabel;
    m_number->setObjectName(QStringLiteral("clientNumber"));
    m_number->setFont(ui::textFont(ui::TextStyle::title, true));
    m_name = new QLabel;
    m_name->setObjectName(QStringLiteral("clientName"));
    m_name->setFont(ui::textFont(ui::TextStyle::title, true));
    identity->addWidget(m_number);
    identity->addWidget(m_name);
    row1->addLayout(identity);
    row1->addStretch();
    row1->addWidget(divider(Qt::Vertical));
    auto *addressBlock = new QVBoxLayout;
    m_address = new QLabel;
    m_address->setObjectName(QStringLiteral("clientAddress"));
    m_address->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_address->setFont(ui::textFont(ui::TextStyle::caption));
    m_address->setStyleSheet(QStringLiteral("color: %1").arg(ui::namedColor(u"bg2title").name()));
    m_address->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
    m_sqlId = new QLabel;
    m_sqlId->setFont(ui::textFont(ui::TextStyle::footnote, true));
    m_sqlId->setAlignment(Qt::AlignRight);
    // Copies the address label's colour, so it must follow the line that sets that style sheet.
    m_sqlId->setStyleSheet(m_address->styleSheet());
    addressBlock->addWidget(m_address);
    addressBlock->addWidget(m_sqlId);
    row1->addLayout(addressBlock);
    row1->addWidget(divider(Qt::Vertical));
    auto *figures = new QVBoxLayout;
    figures->setSpacing(4);
    m_totalSale = new ui::FakeButton(QStringLiteral("总购"), QStringLiteral("0"));
    m_cash = new ui::FakeButton(QStringLiteral("余额"), QStringLiteral("0"));
    m_credit = new ui::FakeButton(QStringLiteral("赠金"), QStringLiteral("0"));
    for (ui::FakeButton *tile : {m_totalSale, m_cash, m_credit}) {
        tile->setFixedSize(100, 25);
        // 25 high holds one line of text, not the chip's usual room above and below it.
        if (QLayout *row = tile->content()->layout()) row->setContentsMargins(0, 0, 0, 0);
        figures->addWidget(tile);
    }
    // Read down as a column: a long figure does not leave its neighbours in larger type.
    ui::FigureLabel::shrinkTogether(
        {m_totalSale->valueLabel(), m_cash->valueLabel(), m_credit->valueLabel()});
    row1->addLayout(figures);
    header->addLayout(row1);
    header->addWidget(divider(Qt::Horizontal));
    header->addSpacing(5);

    auto *row2 = new QHBoxLayout;
    m_emailSymbol = new ui::SymbolView(QStringLiteral("person.crop.square.filled.and.at.rectangle"), 25);
    m_idSymbol = new ui::SymbolView(QStringLiteral("person.text.rectangle"), 25);
    m_bellSymbol = new ui::SymbolView(QStringLiteral("bell.fill"), 25);
    row2->addWidget(m_emailSymbol);
    row2->addWidget(m_idSymbol);
    row2->addWidget(m_bellSymbol);
    row2->addStretch();
    const QStringList chips {QStringLiteral("创建订单"), QStringLiteral("储值卡"), QStringLiteral("复制地址"),
        QStringLiteral("邀填地址"), QStringLiteral("编辑")};
    // The title is three things at once: the caption, the tail of the object name and the key the
    // click handler compares. The last branch has no test of its own, so a title added to the list
    // without a branch opens the editor. recordDeposit() looks up "chip-储值卡" by name, so renaming
    // that chip affects it too.
    for (const QString &title : chips) {
        auto *chip = new ui::Button1(title, ui::ColorRef::named(QStringLiteral("orange")), QFont::Normal);
        chip->setObjectName(QStringLiteral("chip-") + title);
        chip->setFixedHeight(30);
        if (title == chips.first()) chip->setMinimumWidth(150);
        row2->addWidget(chip);
        connect(chip, &ui::Tappable::clicked, this, [this, title] {
            if (title == QStringLiteral("创建订单"))
                createOrder();
            else if (title == QStringLiteral("储值卡"))
                openDepositSheet();
            else if (title == QStringLiteral("复制地址"))
                copyDefaultAddress();
            else if (title == QStringLiteral("邀填地址"))
                copyAddressFormLink();
            else
                openEditor();
        });
    }
    header->addLayout(row2);
    page->addWidget(face);

    m_tabs = new QTabBar;
    m_tabs->setObjectName(QStringLiteral("clientTabs"));
    m_tabs->setExpanding(false);
    m_tabs->setDrawBase(false);
    for (const QString &label : kTabLabels)
        m_tabs->addTab(label);
    // Connected after the tabs are added. Adding the first tab makes it current and emits
    // currentChanged, which would run setFilterType() while m_content and m_related are still null
    // and would overwrite the cached tab.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0) setFilterType(kTabValues.at(index));
    });
    auto *tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(16, 8, 16, 8);
    tabRow->addStretch();
    tabRow->addWidget(m_tabs);
    tabRow->addStretch();
    page->addLayout(tabRow);

    m_content = new QStackedWidget;
    // Created without a parent; m_content takes ownership when the panel is added to it below.
    m_related = m_navigator.clientRecords(nullptr);
    m_note = new QPlainTextEdit;
    m_note->setObjectName(QStringLiteral("noteEditor"));
    m_note->setMinimumHeight(300);
    m_note->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; border-radius: 10px; padding: 10px; }")
            .arg(ui::namedColor(u"bg").name()));
    // Mouse events of a scrolling text editor go to its viewport, so a filter on m_note itself
    // would not see the clicks.
    m_note->viewport()->installEventFilter(this);
    // Keeps the record's note equal to the text at each keystroke, so whoever copies
    // m_presentedClient, the editor sheet for one, gets the typed note. Text set by the program
    // would fire this as well, hence the signal blockers around setPlainText().
    connect(m_note, &QPlainTextEdit::textChanged, this,
        [this] { m_presentedClient.note = m_note->toPlainText(); });
    auto *notePage = new QWidget;
    auto *noteLayout = new QVBoxLayout(notePage);
    noteLayout->setContentsMargins(16, 0, 16, 16);
    noteLayout->addWidget(m_note);
    // The order of the three pages is fixed: records 0, note 1, statistics 2. setFilterType()
    // selects them by these numbers.
    m_content->addWidget(m_related);
    m_content->addWidget(notePage);
    // The statistics tab is an empty area.
    auto *statsPage = new QWidget;
    statsPage->setObjectName(QStringLiteral("statsPage"));
    m_content->addWidget(statsPage);
    page->addWidget(m_content, 1);
}

// Saves on the release of a click in the note, then passes the event on, so the click still places
// the cursor.
bool ClientDetailView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_note->viewport() && event->type() == QEvent::MouseButtonRelease) saveNote();
    return QWidget::eventFilter(watched, event);
}

// Copies m_presentedClient into the widgets and can be repeated at will. It has to be called after
// the record is replaced, as nothing else updates the header.
void ClientDetailView::refresh()
{
    const Client &c = m_presentedClient;
    // The cast holds because build() stores a HeaderFace in m_header and nothing replaces it.
    static_cast<HeaderFace *>(m_header)->active = c.active;
    m_header->update();
    m_number->setText(withSymbol(QStringLiteral("grid"), QString::number(c.clientId), 22));
    m_name->setText(withSymbol(QStringLiteral("person"), c.name, 22)
        + QStringLiteral(" <i style=\"font-size:16px\">")
        + clientrules::levelOrUnrated(c.level).toHtmlEscaped() + QStringLiteral("</i>"));
    // Three cases: no address at all shows a notice, a default address is written out, and a list
    // for which defaultAddress() finds nothing leaves the label empty.
    if (c.address.isEmpty()) {
        m_address->setText(QStringLiteral("还未登记顾客地址"));
    } else if (const auto address = clientrules::defaultAddress(c)) {
        QString text = address->name + QLatin1Char('\n') + address->province + QLatin1Char(' ')
            + address->city + QLatin1Char('\n') + address->address + QLatin1Char('\n') + address->phone;
        // Counts the addresses besides the one shown: with three on the record the line says 2
        // more.
        if (c.address.size() > 1) text += QStringLiteral("\n另外还有%1个地址").arg(c.address.size() - 1);
        m_address->setText(text);
    } else {
        m_address->clear();
    }
    m_sqlId->setVisible(!c.sqlId.isEmpty());
    m_sqlId->setText(QStringLiteral("SQLid:") + c.sqlId);
    m_totalSale->setValue(
        moneyAmountText(c.totalSale, m_session.team()->team().preference.CurrencySymbol.percition));
    // A client without a deposit summary shows 0 for both figures.
    m_cash->setValue(QString::number(c.clientDepositSummary ? c.clientDepositSummary->cash : 0));
    m_credit->setValue(QString::number(c.clientDepositSummary ? c.clientDepositSummary->storeCredit : 0));
    m_emailSymbol->setSymbol(c.email.isEmpty()
            ? QStringLiteral("person.crop.square.filled.and.at.rectangle")
            : QStringLiteral("person.crop.square.filled.and.at.rectangle.fill"));
    // The symbol is filled only when a default address carries a photo ID number; a number on
    // another address does not count.
    const bool hasPhotoId = std::any_of(c.address.cbegin(), c.address.cend(),
        [](const ClientAddress &a) { return a.isdefault && !a.photoIdNum.isEmpty(); });
    m_idSymbol->setSymbol(
        hasPhotoId ? QStringLiteral("person.text.rectangle.fill") : QStringLiteral("person.text.rectangle"));
    m_bellSymbol->setSymbol(c.receiveNotification ? QStringLiteral("bell.fill") : QStringLiteral("bell"));
    // Typing in progress is kept; a stored note replaces the editor's text otherwise.
    if (!m_note->hasFocus() && m_note->toPlainText() != c.note) {
        // Without the blocker textChanged would write the text straight back into the record.
        // Equal text is skipped by the test above, which matters because setPlainText() also
        // discards the undo history and moves the cursor.
        const QSignalBlocker block(m_note);
        m_note->setPlainText(c.note);
    }
}

// Takes in a record without losing a note being typed. Say the stored note is "A", the focused
// editor holds "AB" and a record with "C" arrives: m_storedNote becomes "C", the record shown
// keeps "AB", and the next saveNote() sees a difference and writes "AB". Without focus, "C"
// replaces the editor's text.
void ClientDetailView::applyClient(const Client &client)
{
    const QString typed = m_note->toPlainText();
    // Has to be worked out before m_storedNote is overwritten, since typing means differing from
    // the previously stored note.
    const bool typing = m_note->hasFocus() && typed != m_storedNote;
    m_storedNote = client.note;
    m_presentedClient = client;
    if (typing) m_presentedClient.note = typed;
    // Hands an open editor the same record. setClient() does not emit clientEdited, so this cannot
    // loop back into the page.
    if (m_editor) m_editor->setClient(m_presentedClient);
    refresh();
    Q_EMIT presentedClientChanged();
}

bool ClientDetailView::isListening() const
{
    return m_listener->isListening();
}

// The demo user gets no listener, and neither does a page lacking a team id or a client id.
void ClientDetailView::startListener()
{
    if (m_session.user()->currentUser().id == QLatin1String("demo")) return;
    if (m_clients.team().id.isEmpty() || m_clientId.isEmpty()) return;
    m_listener->start(m_clientId);
}

// Can run many times in the page's life, once for each showing. The records panel is filled here
// and not in the constructor, so a page that is never shown asks for no records. The note and
// statistics tabs do not use that panel.
void ClientDetailView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startListener();
    if (m_filterType != QLatin1String("note") && m_filterType != QLatin1String("stats"))
        m_related->showRecords(m_clientId, m_filterType);
}

void ClientDetailView::hideEvent(QHideEvent *event)
{
    // Covers leaving the page with the note tab still open, a case setFilterType() does not see.
    saveNote();
    m_listener->stop();
    QWidget::hideEvent(event);
}

// The order of steps protects both notes. The old note is saved while m_clientId, the record and
// the editor still belong to the old client. Then m_storedNote and the editor's text are set to
// the new note before applyClient() runs; otherwise a focused editor would still hold the old
// client's text, which would pass for typing and be put into the new client's record.
void ClientDetailView::setClientId(const QString &clientId, const Client &shown)
{
    if (clientId == m_clientId) return;
    saveNote();
    m_clientId = clientId;
    m_storedNote = shown.note;
    {
        const QSignalBlocker block(m_note);
        m_note->setPlainText(shown.note);
    }
    applyClient(shown);
    if (m_session.team()->team().id.isEmpty() || clientId.isEmpty()) return;
    m_listener->start(clientId);
    // A hidden page leaves this to showEvent(), which asks with the new id.
    if (isVisible() && m_filterType != QLatin1String("note") && m_filterType != QLatin1String("stats"))
        m_related->showRecords(m_clientId, m_filterType);
}

// Serves both a click on a tab and a call from outside. For "receipt" it selects tab 2 and stack
// page 0 and asks the panel for that client's receipts. A value not in kTabValues is ignored and
// leaves the tab, the cache and the page as they were.
void ClientDetailView::setFilterType(const QString &type)
{
    if (!kTabValues.contains(type)) return;
    // Leaving the note tab counts as leaving the note, so the text is saved while m_filterType
    // still says "note".
    if (m_filterType == QLatin1String("note") && type != m_filterType) saveNote();
    m_filterType = type;
    m_session.cache().setValue(QStringLiteral("lastChoosedClientFilterType"), type);
    {
        // Moving the tab bar by code would emit currentChanged and enter this function a second
        // time.
        const QSignalBlocker block(m_tabs);
        m_tabs->setCurrentIndex(int(kTabValues.indexOf(type)));
    }
    if (type == QLatin1String("note")) {
        m_content->setCurrentIndex(1);
    } else if (type == QLatin1String("stats")) {
        m_content->setCurrentIndex(2);
    } else {
        m_content->setCurrentIndex(0);
        m_related->showRecords(m_clientId, type);
    }
}

// Does nothing unless the record shown belongs to m_clientId. After setClientId() with an empty
// record the id stays empty until the document arrives, and the blank editor must not be written
// over that client's stored note meanwhile.
void ClientDetailView::saveNote()
{
    if (m_presentedClient.id.isEmpty() || m_presentedClient.id != m_clientId) return;
    const QString note = m_note->toPlainText();
    m_presentedClient.note = note;
    // A click writes the note as it stands; leaving writes it only when it changed.
    if (note == m_storedNote && !m_note->underMouse()) return;
    // On failure m_storedNote keeps its old value, so the text still counts as changed and the
    // next save tries again.
    if (!m_clients.updateClientField(note, QStringLiteral("note"), m_presentedClient)) {
        m_session.presentToast(ToastState::faild, QStringLiteral("备注未保存"), QStringLiteral("请稍后重试"));
        return;
    }
    m_storedNote = note;
}

// A QCoro task starts at once and this one never waits, so the order page has been asked for by
// the time the call returns. The demo user gets a notice instead.
QCoro::Task<void> ClientDetailView::createOrder()
{
    if (m_session.user()->currentUser().id == QLatin1String("demo")) {
        m_session.presentToast(
            ToastState::alert, QStringLiteral("无法新增"), QStringLiteral("Demo演示模式无法创建记录"));
        co_return;
    }
    const Order order = newOrderForClient(m_presentedClient,
        m_session.cache().value(QStringLiteral("lastUsedRate")).toString(), m_session.now());
    m_navigator.openNewOrder(order, {}, this);
}

// Without a default address it returns silently and leaves the clipboard as it was.
void ClientDetailView::copyDefaultAddress()
{
    const auto address = clientrules::defaultAddress(m_presentedClient);
    if (!address) return;
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(clientrules::defaultAddressText(*address));
    m_session.presentToast(ToastState::ok, QStringLiteral("复制成功"), QStringLiteral("默认地址"));
}

// The link is built from the backend host and this client's record id, so it belongs to one
// client; the notice asks the user to share it with that client only.
void ClientDetailView::copyAddressFormLink()
{
    m_session.presentToast(
        ToastState::alert, QStringLiteral("已复制带参数链接"), QStringLiteral("请只分享给对应客户"));
    const QString host = m_clients.backendHost();
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(clientrules::addressFormLink(host, m_presentedClient.id));
}

// The two members hold the amounts and the fields mirror them. With no sheet open the field
// pointers are null and only the members change; openDepositSheet() starts its fields from them.
void ClientDetailView::setDepositAmounts(const Decimal &cash, const Decimal &credit)
{
    m_depositInput = cash;
    m_creditInput = credit;
    if (m_cashField) m_cashField->setValue(cash);
    if (m_creditField) m_creditField->setValue(credit);
}

// The chips are guarded pointers because the sheet may be closed while the operation is still
// waiting.
void ClientDetailView::setDepositBusy(bool busy)
{
    m_depositBusy = busy;
    for (const QPointer<ui::Button1> &chip : m_depositChips) {
        if (chip) chip->setEnabled(!busy);
    }
}

// One sheet at a time: while one exists it is returned as it is. m_depositSheet turns null by
// itself when the dialog is destroyed, and the next call builds a new sheet.
QDialog *ClientDetailView::openDepositSheet()
{
    if (m_depositSheet) return m_depositSheet;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    column->addWidget(close);
    auto *step1 = new QLabel(QStringLiteral("1.填入操作金额"));
    step1->setFont(ui::textFont(ui::TextStyle::footnote));
    column->addWidget(step1);
    auto *amounts = new QHBoxLayout;
    m_cashField = new ui::currencyTextFieldViewBIG(QStringLiteral("余额"), m_depositInput);
    m_cashField->setObjectName(QStringLiteral("depositCash"));
    m_creditField = new ui::currencyTextFieldViewBIG(QStringLiteral("赠金"), m_creditInput);
    m_creditField->setObjectName(QStringLiteral("depositCredit"));
    amounts->addWidget(m_cashField);
    amounts->addWidget(m_creditField);
    column->addLayout(amounts);
    connect(m_cashField, &ui::currencyTextFieldView::valueChanged, this,
        [this](const Decimal &v) { m_depositInput = v; });
    connect(m_creditField, &ui::currencyTextFieldView::valueChanged, this,
        [this](const Decimal &v) { m_creditInput = v; });
    auto *step2 = new QLabel(QStringLiteral("2.选择金额操作类型"));
    step2->setFont(ui::textFont(ui::TextStyle::footnote));
    column->addWidget(step2);
    auto *chips = new QHBoxLayout;
    // Drops the pointers to the chips of an earlier sheet.
    m_depositChips.clear();
    for (const bool spending : {false, true}) {
        auto *chip = new ui::Button1(spending ? QStringLiteral("消费") : QStringLiteral("充值"),
            ui::ColorRef::named(QStringLiteral("orange")), QFont::Normal);
        chip->setObjectName(spending ? QStringLiteral("depositSpend") : QStringLiteral("depositAdd"));
        chip->setFixedHeight(40);
        // The returned task is dropped; a QCoro coroutine runs on without it.
        connect(chip, &ui::Tappable::clicked, this, [this, spending] { recordDeposit(spending); });
        chips->addWidget(chip);
        m_depositChips.append(chip);
    }
    column->addLayout(chips);
    column->addStretch();
    m_depositSheet = clients::makeClientSheet(
        m_session, m_clients, this, content, QSize(450, 600), QStringLiteral("depositSheet"));
    connect(close, &ui::Tappable::clicked, m_depositSheet.data(), &QDialog::close);
    // Amounts typed and then abandoned do not reappear in the next sheet. A running
    // recordDeposit() works on its own copies, so closing the sheet during the wait does not alter
    // what it records.
    connect(m_depositSheet.data(), &QObject::destroyed, &m_ownLifetime, [this] {
        m_depositInput = Decimal();
        m_creditInput = Decimal();
    });
    m_depositSheet->open();
    return m_depositSheet;
}

// Checks the amounts, has the receipt made, records the balance change, and on success clears and
// closes the sheet and opens the receipt. Each refusal shows a notice and leaves the typed amounts
// in place.
QCoro::Task<void> ClientDetailView::recordDeposit(bool spending)
{
    // Stops a second run also from a sheet reopened during the wait, whose new chips
    // setDepositBusy() has not disabled.
    if (m_depositBusy) co_return;
    // One amount is enough: cash 100 with credit 0 goes on, 0 with 0 stops here.
    if (m_depositInput.isZero() && m_creditInput.isZero()) {
        m_session.presentToast(ToastState::alert, QStringLiteral("没有更改"), QStringLiteral("储值未变动"));
        co_return;
    }
    // Both amounts must be whole; 12.5 in either field ends the operation.
    if (!wholeAmount(m_depositInput) || !wholeAmount(m_creditInput)) {
        m_session.presentToast(ToastState::faild, QStringLiteral("无法储值"), QStringLiteral("金额须为整数"));
        co_return;
    }
    // The page can be destroyed during either wait. Members may be touched after a co_await only
    // once this pointer has been checked.
    QPointer<ClientDetailView> self(this);
    setDepositBusy(true);
    // Copies, because the fields and even the client shown may change during the waits. The
    // receipt and the balance change thus keep the same amounts and the client the operation began
    // with.
    const Decimal cash = m_depositInput;
    const Decimal credit = m_creditInput;
    const Client client = m_presentedClient;
    const std::optional<QString> receipt = co_await m_data.makeCreditReceipt(client, cash, credit, spending);
    if (!self) co_return;
    m_creditReceipt = receipt.value_or(QString());
    const Result<void> recorded = co_await m_clients.recordDepositChange(client.id,
        spending ? QStringLiteral("spend") : QStringLiteral("add"), cash, credit,
        m_session.user()->currentUser().name);
    if (!self) co_return;
    // Released before the result is looked at, so that a failed change can be tried again from the
    // same sheet.
    setDepositBusy(false);
    if (!recorded) co_return; // the model shows why; the sheet stays open with the amounts
    setDepositAmounts(Decimal(), Decimal());
    if (m_depositSheet) m_depositSheet->close();
    // The statement opens on the chip the operation started from.
    auto *chip = findChild<QWidget *>(QStringLiteral("chip-储值卡"));
    m_navigator.openPdf(m_creditReceipt, chip ? chip : this);
}

// Null once the editor has been destroyed, as m_editor is a guarded pointer.
ClientInfoEditingView *ClientDetailView::editor() const
{
    return m_editor;
}

// The editor works on its own copy of the record, starting at address 0. Its edits reach the
// header as they are made, while finish() does the closing save.
QDialog *ClientDetailView::openEditor()
{
    auto *editor = new ClientInfoEditingView(m_session, m_data, m_presentedClient, 0);
    m_editor = editor;
    // The signal carries the whole record, not just the changed field. One emitted inside the
    // editor's constructor comes before this connection and is not received here.
    connect(editor, &ClientInfoEditingView::clientEdited, this, [this](const Client &client) {
        m_presentedClient = client;
        refresh();
    });
    QDialog *sheet = clients::makeClientSheet(
        m_session, m_clients, this, editor, QSize(500, 640), QStringLiteral("clientEditorSheet"));
    connect(editor, &ClientInfoEditingView::closeRequested, sheet, &QDialog::close);
    // The dialog emits finished however it is closed, by the cross, the Escape key or close(), so
    // finish() runs in each case. With the editor as context the call is dropped if the editor is
    // already gone.
    connect(sheet, &QDialog::finished, editor, [editor] { editor->finish(); });
    sheet->open();
    return sheet;
}

#include "moc_clientdetailview.cpp"
