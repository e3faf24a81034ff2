/*
 * Builds the two-step support page and the ticket form that it opens as a sheet. The page starts
 * on step one; once a support key is made it moves to step two, where the user opens the form or
 * goes to the chat with the key on the clipboard. The form edits the page's entries and key switch
 * through references, so they outlast a closed sheet, and it leaves sending and closing to the
 * page by emitting signals. Sending is asynchronous: a loading toast shows until the outcome
 * arrives, then a result toast follows and ticketSent tells listeners how it went.
 */
#include "maintenance/customerserviceview.h"

#include "maintenance/data/maintenancedata.h"
#include "model/failurereason.h"
#include "store/desktoppanels.h"
#include "store/session.h"
#include "store/storetoasts.h"
#include "store/versiongate.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/inputfields.h"
#include "ui/pickers.h"
#include "ui/smallviews.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

namespace {

// These two texts are at once options of the category picker, values stored in the form and the
// values followCategory() compares with. Picker and comparison have to share the constants, or the
// dependent fields would stop appearing.
const QString kTechHelp = QStringLiteral("技术帮助");
const QString kBugReport = QStringLiteral("报告BUG/闪退");

// The button has no parent yet; adding it to a page's layout gives it one, and with that an owner.
// The same holds for the row that hint() returns.
ui::Button3 *button(const QString &title, const QString &name, int width = 600)
{
    auto *b = new ui::Button3(title, ui::ColorRef::named(QStringLiteral("black")), 12);
    b->setObjectName(name);
    b->setFixedSize(width, 50);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A hint line: the question-mark symbol and a wrapped text.
QWidget *hint(const QString &text)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 16, 16, 32);
    auto *icon = new QLabel;
    icon->setPixmap(ui::symbolPixmap(QStringLiteral("questionmark.circle"), 16, ui::namedColor(u"black")));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    // A fixed width gives the wrapped text a definite line length, so the row's height follows
    // from the text and not from the window.
    label->setFixedWidth(560);
    layout->addWidget(label);
    return row;
}

// Returns the page and hands its layout back through the reference so that the caller can go on
// filling it. The page owns the layout, and whatever pointer was passed in is overwritten.
QWidget *centredColumn(QVBoxLayout *&layout)
{
    auto *page = new QWidget;
    layout = new QVBoxLayout(page);
    layout->setAlignment(Qt::AlignHCenter);
    return page;
}

} // namespace

// Both references have to outlive the form, because the handlers connected here write through them
// as the user edits. Starting values are read from the same entries, which is how a reopened form
// shows what was entered before.
SupportTicketForm::SupportTicketForm(support::Form &form, bool &sendWithTechKey, QWidget *parent)
    : QWidget(parent)
    , m_form(form)
{
    setObjectName(QStringLiteral("supportTicketForm"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    auto *header = new QHBoxLayout;
    header->addWidget(new ui::SubheaderTitleView(
        QStringLiteral("填写表单，获得帮助"), ui::textFont(ui::TextStyle::title3)));
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title2));
    close->setObjectName(QStringLiteral("closeTicket"));
    connect(close, &ui::Tappable::clicked, this, &SupportTicketForm::closeRequested);
    header->addWidget(close);
    layout->addLayout(header);

    auto *pickers = new QHBoxLayout;
    auto *category = new ui::pickerMac(QStringLiteral("问题分类"), form.value(QStringLiteral("category")),
        {kTechHelp, kBugReport, QStringLiteral("提交建议"), QStringLiteral("市场合作"),
            QStringLiteral("其他")},
        false);
    category->setObjectName(QStringLiteral("category"));
    // Both sub-category pickers write the one entry "subCategory".
    m_helpCategory = new ui::pickerMac(QStringLiteral("帮助分类"), form.value(QStringLiteral("subCategory")),
        {QStringLiteral("通用使用"), QStringLiteral("流程逻辑"), QStringLiteral("其他")}, false);
    m_helpCategory->setObjectName(QStringLiteral("helpCategory"));
    m_bugPlace = new ui::pickerMac(QStringLiteral("位置"), form.value(QStringLiteral("subCategory")),
        {QStringLiteral("订单"), QStringLiteral("运单"), QStringLiteral("财务"), QStringLiteral("纵览"),
            QStringLiteral("客户"), QStringLiteral("设置")},
        false);
    m_bugPlace->setObjectName(QStringLiteral("bugPlace"));
    // The one system this copy runs on, chosen from the start.
    if (m_form.value(QStringLiteral("platform")).isEmpty())
        m_form.insert(QStringLiteral("platform"), support::thisSystem());
    m_platform = new ui::pickerMac(
        QStringLiteral("平台"), m_form.value(QStringLiteral("platform")), {support::thisSystem()}, false);
    m_platform->setObjectName(QStringLiteral("platform"));
    for (ui::pickerMac *picker : {category, m_helpCategory, m_bugPlace, m_platform}) {
        picker->setFixedHeight(50);
        pickers->addWidget(picker);
    }
    layout->addLayout(pickers);
    connect(category, &ui::pickerMac::selectionChanged, this, [this](const QString &chosen) {
        // Store first: followCategory() reads the category back from the form, not from the
        // picker, so the other order would show the fields of the previous choice.
        m_form.insert(QStringLiteral("category"), chosen);
        followCategory();
    });
    for (ui::pickerMac *picker : {m_helpCategory, m_bugPlace}) {
        connect(picker, &ui::pickerMac::selectionChanged, this,
            [this](const QString &chosen) { m_form.insert(QStringLiteral("subCategory"), chosen); });
    }
    connect(m_platform, &ui::pickerMac::selectionChanged, this,
        [this](const QString &chosen) { m_form.insert(QStringLiteral("platform"), chosen); });

    auto *contact = new ui::textFieldView4(QStringLiteral("联系方式"), form.value(QStringLiteral("phone")));
    contact->setObjectName(QStringLiteral("phone"));
    contact->setFixedHeight(50);
    connect(contact, &ui::CaptionedLineField::textChanged, this,
        [this](const QString &text) { m_form.insert(QStringLiteral("phone"), text); });
    layout->addWidget(contact);

    m_withKey = new QCheckBox(QStringLiteral("附带技术密钥以授权工程师诊断您的账户"));
    m_withKey->setObjectName(QStringLiteral("sendWithTechKey"));
    m_withKey->setChecked(sendWithTechKey);
    // The flag is not kept as a member, so the lambda holds the caller's reference itself. It
    // writes straight into the page's switch, with no separate step when the ticket is sent.
    connect(m_withKey, &QCheckBox::toggled, this, [&sendWithTechKey](bool on) { sendWithTechKey = on; });
    layout->addWidget(m_withKey);

    auto *message = new ui::textFieldLong(
        QStringLiteral("工单信息（请尽量详细描述）"), form.value(QStringLiteral("message")));
    message->setObjectName(QStringLiteral("message"));
    connect(message, &ui::textFieldLong::textChanged, this,
        [this](const QString &text) { m_form.insert(QStringLiteral("message"), text); });
    // The stretch factor gives the message field the spare height of the sheet.
    layout->addWidget(message, 1);

    auto *send = button(QStringLiteral("发送"), QStringLiteral("sendTicket"), 150);
    connect(send, &ui::Tappable::clicked, this, &SupportTicketForm::sendRequested);
    layout->addWidget(send, 0, Qt::AlignRight);
    // Runs last because it dereferences three pickers and the checkbox, which must all exist. It
    // sets their visibility for the category the form already holds, before the user changes
    // anything.
    followCategory();
}

// Shows the fields that belong to the stored category. Technical help shows the help picker and
// the key checkbox; a bug report shows the place and platform pickers and the checkbox; for the
// other three categories all four are hidden.
void SupportTicketForm::followCategory()
{
    // The sub-category and platform keep their values when their pickers go away.
    const QString category = m_form.value(QStringLiteral("category"));
    const bool help = category == kTechHelp;
    const bool bug = category == kBugReport;
    const QString subCategory = m_form.value(QStringLiteral("subCategory"));
    // Both pickers take the shared entry, since either of them may have written it last.
    m_helpCategory->setSelection(subCategory);
    m_bugPlace->setSelection(subCategory);
    m_helpCategory->setVisible(help);
    m_bugPlace->setVisible(bug);
    m_platform->setVisible(bug);
    m_withKey->setVisible(help || bug);
}

CustomerServiceView::CustomerServiceView(
    Session &session, MaintenanceData &data, Navigator &, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
{
    setObjectName(QStringLiteral("customerService"));
    setFont(ui::textFont(ui::TextStyle::subheadline));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("寻求帮助"), ui::textFont(ui::TextStyle::title2)));
    layout->addWidget(new QLabel(QStringLiteral("联系开发者提交Bug或者提交建议")));
    layout->addStretch();
    m_steps = new QStackedWidget;
    // The order fixes the indexes: step one is 0 and shows first, step two is 1, the index that
    // makeSupportKey() switches to.
    m_steps->addWidget(buildStepOne());
    m_steps->addWidget(buildStepTwo());
    layout->addWidget(m_steps, 0, Qt::AlignHCenter);
    layout->addStretch();
}

QWidget *CustomerServiceView::buildStepOne()
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = centredColumn(layout);
    layout->addWidget(new ui::StepView(QStringLiteral("person.2.wave.2.fill"), QStringLiteral("第一步"), 60));
    auto *makeKey = button(QStringLiteral("获取支持密钥"), QStringLiteral("makeSupportKey"));
    connect(makeKey, &ui::Tappable::clicked, this, &CustomerServiceView::makeSupportKey);
    layout->addWidget(makeKey);
    layout->addWidget(
        hint(QStringLiteral("因您的数据对开发者是匿名的，如需复杂的技术支持，需先成一个“技术支持密钥”来授权开"
                            "发者访问您的团队信息，您可在联系时决定是否提供给开发者。")));
    auto *version = new QLabel;
    version->setObjectName(QStringLiteral("versionLine"));
    layout->addWidget(version);
    auto *download = button(QStringLiteral("下载新版本"), QStringLiteral("downloadNewVersion"));
    // The address is read at the click, so it is the one the data object holds then, not the one
    // from when the page was built.
    connect(download, &ui::Tappable::clicked, this,
        [this] { m_session.panels().openWithDesktop(QUrl(m_data.downloadPage())); });
    layout->addWidget(download);
    // The widget pointers are captured by value because the connection keeps this lambda after the
    // function returns. It is also called once directly, as the signal tells of later changes and
    // not of the present state.
    const auto follow = [this, version, download] {
        const bool newer = m_data.newVersionAvailable();
        // left(4) cuts and does not round, and the decimal point counts as a character: a version
        // text "1.2345" would show as "1.23".
        version->setText(
            support::versionLine(support::thisSystem(), QString::number(kReleaseVersion).left(4), newer));
        download->setVisible(newer);
    };
    follow();
    connect(&m_data, &MaintenanceData::newVersionAvailableChanged, this, follow);
    return page;
}

QWidget *CustomerServiceView::buildStepTwo()
{
    QVBoxLayout *layout = nullptr;
    QWidget *page = centredColumn(layout);
    layout->addWidget(
        new ui::StepView(QStringLiteral("square.and.pencil"), QStringLiteral("联系开发者"), 60));
    auto *mail = button(QStringLiteral("发送工单邮件"), QStringLiteral("sendTicketMail"));
    connect(mail, &ui::Tappable::clicked, this, &CustomerServiceView::toggleEmail);
    layout->addWidget(mail);
    layout->addWidget(hint(
        QStringLiteral("打开邮件填写表单，开发者会在1个工作日内，根据您提供的联系方式联系您帮助您解决")));
    auto *chat = button(QStringLiteral("Vemor技术客服（微信）"), QStringLiteral("openChat"));
    connect(chat, &ui::Tappable::clicked, this, &CustomerServiceView::openChat);
    layout->addWidget(chat);
    layout->addWidget(hint(QStringLiteral("跳转微信客服，请在联系时向客服发送您的支持密钥")));
    return page;
}

// On failure the page stays on step one, shows the reason and emits nothing. On success the key
// exists at once, but haveSupportKey() turns true only when the timer below fires.
void CustomerServiceView::makeSupportKey()
{
    if (const Result<QString> made = m_data.makeSupportKey(); !made) {
        m_session.presentToast(ToastState::faild, QStringLiteral("保存失败"), failureReason(made.error()));
        return;
    }
    m_session.presentToast(ToastState::loading, QStringLiteral("生成密钥中"), QStringLiteral("请稍等"));
    // The half second keeps the loading toast on screen long enough to be seen. With this as
    // context the timer does nothing if the page is destroyed first.
    QTimer::singleShot(500, this, [this] {
        // The flag and the step change before the signal, so a listener that queries the page
        // already finds the new state.
        m_haveSupportKey = true;
        m_steps->setCurrentIndex(1);
        m_session.hideToast();
        Q_EMIT haveSupportKeyChanged(true);
    });
}

// Opens the sheet, or closes it when one exists; the mail button and the form's close signal both
// lead here. m_sheet is a QPointer, so it becomes null when the dialog is destroyed and the next
// call opens a new sheet.
void CustomerServiceView::toggleEmail()
{
    if (m_sheet) {
        m_sheet->close();
        return;
    }
    // The form gets references to the page's own members, not copies, so the edits are already in
    // place when sendTicket() reads them.
    auto *form = new SupportTicketForm(m_form, m_sendWithTechKey);
    connect(form, &SupportTicketForm::closeRequested, this, &CustomerServiceView::toggleEmail);
    connect(form, &SupportTicketForm::sendRequested, this, &CustomerServiceView::sendTicket);
    QDialog *sheet = makeSheet(m_session, this, form, QSize(600, 650), QStringLiteral("supportTicket"));
    m_sheet = sheet;
    // open() returns at once and does not block as exec() would, so this function ends while the
    // sheet is still showing.
    sheet->open();
}

// The key goes on the clipboard before the chat page opens, so the user can paste it there. The
// toast shows the same key.
void CustomerServiceView::openChat()
{
    const QString key = m_data.supportKey();
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(key);
    m_session.presentToast(ToastState::ok, QStringLiteral("复制成功，等待跳转"), key);
    // The second's delay lets the toast be read before another window covers it. The chat address
    // is fetched when the timer fires.
    QTimer::singleShot(1000, this, [this] { m_session.panels().openWithDesktop(QUrl(m_data.chatPage())); });
}

// Starts the send and returns; the rest happens in the callback. The sheet stays open whatever the
// outcome, so a user can correct the entries and send again.
void CustomerServiceView::sendTicket()
{
    m_session.presentToast(ToastState::loading, QStringLiteral("发送工单中"), QStringLiteral("请稍等"));
    // The page may be destroyed while the ticket is under way; the QPointer then reads null and
    // the callback leaves before touching a member.
    QPointer<CustomerServiceView> self(this);
    QCoro::connect(
        m_data.sendTicket(m_form, m_sendWithTechKey), this, [self](support::TicketOutcome outcome) {
            if (!self) return;
            switch (outcome) {
            case support::TicketOutcome::sent:
                self->m_session.presentToast(ToastState::ok, QStringLiteral("完成"),
                    QStringLiteral("我们将尽快处理解决，您现可关闭表单"));
                break;
            case support::TicketOutcome::noBackend:
                // Trying again cannot help: say what is missing and where else to turn.
                self->m_session.presentToast(ToastState::faild, QStringLiteral("无法发送"),
                    QStringLiteral("本机未设置后台服务地址，工单无法发送，请改用微信客服联系"));
                break;
            case support::TicketOutcome::failed:
                self->m_session.presentToast(
                    ToastState::faild, QStringLiteral("错误"), QStringLiteral("可能网络错误，请重试"));
                break;
            }
            // Placed after the switch so that all three outcomes report; the signal carries true
            // for sent and false for the other two.
            Q_EMIT self->ticketSent(outcome == support::TicketOutcome::sent);
        });
}

#include "moc_customerserviceview.cpp"
