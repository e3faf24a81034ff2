/*
 * Lays out a list view as a grid with a set number of columns and makes the view exactly as tall
 * as its rows. Changes in the model lead to fitRows(), which sets the height; changes in width
 * lead to fitCells(), which sets the grid step. Both the step and the delegate's size hint come
 * from cellSize(), so items and cells agree.
 */
#include "ui/columngrid.h"

#include <algorithm>

namespace ui {

ColumnGrid::ColumnGrid(int columns, int rowHeight, QWidget *parent)
    : QListView(parent)
    , m_columns(std::max(1, columns))
    , m_rowHeight(rowHeight)
{
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    // Icon mode lets items be dragged about by default; static movement keeps them in their cells.
    setMovement(QListView::Static);
    // Items are sized one by one: a size cached from one item would not follow the cells' width.
    setItemDelegate(new ColumnCellDelegate(this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    fitRows();
}

void ColumnGrid::setModel(QAbstractItemModel *model)
{
    QListView::setModel(model);
    if (!model) return;
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(model, signal, this, &ColumnGrid::fitRows);
    // Connected apart from the other two because its signature differs and cannot share their
    // list.
    connect(model, &QAbstractItemModel::modelReset, this, &ColumnGrid::fitRows);
    fitRows();
}

void ColumnGrid::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    fitCells();
}

QSize ColumnGrid::cellSize() const
{
    // One pixel short of the width, so the last column never wraps for a rounding.
    return {std::max(1, (viewport()->width() - 1) / m_columns), m_rowHeight};
}

void ColumnGrid::fitCells()
{
    const QSize cell = cellSize();
    // Setting the grid size starts a new layout, so an unchanged size is left alone.
    if (gridSize() != cell) setGridSize(cell);
}

void ColumnGrid::fitRows()
{
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    // Rounds up: 7 items in 3 columns give (7 + 2) / 3 = 3 rows, and no items give 0.
    const int rows = (count + m_columns - 1) / m_columns;
    setFixedHeight(rows * m_rowHeight + 2 * frameWidth() + 2);
    fitCells();
}

ColumnCellDelegate::ColumnCellDelegate(ColumnGrid *grid)
    : QStyledItemDelegate(grid)
    , m_grid(grid)
{
}

QSize ColumnCellDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return m_grid->cellSize();
}

void ColumnCellDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The selection then covers the whole item, not just its text.
    option->showDecorationSelected = true;
}

} // namespace ui

#include "moc_columngrid.cpp"
