/*
 * Checks how the rate picker words currency quotes, the last used rate and the team's presets, and
 * what text it emits when one of them is clicked. The two helpers turn literal text into decimals
 * and quotes, so a test row can state a rate digit by digit. Qt Test runs a slot ending in _data
 * first to fill a table, then the slot of the same name once per row, which fetches its columns by
 * name. The text functions are checked without a window, while the click test shows a real picker
 * because its click positions come from laid-out list views.
 */
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/buttons.h"
#include "ui/ratepicker.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QAbstractItemModel>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

namespace tst_ratepicker {

namespace {

// Dereferences the parse result without checking it, so callers must pass text that
// Decimal::fromString accepts.
Decimal dec(const char *text)
{
    return *Decimal::fromString(QString::fromLatin1(text));
}

// Uses the source for both the id and the source code, so two quotes of one source would share an
// id. The buying rate is fixed at 1, so a picker that wrote it by mistake would show 1 instead of
// the expected selling rate.
CurrencyRate quote(
    const QString &source, const char *sell, const QString &date = QStringLiteral("2024-03-05 10:00"))
{
    CurrencyRate rate;
    rate.id = source;
    rate.source_code = source;
    rate.hui_sell = dec(sell);
    rate.hui_buy = dec("1");
    // The default date carries a time after the day; emptySources() needs it to see that the time
    // is left off.
    rate.date = date;
    return rate;
}

} // namespace

// The rate picker's three sources and what each choice writes into the order's rate.
class TestRatePicker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the other slots, so each picker below is built with the application style
    // in place.
    void initTestCase() { ui::installAppStyle(); }

    void providers_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::newRow("UnionPay") << "UnionPay"
                                  << "银联国际"
                                  << "unionpay";
        QTest::newRow("Alipay") << "ALZFB"
                                << "支付宝跨境"
                                << "alipay";
        QTest::newRow("Bank of China") << "BOC"
                                       << "中国银行"
                                       << "boc";
        // An unlisted source falls back to its own code as the name. The empty icon name also
        // skips the symbol check in providers().
        QTest::newRow("unknown source shows its code, no icon") << "ICBC"
                                                                << "ICBC"
                                                                << "";
        // Differs from the BOC row in case alone, so a lookup that ignored case would return the
        // bank's name and fail here.
        QTest::newRow("codes compare exactly") << "boc"
                                               << "boc"
                                               << "";
    }
    void providers()
    {
        QFETCH(QString, source);
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QCOMPARE(ui::providerName(source), name);
        QCOMPARE(ui::providerIconName(source), icon);
        // A source's icon is drawn from the program's own icon set.
        if (!icon.isEmpty()) QVERIFY2(ui::hasSymbol(icon), qPrintable(icon));
    }

    void rateTexts_data()
    {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("quoteText");
        QTest::addColumn<QString>("chipText");
        // 7.125 lies halfway between 7.12 and 7.13. Rounding half to even would give 7.12, so this
        // row pins the rule down; the chip has room for all three places.
        QTest::newRow("half rounds away from zero") << "7.125"
                                                    << "7.13"
                                                    << "7.125";
        QTest::newRow("no padding") << "7.1"
                                    << "7.1"
                                    << "7.1";
        // At two places 7.799 becomes 7.80, and the zero goes.
        QTest::newRow("trailing zero dropped") << "7.799"
                                               << "7.8"
                                               << "7.799";
        // The rounding carries through every digit: 7.999 becomes 8.00, then loses its zeros and
        // its point.
        QTest::newRow("whole number without point") << "7.999"
                                                    << "8"
                                                    << "7.999";
        // The same input is cut at different places: 7.12 for a quote, 7.123 for a chip, as the
        // fourth decimal, 4, rounds down.
        QTest::newRow("preset at three places") << "7.12345"
                                                << "7.12"
                                                << "7.123";
    }
    void rateTexts()
    {
        QFETCH(QString, rate);
        QFETCH(QString, quoteText);
        QFETCH(QString, chipText);
        // The buffer behind qPrintable lives until the end of the full expression, which is long
        // enough for quote() to parse it.
        QCOMPARE(ui::quoteRateText(quote(QStringLiteral("BOC"), qPrintable(rate))), quoteText);
        QCOMPARE(ui::presetChipText(*Decimal::fromString(rate)), chipText);
    }

    // Each source writes its own form of the rate and closes the picker.
    void choices_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("written");
        QTest::newRow("a quote writes its selling rate at 2 places") << "quote"
                                                                     << "7.13";
        QTest::newRow("the last used rate is written unchanged") << "last"
                                                                 << "7.456";
        QTest::newRow("a preset is written unrounded") << "preset"
                                                       << "7.12345";
    }
    // Gives the picker all three sources at once with different rates, so the emitted text also
    // tells which source was used.
    void choices()
    {
        QFETCH(QString, source);
        QFETCH(QString, written);
        ui::CurrencySelectionVIew picker;
        // The second quote has another rate, so a click that landed in the wrong row would show up
        // as 7.3.
        picker.setQuotes({quote(QStringLiteral("BOC"), "7.125"), quote(QStringLiteral("ICBC"), "7.3")});
        TeamPreference preference;
        preference.lastUsedRate = QStringLiteral("7.456");
        preference.rates = {dec("7.12345"), dec("8")};
        picker.setPreference(preference);
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        // Attached after the setup, so signals raised while the picker is filled and shown are not
        // counted.
        QSignalSpy chosen(&picker, &ui::CurrencySelectionVIew::rateChosen);
        if (source == u"quote") {
            // Item views take mouse input on their viewport, and visualRect() is already in
            // viewport coordinates, so no mapping is needed.
            QTest::mouseClick(picker.quoteList()->viewport(), Qt::LeftButton, {},
                picker.quoteList()->visualRect(picker.quoteList()->model()->index(0, 0)).center());
        } else if (source == u"last") {
            QTest::mouseClick(picker.lastUsedChip(), Qt::LeftButton);
        } else {
            const QModelIndex first = picker.presetList()->model()->index(0, 0);
            // The chip shows 7.123 while the row expects 7.12345 to be written: rounding for
            // display must not reach the result.
            QCOMPARE(first.data().toString(), QStringLiteral("7.123"));
            QTest::mouseClick(picker.presetList()->viewport(), Qt::LeftButton, {},
                picker.presetList()->visualRect(first).center());
        }
        // The count is checked before at(0), because a failed QCOMPARE leaves the slot and an
        // empty list has no first entry.
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), written);
        QCOMPARE(picker.result(), int(QDialog::Accepted));
        QVERIFY(testsupport::saveScreenshot(&picker, QStringLiteral("rate-picker")));
    }

    // What shows when a source has nothing to offer.
    void emptySources_data()
    {
        QTest::addColumn<bool>("withQuotes");
        QTest::addColumn<bool>("lastSet");
        QTest::addColumn<QString>("date");
        QTest::addColumn<bool>("lastChip");
        QTest::newRow("no quotes: no date, no rows") << false << false << "" << false;
        // The expected text keeps the space after the day: "2024-03-05 10:00" loses just its time.
        QTest::newRow("quotes show the first one's day") << true << false << "2024-03-05 " << false;
        QTest::newRow("an empty last rate still shows its chip") << false << true << "" << true;
    }
    void emptySources()
    {
        QFETCH(bool, withQuotes);
        QFETCH(bool, lastSet);
        QFETCH(QString, date);
        QFETCH(bool, lastChip);
        ui::CurrencySelectionVIew picker;
        if (withQuotes) picker.setQuotes({quote(QStringLiteral("BOC"), "7.1")});
        TeamPreference preference;
        // Assigning an empty string is not the same as leaving the field untouched: the first
        // gives a chip with an empty title, the second no chip.
        if (lastSet) preference.lastUsedRate = QString();
        picker.setPreference(preference);
        QCOMPARE(picker.dateText(), date);
        QCOMPARE(picker.quoteList()->model()->rowCount(), withQuotes ? 1 : 0);
        QCOMPARE(picker.presetList()->model()->rowCount(), 0);
        QCOMPARE(picker.lastUsedChip() != nullptr, lastChip);
        if (lastChip) QCOMPARE(picker.lastUsedChip()->title(), QString());
    }
};

VEMOR_TEST_MAIN(TestRatePicker)

} // namespace tst_ratepicker

#include "tst_ratepicker.moc"
