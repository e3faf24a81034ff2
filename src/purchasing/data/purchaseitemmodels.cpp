/*
 * Adapts a set of callbacks to Qt's table model interface, so that a view can show, edit and page
 * through rows this class does not store. The overrides that need a callback check that it is set
 * and then forward to it; only the column count and the captions are kept here. The model does not
 * notice changes in the rows by itself, so the owner calls reload() after them and the views read
 * the cells again.
 */
#include "purchasing/data/purchaseitemmodels.h"

namespace purchasing {

RowTableModel::RowTableModel(int columns, const QStringList &headers, QObject *parent)
    : QAbstractTableModel(parent)
    , m_columns(columns)
    , m_headers(headers)
{
}

int RowTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !rows ? 0 : rows();
}

int RowTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant RowTableModel::data(const QModelIndex &index, int role) const
{
    // The row is checked against the present count, because the owner's rows may have become fewer
    // since the index was made.
    if (!index.isValid() || !value || index.row() >= rowCount()) return {};
    return value(index.row(), index.column(), role);
}

bool RowTableModel::setData(const QModelIndex &index, const QVariant &newValue, int role)
{
    if (role != Qt::EditRole || !edit || !index.isValid()) return false;
    return edit(index.row(), index.column(), newValue);
}

Qt::ItemFlags RowTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (editable && editable(index.column())) flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant RowTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < m_headers.size())
        return m_headers.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool RowTableModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && hasMore && hasMore();
}

void RowTableModel::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid() && more) more();
}

void RowTableModel::reload()
{
    // Nothing stands between the two calls because the rows have already changed at the owner. A
    // reset also invalidates persistent indexes, so views lose their selection.
    beginResetModel();
    endResetModel();
}

void RowTableModel::setHeader(int section, const QString &text)
{
    if (section < 0 || section >= m_columns) return;
    // There may be fewer captions than columns. With 2 captions, setting section 4 makes the list
    // 5 long, with empty texts between.
    if (m_headers.size() <= section) m_headers.resize(section + 1);
    if (m_headers.at(section) == text) return;
    m_headers[section] = text;
    Q_EMIT headerDataChanged(Qt::Horizontal, section, section);
}

} // namespace purchasing

#include "moc_purchaseitemmodels.cpp"
