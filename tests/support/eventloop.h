#pragma once

#include <QEventLoop>
#include <QObject>

namespace testsupport {

/// Runs the event loop until every event and queued call posted before this one has been delivered:
/// whatever a queued connection was asked to do by now has been done when this returns. Each further
/// turn also delivers what the turn before posted. A test waits here, not for a time, before it checks
/// that something did not happen.
inline void processPostedEvents(int turns = 1)
{
    for (int turn = 0; turn < turns; ++turn) {
        QEventLoop loop;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        loop.exec();
    }
}

} // namespace testsupport
