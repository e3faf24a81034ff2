/*
 * Shows the current team on an editable face for its leader or a read-only face for other members,
 * and carries out the leader's work on the member list. The team and user models hold the data:
 * their signals lead to refresh, which picks the face and fills it. Edits of name and country
 * travel the same way, into the team model first and from its signal to the write in
 * onTeamChanged. Adding, removing and handing over run as coroutines that report by toast and
 * guard what they touch after a wait. The member list comes from a separate load.
 */
#include "accounts/teamsettingview.h"

#include "accounts/data/accountsdata.h"
#include "model/appset.h"
#include "model/failurereason.h"
#include "store/session.h"
#include "store/usermodel.h"
#include "ui/activityindicator.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/elidedlabel.h"
#include "ui/inputfields.h"
#include "ui/modifiers.h"
#include "ui/pickers.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QString kFailed = QStringLiteral("失败");

// The frame of the member face's rows and of the member cells on both faces. The leader's member
// box uses catalogue colours by name instead.
ui::TextFeildModifier *systemFramed(QWidget *content)
{
    return new ui::TextFeildModifier(content, 6, ui::ColorRef::system(ui::SystemColor::white),
        ui::ColorRef::system(ui::SystemColor::white), ui::ColorRef::system(ui::SystemColor::black), 0, 10,
        false);
}

QLabel *grayFootnote(const QString &text)
{
    auto *label = new QLabel(text);
    label->setFont(ui::textFont(ui::TextStyle::footnote));
    label->setStyleSheet(QStringLiteral("color: %1").arg(ui::systemColor(ui::SystemColor::gray).name()));
    return label;
}

// The member's name after the person symbol.
QWidget *personLabel(const QString &name)
{
    auto *widget = new QWidget;
    auto *row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new ui::SymbolView(QStringLiteral("person.crop.circle"), 15));
    auto *text = new ui::ElidedLabel(name);
    text->setObjectName(QStringLiteral("memberName"));
    row->addWidget(text, 1);
    return widget;
}

// A tappable line of text.
class TextButton : public ui::Tappable {
public:
    // The label is exposed through label() so that callers can set its font and colour; the click
    // belongs to the whole button.
    explicit TextButton(const QString &text)
        : m_label(new QLabel(text, this))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_label);
        setCursor(Qt::PointingHandCursor);
    }
    QLabel *label() const { return m_label; }

private:
    QLabel *m_label;
};

// The add-member sheet's face: the catalogue colour "bg1" in a rounded rectangle.
class SheetPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { ui::paintRoundedFill(this, 20, ui::namedColor(u"bg1")); }
};

} // namespace

// Runs one binding and tells its outcome both by toast and as the return value. After Bound the
// loading toast is still up, so the caller has to withdraw it, as bindFoundMember does once the
// members are read again. The id is taken by value so that it lives in the coroutine through the
// wait.
QCoro::Task<BindOutcome> bindMemberToTeam(Session *session, QString memberId)
{
    const QString noUser = QStringLiteral("用户数据错误，联系客服协助");
    // An empty id ends here without asking the team model and before a loading toast is shown.
    if (memberId.isEmpty()) {
        session->presentToast(ToastState::alert, kFailed, noUser);
        co_return BindOutcome::NoUser;
    }
    session->presentToast(ToastState::loading, QStringLiteral("绑定队员中"), QStringLiteral("请稍等"));
    QPointer<Session> guard(session);
    const BindOutcome outcome = co_await session->team()->bindMember(memberId);
    // When the session went away during the wait no toast can be shown, but the caller still gets
    // the outcome.
    if (!guard) co_return outcome;
    switch (outcome) {
    case BindOutcome::NoUser:
        session->presentToast(ToastState::alert, kFailed, noUser);
        break;
    case BindOutcome::Refused:
        session->presentToast(ToastState::faild, kFailed, QStringLiteral("验证或网络错误，请稍后重试"));
        break;
    case BindOutcome::Failed:
        session->presentToast(ToastState::faild, kFailed, QStringLiteral("绑定失败，请稍后重试"));
        break;
    case BindOutcome::Bound:
        break;
    }
    co_return outcome;
}

SettingHeaderView::SettingHeaderView(const QString &image, const QString &title, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->addWidget(new ui::SymbolView(image, 66), 0, Qt::AlignVCenter);
    row->addStretch();
    auto *text = new QLabel(title);
    text->setFont(ui::textFont(ui::TextStyle::largeTitle, true));
    row->addWidget(text, 0, Qt::AlignVCenter);
}

TeamSettingView::TeamSettingView(Session &session, AccountsData &data, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
{
    setObjectName(QStringLiteral("TeamSettingView"));
    const AppTeam &team = m_session.team()->team();
    // The seen values are the baseline for onTeamChanged. They are taken before the signal is
    // connected, so the first change is compared with the team as it stood here and not mistaken
    // for an edit of every field.
    m_seenTeamId = team.id;
    m_seenName = team.teamName;
    m_seenCountry = team.TeamCountry;
    m_seenMembers = team.member;

    // Index 0 is the loading page and index 1 the loaded one; refresh chooses between them by
    // m_isloaded.
    m_root = new QStackedWidget;
    auto *loading = new QWidget;
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch();
    loadingColumn->addWidget(new ui::ActivityIndicator(24), 0, Qt::AlignHCenter);
    auto *loadingText = new QLabel(QStringLiteral("获取最新团队信息中.."));
    loadingText->setFont(ui::textFont(ui::TextStyle::footnote));
    loadingText->setContentsMargins(16, 16, 16, 16);
    loadingColumn->addWidget(loadingText, 0, Qt::AlignHCenter);
    loadingColumn->addStretch();
    m_root->addWidget(loading);

    auto *loaded = new QWidget;
    auto *column = new QVBoxLayout(loaded);
    auto *header = new SettingHeaderView(
        QStringLiteral("figure.stand.line.dotted.figure.stand"), QStringLiteral("团队设置"));
    header->setFixedSize(300, 170);
    column->addWidget(header, 0, Qt::AlignHCenter);
    // The holder stays for the life of the view, while rebuildFace swaps the leader's or the
    // member's face inside it.
    m_faceHolder = new QWidget;
    auto *faceLayout = new QVBoxLayout(m_faceHolder);
    faceLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_faceHolder, 1);
    m_root->addWidget(loaded);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_root);

    // The sheet has to exist before its setters run, since setInput and refreshSheet use its
    // field, result lines and button without a null check.
    buildSheet();
    connect(m_session.team(), &TeamModel::teamChanged, this, &TeamSettingView::onTeamChanged);
    connect(m_session.user(), &UserModel::currentUserChanged, this, &TeamSettingView::refresh);
    refresh();
}

// Without the id test, an empty team and an empty user would compare as equal ids, and a page with
// no team would show the leader's face.
bool TeamSettingView::isLeader() const
{
    const AppTeam &team = m_session.team()->team();
    return !team.id.isEmpty() && team.teamLeader == m_session.user()->currentUser().id;
}

// Searches the members loaded last, not the team record, which holds only the leader's id. Until
// the list is loaded, or when the leader is not in it, the name of a default AppUser is returned.
// refresh asks again after each load, so the label catches up.
QString TeamSettingView::leaderName() const
{
    const QString leader = m_session.team()->team().teamLeader;
    for (const AppUser &member : m_teamMember) {
        if (member.id == leader) return member.name;
    }
    return AppUser {}.name;
}

void TeamSettingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    reloadMembers();
}

void TeamSettingView::onTeamChanged()
{
    const AppTeam &team = m_session.team()->team();
    // The leader's face writes every change of the name and the country it sees, typed or delivered;
    // a switch to another team (or to none, after a wipe) is no edit.
    if (m_face == 1 && !team.id.isEmpty() && team.id == m_seenTeamId) {
        // One result serves both writes: once the name's write fails, the country's is not tried,
        // and a single toast gives the reason.
        Result<void> written;
        // Only a field that differs from its last seen value is written. If the seen name is "A"
        // and the team now says "B" with the same country, just teamName goes out.
        if (team.teamName != m_seenName)
            written = m_session.team()->updateTeamField(QStringLiteral("teamName"), team.teamName);
        if (written && team.TeamCountry != m_seenCountry)
            written = m_session.team()->updateTeamField(QStringLiteral("TeamCountry"), team.TeamCountry);
        if (!written)
            m_session.presentToast(
                ToastState::faild, QStringLiteral("保存失败"), failureReason(written.error()));
    }
    // Listeners deliver a write on a later turn than the write itself, so a member bound or removed
    // here (or anywhere) shows only once the team record lists it; the members are read again then.
    const bool membersChanged = team.id == m_seenTeamId && team.member != m_seenMembers;
    // Updated after the comparisons above but before refresh. refresh may set the name field,
    // whose textChanged leads through setTeam back to this method; with the seen values current,
    // that round finds nothing to write.
    m_seenTeamId = team.id;
    m_seenName = team.teamName;
    m_seenCountry = team.TeamCountry;
    m_seenMembers = team.member;
    refresh();
    // Before the first load there is no list to bring up to date; the load started by showEvent
    // delivers it.
    if (membersChanged && m_isloaded) reloadMembers();
}

// Brings the whole page in line with the models and the loaded members, and can be called at any
// time after construction. The widget pointers of the face not shown are null, hence the tests
// before each use.
void TeamSettingView::refresh()
{
    m_root->setCurrentIndex(m_isloaded ? 1 : 0);
    const int face = isLeader() ? 1 : 0;
    // The face is replaced only when the user's role changes. Rebuilding it on each call would
    // take the name field away from under the person typing in it.
    if (face != m_face) {
        m_face = face;
        rebuildFace();
    }
    const AppTeam &team = m_session.team()->team();
    // Setting equal text again could move the cursor while the leader types, so the field is left
    // alone when it already matches.
    if (m_nameField && m_nameField->text() != team.teamName) m_nameField->setText(team.teamName);
    if (m_countryPicker) m_countryPicker->setSelection(team.TeamCountry);
    if (m_nameValue) m_nameValue->setText(team.teamName);
    if (m_countryValue) m_countryValue->setText(AppSet::countryName(team.TeamCountry));
    if (m_leaderLabel) m_leaderLabel->setValue(leaderName());
    rebuildMembers();
}

// Swaps the face after a change of role. The pointers are cleared first because their widgets
// belong to the face that goes; the build function then sets those its own face has.
void TeamSettingView::rebuildFace()
{
    m_nameField = nullptr;
    m_countryPicker = nullptr;
    m_nameValue = nullptr;
    m_countryValue = nullptr;
    m_leaderLabel = nullptr;
    m_members = nullptr;
    // The new face brings an empty grid. With the old signature kept, rebuildMembers would see no
    // change and leave the grid empty.
    m_memberSignature.clear();
    // Deletion waits for the event loop, so a handler still running for a widget of the old face
    // can finish.
    if (m_faceWidget) m_faceWidget->deleteLater();
    m_faceWidget = m_face == 1 ? buildLeaderView() : buildMemberView();
    m_faceHolder->layout()->addWidget(m_faceWidget);
}

QWidget *TeamSettingView::buildLeaderView()
{
    const AppTeam &team = m_session.team()->team();
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("leaderView"));
    auto *column = new QVBoxLayout(view);

    auto *headerRow = new QHBoxLayout;
    headerRow->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("基础信息"), ui::textFont(ui::TextStyle::title3)));
    auto *trash = new ui::SymbolView(QStringLiteral("trash"), 17);
    trash->setObjectName(QStringLiteral("wipeTeam"));
    trash->setCursor(Qt::PointingHandCursor);
    // Tapping toggles the wish to wipe; setNuke opens the question, and nothing is deleted before
    // the answer.
    connect(trash, &ui::Tappable::clicked, this, [this] { setNuke(!m_nuke); });
    headerRow->addWidget(trash);
    column->addLayout(headerRow);

    auto *fields = new QWidget;
    fields->setFixedHeight(175);
    auto *fieldColumn = new QVBoxLayout(fields);
    fieldColumn->setContentsMargins(0, 0, 0, 0);
    m_nameField = new ui::RealTimeTextField(QStringLiteral("团队名称"), team.teamName,
        ui::RealTimeTextField::Options {false, QString(), QString(), QString()});
    m_nameField->setObjectName(QStringLiteral("teamName"));
    // The new text goes into a copy of the whole team and back through setTeam. Nothing is stored
    // here: the model's change signal brings it to onTeamChanged, which writes the one field that
    // differs. The country picker below works the same way.
    connect(m_nameField, &ui::CaptionedLineField::textChanged, this, [this](const QString &text) {
        AppTeam edited = m_session.team()->team();
        edited.teamName = text;
        m_session.team()->setTeam(edited);
    });
    fieldColumn->addWidget(m_nameField);
    m_countryPicker
        = new ui::pickerMac(QStringLiteral("主采购国"), team.TeamCountry, AppSet::countries(), false);
    m_countryPicker->setObjectName(QStringLiteral("country"));
    m_countryPicker->setOptionLabel(AppSet::countryName);
    connect(m_countryPicker, &ui::pickerMac::selectionChanged, this, [this](const QString &country) {
        AppTeam edited = m_session.team()->team();
        edited.TeamCountry = country;
        m_session.team()->setTeam(edited);
    });
    fieldColumn->addWidget(m_countryPicker);
    m_leaderLabel = new ui::FakeButton(QStringLiteral("管理员"), leaderName());
    m_leaderLabel->setObjectName(QStringLiteral("leaderName"));
    // A person's name may be longer than the page is wide: it ends in "…", the whole in its tooltip.
    m_leaderLabel->setValueMayShorten(true);
    fieldColumn->addWidget(m_leaderLabel);
    column->addWidget(fields);

    auto *membersContent = new QWidget;
    auto *membersColumn = new QVBoxLayout(membersContent);
    membersColumn->setContentsMargins(0, 0, 0, 0);
    auto *membersHeader = new QHBoxLayout;
    membersHeader->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("团队成员"), ui::textFont(ui::TextStyle::title3)));
    auto *plus = new ui::CircleButton(QStringLiteral("plus"));
    plus->setObjectName(QStringLiteral("addMember"));
    plus->setFixedSize(40, 40);
    connect(plus, &ui::Tappable::clicked, this, [this] { setShowAddMember(!m_showAddMember); });
    membersHeader->addWidget(plus);
    membersColumn->addLayout(membersHeader);
    // Left empty here; rebuildMembers, which refresh calls after the face is built, adds the
    // cells.
    m_members = new QGridLayout;
    membersColumn->addLayout(m_members);
    column->addWidget(new ui::TextFeildModifier(membersContent, 6,
        ui::ColorRef::named(QStringLiteral("white")), ui::ColorRef::named(QStringLiteral("white")),
        ui::ColorRef::named(QStringLiteral("black")), 0, 10, false));
    column->addStretch();
    return view;
}

QWidget *TeamSettingView::buildMemberView()
{
    const AppTeam &team = m_session.team()->team();
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("memberView"));
    auto *column = new QVBoxLayout(view);
    // Takes the member pointer by reference, so one call both builds the row and stores its value
    // label for refresh to update later.
    const auto infoRow = [&](const QString &caption, ui::ElidedLabel *&value, const QString &text) {
        auto *content = new QWidget;
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(grayFootnote(caption));
        row->addStretch();
        value = new ui::ElidedLabel(text);
        value->setFixedHeight(30);
        // The stretch of 8 gives the value label the spare width; the gaps beside it have none.
        row->addWidget(value, 8);
        row->addStretch();
        column->addWidget(systemFramed(content));
    };
    infoRow(QStringLiteral("团队名称"), m_nameValue, team.teamName);
    m_nameValue->setObjectName(QStringLiteral("teamNameValue"));
    infoRow(QStringLiteral("国家"), m_countryValue, AppSet::countryName(team.TeamCountry));
    m_countryValue->setObjectName(QStringLiteral("countryValue"));
    m_leaderLabel = new ui::FakeButton(QStringLiteral("管理员"), leaderName());
    m_leaderLabel->setObjectName(QStringLiteral("leaderName"));
    // A person's name may be longer than the page is wide: it ends in "…", the whole in its tooltip.
    m_leaderLabel->setValueMayShorten(true);
    m_leaderLabel->setFixedHeight(50);
    column->addWidget(m_leaderLabel);

    auto *membersContent = new QWidget;
    auto *membersColumn = new QVBoxLayout(membersContent);
    membersColumn->setContentsMargins(0, 0, 0, 0);
    auto *headerRow = new QHBoxLayout;
    auto *title = new TextButton(QStringLiteral("团队成员"));
    title->setObjectName(QStringLiteral("reloadMembers"));
    title->label()->setFont(ui::textFont(ui::TextStyle::footnote));
    title->label()->setStyleSheet(
        QStringLiteral("color: %1").arg(ui::systemColor(ui::SystemColor::gray).name()));
    title->setFixedHeight(50);
    // On this face the section title doubles as the reload button.
    connect(title, &ui::Tappable::clicked, this, [this] { reloadMembers(); });
    headerRow->addWidget(title);
    headerRow->addStretch();
    membersColumn->addLayout(headerRow);
    m_members = new QGridLayout;
    membersColumn->addLayout(m_members);
    column->addWidget(systemFramed(membersContent));
    column->addStretch();
    return view;
}

QWidget *TeamSettingView::memberCell(const AppUser &member, bool leaderFace)
{
    auto *content = new QWidget;
    content->setFixedHeight(40);
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    // Handing over and removing are offered only on the leader's face, to the leader, and not on
    // the leader's own cell. In a team of three the leader thus sees two cells with actions and
    // one without.
    const bool actions = leaderFace && isLeader() && member.id != m_session.user()->currentUser().id;
    auto *stack = new QVBoxLayout;
    stack->setSpacing(0);
    stack->addWidget(personLabel(member.name));
    if (actions) {
        auto *transfer = new TextButton(QStringLiteral("转交管理身份"));
        transfer->setObjectName(QStringLiteral("transfer:") + member.id);
        transfer->label()->setFont(ui::textFont(ui::TextStyle::footnote, true));
        transfer->setContentsMargins(0, 2, 0, 0);
        // The lambda keeps its own copy of the member, and transferLeaderTo takes another by
        // value, so the action goes on even if this cell is rebuilt during the wait.
        connect(transfer, &ui::Tappable::clicked, this, [this, member] { transferLeaderTo(member); });
        stack->addWidget(transfer, 0, Qt::AlignLeft);
    }
    row->addLayout(stack);
    row->addStretch();
    if (actions) {
        auto *remove = new ui::CircleButton(QStringLiteral("xmark"));
        remove->setObjectName(QStringLiteral("remove:") + member.id);
        remove->setFixedSize(15, 15);
        connect(remove, &ui::Tappable::clicked, this, [this, member] { confirmRemoval(member); });
        row->addWidget(remove);
        row->addSpacing(5);
    }
    auto *cell = systemFramed(content);
    cell->setObjectName(QStringLiteral("member:") + member.id);
    return cell;
}

// Refills the grid of the current face, or does nothing while no face has one.
void TeamSettingView::rebuildMembers()
{
    if (!m_members) return;
    // Cells depend on the members, the leader and who is signed in; rebuilt only when those change,
    // not at every keystroke in the name field.
    QStringList signature {m_session.team()->team().teamLeader, m_session.user()->currentUser().id};
    for (const AppUser &member : m_teamMember)
        signature << member.id << member.name;
    // The separator keeps neighbouring values apart. Joined without it, "1","23" and "12","3"
    // would both read "123", and a real change could pass unnoticed.
    const QString key = signature.join(QChar(0x1f));
    if (key == m_memberSignature) return;
    m_memberSignature = key;
    // takeAt hands over the layout item, which is deleted here, but not the widget in it, which
    // needs its own deletion. That one is deferred because a click on the cell may have led here.
    while (QLayoutItem *item = m_members->takeAt(0)) {
        if (QWidget *widget = item->widget()) widget->deleteLater();
        delete item;
    }
    for (int column = 0; column < 2; ++column) {
        m_members->setColumnStretch(column, 1);
        m_members->setColumnMinimumWidth(column, 10);
    }
    // Fills two columns row by row: the member at index 3 goes to row 1, column 1, and with five
    // members the last cell stands alone on the left of row 2.
    for (int i = 0; i < m_teamMember.size(); ++i)
        m_members->addWidget(memberCell(m_teamMember.at(i), m_face == 1), i / 2, i % 2);
}

// Loads the colleagues into the team model, then copies them into the view. The first load to
// finish also turns the page from loading to loaded; m_isloaded is not reset here, so later loads
// run behind the visible page.
QCoro::Task<void> TeamSettingView::reloadMembers()
{
    QPointer<TeamSettingView> self(this);
    TeamModel *team = m_session.team();
    co_await team->loadColleagues();
    if (!self) co_return;
    m_teamMember = team->collegue();
    m_isloaded = true;
    refresh();
}

// The sheet is hidden rather than destroyed, so the same one opens again with its last input and
// result. The flag is set first and a repeated value is ignored.
void TeamSettingView::setShowAddMember(bool show)
{
    if (m_showAddMember == show) return;
    m_showAddMember = show;
    if (show) {
        refreshSheet();
        m_sheet->open();
    } else {
        m_sheet->hide();
    }
}

// Takes input from the field's signal and from code alike. When code sets it, setText may signal
// back into this method with the same text, and the first test ends the circle.
void TeamSettingView::setInput(const QString &input)
{
    if (m_input == input) return;
    m_input = input;
    if (m_keyField->text() != input) m_keyField->setText(input);
    refreshSheet();
}

void TeamSettingView::buildSheet()
{
    m_sheet = new QDialog(this, Qt::Dialog | Qt::FramelessWindowHint);
    m_sheet->setObjectName(QStringLiteral("addMemberSheet"));
    m_sheet->setModal(true);
    // The window itself stays see-through, so only the rounded panel painted by SheetPanel shows.
    m_sheet->setAttribute(Qt::WA_TranslucentBackground);
    ui::roundWindowCorners(m_sheet, 20);
    m_sheet->setFixedSize(600, 500);
    auto *panel = new SheetPanel;
    auto *outer = new QVBoxLayout(m_sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 10, 20, 10);

    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title2));
    close->setObjectName(QStringLiteral("closeSheet"));
    close->setContentsMargins(16, 16, 16, 16);
    connect(close, &ui::Tappable::clicked, this, [this] { setShowAddMember(!m_showAddMember); });
    column->addWidget(close);
    auto *hint = new QLabel(
        QStringLiteral("输入队员密钥，密钥在新成员注册app后选择“加入团队”页面找到,填入后按回车开始查找"));
    hint->setFont(ui::textFont(ui::TextStyle::subheadline));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    hint->setFixedHeight(50);
    column->addWidget(hint);
    m_keyField = new ui::RealTimeTextField(QStringLiteral("密钥"), m_input,
        ui::RealTimeTextField::Options {false, QString(), QString(), QString()});
    m_keyField->setObjectName(QStringLiteral("memberKey"));
    m_keyField->setFixedHeight(50);
    connect(m_keyField, &ui::CaptionedLineField::textChanged, this, &TeamSettingView::setInput);
    connect(m_keyField->lineEdit(), &QLineEdit::returnPressed, this, [this] { lookUpMemberKey(); });
    column->addWidget(m_keyField);
    column->addStretch();
    // Three lines are enough because resultTexts gives at most three strings: the message, the
    // e-mail and the name.
    for (int i = 0; i < 3; ++i) {
        auto *line = new QLabel;
        line->setAlignment(Qt::AlignCenter);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_resultLines.append(line);
        column->addWidget(line, 0, Qt::AlignHCenter);
    }
    column->addStretch();
    m_confirmBinding = new ui::Button3(
        QStringLiteral("确认"), ui::ColorRef::system(ui::SystemColor::black), 12, QIcon(), 30, true);
    m_confirmBinding->setObjectName(QStringLiteral("confirmBinding"));
    m_confirmBinding->setFixedHeight(50);
    m_confirmBinding->setCursor(Qt::PointingHandCursor);
    // The binding starts at the call and has copied the member's id by its first wait. The sheet
    // then closes while the work goes on, and toasts tell how it ended.
    connect(m_confirmBinding, &ui::Tappable::clicked, this, [this] {
        bindFoundMember();
        setShowAddMember(false);
    });
    column->addWidget(m_confirmBinding);
    column->addStretch();
    // Escape or any other dismissal closes the sheet like its close mark.
    connect(m_sheet, &QDialog::finished, this, [this] { m_showAddMember = false; });
    refreshSheet();
}

// The "admin" role is tested first, so an account found with it gets the same text as no account
// at all. A found id with another role gives three lines, and with no input and no result the list
// is empty.
QStringList TeamSettingView::resultTexts() const
{
    if (m_bindresult.role == QLatin1String("admin") || (!m_input.isEmpty() && m_bindresult.id.isEmpty()))
        return {QStringLiteral("没有找到可绑定账户")};
    if (!m_bindresult.id.isEmpty())
        return {QStringLiteral("查找成功，按确认将队员绑定到团队中"), m_bindresult.email, m_bindresult.name};
    return {};
}

// The same condition as the success case of resultTexts, so the button shows exactly when the
// found member is shown.
bool TeamSettingView::canConfirmBinding() const
{
    return m_bindresult.role != QLatin1String("admin") && !m_bindresult.id.isEmpty();
}

void TeamSettingView::refreshSheet()
{
    const QStringList texts = resultTexts();
    for (int i = 0; i < m_resultLines.size(); ++i) {
        // QStringList::value gives an empty string past the end, so with one text the second and
        // third lines are emptied and then hidden.
        m_resultLines.at(i)->setText(texts.value(i));
        m_resultLines.at(i)->setVisible(i < texts.size());
    }
    m_confirmBinding->setVisible(canConfirmBinding());
}

// Searches with the key as it was when Return was pressed; the copy keeps later typing out of a
// running search. The toast is withdrawn even if the view has gone, because it belongs to the
// session.
QCoro::Task<void> TeamSettingView::lookUpMemberKey()
{
    QPointer<TeamSettingView> self(this);
    QPointer<Session> session(&m_session);
    session->presentToast(ToastState::loading, QStringLiteral("查找中"), QString());
    const QString key = m_input;
    const AppUser found = co_await session->team()->findMemberByKey(key);
    if (session) session->hideToast();
    if (!self) co_return;
    // A result without an id stands for nobody found; resultTexts and canConfirmBinding both go by
    // that.
    m_bindresult = found;
    refreshSheet();
}

// Binds the member found last, then reads the members and the team again. NoUser and Refused stop
// early, since their toasts have said enough. The remaining steps need the accounts data but not
// the view: if the view closes meanwhile, only its own reload is left out.
QCoro::Task<void> TeamSettingView::bindFoundMember()
{
    QPointer<TeamSettingView> self(this);
    QPointer<AccountsData> data(&m_data);
    const QString memberId = m_bindresult.id;
    const BindOutcome outcome = co_await bindMemberToTeam(&m_data.session(), memberId);
    if (outcome == BindOutcome::NoUser || outcome == BindOutcome::Refused) co_return;
    if (self) co_await self->reloadMembers();
    if (!data) co_return;
    // A failure's toast stays up; the success only withdraws the loading toast.
    if (outcome == BindOutcome::Bound) data->session().hideToast();
    co_await data->loadTeamAndStartListeners();
}

// Touches only the session after the wait, so the view may close meanwhile. It does not switch the
// face itself: once the team record names the new leader, the change signal leads to refresh,
// which does.
QCoro::Task<void> TeamSettingView::transferLeaderTo(AppUser member)
{
    QPointer<Session> session(&m_session);
    session->presentToast(ToastState::loading, QStringLiteral("转让管理员身份中"), QString());
    const bool ok = co_await session->team()->transferLeadership(member.id);
    if (!session) co_return;
    if (ok)
        session->presentToast(ToastState::ok, QStringLiteral("成功"), QString());
    else
        session->presentToast(ToastState::faild, kFailed, QStringLiteral("验证或网络错误，请稍后重试"));
}

void TeamSettingView::confirmRemoval(const AppUser &member)
{
    // One stray click must not take a person off the team.
    if (m_removal) m_removal->close();
    // The box is made anew for each question and deletes itself on closing.
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("removalConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("移除队员"));
    // A member without a name is shown by e-mail, so the question always says more than an empty
    // pair of quotes when either is known.
    box->setText(QStringLiteral("将“%1”移出团队？").arg(member.name.isEmpty() ? member.email : member.name));
    box->setInformativeText(
        QStringLiteral("移出后对方将无法再查看或修改团队的数据；再次加入需重新用队员码添加。"));
    QPushButton *remove = box->addButton(QStringLiteral("移除"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("removalConfirm"));
    QPushButton *cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("removalCancel"));
    // Return then cancels, so removing takes a deliberate choice of the other button.
    box->setDefaultButton(cancel);
    // The signal comes for either button, and only the removing one acts. The member is copied
    // into the lambda, so a list rebuilt while the question is open does not change who is meant.
    connect(box, &QMessageBox::buttonClicked, this, [this, remove, member](QAbstractButton *clicked) {
        if (clicked == remove) removeMemberFromTeam(member);
    });
    m_removal = box;
    box->open();
}

QCoro::Task<void> TeamSettingView::removeMemberFromTeam(AppUser member)
{
    QPointer<TeamSettingView> self(this);
    QPointer<Session> session(&m_session);
    session->presentToast(ToastState::loading, QStringLiteral("移除队员中"), QStringLiteral("请稍等"));
    const bool ok = co_await session->team()->removeMember(member.id);
    // Without a session there is neither a toast nor a list to update. The view is guarded
    // separately, because the session can outlive it and the success toast should still appear.
    if (!session) co_return;
    if (!ok) {
        session->presentToast(ToastState::faild, kFailed, QStringLiteral("删除失败，联系开发者帮助"));
        co_return;
    }
    session->presentToast(ToastState::ok, QStringLiteral("成功"), QStringLiteral("已将队员移除"));
    if (self) co_await self->reloadMembers();
}

// Keeps the flag and the question together: true opens the box, false closes one that is still
// open.
void TeamSettingView::setNuke(bool nuke)
{
    if (m_nuke == nuke) return;
    m_nuke = nuke;
    if (nuke)
        openWipeConfirmation();
    else if (m_wipe)
        m_wipe->close();
}

void TeamSettingView::openWipeConfirmation()
{
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("wipeConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("删除团队"));
    box->setText(QStringLiteral("删除团队"));
    box->setInformativeText(
        QStringLiteral("警告：数据清空一经操作无法撤销，无法通过任何方式找回。成功后会自动登出"
                       "账户，您将需重新登陆，即可创建新团队或加入其他团队。"));
    QPushButton *wipe = box->addButton(QStringLiteral("清空数据，从头开始"), QMessageBox::DestructiveRole);
    wipe->setObjectName(QStringLiteral("wipeConfirm"));
    QPushButton *cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("wipeCancel"));
    box->setDefaultButton(cancel);
    // Wide enough for the warning to read in a few lines and the buttons to breathe.
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 360px; }"));
    // The guard covers the time the question stays open: the click is ignored if the accounts data
    // has gone by then.
    QPointer<AccountsData> data(&m_data);
    connect(box, &QMessageBox::buttonClicked, this, [data, wipe](QAbstractButton *clicked) {
        if (clicked != wipe || !data) return;
        data->deleteTeam();
    });
    // Every way of closing clears the flag. Left true, the next tap on the trash symbol would pass
    // false to setNuke and open nothing.
    connect(box, &QMessageBox::finished, this, [this] { m_nuke = false; });
    m_wipe = box;
    box->open();
}

#include "moc_teamsettingview.cpp"
