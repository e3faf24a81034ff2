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
    // The style's own margins around a cell's text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect room
        = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget).adjusted(margin, 0, -margin, 0);
    const QString text = cell.text;
    cell.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    painter->save();
    painter->setPen(
        cell.palette.color(cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled,
            cell.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    drawTextLine(*painter, room, cell.displayAlignment, text, cell.font);
    painter->restore();
}

} // namespace ui

#include "moc_textlinedelegate.cpp"
