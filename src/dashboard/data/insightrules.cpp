/*
 * Picks the client figures behind the insight cards: a client's sales in a month, the month's best
 * buyers, and the stored-value pool with its holders. Sales are found in two steps: the month's
 * distance from sumYear selects one of three yearly tables, and its last two digits select the
 * figure in it. Missing data counts as zero along the way, so callers need no checks of their own.
 */
#include "dashboard/data/insightrules.h"

#include <algorithm>

namespace {

// A client without a deposit summary counts as holding 0, so filter and sort can treat every
// client alike.
qint64 cashOf(const Client &client)
{
    return client.clientDepositSummary ? client.clientDepositSummary->cash : 0;
}

// The figures of the year \a yearsBack before the sums' own, none beyond the two years kept.
const std::optional<ClientYearFigures> *yearFigures(const ClientFinance &finance, int yearsBack)
{
    switch (yearsBack) {
    case 0:
        return &finance.thisYear;
    case 1:
        return &finance.yearBefore;
    case 2:
        return &finance.twoYearBefore;
    default:
        return nullptr;
    }
}

Decimal monthSale(const ClientFinance &finance, int yearsBack, const QString &monthKey)
{
    const std::optional<ClientYearFigures> *figures = yearFigures(finance, yearsBack);
    // Two kinds of absence: a null pointer for a year outside the three tables, an empty optional
    // for a year the client has no figures for.
    if (!figures || !figures->has_value()) return {};
    const auto sales = (*figures)->constFind(QStringLiteral("totalSale"));
    if (sales == (*figures)->constEnd()) return {};
    return sales->value(monthKey);
}

} // namespace

Decimal clientMonthSale(const ClientFinance &finance, const QString &fiscalMonth, int sumYear)
{
    bool ok = false;
    const int year = fiscalMonth.left(4).toInt(&ok);
    if (!ok) return {};
    // With sumYear 2024, "202312" gives 1 year back and key "12", read from yearBefore. A month
    // after sumYear gives a negative distance and so zero.
    return monthSale(finance, sumYear - year, fiscalMonth.right(2));
}

QList<ClientFinance> topClientsOfMonth(
    const QList<ClientFinance> &sums, const QString &fiscalMonth, int sumYear, qsizetype limit)
{
    bool ok = false;
    const int year = fiscalMonth.left(4).toInt(&ok);
    if (!ok || limit <= 0) return {};
    const int yearsBack = sumYear - year;
    const QString monthKey = fiscalMonth.right(2);
    // Each figure read once and only the chosen records copied: the book holds thousands.
    QList<std::pair<Decimal, qsizetype>> bought;
    for (qsizetype i = 0; i < sums.size(); ++i) {
        Decimal sale = monthSale(sums.at(i), yearsBack, monthKey);
        // Clients with no sales or a negative figure are left out, so the result can be shorter
        // than the limit.
        if (sale > Decimal()) bought.append({std::move(sale), i});
    }
    // Highest first; equal figures in the records' order.
    const auto before = [](const std::pair<Decimal, qsizetype> &a, const std::pair<Decimal, qsizetype> &b) {
        // partial_sort does not keep equal elements in order, so the position in the input settles
        // ties and the same input gives the same list.
        return a.first > b.first || (!(b.first > a.first) && a.second < b.second);
    };
    // Capped at the number of buyers, or the sort's middle iterator would pass the end.
    const qsizetype kept = std::min(limit, bought.size());
    std::partial_sort(bought.begin(), bought.begin() + kept, bought.end(), before);
    QList<ClientFinance> top;
    top.reserve(kept);
    for (qsizetype i = 0; i < kept; ++i)
        top.append(sums.at(bought.at(i).second));
    return top;
}

// Counts the whole list afresh. Cash and credit are judged separately, so a negative amount of one
// does not reduce the pool or hide the other.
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
    // Largest cash first; the stable sort keeps clients with equal cash in the order of the input.
    std::stable_sort(holders.begin(), holders.end(),
        [](const Client &a, const Client &b) { return cashOf(a) > cashOf(b); });
    return holders;
}
