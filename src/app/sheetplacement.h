#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

class QWidget;

// Where a sheet of \a size goes over \a content (both in screen coordinates): in its middle, and
// wholly inside it where it fits, else from its top-left corner.
QPoint sheetPosition(const QRect &content, const QSize &size);

// Places each sheet of \a host's window in the middle of \a host (the window below its menu bar) as
// it is shown, whichever widget opened it: every dialog and every window the program did not place
// itself. Left to Qt, a dialog is centred on the window of the widget that opened it, less the room
// of a title bar it guesses: a sheet opened from a panel or another sheet went up by that room at each
// level, to the screen's edge over the menu bar, and a window nobody placed opens at the screen's
// corner. Message boxes, which size themselves as they show, are left to Qt.
class SheetPlacement : public QObject {
public:
    explicit SheetPlacement(QWidget *host);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_host;
};
