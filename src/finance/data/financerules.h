#pragma once

#include "model/financerecords.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the finance page shows besides the seven stored figures of a month.
struct FinanceFigures {
    Decimal totalIn; // order sales and bookkeeping income
    Decimal totalOut; // order costs without goods from stock, bookkeeping expense, freight, purchases
    Decimal orderExpense; // order costs without goods from stock
    Decimal profit; // full order cost, no purchase orders
    Decimal net; // total in less total out

    bool operator==(const FinanceFigures &) const = default;
};
FinanceFigures financeFigures(const MonthlyFisycalSummary &month);

// Later fiscal months first, by the day dateFromFiscalMonth gives each; summaries of one month keep
// their order.
void sortMonthlySummariesNewestFirst(QList<MonthlyFisycalSummary> &summaries);

// An amount at `precision` places (halves away from zero), plain decimal text, after `prefix`:
// "$-12.5".
QString financeAmountText(const Decimal &amount, qint64 precision, const QString &prefix);

// The entries of one fiscal month, in list order.
QList<Transaction> entriesOfMonth(const QList<Transaction> &entries, const QString &fiscalMonth);
// Entries of one category, or all of them for "全部".
QList<Transaction> entriesOfCategory(const QList<Transaction> &entries, const QString &category);
// "支出小计：<expenses> 收入小计：<income>", the exact sums each rounded once to `precision`.
QString ledgerSubtotalText(const QList<Transaction> &entries, qint64 precision);
// The ledger's category filter: "全部" then the entries' distinct non-empty categories, greatest
// first by code point, in rows of five. Empty when no entry has a category.
QList<QStringList> categoryFilterRows(const QList<Transaction> &entries);
