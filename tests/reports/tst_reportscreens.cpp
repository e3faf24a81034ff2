/*
 * Opens the report list, its editor, its condition chips and the PDF dialog offscreen and checks
 * what they show, what the document store holds and which text the finished PDFs contain. Each
 * test builds its own ReportsFixture, and a fault is set up on it before the widget that should
 * meet it is shown. The widgets finish their work asynchronously: a test puts its QSignalSpy in
 * place before show() or a click, then waits with the QTRY macros for reloaded or generated. Both
 * signals also end a failed attempt, so the outcome is read from the notice or the error text.
 */
#include "finance/financeview.h"
#include "model/failurereason.h"
#include "reports/costomizefilterview.h"
#include "reports/data/reportlistmodel.h"
#include "reports/reportdialog.h"
#include "reports/reportfilterlistview.h"
#include "reports/reportsubfilterview.h"
#include "reports/selectablebutton.h"
#include "reportsfixture.h"
#include "store/querydecoding.h"
#include "support/eventloop.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/activityindicator.h"
#include "ui/buttons.h"
#include "ui/inputfields.h"
#include "ui/style.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <atomic>

namespace tst_reportscreens {

using namespace Qt::StringLiterals;

namespace {

// Pages are joined without a separator and white space is dropped last, so line breaks inside a
// table cell do not matter. Expected strings must therefore be written without spaces and in
// normalised form, for example with the ASCII colon and comma that the full-width ones turn into.
// A file that does not load gives an empty string, which fails a search for expected text but not
// a check that some text is absent.
QString pdfText(const QString &path)
{
    QPdfDocument pdf;
    if (pdf.load(path) != QPdfDocument::Error::None) return {};
    QString text;
    for (int page = 0; page < pdf.pageCount(); ++page)
        text += pdf.getAllText(page).text();
    // The CJK font's radicals come back as their compatibility forms.
    return text.normalized(QString::NormalizationForm_KC).remove(QRegularExpression(u"\\s"_s));
}

// Copies the PDF into the folder VEMOR_SCREENSHOT_DIR names, so it can be looked at.
void keepForLooking(const QString &path, const QString &name)
{
    const QString dir = qEnvironmentVariable("VEMOR_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    // QFile::copy() refuses to overwrite, so the file of an earlier run has to go first.
    QFile::remove(dir + u'/' + name);
    QFile::copy(path, dir + u'/' + name);
}

int rowsOf(ReportListModel *model, ReportListModel::Kind kind)
{
    int count = 0;
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->kind(model->index(row)) == kind) ++count;
    return count;
}

} // namespace

// The report centre offscreen on the program's own areas. Set VEMOR_SCREENSHOT_DIR to keep pictures
// of it and the PDFs.
class TestReportScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ui::installAppStyle(); }

    // A new team opens the centre on its four presets, one in each section.
    void presetsForANewTeam()
    {
        ReportsFixture f;
        ReportFilterListView list(f.reports(), f.areas->navigator(), u"202407"_s, false);
        list.resize(400, 700);
        list.show();
        QTRY_VERIFY(list.listing());
        QCOMPARE(rowsOf(list.model(), ReportListModel::Kind::heading), 4);
        QCOMPARE(rowsOf(list.model(), ReportListModel::Kind::definition), 4);
        QCOMPARE(rowsOf(list.model(), ReportListModel::Kind::create), 0);
        QVERIFY(testsupport::saveScreenshot(&list, u"reports_list"_s));

        // Deleting the only waybill report leaves that section its "定制报表" button.
        list.removeReportFilter(f.preset(ReportType::shipping));
        // Compared without waiting: the model has to show the deletion by the time
        // removeReportFilter() returns.
        QCOMPARE(rowsOf(list.model(), ReportListModel::Kind::create), 1);
        QCOMPARE(f.db->collection(docpath::reportFilters(u"t1")).get()->size(), 3);
    }

    void demoShowsItsNotice()
    {
        ReportsFixture f(u"demo"_s);
        ReportFilterListView list(f.reports(), f.areas->navigator(), u"202407"_s, false);
        QSignalSpy reloaded(&list, &ReportFilterListView::reloaded);
        list.show();
        QTRY_COMPARE(reloaded.size(), 1);
        QVERIFY(!list.listing());
        QCOMPARE(list.noticeText(), u"demo账户为模拟数据，无法生成报表"_s);
    }

    // A centre with nothing to list says why instead of spinning: the demo as a refusal, a read or
    // a presets' write that failed in the program's words with "重试", which lists once it works.
    void emptyCentreSaysWhy_data()
    {
        QTest::addColumn<QString>("team");
        QTest::addColumn<QString>("failure"); // "", "refused" (the presets' write), "away"
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("notice");
        const QString away = failureReason(Error {ErrorCode::Unavailable, {}});
        QTest::newRow("demo") << u"demo"_s << QString() << u"演示账户"_s
                              << u"demo账户为模拟数据，无法生成报表"_s;
        QTest::newRow("presets refused")
            << u"t1"_s << u"refused"_s << QString() << u"报表设置读取失败："_s + away;
        QTest::newRow("server away") << u"t1"_s << u"away"_s << QString() << u"报表设置读取失败："_s + away;
    }
    void emptyCentreSaysWhy()
    {
        QFETCH(QString, team);
        QFETCH(QString, failure);
        QFETCH(QString, heading);
        QFETCH(QString, notice);
        ReportsFixture f(team, true);
        // The two faults hit different steps: with failing set the backend answers but refuses the
        // presets' commit, with reachable off it does not answer at all. They are set before
        // show(), because showing the list starts the first attempt.
        if (failure == u"refused") f.backend->failing = {docpath::reportFilters(team)};
        if (failure == u"away") f.backend->reachable = false;
        ReportFilterListView list(f.reports(), f.areas->navigator(), u"202407"_s, false);
        list.resize(400, 700);
        QSignalSpy reloaded(&list, &ReportFilterListView::reloaded);
        list.show();
        QTRY_COMPARE(reloaded.size(), 1);
        QVERIFY(!list.listing());
        QVERIFY(!list.findChild<ui::ActivityIndicator *>()->isVisible());
        const auto *shownHeading = list.findChild<QLabel *>(u"reportHeading"_s);
        QCOMPARE(shownHeading && shownHeading->isVisible() ? shownHeading->text() : QString(), heading);
        QCOMPARE(list.noticeText(), notice);
        auto *retry = list.findChild<ui::Tappable *>(u"retryReports"_s);
        // The button is there in each row and merely hidden for the demo, whose row has an empty
        // failure.
        QCOMPARE(retry->isVisible(), !failure.isEmpty());
        QVERIFY(testsupport::saveScreenshot(&list, u"reports_empty_"_s + QTest::currentDataTag()));
        if (failure.isEmpty()) return;

        f.backend->failing.clear();
        f.backend->reachable = true;
        Q_EMIT retry->clicked();
        QTRY_VERIFY(list.listing());
        // Four definitions show that the retry also wrote the presets the first attempt could not
        // store.
        QCOMPARE(rowsOf(list.model(), ReportListModel::Kind::definition), 4);
    }

    // Edit a preset in the editor and save it: its own document changes, the list shows it.
    void editAndSaveADefinition()
    {
        ReportsFixture f;
        ReportFilterListView list(f.reports(), f.areas->navigator(), u"202407"_s, false);
        list.show();
        QTRY_VERIFY(list.listing());
        const ReportFilter preset = f.preset(ReportType::order);
        list.editReportFilter(preset);
        auto *editor = qobject_cast<CostomizeFilterView *>(list.openSheetContent());
        QVERIFY(editor);
        QTRY_VERIFY(editor->isVisible());
        // As typing does.
        QLineEdit *name = editor->nameField()->lineEdit();
        name->setText(u"本月库存"_s);
        // QLineEdit::setText() emits textChanged but not textEdited, which Qt keeps for the user's
        // input, so the test sends it by hand.
        Q_EMIT name->textEdited(name->text());
        editor->typeChips().at(2)->clicked(); // "库存"
        // The sort choices follow the type: after the switch to stock there are three, and the
        // first is preselected.
        QCOMPARE(editor->sortChips().size(), 3);
        QVERIFY(editor->sortChips().at(0)->showDot()); // "品牌"
        // Conditions belong to the type they were chosen for; switching the type must put them
        // back to the empty sub-filter.
        QCOMPARE(editor->filter().subFilter, ReportSubFilter());
        editor->sortChips().at(2)->clicked(); // "数量"
        QVERIFY(testsupport::saveScreenshot(editor->window(), u"reports_editor"_s));
        // Made only now, so the listing that opened the page is not counted and the one expected
        // signal is the save's.
        QSignalSpy reloaded(&list, &ReportFilterListView::reloaded);
        editor->findChild<ui::Tappable *>(u"saveReport"_s)->clicked();
        QTRY_COMPARE(reloaded.size(), 1);

        const auto stored
            = decodeDocument<ReportFilter>(f.db->document(docpath::reportFilter(u"t1", preset.id)).get());
        QVERIFY(stored);
        QCOMPARE(stored->name, u"本月库存"_s);
        QCOMPARE(stored->type, ReportType::stock);
        QCOMPARE(stored->sort, ReportSortType::qty);
        // Still four documents: saving wrote over the preset's own one, found by its id, instead
        // of adding a fifth.
        QCOMPARE(f.db->collection(docpath::reportFilters(u"t1")).get()->size(), 4);
    }

    // A chosen value the team no longer offers shows as a removable chip.
    void staleValuesAreRemovable()
    {
        ReportsFixture f;
        TeamPreference preference;
        preference.orderStatus = {u"待采购"_s, u"已完成"_s};
        ReportSubfilterView conditions([&] { return preference; }, [] { return QList<Brand> {}; });
        ReportSubFilter chosen;
        chosen.status = {u"旧状态"_s, u"已完成"_s};
        conditions.setReport(ReportType::order, chosen);
        conditions.show();
        QCOMPARE(conditions.buttons().first()->title(), u"状态  2"_s);
        conditions.openOptions(u"状态"_s);
        ReportFilterOptionView *options = conditions.optionView();
        QVERIFY(options);
        QCOMPARE(options->chipTexts(), (QStringList {u"× 旧状态"_s, u"待采购"_s, u"已完成"_s}));
        QVERIFY(testsupport::saveScreenshot(options->window(), u"reports_options"_s));
        QVERIFY(options->tapOption(u"× 旧状态"_s));
        QCOMPARE(conditions.subfilter().status, QStringList {u"已完成"_s});
        // Once deselected the dropped value vanishes, since the team no longer offers it, whereas
        // an offered value keeps its chip when it is not chosen; 待采购 shows that.
        QCOMPARE(options->chipTexts(), (QStringList {u"待采购"_s, u"已完成"_s}));
        // The title counts chosen values, dropped ones included, and so goes from 2 to 1 without
        // the options being reopened.
        QCOMPARE(conditions.buttons().first()->title(), u"状态  1"_s);
    }

    // Each preset's PDF of the prepared month, read back as text: its rows and its totals.
    void reportPdf_data()
    {
        QTest::addColumn<ReportType>("type");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        // Sales of ¥600 less ¥225 give the profit of ¥375; the text 未付款 must not appear in a
        // report of paid orders.
        QTest::newRow("paid orders") << ReportType::order
                                     << QStringList {u"符合条件记录2"_s, u"总数4"_s, u"€50"_s, u"¥225"_s,
                                            u"总售¥600"_s, u"利润¥375"_s, u"汇:abc"_s,
                                            u"过滤:不限,排序:时间"_s}
                                     << QStringList {u"未付款"_s};
        // Freight of ¥50.5 and fees of ¥7.5 add up to the ¥58 of the total.
        QTest::newRow("freight") << ReportType::shipping
                                 << QStringList {u"SF001"_s, u"DHL002"_s, u"单品费用"_s, u"运费¥50.5"_s,
                                        u"费用¥7.5"_s, u"总计¥58"_s, u"符合条件记录2"_s}
                                 << QStringList {};
        // Three pieces at ¥60 make the stock value of ¥180; the absent brand is one the active
        // preset leaves out.
        QTest::newRow("active stock")
            << ReportType::stock
            << QStringList {u"Prada"_s, u"¥60"_s, u"品牌数1"_s, u"总库存3"_s, u"总库值¥180"_s, u"活跃2"_s}
            << QStringList {u"Loewe"_s};
        // One expense and one income, so each total equals its single entry. The absent check is a
        // plain substring search: an amount beginning with ¥9 added to the prepared month would
        // trip it.
        QTest::newRow("all entries") << ReportType::transaction
                                     << QStringList {u"房租"_s, u"工资"_s, u"支出笔数1"_s, u"收入笔数1"_s,
                                            u"总支出¥100.25"_s, u"总收入¥50"_s}
                                     << QStringList {u"¥9"_s};
    }
    void reportPdf()
    {
        QFETCH(ReportType, type);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        ReportsFixture f;
        f.prepareMonth();
        ReportDialog dialog(f.reports(), f.areas->navigator(), f.preset(type), u"202407"_s);
        dialog.resize(300, 400);
        QSignalSpy generated(&dialog, &ReportDialog::generated);
        dialog.show();
        QTRY_COMPARE(generated.size(), 1);
        // generated is also sent for a failed report, so the error text is checked first and
        // printed as the reason.
        QVERIFY2(dialog.errorText().isEmpty(), qPrintable(dialog.errorText()));
        QVERIFY(dialog.viewer());
        QVERIFY(dialog.filePath().endsWith(u"Shop-AReport-"_s + pdf_word(type) + u"-202407.pdf"_s));
        const QString text = pdfText(dialog.filePath());
        for (const QString &expected : present)
            QVERIFY2(text.contains(expected), qPrintable(expected + u" in "_s + text));
        for (const QString &unexpected : absent)
            QVERIFY2(!text.contains(unexpected), qPrintable(unexpected));
        QVERIFY(testsupport::saveScreenshot(&dialog, u"reports_dialog_"_s + QString::number(int(type))));
        keepForLooking(dialog.filePath(), u"report_"_s + QString::number(int(type)) + u".pdf"_s);
    }

    // A file that cannot be written, or a month that cannot be read, is an error in the program's
    // words with a retry, not a wait for ever; the retry makes the file once the cause is gone.
    void failedReportOffersRetry_data()
    {
        QTest::addColumn<bool>("reading");
        QTest::addColumn<QString>("error");
        QTest::newRow("the file cannot be written")
            << false << u"报表生成失败：报表文件无法写入本机，请检查磁盘空间后重试"_s;
        QTest::newRow("the month cannot be read")
            << true << u"报表生成失败："_s + failureReason(Error {ErrorCode::Unavailable, {}});
    }
    void failedReportOffersRetry()
    {
        QFETCH(bool, reading);
        QFETCH(QString, error);
        ReportsFixture f(u"t1"_s, true);
        f.prepareMonth();
        // Each row breaks one step: an unreachable backend stops the reading, and a folder under
        // /proc, where Linux lets no one create directories, stops the writing.
        if (reading)
            f.backend->reachable = false;
        else
            f.reports().setPdfFolder(u"/proc/no-such-folder"_s);
        ReportDialog dialog(
            f.reports(), f.areas->navigator(), f.preset(ReportType::transaction), u"202407"_s);
        QSignalSpy generated(&dialog, &ReportDialog::generated);
        dialog.show();
        QTRY_COMPARE(generated.size(), 1);
        QCOMPARE(dialog.errorText(), error);
        QVERIFY(dialog.filePath().isEmpty());
        f.backend->reachable = true;
        f.reports().setPdfFolder(f.pdfs.path());
        dialog.findChild<ui::Tappable *>(u"retryReport"_s)->clicked();
        QTRY_COMPARE(generated.size(), 2);
        QVERIFY(!dialog.filePath().isEmpty());
    }

    // Closing the report screen while its PDF is written gives the writing up: the program goes on,
    // and neither the file nor a part of it is left; the next report is made as before.
    void closingWhileWritingLeavesNoFile()
    {
        ReportsFixture f;
        f.prepareMonth();
        QThread *const mainThread = QThread::currentThread();
        // A handshake: the writer releases writing to report that it has arrived and then blocks
        // on carryOn until the test lets it go.
        QSemaphore writing;
        QSemaphore carryOn;
        std::atomic<int> writerChecks {0};
        // The writer's third check comes while it draws, its file open: it waits there for the test.
        f.reports().setStopProbe([&] {
            // The probe is asked on the main thread too; blocking there would stop the event loop
            // that QTRY_COMPARE needs, so these calls are neither counted nor held.
            if (QThread::currentThread() == mainThread) return;
            if (++writerChecks == 3) {
                writing.release();
                carryOn.acquire();
            }
        });
        const QDir folder(f.pdfs.path());
        auto *dialog
            = new ReportDialog(f.reports(), f.areas->navigator(), f.preset(ReportType::order), u"202407"_s);
        dialog->show();
        // A failed check must not leave the writer waiting.
        const auto letGo = qScopeGuard([&] { carryOn.release(); });
        QTRY_COMPARE(writing.available(), 1);
        // The writer is still blocked here, so the destructor must return without waiting for it;
        // if it waited, carryOn would not be released and the test would hang.
        delete dialog;
        // The guard releases once more at the end of the test; the writer blocks a single time, so
        // the extra permit is left over without effect.
        carryOn.release();
        // Wait for the pool thread first, then deliver what it posted to the main thread; listing
        // the folder earlier could still find the file about to be removed.
        QThreadPool::globalInstance()->waitForDone();
        testsupport::processPostedEvents(3);
        const QStringList left = folder.entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u' ')));

        // The probe captured this test's locals by reference, so it is taken out before the next
        // report starts.
        f.reports().setStopProbe({});
        ReportDialog again(f.reports(), f.areas->navigator(), f.preset(ReportType::order), u"202407"_s);
        QSignalSpy generated(&again, &ReportDialog::generated);
        again.show();
        QTRY_COMPARE(generated.size(), 1);
        QVERIFY2(again.errorText().isEmpty(), qPrintable(again.errorText()));
        QVERIFY(QFileInfo(again.filePath()).size() > 0);
        // The folder holds exactly the new report: the abandoned one has not turned up late.
        QCOMPARE(folder.entryList(QDir::Files), QStringList {QFileInfo(again.filePath()).fileName()});
    }

    // The finance page holds the centre under "报表中心" and moves it with its month.
    void financePageCarriesTheCentre()
    {
        ReportsFixture f;
        FinanceView page(f.areas->session, *f.areas->finance, f.areas->navigator());
        auto *centre = page.findChild<ReportFilterListView *>();
        QVERIFY(centre);
        // Set before the page is shown: the centre must already know the month when it lists for
        // the first time.
        page.setCurrentMonth(u"202401"_s);
        QCOMPARE(centre->fhysicalMonth(), u"202401"_s);
        page.resize(1400, 800);
        page.show();
        QTRY_VERIFY(centre->listing());
        QVERIFY(testsupport::saveScreenshot(&page, u"reports_finance_page"_s));
    }

private:
    // The word each type puts in the PDF's file name. A new type needs its case here, or the empty
    // result makes the name check in reportPdf() fail.
    static QString pdf_word(ReportType type)
    {
        switch (type) {
        case ReportType::order:
            return u"订单"_s;
        case ReportType::shipping:
            return u"运单"_s;
        case ReportType::transaction:
            return u"记账交易"_s;
        case ReportType::stock:
            return u"库存"_s;
        }
        return {};
    }
};

VEMOR_TEST_MAIN(TestReportScreens)

} // namespace tst_reportscreens

#include "tst_reportscreens.moc"
