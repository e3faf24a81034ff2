/*
 * Table-driven checks of the payment rules, run on records built in memory. Each slot ending in
 * _data fills a table of named rows, and the slot of the same name without the ending runs once
 * per row and compares a rule's result with the expected column. The current time is passed to the
 * rules as a plain number, so the time cases give the same result on any day. The theme rule is
 * also checked as a sequence, with each result fed back in as the next starting state.
 */
#include "payments/data/paymentrules.h"
#include "support/testmain.h"

#include <QTest>

namespace tst_paymentrules {

using namespace payments;

namespace {

// The parse result is dereferenced unchecked, so the text has to be a valid decimal. Passing text
// rather than a double keeps values such as 0.1 exact.
Decimal dec(const char *text)
{
    return *Decimal::fromString(QString::fromLatin1(text));
}

// The defaults describe a record with no trade number and an expiry of 0. Only the ordering and
// expiry tests need to pass those two.
QRpayment payment(const QString &id, bool pay, const char *amount, const char *refund,
    const QString &tradeNo = {}, qint64 expire = 0)
{
    QRpayment p;
    p.id = id;
    p.pay = pay;
    p.amount = dec(amount);
    p.refund = dec(refund);
    p.alipayTradeNo = tradeNo;
    p.expire = expire;
    return p;
}

// Fixed current time in seconds. Expiry cases are written as offsets from it, so the boundary
// second can be hit exactly.
constexpr qint64 kNow = 1'720'000'000;

} // namespace

// Qt looks columns up by name at run time, so the strings given to addColumn and the variable
// names and types in QFETCH have to change together.
class TestPaymentRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rule under test is the sale total minus (amount - refund) summed over the paid records.
    void remainder_data()
    {
        QTest::addColumn<QList<QRpayment>>("payments");
        QTest::addColumn<Decimal>("subSale");
        QTest::addColumn<Decimal>("offered");

        QTest::newRow("no payments offers the whole sale") << QList<QRpayment>() << dec("200") << dec("200");
        // 200 - (100 - 30) - (50 - 0) = 80. Counting the unpaid 80 as well would bring the result
        // to 0.
        QTest::newRow("refunds subtract, unpaid codes count nothing") << QList<QRpayment> {
            payment("a", true, "100", "30"), payment("b", true, "50", "0"),
            payment("c", false, "80", "0")} << dec("200") << dec("80");
        QTest::newRow("fully paid offers zero")
            << QList<QRpayment> {payment("a", true, "200", "0")} << dec("200") << dec("0");
        // The result is not clamped at zero: 200 - 250 stays -50, so an overpayment remains
        // visible to the caller.
        QTest::newRow("overpaid offers a negative amount")
            << QList<QRpayment> {payment("a", true, "250", "0")} << dec("200") << dec("-50");
        // With binary doubles 0.1 + 0.2 differs slightly from 0.3, so this row fails if the sum
        // ever leaves Decimal.
        QTest::newRow("exact decimals, no rounding")
            << QList<QRpayment> {payment("a", true, "0.1", "0"), payment("b", true, "0.2", "0")} << dec("0.3")
            << dec("0");
        QTest::newRow("a full refund gives the amount back")
            << QList<QRpayment> {payment("a", true, "99.99", "99.99")} << dec("99.99") << dec("99.99");
    }
    void remainder()
    {
        QFETCH(QList<QRpayment>, payments);
        QFETCH(Decimal, subSale);
        QFETCH(Decimal, offered);
        QCOMPARE(remainderToPay(payments, subSale), offered);
    }

    // A code is showable only if it is unpaid and its expiry lies strictly after now. The note
    // looks at time first: while the code is valid the text is the same for paid and unpaid, and
    // from the expiry second on it depends on the paid flag.
    void expiry_data()
    {
        QTest::addColumn<bool>("pay");
        QTest::addColumn<qint64>("expire");
        QTest::addColumn<bool>("showable");
        QTest::addColumn<QString>("note");

        QTest::newRow("unpaid, a second left") << false << kNow + 1 << true << QStringLiteral("码有效期至:");
        QTest::newRow("unpaid, expiring this second")
            << false << kNow << false << QStringLiteral("已过期请生成新码");
        QTest::newRow("unpaid, expired")
            << false << kNow - 100 << false << QStringLiteral("已过期请生成新码");
        QTest::newRow("paid, code still valid")
            << true << kNow + 600 << false << QStringLiteral("码有效期至:");
        QTest::newRow("paid, expiring this second")
            << true << kNow << false << QStringLiteral("左滑显示退款选项");
    }
    void expiry()
    {
        QFETCH(bool, pay);
        QFETCH(qint64, expire);
        QFETCH(bool, showable);
        QFETCH(QString, note);
        const QRpayment p = payment("a", pay, "10", "0", {}, expire);
        QCOMPARE(codeShowable(p, kNow), showable);
        // Only the start of the note is compared; what follows the prefix is left open here.
        QVERIFY2(expiryNote(p, kNow).startsWith(note), qPrintable(expiryNote(p, kNow)));
    }

    // Records sort by trade number as text, highest first. An empty number compares lowest and so
    // lands at the end.
    void listOrder_data()
    {
        QTest::addColumn<QList<QRpayment>>("loaded");
        QTest::addColumn<QStringList>("shown");

        QTest::newRow("descending, without a number last") << QList<QRpayment> {
            payment("none", false, "1", "0"), payment("a", true, "1", "0", "A"),
            payment("b", true, "1", "0", "B")} << QStringList {"b", "a", "none"};
        // x, y and w all have an empty number and must keep their loaded order, which requires a
        // stable sort.
        QTest::newRow("equal numbers keep the loaded order") << QList<QRpayment> {
            payment("x", false, "1", "0"), payment("y", false, "1", "0"), payment("z", true, "1", "0", "T1"),
            payment("w", false, "1", "0")} << QStringList {"z", "x", "y", "w"};
        // As text "9" is greater than "10" because the first characters decide, so descending
        // order puts nine first.
        QTest::newRow("plain text order, not numeric")
            << QList<QRpayment> {payment("ten", true, "1", "0", "10"), payment("nine", true, "1", "0", "9")}
            << QStringList {"nine", "ten"};
    }
    void listOrder()
    {
        QFETCH(QList<QRpayment>, loaded);
        QFETCH(QStringList, shown);
        QStringList ids;
        for (const QRpayment &p : sortedForList(loaded))
            ids << p.id;
        QCOMPARE(ids, shown);
    }

    // Refund actions need a paid record whose refund is still below its amount; deleting is
    // offered in every row.
    void actions_data()
    {
        QTest::addColumn<QRpayment>("record");
        QTest::addColumn<QStringList>("titles");

        const QStringList deleteOnly {QStringLiteral("删除记录")};
        const QStringList all {
            QStringLiteral("删除记录"), QStringLiteral("全额退款"), QStringLiteral("部分退款")};
        QTest::newRow("unpaid") << payment("a", false, "100", "0") << deleteOnly;
        QTest::newRow("paid, nothing refunded") << payment("a", true, "100", "0") << all;
        // 100 - 99.99 leaves 0.01, which is still enough to offer both refunds.
        QTest::newRow("paid, partly refunded") << payment("a", true, "100", "99.99") << all;
        QTest::newRow("paid, refunded in full") << payment("a", true, "100", "100") << deleteOnly;
        QTest::newRow("paid, refunded beyond the amount") << payment("a", true, "100", "120") << deleteOnly;
    }
    void actions()
    {
        QFETCH(QRpayment, record);
        QFETCH(QStringList, titles);
        QStringList shown;
        // The titles are gathered in the order returned, so the comparison also fixes the order of
        // the menu entries.
        for (PaymentAction action : paymentActions(record))
            shown << actionTitle(action);
        QCOMPARE(shown, titles);
    }

    // The formatting functions run while the table is being built; the test slot itself only
    // compares two strings.
    void texts_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("expected");

        QTest::newRow("whole amount") << yuanText(dec("1200")) << QStringLiteral("¥1200");
        QTest::newRow("no fixed places") << yuanText(dec("1.50")) << QStringLiteral("¥1.5");
        QTest::newRow("no grouping") << yuanText(dec("1234567.8")) << QStringLiteral("¥1234567.8");
        QTest::newRow("negative remainder") << yuanText(dec("-0.25")) << QStringLiteral("¥-0.25");
        QTest::newRow("nothing refunded") << refundedText(payment("a", true, "10", "0")) << QString();
        QTest::newRow("refunded part")
            << refundedText(payment("a", true, "10", "2.5")) << QStringLiteral("已退款¥2.5");
        QTest::newRow("card file name")
            << qrCardFileName(1720007200) << QStringLiteral("ERP-QRPAY-1720007200");
    }
    void texts()
    {
        QFETCH(QString, shown);
        QFETCH(QString, expected);
        QCOMPARE(shown, expected);
    }

    // Seconds are divided by 60 and cut toward zero: 7199 gives 119, -59 gives 0 and -61 gives -1.
    // Rounding down instead would turn the last two into -1 and -2.
    void minutes_data()
    {
        QTest::addColumn<qint64>("secondsLeft");
        QTest::addColumn<qint64>("minutes");
        QTest::newRow("two hours") << qint64(7200) << qint64(120);
        QTest::newRow("a second short") << qint64(7199) << qint64(119);
        QTest::newRow("under a minute") << qint64(59) << qint64(0);
        QTest::newRow("just expired") << qint64(-59) << qint64(0);
        QTest::newRow("a minute past") << qint64(-61) << qint64(-1);
    }
    void minutes()
    {
        QFETCH(qint64, secondsLeft);
        QFETCH(qint64, minutes);
        QCOMPARE(minutesLeft(kNow + secondsLeft, kNow), minutes);
    }

    // Themes form a ring of four, 0 to 3. A drag of more than 50 to the left adds one step and to
    // the right takes one away, wrapping at both ends; exactly 50 does nothing.
    void themes_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<qreal>("dx");
        QTest::addColumn<int>("to");
        QTest::newRow("left steps forward") << 0 << -51.0 << 1;
        QTest::newRow("left wraps to the first") << 3 << -51.0 << 0;
        QTest::newRow("right wraps to the last") << 0 << 51.0 << 3;
        QTest::newRow("right steps back") << 2 << 51.0 << 1;
        QTest::newRow("exactly 50 left keeps it") << 0 << -50.0 << 0;
        QTest::newRow("exactly 50 right keeps it") << 2 << 50.0 << 2;
    }
    void themes()
    {
        QFETCH(int, from);
        QFETCH(qreal, dx);
        QFETCH(int, to);
        QCOMPARE(themeAfterDrag(from, dx), to);
    }

    // Starting from 0 the states run 1, 2, 3, 0, so purple, the colour of state 0, comes last.
    void fourLeftSwipesGoRound()
    {
        int state = 0;
        QStringList colours;
        for (int i = 0; i < 4; ++i) {
            state = themeAfterDrag(state, -60);
            colours << themeColorName(state);
        }
        QCOMPARE(colours, (QStringList {"green", "yellow", "blue", "purple"}));
        // An out-of-range state falls back to purple. It is not wrapped, as 7 modulo 4 would be 3,
        // which is blue.
        QCOMPARE(themeColorName(7), QStringLiteral("purple"));
    }

    // Complete means that none of the three strings is empty. Nothing is trimmed, so a lone space
    // or newline counts as filled.
    void credentials_data()
    {
        QTest::addColumn<AlipaySetting>("conf");
        QTest::addColumn<bool>("complete");
        QTest::newRow("all filled") << AlipaySetting {"pub", "2021", "priv"} << true;
        QTest::newRow("public key missing") << AlipaySetting {"", "2021", "priv"} << false;
        QTest::newRow("app id missing") << AlipaySetting {"pub", "", "priv"} << false;
        QTest::newRow("private key missing") << AlipaySetting {"pub", "2021", ""} << false;
        QTest::newRow("blanks are kept as typed") << AlipaySetting {" ", "\n", "  "} << true;
    }
    void credentials()
    {
        QFETCH(AlipaySetting, conf);
        QFETCH(bool, complete);
        QCOMPARE(credentialsComplete(conf), complete);
    }
};

VEMOR_TEST_GUILESS_MAIN(TestPaymentRules)

} // namespace tst_paymentrules

#include "tst_paymentrules.moc"
