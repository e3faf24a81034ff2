/*
 * Feeds a table model from a database query, either through a listener whose snapshots are
 * replayed or through pages read on demand. Both paths start by detaching the previous source,
 * then pass documents to the virtual functions that the typed subclass implements, and finish by
 * updating the loading and loaded flags and emitting rowsUpdated. A generation counter, raised
 * whenever a source is dropped, cancels page requests still waiting in the event queue. The base
 * class also finds rows by id and maps snapshot positions to rows when some documents did not
 * decode. SelectionKeeper sits beside the model and carries a view's selection across its resets.
 */
#include "store/livelistmodel.h"

#include <QDebug>
#include <QItemSelectionModel>
#include <QPointer>
#include <algorithm>

LiveListModel::LiveListModel(const QStringList &fieldNames, QObject *parent)
    : QAbstractTableModel(parent)
    , m_fieldNames(fieldNames)
{
}

LiveListModel::~LiveListModel()
{
    detach();
}

std::optional<QList<docdb::DocumentSnapshot>> LiveListModel::documents() const
{
    if (!m_keepsDocuments || !m_listener) return std::nullopt;
    return m_listener->documents();
}

// Clears both kinds of source, so listen() and setPagedQuery() start from the same state. The rows
// and the loaded flag are left alone: old rows stay visible until the new source replaces them.
void LiveListModel::detach()
{
    if (m_listener) m_listener->remove();
    m_listener.reset();
    m_pagedQuery = docdb::Query();
    m_pageSize = 0;
    m_lastDocument = docdb::DocumentSnapshot();
    m_exhausted = false;
    ++m_generation;
    setLoading(false);
}

void LiveListModel::listen(const docdb::Query &query)
{
    detach();
    // Set before the listener is registered, so whichever snapshot arrives first is taken as the
    // full list and not as changes to the previous query's rows.
    m_firstSnapshotPending = true;
    setLoading(true);
    QPointer<LiveListModel> self(this);
    m_listener = query.addSnapshotListener(
        this,
        [self](const docdb::QuerySnapshot &snapshot, const Error &error) {
            if (self) self->onSnapshot(snapshot, error);
        },
        firstSnapshotWork());
}

void LiveListModel::onSnapshot(const docdb::QuerySnapshot &snapshot, const Error &error)
{
    // An error leaves the rows as they were, and the first-snapshot flag is not consumed.
    if (error.code != ErrorCode::Ok) {
        setLoading(false);
        Q_EMIT queryFailed(error);
        return;
    }
    if (std::exchange(m_firstSnapshotPending, false))
        applyFirstSnapshot(snapshot.documents(), snapshot.prepared());
    else
        applyChanges(snapshot.documentChanges());
    setLoading(false);
    setLoaded(true);
    Q_EMIT rowsUpdated();
}

void LiveListModel::setPagedQuery(const docdb::Query &query, int pageSize, int nextPageSize)
{
    detach();
    m_pagedQuery = query;
    // At least 1, because a page size above 0 is what marks the model as paged.
    m_pageSize = std::max(1, pageSize);
    m_nextPageSize = nextPageSize > 0 ? nextPageSize : m_pageSize;
    // Empties the rows with a reset before the first page is read, since loadPage() only appends
    // or updates.
    applyFirstSnapshot({}, nullptr);
    loadPage();
}

void LiveListModel::fetchNextPage()
{
    if (m_pageSize <= 0 || m_loading || m_exhausted) return;
    const quint64 generation = m_generation;
    // Raised before the call is queued, so further requests in the same turn return early and
    // canFetchMore() answers false.
    setLoading(true);
    // The view asks from inside its own layout; the page comes on the next turn, one at a time.
    QPointer<LiveListModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, generation] {
            // A newer query or stop() has already reset the loading flag, so a stale request
            // leaves without touching it.
            if (!self || self->m_generation != generation) return;
            self->loadPage();
        },
        Qt::QueuedConnection);
}

void LiveListModel::loadPage()
{
    setLoading(true);
    docdb::Query page = m_pagedQuery;
    // After the last document itself (its ordered values and its path), so records that tie on
    // the ordering field at a page edge are neither skipped nor repeated.
    const int size = m_lastDocument.isValid() ? m_nextPageSize : m_pageSize;
    if (m_lastDocument.isValid()) page = page.startAfter(m_lastDocument);
    const Result<docdb::QuerySnapshot> result = page.limit(size).get();
    // The cursor and the exhausted flag stay unchanged on failure, so the next request reads the
    // same page again.
    if (!result) {
        setLoading(false);
        qWarning().noquote() << "Error fetching document: " + result.error().message;
        Q_EMIT queryFailed(result.error());
        return;
    }
    const QList<docdb::DocumentSnapshot> &documents = result->documents();
    // The cursor follows every document read, also one that did not decode: it is never read again.
    if (!documents.isEmpty()) m_lastDocument = documents.constLast();
    // Only a short page proves the end. With 100 documents in pages of 50, the second page is
    // full, and a third, empty read sets the flag.
    m_exhausted = documents.size() < size;
    appendPage(documents);
    setLoading(false);
    setLoaded(true);
    Q_EMIT rowsUpdated();
}

void LiveListModel::stop()
{
    if (m_listener) m_listener->remove();
    m_listener.reset();
    // Ends the paging: canFetchMore() and fetchNextPage() both refuse a page size of 0.
    m_pageSize = 0;
    ++m_generation;
    setLoading(false);
}

bool LiveListModel::isListening() const
{
    return m_listener && m_listener->isActive();
}

void LiveListModel::setLoaded(bool loaded)
{
    if (m_loaded == loaded) return;
    m_loaded = loaded;
    Q_EMIT loadedChanged();
}

void LiveListModel::setLoading(bool loading)
{
    if (m_loading == loading) return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

int LiveListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

int LiveListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fieldNames.size());
}

QVariant LiveListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
    if (section < 0 || section >= m_fieldNames.size()) return QVariant();
    return m_fieldNames.at(section);
}

QHash<int, QByteArray> LiveListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractTableModel::roleNames();
    names.insert(IdRole, QByteArrayLiteral("documentId"));
    for (int i = 0; i < m_fieldNames.size(); ++i)
        names.insert(FirstFieldRole + i, m_fieldNames.at(i).toUtf8());
    return names;
}

bool LiveListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_pageSize > 0 && !m_exhausted && !m_loading;
}

void LiveListModel::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid()) fetchNextPage();
}

QString LiveListModel::idAt(int row) const
{
    return row >= 0 && row < m_ids.size() ? m_ids.at(row) : QString();
}

int LiveListModel::rowOf(const QString &id) const
{
    // After a change the first lookups read the ids in place: one record looked up in a list of
    // thousands (an order's client in the client book) costs far less than indexing the list. The
    // index is made once the lookups have compared as many ids as two readings of the list.
    if (!m_idIndexValid && m_idsScanned < 2 * m_ids.size()) {
        const qsizetype row = m_ids.indexOf(id);
        m_idsScanned += row < 0 ? m_ids.size() : row + 1;
        return int(row);
    }
    if (!m_idIndexValid) {
        m_idIndex.clear();
        m_idIndex.reserve(m_ids.size());
        // The first row wins when ids repeat.
        for (int row = int(m_ids.size()) - 1; row >= 0; --row)
            m_idIndex.insert(m_ids.at(row), row);
        m_idIndexValid = true;
    }
    return m_idIndex.value(id, -1);
}

// Subtracts the bad slots before this one: with bad slots 2 and 5, slot 6 is row 4. For a slot
// that is itself bad the result is not its row, so callers check isBadSlot() first.
qsizetype LiveListModel::rowForSlot(qsizetype slot) const
{
    const auto before = std::lower_bound(m_badSlots.cbegin(), m_badSlots.cend(), slot);
    return slot - (before - m_badSlots.cbegin());
}

bool LiveListModel::isBadSlot(qsizetype slot) const
{
    return std::binary_search(m_badSlots.cbegin(), m_badSlots.cend(), slot);
}

// Later positions move down by one: removing slot 5 from 2, 5, 7 leaves 2, 6.
void LiveListModel::slotRemoved(qsizetype slot)
{
    const auto it = std::lower_bound(m_badSlots.begin(), m_badSlots.end(), slot);
    auto next = it;
    if (next != m_badSlots.end() && *next == slot) next = m_badSlots.erase(next);
    for (; next != m_badSlots.end(); ++next)
        --*next;
}

void LiveListModel::slotInserted(qsizetype slot, bool bad)
{
    auto it = std::lower_bound(m_badSlots.begin(), m_badSlots.end(), slot);
    // Shifting comes before the insertion so the new slot is not moved itself: a bad document
    // entering at 2 turns 2, 5 into 2, 3, 6.
    for (auto shift = it; shift != m_badSlots.end(); ++shift)
        ++*shift;
    if (bad) m_badSlots.insert(it, slot);
}

// ---- SelectionKeeper --------------------------------------------------------------------------------

SelectionKeeper::SelectionKeeper(QItemSelectionModel *selection)
    : QObject(selection)
    , m_selection(selection)
{
    QAbstractItemModel *model = selection->model();
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &SelectionKeeper::remember);
    connect(model, &QAbstractItemModel::modelReset, this, &SelectionKeeper::restore);
}

// Runs before the reset, while the indexes can still be read. Without a current row the id stays
// empty.
void SelectionKeeper::remember()
{
    m_selectedIds.clear();
    m_currentId.clear();
    if (!m_selection) return;
    for (const QModelIndex &row : m_selection->selectedRows())
        m_selectedIds.append(row.data(LiveListModel::IdRole).toString());
    m_currentId = m_selection->currentIndex().data(LiveListModel::IdRole).toString();
}

void SelectionKeeper::restore()
{
    if (!m_selection || (m_selectedIds.isEmpty() && m_currentId.isEmpty())) return;
    const QAbstractItemModel *model = m_selection->model();
    QItemSelection selected;
    QModelIndex current;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const QString id = index.data(LiveListModel::IdRole).toString();
        if (m_selectedIds.contains(id)) selected.select(index, model->index(row, model->columnCount() - 1));
        if (!m_currentId.isEmpty() && id == m_currentId) current = index;
    }
    // NoUpdate moves the current row without changing the selection, which the next call then
    // replaces as a whole. Ids that are gone from the model simply drop out.
    if (current.isValid()) m_selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    m_selection->select(selected, QItemSelectionModel::ClearAndSelect);
}

#include "moc_livelistmodel.cpp"
