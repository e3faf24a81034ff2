/*
 * Makes real order and stock reports with PdfFactory, each holding one picture of a single strong
 * colour, then renders the first page and counts the pixels of that colour. One image cache serves
 * the whole run and has m_objects as its local folder, while m_elsewhere lies outside it. A
 * picture from the first folder must therefore leave its colour on the page, and one from the
 * second must leave none.
 */
#include "pdf/data/pdffactory.h"
#include "platform/imagecache/imagecache.h"
#include "store/relaterecords.h"
#include "support/testmain.h"

#include <QDir>
#include <QFile>
#include <QPdfDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace tst_reportpictures {

namespace {

// A fixed time for the factory, so that the reports do not depend on the clock.
constexpr qint64 kNow = 1'720'000'000;
// Colours no report draws of its own.
const QColor kKept(0, 190, 0);
const QColor kOutside(230, 0, 230);

// Copies the PDF into the folder VEMOR_SCREENSHOT_DIR names, so it can be looked at.
void keepForLooking(const QString &path, const QString &name)
{
    const QString dir = qEnvironmentVariable("VEMOR_SCREENSHOT_DIR");
    // Without the variable nothing is copied, and the tests run the same.
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    // QFile::copy() does not overwrite, so the copy of an earlier run has to go first.
    QFile::remove(dir + u'/' + name);
    QFile::copy(path, dir + u'/' + name);
}

// JPEG and page rendering shift colours a little, so each channel may be off by up to 39. For
// kKept, green may run from 151 to 229. White fails on red, and the two test colours lie too far
// apart for a pixel to match both.
bool near(QRgb pixel, const QColor &colour)
{
    return std::abs(qRed(pixel) - colour.red()) < 40 && std::abs(qGreen(pixel) - colour.green()) < 40
        && std::abs(qBlue(pixel) - colour.blue()) < 40;
}

// Pixels of the first page close to `colour`.
int pixelsOf(const QString &path, const QColor &colour)
{
    QPdfDocument pdf;
    // -1 keeps an unreadable PDF apart from a page without the colour, as 0 is the expected result
    // for pictures elsewhere.
    if (pdf.load(path) != QPdfDocument::Error::None) return -1;
    // 595 by 842 is A4 in points, so a pixel is about a point on such a page. The 32-bit format is
    // what allows a scan line to be read as QRgb below.
    const QImage page = pdf.render(0, QSize(595, 842)).convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < page.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(page.constScanLine(y));
        for (int x = 0; x < page.width(); ++x)
            count += near(line[x], colour) ? 1 : 0;
    }
    return count;
}

} // namespace

// The pictures of a report's records in its PDF: those kept in the program's object folder (where
// pictures go without a backend) are drawn in the picture column as the web's are; a file elsewhere on
// the machine never is.
class TestReportPictures : public QObject {
    Q_OBJECT

    QTemporaryDir m_objects;
    // Also receives the image cache and the finished PDFs, keeping both out of the object folder.
    QTemporaryDir m_elsewhere;
    // Made in initTestCase(), before the first test needs it, and owned by this object as its
    // parent.
    imagecache::ImageCache *m_images = nullptr;

    // Saves a JPEG of one colour and returns its file URL, or an empty string if saving fails,
    // which the test checks before going on.
    static QString picture(const QTemporaryDir &dir, const QString &name, const QColor &colour)
    {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.filePath(name);
        if (!image.save(path, "JPEG")) return {};
        return QUrl::fromLocalFile(path).toString();
    }

    Result<QString> write(RelateRecords records, ReportType type)
    {
        AppTeam team;
        team.id = QStringLiteral("t1");
        team.teamName = QStringLiteral("Shop");
        PdfFactory factory = QCoro::waitFor(PdfFactory::create(team, m_images, kNow));
        // Set before the report is made, so that the PDF goes to the temporary folder and is
        // removed with it.
        factory.setFolder(m_elsewhere.path());
        ReportFilter filter;
        filter.type = type;
        // `records` and `filter` live in this function, and waitFor() does not return until the
        // report is done, so they outlast the task that uses them.
        return QCoro::waitFor(factory.makeReportPDF(records, filter, QStringLiteral("202407")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        imagecache::Options options;
        options.folder = m_elsewhere.filePath(QStringLiteral("cache"));
        // The test's folder stands for the program's object folder.
        options.localFolder = m_objects.path();
        m_images = new imagecache::ImageCache(options, this);
    }

    void picturesKeptOnThisComputer_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("inObjectFolder");
        QTest::newRow("order report, object folder") << int(ReportType::order) << true;
        QTest::newRow("order report, elsewhere") << int(ReportType::order) << false;
        QTest::newRow("stock report, object folder") << int(ReportType::stock) << true;
        QTest::newRow("stock report, elsewhere") << int(ReportType::stock) << false;
    }
    void picturesKeptOnThisComputer()
    {
        QFETCH(int, type);
        QFETCH(bool, inObjectFolder);
        // The colour depends on the folder, so a failure also shows in the kept PDF which picture
        // was drawn.
        const QColor colour = inObjectFolder ? kKept : kOutside;
        const QString address = inObjectFolder ? picture(m_objects, QStringLiteral("IMAGE-a.jpg"), colour)
                                               : picture(m_elsewhere, QStringLiteral("IMAGE-b.jpg"), colour);
        QVERIFY(!address.isEmpty());

        RelateRecords records;
        if (ReportType(type) == ReportType::order) {
            Order order;
            order.id = QStringLiteral("o1");
            order.orderNumber = QStringLiteral("20240703A");
            OrderLineItem item;
            item.id = QStringLiteral("a");
            // Binds the line to its order; an order report leaves out lines whose order is not
            // among the records, and the picture would be lost with it.
            item.bindOrder = order.id;
            item.brand = QStringLiteral("DIOR");
            item.qty = 1;
            item.image = address;
            records.orderList = {order};
            records.LineItemList = {item};
        } else {
            Product product;
            product.id = QStringLiteral("p1");
            product.meta.name = QStringLiteral("金色手袋");
            // A stock report takes the picture from the product, an order report from the order
            // line.
            product.meta.image = address;
            ProductSize size;
            size.sizeName = QStringLiteral("M");
            size.qty = 2;
            product.size = {size};
            records.productList = {product};
        }
        const Result<QString> written = write(records, ReportType(type));
        QVERIFY2(written, qPrintable(written.error().message));
        keepForLooking(*written,
            QStringLiteral("report-picture-%1-%2.pdf")
                .arg(QString::number(type),
                    inObjectFolder ? QStringLiteral("kept") : QStringLiteral("elsewhere")));
        const int drawn = pixelsOf(*written, colour);
        // Checked first, so that a PDF that did not load is reported as such, whichever folder the
        // picture is in.
        QVERIFY(drawn >= 0);
        // 200 pixels are roughly a 14 by 14 square, enough to rule out stray matches. The opposite
        // case allows none at all.
        if (inObjectFolder)
            QVERIFY2(drawn > 200, qPrintable(QString::number(drawn)));
        else
            QCOMPARE(drawn, 0);
    }
};

VEMOR_TEST_MAIN(TestReportPictures)

} // namespace tst_reportpictures

#include "tst_reportpictures.moc"
