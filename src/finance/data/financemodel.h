#pragma once

#include "model/financerecords.h"
#include "model/teamrecords.h"
#include "platform/docdb/listener.h"
#include "store/storecontext.h"

#include <QJsonObject>
#include <QObject>
#include <optional>

// The team's monthly finance aggregate, the bookkeeping entries of a month and the exchange rates.
class FinanceModel : public QObject {
    Q_OBJECT
    // Year text -> figure name -> two-digit month -> amount.
    Q_PROPERTY(QJsonObject financeData READ financeData WRITE setFinanceData NOTIFY financeDataChanged)
    Q_PROPERTY(QList<Transaction> transactionList READ transactionList WRITE setTransactionList NOTIFY
            transactionListChanged)
    Q_PROPERTY(QList<CurrencyRate> ratesData READ ratesData WRITE setRatesData NOTIFY ratesDataChanged)
public:
    // Starts from the aggregate cached under "financeData" and the rates under "rateData".
    explicit FinanceModel(const StoreContext &context, QObject *parent = nullptr);

    const QJsonObject &financeData() const { return m_financeData; }
    void setFinanceData(const QJsonObject &data);
    const QList<Transaction> &transactionList() const { return m_transactionList; }
    void setTransactionList(const QList<Transaction> &transactions);
    const QList<CurrencyRate> &ratesData() const { return m_ratesData; }
    void setRatesData(const QList<CurrencyRate> &rates);
    const AppTeam &team() const { return m_team; }

    void setTeam(const AppTeam &team);
    void removeFinanceDataListener();
    void removeRatesListener();

Q_SIGNALS:
    void financeDataChanged();
    void transactionListChanged();
    void ratesDataChanged();
    void changed();

private:
    StoreContext m_context;
    AppTeam m_team;
    QJsonObject m_financeData;
    QList<Transaction> m_transactionList;
    QList<CurrencyRate> m_ratesData;
    std::optional<docdb::ListenerRegistration> m_financeDataListener;
    std::optional<docdb::ListenerRegistration> m_ratesListener;
};
