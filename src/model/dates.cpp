/*
 * Converts between second-based timestamps, "yyyyMM" texts and localized display strings. Both
 * functions that take a fiscal month parse it through monthOf and fall back to the present when it
 * is rejected, so bad text never reaches the date arithmetic.
 */
#include "model/dates.h"

#include <QDate>
#include <QLocale>
#include <optional>

namespace {

qint64 currentSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Year and month of a strict "yyyyMM" text.
std::optional<QDate> monthOf(const QString &fiscalMonth)
{
    if (fiscalMonth.size() != 6) return std::nullopt;
    int value = 0;
    for (QChar c : fiscalMonth) {
        // Compares against ASCII digits, because QChar's own digit test would also accept digits
        // of other scripts.
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    // "202403" becomes 202403, which splits into year 2024 and month 3. "202413" gives month 13,
    // and QDate rejects it, as it does year 0.
    const QDate first(value / 100, value % 100, 1);
    if (!first.isValid()) return std::nullopt;
    return first;
}

} // namespace

QDateTime makeDate(int year, int month, int day)
{
    const QDate date(year, month, day);
    if (!date.isValid()) return QDateTime::currentDateTime();
    const QDateTime start = date.startOfDay();
    // A valid date can still lack a representable start of day at the edge of QDateTime's range.
    return start.isValid() ? start : QDateTime::currentDateTime();
}

QString fiscalMonthString(qint64 timestamp)
{
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(timestamp);
    return moment.isValid() ? moment.toString(QStringLiteral("yyyyMM")) : QString();
}

QString currentFiscalMonthString()
{
    return fiscalMonthString(currentSeconds());
}

qint64 fiscalMonthStartTimestamp(const QString &fiscalMonth)
{
    QDate first;
    if (const auto month = monthOf(fiscalMonth)) {
        first = *month;
    } else {
        const QDate today = QDate::currentDate();
        first = QDate(today.year(), today.month(), 1);
    }
    return first.startOfDay().toSecsSinceEpoch();
}

QDateTime dateFromFiscalMonth(const QString &fiscalMonth)
{
    const auto month = monthOf(fiscalMonth);
    if (!month) return QDateTime::currentDateTime();
    return makeDate(month->year(), month->month(), 15);
}

QString formatTimestamp(qint64 timestamp, TimeStyle timeStyle)
{
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(timestamp);
    if (!moment.isValid()) return QString();
    const QLocale locale;
    if (timeStyle == TimeStyle::None) return locale.toString(moment.date(), QLocale::ShortFormat);
    return locale.toString(moment, QLocale::ShortFormat);
}

QString shortDateString(qint64 timestamp)
{
    return formatTimestamp(timestamp, TimeStyle::None);
}

QString shortDateTimeString(qint64 timestamp)
{
    return formatTimestamp(timestamp, TimeStyle::Short);
}

qint64 daysBetween(qint64 timestamp, qint64 now)
{
    // In 128 bits: the difference of two far-apart timestamps does not fit in 64.
    const __int128 days = (static_cast<__int128>(now) - timestamp) / 86400;
    // The cast loses nothing: a difference below 2^64 divided by 86400 stays below 2^48. 86399
    // seconds give 0 days, 86400 give 1, and -86399 give 0.
    return static_cast<qint64>(days);
}

QString daysSinceString(qint64 timestamp)
{
    return QString::number(daysBetween(timestamp, currentSeconds()));
}
