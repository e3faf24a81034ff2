/*
 * Checks the settings namespace's free functions as plain input and output, without a store or a
 * widget. Most checks come in pairs: a slot ending in _data declares columns and fills rows, and
 * Qt Test runs the slot of the same name once for each row. That slot fetches the columns by name
 * and type at run time, so a renamed column or changed type must be altered in both halves. The
 * last two slots have no rows and build their values in place.
 */
#include "settings/data/settingsrules.h"
#include "support/testmain.h"

#include <QJsonDocument>
#include <QTest>

namespace tst_settingsrules {

using namespace Qt::StringLiterals;
using Dictionary = QMap<QString, QStringList>;
using Rates = QList<Decimal>;
using Number = std::optional<qint64>;

namespace {

// Takes text rather than doubles so that spellings such as "7.10" and "7.1" reach the parser as
// written. The result of the parse is dereferenced at once, so each text must be a valid decimal.
Rates rates(std::initializer_list<const char *> texts)
{
    Rates list;
    for (const char *text : texts)
        list << *Decimal::fromString(QString::fromLatin1(text));
    return list;
}

// Only the keys matter to the rows, so each gets an empty list. QMap sorts its keys, which means
// the order of the names given here is lost.
Dictionary keys(const QStringList &names)
{
    Dictionary dictionary;
    for (const QString &name : names)
        dictionary.insert(name, {});
    return dictionary;
}

} // namespace

// The settings' pure rules: the typed client number and when it is written, the preset rates, the
// generated category keys and their order, the service price.
class TestSettingsRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void typedClientNumber_data()
    {
        QTest::addColumn<QString>("text");
        // An optional keeps "no number" apart from the number 0, which a plain integer column
        // could not do.
        QTest::addColumn<Number>("number");
        QTest::newRow("plain") << u"1024"_s << Number(1024);
        QTest::newRow("blanks at the ends") << u"  250 "_s << Number(250);
        QTest::newRow("leading zeros") << u"0300"_s << Number(300);
        QTest::newRow("letters at the ends") << u"No.42#"_s << Number(42);
        // Other characters are cut at the ends only. Here both ends are digits, so the letter
        // stays inside and the whole text gives no number.
        QTest::newRow("letters between digits") << u"12a3"_s << Number();
        QTest::newRow("empty") << QString() << Number();
        QTest::newRow("no digits") << u"abc"_s << Number();
        // The minus goes like any other non-digit at the start, so the result is 5 and not a
        // negative number.
        QTest::newRow("a sign is cut") << u"-5"_s << Number(5);
        // Twenty nines exceed 9223372036854775807, the largest qint64. The expected result is no
        // number, not a clamped one.
        QTest::newRow("beyond 64 bits") << u"99999999999999999999"_s << Number();
    }
    void typedClientNumber()
    {
        QFETCH(QString, text);
        QFETCH(Number, number);
        QCOMPARE(settings::typedClientNumber(text), number);
    }

    void clientNumberSave_data()
    {
        QTest::addColumn<Number>("typed");
        QTest::addColumn<Number>("stored");
        QTest::addColumn<qint64>("highest");
        QTest::addColumn<settings::ClientNumberSave>("save");
        using S = settings::ClientNumberSave;
        QTest::newRow("raised") << Number(500) << Number(120) << qint64(119) << S::Write;
        QTest::newRow("unchanged") << Number(120) << Number(120) << qint64(119) << S::Skip;
        // 1 is not above 119, yet the answer is Skip and not BelowInUse, so this case has to be
        // decided before the comparison with the highest number.
        QTest::newRow("the initial 1") << Number(1) << Number(120) << qint64(119) << S::Skip;
        // With highest at 0 the typed 0 is not above it either; Skip has to win here too.
        QTest::newRow("0") << Number(0) << Number(120) << qint64(0) << S::Skip;
        QTest::newRow("2 in a new book") << Number(2) << Number(3) << qint64(0) << S::Write;
        QTest::newRow("no number") << Number() << Number(3) << qint64(0) << S::Skip;
        // Lowering the counter is allowed: 100 is under the stored 120 but still above 99, the
        // highest number in use.
        QTest::newRow("lowered, still past the clients")
            << Number(100) << Number(120) << qint64(99) << S::Write;
        // The bound is strict. A typed number equal to the highest in use is refused like a
        // smaller one; 120 would be the first to pass.
        QTest::newRow("the highest in use") << Number(119) << Number(120) << qint64(119) << S::BelowInUse;
        QTest::newRow("below the highest in use")
            << Number(50) << Number(120) << qint64(119) << S::BelowInUse;
        // A missing counter is not equal to any typed number, so 10 is written, being above 2.
        QTest::newRow("no counter stored") << Number(10) << Number() << qint64(2) << S::Write;
    }
    void clientNumberSave()
    {
        QFETCH(Number, typed);
        QFETCH(Number, stored);
        QFETCH(qint64, highest);
        QFETCH(settings::ClientNumberSave, save);
        QCOMPARE(settings::clientNumberSave(typed, stored, highest), save);
    }

    void ratesToSave_data()
    {
        QTest::addColumn<Rates>("rates");
        QTest::addColumn<Rates>("saved");
        // An empty list gets the single rate 1, while the list of zeros below ends up empty. The
        // default therefore depends on the list as given, not on what is left after the zeros are
        // dropped.
        QTest::newRow("none becomes 1") << Rates() << rates({"1"});
        QTest::newRow("zeros go") << rates({"0", "7.1", "0", "7.2"}) << rates({"7.1", "7.2"});
        QTest::newRow("only zeros are stored empty") << rates({"0"}) << Rates();
        QTest::newRow("duplicates stay") << rates({"7.1", "7.1"}) << rates({"7.1", "7.1"});
    }
    void ratesToSave()
    {
        // This local hides the rates() helper for the rest of the body, so lists have to be built
        // in the _data slot.
        QFETCH(Rates, rates);
        QFETCH(Rates, saved);
        QCOMPARE(settings::ratesToSave(rates), saved);
    }

    void removeRatePreset_data()
    {
        QTest::addColumn<Rates>("rates");
        QTest::addColumn<int>("index");
        QTest::addColumn<Rates>("left");
        // The index picks a value, not just a row: index 0 is 7.1, so rows 0 and 2 both go and 6.9
        // is left.
        QTest::newRow("every equal preset goes") << rates({"7.1", "6.9", "7.1"}) << 0 << rates({"6.9"});
        QTest::newRow("equal by value, not by text") << rates({"7.10", "7.1", "6"}) << 1 << rates({"6"});
        QTest::newRow("the last row") << rates({"7.1", "6.9"}) << 1 << rates({"7.1"});
        // Index 3 is past the end of a list of one, and the list comes back unchanged.
        QTest::newRow("a row that is gone") << rates({"7.1"}) << 3 << rates({"7.1"});
    }
    void removeRatePreset()
    {
        QFETCH(Rates, rates);
        QFETCH(int, index);
        QFETCH(Rates, left);
        QCOMPARE(settings::removeRatePreset(rates, index), left);
    }

    void newCategoryKey_data()
    {
        QTest::addColumn<Dictionary>("dictionary");
        QTest::addColumn<QString>("key");
        // Holds the bare name and the numbers 1 to 100, 101 keys in all, which is the point where
        // no further key is generated.
        QStringList full {u"新分类"_s};
        for (int n = 1; n <= 100; ++n)
            full << u"新分类"_s + QString::number(n);
        QTest::newRow("empty") << Dictionary() << u"新分类"_s;
        QTest::newRow("only a numbered one") << keys({u"新分类1"_s}) << u"新分类"_s;
        // The bare name is taken and 1 is free, so 1 is chosen even though 2 already exists. The
        // search does not continue from the largest number.
        QTest::newRow("the first gap") << keys({u"新分类"_s, u"新分类2"_s}) << u"新分类1"_s;
        QTest::newRow("after the run") << keys({u"新分类"_s, u"新分类1"_s, u"鞋"_s}) << u"新分类2"_s;
        QTest::newRow("all taken") << keys(full) << QString();
    }
    void newCategoryKey()
    {
        // The alias is needed here: the comma in QMap<QString, QStringList> would split the
        // macro's arguments.
        QFETCH(Dictionary, dictionary);
        QFETCH(QString, key);
        // An absent key becomes a null string, which is what the "all taken" row expects.
        QCOMPARE(settings::newCategoryKey(dictionary).value_or(QString()), key);
    }

    void categoryKeyOrder_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("ordered");
        // 鞋 is U+978B and 女 is U+5973, so the shoe category comes first in descending order.
        QTest::newRow("descending code points")
            << QStringList {u"女装"_s, u"鞋"_s} << QStringList {u"鞋"_s, u"女装"_s};
        // Compared as text, "2" is above "10" because the first digit decides. "10" is above "1"
        // because it is longer with the same start, and the bare name comes last.
        QTest::newRow("numbered keys as text") << QStringList {u"新分类1"_s, u"新分类"_s, u"新分类10"_s,
            u"新分类2"_s} << QStringList {u"新分类2"_s, u"新分类10"_s, u"新分类1"_s, u"新分类"_s};
        // U+FF5E above U+1F45F as UTF-16 units, below it as code points.
        QTest::newRow("beyond the basic plane")
            << QStringList {u"～"_s, u"👟"_s} << QStringList {u"👟"_s, u"～"_s};
        // The letter e with U+0301 composes to U+00E9, above f at U+0066; uncomposed, the plain e
        // at U+0065 would sort below it. The keys are returned in their original spelling.
        QTest::newRow("composed before comparing")
            << QStringList {u"f"_s, u"e\u0301"_s} << QStringList {u"e\u0301"_s, u"f"_s};
    }
    void categoryKeyOrder()
    {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, ordered);
        QCOMPARE(settings::categoryKeyOrder(keys), ordered);
    }

    void filterPrice_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("currency sign") << u"¥300"_s << u"300"_s;
        QTest::newRow("unit word") << u"300元"_s << u"300"_s;
        // Only the ends are trimmed, so the kept text is not necessarily a number.
        QTest::newRow("letters inside stay") << u"30a0"_s << u"30a0"_s;
        QTest::newRow("several points stay") << u"1.2.3"_s << u"1.2.3"_s;
        QTest::newRow("emptied") << QString() << QString();
        QTest::newRow("zero") << u"0"_s << u"0"_s;
    }
    void filterPrice()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QCOMPARE(settings::filterPrice(typed), kept);
    }

    // A page's unsaved edits over another copy's write: what only the page changed stays, what only
    // the other copy changed arrives, and where both changed the stored value stands.
    void unsavedEdits_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("mine");
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QString>("merged");
        QTest::newRow("each changed its own field") << R"({"a":1,"b":1})"
                                                    << R"({"a":2,"b":1})"
                                                    << R"({"a":1,"b":3})"
                                                    << R"({"a":2,"b":3})";
        QTest::newRow("both changed one field: the stored one stands") << R"({"a":1})"
                                                                       << R"({"a":2})"
                                                                       << R"({"a":3})"
                                                                       << R"({"a":3})";
        QTest::newRow("nothing edited here") << R"({"a":1})"
                                             << R"({"a":1})"
                                             << R"({"a":4})"
                                             << R"({"a":4})";
        // Both sides changed c, but different keys in it: p went from 2 to 0 here and s from ¥ to
        // $ there. The merge has to descend into c, since taking either object whole would lose
        // one edit.
        QTest::newRow("inside a nested field") << R"({"c":{"p":2,"s":"¥"}})"
                                               << R"({"c":{"p":0,"s":"¥"}})"
                                               << R"({"c":{"p":2,"s":"$"}})"
                                               << R"({"c":{"p":0,"s":"$"}})";
        QTest::newRow("a list edited here") << R"({"l":["x"]})"
                                            << R"({"l":["x","y"]})"
                                            << R"({"l":["x"],"n":1})"
                                            << R"({"l":["x","y"],"n":1})";
    }
    void unsavedEdits()
    {
        // Text that fails to parse gives an empty object without an error, so every row must hold
        // valid JSON. Comparing objects instead of text makes key order and spacing irrelevant.
        auto object = [](const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); };
        QFETCH(QString, base);
        QFETCH(QString, mine);
        QFETCH(QString, incoming);
        QFETCH(QString, merged);
        QCOMPARE(settings::mergeEdits(object(base), object(mine), object(incoming)), object(merged));
    }

    void unsavedEditsOfTheTeam()
    {
        AppTeam base;
        base.id = u"t1"_s;
        // Both copies start from the same base, so only the fields assigned below count as edits.
        // Preference is touched on both sides, in different fields, and must be merged field by
        // field.
        AppTeam mine = base;
        mine.preference.CurrencySymbol.percition = 0;
        mine.invoiceSetting.header1 = u"MaisonLea"_s;
        AppTeam incoming = base;
        incoming.teamName = u"Atelier"_s;
        incoming.preference.fashionSeason = {u"2025SS"_s};
        const AppTeam merged = settings::withUnsavedEdits(base, mine, incoming);
        QCOMPARE(merged.teamName, u"Atelier"_s);
        QCOMPARE(merged.preference.fashionSeason, QStringList {u"2025SS"_s});
        QCOMPARE(merged.preference.CurrencySymbol.percition, 0);
        QCOMPARE(merged.invoiceSetting.header1, u"MaisonLea"_s);
    }

    void logoAddress()
    {
        const QString path = settings::logoObjectPath(u"t1"_s);
        QCOMPARE(path, u"/vemor-erp/IMAGE/Logo/t1.jpeg"_s);
        // The address drops the path's first segment, /vemor-erp, puts the host before the rest
        // and appends the last argument after an exclamation mark.
        QCOMPARE(settings::logoAddress(u"https://img.example"_s, path, u"ABC"_s),
            u"https://img.example/IMAGE/Logo/t1.jpeg!ABC"_s);
    }
};

VEMOR_TEST_APPLESS_MAIN(TestSettingsRules)

} // namespace tst_settingsrules

#include "tst_settingsrules.moc"
