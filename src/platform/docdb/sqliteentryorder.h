#pragma once

#include "platform/docdb/backend.h"

#include <QByteArray>
#include <QList>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

// Rows read in the order of their index entries: each run of equal entries is put in key order
// here (the entries hold rowids).
namespace docdb::sqlite {

/** The column of the statement's current row, copied. */
QByteArray columnBytes(sqlite3_stmt *stmt, int column);

/** An index entry's rank and scalar value; a text value seen, not copied. */
struct EntryValue {
    int rank = 0;
    int type = 0; // SQLITE_NULL
    qint64 integer = 0;
    double real = 0;
    std::string_view bytes;
};

/** The entry in columns 2 and 3 of the statement's current row, valid until the next step. */
EntryValue entryValue(sqlite3_stmt *stmt);

/** By rank, then as SQLite orders the value column: null, numbers by value, text, then blobs, bytewise. */
int compareEntryValues(const EntryValue &a, const EntryValue &b);

/** Rows in a row that share one entry: where they start, and the entry (its text kept). */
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

/** Hands a started query's rows on in runs while they are read. */
class RowsReport {
public:
    /** For the rows a list gets after its first \a reported. */
    RowsReport(const Backend::RowsRead &rowsRead, qsizetype reported)
        : m_rowsRead(rowsRead)
        , m_reported(reported)
    {
    }
    /** \a rows has grown by one. */
    void grown(const QList<StoredDocument> &rows)
    {
        if (!m_rowsRead || rows.size() - m_reported < ReportedRun) return;
        m_rowsRead(rows.constData() + m_reported, rows.size() - m_reported);
        m_reported = rows.size();
    }

private:
    static constexpr qsizetype ReportedRun = 256;
    const Backend::RowsRead &m_rowsRead;
    qsizetype m_reported;
};

/**
 * The statement's rows (key, data, rank, value) ascending by their entries, then paths; nothing
 * when one holds an array or map, whose order needs its JSON. \a rc is the last step's result.
 */
std::optional<QList<StoredDocument>> readByEntries(sqlite3_stmt *stmt, int &rc, RowsReport &report);

} // namespace docdb::sqlite
