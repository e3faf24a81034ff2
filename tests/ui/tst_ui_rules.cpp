/*
 * Checks the plain functions behind the controls, such as parsing, rounding, ordering and text
 * matching, without building a widget. Most tests come in pairs: a _data slot fills a table of
 * named rows, and the slot of the same name runs once per row, fetches the columns and compares
 * the function's result with the expected one. The tests share no state, so they can run alone or
 * in any order. Small helpers build decimals and addresses, and the one test that stores anything
 * does so in a temporary directory.
 */
#include "support/testmain.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/feedback.h"
#include "ui/inputrules.h"
#include "ui/monthstep.h"
#include "ui/predicting.h"
#include "ui/recentsearches.h"
#include "ui/smallviewrules.h"
#include "ui/textfit.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace tst_ui_rules {

namespace {

// The parse result is dereferenced unchecked, so the text must be a number Decimal can read.
// Latin-1 is enough for digits, sign and point.
Decimal dec(const char *text)
{
    return *Decimal::fromString(QString::fromLatin1(text));
}

// Sets just what ordering and validity are tested on. The defaults let a call fill a single one of
// name, phone and province; city and street stay unset.
ClientAddress address(const QString &id, bool isdefault, const QString &name = {}, const QString &phone = {},
    const QString &province = {})
{
    ClientAddress a;
    a.id = id;
    a.isdefault = isdefault;
    a.name = name;
    a.phone = phone;
    a.province = province;
    return a;
}

// Reduces addresses to their ids, which is enough to compare an order and gives a readable failure
// message.
QStringList ids(const QList<ClientAddress> &addresses)
{
    QStringList out;
    for (const auto &a : addresses)
        out.append(a.id);
    return out;
}

} // namespace

// Each QFETCH must name a column added by the matching _data slot and use the same type, so a
// renamed or retyped column has to be changed in both places.
class TestUiRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The year is read as a whole number, moved by delta and written back plainly. Text that
    // cannot be read, or whose result would not fit, comes back unchanged instead of becoming
    // empty or zero.
    void stepYear_data()
    {
        QTest::addColumn<QString>("year");
        QTest::addColumn<int>("delta");
        QTest::addColumn<QString>("expected");
        QTest::newRow("back gives the year before") << "2024" << -1 << "2023";
        QTest::newRow("forward gives the year after") << "2024" << 1 << "2025";
        QTest::newRow("plain decimal text, no padding") << "0999" << 1 << "1000";
        // There is no lower limit: 0 - 1 gives "-1".
        QTest::newRow("below zero") << "0" << -1 << "-1";
        QTest::newRow("empty year stays") << "" << 1 << "";
        QTest::newRow("letters stay") << "20a4" << -1 << "20a4";
        // This is the largest 64-bit value, so adding 1 would overflow; the text is kept as it
        // was.
        QTest::newRow("past the 64-bit range stays") << "9223372036854775807" << 1 << "9223372036854775807";
    }
    void stepYear()
    {
        QFETCH(QString, year);
        QFETCH(int, delta);
        QFETCH(QString, expected);
        QCOMPARE(ui::stepYear(year, delta), expected);
    }

    // The display joins the first four characters and the last two with a slash and does not check
    // that they form a month.
    void fiscalMonthDisplay_data()
    {
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("expected");
        QTest::newRow("year slash month") << "202403"
                                          << "2024/03";
        QTest::newRow("empty shows only the slash") << ""
                                                    << "/";
        // The two ends overlap in a short text: the first four characters are "2024" and the last
        // two are "24".
        QTest::newRow("short text shows what its ends give") << "2024"
                                                             << "2024/24";
    }
    void fiscalMonthDisplay()
    {
        QFETCH(QString, month);
        QFETCH(QString, expected);
        QCOMPARE(ui::fiscalMonthDisplay(month), expected);
    }

    // One word is looked for anywhere in a candidate, whatever its case. With several words the
    // match respects case, trying each word as typed and capitalised, and a candidate needs to
    // match just one of them.
    void predictValues_data()
    {
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("expected");
        const QStringList ab {"Alpha", "Beta"};
        QTest::newRow("one lower-case word ignores case") << ab << "al" << QStringList {"Alpha"};
        QTest::newRow("one upper-case word ignores case") << ab << "LP" << QStringList {"Alpha"};
        // Neither "al" nor "be" occurs as typed, but "Al" is in Alpha and "Be" is in Beta.
        QTest::newRow("words matched as typed or capitalised")
            << ab << "al be" << QStringList {"Alpha", "Beta"};
        // Capitalising leaves the later letters alone. If "BE" were turned into "Be", Beta would
        // be suggested here.
        QTest::newRow("several words are not upper-cased") << ab << "LP BE" << QStringList {};
        QTest::newRow("empty text suggests nothing") << ab << "" << QStringList {};
        QTest::newRow("duplicate candidate once")
            << QStringList {"Alpha", "Alpha"} << "al" << QStringList {"Alpha"};
        // Both contain an "a", and the result follows the candidate list, not the alphabet.
        QTest::newRow("candidate order kept")
            << QStringList {"Beta", "Alpha"} << "a" << QStringList {"Beta", "Alpha"};
        // The leading blank does not make this several words, and it is not trimmed either: no
        // candidate contains " al", so nothing matches.
        QTest::newRow("one word keeps its spaces") << ab << " al" << QStringList {};
        QTest::newRow("Chinese substring")
            << QStringList {"待采购", "已发货"} << "采购" << QStringList {"待采购"};
    }
    void predictValues()
    {
        QFETCH(QStringList, candidates);
        QFETCH(QString, input);
        QFETCH(QStringList, expected);
        QCOMPARE(ui::predictValues(candidates, input), expected);
    }

    // The new term goes to the front, an earlier copy of it is removed, and the list is then cut
    // to the maximum from the end.
    void addRecentSearch_data()
    {
        QTest::addColumn<QStringList>("recents");
        QTest::addColumn<QString>("term");
        QTest::addColumn<int>("max");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("new term goes first")
            << QStringList {"a", "b"} << "c" << 10 << QStringList {"c", "a", "b"};
        QTest::newRow("known term moves first")
            << QStringList {"a", "b", "c"} << "c" << 10 << QStringList {"c", "a", "b"};
        QTest::newRow("empty term ignored") << QStringList {"a"} << "" << 10 << QStringList {"a"};
        // Adding "c" gives c, a, b; a limit of 2 then drops "b", the one searched longest ago.
        QTest::newRow("oldest dropped beyond the limit")
            << QStringList {"a", "b"} << "c" << 2 << QStringList {"c", "a"};
    }
    void addRecentSearch()
    {
        QFETCH(QStringList, recents);
        QFETCH(QString, term);
        QFETCH(int, max);
        QFETCH(QStringList, expected);
        QCOMPARE(ui::addRecentSearch(recents, term, max), expected);
    }

    // Each name keeps its own list. The INI file lies in a temporary directory, so the user's own
    // settings are untouched. The directory is declared before the settings object and is
    // therefore destroyed after it, when the settings have finished with the file.
    void recentSearchesPerAutosaveName()
    {
        QTemporaryDir dir;
        QSettings settings(dir.filePath("recents.ini"), QSettings::IniFormat);
        ui::saveRecentSearches(settings, "orderSearch", {"LV", "Gucci"});
        // QSettings treats a slash in a key as a group separator. A name containing one must still
        // load its own list, and the shorter name "client" must not pick up any of it.
        ui::saveRecentSearches(settings, "client/search", {"张三"});
        // A list saved under an empty name must not come back when that name is loaded.
        ui::saveRecentSearches(settings, "", {"lost"});
        QCOMPARE(ui::loadRecentSearches(settings, "orderSearch"), (QStringList {"LV", "Gucci"}));
        QCOMPARE(ui::loadRecentSearches(settings, "client/search"), QStringList {"张三"});
        QCOMPARE(ui::loadRecentSearches(settings, "client"), QStringList {});
        QCOMPARE(ui::loadRecentSearches(settings, ""), QStringList {});
        // Saving an empty list clears the earlier entries of that name and leaves the other name's
        // list alone.
        ui::saveRecentSearches(settings, "orderSearch", {});
        QCOMPARE(ui::loadRecentSearches(settings, "orderSearch"), QStringList {});
        QCOMPARE(ui::loadRecentSearches(settings, "client/search"), QStringList {"张三"});
    }

    // The button shows when the provider is exactly "DHL", whatever the text, or when the text
    // contains "SF" and has at least 14 characters. Both comparisons respect case, and "SF" need
    // not come first.
    void trackingButton_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<bool>("visible");
        QTest::newRow("15 characters with SF") << "SF1234567890123"
                                               << "" << true;
        QTest::newRow("14 characters with SF") << "SF123456789012"
                                               << "" << true;
        QTest::newRow("13 characters with SF") << "SF12345678901"
                                               << "" << false;
        QTest::newRow("lower-case sf") << "sf1234567890123"
                                       << "" << false;
        QTest::newRow("SF in the middle") << "12345SF67890123"
                                          << "" << true;
        QTest::newRow("DHL shows for empty text") << ""
                                                  << "DHL" << true;
        QTest::newRow("provider in lower case") << ""
                                                << "dhl" << false;
        // Each "e" with its combining accent is two code units but one visible character. The text
        // has 2 + 12 + 4 = 18 units but only 2 + 6 + 4 = 12 characters, which is under 14, so
        // counting units would wrongly show the button.
        QTest::newRow("characters as the user sees them")
            << QString("SF") + QString("e\u0301").repeated(6) + "1234"
            << "" << false;
        // Two letters and twelve Chinese characters make exactly 14, the shortest length that
        // shows the button.
        QTest::newRow("Chinese characters count one each") << "SF顺丰速运单号一二三四五六"
                                                           << "" << true;
    }
    void trackingButton()
    {
        QFETCH(QString, text);
        QFETCH(QString, provider);
        QFETCH(bool, visible);
        QCOMPARE(ui::trackingButtonVisible(text, provider), visible);
    }

    // The whole text must be an optional sign followed by ASCII digits, and the number must fit 64
    // bits. Nothing is trimmed and no readable beginning is accepted, so "12a" fails instead of
    // giving 12.
    void parseInteger_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<qint64>("value");
        QTest::newRow("digits") << "42" << true << qint64(42);
        QTest::newRow("negative") << "-42" << true << qint64(-42);
        QTest::newRow("leading plus") << "+7" << true << qint64(7);
        QTest::newRow("leading zeros") << "007" << true << qint64(7);
        QTest::newRow("largest") << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
        // The negative range reaches one further than the positive one, so reading the digits
        // first and negating afterwards would overflow here.
        QTest::newRow("smallest") << "-9223372036854775808" << true << std::numeric_limits<qint64>::min();
        QTest::newRow("one past the largest") << "9223372036854775808" << false << qint64(0);
        QTest::newRow("20 digits") << "12345678901234567890" << false << qint64(0);
        QTest::newRow("letter after digits") << "12a" << false << qint64(0);
        QTest::newRow("decimal point") << "1.5" << false << qint64(0);
        QTest::newRow("blank around") << " 5" << false << qint64(0);
        QTest::newRow("sign alone") << "-" << false << qint64(0);
        // These are digits to Unicode but not ASCII digits, so they do not read.
        QTest::newRow("full-width digits") << "１２" << false << qint64(0);
    }
    void parseInteger()
    {
        QFETCH(QString, text);
        QFETCH(bool, reads);
        QFETCH(qint64, value);
        const auto parsed = ui::parseInteger(text);
        QCOMPARE(parsed.has_value(), reads);
        // The number is compared through integerCommit, which turns unreadable text into 0. The
        // value column therefore counts only in rows that read.
        QCOMPARE(ui::integerCommit(text), reads ? value : 0);
    }

    // Amounts are rounded to at most two places, then grouped in threes, with trailing zeros of
    // the fraction dropped. An exact half goes to the even last digit.
    void formatCurrency_data()
    {
        QTest::addColumn<Decimal>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << Decimal() << "0";
        QTest::newRow("no grouping below a thousand") << dec("999.5") << "999.5";
        QTest::newRow("groups of three") << dec("1234567.8") << "1,234,567.8";
        QTest::newRow("no trailing fraction zeros") << dec("12.50") << "12.5";
        // 0.125 lies halfway between 0.12 and 0.13, and 2 is the even digit. In the next row 0.135
        // lies between 0.13 and 0.14, so 4 wins and the amount goes up.
        QTest::newRow("two places, half to even down") << dec("0.125") << "0.12";
        QTest::newRow("two places, half to even up") << dec("0.135") << "0.14";
        QTest::newRow("above half rounds up") << dec("0.1251") << "0.13";
        // Rounding has to come before grouping: 999.995 becomes 1000, which only then needs a
        // comma.
        QTest::newRow("carry into the whole part") << dec("999.995") << "1,000";
        QTest::newRow("negative") << dec("-1234.5") << "-1,234.5";
        // Rounds to zero, and the minus sign must go with it, or the text would read "-0".
        QTest::newRow("tiny negative shows no sign") << dec("-0.001") << "0";
        QTest::newRow("not a number cannot be shown") << Decimal::nan() << "";
    }
    void formatCurrency()
    {
        QFETCH(Decimal, value);
        QFETCH(QString, text);
        QCOMPARE(ui::formatCurrency(value), text);
    }

    // Given the field's previous text and its whole new text, not just the key pressed, the
    // function returns the text to go on editing and the amount it stands for. Only ASCII digits
    // and points are kept, and the amount is rounded to two places while the text is not.
    void currencyEdit_data()
    {
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("editing");
        QTest::addColumn<Decimal>("amount");
        QTest::newRow("digits") << ""
                                << "12"
                                << "12" << Decimal(12);
        QTest::newRow("letters, commas and blanks dropped") << ""
                                                            << "1a,2 b3.4c5"
                                                            << "123.45" << dec("123.45");
        // A number can have one point. In this row and the next three the new text has two, and
        // each time the field ends up showing its previous text.
        QTest::newRow("second point at the end is cut back") << "12.5"
                                                             << "12.5."
                                                             << "12.5" << dec("12.5");
        QTest::newRow("pasted tail with a second point is cut back") << "1.2"
                                                                     << "1.234.5"
                                                                     << "1.2" << dec("1.2");
        QTest::newRow("point typed inside keeps the previous text") << "12.5"
                                                                    << "1.2.5"
                                                                    << "12.5" << dec("12.5");
        QTest::newRow("shorter text with two points keeps the previous text") << "1.23"
                                                                              << "1.."
                                                                              << "1.23" << dec("1.23");
        // The point stays in the field so that typing can go on to ".5", while the amount is zero
        // for now.
        QTest::newRow("lone point commits zero") << ""
                                                 << "."
                                                 << "." << Decimal();
        QTest::newRow("empty text commits zero") << "5"
                                                 << ""
                                                 << "" << Decimal();
        // The text and the amount part here: rewriting the field from the amount would remove the
        // zero and make "1.205" impossible to type.
        QTest::newRow("typed trailing zero stays visible") << "1.2"
                                                           << "1.20"
                                                           << "1.20" << dec("1.2");
        // 1.125 is halfway between 1.12 and 1.13 and goes to the even digit 2. The field still
        // shows all three places.
        QTest::newRow("third place rounds half to even") << "1.12"
                                                         << "1.125"
                                                         << "1.125" << dec("1.12");
        // 1.135 is halfway between 1.13 and 1.14; the even digit is 4, so the amount is 1.14.
        QTest::newRow("third place above half rounds up") << "1.13"
                                                          << "1.135"
                                                          << "1.135" << dec("1.14");
        // The previous text still has its grouping comma. The first edit strips it, leaving plain
        // digits to work on.
        QTest::newRow("group separators go at the first keystroke") << "1,234.5"
                                                                    << "1,234.56"
                                                                    << "1234.56" << dec("1234.56");
        // With the sign dropped like any other character, typing cannot produce a negative amount.
        QTest::newRow("minus sign dropped") << ""
                                            << "-5"
                                            << "5" << Decimal(5);
        QTest::newRow("full-width digits dropped") << ""
                                                   << "１２3"
                                                   << "3" << Decimal(3);
        QTest::newRow("leading point reads as a fraction") << ""
                                                           << ".5"
                                                           << ".5" << dec("0.5");
    }
    void currencyEdit()
    {
        QFETCH(QString, previous);
        QFETCH(QString, typed);
        QFETCH(QString, editing);
        QFETCH(Decimal, amount);
        const ui::CurrencyEdit edit = ui::applyCurrencyEdit(previous, typed);
        QCOMPARE(edit.editingText, editing);
        QCOMPARE(edit.amount, amount);
    }

    // Default addresses move to the front and each group keeps its given order: A, B, C, D with B
    // and D as defaults becomes B, D, A, C.
    void addressOrderAndValidity()
    {
        const QList<ClientAddress> given {address("A", false, "a"), address("B", true, "b"),
            address("C", false, "c"), address("D", true, "d")};
        QCOMPARE(ids(ui::addressesDefaultFirst(given)), (QStringList {"B", "D", "A", "C"}));

        // A street and a city are not enough. Each of the three checks that follow fills just one
        // of phone, province and name, which shows that any one of them makes an address valid.
        ClientAddress streetOnly;
        streetOnly.address = "Via Roma 1";
        streetOnly.city = "Milano";
        QVERIFY(!ui::isValidAddress(streetOnly));
        QVERIFY(ui::isValidAddress(address("x", false, {}, "13800000000")));
        QVERIFY(ui::isValidAddress(address("x", false, {}, {}, "浙江")));
        QVERIFY(ui::isValidAddress(address("x", false, "张三")));
    }

    // These lines round an exact half away from zero, unlike formatCurrency, which goes to the
    // even digit. The number of places comes from the currency, and cost and price follow the same
    // rule.
    void lineItemLines_data()
    {
        QTest::addColumn<qint64>("precision");
        QTest::addColumn<Decimal>("cost");
        QTest::addColumn<Decimal>("price");
        QTest::addColumn<QString>("costLine");
        QTest::addColumn<QString>("priceLine");
        // Tells the two rounding rules apart: half to even would give 12, while this expects 13.
        QTest::newRow("precision 0 rounds cost and price half up")
            << qint64(0) << dec("12.5") << dec("12.5") << "€： 13"
            << "¥： 13";
        // 12.345 becomes 12.35; half to even would stop at 12.34.
        QTest::newRow("precision 2 rounds the price too")
            << qint64(2) << dec("12.345") << dec("12.345") << "€： 12.35"
            << "¥： 12.35";
        QTest::newRow("precision 0 rounds a negative cost away from zero")
            << qint64(0) << dec("-12.5") << Decimal(3) << "€： -13"
            << "¥： 3";
        QTest::newRow("precision 2 keeps no padding") << qint64(2) << dec("7.1") << dec("7.10") << "€： 7.1"
                                                      << "¥： 7.1";
    }
    void lineItemLines()
    {
        QFETCH(qint64, precision);
        QFETCH(Decimal, cost);
        QFETCH(Decimal, price);
        QFETCH(QString, costLine);
        QFETCH(QString, priceLine);
        OrderLineItem item;
        item.unitCost = cost;
        item.unitPrice = price;
        // Just percition, the number of decimal places, is set. The € and ¥ signs expected in the
        // lines are what an otherwise default currency gives.
        AppCurrency currency;
        currency.percition = precision;
        QCOMPARE(ui::lineItemCostLine(item, currency), costLine);
        QCOMPARE(ui::lineItemPriceLine(item, currency), priceLine);
    }

    // The noun is set into the sentence, and an empty one simply leaves the sentence without it.
    // For "demo" the whole text is replaced and the noun is not used.
    void placeholderTexts()
    {
        QCOMPARE(ui::loadingText(""), QString("获取最新数据..."));
        QCOMPARE(ui::loadingText("订单"), QString("获取最新订单数据..."));
        QCOMPARE(ui::emptyListText("team1", ""), QString("本状态下暂无"));
        QCOMPARE(ui::emptyListText("team1", "订单"), QString("本状态下暂无订单"));
        QCOMPARE(ui::emptyListText("demo", "订单"),
            QString("Demo演示模式仅限浏览界面，核心关联记录功能暂不可用，注册登陆后获得完整体验"));
    }

    // Each call takes the current state and returns the next one, so the result must be assigned
    // back. From the closed start, the first tap opens the help with the tapped topic, summary and
    // picture name.
    void helpTaps()
    {
        MonthlyFisycalSummary march;
        march.fisycalMonth = "202403";
        march.income = Decimal(100);
        ui::HelpRequest state;
        state = ui::helpAfterTap(state, Helptype::rates, march, "graduationcap");
        QCOMPARE(state, (ui::HelpRequest {true, Helptype::rates, march, "graduationcap"}));
        // A tap on another topic while open only closes; the topic stays until the next tap.
        state = ui::helpAfterTap(state, Helptype::profitNet, MonthlyFisycalSummary {}, "graduationcap");
        // The closing tap's topic and empty summary are both ignored; the month from the first tap
        // is still held.
        QCOMPARE(state, (ui::HelpRequest {false, Helptype::rates, march, "graduationcap"}));
        // The same tap once more, now on a closed state, opens the help and replaces topic and
        // summary with the tapped ones.
        state = ui::helpAfterTap(state, Helptype::profitNet, MonthlyFisycalSummary {}, "graduationcap");
        QCOMPARE(
            state, (ui::HelpRequest {true, Helptype::profitNet, MonthlyFisycalSummary {}, "graduationcap"}));
    }

    // A black fill gets a white label, while white and "bg" get a black one. Within the table the
    // label is of the same kind as the fill, system or named; any other fill falls back to system
    // black.
    void button3LabelColor_data()
    {
        using ui::ColorRef;
        using ui::SystemColor;
        QTest::addColumn<ColorRef>("fill");
        QTest::addColumn<ColorRef>("label");
        QTest::newRow("system black")
            << ColorRef::system(SystemColor::black) << ColorRef::system(SystemColor::white);
        QTest::newRow("system white")
            << ColorRef::system(SystemColor::white) << ColorRef::system(SystemColor::black);
        QTest::newRow("named black") << ColorRef::named("black") << ColorRef::named("white");
        QTest::newRow("named white") << ColorRef::named("white") << ColorRef::named("black");
        QTest::newRow("named bg") << ColorRef::named("bg") << ColorRef::named("black");
        QTest::newRow("named bg1 is outside the table")
            << ColorRef::named("bg1") << ColorRef::system(SystemColor::black);
        QTest::newRow("system blue is outside the table")
            << ColorRef::system(SystemColor::blue) << ColorRef::system(SystemColor::black);
        // The lookup goes by how the colour was made, not by how it looks. A fixed black misses
        // the table and gets the fallback label.
        QTest::newRow("a fixed black is not system black")
            << ColorRef::fixed(Qt::black) << ColorRef::system(SystemColor::black);
    }
    void button3LabelColor()
    {
        QFETCH(ui::ColorRef, fill);
        QFETCH(ui::ColorRef, label);
        QCOMPARE(ui::button3LabelColor(fill), label);
    }

    // Two texts share a line with a gap of 8 between them. If both fit they keep their widths;
    // otherwise the second may take what the first leaves, or at least half the room if it needs
    // that much, and the first gets the rest.
    void shareLine_data()
    {
        QTest::addColumn<int>("room");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("sharedFirst");
        QTest::addColumn<int>("sharedSecond");
        QTest::newRow("both fit whole") << 300 << 100 << 80 << 100 << 80;
        // The first needs 60, so the second gets 300 - 8 - 60 = 232, well over half.
        QTest::newRow("a short first leaves its room to the second") << 300 << 60 << 400 << 60 << 232;
        // The second gets half of 300, which is 150, and the first gets 300 - 8 - 150 = 142. The
        // gap is taken from the first text's share.
        QTest::newRow("both long: the second keeps half") << 300 << 250 << 250 << 142 << 150;
        // The second needs only 50, so the first can have 300 - 8 - 50 = 242 rather than stopping
        // near the middle.
        QTest::newRow("a short second stays whole") << 300 << 400 << 50 << 242 << 50;
        // Subtracting the gap from no room would give -8; the widths must not go below zero.
        QTest::newRow("no room") << 0 << 10 << 10 << 0 << 0;
    }
    void shareLine()
    {
        QFETCH(int, room);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, sharedFirst);
        QFETCH(int, sharedSecond);
        QCOMPARE(ui::shareLine(room, first, second, 8), (ui::LineShare {sharedFirst, sharedSecond}));
    }

    // Figures are set smaller rather than cut; every other text may be cut with "…".
    void figureText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("figure");
        QTest::newRow("an amount with its symbol") << QStringLiteral("¥223483581.25") << true;
        QTest::newRow("a loss, its sign after the symbol") << QStringLiteral("¥-12.5") << true;
        QTest::newRow("a symbol and a space") << QStringLiteral("€ 980") << true;
        QTest::newRow("a bare number") << QStringLiteral("12") << true;
        QTest::newRow("a count and its unit") << QStringLiteral("130位客户") << true;
        QTest::newRow("a captioned amount") << QStringLiteral("储值：¥1200") << true;
        // Containing digits is not enough. This row and the four after it hold codes, phone
        // numbers, names, sizes and dates, which are not figures, although a bare "12" is.
        QTest::newRow("a SKU") << QStringLiteral("S51WG0418P4745") << false;
        QTest::newRow("a phone number") << QStringLiteral("+86 139 1234 5678") << false;
        QTest::newRow("a name ending in a number") << QStringLiteral("Alessandra 129") << false;
        QTest::newRow("a list of sizes") << QStringLiteral("38,39,40") << false;
        QTest::newRow("a date") << QStringLiteral("2024/05/17") << false;
        QTest::newRow("nothing") << QString() << false;
    }
    void figureText()
    {
        QFETCH(QString, text);
        QFETCH(bool, figure);
        QCOMPARE(ui::isFigureText(text), figure);
    }

    // Removal goes by text, not by position: deleting one row also deletes every other row with
    // the same text.
    void removeAllEqual_data()
    {
        QTest::addColumn<QStringList>("array");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two empty rows go together") << QStringList {"", ""} << 1 << QStringList {};
        QTest::newRow("the only entry") << QStringList {"a"} << 0 << QStringList {};
        // Index 2 holds "a", so the "a" at index 0 goes as well, leaving b and c in their order.
        QTest::newRow("equal texts go, order kept")
            << QStringList {"a", "b", "a", "c"} << 2 << QStringList {"b", "c"};
    }
    void removeAllEqual()
    {
        QFETCH(QStringList, array);
        QFETCH(int, index);
        QFETCH(QStringList, expected);
        // The index only picks the text to remove, so it must lie within the array; the function
        // itself never sees the position.
        QCOMPARE(ui::removeAllEqual(array, array[index]), expected);
    }
};

// No test here constructs a widget, so the guiless variant is enough. A test that needs one
// belongs with a class started by VEMOR_TEST_MAIN.
VEMOR_TEST_GUILESS_MAIN(TestUiRules)

} // namespace tst_ui_rules

#include "tst_ui_rules.moc"
