#include "shipping/data/shippinglistpages.h"

#include "shipping/data/shippingdata.h"
#include "store/firestoremanager.h"
#include "store/recordrowsproxy.h"

#include <QDebug>

namespace {


} // namespace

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
    connect(m_page, &LiveListModel::decodeFailed, this,
        [](const docdb::DocumentSnapshot &document, const DecodeFailure &failure) {
            qWarning().noquote() << "Error fetch shippingList from Firestore: " << document.path()
                                 << failure.message();
        });
    connect(&m_store, &FirestoreManager::activeOrderItemPoolChanged, this, [this] {
        if (m_source == Source::Pool) sync();
    });
    connect(m_store.team(), &TeamModel::teamChanged, this, [this] {
        const QString teamId = m_store.team()->team().id;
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
    return source()->recordAt(m_rows->sourceRow(row));
}

QList<OrderLineItem> ShippingListPages::lineItemsOf(const QString &shippingId) const
{
    return m_lineItems.value(shippingId);
}

void ShippingListPages::reload()
{
    if (!m_store.team()->hasTeam()) return;
    m_status = m_store.shippingListFilter();
    if (m_status != kShippingCompleted) {
        show(Source::Pool);
        return;
    }
    m_readLineItems.clear();
    // The demo team keeps nothing but its sample shipment, which is open.
    if (m_store.team()->team().id == QStringLiteral("demo")) {
        m_page->setRecords({});
    } else {
        m_page->setPagedQuery(m_data.operations().shippingListQuery(m_status), firstPageSize, nextPageSize);
    }
    show(Source::Page);
}

void ShippingListPages::loadMore()
{
    if (m_source != Source::Page || m_page->rowCount() == 0) return;
    m_page->fetchNextPage();
}

void ShippingListPages::show(Source source)
{
    m_source = source;
    m_showing = true;
    switch (source) {
    case Source::None:
        m_rows->show(nullptr, {}, {});
        break;
    case Source::Pool: {
        const RecordListModel<Shipping> *pool = m_store.activeShippingPoolModel();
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

void ShippingListPages::sync()
{
    QList<Shipping> shown;
    shown.reserve(count());
    for (int row = 0; row < count(); ++row)
        shown.append(shippingAt(row));
    const bool demo = m_store.team()->team().id == QStringLiteral("demo");
    if (!demo) {
        ShippingOperations &operations = m_data.operations();
        if (m_source == Source::Page) {
            // Completed line items are in no pool: each shipment's are read once.
            QList<Shipping> unread;
            for (const Shipping &shipping : std::as_const(shown))
                if (!m_readLineItems.contains(shipping.id)) unread.append(shipping);
            for (const Shipping &filled : operations.fillShipments(unread, false))
                m_readLineItems.insert(filled.id, filled.lineItemsData);
            for (Shipping &shipping : shown)
                shipping.lineItemsData = m_readLineItems.value(shipping.id);
        } else {
            shown = operations.fillShipments(shown, false);
        }
    }
    m_lineItems.clear();
    for (const Shipping &shipping : std::as_const(shown))
        m_lineItems.insert(shipping.id, shipping.lineItemsData);
    if (m_source != Source::None) m_store.setShippingList(shown);
    Q_EMIT rowsChanged();
}
