#pragma once

#include <QDebug>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace docdb {

/** How often an index build on the side tries again after a failed try (a busy file, a lost connection). */
struct RetryPolicy {
    /** New tries after a failed one, each after four times the wait before; then it stops. */
    int retries = 3;
    int firstRetryDelayMs = 2000;
};

/** The wait before new try \a attempt (1, 2, …) of a failed index build: four times the one before. */
inline int retryDelay(int firstDelayMs, int attempt)
{
    qint64 delay = std::max(0, firstDelayMs);
    for (int i = 1; i < attempt && delay < 3600000; ++i)
        delay *= 4;
    return int(std::min<qint64>(delay, 3600000));
}

/** The tries of an index build: counts them, and waits before the next after a failed one. */
class BuildTries {
public:
    /** \a start begins a try; it runs on \a context's thread after a wait. */
    BuildTries(QObject *context, std::function<void()> start)
    {
        m_wait.setSingleShot(true);
        QObject::connect(&m_wait, &QTimer::timeout, context, std::move(start));
    }

    /** Counts the try about to begin; its number (1, 2, …). */
    int begin() { return ++m_attempt; }
    /**
     * After the last try failed for \a why (said without secrets): true when another one is due
     * after its wait, false when \a policy has none left.
     */
    bool again(const RetryPolicy &policy, const QString &why)
    {
        if (m_attempt > policy.retries) return false;
        const int delay = retryDelay(policy.firstRetryDelayMs, m_attempt);
        qWarning().noquote() << "docdb: building the indexes failed, trying again in" << delay << "ms:" << why;
        m_wait.start(delay);
        return true;
    }
    bool isWaiting() const { return m_wait.isActive(); }
    void stop() { m_wait.stop(); }

private:
    int m_attempt = 0;
    QTimer m_wait;
};

} // namespace docdb
