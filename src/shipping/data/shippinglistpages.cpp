/*
 * Feeds the shipment list from one of two sources: the store's pool of active shipments filtered
 * by status, or a paged query for completed ones. reload() picks the source and show() puts it
 * behind the row proxy. Any later change of the rows runs sync(), which copies the shown
 * shipments, completes their line items from the order item pool or by a read, publishes the list
 * to the store and then emits rowsChanged(). Line items once read are remembered until the row
 * changes or reload() is called.
 */
#include "shipping/data/shippinglistpages.h"

#include "shipping/data/shippingdata.h"
#include "shipping/data/shippingrules.h"
#include "store/firestoremanager.h"
#include "store/recordrowsproxy.h"
#include "store/schemarepair.h"

#include <QDebug>
#include <QSet>
#include <algorithm>

ShippingListPages::ShippingListPages(ShippingData &data, QObject *parent)
    : QObject(parent)
    , m_data(data)
    , m_store(data.store())
    , m_page(new RecordListModel<Shipping>(this))
    , m_rows(new RecordRowsProxy(this))
{
    m_teamId = m_store.team()->team().id;
    // Straight away, not queued: views ask for a row's line items as soon as the row is there. While
    // show() replaces the rows it syncs once itself.
    const auto rowsMoved = [this] {
        if (!m_showing) sync();
    };
    connect(m_rows, &QAbstractItemModel::rowsInserted, this, rowsMoved);
    connect(m_rows, &QAbstractItemModel::rowsRemoved, this, rowsMoved);
    connect(m_rows, &QAbstractItemModel::rowsMoved, this, rowsMoved);
    connect(m_rows, &QAbstractItemModel::dataChanged, this, rowsMoved);
    connect(m_rows, &QAbstractItemModel::modelReset, this, rowsMoved);
    connect(m_rows, &QAbstractItemModel::layoutChanged, this, rowsMoved);
    // The first page's failures also go to the team's error log (and a missing key to its repair),
    // as the pool's do; a later page's are only printed.
    const auto reportFirstPage = [this](const DecodeFailure &failure) {
        // The flag is up only while reload() sets the paged query, so failures signalled during
        // that call are reported and later ones are not. The repair object is optional.
        if (m_readingFirstPage && m_store.context().repair)
            m_store.context().repair->handleDecodeError(
                m_store.team()->team(), failure, FeatureType::shipping);
    };
    connect(m_page, &LiveListModel::decodeFailed, this,
        [reportFirstPage](const docdb::DocumentSnapshot &document, const DecodeFailure &failure) {
            qWarning().noquote() << "Error fetch shippingList from Firestore: " << document.path()
                                 << failure.message();
            reportFirstPage(failure);
        });
    connect(m_page, &LiveListModel::queryFailed, this, [reportFirstPage](const Error &error) {
        // A failed query has no document to blame; wrapping its message lets it take the same path
        // as a decode failure.
        DecodeFailure failure;
        failure.detail = error.message;
        reportFirstPage(failure);
    });
    connect(&m_store, &FirestoreManager::activeOrderItemPoolChanged, this, [this] {
        if (m_source == Source::Pool) sync();
    });
    connect(m_store.team(), &TeamModel::teamChanged, this, [this] {
        const QString teamId = m_store.team()->team().id;
        // The signal may come without the team having changed, and the rows are then kept. For
        // another team everything read so far is dropped, and the list stays empty until reload()
        // is called.
        if (teamId == m_teamId) return;
        m_teamId = teamId;
        m_page->setRecords({});
        m_readLineItems.clear();
        show(Source::None);
    });
}

QAbstractItemModel *ShippingListPages::rows() const
{
    return m_rows;
}

int ShippingListPages::count() const
{
    return m_rows->rowCount();
}

const RecordListModel<Shipping> *ShippingListPages::source() const
{
    return m_source == Source::Page ? m_page : m_store.activeShippingPoolModel();
}

const Shipping &ShippingListPages::shippingAt(int row) const
{
    // The row counts shown rows, not source rows: with the status filter, shown row 0 may be pool
    // row 3. The reference points into the source model, so use it before that model changes.
    return source()->recordAt(m_rows->sourceRow(row));
}

QList<OrderLineItem> ShippingListPages::lineItemsOf(const QString &shippingId) const
{
    return m_lineItems.value(shippingId);
}

void ShippingListPages::reload()
{
    if (!m_store.team()->hasTeam()) return;
    // Kept as a member so that show() filters by the status this reload was made for.
    m_status = m_store.shippingListFilter();
    // A reload reads every row's line items again.
    m_readLineItems.clear();
    // Any other status is answered from the pool, without a query.
    if (m_status != kShippingCompleted) {
        show(Source::Pool);
        return;
    }
    // The demo team keeps nothing but its sample shipment, which is open.
    if (m_store.team()->team().id == QStringLiteral("demo")) {
        m_page->setRecords({});
    } else {
        m_readingFirstPage = true;
        m_page->setPagedQuery(m_data.operations().shippingListQuery(m_status), firstPageSize, nextPageSize);
        m_readingFirstPage = false;
    }
    show(Source::Page);
}

void ShippingListPages::loadMoreShippingList()
{
    if (canLoadMore()) m_page->fetchNextPage();
}

bool ShippingListPages::canLoadMore() const
{
    return m_source == Source::Page && m_page->rowCount() > 0 && m_page->canFetchMore(QModelIndex());
}

void ShippingListPages::show(Source source)
{
    // Set before the rows change, because shippingAt() picks its model by it.
    m_source = source;
    // Replacing the rows can send several signals; holding them back here leaves a single sync at
    // the end, made on the finished rows.
    m_showing = true;
    switch (source) {
    case Source::None:
        m_rows->show(nullptr, {}, {});
        break;
    case Source::Pool: {
        const RecordListModel<Shipping> *pool = m_store.activeShippingPoolModel();
        // A copy for the filter, which lives on in the proxy and so must not refer to this local
        // or follow later changes of m_status.
        const QString status = m_status;
        m_rows->show(m_store.activeShippingPoolModel(),
            [pool, status](int row) { return pool->recordAt(row).status == status; }, {});
        break;
    }
    case Source::Page:
        m_rows->show(m_page, {}, {});
        break;
    }
    m_showing = false;
    sync();
}

// Works on copies, so the models keep their records as read. The line items and the store's list
// are both set before rowsChanged(), so whoever reacts to it finds the new state.
void ShippingListPages::sync()
{
    QList<Shipping> shown;
    shown.reserve(count());
    for (int row = 0; row < count(); ++row)
        shown.append(shippingAt(row));
    // The demo team's shipments keep the line items they came with; nothing is looked up for them.
    const bool demo = m_store.team()->team().id == QStringLiteral("demo");
    if (!demo) fillLineItems(shown);
    m_lineItems.clear();
    for (const Shipping &shipping : std::as_const(shown))
        m_lineItems.insert(shipping.id, shipping.lineItemsData);
    // With no source the store keeps the list it was last given.
    if (m_source != Source::None) m_store.setShippingList(shown);
    Q_EMIT rowsChanged();
}

ShippingListPages::Pooled ShippingListPages::pooledLineItems(const QList<Shipping> &shown) const
{
    // The pool's copies of the rows' line items, found by id, in the pool's order. One that names
    // none of the rows may predate the write that packed it (the pool follows a commit one turn
    // later): that one is read instead.
    QSet<QString> shownIds;
    shownIds.reserve(shown.size());
    for (const Shipping &shipping : shown)
        shownIds.insert(shipping.id);
    const RecordListModel<OrderLineItem> *pool = m_store.activeOrderItemPoolModel();
    Pooled pooled;
    QList<int> rows;
    for (const Shipping &shipping : shown) {
        for (const QString &id : shipping.bindLineItems) {
            const int row = pool->rowOf(id);
            // An id bound by two shown rows is taken once; without this its line item would be
            // listed twice.
            if (row < 0 || pooled.ids.contains(id)) continue;
            const OrderLineItem &item = pool->recordAt(row);
            // Say S1 binds a and b, and the pool's b names no shipment yet: a is taken here, while
            // b stays out of the ids and is read from the database.
            if (item.id != id || !shownIds.contains(item.bindShipping)) continue;
            pooled.ids.insert(id);
            rows.append(row);
        }
    }
    // The rows were found in binding order; sorting, say, 7, 2, 5 into 2, 5, 7 brings back the
    // pool's order.
    std::sort(rows.begin(), rows.end());
    for (const int row : std::as_const(rows)) {
        const OrderLineItem &item = pool->recordAt(row);
        // Filed under the shipment the item itself names, which may be another shown row than the
        // one that listed it. The pointers lead into the pool, so the result must be used before
        // the pool changes.
        pooled.byShipping[item.bindShipping].append(&item);
    }
    return pooled;
}

// Repeated and empty ids are left out: a, b, a and an empty one, with a in the pool, leave just b.
QStringList ShippingListPages::missingIds(const Shipping &shipping, const QSet<QString> &inPool)
{
    QStringList missing;
    for (const QString &id : uniqueStrings(shipping.bindLineItems))
        if (!id.isEmpty() && !inPool.contains(id)) missing.append(id);
    return missing;
}

void ShippingListPages::fillLineItems(QList<Shipping> &shown)
{
    if (shown.isEmpty()) return;
    const Pooled pooled = pooledLineItems(shown);
    const QSet<QString> &inPool = pooled.ids;

    // What each row misses from the pool; a row is read again when those ids or its shipment changed.
    QList<QStringList> missing(shown.size());
    QList<qsizetype> unread;
    for (qsizetype row = 0; row < shown.size(); ++row) {
        missing[row] = missingIds(shown.at(row), inPool);
        const auto read = m_readLineItems.constFind(shown.at(row).id);
        if (read == m_readLineItems.cend() || read->missing != missing.at(row)
            || read->shipping != shown.at(row))
            unread.append(row);
    }
    // The ids of all unread rows go into one read instead of one per row.
    QStringList ids;
    for (const qsizetype row : std::as_const(unread))
        ids.append(missing.at(row));
    QList<OrderLineItem> read;
    bool failed = false;
    if (!ids.isEmpty()) {
        Result<QList<OrderLineItem>> got = m_data.operations().readLineItemsByIds(ids);
        if (got) {
            read = std::move(got).value();
        } else {
            qWarning().noquote() << got.error().message;
            failed = true;
        }
    }
    // After a failed read nothing is remembered, so these rows count as unread again at the next
    // sync.
    if (!failed) {
        QHash<QString, qsizetype> readById;
        readById.reserve(read.size());
        for (qsizetype at = 0; at < read.size(); ++at)
            readById.insert(read.at(at).id, at);
        for (const qsizetype row : std::as_const(unread)) {
            // The shipment is remembered as it came from the model, before the line items are
            // filled in below. Stored after that, it would differ from the model's copy at the
            // next sync and be read over and over.
            ReadItems entry {shown.at(row), missing.at(row), {}};
            for (const QString &id : missing.at(row)) {
                const auto at = readById.constFind(id);
                // An id that wasn't found, or whose item names another shipment, is left out but
                // stays in the entry's missing list. If b and c are missing and only b comes back,
                // c isn't asked for again until the row changes or the list is reloaded.
                if (at != readById.cend() && read.at(*at).bindShipping == shown.at(row).id)
                    entry.items.append(read.at(*at));
            }
            m_readLineItems.insert(shown.at(row).id, std::move(entry));
        }
    }

    // Each row: the pool's items, then those read, of the ids it still misses.
    for (qsizetype row = 0; row < shown.size(); ++row) {
        Shipping &shipping = shown[row];
        const QList<const OrderLineItem *> inPoolOfRow = pooled.byShipping.value(shipping.id);
        const auto readItems = m_readLineItems.constFind(shipping.id);
        QList<OrderLineItem> items;
        items.reserve(
            inPoolOfRow.size() + (readItems != m_readLineItems.cend() ? readItems->items.size() : 0));
        for (const OrderLineItem *item : inPoolOfRow)
            items.append(*item);
        if (readItems != m_readLineItems.cend()) {
            // An entry kept from before a failed read may hold an item that the pool has by now;
            // this test keeps it from showing twice.
            for (const OrderLineItem &item : readItems->items)
                if (missing.at(row).contains(item.id)) items.append(item);
        }
        // Replaces whatever line items the shipment came with, even by an empty list.
        shipping.lineItemsData = std::move(items);
    }
}

#include "moc_shippinglistpages.cpp"
