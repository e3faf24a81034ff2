/*
 * Drives PdfViewerView, pdf::openInvoicePopover() and pdf::showPdfInside() through real widgets: a
 * test shows the view, waits for its generated signal, presses buttons by object name, then looks
 * at the files and windows that result. ViewerFixture supplies the session, an order and four
 * order lines, and its desktop refuses to open files. Invoices land in pdf::privatePdfFolder()
 * under one and the same name, so a test that builds one has to delete it before the next starts.
 * Generation begins when the view is shown and finishes later in the event loop, so signal spies
 * must be in place before that loop runs.
 */
#include "pdf/data/pdffactory.h"
#include "pdf/pdfviewerview.h"
#include "store/desktoppanels.h"
#include "store/session.h"
#include "store/storefixture.h"
#include "store/teammodel.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/buttons.h"
#include "ui/popover.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace tst_pdfviewer {

namespace {

// A desktop without a PDF application.
struct NoPdfApplication : DesktopPanels {
    // The files the desktop was asked to open, in order, so a test can tell that the request got
    // this far.
    QList<QUrl> asked;
    bool openWithDesktop(const QUrl &file) override
    {
        asked << file;
        // False reports that nothing opened the file, which makes the view fall back to the
        // program's own viewer.
        return false;
    }
};

// The order of the members matters: they are initialised as declared, and the initialiser of
// `store` calls withDesktop(), which takes the address of `desktop`. `session` then comes out of
// the finished store.
struct ViewerFixture : StoreFixture {
    NoPdfApplication desktop;
    FirestoreManager &store;
    Session &session;

    ViewerFixture()
        : store(withDesktop())
        , session(*store.session())
    {
        store.user()->setCurrentUser(makeUser("u1", "t1"));
        store.team()->setTeam(makeTeam("t1", {"u1"}));
    }

    FirestoreManager &withDesktop()
    {
        // Set before makeStore(), so that the panels are already in place while the store is
        // built.
        filePanels = &desktop;
        return makeStore();
    }

    static Order order()
    {
        Order order;
        order.id = "o1";
        order.orderNumber = "A7";
        // No client is added by this fixture, so "c1" finds nobody and the invoice names carry
        // client number 0.
        order.bindContact = "c1";
        return order;
    }

    static QList<OrderLineItem> items()
    {
        QList<OrderLineItem> items;
        // An empty brand and a repeated one tell the two names of an invoice apart. The file on
        // disk joins the brands as they come, X + "" + Y + X = "XYX"; the name suggested for
        // saving takes each non-empty brand once, "X-Y".
        for (const QString brand : {"X", "", "Y", "X"}) {
            OrderLineItem line;
            // The size is read before the append, so the ids run from li0 to li3.
            line.id = "li" + QString::number(items.size());
            line.brand = brand;
            line.unitPrice = Decimal(100);
            items.append(line);
        }
        return items;
    }
};

// Presses a button found by object name anywhere below `view`. A failed check returns from this
// helper alone: the test is marked as failed, but its caller carries on with the next line.
void click(QWidget *view, const QString &name)
{
    auto *button = view->findChild<ui::Button3 *>(name);
    QVERIFY(button);
    QVERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

// QTest runs the private slots as tests, feeding a slot from the rows of its `_data` twin where
// there is one. The class is declared in a .cpp file, so the .moc include at the end is what
// brings in its meta-object code.
class TestPdfViewer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The invoice is built on appearance; "查看" opens the file, "保存" writes a copy where chosen.
    void invoiceIsBuiltThenOpenedAndSaved()
    {
        ViewerFixture f;
        PdfViewerView view(
            f.session, receiptType::invoice, OrderLineItem(), ViewerFixture::items(), f.order());
        QVERIFY(view.findChild<QLabel *>("generatingNote"));
        QList<QUrl> opened;
        QStringList suggested;
        QTemporaryDir target;
        // Captured by reference, so changing it later changes the opener's answer without
        // installing another one.
        bool desktopHasViewer = true;
        view.setFileOpener([&](const QUrl &file) {
            opened.append(file);
            return desktopHasViewer;
        });
        // The chooser gets the suggested name without an extension and answers with the full path
        // to write, or with nullopt when the user cancels.
        view.setSaveChooser([&](const QString &name) -> std::optional<QString> {
            suggested.append(name);
            return target.filePath(name + ".pdf");
        });
        // Created before show(), since appearing is what starts the generation.
        QSignalSpy generated(&view, &PdfViewerView::generated);
        view.resize(260, 160);
        view.show();
        // Still visible right after show(), because the invoice is not finished until the event
        // loop has run.
        QVERIFY(view.findChild<QLabel *>("generatingNote")->isVisible());
        QVERIFY(generated.wait());

        const QString file = view.url();
        QVERIFY(QFile::exists(file));
        QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(pdf::privatePdfFolder()).absoluteFilePath());
        QCOMPARE(QFileInfo(file).fileName(), QStringLiteral("AtelierOrder-0-XYX-A7.pdf"));
        QVERIFY(testsupport::saveScreenshot(&view, "pdf_viewer_ready"));

        click(&view, "openPdf");
        QCOMPARE(opened, QList {QUrl::fromLocalFile(file)});
        // An opener that answers true ends the matter; no window of the program is made.
        QVERIFY(!view.insideViewer());
        // Without a PDF application on the desktop the invoice shows in a window of the program.
        desktopHasViewer = false;
        click(&view, "openPdf");
        QVERIFY(view.insideViewer());
        auto *pages = view.insideViewer()->findChild<QPdfView *>("pdfPages");
        QVERIFY(pages && pages->isVisible());
        // The window alone proves little: the document must have loaded and have pages.
        QCOMPARE(pages->document()->status(), QPdfDocument::Status::Ready);
        QVERIFY(pages->document()->pageCount() > 0);
        QVERIFY(testsupport::saveScreenshot(view.insideViewer(), "pdf_viewer_inside"));
        // It closes from itself.
        QVERIFY(view.insideViewer()->findChild<ui::ClosebuttonView *>("closePdf"));
        click(&view, "openPdf"); // the same window again, not a second one
        // The program's viewer hangs below the view here, so a second window would show up as a
        // second QPdfView.
        QCOMPARE(view.findChildren<QPdfView *>().size(), 1);
        view.insideViewer()->close();
        click(&view, "savePdf");
        // Not in the client list: client number 0.
        QCOMPARE(suggested, QStringList {"AtelierOrder-0-X-Y-A7"});
        // The saved copy must match the private file byte for byte, although the two have
        // different names.
        QFile copy(target.filePath("AtelierOrder-0-X-Y-A7.pdf"));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QFile original(file);
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), original.readAll());

        // Cancelling the panel writes nothing; generation does not run twice.
        view.setSaveChooser([](const QString &) { return std::nullopt; });
        QVERIFY(!view.saveFile());
        // Asking again after a finished run must complete without a new signal, so the count stays
        // at 1.
        QCoro::waitFor(view.generate());
        QCOMPARE(generated.count(), 1);
        // The invoice is outside the temporary folder, whose clean-up does not reach it. Left
        // behind, it would also stop the retry test from making a folder of the same name.
        QFile::remove(file);
    }

    // Kinds built elsewhere come ready with their file; kinds nobody builds keep waiting.
    void otherKinds_data()
    {
        QTest::addColumn<receiptType>("type");
        QTest::addColumn<bool>("withFile");
        QTest::newRow("client statement") << receiptType::clientBalance << true;
        QTest::newRow("courier label") << receiptType::shippingLabel << true;
        QTest::newRow("shipping report") << receiptType::shippingReport << false;
        QTest::newRow("transaction report") << receiptType::transactionReport << false;
    }
    void otherKinds()
    {
        QFETCH(receiptType, type);
        QFETCH(bool, withFile);
        ViewerFixture f;
        QTemporaryDir dir;
        // An empty path stands for "no file yet", and is also what url() must then return.
        const QString file = withFile ? dir.filePath("printLabel.pdf") : QString();
        if (withFile) {
            QFile out(file);
            // A bare header is enough, as this test copies the file but does not open it. The
            // block closes `out`, so the bytes are on disk before the view is built.
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write("%PDF-1.4") > 0);
        }
        PdfViewerView view(f.session, type, OrderLineItem(), {}, Order(), file);
        QStringList suggested;
        view.setSaveChooser([&](const QString &name) -> std::optional<QString> {
            suggested.append(name);
            return dir.filePath("copy.pdf");
        });
        view.show();
        // Must return for the kinds without a builder too; a task that waited for a file would
        // hang here.
        QCoro::waitFor(view.generate());
        QCOMPARE(view.url(), file);
        QCOMPARE(view.findChild<QLabel *>("generatingNote")->isVisible(), !withFile);
        if (!withFile) QVERIFY(testsupport::saveScreenshot(&view, "pdf_viewer_waiting"));
        if (withFile) {
            click(&view, "savePdf");
            // These kinds have no order to be named after, so the suggestion is made from the
            // time, which the fixture holds fixed.
            QCOMPARE(suggested, QStringList {QStringLiteral("AtelierERP-%1").arg(StoreFixture::now)});
            QVERIFY(QFile::exists(dir.filePath("copy.pdf")));
        }
    }

    // The order page's invoice button opens the viewer in a popover over it.
    void invoicePopover()
    {
        ViewerFixture f;
        QWidget page;
        page.resize(600, 600);
        auto *button = new QWidget(&page);
        button->setGeometry(250, 400, 100, 40);
        page.show();
        ui::Popover *popover
            = pdf::openInvoicePopover(f.session, button, f.order(), ViewerFixture::items(), Client());
        auto *view = popover->findChild<PdfViewerView *>();
        QVERIFY(view);
        // The popover is already open at this point. The spy still catches the signal because it
        // is sent from the event loop, which first runs in wait().
        QSignalSpy generated(view, &PdfViewerView::generated);
        QVERIFY(generated.wait());
        QVERIFY(!view->url().isEmpty());
        QVERIFY(testsupport::saveScreenshot(popover, "pdf_invoice_popover"));
        // The path is read while the popover still stands, since the view is its child and can go
        // away with it.
        QFile::remove(view->url());
        popover->close();
    }

    // "查看" in the order page's popover on a desktop without a PDF application: the program's own
    // viewer shows, and stays when the popover closes.
    void invoicePopoverOpensTheProgramsViewer()
    {
        ViewerFixture f;
        QWidget page;
        page.resize(600, 600);
        auto *button = new QWidget(&page);
        button->setGeometry(250, 400, 100, 40);
        page.show();
        // Guarded, because the click below gets the popover destroyed and the test has to notice
        // when that happens.
        QPointer<ui::Popover> popover
            = pdf::openInvoicePopover(f.session, button, f.order(), ViewerFixture::items(), Client());
        auto *view = popover->findChild<PdfViewerView *>();
        QSignalSpy generated(view, &PdfViewerView::generated);
        QVERIFY(generated.wait());
        // Copied before the click: afterwards `view` may be gone together with the popover.
        const QString file = view->url();
        click(view, "openPdf");
        // No opener is set on this view, so the request goes through the session to the fixture's
        // desktop.
        QCOMPARE(f.desktop.asked, QList {QUrl::fromLocalFile(file)});
        // The popover is not deleted within the click itself, so this keeps the event loop turning
        // until the guarded pointer becomes null.
        QTRY_VERIFY(!popover);
        // Looked up below the page, not the popover: a dialog owned by the popover would be
        // destroyed with it.
        auto *inside = page.findChild<QDialog *>("pdfInsideViewer");
        QVERIFY(inside);
        QVERIFY(inside->isVisible());
        auto *pages = inside->findChild<QPdfView *>("pdfPages");
        QVERIFY(pages && pages->document()->pageCount() > 0);
        inside->close();
        QFile::remove(file);
    }

    // Opened from a small sheet (a report's), the program's viewer takes the window's room, not the
    // sheet's, and sits over the middle of the window.
    void programsViewerTakesTheWindowsRoom()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("report.pdf");
        {
            // The painter and then the writer are destroyed at the end of this block, which
            // completes the PDF before the viewer loads it.
            QPdfWriter writer(path);
            QPainter painter(&writer);
            painter.drawText(100, 100, "Report");
        }
        QWidget window;
        window.setGeometry(0, 0, 1400, 800);
        window.show();
        QDialog sheet(&window);
        sheet.setGeometry(550, 200, 300, 400);
        sheet.show();
        QPointer<QWidget> inside = pdf::showPdfInside(path, &sheet);
        QVERIFY(inside);
        // Larger than the sheet's 300 by 400 yet inside the window's 1400 by 800, so the size
        // cannot have been taken from the sheet.
        QCOMPARE(inside->size(), QSize(640, 760));
        // The allowance of 2 covers the rounding of centres to whole pixels.
        QVERIFY((inside->geometry().center() - window.geometry().center()).manhattanLength() <= 2);
        inside->close();
    }

    // An invoice that cannot be written says why and offers "重试" instead of waiting for ever;
    // trying again once the cause is gone builds it.
    void invoiceThatCannotBeWrittenOffersRetry()
    {
        ViewerFixture f;
        // The file's place is taken by a folder.
        const QString blocked
            = QDir(pdf::privatePdfFolder()).filePath(QStringLiteral("AtelierOrder-0-XYX-A7.pdf"));
        // A folder under the invoice's name makes writing the file fail. mkpath() itself fails if
        // a regular file of that name is left over from another test.
        QVERIFY(QDir().mkpath(blocked));
        PdfViewerView view(
            f.session, receiptType::invoice, OrderLineItem(), ViewerFixture::items(), f.order());
        QSignalSpy generated(&view, &PdfViewerView::generated);
        view.resize(260, 160);
        view.show();
        // The signal marks the end of a run, not its success: it also comes after a failure, with
        // url() empty and failure() set.
        QVERIFY(generated.wait());
        QVERIFY(view.url().isEmpty());
        // In the program's words, not the file system's.
        QCOMPARE(view.failure(), QStringLiteral("账单未能生成：账单文件无法写入本机，请检查磁盘空间后重试"));
        QVERIFY(!view.findChild<QLabel *>("generatingNote")->isVisible());
        QVERIFY(view.findChild<QLabel *>("failureText")->isVisible());
        QVERIFY(testsupport::saveScreenshot(&view, "pdf_viewer_failed"));

        QVERIFY(QDir(blocked).removeRecursively());
        click(&view, "retryPdf");
        // wait() needs a new emission, so the signal of the failed run does not count here.
        QVERIFY(generated.wait());
        QVERIFY(view.failure().isEmpty());
        QVERIFY(QFile::exists(view.url()));
        QVERIFY(view.findChild<ui::Button3 *>("openPdf")->isVisible());
        QFile::remove(view.url());
    }
};

VEMOR_TEST_MAIN(TestPdfViewer)

} // namespace tst_pdfviewer

#include "tst_pdfviewer.moc"
