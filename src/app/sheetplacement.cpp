#include "app/sheetplacement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QWidget>
#include <algorithm>

QPoint sheetPosition(const QRect &content, const QSize &size)
{
    // A sheet larger than the content keeps its top-left corner (its title and close mark) in view.
    const auto place
        = [](int start, int room, int length) { return start + std::max(0, (room - length) / 2); };
    return {place(content.x(), content.width(), size.width()),
        place(content.y(), content.height(), size.height())};
}

SheetPlacement::SheetPlacement(QWidget *host)
    : QObject(host)
    , m_host(host)
{
    // Every dialog, however deep the widget that made it: only the application sees them all.
    qApp->installEventFilter(this);
}

bool SheetPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show || !m_host || !watched->isWidgetType()) return false;
    auto *shown = static_cast<QWidget *>(watched);
    if (!shown->isWindow() || shown->windowType() == Qt::ToolTip || qobject_cast<QMessageBox *>(shown))
        return false;
    // Every dialog is a sheet; any other window the program placed itself (a popover at its button, a
    // menu) stays where it was put.
    if (!qobject_cast<QDialog *>(shown) && shown->testAttribute(Qt::WA_Moved)) return false;
    const QWidget *window = m_host->window();
    bool ours = false;
    for (const QWidget *parent = shown->parentWidget(); parent && !ours; parent = parent->parentWidget())
        ours = parent == window;
    if (!ours) return false;
    shown->move(sheetPosition(
        QRect(m_host->mapToGlobal(QPoint(0, 0)), m_host->size()), shown->frameGeometry().size()));
    return false;
}
