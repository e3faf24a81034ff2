#include "app/launchview.h"

#include "accounts/data/signintexts.h"
#include "accounts/loginview.h"
#include "accounts/onboardingview.h"
#include "app/areas.h"
#include "app/contentview.h"
#include "app/helperview.h"
#include "app/sheetplacement.h"
#include "clients/clientsheet.h"
#include "clients/data/clientsdata.h"
#include "model/dates.h"
#include "store/firestoremanager.h"
#include "store/session.h"
#include "ui/activityindicator.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/modifiers.h"
#include "ui/smallviews.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/toastoverlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A full-window cover in one named colour.
class Cover : public QWidget {
public:
    Cover(const QString &color, QWidget *parent)
        : QWidget(parent)
        , m_color(color)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), ui::namedColor(m_color)); }

private:
    QString m_color;
};

// The forced-update panel: one tap target, outlined in black.
class UpdatePanel : public ui::Tappable {
public:
    using ui::Tappable::Tappable;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ui::systemColor(ui::SystemColor::black), 5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 5, 5);
    }
};

} // namespace

LaunchView::LaunchView(Areas &areas, std::function<void()> openUpdatePage, QWidget *parent)
    : QWidget(parent)
    , m_areas(areas)
    , m_store(areas.store)
    , m_openUpdatePage(std::move(openUpdatePage))
{
    setObjectName(QStringLiteral("LaunchView"));
    // Every sheet of the window, from any screen and over any other sheet, in the same place.
    new SheetPlacement(this);
    buildWaiting();
    buildForcedUpdate();
    m_toasts = new ui::alertToastModifier(this);
    connect(m_toasts, &ui::alertToastModifier::storeToastDismissed, this,
        [this] { m_store.setShowToast(Toast {}); });
    connect(&m_store, &FirestoreManager::showToastChanged, this,
        [this] { m_toasts->setStoreToast(m_store.showToast()); });
    clients::followClientToasts(m_areas.clients->model(), m_toasts);
    // The gate is redrawn on every published change; the user and the team also at once.
    connect(&m_store, &FirestoreManager::changed, this, &LaunchView::refresh);
    connect(m_store.user(), &UserModel::currentUserChanged, this, &LaunchView::refresh);
    connect(m_store.team(), &TeamModel::teamChanged, this, &LaunchView::refresh);
    // The flag starts false until the first report; the network lines must not keep that guess.
    connect(&m_store, &FirestoreManager::googleReachbleChanged, this, &LaunchView::refresh);
    connect(&m_store, &FirestoreManager::serverRefusalChanged, this, &LaunchView::refresh);
    // Only a person's own login is shut: whoever sees this was signed in, or is being signed in again.
    connect(&m_store, &FirestoreManager::serverRefusalChanged, this, [this] {
        if (m_store.serverRefusal() == ServerRefusal::LoginClosed) tellLoginClosed();
    });
    // The team model has forgotten the team by the time it reports the removal.
    m_lastTeamName = m_store.team()->team().teamName;
    connect(m_store.team(), &TeamModel::teamChanged, this, [this] {
        if (m_store.team()->hasTeam()) m_lastTeamName = m_store.team()->team().teamName;
    });
    connect(m_store.team(), &TeamModel::noLongerMember, this, [this] { tellRemoved(m_lastTeamName); });
    connect(&m_store, &FirestoreManager::keptChangesChanged, this, &LaunchView::tellKeptChanges);
    refresh();
}

void LaunchView::tellKeptChanges()
{
    // Asked where the person works on the team's records, once for each refusal.
    const QList<FirestoreManager::KeptChange> &kept = m_store.keptChanges();
    if (kept.isEmpty()) {
        if (m_keptChangesNotice) m_keptChangesNotice->close();
        return;
    }
    if (m_layer != Layer::Main) {
        // Signed out: nothing to send them as; the next person in the window is asked again.
        if (m_keptChangesNotice) m_keptChangesNotice->close();
        m_keptChangesTold.clear();
        return;
    }
    if (m_store.loginInProgress()) return;
    bool fresh = false;
    QStringList times;
    for (const FirestoreManager::KeptChange &change : kept) {
        if (!m_keptChangesTold.contains(change.id)) fresh = true;
        m_keptChangesTold.insert(change.id);
        const QString time = change.madeAt > 0 ? shortDateTimeString(change.madeAt) : QString();
        if (!time.isEmpty() && !times.contains(time)) times.append(time);
    }
    if (!fresh) return;
    if (m_keptChangesNotice) m_keptChangesNotice->close();
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("keptChangesNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("离线修改未被接受"));
    box->setText(QStringLiteral("您离线时所做的%1处修改未被服务器接受，已保留在本机。").arg(kept.size()));
    QString details;
    if (!times.isEmpty())
        details = QStringLiteral("修改时间：%1%2。\n")
                      .arg(times.mid(0, 3).join(QStringLiteral("、")),
                          times.size() > 3 ? QStringLiteral("等") : QString());
    box->setInformativeText(details
        + QStringLiteral("本机现显示服务器上的内容。重新提交会把这些修改应用到服务器上的当前内容；"
                         "放弃后不再保留。"));
    QPushButton *resubmit = box->addButton(QStringLiteral("重新提交"), QMessageBox::AcceptRole);
    QPushButton *discard = box->addButton(QStringLiteral("放弃"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("稍后"), QMessageBox::RejectRole);
    box->setDefaultButton(resubmit);
    // Acted on once the box is down: what the store reports then may ask again.
    connect(box, &QDialog::finished, this, [this, box, resubmit, discard] {
        QAbstractButton *clicked = box->clickedButton();
        if (clicked == resubmit)
            (void)m_store.resubmitKeptChanges();
        else if (clicked == discard)
            (void)m_store.discardKeptChanges();
    });
    m_keptChangesNotice = box;
    box->open();
}

void LaunchView::tellRemoved(const QString &teamName)
{
    // The sign-in page replaces the team at once; without this the person would not know why.
    if (m_removalNotice) m_removalNotice->close();
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("removalNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(QStringLiteral("已被移出团队"));
    box->setText(teamName.isEmpty() ? QStringLiteral("团队管理员已将您移出团队。")
                                    : QStringLiteral("团队管理员已将您移出团队“%1”。").arg(teamName));
    box->setInformativeText(QStringLiteral("本机保存的该团队数据已清除，您已退出登录。"
                                           "如需继续使用，请重新登录后创建新团队，或请管理员再次将您加入。"));
    box->addButton(QStringLiteral("知道了"), QMessageBox::AcceptRole);
    m_removalNotice = box;
    box->open();
}

void LaunchView::tellLoginClosed()
{
    // Otherwise the window only looks offline, and the person waits for a connection that never comes.
    if (m_loginClosedNotice) return;
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("loginClosedNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("无法连接团队服务器"));
    box->setText(serverRefusalText(ServerRefusal::LoginClosed));
    box->setInformativeText(QStringLiteral("本机可查看已保存的数据，修改只保存在本机。"));
    box->addButton(QStringLiteral("知道了"), QMessageBox::AcceptRole);
    m_loginClosedNotice = box;
    box->open();
}

ContentView *LaunchView::contentView() const
{
    return qobject_cast<ContentView *>(m_main.data());
}

bool LaunchView::isWaitingShown() const
{
    return !m_waiting->isHidden();
}

bool LaunchView::isForcedUpdateShown() const
{
    return !m_forced->isHidden();
}

QString LaunchView::waitingText() const
{
    return m_waitingText->text();
}

void LaunchView::buildWaiting()
{
    m_waiting = new Cover(QStringLiteral("bg"), this);
    m_waiting->setObjectName(QStringLiteral("waitingScreen"));
    auto *column = new QVBoxLayout(m_waiting);
    column->addStretch();
    auto *spinner = new ui::ActivityIndicator(24);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *row = new QHBoxLayout;
    row->addStretch();
    m_waitingDot = new ui::SymbolView(QStringLiteral("circle.fill"), 10);
    row->addWidget(m_waitingDot, 0, Qt::AlignVCenter);
    m_waitingText = new QLabel;
    m_waitingText->setFont(ui::textFont(ui::TextStyle::footnote));
    m_waitingText->setStyleSheet(QStringLiteral("color: %1").arg(ui::namedColor(u"black").name()));
    m_waitingText->setContentsMargins(8, 8, 8, 8);
    row->addWidget(m_waitingText, 0, Qt::AlignVCenter);
    row->addStretch();
    column->addLayout(row);
    column->addStretch();
    m_waiting->hide();
}

void LaunchView::buildForcedUpdate()
{
    m_forced = new Cover(QStringLiteral("white"), this);
    m_forced->setObjectName(QStringLiteral("forcedUpdate"));
    auto *outer = new QVBoxLayout(m_forced);
    auto *panel = new UpdatePanel;
    panel->setObjectName(QStringLiteral("forcedUpdatePanel"));
    panel->setCursor(Qt::PointingHandCursor);
    m_updatePanel = panel;
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 60 + 12, 20, 60 + 12);
    column->addWidget(new ui::StepView(QStringLiteral("sparkles.square.filled.on.square"),
                          QStringLiteral("VemorERP全新升级"), 60),
        0, Qt::AlignHCenter);
    auto *message = new QLabel(
        QStringLiteral("本次新版对团队功能进行了升级，需团队所有成员更新使用，请至Appstore更新App"));
    message->setAlignment(Qt::AlignCenter);
    column->addWidget(message, 0, Qt::AlignHCenter);
    column->addSpacing(80);
    auto *button = new ui::Button3(
        QStringLiteral("更新"), ui::ColorRef::named(QStringLiteral("black")), 12, QIcon(), 30, true);
    button->setFixedSize(200, 60);
    // The whole panel is the tap target.
    button->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(button, 0, Qt::AlignHCenter);
    for (QWidget *child : panel->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(panel, &ui::Tappable::clicked, this, [this] {
        if (m_openUpdatePage) m_openUpdatePage();
    });
    outer->addStretch();
    outer->addWidget(panel, 0, Qt::AlignHCenter);
    outer->addStretch();
    m_forced->hide();
}

void LaunchView::refresh()
{
    Layer wanted = Layer::Main;
    if (m_store.user()->currentUser().id.isEmpty())
        wanted = Layer::SignIn;
    else if (m_store.team()->team().id.isEmpty())
        wanted = Layer::Onboarding;
    // While a sign-in starts up the layer stays: the next one comes once the lists are being read on
    // the side, so they are read while it is built, and no screen is made for a passing state.
    if (m_hasLayer && m_store.loginInProgress()) wanted = m_layer;

    if (!m_hasLayer || wanted != m_layer) {
        m_hasLayer = true;
        m_layer = wanted;
        if (m_main) {
            m_main->hide();
            m_main->deleteLater();
        }
        switch (wanted) {
        case Layer::SignIn:
            m_main = new LoginView(m_areas.session, *m_areas.accounts, this);
            break;
        case Layer::Onboarding:
            m_main = new OnboardingView(m_areas.session, *m_areas.accounts, m_areas.navigator(), this);
            break;
        case Layer::Main:
            m_main = new ContentView(m_areas, this);
            break;
        }
        setMinimumSize(m_main->minimumSize());
        m_main->setGeometry(rect());
        m_main->show();
    } else if (auto *login = qobject_cast<LoginView *>(m_main.data())) {
        login->refreshReachability();
    }

    // The network flag is read at each redraw, not watched.
    const bool reachable = m_store.googleReachble();
    m_waitingDot->setColor(
        ui::ColorRef::system(reachable ? ui::SystemColor::green : ui::SystemColor::yellow));
    // Offline it says where the data is, as the sign-in page does: in this computer's file or on the
    // team's server, never a hosted cloud this program does not use.
    m_waitingText->setText(reachable ? QStringLiteral("更新中,请稍等...")
                                     : QStringLiteral("App无法自动更新配置，")
                + dataPlaceLine(m_areas.session.dataOnServer(), false, m_store.serverRefusal()));
    m_waiting->setVisible(m_store.initializingState());
    m_forced->setVisible(m_store.forceUpdate());
    stack();
    tellKeptChanges();
}

void LaunchView::stack()
{
    m_waiting->raise();
    m_forced->raise();
    m_toasts->storeOverlay()->raise();
    m_toasts->clientOverlay()->raise();
}

void LaunchView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_main) m_main->setGeometry(rect());
    m_waiting->setGeometry(rect());
    m_forced->setGeometry(rect());
    stack();
}

#include "moc_launchview.cpp"
