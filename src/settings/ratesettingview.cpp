/*
 * Edits two team preferences: the rate source a new order starts with, and the list of preset
 * rates. Both are written by copying the team, changing the copy and handing it to setTeam; the
 * page is then brought up to date by refresh, which runs on teamChanged. m_shown records the rates
 * the rows stand for, and refresh rebuilds the rows when the team's list differs from it. Typing
 * in a row updates m_shown first, which is what keeps that row from being rebuilt under the
 * cursor.
 */
#include "settings/ratesettingview.h"

#include "model/financerecords.h"
#include "settings/data/settingsrules.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/arrayediting.h"
#include "ui/columngrid.h"
#include "ui/inputfields.h"
#include "ui/ratepicker.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Shares the items with QuoteRole and the accessible text, so its number must differ from both.
constexpr int kChosenRole = Qt::UserRole + 10;

// The source tile of the shared rate picker, tinted green while it is the team's choice. It fills its
// column of the grid, 50 points high.
class SourceTile : public ui::CurrencyProviderRowView {
public:
    using ui::CurrencyProviderRowView::CurrencyProviderRowView;

    // The delegate's parent must be the list, which is why the constructor passes it in. A cell
    // 200 wide gives a tile of 194; a grid width of 6 or less gives 1 instead of zero or a
    // negative size. Without a list as parent the width is 180.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        const auto *grid = qobject_cast<const QListView *>(parent());
        return {grid ? std::max(1, grid->gridSize().width() - 6) : 180, 50};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        ui::CurrencyProviderRowView::paint(painter, option, index);
        // An item whose role was never set gives an invalid QVariant, which reads as false, so it
        // stays untinted.
        if (!index.data(kChosenRole).toBool()) return;
        painter->save();
        // Multiply is laid over the finished tile: white turns green while dark text stays dark.
        // The restore below keeps this mode from leaking into the tiles painted next.
        painter->setCompositionMode(QPainter::CompositionMode_Multiply);
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(option.rect).adjusted(1, 1, -1, -1), 8, 8);
        painter->fillPath(path, ui::namedColor(u"green"));
        painter->restore();
    }
};

// The edit gets the preference of a copy; nothing reaches the team model until setTeam, and the
// rest of the team goes back unchanged.
void editTeam(Session &session, const std::function<void(TeamPreference &)> &edit)
{
    AppTeam team = session.team()->team();
    edit(team.preference);
    session.team()->setTeam(team);
}

} // namespace

RateSettingView::RateSettingView(Session &session, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("RateSettingView"));
    auto *column = new QVBoxLayout(this);
    column->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("建单初使汇率"), ui::textFont(ui::TextStyle::title3)));
    auto *explain
        = new QLabel(QStringLiteral("设置创建订单时的初始汇率数据源，简化每次建单时选择汇率的操作"));
    explain->setStyleSheet(QStringLiteral("color: gray"));
    explain->setWordWrap(true);
    column->addWidget(explain);

    m_sourceModel = new QStandardItemModel(this);
    for (const QString &source : sources()) {
        CurrencyRate shown; // made up for the tile only, never stored
        shown.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        shown.source_code = source;
        auto *item = new QStandardItem;
        item->setData(QVariant::fromValue(shown), ui::CurrencyProviderRowView::QuoteRole);
        // Doubles as the key: the click handler reads the source back from this role, so it must
        // stay the exact string from sources().
        item->setData(source, Qt::AccessibleTextRole);
        item->setEditable(false);
        m_sourceModel->appendRow(item);
    }
    // Three tiles to a line, 50 points high, however wide the page is.
    m_sources = new ui::ColumnGrid(3, 56);
    m_sources->setObjectName(QStringLiteral("rateSources"));
    m_sources->setModel(m_sourceModel);
    // setItemDelegate does not take ownership; the parent given here frees the delegate and also
    // supplies the grid that sizeHint measures.
    m_sources->setItemDelegate(new SourceTile(false, m_sources));
    m_sources->setFrameShape(QFrame::NoFrame);
    // The marked tile comes from the team through kChosenRole, not from the view, so the list's
    // own selection is switched off.
    m_sources->setSelectionMode(QAbstractItemView::NoSelection);
    connect(m_sources, &QListView::clicked, this, [this](const QModelIndex &index) {
        chooseInitialRateSource(index.data(Qt::AccessibleTextRole).toString());
    });
    column->addWidget(m_sources);

    auto *header = new QHBoxLayout;
    header->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("备用预设汇率"), ui::textFont(ui::TextStyle::title3)));
    auto *add = new ui::SymbolView(QStringLiteral("note.text.badge.plus"), 22);
    add->setObjectName(QStringLiteral("addRatePreset"));
    connect(add, &ui::Tappable::clicked, this, &RateSettingView::addRatePreset);
    header->addWidget(add);
    header->addStretch();
    column->addLayout(header);
    auto *presetsNote = new QLabel(QStringLiteral("备用汇率为手动更改汇率时的汇率选项"));
    presetsNote->setStyleSheet(QStringLiteral("color: gray"));
    column->addWidget(presetsNote);
    // The presets scroll in the room left below, each row at its full height.
    auto *presets = new QWidget;
    m_presets = new QVBoxLayout(presets);
    m_presets->setContentsMargins(0, 0, 0, 0);
    // This stretch must remain the last item: rebuildPresets counts on exactly one item that is
    // not a row.
    m_presets->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("ratePresets"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(presets);
    column->addWidget(scroll, 1);

    connect(session.team(), &TeamModel::teamChanged, this, &RateSettingView::refresh);
    // Seeded before refresh, which then finds the rates equal and only marks the source tile; the
    // rows are built once, by the explicit call.
    m_shown = session.team()->team().preference.rates;
    rebuildPresets();
    refresh();
}

// refresh pairs these with the model's rows by position, and the chosen string itself is what is
// stored as the preference.
QStringList RateSettingView::sources()
{
    return {QStringLiteral("UnionPay"), QStringLiteral("ALZFB"), QStringLiteral("BOC"),
        QStringLiteral("自动设为最后选择值")};
}

void RateSettingView::chooseInitialRateSource(const QString &source)
{
    editTeam(m_session, [&](TeamPreference &preference) { preference.autoInitRate = source; });
}

// Puts a zero at the front, so the other rates move down: 7.1, 7.2 becomes 0, 7.1, 7.2. m_shown is
// left alone, and the difference makes refresh build new rows with the right indexes.
void RateSettingView::addRatePreset()
{
    editTeam(m_session, [](TeamPreference &preference) { preference.rates.insert(0, Decimal(0)); });
}

// Goes by position and not by value, since two presets may hold the same rate.
void RateSettingView::deleteRatePreset(int index)
{
    editTeam(m_session, [index](TeamPreference &preference) {
        preference.rates = settings::removeRatePreset(preference.rates, index);
    });
}

// With 7.1, 7.2 shown and 7.3 typed into row 1, both lists become 7.1, 7.3, so refresh sees no
// difference. Were m_shown left at 7.2, the field would be replaced while being typed in. An index
// outside a list leaves that list unchanged.
void RateSettingView::editRatePreset(int index, const Decimal &rate)
{
    // The row being typed in keeps its field.
    if (index >= 0 && index < m_shown.size()) m_shown[index] = rate;
    editTeam(m_session, [&](TeamPreference &preference) {
        if (index >= 0 && index < preference.rates.size()) preference.rates[index] = rate;
    });
}

int RateSettingView::presetRows() const
{
    return int(m_shown.size());
}

// The source marks are set again on each call, which is cheap; the rows are rebuilt only when the
// rates differ in number, order or value. A preference that matches none of the sources leaves the
// tiles untinted.
void RateSettingView::refresh()
{
    const TeamPreference &preference = m_session.team()->team().preference;
    for (int row = 0; row < m_sourceModel->rowCount(); ++row) {
        QStandardItem *item = m_sourceModel->item(row);
        item->setData(preference.autoInitRate == sources().at(row), kChosenRole);
    }
    if (preference.rates != m_shown) {
        m_shown = preference.rates;
        rebuildPresets();
    }
}

void RateSettingView::rebuildPresets()
{
    // Every row but the stretch that keeps them at the top.
    while (m_presets->count() > 1) {
        // takeAt only detaches the item, so the field and the item are deleted one by one;
        // deleting the field also drops its connections.
        QLayoutItem *old = m_presets->takeAt(0);
        delete old->widget();
        delete old;
    }
    const QList<Decimal> rates = m_session.team()->team().preference.rates;
    for (int index = 0; index < rates.size(); ++index) {
        auto *field = new ui::currencyTextFieldView(QStringLiteral("备用汇率选项"), rates.at(index));
        field->setObjectName(QStringLiteral("ratePreset%1").arg(index));
        field->setContextMenuPolicy(Qt::CustomContextMenu);
        // The index is fixed when the row is built and holds only while the list keeps its shape,
        // so an insertion or removal has to end in a rebuild.
        connect(field, &ui::currencyTextFieldView::valueChanged, this,
            [this, index](const Decimal &rate) { editRatePreset(index, rate); });
        connect(field, &QWidget::customContextMenuRequested, this, [this, field, index](const QPoint &at) {
            QMenu menu;
            menu.addAction(ui::symbolIcon(QStringLiteral("xmark.bin")), QStringLiteral("删除"), this,
                [this, index] { deleteRatePreset(index); });
            menu.exec(field->mapToGlobal(at));
        });
        // Inserting at the index puts each row before the stretch: with three rates the rows take
        // 0 to 2 and the stretch ends at 3.
        m_presets->insertWidget(index, field);
    }
}

#include "moc_ratesettingview.cpp"
