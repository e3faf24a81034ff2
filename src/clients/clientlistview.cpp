/*
 * Shows a team's clients as a searchable list of limited length, with the chosen client's page
 * beside it. Rows come from a record list model through ClientListFilter, which passes either the
 * search matches or the first rows up to a limit, and ClientRowDelegate paints them. ClientView
 * keeps the choice as the navigator id in ClientModel: moving the list's current row writes that
 * id, and the change signal then moves the highlight and swaps the page. Switching between active
 * and archived clients exchanges the filter's source model and resets search and limit. The
 * matches must be current before the filter is invalidated.
 */
#include "clients/clientlistview.h"

#include "clients/clientdetailview.h"
#include "clients/data/clientrules.h"
#include "clients/data/clientsdata.h"
#include "model/demodata.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/buttons.h"
#include "ui/pickers.h"
#include "ui/searchfield.h"
#include "ui/textfit.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace {

// These texts are both the labels of the switch and the values compared in the code. The header's
// initial value of m_activeClient must equal kActive, or a new view would start in neither mode.
const QString kActive = QStringLiteral("活跃");
const QString kInactive = QStringLiteral("非活跃");

// Field positions of Client, for the list roles.
constexpr int kClientIdField = 2;
constexpr int kNameField = 3;
constexpr int kLevelField = 6;
constexpr int kActiveField = 7;

// The cast is unchecked, so a source model given to the filter has to be a
// RecordListModel<Client>; a proxy put in between would break records() and idAt().
const RecordListModel<Client> *clientsOf(const QAbstractItemModel *model)
{
    return static_cast<const RecordListModel<Client> *>(model);
}

} // namespace

void ClientListFilter::setSearchText(const QString &text)
{
    if (m_search == text) return;
    m_search = text;
    // Matches come first, because invalidateFilter() makes the proxy call filterAcceptsRow()
    // again, and that reads m_matches.
    findMatches();
    invalidateFilter();
}

void ClientListFilter::setLimit(int limit)
{
    if (m_limit == limit) return;
    m_limit = limit;
    invalidateFilter();
}

void ClientListFilter::sourceRowsUpdated()
{
    // Rows inserted above the limit push others past it, which the proxy does not look at again.
    if (m_search.isEmpty() && sourceModel() && sourceModel()->rowCount() <= m_limit) return;
    findMatches();
    invalidateFilter();
}

// Marks the search keys stale and watches the new source for row changes. m_matches is left as it
// was, so a caller clears the search before the exchange, as setActiveClient() does.
void ClientListFilter::setSourceModel(QAbstractItemModel *source)
{
    // The old source can live on, as the active list does while archived clients are shown. Left
    // connected, it would keep marking the keys of the other model stale.
    for (const QMetaObject::Connection &connection : std::exchange(m_sourceConnections, {}))
        disconnect(connection);
    m_keysStale = true;
    if (source) {
        const auto stale = [this] { m_keysStale = true; };
        m_sourceConnections = {
            connect(source, &QAbstractItemModel::modelReset, this, stale),
            connect(source, &QAbstractItemModel::rowsInserted, this, stale),
            connect(source, &QAbstractItemModel::rowsRemoved, this, stale),
            connect(source, &QAbstractItemModel::rowsMoved, this, stale),
            connect(source, &QAbstractItemModel::dataChanged, this, stale),
        };
    }
    // The base class connects its own slots here. Ours were connected earlier and Qt runs slots in
    // connection order, so the keys are already stale when the proxy reacts to a change.
    QSortFilterProxyModel::setSourceModel(source);
}

// Rebuilds the set of matching ids from scratch. Keys are made once and reused while the user
// types; a row change or a differing count makes them anew. Without a search text no keys are
// built.
void ClientListFilter::findMatches()
{
    m_matches.clear();
    if (m_search.isEmpty() || !sourceModel()) return;
    const QList<Client> &clients = clientsOf(sourceModel())->records();
    if (m_keysStale || m_keys.size() != clients.size()) {
        m_keys.clear();
        m_keys.reserve(clients.size());
        for (const Client &client : clients)
            m_keys.append(clientSearchKey(client));
        m_keysStale = false;
    }
    for (qsizetype row = 0; row < clients.size(); ++row) {
        // Ids are stored instead of row numbers, so a match stays right when rows are inserted
        // above it.
        if (clientMatchesSearch(m_search, m_keys.at(row))) m_matches.insert(clients.at(row).id);
    }
}

bool ClientListFilter::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    // An empty set means no search or one without a hit, and both fall back to the limit: with
    // 100, source rows 0 to 99 pass. Matches ignore the limit, so a hit in row 500 is shown too.
    if (!m_matches.isEmpty()) return m_matches.contains(clientsOf(sourceModel())->idAt(sourceRow));
    return sourceRow < m_limit;
}

void ClientRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The selection and hover face only; the texts are drawn below.
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    base.text.clear();
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &base, painter, option.widget);

    const qint64 number = index.data(LiveListModel::FirstFieldRole + kClientIdField).toLongLong();
    const QString name = index.data(LiveListModel::FirstFieldRole + kNameField).toString();
    // listRowLevelText() takes a Client, so a temporary one carries the two fields read from the
    // model roles.
    Client shown;
    shown.level = index.data(LiveListModel::FirstFieldRole + kLevelField).toString();
    shown.active = index.data(LiveListModel::FirstFieldRole + kActiveField).toBool();

    const QRectF r = QRectF(option.rect).adjusted(8, 0, -8, 0);
    painter->save();
    painter->setPen(option.state & QStyle::State_Selected ? option.palette.highlightedText().color()
                                                          : option.palette.text().color());
    QFont bold = option.font;
    bold.setBold(true);
    // A client number longer than its field is set smaller, never cut.
    ui::drawTextLine(*painter, QRectF(r.left(), r.top(), 40, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
        QString::number(number), bold);
    // The grade is read whole; the name gives way to it.
    const QString level = clientrules::listRowLevelText(shown);
    // The grade gets its text width plus 4, but at most half the row, so a long grade cannot take
    // all of the name's space.
    const qreal levelWidth = std::min(QFontMetricsF(option.font).horizontalAdvance(level) + 4, r.width() / 2);
    ui::drawTextLine(*painter, QRectF(r.right() - levelWidth, r.top(), levelWidth, r.height()),
        Qt::AlignRight | Qt::AlignVCenter, level, option.font);
    // The name keeps a gap of 4 on both sides. With r 244 wide and a grade of 60, it starts at 44
    // and is 136 wide, ending at 180, while the grade begins at 184. In a very narrow row the
    // width stops at 0 instead of going negative.
    ui::drawTextLine(*painter,
        QRectF(r.left() + 44, r.top(), std::max<qreal>(0, r.width() - 48 - levelWidth), r.height()),
        Qt::AlignLeft | Qt::AlignVCenter, name, option.font);
    painter->restore();
}

QSize ClientRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The list gives each row its own width; asking for the view's (the option's rectangle here) made
    // rows wider than a list with a scroll bar, cut at its edge.
    return QSize(0, 25);
}

ClientView::ClientView(Session &session, ClientsData &data, Navigator &navigator, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_clients(data.model())
    , m_navigator(navigator)
    , m_inactive(new RecordListModel<Client>(this))
    , m_filter(new ClientListFilter(this))
{
    setObjectName(QStringLiteral("ClientView"));
    ClientModel *clients = &m_clients;
    m_filter->setSourceModel(clients->clientListModel());

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *listColumn = new QWidget;
    listColumn->setFixedWidth(300);
    auto *listRow = new QHBoxLayout(listColumn);
    listRow->setContentsMargins(0, 0, 0, 0);
    listRow->setSpacing(0);
    m_switch = new ui::VerticalFilterView(m_activeClient, {kActive, kInactive});
    listRow->addWidget(m_switch);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(6, 6, 6, 6);
    m_search = new ui::ZEKSearchFieldView(
        QString(), QStringLiteral("客户Id/姓名/手机/前6或后4位"), QStringLiteral("clientsearch"));
    m_search->setObjectName(QStringLiteral("clientSearch"));
    column->addWidget(m_search);
    column->addSpacing(10);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("clientList"));
    // A team without clients yet shows an empty list, without a note.
    m_list->setProperty("blankWhenEmpty", true);
    m_list->setModel(m_filter);
    m_list->setItemDelegate(new ClientRowDelegate(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // This has to follow setModel(), which gives the view a new selection model. The
    // currentChanged connection below depends on the same order.
    new SelectionKeeper(m_list->selectionModel());
    column->addWidget(m_list, 1);
    m_loadMore = new ui::Button3(QString(), ui::ColorRef::named(QStringLiteral("bg")), 12);
    m_loadMore->setObjectName(QStringLiteral("loadMore"));
    m_loadMore->setFixedHeight(60);
    column->addWidget(m_loadMore);
    listRow->addLayout(column);
    row->addWidget(listColumn);

    auto *detail = new QWidget;
    m_detailArea = new QStackedLayout(detail);
    // Page 0 is a blank widget, shown by showDetail() while there is no client to show.
    m_detailArea->addWidget(new QWidget);
    row->addWidget(detail, 1);

    connect(m_switch, &ui::VerticalFilterView::selectionChanged, this, &ClientView::setActiveClient);
    connect(m_search, &ui::ZEKSearchFieldView::textChanged, this, &ClientView::setSearchText);
    connect(m_loadMore, &ui::Tappable::clicked, this, &ClientView::showAll);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex &current) {
            // An invalid current index, as after selectNavigator() clears the selection, leaves
            // the navigator id alone, so the detail page stays on its client.
            if (current.isValid())
                m_clients.setClientNavigator(current.data(LiveListModel::IdRole).toString());
        });
    connect(clients, &ClientModel::clientNavigatorChanged, this, [this] {
        selectNavigator();
        showDetail();
    });
    connect(clients->clientListModel(), &LiveListModel::rowsUpdated, this, [this] {
        // The archived list has no limit and does not come from this model, so its filter needs no
        // update here.
        if (m_activeClient == kActive) m_filter->sourceRowsUpdated();
        refreshLoadMore();
        if (!m_clients.clientNavigator()) showDetail();
        // A client created or changed meanwhile may only now be in the list.
        selectNavigator();
    });
    refreshLoadMore();
    showDetail();
}

void ClientView::setActiveClient(const QString &value)
{
    if (m_activeClient == value) return;
    // Assigned before the switch is set, so a selectionChanged coming back from it ends at the
    // comparison above.
    m_activeClient = value;
    m_switch->setSelection(value);
    m_search->setText(QString());
    m_filter->setSearchText(QString());
    if (value == kInactive) {
        m_filter->setSourceModel(m_inactive);
        // Archived clients are shown without a limit; going back to the active ones starts at 100
        // again.
        m_filter->setLimit(INT_MAX);
        readInactiveClients();
    } else {
        m_filter->setSourceModel(m_clients.clientListModel());
        m_filter->setLimit(100);
    }
    refreshLoadMore();
}

void ClientView::setSearchText(const QString &text)
{
    if (m_search->text() != text) m_search->setText(text);
    m_filter->setSearchText(text);
    refreshLoadMore();
}

void ClientView::showAll()
{
    // The limit becomes the present count, not infinity. After showing all of 250 clients, a 251st
    // makes the limit smaller than the total and the button returns.
    m_filter->setLimit(int(m_clients.clientList().size()));
    refreshLoadMore();
}

bool ClientView::loadMoreVisible() const
{
    // isHidden() tells whether the button itself was hidden; isVisible() would also be false
    // whenever the whole tab is not on screen.
    return !m_loadMore->isHidden();
}

void ClientView::refreshLoadMore()
{
    const int total = int(m_clients.clientList().size());
    // A search with hits ignores the limit, so the button would do nothing then. With a limit of
    // 100 it appears from 101 clients on.
    const bool visible = m_activeClient == kActive && !m_filter->isSearching() && m_filter->limit() < total;
    m_loadMore->setVisible(visible);
    if (visible) m_loadMore->setTitle(clientrules::loadMoreTitle(m_filter->limit(), total));
}

void ClientView::selectNavigator()
{
    const std::optional<QString> &id = m_clients.clientNavigator();
    if (!id) return;
    for (int row = 0; row < m_filter->rowCount(); ++row) {
        const QModelIndex index = m_filter->index(row, 0);
        if (index.data(LiveListModel::IdRole).toString() == *id) {
            // Setting the index again is skipped when it is already current, which ends the circle
            // of currentChanged, navigator change and this method.
            if (m_list->currentIndex() != index) m_list->setCurrentIndex(index);
            return;
        }
    }
    // Not shown (yet): no other client stays highlighted beside the page of this one.
    if (m_list->currentIndex().isValid()) m_list->selectionModel()->clear();
}

// Shows the navigator's client, or the first of the active list when none is chosen. The page
// widget is built for the first client needed and afterwards only given another id.
void ClientView::showDetail()
{
    const ClientModel *clients = &m_clients;
    QString id;
    if (clients->clientNavigator())
        id = *clients->clientNavigator();
    else if (!clients->clientList().isEmpty())
        id = clients->clientList().first().id;
    if (id.isEmpty()) {
        m_detailArea->setCurrentIndex(0);
        return;
    }
    if (!m_detail) {
        m_detail = new ClientDetailView(m_session, m_data, m_navigator, id, clients->getClient(id));
        m_detailArea->addWidget(m_detail);
    } else {
        m_detail->setClientId(id, clients->getClient(id));
    }
    m_detailArea->setCurrentWidget(m_detail);
}

void ClientView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    ClientModel *clients = &m_clients;
    // The listener is started once the team's id is known, and not for the demo team. As the check
    // runs at every show, a tab opened before the team was loaded gets its listener at a later
    // show.
    if (!clients->hasClientListener() && m_session.team()->team().id != QLatin1String("demo")
        && !clients->team().id.isEmpty())
        clients->startClientListener();
    // clientList() backs the active mode, so its first entry is not chosen while archived rows are
    // displayed.
    if (!clients->clientNavigator() && m_activeClient == kActive && !clients->clientList().isEmpty())
        clients->setClientNavigator(clients->clientList().first().id);
    selectNavigator();
}

QCoro::Task<void> ClientView::addClient()
{
    if (m_session.team()->team().id == QLatin1String("demo")) {
        m_session.presentToast(ToastState::alert, DemoData::additionTitle, DemoData::additionRefused);
        co_return;
    }
    if (m_adding) co_return;
    // The view or the session may be destroyed while the creation is awaited. Both are checked
    // through these pointers before members are touched again, and m_adding refuses a second
    // creation until the first returns.
    QPointer<ClientView> self(this);
    QPointer<Session> session(&m_session);
    m_adding = true;
    m_session.setShowToast(
        {true, ToastState::loading, QStringLiteral("正在创建客户"), QStringLiteral("请稍等")});
    const qint64 number = co_await m_clients.createClient();
    if (self) m_adding = false;
    if (!session) co_return;
    // Zero stands for a failed creation. The model's reason is read only while the view exists,
    // since m_clients is reached through it; otherwise the general text is used.
    if (number == 0) {
        const QString why = self ? m_clients.createFailure() : QString();
        session->presentToast(ToastState::faild, QStringLiteral("创建失败"),
            why.isEmpty() ? QStringLiteral("请稍后重试") : why);
        co_return;
    }
    session->presentToast(ToastState::alert, QStringLiteral("良好习惯"),
        QStringLiteral("备注客户微信名#%1，以方便查找与管理").arg(number));
}

// Nothing is awaited inside, so the read has finished when setActiveClient() goes on. After a
// failure m_inactive keeps the rows of the last successful read.
QCoro::Task<void> ClientView::readInactiveClients()
{
    m_session.presentToast(ToastState::loading, QStringLiteral("请稍等"), QStringLiteral("加载非活客户中"));
    const Result<QList<Client>> clients = m_clients.readInactiveClients();
    if (!clients) {
        qWarning().noquote() << clients.error().message;
        m_session.hideToast();
        co_return;
    }
    m_inactive->setRecords(*clients);
    m_session.hideToast();
}

#include "moc_clientlistview.cpp"
