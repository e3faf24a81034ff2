#pragma once

#include <QtGlobal>
#include <algorithm>

namespace docdb {

/** The wait before new try \a attempt (1, 2, …) of a failed index build: four times the one before. */
inline int retryDelay(int firstDelayMs, int attempt)
{
    qint64 delay = std::max(0, firstDelayMs);
    for (int i = 1; i < attempt && delay < 3600000; ++i)
        delay *= 4;
    return int(std::min<qint64>(delay, 3600000));
}

} // namespace docdb
