/*
 * Checks Decimal, a decimal number that keeps 38 significant digits and rounds halves away from
 * zero, and then the functions that turn amounts into text and typed text into amounts. Operands
 * and expected values enter as text through dec, so no binary fraction distorts them before the
 * operation under test. Most slots take their rows from the matching _data slot and compare either
 * the exact text or the value. A result that has no value is NaN, which here equals itself and can
 * therefore be compared like any other number.
 */
#include "model/decimal.h"
#include "model/moneyformat.h"
#include "support/testmain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <cmath>
#include <limits>

namespace tst_decimal {

namespace {

// Turns a table entry into a number. "NaN" is handled apart because fromString rejects it, and any
// other unreadable text ends the whole run, so that a mistyped literal cannot pass for a test
// result.
Decimal dec(const char *text)
{
    // The view compares characters, whereas == on the bare pointer would compare addresses.
    if (QByteArrayView(text) == "NaN") return Decimal::nan();
    const auto d = Decimal::fromString(QString::fromLatin1(text));
    if (!d) qFatal("bad test literal %s", text);
    return *d;
}

// The largest whole number that fits in 38 digits, so adding one or even a half to it forces a
// carry into a new digit.
const char *const k38Nines = "99999999999999999999999999999999999999";

// Lets an optional result be compared in one step. A missing value becomes NaN, which differs from
// every real number, so the comparison fails instead of reading an empty optional.
Decimal orNaN(const std::optional<Decimal> &d)
{
    return d.value_or(Decimal::nan());
}

} // namespace

// Gives failure messages a readable value. Qt Test releases such strings with delete[], so a
// qstrdup copy is handed out; the qPrintable pointer itself would die with its temporary at the
// end of the statement.
char *toString(const Decimal &d)
{
    return qstrdup(qPrintable(d.toString()));
}

class TestDecimal : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The plain column holds the one normal form of the value: no exponent, no plus sign, no
    // needless zeros. Rows marked invalid leave it empty, and it is not compared for them.
    void readText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("plain");

        QTest::newRow("plain amount") << "19.99" << true << "19.99";
        QTest::newRow("trailing zeros dropped") << "1.50" << true << "1.5";
        QTest::newRow("whole number keeps its zeros") << "1200" << true << "1200";
        QTest::newRow("leading zeros") << "000123.4500" << true << "123.45";
        QTest::newRow("negative fraction") << "-0.25" << true << "-0.25";
        QTest::newRow("plus sign") << "+7" << true << "7";
        QTest::newRow("negative zero is zero") << "-0.000" << true << "0";
        QTest::newRow("exponent") << "1.2e3" << true << "1200";
        QTest::newRow("negative exponent") << "1E-3" << true << "0.001";
        QTest::newRow("explicit plus exponent") << "25e+1" << true << "250";
        QTest::newRow("no digit before point") << ".5" << true << "0.5";
        QTest::newRow("no digit after point") << "5." << true << "5";
        QTest::newRow("38 digits exact") << k38Nines << true << k38Nines;
        // The 39th digit is a 9, so the 38th goes from 8 to 9 and a zero fills the dropped place.
        QTest::newRow("39th digit rounds up")
            << "123456789012345678901234567890123456789" << true << "123456789012345678901234567890123456790";
        // 37 digits before the point leave room for one after it. The dropped 4 is below half, so
        // the 8 stays.
        QTest::newRow("39th digit rounds down") << "1234567890123456789012345678901234567.84" << true
                                                << "1234567890123456789012345678901234567.8";
        // The carry runs through all 38 nines and leaves 1 followed by 38 zeros, which needs one
        // digit of precision even though it prints 39.
        QTest::newRow("rounding carries into a new digit")
            << "99999999999999999999999999999999999999.5" << true
            << "100000000000000000000000000000000000000";
        // Zeros after the point do not use up precision; counting starts at the first 1. The
        // dropped 5 is exactly half, so the size grows from ...678 to ...679.
        QTest::newRow("negative rounds away from zero")
            << "-0.000123456789012345678901234567890123456785" << true
            << "-0.00012345678901234567890123456789012345679";
        // Too small becomes zero, while the overflow row at the end of the table is refused: zero
        // is a close answer there, but no number is near 1e999999999.
        QTest::newRow("tiny exponent underflows to zero") << "1e-999999999" << true << "0";
        // This exponent does not even fit in 64 bits, yet it must not cause a refusal, because
        // zero times any power of ten is zero.
        QTest::newRow("zero with absurd exponent") << "0e999999999999999999999" << true << "0";

        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("sign only") << "-" << false << "";
        QTest::newRow("point only") << "." << false << "";
        // Reading does not depend on the locale, so neither a decimal comma nor grouping is
        // accepted. Blanks are refused as well; typedAmount copes with those for typed input.
        QTest::newRow("comma separator") << "1,5" << false << "";
        QTest::newRow("grouping") << "1,000.00" << false << "";
        QTest::newRow("leading blank") << " 1" << false << "";
        QTest::newRow("trailing blank") << "1 " << false << "";
        QTest::newRow("exponent without digits") << "1e" << false << "";
        QTest::newRow("exponent sign without digits") << "1e+" << false << "";
        QTest::newRow("two points") << "1.2.3" << false << "";
        QTest::newRow("letters") << "abc" << false << "";
        QTest::newRow("trailing letters") << "12abc" << false << "";
        // NaN cannot enter through text, so a value that was read successfully is a real number.
        QTest::newRow("nan text") << "NaN" << false << "";
        QTest::newRow("infinity text") << "inf" << false << "";
        QTest::newRow("full-width digits") << QString::fromUtf8("１２") << false << "";
        QTest::newRow("double sign") << "--1" << false << "";
        QTest::newRow("exponent overflow") << "1e999999999" << false << "";
    }
    void readText()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QString, plain);
        const auto d = Decimal::fromString(text);
        QCOMPARE(d.has_value(), valid);
        if (valid) QCOMPARE(d->toString(), plain);
    }

    // The expected column is read back as a number, so its notation is free. The first rows cover
    // everyday sums, the later ones the limits of precision and exponent.
    void arithmetic_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<char>("op");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("expected");

        QTest::newRow("0.1 + 0.2 is 0.3") << "0.1" << '+' << "0.2"
                                          << "0.3";
        QTest::newRow("sum across exponents") << "1200" << '+' << "0.05"
                                              << "1200.05";
        QTest::newRow("difference to zero") << "19.99" << '-' << "19.990"
                                            << "0";
        QTest::newRow("difference changes sign") << "1.5" << '-' << "2.25"
                                                 << "-0.75";
        QTest::newRow("38 nines plus one") << k38Nines << '+' << "1"
                                           << "100000000000000000000000000000000000000";
        // 1 followed by 37 places uses all 38 digits, so 1e-37 is the smallest step next to 1. The
        // row after it adds exactly half of that step, which rounds up to a full one.
        QTest::newRow("smallest step at 38 digits") << "1" << '+' << "1e-37"
                                                    << "1.0000000000000000000000000000000000001";
        QTest::newRow("half step rounds up") << "1" << '+' << "5e-38"
                                             << "1.0000000000000000000000000000000000001";
        QTest::newRow("negative half step rounds away from zero")
            << "-1" << '-' << "5e-38"
            << "-1.0000000000000000000000000000000000001";
        // The exact result has 40 nines after the point. Cut to 38 digits, it rounds back up to 1.
        QTest::newRow("below half step vanishes") << "1" << '-' << "1e-40"
                                                  << "1";
        QTest::newRow("far apart exponents") << "1e30" << '+' << "1e-30"
                                             << "1000000000000000000000000000000";
        // The larger operand comes second, so the sign has to follow the subtraction and not the
        // first operand.
        QTest::newRow("far apart, smaller first") << "1e-30" << '-' << "1e30"
                                                  << "-1000000000000000000000000000000";
        // 30 digits before the point leave eight places after it. The smaller term begins in the
        // ninth with a 1, which is below half a step and vanishes.
        QTest::newRow("wide sum rounds")
            << "123456789012345678901234567890" << '+' << "0.00000000123456789012345678"
            << "123456789012345678901234567890";
        // The exponents are 45 apart, more than the precision, but the second term has 38 digits
        // of its own and reaches up into the result. Its first 30 digits survive, so a large
        // exponent gap alone is no reason to drop a term.
        QTest::newRow("smaller term far below still counts")
            << "1e45" << '+' << "12345678901234567890123456789012345678"
            << "1000000012345678901234567890123456789000000000";
        // Subtracting pulls the result just below 1e60, where the last kept place is 1e22 and not
        // 1e23. The smaller term is about 5.56e22, so the result is 37 nines and a 4. Rounding at
        // 1e23, the step of 1e60 itself, would lose that 4.
        QTest::newRow("cancellation far below")
            << "-1e60" << '+' << "55555555555555555555555555555555555555e-15"
            << "-999999999999999999999999999999999999940000000000000000000000";
        QTest::newRow("product") << "1.5" << '*' << "1.5"
                                 << "2.25";
        QTest::newRow("product of signs") << "-0.2" << '*' << "-0.3"
                                          << "0.06";
        // The exact product has 76 digits, twice the precision: 37 nines, an 8, 37 zeros and a 1.
        // It has to be formed in full and rounded once.
        QTest::newRow("product of 38-digit numbers")
            << k38Nines << '*' << k38Nines
            << "9999999999999999999999999999999999999800000000000000000000000000000000000000";
        QTest::newRow("product rounds")
            << "12345678901234567890123456789012345678" << '*' << "98765432109876543210987654321098765432"
            << "1219326311370217952261850327338667885900000000000000000000000000000000000000";
        QTest::newRow("10 / 4") << "10" << '/' << "4"
                                << "2.5";
        QTest::newRow("1 / 3") << "1" << '/' << "3"
                               << "0.33333333333333333333333333333333333333";
        // The next digit would be another 6, so the last kept one becomes 7. The row below shows
        // that a negative quotient rounds by the same rule, away from zero.
        QTest::newRow("2 / 3 rounds up") << "2" << '/' << "3"
                                         << "0.66666666666666666666666666666666666667";
        QTest::newRow("-2 / 3 rounds away from zero") << "-2" << '/' << "3"
                                                      << "-0.66666666666666666666666666666666666667";
        QTest::newRow("1 / 7") << "1" << '/' << "7"
                               << "0.14285714285714285714285714285714285714";
        // The divisor is above 2^64, so dividing by a single machine word cannot produce this
        // result.
        QTest::newRow("divisor beyond 64 bits")
            << "1" << '/' << "12345678901234567890123"
            << "0.000000000000000000000081000000729000006633903057361254495222";
        QTest::newRow("long quotient")
            << "98765432109876543210987654321098765432" << '/' << "0.0000123456789012345678901"
            << "8000000072900000663405206036404364926000000";
        // Dividing by zero yields NaN and does not stop the program, so the caller has to test for
        // it.
        QTest::newRow("division by zero") << "1" << '/' << "0"
                                          << "NaN";
        QTest::newRow("zero by zero") << "0" << '/' << "0.00"
                                      << "NaN";
        QTest::newRow("zero divided") << "0" << '/' << "7"
                                      << "0";
        QTest::newRow("NaN spreads") << "NaN" << '+' << "1"
                                     << "NaN";
        // NaN wins even over a factor of zero, so a shortcut that returns 0 for a zero operand
        // must first look for NaN.
        QTest::newRow("NaN times zero") << "NaN" << '*' << "0"
                                        << "NaN";
        // There is no infinity in this type: a result beyond the exponent range turns into NaN. At
        // the lower end it turns into zero.
        QTest::newRow("exponent overflow") << "1e500" << '*' << "1e500"
                                           << "NaN";
        QTest::newRow("exponent underflow") << "1e-500" << '*' << "1e-500"
                                            << "0";
        // The exact product is -1.5e-512. With 1e-512 as the last place, the half rounds away from
        // zero to -2e-512 and does not drop to zero.
        QTest::newRow("underflow rounds to the last place") << "-1.5e-510" << '*' << "0.01"
                                                            << "-2e-512";
    }
    void arithmetic()
    {
        QFETCH(QString, a);
        QFETCH(char, op);
        QFETCH(QString, b);
        QFETCH(QString, expected);
        const Decimal x = dec(qPrintable(a));
        const Decimal y = dec(qPrintable(b));
        Decimal result;
        // x stays unchanged for the plain operator, so the compound one works on a copy. Both must
        // reach the same value.
        Decimal inPlace = x;
        switch (op) {
        case '+':
            result = x + y;
            inPlace += y;
            break;
        case '-':
            result = x - y;
            inPlace -= y;
            break;
        case '*':
            result = x * y;
            inPlace *= y;
            break;
        default:
            result = x / y;
            inPlace /= y;
            break;
        }
        // This also works for the rows that expect NaN, because NaN equals NaN here, unlike in a
        // double.
        QCOMPARE(result, dec(qPrintable(expected)));
        QCOMPARE(inPlace, result);
    }

    // The two text columns differ in padding: 12.5 at two places stays "12.5" when rounded but
    // becomes "12.50" in fixed form.
    void rounding_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("places");
        QTest::addColumn<QString>("rounded");
        QTest::addColumn<QString>("fixed");

        QTest::newRow("half up") << "0.125" << 2 << "0.13"
                                 << "0.13";
        QTest::newRow("negative half away from zero") << "-0.125" << 2 << "-0.13"
                                                      << "-0.13";
        QTest::newRow("below half") << "0.124" << 2 << "0.12"
                                    << "0.12";
        QTest::newRow("thousands") << "1234.567" << 2 << "1234.57"
                                   << "1234.57";
        QTest::newRow("fewer places stay") << "12.5" << 2 << "12.5"
                                           << "12.50";
        QTest::newRow("2.5 to whole") << "2.5" << 0 << "3"
                                      << "3";
        QTest::newRow("-2.5 to whole") << "-2.5" << 0 << "-3"
                                       << "-3";
        QTest::newRow("-0.5 to whole") << "-0.5" << 0 << "-1"
                                       << "-1";
        QTest::newRow("2.4 to whole") << "2.4" << 0 << "2"
                                      << "2";
        QTest::newRow("three places down") << "7.12345" << 3 << "7.123"
                                           << "7.123";
        QTest::newRow("three places up") << "7.1235" << 3 << "7.124"
                                         << "7.124";
        // The carry passes the point: 9.995 becomes 10.00, which prints as "10" once the zeros are
        // dropped.
        QTest::newRow("carry into whole") << "9.995" << 2 << "10"
                                          << "10.00";
        // A double stores 1.005 slightly too low and would round it to 1.00. The decimal digits
        // end in an exact half, so it becomes 1.01.
        QTest::newRow("1.005 is exact in decimal") << "1.005" << 2 << "1.01"
                                                   << "1.01";
        // The sign goes away together with the last digit, so no "-0.00" is shown.
        QTest::newRow("small negative to zero has no sign") << "-0.004" << 2 << "0"
                                                            << "0.00";
        // No digit of the number itself lies within two places, yet the 5 just behind them is a
        // full half and must raise the result from nothing to 0.01.
        QTest::newRow("all digits dropped, half") << "0.005" << 2 << "0.01"
                                                  << "0.01";
        QTest::newRow("all digits dropped, below half") << "0.0049" << 2 << "0"
                                                        << "0.00";
        QTest::newRow("far below the places") << "1e-30" << 2 << "0"
                                              << "0.00";
        // Negative places round before the point: at -2 the unit is 100, and 12.5 hundreds become
        // 13. toFixed treats a negative count as 0 and prints the whole number.
        QTest::newRow("tens") << "1250" << -2 << "1300"
                              << "1250";
        QTest::newRow("zero") << "0" << 2 << "0"
                              << "0.00";
        QTest::newRow("whole number padded") << "1200" << 2 << "1200"
                                             << "1200.00";
        QTest::newRow("38 digits to whole")
            << "9999999999999999999999999999999999999.5" << 0 << "10000000000000000000000000000000000000"
            << "10000000000000000000000000000000000000";
        QTest::newRow("NaN") << "NaN" << 2 << "NaN"
                             << "NaN";
    }
    void rounding()
    {
        QFETCH(QString, value);
        QFETCH(int, places);
        QFETCH(QString, rounded);
        QFETCH(QString, fixed);
        const Decimal d = dec(qPrintable(value));
        QCOMPARE(d.rounded(places).toString(), rounded);
        QCOMPARE(d.toFixed(places), fixed);
    }

    // Negating or adding to these counts could overflow an int, and padding to the full count
    // would need gigabytes.
    void extremePlacesAreSafe()
    {
        QCOMPARE(dec("123.456").rounded(std::numeric_limits<int>::max()), dec("123.456"));
        // The unit is so large that 123.456 lies far below half of it, so zero remains.
        QCOMPARE(dec("123.456").rounded(std::numeric_limits<int>::min()), Decimal());
        // The padding stops at 1000 places: "1", the point and 1000 zeros make 1002 characters.
        QCOMPARE(dec("1").toFixed(std::numeric_limits<int>::max()).size(), 1002);
    }

    // Equal values may be written differently, so comparing the digits or the exponents alone
    // would give wrong answers.
    void ordering_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected"); // sign of a <=> b

        QTest::newRow("1.5 equals 1.50") << "1.5"
                                         << "1.50" << 0;
        QTest::newRow("10 equals 1e1") << "10"
                                       << "1e1" << 0;
        QTest::newRow("zero equals negative zero") << "0"
                                                   << "-0.0" << 0;
        // The rows pull both ways on purpose: here the number with fewer digits is the larger, in
        // the next row the one with fewer digits is larger through its exponent.
        QTest::newRow("shorter but larger") << "0.1"
                                            << "0.09999" << 1;
        QTest::newRow("more digits but smaller") << "999.99999"
                                                 << "1e3" << -1;
        QTest::newRow("negatives reverse") << "-1"
                                           << "-0.5" << -1;
        QTest::newRow("sign decides") << "-1000"
                                      << "0.001" << -1;
        // Both numbers have 38 digits and differ in the last one alone, so comparing them as
        // doubles would call them equal.
        QTest::newRow("same leading digit position") << "12345678901234567890123456789012345678"
                                                     << "1.2345678901234567890123456789012345679e37" << -1;
        // Bringing both to one exponent would take more than a thousand digits, so the position of
        // the leading digit has to decide.
        QTest::newRow("extreme exponents") << "1e-512"
                                           << "1e512" << -1;
        // NaN has a fixed place below every number and equals itself. This gives a complete order,
        // which sorting and sets rely on.
        QTest::newRow("NaN below every number") << "NaN"
                                                << "-1e500" << -1;
        QTest::newRow("NaN equals NaN") << "NaN"
                                        << "NaN" << 0;
    }
    void ordering()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        const Decimal x = dec(qPrintable(a));
        const Decimal y = dec(qPrintable(b));
        const auto order = x <=> y;
        // The result of <=> can be compared with 0 but is no int, so it is turned into -1, 0 or 1
        // to match the column.
        const int sign = order < 0 ? -1 : (order > 0 ? 1 : 0);
        QCOMPARE(sign, expected);
        const auto reverse = y <=> x;
        // Swapping the operands must flip the sign, which checks both argument orders with one
        // row.
        QCOMPARE(reverse < 0 ? -1 : (reverse > 0 ? 1 : 0), -expected);
        QCOMPARE(x == y, expected == 0);
        // Values that compare equal must hash equally, or QSet and QHash would miss them. The seed
        // is arbitrary but has to be the same on both sides.
        if (expected == 0) QCOMPARE(qHash(x, 7), qHash(y, 7));
    }

    void equalValuesShareOneHashSlot()
    {
        // Four ways to reach 1.5, one of them by division. They must collapse into one entry
        // whatever digits they came from.
        QSet<Decimal> set {dec("1.5"), dec("1.50"), dec("15e-1"), Decimal(3) / Decimal(2)};
        QCOMPARE(set.size(), 1);
        QVERIFY(set.contains(dec("1.500000")));
        QCOMPARE(dec("1.5") + dec("1.5"), Decimal(3));
        QCOMPARE(Decimal(qint64(1200)).toString(), QStringLiteral("1200"));
    }

    void doubleRoundTrip_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("plain");

        QTest::newRow("0.1") << 0.1 << "0.1";
        QTest::newRow("19.99") << 19.99 << "19.99";
        // The conversion takes the shortest digits that lead back to the same double, so the
        // binary error of the sum stays visible. The stored binary value written in full would be
        // much longer.
        QTest::newRow("0.1 + 0.2 in binary") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("negative") << -1234.5678 << "-1234.5678";
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("large whole") << 1e20 << "100000000000000000000";
        QTest::newRow("small") << 1.5e-7 << "0.00000015";
        // 17 digits and 292 zeros make the 309 digits of about 1.8e308. The next row goes to the
        // other end: 5e-324 has 323 zeros after the point before its one digit.
        QTest::newRow("largest double")
            << std::numeric_limits<double>::max() << QStringLiteral("17976931348623157") + QString(292, u'0');
        QTest::newRow("smallest subnormal")
            << std::numeric_limits<double>::denorm_min() << QStringLiteral("0.") + QString(323, u'0') + u'5';
    }
    void doubleRoundTrip()
    {
        QFETCH(double, value);
        QFETCH(QString, plain);
        const Decimal d = Decimal::fromDouble(value);
        QCOMPARE(d.toString(), plain);
        // QCOMPARE allows doubles a tiny relative difference, so the exact digits are pinned by
        // the text comparison above.
        QCOMPARE(d.toDouble(), value);
        const auto back = Decimal::fromJson(d.toJson());
        QVERIFY(back);
        QCOMPARE(*back, d);
    }

    void jsonCoding()
    {
        // Through JSON text, as caches and backend bodies travel.
        const QJsonObject written {{"price", dec("19.99").toJson()},
            {"big", dec("12345678901234567").toJson()}, {"tiny", dec("-0.000001").toJson()}};
        const QByteArray text = QJsonDocument(written).toJson(QJsonDocument::Compact);
        const QJsonObject read = QJsonDocument::fromJson(text).object();
        QCOMPARE(orNaN(Decimal::fromJson(read["price"])), dec("19.99"));
        QCOMPARE(orNaN(Decimal::fromJson(read["big"])), dec("12345678901234567"));
        QCOMPARE(orNaN(Decimal::fromJson(read["tiny"])), dec("-0.000001"));

        // JSON has no NaN, so null is written in its place. Reading null gives no value, which
        // means that NaN does not come back as NaN.
        QCOMPARE(Decimal::nan().toJson(), QJsonValue(QJsonValue::Null));
        QVERIFY(!Decimal::fromJson(QJsonValue(QJsonValue::Null)));
        // Nothing is converted from another JSON type, not even a string that holds a proper
        // number. Undefined is what a missing key yields, so an absent field also reads as no
        // value.
        QVERIFY(!Decimal::fromJson(QJsonValue(QStringLiteral("1.5"))));
        QVERIFY(!Decimal::fromJson(QJsonValue(true)));
        QVERIFY(!Decimal::fromJson(QJsonValue(QJsonValue::Undefined)));
        QVERIFY(!Decimal::fromJson(QJsonObject {{"x", 1}}));
        QVERIFY(!Decimal::fromJson(QJsonValue(std::numeric_limits<double>::infinity())));
    }

    // The whole part drops the fraction and stops at the ends of the qint64 range without wrapping
    // around.
    void wholePart_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("whole");

        QTest::newRow("truncates toward zero") << "-2.9" << qint64(-2);
        QTest::newRow("fraction only") << "0.999" << qint64(0);
        QTest::newRow("with exponent") << "1.2e3" << qint64(1200);
        QTest::newRow("largest") << "9223372036854775807" << std::numeric_limits<qint64>::max();
        QTest::newRow("smallest") << "-9223372036854775808" << std::numeric_limits<qint64>::min();
        QTest::newRow("saturates high") << "1e30" << std::numeric_limits<qint64>::max();
        // One below the smallest qint64. The row "smallest" uses the limit itself, so the two show
        // that the last exact value is not lost to an early cut-off.
        QTest::newRow("saturates low") << "-9223372036854775809" << std::numeric_limits<qint64>::min();
        // NaN turns into an ordinary 0, so a caller that must tell them apart has to test for NaN
        // first.
        QTest::newRow("NaN") << "NaN" << qint64(0);
    }
    void wholePart()
    {
        QFETCH(QString, value);
        QFETCH(qint64, whole);
        QCOMPARE(dec(qPrintable(value)).toInt64(), whole);
        // The way back from an integer must be exact as well, including the smallest one, whose
        // positive counterpart does not fit in a qint64.
        QCOMPARE(Decimal(whole).toInt64(), whole);
    }

    void amountTexts_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("places");
        QTest::addColumn<QString>("text");

        QTest::newRow("cost at team precision 2") << "725.456" << 2 << "725.46";
        QTest::newRow("whole units round half away") << "2.5" << 0 << "3";
        QTest::newRow("negative half to whole units") << "-0.5" << 0 << "-1";
        // The places are an upper limit and not a fixed width, so 100.5 is not filled up to
        // 100.50.
        QTest::newRow("no padding") << "100.5" << 2 << "100.5";
        QTest::newRow("exchange rate at 3 places") << "7.81235" << 3 << "7.812";
    }
    void amountTexts()
    {
        QFETCH(QString, value);
        QFETCH(int, places);
        QFETCH(QString, text);
        QCOMPARE(plainAmountText(dec(qPrintable(value)), places), text);
    }

    // The one rule for every amount shown: symbol, then the amount rounded once to the team's precision.
    void moneyTexts_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("precision");
        QTest::addColumn<QString>("text");

        QTest::newRow("report total at 2") << "¥"
                                           << "16360.032" << qint64(2) << "¥16360.03";
        QTest::newRow("same figure at 0") << "¥"
                                          << "16360.032" << qint64(0) << "¥16360";
        QTest::newRow("profit at 2") << "¥"
                                     << "8639.968" << qint64(2) << "¥8639.97";
        // The fraction is rounded and not cut off, so 8639.968 becomes 8640 where truncation would
        // show 8639.
        QTest::newRow("profit at 0 rounds, never cuts") << "¥"
                                                        << "8639.968" << qint64(0) << "¥8640";
        QTest::newRow("half away from zero") << "€"
                                             << "1234.565" << qint64(2) << "€1234.57";
        // The symbol comes first and the minus sign stays with the number.
        QTest::newRow("negative half away from zero") << "¥"
                                                      << "-0.5" << qint64(0) << "¥-1";
        QTest::newRow("no trailing zeros") << "€"
                                           << "12.50" << qint64(2) << "€12.5";
        QTest::newRow("whole amount") << "CHF"
                                      << "7000" << qint64(2) << "CHF7000";
        QTest::newRow("stored precision 3") << "$"
                                            << "0.0005" << qint64(3) << "$0.001";
        // Passed on unchanged, -2 would round 2.5 to hundreds and show 0. Counted as 0 places it
        // gives 3.
        QTest::newRow("negative precision counts as 0") << "¥"
                                                        << "2.5" << qint64(-2) << "¥3";
        // The precision is a qint64 and may be far larger than useful. The bound does not alter an
        // amount that has just one decimal.
        QTest::newRow("huge precision is bounded") << "¥"
                                                   << "0.1" << qint64(1000) << "¥0.1";
        QTest::newRow("no symbol") << ""
                                   << "24000" << qint64(2) << "24000";
    }
    void moneyTexts()
    {
        QFETCH(QString, symbol);
        QFETCH(QString, value);
        QFETCH(qint64, precision);
        QFETCH(QString, text);
        QCOMPARE(moneyText(symbol, dec(qPrintable(value)), precision), text);
        // The team's two currencies take their symbols and the one precision.
        AppCurrency currency;
        // Both currencies get the same symbol, so one expected text serves balanceText and
        // purchaseText alike.
        currency.balance = symbol;
        currency.purchase = symbol;
        currency.percition = precision;
        QCOMPARE(balanceText(currency, dec(qPrintable(value))), text);
        QCOMPARE(purchaseText(currency, dec(qPrintable(value))), text);
        // shownAmount returns the rounded number without a symbol. Putting the symbol in front by
        // hand must match moneyText, so a calculation with shown amounts agrees with the texts on
        // screen.
        QCOMPARE(symbol + shownAmount(dec(qPrintable(value)), precision).toString(), text);
    }

    void typedTexts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("value"); // empty: no value

        QTest::newRow("plain") << "19.99"
                               << "19.99";
        // Typed amounts are cut to two places as they are read: 19.995 is an exact half and
        // becomes 20.
        QTest::newRow("rounded to cents") << "19.995"
                                          << "20";
        QTest::newRow("negative rounded away from zero") << "-0.125"
                                                         << "-0.13";
        // The blanks are removed before reading, since Decimal::fromString refuses them.
        QTest::newRow("blanks around") << " 12.5 "
                                       << "12.5";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blank") << "  "
                               << "";
        // The comma gives no value at all, so the text is not misread as 1999 or as 19.
        QTest::newRow("comma as separator") << "19,99"
                                            << "";
        QTest::newRow("words") << QString::fromUtf8("十元") << "";
    }
    void typedTexts()
    {
        QFETCH(QString, typed);
        QFETCH(QString, value);
        const auto amount = typedAmount(typed);
        QCOMPARE(amount.has_value(), !value.isEmpty());
        if (amount) QCOMPARE(*amount, dec(qPrintable(value)));
        // Rates fall back to the caller's value; the locale never matters.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const Decimal rate = decimalFromText(typed, Decimal());
        // Put back before the comparison, because a failing QCOMPARE leaves the slot at once and
        // would keep German for the tests that follow.
        QLocale::setDefault(QLocale::c());
        // With a fallback the function returns a plain number, without one an optional. For
        // unreadable text both ways must end at zero.
        QCOMPARE(rate, decimalFromText(typed).value_or(Decimal()));
    }

    void doubleConversionEdges()
    {
        // A double NaN is not equal to itself, so it is tested with std::isnan and not with
        // QCOMPARE against another NaN.
        QVERIFY(std::isnan(Decimal::nan().toDouble()));
        QVERIFY(Decimal::fromDouble(std::nan("")).isNaN());
        QVERIFY(Decimal::fromDouble(-std::numeric_limits<double>::infinity()).isNaN());
        // Decimal has a wider exponent range than double, which ends near 1.8e308. Larger values
        // become infinity with their sign kept, and values too small become 0. Coming back, an
        // infinity turns into NaN, so such a trip is one way.
        QCOMPARE(dec("-1e400").toDouble(), -std::numeric_limits<double>::infinity());
        QCOMPARE(dec("1e-400").toDouble(), 0.0);
        QCOMPARE(dec("1").toDouble(), 1.0);
    }
};

VEMOR_TEST_GUILESS_MAIN(TestDecimal)

} // namespace tst_decimal

#include "tst_decimal.moc"
