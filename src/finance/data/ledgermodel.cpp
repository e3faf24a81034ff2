/*
 * Presents one month of the finance model's ledger as a flat list, narrowed by category. A new
 * transaction list or month first rebuilds the options and then the rows, while a new category
 * only refilters. Rows are copies, so they stay as they are until the next refilter.
 */
#include "finance/data/ledgermodel.h"

#include "finance/data/financemodel.h"
#include "finance/data/financerules.h"

LedgerModel::LedgerModel(FinanceModel &finance, QObject *parent)
    : QAbstractListModel(parent)
    , m_finance(finance)
{
    connect(&finance, &FinanceModel::transactionListChanged, this, [this] {
        // The order matters: the rebuild resets the category that refilter then applies. Slots on
        // categoriesChanged run in between and still see the old rows.
        rebuildCategoryFilter();
        refilter();
    });
}

int LedgerModel::rowCount(const QModelIndex &parent) const
{
    // A list has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LedgerModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const Transaction &entry = m_rows.at(index.row());
    switch (role) {
    case EntryRole:
        return QVariant::fromValue(entry);
    case Qt::DisplayRole:
        return entry.category;
    case Qt::ToolTipRole:
        return entry.note;
    default:
        return {};
    }
}

void LedgerModel::setMonth(const QString &fiscalMonth)
{
    if (m_month == fiscalMonth) return;
    m_month = fiscalMonth;
    rebuildCategoryFilter();
    refilter();
}

void LedgerModel::setCategory(const QString &category)
{
    if (m_category == category) return;
    m_category = category;
    refilter();
}

QString LedgerModel::subtotalText(qint64 precision) const
{
    return ledgerSubtotalText(m_rows, precision);
}

void LedgerModel::rebuildCategoryFilter()
{
    // A category chosen for the previous entries may not occur in the new ones, which would leave
    // the ledger empty.
    m_category = QStringLiteral("全部");
    m_categoryRows = categoryFilterRows(entriesOfMonth(m_finance.transactionList(), m_month));
    Q_EMIT categoriesChanged();
}

void LedgerModel::refilter()
{
    // The rows are swapped inside the reset so that views drop their old indexes.
    beginResetModel();
    m_rows = entriesOfCategory(entriesOfMonth(m_finance.transactionList(), m_month), m_category);
    endResetModel();
}

#include "moc_ledgermodel.cpp"
