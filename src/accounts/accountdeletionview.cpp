/*
 * Shows the account-deletion sheet and carries out the deletion the user taps for. The sheet holds
 * one section at a time, for a member or for the team's leader, and rebuild swaps it when the
 * team's data changes the role. The typed password lives in the view and not in the field, so it
 * outlasts a swap. Each deletion checks password and role first, then waits on the backend. After
 * the first wait the sheet may be gone, so the code goes on through a guarded pointer to the
 * accounts data and touches no member of the view.
 */
#include "accounts/accountdeletionview.h"

#include "accounts/accountslog.h"
#include "accounts/data/accountsdata.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "store/usermodel.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/inputfields.h"
#include "ui/modifiers.h"
#include "ui/style.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>

namespace {


// Made without a parent, like the other helpers here: the layout it is added to hands it to the
// widget that owns the layout.
QLabel *paragraph(const QString &content, const QString &name = QString())
{
    auto *label = new QLabel(content);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setFont(ui::textFont(ui::TextStyle::subheadline));
    return label;
}

ui::SubheaderTitleView *header(const QString &title, bool red = false)
{
    auto *view = new ui::SubheaderTitleView(title, ui::textFont(ui::TextStyle::title3));
    if (red) view->setStyleSheet(QStringLiteral("color: %1").arg(ui::namedColor(u"red").name()));
    return view;
}

ui::Button3 *deleteButton(const QString &title, const QString &name)
{
    auto *button = new ui::Button3(title, ui::ColorRef::system(ui::SystemColor::red), 12, QIcon(), 30);
    button->setObjectName(name);
    button->setFixedHeight(66);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The user is kept as a copy from the moment of opening, so the role is worked out for that
// account even if the session's user changes later. The first rebuild happens before the sheet is
// visible and loads no colleagues; showEvent does that.
AccountDeletionView::AccountDeletionView(Session &session, AccountsData &data, AppUser user, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_user(std::move(user))
    , m_sectionHost(new QVBoxLayout)
{
    setObjectName(QStringLiteral("AccountDeletionView"));
    setFixedWidth(560);
    setFont(ui::textFont(ui::TextStyle::subheadline));
    setAttribute(Qt::WA_TranslucentBackground);

    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    close->setObjectName(QStringLiteral("closeSheet"));
    connect(close, &ui::Tappable::clicked, this, &AccountDeletionView::closeRequested);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(0);
    column->addWidget(close);
    m_sectionHost->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_sectionHost);

    // Redrawn when the leader changes; the count follows the colleague list.
    connect(m_session.team(), &TeamModel::teamChanged, this, [this] {
        // Only a change of role replaces the section. Rebuilding on each team change would take
        // away the field the user may be typing the password into.
        if (isLeader() != m_builtAsLeader)
            rebuild();
        else
            refreshCount();
    });
    connect(m_session.team(), &TeamModel::collegueChanged, this, &AccountDeletionView::refreshCount);
    rebuild();
}

bool AccountDeletionView::isLeader() const
{
    return m_session.team()->team().teamLeader == m_user.id;
}

// The member is set first because it is the value the deletions read; the field only mirrors it.
void AccountDeletionView::setVerifyPass(const QString &password)
{
    m_verifyPass = password;
    if (m_passwordField) m_passwordField->setText(password);
}

QString AccountDeletionView::leaderText() const
{
    return m_leaderText ? m_leaderText->text() : QString();
}

bool AccountDeletionView::transferShown() const
{
    // isHidden reads the block's own flag, as refreshCount set it. isVisible would also be false
    // whenever the sheet itself is not on screen.
    return m_transferBlock && !m_transferBlock->isHidden();
}

// Replaces the current section with the one for the present role. It runs once from the
// constructor and again when a team change turns a member into the leader or the other way round.
void AccountDeletionView::rebuild()
{
    if (m_section) {
        m_sectionHost->removeWidget(m_section);
        // Deletion waits for the event loop, so a rebuild reached through a signal of one of the
        // old section's widgets does not destroy that widget while it is still emitting.
        m_section->deleteLater();
    }
    // These point into the old section. The member section sets only the password field, so the
    // other two stay null, which is how refreshCount and leaderText recognise it.
    m_passwordField = nullptr;
    m_leaderText = nullptr;
    m_transferBlock = nullptr;
    // Remembers the role the section is drawn for; the teamChanged handler compares against it to
    // decide on the next rebuild.
    m_builtAsLeader = isLeader();
    m_section = m_builtAsLeader ? buildLeaderSection() : buildMemberSection();
    m_sectionHost->addWidget(m_section);
    refreshCount();
    // A member who becomes leader while the sheet is open gets no new show event, so the
    // colleagues are loaded here. The constructor's build is left out by m_built.
    if (m_built && m_builtAsLeader && isVisible()) loadColleagues();
    m_built = true;
}

// Starts the field with the password typed so far and writes each edit back to m_verifyPass, so a
// section swap keeps the text. Also records the field as the current one, which makes this a step
// of building a section and not a plain helper.
ui::CaptionedLineField *AccountDeletionView::passwordInput(const QString &title)
{
    // A password stays masked, whatever field it is typed into.
    auto *field = new ui::SecuretextFieldView4(title, m_verifyPass);
    field->setObjectName(QStringLiteral("verifyPass"));
    field->setFixedHeight(60);
    connect(field, &ui::CaptionedLineField::textChanged, this,
        [this](const QString &text) { m_verifyPass = text; });
    m_passwordField = field;
    return field;
}

QWidget *AccountDeletionView::buildMemberSection()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("memberSection"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(header(QStringLiteral("您是团队队员")));
    column->addWidget(paragraph(QStringLiteral("VemorERP为保护隐私设计应用逻辑，您拥有注销您的账户的权利，您"
                                               "当前权限为“加入他人团队的队员”，如您决定注销删"
                                               "除您的账户，会触发下列事件：\n\n1.将退出当前团队\n2."
                                               "将删除您在团队数据库的用户配置\n3.将删除您的VemorERP账户")));
    column->addWidget(passwordInput(QStringLiteral("账户密码")));
    column->addSpacing(8);
    auto *button = deleteButton(
        QStringLiteral("我确认无法恢复的，彻底删除我的VemorERP账户"), QStringLiteral("deleteOwnAccount"));
    // The lambda drops the returned task. A QCoro task starts at once and runs on without its
    // handle, so nothing cancels the deletion when the sheet closes.
    connect(button, &ui::Tappable::clicked, this, [this] { deleteOwnAccount(); });
    column->addWidget(button);
    return box;
}

QWidget *AccountDeletionView::buildLeaderSection()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("leaderSection"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(header(QStringLiteral("您是团队管理员")));
    // Created empty; refreshCount writes the text once rebuild has put the section in place, and
    // again whenever the lists change.
    m_leaderText = paragraph(QString(), QStringLiteral("leaderText"));
    column->addWidget(m_leaderText);

    // The transfer advice sits in a widget of its own so that heading, text and divider can be
    // hidden together when there is nobody to hand the team to.
    m_transferBlock = new QWidget;
    m_transferBlock->setObjectName(QStringLiteral("transferBlock"));
    auto *transfer = new QVBoxLayout(m_transferBlock);
    transfer->setContentsMargins(0, 0, 0, 0);
    transfer->addWidget(header(QStringLiteral("不影响数据库"), true));
    transfer->addWidget(paragraph(
        QStringLiteral("请手动至团队设置页面去转让团队管理员权限，然后重回此界面删除自己VemorERP账户")));
    auto *divider = new ui::Divider(ui::ColorRef::named(QStringLiteral("bg2")));
    divider->setFixedHeight(1);
    transfer->addSpacing(8);
    transfer->addWidget(divider);
    transfer->addSpacing(8);
    column->addWidget(m_transferBlock);

    column->addWidget(header(QStringLiteral("删除数据库与自己账户"), true));
    column->addWidget(paragraph(QStringLiteral("输入密码，然后点击红色按钮")));
    column->addWidget(passwordInput(QStringLiteral("输入账户密码验证")));
    column->addSpacing(8);
    auto *button = deleteButton(QStringLiteral("我确认无法恢复的，彻底清空删除团队数据库,与我的VemorERP账户"),
        QStringLiteral("deleteTeamAndAccount"));
    connect(button, &ui::Tappable::clicked, this, [this] { deleteTeamAndAccount(); });
    column->addWidget(button);
    return box;
}

void AccountDeletionView::refreshCount()
{
    // The member section has no count, and this slot is called for it too.
    if (!m_leaderText) return;
    // The colleagues hold the leader too. Until they are loaded (never, for the demo team) the team's
    // own member list counts; a count below zero means nothing to anyone.
    const TeamModel *team = m_session.team();
    const qsizetype listed
        = team->collegue().isEmpty() ? team->team().member.size() : team->collegue().size();
    // One is taken off for the leader. Three listed people give two others; an empty list gives
    // -1, which is raised to 0. The size type is signed, so the subtraction does not wrap round.
    const qsizetype others = qMax<qsizetype>(0, listed - 1);
    m_leaderText->setText(QStringLiteral("VemorERP为保护隐私设计应用逻辑，您拥有注销您的账户的权利，您当前权"
                                         "限为“团队管理员“,当前有其他队员“")
        + QString::number(others) + QStringLiteral("位”，请仔细阅读并选择下列删除选项：\n"));
    m_transferBlock->setVisible(others >= 1);
}

// The colleagues are asked for at each show and only for a leader, as the member section does not
// use them.
void AccountDeletionView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_builtAsLeader) loadColleagues();
}

void AccountDeletionView::loadColleagues()
{
    m_session.team()->loadColleagues();
}

void AccountDeletionView::paintEvent(QPaintEvent *)
{
    // With the translucent background set in the constructor, only this fill is painted and the
    // corners outside the radius stay see-through.
    ui::paintRoundedFill(this, 20, ui::namedColor(u"bg1"));
}

QCoro::Task<void> AccountDeletionView::deleteOwnAccount()
{
    if (m_verifyPass.isEmpty()) {
        m_session.presentToast(
            ToastState::alert, QStringLiteral("未填密码"), QStringLiteral("删除账户需先验证身份"));
        co_return;
    }
    // The role is read afresh because the button belongs to the section as it was drawn. A leader
    // is turned away here, since this path would leave the team's documents pointing at a deleted
    // account.
    if (isLeader()) {
        m_session.presentToast(ToastState::alert, QStringLiteral("管理员账户"), QString());
        co_return;
    }
    // Once the backend has the request, the outcome belongs to the accounts data, with or without
    // this sheet.
    QPointer<AccountsData> data(&m_data);
    // A copy in the coroutine's own frame, which does not depend on the sheet's member staying
    // alive or unchanged during the wait.
    const QString password = m_verifyPass;
    const bool deleted = co_await m_session.user()->deleteAccount(password);
    if (!data) co_return;
    if (!deleted) {
        // Reaches the session through the guarded data, because m_session belongs to a view that
        // may be destroyed by now.
        data->session().presentToast(ToastState::alert, QStringLiteral("失败"), QStringLiteral("请稍后重试"));
        co_return;
    }
    data->logOut();
}

// Runs in a fixed order: local checks, password check, account deletion with the team wipe
// attached, log-out. A stop at any point before the deletion leaves both team and account in
// place.
QCoro::Task<void> AccountDeletionView::deleteTeamAndAccount()
{
    if (m_verifyPass.isEmpty()) {
        m_session.presentToast(
            ToastState::alert, QStringLiteral("未填密码"), QStringLiteral("删除账户需先验证身份"));
        co_return;
    }
    if (!isLeader()) {
        m_session.presentToast(ToastState::alert, QStringLiteral("非管理员账户"), QString());
        co_return;
    }
    QPointer<AccountsData> data(&m_data);
    const QString password = m_verifyPass;
    // Set at once: the hidden toast of a fast ending must not be overtaken by a queued loading toast.
    m_session.setToast(ToastState::loading, QStringLiteral("删除中"), QStringLiteral("请稍等"));
    const bool verified = co_await m_session.user()->verifyPassword(password);
    if (!data) co_return;
    // The alert takes the place of the loading toast, so no separate hiding is needed on this path
    // or the failure path below.
    if (!verified) {
        data->session().presentToast(ToastState::alert, QStringLiteral("密码验证失败"), QString());
        co_return;
    }
    // The wipe cannot be undone, so it waits until the backend has deleted the account: a refused or
    // unreachable deletion leaves the team as it was.
    const auto wipeTeam = [data]() -> QCoro::Task<void> {
        if (!data) co_return;
        const Result<void> dissolved = co_await data->dissolveTeamDocuments();
        // A failed wipe is only logged. The account is already deleted at that point, so there is
        // nothing to take back and the flow goes on to the log-out.
        if (!dissolved) qCWarning(lcAccounts).noquote() << "delete team:" << dissolved.error().message;
    };
    const bool deleted = co_await data->session().user()->deleteAccount(password, wipeTeam);
    if (!data) co_return;
    if (!deleted) {
        data->session().presentToast(ToastState::alert, QStringLiteral("失败"), QStringLiteral("请稍后重试"));
        co_return;
    }
    // An empty toast removes the loading one before log-out; on success no other message replaces
    // it.
    data->session().setShowToast(Toast {});
    data->logOut();
}

#include "moc_accountdeletionview.cpp"
