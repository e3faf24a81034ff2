/*
 * Takes a signed-in user to a team by one of two routes and drives the session's models on the
 * way. A picked route is only remembered; confirming turns it into a stage, and the stage selects
 * the page in the stack. The create page and the currency sheet edit one draft team, and a copy of
 * that draft goes to the accounts data when the creation starts. The join page shows the key from
 * the user model and asks the team model for a team. Coroutines hold guarded pointers to whatever
 * they touch after a wait.
 */
#include "accounts/onboardingview.h"

#include "accounts/data/accountsdata.h"
#include "accounts/data/teamcreation.h"
#include "model/appset.h"
#include "store/localcache.h"
#include "store/navigator.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "store/usermodel.h"
#include "ui/buttons.h"
#include "ui/inputfields.h"
#include "ui/pickers.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Local cache entry that marks a user record still to be written. A missing entry reads as false,
// so retryUserCreation then does nothing.
const QString kUserCreationError = QStringLiteral("userCreationError");

ui::ColorRef named(const char *name)
{
    return ui::ColorRef::named(QString::fromLatin1(name));
}

ui::Button3 *button(const QString &title, const ui::ColorRef &color, int width, int height)
{
    auto *b = new ui::Button3(title, color, 12, QIcon(), 30, true);
    b->setFixedSize(width, height);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Wrapping makes the label's height depend on its width, which is why titleBlock works out a
// height for its fixed 360.
QLabel *label(const QString &text, ui::TextStyle style)
{
    auto *l = new QLabel(text);
    l->setFont(ui::textFont(style));
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
}

// A title and its explanation, 360 points wide.
QWidget *titleBlock(const QStringList &lines)
{
    auto *block = new QWidget;
    block->setFixedWidth(360);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    // The position of a string sets its font: the first is the large title, the second a
    // subheadline, later ones body text. The create page passes three strings, so its last one,
    // the hint about further settings, becomes body text.
    for (int i = 0; i < lines.size(); ++i) {
        const ui::TextStyle style = i == 0 ? ui::TextStyle::largeTitle
            : i == 1                       ? ui::TextStyle::subheadline
                                           : ui::TextStyle::body;
        column->addWidget(label(lines.at(i), style));
    }
    // The page centres the block at its own height: that of its lines wrapped at 360, not at the
    // width the labels would pick alone.
    block->setMinimumHeight(column->totalHeightForWidth(360));
    return block;
}

// A page: its elements centred, a flexible gap above, between and below them.
QWidget *page(const QList<QWidget *> &elements, int trailingGaps = 1)
{
    auto *widget = new QWidget;
    auto *column = new QVBoxLayout(widget);
    column->addStretch();
    for (QWidget *element : elements) {
        column->addWidget(element, 0, Qt::AlignHCenter);
        column->addStretch();
    }
    // The loop above already left one gap after the last element, so counting starts at 1. The
    // join page passes 2 with its four elements: one gap on top, four from the loop and one more
    // here make six, which lifts the content a little above the middle.
    for (int i = 1; i < trailingGaps; ++i)
        column->addStretch();
    return widget;
}

QWidget *row(const QList<QWidget *> &elements)
{
    auto *widget = new QWidget;
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget *element : elements)
        layout->addWidget(element, 0, Qt::AlignVCenter);
    return widget;
}

} // namespace

// A route button of the choice page: filled named "black" while its route is picked, "white" otherwise.
// The faces take no clicks of their own, so a click on either reaches this button.
class OnboardingRouteButton : public ui::Tappable {
public:
    OnboardingRouteButton(const QString &title, std::function<void()> tap)
    {
        setFixedSize(150, 60);
        setCursor(Qt::PointingHandCursor);
        auto *stack = new QStackedLayout(this);
        // The order fixes the indexes: white is 0 and black is 1. setPicked and picked both count
        // on it.
        for (const char *color : {"white", "black"})
            stack->addWidget(button(title, named(color), 150, 60));
        connect(this, &ui::Tappable::clicked, this, tap);
    }
    void setPicked(bool picked) { static_cast<QStackedLayout *>(layout())->setCurrentIndex(picked ? 1 : 0); }
    bool picked() const { return static_cast<QStackedLayout *>(layout())->currentIndex() == 1; }
};

OnboardingView::OnboardingView(Session &session, AccountsData &data, Navigator &navigator, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_navigator(navigator)
    , m_newTeam(newTeamDraft())
{
    setObjectName(QStringLiteral("OnboardingView"));
    setMinimumSize(1300, 600);
    m_pages = new QStackedWidget;
    // A page's index in the stack must equal its stage: choice 0, join 1, create 2. The empty
    // widget added last gets index 3, where setStage sends other values.
    m_pages->addWidget(buildChoicePage());
    m_pages->addWidget(buildJoinPage());
    m_pages->addWidget(buildCreatePage());
    m_pages->addWidget(new QWidget); // a stage without a page shows nothing
    // The way back to the sign-in page, for someone who signed in with the wrong account.
    ui::Button3 *leave = button(QStringLiteral("登出"), named("bg"), 80, 36);
    leave->setObjectName(QStringLiteral("signOut"));
    leave->setLabelColor(ui::ColorRef::system(ui::SystemColor::red));
    connect(leave, &ui::Tappable::clicked, this, &OnboardingView::signOut);
    auto *top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(leave);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_pages);
    connect(m_session.user(), &UserModel::currentUserChanged, this, &OnboardingView::refreshBindKey);
    // These calls write into widgets that the build functions create, so they must come after the
    // pages exist. The currency button, made with an empty title, gets its first text here.
    refreshRouteButtons();
    refreshBindKey();
    refreshCurrencyButton();
}

QWidget *OnboardingView::buildChoicePage()
{
    auto *create = new OnboardingRouteButton(QStringLiteral("创建团队"), [this] { setJoinATeam(2); });
    create->setObjectName(QStringLiteral("createRoute"));
    auto *join = new OnboardingRouteButton(QStringLiteral("加入团队"), [this] { setJoinATeam(1); });
    join->setObjectName(QStringLiteral("joinRoute"));
    // Held as plain QWidget pointers because the header does not know the button class.
    // refreshRouteButtons and routeButtonColor cast them back, so nothing but an
    // OnboardingRouteButton may be stored here.
    m_createRoute = create;
    m_joinRoute = join;
    QWidget *routes = row({create, join});
    routes->layout()->setContentsMargins(0, 0, 0, 50);
    ui::Button3 *confirm = button(QStringLiteral("确认"), named("black"), 250, 60);
    confirm->setObjectName(QStringLiteral("confirmChoice"));
    connect(confirm, &ui::Tappable::clicked, this, &OnboardingView::confirmChoice);
    return page({new ui::SymbolView(QStringLiteral("figure.stand.line.dotted.figure.stand"), 100),
        titleBlock({QStringLiteral("创建还是加入团队？"),
            QStringLiteral("如您是管理员，请选择创建团队，如您的团队已创建请选择加入团队")}),
        routes, confirm});
}

QWidget *OnboardingView::buildJoinPage()
{
    m_bindKey = new QLabel;
    m_bindKey->setObjectName(QStringLiteral("bindKey"));
    // With text interaction off the label lets mouse presses pass to the box around it, whose
    // click copies the key. A selectable label would keep them.
    m_bindKey->setTextInteractionFlags(Qt::NoTextInteraction);
    auto *key = new ui::TextFeildModifier(m_bindKey, 6, ui::ColorRef::system(ui::SystemColor::white),
        ui::ColorRef::system(ui::SystemColor::white), ui::ColorRef::system(ui::SystemColor::black), 0, 10,
        false);
    key->setObjectName(QStringLiteral("bindKeyBox"));
    key->setCursor(Qt::PointingHandCursor);
    connect(key, &ui::Tappable::clicked, this, &OnboardingView::copyBindKey);

    ui::Button3 *back = button(QStringLiteral("返回"), named("black"), 50, 60);
    back->setObjectName(QStringLiteral("backFromJoin"));
    connect(back, &ui::Tappable::clicked, this, [this] { setStage(0); });
    ui::Button3 *check = button(QStringLiteral("检查加入状态"), named("black"), 250, 60);
    check->setObjectName(QStringLiteral("checkJoin"));
    // The returned task is not kept: a QCoro task starts at the call and runs on after its handle
    // is destroyed.
    connect(check, &ui::Tappable::clicked, this, [this] { checkJoinStatus(); });
    return page({new ui::SymbolView(QStringLiteral("key.icloud"), 100),
                    titleBlock({QStringLiteral("将您的密钥发给管理员"),
                        QStringLiteral("让管理员在其 App“设置”-“团队管理”将您加入后，即可访问团队数据库")}),
                    key, row({back, check})},
        2);
}

QWidget *OnboardingView::buildCreatePage()
{
    auto *name = new ui::RealTimeTextField(QStringLiteral("团队名称"), m_newTeam.teamName,
        ui::RealTimeTextField::Options {false, QString(), QString(), QString()});
    name->setObjectName(QStringLiteral("teamName"));
    name->setFixedSize(300, 50);
    connect(name, &ui::CaptionedLineField::textChanged, this,
        [this](const QString &text) { m_newTeam.teamName = text; });
    auto *country
        = new ui::pickerMac(QStringLiteral("国家"), m_newTeam.TeamCountry, AppSet::countries(), false);
    country->setObjectName(QStringLiteral("country"));
    // Only the text shown goes through countryName; the draft keeps the picked option's own value.
    country->setOptionLabel(AppSet::countryName);
    country->setFixedSize(300, 50);
    connect(country, &ui::pickerMac::selectionChanged, this,
        [this](const QString &picked) { m_newTeam.TeamCountry = picked; });
    m_currencyButton = button(QString(), named("bg"), 300, 50);
    m_currencyButton->setObjectName(QStringLiteral("currencyButton"));
    connect(m_currencyButton, &ui::Tappable::clicked, this,
        [this] { setShowcurrencySetting(!m_showcurrencySetting); });

    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(name, 0, Qt::AlignHCenter);
    column->addWidget(country, 0, Qt::AlignHCenter);
    column->addWidget(m_currencyButton, 0, Qt::AlignHCenter);

    ui::Button3 *back = button(QStringLiteral("返回"), named("bg"), 50, 60);
    back->setObjectName(QStringLiteral("backFromCreate"));
    connect(back, &ui::Tappable::clicked, this, [this] { setStage(0); });
    ui::Button3 *confirm = button(QStringLiteral("确认"), named("black"), 250, 60);
    confirm->setObjectName(QStringLiteral("confirmCreate"));
    connect(confirm, &ui::Tappable::clicked, this, [this] { createTeam(); });
    return page({new ui::SymbolView(QStringLiteral("wand.and.stars.inverse"), 100),
        titleBlock({QStringLiteral("创建团队数据库"),
            QStringLiteral(
                "现在创建一个团队，请输入必要信息，您的数据库在后台会进行匿名处理，但与您当前的账户"
                "绑定。"),
            QStringLiteral("*更多高级设置在创建后，界面右上角，点击团队名称进入配置")}),
        form, row({back, confirm})});
}

// Any number is accepted and reported as given, but only 0 to 2 have a page. Stage 7, for example,
// shows the empty page at index 3, while stage() and stageChanged both say 7. Setting the current
// stage again sends no signal.
void OnboardingView::setStage(int stage)
{
    if (m_stage == stage) return;
    m_stage = stage;
    m_pages->setCurrentIndex(stage >= 0 && stage <= 2 ? stage : 3);
    Q_EMIT stageChanged(stage);
}

void OnboardingView::setJoinATeam(int route)
{
    if (m_joinATeam == route) return;
    m_joinATeam = route;
    refreshRouteButtons();
}

// Reads the face actually shown rather than m_joinATeam. Route 1 asks the join button, any other
// number the create button.
QString OnboardingView::routeButtonColor(int route) const
{
    const auto *button = static_cast<OnboardingRouteButton *>(route == 1 ? m_joinRoute : m_createRoute);
    return button->picked() ? QStringLiteral("black") : QStringLiteral("white");
}

void OnboardingView::refreshRouteButtons()
{
    static_cast<OnboardingRouteButton *>(m_createRoute)->setPicked(m_joinATeam == 2);
    static_cast<OnboardingRouteButton *>(m_joinRoute)->setPicked(m_joinATeam == 1);
}

// The prefix is for the eye only: copyBindKey takes the key from the user model, so the clipboard
// gets the key alone.
void OnboardingView::refreshBindKey()
{
    m_bindKey->setText(QStringLiteral("密钥:") + m_session.user()->currentUser().bindKey);
}

// With purchase "CNY" and balance "EUR" the title reads "采购货币:CNY / 销售货币:EUR".
void OnboardingView::refreshCurrencyButton()
{
    const AppCurrency &currency = m_newTeam.preference.CurrencySymbol;
    m_currencyButton->setTitle(
        QStringLiteral("采购货币:") + currency.purchase + QStringLiteral(" / 销售货币:") + currency.balance);
}

// The currency editor calls this with the changed value, and the draft takes it at once. Closing
// the sheet with Escape therefore keeps the change; the confirm button merely closes the sheet.
void OnboardingView::updateCurrency(const AppCurrency &currency)
{
    m_newTeam.preference.CurrencySymbol = currency;
    refreshCurrencyButton();
}

void OnboardingView::setShowcurrencySetting(bool show)
{
    if (m_showcurrencySetting == show) return;
    m_showcurrencySetting = show;
    // The flag is already false when the sheet closes, so the finished handler below finds nothing
    // left to change.
    if (!show) {
        if (m_currencySheet) m_currencySheet->close();
        return;
    }
    const AppCurrency &currency = m_newTeam.preference.CurrencySymbol;
    auto *sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("currencySheet"));
    // Each opening makes a new sheet, which deletes itself on closing. The QPointers
    // m_currencySheet and m_currencyEditor then turn null by themselves.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setModal(true);
    sheet->setFixedSize(400, 600);
    // The editor's white tiles and chips need a ground to stand out from.
    QPalette ground = sheet->palette();
    ground.setColor(QPalette::Window, ui::namedColor(u"bg"));
    sheet->setPalette(ground);
    sheet->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(sheet);
    // The callback is handed to an editor built by the navigator, so it checks that the view still
    // exists before touching the draft.
    QPointer<OnboardingView> self(this);
    QWidget *editor = m_navigator.currencyEditor(
        currency,
        [self](const AppCurrency &changed) {
            if (self) self->updateCurrency(changed);
        },
        nullptr);
    column->addWidget(editor, 0, Qt::AlignHCenter);
    ui::Button3 *confirm = button(QStringLiteral("确认"), named("black"), 150, 50);
    confirm->setObjectName(QStringLiteral("confirmCurrency"));
    connect(
        confirm, &ui::Tappable::clicked, this, [this] { setShowcurrencySetting(!m_showcurrencySetting); });
    column->addSpacing(10);
    column->addWidget(confirm, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    // Escape closes the sheet too; the flag follows.
    connect(sheet, &QDialog::finished, this, [this] { m_showcurrencySetting = false; });
    m_currencySheet = sheet;
    m_currencyEditor = editor;
    sheet->open();
}

void OnboardingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    retryUserCreation();
}

// Writes only when the current user has an id and the cache holds the failure mark. The user is
// copied first, so the write uses one fixed record even if the model changes during the wait.
// Nothing of the view is touched afterwards, so the view may be gone by then.
QCoro::Task<void> OnboardingView::retryUserCreation()
{
    const AppUser user = m_session.user()->currentUser();
    if (user.id.isEmpty()) co_return;
    LocalCache &cache = m_session.cache();
    if (!cache.value(kUserCreationError, false).toBool()) co_return;
    // Cleared before the write, so showing the view again meanwhile starts no second write.
    cache.setValue(kUserCreationError, false);
    co_await m_session.user()->createUser(user);
}

void OnboardingView::signOut()
{
    m_data.logOut();
}

// Route and stage use the same numbers, 1 for joining and 2 for creating. With nothing picked the
// tap has no effect.
void OnboardingView::confirmChoice()
{
    if (m_joinATeam == 1)
        setStage(1);
    else if (m_joinATeam == 2)
        setStage(2);
}

void OnboardingView::copyBindKey()
{
    const QString key = m_session.user()->currentUser().bindKey;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(key);
    m_session.presentToast(
        ToastState::ok, QStringLiteral("复制成功"), QStringLiteral("避免安全问题，仅发给团队管理员"));
}

QCoro::Task<void> OnboardingView::checkJoinStatus()
{
    // Runs to its end after the view has gone: a found team replaces this view.
    QPointer<Session> session(&m_session);
    session->presentToast(ToastState::loading, QStringLiteral("检查中"), QStringLiteral("请稍等"));
    const QString userId = session->user()->currentUser().id;
    co_await session->team()->teamLogin(userId);
    if (!session) co_return;
    // The outcome of teamLogin is read from the team model: an empty team id means the user is
    // still in no team. Otherwise the loading toast is just withdrawn.
    if (session->team()->team().id.isEmpty())
        session->presentToast(
            ToastState::faild, QStringLiteral("未绑定"), QStringLiteral("管理员还未将您加入团队"));
    else
        session->hideToast();
}

QCoro::Task<void> OnboardingView::createTeam()
{
    // A second tap while a creation runs ends here; otherwise the same draft could be sent twice.
    if (m_creating) co_return;
    m_creating = true;
    QPointer<OnboardingView> self(this);
    // The creation outlives this view (the launch gate drops it once the team is there), so it runs
    // in the accounts data over a copy of the draft, never the view.
    const AppTeam draft = m_newTeam;
    co_await m_data.createTeam(draft);
    // Lets the confirm button work again when the view is still there after the creation, for
    // instance because it failed.
    if (self) self->m_creating = false;
}

#include "moc_onboardingview.cpp"
