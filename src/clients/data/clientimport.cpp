#include "clients/data/clientimport.h"

#include "clients/data/clientmodel.h"
#include "clients/data/clientrules.h"
#include "model/ids.h"
#include "platform/csv/csvfile.h"

#include <QDebug>
#include <QFile>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace {

const QStringList kColumns {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("sqlid"),
    QStringLiteral("email"), QStringLiteral("province"), QStringLiteral("city"), QStringLiteral("address"),
    QStringLiteral("phone"), QStringLiteral("cash"), QStringLiteral("credit"), QStringLiteral("idnum")};

QString errorLines(const QList<ImportRowError> &errors)
{
    QStringList lines;
    for (const ImportRowError &error : errors)
        lines.append(QStringLiteral("第%1行：%2").arg(error.line).arg(error.reason));
    return lines.join(u'\n');
}

} // namespace

Result<Client> clientFromCsv(const CsvClient &row, const QString &levelName, qint64 now)
{
    QStringList reasons;
    const std::optional<qint64> number = clientrules::numberFromText(row.id);
    if (!number || *number <= 0) reasons.append(QStringLiteral("客户号 id“%1”不是大于0的整数").arg(row.id));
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

    Client client;
    client.id = newUuidText();
    client.sqlId = row.sqlid;
    client.clientId = *number;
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
    client.clientDepositSummary = ClientDepositSummary {cash, credit};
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

void ClientImportModel::loadCSV(const QString &path)
{
    m_fileClient.clear();
    m_fileLines.clear();
    m_rowErrors.clear();
    m_loadError.clear();

    Result<csv::Table> table = csv::readFile(path);
    if (!table) {
        m_loadError = table.error().message;
        qWarning().noquote() << "parseerrror" << m_loadError;
        return;
    }
    QStringList missing;
    for (const QString &column : kColumns) {
        if (!table->header.contains(column)) missing.append(column);
    }
    if (!missing.isEmpty()) {
        m_loadError = QStringLiteral("标题行缺少栏目：%1").arg(missing.join(QStringLiteral(", ")));
        qWarning().noquote() << m_loadError;
        return;
    }

    QList<CsvClient> rows;
    rows.reserve(table->rows.size());
    const QString level = lowestLevelName(m_team.preference.clientLevel);
    const qint64 now = nowSeconds();
    for (qsizetype i = 0; i < table->rows.size(); ++i) {
        const int line = table->lines.at(i);
        const qsizetype fields = table->rows.at(i).size();
        if (fields != table->header.size()) {
            m_rowErrors.append(
                {line, QStringLiteral("有%1栏，标题行有%2栏").arg(fields).arg(table->header.size())});
            continue;
        }
        QJsonObject object;
        const QMap<QString, QString> map = table->rowMap(i);
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            object.insert(it.key(), it.value());
        Result<CsvClient> row = fromJson<CsvClient>(object);
        if (!row) {
            m_rowErrors.append({line, row.error().message});
            continue;
        }
        if (Result<Client> client = clientFromCsv(*row, level, now); !client) {
            m_rowErrors.append({line, client.error().message});
            continue;
        }
        rows.append(std::move(row).value());
        m_fileLines.append(line);
    }
    if (!m_rowErrors.isEmpty()) {
        m_fileLines.clear();
        m_loadError = errorLines(m_rowErrors);
        qWarning().noquote() << "client import:" << m_rowErrors.size() << "bad rows";
        return;
    }
    m_fileClient = std::move(rows);
}

Result<QList<Client>> ClientImportModel::convertCsvClients(const QList<CsvClient> &rows) const
{
    const QString level = lowestLevelName(m_team.preference.clientLevel);
    const qint64 now = nowSeconds();
    QList<Client> clients;
    clients.reserve(rows.size());
    QList<ImportRowError> errors;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        Result<Client> client = clientFromCsv(rows.at(i), level, now);
        if (!client) {
            errors.append({i < m_fileLines.size() ? m_fileLines.at(i) : int(i) + 2, client.error().message});
            continue;
        }
        clients.append(std::move(client).value());
    }
    if (!errors.isEmpty()) return Error {ErrorCode::InvalidArgument, errorLines(errors)};
    return clients;
}

QCoro::Task<bool> ClientImportModel::importClients()
{
    if (m_importing) co_return false;
    if (m_fileClient.isEmpty()) co_return false;
    QPointer<ClientImportModel> self(this);
    setImporting(true);
    // Let the screen show its progress before the writes hold the event loop.
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
    if (!self) co_return false;
    const auto done = qScopeGuard([this] { setImporting(false); });
    Result<QList<Client>> clients = convertCsvClients(m_fileClient);
    if (!clients) {
        qWarning().noquote() << clients.error().message;
        co_return false;
    }
    const Result<ClientImportOutcome> written = m_clients->importClients(std::move(clients).value());
    if (!written) {
        qWarning().noquote() << "client import:" << written.error().message;
        co_return false;
    }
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
