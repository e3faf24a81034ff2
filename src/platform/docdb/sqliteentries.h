#pragma once

#include "platform/docdb/sqlitebind.h"
#include "platform/docdb/sqlitesql.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

// A commit's index entries: which go and which come for each written document, written in the
// entries' own order.
namespace docdb::sqlite {

/** An entry's statements, as commits and the build on the side write them; see bindEntry(). */
inline constexpr char InsertEntrySql[]
    = "INSERT OR IGNORE INTO field_entries (ix, rank, value, rank2, value2, doc) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
inline constexpr char DeleteEntrySql[] = "DELETE FROM field_entries WHERE ix = ?1 AND rank = ?2 AND value = ?3"
                                         " AND rank2 = ?4 AND value2 = ?5 AND doc = ?6";

/**
 * Binds the entry of index \a ix for document \a doc to either statement. \a lifetime as for
 * bindParam(): SQLITE_STATIC when the entry outlives the step.
 */
void bindEntry(sqlite3_stmt *stmt, qint64 ix, const IndexEntry &entry, qint64 doc,
    sqlite3_destructor_type lifetime = SQLITE_TRANSIENT);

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
     * Runs \a remove (DeleteEntrySql) for every entry that goes, then \a insert (InsertEntrySql)
     * for every new one, each in key order so that the tree is walked forward. Empties the list, keeping its memory for the next commit. On a failed
     * step, the source of its document, with that statement not yet reset.
     */
    std::optional<qsizetype> write(sqlite3_stmt *insert, sqlite3_stmt *remove);

private:
    struct Change {
        bool adds;
        qint64 ix;
        IndexEntry entry;
        qint64 doc;
        qsizetype source;
    };
    void note(bool adds, qsizetype source, qint64 ix, const IndexEntry &entry, qint64 doc);
    std::vector<Change> m_changes;
    std::vector<size_t> m_order;
};

} // namespace docdb::sqlite
