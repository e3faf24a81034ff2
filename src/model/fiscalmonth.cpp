/*
 * Moves a "yyyyMM" text by one month through its year and month parts. The texts decide whether
 * the year turns over, and the parsed values supply the new numbers.
 */
#include "model/fiscalmonth.h"

namespace {

// Digits only, as the month shift reads them; anything else counts as 0.
qint64 decimalOrZero(QStringView text)
{
    // toLongLong() would also accept signs and surrounding spaces, hence the digit check first.
    if (text.isEmpty()) return 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return 0;
    }
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // Digits too many for 64 bits fail here and count as 0.
    return ok ? value : 0;
}

QString twoDigits(qint64 month)
{
    return month < 10 ? QStringLiteral("0") + QString::number(month) : QString::number(month);
}

} // namespace

QString shiftFiscalMonth(MonthDirection direction, const QString &fiscalMonth)
{
    const QString yearText = fiscalMonth.left(4);
    const QString monthText = fiscalMonth.right(2);
    const qint64 year = decimalOrZero(yearText);
    const qint64 month = decimalOrZero(monthText);
    if (direction == MonthDirection::back) {
        // "202401" back gives "202312".
        if (monthText == u"01") return QString::number(year - 1) + QStringLiteral("12");
        return yearText + twoDigits(month - 1);
    }
    if (monthText == u"12") return QString::number(year + 1) + QStringLiteral("01");
    // "202409" forward gives "202410", and "202408" gives "202409".
    return yearText + twoDigits(month + 1);
}
