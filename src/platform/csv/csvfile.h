#pragma once

#include "model/result.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QIODevice;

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

/// One data row and the file line it starts on.
struct Row {
    QStringList fields;
    int line = 0;
};

/// The longest row read: a longer one is refused rather than held.
constexpr qsizetype kMaxRowBytes = 1024 * 1024;

/**
 * Reads CSV text as parse() does, row by row from a device, holding only a chunk of the text and
 * the rows it ends: a file of any size reads in little memory.
 */
class Reader {
public:
    /// \a device is open for reading and outlives the reader.
    explicit Reader(QIODevice *device);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    /// The header row; fails as parse() does.
    Result<QStringList> header();
    /// The next data row, none at the end; fails as parse() does, naming the line.
    Result<std::optional<Row>> next();
    char separator() const { return m_separator; }

private:
    struct State;
    Result<void> fill();

    QIODevice *m_device;
    std::unique_ptr<State> m_state;
    char m_separator = ',';
    bool m_started = false;
    std::optional<QStringList> m_header;
};

/**
 * Reads UTF-8 CSV text with a header row. A leading byte-order mark is ignored. The separator is
 * the first comma, semicolon or tab outside double quotes on the header line (a comma when there is
 * none). Fields may be enclosed in double quotes, with doubled quotes inside, separators and line
 * breaks; fields are kept as written (no trimming). Empty lines are skipped.
 *
 * Fails with InvalidArgument when the text is not UTF-8, when it has no header line, when the
 * quoting is broken, a field holds U+0000 or a row is longer than kMaxRowBytes (the message, in
 * Chinese, names the line the row starts on).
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
