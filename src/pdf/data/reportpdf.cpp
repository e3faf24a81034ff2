#include "model/dates.h"
#include "pdf/data/orderreceiptrules.h"
#include "pdf/data/pdffactory.h"
#include "pdf/data/reportpdfrules.h"
#include "platform/imagecache/imagecache.h"
#include "platform/pdflayout/pdflayout.h"
#include "store/relaterecords.h"
#include "ui/colors.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QLocale>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

using namespace pdflayout;
using namespace Qt::StringLiterals;

namespace {

const LineStyle kDarkGrayLine {LineKind::full, QColor(85, 85, 85), 1};
// The table draws a thumbnail about 100 dots wide and the PDF keeps it at half that (150 dots an
// inch): decoded straight at that size, nothing is scaled again and fewer pixels are decoded.
const QSize kThumbnailTarget(50, 50);
// Thumbnails asked for ahead of the one taken, a group at a time.
constexpr qsizetype kThumbnailWindow = 256;
constexpr qsizetype kThumbnailGroup = 32;

TextStyle bold(qreal size, Qt::Alignment alignment = Qt::AlignLeft, QColor color = Qt::black)
{
    return {size, true, color, alignment};
}

Table smallTable(const QList<QStringList> &rows, Qt::Alignment first, const TableStyle &style)
{
    Table table;
    table.widths = {0.5, 0.5};
    table.alignments = {first, Qt::AlignRight};
    table.padding = 5;
    table.style = style;
    for (const QStringList &texts : rows) {
        QList<Cell> row;
        for (const QString &text : texts)
            row.append(Cell {text, {}});
        table.rows.append(row);
    }
    return table;
}

QString shortDate(qint64 seconds)
{
    return shortDateString(seconds);
}

// What the report shows, worked out from the records off the main thread (a busy month has tens of
// thousands of rows).
struct ReportContent {
    QList<pdf::ReportRow> rows;
    qsizetype count = 0;
    QList<QStringList> totals;
    // The thumbnails the rows show, each once, in the order of the rows.
    QStringList pictures;
};

// What the page frame takes from the main thread (the named colours, the logo, today's date).
struct ReportFrame {
    QString subject;
    QImage logo;
    QString footer;
    QColor pageNumbers;
    TableStyle recordStyle;
    TableStyle summaryStyle;
};

ReportContent reportContent(const RelateRecords &records, const ReportFilter &filter,
    const pdf::ReportSymbols &symbols, bool pictures)
{
    ReportContent content;
    content.rows = pdf::reportRecordRows(records, filter, symbols, &shortDate);
    content.count = pdf::reportRecordCount(records, filter.type);
    content.totals = pdf::reportTotals(records, filter, symbols);
    QSet<QString> seen;
    for (pdf::ReportRow &row : content.rows) {
        row.picture = pictures ? pdf::reportThumbnailAddress(row.picture) : QString();
        if (row.picture.isEmpty() || seen.contains(row.picture)) continue;
        seen.insert(row.picture);
        content.pictures.append(row.picture);
    }
    return content;
}

// Lays the report out and writes it; runs on a worker thread.
Result<void> writeReport(const ReportFrame &frame, const ReportContent &report, const ReportFilter &filter,
    const QString &month, const QHash<QString, QImage> &thumbnails, const QString &path,
    const std::function<bool()> &stop)
{
    pdflayout::Document document(u"Report"_s, Frame::none);
    document.setSubject(frame.subject);
    document.setMargins(30, 30, 30, 30);
    document.setSpacing(15, 15);

    Column &headerLeft = document.header(Qt::AlignLeft);
    headerLeft.addSpace(5);
    headerLeft.addPicture(Picture {frame.logo, {}, QSizeF(150, 40), 5, 0.85});
    Column &headerRight = document.header(Qt::AlignRight);
    headerRight.addText(u"Report"_s, bold(25, Qt::AlignRight));
    headerRight.addText(filter.name, bold(20, Qt::AlignRight));

    document.footer(Qt::AlignLeft).addText(frame.footer, bold(8));
    document.footer(Qt::AlignRight)
        .addPageNumbers(u"%1 / %2"_s, 1, 20, bold(8, Qt::AlignRight, frame.pageNumbers));

    Column &content = document.content();
    content.addSeparator(kDarkGrayLine);

    content.addSpace(20);
    const auto count = content.addSection({0.6, 0.4});
    count->column(1).addTable(smallTable({{u"月份"_s, month}, {u"类型"_s, pdf::reportTypeWord(filter.type)},
                                             {u"符合条件记录"_s, QString::number(report.count)}},
        Qt::AlignLeft, frame.summaryStyle));

    const pdf::ReportTableShape shape = pdf::reportTableShape(filter.type);
    Table table;
    table.widths = shape.widths;
    for (const QChar a : shape.alignments)
        table.alignments.append(a == u'L' ? Qt::AlignLeft : Qt::AlignHCenter);
    table.padding = shape.padding;
    table.style = frame.recordStyle;
    QList<Cell> header;
    for (const QString &title : shape.titles)
        header.append(Cell {title, {}});
    table.rows.reserve(report.rows.size() + 1);
    table.rows.append(header);
    for (const pdf::ReportRow &row : report.rows) {
        QList<Cell> cells;
        for (const QString &text : row.cells)
            cells.append(Cell {text, {}});
        if (!row.picture.isEmpty() && shape.pictureColumn >= 0)
            cells[shape.pictureColumn].picture = thumbnails.value(row.picture);
        table.rows.append(cells);
    }
    content.addSpace(20);
    content.addSection({1})->column(0).addTable(table);

    content.addSpace(20);
    const auto totals = content.addSection({0.6, 0.4});
    totals->column(1).addTable(smallTable(report.totals, Qt::AlignHCenter, frame.summaryStyle));
    return document.write(path, stop);
}

Error noLongerWanted()
{
    return Error {ErrorCode::Cancelled, u"the report is no longer wanted"_s};
}

} // namespace

QCoro::Task<Result<QString>> PdfFactory::makeReportPDF(
    RelateRecords records, ReportFilter filter, QString month)
{
    const QString folder = m_folder.isEmpty() ? pdf::privatePdfFolder() : m_folder;
    if (folder.isEmpty())
        co_return makeError(ErrorCode::PermissionDenied, u"no private folder for the PDF"_s);
    const QString path = QDir(folder).filePath(pdf::reportFileName(m_team.teamName, filter.type, month));
    const AppCurrency &currency = m_team.preference.CurrencySymbol;
    const pdf::ReportSymbols symbols {currency.purchase, currency.balance, currency.percition};
    const bool pictures = pdf::reportTableShape(filter.type).pictureColumn >= 0 && m_images;
    const std::function<bool()> stop = m_stop;
    const auto stopped = [&stop] { return stop && stop(); };

    // Rows, count and totals on a worker; the main thread stays free for the screen meanwhile. The
    // records and the rows belong to the workers alone, so a busy month is freed there too.
    QFuture<ReportContent> preparing
        = QtConcurrent::run([records = std::move(records), filter, symbols, pictures] {
              return reportContent(records, filter, symbols, pictures);
          });
    auto report = std::make_shared<ReportContent>(co_await preparing);
    preparing = QFuture<ReportContent>();
    if (stopped()) co_return noLongerWanted();

    // The thumbnails come through the image cache, which lives on the main thread: asked for a window
    // ahead so it reads and decodes them side by side, each group in a turn of its own (the cache
    // takes what one turn asked as one task), and taken in order as they come.
    QHash<QString, QImage> thumbnails;
    std::deque<std::pair<QString, QCoro::Task<Result<QImage>>>> loading;
    qsizetype next = 0;
    bool givenUp = false;
    while (next < report->pictures.size() || !loading.empty()) {
        givenUp = givenUp || stopped();
        while (!givenUp && next < report->pictures.size()
            && qsizetype(loading.size()) + kThumbnailGroup <= kThumbnailWindow) {
            for (const qsizetype end = std::min(report->pictures.size(), next + kThumbnailGroup); next < end;
                 ++next) {
                const QString &address = report->pictures.at(next);
                loading.emplace_back(address, m_images->load(address, kThumbnailTarget));
            }
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
        if (loading.empty()) break;
        // Asked ones are awaited even when the report is given up: the cache resumes them later.
        auto [address, task] = std::move(loading.front());
        loading.pop_front();
        const Result<QImage> loaded = co_await std::move(task);
        if (loaded) thumbnails.insert(address, *loaded);
    }
    if (givenUp || stopped()) co_return noLongerWanted();

    ReportFrame frame;
    frame.subject = u"Report："_s + QString::number(m_now);
    frame.logo = m_logo;
    const QDate today = QDateTime::fromSecsSinceEpoch(m_now).date();
    frame.footer
        = pdf::reportConditionSummary(filter) + u'\n' + QLocale().toString(today, QLocale::ShortFormat);
    frame.pageNumbers = ui::namedColor(u"pureBlack", ui::ColorScheme::Light);
    frame.recordStyle = pdf::pdfTextStyles(false, u"blue"_s, 8);
    frame.summaryStyle = pdf::pdfTextStyles(true, u"blue"_s, 8);
    // Laying out and writing a month takes seconds: on a worker, so the window stays live.
    QFuture<Result<void>> writing = QtConcurrent::run(
        [frame, report = std::move(report), filter, month, thumbnails = std::move(thumbnails), path, stop] {
            return writeReport(frame, *report, filter, month, thumbnails, path, stop);
        });
    const Result<void> written = co_await writing;
    if (!written) {
        if (written.error().code != ErrorCode::Cancelled)
            qWarning().noquote() << "report:" << written.error().message;
        co_return written.error();
    }
    co_return path;
}
