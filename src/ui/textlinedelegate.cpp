#include "ui/textlinedelegate.h"

#include "ui/textfit.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace ui {

void TextLineDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // The style's own margins around a cell's text, in the room the style gives a text as wide as the
    // cell or wider, the same for every cell of the column.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    QStyleOptionViewItem widest = cell;
    widest.text = QString(qMax(1, cell.rect.width()), QLatin1Char('M'));
    const QRect room
        = style->subElementRect(QStyle::SE_ItemViewItemText, &widest, widget).adjusted(margin, 0, -margin, 0);
    const QString text = cell.text;
    cell.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    painter->save();
    painter->setPen(
        cell.palette.color(cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled,
            cell.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const QFont font = isFigureText(text) ? columnFigureFont(index, cell.font, room.width()) : cell.font;
    drawTextLine(*painter, room, cell.displayAlignment, text, font);
    painter->restore();
}

QFont columnFigureFont(const QModelIndex &index, const QFont &font, qreal width)
{
    QFont smallest = font;
    const QAbstractItemModel *model = index.model();
    if (!model) return smallest;
    for (int row = 0; row < model->rowCount(index.parent()); ++row) {
        const QString text = model->index(row, index.column(), index.parent()).data().toString();
        if (!isFigureText(text)) continue;
        const QFont fitted = fittedFont(font, text, width);
        // fittedFont keeps the kind of size the font has, pixels or points.
        if (fitted.pixelSize() < smallest.pixelSize() || fitted.pointSizeF() < smallest.pointSizeF())
            smallest = fitted;
    }
    return smallest;
}

} // namespace ui

#include "moc_textlinedelegate.cpp"
