/*
 * Turns scroll, size and row events into at most one queued check per event loop turn, which loads
 * a page while the last row is visible. Rows added by that page trigger the next check, so loading
 * repeats until the last row leaves the viewport or hasMore() says no. The filler is a child of
 * the view, and model signals are connected only in the constructor.
 */
#include "ui/pagefiller.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <utility>

namespace ui {

bool lastRowInView(const QRect &lastRow, const QRect &viewport)
{
    return lastRow.isValid() && lastRow.intersects(viewport);
}

PageFiller *PageFiller::attach(QAbstractItemView *view)
{
    // Guards the callbacks, which yield false or do nothing once the view is gone.
    QPointer<QAbstractItemView> list(view);
    return attach(view,
        Pages {[list] { return list && list->model() && list->model()->canFetchMore(list->rootIndex()); },
            [list] {
                if (list && list->model()) list->model()->fetchMore(list->rootIndex());
            }});
}

PageFiller *PageFiller::attach(QAbstractItemView *view, Pages pages)
{
    return new PageFiller(view, std::move(pages));
}

PageFiller::PageFiller(QAbstractItemView *view, Pages pages)
    : QObject(view)
    , m_view(view)
    , m_pages(std::move(pages))
{
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &PageFiller::schedule);
    connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, this, &PageFiller::schedule);
    if (QAbstractItemModel *model = view->model()) {
        connect(model, &QAbstractItemModel::rowsInserted, this, &PageFiller::schedule);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &PageFiller::schedule);
        connect(model, &QAbstractItemModel::modelReset, this, &PageFiller::schedule);
        connect(model, &QAbstractItemModel::layoutChanged, this, &PageFiller::schedule);
    }
    schedule();
}

void PageFiller::schedule()
{
    // Requests made while one is queued are merged into it.
    if (std::exchange(m_scheduled, true)) return;
    QMetaObject::invokeMethod(this, &PageFiller::look, Qt::QueuedConnection);
}

bool PageFiller::eventFilter(QObject *watched, QEvent *event)
{
    // The view and its viewport alike: a look is cheap and one per turn at most.
    if (event->type() == QEvent::Show || event->type() == QEvent::Resize) schedule();
    return QObject::eventFilter(watched, event);
}

void PageFiller::look()
{
    // Cleared before loading, so rows inserted during loadMore() can queue the next look.
    m_scheduled = false;
    const QAbstractItemModel *model = m_view->model();
    if (!model || !m_view->isVisible() || !m_pages.hasMore()) return;
    const int rows = model->rowCount(m_view->rootIndex());
    // With no rows there is nothing to measure and a page is requested at once. A last row below
    // the viewport ends the loop until the next event.
    if (rows > 0
        && !lastRowInView(
            m_view->visualRect(model->index(rows - 1, 0, m_view->rootIndex())), m_view->viewport()->rect()))
        return;
    m_pages.loadMore();
}

} // namespace ui

#include "moc_pagefiller.cpp"
