#include "app/sheetplacement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QWidget>
#include <algorithm>

QPoint sheetPosition(const QRect &content, const QSize &size)
{
    const QPoint centred = content.center() - QPoint(size.width() / 2, size.height() / 2);
    // Past the right or bottom edge first, so that a sheet larger than the content keeps its top-left
    // corner (its close mark and title) in view.
    const int x = std::max(content.left(), std::min(centred.x(), content.right() + 1 - size.width()));
    const int y = std::max(content.top(), std::min(centred.y(), content.bottom() + 1 - size.height()));
    return {x, y};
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
    // Every dialog is a sheet; any other window the program placed itself (a popover at its button, a
    // menu) stays where it was put.
    const bool sheet = qobject_cast<QDialog *>(shown) && !qobject_cast<QMessageBox *>(shown);
    if (!shown->isWindow() || shown->windowType() == Qt::ToolTip
        || (!sheet && (shown->testAttribute(Qt::WA_Moved) || qobject_cast<QMessageBox *>(shown))))
        return false;
    const QWidget *window = m_host->window();
    bool ours = false;
    for (const QWidget *parent = shown->parentWidget(); parent && !ours; parent = parent->parentWidget())
        ours = parent == window;
    if (!ours) return false;
    shown->move(sheetPosition(
        QRect(m_host->mapToGlobal(QPoint(0, 0)), m_host->size()), shown->frameGeometry().size()));
    return false;
}
