#include "store/desktoppanels.h"
#include "support/filepanel.h"
#include "support/testmain.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>

namespace tst_filepanels {

using testsupport::cancelFilePanel;
using testsupport::shownFilePanel;
using testsupport::typeAndAccept;
using testsupport::whenFilePanelShows;

namespace {

void cancel(QFileDialog *panel)
{
    QVERIFY(cancelFilePanel(panel));
}

void choose(QFileDialog *panel, const QString &path)
{
    QVERIFY(typeAndAccept(panel, path));
}

} // namespace

// The program's own file panels, driven as a user drives them (offscreen, Qt's own dialog): a pick, a
// cancel and a pick again, for the open panels and the save panel; a cancelled panel says nothing, a
// chosen file that cannot be read says so.
class TestFilePanels : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    DesktopPanels m_panels;
    QStringList m_told;

    QString file(const QString &name, const QByteArray &bytes)
    {
        QFile out(m_dir.filePath(name));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) qFatal("cannot write");
        return out.fileName();
    }

    QString picture(const QString &name)
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = m_dir.filePath(name);
        if (!image.save(path)) qFatal("cannot write a picture");
        return path;
    }

    QList<QUrl> pickFiles(std::function<void(QFileDialog *)> drive)
    {
        QCoro::Task<QList<QUrl>> picking = m_panels.pickFiles();
        QFileDialog *panel = shownFilePanel();
        if (!panel) return {QUrl(QStringLiteral("no-panel:"))};
        drive(panel);
        // A panel whose answer is lost never ends the pick.
        if (!QTest::qWaitFor([&] { return picking.isReady(); }))
            return {QUrl(QStringLiteral("never-answered:"))};
        return QCoro::waitFor(std::move(picking));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_panels.setTeller([this](const QString &title, const QString &subtitle) {
            m_told << title + QLatin1Char('|') + subtitle;
        });
    }
    void init() { m_told.clear(); }

    // The receipts' and documents' panel: chosen, cancelled, chosen again; several at once.
    void filesPickedCancelledAndPickedAgain()
    {
        const QString scan = file(QStringLiteral("scan.pdf"), "%PDF-1.4 scan");
        const QString photo = picture(QStringLiteral("photo.jpeg"));

        QString title;
        QString accept;
        QString nameLabel;
        bool native = true;
        QList<QUrl> picked = pickFiles([&](QFileDialog *panel) {
            title = panel->windowTitle();
            accept = panel->labelText(QFileDialog::Accept);
            nameLabel = panel->labelText(QFileDialog::FileName);
            native = !panel->testOption(QFileDialog::DontUseNativeDialog);
            choose(panel, scan);
        });
        QCOMPARE(picked, QList {QUrl::fromLocalFile(scan)});
        QCOMPARE(title, QStringLiteral("选择文件"));
        QCOMPARE(accept, QStringLiteral("Select File"));
        // The name field's label is only the save panel's: here it is Qt's own.
        {
            QFileDialog plain;
            plain.setOption(QFileDialog::DontUseNativeDialog);
            QCOMPARE(nameLabel, plain.labelText(QFileDialog::FileName));
        }
        QVERIFY(!native);

        picked = pickFiles(cancel);
        QCOMPARE(picked, QList<QUrl>());

        picked = pickFiles([&](QFileDialog *panel) {
            QVERIFY(testsupport::clickAndAccept(panel, {scan, photo}));
        });
        QCOMPARE(picked, (QList {QUrl::fromLocalFile(scan), QUrl::fromLocalFile(photo)}));
        QCOMPARE(m_told, QStringList());
        // Every panel went once it had answered.
        const auto panelsLeft = [] {
            int left = 0;
            for (QWidget *window : QApplication::topLevelWidgets())
                if (qobject_cast<QFileDialog *>(window)) ++left;
            return left;
        };
        QTRY_COMPARE(panelsLeft(), 0);
    }

    // A chosen file that can be opened but never read to its end (a pipe) is left out and told.
    void unreadableFileIsTold()
    {
        const QString pipe = m_dir.filePath(QStringLiteral("stream.pdf"));
        QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const QList<QUrl> picked = pickFiles([&](QFileDialog *panel) { choose(panel, pipe); });
        QCOMPARE(picked, QList<QUrl>());
        QCOMPARE(m_told, QStringList {QStringLiteral("无法读取文件|stream.pdf")});
    }

    // The picture panel (line items, products, the logo): a picture, a cancel, a file that is no
    // picture (told), a picture again.
    void picturePickedCancelledAndPickedAgain()
    {
        const QString photo = picture(QStringLiteral("logo.png"));
        const QString broken = file(QStringLiteral("broken.png"), "not a picture");
        QWidget page;
        page.resize(400, 300);
        page.show();

        whenFilePanelShows([&](QFileDialog *panel) { choose(panel, photo); });
        std::optional<QImage> chosen = m_panels.pickPicture(&page);
        QVERIFY(chosen);
        QCOMPARE(chosen->size(), QSize(40, 30));

        whenFilePanelShows(cancel);
        QVERIFY(!m_panels.pickPicture(&page));
        QCOMPARE(m_told, QStringList());

        whenFilePanelShows([&](QFileDialog *panel) { choose(panel, broken); });
        QVERIFY(!m_panels.pickPicture(&page));
        QCOMPARE(m_told, QStringList {QStringLiteral("无法读取图片|broken.png")});

        whenFilePanelShows([&](QFileDialog *panel) { choose(panel, photo); });
        QVERIFY(m_panels.pickPicture(&page));
    }

    // The client import's panel: a CSV file, a cancel, a CSV file again.
    void csvPickedCancelledAndPickedAgain()
    {
        const QString list = file(QStringLiteral("clients.csv"), "name,phone\n");
        QWidget page;
        page.resize(400, 300);
        page.show();
        QString title;
        whenFilePanelShows([&](QFileDialog *panel) {
            title = panel->windowTitle();
            choose(panel, list);
        });
        QCOMPARE(m_panels.pickCsvFile(&page), std::optional(list));
        QCOMPARE(title, QStringLiteral("选择csv文件"));
        whenFilePanelShows(cancel);
        QCOMPARE(m_panels.pickCsvFile(&page), std::nullopt);
        whenFilePanelShows([&](QFileDialog *panel) { choose(panel, list); });
        QCOMPARE(m_panels.pickCsvFile(&page), std::optional(list));
    }

    // The save panel of PDFs and pictures: a place chosen (the extension added), a cancel, a place
    // chosen again; its texts are the program's.
    void saveChosenCancelledAndChosenAgain()
    {
        QString title;
        QString lookIn;
        QString nameLabel;
        QString suggested;
        whenFilePanelShows([&](QFileDialog *panel) {
            title = panel->windowTitle();
            lookIn = panel->labelText(QFileDialog::LookIn);
            nameLabel = panel->labelText(QFileDialog::FileName);
            suggested = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
            choose(panel, m_dir.filePath(QStringLiteral("invoice")));
        });
        QCOMPARE(m_panels.chooseSaveURL(QStringLiteral("AtelierOrder-7"), SaveFileType::pdf),
            std::optional(m_dir.filePath(QStringLiteral("invoice.pdf"))));
        QCOMPARE(title, QStringLiteral("保存文件"));
        QCOMPARE(lookIn, QStringLiteral("选择保存路径"));
        QCOMPARE(nameLabel, QStringLiteral("Name:"));
        QCOMPARE(suggested, QStringLiteral("AtelierOrder-7"));

        whenFilePanelShows(cancel);
        QCOMPARE(m_panels.chooseSaveURL(QStringLiteral("ERP-Pic-1"), SaveFileType::jpeg), std::nullopt);

        whenFilePanelShows(
            [&](QFileDialog *panel) { choose(panel, m_dir.filePath(QStringLiteral("card"))); });
        QCOMPARE(m_panels.chooseSaveURL(QStringLiteral("ERP-Pic-2"), SaveFileType::jpeg),
            std::optional(m_dir.filePath(QStringLiteral("card.jpeg"))));
        QCOMPARE(m_told, QStringList());
    }

    // A panel over a popover belongs to the popover's window: the popover closes as the panel shows.
    void panelNeverBelongsToAPopup()
    {
        QWidget page;
        page.resize(400, 300);
        page.show();
        auto *popup = new QWidget(&page, Qt::Popup);
        auto *inside = new QWidget(popup);
        QCOMPARE(panelParent(inside), &page);
        QCOMPARE(panelParent(&page), &page);
        delete popup;
    }

    // Only web addresses and the program's own pictures and PDFs ever reach the desktop's opener.
    void desktopOpensOnlyWhatIsSafe_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://img.example.com/a.jpeg!s" << true;
        QTest::newRow("http") << "http://example.com/page" << true;
        QTest::newRow("no host") << "https:///a.jpeg" << false;
        QTest::newRow("a PDF written here") << "local:preview.pdf" << true;
        QTest::newRow("a picture written here") << "local:preview.jpeg" << true;
        QTest::newRow("a program") << "local:run.sh" << false;
        QTest::newRow("a folder") << "local:" << false;
        QTest::newRow("a device") << "file:///dev/zero" << false;
        QTest::newRow("missing") << "local:gone.pdf" << false;
        QTest::newRow("another machine") << "file://server/share/a.pdf" << false;
        QTest::newRow("mail") << "mailto:a@example.com" << false;
        QTest::newRow("a desktop entry") << "local:app.desktop" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
    }
    void desktopOpensOnlyWhatIsSafe()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        for (const QString name : {"preview.pdf", "preview.jpeg", "run.sh", "app.desktop"})
            file(name, "x");
        const QUrl url = address.startsWith(u"local:") ? QUrl::fromLocalFile(m_dir.filePath(address.mid(6)))
                                                       : QUrl(address);
        QCOMPARE(mayOpenWithDesktop(url), opened);
    }
};

VEMOR_TEST_MAIN(TestFilePanels)

} // namespace tst_filepanels

#include "tst_filepanels.moc"
