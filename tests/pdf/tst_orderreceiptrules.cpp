/*
 * Pins down the rules behind the receipts, reports and invoices as plain functions: values go in,
 * and texts, numbers or styles come out, with no PDF written. The row rules work together:
 * extraItemShare() divides the extra item's price over the live quantity, lineItemRow() takes that
 * share out of a live item's price, and extraItemRow() shows the extra on a row of its own.
 * Cancelled items stay visible but add nothing to quantity or sum. The file name tests hold each
 * name to one byte limit and to a cut between whole characters.
 */
#include "pdf/data/creditreceiptrules.h"
#include "pdf/data/orderreceiptrules.h"
#include "pdf/data/reportpdfrules.h"
#include "support/testmain.h"
#include "ui/colors.h"

#include <QTest>

namespace tst_orderreceiptrules {

namespace {

// The id joins all four arguments, so two items are told apart unless they are equal in each. The
// price must parse, since the result is dereferenced unchecked.
OrderLineItem item(const QString &brand, qint64 qty, const QString &price, const QString &status = {})
{
    OrderLineItem line;
    line.id = brand + QString::number(qty) + price + status;
    line.brand = brand;
    line.description = QStringLiteral("Bag");
    line.sizeType = QStringLiteral("EU");
    line.size = QStringLiteral("M");
    line.qty = qty;
    line.unitPrice = *Decimal::fromString(price);
    line.status = status;
    return line;
}

// The stored status that takes an item out of the live quantity and the sum.
const QString kCancelled = QStringLiteral("已取消");

} // namespace

class TestOrderReceiptRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The extra item's price is spread over the live quantity and taken out of each live price.
    void lineItemRows_data()
    {
        QTest::addColumn<OrderLineItem>("line");
        QTest::addColumn<QString>("extraName");
        QTest::addColumn<QString>("extraPrice");
        QTest::addColumn<qint64>("live");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QStringList>("row"); // article, price, quantity, total

        // 30 / 3 = 10 for each live piece, so 100 - 10 = 90. The article joins brand, description,
        // size type and size with spaces.
        QTest::newRow("share of 30 over 3")
            << item("A", 1, "100") << "fee"
            << "30" << qint64(3) << "" << QStringList {"A Bag EU M", "¥90", "1", "¥90"};
        // 10 / 3 = 3.333..., and 100 - 3.333... = 96.666..., shown as 96.67.
        QTest::newRow("share rounded, price not")
            << item("A", 1, "100") << "fee"
            << "10" << qint64(3) << "" << QStringList {"A Bag EU M", "¥96.67", "1", "¥96.67"};
        // The total comes from the unrounded price: 3 * 10.005 = 30.015, shown as 30.02.
        // Multiplying the shown price, 3 * 10.01, would give 30.03.
        QTest::newRow("price and total each rounded once to cents")
            << item("A", 3, "10.005") << ""
            << "0" << qint64(3) << "" << QStringList {"A Bag EU M", "¥10.01", "3", "¥30.02"};
        // Trailing zeros are dropped: 12.50 shows as 12.5, and 2 * 12.50 as a plain 25.
        QTest::newRow("free extra, no share")
            << item("A", 2, "12.50") << "fee"
            << "0" << qint64(2) << "" << QStringList {"A Bag EU M", "¥12.5", "2", "¥25"};
        // A price that does not parse gives no share and leaves the item's price as it is.
        QTest::newRow("price no number")
            << item("A", 1, "100") << "fee"
            << "abc" << qint64(1) << "" << QStringList {"A Bag EU M", "¥100", "1", "¥100"};
        // An extra item without a name counts as none, even with a price of 30.
        QTest::newRow("no name, no share")
            << item("A", 1, "100") << ""
            << "30" << qint64(1) << "" << QStringList {"A Bag EU M", "¥100", "1", "¥100"};
        // Taking out a share of -30 would raise the price to 130; it stays at 100.
        QTest::newRow("negative share not taken")
            << item("A", 1, "100") << "fee"
            << "-30" << qint64(1) << "" << QStringList {"A Bag EU M", "¥100", "1", "¥100"};
        // The share would be 10, but a cancelled item's price stays at 100. The service is not
        // listed either, so the article is not numbered.
        QTest::newRow("cancelled keeps price, shows 0")
            << item("A", 2, "100", kCancelled) << "fee"
            << "30" << qint64(3) << "运费" << QStringList {"【已取消】A Bag EU M", "¥100", "0", "¥0"};
        // With a service included, the article becomes a numbered list with one line for each.
        QTest::newRow("included service numbered")
            << item("A", 1, "100") << ""
            << "0" << qint64(1) << "运费" << QStringList {"1. A Bag EU M\n2. 运费", "¥100", "1", "¥100"};
    }
    void lineItemRows()
    {
        QFETCH(OrderLineItem, line);
        QFETCH(QString, extraName);
        QFETCH(QString, extraPrice);
        QFETCH(qint64, live);
        QFETCH(QString, service);
        QFETCH(QStringList, row);
        // The share is worked out by the real rule and passed on, so a row fails if either
        // function changes its result.
        const std::optional<Decimal> share = pdf::extraItemShare({extraName, extraPrice}, live);
        const pdf::ReceiptRow got = pdf::lineItemRow(line, service, share, QStringLiteral("¥"), 2);
        QCOMPARE((QStringList {got.article, got.price, got.quantity, got.total}), row);
    }

    void extraItemRows_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<bool>("allCancelled");
        QTest::addColumn<QStringList>("row");
        QTest::newRow("free") << "0" << false << QStringList {"fee", "免费", "1", "免费"};
        // Cancelling the whole order sets the quantity to 0, but a free extra still reads as free
        // in both price columns.
        QTest::newRow("free, all cancelled") << "0" << true << QStringList {"fee", "免费", "0", "免费"};
        QTest::newRow("priced by the money rule")
            << "30.50" << false << QStringList {"fee", "€30.5", "1", "€30.5"};
        // The price stays visible, while quantity and total drop to 0, as in a cancelled item's
        // row.
        QTest::newRow("priced, all cancelled") << "30" << true << QStringList {"fee", "€30", "0", "€0"};
        // Free is decided by the stored text "0", not by its value: "0.0" is priced like any other
        // number and shows as €0.
        QTest::newRow("zero written otherwise is no free")
            << "0.0" << false << QStringList {"fee", "€0", "1", "€0"};
        // A text that is no number is shown behind the currency symbol instead of being dropped or
        // turned into 0.
        QTest::newRow("price no number: as stored")
            << "abc" << false << QStringList {"fee", "€abc", "1", "€abc"};
    }
    void extraItemRows()
    {
        QFETCH(QString, price);
        QFETCH(bool, allCancelled);
        QFETCH(QStringList, row);
        const pdf::ReceiptRow got
            = pdf::extraItemRow({QStringLiteral("fee"), price}, allCancelled, QStringLiteral("€"), 2);
        QCOMPARE((QStringList {got.article, got.price, got.quantity, got.total}), row);
    }

    void extraItemDefaults()
    {
        InvoiceSetting setting;
        // Emptied so that neither name nor price can be found; the price then falls back to the
        // text "0".
        setting.extraItem.clear();
        const pdf::ExtraItem extra = pdf::extraItemOf(setting);
        QCOMPARE(extra.name, QString());
        QCOMPARE(extra.price, QStringLiteral("0"));
        // A live quantity of 0 would mean dividing by zero, so the answer is an empty optional.
        QVERIFY(!pdf::extraItemShare({"fee", "30"}, 0)); // nothing live: no share
    }

    // Cancelled items count in neither the live quantity nor the sum; the share plays no part.
    void totals()
    {
        const QList<OrderLineItem> items {
            item("A", 2, "100.25"), item("B", 1, "0.5"), item("C", 5, "1000", kCancelled)};
        // 2 + 1 = 3 live pieces, and 2 * 100.25 + 1 * 0.5 = 201. The cancelled 5 * 1000 is in
        // neither.
        QCOMPARE(pdf::liveQuantity(items), qint64(3));
        QCOMPARE(pdf::orderSum(items), *Decimal::fromString(u"201"));
        QCOMPARE(pdf::orderSum({}), Decimal());
    }

    // The client block names the client and gives the order's address; an order without one shows
    // none, as its shipment says "未选地址", not the client's default address.
    void clientBlock_data()
    {
        QTest::addColumn<bool>("orderHasAddress");
        QTest::addColumn<QStringList>("lines");
        // The name beside the client's number is the one on the address, not the client's own.
        // Province and city are joined as they stand, even when they are the same word.
        QTest::newRow("the order's address")
            << true << QStringList {"4 陈静", "上海市上海市", "13800000000", "南京西路1号"};
        QTest::newRow("no address on the order: the client alone") << false << QStringList {"4 陈小姐"};
    }
    void clientBlock()
    {
        QFETCH(bool, orderHasAddress);
        QFETCH(QStringList, lines);
        Client client;
        client.clientId = 4;
        client.name = QStringLiteral("陈小姐");
        // Two stored addresses, one of them the default, give the rule something to pick by
        // mistake. Neither may show up when the order has no address.
        ClientAddress other;
        other.name = QStringLiteral("李四");
        other.province = QStringLiteral("北京市");
        ClientAddress home;
        home.name = QStringLiteral("王芳");
        home.province = QStringLiteral("浙江省");
        home.city = QStringLiteral("杭州市");
        home.phone = QStringLiteral("13900000000");
        home.address = QStringLiteral("西湖路2号");
        home.isdefault = true;
        client.address = {other, home};
        ClientAddress onOrder;
        if (orderHasAddress) {
            onOrder.name = QStringLiteral("陈静");
            onOrder.province = QStringLiteral("上海市");
            onOrder.city = QStringLiteral("上海市");
            onOrder.phone = QStringLiteral("13800000000");
            onOrder.address = QStringLiteral("南京西路1号");
        }
        QCOMPARE(pdf::clientBlockLines(client, onOrder), lines);
        // Without any address the client's own name stands by the number.
        client.address.clear();
        // The same single line as with stored addresses, which shows that they play no part.
        QCOMPARE(pdf::clientBlockLines(client, ClientAddress {}), QStringList {"4 陈小姐"});
    }

    void paidColour_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("colour");
        QTest::newRow("paid") << "已付款"
                              << "green";
        // Partly paid counts as paid for the colour; an unknown or empty status must not look
        // paid.
        QTest::newRow("part paid") << "部分已付"
                                   << "green";
        QTest::newRow("unpaid") << "未付款"
                                << "red";
        QTest::newRow("empty") << ""
                               << "red";
    }
    void paidColour()
    {
        QFETCH(QString, status);
        QFETCH(QString, colour);
        QCOMPARE(pdf::paidStatusColor(status), colour);
    }

    void tableStyles()
    {
        // The first argument chooses where the header lies: true makes it the first column, false
        // the first row. The colour name fills the header, while the content cells stay
        // transparent.
        const pdflayout::TableStyle column = pdf::pdfTextStyles(true, "green", 13);
        QCOMPARE(column.headerColumns, 1);
        QCOMPARE(column.headerRows, 0);
        QVERIFY(column.header.bold && !column.content.bold);
        // The fill is compared with the light scheme's colour, so the page does not follow a dark
        // user interface.
        QCOMPARE(column.header.fill, ui::namedColor(u"green", ui::ColorScheme::Light));
        QCOMPARE(column.content.fill.alpha(), 0);
        QCOMPARE(column.content.pointSize, 13.0);
        const pdflayout::TableStyle row = pdf::pdfTextStyles(false, "red", 8);
        QCOMPARE(row.headerRows, 1);
        QCOMPARE(row.headerColumns, 0);
        QCOMPARE(row.outline.width, 0.25);
        QCOMPARE(row.header.bottom.width, 1.0);
    }

    void termLines()
    {
        // Lines may end in "\n" or "\r\n", and blank ones vanish. Dashes inside a line are text
        // and do not split it.
        QCOMPARE(
            pdf::termLines("价格 -- 含税\n\n尺码\r\n退换\n"), (QStringList {"价格 -- 含税", "尺码", "退换"}));
        QCOMPARE(pdf::termLines(""), QStringList {});
    }

    void captions_data()
    {
        QTest::addColumn<OrderLineItem>("line");
        QTest::addColumn<QString>("caption");
        OrderLineItem sized = item("Gucci", 2, "1");
        // The empty part before the first slash is skipped and the text up to the next slash is
        // used, here "42". The size type "EU" that item() sets does not appear in a caption.
        sized.size = "/42/EU";
        QTest::newRow("size before its slash") << sized << "GucciBag42 *2";
        OrderLineItem unsized = item("Gucci", 1, "1", kCancelled);
        unsized.size.clear();
        // The table row of a cancelled item shows 0, but its caption keeps the ordered quantity.
        // Without a size nothing stands between the description and the quantity.
        QTest::newRow("cancelled keeps its quantity") << unsized << "【已取消】GucciBag *1";
    }
    void captions()
    {
        QFETCH(OrderLineItem, line);
        QFETCH(QString, caption);
        QCOMPARE(pdf::pictureCaption(line), caption);
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("team");
        QTest::addColumn<QStringList>("brands");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("name");
        // The brands are joined with nothing between them, "AB", unlike in the suggested invoice
        // names further down.
        QTest::newRow("spaces become hyphens") << "Shop A" << QStringList {"A", "B"} << "N 1"
                                               << "Shop-AOrder-12-AB-N-1.pdf";
        // With no brands their place stays empty, which leaves two hyphens in a row.
        QTest::newRow("no items") << "Shop" << QStringList {} << "7"
                                  << "ShopOrder-12--7.pdf";
        // Slash, backslash and line break are removed, not replaced; the dots of the order number
        // stay.
        QTest::newRow("no slash or control") << "a/b" << QStringList {"X\n"} << "..\\1"
                                             << "abOrder-12-X-..1.pdf";
    }
    void fileNames()
    {
        QFETCH(QString, team);
        QFETCH(QStringList, brands);
        QFETCH(QString, number);
        QFETCH(QString, name);
        QList<OrderLineItem> items;
        for (const QString &brand : brands)
            items.append(item(brand, 1, "1"));
        QCOMPARE(pdf::orderReceiptFileName(team, 12, items, number), name);
    }

    // A long order's brands are cut so that the name stays within what the file system takes.
    void longFileNameIsCut()
    {
        QList<OrderLineItem> items;
        // Two characters of three bytes each plus one or two digits make 7 or 8 bytes a brand: 10
        // * 7 + 90 * 8 = 790 bytes, far over the limit.
        for (int i = 0; i < 100; ++i)
            items.append(item(QStringLiteral("古驰%1").arg(i), 1, "1"));
        const QString name = pdf::orderReceiptFileName("Shop", 12, items, "N1");
        QVERIFY(name.toUtf8().size() <= pdf::kMaxFileNameBytes);
        // A character takes at most 4 bytes in UTF-8, so a cut between characters leaves at most 3
        // bytes unused.
        QVERIFY(name.toUtf8().size() > pdf::kMaxFileNameBytes - 4); // cut no more than needed
        QVERIFY(name.startsWith("ShopOrder-12-古驰0古驰1"));
        // The brands give way; the order number and the extension stay whole.
        QVERIFY(name.endsWith("-N1.pdf"));
    }

    // Every PDF name the program makes fits the 255 bytes a file name may take, in UTF-8, with its
    // ".pdf" kept (the save panel adds it to the names it proposes), cut at a whole character and no
    // more than needed.
    void everyPdfNameFits_data()
    {
        QTest::addColumn<QString>("team");
        QTest::addColumn<QString>("number");
        // 100 characters of 3 bytes are 300 bytes, so the team's name alone is over the limit.
        QTest::newRow("long Chinese team name") << QString(100, u'团') << QStringLiteral("A7");
        QTest::newRow("long order number") << QStringLiteral("Shop") << QString(120, u'号');
        // Each part is 180 bytes and would fit alone; together they make 360.
        QTest::newRow("both long") << QString(60, u'店') << QString(60, u'号');
        // 70 characters of 4 bytes are 280 bytes. Each takes two QChars, so a cut made by QChar
        // could split one in half.
        QTest::newRow("four-byte characters at the cut")
            << QStringLiteral("😀").repeated(70) << QStringLiteral("1");
    }
    void everyPdfNameFits()
    {
        QFETCH(QString, team);
        QFETCH(QString, number);
        const QList<OrderLineItem> items {
            item(QStringLiteral("古驰"), 1, "1"), item(QStringLiteral("Prada"), 1, "1")};
        // The two suggested names carry no extension, so ".pdf" is added before measuring, and
        // they must leave room for its 4 bytes.
        const QStringList names {pdf::orderReceiptFileName(team, 12, items, number),
            pdf::creditReceiptFileName(team, true, 1720000000),
            pdf::reportFileName(team, ReportType::order, QStringLiteral("202407")),
            pdf::suggestedInvoiceName(team, 12, items, number) + QStringLiteral(".pdf"),
            pdf::suggestedOtherName(team, 1720000000) + QStringLiteral(".pdf")};
        // The names that hold the order number, and those that hold only the team's.
        const QList<bool> holdNumber {true, false, false, true, false};
        // True for the teams of 300 and 280 bytes and false for the one of 180, whose names
        // without an order number may stay below the limit uncut.
        const bool longTeam = team.toUtf8().size() > 200;
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString &name = names.at(i);
            const QByteArray bytes = name.toUtf8();
            QVERIFY2(bytes.size() <= pdf::kMaxFileNameBytes, qPrintable(name));
            if (longTeam || holdNumber.at(i))
                QVERIFY2(bytes.size() > pdf::kMaxFileNameBytes - 4, qPrintable(name));
            QVERIFY2(name.endsWith(QStringLiteral(".pdf")), qPrintable(name));
            // Half of a surrogate pair cannot be written as UTF-8, so such a name would come back
            // changed.
            QCOMPARE(QString::fromUtf8(bytes), name); // no half character
            QVERIFY2(name.startsWith(team.left(10)), qPrintable(name));
        }
    }

    void suggestedNames_data()
    {
        QTest::addColumn<QString>("team");
        QTest::addColumn<qint64>("client");
        QTest::addColumn<QStringList>("brands");
        QTest::addColumn<QString>("name");
        // A brand counts once, at its first place, and an empty one not at all: X, "", Y, X
        // becomes X-Y.
        QTest::newRow("repeats and empties dropped")
            << "ABC" << qint64(12) << QStringList {"X", "", "Y", "X"} << "ABCOrder-12-X-Y-A7";
        QTest::newRow("only empty brands")
            << "ABC" << qint64(12) << QStringList {"", ""} << "ABCOrder-12--A7";
        // The number 0 stands in for a client that was not found and is written like any other.
        QTest::newRow("client not found")
            << "ABC" << qint64(0) << QStringList {"X", "Y"} << "ABCOrder-0-X-Y-A7";
        QTest::newRow("no team name") << "" << qint64(3) << QStringList {"X"} << "Order-3-X-A7";
    }
    void suggestedNames()
    {
        QFETCH(QString, team);
        QFETCH(qint64, client);
        QFETCH(QStringList, brands);
        QFETCH(QString, name);
        QList<OrderLineItem> items;
        for (const QString &brand : brands)
            items.append(item(brand, 1, "1"));
        QCOMPARE(pdf::suggestedInvoiceName(team, client, items, "A7"), name);
        QCOMPARE(pdf::suggestedOtherName("ABC", 1720000000), QStringLiteral("ABCERP-1720000000"));
    }

    void invoiceItems_data()
    {
        QTest::addColumn<QString>("thisId");
        QTest::addColumn<QStringList>("ids");
        // An empty id means there is no edited item, so the list comes back as it was and nothing
        // is appended.
        QTest::newRow("none given") << "" << QStringList {"a", "b", "c"};
        // The stored "b" is taken out and the edited one goes to the end, so the order changes but
        // "b" appears once.
        QTest::newRow("replaces its copy, at the end") << "b" << QStringList {"a", "c", "b"};
        QTest::newRow("unknown id added") << "z" << QStringList {"a", "b", "c", "z"};
    }
    void invoiceItems()
    {
        QFETCH(QString, thisId);
        QFETCH(QStringList, ids);
        QList<OrderLineItem> items;
        for (const QString id : {"a", "b", "c"}) {
            OrderLineItem line;
            line.id = id;
            items.append(line);
        }
        OrderLineItem mine;
        mine.id = thisId;
        // Marks the edited item, which otherwise has the same id as the stored copy it replaces.
        mine.brand = "edited";
        const QList<OrderLineItem> got = pdf::invoiceLineItems(items, mine);
        QStringList gotIds;
        for (const OrderLineItem &line : got)
            gotIds.append(line.id);
        QCOMPARE(gotIds, ids);
        // Without an id the last item is the stored "c", which has no brand to compare.
        if (!thisId.isEmpty()) QCOMPARE(got.constLast().brand, QStringLiteral("edited"));
    }
};

VEMOR_TEST_MAIN(TestOrderReceiptRules)

} // namespace tst_orderreceiptrules

#include "tst_orderreceiptrules.moc"
