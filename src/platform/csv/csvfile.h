#pragma once

#include "model/result.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

/// Reading and writing CSV text with a header row (libcsv underneath).
namespace csv {

/// A CSV file: its header, its data rows and the separator it uses.
struct Table {
    QStringList header;
    QList<QStringList> rows;
    /// The line of the file each row starts on (the header is line 1), for messages.
    QList<int> lines;
    char separator = ',';

    /// The row as a map from header name to field text. A field beyond the header is dropped; a
    /// header name without a field maps to nothing.
    QMap<QString, QString> rowMap(qsizetype row) const;
};

/**
 * Reads UTF-8 CSV text with a header row. A leading byte-order mark is ignored. The separator is
 * the first comma, semicolon or tab outside double quotes on the header line (a comma when there is
 * none). Fields may be enclosed in double quotes, with doubled quotes inside, separators and line
 * breaks; fields are kept as written (no trimming). Empty lines are skipped.
 *
 * Fails with InvalidArgument when the text is not UTF-8, when it has no header line, or when the
 * quoting is broken (the message names the line).
 */
Result<Table> parse(const QByteArray &text);

/** parse() of the file's bytes; fails with NotFound when the file cannot be read. */
Result<Table> readFile(const QString &path);

/**
 * The table as CSV text: header line, then one line per row, fields joined by the table's separator
 * and quoted only when they hold the separator, a quote or a line break. Lines end with "\r\n".
 */
QByteArray write(const Table &table);

} // namespace csv
