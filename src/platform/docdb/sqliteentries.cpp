#include "platform/docdb/sqliteentries.h"

#include "platform/docdb/sqlitebind.h"

#include <algorithm>
#include <sqlite3.h>

namespace docdb::sqlite {

namespace {

// Roughly SQLite's order of values (numbers before text); only locality depends on it.
int compareParams(const Param &a, const Param &b)
{
    const auto group = [](Param::Kind kind) {
        return kind == Param::Kind::Null ? 0 : kind == Param::Kind::Text ? 2 : 1;
    };
    if (const int d = group(a.kind) - group(b.kind); d != 0) return d;
    switch (a.kind) {
    case Param::Kind::Null:
        return 0;
    case Param::Kind::Text:
        return a.text.compare(b.text);
    default:
        if (a.kind == Param::Kind::Integer && b.kind == Param::Kind::Integer)
            return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
        const double x = a.kind == Param::Kind::Integer ? double(a.integer) : a.real;
        const double y = b.kind == Param::Kind::Integer ? double(b.integer) : b.real;
        return x < y ? -1 : x > y ? 1 : 0;
    }
}

} // namespace

void bindEntry(sqlite3_stmt *stmt, qint64 ix, const IndexEntry &entry, qint64 doc, sqlite3_destructor_type lifetime)
{
    sqlite3_bind_int64(stmt, 1, ix);
    sqlite3_bind_int(stmt, 2, entry.rank);
    bindParam(stmt, 3, entry.value, lifetime);
    sqlite3_bind_int(stmt, 4, entry.rank2);
    bindParam(stmt, 5, entry.value2, lifetime);
    sqlite3_bind_int64(stmt, 6, doc);
}

void EntryChanges::note(bool adds, qsizetype source, qint64 ix, const IndexEntry &entry, qint64 doc)
{
    m_changes.push_back({adds, ix, entry, doc, source});
}

void EntryChanges::add(qsizetype source, const QList<NumberedIndex> &indexes, const QJsonObject *before,
    const QJsonObject *after, qint64 doc)
{
    for (const NumberedIndex &index : indexes) {
        const auto gone = before ? indexEntry(*before, index.fields) : std::nullopt;
        const auto made = after ? indexEntry(*after, index.fields) : std::nullopt;
        if (gone != made) {
            if (gone) note(false, source, index.ix, *gone, doc);
            if (made) note(true, source, index.ix, *made, doc);
        }
        const auto goneElements = before ? elementEntries(*before, index.fields) : QList<IndexEntry>();
        const auto madeElements = after ? elementEntries(*after, index.fields) : QList<IndexEntry>();
        if (goneElements == madeElements) continue;
        for (const IndexEntry &entry : goneElements) {
            if (!madeElements.contains(entry))
                note(false, source, index.elementIx, entry, doc);
        }
        for (const IndexEntry &entry : madeElements) {
            if (!goneElements.contains(entry))
                note(true, source, index.elementIx, entry, doc);
        }
    }
}

std::optional<qsizetype> EntryChanges::write(sqlite3_stmt *insert, sqlite3_stmt *remove)
{
    // Removals first: a rowid freed by a deleted document may come back for a new one in the same
    // commit, with the same entries. The order is sorted, not the changes, which are large to move.
    m_order.resize(m_changes.size());
    for (size_t i = 0; i < m_order.size(); ++i)
        m_order[i] = i;
    std::sort(m_order.begin(), m_order.end(), [this](size_t i, size_t j) {
        const Change &a = m_changes[i];
        const Change &b = m_changes[j];
        if (a.adds != b.adds) return !a.adds;
        if (a.ix != b.ix) return a.ix < b.ix;
        if (a.entry.rank != b.entry.rank) return a.entry.rank < b.entry.rank;
        if (const int c = compareParams(a.entry.value, b.entry.value); c != 0) return c < 0;
        if (a.entry.rank2 != b.entry.rank2) return a.entry.rank2 < b.entry.rank2;
        if (const int c = compareParams(a.entry.value2, b.entry.value2); c != 0) return c < 0;
        return a.doc < b.doc;
    });
    std::optional<qsizetype> failed;
    for (const size_t i : m_order) {
        const Change &change = m_changes[i];
        sqlite3_stmt *stmt = change.adds ? insert : remove;
        // Not copied: the statement only reads them while it steps, and they outlive the step.
        bindEntry(stmt, change.ix, change.entry, change.doc, SQLITE_STATIC);
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            failed = change.source; // left unreset: the caller reads the error first
            break;
        }
        sqlite3_reset(stmt);
    }
    m_changes.clear();
    return failed;
}

} // namespace docdb::sqlite
