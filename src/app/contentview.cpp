/*
 * Builds the toolbar once, then keeps it in step with the store by rereading everything in
 * refresh(). The selected tab is the shared state: setSelectedTab() stores it, showScreen() builds
 * the matching screen, and refresh() recolours the items from it. Clicks on toolbar items and tab
 * requests from the store meet in setSelectedTab(), so both take the same path. The index notice
 * and the help sheet have store signals and handlers of their own, outside refresh(). The toolbar
 * and the detail layout must exist before the first showScreen() and refresh(), which use their
 * pointers unchecked.
 */
#include "app/contentview.h"

#include "app/areas.h"
#include "app/helperview.h"
#include "app/screens.h"
#include "store/firestoremanager.h"
#include "ui/colors.h"
#include "ui/elidedlabel.h"
#include "ui/modifiers.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/thumbnailview.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Room for names in the toolbar; longer ones are cut with "…".
constexpr int kTeamLabelWidth = 240;
constexpr int kNameWidth = 160;

const QString kOfflineTitle = QStringLiteral("失去网络，开启离线持久化模式");
const QString kOfflineSubtitle
    = QStringLiteral("变更在恢复时会自动重试，但部分功能受限(如财务统计)，其他可正常操作");

// Comes back without a parent; the layout it is added to hands it to the toolbar, which then owns
// it.
QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setFixedHeight(22);
    line->setStyleSheet(QStringLiteral("color: rgba(0,0,0,40)"));
    return line;
}

// The avatar is clipped to a circle and outlined in "green" at 0.6.
class AvatarFrame : public QWidget {
public:
    explicit AvatarFrame(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setFixedSize(32, 32);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor green = ui::namedColor(u"green");
        green.setAlphaF(0.6);
        painter.setPen(QPen(green, 2));
        // The pen is 2 wide and centred on the path, so the inset of 1 keeps the whole stroke
        // inside: in a 32 wide widget the ellipse runs from 1 to 31 and the stroke covers 0 to 32.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

// Takes ownership of the content and cuts it to a circle with a widget mask, which also works for
// content that paints itself.
class CircleClip : public QWidget {
public:
    explicit CircleClip(QWidget *content, QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setFixedSize(28, 28);
        // Done before this widget is first shown, so the content appears together with it and
        // needs no show() of its own.
        content->setParent(this);
        content->move(0, 0);
        QPainterPath path;
        path.addEllipse(QRectF(0, 0, 28, 28));
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

} // namespace

// One item of the tab strip: its symbol (the filled variant while selected) and its label.
class TabItem : public ui::Tappable {
public:
    TabItem(Tab tab, const QString &label, QWidget *parent = nullptr)
        : ui::Tappable(parent)
        , m_tab(tab)
    {
        // The name counts from one above the enum's value: a tab with value 0 is found as "tab1".
        setObjectName(QStringLiteral("tab%1").arg(int(tab) + 1));
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(3);
        m_symbol = new ui::SymbolView(mainScreenInfo(tab).symbol, 12);
        m_symbol->setFixedSize(25, 25);
        // Lets a click on the symbol through to the item, which is the part that reports clicks.
        m_symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_label = new ui::ElidedLabel(label);
        // The font has to be set before the minimum width is taken below, since the size hint is
        // measured with it.
        m_label->setFont(ui::systemFont(12));
        // The strip's own labels are never cut; only a name of the user's making may be.
        if (!label.isEmpty()) m_label->setMinimumWidth(m_label->sizeHint().width());
        row->addWidget(m_symbol);
        row->addWidget(m_label);
    }

    Tab tab() const { return m_tab; }
    void setLabel(const QString &label) { m_label->setText(label); }
    QString label() const { return m_label->fullText(); }
    // A label of the user's own making (the team's name) must not push the toolbar wider.
    void limitLabelWidth(int width) { m_label->setMaximumWidth(width); }

    void apply(bool selected, const QColor &color)
    {
        const MainScreenInfo &info = mainScreenInfo(m_tab);
        m_symbol->setSymbol(selected ? info.selectedSymbol : info.symbol);
        m_symbol->setColor(ui::ColorRef::fixed(color));
        // A copy with one role changed, so the label's other colours stay as they were.
        QPalette palette = m_label->palette();
        palette.setColor(QPalette::WindowText, color);
        m_label->setPalette(palette);
        m_color = color;
    }
    QColor color() const { return m_color; }

private:
    Tab m_tab;
    ui::SymbolView *m_symbol;
    ui::ElidedLabel *m_label;
    QColor m_color;
};

// The areas are kept by reference and used again at each tab change to build a screen, so they
// must outlive this window.
ContentView::ContentView(Areas &areas, QWidget *parent)
    : QWidget(parent)
    , m_areas(areas)
    , m_store(areas.store)
{
    setObjectName(QStringLiteral("ContentView"));
    setMinimumSize(1350, 700);
    // Starts from the store's present state, so a window opened offline gives no toast about a
    // loss: a first report of false then meets a stored false.
    m_lastReachable = m_store.googleReachble();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildToolbar());
    auto *detail = new QWidget;
    detail->setObjectName(QStringLiteral("detailArea"));
    m_detailLayout = new QVBoxLayout(detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(detail, 1);

    connect(&m_store, &FirestoreManager::changed, this, &ContentView::refresh);
    connect(&m_store, &FirestoreManager::tabRequested, this, &ContentView::setSelectedTab);
    connect(&m_store, &FirestoreManager::showHelpChanged, this, &ContentView::syncHelpSheet);
    connect(&m_store, &FirestoreManager::googleReachbleChanged, this,
        [this] { onReachabilityChanged(m_store.googleReachble()); });
    connect(&m_store, &FirestoreManager::serverRefusalChanged, this, &ContentView::refresh);
    connect(&m_store, &FirestoreManager::indexBuildChanged, this, &ContentView::showIndexBuild);

    // Comes last because createMainScreen() is handed this object while its constructor still
    // runs; toolbar, layout and connections are in place by then.
    showScreen();
    refresh();
}

ContentView::~ContentView()
{
    // The pointer is null again once a closed sheet has deleted itself, so this touches a sheet
    // only while it exists.
    if (m_helpSheet) m_helpSheet->deleteLater();
}

// Lays out the bar from left to right and fills the member pointers that refresh() writes to. It
// must run once only, as it appends to m_tabItems. The bar is returned without a parent; the
// caller's layout adopts it.
QWidget *ContentView::buildToolbar()
{
    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setFixedHeight(56);
    // Without this the palette's Window colour set below would not be painted, and the parent's
    // background would show through.
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, ui::namedColor(u"bg"));
    bar->setPalette(palette);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(0);

    // Navigation position: the add button, only for screens with a creation form.
    m_addSlot = new QWidget;
    // refresh() hides the button, not this slot, so the width stays taken and the tab strip does
    // not jump when a screen has no add button.
    m_addSlot->setFixedWidth(44);
    auto *addRow = new QHBoxLayout(m_addSlot);
    addRow->setContentsMargins(0, 0, 0, 0);
    m_addButton = new QToolButton;
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setIcon(ui::symbolIcon(QStringLiteral("plus")));
    m_addButton->setIconSize(QSize(18, 18));
    m_addButton->setAutoRaise(true);
    m_addButton->setToolTip(QStringLiteral("新建"));
    connect(m_addButton, &QToolButton::clicked, this, &ContentView::pressAddButton);
    addRow->addWidget(m_addButton);
    row->addWidget(m_addSlot);
    // This stretch and the equal one after the strip share the spare width, which centres the
    // strip between its neighbours rather than in the window.
    row->addStretch(1);

    // Principal position: the tab strip.
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("tabStrip"));
    strip->setMinimumWidth(650);
    auto *stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(0, 0, 0, 0);
    stripRow->setSpacing(15);
    // The order here is the order on screen. The other four tabs are reached elsewhere: the eighth
    // and ninth from the menu, the sixth from the settings item and the seventh from the user
    // area. Of those only the settings item shows a selected state, and refresh() colours it
    // separately because it is not in m_tabItems.
    for (Tab tab : {Tab::first, Tab::second, Tab::third, Tab::forth, Tab::fifth}) {
        auto *item = new TabItem(tab, mainScreenInfo(tab).label);
        connect(item, &ui::Tappable::clicked, this, [this, tab] { setSelectedTab(tab); });
        m_tabItems.append(item);
        stripRow->addWidget(item);
        stripRow->addWidget(divider());
    }
    auto *more = new QToolButton;
    more->setObjectName(QStringLiteral("moreMenu"));
    more->setText(QStringLiteral("更多"));
    more->setFont(ui::systemFont(12));
    more->setFixedWidth(50);
    more->setAutoRaise(true);
    // The button has no action of its own, so a press opens the menu at once.
    more->setPopupMode(QToolButton::InstantPopup);
    more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    auto *menu = new QMenu(more);
    menu->addAction(mainScreenInfo(Tab::eighth).label, this, [this] { setSelectedTab(Tab::eighth); });
    menu->addAction(mainScreenInfo(Tab::nineth).label, this, [this] { setSelectedTab(Tab::nineth); });
    more->setMenu(menu);
    stripRow->addWidget(more);
    stripRow->addStretch();
    row->addWidget(strip);
    row->addStretch(1);

    // Status position: the team's settings item with the update notice, then the user area.
    auto *teamColumn = new QWidget;
    auto *column = new QVBoxLayout(teamColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The empty label keeps TabItem from setting a minimum width, which would work against the
    // limit on the next line. The text arrives with the first refresh().
    m_settingsItem = new TabItem(Tab::sixth, QString());
    m_settingsItem->limitLabelWidth(kTeamLabelWidth);
    connect(m_settingsItem, &ui::Tappable::clicked, this, [this] { setSelectedTab(Tab::sixth); });
    column->addWidget(m_settingsItem, 0, Qt::AlignLeft);
    m_updateNotice = new QWidget;
    m_updateNotice->setObjectName(QStringLiteral("updateNotice"));
    auto *noticeRow = new QHBoxLayout(m_updateNotice);
    noticeRow->setContentsMargins(0, 0, 0, 0);
    noticeRow->setSpacing(4);
    const QFont subheadline = ui::textFont(ui::TextStyle::subheadline);
    // pixelSize() is -1 for a font set in points, so this size depends on textFont() setting
    // pixels.
    noticeRow->addWidget(new ui::SymbolView(QStringLiteral("sparkles"), subheadline.pixelSize()));
    auto *noticeText = new QLabel(QStringLiteral("软件可更新"));
    noticeText->setFont(subheadline);
    noticeRow->addWidget(noticeText);
    column->addWidget(m_updateNotice, 0, Qt::AlignLeft);
    // The toast about the lost connection goes after a moment; this stays while it lasts.
    m_offlineMark = new QWidget;
    m_offlineMark->setObjectName(QStringLiteral("offlineMark"));
    auto *offlineRow = new QHBoxLayout(m_offlineMark);
    offlineRow->setContentsMargins(0, 0, 0, 0);
    offlineRow->setSpacing(4);
    offlineRow->addWidget(
        new ui::SymbolView(QStringLiteral("exclamationmark.triangle"), subheadline.pixelSize()));
    m_offlineText = new QLabel;
    m_offlineText->setFont(subheadline);
    m_offlineText->setStyleSheet(QStringLiteral("color: %1").arg(ui::namedColor(u"red").name()));
    offlineRow->addWidget(m_offlineText);
    column->addWidget(m_offlineMark, 0, Qt::AlignLeft);
    // Queries answer while the indexes are built, only slower: said once, quietly, until done.
    m_indexNotice = new QLabel;
    m_indexNotice->setObjectName(QStringLiteral("indexNotice"));
    m_indexNotice->setFont(subheadline);
    m_indexNotice->setStyleSheet(
        QStringLiteral("color: %1").arg(ui::systemColor(ui::SystemColor::gray).name()));
    column->addWidget(m_indexNotice, 0, Qt::AlignLeft);
    // refresh() does not touch this notice, so its first state is set here; later ones come with
    // indexBuildChanged.
    showIndexBuild();
    row->addWidget(teamColumn);
    row->addSpacing(10);
    row->addWidget(divider());
    row->addSpacing(10);

    auto *userArea = new ui::Tappable;
    userArea->setObjectName(QStringLiteral("userArea"));
    userArea->setCursor(Qt::PointingHandCursor);
    auto *userRow = new QHBoxLayout(userArea);
    userRow->setContentsMargins(0, 0, 0, 0);
    userRow->setSpacing(6);
    m_avatarSlot = new QWidget;
    m_avatarSlot->setFixedSize(32, 32);
    // The attribute covers the children too, so a click on whichever picture sits here reaches the
    // user area.
    m_avatarSlot->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_avatarLayout = new QHBoxLayout(m_avatarSlot);
    // The margins leave 32 - 2 * 2 = 28, the size of CircleClip, so the picture ends where the 2
    // wide outline begins.
    m_avatarLayout->setContentsMargins(2, 2, 2, 2);
    // A child of the slot but not an item of its layout: refresh() counts and empties that layout,
    // and must find only the picture there.
    auto *outline = new AvatarFrame(m_avatarSlot);
    outline->raise();
    userRow->addWidget(m_avatarSlot);
    m_userName = new ui::ElidedLabel;
    m_userName->setObjectName(QStringLiteral("userName"));
    m_userName->setMaximumWidth(kNameWidth);
    userRow->addWidget(m_userName);
    connect(userArea, &ui::Tappable::clicked, this, [this] { setSelectedTab(Tab::seventh); });
    row->addWidget(userArea);
    return bar;
}

void ContentView::setSelectedTab(Tab tab)
{
    // Choosing the tab already shown keeps its screen and what was entered there; going on would
    // build it anew.
    if (m_selectedTab == tab) return;
    // Set before the two calls below, which both read it. The signal goes out last, so a receiver
    // already finds the new screen in currentScreen().
    m_selectedTab = tab;
    showScreen();
    refresh();
    Q_EMIT selectedTabChanged(tab);
}

void ContentView::pressAddButton()
{
    // The value is no open or closed state: from false, the first press sends true and the second
    // false, and both mean one press. A tab change does not reset it.
    m_toggleAddButton = !m_toggleAddButton;
    Q_EMIT addButtonToggled(m_toggleAddButton);
}

bool ContentView::isAddButtonShown() const
{
    return mainScreenInfo(m_selectedTab).addButton;
}

QString ContentView::teamLabel() const
{
    return m_settingsItem->label();
}

bool ContentView::isUpdateNoticeShown() const
{
    // isHidden() tells what refresh() decided even while the window itself is not on screen;
    // isVisible() would be false then.
    return !m_updateNotice->isHidden();
}

bool ContentView::isOfflineMarkShown() const
{
    return !m_offlineMark->isHidden();
}

QString ContentView::offlineMarkText() const
{
    return m_offlineText->text();
}

QString ContentView::indexNotice() const
{
    return m_indexNotice->isHidden() ? QString() : m_indexNotice->text();
}

// A stopped build wins over the count. With 3 of 8 built the count is shown, and 8 of 8 still
// shows; the notice goes when the store reports a total of 0 and no stop.
void ContentView::showIndexBuild()
{
    const auto [built, total] = m_store.indexBuild();
    m_indexNotice->setText(m_store.indexBuildStopped()
            ? QStringLiteral("数据索引整理已中断，下次启动时继续，期间查询可能较慢")
            : QStringLiteral("正在整理数据索引（%1/%2），期间查询可能较慢").arg(built).arg(total));
    m_indexNotice->setHidden(total == 0 && !m_store.indexBuildStopped());
}

// Offline every item gets 0.7, the selected one included, so only its symbol variant still marks
// it. Online the selected item keeps the full colour and the others get 0.9.
QColor ContentView::tabItemColor(Tab tab) const
{
    QColor color = ui::namedColor(u"black");
    if (!m_store.googleReachble())
        color.setAlphaF(0.7);
    else if (tab != m_selectedTab)
        color.setAlphaF(0.9);
    return color;
}

void ContentView::showScreen()
{
    // Only one screen exists at a time: a screen shown again starts afresh.
    if (m_screen) {
        m_detailLayout->removeWidget(m_screen);
        // Hidden at once: until it is deleted it would be painted again under the new screen.
        m_screen->hide();
        // Deferred because the tab change may have been started from the old screen's own handler,
        // which must be able to return.
        m_screen->deleteLater();
    }
    // Until this call returns, m_screen still points to the old, hidden screen, so code run while
    // the new one is built must not take currentScreen() for it.
    m_screen = createMainScreen(m_selectedTab, m_areas, *this);
    m_detailLayout->addWidget(m_screen);
    if (m_selectedTab == Tab::third) checkOrderPool();
}

// Runs each time the third tab is shown, so it first makes sure that no listener is active.
// Leaving the tab does not stop the listener here.
void ContentView::checkOrderPool()
{
    if (m_store.activeOrderPoolListener()) return;
    // The demo account has no live pools.
    if (m_store.team()->team().id == QLatin1String("demo")) return;
    m_store.startListener(QStringLiteral("orderList"));
}

// Runs on every change the store publishes, so it must be cheap and give the same result when
// repeated. It sets everything from the store's present state and keeps nothing between calls but
// the avatar's address.
void ContentView::refresh()
{
    m_addButton->setVisible(isAddButtonShown());
    for (TabItem *item : m_tabItems)
        item->apply(item->tab() == m_selectedTab, tabItemColor(item->tab()));
    m_settingsItem->apply(m_selectedTab == Tab::sixth, tabItemColor(Tab::sixth));
    const AppTeam &team = m_store.team()->team();
    m_settingsItem->setLabel(team.teamName + QStringLiteral(" @") + team.TeamCountry);
    m_updateNotice->setVisible(m_store.newAppVersionAvalible());
    // An account the administrator shut is no passing outage: its changes stay on this computer.
    const bool shut = m_store.serverRefusal() == ServerRefusal::LoginClosed;
    m_offlineText->setText(shut ? QStringLiteral("账户已停用") : QStringLiteral("离线中"));
    m_offlineMark->setToolTip(shut
            ? serverRefusalText(ServerRefusal::LoginClosed) + QStringLiteral("；修改只保存在本机")
            : QStringLiteral("修改先保存在本机，恢复连接后自动同步；部分功能需连接后才能使用"));
    m_offlineMark->setHidden(m_store.googleReachble() && !shut);

    const AppUser &user = m_store.user()->currentUser();
    m_userName->setText(user.name);
    // The count matters on the first run: m_avatarUrl starts empty, so for a user without an
    // avatar the comparison alone would leave the slot blank. Afterwards the picture is rebuilt
    // only when the address changes, not at each refresh.
    if (m_avatarLayout->count() == 0 || m_avatarUrl != user.avatar) {
        m_avatarUrl = user.avatar;
        while (QLayoutItem *old = m_avatarLayout->takeAt(0)) {
            // takeAt() hands over the layout item, and deleting that item would not delete its
            // widget, so both go here.
            delete old->widget();
            delete old;
        }
        QWidget *picture = nullptr;
        if (user.avatar.isEmpty()) {
            auto *symbol = new ui::SymbolView(QStringLiteral("person.crop.circle.fill"), 28);
            symbol->setFixedSize(28, 28);
            picture = symbol;
        } else {
            picture = ui::makeThumbnail(user.avatar, 28, 28, true, 5, false, false);
        }
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_avatarLayout->addWidget(new CircleClip(picture));
    }
}

// Keeps the sheet and the store's flag in step both ways: the flag opens or closes the sheet, and
// a sheet closed by the person clears the flag through the finished handler.
void ContentView::syncHelpSheet()
{
    const ShowHelp &help = m_store.showHelp();
    if (help.shown && !m_helpSheet) {
        m_helpSheet = new HelpSheet(help.type, help.financeData, this);
        m_helpSheet->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_helpSheet, &QDialog::finished, this, [this] {
            // A copy of the present value with only the flag changed, so the topic and its figures
            // stay in the store.
            ShowHelp closed = m_store.showHelp();
            closed.shown = false;
            m_store.setShowHelp(closed);
        });
        // Returns at once, unlike exec(), so what follows the closing belongs in the handler
        // above.
        m_helpSheet->open();
    } else if (!help.shown && m_helpSheet) {
        m_helpSheet->close();
    }
}

// The toast marks the step from reachable to unreachable: true then false warns once, and a
// repeated false stays silent.
void ContentView::onReachabilityChanged(bool reachable)
{
    // A shut account is told by the window itself, not as a lost network.
    if (!reachable && m_lastReachable && m_store.serverRefusal() != ServerRefusal::LoginClosed)
        m_store.presentToast(ToastState::alert, kOfflineTitle, kOfflineSubtitle);
    // Stored even when the toast was held back for a shut account, so the same outage is not
    // announced later.
    m_lastReachable = reachable;
    refresh();
}

#include "moc_contentview.cpp"
