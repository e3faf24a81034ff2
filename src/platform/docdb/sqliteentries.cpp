#include "platform/docdb/sqliteentries.h"

#include "platform/docdb/sqlitebind.h"
#include "platform/docdb/value.h"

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

// The first eight bytes of a text value as a big-endian number, zero-padded: ordered as the text
// whenever they differ.
quint64 textHead(const Param &value)
{
    if (value.kind != Param::Kind::Text) return 0;
    quint64 head = 0;
    const qsizetype n = std::min<qsizetype>(value.text.size(), 8);
    for (qsizetype i = 0; i < 8; ++i)
        head = (head << 8) | (i < n ? quint64(uchar(value.text.at(i))) : 0);
    return head;
}

} // namespace

QByteArray insertEntriesSql()
{
    QByteArray sql = "INSERT OR IGNORE INTO field_entries (ix, rank, value, rank2, value2, doc) VALUES ";
    for (int row = 0; row < EntriesPerInsert; ++row) {
        if (row > 0) sql += ',';
        sql += '(';
        for (int column = 1; column <= 6; ++column)
            sql += (column > 1 ? ",?" : "?") + QByteArray::number(6 * row + column);
        sql += ')';
    }
    return sql;
}

void bindEntry(sqlite3_stmt *stmt, qint64 ix, const IndexEntry &entry, qint64 doc,
    sqlite3_destructor_type lifetime, int firstParam)
{
    sqlite3_bind_int64(stmt, firstParam, ix);
    sqlite3_bind_int(stmt, firstParam + 1, entry.rank);
    bindParam(stmt, firstParam + 2, entry.value, lifetime);
    sqlite3_bind_int(stmt, firstParam + 3, entry.rank2);
    bindParam(stmt, firstParam + 4, entry.value2, lifetime);
    sqlite3_bind_int64(stmt, firstParam + 5, doc);
}

void EntryChanges::note(bool adds, qsizetype source, qint64 ix, const IndexEntry &entry, qint64 doc)
{
    m_changes.push_back({adds, ix, entry, doc, source});
}

const std::optional<IndexEntry> &EntryChanges::part(const QJsonObject &document, const FieldPath &field)
{
    for (const FieldPart &known : m_parts) {
        if (*known.field == field) return known.part;
    }
    m_parts.push_back({&field, indexEntry(document, IndexFields {field})});
    return m_parts.back().part;
}

std::optional<IndexEntry> EntryChanges::entry(const QJsonObject &document, const IndexFields &fields)
{
    // indexEntry() of the fields, from the parts of each: a field is in several of a collection's
    // indexes, and reading its value costs more than putting the parts together.
    std::optional<IndexEntry> made = part(document, fields.constFirst());
    if (made && fields.size() > 1) {
        const std::optional<IndexEntry> &second = part(document, fields.at(1));
        if (!second) return std::nullopt;
        made->rank2 = second->rank;
        made->value2 = second->value;
    }
    return made;
}

void EntryChanges::add(qsizetype source, const QList<NumberedIndex> &indexes, const QJsonObject *before,
    const QJsonObject *after, qint64 doc)
{
    // Element entries need an array in the last field; most documents hold none there.
    const auto elements = [this](const QJsonObject *document, const IndexFields &fields) {
        const std::optional<IndexEntry> &last = part(*document, fields.constLast());
        return last && last->rank == int(TypeClass::Array) ? elementEntries(*document, fields)
                                                           : QList<IndexEntry>();
    };
    QList<std::optional<IndexEntry>> goneEntries;
    QList<QList<IndexEntry>> goneElementLists;
    if (before) {
        m_parts.clear();
        for (const NumberedIndex &index : indexes) {
            goneEntries.append(entry(*before, index.fields));
            goneElementLists.append(elements(before, index.fields));
        }
    }
    m_parts.clear();
    for (qsizetype i = 0; i < indexes.size(); ++i) {
        const NumberedIndex &index = indexes.at(i);
        const auto gone = before ? goneEntries.at(i) : std::nullopt;
        const auto made = after ? entry(*after, index.fields) : std::nullopt;
        if (gone != made) {
            if (gone) note(false, source, index.ix, *gone, doc);
            if (made) note(true, source, index.ix, *made, doc);
        }
        const auto goneElements = before ? goneElementLists.at(i) : QList<IndexEntry>();
        const auto madeElements = after ? elements(after, index.fields) : QList<IndexEntry>();
        if (goneElements == madeElements) continue;
        for (const IndexEntry &entry : goneElements) {
            if (!madeElements.contains(entry)) note(false, source, index.elementIx, entry, doc);
        }
        for (const IndexEntry &entry : madeElements) {
            if (!goneElements.contains(entry)) note(true, source, index.elementIx, entry, doc);
        }
    }
    m_parts.clear();
}

std::optional<qsizetype> EntryChanges::write(
    sqlite3_stmt *insert, sqlite3_stmt *insertMany, sqlite3_stmt *remove)
{
    // Removals first: a rowid freed by a deleted document may come back for a new one in the same
    // commit, with the same entries. The order is sorted, not the changes, which are large to move.
    m_order.resize(m_changes.size());
    for (size_t i = 0; i < m_order.size(); ++i) {
        const Change &change = m_changes[i];
        const Param &value = change.entry.value;
        const std::string_view text = value.kind == Param::Kind::Text
            ? std::string_view(value.text.constData(), size_t(value.text.size()))
            : std::string_view();
        m_order[i] = {change.adds, change.entry.rank, change.ix, textHead(value), text, i};
    }
    std::sort(m_order.begin(), m_order.end(), [this](const SortKey &x, const SortKey &y) {
        if (x.adds != y.adds) return !x.adds;
        if (x.ix != y.ix) return x.ix < y.ix;
        if (x.rank != y.rank) return x.rank < y.rank;
        if (x.head != y.head) return x.head < y.head;
        const bool texts = x.text.data() && y.text.data();
        if (texts && x.text != y.text) return x.text < y.text;
        const Change &a = m_changes[x.change];
        const Change &b = m_changes[y.change];
        if (!texts) {
            if (const int c = compareParams(a.entry.value, b.entry.value); c != 0) return c < 0;
        }
        if (a.entry.rank2 != b.entry.rank2) return a.entry.rank2 < b.entry.rank2;
        if (const int c = compareParams(a.entry.value2, b.entry.value2); c != 0) return c < 0;
        return a.doc < b.doc;
    });
    std::optional<qsizetype> failed;
    for (size_t i = 0; i < m_order.size() && !failed;) {
        const Change &first = m_changes[m_order[i].change];
        // Not copied: the statement only reads them while it steps, and they outlive the step.
        if (first.adds && m_order.size() - i >= size_t(EntriesPerInsert)) {
            for (int row = 0; row < EntriesPerInsert; ++row) {
                const Change &change = m_changes[m_order[i + size_t(row)].change];
                bindEntry(insertMany, change.ix, change.entry, change.doc, SQLITE_STATIC, 6 * row + 1);
            }
            // Only a failing disk or memory stops such a step: its first document stands for them all.
            if (sqlite3_step(insertMany) != SQLITE_DONE)
                failed = first.source; // left unreset: the caller reads the error first
            else
                sqlite3_reset(insertMany);
            i += EntriesPerInsert;
            continue;
        }
        sqlite3_stmt *stmt = first.adds ? insert : remove;
        bindEntry(stmt, first.ix, first.entry, first.doc, SQLITE_STATIC);
        if (sqlite3_step(stmt) != SQLITE_DONE)
            failed = first.source; // left unreset: the caller reads the error first
        else
            sqlite3_reset(stmt);
        ++i;
    }
    m_changes.clear();
    return failed;
}

} // namespace docdb::sqlite
