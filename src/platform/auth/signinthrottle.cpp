/*
 * Keeps a failure count and the earliest time of the next try for each key, in memory only. A
 * caller takes a turn with reserve(), waits as long as it says, checks the password and then
 * reports failed() or succeeded(). Nothing here sleeps.
 */
#include "platform/auth/signinthrottle.h"

#include <QElapsedTimer>
#include <algorithm>

namespace auth {

std::chrono::milliseconds signInDelay(
    int failures, std::chrono::milliseconds base, std::chrono::milliseconds cap)
{
    if (failures <= 0) return std::chrono::milliseconds(0);
    // Past 2^20 the cap has long been reached; the shift must not overflow.
    const int doublings = std::min(failures - 1, 20);
    // With base 1000 and cap 30000 the waits are 1, 2, 4, 8 and 16 seconds, then 30 from the sixth
    // failure on.
    return std::min<std::chrono::milliseconds>(base * (qint64(1) << doublings), cap);
}

SignInThrottle::SignInThrottle()
    : SignInThrottle(Options())
{
}

SignInThrottle::SignInThrottle(Options options)
    : m_options(std::move(options))
{
    if (!m_options.clock) {
        // Shared, because std::function needs a copyable callable and its copies must read the
        // same timer.
        m_options.clock = [timer = std::make_shared<QElapsedTimer>()] {
            if (!timer->isValid()) timer->start();
            return timer->elapsed();
        };
    }
}

qint64 SignInThrottle::now() const
{
    return m_options.clock();
}

void SignInThrottle::forgetQuietOnes(qint64 now)
{
    const qint64 quiet = m_options.forgetAfter.count();
    m_entries.removeIf([&](const auto &entry) {
        return entry.value().notBefore <= now && now - entry.value().lastSeen >= quiet;
    });
}

std::chrono::milliseconds SignInThrottle::reserve(const QString &key)
{
    const qint64 at = now();
    forgetQuietOnes(at);
    Entry &entry = m_entries[key];
    entry.lastSeen = at;
    // Three tries at once on a new key with base 1000 wait 0, 1000 and 2000 ms.
    const qint64 start = std::max(at, entry.notBefore);
    // The next try in line waits behind this one as if this one fails too, so tries sent at once
    // gain nothing.
    entry.notBefore = start + signInDelay(entry.failures + 1, m_options.base, m_options.cap).count();
    return std::chrono::milliseconds(start - at);
}

void SignInThrottle::failed(const QString &key)
{
    const qint64 at = now();
    Entry &entry = m_entries[key];
    ++entry.failures;
    entry.lastSeen = at;
    // The later time wins, so turns already handed out by reserve() are not given away again.
    entry.notBefore
        = std::max(entry.notBefore, at + signInDelay(entry.failures, m_options.base, m_options.cap).count());
}

void SignInThrottle::succeeded(const QString &key)
{
    m_entries.remove(key);
}

} // namespace auth
