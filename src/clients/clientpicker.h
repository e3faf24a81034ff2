#pragma once

#include "model/clientrecords.h"

#include <QAbstractListModel>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class ClientModel;
class ClientsData;
class Session;
class QLabel;
class QListView;
class QStackedLayout;

namespace ui {
class RealTimeTextField;
}

// The picker's result rows; with no result, one row that creates a client.
class ClientPickerResults : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles { IdRole = Qt::UserRole, CreateRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void setResults(const QList<Client> &results);
    const QList<Client> &results() const { return m_results; }

private:
    QList<Client> m_results;
};

// Chooses the client of a record: a search over the team's clients by name, number, recipient or
// phone, or a new client. Reports the chosen document id (never the number), empty for none.
class ClientPicker : public QWidget {
    Q_OBJECT
public:
    ClientPicker(
        Session &session, ClientsData &data, const QString &selectedClientId, QWidget *parent = nullptr);

    const QString &selectedClientId() const { return m_selectedClientId; }
    void setSelectedClientId(const QString &id);
    const std::optional<Client> &selectedClient() const { return m_selectedClient; }
    void setInput(const QString &text);
    bool resultsShown() const;
    const QList<Client> &resultList() const { return m_results->results(); }

    void choose(const Client &client);
    void clearChoice();
    QCoro::Task<void> createClient();

Q_SIGNALS:
    void selectedClientIdChanged(const QString &id);

private:
    void refresh();
    void showResults(bool shown);

    Session &m_session;
    ClientModel &m_clients;
    QString m_selectedClientId;
    std::optional<Client> m_selectedClient;
    QString m_input;
    ClientPickerResults *m_results;
    QStackedLayout *m_top;
    QLabel *m_chosen;
    ui::RealTimeTextField *m_field;
    QListView *m_list;
};
