#include "store/cachewriter.h"

#include <QtConcurrent/QtConcurrentRun>

CacheWriter::CacheWriter(std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent)
    , m_interval(interval)
    , m_worker([](Work work) { return QtConcurrent::run(std::move(work)); })
{
}

CacheWriter::~CacheWriter()
{
    flush();
}

void CacheWriter::schedule(const QString &key, std::function<void()> write)
{
    m_pending.insert(key, Pending {std::move(write), {}});
    arm();
}

void CacheWriter::scheduleInBackground(const QString &key, std::function<Work()> prepare)
{
    m_pending.insert(key, Pending {{}, std::move(prepare)});
    arm();
}

void CacheWriter::arm()
{
    // Not restarted by later changes: a list that changes all the time is still written.
    if (m_armed) return;
    m_armed = true;
    const quint64 round = ++m_round;
    m_schedule(m_interval, this, [this, round] {
        if (round == m_round) writeDue();
    });
}

void CacheWriter::cancel(const QString &key)
{
    m_pending.remove(key);
    drop(key);
    if (m_pending.isEmpty()) disarm();
}

void CacheWriter::cancelAll()
{
    m_pending.clear();
    for (const QString &key : m_running.keys())
        drop(key);
    disarm();
}

void CacheWriter::drop(const QString &key)
{
    if (!m_running.contains(key)) return;
    // Taken out and its watcher silenced before the wait: a round no worker has started yet is run
    // by the wait itself, here, and nothing of it may land afterwards.
    const Running round = m_running.take(key);
    retire(round);
    // Its worker may be writing the key: it is done before the key is left to the caller.
    round.watcher->waitForFinished();
}

void CacheWriter::retire(const Running &round)
{
    round.watcher->disconnect();
    round.watcher->deleteLater();
}

void CacheWriter::writeDue()
{
    disarm();
    const auto pending = std::exchange(m_pending, {});
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        if (m_running.contains(it.key()))
            m_pending.insert(it.key(), *it); // after the round under way
        else if (it->prepare)
            start(it.key(), it->prepare());
        else
            it->write();
    }
    if (!m_pending.isEmpty()) arm();
}

void CacheWriter::start(const QString &key, Work work)
{
    if (!work) return;
    auto *watcher = new QFutureWatcher<Apply>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, key, watcher] { finished(key, watcher); });
    m_running.insert(key, Running {watcher});
    // A worker done by now still tells the watcher, on a later turn.
    watcher->setFuture(m_worker(std::move(work)));
}

void CacheWriter::finished(const QString &key, const QFutureWatcher<Apply> *watcher)
{
    const auto running = m_running.constFind(key);
    if (running == m_running.cend() || running->watcher != watcher) return;
    const Running round = *running;
    m_running.erase(running);
    retire(round);
    const Apply apply = round.watcher->result();
    if (apply) apply();
    Q_EMIT written(key);
}

void CacheWriter::flush()
{
    disarm();
    const auto running = std::exchange(m_running, {});
    for (auto it = running.cbegin(); it != running.cend(); ++it) {
        retire(*it);
        if (const Apply apply = it->watcher->result()) apply();
        Q_EMIT written(it.key());
    }
    const auto pending = std::exchange(m_pending, {});
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        if (!it->prepare) {
            it->write();
            continue;
        }
        const Work work = it->prepare();
        if (const Apply apply = work ? work() : Apply()) apply();
    }
}

void CacheWriter::disarm()
{
    m_armed = false;
    ++m_round;
}

#include "moc_cachewriter.cpp"
