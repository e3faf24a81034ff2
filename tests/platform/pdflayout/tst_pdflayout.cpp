#include "platform/pdflayout/pdflayout.h"
#include "support/pdftext.h"
#include "support/testmain.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace tst_pdflayout {

using namespace Qt::StringLiterals;

class TestPdfLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writesA4PagesWithCjkTextAndPageNumbers()
    {
        QTemporaryDir dir;
        pdflayout::Document document(QStringLiteral("Credit Receipt"));
        document.setHeader(QStringLiteral("米兰买手"), QStringLiteral("2024-07-03"));
        document.addText(QStringLiteral("储值余额账单"), {20, true, Qt::black, Qt::AlignHCenter});
        QList<QStringList> rows {{QStringLiteral("项目"), QStringLiteral("金额")}};
        for (int i = 0; i < 80; ++i)
            rows.append({QStringLiteral("充值 %1").arg(i), QString::number(i * 100)});
        document.addTable({2, 1}, rows, {}, true);
        const QString path = dir.filePath(QStringLiteral("Receipt-1.pdf"));
        QVERIFY(document.write(path));
        QVERIFY(document.pageCount() > 1);

        QPdfDocument pdf;
        QCOMPARE(pdf.load(path), QPdfDocument::Error::None);
        QCOMPARE(pdf.pageCount(), document.pageCount());
        const QSizeF a4 = pdf.pagePointSize(0);
        QVERIFY(qAbs(a4.width() - 595) < 2 && qAbs(a4.height() - 842) < 2);
        // The text is really there (an embedded CJK font, not boxes): it reads back, one glyph a line.
        const QString text = pdf.getAllText(0).text().remove(QRegularExpression(QStringLiteral("\\s")));
        QVERIFY(text.contains(QStringLiteral("储值余额账单")));
        QVERIFY(text.contains(QStringLiteral("1/%1").arg(document.pageCount())));
        QFile raw(path);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(raw.readAll().contains("FontFile"));
    }

    void embedsPicturesAndSkipsNullOnes()
    {
        QTemporaryDir dir;
        const QImage logo = pdflayout::defaultLogo();
        QVERIFY(!logo.isNull());
        QVERIFY(logo.pixelColor(logo.width() / 2, logo.height() / 4).alpha() > 0); // really drawn

        auto imagesIn = [&](const QImage &picture) {
            pdflayout::Document document(QStringLiteral("Credit Receipt"));
            document.addPicture(picture, 16, Qt::AlignHCenter);
            document.addText(QStringLiteral("储值余额账单"));
            const QString path = dir.filePath(QStringLiteral("logo.pdf"));
            if (!document.write(path)) return -1;
            QFile raw(path);
            if (!raw.open(QIODevice::ReadOnly)) return -1;
            return int(raw.readAll().count("/Subtype /Image"));
        };
        QVERIFY(imagesIn(logo) > 0); // the picture, and its transparency as a second image
        QCOMPARE(imagesIn(QImage()), 0);
    }

    // A picture drawn on every page (a logo) and one in many rows of a table go into the file once
    // each, however many pages they are drawn on.
    void storesARepeatedPictureOnce()
    {
        QTemporaryDir dir;
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(QColor(30, 120, 200));
        pdflayout::Document document(u"Report"_s, pdflayout::Frame::none);
        document.header(Qt::AlignLeft).addPicture({picture, {}, QSizeF(150, 40), 5, 0.85});
        pdflayout::Table table;
        table.widths = {0.2, 0.8};
        for (int i = 0; i < 60; ++i)
            table.rows.append({pdflayout::Cell {{}, picture}, pdflayout::Cell {u"行 %1"_s.arg(i), {}}});
        document.content().addTable(table);
        const QString path = dir.filePath(u"repeated.pdf"_s);
        QVERIFY(document.write(path));
        QVERIFY(document.pageCount() > 2);
        QFile raw(path);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QCOMPARE(int(raw.readAll().count("/Subtype /Image")), 2); // at the logo's size and the cells'
    }

    // Every cell keeps its four borders, also where two cells share an edge and a row's top and
    // bottom run across several cells.
    void drawsEveryCellBorder_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("full") << int(pdflayout::LineKind::full);
        QTest::newRow("dashed") << int(pdflayout::LineKind::dashed);
    }
    void drawsEveryCellBorder()
    {
        QFETCH(int, kind);
        QTemporaryDir dir;
        pdflayout::Document document(u"Table"_s, pdflayout::Frame::none);
        pdflayout::Table table;
        table.widths = {1, 1, 1};
        table.padding = 10;
        const pdflayout::LineStyle line {pdflayout::LineKind(kind), Qt::black, 2};
        table.style.content = {Qt::transparent, Qt::black, line, line, line, line, 10, false};
        table.style.outline = {pdflayout::LineKind::none};
        for (int r = 0; r < 2; ++r)
            table.rows.append({pdflayout::Cell {}, pdflayout::Cell {}, pdflayout::Cell {}});
        document.content().addTable(table);
        const QString path = dir.filePath(u"table.pdf"_s);
        QVERIFY(document.write(path));

        // Two pixels a point; the table starts at the 30-point margins, rows 20 points high.
        QPdfDocument pdf;
        QCOMPARE(pdf.load(path), QPdfDocument::Error::None);
        QImage page(1190, 1684, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter(&page).drawImage(0, 0, pdf.render(0, page.size()));
        // A point of the scan is dark when the line through it across the scan, a dash pattern long,
        // meets a dark pixel.
        auto darkRuns = [&](QPoint from, QPoint step, int count) {
            const QPoint across(step.y(), step.x());
            int runs = 0;
            bool dark = false;
            for (QPoint at = from; count-- > 0; at += step) {
                bool here = false;
                for (int k = 0; k < 30 && !here; ++k)
                    here = qGray(page.pixel(at + k * across)) < 128;
                if (here && !dark) ++runs;
                dark = here;
            }
            return runs;
        };
        // Across the first row: the left, the two shared and the right edge.
        QCOMPARE(darkRuns(QPoint(40, 66), QPoint(1, 0), 1110), 4);
        // Down the first column and the last: the top, the edge between the rows, the bottom.
        QCOMPARE(darkRuns(QPoint(100, 50), QPoint(0, 1), 120), 3);
        QCOMPARE(darkRuns(QPoint(1060, 50), QPoint(0, 1), 120), 3);
    }

    // A page break starts the next item on a new page (a last one adds no empty page); the footer's
    // page numbers show only on the pages of their range.
    void pageBreaksAndNumberedPages()
    {
        QTemporaryDir dir;
        pdflayout::Document document(QStringLiteral("Order Receipt"), pdflayout::Frame::none);
        document.footer(Qt::AlignHCenter).addPageNumbers(QStringLiteral("%1 of %2"), 2, 3, {});
        document.header(Qt::AlignRight)
            .addText(QStringLiteral("委托订单"), {20, true, Qt::black, Qt::AlignRight});
        for (int page = 1; page <= 4; ++page) {
            const auto section = document.content().addSection({0.5, 0.5});
            section->column(0).addText(QStringLiteral("left %1").arg(page), {});
            section->column(1).addText(QStringLiteral("right %1").arg(page), {});
            document.content().addPageBreak();
        }
        const QString path = dir.filePath(QStringLiteral("breaks.pdf"));
        QVERIFY(document.write(path));
        QCOMPARE(document.pageCount(), 4);

        QPdfDocument pdf;
        QCOMPARE(pdf.load(path), QPdfDocument::Error::None);
        QCOMPARE(pdf.pageCount(), 4);
        for (int page = 1; page <= 4; ++page) {
            const QString text
                = pdf.getAllText(page - 1).text().remove(QRegularExpression(QStringLiteral("\\s")));
            QVERIFY2(text.contains(QStringLiteral("委托订单left%1right%1").arg(page)), qPrintable(text));
            QCOMPARE(text.contains(QStringLiteral("%1of4").arg(page)), page == 2 || page == 3);
        }
    }

    // What a reader copies or finds is the text drawn: no radicals for the ideographs that share
    // their glyph (日 and U+2F47), no tab for the space, in every place and weight text is set.
    void textReadsBackAsDrawn_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<int>("place");
        enum { paragraph, tableCell, header };
        QTest::newRow("Kangxi radicals' ideographs")
            << u"Date 日期 原赠金 感谢支持"_s << false << int(paragraph);
        QTest::newRow("bold") << u"日期 一二三 金额"_s << true << int(paragraph);
        QTest::newRow("radicals supplement's ideographs") << u"青西黄 母龟 长"_s << false << int(paragraph);
        QTest::newRow("in a table cell") << u"支付 ¥12.5 日本"_s << false << int(tableCell);
        QTest::newRow("in the header") << u"委托订单 2024-07-03"_s << true << int(header);
        QTest::newRow("Latin, digits, spaces") << u"Order Receipt No. 1234 a-b"_s << false << int(paragraph);
    }
    void textReadsBackAsDrawn()
    {
        QFETCH(QString, text);
        QFETCH(bool, bold);
        QFETCH(int, place);
        QTemporaryDir dir;
        pdflayout::Document document(QStringLiteral("Text"), pdflayout::Frame::none);
        const pdflayout::TextStyle style {12, bold, Qt::black, Qt::AlignLeft};
        if (place == 0) {
            document.content().addText(text, style);
        } else if (place == 1) {
            pdflayout::Table table;
            table.rows = {{pdflayout::Cell {text, {}}}};
            table.widths = {1};
            table.style.content.bold = bold;
            document.content().addTable(table);
        } else {
            document.header(Qt::AlignLeft).addText(text, style);
        }
        const QString path = dir.filePath(QStringLiteral("text.pdf"));
        QVERIFY(document.write(path));
        QCOMPARE(testsupport::pdfText(path), text);
    }

    // The title and the subject as a reader lists them; the file stays whole (nothing for the reader
    // to repair) also when the fonts' text maps are mended in the same file.
    void writesDocumentInformation_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("text");
        QTest::newRow("full-width colon, mended text") << u"Report：1700000000"_s << u"Report 日期"_s;
        QTest::newRow("ideographs, no text") << u"储值余额账单 日"_s << QString();
        QTest::newRow("no subject") << QString() << u"日期"_s;
    }
    void writesDocumentInformation()
    {
        QFETCH(QString, subject);
        QFETCH(QString, text);
        QTemporaryDir dir;
        pdflayout::Document document(u"Report"_s, pdflayout::Frame::none);
        document.setSubject(subject);
        if (!text.isEmpty()) document.content().addText(text, {});
        const QString path = dir.filePath(u"info.pdf"_s);
        QVERIFY(document.write(path));
        const testsupport::PdfInfo info = testsupport::pdfInfo(path);
        QVERIFY2(info.complaints.isEmpty(), qPrintable(info.complaints));
        QCOMPARE(info.fields.value(u"Title"_s), u"Report"_s);
        QCOMPARE(info.fields.contains(u"Subject"_s), !subject.isEmpty());
        QCOMPARE(info.fields.value(u"Subject"_s), subject);
        if (!text.isEmpty()) QCOMPARE(testsupport::pdfText(path), text);
    }

    // A write given up at any of its checks ends Cancelled at that check and leaves the folder as it
    // was: no new file, no part of one, an earlier file of that name untouched. The same document is
    // then written whole.
    void stoppedWriteLeavesNoFile_data()
    {
        QTest::addColumn<int>("at"); // the check that says stop; 0: the last one
        QTest::addColumn<bool>("earlier");
        QTest::newRow("before anything") << 1 << false;
        QTest::newRow("while the table is measured") << 2 << false;
        QTest::newRow("after the layout") << 3 << false;
        QTest::newRow("on the second page") << 40 << false;
        QTest::newRow("after the last page, before the file") << 0 << false;
        QTest::newRow("midway, over an earlier file") << 40 << true;
        QTest::newRow("at the end, over an earlier file") << 0 << true;
    }
    void stoppedWriteLeavesNoFile()
    {
        QFETCH(int, at);
        QFETCH(bool, earlier);
        pdflayout::Document document(u"Report"_s, pdflayout::Frame::none);
        document.footer(Qt::AlignRight).addPageNumbers(u"%1 / %2"_s, 1, 20, {});
        pdflayout::Table table;
        table.widths = {0.3, 0.7};
        for (int i = 0; i < 150; ++i)
            table.rows.append({pdflayout::Cell {u"行 %1"_s.arg(i), {}}, pdflayout::Cell {u"已发货"_s, {}}});
        document.content().addTable(table);

        QTemporaryDir dir;
        const QString path = dir.filePath(u"Report.pdf"_s);
        int checks = 0;
        QVERIFY(document.write(path, [&] { return ++checks < 0; }));
        const int pages = document.pageCount();
        QVERIFY(pages > 2);
        QVERIFY(checks > 40);
        QFile::remove(path);
        if (at == 0) at = checks;

        const QByteArray before = "an earlier report";
        if (earlier) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(before);
        }
        checks = 0;
        const Result<void> stopped = document.write(path, [&] { return ++checks == at; });
        QVERIFY(!stopped);
        QCOMPARE(stopped.error().code, ErrorCode::Cancelled);
        QCOMPARE(checks, at);
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left, earlier ? QStringList {u"Report.pdf"_s} : QStringList {});
        if (earlier) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::ReadOnly));
            QCOMPARE(old.readAll(), before);
        }

        QVERIFY(document.write(path));
        QPdfDocument pdf;
        QCOMPARE(pdf.load(path), QPdfDocument::Error::None);
        QCOMPARE(pdf.pageCount(), pages);
    }

    void reportsAnUnwritableFile()
    {
        pdflayout::Document document(QStringLiteral("x"));
        document.addText(QStringLiteral("x"));
        const Result<void> written = document.write(QStringLiteral("/nonexistent-folder/Receipt-x.pdf"));
        QVERIFY(!written);
        QCOMPARE(written.error().code, ErrorCode::Unavailable);
    }
};

VEMOR_TEST_MAIN(TestPdfLayout)

} // namespace tst_pdflayout

#include "tst_pdflayout.moc"
