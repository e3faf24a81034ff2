/*
 * Computes what the finance page shows from month summaries and ledger entries. The functions keep
 * no state: filters return new lists in the original order, sums stay exact until they are turned
 * into text, and only the summary sort changes its argument. The month and category filters are
 * meant to be chained, with the subtotal and the filter options computed from their results.
 */
#include "finance/data/financerules.h"

#include "model/dates.h"
#include "model/moneyformat.h"

#include <QDateTime>
#include <algorithm>

namespace {

const QString kAllCategories = QStringLiteral("全部");

} // namespace

// With sales 1000, income 200, expense 100, order cost 600 of which stock 150, shipping 50 and
// purchases 300: total in is 1200, total out 900, order expense 450, profit 450 and net 300.
// Profit and net differ because net leaves out stock goods but counts purchases.
FinanceFigures financeFigures(const MonthlyFisycalSummary &month)
{
    FinanceFigures figures;
    figures.totalIn = month.orderSale + month.income;
    figures.totalOut
        = month.expense + month.orderCost + month.shippingCost - month.stockCost + month.purchaseCost;
    figures.orderExpense = month.orderCost - month.stockCost;
    figures.profit
        = (month.orderSale + month.income) - ((month.expense + month.orderCost) + month.shippingCost);
    figures.net = figures.totalIn - figures.totalOut;
    return figures;
}

QString financeAmountText(const Decimal &amount, qint64 precision, const QString &prefix)
{
    return moneyText(prefix, amount, precision);
}

void sortMonthlySummariesNewestFirst(QList<MonthlyFisycalSummary> &summaries)
{
    // Each day read once: a month that is no month stands for the moment it is read.
    QList<std::pair<QDateTime, MonthlyFisycalSummary>> dated;
    dated.reserve(summaries.size());
    for (const MonthlyFisycalSummary &summary : std::as_const(summaries))
        dated.append({dateFromFiscalMonth(summary.fisycalMonth), summary});
    // Stable, so summaries with equal dates keep their relative order.
    std::stable_sort(
        dated.begin(), dated.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (qsizetype i = 0; i < dated.size(); ++i)
        summaries[i] = dated.at(i).second;
}

QList<Transaction> entriesOfMonth(const QList<Transaction> &entries, const QString &fiscalMonth)
{
    QList<Transaction> month;
    for (const Transaction &entry : entries)
        if (entry.fisycalMonth == fiscalMonth) month.append(entry);
    return month;
}

QList<Transaction> entriesOfCategory(const QList<Transaction> &entries, const QString &category)
{
    if (category == kAllCategories) return entries;
    QList<Transaction> chosen;
    for (const Transaction &entry : entries)
        if (entry.category == category) chosen.append(entry);
    return chosen;
}

QString ledgerSubtotalText(const QList<Transaction> &entries, qint64 precision)
{
    Decimal expenses;
    Decimal income;
    // The conditional picks one of the two sums by reference. Rounding waits until the end: two
    // amounts of 0.004 show as 0.01 at two places, where rounding each first would give 0.00.
    for (const Transaction &entry : entries)
        (entry.isExpense ? expenses : income) += entry.amount;
    return QStringLiteral("支出小计：") + moneyAmountText(expenses, precision) + QStringLiteral(" 收入小计：")
        + moneyAmountText(income, precision);
}

QList<QStringList> categoryFilterRows(const QList<Transaction> &entries)
{
    QStringList names;
    for (const Transaction &entry : entries) {
        const QString &name = entry.category;
        if (!name.isEmpty() && !names.contains(name)) names.append(name);
    }
    // Greatest first by code point; a prefix comes after the longer text.
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        // Composed and decomposed spellings compare alike after normalization. UCS-4 is used
        // because UTF-16 surrogates would put characters beyond the basic plane in the wrong
        // order.
        return a.normalized(QString::NormalizationForm_C).toUcs4()
            > b.normalized(QString::NormalizationForm_C).toUcs4();
    });
    // Checked before the "全部" option is added, otherwise a ledger without categories would offer a
    // filter with that single choice.
    if (names.isEmpty()) return {};
    names.prepend(kAllCategories);
    QList<QStringList> rows;
    // Seven categories plus "全部" make eight names, so a row of five and a row of three; mid()
    // stops at the end of the list.
    for (qsizetype start = 0; start < names.size(); start += 5)
        rows.append(names.mid(start, 5));
    return rows;
}
