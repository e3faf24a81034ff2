#pragma once

#include <QObject>
#include <QRect>
#include <functional>

class QAbstractItemView;

namespace ui {

// A paged list wants its next page while its last row shows in the viewport, so a view taller than
// the pages read so far is never left short. An invalid row (none laid out) shows nothing.
bool lastRowInView(const QRect &lastRow, const QRect &viewport);

// Keeps a paged list loading until its view is full or the records end: after rows arrive or go, and
// when the view is shown, resized or scrolled, it asks for the next page while the last row is in
// view (or no row is) and more may follow. One look per turn of the event loop, after the view has
// laid its rows out. Attach it after the view has its model; it belongs to the view.
class PageFiller : public QObject {
    Q_OBJECT
public:
    struct Pages {
        // More may follow and none is on its way.
        std::function<bool()> hasMore;
        std::function<void()> loadMore;
    };

    // Pages of the model's own paging (canFetchMore / fetchMore at the root).
    static PageFiller *attach(QAbstractItemView *view);
    static PageFiller *attach(QAbstractItemView *view, Pages pages);

    // Looks again on the next turn.
    void schedule();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PageFiller(QAbstractItemView *view, Pages pages);
    void look();

    QAbstractItemView *m_view;
    Pages m_pages;
    bool m_scheduled = false;
};

} // namespace ui
