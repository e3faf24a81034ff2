#pragma once

#include <QDateTime>
#include <QString>

// Timestamps are whole seconds since 1970 (UTC); a fiscal month is the text "yyyyMM". Every
// conversion uses the device's current time zone, read afresh on each call.

enum class TimeStyle { None, Short };

// The start of that day in the current time zone (the first moment of the day where midnight falls
// into a daylight-saving gap). Components that form no date give the current date and time.
QDateTime makeDate(int year, int month, int day);

// "yyyyMM" of the moment in the current time zone; empty for a timestamp outside the calendar's range.
QString fiscalMonthString(qint64 timestamp);
QString currentFiscalMonthString();

// The first second of the month. A text that is not six digits with a month 01-12 gives the first
// second of the current month.
qint64 fiscalMonthStartTimestamp(const QString &fiscalMonth);

// Midnight at the start of the 15th of the month, so the date sits safely inside it in every zone.
// A text that is not a fiscal month gives the current date and time.
QDateTime dateFromFiscalMonth(const QString &fiscalMonth);

// Short date style of the current locale, with or without the short time, in the current time zone.
// Display only, never parsed back.
QString formatTimestamp(qint64 timestamp, TimeStyle timeStyle);
QString shortDateString(qint64 timestamp);
QString shortDateTimeString(qint64 timestamp);

// Whole days from `timestamp` to `now`, truncated toward zero (negative for the future).
qint64 daysBetween(qint64 timestamp, qint64 now);
// daysBetween the timestamp and the current time, as decimal digits without unit.
QString daysSinceString(qint64 timestamp);
