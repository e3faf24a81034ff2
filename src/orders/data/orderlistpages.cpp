/*
 * Shows orders and line items through two proxies and copies their rows into the store's lists,
 * together with the line items or orders that belong to them. A load picks the source, a live pool
 * or a paged query, shows it and publishes at once. Later row signals are collected in a
 * PendingChange and published one event-loop turn later by syncOrders() or syncLineItems(), which
 * append, replace line items in place, or rebuild, depending on what changed. m_itemsByOrder and
 * m_orderIndex hold positions in the store's lists, so they must be rewritten whenever those lists
 * are.
 */
#include "orders/data/orderlistpages.h"

#include "orders/data/orderoperations.h"
#include "orders/data/orderrules.h"
#include "platform/docdb/docdb.h"
#include "store/firestoremanager.h"

#include <QLoggingCategory>
#include <limits>

// The threshold is info, so the qCDebug lines below stay silent unless the category is switched
// on.
Q_LOGGING_CATEGORY(lcOrderPages, "vemor.orders", QtInfoMsg)

OrderListPages::OrderListPages(FirestoreManager &store, OrderOperations &operations, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_operations(operations)
    , m_orderPage(new RecordListModel<Order>(this))
    , m_itemPage(new RecordListModel<OrderLineItem>(this))
    , m_orderRows(new RecordRowsProxy(this))
    , m_itemRows(new RecordRowsProxy(this))
{
    // Kept so that teamChanged() can tell a real switch of team from a signal about the same team.
    m_teamId = m_store.team()->team().id;
    // The source rows are read afresh after any change of the rows or of their sources (a source row
    // left out still moves the ones after it). Connected before any view's model is, so this comes
    // before a view asks.
    const QList<std::pair<const QAbstractItemModel *, SourceRows *>> moves {{m_orderRows, &m_orderSourceRows},
        {m_orderPage, &m_orderSourceRows}, {m_store.activeOrderPoolModel(), &m_orderSourceRows},
        {m_itemRows, &m_itemSourceRows}, {m_itemPage, &m_itemSourceRows},
        {m_store.activeOrderItemPoolModel(), &m_itemSourceRows}};
    // dataChanged is left out: a record changed where it stands moves no row, so the cached
    // positions still hold. The slots only mark the cache; the positions are read again when a row
    // is next asked for.
    for (const auto &[model, cache] : moves) {
        const auto moved = [cache] { cache->valid = false; };
        connect(model, &QAbstractItemModel::rowsInserted, this, moved);
        connect(model, &QAbstractItemModel::rowsRemoved, this, moved);
        connect(model, &QAbstractItemModel::rowsMoved, this, moved);
        connect(model, &QAbstractItemModel::modelReset, this, moved);
        connect(model, &QAbstractItemModel::layoutChanged, this, moved);
    }
    for (RecordRowsProxy *rows : {m_orderRows, m_itemRows}) {
        // Any change that is not an insertion is recorded as a rebuild. Insertions go to
        // rowsInserted(), because rows added at the end may be published by appending.
        const auto changed = [this, rows] {
            if (rows == m_orderRows) {
                m_orderChange.full = true;
                scheduleOrderSync();
            } else {
                m_itemChange.full = true;
                scheduleItemSync();
            }
        };
        connect(rows, &QAbstractItemModel::rowsInserted, this,
            [this, rows](const QModelIndex &, int first, int last) { rowsInserted(rows, first, last); });
        connect(rows, &QAbstractItemModel::rowsRemoved, this, changed);
        connect(rows, &QAbstractItemModel::rowsMoved, this, changed);
        // An order changed in place rebuilds the order lists. For line items the changed ranges
        // are recorded instead, by the connection below.
        if (rows == m_orderRows) connect(rows, &QAbstractItemModel::dataChanged, this, changed);
        connect(rows, &QAbstractItemModel::modelReset, this, changed);
        connect(rows, &QAbstractItemModel::layoutChanged, this, changed);
    }
    // A line item changed where it stands: only its place in the published list needs it.
    connect(m_itemRows, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex &from, const QModelIndex &to) {
            // With a rebuild already due the ranges would add nothing, since it reads all rows
            // anyway.
            if (!m_itemChange.full) m_itemChange.changedRows.append({from.row(), to.row()});
            scheduleItemSync();
        });
    const auto printDecodeFailure
        = [](const docdb::DocumentSnapshot &document, const DecodeFailure &failure) {
              qWarning().noquote() << "order list page:" << document.path() << failure.message();
          };
    connect(m_orderPage, &LiveListModel::decodeFailed, this, printDecodeFailure);
    connect(m_itemPage, &LiveListModel::decodeFailed, this, printDecodeFailure);
    connect(m_store.team(), &TeamModel::teamChanged, this, &OrderListPages::teamChanged);
    // The companions of pool rows follow the other pool: a line item added to a listed order, or
    // the order of a listed line item changing.
    connect(&m_store, &FirestoreManager::activeOrderItemPoolChanged, this, [this] {
        // Orders of a page take their line items from m_fetchedItems, so a change of the item pool
        // does not concern them.
        if (m_orderSource != Source::Pool) return;
        m_orderChange.full = true;
        scheduleOrderSync();
    });
    connect(&m_store, &FirestoreManager::activeOrderPoolChanged, this, [this] {
        if (m_itemSource != Source::Pool) return;
        // The line-item rows stand, so it is enough to publish their orders again; a full rebuild
        // would read all the rows.
        m_itemChange.companions = true;
        scheduleItemSync();
    });
}

// Empties the pages and drops the fetched records and indexes, so nothing of the former team is
// reused under the new one. A sync still queued from before finds Source::None and returns without
// publishing.
void OrderListPages::teamChanged()
{
    const QString teamId = m_store.team()->team().id;
    if (teamId == m_teamId) return;
    m_teamId = teamId;
    m_orderPage->setRecords({});
    m_itemPage->setRecords({});
    m_fetchedItems.clear();
    m_fetchedOrders.clear();
    m_itemsByOrder.clear();
    m_orderIndex.clear();
    showOrders(Source::None);
    showLineItems(Source::None);
}

const RecordListModel<Order> *OrderListPages::orderModel() const
{
    // Source::None also gives the pool here, but the proxy then shows no source and so has no rows
    // to ask about.
    return m_orderSource == Source::Page ? m_orderPage : m_store.activeOrderPoolModel();
}

const RecordListModel<OrderLineItem> *OrderListPages::itemModel() const
{
    return m_itemSource == Source::Page ? m_itemPage : m_store.activeOrderItemPoolModel();
}

// Translates a proxy row to its source row. The first call after a change reads the whole mapping
// in one pass, and later calls are plain list lookups until a signal clears `valid`.
int OrderListPages::sourceRowOf(const RecordRowsProxy *rows, SourceRows &cache, int row)
{
    if (!cache.valid) {
        const int count = rows->rowCount();
        cache.rows.resize(count);
        for (int at = 0; at < count; ++at)
            cache.rows[at] = rows->sourceRow(at);
        cache.valid = true;
    }
    // A row asked for while the proxy tells of a change it has not finished.
    if (row < 0 || row >= cache.rows.size()) return rows->sourceRow(row);
    return cache.rows.at(row);
}

const Order &OrderListPages::orderAt(int row) const
{
    return orderModel()->recordAt(sourceRowOf(m_orderRows, m_orderSourceRows, row));
}

const OrderLineItem &OrderListPages::lineItemAt(int row) const
{
    return itemModel()->recordAt(sourceRowOf(m_itemRows, m_itemSourceRows, row));
}

bool OrderListPages::loading() const
{
    return m_orderPage->loading() || m_itemPage->loading();
}

QList<OrderLineItem> OrderListPages::lineItemsOfOrder(const QString &orderId) const
{
    // The index holds positions in the store's orderListItems, not copies. A position beyond the
    // end of that list is skipped, and an unknown order gives an empty list.
    QList<OrderLineItem> items;
    const QList<OrderLineItem> &published = m_store.orderListItems();
    for (const qsizetype at : m_itemsByOrder.value(orderId))
        if (at < published.size()) items.append(published.at(at));
    return items;
}

int OrderListPages::lineItemCountOfOrder(const QString &orderId) const
{
    // Counts from the index alone, without copying any line items; an order that is not listed
    // counts 0.
    const auto found = m_itemsByOrder.constFind(orderId);
    return found == m_itemsByOrder.cend() ? 0 : int(found->size());
}

const Order *OrderListPages::parentOrder(const QString &orderId) const
{
    const auto found = m_orderIndex.constFind(orderId);
    if (found == m_orderIndex.cend()) return nullptr;
    const QList<Order> &published = m_store.itemListOrders();
    // The pointer leads into the store's published list, so callers must not keep it past the next
    // publishing. It is null when the order was not found or its position lies beyond the list.
    return *found < published.size() ? &published.at(*found) : nullptr;
}

// ---- loads -----------------------------------------------------------------------------------------

void OrderListPages::showOrders(Source source)
{
    // Set before show(), so that a slot run by the proxy's signals already reads through the new
    // source's model.
    m_orderSource = source;
    // A new source may have as many rows as the old one, so what was published before cannot be
    // extended and has to be rebuilt.
    m_orderChange.full = true;
    switch (source) {
    case Source::None:
        m_orderRows->show(nullptr, {}, {});
        break;
    case Source::Pool: {
        const RecordListModel<Order> *pool = m_store.activeOrderPoolModel();
        // The pool holds more than the list shows: the first function filters the orders, the
        // second puts the larger orderDate first.
        m_orderRows->show(
            m_store.activeOrderPoolModel(),
            [pool](int row) { return isShownProcessingOrder(pool->recordAt(row)); },
            [pool](int left, int right) {
                return pool->recordAt(left).orderDate > pool->recordAt(right).orderDate;
            });
        break;
    }
    case Source::Page:
        m_orderRows->show(m_orderPage, {}, {});
        break;
    }
}

void OrderListPages::showLineItems(Source source)
{
    m_itemSource = source;
    m_itemChange.full = true;
    switch (source) {
    case Source::None:
        m_itemRows->show(nullptr, {}, {});
        break;
    case Source::Pool: {
        const RecordListModel<OrderLineItem> *pool = m_store.activeOrderItemPoolModel();
        // The filter captures a copy, so a later change of m_itemStatus does not alter which rows
        // are shown until showLineItems() is called again.
        const QString status = m_itemStatus;
        m_itemRows->show(m_store.activeOrderItemPoolModel(),
            [pool, status](int row) { return pool->recordAt(row).status == status; }, {});
        break;
    }
    case Source::Page:
        m_itemRows->show(m_itemPage, {}, {});
        break;
    }
}

void OrderListPages::loadLineItemListFromPool()
{
    const QString status = m_store.lineItemFilter();
    // The pool's rows of the status are shown already and follow the pool by themselves: showing
    // them again would only sort them anew under every view.
    if (m_itemSource == Source::Pool && status == m_itemStatus) {
        // Changes waiting for the queued sync are published now, so the caller finds current lists
        // on return. The queued call still arrives, finds nothing recorded and returns.
        if (m_itemSyncPending) syncLineItems();
        return;
    }
    m_itemStatus = status;
    showLineItems(Source::Pool);
    syncLineItems();
    qCDebug(lcOrderPages).noquote() << m_store.itemListOrders().size() << m_store.lineItemList().size()
                                    << m_itemStatus;
}

void OrderListPages::getLineItemListFirstPage()
{
    if (!m_store.team()->hasTeam()) return;
    m_itemStatus = m_store.lineItemFilter();
    // A new load reads its orders afresh instead of reusing those fetched for the earlier one.
    m_fetchedOrders.clear();
    // Open statuses have no pages: their first page is every line item of the status.
    const int size = isPagedLineItemFilter(m_itemStatus) ? firstPageSize : std::numeric_limits<int>::max();
    m_itemPage->setPagedQuery(m_operations.lineItemListQuery(m_itemStatus), size, firstPageSize);
    showLineItems(Source::Page);
    // Publishes what the page holds at this moment. Rows that arrive later come through
    // rowsInserted().
    syncLineItems();
}

void OrderListPages::getLineItemListNextPage()
{
    qCDebug(lcOrderPages) << "next!!!";
    // There is nothing to extend unless a page is shown and already has rows.
    if (m_itemSource != Source::Page || m_itemPage->rowCount() == 0) return;
    m_itemPage->fetchNextPage();
}

void OrderListPages::loadProcessingOrdersFromPool()
{
    // For a filter the pool does not serve, the rows and published lists stay as they are.
    if (!isPoolOrderFilter(m_store.orderListFilter())) return;
    m_fetchedItems.clear();
    showOrders(Source::Pool);
    syncOrders();
}

void OrderListPages::getOrderListFirstPage()
{
    if (!m_store.team()->hasTeam()) return;
    m_fetchedItems.clear();
    // The first page holds 20 orders and the following ones 30, so the list grows from 20 to 50 to
    // 80.
    m_orderPage->setPagedQuery(
        m_operations.makeOrderListQuery(m_store.orderListFilter()), firstPageSize, nextOrderPageSize);
    showOrders(Source::Page);
    syncOrders();
}

void OrderListPages::getOrderListNextPage()
{
    if (m_orderSource != Source::Page || m_orderPage->rowCount() == 0) return;
    m_orderPage->fetchNextPage();
}

// ---- published lists -------------------------------------------------------------------------------

void OrderListPages::scheduleOrderSync()
{
    // The exchange sets the flag and returns its old value, so a burst of row signals queues one
    // sync. With no source the test stops before the exchange and the flag is not touched.
    if (m_orderSource == Source::None || std::exchange(m_orderSyncPending, true)) return;
    // Queued, so the sync runs after the proxy has finished announcing its change and the rows can
    // be read as a whole.
    QMetaObject::invokeMethod(this, &OrderListPages::syncOrders, Qt::QueuedConnection);
}

void OrderListPages::scheduleItemSync()
{
    if (m_itemSource == Source::None || std::exchange(m_itemSyncPending, true)) return;
    QMetaObject::invokeMethod(this, &OrderListPages::syncLineItems, Qt::QueuedConnection);
}

void OrderListPages::syncNow()
{
    // The syncs return early when nothing is recorded, so calling this without a change costs
    // little.
    if (m_orderSource != Source::None) syncOrders();
    if (m_itemSource != Source::None) syncLineItems();
}

void OrderListPages::rowsInserted(RecordRowsProxy *rows, int first, int last)
{
    // Rows at the very end can be appended. With 20 rows shown, a page inserted as 20 to 49 makes
    // rowCount() 50, so `last` is the final row and appendedFrom becomes 20. A further page at 50
    // keeps 20, the smallest start. An insertion elsewhere shifts published rows and asks for a
    // rebuild.
    PendingChange &change = rows == m_orderRows ? m_orderChange : m_itemChange;
    if (last != rows->rowCount() - 1)
        change.full = true;
    else if (change.appendedFrom < 0 || first < change.appendedFrom)
        change.appendedFrom = first;
    if (rows == m_orderRows)
        scheduleOrderSync();
    else
        scheduleItemSync();
}

void OrderListPages::fetchLineItemsOf(const QList<Order> &orders)
{
    QStringList missing;
    for (const Order &order : orders)
        if (!m_fetchedItems.contains(order.id)) missing.append(order.id);
    if (missing.isEmpty()) return;
    // An empty entry goes in first, so an order without line items counts as read and is not
    // queried again on the next sync.
    for (const QString &id : std::as_const(missing))
        m_fetchedItems.insert(id, {});
    for (const OrderLineItem &item : m_operations.getLineItemsByOrderIds(missing))
        m_fetchedItems[item.bindOrder].append(item);
}

void OrderListPages::fetchOrders(const QStringList &ids)
{
    const RecordListModel<Order> *pool = m_store.activeOrderPoolModel();
    QStringList missing;
    // The pool's record is preferred when publishing, so an order found there needs no read. Ids
    // the query does not return are not remembered and are asked for again by a later sync.
    for (const QString &id : ids)
        if (!pool->recordById(id) && !m_fetchedOrders.contains(id)) missing.append(id);
    if (missing.isEmpty()) return;
    for (const Order &order : m_operations.getOrdersByIds(missing))
        m_fetchedOrders.insert(order.id, order);
}

void OrderListPages::syncOrders()
{
    m_orderSyncPending = false;
    if (m_orderSource == Source::None) return;
    // The change is taken out before any work, so one reported during the sync is kept for the
    // next. The fields are spelled out because a default PendingChange has `full` set.
    const PendingChange change = std::exchange(m_orderChange, PendingChange {-1, false, false, {}});
    if (!change.full && change.appendedFrom < 0) return;
    // Appending fits only if the first new row follows directly on what is published: with 20
    // orders in the store, appendedFrom must be 20. Otherwise, or when appendOrders() declines,
    // the lists are rebuilt below.
    if (!change.full && change.appendedFrom >= 0 && m_orderSource == Source::Page
        && change.appendedFrom == m_store.orderList().size() && appendOrders(change.appendedFrom)) {
        Q_EMIT orderRowsChanged();
        return;
    }

    QList<Order> orders;
    orders.reserve(m_orderRows->rowCount());
    for (int row = 0; row < m_orderRows->rowCount(); ++row)
        orders.append(orderAt(row));

    // The line items of the listed orders: the pool's where it holds any of an order's items, the
    // stored ones (read once) for the others.
    QSet<QString> listed;
    for (const Order &order : std::as_const(orders))
        listed.insert(order.id);
    QHash<QString, QList<OrderLineItem>> byOrder;
    // For a page byOrder stays empty, so all its orders count as unpooled and use the fetched line
    // items.
    if (m_orderSource == Source::Pool) {
        for (const OrderLineItem &item : m_store.activeOrderItemPool())
            if (listed.contains(item.bindOrder)) byOrder[item.bindOrder].append(item);
    }
    QList<Order> unpooled;
    for (const Order &order : std::as_const(orders))
        if (!byOrder.contains(order.id)) unpooled.append(order);
    fetchLineItemsOf(unpooled);

    QList<OrderLineItem> items;
    m_itemsByOrder.clear();
    for (const Order &order : std::as_const(orders)) {
        const auto pooled = byOrder.constFind(order.id);
        const QList<OrderLineItem> &own = pooled != byOrder.cend() ? *pooled : m_fetchedItems.value(order.id);
        // The lookup creates an entry even for an order without items, which lets appendOrders()
        // recognise listed orders. With two items for the first order, none for the second and one
        // for the third, the entries are [0, 1], [] and [2].
        QList<qsizetype> &at = m_itemsByOrder[order.id];
        for (const OrderLineItem &item : own) {
            at.append(items.size());
            items.append(item);
        }
    }
    // The items go out before the orders, so m_itemsByOrder already matches orderListItems when
    // orderList changes.
    m_store.setOrderListItems(items);
    m_store.setOrderList(orders);
    Q_EMIT orderRowsChanged();
}

bool OrderListPages::appendOrders(int from)
{
    QList<Order> orders;
    for (int row = from; row < m_orderRows->rowCount(); ++row) {
        const Order &order = orderAt(row);
        // An order that is already listed means the rows do not simply extend the list. Declining
        // here is harmless, because nothing has been changed yet.
        if (m_itemsByOrder.contains(order.id)) return false;
        orders.append(order);
    }
    fetchLineItemsOf(orders);
    QList<OrderLineItem> items;
    // New positions count on from the items already published: with 45 of them, the first new item
    // gets 45. The size must therefore be read before the append below.
    const qsizetype base = m_store.orderListItems().size();
    for (const Order &order : std::as_const(orders)) {
        QList<qsizetype> &at = m_itemsByOrder[order.id];
        for (const OrderLineItem &item : m_fetchedItems.value(order.id)) {
            at.append(base + items.size());
            items.append(item);
        }
    }
    m_store.appendToOrderList(orders, items);
    return true;
}

// Tries the cheaper ways first: append a page's new rows, then replace changed rows or refresh
// only their orders. What fits neither, such as an append together with in-place changes, falls
// through to the rebuild.
void OrderListPages::syncLineItems()
{
    m_itemSyncPending = false;
    if (m_itemSource == Source::None) return;
    const PendingChange change = std::exchange(m_itemChange, PendingChange {-1, false, false, {}});
    const bool inPlace = !change.changedRows.isEmpty();
    // Published already by a sync made at once since this one was asked for.
    if (!change.full && change.appendedFrom < 0 && !change.companions && !inPlace) return;
    if (!change.full && change.appendedFrom >= 0 && !inPlace && m_itemSource == Source::Page
        && change.appendedFrom == m_store.lineItemList().size() && appendLineItems(change.appendedFrom)) {
        Q_EMIT lineItemRowsChanged();
        return;
    }
    // An order changed, or line items where they stand: thousands of unchanged line items need not
    // be read and compared again.
    if (!change.full && change.appendedFrom < 0 && (!inPlace || replaceLineItems(change.changedRows))) {
        // The same ids are looked up again, so an order that has entered, left or changed in the
        // pool is published as it is now.
        if (change.companions) publishItemOrders(m_itemOrderIds);
        Q_EMIT lineItemRowsChanged();
        return;
    }

    // Counts rebuilds only; the append and in-place paths above have returned by now.
    ++m_itemRowsRead;
    QList<OrderLineItem> items;
    items.reserve(m_itemRows->rowCount());
    for (int row = 0; row < m_itemRows->rowCount(); ++row)
        items.append(lineItemAt(row));

    // Their orders, each once: from the pool, and for a page also read from the database.
    QStringList wanted;
    QSet<QString> seen;
    for (const OrderLineItem &item : std::as_const(items)) {
        if (item.bindOrder.isEmpty() || seen.contains(item.bindOrder)) continue;
        seen.insert(item.bindOrder);
        wanted.append(item.bindOrder);
    }
    // Pool rows do without this read: an order missing from the pool is simply left out of
    // itemListOrders.
    if (m_itemSource == Source::Page) fetchOrders(wanted);
    // The orders are published before the line items, so parentOrder() can already answer when
    // lineItemList changes.
    publishItemOrders(wanted);
    m_store.setLineItemList(items);
    Q_EMIT lineItemRowsChanged();
}

void OrderListPages::publishItemOrders(const QStringList &wanted)
{
    const RecordListModel<Order> *pool = m_store.activeOrderPoolModel();
    QList<Order> orders;
    m_orderIndex.clear();
    for (const QString &id : wanted) {
        // The pool's live record wins over a fetched copy, which is not refreshed after it was
        // read.
        const Order *order = pool->recordById(id);
        if (!order && m_itemSource == Source::Page) {
            const auto fetched = m_fetchedOrders.constFind(id);
            if (fetched != m_fetchedOrders.cend()) order = &*fetched;
        }
        // An order not found takes no position: for ids a, b and c with b missing, a gets 0 and c
        // gets 1, and parentOrder() returns null for b.
        if (!order) continue;
        m_orderIndex.insert(id, orders.size());
        orders.append(*order);
    }
    // Keeps ids without an order too, so a later change of the pool can still supply them.
    // `wanted` may be this very member, which is why it is assigned after the loop and never
    // cleared first.
    m_itemOrderIds = wanted;
    m_store.setItemListOrders(orders);
}

bool OrderListPages::appendLineItems(int from)
{
    QList<OrderLineItem> items;
    QStringList wanted;
    QSet<QString> seen;
    for (int row = from; row < m_itemRows->rowCount(); ++row) {
        const OrderLineItem &item = lineItemAt(row);
        items.append(item);
        // Orders already published with earlier rows keep their position and are not added twice.
        if (item.bindOrder.isEmpty() || m_orderIndex.contains(item.bindOrder)
            || seen.contains(item.bindOrder))
            continue;
        seen.insert(item.bindOrder);
        wanted.append(item.bindOrder);
    }
    fetchOrders(wanted);
    const RecordListModel<Order> *pool = m_store.activeOrderPoolModel();
    QList<Order> orders;
    // Positions continue after the published orders: with 12 in the store, the first new one gets
    // 12.
    const qsizetype base = m_store.itemListOrders().size();
    for (const QString &id : std::as_const(wanted)) {
        const Order *order = pool->recordById(id);
        if (!order) {
            const auto fetched = m_fetchedOrders.constFind(id);
            if (fetched != m_fetchedOrders.cend()) order = &*fetched;
        }
        if (!order) continue;
        m_orderIndex.insert(id, base + orders.size());
        orders.append(*order);
    }
    m_itemOrderIds += wanted;
    m_store.appendToLineItemList(items, orders);
    return true;
}

bool OrderListPages::replaceLineItems(const QList<std::pair<int, int>> &ranges)
{
    const QList<OrderLineItem> &published = m_store.lineItemList();
    // Different counts mean that rows came or went, so row numbers no longer match positions in
    // the published list.
    if (published.size() != m_itemRows->rowCount()) return false;
    QList<std::pair<qsizetype, OrderLineItem>> replaced;
    for (const auto &[first, last] : ranges) {
        for (int row = first; row <= last; ++row) {
            if (row < 0 || row >= published.size()) return false;
            const OrderLineItem &item = lineItemAt(row);
            const OrderLineItem &was = published.at(row);
            // Another record in the row, or one of another order: the lists are made again.
            if (item.id != was.id || item.bindOrder != was.bindOrder) return false;
            // Records equal to the published ones are left out, so the store receives only real
            // changes.
            if (!(item == was)) replaced.append({row, item});
        }
    }
    // Reached after all ranges have passed the checks, so a false return leaves the published list
    // untouched for the rebuild.
    m_store.replaceInLineItemList(replaced);
    return true;
}

#include "moc_orderlistpages.cpp"
