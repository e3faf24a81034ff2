#include "store/cachewriter.h"

CacheWriter::CacheWriter(std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent)
    , m_interval(interval)
{
}

CacheWriter::~CacheWriter()
{
    flush();
}

void CacheWriter::schedule(const QString &key, std::function<void()> write)
{
    m_pending.insert(key, std::move(write));
    // Not restarted by later changes: a list that changes all the time is still written.
    if (m_armed) return;
    m_armed = true;
    const quint64 round = ++m_round;
    m_schedule(m_interval, this, [this, round] {
        if (round == m_round) flush();
    });
}

void CacheWriter::cancel(const QString &key)
{
    m_pending.remove(key);
    if (m_pending.isEmpty()) disarm();
}

void CacheWriter::cancelAll()
{
    m_pending.clear();
    disarm();
}

void CacheWriter::flush()
{
    disarm();
    const auto pending = std::exchange(m_pending, {});
    for (const auto &write : pending)
        write();
}

void CacheWriter::disarm()
{
    m_armed = false;
    ++m_round;
}
