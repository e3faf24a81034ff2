#pragma once

#include <QStyledItemDelegate>

namespace ui {

// A table's cells drawn as one line each: a figure set in smaller type where its column is narrow,
// any other text cut with "…", over the cell's usual face. A column's figures shrink together: each
// is set in the type in which the widest of them fits, so none looks larger than its neighbours.
class TextLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The type for the figures of \a index's column in cells \a width wide: \a font, or the largest smaller
// size in which every figure of the column fits.
QFont columnFigureFont(const QModelIndex &index, const QFont &font, qreal width);

} // namespace ui
