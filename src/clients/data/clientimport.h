#pragma once

#include "model/clientrecords.h"
#include "model/coding.h"
#include "model/result.h"
#include "model/teamrecords.h"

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
// number above 0, or a balance that is not a whole number.
Result<Client> clientFromCsv(const CsvClient &row, const QString &levelName, qint64 now);

// Reads a client file and imports it: all rows are checked when the file loads (every bad row is
// listed with its line), and the import writes every client or none.
class ClientImportModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool importing READ isImporting NOTIFY importingChanged)
public:
    // \a clients writes the import; \a team gives the grades of new clients.
    ClientImportModel(ClientModel *clients, const AppTeam &team, QObject *parent = nullptr);

    const QList<CsvClient> &fileClient() const { return m_fileClient; }
    // Why the last load left nothing loaded: the file's fault, or one line per bad row.
    const QString &loadError() const { return m_loadError; }
    const QList<ImportRowError> &rowErrors() const { return m_rowErrors; }
    bool isImporting() const { return m_importing; }

    // Loads the file's rows; on any fault nothing stays loaded.
    void loadCSV(const QString &path);
    // Writes the loaded rows; true only when every client was written. A call while an import runs
    // does nothing and gives false.
    QCoro::Task<bool> importClients();
    // The clients of the loaded rows, in row order.
    Result<QList<Client>> convertCsvClients(const QList<CsvClient> &rows) const;

Q_SIGNALS:
    void importingChanged();

private:
    void setImporting(bool importing);

    ClientModel *m_clients; // not owned
    AppTeam m_team;
    QList<CsvClient> m_fileClient;
    QList<int> m_fileLines;
    QString m_loadError;
    QList<ImportRowError> m_rowErrors;
    bool m_importing = false;
};

// The import template as it ships with the program.
QByteArray clientImportTemplate();
// The template re-written by the CSV writer, saved at \a path.
Result<void> saveCSVTemplate(const QByteArray &templateText, const QString &path);
// "ERP-" + name + ".csv"
QString templateFileName(const QString &name);
