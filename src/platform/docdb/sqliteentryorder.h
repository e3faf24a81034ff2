#pragma once

#include "platform/docdb/backend.h"

#include <QByteArray>
#include <QList>
#include <optional>

struct sqlite3_stmt;

// Rows read in the order of their index entries: each run of equal entries is put in key order
// here (the entries hold rowids).
namespace docdb::sqlite {

/** The column of the statement's current row, copied. */
QByteArray columnBytes(sqlite3_stmt *stmt, int column);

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
