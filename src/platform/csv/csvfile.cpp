/*
 * Turns CSV bytes from a device into rows of text and tables back into CSV bytes, with libcsv
 * doing the quoting in both directions. Reading is pulled by next(): when its collected rows run
 * out it calls fill(), which feeds one chunk to the parser, whose callbacks decode fields and
 * queue finished rows in the Collector. The parser and Collector keep their state between chunks,
 * so a row may span several. parse() and readFile() differ only in the device they give readAll(),
 * which takes the header before the data rows.
 */
#include "platform/csv/csvfile.h"

#include <QBuffer>
#include <QFile>
#include <QStringDecoder>
#include <csv.h>

namespace csv {

namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

// The first comma, semicolon or tab outside quotes on the first line.
char detectSeparator(const QByteArray &text)
{
    bool quoted = false;
    for (const char c : text) {
        // A doubled quote toggles twice and so leaves the state as it was. For "a,b";c the comma
        // is skipped as quoted and the semicolon is returned.
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        if (c == ',' || c == ';' || c == '\t') return c;
        if (c == '\n' || c == '\r') break;
    }
    return ',';
}

// libcsv trims what this function calls a space around unquoted fields; answering 0 for each byte
// keeps fields as written.
int noSpace(unsigned char)
{
    return 0;
}

QString lineError(int line, const QString &what)
{
    return QStringLiteral("第%1行%2").arg(line).arg(what);
}

// Target of the libcsv callbacks. They cannot return an error, so the first problem is stored in
// fault and later callbacks do nothing until fill() looks at it.
struct Collector {
    QList<Row> rows;
    qsizetype taken = 0; // rows already handed out
    QStringList current;
    qsizetype currentBytes = 0;
    // Tells a row with one empty field from a blank line, which ends without a field callback.
    bool inRecord = false;
    int line = 1; // the line the next record starts on
    // Line feeds inside quoted fields, held back so that line still names the row's first line
    // while it is read.
    int newlinesInRecord = 0;
    std::optional<QString> fault;

    static void field(void *data, size_t size, void *self)
    {
        auto *c = static_cast<Collector *>(self);
        if (c->fault) return;
        const QByteArrayView bytes(static_cast<const char *>(data), qsizetype(size));
        c->currentBytes += bytes.size();
        if (c->currentBytes > kMaxRowBytes) {
            c->fault = lineError(c->line, QStringLiteral("超过1 MiB，请检查文件"));
            return;
        }
        if (bytes.contains('\0')) {
            c->fault = lineError(c->line, QStringLiteral("含有空字符（U+0000），请检查文件"));
            return;
        }
        // Stateless, so that a sequence cut off at the end of a field counts as an error and is
        // not carried into another field.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes);
        if (decoder.hasError()) {
            c->fault = QStringLiteral("文件不是 UTF-8 编码，请在表格软件中另存为“CSV UTF-8”后再导入");
            return;
        }
        c->newlinesInRecord += int(bytes.count('\n'));
        c->current.append(std::move(text));
        c->inRecord = true;
    }

    static void record(int terminator, void *self)
    {
        auto *c = static_cast<Collector *>(self);
        if (c->fault) return;
        if (c->inRecord) {
            c->rows.append({std::exchange(c->current, {}), c->line});
            c->line += c->newlinesInRecord;
            c->newlinesInRecord = 0;
            c->currentBytes = 0;
            c->inRecord = false;
        }
        // Every line feed outside a field ends a line; a record ended by "\r" sees its "\n" later.
        if (terminator == '\n') ++c->line;
    }
};

constexpr qsizetype kChunk = 64 * 1024;

} // namespace

struct Reader::State {
    csv_parser parser {};
    bool parserReady = false;
    Collector collector;
    bool finished = false;
    std::optional<Error> error;

    ~State()
    {
        // csv_free() may only see a parser that csv_init() has set up.
        if (parserReady) csv_free(&parser);
    }
};

Reader::Reader(QIODevice *device)
    : m_device(device)
    , m_state(std::make_unique<State>())
{
}

Reader::~Reader() = default;

// Reads one chunk and queues the rows it completes, possibly none, so next() calls it in a loop.
Result<void> Reader::fill()
{
    State &s = *m_state;
    Collector &c = s.collector;
    QByteArray chunk = m_device->read(kChunk);
    if (!m_started) {
        m_started = true;
        // Must go before parsing, or the mark would become part of the first header name.
        if (chunk.startsWith(kBom)) chunk.remove(0, 3);
        m_separator = detectSeparator(chunk);
        // The strict flags make stray quotes, and a quoted field still open at the end, errors.
        // CSV_REPALL_NL reports line breaks on blank lines and the "\n" after "\r", which the line
        // count depends on.
        if (csv_init(&s.parser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0)
            return Error {ErrorCode::Internal, QStringLiteral("CSV reader could not start")};
        s.parserReady = true;
        csv_set_delim(&s.parser, static_cast<unsigned char>(m_separator));
        csv_set_space_func(&s.parser, noSpace);
        // A long field grows the parser's buffer by this much at a time, not by 128 bytes: copied a
        // few times instead of thousands (a quoted field left open reads on to the 1 MiB bound).
        csv_set_blk_size(&s.parser, 64 * 1024);
    }
    int failure = 0;
    if (!chunk.isEmpty()) {
        const size_t parsed = csv_parse(
            &s.parser, chunk.constData(), size_t(chunk.size()), Collector::field, Collector::record, &c);
        // csv_parse() stops early on an error, so a short count means broken quoting; a fault
        // found before it takes precedence.
        if (parsed != size_t(chunk.size()) && !c.fault) failure = csv_error(&s.parser);
        // A field still open holds its bytes in the parser: bound it before it grows further.
        if (!c.fault && !failure && qsizetype(s.parser.entry_pos) + c.currentBytes > kMaxRowBytes)
            c.fault = lineError(c.line, QStringLiteral("超过1 MiB，请检查文件"));
    }
    if (!c.fault && !failure && m_device->atEnd()) {
        // Hands out a last row that has no line break after it.
        if (csv_fini(&s.parser, Collector::field, Collector::record, &c) != 0 && !c.fault)
            failure = csv_error(&s.parser);
        s.finished = true;
    }
    // The row at fault is the one being read: its first line is the one to look at.
    if (failure != 0) c.fault = lineError(c.line, QStringLiteral("引号不配对，请检查该行的双引号"));
    if (c.fault) {
        s.error = Error {ErrorCode::InvalidArgument, *c.fault};
        return *s.error;
    }
    return {};
}

// Takes the first row through next() and keeps it for later calls, so it must be called before
// next() is used for data rows.
Result<QStringList> Reader::header()
{
    if (m_header) return *m_header;
    Result<std::optional<Row>> first = next();
    if (!first) return first.error();
    if (!*first) return Error {ErrorCode::InvalidArgument, QStringLiteral("文件没有标题行")};
    m_header = (*first)->fields;
    return *m_header;
}

Result<std::optional<Row>> Reader::next()
{
    State &s = *m_state;
    Collector &c = s.collector;
    while (c.taken >= c.rows.size()) {
        // Checked before another fill(), so that the parser is not fed again after a failure.
        if (s.error) return *s.error;
        if (s.finished) return std::optional<Row>();
        // The queue is emptied only once its rows are all handed out, which keeps memory to one
        // chunk's rows; taken must restart with it.
        c.rows.clear();
        c.taken = 0;
        if (Result<void> filled = fill(); !filled) return filled.error();
    }
    return std::optional<Row>(std::move(c.rows[c.taken++]));
}

// The row index must be in range. A repeated header name keeps its last column: header a,b,a with
// fields 1,2,3 gives a=3 and b=2.
QMap<QString, QString> Table::rowMap(qsizetype row) const
{
    QMap<QString, QString> map;
    const QStringList &fields = rows.at(row);
    for (qsizetype i = 0; i < header.size() && i < fields.size(); ++i)
        map.insert(header.at(i), fields.at(i));
    return map;
}

namespace {

Result<Table> readAll(QIODevice *device)
{
    Reader reader(device);
    Result<QStringList> header = reader.header();
    if (!header) return header.error();
    Table table;
    table.header = std::move(header).value();
    while (true) {
        Result<std::optional<Row>> row = reader.next();
        if (!row) return row.error();
        if (!*row) break;
        // Rows and lines grow together, so the same index in both belongs to one row.
        table.rows.append(std::move((*row)->fields));
        table.lines.append((*row)->line);
    }
    table.separator = reader.separator();
    return table;
}

} // namespace

Result<Table> parse(const QByteArray &input)
{
    // QBuffer wants a non-const array that outlives it, hence the local copy.
    QByteArray text = input;
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    return readAll(&buffer);
}

Result<Table> readFile(const QString &path)
{
    QFile file(path);
    // Opened without text mode, so line endings reach the parser unchanged.
    if (!file.open(QIODevice::ReadOnly))
        return Error {ErrorCode::NotFound, QStringLiteral("无法读取文件：%1").arg(file.errorString())};
    return readAll(&file);
}

namespace {

void appendField(QByteArray &out, const QString &field, char separator)
{
    const QByteArray bytes = field.toUtf8();
    // Only the table's own separator forces quotes: a,b stays bare in a semicolon table.
    const bool needsQuotes
        = bytes.contains(separator) || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r');
    if (!needsQuotes) {
        out.append(bytes);
        return;
    }
    // Worst case: every byte a quote, doubled, plus the two enclosing quotes.
    QByteArray quoted(bytes.size() * 2 + 2, Qt::Uninitialized);
    // Returns the length really used: a"b has 3 bytes, gets room for 8 and takes 6.
    const size_t written = csv_write2(
        quoted.data(), size_t(quoted.size()), bytes.constData(), size_t(bytes.size()), CSV_QUOTE);
    out.append(quoted.constData(), qsizetype(written));
}

void appendLine(QByteArray &out, const QStringList &fields, char separator)
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) out.append(separator);
        appendField(out, fields.at(i), separator);
    }
    out.append("\r\n");
}

} // namespace

QByteArray write(const Table &table)
{
    QByteArray out;
    appendLine(out, table.header, table.separator);
    for (const QStringList &row : table.rows)
        appendLine(out, row, table.separator);
    return out;
}

} // namespace csv
