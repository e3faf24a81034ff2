/*
 * Builds the widgets that the courier sheets have in common and returns the one part each sheet
 * must drive itself: the close button to connect, or the stack to switch.
 */
#include "shipping/couriersheet.h"

#include "ui/buttons.h"
#include "ui/smallviews.h"
#include "ui/style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace couriersheet {

ui::CircleButton *addHeader(QVBoxLayout *layout, QLabel *mark, const QString &title, QWidget *extra)
{
    auto *row = new QHBoxLayout;
    mark->setFont(ui::textFont(ui::TextStyle::headline, true));
    auto *titleLabel = new QLabel(title);
    titleLabel->setFont(ui::textFont(ui::TextStyle::title3, true));
    auto *close = new ui::CircleButton(QStringLiteral("xmark"));
    close->setFixedSize(30, 30);
    row->addWidget(mark);
    row->addWidget(titleLabel);
    if (extra) row->addWidget(extra);
    // The stretch takes the spare width, which keeps the close button at the right end with or
    // without `extra`.
    row->addStretch();
    row->addWidget(close);
    layout->addLayout(row);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    layout->addWidget(line);
    return close;
}

QStackedLayout *listOrNotice(QListView *list, const QString &emptyText)
{
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    auto *empty = new QWidget;
    auto *column = new QVBoxLayout(empty);
    column->addStretch();
    column->addWidget(new ui::EmptyListView(emptyText, true));
    column->addStretch();
    auto *stack = new QStackedLayout;
    // The first widget added becomes the current page, so the notice shows until the caller
    // switches to index 1. The returned stack has no parent yet; the caller has to place it.
    stack->addWidget(empty);
    stack->addWidget(list);
    return stack;
}

} // namespace couriersheet
