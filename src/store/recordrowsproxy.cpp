/*
 * Filters and sorts a source model through two callbacks that work on source row numbers.
 */
#include "store/recordrowsproxy.h"

RecordRowsProxy::RecordRowsProxy(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
}

void RecordRowsProxy::show(QAbstractItemModel *source, Accept accept, Less less)
{
    m_accept = std::move(accept);
    m_less = std::move(less);
    // A new predicate changes most rows: the views start afresh.
    setSourceModel(nullptr);
    setSourceModel(source);
    // Column -1 returns the proxy to the source's order; without it the sorting of an earlier call
    // would stay on.
    sort(m_less ? 0 : -1);
}

int RecordRowsProxy::sourceRow(int row) const
{
    // A row outside the proxy gives an invalid index, hence -1.
    return mapToSource(index(row, 0)).row();
}

bool RecordRowsProxy::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    return !m_accept || m_accept(sourceRow);
}

bool RecordRowsProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    return m_less ? m_less(left.row(), right.row()) : left.row() < right.row();
}

#include "moc_recordrowsproxy.cpp"
