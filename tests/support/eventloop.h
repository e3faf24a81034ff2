#pragma once

#include <QEventLoop>
#include <QObject>
#include <QSignalSpy>
#include <QTest>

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

/// Waits until \a spy has caught \a count signals, however late they come on a loaded machine: the
/// bound only ends a run that hangs. A signal sent before the call counts, where QSignalSpy::wait()
/// would wait for one more and fail when the work was quicker than the test.
inline bool waitForSignals(QSignalSpy &spy, qsizetype count = 1)
{
    return QTest::qWaitFor([&] { return spy.size() >= count; }, 120000);
}

} // namespace testsupport
