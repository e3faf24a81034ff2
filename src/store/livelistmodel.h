#pragma once

#include "model/coding.h"
#include "model/recordfields.h"
#include "platform/docdb/listener.h"
#include "platform/docdb/query.h"
#include "platform/docdb/snapshot.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QMutex>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QtConcurrent/QtConcurrentMap>
#include <new>
#include <optional>
#include <vector>

class QItemSelectionModel;

// A list of records fed by the document database: one query and its listener, each snapshot replayed
// as row inserts, changes, moves and removals (a reset only for the first snapshot), or pages of a
// query appended as a view scrolls. Columns are the record's stored fields; every field also has a
// role of its own (FirstFieldRole + column), and IdRole gives the document id.
//
// A document that does not decode is left out of the rows and reported through decodeFailed; the
// other documents of the snapshot are applied. The rows keep the query's order; sort or filter for
// display with a proxy model, or listen to another query.
class LiveListModel : public QAbstractTableModel {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

public:
    enum Roles {
        IdRole = Qt::UserRole, ///< the document id (a record's own id when set locally)
        FirstFieldRole, ///< the value of the first stored field; field i is FirstFieldRole + i
    };

    ~LiveListModel() override;

    // Follows \a query: the first snapshot replaces the rows, later ones are replayed. Replaces an
    // earlier query or paging.
    void listen(const docdb::Query &query);
    // Shows \a query in pages of \a pageSize documents: the first page at once, the next ones when a
    // view asks for more (fetchMore) or fetchNextPage() is called. Rows already shown are updated,
    // not repeated, when a page brings them again. Replaces an earlier query or paging. Pages after
    // the first hold \a nextPageSize documents when it is given.
    void setPagedQuery(const docdb::Query &query, int pageSize, int nextPageSize = 0);
    // Loads the next page; nothing while one is loading or when the last page was short.
    void fetchNextPage();
    // Detaches the listener or ends the paging; the rows stay.
    void stop();
    bool isListening() const;
    // The listener's registration while one is attached.
    const std::optional<docdb::ListenerRegistration> &registration() const { return m_listener; }
    bool isPaged() const { return m_pageSize > 0; }
    // True once the first snapshot or page has been applied (or rows were set directly).
    bool loaded() const { return m_loaded; }
    bool loading() const { return m_loading; }
    // The paged query has shown its last page.
    bool exhausted() const { return m_exhausted; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // Keeps the documents of the listener's latest snapshot, in the query's order (those that do not
    // decode included): their stored text, for what the records leave out, without reading again.
    void setKeepsDocuments(bool keep) { m_keepsDocuments = keep; }
    // None unless kept, and until the listener has delivered. The database's own list, shared: a
    // copy held here would have every change copy the whole list before making it.
    std::optional<QList<docdb::DocumentSnapshot>> documents() const;

    QString idAt(int row) const;
    // The row of a document id, -1 when none.
    int rowOf(const QString &id) const;
    const QStringList &ids() const { return m_ids; }

Q_SIGNALS:
    void loadingChanged();
    void loadedChanged();
    // After each applied snapshot, page or local change, with the rows in place.
    void rowsUpdated();
    // A document left out because it does not decode.
    void decodeFailed(const docdb::DocumentSnapshot &document, const DecodeFailure &failure);
    // The listener or a page read failed; a listener calls no more after an error.
    void queryFailed(const Error &error);

protected:
    explicit LiveListModel(const QStringList &fieldNames, QObject *parent);

    // The typed part: every row change goes through these, with the row signals around them.
    // \a prepared: what firstSnapshotWork() made of \a documents on the thread that read them, or null.
    virtual void applyFirstSnapshot(
        const QList<docdb::DocumentSnapshot> &documents, const std::shared_ptr<void> &prepared)
        = 0;
    // The first snapshot's decoding, for the thread that reads it.
    virtual docdb::FirstSnapshotWork firstSnapshotWork() const { return nullptr; }
    virtual void applyChanges(const QList<docdb::DocumentChange> &changes) = 0;
    virtual void appendPage(const QList<docdb::DocumentSnapshot> &documents) = 0;

    void setLoaded(bool loaded);
    void setLoading(bool loading);
    void invalidateIdIndex()
    {
        m_idIndexValid = false;
        m_idsScanned = 0;
    }

    // Snapshot positions of documents that did not decode, ascending. Rows are the snapshot's
    // documents without them, so a snapshot index maps to a row by subtracting those before it.
    QList<qsizetype> m_badSlots;
    QStringList m_ids;

    qsizetype rowForSlot(qsizetype slot) const;
    bool isBadSlot(qsizetype slot) const;
    // Slot bookkeeping for a document leaving or entering the snapshot at \a slot.
    void slotRemoved(qsizetype slot);
    void slotInserted(qsizetype slot, bool bad);

private:
    void onSnapshot(const docdb::QuerySnapshot &snapshot, const Error &error);
    void loadPage();
    void detach();

    QStringList m_fieldNames;
    std::optional<docdb::ListenerRegistration> m_listener;
    bool m_keepsDocuments = false;
    bool m_firstSnapshotPending = false;
    docdb::Query m_pagedQuery;
    int m_pageSize = 0;
    int m_nextPageSize = 0;
    docdb::DocumentSnapshot m_lastDocument;
    bool m_exhausted = false;
    // Bumped by every new query, so a page asked for by an earlier query is dropped.
    quint64 m_generation = 0;
    bool m_loaded = false;
    bool m_loading = false;
    mutable QHash<QString, int> m_idIndex;
    mutable bool m_idIndexValid = false;
    // Ids compared by lookups since the last change, while there is no index.
    mutable qsizetype m_idsScanned = 0;
};

template<class T>
concept IdentifiedRecord = Record<T> && requires(const T &t)
{
    {
        t.id
        } -> std::convertible_to<QString>;
};

// The live list of one record type.
template<IdentifiedRecord T> class RecordListModel : public LiveListModel {
public:
    explicit RecordListModel(QObject *parent = nullptr)
        : LiveListModel(recordFieldNames<T>(), parent)
    {
    }

    // After the first snapshot, documents that enter the query go to the front, in the order of
    // their changes, and the others keep their rows (a pool that shows what is new first), instead
    // of following the query's order.
    void setNewRowsFirst(bool first) { m_newRowsFirst = first; }
    bool newRowsFirst() const { return m_newRowsFirst; }

    const QList<T> &records() const { return m_records; }
    const T &recordAt(int row) const { return m_records.at(row); }
    // None when no row has that id.
    const T *recordById(const QString &id) const
    {
        const int row = rowOf(id);
        return row < 0 ? nullptr : &m_records.at(row);
    }

    // Replaces every row at once (a cached list, the demo data, a log-out); ids are the records' own.
    void setRecords(const QList<T> &records)
    {
        QStringList ids;
        ids.reserve(records.size());
        for (const T &record : records)
            ids.append(record.id);
        beginResetModel();
        m_records = records;
        m_ids = std::move(ids);
        m_badSlots.clear();
        invalidateIdIndex();
        endResetModel();
        setLoaded(true);
        Q_EMIT rowsUpdated();
    }

    // A local write shown before (or without) a snapshot: replaces the row with the record's id, or
    // appends one.
    void upsert(const T &record)
    {
        const int row = rowOf(record.id);
        if (row >= 0) {
            if (m_records.at(row) == record) return;
            m_records[row] = record;
            Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
        } else {
            const int at = int(m_records.size());
            beginInsertRows(QModelIndex(), at, at);
            m_records.append(record);
            m_ids.append(record.id);
            invalidateIdIndex();
            endInsertRows();
        }
        Q_EMIT rowsUpdated();
    }

    bool removeById(const QString &id)
    {
        const int row = rowOf(id);
        if (row < 0) return false;
        beginRemoveRows(QModelIndex(), row, row);
        m_records.removeAt(row);
        m_ids.removeAt(row);
        invalidateIdIndex();
        endRemoveRows();
        Q_EMIT rowsUpdated();
        return true;
    }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return QVariant();
        const T &record = m_records.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return recordFieldText(record, index.column());
        case IdRole:
            return m_ids.at(index.row());
        default:
            if (role >= FirstFieldRole) return recordFieldValue(record, role - FirstFieldRole);
            return QVariant();
        }
    }

private:
    std::optional<T> decode(const docdb::DocumentSnapshot &document)
    {
        DecodeFailure why;
        // Straight from the stored text: each document is parsed once on its way into a row.
        Result<T> record = decodeRecord<T>(document.json(), &why);
        if (record) return std::move(record).value();
        m_failures.append({document, why});
        return std::nullopt;
    }

    void reportFailures()
    {
        const auto failures = std::exchange(m_failures, {});
        for (const auto &[document, why] : failures)
            Q_EMIT decodeFailed(document, why);
    }

    // A first snapshot decoded: the rows, their ids, the snapshot positions left out and why.
    struct Decoded {
        QList<T> records;
        QStringList ids;
        QList<qsizetype> bad;
        QList<std::pair<docdb::DocumentSnapshot, DecodeFailure>> failures;
    };

    // The document's id: the record's own text when it is the path's last segment (most are), so
    // that the row does not hold it twice.
    static QString idOf(const docdb::DocumentSnapshot &document, const T &record)
    {
        const QString path = document.path();
        const qsizetype at = path.size() - record.id.size();
        if (!record.id.isEmpty() && at > 0 && path.at(at - 1) == u'/'
            && QStringView(path).sliced(at) == record.id)
            return record.id;
        return document.id();
    }

    // Rows decoded while the rest of a first result was read, each with its text's address, by which
    // the whole result finds it again. Rows that did not decode are left out (decoded again, to say
    // why, with the whole).
    struct EarlyRows {
        QList<T> records;
        QStringList ids;
        QList<const char *> texts;
    };

    static std::shared_ptr<EarlyRows> decodeEarly(const QList<docdb::DocumentSnapshot> &rows)
    {
        auto out = std::make_shared<EarlyRows>();
        out->records.reserve(rows.size());
        out->ids.reserve(rows.size());
        out->texts.reserve(rows.size());
        RecentTexts recent;
        for (const docdb::DocumentSnapshot &document : rows) {
            const QByteArray text = document.json();
            Result<T> record = decodeRecord<T>(text, nullptr, &recent);
            if (!record) continue;
            out->ids.append(idOf(document, *record));
            out->records.append(std::move(record).value());
            out->texts.append(text.constData());
        }
        return out;
    }

    // A list of \a count records made a part at a time, on every core when \a parallel:
    // makePart(from, to, at) constructs records [from, to) in place at at[from] .. at[to - 1]. Each
    // thread writes its own part of the new list, so taking its memory, page by page, is shared out
    // too: for thousands of rows that costs as much as decoding them.
    template<class MakePart>
    static QList<T> listMadeInParts(qsizetype count, bool parallel, MakePart makePart)
    {
        if (count == 0) return {};
        QArrayDataPointer<T> list(QTypedArrayData<T>::allocate(count));
        T *const at = list.data();
        QList<std::pair<qsizetype, qsizetype>> parts;
        for (qsizetype from = 0; from < count; from += kDecodeRun)
            parts.append({from, std::min(count, from + kDecodeRun)});
        const auto make = [&makePart, at](std::pair<qsizetype, qsizetype> part) {
            makePart(part.first, part.second, at);
        };
        if (parallel)
            QtConcurrent::blockingMap(parts, make);
        else {
            for (const auto &part : std::as_const(parts))
                make(part);
        }
        list.size = count;
        return QList<T>(std::move(list));
    }

    // Touches nothing but \a documents and \a early (what decodeEarly() made of runs of them), so the
    // thread that read them can run it.
    static std::shared_ptr<Decoded> decodeAll(
        const QList<docdb::DocumentSnapshot> &documents, const QList<std::shared_ptr<void>> &early = {})
    {
        static const T blank {}; // made once: a fresh record reads the clock
        const qsizetype count = documents.size();
        auto out = std::make_shared<Decoded>();
        // Rows decoded early are taken by their texts' addresses; the others are decoded now.
        QHash<const char *, std::pair<T *, QString *>> byText;
        for (const std::shared_ptr<void> &run : early) {
            auto *rows = static_cast<EarlyRows *>(run.get());
            byText.reserve(byText.size() + rows->texts.size());
            T *const record = rows->records.data();
            QString *const id = rows->ids.data();
            for (qsizetype i = 0; i < rows->texts.size(); ++i)
                byText.insert(rows->texts.at(i), {record + i, id + i});
        }
        QStringList ids(count);
        QString *const idAt = ids.data();
        QMutex failedLock;
        QList<std::pair<qsizetype, DecodeFailure>> failed;
        // Each run of rows shares its recurring texts (one allocation for the team, the month or the
        // order of a hundred rows).
        const auto makePart = [&](qsizetype from, qsizetype to, T *at) {
            RecentTexts recent;
            for (qsizetype slot = from; slot < to; ++slot) {
                const docdb::DocumentSnapshot &document = documents.at(slot);
                const auto found = byText.constFind(document.json().constData());
                if (found != byText.constEnd()) {
                    new (at + slot) T(std::move(*found->first));
                    idAt[slot] = std::move(*found->second);
                    continue;
                }
                DecodeFailure why;
                Result<T> record = decodeRecord<T>(document.json(), &why, &recent);
                if (record) {
                    new (at + slot) T(std::move(record).value());
                    idAt[slot] = idOf(document, at[slot]);
                    continue;
                }
                new (at + slot) T(blank);
                QMutexLocker lock(&failedLock);
                failed.append({slot, why});
            }
        };
        QList<T> records = listMadeInParts(count, count >= kParallelDecodeFrom, makePart);
        std::sort(
            failed.begin(), failed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[slot, why] : std::as_const(failed)) {
            out->bad.append(slot);
            out->failures.append({documents.at(slot), why});
        }
        for (auto slot = out->bad.crbegin(); slot != out->bad.crend(); ++slot) {
            records.removeAt(*slot);
            ids.removeAt(*slot);
        }
        out->records = std::move(records);
        out->ids = std::move(ids);
        return out;
    }

    docdb::FirstSnapshotWork firstSnapshotWork() const override
    {
        return docdb::FirstSnapshotWork(
            [](const QList<docdb::DocumentSnapshot> &rows) -> std::shared_ptr<void> {
                return decodeEarly(rows);
            },
            [](const QList<docdb::DocumentSnapshot> &documents, const QList<std::shared_ptr<void>> &early)
                -> std::shared_ptr<void> { return decodeAll(documents, early); });
    }

    void applyFirstSnapshot(
        const QList<docdb::DocumentSnapshot> &documents, const std::shared_ptr<void> &prepared) override
    {
        // Made for this list alone: its rows are taken, not copied.
        std::shared_ptr<Decoded> decoded = std::static_pointer_cast<Decoded>(prepared);
        if (!decoded) decoded = decodeAll(documents);
        Decoded &rows = *decoded;
        beginResetModel();
        m_records = std::move(rows.records);
        m_ids = std::move(rows.ids);
        m_badSlots = std::move(rows.bad);
        invalidateIdIndex();
        endResetModel();
        m_failures.append(std::move(rows.failures));
        reportFailures();
    }

    void applyChanges(const QList<docdb::DocumentChange> &changes) override
    {
        if (m_newRowsFirst) {
            applyChangesNewFirst(changes);
            return;
        }
        using Type = docdb::DocumentChange::Type;
        for (const docdb::DocumentChange &change : changes) {
            switch (change.type) {
            case Type::Added:
                insertAt(change.newIndex, change.document);
                break;
            case Type::Removed:
                removeAt(change.oldIndex);
                break;
            case Type::Modified:
                modify(change.oldIndex, change.newIndex, change.document);
                break;
            }
        }
        reportFailures();
    }

    // Rows by id, not by snapshot position: changed rows stay where they are, removed ones go, and
    // the added ones come first, in the order of their changes.
    void applyChangesNewFirst(const QList<docdb::DocumentChange> &changes)
    {
        using Type = docdb::DocumentChange::Type;
        int front = 0;
        for (const docdb::DocumentChange &change : changes) {
            const QString id = change.document.id();
            const int row = rowOf(id);
            if (change.type == Type::Removed) {
                if (row >= 0) dropRow(row);
                continue;
            }
            std::optional<T> record = decode(change.document);
            if (!record) {
                // It can no longer be shown.
                if (row >= 0) dropRow(row);
                continue;
            }
            if (change.type == Type::Modified && row >= 0) {
                m_records[row] = std::move(*record);
                Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
                continue;
            }
            // Added, or a document shown again once it decodes: with the new ones in front.
            if (row >= 0) dropRow(row);
            const int at = std::min(front++, int(m_records.size()));
            beginInsertRows(QModelIndex(), at, at);
            m_records.insert(at, std::move(*record));
            m_ids.insert(at, id);
            invalidateIdIndex();
            endInsertRows();
        }
        m_badSlots.clear();
        reportFailures();
    }

    void dropRow(int row)
    {
        beginRemoveRows(QModelIndex(), row, row);
        m_records.removeAt(row);
        m_ids.removeAt(row);
        invalidateIdIndex();
        endRemoveRows();
    }

    void insertAt(qsizetype slot, const docdb::DocumentSnapshot &document)
    {
        std::optional<T> record = decode(document);
        slotInserted(slot, !record);
        if (!record) return;
        const int row = int(rowForSlot(slot));
        beginInsertRows(QModelIndex(), row, row);
        m_records.insert(row, std::move(*record));
        m_ids.insert(row, document.id());
        invalidateIdIndex();
        endInsertRows();
    }

    void removeAt(qsizetype slot)
    {
        const bool bad = isBadSlot(slot);
        const int row = bad ? -1 : int(rowForSlot(slot));
        slotRemoved(slot);
        if (bad) return;
        beginRemoveRows(QModelIndex(), row, row);
        m_records.removeAt(row);
        m_ids.removeAt(row);
        invalidateIdIndex();
        endRemoveRows();
    }

    void modify(qsizetype from, qsizetype to, const docdb::DocumentSnapshot &document)
    {
        std::optional<T> record = decode(document);
        const bool wasBad = isBadSlot(from);
        const int oldRow = wasBad ? -1 : int(rowForSlot(from));
        slotRemoved(from);
        slotInserted(to, !record);
        if (!record) {
            // It stays in the snapshot but can no longer be shown.
            if (oldRow < 0) return;
            beginRemoveRows(QModelIndex(), oldRow, oldRow);
            m_records.removeAt(oldRow);
            m_ids.removeAt(oldRow);
            invalidateIdIndex();
            endRemoveRows();
            return;
        }
        const int newRow = int(rowForSlot(to));
        if (oldRow < 0) {
            beginInsertRows(QModelIndex(), newRow, newRow);
            m_records.insert(newRow, std::move(*record));
            m_ids.insert(newRow, document.id());
            invalidateIdIndex();
            endInsertRows();
            return;
        }
        if (oldRow != newRow) {
            beginMoveRows(
                QModelIndex(), oldRow, oldRow, QModelIndex(), newRow > oldRow ? newRow + 1 : newRow);
            m_records.move(oldRow, newRow);
            m_ids.move(oldRow, newRow);
            invalidateIdIndex();
            endMoveRows();
        }
        m_records[newRow] = std::move(*record);
        Q_EMIT dataChanged(index(newRow, 0), index(newRow, columnCount() - 1));
    }

    void appendPage(const QList<docdb::DocumentSnapshot> &documents) override
    {
        QList<T> fresh;
        QStringList freshIds;
        for (const docdb::DocumentSnapshot &document : documents) {
            std::optional<T> record = decode(document);
            if (!record) continue;
            const int row = rowOf(document.id());
            if (row >= 0) {
                // Already shown (a record that moved between pages): updated where it is.
                if (!(m_records.at(row) == *record)) {
                    m_records[row] = std::move(*record);
                    Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
                }
                continue;
            }
            if (freshIds.contains(document.id())) continue;
            fresh.append(std::move(*record));
            freshIds.append(document.id());
        }
        if (!fresh.isEmpty()) {
            const int first = int(m_records.size());
            beginInsertRows(QModelIndex(), first, first + int(fresh.size()) - 1);
            m_records.append(std::move(fresh));
            m_ids.append(freshIds);
            invalidateIdIndex();
            endInsertRows();
        }
        reportFailures();
    }

    static constexpr qsizetype kParallelDecodeFrom = 512;
    static constexpr qsizetype kDecodeRun = 128;

    QList<T> m_records;
    QList<std::pair<docdb::DocumentSnapshot, DecodeFailure>> m_failures;
    bool m_newRowsFirst = false;
};

// Keeps a view's current row and selection by document id across resets of its model (a new query,
// a restored list), where Qt's persistent indexes are lost. Row moves and inserts need no help.
class SelectionKeeper : public QObject {
    Q_OBJECT
public:
    // \a selection belongs to a view over \a model or over a proxy of it; ids are read with IdRole.
    explicit SelectionKeeper(QItemSelectionModel *selection);

private:
    void remember();
    void restore();

    QPointer<QItemSelectionModel> m_selection;
    QStringList m_selectedIds;
    QString m_currentId;
};
