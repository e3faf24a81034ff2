#include "platform/pdflayout/pdflayout.h"

#include <QFile>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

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

    void reportsAnUnwritableFile()
    {
        pdflayout::Document document(QStringLiteral("x"));
        document.addText(QStringLiteral("x"));
        const Result<void> written = document.write(QStringLiteral("/nonexistent-folder/Receipt-x.pdf"));
        QVERIFY(!written);
        QCOMPARE(written.error().code, ErrorCode::Unavailable);
    }
};

QTEST_MAIN(TestPdfLayout)
#include "tst_pdflayout.moc"
