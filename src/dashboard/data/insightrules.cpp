#include "dashboard/data/insightrules.h"

#include <algorithm>

namespace {

qint64 cashOf(const Client &client)
{
    return client.clientDepositSummary ? client.clientDepositSummary->cash : 0;
}

} // namespace

Decimal clientMonthSale(const ClientFinance &finance, const QString &fiscalMonth, int sumYear)
{
    bool ok = false;
    const int year = fiscalMonth.left(4).toInt(&ok);
    if (!ok) return {};
    const std::optional<ClientYearFigures> *figures = nullptr;
    switch (sumYear - year) {
    case 0:
        figures = &finance.thisYear;
        break;
    case 1:
        figures = &finance.yearBefore;
        break;
    case 2:
        figures = &finance.twoYearBefore;
        break;
    default:
        return {};
    }
    if (!figures->has_value()) return {};
    const auto sales = (*figures)->constFind(QStringLiteral("totalSale"));
    if (sales == (*figures)->constEnd()) return {};
    return sales->value(fiscalMonth.right(2));
}

QList<ClientFinance> topClientsOfMonth(
    const QList<ClientFinance> &sums, const QString &fiscalMonth, int sumYear, qsizetype limit)
{
    QList<std::pair<Decimal, ClientFinance>> bought;
    for (const ClientFinance &finance : sums) {
        const Decimal sale = clientMonthSale(finance, fiscalMonth, sumYear);
        if (sale > Decimal()) bought.append({sale, finance});
    }
    std::stable_sort(
        bought.begin(), bought.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<ClientFinance> top;
    for (qsizetype i = 0; i < bought.size() && i < limit; ++i)
        top.append(bought.at(i).second);
    return top;
}

DepositPool depositPool(const QList<Client> &clients)
{
    DepositPool pool;
    for (const Client &client : clients) {
        if (!client.clientDepositSummary) continue;
        if (client.clientDepositSummary->cash > 0) {
            pool.cash += Decimal(client.clientDepositSummary->cash);
            ++pool.cashClients;
        }
        if (client.clientDepositSummary->storeCredit > 0)
            pool.storeCredit += Decimal(client.clientDepositSummary->storeCredit);
    }
    return pool;
}

QList<Client> cashHolders(const QList<Client> &clients)
{
    QList<Client> holders;
    for (const Client &client : clients) {
        if (cashOf(client) > 0) holders.append(client);
    }
    std::stable_sort(holders.begin(), holders.end(),
        [](const Client &a, const Client &b) { return cashOf(a) > cashOf(b); });
    return holders;
}
