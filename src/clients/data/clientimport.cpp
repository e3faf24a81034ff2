#include "clients/data/clientimport.h"

#include "clients/data/clientmodel.h"
#include "clients/data/clientrules.h"
#include "model/ids.h"
#include "platform/csv/csvfile.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace {

const QStringList kColumns {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("sqlid"),
    QStringLiteral("email"), QStringLiteral("province"), QStringLiteral("city"), QStringLiteral("address"),
    QStringLiteral("phone"), QStringLiteral("cash"), QStringLiteral("credit"), QStringLiteral("idnum")};

// Rows converted and written per chunk of the import, and numbers looked up per round.
constexpr int kWriteChunk = 500;
constexpr int kLookupRound = 1000;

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
        if (at < 0 && missing) missing->append(column);
        indexes.append(at);
    }
    if (missing && !missing->isEmpty()) return {};
    return indexes;
}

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

} // namespace

namespace {

// A row's number and balances, or why it cannot become a client.
struct CheckedRow {
    qint64 number = 0;
    qint64 cash = 0;
    qint64 credit = 0;
};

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
        return value.value_or(0);
    };
    const qint64 cash = balance(row.cash, QStringLiteral("cash"));
    const qint64 credit = balance(row.credit, QStringLiteral("credit"));
    if (!reasons.isEmpty()) return Error {ErrorCode::InvalidArgument, reasons.join(QStringLiteral("；"))};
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

void ClientImportModel::addError(int line, const QString &reason)
{
    ++m_errorCount;
    if (m_rowErrors.size() < kListedErrors) m_rowErrors.append({line, reason});
}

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

    QHash<qint64, int> firstLine; // number -> the line that has it first
    QList<qint64> lookup;
    QList<int> lookupLines;
    qsizetype rows = 0;
    while (true) {
        Result<std::optional<csv::Row>> next = reader.next();
        if (!next) {
            fail(next.error().message);
            return;
        }
        if (!*next) break;
        const csv::Row &row = **next;
        ++rows;
        if (row.fields.size() != header->size()) {
            addError(row.line, wrongCount(row.fields.size(), header->size()));
            continue;
        }
        const CsvClient csvRow = rowClient(row.fields, columns);
        // Only checked here: the import makes the client.
        const Result<qint64> number = csvClientNumber(csvRow);
        if (!number) {
            addError(row.line, number.error().message);
            continue;
        }
        const auto seen = firstLine.constFind(*number);
        if (seen != firstLine.constEnd()) {
            addError(row.line, QStringLiteral("客户号%1与第%2行重复").arg(*number).arg(*seen));
            continue;
        }
        firstLine.insert(*number, row.line);
        if (m_preview.size() < kPreviewRows) m_preview.append(csvRow);
        lookup.append(*number);
        lookupLines.append(row.line);
        if (lookup.size() >= kLookupRound) {
            if (Result<void> looked = flushLookups(lookup, lookupLines); !looked) {
                fail(QStringLiteral("无法查询现有客户：%1").arg(looked.error().message));
                return;
            }
        }
    }
    if (m_errorCount > 0) {
        const QList<ImportRowError> errors = m_rowErrors;
        const qsizetype count = m_errorCount;
        fail(errorLines(errors, count));
        m_rowErrors = errors;
        m_errorCount = count;
        return;
    }
    if (Result<void> looked = flushLookups(lookup, lookupLines); !looked) {
        fail(QStringLiteral("无法查询现有客户：%1").arg(looked.error().message));
        return;
    }
    m_path = path;
    m_fileSize = info.size();
    m_fileModified = info.lastModified();
    m_rowCount = rows;
}

QCoro::Task<bool> ClientImportModel::importClients()
{
    if (m_importing) co_return false;
    if (m_rowCount == 0) co_return false;
    QPointer<ClientImportModel> self(this);
    setImporting(true);
    // Let the screen show its progress before the writes hold the event loop.
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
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
    if (columns.isEmpty() || columns.contains(-1)) {
        m_loadError = QStringLiteral("文件在读取后有改动，请重新选择文件");
        co_return false;
    }
    const QString level = lowestLevelName(m_team.preference.clientLevel);
    const qint64 now = nowSeconds();
    // The rows were checked at loading; one that fails now stops the import with nothing written.
    // Only a row's own problem is told as it is: the database's errors are for the log.
    QString rowProblem;
    const Result<qsizetype> written = m_clients->importClients([&]() -> Result<QList<Client>> {
        QList<Client> chunk;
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
            chunk.append(std::move(client).value());
        }
        return chunk;
    });
    if (!written) {
        m_loadError = rowProblem;
        qWarning().noquote() << "client import:" << written.error().message;
        co_return false;
    }
    m_imported = *written;
    co_return true;
}

QByteArray clientImportTemplate()
{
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
    file.write(csv::write(*table));
    if (!file.commit()) return Error {ErrorCode::Unavailable, file.errorString()};
    return {};
}

QString templateFileName(const QString &name)
{
    return QStringLiteral("ERP-") + name + QStringLiteral(".csv");
}
