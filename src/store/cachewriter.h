#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

// Runs `call` once after `delay`, unless `context` is gone by then. Timed steps of the store go
// through one, so that tests can run them on a clock of their own.
using Scheduler
    = std::function<void(std::chrono::milliseconds delay, QObject *context, std::function<void()> call)>;

// The event loop's timer (QTimer::singleShot).
inline Scheduler eventLoopScheduler()
{
    return [](std::chrono::milliseconds delay, QObject *context, std::function<void()> call) {
        QTimer::singleShot(delay, context, std::move(call));
    };
}

// Writes cached lists off the change path. A key marked dirty is written once the interval has
// passed, however often it changed meanwhile; flush() writes every pending key at once (exit).
class CacheWriter : public QObject {
    Q_OBJECT
public:
    explicit CacheWriter(
        std::chrono::milliseconds interval = std::chrono::seconds(1), QObject *parent = nullptr);
    ~CacheWriter() override;
    // The interval runs on this scheduler from the next change on; the event loop's timer by default.
    void setScheduler(Scheduler scheduler) { m_schedule = std::move(scheduler); }

    // \a write stores the key's current value; a later schedule of the same key replaces it.
    void schedule(const QString &key, std::function<void()> write);
    // Forgets a pending write (the key is being removed).
    void cancel(const QString &key);
    void cancelAll();
    void flush();
    bool isPending(const QString &key) const { return m_pending.contains(key); }

private:
    // Stops the interval under way: its call, when it comes, finds another round.
    void disarm();

    QHash<QString, std::function<void()>> m_pending;
    std::chrono::milliseconds m_interval;
    Scheduler m_schedule = eventLoopScheduler();
    bool m_armed = false;
    quint64 m_round = 0;
};
