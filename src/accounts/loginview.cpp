#include "accounts/loginview.h"

#include "store/firestoremanager.h"
#include "store/imageutils.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/modifiers.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The fields and buttons are three tenths of the reference width.
constexpr int kFieldWidth = referenceWidth * 3 / 10;
constexpr int kFieldHeight = 50;

QLabel *text(const QString &content, ui::TextStyle style, bool bold = false)
{
    auto *label = new QLabel(content);
    label->setFont(ui::textFont(style, bold));
    return label;
}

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

QLineEdit *field(const QString &placeholder, bool secret)
{
    auto *edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    edit->setFixedSize(kFieldWidth, kFieldHeight);
    edit->setEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
    edit->setStyleSheet(
        QStringLiteral("QLineEdit { background: #1c1c1e; color: white; border: 1px solid #3a3a3c;"
                       " border-radius: 8px; padding: 0 12px; }"));
    return edit;
}

// "VEMOR" over "ERP", framed by a 4-point outline.
QWidget *logo(const QColor &color, QSize size)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("logo"));
    box->setFixedSize(size + QSize(20, 0));
    box->setStyleSheet(
        QStringLiteral("#logo { border: 4px solid %1; } QLabel { color: %1; }").arg(color.name()));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(10, 2, 10, 2);
    column->setSpacing(0);
    auto *vemor = text(QStringLiteral("VEMOR"), ui::TextStyle::title2, true);
    auto *erp = text(QStringLiteral("ERP"), ui::TextStyle::subheadline, true);
    erp->setContentsMargins(17, 0, 0, 0);
    column->addWidget(vemor);
    column->addWidget(erp);
    return box;
}

} // namespace

LoginView::LoginView(FirestoreManager &store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("LoginView"));
    setMinimumSize(1300, 600);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    setPalette(palette);

    // Left column: logo, title, the sign-in form, the terms and the network line.
    auto *left = new QVBoxLayout;
    left->setSpacing(20);
    left->addStretch();
    left->addWidget(logo(Qt::white, QSize(80, 50)), 0, Qt::AlignHCenter);
    left->addWidget(text(QStringLiteral("登陆"), ui::TextStyle::largeTitle, true), 0, Qt::AlignHCenter);
    m_email = field(QStringLiteral("邮箱"), false);
    m_email->setObjectName(QStringLiteral("email"));
    m_password = field(QStringLiteral("密码"), true);
    m_password->setObjectName(QStringLiteral("password"));
    left->addWidget(m_email, 0, Qt::AlignHCenter);
    left->addWidget(m_password, 0, Qt::AlignHCenter);
    left->addSpacing(30);
    auto *signIn = new ui::Button3(QStringLiteral("登陆"), ui::ColorRef::named(QStringLiteral("bg")), 12);
    signIn->setObjectName(QStringLiteral("signInButton"));
    signIn->setFixedSize(kFieldWidth, kFieldHeight);
    connect(signIn, &ui::Tappable::clicked, this, &LoginView::signIn);
    left->addWidget(signIn, 0, Qt::AlignHCenter);

    auto *terms = new QHBoxLayout;
    terms->setSpacing(4);
    terms->addWidget(new ui::SymbolView(QStringLiteral("checkmark.circle.fill"), 13));
    terms->addWidget(text(QStringLiteral("我同意VemorERP"), ui::TextStyle::footnote));
    terms->addWidget(text(QStringLiteral("使用条款"), ui::TextStyle::footnote, true));
    terms->addWidget(text(QStringLiteral("与隐私条款"), ui::TextStyle::footnote, true));
    auto *termsBox = new QWidget;
    termsBox->setLayout(terms);
    left->addWidget(termsBox, 0, Qt::AlignHCenter);

    auto *reach = new QHBoxLayout;
    m_reachDot = new ui::SymbolView(QStringLiteral("circle.fill"), 10);
    m_reachText = text(QString(), ui::TextStyle::footnote);
    m_reachText->setObjectName(QStringLiteral("reachability"));
    reach->addWidget(m_reachDot);
    reach->addWidget(m_reachText);
    auto *reachBox = new QWidget;
    reachBox->setLayout(reach);
    left->addWidget(reachBox, 0, Qt::AlignHCenter);
    left->addStretch();

    // Right column: the other ways in.
    auto *right = new QVBoxLayout;
    right->setSpacing(12);
    right->addStretch();
    right->addWidget(text(QStringLiteral("或者"), ui::TextStyle::body), 0, Qt::AlignHCenter);
    auto *links = new QHBoxLayout;
    links->setSpacing(16);
    links->addWidget(
        link(QStringLiteral("重置密码"), ui::TextStyle::headline, QStringLiteral("resetPassword")));
    links->addWidget(
        link(QStringLiteral("注册一个账户"), ui::TextStyle::headline, QStringLiteral("signUpLink")));
    right->addLayout(links);
    auto *demo = link(
        QStringLiteral("新用户？进入Demo演示随便看看"), ui::TextStyle::footnote, QStringLiteral("demoLink"));
    demo->setFixedHeight(50);
    connect(demo, &ui::Tappable::clicked, this, &LoginView::enterDemo);
    right->addWidget(demo, 0, Qt::AlignHCenter);
    auto *support = new QHBoxLayout;
    support->addWidget(new ui::SymbolView(QStringLiteral("figure.wave"), 13));
    support->addWidget(text(QStringLiteral("紧急技术支持"), ui::TextStyle::footnote, true));
    auto *supportBox = new QWidget;
    supportBox->setLayout(support);
    right->addWidget(supportBox, 0, Qt::AlignHCenter);
    right->addStretch();

    auto *columns = new QHBoxLayout(this);
    columns->addStretch();
    columns->addLayout(left);
    columns->addSpacing(120);
    columns->addLayout(right);
    columns->addStretch();

    for (ui::SymbolView *symbol : findChildren<ui::SymbolView *>())
        if (symbol != m_reachDot) symbol->setColor(ui::ColorRef::system(ui::SystemColor::white));
    refreshReachability();
}

void LoginView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), Qt::black);
}

void LoginView::refreshReachability()
{
    const bool reachable = m_store.context().googleReachble();
    m_reachDot->setColor(ui::ColorRef::system(reachable ? ui::SystemColor::green : ui::SystemColor::yellow));
    m_reachText->setText(reachable
            ? QStringLiteral("VemorERP使用Google Cloud为您的数据保驾护航")
            : QStringLiteral("VemorERP使用谷歌云为您提供服务\n您当前网络连接失败，请做“适当”网络设置后使用"));
}

void LoginView::enterDemo()
{
    m_store.enterDemoMode();
}

void LoginView::signIn()
{
    // E-mail accounts come with the accounts; until then only the demo account opens the program.
    m_store.presentToast(
        ToastState::alert, QStringLiteral("邮箱登陆暂未开放"), QStringLiteral("请先进入Demo演示"));
}
