#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace docdb {

class Database;
class DocumentReference;

namespace detail {
// A document's fields, parsed from its text on first use (most results are only passed along), and
// shared by the copies of the snapshot made after that.
struct ParsedDocument {
    std::atomic<int> references {1};
    QJsonObject data;
};
} // namespace detail

/** One document as read: its reference, whether it exists, and its data. */
class DocumentSnapshot {
public:
    DocumentSnapshot() = default;
    /** For a backend's stored text; an empty \a json means the document does not exist. */
    DocumentSnapshot(Database *database, QString path, QByteArray json);
    DocumentSnapshot(const DocumentSnapshot &other);
    DocumentSnapshot(DocumentSnapshot &&other) noexcept;
    DocumentSnapshot &operator=(const DocumentSnapshot &other);
    DocumentSnapshot &operator=(DocumentSnapshot &&other) noexcept;
    ~DocumentSnapshot();

    bool isValid() const { return m_valid; }
    QString id() const;
    QString path() const { return m_path; }
    DocumentReference reference() const;
    bool exists() const { return m_valid && !m_json.isEmpty(); }
    /** The document's fields; empty when it does not exist. */
    QJsonObject data() const;
    /** The value at a dotted field path; Undefined when the document or the field is missing. */
    QJsonValue get(const QString &fieldPath) const;
    /** The stored JSON text (empty when missing); equal data gives equal text. */
    QByteArray json() const { return m_json; }
    /** Read from the offline copy while the server was away, not from the server. */
    bool isFromCache() const { return m_fromCache; }

    /** Same path and same stored content. */
    bool operator==(const DocumentSnapshot &other) const;

private:
    friend class Database;
    const QJsonObject &parsed() const;
    void release();

    // The text is held here rather than behind a pointer of its own: a result of thousands is then
    // one allocation, not one per document.
    Database *m_database = nullptr;
    QString m_path;
    QByteArray m_json; // empty when the document does not exist
    mutable std::atomic<detail::ParsedDocument *> m_parsed {nullptr};
    bool m_valid = false;
    bool m_fromCache = false;
};

} // namespace docdb

// Moved in memory as a whole, so results grow and take insertions without copying each document.
Q_DECLARE_TYPEINFO(docdb::DocumentSnapshot, Q_RELOCATABLE_TYPE);

namespace docdb {

/**
 * One change between two results of a listener. Indexes are sequential: oldIndex assumes the
 * earlier changes of the list are applied already, so the list replays directly into row signals.
 */
struct DocumentChange {
    enum class Type { Added, Modified, Removed };
    static constexpr qsizetype npos = -1;

    Type type = Type::Added;
    DocumentSnapshot document;
    qsizetype oldIndex = npos; // npos for Added
    qsizetype newIndex = npos; // npos for Removed
};

namespace detail {
// A first result's changes, made when first asked for: most readers only want the documents.
struct AllAddedChanges {
    std::once_flag makeOnce;
    QList<DocumentChange> changes;
};
} // namespace detail

/** The result of a query: its documents in order, and what changed since the listener's last call. */
class QuerySnapshot {
public:
    QuerySnapshot() = default;
    QuerySnapshot(QList<DocumentSnapshot> documents, QList<DocumentChange> changes, bool fromCache = false,
        std::shared_ptr<void> prepared = nullptr)
        : m_documents(std::move(documents))
        , m_changes(std::move(changes))
        , m_fromCache(fromCache)
        , m_prepared(std::move(prepared))
    {
    }
    /** A first result: every document Added at its own index. */
    static QuerySnapshot allAdded(
        QList<DocumentSnapshot> documents, bool fromCache = false, std::shared_ptr<void> prepared = nullptr);

    const QList<DocumentSnapshot> &documents() const { return m_documents; }
    /** Every document as Added for get() and a listener's first call. */
    const QList<DocumentChange> &documentChanges() const;
    qsizetype size() const { return m_documents.size(); }
    bool isEmpty() const { return m_documents.isEmpty(); }
    /** Answered from the offline copy while the server was away. */
    bool isFromCache() const { return m_fromCache; }
    /** What the listener's FirstSnapshotWork made of these documents, if it ran for them. */
    const std::shared_ptr<void> &prepared() const { return m_prepared; }

private:
    QList<DocumentSnapshot> m_documents;
    QList<DocumentChange> m_changes;
    std::shared_ptr<detail::AllAddedChanges> m_allAdded; // set for allAdded(), shared by its copies
    bool m_fromCache = false;
    std::shared_ptr<void> m_prepared;
};

} // namespace docdb
