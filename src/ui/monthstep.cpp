/*
 * Works on year and month texts without date types: one function steps a year after checking it
 * strictly, the other only cuts and joins characters.
 */
#include "ui/monthstep.h"

#include <limits>

namespace ui {

QString stepYear(const QString &year, int delta)
{
    const QStringView text(year);
    const QStringView digits = text.startsWith(u'-') || text.startsWith(u'+') ? text.mid(1) : text;
    if (digits.isEmpty()) return year;
    // Checked by hand because toLongLong() alone would also take surrounding spaces.
    for (QChar c : digits) {
        if (c < u'0' || c > u'9') return year;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok) return year;
    // Stepping past the 64-bit range would wrap; the year simply stays.
    if ((delta > 0 && value > std::numeric_limits<qint64>::max() - delta)
        || (delta < 0 && value < std::numeric_limits<qint64>::min() - delta))
        return year;
    // Leading zeros and a plus sign are lost: "0099" stepped by -1 gives "98".
    return QString::number(value + delta);
}

QString fiscalMonthDisplay(const QString &fiscalMonth)
{
    return fiscalMonth.left(4) + QStringLiteral("/") + fiscalMonth.right(2);
}

} // namespace ui
