#pragma once

#include <QListView>
#include <QStyledItemDelegate>

namespace ui {

// Cells in a fixed number of equal columns across the view's width, the view as tall as its rows:
// option chips and tiles. Whatever width a layout gives it, every cell shows whole and none hides.
// Each item fills its cell (`cellSize()`), whatever its own text: a delegate set in place of the
// grid's own sizes its items to the cell too.
class ColumnGrid : public QListView {
    Q_OBJECT
public:
    ColumnGrid(int columns, int rowHeight, QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    int columns() const { return m_columns; }
    int rowHeight() const { return m_rowHeight; }
    // The room of one item: its column's width and the row's height.
    QSize cellSize() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitCells();
    void fitRows();

    int m_columns;
    int m_rowHeight;
};

// The grid's own delegate: the style's item, drawn over the whole cell, a chosen one marked over all
// of it as a segment is.
class ColumnCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ColumnCellDelegate(ColumnGrid *grid);
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    ColumnGrid *m_grid;
};

} // namespace ui
