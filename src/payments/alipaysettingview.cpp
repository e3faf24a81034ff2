/*
 * Lets a team enter its Alipay credentials, store them and run a test of QR code collection. A
 * stack holds a demo note, the credentials form and the action buttons, and refresh() picks the
 * page from the team and m_showSetting. The fields write into m_conf as the user types, and
 * saveSetting() reads only from there. A successful save switches QR payment off, and the test
 * button fetches a code to show. Tutorial, privacy and terms are popovers built on opening and
 * deleted on closing, so their QPointers double as the open or closed state.
 */
#include "payments/alipaysettingview.h"

#include "model/failurereason.h"
#include "payments/data/paymentrules.h"
#include "payments/data/paymentsdata.h"
#include "payments/paymentparts.h"
#include "payments/providermark.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/inputfields.h"
#include "ui/popover.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QClipboard>
#include <QDebug>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The provider's consoles that the tutorial sends the user to.
const QString kMerchantCentre = QStringLiteral("https://b.alipay.com/page/product-mall/all-product");
// Like the address above, used both in the tutorial's text and for the clipboard, so what is shown
// is what gets copied.
const QString kOpenPlatform = QStringLiteral("https://open.alipay.com/develop/manage");

// Returns the button without a parent; the layout it is added to supplies one. The object name
// allows it to be found with findChild().
ui::Button3 *button(const QString &title, const ui::ColorRef &color, const QString &name)
{
    auto *b = new ui::Button3(title, color, 12);
    b->setObjectName(name);
    b->setFixedHeight(50);
    return b;
}

ui::ColorRef named(const QString &name)
{
    return ui::ColorRef::named(name);
}

// Word wrap makes the label's height depend on its width, which is why the popover pages have a
// fixed width.
QLabel *text(const QString &content, ui::TextStyle style = ui::TextStyle::footnote)
{
    auto *label = new QLabel(content);
    label->setFont(ui::textFont(style));
    label->setWordWrap(true);
    return label;
}

// A line of text that runs `tapped` when clicked.
ui::Tappable *tapLine(const QString &content, const QString &name)
{
    // Only builds the line. The caller connects clicked to the action it wants.
    auto *tap = new ui::Tappable;
    tap->setObjectName(name);
    tap->setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(tap);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text(content));
    return tap;
}

// The page's layout must stay a QVBoxLayout: the popover builders cast page->layout() to that type
// without a check.
QWidget *popoverPage(int topMargin = 10)
{
    auto *page = new QWidget;
    page->setFixedWidth(350);
    page->setFont(ui::textFont(ui::TextStyle::footnote));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, topMargin, 16, 12);
    return page;
}

// Both the heading and the body pass to the widget that owns the layout, so the body should arrive
// without another owner.
void addSection(QVBoxLayout *layout, const QString &title, QWidget *body)
{
    layout->addWidget(new ui::SubheaderTitleView(title, ui::textFont(ui::TextStyle::body)));
    layout->addWidget(body);
}

} // namespace

AlipaySettingView::AlipaySettingView(Session &session, PaymentsData &data, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_status(new QLabel)
    , m_area(new QStackedWidget)
    , m_demoNote(text(QStringLiteral("demo演示账户无法设置此功能")))
    , m_form(nullptr)
    , m_actions(nullptr)
{
    setObjectName(QStringLiteral("AlipaySettingView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);

    auto *header = new QHBoxLayout;
    header->addWidget(payments::providerMarkLabel(30, true));
    header->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("二维码收款设置"), ui::textFont(ui::TextStyle::title3)));
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    close->setObjectName(QStringLiteral("close"));
    header->addWidget(close, 1);
    layout->addLayout(header);
    layout->addWidget(payments::divider());
    layout->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("说明"), ui::textFont(ui::TextStyle::title3)));
    auto *tutorial = button(QStringLiteral("教程：开通支付宝二维码支付教程"), named(QStringLiteral("bg")),
        QStringLiteral("tutorialButton"));
    auto *privacy = button(QStringLiteral("隐私：为什么VemorERP不用一键授\n权的方法开通支付宝收款？"),
        named(QStringLiteral("bg")), QStringLiteral("privacyButton"));
    layout->addWidget(tutorial);
    layout->addWidget(privacy);
    auto *statusRow = new QHBoxLayout;
    statusRow->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("支付宝设置"), ui::textFont(ui::TextStyle::title3)));
    m_status->setObjectName(QStringLiteral("status"));
    statusRow->addWidget(m_status);
    statusRow->addStretch();
    layout->addLayout(statusRow);

    // Both builders must run before the first refresh(), which uses the agreement mark, test
    // button, test row and test image they create.
    m_form = buildForm();
    m_actions = buildActions();
    // The order in the stack carries no meaning, because refresh() selects pages by pointer and
    // not by index.
    m_area->addWidget(m_demoNote);
    m_area->addWidget(m_form);
    m_area->addWidget(m_actions);
    layout->addWidget(m_area);
    layout->addStretch();

    // The page does not close itself; it asks its host to.
    connect(close, &ui::Tappable::clicked, this, &AlipaySettingView::dismissRequested);
    connect(tutorial, &ui::Tappable::clicked, this, &AlipaySettingView::toggleTutorial);
    connect(privacy, &ui::Tappable::clicked, this, &AlipaySettingView::togglePrivacy);
    // The status, the button title and the choice of the demo page all come from the team's
    // record, so they follow each change to it.
    connect(session.team(), &TeamModel::teamChanged, this, &AlipaySettingView::refresh);
    refresh();
}

QWidget *AlipaySettingView::buildForm()
{
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("credentialsForm"));
    // This also sets the form's minimum height, which refresh() takes into account when it sizes
    // the stack.
    form->setFixedHeight(280);
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *hint = text(QStringLiteral("  *请确认前后无空格或回车换行"), ui::TextStyle::caption);
    hint->setStyleSheet(QStringLiteral("color: gray"));
    layout->addWidget(hint);
    m_publicKey = new ui::textFieldView4(QStringLiteral("支付宝公钥"), QString());
    m_publicKey->setObjectName(QStringLiteral("alipayPublicKey"));
    m_appId = new ui::textFieldView4(QStringLiteral("APPID"), QString());
    m_appId->setObjectName(QStringLiteral("appId"));
    // The private key is a secret: masked, and its caption copies nothing into a toast.
    m_privateKey = new ui::SecuretextFieldView4(QStringLiteral("应用私钥"), QString());
    m_privateKey->setObjectName(QStringLiteral("appPrivateKey"));
    // The masked field and the plain ones share the base class whose textChanged is used below.
    for (ui::CaptionedLineField *field : {m_publicKey, m_appId, m_privateKey})
        layout->addWidget(field);
    // Each change lands in m_conf at once, so saving never has to read the fields. Setting a field
    // from setConf() comes through here too and stores the value already there.
    connect(m_publicKey, &ui::CaptionedLineField::textChanged, this,
        [this](const QString &value) { m_conf.alipayPublicKey = value; });
    connect(m_appId, &ui::CaptionedLineField::textChanged, this,
        [this](const QString &value) { m_conf.appId = value; });
    connect(m_privateKey, &ui::CaptionedLineField::textChanged, this,
        [this](const QString &value) { m_conf.appPrivateKey = value; });

    auto *agreement = new QHBoxLayout;
    agreement->setContentsMargins(0, 5, 0, 5);
    // The symbol given here is provisional; refresh() draws the mark from m_agreeTerms before the
    // page is first used.
    m_agreeMark = new ui::SymbolView(QStringLiteral("circle.fill"), 13);
    m_agreeMark->setObjectName(QStringLiteral("agreeMark"));
    m_agreeMark->setCursor(Qt::PointingHandCursor);
    auto *terms = new ui::Tappable;
    terms->setObjectName(QStringLiteral("termsLink"));
    terms->setCursor(Qt::PointingHandCursor);
    auto *termsLayout = new QHBoxLayout(terms);
    termsLayout->setContentsMargins(0, 0, 0, 0);
    termsLayout->addWidget(
        text(QStringLiteral("我同意VemorERP关于支付宝收款码的条款"), ui::TextStyle::caption));
    agreement->addWidget(m_agreeMark);
    agreement->addWidget(terms, 1);
    layout->addLayout(agreement);
    // The state changes first and refresh() then redraws the mark from it, the pattern followed by
    // the other toggles of this page.
    connect(m_agreeMark, &ui::Tappable::clicked, this, [this] {
        m_agreeTerms = !m_agreeTerms;
        refresh();
    });
    connect(terms, &ui::Tappable::clicked, this, &AlipaySettingView::toggleTerms);

    auto *buttons = new QHBoxLayout;
    auto *clear
        = button(QStringLiteral("清除设置"), named(QStringLiteral("red")), QStringLiteral("clearSetting"));
    clear->setFixedWidth(100);
    auto *close
        = button(QStringLiteral("关闭"), named(QStringLiteral("red")), QStringLiteral("closeSetting"));
    close->setFixedWidth(80);
    auto *save = button(QStringLiteral("保存新设置"), ui::ColorRef::system(ui::SystemColor::black),
        QStringLiteral("saveSetting"));
    buttons->addWidget(clear);
    buttons->addWidget(close);
    buttons->addWidget(save, 1);
    layout->addLayout(buttons);
    connect(clear, &ui::Tappable::clicked, this, &AlipaySettingView::clearTapped);
    // Closing only switches pages. Nothing is saved or reset, so typed values are still there when
    // the form is opened again.
    connect(close, &ui::Tappable::clicked, this, &AlipaySettingView::toggleSetting);
    connect(save, &ui::Tappable::clicked, this, &AlipaySettingView::saveTapped);
    return form;
}

QWidget *AlipaySettingView::buildActions()
{
    auto *actions = new QWidget;
    actions->setObjectName(QStringLiteral("actions"));
    auto *layout = new QVBoxLayout(actions);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *setting = button(
        QStringLiteral("设置支付宝参数"), named(QStringLiteral("bg")), QStringLiteral("openSetting"));
    // The title stays empty until refresh() sets it, since it depends on whether the feature is
    // on.
    m_testButton = button(QString(), named(QStringLiteral("blue")), QStringLiteral("testButton"));
    layout->addWidget(setting);
    layout->addWidget(m_testButton);
    // Kept in a widget of its own so that picture and hint can be hidden together while there is
    // no test code.
    m_testRow = new QWidget;
    m_testRow->setObjectName(QStringLiteral("testCodeRow"));
    auto *row = new QHBoxLayout(m_testRow);
    row->setContentsMargins(0, 0, 0, 0);
    m_testImage = new QLabel;
    m_testImage->setFixedSize(120, 120);
    // The code is scaled to the 120 x 120 label whatever size the image has.
    m_testImage->setScaledContents(true);
    row->addWidget(m_testImage);
    row->addWidget(text(QStringLiteral("出码即说明测试成功，请勿支付")), 1);
    layout->addWidget(m_testRow);
    connect(setting, &ui::Tappable::clicked, this, &AlipaySettingView::toggleSetting);
    // The task object is dropped when the handler ends, but a QCoro task starts at once and
    // carries on after that, so the test still finishes and updates the page.
    connect(m_testButton, &ui::Tappable::clicked, this, [this] { auto task = runPaymentTest(); });
    return actions;
}

// The one place that turns state into what is shown. Code that changes m_agreeTerms, m_showSetting
// or m_testCode must call it afterwards; calling it again without a change does no harm.
void AlipaySettingView::refresh()
{
    const AppTeam &team = m_session.team()->team();
    const bool on = team.preference.qrcodePayment;
    m_status->setText(on ? QStringLiteral("已启用") : QStringLiteral("未启用"));
    m_testButton->setTitle(on ? QStringLiteral("功能已启用") : QStringLiteral("测试收款设置，并开启功能"));
    m_agreeMark->setSymbol(m_agreeTerms ? QStringLiteral("circle.fill") : QStringLiteral("circle"));
    // Set before the stack is measured, because showing or hiding this row changes the height of
    // the actions page.
    m_testRow->setVisible(m_testCode.has_value());
    // An empty pixmap clears the code of an earlier test.
    m_testImage->setPixmap(m_testCode ? QPixmap::fromImage(*m_testCode) : QPixmap());
    // The demo team gets the note even if m_showSetting is true, so the form cannot be reached
    // there.
    if (team.id == u"demo")
        m_area->setCurrentWidget(m_demoNote);
    else
        m_area->setCurrentWidget(m_showSetting ? m_form : m_actions);
    // The stack is as tall as the page it shows.
    QWidget *shown = m_area->currentWidget();
    // A stacked widget is otherwise sized for its largest page, which would leave a gap under the
    // shorter ones. For the form the minimum is 280, so a size hint of 250 still gives 280, while
    // a hint of 300 gives 300.
    m_area->setFixedHeight(qMax(shown->sizeHint().height(), shown->minimumHeight()));
}

void AlipaySettingView::toggleSetting()
{
    m_showSetting = !m_showSetting;
    refresh();
}

// Fills the record and the fields together. The handlers triggered by setText() write equal values
// back into m_conf, so the two agree at the end.
void AlipaySettingView::setConf(const AlipaySetting &conf)
{
    m_conf = conf;
    m_publicKey->setText(conf.alipayPublicKey);
    m_appId->setText(conf.appId);
    m_privateKey->setText(conf.appPrivateKey);
}

// Returns true only when the record was written. Callers use the result to decide whether to leave
// the form.
bool AlipaySettingView::saveSetting(bool clear)
{
    // Clearing stores a default record in place of the typed one, so the check that every value is
    // filled in applies only to a normal save.
    if (clear) {
        setConf(AlipaySetting {});
    } else if (!payments::credentialsComplete(m_conf)) {
        m_session.presentToast(ToastState::faild, QStringLiteral("参数都为必填"), QString());
        return false;
    }
    PaymentOperations &operations = m_data.operations();
    // Outside this mode the attempt ends before anything is written, and no toast is raised here.
    if (!operations.isSDKNetworkMode()) return false;
    const Result<void> written = operations.saveAlipaySetting(m_conf);
    // Only the error, never the values.
    if (!written) {
        qWarning().noquote() << "Error save payment setting: " + written.error().message;
        // This error code is logged like the others but raises no toast from this page.
        if (written.error().code != ErrorCode::FailedPrecondition)
            m_session.presentToast(
                ToastState::faild, QStringLiteral("保存失败"), failureReason(written.error()));
        return false;
    }
    // Reached only after a successful write. The test result belonged to the earlier credentials,
    // so the feature goes off; the test button is the one labelled as turning it on.
    operations.setQRCodePayment(false);
    return true;
}

void AlipaySettingView::clearTapped()
{
    saveSetting(true);
    toggleSetting();
}

void AlipaySettingView::saveTapped()
{
    // When the save fails the form stays open with the typed values, so the user can correct them
    // and try again.
    if (saveSetting(false)) toggleSetting();
}

QCoro::Task<void> AlipaySettingView::runPaymentTest()
{
    // The page can be closed during the test. The QPointer is checked after the wait, before any
    // member is used.
    QPointer<AlipaySettingView> self(this);
    QCoro::Task<std::optional<QImage>> testing = m_data.operations().runPaymentTest();
    std::optional<QImage> code = co_await std::move(testing);
    if (!self) co_return;
    // A test without a code stores no value, which removes the code of an earlier run and hides
    // its row.
    m_testCode = std::move(code);
    refresh();
}

// The toast repeats the copied text in full, so this is for addresses and other public text and
// must not be given a key.
void AlipaySettingView::copyText(const QString &content)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(content);
    m_session.presentToast(ToastState::ok, QStringLiteral("复制成功"), content);
}

void AlipaySettingView::copyNotifyAddress()
{
    // The address is asked for again at the click and not taken from the tutorial's text.
    copyText(m_data.operations().paymentNotifyAddress());
}

// ---- popovers --------------------------------------------------------------------------------------

ui::Popover *AlipaySettingView::popover(QWidget *content)
{
    // The page is the parent, so an open popover goes away with it. Deleting on close is what
    // resets the QPointers to null.
    auto *shown = new ui::Popover(this);
    shown->setContent(content);
    shown->setAttribute(Qt::WA_DeleteOnClose);
    return shown;
}

// Opens or closes one popover. The caller passes its own QPointer by reference together with the
// method that builds the content, so nothing is built until it is needed.
void AlipaySettingView::setPopoverShown(
    QPointer<ui::Popover> &shown, ui::Popover *(AlipaySettingView::*build)(), bool open)
{
    if (!open) {
        // The pointer may already be null if the user dismissed the popover another way.
        if (shown) shown->close();
        return;
    }
    // Stored in the caller's member before it is shown, so the next toggle sees it as open.
    shown = (this->*build)();
    // Shown first, because centring needs the popover's real width and height. With the page's
    // middle at (500, 400) and a popover of 382 x 300, the move below puts its corner at (309,
    // 250).
    shown->showAnchored();
    // Over the middle of the page it belongs to.
    shown->move(mapToGlobal(rect().center()) - QPoint(shown->width() / 2, shown->height() / 2));
}

void AlipaySettingView::toggleTutorial()
{
    // A live pointer means open, so its negation is the wanted state. No separate flag is kept
    // that could fall out of step when the popover closes by itself.
    setPopoverShown(m_tutorial, &AlipaySettingView::buildTutorial, !m_tutorial);
}

void AlipaySettingView::togglePrivacy()
{
    setPopoverShown(m_privacy, &AlipaySettingView::buildPrivacy, !m_privacy);
}

void AlipaySettingView::toggleTerms()
{
    setPopoverShown(m_terms, &AlipaySettingView::buildTerms, !m_terms);
}

ui::Popover *AlipaySettingView::buildTutorial()
{
    QWidget *page = popoverPage();
    page->setObjectName(QStringLiteral("tutorial"));
    // Valid because popoverPage() always installs a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    layout->addWidget(new ui::SubheaderTitleView(
        QStringLiteral("开通支付宝二维码支付（当面付）"), ui::textFont(ui::TextStyle::title3)));
    layout->addWidget(payments::divider());
    addSection(layout, QStringLiteral("准备材料"),
        text(QStringLiteral("您需准备以下材料，在支付宝申请收款码时使用。 \n1.个体户或企业营业执照 "
                            "\n2.个人支付宝账户或者企业支付宝账户")));
    layout->addWidget(new ui::SubheaderTitleView(QStringLiteral("申请"), ui::textFont(ui::TextStyle::body)));
    // The whole line can be clicked, and the connection further down copies only the address, not
    // the words around it.
    auto *merchant
        = tapLine(QStringLiteral("1.电脑打开登陆 ") + kMerchantCentre + QStringLiteral("（点击复制地址）"),
            QStringLiteral("step1"));
    layout->addWidget(merchant);
    layout->addWidget(
        text(QStringLiteral("1.1.使用企业支付宝或个人支付宝登陆后，点击产品中心，开通“当面付”功能，"
                            "按要求填写信息并提交支付宝审核。 ")));
    auto *platform = tapLine(QStringLiteral("2.约1个工作日审核完毕后，电脑打开登陆支付宝开放平台 ")
            + kOpenPlatform + QStringLiteral("（点击复制地址）"),
        QStringLiteral("step2"));
    layout->addWidget(platform);
    layout->addWidget(
        text(QStringLiteral("3.使用申请当面付能力的支付宝账户登陆后，在控制台-我的应用-网页&移动应用，"
                            "点击创建应用，选择网页应用。创建后开始填写基本信息")));
    layout->addWidget(text(QStringLiteral("3.1.点击添加能力，为应用添加刚申请的”当面付“能力")));
    // Here the address is part of the text and is read while the tutorial is built, so each
    // opening shows the current one.
    auto *notify = tapLine(QStringLiteral("3.2.授权回调地址填写：")
            + m_data.operations().paymentNotifyAddress() + QStringLiteral("（点击复制地址）"),
        QStringLiteral("step32"));
    layout->addWidget(notify);
    layout->addWidget(text(
        QStringLiteral("3.3.接口加签方式（密钥/"
                       "证书)选择“公钥”模式，并按要求生成“支付宝公钥”，“应用私钥”，并找到AppID（页面左方）并"
                       "记录这三个参数后，提交审核，支付宝通常约1个工作日完成。")));
    // The adjacent literals join into one string; the first two together read "4.将3.2记录的".
    layout->addWidget(text(QStringLiteral(
        "4.将3."
        "2记录的三个参数填入VemorERP支付宝收款参数中，注意不要有换行与空格。支付宝审核完成上线后，您即可在"
        "VemorERP生成收款二维码，并有对这些订单退款查询的能力。")));
    layout->addStretch();
    // The connections end with the popover that holds these lines, so a new opening does not add
    // to the old ones.
    connect(merchant, &ui::Tappable::clicked, this, [this] { copyText(kMerchantCentre); });
    connect(platform, &ui::Tappable::clicked, this, [this] { copyText(kOpenPlatform); });
    connect(notify, &ui::Tappable::clicked, this, &AlipaySettingView::copyNotifyAddress);
    return popover(page);
}

ui::Popover *AlipaySettingView::buildPrivacy()
{
    QWidget *page = popoverPage();
    page->setObjectName(QStringLiteral("privacy"));
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    // Too long for one line of the popover.
    auto *title = text(QStringLiteral("为什么VemorERP不用一键授权的方法开通支付宝收款?"));
    // Replaces the footnote font given by text(), which is used here for its word wrap.
    title->setFont(ui::textFont(ui::TextStyle::title3, true));
    layout->addWidget(title);
    layout->addWidget(payments::divider());
    layout->addWidget(
        text(QStringLiteral("通常的一键授权开通使用支付宝、微信等商户收款码功能，服务商需先获取您的经营业务信"
                            "息、账户持有人的实名认证等涉及"
                            "您隐私等材料，支付代理服务商负商家的资料审核与实名义务。\n\n"
                            "通过一键授权提交的营业执照等资料，即使您日后撤销授权，仍会留存在服务商处。\n\n"
                            "VemorERP的设计初衷是保护您的财务隐私：我们不收集与实名身份关联的营业执照或电话号"
                            "码，只在客户端呼叫支付商"
                            "接口的层面提供技术支持。\n\n"
                            "因此由您自行在支付宝、微信等支付商处申请AppID与密钥，由支付商审核商户资质，交易"
                            "的承诺与风险由您承担，"
                            "VemorERP只提供呼叫支付商接口的能力。\n\n"
                            "这样的申请流程虽然繁琐一些，但无需提交实名资料，既降低了系统的责任，也保护了您的"
                            "隐私。如要更详细了解，请查看")));
    auto *terms = button(QStringLiteral("VemorERP关于支付宝收款码的使用条款"), named(QStringLiteral("bg")),
        QStringLiteral("termsButton"));
    layout->addWidget(terms);
    layout->addStretch();
    // The privacy popover holds this very button. Closing it is harmless to the running handler
    // because deletion on close is deferred to the event loop; the terms then open in its place.
    connect(terms, &ui::Tappable::clicked, this, [this] {
        togglePrivacy();
        toggleTerms();
    });
    return popover(page);
}

ui::Popover *AlipaySettingView::buildTerms()
{
    QWidget *page = popoverPage();
    page->setObjectName(QStringLiteral("terms"));
    auto *layout = static_cast<QVBoxLayout *>(page->layout());
    layout->addWidget(new ui::SubheaderTitleView(
        QStringLiteral("VemorERP关于支付宝收款码的使用条款"), ui::textFont(ui::TextStyle::title3)));
    layout->addWidget(payments::divider());
    // The sections appear in the order of this list, so a new one goes where it should be read.
    const QList<std::pair<QString, QString>> sections {
        {QStringLiteral("一 服务内容"),
            QStringLiteral(
                "VemorERP，以下简称Vemor，为客户提供基于Sass的收款场景解决方案，根据客户提供的来自支付商"
                "为其颁发的AppId与公私钥呼叫支付商的Api端点为客户实现：1.获取支付二维码。 2.根据订单号退款。 "
                "3.查询支付成功与否状态信息的服务。")},
        {QStringLiteral("二 信息收集"),
            QStringLiteral(
                "Vemor收集客户提供的来自支付商为其颁发的AppId与公钥与私钥，并储存在其客户名下数据库服务器，"
                "便客户业务场景使用。")},
        {QStringLiteral("三 信息使用"),
            QStringLiteral(
                "Vemor使用客户提供的来自支付商为其颁发的AppId与公私钥呼叫支付商的Api端点为客户实现：1."
                "获取支付二维码。 2.根据订单号退款。 3.查询支付成功与否状态信息的服务。")},
        {QStringLiteral("四 信息保护与删除"),
            QStringLiteral(
                "Vemor存储的客户密钥可由客户随时删除，密钥信息无备份，不向除客户本人、其支付提供商，与Vemor"
                "密钥存储服务器外任何无关第三方透露。")},
        {QStringLiteral("五 信息的核验"),
            QStringLiteral("Vemor不核验客户存储的密钥的实名信息、真实性与来源，仅作为呼叫实现工具核验是否能成"
                           "功与支付提供"
                           "商的端口对接")},
        {QStringLiteral("六 交易手续费"),
            QStringLiteral(
                "Vemor非交易平台，非交易主体双方，非支付提供商，所以Vemor不收取交易手续费，交易手续费（如有）"
                "由客户选择的支付提供商（如支付宝）收取。")},
        {QStringLiteral("七 免责"),
            QStringLiteral("1.因客户的提供的密钥合法性由客户自己承担责任。2."
                           "密钥提供的主体与实名由支付服务提供商承担核实责任"
                           "。3.支付交易的承诺履行由客户（VemorERP用户）承担履行责任。")},
    };
    for (const auto &[title, body] : sections)
        addSection(layout, title, text(body));
    layout->addStretch();
    // The terms are longer than a popover should be tall, so the page goes into a scroll area, and
    // that area is the popover's content.
    auto *scroll = new QScrollArea;
    // The page keeps its fixed width of 350, so resizing affects only its height.
    scroll->setWidgetResizable(true);
    scroll->setObjectName(QStringLiteral("termsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No bar is drawn, but the text can still be moved with the wheel.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the page, so closing the popover removes both.
    scroll->setWidget(page);
    // Slightly wider than the 350 of the page, so no text is cut off at the side, where no
    // horizontal bar would show it.
    scroll->setFixedSize(352, 520);
    return popover(scroll);
}

#include "moc_alipaysettingview.cpp"
