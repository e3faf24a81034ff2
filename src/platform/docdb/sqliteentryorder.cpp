#include "platform/docdb/sqliteentryorder.h"

#include "platform/docdb/fieldpath.h"
#include "platform/docdb/sqlitesql.h"

#include <algorithm>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <vector>

namespace docdb::sqlite {

QByteArray columnBytes(sqlite3_stmt *stmt, int column)
{
    const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt, column));
    return QByteArray(data, sqlite3_column_bytes(stmt, column));
}

namespace {

// An index entry's rank and scalar value; a text value seen, not copied.
struct EntryValue {
    int rank = 0;
    int type = SQLITE_NULL;
    qint64 integer = 0;
    double real = 0;
    std::string_view bytes;
};

// The entry in columns 2 and 3 of the statement's current row, valid until the next step.
EntryValue entryValue(sqlite3_stmt *stmt)
{
    EntryValue value {sqlite3_column_int(stmt, 2), sqlite3_column_type(stmt, 3)};
    if (value.type == SQLITE_INTEGER)
        value.integer = sqlite3_column_int64(stmt, 3);
    else if (value.type == SQLITE_FLOAT)
        value.real = sqlite3_column_double(stmt, 3);
    else if (value.type != SQLITE_NULL)
        value.bytes = {
            static_cast<const char *>(sqlite3_column_blob(stmt, 3)), size_t(sqlite3_column_bytes(stmt, 3))};
    return value;
}

// By rank, then as SQLite orders the value column: null, numbers by value, text, then blobs,
// bytewise.
int compareEntryValues(const EntryValue &a, const EntryValue &b)
{
    if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
    const auto klass = [](int type) {
        return type == SQLITE_NULL                             ? 0
            : (type == SQLITE_INTEGER || type == SQLITE_FLOAT) ? 1
            : type == SQLITE_TEXT                              ? 2
                                                               : 3;
    };
    if (klass(a.type) != klass(b.type)) return klass(a.type) < klass(b.type) ? -1 : 1;
    switch (klass(a.type)) {
    case 0:
        return 0;
    case 1: {
        if (a.type == SQLITE_INTEGER && b.type == SQLITE_INTEGER)
            return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
        const long double x = a.type == SQLITE_INTEGER ? (long double)a.integer : (long double)a.real;
        const long double y = b.type == SQLITE_INTEGER ? (long double)b.integer : (long double)b.real;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    default: {
        const int order = a.bytes.compare(b.bytes);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    }
}

// Rows in a row that share one entry: where they start, and the entry (its text kept).
struct EntryRun {
    qsizetype start = 0;
    EntryValue value;
    std::string text;

    EntryRun(qsizetype first, const EntryValue &entry)
        : start(first)
        , value(entry)
        , text(entry.bytes)
    {
    }
    EntryValue entry() const
    {
        EntryValue e = value;
        e.bytes = text;
        return e;
    }
};

bool byPath(const StoredDocument &a, const StoredDocument &b)
{
    return compareDocumentPaths(a.path, b.path) < 0;
}

} // namespace

std::optional<QList<StoredDocument>> readByEntries(sqlite3_stmt *stmt, int &rc, RowsReport &report)
{
    // The entries of each range come in value order, and the ranges usually in theirs: then only
    // each run of equal values is put in key order, in place, and no more than the rows is held
    // meanwhile.
    QList<StoredDocument> documents;
    std::vector<EntryRun> runs;
    bool inOrder = true;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const EntryValue entry = entryValue(stmt);
        if (entry.rank >= 4) {
            rc = SQLITE_DONE;
            return std::nullopt;
        }
        const int c = runs.empty() ? -1 : compareEntryValues(runs.back().entry(), entry);
        if (c != 0) {
            inOrder = inOrder && c < 0;
            runs.emplace_back(documents.size(), entry);
        }
        const auto *key = static_cast<const char *>(sqlite3_column_blob(stmt, 0));
        documents.append(
            StoredDocument {decodeKey(key, sqlite3_column_bytes(stmt, 0)), columnBytes(stmt, 1)});
        report.grown(documents);
    }
    if (rc != SQLITE_DONE) return std::nullopt;
    const auto runEnd = [&](size_t r) { return r + 1 < runs.size() ? runs[r + 1].start : documents.size(); };
    if (inOrder) {
        for (size_t r = 0; r < runs.size(); ++r)
            std::sort(documents.begin() + runs[r].start, documents.begin() + runEnd(r), byPath);
        return documents;
    }
    // Every row by its run's entry, then its path.
    std::vector<std::pair<size_t, qsizetype>> order; // run, row
    order.reserve(size_t(documents.size()));
    for (size_t r = 0; r < runs.size(); ++r) {
        for (qsizetype i = runs[r].start; i < runEnd(r); ++i)
            order.emplace_back(r, i);
    }
    std::sort(order.begin(), order.end(), [&](const auto &a, const auto &b) {
        const int c
            = a.first == b.first ? 0 : compareEntryValues(runs[a.first].entry(), runs[b.first].entry());
        return c != 0 ? c < 0 : byPath(documents.at(a.second), documents.at(b.second));
    });
    QList<StoredDocument> sorted;
    sorted.reserve(documents.size());
    for (const auto &[run, row] : order)
        sorted.append(std::move(documents[row]));
    return sorted;
}

} // namespace docdb::sqlite
