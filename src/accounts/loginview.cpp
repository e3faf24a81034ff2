/*
 * Shows the sign-in and sign-up page and the dialog that finishes a password reset. One widget
 * serves both forms: typed text goes through setters into members, and refreshPage shows or hides
 * the parts that depend on the current form. The account work runs in coroutines; since the page
 * or the dialog can be destroyed while an answer is awaited, they check a QPointer before going
 * on, and they report outcomes as toasts of the session. A reset request opens the dialog, which
 * takes the code and the new password and closes itself on success.
 */
#include "accounts/loginview.h"

#include "accounts/accountslog.h"
#include "accounts/data/accountsdata.h"
#include "accounts/data/signintexts.h"
#include "accounts/dialogbuttons.h"
#include "model/accountrecords.h"
#include "store/imageutils.h"
#include "store/localcache.h"
#include "store/session.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/inputfields.h"
#include "ui/modifiers.h"
#include "ui/popover.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/utilities.h"

#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

// With QtInfoMsg as the threshold, debug messages of this category are off by default, while
// warnings such as the one in signIn get through.
Q_LOGGING_CATEGORY(lcAccounts, "vemor.accounts", QtInfoMsg)

namespace {

// The fields and buttons are three tenths of the reference width.
constexpr int kFieldWidth = referenceWidth * 3 / 10;
// Shared by the fields, the two form buttons and the buttons of the reset dialog, so they line up.
constexpr int kFieldHeight = 50;

// Local cache key that is set to true once the network notice has opened by itself. Renaming it
// would make the notice open by itself once more for existing users.
const QString kNetworkWarningKey = QStringLiteral("networkWarning");

// Returned without a parent: the layout the label is added to hands it to its widget, which then
// owns and deletes it.
QLabel *text(const QString &content, ui::TextStyle style, bool bold = false)
{
    auto *label = new QLabel(content);
    label->setFont(ui::textFont(style, bold));
    return label;
}

// The Tappable around the label takes the click, so callers connect to `clicked` of the returned
// box. `name` goes on the box, not on the label inside.
ui::Tappable *link(const QString &content, ui::TextStyle style, const QString &name)
{
    auto *box = new ui::Tappable;
    box->setObjectName(name);
    box->setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(text(content, style, true));
    return box;
}

// "VEMOR" over "ERP", framed by a 4-point outline.
QWidget *logo(const QColor &color, QSize size)
{
    // The side margins of 10 points each are added to the width asked for: QSize(80, 50) gives a
    // box of 100 by 50, with 80 left between the margins.
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("logo"));
    box->setFixedSize(size + QSize(20, 0));
    // The border is tied to the object name, so it frames the box alone; the labels inside take
    // only the colour. Renaming the box without this selector would lose the outline.
    box->setStyleSheet(
        QStringLiteral("#logo { border: 4px solid %1; } QLabel { color: %1; }").arg(color.name()));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(10, 2, 10, 2);
    column->setSpacing(0);
    auto *vemor = text(QStringLiteral("VEMOR"), ui::TextStyle::title2, true);
    auto *erp = text(QStringLiteral("ERP"), ui::TextStyle::subheadline, true);
    erp->setContentsMargins(17, 0, 0, 0);
    column->addStretch();
    column->addWidget(vemor);
    column->addWidget(erp);
    column->addStretch();
    return box;
}

// Serves the plain and the password field classes alike: `Field` needs a constructor that takes a
// title and a text, which starts out empty here.
template<class Field> Field *formField(const QString &title, const QString &name)
{
    auto *field = new Field(title, QString());
    field->setObjectName(name);
    field->setFixedSize(kFieldWidth, kFieldHeight);
    return field;
}

// On a server with access rules only the request is recorded (no outbox, no mail server named): no
// copy sees a code; the administrator's mailer sends it, or the administrator hands it over from
// the outbox when no mail server is set.
bool sentByAdministrator(const PasswordResetMail &mail)
{
    return !mail.savedToOutbox && mail.server.isEmpty();
}

// One text for both places that need it, the note in the reset dialog and the toast of the page,
// so they cannot drift apart.
QString administratorSendsTheCode()
{
    return QStringLiteral("重置请求已提交，重置码由服务器管理员发出：请查收邮件，或向管理员索取重置码");
}

} // namespace

// ---- PasswordResetDialog ---------------------------------------------------------------------------

PasswordResetDialog::PasswordResetDialog(Session &session, QString email, PasswordResetMail mail,
    std::function<void(const QUrl &)> openUrl, QWidget *parent)
    : QDialog(parent)
    , m_session(session)
    , m_email(std::move(email))
    , m_code(formField<ui::RealTimeTextField>(QStringLiteral("重置码"), QStringLiteral("resetCode")))
    , m_newPassword(
          formField<ui::SecuretextFieldView4>(QStringLiteral("新密码"), QStringLiteral("newPassword")))
    , m_error(text(QString(), ui::TextStyle::footnote))
{
    setObjectName(QStringLiteral("PasswordResetDialog"));
    setWindowTitle(QStringLiteral("重设密码"));
    setModal(true);
    // Closing the dialog in whatever way, accept() and reject() included, deletes it. That is why
    // confirm() looks at a QPointer after its wait and why the caller never deletes the dialog.
    setAttribute(Qt::WA_DeleteOnClose);

    auto *heading = text(QStringLiteral("重设密码"), ui::TextStyle::title2, true);
    auto *address = text(m_email, ui::TextStyle::footnote);
    address->setObjectName(QStringLiteral("resetEmail"));
    m_error->setObjectName(QStringLiteral("resetError"));
    m_error->setWordWrap(true);
    // A fixed width together with word wrap makes a long message grow downwards instead of
    // widening the dialog.
    m_error->setFixedWidth(kFieldWidth);
    m_error->setStyleSheet(QStringLiteral("color: %1").arg(ui::namedColor(u"red").name()));
    // Hidden stands for "no error"; errorText() relies on this state and not on the label's text.
    m_error->hide();

    // A QCoro task starts at once and runs on when the returned object is dropped, so click and
    // key handlers can call confirm() without keeping its result.
    QHBoxLayout *buttons = accounts::cancelConfirmRow(
        this, QStringLiteral("确认"), QStringLiteral("reset"), kFieldHeight, [this] { confirm(); });
    connect(m_newPassword->lineEdit(), &QLineEdit::returnPressed, this, [this] { confirm(); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(30, 24, 30, 24);
    column->setSpacing(14);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    column->addWidget(address, 0, Qt::AlignHCenter);
    // There are three cases. A mail saved to the outbox gets a note with the folder and a button
    // that opens it; a request that was only recorded gets a note about the administrator; a mail
    // sent through a server needs no note, as the page's toast already points to the mailbox.
    if (mail.savedToOutbox) {
        // No mail server is set up: the code is in a mail file on this computer, not in a mailbox.
        auto *note = text(QStringLiteral("未设置邮件服务器，重置邮件未发出，已保存在本机发件箱：\n%1\n"
                                         "请打开其中最新的邮件，查看重置码")
                              .arg(QDir::toNativeSeparators(mail.outboxFolder)),
            ui::TextStyle::footnote);
        note->setObjectName(QStringLiteral("resetMailNote"));
        note->setWordWrap(true);
        note->setFixedWidth(kFieldWidth);
        // Lets the user copy the folder path out of the note.
        note->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto *openFolder
            = new ui::Button3(QStringLiteral("打开发件箱"), ui::ColorRef::named(QStringLiteral("bg")), 12);
        openFolder->setObjectName(QStringLiteral("openOutbox"));
        openFolder->setFixedSize(170, kFieldHeight);
        openFolder->setCursor(Qt::PointingHandCursor);
        // Both the opener and the folder are copied into the handler, because the constructor's
        // parameters are gone by the time of a click. With an empty opener the button does
        // nothing.
        connect(openFolder, &ui::Tappable::clicked, this, [openUrl, folder = mail.outboxFolder] {
            if (openUrl) openUrl(QUrl::fromLocalFile(folder));
        });
        column->addWidget(note, 0, Qt::AlignHCenter);
        column->addWidget(openFolder, 0, Qt::AlignHCenter);
    } else if (sentByAdministrator(mail)) {
        auto *note = text(administratorSendsTheCode(), ui::TextStyle::footnote);
        note->setObjectName(QStringLiteral("resetMailNote"));
        note->setWordWrap(true);
        note->setFixedWidth(kFieldWidth);
        column->addWidget(note, 0, Qt::AlignHCenter);
    }
    column->addWidget(m_code, 0, Qt::AlignHCenter);
    column->addWidget(m_newPassword, 0, Qt::AlignHCenter);
    column->addWidget(m_error, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    column->addLayout(buttons);
}

// isHidden() is asked instead of !isVisible(): a label inside a dialog that is not on screen is
// never visible, yet its message still counts as long as it was not hidden itself.
QString PasswordResetDialog::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

// An empty message hides the label. The dialog is resized either way, so it grows for an error and
// gives the room back afterwards.
void PasswordResetDialog::showError(const QString &message)
{
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
    adjustSize();
}

// Runs one reset at a time: a second click or Enter during the wait returns at once. What is
// needed after the wait is held in locals and guarded pointers, since the user can cancel the
// dialog meanwhile.
QCoro::Task<void> PasswordResetDialog::confirm()
{
    if (m_busy) co_return;
    // Blanks around a pasted code are dropped, so a code of blanks counts as empty. The password
    // is taken exactly as typed, because a blank may be part of it.
    const QString code = m_code->text().trimmed();
    const QString newPassword = m_newPassword->text();
    if (code.isEmpty() || newPassword.isEmpty()) {
        showError(QStringLiteral("请填入重置码与新密码"));
        m_session.presentToast(ToastState::faild, QStringLiteral("信息不全"), QString());
        co_return;
    }
    // Raised only after the input was accepted; refused input leaves the dialog ready for the next
    // try.
    m_busy = true;
    showError(QString());
    QPointer<PasswordResetDialog> self(this);
    QPointer<Session> session(&m_session);
    // Copied into the coroutine, as the member would vanish with the dialog.
    const QString email = m_email;
    const Result<void> reset = co_await m_session.user()->confirmPasswordReset(email, code, newPassword);
    // The toast belongs to the session, so the result is still announced when the dialog was
    // closed during the wait. The session has its own guard because either one can go first.
    if (session) {
        if (reset)
            session->presentToast(
                ToastState::ok, QStringLiteral("成功"), QStringLiteral("密码已重设，请重新登陆"));
        else
            session->presentToast(ToastState::alert, QStringLiteral("失败"), reset.error().message);
    }
    // From here on members are used, which needs a living dialog.
    if (!self) co_return;
    // A failed reset keeps the dialog open with the typed text, so the user can correct the code
    // and confirm again.
    m_busy = false;
    if (reset)
        accept();
    else
        showError(reset.error().message);
}

// ---- LoginView -------------------------------------------------------------------------------------

LoginView::LoginView(Session &session, AccountsData &data, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_openURL([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("LoginView"));
    setMinimumSize(1300, 750);
    // paintEvent fills the page with black, so text needs a light colour; child widgets inherit
    // this palette unless they set their own.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    setPalette(palette);

    auto *columns = new QHBoxLayout(this);
    columns->addStretch();
    columns->addWidget(buildLeftColumn(), 0, Qt::AlignVCenter);
    columns->addSpacing(120);
    columns->addWidget(buildRightColumn(), 0, Qt::AlignVCenter);
    columns->addStretch();

    // The place of this loop matters. It runs after the columns, so their symbols are found, and
    // before the notice is built, so the globe in there is not turned white. The reachability dot
    // is left out because refreshReachability gives it its colour.
    for (ui::SymbolView *symbol : findChildren<ui::SymbolView *>())
        if (symbol != m_reachDot) symbol->setColor(ui::ColorRef::system(ui::SystemColor::white));
    buildNetworkNotice();
    refreshPage();
    refreshReachability();
}

QWidget *LoginView::buildLeftColumn()
{
    auto *box = new QWidget;
    auto *left = new QVBoxLayout(box);
    left->setSpacing(20);
    left->setContentsMargins(0, 0, 0, 20);
    left->addWidget(logo(Qt::white, QSize(80, 50)), 0, Qt::AlignHCenter);
    m_title = text(QString(), ui::TextStyle::largeTitle, true);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    left->addWidget(m_title, 0, Qt::AlignHCenter);

    // The nickname only belongs to the sign-up form; its 30 points of space go with it.
    m_nicknameRow = new QWidget;
    // The bottom margin sits inside the row widget, so hiding the row takes that space away as
    // well.
    auto *nicknameColumn = new QVBoxLayout(m_nicknameRow);
    nicknameColumn->setContentsMargins(0, 0, 0, 10);
    m_nicknameField = formField<ui::RealTimeTextField>(QStringLiteral("昵称"), QStringLiteral("nickname"));
    nicknameColumn->addWidget(m_nicknameField);
    left->addWidget(m_nicknameRow, 0, Qt::AlignHCenter);

    m_emailField = formField<ui::RealTimeTextField>(QStringLiteral("邮箱"), QStringLiteral("email"));
    m_passwordField = formField<ui::SecuretextFieldView4>(QStringLiteral("密码"), QStringLiteral("password"));
    left->addWidget(m_emailField, 0, Qt::AlignHCenter);
    left->addWidget(m_passwordField, 0, Qt::AlignHCenter);
    left->addSpacing(10);
    // Fields and members are kept equal in both directions: typing calls the setter, and a setter
    // called from code, as switchPage does, also fills the field.
    connect(m_nicknameField, &ui::CaptionedLineField::textChanged, this, &LoginView::setUsernicename);
    connect(m_emailField, &ui::CaptionedLineField::textChanged, this, &LoginView::setEmail);
    connect(m_passwordField, &ui::CaptionedLineField::textChanged, this, &LoginView::setPassword);
    // Enter submits the sign-in form only. On the sign-up form it does nothing, and the account is
    // created by its button alone.
    connect(m_passwordField->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (m_loginpage) signIn();
    });

    const ui::ColorRef bg = ui::ColorRef::named(QStringLiteral("bg"));
    m_signInButton = new ui::Button3(QStringLiteral("登陆"), bg, 12);
    m_signInButton->setObjectName(QStringLiteral("signInButton"));
    m_signUpButton = new ui::Button3(QStringLiteral("注册"), bg, 12);
    m_signUpButton->setObjectName(QStringLiteral("signUpButton"));
    // Both buttons are placed in the column one after the other, but refreshPage shows just one of
    // them at a time.
    for (ui::Button3 *button : {m_signInButton, m_signUpButton}) {
        button->setFixedSize(kFieldWidth, kFieldHeight);
        button->setCursor(Qt::PointingHandCursor);
        left->addWidget(button, 0, Qt::AlignHCenter);
    }
    connect(m_signInButton, &ui::Tappable::clicked, this, [this] { signIn(); });
    connect(m_signUpButton, &ui::Tappable::clicked, this, [this] { signUp(); });

    auto *terms = new QWidget;
    terms->setFont(ui::textFont(ui::TextStyle::footnote));
    auto *termsRow = new QHBoxLayout(terms);
    termsRow->setContentsMargins(0, 0, 0, 0);
    termsRow->setSpacing(4);
    m_termsBadge = new ui::SymbolView(QStringLiteral("circle.fill"), 13);
    m_termsBadge->setObjectName(QStringLiteral("termsBadge"));
    m_termsBadge->setCursor(Qt::PointingHandCursor);
    connect(m_termsBadge, &ui::Tappable::clicked, this, [this] { setTermsCheckede(!m_termsCheckede); });
    // A second click target for the same flag: the sentence toggles the agreement just like the
    // badge, while the two links beside it only open their pages.
    auto *agree = new ui::Tappable;
    agree->setObjectName(QStringLiteral("termsText"));
    agree->setCursor(Qt::PointingHandCursor);
    auto *agreeRow = new QHBoxLayout(agree);
    agreeRow->setContentsMargins(0, 0, 0, 0);
    agreeRow->addWidget(text(QStringLiteral("我同意VemorERP"), ui::TextStyle::footnote));
    connect(agree, &ui::Tappable::clicked, this, [this] { setTermsCheckede(!m_termsCheckede); });
    auto *termsLink = link(QStringLiteral("使用条款"), ui::TextStyle::footnote, QStringLiteral("termsLink"));
    connect(termsLink, &ui::Tappable::clicked, this,
        [this] { openLegalPage(QStringLiteral("/vemorerpterms.html")); });
    auto *privacyLink
        = link(QStringLiteral("与隐私条款"), ui::TextStyle::footnote, QStringLiteral("privacyLink"));
    connect(privacyLink, &ui::Tappable::clicked, this,
        [this] { openLegalPage(QStringLiteral("/vemorErpPrivacy.html")); });
    termsRow->addWidget(m_termsBadge);
    termsRow->addWidget(agree);
    termsRow->addWidget(termsLink);
    termsRow->addWidget(privacyLink);
    left->addWidget(terms, 0, Qt::AlignHCenter);

    auto *reach = new ui::Tappable;
    reach->setObjectName(QStringLiteral("reachability"));
    reach->setCursor(Qt::PointingHandCursor);
    auto *reachRow = new QHBoxLayout(reach);
    reachRow->setContentsMargins(0, 0, 0, 0);
    reachRow->setSpacing(6);
    m_reachDot = new ui::SymbolView(QStringLiteral("circle.fill"), 10);
    m_reachText = text(QString(), ui::TextStyle::footnote);
    m_reachText->setObjectName(QStringLiteral("reachabilityText"));
    reachRow->addWidget(m_reachDot, 0, Qt::AlignVCenter);
    reachRow->addWidget(m_reachText);
    // The notice opens by itself only once; afterwards this line is the way to bring it back, and
    // another click closes it.
    connect(reach, &ui::Tappable::clicked, this, [this] { setShowNetworkWarning(!m_showNetworkWarning); });
    left->addWidget(reach, 0, Qt::AlignHCenter);
    return box;
}

QWidget *LoginView::buildRightColumn()
{
    auto *box = new QWidget;
    // Fixed, so the form does not move sideways when the page switches.
    box->setFixedWidth(kFieldWidth);
    auto *right = new QVBoxLayout(box);
    right->setSpacing(12);
    auto *orText = text(QStringLiteral("或者"), ui::TextStyle::body);
    orText->setContentsMargins(8, 8, 8, 8);
    right->addWidget(orText, 0, Qt::AlignHCenter);

    // The links under the sign-in form sit in one widget, so refreshPage can swap them all for the
    // single link back with two calls.
    m_signInLinks = new QWidget;
    auto *signInColumn = new QVBoxLayout(m_signInLinks);
    signInColumn->setContentsMargins(0, 0, 0, 0);
    signInColumn->setSpacing(0);
    auto *links = new QHBoxLayout;
    links->setSpacing(16);
    auto *reset = link(QStringLiteral("重置密码"), ui::TextStyle::headline, QStringLiteral("resetPassword"));
    connect(reset, &ui::Tappable::clicked, this, [this] { resetPassword(); });
    auto *signUpLink
        = link(QStringLiteral("注册一个账户"), ui::TextStyle::headline, QStringLiteral("signUpLink"));
    connect(signUpLink, &ui::Tappable::clicked, this, [this] { switchPage(false); });
    links->addWidget(reset);
    links->addWidget(signUpLink);
    signInColumn->addLayout(links);
    auto *demo = link(
        QStringLiteral("新用户？进入Demo演示随便看看"), ui::TextStyle::footnote, QStringLiteral("demoLink"));
    demo->setFixedHeight(50);
    connect(demo, &ui::Tappable::clicked, this, &LoginView::enterDemo);
    signInColumn->addWidget(demo, 0, Qt::AlignHCenter);
    auto *support = new ui::Tappable;
    support->setObjectName(QStringLiteral("supportLink"));
    support->setCursor(Qt::PointingHandCursor);
    auto *supportRow = new QHBoxLayout(support);
    supportRow->setContentsMargins(0, 0, 0, 0);
    supportRow->addWidget(new ui::SymbolView(QStringLiteral("figure.wave"), 13));
    supportRow->addWidget(text(QStringLiteral("紧急技术支持"), ui::TextStyle::footnote, true));
    connect(support, &ui::Tappable::clicked, this, &LoginView::openSupportChat);
    signInColumn->addWidget(support, 0, Qt::AlignHCenter);
    right->addWidget(m_signInLinks, 0, Qt::AlignHCenter);

    m_signUpLinks = link(QStringLiteral("返回登陆"), ui::TextStyle::headline, QStringLiteral("backToSignIn"));
    // The cast is valid because link() has just returned a Tappable; the member holds it as a more
    // general type.
    connect(static_cast<ui::Tappable *>(m_signUpLinks), &ui::Tappable::clicked, this,
        [this] { switchPage(true); });
    right->addWidget(m_signUpLinks, 0, Qt::AlignHCenter);
    return box;
}

// Builds the notice once and leaves it closed; setShowNetworkWarning places and shows it. It comes
// after the columns, since the constructor colours their symbols first.
void LoginView::buildNetworkNotice()
{
    m_notice = new ui::Popover(this);
    m_notice->setObjectName(QStringLiteral("networkNotice"));
    auto *content = new QWidget;
    content->setFixedWidth(520);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *brand = new QVBoxLayout;
    brand->addWidget(logo(ui::namedColor(u"black"), QSize(90, 70)), 0, Qt::AlignHCenter);
    auto *symbol = new ui::SymbolView(QStringLiteral("globe.asia.australia"), 60);
    symbol->setContentsMargins(8, 8, 8, 8);
    brand->addWidget(symbol, 0, Qt::AlignHCenter);
    header->addLayout(brand);
    header->addSpacing(16);
    header->addWidget(text(QStringLiteral("网络环境提醒"), ui::TextStyle::title, true), 0, Qt::AlignVCenter);
    header->addStretch();
    column->addLayout(header);

    // The wording depends on whether the data is on a server, and it is chosen here, when the page
    // is built.
    auto *message = text(networkNoticeText(m_session.dataOnServer()), ui::TextStyle::body);
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignCenter);
    message->setContentsMargins(8, 8, 8, 8);
    column->addWidget(message);

    auto *ok = new ui::Button3(QStringLiteral("我知道啦"), ui::ColorRef::named(QStringLiteral("black")), 12);
    ok->setObjectName(QStringLiteral("noticeOk"));
    ok->setFixedSize(200, 50);
    ok->setCursor(Qt::PointingHandCursor);
    connect(ok, &ui::Tappable::clicked, this, [this] { setShowNetworkWarning(false); });
    column->addWidget(ok, 0, Qt::AlignHCenter);

    m_notice->setContent(content);
    // The popover can also close without the button. If the flag stayed true then, the next click
    // on the reachability line would ask to hide the notice instead of opening it.
    connect(m_notice, &ui::Popover::closed, this, [this] { m_showNetworkWarning = false; });
}

void LoginView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

void LoginView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shownOnce) return;
    // Show events come again whenever the page is hidden and shown; the flag keeps the check for
    // the notice to the first one.
    m_shownOnce = true;
    // After the page is on screen, so the notice has a place to open over.
    QTimer::singleShot(0, this, &LoginView::showNetworkWarningOnce);
}

// Replaces the desktop's browser call for later openings; a reset dialog that is already open
// keeps the opener it was given. The function must be callable, since the page calls it without a
// test.
void LoginView::setUrlOpener(UrlOpener opener)
{
    m_openURL = std::move(opener);
}

// Derives what is visible from m_loginpage and m_termsCheckede, so it must run after a change of
// either. It needs the widgets of both columns and cannot be called before they are built.
void LoginView::refreshPage()
{
    m_title->setText(m_loginpage ? QStringLiteral("登陆") : QStringLiteral("注册"));
    m_nicknameRow->setVisible(!m_loginpage);
    m_signInButton->setVisible(m_loginpage);
    m_signUpButton->setVisible(!m_loginpage);
    m_signInLinks->setVisible(m_loginpage);
    m_signUpLinks->setVisible(!m_loginpage);
    m_termsBadge->setSymbol(m_termsCheckede ? QStringLiteral("circle.fill") : QStringLiteral("circle"));
}

// The dot tells reachability alone, green or yellow. The text also takes in where the data is kept
// and why a server refused, so a yellow dot can stand beside different lines.
void LoginView::refreshReachability()
{
    const bool reachable = m_session.googleReachble();
    m_reachDot->setColor(ui::ColorRef::system(reachable ? ui::SystemColor::green : ui::SystemColor::yellow));
    m_reachText->setText(dataPlaceLine(m_session.dataOnServer(), reachable, m_session.serverRefusal()));
}

void LoginView::setEmail(const QString &email)
{
    // The member is set before the field, so a textChanged sent by the field finds the new value
    // already stored.
    m_email = email;
    m_emailField->setText(email);
}

void LoginView::setPassword(const QString &password)
{
    m_password = password;
    m_passwordField->setText(password);
}

void LoginView::setUsernicename(const QString &name)
{
    m_usernicename = name;
    m_nicknameField->setText(name);
}

void LoginView::setTermsCheckede(bool checked)
{
    m_termsCheckede = checked;
    refreshPage();
}

// Empties password and email through their setters, so members and fields are cleared together.
// The nickname and the agreement stay: a user who goes back to the sign-in and returns finds the
// nickname still filled in.
void LoginView::switchPage(bool loginpage)
{
    setPassword(QString());
    setEmail(QString());
    m_loginpage = loginpage;
    refreshPage();
}

void LoginView::setShowNetworkWarning(bool show)
{
    m_showNetworkWarning = show;
    if (!show) {
        m_notice->hide();
        return;
    }
    // A notice that is already open stays where it is.
    if (m_notice->isVisible()) return;
    // Over the middle of the page: the notice belongs to the whole page, not to one control.
    m_notice->adjustSize();
    // The position is that of the top left corner, so half the size is taken off the centre; this
    // needs the final size, hence adjustSize first. A notice of 520 by 400 around (900, 500) goes
    // to (640, 300).
    const QPoint centre = mapToGlobal(rect().center());
    m_notice->move(centre - QPoint(m_notice->width() / 2, m_notice->height() / 2));
    m_notice->show();
}

void LoginView::showNetworkWarningOnce()
{
    LocalCache &cache = m_session.cache();
    // A missing entry reads as false, so a fresh cache shows the notice. Opening it from the
    // reachability line does not pass through here and is not limited by the entry.
    if (cache.value(kNetworkWarningKey, false).toBool()) return;
    setShowNetworkWarning(true);
    cache.setValue(kNetworkWarningKey, true);
}

// The path is appended to the base as it stands, so callers pass it with its leading slash. The
// assertion checks the joined address in debug builds only.
void LoginView::openLegalPage(const QString &path)
{
    const QUrl url(legalPagesBaseURL + path);
    Q_ASSERT(url.isValid());
    m_openURL(url);
}

void LoginView::openSupportChat()
{
    m_session.presentToast(ToastState::ok, QStringLiteral("等待跳转"), QStringLiteral("请稍后"));
    // The delay of one second leaves the toast on screen before another window comes up. The page
    // is the timer's context, so nothing opens if it is destroyed in the meantime.
    QTimer::singleShot(1000, this, [this] { m_openURL(QUrl(supportChatURL)); });
}

void LoginView::enterDemo()
{
    m_data.enterDemoMode();
}

// Refuses in a fixed order, each time with a toast and before any account is requested: terms not
// agreed to, a field left empty, no network. Then it creates the account and loads its team.
QCoro::Task<void> LoginView::signUp()
{
    if (!m_termsCheckede) {
        m_session.presentToast(
            ToastState::alert, QStringLiteral("未同意条款"), QStringLiteral("您需点击条款同意后注册"));
        co_return;
    }
    m_session.setToast(ToastState::loading, QStringLiteral("注册中"), QStringLiteral("请稍等"));
    // Counted before the fields are examined, so refused attempts count too.
    m_data.logEvent(
        QStringLiteral("sign_up"), QJsonObject {{QStringLiteral("method"), QStringLiteral("email")}});
    // Only empty fields are caught here; whatever else is wrong with an entry comes back as the
    // error of the sign-up itself.
    if (m_password.isEmpty() || m_email.isEmpty() || m_usernicename.isEmpty()) {
        m_session.presentToast(ToastState::faild, QStringLiteral("信息不全"), QString());
        co_return;
    }
    // A server that answers but wants its key is no lost network: the sign-up asks for the key, as
    // the sign-in does.
    const ServerRefusal refusal = m_session.serverRefusal();
    // Example: unreachable with KeyMissing goes on to the sign-up, while unreachable with a
    // refusal other than these two stops at the network toast. When the server is reachable, the
    // refusal plays no part.
    const bool keyWanted = refusal == ServerRefusal::KeyMissing || refusal == ServerRefusal::KeyChanged;
    if (!m_session.googleReachble() && !keyWanted) {
        m_session.presentToast(
            ToastState::alert, QStringLiteral("无网络权限"), QStringLiteral("请打开网络权限再注册"));
        co_return;
    }
    // The rest belongs to the accounts data: it must finish even when the page has already been
    // replaced by the onboarding flow.
    QPointer<AccountsData> data(&m_data);
    const Result<AppUser> created
        = co_await m_session.user()->signUp(m_email, m_password, m_usernicename, m_session.now());
    // The page may be gone after the wait, so from here on only `data` and locals are used, no
    // member of the page.
    if (!data) co_return;
    if (!created) {
        data->session().presentToast(ToastState::alert, QStringLiteral("失败"), created.error().message);
        co_return;
    }
    // No sign-in watch is started on this path, so the team is loaded here and awaited. That wait
    // can outlast the accounts data too, which is why the pointer is checked a second time.
    co_await data->loadTeamAndStartListeners();
    if (!data) co_return;
    data->session().setShowToast(Toast {});
}

// Unlike signUp, it leaves empty fields and a missing network to the answer of the request. The
// watch is started before the request, so it is already in place when the account comes in.
QCoro::Task<void> LoginView::signIn()
{
    if (!m_termsCheckede) {
        m_session.presentToast(
            ToastState::alert, QStringLiteral("未同意条款"), QStringLiteral("您需点击条款同意后登陆"));
        co_return;
    }
    m_session.setToast(ToastState::loading, QStringLiteral("登陆中"), QStringLiteral("请稍等"));
    m_data.logEvent(
        QStringLiteral("login"), QJsonObject {{QStringLiteral("method"), QStringLiteral("withEmail")}});
    // The store's listener, not this page, loads the user and the team once the account is in.
    m_data.startSignInWatch();
    QPointer<Session> session(&m_session);
    const Result<void> signedIn = co_await m_session.user()->signIn(m_email, m_password);
    // The page may already be on its way out (the listener found the user); the rest is the session's.
    if (!session) co_return;
    // The log line keeps the reason after the toast has gone.
    if (!signedIn) {
        qCWarning(lcAccounts).noquote() << "sign in failed:" << signedIn.error().message;
        session->presentToast(ToastState::faild, QStringLiteral("失败"), signedIn.error().message);
        co_return;
    }
    // An empty Toast takes the loading toast away. This goes through the guarded session pointer,
    // as the page itself may no longer exist.
    session->setShowToast(Toast {});
}

QCoro::Task<void> LoginView::resetPassword()
{
    QPointer<LoginView> self(this);
    // The address the request was made for. The dialog gets this copy, so the code is confirmed
    // for the same account even if the field was edited during the wait.
    const QString email = m_email;
    const Result<PasswordResetMail> sent = co_await m_session.user()->sendPasswordReset(email);
    // The answer is judged against the field as it is now.
    if (!self) co_return;
    if (m_email.isEmpty()) {
        m_session.presentToast(
            ToastState::alert, QStringLiteral("未填email"), QStringLiteral("请填入Email后再点击重置"));
    } else if (!sent) {
        m_session.presentToast(ToastState::alert, QStringLiteral("错误"), sent.error().message);
    } else {
        // A mail kept in the outbox is in no mailbox; the dialog says where it is instead.
        if (sentByAdministrator(*sent))
            m_session.presentToast(ToastState::ok, QStringLiteral("已提交"), administratorSendsTheCode());
        else if (!sent->savedToOutbox)
            m_session.presentToast(ToastState::ok, QStringLiteral("成功"),
                QStringLiteral("请几分钟后查收邮件，根据内容链接重设密码"));
        // Opens for all three ways of delivery, since each of them ends with a code to type in.
        // Only the outbox case comes without a toast.
        openResetDialog(email, *sent);
    }
}

// Keeps to one reset dialog: an older one is closed, and thereby deleted, before the next is made.
// The page is the parent, so an open dialog goes away with it.
void LoginView::openResetDialog(const QString &email, const PasswordResetMail &mail)
{
    if (m_resetDialog) m_resetDialog->close();
    m_resetDialog = new PasswordResetDialog(m_session, email, mail, m_openURL, this);
    // open() returns at once, unlike exec(), so the calling coroutine can finish while the dialog
    // is on screen.
    m_resetDialog->open();
}

#include "moc_loginview.cpp"
