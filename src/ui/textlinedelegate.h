#pragma once

#include <QStyledItemDelegate>

namespace ui {

// A table's cells drawn as one line each: a figure set in smaller type where its column is narrow,
// any other text cut with "…", over the cell's usual face.
class TextLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace ui
