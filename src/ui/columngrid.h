#pragma once

#include <QListView>

namespace ui {

// Cells in a fixed number of equal columns across the view's width, the view as tall as its rows:
// option chips and tiles. Whatever width a layout gives it, every cell shows whole and none hides.
class ColumnGrid : public QListView {
    Q_OBJECT
public:
    ColumnGrid(int columns, int rowHeight, QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    int columns() const { return m_columns; }
    int rowHeight() const { return m_rowHeight; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitCells();
    void fitRows();

    int m_columns;
    int m_rowHeight;
};

} // namespace ui
