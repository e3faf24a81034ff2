#pragma once

#include "platform/docdb/sqlitebind.h"
#include "platform/docdb/sqlitesql.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <string_view>
#include <vector>

// A commit's index entries: which go and which come for each written document, written in the
// entries' own order.
namespace docdb::sqlite {

/** An entry's statements, as commits and the build on the side write them; see bindEntry(). */
inline constexpr char InsertEntrySql[] = "INSERT OR IGNORE INTO field_entries (ix, rank, value, rank2, "
                                         "value2, doc) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
inline constexpr char DeleteEntrySql[]
    = "DELETE FROM field_entries WHERE ix = ?1 AND rank = ?2 AND value = ?3"
      " AND rank2 = ?4 AND value2 = ?5 AND doc = ?6";
/** Entries a commit inserts with one statement: each statement costs about as much as its rows. */
inline constexpr int EntriesPerInsert = 16;
/** InsertEntrySql for EntriesPerInsert entries, the n-th bound at parameters 6n+1 to 6n+6. */
QByteArray insertEntriesSql();

/**
 * Binds the entry of index \a ix for document \a doc to either statement. \a lifetime as for
 * bindParam(): SQLITE_STATIC when the entry outlives the step.
 */
void bindEntry(sqlite3_stmt *stmt, qint64 ix, const IndexEntry &entry, qint64 doc,
    sqlite3_destructor_type lifetime = SQLITE_TRANSIENT, int firstParam = 1);

/** An index of a collection with the numbers its entries carry (entry_indexes). */
struct NumberedIndex {
    IndexFields fields;
    qint64 ix = 0; // of indexName()
    qint64 elementIx = 0; // of elementIndexName()
};

class EntryChanges {
public:
    /**
     * Notes the entries of \a indexes that change when the document \a doc (rowid) goes from \a before
     * to \a after; either is null for a document made or deleted. \a source is the caller's number
     * for the write, given back if its entries fail.
     */
    void add(qsizetype source, const QList<NumberedIndex> &indexes, const QJsonObject *before,
        const QJsonObject *after, qint64 doc);
    bool isEmpty() const { return m_changes.empty(); }
    void clear() { m_changes.clear(); }

    /**
     * Runs \a remove (DeleteEntrySql) for every entry that goes, then \a insertMany
     * (insertEntriesSql()) and \a insert (InsertEntrySql) for the new ones, each in key order so
     * that the tree is walked forward. Empties the list, keeping its memory for the next commit. On
     * a failed step, the source of its (first) document, with that statement not yet reset.
     */
    std::optional<qsizetype> write(sqlite3_stmt *insert, sqlite3_stmt *insertMany, sqlite3_stmt *remove);

private:
    struct Change {
        bool adds;
        qint64 ix;
        IndexEntry entry;
        qint64 doc;
        qsizetype source;
    };
    // What the changes are sorted by: the leading bytes of text values decide most comparisons.
    struct SortKey {
        bool adds;
        int rank;
        qint64 ix;
        quint64 head;
        std::string_view text; // of a text value; null otherwise
        size_t change;
    };
    // One field's part of an entry in the document at hand (see indexEntry()), nullopt when missing.
    struct FieldPart {
        const FieldPath *field;
        std::optional<IndexEntry> part;
    };
    void note(bool adds, qsizetype source, qint64 ix, const IndexEntry &entry, qint64 doc);
    const std::optional<IndexEntry> &part(const QJsonObject &document, const FieldPath &field);
    std::optional<IndexEntry> entry(const QJsonObject &document, const IndexFields &fields);
    std::vector<Change> m_changes;
    std::vector<SortKey> m_order;
    std::vector<FieldPart> m_parts;
};

} // namespace docdb::sqlite
