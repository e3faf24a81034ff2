/*
 * Shows the team's client grades as a list of cards and lets the user add, edit and delete them.
 * Each of these actions copies m_levelconf, changes the copy and passes it to setLevelconf, the
 * one place where the list model, the session's team and the client model are updated and the
 * preferences written. A refused write puts the earlier list back in the same places. The editor
 * dialog works on a draft that is committed when it closes. Existing clients are regraded only
 * through the separate regrade action.
 */
#include "clients/clientlevelsettingview.h"

#include "clients/clientsheet.h"
#include "clients/data/clientmodel.h"
#include "clients/data/clientrules.h"
#include "clients/data/clientsdata.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/inputfields.h"
#include "ui/symbols.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <memory>

namespace {

// A white card per grade: its name, and the thresholds in grey at the trailing edge.
class LevelRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws the whole row itself without calling the base class, so no selection or hover
    // background appears. The card is inset by 4 above and below: a row 56 high holds a card 48
    // high, and neighbouring cards stand 8 apart.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The view uses one painter for its rows, so the pen, brush and font set here must be
        // restored before the next row is drawn.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(option.rect).adjusted(2, 4, -2, -4);
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::white);
        painter->drawRoundedRect(card, 6, 6);
        const QRect text = card.toRect().adjusted(15, 0, -15, 0);
        painter->setPen(Qt::black);
        painter->setFont(ui::textFont(ui::TextStyle::body));
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
        painter->setPen(Qt::gray);
        painter->setFont(ui::textFont(ui::TextStyle::footnote));
        painter->drawText(text, Qt::AlignRight | Qt::AlignVCenter, index.data(Qt::UserRole).toString());
        painter->restore();
    }

    // Only the height counts. A vertical list widens its rows to the viewport, so a width of 0
    // also avoids forcing a sideways scroll.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return QSize(0, 56); }
};

} // namespace

// A list has no children, so a valid parent must report 0 rows.
int ClientLevelListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_levels.size());
}

// An index that is invalid, out of range or has a parent yields an empty value, which protects the
// at() below. The delegate reads the name from DisplayRole and the threshold text from UserRole.
QVariant ClientLevelListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const ClientLevel &level = m_levels.at(index.row());
    if (role == Qt::DisplayRole) return level.levelName;
    if (role == Qt::UserRole) return clientrules::levelThresholdText(level);
    return {};
}

// The list is swapped as a whole inside a reset, so views drop their selection and any index kept
// from before is no longer valid.
void ClientLevelListModel::setLevels(const QList<ClientLevel> &levels)
{
    beginResetModel();
    m_levels = levels;
    endResetModel();
}

ClientLevelSettingView::ClientLevelSettingView(
    Session &session, ClientsData &data, const QList<ClientLevel> &levelconf, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_clients(data.model())
    , m_levelconf(levelconf)
    , m_model(new ClientLevelListModel(this))
{
    setObjectName(QStringLiteral("ClientLevelSettingView"));
    // Filled directly and not through setLevelconf, so opening the view writes nothing to the
    // preferences.
    m_model->setLevels(m_levelconf);
    auto *column = new QVBoxLayout(this);
    auto *header = new QHBoxLayout;
    header->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("客户等级"), ui::textFont(ui::TextStyle::title3)));
    header->addStretch();
    auto *regradeLabel = new ui::Button1(
        QStringLiteral("更新现有客户"), ui::ColorRef::named(QStringLiteral("bg")), QFont::Normal);
    regradeLabel->setObjectName(QStringLiteral("regrade"));
    connect(regradeLabel, &ui::Tappable::clicked, this, [this] { regrade(); });
    header->addWidget(regradeLabel);
    auto *add = new ui::SymbolView(QStringLiteral("note.text.badge.plus"), 24);
    add->setObjectName(QStringLiteral("addLevel"));
    connect(add, &ui::Tappable::clicked, this, &ClientLevelSettingView::addLevel);
    header->addWidget(add);
    column->addLayout(header);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("levelList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new LevelRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { openEditor(index.row()); });
    column->addWidget(m_list, 1);
}

void ClientLevelSettingView::setLevelconf(const QList<ClientLevel> &levels)
{
    // An unchanged list ends here without a write, for example when the editor is opened and
    // closed with no edits.
    if (m_levelconf == levels) return;
    const QList<ClientLevel> before = m_levelconf;
    // Puts a list in each place that holds the grades: this view, its model, the session's team
    // and the client model. Just clientLevel is replaced in a copy of the current team, so its
    // other preferences stay as they are. The same steps serve for the change and for undoing it.
    const auto publish = [this](const QList<ClientLevel> &shown) {
        m_levelconf = shown;
        m_model->setLevels(shown);
        AppTeam team = m_session.team()->team();
        team.preference.clientLevel = shown;
        m_session.team()->setTeam(team);
        m_clients.refreshTeamRecord(team);
    };
    // Must come before the write: updatePreference() takes no argument, so the new grades have to
    // be in the session's team by then.
    publish(levels);
    // Every change is one write of the whole preferences; one the database refuses is told and undone.
    const Result<void> written = m_session.team()->updatePreference();
    if (written) return;
    m_session.presentToast(ToastState::faild, QStringLiteral("保存失败"),
        written.error().code == ErrorCode::PermissionDenied ? QStringLiteral("仅团队管理员可修改此设置")
                                                            : QStringLiteral("数据库未接受此修改"));
    publish(before);
}

// An empty list gets a default grade as soon as the view is shown, and that is a real write
// through setLevelconf. Deleting the last grade leaves the list empty until the next show event.
void ClientLevelSettingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_levelconf.isEmpty()) addLevel();
}

void ClientLevelSettingView::addLevel()
{
    QList<ClientLevel> levels = m_levelconf;
    levels.append(clientrules::defaultLevel());
    setLevelconf(levels);
}

// Finds the grade by id and not by row, because the list may have changed while the editor was
// open. If the id is no longer there, nothing is written and the edits are dropped.
void ClientLevelSettingView::commitLevel(const ClientLevel &level)
{
    QList<ClientLevel> levels = m_levelconf;
    for (ClientLevel &existing : levels) {
        if (existing.id == level.id) {
            existing = level;
            setLevelconf(levels);
            return;
        }
    }
}

// An id that isn't in the list leaves it equal to the current one, so setLevelconf returns without
// a write.
void ClientLevelSettingView::deleteLevel(const QString &id)
{
    QList<ClientLevel> levels;
    for (const ClientLevel &level : m_levelconf) {
        if (level.id != id) levels.append(level);
    }
    setLevelconf(levels);
}

QDialog *ClientLevelSettingView::openEditor(int row)
{
    if (row < 0 || row >= m_levelconf.size()) return nullptr;
    // The draft and the flag are shared with the lambdas below, which run after this function has
    // returned. Typing changes only the draft, so the preferences are not written on each
    // keystroke.
    auto level = std::make_shared<ClientLevel>(m_levelconf.at(row));
    auto deleted = std::make_shared<bool>(false);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title2));
    column->addWidget(close);
    auto *header = new QHBoxLayout;
    header->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("等级设置"), ui::textFont(ui::TextStyle::title3)));
    header->addStretch();
    auto *trash = new ui::SymbolView(QStringLiteral("trash"), 20);
    trash->setObjectName(QStringLiteral("deleteLevel"));
    header->addWidget(trash);
    column->addLayout(header);
    auto *name = new ui::RealTimeTextField(QStringLiteral("等级名称"), level->levelName);
    name->setObjectName(QStringLiteral("levelName"));
    name->setFixedHeight(50);
    column->addWidget(name);
    auto *thresholds = new QHBoxLayout;
    auto *spend = new ui::currencyTextFieldView(QStringLiteral("门槛消费"), level->totalSpend);
    spend->setObjectName(QStringLiteral("levelSpend"));
    auto *orders = new ui::currencyTextFieldView(QStringLiteral("门槛订单数"), level->totalOrder);
    orders->setObjectName(QStringLiteral("levelOrders"));
    thresholds->addWidget(spend);
    thresholds->addWidget(orders);
    column->addLayout(thresholds);
    auto *note = new QLabel(QStringLiteral(
        "消费额与订单数同时作为评级标准，(客户需全部满足才会评为此级别)。如只选一项条件，另一项设置为0即可"));
    note->setWordWrap(true);
    note->setFont(ui::textFont(ui::TextStyle::footnote));
    column->addWidget(note);
    column->addStretch();
    connect(name, &ui::CaptionedLineField::textChanged, content,
        [level](const QString &t) { level->levelName = t; });
    connect(spend, &ui::currencyTextFieldView::valueChanged, content,
        [level](const Decimal &v) { level->totalSpend = v; });
    connect(orders, &ui::currencyTextFieldView::valueChanged, content,
        [level](const Decimal &v) { level->totalOrder = v; });

    QDialog *sheet = clients::makeClientSheet(
        m_session, m_clients, this, content, QSize(460, 360), QStringLiteral("levelEditorSheet"));
    connect(close, &ui::Tappable::clicked, sheet, &QDialog::close);
    // The flag is set first because closing the sheet emits finished, whose handler would
    // otherwise commit the draft. That matters when the deletion is refused and the grade comes
    // back: the edits are then dropped and not saved.
    connect(trash, &ui::Tappable::clicked, sheet, [this, sheet, level, deleted] {
        *deleted = true;
        deleteLevel(level->id);
        sheet->close();
    });
    // There is no separate save button: any way of finishing the dialog commits the draft, unless
    // the grade was deleted.
    connect(sheet, &QDialog::finished, this, [this, level, deleted] {
        if (!*deleted) commitLevel(*level);
    });
    // open() shows the sheet as a window-modal dialog and returns at once, so the caller gets the
    // sheet while it is still on screen.
    sheet->open();
    return sheet;
}

QCoro::Task<void> ClientLevelSettingView::regrade()
{
    // The view may be closed while the clients are being updated, so the signal is sent only if it
    // still exists afterwards.
    QPointer<ClientLevelSettingView> self(this);
    co_await m_clients.updateClientLevel();
    if (self) Q_EMIT self->dismissRequested();
}

#include "moc_clientlevelsettingview.cpp"
