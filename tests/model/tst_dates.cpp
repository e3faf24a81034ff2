/*
 * Checks the conversions between Unix timestamps in seconds, six-digit yyyyMM month texts and
 * local dates, and the texts shown for them. The time zone and the default locale belong to the
 * whole process, so a test that depends on the zone sets it through useZone before it converts
 * anything, and skips if the zone data is not installed. Expected values are written out as
 * numbers or texts, while results that fall back to the present are bounded by two clock readings.
 * Several slots share their name with the function they test, so they call it with a leading "::".
 */
#include "model/dates.h"
#include "model/fiscalmonth.h"
#include "support/testmain.h"

#include <QDate>
#include <QFileInfo>
#include <QLocale>
#include <QTest>
#include <ctime>
#include <limits>

namespace tst_dates {

namespace {

// Shanghai is eight hours ahead of UTC and New York five hours behind it in winter, so one
// timestamp can fall in different months across the three.
constexpr const char *kShanghai = "Asia/Shanghai";
constexpr const char *kUtc = "UTC";
constexpr const char *kNewYork = "America/New_York";

// Local time follows TZ at every conversion, so one process can check several zones.
bool useZone(const QByteArray &zone)
{
    // The C library quietly treats an unknown zone as UTC, which would make rows fail with
    // misleading values. Looking for the zone file first lets the caller skip instead. UTC itself
    // needs no file.
    if (zone != kUtc
        && !QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/") + QString::fromLatin1(zone)))
        return false;
    qputenv("TZ", zone);
    // Makes the C library read TZ again, so it has to come after the variable is set.
    tzset();
    return true;
}

} // namespace

class TestDates : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A missing zone does not stop the run here, since the tests that need one ask again and
        // skip.
        useZone(kShanghai);
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    }
    // displayTexts leaves the locale of its last row as the default, so the C locale is put back
    // for whatever runs later in the process.
    void cleanupTestCase() { QLocale::setDefault(QLocale::c()); }

    void fiscalMonthOfTimestamp_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<qint64>("timestamp");
        QTest::addColumn<QString>("month");

        // One instant, three local times: 00:00 in UTC, 08:00 in Shanghai, and 19:00 on 31
        // December 1969 in New York, which puts the last one in 196912.
        QTest::newRow("epoch in UTC") << QByteArray(kUtc) << qint64(0) << "197001";
        QTest::newRow("epoch east of UTC") << QByteArray(kShanghai) << qint64(0) << "197001";
        QTest::newRow("epoch west of UTC") << QByteArray(kNewYork) << qint64(0) << "196912";
        // 1704038400 is eight hours before 2024 begins in UTC, which is exactly midnight on 1
        // January in Shanghai.
        QTest::newRow("new year's eve 16:00 UTC, Shanghai")
            << QByteArray(kShanghai) << qint64(1704038400) << "202401";
        QTest::newRow("new year's eve 16:00 UTC, UTC") << QByteArray(kUtc) << qint64(1704038400) << "202312";
        // 2024 is a leap year, so this second is 23:59:59 on 29 February and the next one opens
        // March.
        QTest::newRow("last second of February") << QByteArray(kUtc) << qint64(1709251199) << "202402";
        QTest::newRow("first second of March") << QByteArray(kUtc) << qint64(1709251200) << "202403";
        QTest::newRow("before 1970") << QByteArray(kUtc) << qint64(-1) << "196912";
        // A timestamp too large to become a date must yield an empty text, not a wrapped-around
        // month.
        QTest::newRow("beyond the calendar gives empty")
            << QByteArray(kUtc) << std::numeric_limits<qint64>::max() << "";
    }
    void fiscalMonthOfTimestamp()
    {
        QFETCH(QByteArray, zone);
        QFETCH(qint64, timestamp);
        QFETCH(QString, month);
        if (!useZone(zone)) QSKIP("time zone data missing");
        QCOMPARE(fiscalMonthString(timestamp), month);
    }

    void monthStart_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("month");
        QTest::addColumn<qint64>("start");

        // Midnight on 1 March in UTC is 1709251200. Shanghai reaches it 28800 seconds earlier,
        // hence 1709222400.
        QTest::newRow("202403 in Shanghai") << QByteArray(kShanghai) << "202403" << qint64(1709222400);
        QTest::newRow("202403 in UTC") << QByteArray(kUtc) << "202403" << qint64(1709251200);
        QTest::newRow("202401 in Shanghai") << QByteArray(kShanghai) << "202401" << qint64(1704038400);
        QTest::newRow("202401 in UTC") << QByteArray(kUtc) << "202401" << qint64(1704067200);
        // New York reaches midnight five hours after UTC: 1704067200 + 18000 = 1704085200.
        QTest::newRow("202401 in New York") << QByteArray(kNewYork) << "202401" << qint64(1704085200);
        // A negative start is a valid answer, so callers cannot take a value below zero as a sign
        // of failure.
        QTest::newRow("197001 in Shanghai is before the epoch")
            << QByteArray(kShanghai) << "197001" << qint64(-28800);
    }
    void monthStart()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, month);
        QFETCH(qint64, start);
        if (!useZone(zone)) QSKIP("time zone data missing");
        QCOMPARE(fiscalMonthStartTimestamp(month), start);
        QCOMPARE(fiscalMonthString(start), month);
        // Together with the line above, this proves that start is the very first second of the
        // month: one second less already belongs to an earlier one. Comparing the texts works
        // because yyyyMM has a fixed width and sorts in date order, as in "196912" < "197001".
        QCOMPARE(fiscalMonthString(start - 1) < month, true);
    }

    void dateInsideMonth_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("month");
        QTest::addColumn<qint64>("timestamp");

        // The same local midnight of 15 December in several zones. In UTC it is 1734220800, and
        // Shanghai's is 28800 less.
        QTest::newRow("202412 in Shanghai") << QByteArray(kShanghai) << "202412" << qint64(1734192000);
        QTest::newRow("202412 in UTC") << QByteArray(kUtc) << "202412" << qint64(1734220800);
        QTest::newRow("202412 in New York") << QByteArray(kNewYork) << "202412" << qint64(1734238800);
        // The two extreme zones lie 25 hours apart, 1734260400 - 1734170400 = 90000 seconds, yet
        // both must still land on the 15th of the same month.
        QTest::newRow("202412 at UTC+14")
            << QByteArray("Pacific/Kiritimati") << "202412" << qint64(1734170400);
        QTest::newRow("202412 at UTC-11")
            << QByteArray("Pacific/Pago_Pago") << "202412" << qint64(1734260400);
        QTest::newRow("February in a leap year") << QByteArray(kUtc) << "202402" << qint64(1707955200);
    }
    void dateInsideMonth()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, month);
        QFETCH(qint64, timestamp);
        if (!useZone(zone)) QSKIP("time zone data missing");
        // The 15th is far enough from both ends of the month that reading the timestamp in another
        // zone cannot move it into a neighbouring month.
        const QDateTime date = dateFromFiscalMonth(month);
        QCOMPARE(date.toSecsSinceEpoch(), timestamp);
        QCOMPARE(date.date().day(), 15);
        QCOMPARE(date.time(), QTime(0, 0));
        QCOMPARE(fiscalMonthString(date.toSecsSinceEpoch()), month);
    }

    void makeDateStartsTheDay_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("day");
        QTest::addColumn<QDate>("date"); // invalid: the current date and time
        QTest::addColumn<QTime>("time");

        QTest::newRow("15 March 2024")
            << QByteArray(kShanghai) << 2024 << 3 << 15 << QDate(2024, 3, 15) << QTime(0, 0);
        QTest::newRow("leap day") << QByteArray(kUtc) << 2024 << 2 << 29 << QDate(2024, 2, 29) << QTime(0, 0);
        // Clocks there jumped from 00:00 to 01:00 that night, so midnight does not exist and the
        // day's first valid moment is expected.
        QTest::newRow("midnight in a daylight-saving gap starts at 01:00")
            << QByteArray("America/Sao_Paulo") << 2018 << 11 << 4 << QDate(2018, 11, 4) << QTime(1, 0);
        // This row and those below name days that do not exist. They are not carried over into a
        // neighbouring month, so 29 February 2023 does not become 1 March; makeDate returns the
        // current date and time.
        QTest::newRow("29 February in a common year")
            << QByteArray(kShanghai) << 2023 << 2 << 29 << QDate() << QTime();
        QTest::newRow("month 13") << QByteArray(kShanghai) << 2024 << 13 << 1 << QDate() << QTime();
        QTest::newRow("month 0") << QByteArray(kShanghai) << 2024 << 0 << 1 << QDate() << QTime();
        QTest::newRow("day 0") << QByteArray(kShanghai) << 2024 << 3 << 0 << QDate() << QTime();
        QTest::newRow("negative day") << QByteArray(kShanghai) << 2024 << 3 << -5 << QDate() << QTime();
    }
    void makeDateStartsTheDay()
    {
        QFETCH(QByteArray, zone);
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, day);
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        if (!useZone(zone)) QSKIP("time zone data missing");
        // Read before the call, so that a result taken from the clock must lie between this
        // reading and the one made after it, even if a second passes meanwhile.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const QDateTime made = makeDate(year, month, day);
        QVERIFY(made.isValid());
        if (date.isValid()) {
            QCOMPARE(made.date(), date);
            QCOMPARE(made.time(), time);
        } else {
            QVERIFY(made.toSecsSinceEpoch() >= before);
            QVERIFY(made.toSecsSinceEpoch() <= QDateTime::currentSecsSinceEpoch());
        }
    }

    // Neither conversion reports an error for these texts. dateFromFiscalMonth falls back to the
    // current moment, and fiscalMonthStartTimestamp to the start of the current month.
    void malformedFiscalMonths_data()
    {
        QTest::addColumn<QString>("month");

        QTest::newRow("empty") << "";
        QTest::newRow("year only") << "2024";
        QTest::newRow("month 13") << "202413";
        QTest::newRow("month 00") << "202400";
        QTest::newRow("letters") << "abcdef";
        QTest::newRow("letter in the month") << "20240a";
        QTest::newRow("seven digits") << "2024031";
        QTest::newRow("with a dash") << "2024-03";
        QTest::newRow("leading blank") << " 202403";
        // Six proper digits, but the calendar used by QDate has no year 0, so checking the length
        // and the digits is not enough.
        QTest::newRow("year zero") << "000003";
        // Unicode counts these characters as digits too, so a check with QChar::isDigit would let
        // them through.
        QTest::newRow("full-width digits") << QString::fromUtf8("２０２４０３");
    }
    void malformedFiscalMonths()
    {
        QFETCH(QString, month);
        if (!useZone(kShanghai)) QSKIP("time zone data missing");
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        const QDateTime inside = dateFromFiscalMonth(month);
        QVERIFY(inside.toSecsSinceEpoch() >= before);
        QVERIFY(inside.toSecsSinceEpoch() <= QDateTime::currentSecsSinceEpoch());

        // The exact value depends on the day the test runs, so its properties are checked instead:
        // it lies in the current month, on day 1, at local midnight.
        const qint64 start = fiscalMonthStartTimestamp(month);
        QCOMPARE(fiscalMonthString(start), currentFiscalMonthString());
        const QDateTime local = QDateTime::fromSecsSinceEpoch(start);
        QCOMPARE(local.date().day(), 1);
        QCOMPARE(local.time(), QTime(0, 0));
    }

    void currentMonthIsTodays()
    {
        if (!useZone(kShanghai)) QSKIP("time zone data missing");
        QCOMPARE(currentFiscalMonthString(), QDate::currentDate().toString(QStringLiteral("yyyyMM")));
    }

    // A positive agoSeconds lies in the past. Days are whole periods of 86400 seconds and not
    // calendar dates, so 86399 gives 0 even when midnight lies between.
    void daysBetween_data()
    {
        QTest::addColumn<qint64>("agoSeconds");
        QTest::addColumn<qint64>("days");

        QTest::newRow("now") << qint64(0) << qint64(0);
        QTest::newRow("one second short of a day") << qint64(86399) << qint64(0);
        QTest::newRow("exactly a day") << qint64(86400) << qint64(1);
        QTest::newRow("two days") << qint64(172800) << qint64(2);
        QTest::newRow("less than a day ahead") << qint64(-86399) << qint64(0);
        // -86401 / 86400 is -1 with the remainder dropped. Rounding down would give -2.
        QTest::newRow("just over a day ahead truncates toward zero") << qint64(-86401) << qint64(-1);
        QTest::newRow("two days ahead") << qint64(-172800) << qint64(-2);
    }
    void daysBetween()
    {
        QFETCH(qint64, agoSeconds);
        QFETCH(qint64, days);
        // A fixed "now" keeps the rows independent of the clock.
        const qint64 now = 1700000000;
        QCOMPARE(::daysBetween(now - agoSeconds, now), days);
    }

    void daysBetweenExtremes()
    {
        constexpr auto lo = std::numeric_limits<qint64>::min();
        constexpr auto hi = std::numeric_limits<qint64>::max();
        // The difference is 2^64 - 1 seconds, which does not fit in a qint64, so a plain
        // subtraction would overflow. Divided by 86400 it gives 213503982334601, which fits again.
        QCOMPARE(::daysBetween(lo, hi), qint64(213503982334601));
        QCOMPARE(::daysBetween(hi, lo), qint64(-213503982334601));
    }

    void daysSinceNow()
    {
        // Ten seconds of margin keep these exact when the clock ticks between the two readings.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QCOMPARE(daysSinceString(now), QStringLiteral("0"));
        QCOMPARE(daysSinceString(now - 172800 - 10), QStringLiteral("2"));
        // If the clock ticks once, 172809 seconds remain and the result is still -2. Without the
        // margin, 172799 would give -1.
        QCOMPARE(daysSinceString(now + 172800 + 10), QStringLiteral("-2"));
    }

    // The first rows cover ordinary months and the two year changes. The later ones fix what
    // happens to unusual text: it is not rejected, and callers get a result that may not be a
    // valid month.
    void shiftFiscalMonth_data()
    {
        QTest::addColumn<bool>("forward");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("expected");
        QTest::newRow("January back is December of the year before") << false << "202401"
                                                                     << "202312";
        QTest::newRow("December forward is January of the year after") << true << "202412"
                                                                       << "202501";
        QTest::newRow("December back stays in the year") << false << "202312"
                                                         << "202311";
        QTest::newRow("January forward stays in the year") << true << "202401"
                                                           << "202402";
        QTest::newRow("May back is April, two digits") << false << "202405"
                                                       << "202404";
        QTest::newRow("September forward is October") << true << "202409"
                                                      << "202410";
        QTest::newRow("October back is September") << false << "202410"
                                                   << "202409";
        QTest::newRow("November forward is December") << true << "202411"
                                                      << "202412";
        // Without a year change the year's characters are copied, so its leading zeros survive.
        QTest::newRow("year text kept as written") << true << "002403"
                                                   << "002404";
        // At a year change the year is computed: 0001 becomes 1, minus one is 0, written without
        // padding. With month 12 after it, the result is "012".
        QTest::newRow("year written from its value at a year change") << false << "000101"
                                                                      << "012";
        // The step wraps at exactly December or January, so 13 simply counts on to 14.
        QTest::newRow("month 13 is not out of range") << true << "202413"
                                                      << "202414";
        // The unreadable month becomes 0, and one step forward makes it 1, written as "01".
        QTest::newRow("a month that is no number counts as 0") << true << "2024xx"
                                                               << "202401";
        // 0 minus one is -1, and the zero put before one-digit months still goes in front of it,
        // giving "0-1" after the year.
        QTest::newRow("month 00 back gives -1 after a 0") << false << "202400"
                                                          << "20240-1";
        // The missing year stays empty and the missing month counts as 0, so just "01" remains.
        QTest::newRow("empty text") << true << ""
                                    << "01";
    }
    void shiftFiscalMonth()
    {
        QFETCH(bool, forward);
        QFETCH(QString, month);
        QFETCH(QString, expected);
        QCOMPARE(
            ::shiftFiscalMonth(forward ? MonthDirection::forward : MonthDirection::back, month), expected);
    }

    // Twelve steps back from January walk down the year before, one month at a time.
    void twelveStepsBackCrossOneYear()
    {
        // Each step feeds its result into the next, so an error in one would show in all that
        // follow. The first step crosses into 2023 and the other eleven stay there.
        QString month = QStringLiteral("202401");
        QStringList walked;
        for (int step = 0; step < 12; ++step)
            walked << (month = ::shiftFiscalMonth(MonthDirection::back, month));
        QCOMPARE(walked.first(), QStringLiteral("202312"));
        QCOMPARE(walked.last(), QStringLiteral("202301"));
        // Position i must hold month 12 - i padded to two digits: 202312 at 0, 202301 at 11.
        for (int i = 0; i < 12; ++i)
            QCOMPARE(walked.at(i), QStringLiteral("2023%1").arg(12 - i, 2, 10, QLatin1Char('0')));
    }

    void displayTexts_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<qint64>("timestamp");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("dateTime");

        const QLocale chinese(QLocale::Chinese, QLocale::China);
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        // 1709251500 is five minutes past midnight UTC on 1 March 2024: 08:05 in Shanghai, but
        // 19:05 on 29 February in New York.
        QTest::newRow("Chinese, Shanghai")
            << QByteArray(kShanghai) << chinese << qint64(1709251500) << "2024/3/1"
            << "2024/3/1 08:05";
        QTest::newRow("Chinese, UTC") << QByteArray(kUtc) << chinese << qint64(1709251500) << "2024/3/1"
                                      << "2024/3/1 00:05";
        QTest::newRow("previous day west of UTC")
            << QByteArray(kNewYork) << chinese << qint64(1709251500) << "2024/2/29"
            << "2024/2/29 19:05";
        // The locale alone changes the order of the parts, the year's length, the leading zero and
        // the clock: "2024/3/1 08:05" becomes "3/1/24 8:05 AM".
        QTest::newRow("English, Shanghai")
            << QByteArray(kShanghai) << english << qint64(1709251500) << "3/1/24"
            << "3/1/24 8:05 AM";
    }
    void displayTexts()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QLocale, locale);
        QFETCH(qint64, timestamp);
        QFETCH(QString, date);
        QFETCH(QString, dateTime);
        if (!useZone(zone)) QSKIP("time zone data missing");
        // The functions below take no locale, so the row's one has to become the default before
        // they are called.
        QLocale::setDefault(locale);
        QCOMPARE(shortDateString(timestamp), date);
        QCOMPARE(shortDateTimeString(timestamp), dateTime);
        QCOMPARE(formatTimestamp(timestamp, TimeStyle::None), date);
        // A timestamp outside the calendar shows as nothing, which matches the empty month text
        // expected in fiscalMonthOfTimestamp.
        QCOMPARE(formatTimestamp(std::numeric_limits<qint64>::max(), TimeStyle::Short), QString());
    }
};

VEMOR_TEST_GUILESS_MAIN(TestDates)

} // namespace tst_dates

#include "tst_dates.moc"
