#pragma once

#include "ui/feedback.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace imagecache {
class ImageCache;
}

namespace ui {

// What shared controls need of the program: where their toasts go, the help panel's state and the
// picture cache. The shell puts one on its window; a control finds the nearest one by walking up
// its parents, so a sheet or popover uses its owner's.
class ControlContext : public QObject {
    Q_OBJECT
public:
    explicit ControlContext(QWidget *host);

    ToastPresenter presentToast;
    HelpAccess help;
    QPointer<imagecache::ImageCache> images;

    // The context of \a widget or of the nearest parent that has one; null when none has.
    static ControlContext *find(const QWidget *widget);
};

} // namespace ui
