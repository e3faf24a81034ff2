#include "platform/csv/csvfile.h"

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

int noSpace(unsigned char)
{
    return 0;
}

struct Collector {
    QList<QStringList> records;
    QList<int> lines;
    QStringList current;
    bool inRecord = false;
    int line = 1; // the line the next record starts on
    int newlinesInRecord = 0;

    static void field(void *data, size_t size, void *self)
    {
        auto *c = static_cast<Collector *>(self);
        const QByteArray bytes(static_cast<const char *>(data), qsizetype(size));
        c->newlinesInRecord += int(bytes.count('\n'));
        c->current.append(QString::fromUtf8(bytes));
        c->inRecord = true;
    }

    static void record(int terminator, void *self)
    {
        auto *c = static_cast<Collector *>(self);
        if (c->inRecord) {
            c->records.append(std::exchange(c->current, {}));
            c->lines.append(c->line);
            c->line += c->newlinesInRecord;
            c->newlinesInRecord = 0;
            c->inRecord = false;
        }
        // Every line feed outside a field ends a line; a record ended by "\r" sees its "\n" later.
        if (terminator == '\n') ++c->line;
    }
};

} // namespace

QMap<QString, QString> Table::rowMap(qsizetype row) const
{
    QMap<QString, QString> map;
    const QStringList &fields = rows.at(row);
    for (qsizetype i = 0; i < header.size() && i < fields.size(); ++i)
        map.insert(header.at(i), fields.at(i));
    return map;
}

Result<Table> parse(const QByteArray &input)
{
    QByteArray text = input.startsWith(kBom) ? input.mid(3) : input;
    {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder.decode(text);
        if (decoder.hasError())
            return Error {ErrorCode::InvalidArgument,
                QStringLiteral("文件不是 UTF-8 编码，请在表格软件中另存为“CSV UTF-8”后再导入")};
    }

    Table table;
    table.separator = detectSeparator(text);

    csv_parser parser;
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0)
        return Error {ErrorCode::Internal, QStringLiteral("CSV reader could not start")};
    csv_set_delim(&parser, static_cast<unsigned char>(table.separator));
    csv_set_space_func(&parser, noSpace);

    Collector collector;
    const size_t parsed = csv_parse(
        &parser, text.constData(), size_t(text.size()), Collector::field, Collector::record, &collector);
    int failure = parsed == size_t(text.size()) ? 0 : csv_error(&parser);
    if (failure == 0 && csv_fini(&parser, Collector::field, Collector::record, &collector) != 0)
        failure = csv_error(&parser);
    csv_free(&parser);
    if (failure != 0) {
        const int line = 1 + int(text.left(qsizetype(parsed)).count('\n'));
        return Error {ErrorCode::InvalidArgument,
            QStringLiteral("第%1行引号不配对（%2）")
                .arg(line)
                .arg(QString::fromLatin1(csv_strerror(failure)))};
    }
    if (collector.records.isEmpty())
        return Error {ErrorCode::InvalidArgument, QStringLiteral("文件没有标题行")};

    table.header = collector.records.takeFirst();
    collector.lines.removeFirst();
    table.rows = std::move(collector.records);
    table.lines = std::move(collector.lines);
    return table;
}

Result<Table> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error {ErrorCode::NotFound, QStringLiteral("无法读取文件：%1").arg(file.errorString())};
    return parse(file.readAll());
}

namespace {

void appendField(QByteArray &out, const QString &field, char separator)
{
    const QByteArray bytes = field.toUtf8();
    const bool needsQuotes
        = bytes.contains(separator) || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r');
    if (!needsQuotes) {
        out.append(bytes);
        return;
    }
    // Worst case: every byte a quote, doubled, plus the two enclosing quotes.
    QByteArray quoted(bytes.size() * 2 + 2, Qt::Uninitialized);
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
