/*
 * Supplies a flat table model driven by callbacks and a delegate that paints a product row. The
 * model asks its functions for row count, cell values, edits and paging on each query and keeps no
 * rows itself, so code that changes the data behind them has to call reload. The delegate gets a
 * row's product through its own content function and draws it over the normal item background.
 */
#include "purchasing/purchaseitemmodels.h"

#include "products/rowpictures.h"

#include <QPainter>

namespace purchasing {

RowTableModel::RowTableModel(int columns, const QStringList &headers, QObject *parent)
    : QAbstractTableModel(parent)
    , m_columns(columns)
    , m_headers(headers)
{
}

int RowTableModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a cell, and cells have no children; without a rows function the table
    // is empty.
    return parent.isValid() || !rows ? 0 : rows();
}

int RowTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant RowTableModel::data(const QModelIndex &index, int role) const
{
    // An index can outlive a list that has shrunk, so its row is checked against the present count
    // before the callback sees it.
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
    // Sections beyond the given titles fall through to Qt's default header, which numbers them
    // from 1.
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
    // A reset makes attached views read everything again and drop their selection, so a view that
    // shows one has to set it anew.
    beginResetModel();
    endResetModel();
}

ProductRowDelegate::ProductRowDelegate(std::function<SearchProductRowContent(int row)> content,
    products::RowPictures *pictures, int height, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_content(std::move(content))
    , m_pictures(pictures)
    , m_height(height)
{
}

void ProductRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem background = option;
    background.text.clear();
    QStyledItemDelegate::paint(painter, background, index);
    const SearchProductRowContent content = m_content(index.row());
    const QImage picture = m_pictures && !content.productMeta.image.isEmpty()
        ? m_pictures->picture(content.productMeta.image, QSize(120, 120))
        : QImage();
    painter->save();
    paintSearchProductRow(*painter, QRectF(option.rect).adjusted(4, 2, -4, -2), content, picture);
    painter->restore();
}

QSize ProductRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), m_height);
}

} // namespace purchasing
