#pragma once

#include <QString>

class QLabel;
class QListView;
class QStackedLayout;
class QVBoxLayout;
class QWidget;

namespace ui {
class CircleButton;
}

// The parts the courier sheets (waybill list, builder, tracking) share.
namespace couriersheet {

// The sheet's header row on `layout`: the courier's mark, the title in bold, `extra` when given, and
// the close button at the end, with a divider under it. The close button, for the sheet to connect.
ui::CircleButton *addHeader(
    QVBoxLayout *layout, QLabel *mark, const QString &title, QWidget *extra = nullptr);

// A frameless, unselectable list that scrolls by pixel, behind a notice of `emptyText` centred in
// its place: page 0 of the stack is the notice, page 1 the list.
QStackedLayout *listOrNotice(QListView *list, const QString &emptyText);

} // namespace couriersheet
