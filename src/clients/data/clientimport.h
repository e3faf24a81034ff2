#pragma once

#include "model/clientrecords.h"
#include "model/coding.h"
#include "model/result.h"
#include "model/teamrecords.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class ClientModel;

// One row of the client import file: the template's eleven columns, as texts.
struct CsvClient {
    QString id;
    QString name;
    QString sqlid;
    QString email;
    QString province;
    QString city;
    QString address;
    QString phone;
    QString cash;
    QString credit;
    QString idnum;

    bool operator==(const CsvClient &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("name", name);
        v("sqlid", sqlid);
        v("email", email);
        v("province", province);
        v("city", city);
        v("address", address);
        v("phone", phone);
        v("cash", cash);
        v("credit", credit);
        v("idnum", idnum);
    }
};

// A row the import cannot take, with the file line it starts on.
struct ImportRowError {
    int line = 0;
    QString reason;

    bool operator==(const ImportRowError &) const = default;
};

// The client that one row becomes, or why it cannot: a client number that does not read as a
// number from 1 to kMaxClientNumber, or a balance that is not a whole number.
Result<Client> clientFromCsv(const CsvClient &row, const QString &levelName, qint64 now);
// The client number of a row that can become a client, or why it cannot (as clientFromCsv says),
// without making the client.
Result<qint64> csvClientNumber(const CsvClient &row);

// Reads a client file and imports it. Loading checks every row (bad rows, numbers twice in the file
// and numbers already in use are listed with their lines) and keeps only a preview; the import
// reads the file again and writes every client or none, a bounded chunk at a time, so a file of a
// million rows needs little memory.
class ClientImportModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool importing READ isImporting NOTIFY importingChanged)
public:
    // The rows kept to show before the import.
    static constexpr int kPreviewRows = 20;
    // Bad rows listed one by one; the others are only counted.
    static constexpr int kListedErrors = 200;

    // \a clients writes the import; \a team gives the grades of new clients.
    ClientImportModel(ClientModel *clients, const AppTeam &team, QObject *parent = nullptr);

    // The rows of the loaded file, 0 when nothing is loaded.
    qsizetype rowCount() const { return m_rowCount; }
    // Its first rows, in file order.
    const QList<CsvClient> &previewRows() const { return m_preview; }
    // Why the last load left nothing loaded: the file's fault, or one line per bad row.
    const QString &loadError() const { return m_loadError; }
    // The bad rows (the first kListedErrors) and how many there are.
    const QList<ImportRowError> &rowErrors() const { return m_rowErrors; }
    qsizetype errorCount() const { return m_errorCount; }
    // Rows whose number a stored client has: the import replaces that client (the first listed).
    const QList<ImportRowError> &replacedRows() const { return m_replaced; }
    qsizetype replacedCount() const { return m_replacedCount; }
    // Clients written by the last successful import.
    qsizetype importedCount() const { return m_imported; }
    bool isImporting() const { return m_importing; }

    // Loads and checks the file's rows; on any fault nothing stays loaded.
    void loadCSV(const QString &path);
    // Writes the loaded file; true only when every client was written. A call while an import runs
    // does nothing and gives false; so does a file changed since it was loaded.
    QCoro::Task<bool> importClients();

Q_SIGNALS:
    void importingChanged();

private:
    void setImporting(bool importing);
    void clear();
    void addError(int line, const QString &reason);
    // Looks up the numbers gathered so far among the stored clients.
    Result<void> flushLookups(QList<qint64> &numbers, QList<int> &lines);

    ClientModel *m_clients; // not owned
    AppTeam m_team;
    QString m_path;
    qint64 m_fileSize = -1;
    QDateTime m_fileModified;
    qsizetype m_rowCount = 0;
    QList<CsvClient> m_preview;
    QString m_loadError;
    QList<ImportRowError> m_rowErrors;
    qsizetype m_errorCount = 0;
    QList<ImportRowError> m_replaced;
    qsizetype m_replacedCount = 0;
    qsizetype m_imported = 0;
    bool m_importing = false;
};

// The import template as it ships with the program.
QByteArray clientImportTemplate();
// The template re-written by the CSV writer, saved at \a path.
Result<void> saveCSVTemplate(const QByteArray &templateText, const QString &path);
// "ERP-" + name + ".csv"
QString templateFileName(const QString &name);
