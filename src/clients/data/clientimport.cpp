/*
 * Turns a CSV file into stored clients in two passes. Loading checks each row and keeps a preview,
 * the counts and the file's size and time. The import reads the same path again, refuses it when
 * size or time differ, and hands finished clients to ClientModel in chunks. In both passes a
 * ChunkMaker parses on its own thread while the calling thread takes the chunks and talks to the
 * database. A load must succeed first, because with a row count of zero the import returns false.
 */
#include "clients/data/clientimport.h"

#include "clients/data/clientmodel.h"
#include "clients/data/clientrules.h"
#include "model/failurereason.h"
#include "model/ids.h"
#include "platform/csv/csvfile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTimer>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <qcoro/qcorotimer.h>
#include <thread>

namespace {

// The order must stay that of CsvClient::fields, since rowClient pairs the two lists by position
// and not by name.
const QStringList kColumns {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("sqlid"),
    QStringLiteral("email"), QStringLiteral("province"), QStringLiteral("city"), QStringLiteral("address"),
    QStringLiteral("phone"), QStringLiteral("cash"), QStringLiteral("credit"), QStringLiteral("idnum")};

// Rows converted and written per chunk of the import, and numbers looked up per round.
constexpr int kWriteChunk = 500;
// Loading also makes its chunks this long, counting bad rows.
constexpr int kLookupRound = 1000;

// The total may exceed the list: with 200 listed errors of 250, the text has 200 lines and a
// closing one that gives 250.
QString errorLines(const QList<ImportRowError> &errors, qsizetype total)
{
    QStringList lines;
    for (const ImportRowError &error : errors)
        lines.append(QStringLiteral("第%1行：%2").arg(error.line).arg(error.reason));
    if (total > errors.size()) lines.append(QStringLiteral("……共%1行有误").arg(total));
    return lines.join(u'\n');
}

// Where each of the template's columns sits in the file's rows; empty when one is missing.
QList<qsizetype> columnIndexes(const QStringList &header, QStringList *missing)
{
    QList<qsizetype> indexes;
    for (const QString &column : kColumns) {
        const qsizetype at = header.indexOf(column);
        // Without a list to report to, an absent column stays in the result as -1, which the
        // import tests for.
        if (at < 0 && missing) missing->append(column);
        indexes.append(at);
    }
    if (missing && !missing->isEmpty()) return {};
    return indexes;
}

// The row must have as many fields as the header and the columns must hold no -1, because at()
// needs an index in range. Callers compare the field count first.
CsvClient rowClient(const QStringList &fields, const QList<qsizetype> &columns)
{
    CsvClient row;
    qsizetype column = 0;
    auto take = [&](const auto &, QString &value) { value = fields.at(columns.at(column++)); };
    row.fields(take);
    return row;
}

QString wrongCount(qsizetype fields, qsizetype expected)
{
    return QStringLiteral("有%1栏，标题行有%2栏").arg(fields).arg(expected);
}

// Makes the import's chunks on a thread of its own, a few ahead of the writes, so that reading
// and encoding the file overlaps writing it. \a make runs only there; whatever it touches is the
// maker's until it is destroyed, which stops and joins the thread.
template<class T> class ChunkMaker {
public:
    using Chunk = Result<QList<T>>;

    explicit ChunkMaker(std::function<Chunk()> make)
        : m_make(std::move(make))
        , m_thread([this] { run(); })
    {
    }
    // The flag is set under the lock, so the maker cannot miss it between testing its condition
    // and going to sleep. The join waits for a chunk being made to finish, so whatever the
    // function captured by reference must be declared before the maker.
    ~ChunkMaker()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    ChunkMaker(const ChunkMaker &) = delete;
    ChunkMaker &operator=(const ChunkMaker &) = delete;

    // The next chunk, in file order; an empty one (or a failure) ends them.
    Chunk next()
    {
        std::unique_lock lock(m_mutex);
        // The end is flagged together with the last chunk, so chunks still queued are handed out
        // before the end is reported.
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_ended; });
        // Calling again after the end gives another empty chunk instead of waiting for a thread
        // that has finished.
        if (m_ready.empty()) return QList<T>();
        Chunk chunk = std::move(m_ready.front());
        m_ready.pop_front();
        // Wakes the maker, which may be waiting for room in the queue.
        m_changed.notify_all();
        return chunk;
    }

private:
    // With two chunks queued, the maker can hold a third that waits for room; this bounds the
    // memory whatever the file's length.
    static constexpr size_t kAhead = 2;

    void run()
    {
        while (true) {
            // Runs without the lock, so that next() can take queued chunks meanwhile.
            Chunk chunk = m_make();
            const bool last = !chunk || chunk->isEmpty();
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_ready.size() < kAhead || m_stopped; });
            // Tested before queueing: after a stop nobody takes the chunk in hand, and it is
            // dropped.
            if (m_stopped) return;
            m_ready.push_back(std::move(chunk));
            m_ended = last;
            m_changed.notify_all();
            if (last) return;
        }
    }

    std::function<Chunk()> m_make;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Chunk> m_ready;
    bool m_ended = false;
    bool m_stopped = false;
    std::thread m_thread; // last: it starts once the rest is made
};

} // namespace

namespace {

// A row as loading finds it: its number, or why it cannot be imported; the first rows are kept.
struct LoadedRow {
    int line = 0;
    qint64 number = 0;
    QString problem;
    std::optional<CsvClient> preview;
};

// A row's number and balances, or why it cannot become a client.
struct CheckedRow {
    qint64 number = 0;
    qint64 cash = 0;
    qint64 credit = 0;
};

// Gathers the row's faults into one message instead of stopping at the first: an id of 0 with a
// cash of x reports both, joined by a semicolon.
Result<CheckedRow> checkRow(const CsvClient &row)
{
    QStringList reasons;
    const std::optional<qint64> number = clientrules::numberFromText(row.id);
    if (!number || *number <= 0 || *number > clientrules::kMaxClientNumber)
        reasons.append(QStringLiteral("客户号 id“%1”不是1到%2之间的整数")
                           .arg(row.id)
                           .arg(clientrules::kMaxClientNumber));
    // An empty balance means none; anything else must be a whole number, its sign kept.
    auto balance = [&](const QString &text, const QString &column) -> qint64 {
        if (text.trimmed().isEmpty()) return 0;
        const std::optional<qint64> value = clientrules::signedNumberFromText(text);
        if (!value) reasons.append(QStringLiteral("%1“%2”不是整数").arg(column, text));
        // The 0 after a fault is never used, as a recorded reason makes the whole row fail below.
        return value.value_or(0);
    };
    const qint64 cash = balance(row.cash, QStringLiteral("cash"));
    const qint64 credit = balance(row.credit, QStringLiteral("credit"));
    if (!reasons.isEmpty()) return Error {ErrorCode::InvalidArgument, reasons.join(QStringLiteral("；"))};
    // The number is present here, because a missing one has added a reason.
    return CheckedRow {*number, cash, credit};
}

} // namespace

Result<qint64> csvClientNumber(const CsvClient &row)
{
    const Result<CheckedRow> checked = checkRow(row);
    if (!checked) return checked.error();
    return checked->number;
}

Result<Client> clientFromCsv(const CsvClient &row, const QString &levelName, qint64 now)
{
    const Result<CheckedRow> checked = checkRow(row);
    if (!checked) return checked.error();
    Client client;
    // A new document id for each row. ClientModel::importClients puts the stored id in its place
    // when the number is already in use.
    client.id = newUuidText();
    client.sqlId = row.sqlid;
    client.clientId = checked->number;
    client.name = row.name;
    client.email = row.email;
    client.createdTimeStamp = now;
    client.level = levelName;
    ClientAddress address;
    address.id = newUuidText();
    address.name = row.name;
    address.phone = row.phone;
    address.country = QStringLiteral("CN");
    address.province = row.province;
    address.city = row.city;
    address.address = row.address;
    address.photoIdNum = row.idnum;
    // It is the client's one address, so it is the default too.
    address.isdefault = true;
    client.address = {address};
    client.clientDepositSummary = ClientDepositSummary {checked->cash, checked->credit};
    return client;
}

ClientImportModel::ClientImportModel(ClientModel *clients, const AppTeam &team, QObject *parent)
    : QObject(parent)
    , m_clients(clients)
    , m_team(team)
{
}

void ClientImportModel::setImporting(bool importing)
{
    if (m_importing == importing) return;
    m_importing = importing;
    Q_EMIT importingChanged();
}

// Puts back the state before a load but leaves m_importing alone, which belongs to a running
// import and has its own signal.
void ClientImportModel::clear()
{
    m_path.clear();
    m_fileSize = -1;
    m_fileModified = {};
    m_rowCount = 0;
    m_preview.clear();
    m_loadError.clear();
    m_rowErrors.clear();
    m_errorCount = 0;
    m_replaced.clear();
    m_replacedCount = 0;
    m_imported = 0;
}

// Past kListedErrors a row is counted but not listed: 250 bad rows give a count of 250 and 200
// entries.
void ClientImportModel::addError(int line, const QString &reason)
{
    ++m_errorCount;
    if (m_rowErrors.size() < kListedErrors) m_rowErrors.append({line, reason});
}

// The two lists run in parallel, a number and its line at the same index. They are emptied only
// when the lookup succeeded, ready for the next round.
Result<void> ClientImportModel::flushLookups(QList<qint64> &numbers, QList<int> &lines)
{
    if (numbers.isEmpty()) return {};
    const Result<QHash<qint64, QString>> found = m_clients->clientNumbersInUse(numbers);
    if (!found) return found.error();
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        const auto it = found->constFind(numbers.at(i));
        if (it == found->constEnd()) continue;
        ++m_replacedCount;
        if (m_replaced.size() < kListedErrors)
            m_replaced.append(
                {lines.at(i), QStringLiteral("客户号%1已存在，导入将覆盖该客户").arg(numbers.at(i))});
    }
    numbers.clear();
    lines.clear();
    return {};
}

void ClientImportModel::loadCSV(const QString &path)
{
    clear();
    auto fail = [this](const QString &message) {
        // Copied first, in case the message refers to a member that clear() empties; the error is
        // set after clear() for the same reason.
        const QString why = message;
        clear();
        m_loadError = why;
        qWarning().noquote() << "client import:" << why;
    };

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(QStringLiteral("无法读取文件：%1").arg(file.errorString()));
        return;
    }
    const QFileInfo info(file);
    csv::Reader reader(&file);
    const Result<QStringList> header = reader.header();
    if (!header) {
        fail(header.error().message);
        return;
    }
    QStringList missing;
    const QList<qsizetype> columns = columnIndexes(*header, &missing);
    if (!missing.isEmpty()) {
        fail(QStringLiteral("标题行缺少栏目：%1").arg(missing.join(QStringLiteral(", "))));
        return;
    }

    // Read and checked on the maker's thread; the stored clients are looked up here.
    QHash<qint64, int> firstLine; // number -> the line that has it first
    // The maker's function captures these locals, the reader, the header and the columns by
    // reference. Declared before the maker, they outlive its thread on an early return too.
    qsizetype previewed = 0;
    ChunkMaker<LoadedRow> maker([&]() -> Result<QList<LoadedRow>> {
        QList<LoadedRow> chunk;
        chunk.reserve(kLookupRound);
        while (chunk.size() < kLookupRound) {
            Result<std::optional<csv::Row>> next = reader.next();
            if (!next) return next.error();
            if (!*next) break;
            const csv::Row &row = **next;
            // Added before the checks, so that a refused row keeps its place in file order and is
            // counted.
            LoadedRow &loaded = chunk.emplaceBack();
            loaded.line = row.line;
            // The columns are positions in the header, so a row of another length cannot be mapped
            // to them.
            if (row.fields.size() != header->size()) {
                loaded.problem = wrongCount(row.fields.size(), header->size());
                continue;
            }
            const CsvClient csvRow = rowClient(row.fields, columns);
            // Only checked here: the import makes the client.
            const Result<qint64> number = csvClientNumber(csvRow);
            if (!number) {
                loaded.problem = number.error().message;
                continue;
            }
            const auto seen = firstLine.constFind(*number);
            if (seen != firstLine.constEnd()) {
                loaded.problem = QStringLiteral("客户号%1与第%2行重复").arg(*number).arg(*seen);
                continue;
            }
            firstLine.insert(*number, row.line);
            loaded.number = *number;
            if (previewed < kPreviewRows) {
                loaded.preview = csvRow;
                ++previewed;
            }
        }
        return chunk;
    });

    QList<qint64> lookup;
    QList<int> lookupLines;
    qsizetype rows = 0;
    while (true) {
        // A read failure throws away what earlier chunks gave, listed row errors included, since
        // fail() clears first.
        const Result<QList<LoadedRow>> chunk = maker.next();
        if (!chunk) {
            fail(chunk.error().message);
            return;
        }
        if (chunk->isEmpty()) break;
        for (const LoadedRow &row : *chunk) {
            ++rows;
            if (!row.problem.isEmpty()) {
                addError(row.line, row.problem);
                continue;
            }
            if (row.preview) m_preview.append(*row.preview);
            lookup.append(row.number);
            lookupLines.append(row.line);
        }
        // Bad rows add no number, so a chunk may bring fewer than a full round: 600 and then 700
        // good rows are looked up together as 1300. What is left at the end is looked up after the
        // loop.
        if (lookup.size() >= kLookupRound) {
            if (Result<void> looked = flushLookups(lookup, lookupLines); !looked) {
                qWarning().noquote() << "client import: lookup:" << looked.error().message;
                fail(QStringLiteral("无法查询现有客户：%1").arg(readFailureReason(looked.error())));
                return;
            }
        }
    }
    if (m_errorCount > 0) {
        // Copied because fail() clears the members, then put back so that the bad rows can still
        // be listed.
        const QList<ImportRowError> errors = m_rowErrors;
        const qsizetype count = m_errorCount;
        fail(errorLines(errors, count));
        m_rowErrors = errors;
        m_errorCount = count;
        return;
    }
    if (Result<void> looked = flushLookups(lookup, lookupLines); !looked) {
        qWarning().noquote() << "client import: lookup:" << looked.error().message;
        fail(QStringLiteral("无法查询现有客户：%1").arg(readFailureReason(looked.error())));
        return;
    }
    // Reached only when no row failed. A file with just a header also gets here, with a row count
    // of 0.
    m_path = path;
    m_fileSize = info.size();
    m_fileModified = info.lastModified();
    m_rowCount = rows;
}

QCoro::Task<bool> ClientImportModel::importClients()
{
    // The flag is raised before the first wait, so a second call made during it stops here.
    if (m_importing) co_return false;
    if (m_rowCount == 0) co_return false;
    QPointer<ClientImportModel> self(this);
    setImporting(true);
    // Let the screen show its progress before the writes hold the event loop.
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
    // The model may have been destroyed while the event loop ran. The guard below is made only
    // after this test, as it calls back into the model.
    if (!self) co_return false;
    const auto done = qScopeGuard([this] { setImporting(false); });

    QFile file(m_path);
    const QFileInfo info(m_path);
    if (!file.open(QIODevice::ReadOnly) || info.size() != m_fileSize
        || info.lastModified() != m_fileModified) {
        m_loadError = QStringLiteral("文件在读取后有改动或已不在，请重新选择文件");
        qWarning().noquote() << "client import:" << m_loadError;
        co_return false;
    }
    csv::Reader reader(&file);
    const Result<QStringList> header = reader.header();
    const QList<qsizetype> columns = header ? columnIndexes(*header, nullptr) : QList<qsizetype>();
    // An unreadable header gives an empty list and an absent column gives -1; either one would
    // break the mapping of rows.
    if (columns.isEmpty() || columns.contains(-1)) {
        m_loadError = QStringLiteral("文件在读取后有改动，请重新选择文件");
        co_return false;
    }
    // The level and the time are read once, so all clients of one import share them.
    const QString level = lowestLevelName(m_team.preference.clientLevel);
    const qint64 now = nowSeconds();
    // The rows were checked at loading; one that fails now stops the import with nothing written.
    // Only a row's own problem is told as it is: the database's errors are for the log.
    QString rowProblem; // written by the maker's thread, read once it is joined
    std::optional<ChunkMaker<ClientModel::ImportedClient>> maker;
    maker.emplace([&]() -> Result<QList<ClientModel::ImportedClient>> {
        QList<ClientModel::ImportedClient> chunk;
        chunk.reserve(kWriteChunk);
        while (chunk.size() < kWriteChunk) {
            Result<std::optional<csv::Row>> next = reader.next();
            if (!next) return next.error();
            if (!*next) break;
            const csv::Row &row = **next;
            if (row.fields.size() != header->size()) {
                rowProblem = QStringLiteral("第%1行：%2")
                                 .arg(row.line)
                                 .arg(wrongCount(row.fields.size(), header->size()));
                return Error {ErrorCode::InvalidArgument, rowProblem};
            }
            Result<Client> client = clientFromCsv(rowClient(row.fields, columns), level, now);
            if (!client) {
                rowProblem = QStringLiteral("第%1行：%2").arg(row.line).arg(client.error().message);
                return Error {ErrorCode::InvalidArgument, rowProblem};
            }
            QJsonObject json = toJson(*client);
            // The JSON is made before this line, while the client still has the id that is moved
            // out here.
            chunk.append({client->clientId, std::move(client->id), std::move(json)});
        }
        return chunk;
    });
    // ClientModel calls back for one chunk after another until an empty one or a failure ends the
    // import.
    const Result<qsizetype> written = m_clients->importClients([&] { return maker->next(); });
    // Joins the thread, so that its last write to rowProblem has happened before the line is read
    // below.
    maker.reset();
    if (!written) {
        // Stays empty when the reader or the database failed; the caller then has just the false
        // result.
        m_loadError = rowProblem;
        qWarning().noquote() << "client import:" << written.error().message;
        co_return false;
    }
    m_imported = *written;
    co_return true;
}

QByteArray clientImportTemplate()
{
    // Registers the resource, which a static library does not do by itself.
    Q_INIT_RESOURCE(clients);
    QFile file(QStringLiteral(":/clients/clientImportTemplet.csv"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

Result<void> saveCSVTemplate(const QByteArray &templateText, const QString &path)
{
    const Result<csv::Table> table = csv::parse(templateText);
    if (!table) return table.error();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return Error {ErrorCode::Unavailable, file.errorString()};
    // A failed write is remembered by QSaveFile and makes commit() fail. Until the commit, a file
    // already at the path keeps its content.
    file.write(csv::write(*table));
    if (!file.commit()) return Error {ErrorCode::Unavailable, file.errorString()};
    return {};
}

QString templateFileName(const QString &name)
{
    return QStringLiteral("ERP-") + name + QStringLiteral(".csv");
}

#include "moc_clientimport.cpp"
