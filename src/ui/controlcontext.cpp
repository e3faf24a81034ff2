/*
 * Finds the context for a control by looking at the widget itself, then at each parent in turn,
 * across window borders too.
 */
#include "ui/controlcontext.h"

#include <QWidget>

namespace ui {

// Being the host's child is what lets find() see the context, and the host deletes it.
ControlContext::ControlContext(QWidget *host)
    : QObject(host)
{
}

ControlContext *ControlContext::find(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        // Direct children only, so a context deeper in another branch is not taken for this one.
        if (auto *context = w->findChild<ControlContext *>(QString(), Qt::FindDirectChildrenOnly))
            return context;
    }
    return nullptr;
}

} // namespace ui

#include "moc_controlcontext.cpp"
