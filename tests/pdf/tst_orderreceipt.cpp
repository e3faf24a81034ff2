/*
 * Writes order receipts with PdfFactory into a temporary folder and checks them by loading the
 * PDFs again. The static team() gives the shop's settings, a test changes what it needs, and
 * factory() then builds a PdfFactory from the result. Pictures are small files made on the spot
 * and passed as file addresses, loaded through the image cache that initTestCase() sets up before
 * the other tests run. The logo test stops short of a PDF and asks the factory which picture it
 * would use. The last test covers a folder that cannot be written.
 */
#include "pdf/data/pdffactory.h"
#include "platform/imagecache/imagecache.h"
#include "platform/pdflayout/pdflayout.h"
#include "support/testmain.h"

#include <QDir>
#include <QFile>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

namespace tst_orderreceipt {

namespace {

constexpr qint64 kNow = 1'720'000'000;

// The parsed price is dereferenced unchecked, so it must be a valid decimal number. The brand
// doubles as the id, so a list with distinct brands has distinct ids.
OrderLineItem item(const QString &brand, const QString &price, const QString &status = {})
{
    OrderLineItem line;
    line.id = brand;
    line.brand = brand;
    line.description = QStringLiteral("Tote");
    line.size = QStringLiteral("M");
    line.qty = 1;
    line.unitPrice = *Decimal::fromString(price);
    line.status = status;
    return line;
}

// Copies the PDF into the folder VEMOR_SCREENSHOT_DIR names, so it can be looked at.
void keepForLooking(const QString &path, const QString &name)
{
    const QString dir = qEnvironmentVariable("VEMOR_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    // QFile::copy() fails if the target exists, so the copy of an earlier run is removed first.
    QFile::remove(dir + u'/' + name);
    QFile::copy(path, dir + u'/' + name);
}

// Pages count from 0 here, while the numbers printed on them count from 1. Whitespace is stripped,
// so expected phrases are written without spaces.
QString pageText(QPdfDocument &pdf, int page)
{
    return pdf.getAllText(page).text().remove(QRegularExpression(QStringLiteral("\\s")));
}

} // namespace

// The order's receipt as a reader of the PDF sees it.
class TestOrderReceipt : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Lies outside the image cache's localFolder, so a picture here stands for some other file on
    // the machine.
    QTemporaryDir m_elsewhere;
    // Null until initTestCase() runs; afterwards owned by this object as its QObject parent.
    imagecache::ImageCache *m_images = nullptr;

    // Writes a 300 by 200 picture and returns its file address. An empty format writes a line of
    // HTML under the picture's name instead, like a server's error page saved as an image. If the
    // file cannot be written the address is empty.
    QString picture(const QString &name, const QByteArray &format, QColor colour = Qt::darkCyan)
    {
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = m_dir.filePath(name);
        if (format.isEmpty()) {
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly) || out.write("<html>not found</html>") < 0) return {};
        } else if (!image.save(path, format)) {
            return {};
        }
        return QUrl::fromLocalFile(path).toString();
    }

    PdfFactory factory(const AppTeam &team)
    {
        PdfFactory made = QCoro::waitFor(PdfFactory::create(team, m_images, kNow));
        made.setFolder(m_dir.path());
        return made;
    }

    // The extra item of 30 is spread over the live items, so it shows in the prices the tests
    // expect.
    static AppTeam team()
    {
        AppTeam team;
        team.id = QStringLiteral("t1");
        team.teamName = QStringLiteral("Shop A");
        team.invoiceSetting.extraItem = {{QStringLiteral("name"), QStringLiteral("服务费")},
            {QStringLiteral("price"), QStringLiteral("30")}};
        team.invoiceSetting.terms = QStringLiteral("价格含税\n\n尺码以实物为准");
        return team;
    }

private Q_SLOTS:
    void initTestCase()
    {
        imagecache::Options options;
        options.folder = m_dir.filePath(QStringLiteral("cache"));
        // The test's folder stands for the program's object folder.
        options.localFolder = m_dir.path();
        m_images = new imagecache::ImageCache(options, this);
    }

    // One page of facts, items, totals and terms; a last page of the goods' pictures.
    void writesTheOrderReceipt()
    {
        // Three live items share the extra 30, 10 each, so each shows 100 - 10 = 90. The total is
        // 3 * 90 + 30 = 300; the cancelled 500 is left out.
        QList<OrderLineItem> items {item("Gucci", "100"), item("Prada", "100"), item("Fendi", "100"),
            item("Loewe", "500", QStringLiteral("已取消"))};
        items[0].image = picture(QStringLiteral("a.png"), "PNG");
        // Neither this address nor Fendi's missing one yields a picture, and the receipt must
        // still be written.
        items[1].image = QStringLiteral("not-a-picture-address");
        items[3].image = picture(QStringLiteral("d.jpeg"), "JPEG", Qt::darkRed);
        Order order;
        order.orderNumber = QStringLiteral("20240703A");
        order.paymentStatus = QStringLiteral("已付款");
        Client client;
        client.clientId = 12;
        ClientAddress address;
        address.name = QStringLiteral("王小明");
        address.city = QStringLiteral("上海市");

        AppTeam shop = team();
        shop.invoiceSetting.logo = picture(QStringLiteral("shop-logo.png"), "PNG", Qt::darkMagenta);
        const Result<QString> written
            = QCoro::waitFor(factory(shop).makeOrderReceiptPDF(client, address, order, items));
        QVERIFY2(written, qPrintable(written.error().message));
        // The name holds the client's number, then the brands run together, the cancelled one
        // included, then the order number.
        QCOMPARE(QFileInfo(*written).fileName(),
            QStringLiteral("Shop-AOrder-12-GucciPradaFendiLoewe-20240703A.pdf"));

        keepForLooking(*written, QStringLiteral("order-receipt.pdf"));
        QPdfDocument pdf;
        QCOMPARE(pdf.load(*written), QPdfDocument::Error::None);
        QCOMPARE(pdf.pageCount(), 2);
        QCOMPARE(
            pdf.metaData(QPdfDocument::MetaDataField::Title).toString(), QStringLiteral("Order Receipt"));
        const QString first = pageText(pdf, 0);
        for (const QString &expected :
            {QStringLiteral("Invoice凭证号20240703A"), QStringLiteral("已付款"), QStringLiteral("12王"),
                QStringLiteral("¥90"), QStringLiteral("【已取消】"), QStringLiteral("服务费"),
                QStringLiteral("总价¥300"), QStringLiteral("尺码以实物为准"), QStringLiteral("1/2")})
            QVERIFY2(first.contains(expected), qPrintable(expected + QStringLiteral(" in ") + first));
        // The picture page shows goods whose picture could be loaded. Loewe appears although it is
        // cancelled, with its quantity still 1; Prada must be absent.
        const QString last = pageText(pdf, 1);
        QVERIFY(last.contains(QStringLiteral("委托商品款式")));
        QVERIFY(last.contains(QStringLiteral("GucciToteM*1")));
        QVERIFY(last.contains(QStringLiteral("【已取消】LoeweToteM*1")));
        QVERIFY(!last.contains(QStringLiteral("Prada")));
        QVERIFY(last.contains(QStringLiteral("2/2")));
    }

    // Page numbers stop after page 20; a long order breaks onto many pages.
    void pageNumbersStopAfterTwenty()
    {
        QList<OrderLineItem> items;
        for (int i = 0; i < 420; ++i)
            items.append(item(QStringLiteral("B%1").arg(i), "1"));
        AppTeam shop = team();
        shop.teamName = QStringLiteral("Long");
        const Result<QString> written
            = QCoro::waitFor(factory(shop).makeOrderReceiptPDF({}, {}, Order(), items));
        QVERIFY(written);
        keepForLooking(*written, QStringLiteral("order-receipt-long.pdf"));
        QPdfDocument pdf;
        QCOMPARE(pdf.load(*written), QPdfDocument::Error::None);
        const int pages = pdf.pageCount();
        // Page 21 must exist and must not be the last page, so that its missing number is checked
        // on a page in the middle of the table.
        QVERIFY2(pages > 21, qPrintable(QString::number(pages)));
        // Index 19 is page 20, the last to carry a number; index 20 is page 21.
        QVERIFY(pageText(pdf, 19).contains(QStringLiteral("20/%1").arg(pages)));
        QVERIFY(!pageText(pdf, 20).contains(QStringLiteral("21/%1").arg(pages)));
        // No item here has a picture, yet the heading of the picture page still closes the
        // document.
        QVERIFY(pageText(pdf, pages - 1).contains(QStringLiteral("委托商品款式")));
    }

    void logo_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("own");
        QTest::newRow("none set") << QString() << false;
        QTest::newRow("a picture") << picture(QStringLiteral("logo.png"), "PNG") << true;
        QTest::newRow("an error page") << picture(QStringLiteral("logo.html"), {}) << false;
        QTest::newRow("no such file") << QUrl::fromLocalFile(m_dir.filePath("none.png")).toString() << false;
        // Any team mate writes the address: never another file of this machine.
        QImage elsewhere(300, 200, QImage::Format_RGB32);
        elsewhere.fill(Qt::darkRed);
        const QString outside = m_elsewhere.filePath(QStringLiteral("logo.png"));
        elsewhere.save(outside, "PNG");
        QTest::newRow("a picture outside the object folder")
            << QUrl::fromLocalFile(outside).toString() << false;
        // A device file that never ends: reading it to its end would never return.
        QTest::newRow("a device") << QStringLiteral("file:///dev/zero") << false;
    }
    void logo()
    {
        QFETCH(QString, address);
        QFETCH(bool, own);
        AppTeam shop = team();
        shop.invoiceSetting.logo = address;
        const QImage logo = factory(shop).logo();
        // The size tells the two apart: the test's pictures are 300 by 200, and whatever cannot be
        // used must give the built-in default logo.
        QCOMPARE(logo.size(), own ? QSize(300, 200) : pdflayout::defaultLogo().size());
    }

    void unwritableFolderIsAnError()
    {
        // Built with the constructor instead of create(), and without an image cache.
        PdfFactory made(team(), {}, nullptr, kNow);
        made.setFolder(QStringLiteral("/nonexistent-folder"));
        // The failure has to come back as an error in the Result; an empty order is enough to
        // reach it.
        const Result<QString> written = QCoro::waitFor(made.makeOrderReceiptPDF({}, {}, Order(), {}));
        QVERIFY(!written);
    }
};

VEMOR_TEST_MAIN(TestOrderReceipt)

} // namespace tst_orderreceipt

#include "tst_orderreceipt.moc"
