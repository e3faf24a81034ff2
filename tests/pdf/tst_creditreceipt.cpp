/*
 * Checks the statement a client gets for topping up or spending stored value, from the arithmetic
 * to the finished PDF. The two table-driven tests call plain rules for the balances and the file
 * name, while holding() supplies a client with or without a deposit. The last test sends such a
 * client through PdfFactory, writes into a temporary folder and reads the page's text back. The
 * fixed kNow goes to both the name rule and the factory, so the expected names can be written out
 * in full.
 */
#include "pdf/data/creditreceiptrules.h"
#include "pdf/data/pdffactory.h"
#include "support/testmain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace tst_creditreceipt {

namespace {

constexpr qint64 kNow = 1'720'000'000;

// The pair is cash, then store credit. With nullopt the summary stays unset, which the balance
// rule takes as 0 and 0.
Client holding(std::optional<std::pair<qint64, qint64>> deposit)
{
    Client client;
    client.id = QStringLiteral("c1");
    client.clientId = 42;
    client.name = QStringLiteral("Anna");
    if (deposit) {
        ClientDepositSummary summary;
        summary.cash = deposit->first;
        summary.storeCredit = deposit->second;
        client.clientDepositSummary = summary;
    }
    return client;
}

} // namespace

// The stored-value statement of a top-up or spending, as its reader sees it.
class TestCreditReceipt : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void balances_data()
    {
        QTest::addColumn<bool>("hasDeposit");
        QTest::addColumn<qint64>("cash");
        QTest::addColumn<qint64>("credit");
        QTest::addColumn<bool>("spending");
        QTest::addColumn<QList<qint64>>("expected"); // before and after, cash then credit
        // A top-up adds both amounts: 500 + 100 = 600 cash and 0 + 20 = 20 credit.
        QTest::newRow("top-up") << true << qint64(100) << qint64(20) << false
                                << QList<qint64> {500, 0, 600, 20};
        QTest::newRow("spending") << true << qint64(50) << qint64(0) << true
                                  << QList<qint64> {500, 0, 450, 0};
        QTest::newRow("no deposit, top-up")
            << false << qint64(30) << qint64(5) << false << QList<qint64> {0, 0, 30, 5};
        // The balance may go below zero: 0 - 30 = -30 cash and 0 - 5 = -5 credit.
        QTest::newRow("no deposit, spending")
            << false << qint64(30) << qint64(5) << true << QList<qint64> {0, 0, -30, -5};
    }
    void balances()
    {
        QFETCH(bool, hasDeposit);
        QFETCH(qint64, cash);
        QFETCH(qint64, credit);
        QFETCH(bool, spending);
        QFETCH(QList<qint64>, expected);
        const pdf::CreditBalances b = pdf::creditBalances(
            holding(hasDeposit ? std::optional(std::pair<qint64, qint64>(500, 0)) : std::nullopt), cash,
            credit, spending);
        // The extra parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        QCOMPARE((QList<qint64> {b.cashBefore, b.creditBefore, b.cashAfter, b.creditAfter}), expected);
    }

    void fileName_data()
    {
        QTest::addColumn<QString>("team");
        QTest::addColumn<bool>("spending");
        QTest::addColumn<QString>("expected");
        // The space becomes a hyphen, and nothing stands between the team name and "Receipt".
        QTest::newRow("top-up") << "Shop A" << false << "Shop-AReceipt-credit-1720000000.pdf";
        QTest::newRow("spending") << "Shop" << true << "ShopReceipt-expense-1720000000.pdf";
        QTest::newRow("a slash in the name stays in the folder")
            << "a/b" << false << "abReceipt-credit-1720000000.pdf";
    }
    void fileName()
    {
        QFETCH(QString, team);
        QFETCH(bool, spending);
        QFETCH(QString, expected);
        QCOMPARE(pdf::creditReceiptFileName(team, spending, kNow), expected);
    }

    // A spending that takes cash below zero: before, operation and after, and the terms as a list.
    void statement()
    {
        AppTeam team;
        team.id = QStringLiteral("t1");
        team.teamName = QStringLiteral("Shop A");
        team.preference.CurrencySymbol.balance = QStringLiteral("¥");
        team.invoiceSetting.receiptTerm = QStringLiteral("余额不可提现\n\n赠金不可转让");
        // No image cache is passed. waitFor() blocks until the coroutine's task has finished, so
        // the test can go on in plain order.
        PdfFactory factory = QCoro::waitFor(PdfFactory::create(team, nullptr, kNow));
        factory.setFolder(m_dir.path());
        Client client = holding(std::pair<qint64, qint64>(30, 0));
        const Result<QString> path = QCoro::waitFor(factory.makeCreditReceiptPDF(client, 50, 0, true));
        QVERIFY2(path, qPrintable(path ? QString() : path.error().message));
        QCOMPARE(QFileInfo(*path).fileName(), QString("Shop-AReceipt-expense-1720000000.pdf"));
        const QString dir = qEnvironmentVariable("VEMOR_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            // QFile::copy() does not overwrite, so a copy left by an earlier run has to go first.
            QFile::remove(dir + "/credit_receipt.pdf");
            QFile::copy(*path, dir + "/credit_receipt.pdf");
        }
        QPdfDocument pdf;
        QCOMPARE(pdf.load(*path), QPdfDocument::Error::None);
        // Extracted text has spaces and line breaks where the layout put them. With all whitespace
        // removed, the client's number and name read "42Anna".
        const QString text = pdf.getAllText(0).text().remove(QRegularExpression(QStringLiteral("\\s")));
        // 30 held, 50 spent, 30 - 50 = -20 left; the minus sign stands after the currency symbol.
        for (const QString &expected : {QStringLiteral("储值余额账单"), QStringLiteral("42Anna"),
                 QStringLiteral("消费"), QStringLiteral("¥30"), QStringLiteral("¥50"), QStringLiteral("¥-20"),
                 QStringLiteral("余额不可提现"), QStringLiteral("不可转让"), QStringLiteral("感谢")})
            QVERIFY2(text.contains(expected), qPrintable(expected + " missing in " + text));
    }
};

VEMOR_TEST_MAIN(TestCreditReceipt)

} // namespace tst_creditreceipt

#include "tst_creditreceipt.moc"
