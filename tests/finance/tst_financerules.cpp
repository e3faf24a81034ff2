/*
 * Checks the arithmetic and text rules behind the finance page without a window or a database. Qt
 * Test runs a slot once per row of its _data twin, and the rows carry plain strings that dec() and
 * entries() turn into decimals and ledger entries. The monthly half covers derived figures, amount
 * texts and the order of summaries. The ledger half covers subtotals, category options and the
 * filters that feed them. Amounts are compared as text or as Decimal, so a lost digit or a
 * rounding done too early shows up.
 */
#include "finance/data/financerules.h"
#include "support/testmain.h"

#include <QTest>

namespace tst_financerules {

namespace {

// The text must be a well-formed number, since the parse result is dereferenced without a check.
Decimal dec(const QString &text)
{
    return *Decimal::fromString(text);
}

// "kind:amount:category" per entry, "e" for an expense, "i" for income.
QList<Transaction> entries(const QStringList &specs)
{
    QList<Transaction> list;
    for (const QString &spec : specs) {
        const QStringList parts = spec.split(u':');
        Transaction entry;
        // The whole spec serves as the id, so two equal specs give two entries with the same id;
        // the subtotals must still count both.
        entry.id = spec;
        // Whatever is not exactly "e" becomes income.
        entry.isExpense = parts.value(0) == u"e";
        entry.amount = dec(parts.value(1));
        entry.category = parts.value(2);
        // The fourth part is optional. Without it the entry falls in 202403, so rows that don't
        // care about the month can leave it out.
        entry.fisycalMonth = parts.value(3, QStringLiteral("202403"));
        list.append(entry);
    }
    return list;
}

} // namespace

// The figures the finance page derives from a month and the ledger's subtotals and filters.
class TestFinanceRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void figures_data()
    {
        // orderSale, income, expense, orderCost, shipping, purchase, stockCost → in, out, order
        // expense, profit, net
        QTest::addColumn<QStringList>("month");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty month") << QStringList {"0", "0", "0", "0", "0", "0", "0"}
                                     << QStringList {"0", "0", "0", "0", "0"};
        // In is 1000 + 200 = 1200. Order expense is the order cost without the stock goods, 600 -
        // 100 = 500. Out is 50 + 30 + 400 + 500 = 980, so net is 220. Profit takes the full order
        // cost but no purchases: 1200 - 50 - 600 - 30 = 520.
        QTest::newRow("stock goods counted once in the net") << QStringList {"1000", "200", "50", "600", "30",
            "400", "100"} << QStringList {"1200", "980", "500", "520", "220"};
        // With no purchases and no stock goods, profit and net agree: 100 - 80 - 90 - 10 = -80. A
        // loss keeps its sign and is not cut off at zero.
        QTest::newRow("a loss") << QStringList {"100", "0", "80", "90", "10", "0", "0"}
                                << QStringList {"100", "180", "90", "-80", "-80"};
        // Binary floating point would make 0.1 + 0.2 slightly more than 0.3, which would spoil the
        // income text and leave a tiny remainder in net.
        QTest::newRow("cents stay exact") << QStringList {"0.1", "0.2", "0.3", "0", "0", "0", "0"}
                                          << QStringList {"0.3", "0.3", "0", "0", "0"};
    }
    void figures()
    {
        QFETCH(QStringList, month);
        QFETCH(QStringList, expected);
        MonthlyFisycalSummary summary;
        // The positions follow the column order given in figures_data(); a change there has to be
        // made here as well.
        summary.orderSale = dec(month.at(0));
        summary.income = dec(month.at(1));
        summary.expense = dec(month.at(2));
        summary.orderCost = dec(month.at(3));
        summary.shippingCost = dec(month.at(4));
        summary.purchaseCost = dec(month.at(5));
        summary.stockCost = dec(month.at(6));
        const FinanceFigures figures = financeFigures(summary);
        QCOMPARE(figures.totalIn.toString(), expected.at(0));
        QCOMPARE(figures.totalOut.toString(), expected.at(1));
        QCOMPARE(figures.orderExpense.toString(), expected.at(2));
        QCOMPARE(figures.profit.toString(), expected.at(3));
        QCOMPARE(figures.net.toString(), expected.at(4));
        // Profit leaves purchases out and counts stock goods; net the other way round.
        QCOMPARE(figures.profit - figures.net, summary.purchaseCost - summary.stockCost);
    }

    void amountText_data()
    {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no trailing zeros") << "12.50" << 2 << "¥"
                                           << "¥12.5";
        // Rounding half to even would give 12 here, so this row pins the direction of a tie.
        QTest::newRow("precision 0 rounds half away") << "12.5" << 0 << "¥"
                                                      << "¥13";
        // The tie moves away from zero, so -12.5 becomes -13 and not -12, and the minus stays
        // behind the symbol.
        QTest::newRow("negative: symbol, minus, digits") << "-12.5" << 0 << "$"
                                                         << "$-13";
        QTest::newRow("a small half rounds up") << "0.005" << 2 << "€"
                                                << "€0.01";
        QTest::newRow("zero") << "0" << 2 << "CHF"
                              << "CHF0";
        QTest::newRow("no prefix") << "7" << 2 << ""
                                   << "7";
    }
    void amountText()
    {
        QFETCH(QString, amount);
        QFETCH(int, precision);
        QFETCH(QString, prefix);
        QFETCH(QString, expected);
        QCOMPARE(financeAmountText(dec(amount), precision, prefix), expected);
    }

    // Later months first, across the year's end; one month's summaries keep their order.
    void newestFirst_data()
    {
        QTest::addColumn<QStringList>("months");
        QTest::addColumn<QStringList>("sorted");
        QTest::newRow("already newest first")
            << QStringList {"202407", "202406", "202405"} << QStringList {"202407", "202406", "202405"};
        QTest::newRow("January before the December before")
            << QStringList {"202312", "202401", "202311"} << QStringList {"202401", "202312", "202311"};
        // The two 202401 summaries get incomes 0 and 2. The month lists look alike whichever comes
        // first, so newestFirst() also compares the incomes for this row.
        QTest::newRow("same month keeps its order")
            << QStringList {"202401", "202402", "202401"} << QStringList {"202402", "202401", "202401"};
        QTest::newRow("empty") << QStringList {} << QStringList {};
    }
    void newestFirst()
    {
        QFETCH(QStringList, months);
        QFETCH(QStringList, sorted);
        QList<MonthlyFisycalSummary> summaries;
        for (qsizetype i = 0; i < months.size(); ++i) {
            MonthlyFisycalSummary summary;
            summary.fisycalMonth = months.at(i);
            summary.income = Decimal(int(i)); // tells the two summaries of one month apart
            summaries.append(summary);
        }
        sortMonthlySummariesNewestFirst(summaries);
        QStringList order;
        for (const MonthlyFisycalSummary &summary : summaries)
            order.append(summary.fisycalMonth);
        QCOMPARE(order, sorted);
        // The row is picked by its tag, so renaming the row would silently drop this check.
        // QByteArray makes the comparison one of text and not of pointers.
        if (QTest::currentDataTag() == QByteArray("same month keeps its order"))
            QVERIFY(summaries.at(1).income < summaries.at(2).income);
    }

    void subtotals_data()
    {
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing shown") << QStringList() << "支出小计：0 收入小计：0";
        // 10.125 + 0.005 is 10.130, shown as 10.13. Rounding each entry first would give 10.13 +
        // 0.01 = 10.14.
        QTest::newRow("exact sums, rounded once")
            << QStringList {"e:10.125:房租", "e:0.005:房租", "i:3:工资"} << "支出小计：10.13 收入小计：3";
        // The sum 0.008 rounds to 0.01, while each 0.004 alone would become 0.
        QTest::newRow("each part alone would round down")
            << QStringList {"e:0.004:房租", "e:0.004:房租"} << "支出小计：0.01 收入小计：0";
        QTest::newRow("only expenses") << QStringList {"e:5:a", "e:7.5:b"} << "支出小计：12.5 收入小计：0";
    }
    void subtotals()
    {
        QFETCH(QStringList, shown);
        QFETCH(QString, expected);
        QCOMPARE(ledgerSubtotalText(entries(shown), 2), expected);
    }

    void categoryRows_data()
    {
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<QList<QStringList>>("expected");
        // Empty categories offer nothing to choose, so not even the "全部" option appears.
        QTest::newRow("no categories, no options") << QStringList {"", ""} << QList<QStringList>();
        // "全部" stays in front whatever the sort says. The others descend by character code, and
        // the second "工资" adds no option.
        QTest::newRow("greatest first, repeats once") << QStringList {"房租", "工资", "保险", "未分类",
            "工资"} << QList<QStringList> {{"全部", "未分类", "房租", "工资", "保险"}};
        // "全部" takes one of the five places in the first row, which leaves four for categories and
        // pushes "b" and "a" into the second.
        QTest::newRow("seven options in a row of five and one of two") << QStringList {
            "a", "b", "c", "d", "e", "f"} << QList<QStringList> {{"全部", "f", "e", "d", "c"}, {"b", "a"}};
        QTest::newRow("a prefix comes after the longer text")
            << QStringList {"ab", "abc"} << QList<QStringList> {{"全部", "abc", "ab"}};
    }
    void categoryRows()
    {
        QFETCH(QStringList, categories);
        QFETCH(QList<QStringList>, expected);
        QStringList specs;
        for (const QString &category : categories)
            specs << QStringLiteral("e:1:") + category;
        QCOMPARE(categoryFilterRows(entries(specs)), expected);
    }

    // Only the shown month's entries of the chosen category are listed, in the list's order.
    void filters()
    {
        const QList<Transaction> list
            = entries({"e:1:房租:202403", "i:2:工资:202402", "e:3:工资:202403", "i:4:房租:202403"});
        const QList<Transaction> march = entriesOfMonth(list, QStringLiteral("202403"));
        QCOMPARE(march.size(), 3);
        // "全部" is the option for no filter, not a category name, so the month's list comes back
        // unchanged.
        QCOMPARE(entriesOfCategory(march, QStringLiteral("全部")), march);
        const QList<Transaction> rent = entriesOfCategory(march, QStringLiteral("房租"));
        QCOMPARE(rent.size(), 2);
        QCOMPARE(rent.at(0).amount, Decimal(1));
        QCOMPARE(rent.at(1).amount, Decimal(4));
        // The February income of 2 in this category was dropped by the month filter, so only the
        // March expense of 3 counts.
        QCOMPARE(ledgerSubtotalText(entriesOfCategory(march, QStringLiteral("工资")), 2),
            "支出小计：3 收入小计：0");
    }
};

VEMOR_TEST_GUILESS_MAIN(TestFinanceRules)

} // namespace tst_financerules

#include "tst_financerules.moc"
