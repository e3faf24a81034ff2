#pragma once

#include "platform/docdb/sqlitesql.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

struct sqlite3_stmt;

// A commit's index entries: which go and which come for each written document, written in the
// entries' own order.
namespace docdb::sqlite {

/** An index of a collection with the numbers its entries carry (entry_indexes). */
struct NamedIndex {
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
    void add(qsizetype source, const QList<NamedIndex> &indexes, const QJsonObject *before,
        const QJsonObject *after, qint64 doc);
    bool isEmpty() const { return m_changes.empty(); }
    void clear() { m_changes.clear(); }

    /**
     * Runs \a remove for every entry that goes, then \a insert for every new one, each in key order
     * so that the tree is walked forward (both bind the index's number, rank, value, rank2, value2,
     * doc as ?1..?6). Empties the list, keeping its memory for the next commit. On a failed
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
