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
