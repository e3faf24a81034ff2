/*
 * Shows orders or line items in a list column and the page of the selected order beside it. The
 * status filters and the selected order live in OrdersData: the widgets write them there, and its
 * change signals load the lists, move the selection in both panes and swap the page.
 * OrderListPages holds the loaded rows, and each pane shows them through its own RecordRowsProxy,
 * which applies the brand and, for line items, the sorting. Methods that change mode, filter or
 * brand end in refresh(), which derives the visible state from the data again.
 */
#include "orders/orderlistview.h"

#include "clients/data/clientmodel.h"
#include "model/appset.h"
#include "orders/data/orderlistpages.h"
#include "orders/data/orderlistrules.h"
#include "orders/data/orderpictures.h"
#include "orders/data/orderrules.h"
#include "orders/data/ordersdata.h"
#include "orders/neworderview.h"
#include "orders/orderdelegates.h"
#include "orders/orderpage.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/colors.h"
#include "ui/pagefiller.h"
#include "ui/pickers.h"
#include "ui/smallviews.h"
#include "ui/style.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

namespace {

constexpr int kListColumnWidth = 300;

// Single selection fits the navigator, which holds one order id for both panes.
void setUpList(QListView *view)
{
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setAlternatingRowColors(true);
    view->setMouseTracking(false);
}

// The button is only checkable; that one segment excludes the others comes from the QButtonGroup
// the caller puts it in.
QPushButton *segment(const QString &text)
{
    auto *button = new QPushButton(text);
    button->setCheckable(true);
    button->setFont(ui::textFont(ui::TextStyle::footnote));
    button->setMinimumHeight(24);
    // The chosen segment stands out as a segmented control's does.
    button->setStyleSheet(
        QStringLiteral("QPushButton:checked { background-color: %1; color: %2; font-weight: bold; }")
            .arg(ui::namedColor(u"black").name(), ui::namedColor(u"bg").name()));
    return button;
}

// Makes the first row that matches the current one; none matching clears the selection.
void selectFirstMatching(
    QListView *view, const QAbstractItemModel *rows, const std::function<bool(const QModelIndex &)> &matches)
{
    // The scan stops at the topmost match, so where several line items belong to one order the
    // first of them becomes current.
    QModelIndex found;
    for (int row = 0; row < rows->rowCount(); ++row) {
        if (matches(rows->index(row, 0))) {
            found = rows->index(row, 0);
            break;
        }
    }
    if (found.isValid())
        view->selectionModel()->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect);
    else
        view->selectionModel()->clearSelection();
}

} // namespace

// ---- order pane ------------------------------------------------------------------------------------

OrderListSubView::OrderListSubView(
    Session &session, OrdersData &data, OrderPictureSource *pictures, QWidget *parent)
    : QListView(parent)
    , m_data(data)
    , m_pages(data.lists())
    , m_rows(new RecordRowsProxy(this))
    , m_filterBrand(kAllBrands)
{
    setObjectName(QStringLiteral("OrderListSubView"));
    setUpList(this);
    refilter();
    // The selection model comes into being with setModel(), so the connection to it below has to
    // follow this line.
    setModel(m_rows);
    ui::PageFiller::attach(this);
    OrderCardDelegate::Access access;
    access.order = [this](const QModelIndex &index) -> const Order & { return orderAt(index); };
    access.lineItems = [this](const QString &orderId) { return m_pages.lineItemsOfOrder(orderId); };
    access.lineItemCount = [this](const QString &orderId) { return m_pages.lineItemCountOfOrder(orderId); };
    setItemDelegate(new OrderCardDelegate(session, data, access, pictures, this));

    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        // Only a choice made in the list is written to the store. Changes that followNavigator()
        // makes itself are skipped, and losing the current row does not deselect the order.
        if (m_following || !current.isValid()) return;
        m_data.setOrderNavigator(orderAt(current).id);
    });
    connect(&m_pages, &OrderListPages::orderRowsChanged, this, [this] {
        // The line items of the listed orders arrived: they decide the brand filter and the card sizes.
        if (m_filterBrand != kAllBrands) refilter();
        scheduleDelayedItemsLayout();
        followNavigator();
        selectFirstOrderIfNone();
    });
    connect(m_rows, &QAbstractItemModel::rowsInserted, this, &OrderListSubView::selectFirstOrderIfNone);
    // A model reset drops the view's current row, so the stored order is looked up and highlighted
    // again.
    connect(m_rows, &QAbstractItemModel::modelReset, this, &OrderListSubView::followNavigator);
    // A cleared selection is filled again when the rows next change, so an order just deleted
    // is not chosen again while the pools still hold it.
    connect(&m_data, &OrdersData::orderNavigatorChanged, this, &OrderListSubView::followNavigator);
    // An arriving picture needs only a repaint. The overload without arguments is named because
    // update() has several.
    if (pictures)
        connect(pictures, &OrderPictureSource::imageReady, viewport(), qOverload<>(&QWidget::update));
    connect(data.clients(), &ClientModel::clientListChanged, viewport(), qOverload<>(&QWidget::update));
    followNavigator();
}

// Row numbers of the view count only accepted rows, so they are translated to source rows before
// m_pages is asked. Passing a view row straight to m_pages would give another order as soon as a
// brand is chosen.
const Order &OrderListSubView::orderAt(const QModelIndex &index) const
{
    return m_pages.orderAt(m_rows->sourceRow(index.row()));
}

// New rows may or may not contain the stored order, so the highlight is worked out again after
// filtering.
void OrderListSubView::setFilterBrand(const QString &brand)
{
    if (m_filterBrand == brand) return;
    m_filterBrand = brand;
    refilter();
    followNavigator();
}

void OrderListSubView::refilter()
{
    // The filter takes the brand by value and keeps the one it was built with; a changed brand
    // takes effect only through another call of this method.
    const QString brand = m_filterBrand;
    OrderListPages *pages = &m_pages;
    RecordRowsProxy::Accept accept;
    if (brand != kAllBrands)
        accept = [pages, brand](int row) {
            // An order stays when at least one of its line items matches. One whose line items
            // have not arrived has an empty list and is left out, which is why the constructor
            // filters again on orderRowsChanged.
            const QList<OrderLineItem> items = pages->lineItemsOfOrder(pages->orderAt(row).id);
            return std::any_of(items.cbegin(), items.cend(),
                [&](const OrderLineItem &item) { return matchesBrand(item, brand); });
        };
    m_rows->show(m_pages.orderRows(), accept, {});
}

QList<Order> OrderListSubView::visibleOrders() const
{
    QList<Order> orders;
    for (int row = 0; row < m_rows->rowCount(); ++row)
        orders.append(orderAt(m_rows->index(row, 0)));
    return orders;
}

void OrderListSubView::selectFirstOrderIfNone()
{
    // A missing id and an empty one both count as no selection. Only the store is set here; the
    // row is highlighted when orderNavigatorChanged reaches followNavigator().
    if (!m_data.orderNavigator().value_or(QString()).isEmpty() || m_rows->rowCount() == 0) return;
    m_data.setOrderNavigator(orderAt(m_rows->index(0, 0)).id);
}

void OrderListSubView::followNavigator()
{
    if (!selectionModel()) return;
    const QString id = m_data.orderNavigator().value_or(QString());
    // setCurrentIndex() emits currentChanged before it returns. The flag keeps that signal from
    // being taken for a user's choice and written back to the store.
    m_following = true;
    // A selection whose order is not listed stays the store's; the list just shows none.
    selectFirstMatching(this, m_rows,
        [this, &id](const QModelIndex &index) { return !id.isEmpty() && orderAt(index).id == id; });
    m_following = false;
}

void OrderListSubView::contextMenuEvent(QContextMenuEvent *event)
{
    // The action only emits a signal; OrderListView answers it by loading the list again under the
    // current filter.
    QMenu menu(this);
    menu.addAction(QStringLiteral("刷新"), this, &OrderListSubView::refreshRequested);
    menu.exec(event->globalPos());
}

// ---- line-item pane --------------------------------------------------------------------------------

LineItemListSubView::LineItemListSubView(
    Session &session, OrdersData &data, OrderPictureSource *pictures, QWidget *parent)
    : QListView(parent)
    , m_data(data)
    , m_pages(data.lists())
    , m_rows(new RecordRowsProxy(this))
    , m_filterBrand(kAllBrands)
{
    setObjectName(QStringLiteral("LineItemListSubView"));
    setUpList(this);
    // The view may measure one row and use its size for all, so the delegate has to give every row
    // the same height. The order pane leaves this off because its card sizes vary.
    setUniformItemSizes(true);
    // This runs before setModel(), while there is no selection model yet; followNavigator()
    // returns early in that case.
    refilter();
    setModel(m_rows);
    ui::PageFiller::attach(this);
    LineItemRowDelegate::Access access;
    access.lineItem = [this](const QModelIndex &index) -> const OrderLineItem & { return lineItemAt(index); };
    access.parentOrder = [this](const QString &orderId) { return m_pages.parentOrder(orderId); };
    setItemDelegate(new LineItemRowDelegate(session, data, access, pictures, this));

    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (m_following || !current.isValid()) return;
        // A line item selects the order it is bound to, so the page and the order pane follow the
        // same id.
        m_data.setOrderNavigator(lineItemAt(current).bindOrder);
    });
    connect(&m_pages, &OrderListPages::lineItemRowsChanged, this, [this] {
        viewport()->update();
        selectFirstLineItemOrderIfNone();
    });
    connect(m_rows, &QAbstractItemModel::rowsInserted, this,
        &LineItemListSubView::selectFirstLineItemOrderIfNone);
    connect(m_rows, &QAbstractItemModel::modelReset, this, &LineItemListSubView::followNavigator);
    connect(&m_data, &OrdersData::orderNavigatorChanged, this, &LineItemListSubView::followNavigator);
    if (pictures)
        connect(pictures, &OrderPictureSource::imageReady, viewport(), qOverload<>(&QWidget::update));
    connect(data.clients(), &ClientModel::clientListChanged, viewport(), qOverload<>(&QWidget::update));
    followNavigator();
}

const OrderLineItem &LineItemListSubView::lineItemAt(const QModelIndex &index) const
{
    return m_pages.lineItemAt(m_rows->sourceRow(index.row()));
}

// No followNavigator() is needed here, since refilter() ends with it on both of its paths.
void LineItemListSubView::setFilterBrand(const QString &brand)
{
    if (m_filterBrand == brand) return;
    m_filterBrand = brand;
    refilter();
}

void LineItemListSubView::refilter()
{
    const QString brand = m_filterBrand;
    const QString filter = m_data.lineItemFilter();
    // The rows follow their source by themselves (a new source sorts them again): only another
    // brand or status, whose order differs, lays them out anew.
    if (m_shown && m_shown->first == filter && m_shown->second == brand) {
        followNavigator();
        return;
    }
    // Remembered so that a reload under the same status and brand skips the new layout and only
    // restores the highlight.
    m_shown = {filter, brand};
    OrderListPages *pages = &m_pages;
    RecordRowsProxy::Accept accept;
    if (brand != kAllBrands)
        accept = [pages, brand](int row) { return matchesBrand(pages->lineItemAt(row), brand); };
    // The comparison gets source rows and keeps the status it was made for. After a status change
    // refilter() has to run again, or the rows would stay in the former order.
    m_rows->show(m_pages.lineItemRows(), accept, [pages, filter](int left, int right) {
        return lineItemListBefore(pages->lineItemAt(left), pages->lineItemAt(right), filter);
    });
    followNavigator();
}

QList<OrderLineItem> LineItemListSubView::visibleLineItems() const
{
    QList<OrderLineItem> items;
    for (int row = 0; row < m_rows->rowCount(); ++row)
        items.append(lineItemAt(m_rows->index(row, 0)));
    return items;
}

void LineItemListSubView::selectFirstLineItemOrderIfNone()
{
    if (!m_data.orderNavigator().value_or(QString()).isEmpty() || m_rows->rowCount() == 0) return;
    m_data.setOrderNavigator(lineItemAt(m_rows->index(0, 0)).bindOrder);
}

void LineItemListSubView::followNavigator()
{
    if (!selectionModel()) return;
    const QString id = m_data.orderNavigator().value_or(QString());
    // Take an order with line items in rows 4, 5 and 6: a click on row 5 stores the order id, and
    // the change signal comes back here. Without this test the search would move the highlight to
    // row 4.
    const QModelIndex current = currentIndex();
    // A chosen line item of the selected order stays chosen.
    if (current.isValid() && lineItemAt(current).bindOrder == id) return;
    m_following = true;
    selectFirstMatching(this, m_rows,
        [this, &id](const QModelIndex &index) { return !id.isEmpty() && lineItemAt(index).bindOrder == id; });
    m_following = false;
}

void LineItemListSubView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("刷新"), this, &LineItemListSubView::refreshRequested);
    menu.exec(event->globalPos());
}

// ---- the screen ------------------------------------------------------------------------------------

OrderListView::OrderListView(
    Session &session, OrdersData &data, Navigator &navigator, OrderPictureSource *pictures, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_navigator(navigator)
    , m_pages(data.lists())
    , m_pictures(pictures)
    , m_brandPicker(kAllBrands)
    , m_brandPickerData({kAllBrands})
{
    setObjectName(QStringLiteral("OrderListView"));
    setFont(ui::textFont(ui::TextStyle::footnote));

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *listColumn = new QWidget;
    listColumn->setObjectName(QStringLiteral("listColumn"));
    listColumn->setFixedWidth(kListColumnWidth + 21);
    auto *columnRow = new QHBoxLayout(listColumn);
    columnRow->setContentsMargins(0, 0, 0, 0);
    columnRow->setSpacing(0);
    // An empty slot, so that rebuildFilterColumn() can replace the column without touching the
    // rest of the layout.
    m_filterSlot = new QHBoxLayout;
    m_filterSlot->setContentsMargins(0, 0, 0, 0);
    columnRow->addLayout(m_filterSlot);

    auto *area = new QVBoxLayout;
    area->setContentsMargins(4, 10, 0, 0);
    area->setSpacing(6);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("screenTitle"));
    m_title->setFont(ui::textFont(ui::TextStyle::title3, true));
    area->addWidget(m_title);

    auto *modeRow = new QHBoxLayout;
    modeRow->setSpacing(0);
    m_modeButtons = new QButtonGroup(this);
    m_modeButtons->setExclusive(true);
    QPushButton *ordersMode = segment(QStringLiteral("收款单"));
    ordersMode->setObjectName(QStringLiteral("ordersMode"));
    QPushButton *itemsMode = segment(QStringLiteral("订单"));
    itemsMode->setObjectName(QStringLiteral("lineItemsMode"));
    // The ids equal the modes of setShowOrderView(), which takes them straight from idClicked;
    // refresh() also finds the button by its mode.
    m_modeButtons->addButton(ordersMode, 0);
    m_modeButtons->addButton(itemsMode, 1);
    modeRow->addWidget(ordersMode);
    modeRow->addWidget(itemsMode);
    area->addLayout(modeRow);
    connect(m_modeButtons, &QButtonGroup::idClicked, this, &OrderListView::setShowOrderView);

    m_brandRow = new QWidget;
    m_brandRow->setObjectName(QStringLiteral("brandPicker"));
    m_brandLayout = new QHBoxLayout(m_brandRow);
    m_brandLayout->setContentsMargins(0, 0, 0, 0);
    m_brandLayout->setSpacing(0);
    area->addWidget(m_brandRow);

    // The order of insertion fixes the page numbers: 0 is the empty notice, 1 the order pane, 2
    // the line items with their totals. refresh() and isEmptyNoticeShown() rely on them.
    m_listStack = new QStackedLayout;
    m_emptySlot = new QWidget;
    m_emptyLayout = new QVBoxLayout(m_emptySlot);
    m_emptyLayout->setContentsMargins(0, 0, 0, 0);
    m_listStack->addWidget(m_emptySlot);
    m_orderPane = new OrderListSubView(session, data, pictures);
    m_listStack->addWidget(m_orderPane);
    auto *itemColumn = new QWidget;
    auto *itemLayout = new QVBoxLayout(itemColumn);
    itemLayout->setContentsMargins(0, 0, 0, 0);
    m_itemPane = new LineItemListSubView(session, data, pictures);
    itemLayout->addWidget(m_itemPane, 1);
    m_totals = new QLabel;
    m_totals->setObjectName(QStringLiteral("costSaleTotals"));
    m_totals->setFont(ui::textFont(ui::TextStyle::footnote));
    m_totals->setContentsMargins(6, 6, 6, 6);
    itemLayout->addWidget(m_totals);
    m_listStack->addWidget(itemColumn);
    area->addLayout(m_listStack, 1);
    columnRow->addLayout(area, 1);
    root->addWidget(listColumn);

    // The spare width is shared 1 : 30 : 1. Of 960 pixels the page gets 900 and each side 30, as
    // long as no widget's size limits interfere.
    root->addStretch(1);
    m_pageSlot = new QHBoxLayout;
    m_pageSlot->setContentsMargins(10, 10, 10, 10);
    root->addLayout(m_pageSlot, 30);
    root->addStretch(1);

    connect(m_orderPane, &OrderListSubView::refreshRequested, this,
        [this] { loadOrders(m_data.orderListFilter()); });
    connect(m_itemPane, &LineItemListSubView::refreshRequested, this,
        [this] { loadLineItems(m_data.lineItemFilter()); });
    // The column shows the filter of the visible mode only, so it is left alone when the other
    // mode's filter changes. The list is loaded in either case.
    connect(&m_data, &OrdersData::orderListFilterChanged, this, [this] {
        if (m_filterColumn && m_showOrderView == 0) m_filterColumn->setSelection(m_data.orderListFilter());
        loadOrders(m_data.orderListFilter());
    });
    connect(&m_data, &OrdersData::lineItemFilterChanged, this, [this] {
        if (m_filterColumn && m_showOrderView == 1) m_filterColumn->setSelection(m_data.lineItemFilter());
        loadLineItems(m_data.lineItemFilter());
    });
    connect(&m_pages, &OrderListPages::orderRowsChanged, this, &OrderListView::refresh);
    connect(&m_pages, &OrderListPages::lineItemRowsChanged, this, &OrderListView::refresh);
    connect(m_pages.orderRows(), &QAbstractItemModel::modelReset, this, &OrderListView::refresh);
    connect(m_pages.lineItemRows(), &QAbstractItemModel::modelReset, this, &OrderListView::refresh);
    connect(&m_data, &OrdersData::orderNavigatorChanged, this, &OrderListView::showOrderPage);
    // The line-item statuses and the currency of the totals come from the team's preferences, so
    // both the column and the labels are renewed.
    connect(session.team(), &TeamModel::teamChanged, this, [this] {
        rebuildFilterColumn();
        refresh();
    });

    rebuildFilterColumn();
    loadShownList();
    // An order may have been selected before this screen existed. No change signal would come for
    // it, so its page is opened here.
    showOrderPage();
}

QString OrderListView::title() const
{
    return m_showOrderView == 0 ? QStringLiteral("付款单") : QStringLiteral("子订单");
}

void OrderListView::setShowOrderView(int mode)
{
    // Other values are refused because refresh() looks up the mode's button and uses it without a
    // null check.
    if (mode != 0 && mode != 1) return;
    if (m_showOrderView == mode) return;
    m_showOrderView = mode;
    rebuildFilterColumn();
    loadShownList();
}

void OrderListView::setBrandPicker(const QString &brand)
{
    // The early return means that resetting to a brand already chosen rebuilds nothing. Callers
    // with new picker options therefore call rebuildBrandPicker() themselves.
    if (m_brandPicker == brand) return;
    m_brandPicker = brand;
    m_orderPane->setFilterBrand(brand);
    m_itemPane->setFilterBrand(brand);
    rebuildBrandPicker();
}

void OrderListView::rebuildFilterColumn()
{
    // Deleting the widget also takes it out of its layout; on the first call the pointer is null
    // and nothing happens.
    delete m_filterColumn;
    const bool items = m_showOrderView == 1;
    const QStringList options
        = items ? m_session.team()->team().preference.orderStatus : AppSet::orderFilter();
    m_filterColumn = new ui::VerticalFilterView(
        items ? m_data.lineItemFilter() : m_data.orderListFilter(), options, this);
    m_filterColumn->setObjectName(QStringLiteral("statusFilter"));
    // The column writes to the filter of the mode it was built for. It loads nothing itself: the
    // change signal of OrdersData leads to loadOrders() or loadLineItems().
    connect(m_filterColumn, &ui::VerticalFilterView::selectionChanged, this,
        [this, items](const QString &filter) {
            if (items)
                m_data.setLineItemFilter(filter);
            else
                m_data.setOrderListFilter(filter);
        });
    m_filterSlot->addWidget(m_filterColumn);
}

void OrderListView::rebuildBrandPicker()
{
    while (QLayoutItem *item = m_brandLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (brandPickerIsMenu(m_brandPickerData.size())) {
        auto *menu = new QComboBox;
        menu->addItems(m_brandPickerData);
        // The current brand is set before the signal is connected, so building the menu does not
        // count as a choice.
        menu->setCurrentText(m_brandPicker);
        connect(menu, &QComboBox::currentTextChanged, this, &OrderListView::setBrandPicker);
        m_brandLayout->addWidget(menu);
        m_brandLayout->addStretch(1);
    } else {
        auto *group = new QButtonGroup(m_brandRow);
        for (const QString &option : std::as_const(m_brandPickerData)) {
            QPushButton *button = segment(option);
            button->setChecked(option == m_brandPicker);
            group->addButton(button);
            // The option is captured by copy, as the loop's reference does not outlive the loop.
            connect(button, &QPushButton::clicked, this, [this, option] { setBrandPicker(option); });
            m_brandLayout->addWidget(button);
        }
    }
    refresh();
}

// The options come from the stored lists and not from the rows of a pane, so choosing one brand
// does not remove the others from the picker.
QStringList OrderListView::brandInitials(bool lineItemMode) const
{
    return brandPickerOptions(lineItemMode ? m_data.lineItemList() : m_data.orderListItems());
}

// Used at the start and on a change of mode. A paged list is fetched only if it is empty or still
// holds rows from the pool, so switching to the other mode and back keeps pages already read.
void OrderListView::loadShownList()
{
    setBrandPicker(kAllBrands);
    if (m_showOrderView == 0) {
        if (isPoolOrderFilter(m_data.orderListFilter()))
            m_pages.loadProcessingOrdersFromPool();
        else if (m_pages.ordersFromPool() || m_pages.orderCount() == 0)
            m_pages.getOrderListFirstPage();
    } else {
        if (!isPagedLineItemFilter(m_data.lineItemFilter()))
            m_pages.loadLineItemListFromPool();
        else if (m_pages.lineItemsFromPool() || m_pages.lineItemCount() == 0)
            m_pages.getLineItemListFirstPage();
        // The pane sorts by the status it was last laid out for, which may have changed since.
        m_itemPane->refilter();
    }
    // The options are taken after the load calls above because they are derived from the lists
    // those calls work on.
    m_brandPickerData = brandInitials(m_showOrderView == 1);
    rebuildBrandPicker();
}

// Unlike loadShownList() this asks for the first page even when rows are present, which is what a
// refresh or a new filter needs. The argument only decides between pool and pages.
void OrderListView::loadOrders(const QString &filter)
{
    if (isPoolOrderFilter(filter))
        m_pages.loadProcessingOrdersFromPool();
    else
        m_pages.getOrderListFirstPage();
    // Both panes share one brand, so it is reset even when the list being loaded is hidden. The
    // options change only if they belong to the visible mode.
    setBrandPicker(kAllBrands);
    if (m_showOrderView == 0) {
        m_brandPickerData = brandInitials(false);
        rebuildBrandPicker();
    }
}

void OrderListView::loadLineItems(const QString &filter)
{
    if (isPagedLineItemFilter(filter))
        m_pages.getLineItemListFirstPage();
    else
        m_pages.loadLineItemListFromPool();
    // Runs after the load so that rows and sorting both belong to the stored status.
    m_itemPane->refilter();
    setBrandPicker(kAllBrands);
    if (m_showOrderView == 1) {
        m_brandPickerData = brandInitials(true);
        rebuildBrandPicker();
    }
}

bool OrderListView::isBrandPickerShown() const
{
    const QString filter = m_showOrderView == 1 ? m_data.lineItemFilter() : m_data.orderListFilter();
    return brandPickerShown(m_brandPickerData.size(), m_showOrderView == 1, filter);
}

bool OrderListView::isEmptyNoticeShown() const
{
    return m_listStack->currentIndex() == 0;
}

bool OrderListView::isTotalsRowShown() const
{
    // isHidden() tells whether the label itself was hidden, so the answer is also right before the
    // window is on screen.
    return m_showOrderView == 1 && !isEmptyNoticeShown() && !m_totals->isHidden();
}

QString OrderListView::costSaleTotals() const
{
    // The leading :: reaches the free function, which this member's name would otherwise hide. The
    // sums cover the whole stored list, whatever brand is chosen.
    return ::costSaleTotals(m_data.lineItemList(), m_session.team()->team().preference.CurrencySymbol);
}

void OrderListView::refresh()
{
    m_title->setText(title());
    // setChecked() does not emit idClicked, so updating the button cannot start another change of
    // mode.
    m_modeButtons->button(m_showOrderView)->setChecked(true);
    m_brandRow->setVisible(isBrandPickerShown());

    const bool items = m_showOrderView == 1;
    // The counts are taken before the brand is applied: a brand that matches no row gives an empty
    // list, not the notice.
    const bool empty = items ? m_pages.lineItemCount() == 0 : m_pages.orderCount() == 0;
    if (empty) {
        const QString label = emptyListLabel(items ? m_data.lineItemFilter() : m_data.orderListFilter());
        // refresh() runs on many signals, so the notice is built again only when its text differs
        // or none exists yet.
        if (label != m_emptyLabel || m_emptyLayout->count() == 0) {
            m_emptyLabel = label;
            while (QLayoutItem *item = m_emptyLayout->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            auto *notice = new ui::EmptyListView(label, true, m_session.team()->team().id);
            notice->setObjectName(QStringLiteral("emptyList"));
            notice->setFixedHeight(500);
            m_emptyLayout->addWidget(notice);
            m_emptyLayout->addStretch(1);
        }
        m_listStack->setCurrentIndex(0);
    } else {
        m_listStack->setCurrentIndex(items ? 2 : 1);
    }
    m_totals->setVisible(items && totalsRowShown(m_data.lineItemList().isEmpty(), m_data.lineItemFilter()));
    m_totals->setText(costSaleTotals());
}

void OrderListView::showOrderPage()
{
    const QString id = m_data.orderNavigator().value_or(QString());
    // Nothing to do if the id is unchanged and its page exists, or if no order is selected. With
    // the same id but a page destroyed meanwhile, the page is built again.
    if (id == m_shownOrderId && (m_orderPage || id.isEmpty())) return;
    m_shownOrderId = id;
    if (m_orderPage) {
        m_pageSlot->removeWidget(m_orderPage);
        m_orderPage->hide();
        // This can run inside the page's own closeRequested signal, which clears the navigator.
        // Deleting at once would destroy the sender while it is still emitting, so the page is
        // hidden now and deleted by the event loop.
        m_orderPage->deleteLater();
    }
    if (id.isEmpty()) return;
    auto *page = new OrderPage(m_session, m_data, m_navigator, id, m_pictures, this);
    m_orderPage = page;
    m_pageSlot->addWidget(page);
    // A deleted order's page goes away.
    connect(page, &OrderPage::closeRequested, this, [this] { m_data.setOrderNavigator(std::nullopt); });
}

void OrderListView::toggleAddButton()
{
    openNewOrderForm();
}

void OrderListView::openNewOrderForm()
{
    // The QPointer becomes null when the form is destroyed, so a second press raises the open form
    // and a later one opens a new form.
    if (m_newOrderForm) {
        m_newOrderForm->window()->raise();
        return;
    }
    NewOrderView *form = openNewOrderSheet(
        m_session, m_data, m_navigator, NewOrderView::defaultNewOrder(m_session.now()), {}, this, m_pictures);
    m_newOrderForm = form;
    // finished is emitted for accepted and cancelled forms alike. The timer is tied to this view
    // and does not fire once the view is gone.
    connect(form, &QDialog::finished, this, [this] {
        Q_EMIT newOrderFormClosed();
        QTimer::singleShot(3000, this, &OrderListView::resetFilterAfterNewOrder);
    });
}

void OrderListView::resetFilterAfterNewOrder()
{
    if (m_showOrderView == 1) {
        // If the target filter is already set there is no change to rely on, so the list is loaded
        // directly. Otherwise setting it triggers the load through the change signal; the order
        // branch below works the same way.
        if (m_data.lineItemFilter() == kToPurchaseFilter)
            loadLineItems(kToPurchaseFilter);
        else
            m_data.setLineItemFilter(kToPurchaseFilter);
    } else {
        if (m_data.orderListFilter() == kProcessingFilter)
            loadOrders(kProcessingFilter);
        else
            m_data.setOrderListFilter(kProcessingFilter);
    }
}

#include "moc_orderlistview.cpp"
