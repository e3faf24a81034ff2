/*
 * Presents the state of the gallery as two flat lists for a view: the tiles of its line items, and
 * the picture grid of the selected one. The tiles are read live from the state, apart from the
 * client of each row, which is cached here; the grid works on a copied snapshot. Signals of the
 * state drive the updates. Where the number of rows may change, the grid resets itself; where it
 * can't, only the affected roles are announced with dataChanged.
 */
#include "shipping/data/qualitycontrolmodels.h"

#include "clients/data/clientmodel.h"
#include "shipping/data/qualitycontrolrules.h"
#include "shipping/data/qualitycontrolstate.h"
#include "shipping/data/shippingdata.h"
#include "store/firestoremanager.h"

// ---- QualityControlLineItemModel ---------------------------------------------------------------------

QualityControlLineItemModel::QualityControlLineItemModel(QualityControlState *state, QObject *parent)
    : QAbstractListModel(parent)
    , m_state(state)
    , m_clients(state->lineItems().size())
{
    // Filled before the first view can read a label. m_clients was sized above with one empty
    // client per line item, so a row number fits both lists.
    lookUpClients();
    connect(
        state, &QualityControlState::selectedLineitemChanged, this, [this] { refreshAll({SelectedRole}); });
    connect(state, &QualityControlState::documentsChanged, this, [this] { refreshAll({CountRole}); });
    // The lookup has to come before the refresh: dataChanged makes views read ClientLabelRole
    // again, and that answers from the cache.
    connect(&state->data().clients(), &ClientModel::clientListChanged, this, [this] {
        lookUpClients();
        refreshAll({ClientLabelRole});
    });
}

void QualityControlLineItemModel::lookUpClients()
{
    if (!m_state) return;
    const QList<Client> &clients = m_state->data().clients().clientList();
    for (qsizetype row = 0; row < m_clients.size(); ++row)
        m_clients[row]
            = clientOfLineItem(clients, m_state->lineItems().at(row).bindContact, m_clients.at(row));
}

// The check for rows is needed because an empty list has no first or last index to name in
// dataChanged.
void QualityControlLineItemModel::refreshAll(const QList<int> &roles)
{
    if (rowCount() > 0) Q_EMIT dataChanged(index(0), index(rowCount() - 1), roles);
}

int QualityControlLineItemModel::rowCount(const QModelIndex &parent) const
{
    // Zero once the state is gone, which is also what protects data(): checkIndex tests the row
    // against this count, so no row gets as far as using m_state.
    return parent.isValid() || !m_state ? 0 : int(m_state->lineItems().size());
}

QVariant QualityControlLineItemModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const OrderLineItem &item = m_state->lineItems().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case BrandRole:
        return item.brand;
    case IdRole:
        return item.id;
    case SelectedRole:
        return item.id == m_state->selectedLineitem();
    case CountRole:
        // Counted anew on every read from the documents last loaded, so there is no cached number
        // to keep in step.
        return m_state->pictureCount(item.id);
    case ImageRole:
        return item.image;
    case DetailRole: {
        // A description "Coat" with size "M/38" reads "Coat M"; without a size there is no
        // trailing space.
        const QString size = firstSizeNotation(item.size);
        return size.isEmpty() ? item.description : item.description + QLatin1Char(' ') + size;
    }
    case ClientLabelRole:
        return clientLabel(m_clients.at(index.row()));
    default:
        return {};
    }
}

QHash<int, QByteArray> QualityControlLineItemModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(SelectedRole, "selected");
    names.insert(CountRole, "num");
    names.insert(ImageRole, "image");
    names.insert(BrandRole, "brand");
    names.insert(DetailRole, "detail");
    names.insert(ClientLabelRole, "client");
    return names;
}

// ---- QualityControlPictureModel ----------------------------------------------------------------------

QualityControlPictureModel::QualityControlPictureModel(QualityControlState *state, QObject *parent)
    : QAbstractListModel(parent)
    , m_state(state)
{
    rebuild();
    connect(state, &QualityControlState::selectedLineitemChanged, this, &QualityControlPictureModel::rebuild);
    connect(state, &QualityControlState::documentsChanged, this, &QualityControlPictureModel::rebuild);
    // Marking and the delete mode leave the rows as they are, so two roles are refreshed instead
    // of resetting the grid.
    connect(state, &QualityControlState::deletionChanged, this, [this] {
        if (rowCount() > 0) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {MarkedRole, DeleteModeRole});
    });
}

void QualityControlPictureModel::rebuild()
{
    // Both members decide rowCount, so they change together inside the reset. The add tile is
    // stored rather than asked of the state, which has already changed when its signal arrives; a
    // live answer would alter the row count before views were told.
    beginResetModel();
    m_addTile = m_state && !m_state->selectedLineitem().isEmpty();
    m_pictures = m_state ? m_state->shownPictures() : QList<Document>();
    endResetModel();
}

bool QualityControlPictureModel::hasAddTile() const
{
    return m_addTile;
}

const Document *QualityControlPictureModel::pictureAt(int row) const
{
    // With the add tile, row 0 becomes -1 and gives null, and rows 1 to 3 become pictures 0 to 2.
    // The returned pointer is into m_pictures and lasts only until the next rebuild.
    const int at = row - (hasAddTile() ? 1 : 0);
    if (at < 0 || at >= m_pictures.size()) return nullptr;
    return &m_pictures.at(at);
}

int QualityControlPictureModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_pictures.size()) + (hasAddTile() ? 1 : 0);
}

QVariant QualityControlPictureModel::data(const QModelIndex &index, int role) const
{
    // The copied pictures can outlive the state, so rows may still be read after it is gone; the
    // roles that need m_state test it themselves.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Document *picture = pictureAt(index.row());
    // The row is known to be in range here, so a null picture can only mean the add tile.
    if (role == IsAddTileRole) return picture == nullptr;
    // Answered before the null check below so that the add tile learns of the delete mode too.
    if (role == DeleteModeRole) return m_state && m_state->deleteMode();
    if (!picture) return {};
    switch (role) {
    case IdRole:
        return picture->id;
    case Qt::DisplayRole:
    case UrlRole:
        return picture->url;
    case DaysLeftRole:
        return retentionDaysLeft(picture->timeStamp, m_state ? m_state->store().now() : 0);
    case MarkedRole:
        return m_state && m_state->isMarked(picture->id);
    default:
        return {};
    }
}

QHash<int, QByteArray> QualityControlPictureModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IsAddTileRole, "isAddTile");
    names.insert(IdRole, "id");
    names.insert(UrlRole, "url");
    names.insert(DaysLeftRole, "daysLeft");
    names.insert(MarkedRole, "marked");
    names.insert(DeleteModeRole, "deleteMode");
    return names;
}

#include "moc_qualitycontrolmodels.cpp"
