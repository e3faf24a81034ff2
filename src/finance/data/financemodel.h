#pragma once

#include "model/financerecords.h"
#include "model/result.h"
#include "model/teamrecords.h"
#include "platform/docdb/listener.h"
#include "platform/docdb/snapshot.h"
#include "store/cachewriter.h"
#include "store/storecontext.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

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
    // The aggregate's copy in the settings file is then written through \a writer, at most once per
    // its interval however often the figures move (a run of commits rewrote the whole file each
    // time, on the thread that paints); without one, at once.
    void setCacheWriter(CacheWriter *writer) { m_cacheWriter = writer; }

    const SalesData &salesData() const { return m_salesData; }

    // Follows the team's aggregate: a listener in the direct mode, one "/finance" request in the api
    // mode.
    void setTeam(const AppTeam &team);
    // The session ended: nothing of its team stays, and a load still under way publishes nothing.
    // The rates are everybody's and stay.
    void clearTeam();
    // The demo's own figures and ledger, which no load replaces and nothing is written into.
    void showDemo(const AppTeam &team, const QJsonObject &figures, const QList<Transaction> &entries);
    QCoro::Task<void> refreshFinanceData();
    void removeFinanceDataListener();
    void removeRatesListener();

    // Follows GLOBALS/Client/Rate/<code> of the team's purchase currency; none for a currency without
    // a code. Replaces the listener it started before.
    std::optional<docdb::ListenerRegistration> startRateListener();
    // Publishes and caches a rate document's quotes; one that does not decode changes nothing.
    void applyRates(const docdb::DocumentSnapshot &snapshot);
    // The api mode's stand-in for the listener: the backend's quotes of the purchase currency.
    QCoro::Task<void> refreshRates();

    // The figures of a fiscal month, each rounded to 2 places; 0 where the aggregate has nothing.
    MonthlyFisycalSummary monthlySummary(const QString &fiscalMonth) const;
    // One figure key ("orderSale", ...) of a month, unrounded.
    Decimal financeValue(const QString &key, const QString &fiscalMonth) const;
    // The month and the twelve before it, newest first.
    QList<MonthlyFisycalSummary> recentMonthSummaries(const QString &fiscalMonth) const;

    // Bookkeeping entries of the team. Nothing is read or written before the team is known, nor in the
    // demo (PermissionDenied, with a text for the user).
    // Writes the entry, merged over a stored one of the same id.
    Result<void> addTransaction(const Transaction &entry);
    Result<void> deleteTransaction(const QString &entryId);
    // Publishes the month's entries as transactionList. A load overtaken by a later one is dropped,
    // so the list always belongs to the month asked for last; a failed read keeps the list.
    QCoro::Task<void> fetchMonthTransactions(QString fiscalMonth);
    // The month transactionList belongs to; empty before the first load.
    const QString &transactionMonth() const { return m_transactionMonth; }
    QCoro::Task<QList<Transaction>> fetchTransactionsById(QStringList ids);

Q_SIGNALS:
    void financeDataChanged();
    void transactionListChanged();
    void ratesDataChanged();
    void salesDataChanged();
    void changed();

private:
    void applyFinanceData(const QJsonObject &data);
    void publishSalesData();
    void applyRateDocument(const std::optional<QJsonObject> &document);

    StoreContext m_context;
    AppTeam m_team;
    QJsonObject m_financeData;
    QList<Transaction> m_transactionList;
    QList<CurrencyRate> m_ratesData;
    SalesData m_salesData;
    QString m_transactionMonth;
    quint64 m_monthLoads = 0;
    std::optional<docdb::ListenerRegistration> m_financeDataListener;
    QPointer<CacheWriter> m_cacheWriter;
    std::optional<docdb::ListenerRegistration> m_ratesListener;
};
