#include "finance/data/financemodel.h"

#include "store/localcache.h"

#include <QJsonDocument>

FinanceModel::FinanceModel(const StoreContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    const QByteArray cached = m_context.cache->value(QStringLiteral("financeData")).toByteArray();
    if (!cached.isEmpty()) m_financeData = QJsonDocument::fromJson(cached).object();
    if (const auto rates = m_context.cache->getCodableArray<CurrencyRate>(QStringLiteral("rateData")))
        m_ratesData = *rates;
}

void FinanceModel::setFinanceData(const QJsonObject &data)
{
    if (m_financeData == data) return;
    m_financeData = data;
    Q_EMIT financeDataChanged();
    Q_EMIT changed();
}

void FinanceModel::setTransactionList(const QList<Transaction> &transactions)
{
    if (m_transactionList == transactions) return;
    m_transactionList = transactions;
    Q_EMIT transactionListChanged();
    Q_EMIT changed();
}

void FinanceModel::setRatesData(const QList<CurrencyRate> &rates)
{
    if (m_ratesData == rates) return;
    m_ratesData = rates;
    Q_EMIT ratesDataChanged();
    Q_EMIT changed();
}

void FinanceModel::setTeam(const AppTeam &team)
{
    m_team = team;
}

void FinanceModel::removeFinanceDataListener()
{
    if (m_financeDataListener) m_financeDataListener->remove();
    m_financeDataListener.reset();
}

void FinanceModel::removeRatesListener()
{
    if (m_ratesListener) m_ratesListener->remove();
    m_ratesListener.reset();
}
