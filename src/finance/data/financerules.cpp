#include "finance/data/financerules.h"

#include <algorithm>

namespace {

const QString kAllCategories = QStringLiteral("全部");

} // namespace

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
    return prefix + amount.rounded(int(std::clamp<qint64>(precision, 0, 30))).toString();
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

QString ledgerSubtotalText(const QList<Transaction> &entries)
{
    Decimal expenses;
    Decimal income;
    for (const Transaction &entry : entries)
        (entry.isExpense ? expenses : income) += entry.amount;
    return QStringLiteral("支出小计：") + expenses.toString() + QStringLiteral(" 收入小计：")
        + income.toString();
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
        return a.normalized(QString::NormalizationForm_C).toUcs4()
            > b.normalized(QString::NormalizationForm_C).toUcs4();
    });
    if (names.isEmpty()) return {};
    names.prepend(kAllCategories);
    QList<QStringList> rows;
    for (qsizetype start = 0; start < names.size(); start += 5)
        rows.append(names.mid(start, 5));
    return rows;
}
