/*
 * Two editable table models present one shipment held by ShippingDetailState: its manifest rows
 * and its tracking rows. Neither keeps a copy of the records; data() reads them from the state,
 * and setData() copies one record, changes a field and hands it back to the state. Views are
 * refreshed from the state's shippingChanged signal, with a full reset only when the rows
 * themselves differ. For a manifest row the model also finds the line item, client and parent
 * order, using an id index and an order cache.
 */
#include "shipping/data/manifestlistmodel.h"

#include "clients/data/clientmodel.h"
#include "model/moneyformat.h"
#include "shipping/data/shippingdata.h"
#include "shipping/data/shippingdetailstate.h"
#include "store/firestoremanager.h"
#include "store/teammodel.h"

#include <QPointer>

namespace {

// Ids keep the manifest's order and repeats, so comparing two such lists shows a row added,
// removed or moved.
QStringList manifestIds(const Shipping &shipping)
{
    QStringList ids;
    for (const Manifest &manifest : shipping.manifest)
        ids.append(manifest.bindLineItemId);
    return ids;
}

// The team's precision, by which the tables show their amounts.
qint64 precision(const ShippingDetailState &state)
{
    // Read on every call and not stored, so a changed team preference applies the next time a cell
    // is drawn.
    return state.store().team()->team().preference.CurrencySymbol.percition;
}

} // namespace

// ---- ManifestListModel -----------------------------------------------------------------------------

ManifestListModel::ManifestListModel(ShippingDetailState *state, QObject *parent)
    : QAbstractTableModel(parent)
    , m_state(state)
{
    // Starting from the present ids lets a first shippingChanged that leaves the rows alone go out
    // as dataChanged and not as a reset.
    m_rowIds = manifestIds(state->shipping());
    connect(state, &ShippingDetailState::shippingChanged, this, &ManifestListModel::onShippingChanged);
    // A client renamed or re-numbered shows at once.
    connect(&state->data().clients(), &ClientModel::clientListChanged, this, [this] {
        // Only the item column is announced, since none of the other columns draws on the client.
        // The row check matters because index(0, ...) on an empty table is invalid.
        if (rowCount() > 0) Q_EMIT dataChanged(index(0, ItemColumn), index(rowCount() - 1, ItemColumn));
    });
}

int ManifestListModel::rowCount(const QModelIndex &parent) const
{
    // A vanished state counts as no rows; data() relies on this, as its index check then fails
    // before the state is read.
    return parent.isValid() || !m_state ? 0 : int(m_state->shipping().manifest.size());
}

int ManifestListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

void ManifestListModel::onShippingChanged()
{
    const QStringList ids = manifestIds(m_state->shipping());
    // A reset makes views drop their selection and open editors, so it is kept for changed rows.
    // Going from ids A, B to B, A resets; a new note on A only sends dataChanged.
    if (ids != m_rowIds) {
        beginResetModel();
        m_rowIds = ids;
        endResetModel();
        return;
    }
    if (!ids.isEmpty()) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

// Fetches a parent order on first use and answers from m_orders afterwards, so repainting does not
// repeat the read. The cached order stays as it was until refreshRelatedRecords() empties the
// cache, which also ends any reference returned here.
const Order &ManifestListModel::orderFor(const QString &orderId) const
{
    auto it = m_orders.find(orderId);
    if (it == m_orders.end())
        it = m_orders.emplace(orderId, m_state->data().operations().getParentOrder(orderId)).first;
    return it->second;
}

const OrderLineItem *ManifestListModel::lineItemOf(const QString &id) const
{
    const QList<OrderLineItem> &items = m_state->shipping().lineItemsData;
    // The array's address and length serve as a cheap mark of which list the index was built from,
    // sparing a comparison of the contents on each lookup.
    const std::pair<const OrderLineItem *, qsizetype> of {items.constData(), items.size()};
    auto found = m_itemRows.constFind(id);
    // Read again for another list, or when the list changed in place under the one found.
    if (of != m_itemRowsOf
        || (found != m_itemRows.cend() && (*found >= items.size() || items.at(*found).id != id))) {
        m_itemRows.clear();
        m_itemRows.reserve(items.size());
        // Walking backwards lets earlier rows overwrite later ones: for ids A, B, A the entry for
        // A is set to 2 and then to 0.
        for (qsizetype at = items.size() - 1; at >= 0; --at)
            m_itemRows.insert(items.at(at).id, at); // the first wins
        m_itemRowsOf = of;
        // Looked up again because clearing and refilling the index made the earlier iterator
        // invalid.
        found = m_itemRows.constFind(id);
    }
    return found == m_itemRows.cend() ? nullptr : &items.at(*found);
}

// Gives pointers into the state's lists, the client model and the order cache, so they are for
// immediate use only; rowAt() makes copies that can be kept. The fields fill in steps: a bad row
// leaves all of them null, and a manifest whose line item is not in the list has only its
// manifest.
ManifestListModel::RowRef ManifestListModel::rowRef(int row) const
{
    RowRef out;
    if (!m_state || row < 0 || row >= rowCount()) return out;
    out.manifest = &m_state->shipping().manifest.at(row);
    out.lineItem = lineItemOf(out.manifest->bindLineItemId);
    if (!out.lineItem) return out;
    static const Client noClient;
    const Client *client = m_state->data().clients().clientListModel()->recordById(out.lineItem->bindContact);
    // An unknown client becomes a shared blank one, so a row with a line item has a client pointer
    // too and rowAt() can dereference it unchecked.
    out.client = client ? client : &noClient;
    out.order = &orderFor(out.lineItem->bindOrder);
    return out;
}

ManifestListModel::Row ManifestListModel::rowAt(int row) const
{
    Row out;
    const RowRef ref = rowRef(row);
    if (!ref.manifest) return out;
    out.manifest = *ref.manifest;
    // One test covers all three copies below, as rowRef() sets client and order whenever it sets
    // the line item.
    if (!ref.lineItem) return out;
    out.lineItem = *ref.lineItem;
    out.client = *ref.client;
    out.order = *ref.order;
    return out;
}

QString ManifestListModel::balanceSymbol() const
{
    return m_state ? m_state->store().team()->team().preference.CurrencySymbol.balance : QString();
}

QString ManifestListModel::teamName() const
{
    return m_state ? m_state->store().team()->team().teamName : QString();
}

void ManifestListModel::refreshRelatedRecords()
{
    // Clients need no clearing, as rowRef() looks them up afresh each time; only orders are cached
    // here.
    m_orders.clear();
    if (rowCount() > 0) Q_EMIT dataChanged(index(0, ItemColumn), index(rowCount() - 1, ItemColumn));
}

// Brings the row up to date in steps: the shipment list is reloaded, the row's line item is read
// again and put into the state, the cached orders are dropped, and finally the shipment itself is
// reloaded. Orders go before that last step, so rows drawn because of it fetch their orders anew.
void ManifestListModel::reloadAfterOrderPage(int row)
{
    if (!m_state || row < 0 || row >= rowCount()) return;
    // A copy and not a RowRef, since the line item's id is still needed after the reload, when
    // pointers into the state's lists may no longer hold.
    const Row shown = rowAt(row);
    // The state could be destroyed while the reloads run, so it is checked again before each later
    // use.
    QPointer<ShippingDetailState> state(m_state);
    ShippingOperations &operations = state->data().operations();
    operations.reloadShippingList(true);
    if (shown.lineItem) {
        const OrderLineItem item = operations.getLineItemById(shown.lineItem->id);
        if (state) state->setLineItem(item);
    }
    refreshRelatedRecords();
    if (state) state->reloadShipping();
}

// Turns typed text into a stored amount for both tables. Outer spaces and grouping commas are
// dropped, so " 1,234.5 " is read as 1234.5, and the result is rounded to two places whatever
// precision the team displays. Text that is no number, or NaN, gives a default Decimal and no
// error, so the edit still goes through.
Decimal ManifestListModel::parseAmount(const QString &text)
{
    QString plain = text.trimmed();
    plain.remove(QLatin1Char(','));
    const std::optional<Decimal> amount = Decimal::fromString(plain);
    return amount && !amount->isNaN() ? amount->rounded(2) : Decimal();
}

QVariant ManifestListModel::data(const QModelIndex &index, int role) const
{
    // Also covers a missing state, for which rowCount() is 0 and no index passes.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const Manifest &manifest = m_state->shipping().manifest.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (index.column()) {
        case ItemColumn:
            return manifest.bindLineItemId;
        case ShareColumn:
            // An editor starts from the stored amount, while the cell shows it formatted to the
            // team's precision; editing the formatted text could lose digits.
            return role == Qt::EditRole ? manifest.shippingCost.toString()
                                        : moneyAmountText(manifest.shippingCost, precision(*m_state));
        case FeesColumn:
            return role == Qt::EditRole ? manifest.fees.toString()
                                        : moneyAmountText(manifest.fees, precision(*m_state));
        case WaybillColumn:
            return manifest.trackingNumber;
        case NoteColumn:
            return manifest.note;
        default:
            return QVariant();
        }
    // Answers with the line item id in whichever column is asked, so a caller need not move to the
    // item column first.
    case IdRole:
        return manifest.bindLineItemId;
    default:
        return QVariant();
    }
}

QVariant ManifestListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
    switch (section) {
    case ItemColumn:
        return QStringLiteral("物品");
    case ShareColumn:
        return QStringLiteral("前序分摊") + balanceSymbol();
    case FeesColumn:
        return QStringLiteral("单品费用") + balanceSymbol();
    case WaybillColumn:
        return QStringLiteral("终程运单#");
    case NoteColumn:
        return QStringLiteral("备注#");
    default:
        return QVariant();
    }
}

Qt::ItemFlags ManifestListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (!index.isValid()) return flags;
    const bool shown = rowRef(index.row()).lineItem != nullptr;
    // The test is a range over the column enum, so a column placed between these two becomes
    // editable and needs its own case in setData(). Rows whose line item is not in the list stay
    // read-only.
    if (shown && index.column() >= ShareColumn && index.column() <= NoteColumn) flags |= Qt::ItemIsEditable;
    return flags;
}

bool ManifestListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !m_state) return false;
    // The whole record is copied and one field replaced, so the other fields go back to the state
    // unchanged.
    Manifest manifest = m_state->shipping().manifest.at(index.row());
    const QString text = value.toString();
    switch (index.column()) {
    case ShareColumn:
        manifest.shippingCost = parseAmount(text);
        break;
    case FeesColumn:
        manifest.fees = parseAmount(text);
        break;
    case WaybillColumn:
        manifest.trackingNumber = text;
        break;
    case NoteColumn:
        manifest.note = text;
        break;
    default:
        return false;
    }
    // No dataChanged is emitted here; that is done in onShippingChanged(), when the state reports
    // the change.
    m_state->setManifest(index.row(), manifest);
    return true;
}

// ---- TrackingListModel -----------------------------------------------------------------------------

TrackingListModel::TrackingListModel(ShippingDetailState *state, QObject *parent)
    : QAbstractTableModel(parent)
    , m_state(state)
{
    // The count is stored, so what views are told changes only between beginResetModel() and
    // endResetModel().
    m_rows = int(state->shipping().tracking.size());
    connect(state, &ShippingDetailState::shippingChanged, this, &TrackingListModel::onShippingChanged);
}

int TrackingListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TrackingListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

void TrackingListModel::onShippingChanged()
{
    const int rows = int(m_state->shipping().tracking.size());
    // Only the count is compared. One record swapped for another keeps the count, and the
    // dataChanged below then covers every cell anyway.
    if (rows != m_rows) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    if (rows > 0) Q_EMIT dataChanged(index(0, 0), index(rows - 1, ColumnCount - 1));
}

QStringList TrackingListModel::courierNames() const
{
    return m_state ? m_state->store().team()->team().preference.courierName : QStringList();
}

QVariant TrackingListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    // Other roles, such as fonts or alignment, get an empty value, which leaves them to the view's
    // defaults.
    if (role != Qt::DisplayRole && role != Qt::EditRole) return QVariant();
    const ShipmentTracking &tracking = m_state->shipping().tracking.at(index.row());
    switch (index.column()) {
    case CourierColumn:
        return tracking.logisiticProvider;
    case NumberColumn:
        return tracking.trackingNumber;
    case CostColumn:
        return role == Qt::EditRole ? tracking.cost.toString()
                                    : moneyAmountText(tracking.cost, precision(*m_state));
    case NoteColumn:
        return tracking.note;
    default:
        return QVariant();
    }
}

QVariant TrackingListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
    switch (section) {
    case CourierColumn:
        return QStringLiteral("物流商");
    case NumberColumn:
        return QStringLiteral("Track#");
    case CostColumn:
        return QStringLiteral("运费")
            + (m_state ? m_state->store().team()->team().preference.CurrencySymbol.balance : QString());
    case NoteColumn:
        return QStringLiteral("备注");
    default:
        return QVariant();
    }
}

Qt::ItemFlags TrackingListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Columns before DeleteColumn are edited in place. That one has neither a value in data() nor
    // a title, and setData() refuses it.
    if (index.isValid() && index.column() < DeleteColumn) flags |= Qt::ItemIsEditable;
    return flags;
}

bool TrackingListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !m_state) return false;
    ShipmentTracking tracking = m_state->shipping().tracking.at(index.row());
    const QString text = value.toString();
    switch (index.column()) {
    case CourierColumn:
        tracking.logisiticProvider = text;
        break;
    case NumberColumn:
        tracking.trackingNumber = text;
        break;
    case CostColumn:
        // The same parser as for manifest amounts, so both tables accept the same input and round
        // alike.
        tracking.cost = ManifestListModel::parseAmount(text);
        break;
    case NoteColumn:
        tracking.note = text;
        break;
    default:
        return false;
    }
    m_state->setTracking(index.row(), tracking);
    return true;
}

#include "moc_manifestlistmodel.cpp"
