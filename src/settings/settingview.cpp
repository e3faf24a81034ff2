/*
 * Builds the settings screen and carries a choice from the picker to the tiles to the detail page.
 * A new category rebuilds the tiles and clears the page; a tile opens its page through
 * setPresentDetail, which first runs the old page's leave action and then installs the new one.
 * The list, dictionary and currency editors write each change into the published team, and its
 * change signal comes back to keepUnsavedEdits and rebuildPicker. m_editBase and m_lastSeen record
 * the team around the open page, so that its edits can be laid over a team that arrives meanwhile.
 */
#include "settings/settingview.h"

#include "settings/currencysymblowsettingview.h"
#include "settings/data/settingsdata.h"
#include "settings/data/settingsrules.h"
#include "settings/dictionaryeditingview.h"
#include "settings/indexmoduelsettingview.h"
#include "settings/invoicesettingview.h"
#include "settings/nextclientidview.h"
#include "settings/ratesettingview.h"
#include "store/navigator.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "store/usermodel.h"
#include "ui/arrayediting.h"
#include "ui/colors.h"
#include "ui/modifiers.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QString kSizeTypeDescription
    = QStringLiteral("说明：建议二分类使用标准化规格，并用“/”分隔。例如内置的“S/FR36/"
                     "IT40”，因现货商品使用此规格时，为列表美观会简化显示第一个“/”前面的文字”");

// A row tile: the symbol and the title over the category's colour; the whole rectangle takes the click.
class SettingLabelView : public ui::Tappable {
public:
    SettingLabelView(const SettingRow &row, QWidget *parent = nullptr)
        : ui::Tappable(parent)
        , m_color(ui::systemColor(row.color))
    {
        setObjectName(QStringLiteral("tile:") + row.title);
        setFixedSize(220, 50);
        setCursor(Qt::PointingHandCursor);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 0, 10, 0);
        auto *symbol = new ui::SymbolView(row.symbol, 20);
        // The symbol, like the title below, lets mouse events through; otherwise a click on it
        // would not reach the tile itself.
        symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(symbol);
        auto *title = new QLabel(row.title);
        title->setObjectName(QStringLiteral("tileTitle"));
        title->setFont(ui::textFont(ui::TextStyle::footnote));
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(title);
        layout->addStretch();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The inset of 0.75 is half the 1.5 pen width, so the whole stroke falls inside the widget
        // and is not clipped.
        path.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
        QColor fill = m_color;
        fill.setAlphaF(0.3);
        painter.fillPath(path, fill);
        painter.setPen(QPen(ui::namedColor(u"bg2"), 1.5));
        painter.drawPath(path);
    }

private:
    QColor m_color;
};

// The published team, changed in place: every screen that reads it follows at once.
void editPreference(Session &session, const std::function<void(TeamPreference &)> &edit)
{
    // The edit works on a copy, and setTeam publishes it in one step. The copy is taken fresh on
    // each call, so earlier edits to other fields are kept.
    AppTeam team = session.team()->team();
    edit(team.preference);
    session.team()->setTeam(team);
}

} // namespace

SettingView::SettingView(Session &session, SettingsData &data, Navigator &navigator, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_navigator(navigator)
{
    setObjectName(QStringLiteral("SettingView"));
    auto *column = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("设置"));
    title->setFont(ui::textFont(ui::TextStyle::title, true));
    column->addWidget(title, 0, Qt::AlignHCenter);
    m_picker = new QHBoxLayout;
    m_picker->setSpacing(0);
    m_pickerGroup = new QButtonGroup(this);
    m_pickerGroup->setExclusive(true);
    column->addLayout(m_picker);

    auto *body = new QHBoxLayout;
    auto *rowsColumn = new QWidget;
    // The same width for one tile or many, so the detail area does not jump between categories.
    rowsColumn->setFixedWidth(460);
    auto *rows = new QVBoxLayout(rowsColumn);
    m_heading = new QLabel;
    m_heading->setObjectName(QStringLiteral("settingHeading"));
    m_heading->setFont(ui::textFont(ui::TextStyle::title3, true));
    rows->addWidget(m_heading, 0, Qt::AlignHCenter);
    m_tiles = new QGridLayout;
    rows->addLayout(m_tiles);
    rows->addStretch();
    body->addWidget(rowsColumn, 0, Qt::AlignTop);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setStyleSheet(QStringLiteral("color: #d0d0d0"));
    body->addWidget(line);
    m_detail = new QVBoxLayout;
    // Holds the room below while no page is shown, so the tiles stay at the top.
    m_detail->addStretch();
    body->addLayout(m_detail, 1);
    column->addLayout(body, 1);

    // Who may open the other categories follows the team and the signed-in user at once.
    connect(session.team(), &TeamModel::teamChanged, this, &SettingView::keepUnsavedEdits);
    // Qt runs slots in the order they were connected, so this must stay after keepUnsavedEdits:
    // the picker then reads the team with the edits already merged.
    connect(session.team(), &TeamModel::teamChanged, this, &SettingView::rebuildPicker);
    connect(session.user(), &UserModel::currentUserChanged, this, &SettingView::rebuildPicker);
    rebuildPicker();
    // The first category is team, which is always offered, so rebuildPicker does not get here
    // through setSetType and the first tiles need their own call.
    rebuildTiles();
    setPresentDetail(detailType::contact);
}

// The leave action runs in the destructor's body, while the members and the child page still
// exist; the client id and dash actions read from them.
SettingView::~SettingView()
{
    // Leaving the settings tab stores what the page shown edits.
    leavePage();
}

// For a user who does not lead the team this gives two texts, the team category and the note,
// because the note is in the button group too.
QStringList SettingView::pickerItems() const
{
    QStringList items;
    for (QAbstractButton *button : m_pickerGroup->buttons())
        items << button->text();
    return items;
}

// Read from the catalog with the current category rather than from the tile widgets; rebuildTiles
// uses the same rows, so the two agree.
QStringList SettingView::tileTitles() const
{
    QStringList titles;
    for (const SettingRow &row : settingRows(m_setType))
        titles << row.title;
    return titles;
}

void SettingView::rebuildPicker()
{
    const auto categories = settingCategories(m_session.team()->team(), m_session.user()->currentUser().id);
    // Every published edit of a preference ends up here. When the categories are the same, the
    // buttons stay, so typing in a page does not rebuild the picker.
    if (categories == m_categories && !m_pickerGroup->buttons().isEmpty()) return;
    m_categories = categories;
    // buttons() returns a list of its own, so taking buttons out of the group does not disturb the
    // loop.
    for (QAbstractButton *button : m_pickerGroup->buttons()) {
        m_pickerGroup->removeButton(button);
        delete button;
    }
    // Clears what the layout still holds, such as the stretches on both sides, which would
    // otherwise pile up with each rebuild.
    while (QLayoutItem *item = m_picker->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_picker->addStretch();
    const auto add = [this](const QString &text, const QString &name) {
        auto *button = new QPushButton(text);
        button->setObjectName(name);
        button->setCheckable(true);
        button->setMinimumWidth(80);
        m_pickerGroup->addButton(button);
        m_picker->addWidget(button);
        return button;
    };
    for (const auto &[category, text] : m_categories) {
        // The name, such as "cat:finance", is how setSetType finds the button to check, so both
        // places must build it alike.
        QPushButton *button = add(text, QStringLiteral("cat:") + rawValue(category));
        // setChecked does not emit clicked, so restoring the mark here does not start a change of
        // category.
        button->setChecked(category == m_setType);
        connect(button, &QPushButton::clicked, this, [this, category] { setSetType(category); });
    }
    // A single category means that the user does not lead the team, or that the team or user has
    // no id yet.
    if (m_categories.size() == 1) {
        // Choosing the note selects nothing.
        QPushButton *note
            = add(QStringLiteral("团队管理员可定义高级业务设置"), QStringLiteral("leaderOnlyNote"));
        note->setCheckable(false);
        note->setFlat(true);
    }
    m_picker->addStretch();
    // The open category can vanish, for example when finance is shown and the team gets another
    // leader. The screen then falls back to team, after the new buttons exist so that setSetType
    // can check one.
    bool allowed = false;
    for (const auto &entry : m_categories)
        allowed = allowed || entry.first == m_setType;
    if (!allowed) setSetType(settingCat::team);
}

void SettingView::setSetType(settingCat category)
{
    // Choosing the current category again does nothing, so the open page stays and is not saved
    // early.
    if (m_setType == category) return;
    m_setType = category;
    // The change may come from code rather than a click, so the mark is set here as well; the
    // exclusive group unchecks the former button.
    for (QAbstractButton *button : m_pickerGroup->buttons())
        button->setChecked(button->objectName() == QStringLiteral("cat:") + rawValue(category));
    rebuildTiles();
    // Opening none runs the leave action of the page that goes and leaves the detail area empty
    // until a tile is chosen.
    setPresentDetail(detailType::none);
}

void SettingView::rebuildTiles()
{
    while (QLayoutItem *item = m_tiles->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_heading->setText(settingHeading(m_setType));
    const QList<SettingRow> rows = settingRows(m_setType);
    for (int i = 0; i < rows.size(); ++i) {
        auto *tile = new SettingLabelView(rows.at(i));
        const detailType page = rows.at(i).page;
        connect(tile, &ui::Tappable::clicked, this, [this, page] { setPresentDetail(page); });
        // Two tiles to a row: the third has i = 2 and lands in row 1, column 0, so five finance
        // tiles fill three rows.
        m_tiles->addWidget(tile, i / 2, i % 2);
    }
}

void SettingView::leavePage()
{
    // Before the save: a refused save puts the stored team back, and that must stand.
    m_editBase.reset();
    // The action is moved out and the member cleared before the call, so a nested leavePage finds
    // nothing and the save runs once. The explicit nullptr is needed because a moved-from
    // std::function has no defined content.
    std::function<void()> leave = std::move(m_leave);
    m_leave = nullptr;
    if (leave) leave();
}

void SettingView::keepUnsavedEdits()
{
    const AppTeam incoming = m_session.team()->team();
    // While the data object is restoring, the incoming team becomes the new base and is taken as
    // it is, with no edits merged into it.
    if (m_data.isRestoring() && m_editBase) m_editBase = incoming;
    // Edits are carried over only within the same team; a switch to a team with another id skips
    // the merge.
    if (m_editBase && incoming.id == m_editBase->id && !m_data.isRestoring()) {
        // The merge gets three states: the team when the page opened, the team as last published,
        // and the one that just arrived.
        const AppTeam merged = settings::withUnsavedEdits(*m_editBase, m_lastSeen, incoming);
        if (!(merged == incoming)) {
            // Must be set before setTeam, whose change signal enters this method again: the nested
            // call then sees the merged team as both last seen and incoming.
            m_lastSeen = merged;
            m_session.team()->setTeam(merged);
            return;
        }
    }
    m_lastSeen = incoming;
}

void SettingView::setPresentDetail(detailType page)
{
    // Comes first because the steps below replace m_leave and drop the page, which the dash action
    // still reads. There is no early return for the same page, so clicking its tile again saves
    // and rebuilds it.
    leavePage();
    if (m_page) {
        m_detail->removeWidget(m_page);
        // Deletion waits for the event loop, so a page whose own signal led here is not destroyed
        // in the middle of its call.
        m_page->deleteLater();
        m_page = nullptr;
    }
    m_presentDetail = page;
    // Taken after the leave action, so a stored team put back by a refused save is the new
    // starting point. Base and last seen are equal: the page has no edits yet.
    m_editBase = m_lastSeen = m_session.team()->team();
    // The action may run as late as the destructor, so it holds a pointer that turns null if the
    // data object goes first.
    QPointer<SettingsData> data(&m_data);
    if (savesPreferenceOnLeave(page))
        m_leave = [data] {
            if (data) (void)data->savePreference(); // a failure shows its own toast
        };
    // Runs after the shared leave action is set. The rate, clientId and dash cases set their own,
    // and none of them is in savesPreferenceOnLeave, so no action is lost.
    m_page = buildPage(page);
    // Index 0 puts the page above the constructor's lasting stretch, and the factor of 1 against 0
    // gives the page the free room.
    if (m_page) m_detail->insertWidget(0, m_page, 1);
}

QWidget *SettingView::buildPage(detailType page)
{
    const TeamPreference &preference = m_session.team()->team().preference;
    // The pointer to member lets one function serve six list pages. The editor starts from the
    // given array, and each change replaces that one field as a whole.
    const auto list = [this](const QStringList &array, const QString &title,
                          QStringList TeamPreference::*field) {
        auto *editor = new ui::ArrayEditingView(array, title);
        editor->setObjectName(QStringLiteral("list:") + title);
        connect(editor, &ui::ArrayEditingView::arrayChanged, this, [this, field](const QStringList &changed) {
            editPreference(m_session, [&](TeamPreference &p) { p.*field = changed; });
        });
        return editor;
    };
    switch (page) {
    case detailType::paymentMethod:
        return list(preference.paymentMethod, QStringLiteral("收款方式"), &TeamPreference::paymentMethod);
    case detailType::expensetype:
        return list(preference.expenseType, QStringLiteral("支出类别"), &TeamPreference::expenseType);
    case detailType::incomeType:
        return list(preference.incomeType, QStringLiteral("收入类别"), &TeamPreference::incomeType);
    case detailType::purchaseType:
        return list(preference.PurchaseType, QStringLiteral("货源类型"), &TeamPreference::PurchaseType);
    case detailType::courier:
        return list(preference.courierName, QStringLiteral("物流服务商"), &TeamPreference::courierName);
    case detailType::season:
        return list(preference.fashionSeason, QStringLiteral("商品季节"), &TeamPreference::fashionSeason);
    case detailType::sku: {
        auto *editor = new DictionaryEditingView(
            preference.sizeType, QStringLiteral("商品分类"), kSizeTypeDescription);
        // Each change delivers the complete map, which replaces sizeType; it reaches storage only
        // with the leave action.
        connect(
            editor, &DictionaryEditingView::dicChanged, this, [this](const QMap<QString, QStringList> &dic) {
                editPreference(m_session, [&](TeamPreference &p) { p.sizeType = dic; });
            });
        return editor;
    }
    case detailType::currency: {
        const AppCurrency &currency = preference.CurrencySymbol;
        auto *editor
            = new CurrencySymblowSettingView(currency.purchase, currency.balance, currency.percition);
        // Each of the three signals writes just its own field, so a new purchase symbol leaves the
        // balance symbol and the precision as published.
        connect(editor, &CurrencySymblowSettingView::localSymbolChanged, this, [this](const QString &symbol) {
            editPreference(m_session, [&](TeamPreference &p) { p.CurrencySymbol.purchase = symbol; });
        });
        connect(editor, &CurrencySymblowSettingView::salesymbolChanged, this, [this](const QString &symbol) {
            editPreference(m_session, [&](TeamPreference &p) { p.CurrencySymbol.balance = symbol; });
        });
        connect(editor, &CurrencySymblowSettingView::percitionChanged, this, [this](qint64 places) {
            editPreference(m_session, [&](TeamPreference &p) { p.CurrencySymbol.percition = places; });
        });
        return editor;
    }
    case detailType::rate: {
        // The presets are stored on leaving even when the page had nothing to show.
        QPointer<SettingsData> data(&m_data);
        m_leave = [data] {
            if (data) (void)data->saveRatePresets();
        };
        auto *holder = new QWidget;
        holder->setObjectName(QStringLiteral("ratePage"));
        auto *row = new QHBoxLayout(holder);
        // Decided once, when the page is built. With nothing to show, the empty holder is still
        // returned, so a page exists.
        if (showsRatePage(preference.CurrencySymbol)) row->addWidget(new RateSettingView(m_session));
        return holder;
    }
    case detailType::clientId: {
        // The text lives in SettingView and not in the page, so a number typed earlier is handed
        // to the next editor when the page opens again.
        auto *editor = new NextClientIdView(m_data, m_nextClientId);
        // A counter from an earlier opening must not reach this page's save; until counterShown
        // arrives, the save gets an empty value.
        m_shownClientId.reset();
        connect(editor, &NextClientIdView::nextClientIdChanged, this,
            [this](const QString &text) { m_nextClientId = text; });
        connect(
            editor, &NextClientIdView::counterShown, this, [this](qint64 shown) { m_shownClientId = shown; });
        QPointer<SettingsData> data(&m_data);
        m_leave = [this, data] {
            if (data) (void)data->saveNextClientId(m_nextClientId, m_shownClientId);
        };
        return editor;
    }
    case detailType::clientLevel:
        // Created without a parent; putting it into the detail layout gives it one. The pages from
        // the navigator get no leave action here.
        return m_navigator.clientLevelPage(nullptr);
    case detailType::importClient:
        return m_navigator.clientImportPage(nullptr);
    case detailType::Invoice:
        return new InvoiceSettingView(m_session, m_data);
    case detailType::pos:
        return m_navigator.paymentSettingsPage(nullptr);
    case detailType::dash: {
        auto *editor
            = new IndexModuelSettingView(m_session, m_session.user()->currentUser().preference.indexModule);
        QPointer<SettingsData> data(&m_data);
        QPointer<IndexModuelSettingView> shown(editor);
        // The setting is read from the editor when leaving, not on each change, so the action must
        // run before the page is deleted. Both pointers are checked because either object may be
        // gone.
        m_leave = [data, shown] {
            if (data && shown) (void)data->saveIndexModule(shown->thisSetting());
        };
        return editor;
    }
    case detailType::teamInfo: {
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("teamInfo"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // With both bars hidden the page still scrolls by wheel.
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(m_navigator.teamPage(nullptr));
        return scroll;
    }
    case detailType::contact:
        return m_navigator.supportPage(nullptr);
    // A null page is a valid result: setPresentDetail then inserts nothing and the stretch fills
    // the area.
    case detailType::none:
        return nullptr;
    }
    return nullptr;
}

#include "moc_settingview.cpp"
