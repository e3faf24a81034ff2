#pragma once

#include <QFuture>
#include <QFutureWatcher>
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
//
// A write scheduled in the background is made in two steps: its heavy part (encoding thousands of
// records) runs on a worker over copies taken when the interval ends, and the step it returns puts
// the result in place back on this thread. A key has one round under way at a time, so its rounds
// land in order; cancelling a key waits for its round and drops the result, so nothing of it is
// written after a log-out has removed it.
class CacheWriter : public QObject {
    Q_OBJECT
public:
    // The step that puts a background write's result in place, run on the writer's thread.
    using Apply = std::function<void()>;
    // The heavy part of a background write; it may only touch what it holds.
    using Work = std::function<Apply()>;
    // Starts a background write's heavy part somewhere; a pool thread by default.
    using Worker = std::function<QFuture<Apply>(Work)>;

    explicit CacheWriter(
        std::chrono::milliseconds interval = std::chrono::seconds(1), QObject *parent = nullptr);
    ~CacheWriter() override;
    // The interval runs on this scheduler from the next change on; the event loop's timer by default.
    void setScheduler(Scheduler scheduler) { m_schedule = std::move(scheduler); }
    void setWorker(Worker worker) { m_worker = std::move(worker); }

    // \a write stores the key's current value; a later schedule of the same key replaces it.
    void schedule(const QString &key, std::function<void()> write);
    // \a prepare runs on this thread when the interval ends and returns the heavy part, holding
    // copies of what it needs.
    void scheduleInBackground(const QString &key, std::function<Work()> prepare);
    // Forgets a pending write and drops a background one under way (the key is being removed).
    void cancel(const QString &key);
    void cancelAll();
    // Puts in place the background writes under way and writes every pending key now.
    void flush();
    // Waiting for the interval or for its worker.
    bool isPending(const QString &key) const { return m_pending.contains(key) || m_running.contains(key); }

Q_SIGNALS:
    // A background write of the key was put in place.
    void written(const QString &key);

private:
    struct Pending {
        std::function<void()> write;
        std::function<Work()> prepare;
    };
    // A round is followed by a watcher, never by a continuation: on this Qt a continuation attached
    // as the worker finishes can run twice, the second time over a spent promise.
    struct Running {
        QFutureWatcher<Apply> *watcher = nullptr;
    };

    void arm();
    void writeDue();
    void start(const QString &key, Work work);
    void finished(const QString &key, const QFutureWatcher<Apply> *watcher);
    void drop(const QString &key);
    // The round's watcher tells nothing more; it goes on a later turn, or with the writer.
    static void retire(const Running &round);
    // Stops the interval under way: its call, when it comes, finds another round.
    void disarm();

    QHash<QString, Pending> m_pending;
    QHash<QString, Running> m_running;
    std::chrono::milliseconds m_interval;
    Scheduler m_schedule = eventLoopScheduler();
    Worker m_worker;
    bool m_armed = false;
    quint64 m_round = 0;
};
