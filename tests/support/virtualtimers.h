#pragma once

#include <QObject>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <list>
#include <tuple>

namespace testsupport {

/// A clock that moves only when the test moves it. scheduler() hands out the call a class takes in
/// place of QTimer::singleShot(delay, context, call); advance() runs what falls due on the way, in the
/// order of its time (calls due at the same time in the order they were made), with now() at that
/// time. As with the timer, a call whose context is gone is dropped.
class VirtualTimers {
public:
    using Call = std::function<void()>;

    auto scheduler()
    {
        return [this](std::chrono::milliseconds delay, QObject *context, Call call) {
            m_calls.push_back(Pending {m_now + std::max(delay, std::chrono::milliseconds(0)), m_made++,
                QPointer<QObject>(context), context != nullptr, std::move(call)});
        };
    }

    std::chrono::milliseconds now() const { return m_now; }

    void advance(std::chrono::milliseconds by) { advanceTo(m_now + by); }

    void advanceTo(std::chrono::milliseconds time)
    {
        for (;;) {
            // A call may schedule another; each round takes the earliest due one anew.
            auto next
                = std::min_element(m_calls.begin(), m_calls.end(), [](const Pending &a, const Pending &b) {
                      return std::tie(a.due, a.made) < std::tie(b.due, b.made);
                  });
            if (next == m_calls.end() || next->due > time) break;
            Pending due = std::move(*next);
            m_calls.erase(next);
            m_now = due.due;
            if (!due.hasContext || due.context) due.call();
        }
        m_now = std::max(m_now, time);
    }

private:
    struct Pending {
        std::chrono::milliseconds due;
        quint64 made;
        QPointer<QObject> context;
        bool hasContext;
        Call call;
    };
    std::list<Pending> m_calls;
    std::chrono::milliseconds m_now {0};
    quint64 m_made = 0;
};

} // namespace testsupport
