#pragma once

#include "ui/productrow.h"

#include <QStyledItemDelegate>
#include <functional>

namespace ui {
class RowPictures;
}

namespace purchasing {

// Paints the product of a row the way the product search does (compact form with the size name). Given
// its view as parent, it redraws the view whenever a picture comes.
class ProductRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ProductRowDelegate(std::function<ui::SearchProductRowContent(int row)> content, ui::RowPictures *pictures,
        int height, QObject *parent = nullptr);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    std::function<ui::SearchProductRowContent(int row)> m_content;
    ui::RowPictures *m_pictures;
    int m_height;
};

} // namespace purchasing
