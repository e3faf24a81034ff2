/*
 * Checks that text copied or searched in the written PDFs is the text they show, and that their
 * document properties are filled in. Small builders supply one shop, client, order and item, and
 * write() turns them into one of four kinds of document with PdfFactory. Both tests run once for
 * each kind, the first over the extracted text and the second over the title and subject. The
 * amounts expected are worked out by the program from the builders' values, so changing a price,
 * rate or deposit there changes the phrases below.
 */
#include "pdf/data/pdffactory.h"
#include "store/relaterecords.h"
#include "support/pdftext.h"
#include "support/testmain.h"

#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace tst_pdftext {

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kNow = 1'720'000'000;

enum class Kind { orderReceipt, creditReceipt, orderReport, ledgerReport };

// The extra item's 30 is spread over the two pieces of bag(), which lowers the item's price on the
// order receipt but not the total.
AppTeam shop()
{
    AppTeam team;
    team.id = u"t1"_s;
    team.teamName = u"Shop A"_s;
    team.invoiceSetting.extraItem = {{u"name"_s, u"服务费"_s}, {u"price"_s, u"30"_s}};
    team.invoiceSetting.terms = u"价格含税\n尺码以实物为准"_s;
    team.invoiceSetting.receiptTerm = u"余额不可提现"_s;
    return team;
}

// The address bears another name than the client. The order receipt is expected to show the
// address's name, the credit receipt the client's own.
Client anna()
{
    Client client;
    client.id = u"c4"_s;
    client.clientId = 4;
    client.name = u"陈小姐"_s;
    ClientAddress home;
    home.name = u"陈静"_s;
    home.province = u"上海市"_s;
    home.city = u"静安区"_s;
    home.phone = u"13800000000"_s;
    home.address = u"南京西路1号"_s;
    home.isdefault = true;
    client.address = {home};
    ClientDepositSummary deposit;
    deposit.cash = 500;
    deposit.storeCredit = 20;
    client.clientDepositSummary = deposit;
    return client;
}

OrderLineItem bag()
{
    OrderLineItem item;
    item.id = u"a"_s;
    // Matches the id in order(), which ties the item to its order and so to the order's rate.
    item.bindOrder = u"o1"_s;
    item.brand = u"DIOR"_s;
    item.description = u"金色手袋"_s;
    item.size = u"M"_s;
    item.qty = 2;
    item.unitCost = 1000;
    item.unitPrice = 12500;
    item.status = u"待采购"_s;
    return item;
}

Order order()
{
    Order made;
    made.id = u"o1"_s;
    made.orderNumber = u"20240703A"_s;
    made.paymentStatus = u"已付款"_s;
    // Kept as text; the order report multiplies the item's cost by it.
    made.rate = u"8.180016"_s;
    made.orderDate = kNow;
    return made;
}

// Builds a new factory on each call, so nothing is carried over from one kind to the next. Blocks
// until the PDF is written and returns its path, or the error.
Result<QString> write(Kind kind, const QString &folder)
{
    PdfFactory factory = QCoro::waitFor(PdfFactory::create(shop(), nullptr, kNow));
    factory.setFolder(folder);
    switch (kind) {
    case Kind::orderReceipt:
        // The order's address, as stored with it.
        return QCoro::waitFor(
            factory.makeOrderReceiptPDF(anna(), anna().address.constFirst(), order(), {bag()}));
    case Kind::creditReceipt:
        // A top-up of 100 cash and 10 credit on the 500 and 20 that anna() holds; false means it
        // is no spending.
        return QCoro::waitFor(factory.makeCreditReceiptPDF(anna(), 100, 10, false));
    case Kind::orderReport: {
        RelateRecords records;
        records.orderList = {order()};
        records.LineItemList = {bag()};
        ReportFilter filter;
        filter.type = ReportType::order;
        return QCoro::waitFor(factory.makeReportPDF(records, filter, u"202407"_s));
    }
    case Kind::ledgerReport: {
        RelateRecords records;
        Transaction entry;
        entry.amount = 351;
        entry.category = u"外包服务"_s;
        entry.note = u"机场出租车"_s;
        entry.timestamp = kNow;
        records.transactionList = {entry};
        ReportFilter filter;
        filter.type = ReportType::transaction;
        return QCoro::waitFor(factory.makeReportPDF(records, filter, u"202407"_s));
    }
    }
    // Reached only with a value outside the enum, which the cast from int in the tests would let
    // through.
    return Error {ErrorCode::InvalidArgument, u"unknown kind"_s};
}

// A character a reader should never get back for the text the program draws.
bool isRadical(QChar c)
{
    return c.unicode() >= 0x2E80 && c.unicode() <= 0x2FDF;
}

} // namespace

// Every PDF the program writes copies and searches as the text it shows: what pdftotext reads back
// holds the phrases drawn, in the characters drawn.
class TestPdfText : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void readsBackAsShown_data()
    {
        // The kind travels through the table as an int and is cast back in the test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("phrases");
        // The share is 30 / 2 = 15, so the row shows 2 * (12500 - 15) = 24970, and the total is
        // 24970 + 30 = 25000.
        QTest::newRow("order receipt")
            << int(Kind::orderReceipt)
            << QStringList {u"Date 日期"_s, u"Invoice 凭证号"_s, u"客户地址"_s, u"4 陈静"_s,
                   u"上海市静安区"_s, u"南京西路1号"_s, u"DIOR 金色手袋"_s, u"¥24970"_s, u"总价"_s,
                   u"¥25000"_s, u"付款代表您同意下列服务条款"_s, u"尺码以实物为准"_s};
        // The cash after the top-up is 500 + 100 = 600.
        QTest::newRow("credit receipt") << int(Kind::creditReceipt)
                                        << QStringList {u"储值余额账单"_s, u"4 陈小姐"_s, u"Credit 原赠金"_s,
                                               u"现余额"_s, u"¥600"_s, u"余额不可提现"_s, u"感谢支持"_s};
        // The cost is 2 * 1000 * 8.180016 = 16360.032, shown as 16360.03. Sales are 2 * 12500 =
        // 25000, which leaves 8639.968, shown as 8639.97.
        QTest::newRow("order report") << int(Kind::orderReport)
                                      << QStringList {u"月份"_s, u"符合条件记录"_s, u"DIOR"_s, u"¥16360.03"_s,
                                             u"¥25000"_s, u"¥8639.97"_s};
        QTest::newRow("ledger report") << int(
            Kind::ledgerReport) << QStringList {u"记账交易"_s, u"外包服务"_s, u"机场出租车"_s, u"¥351"_s};
    }
    void readsBackAsShown()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, phrases);
        const Result<QString> path = write(Kind(kind), m_dir.path());
        QVERIFY2(path, qPrintable(path ? QString() : path.error().message));
        const QString text = testsupport::pdfText(*path);
        // An empty text is reported apart, since it points to the pdftotext tool and not to a
        // missing phrase.
        QVERIFY2(!text.isEmpty(), "pdftotext (poppler-utils) read nothing");
        // Whitespace is kept here, so a phrase such as "DIOR 金色手袋" also checks the space between
        // its words.
        for (const QString &phrase : phrases)
            QVERIFY2(text.contains(phrase), qPrintable(phrase + u" not in: "_s + text));
        QVERIFY2(std::none_of(text.cbegin(), text.cend(), isRadical), qPrintable(text));
    }

    // A reader's document properties name each document by its title and subject.
    void carriesTitleAndSubject_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subject");
        // The subject repeats the title, then a full-width colon and what identifies the document:
        // the order number here, the time of writing for the other kinds.
        QTest::newRow("order receipt")
            << int(Kind::orderReceipt) << u"Order Receipt"_s << u"Order Receipt：20240703A"_s;
        QTest::newRow("credit receipt")
            << int(Kind::creditReceipt) << u"Credit Receipt"_s << u"Credit Receipt：1720000000"_s;
        QTest::newRow("order report") << int(Kind::orderReport) << u"Report"_s << u"Report：1720000000"_s;
        QTest::newRow("ledger report") << int(Kind::ledgerReport) << u"Report"_s << u"Report：1720000000"_s;
    }
    void carriesTitleAndSubject()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, subject);
        const Result<QString> path = write(Kind(kind), m_dir.path());
        QVERIFY2(path, qPrintable(path ? QString() : path.error().message));
        const testsupport::PdfInfo info = testsupport::pdfInfo(*path);
        // Anything the reading tool complains about fails the test, even if title and subject are
        // right.
        QVERIFY2(info.complaints.isEmpty(), qPrintable(info.complaints));
        QCOMPARE(info.fields.value(u"Title"_s), title);
        QCOMPARE(info.fields.value(u"Subject"_s), subject);
    }
};

VEMOR_TEST_MAIN(TestPdfText)

} // namespace tst_pdftext

#include "tst_pdftext.moc"
