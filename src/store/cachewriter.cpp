#include "store/cachewriter.h"

CacheWriter::CacheWriter(std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &CacheWriter::flush);
}

CacheWriter::~CacheWriter()
{
    flush();
}

void CacheWriter::schedule(const QString &key, std::function<void()> write)
{
    m_pending.insert(key, std::move(write));
    // Not restarted by later changes: a list that changes all the time is still written.
    if (!m_timer.isActive()) m_timer.start();
}

void CacheWriter::cancel(const QString &key)
{
    m_pending.remove(key);
    if (m_pending.isEmpty()) m_timer.stop();
}

void CacheWriter::cancelAll()
{
    m_pending.clear();
    m_timer.stop();
}

void CacheWriter::flush()
{
    m_timer.stop();
    const auto pending = std::exchange(m_pending, {});
    for (const auto &write : pending)
        write();
}
