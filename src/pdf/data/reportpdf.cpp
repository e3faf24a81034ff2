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
#include <algorithm>
#include <chrono>
#include <deque>
#include <qcoro/qcorotimer.h>

using namespace pdflayout;
using namespace Qt::StringLiterals;

namespace {

const LineStyle kDarkGrayLine {LineKind::full, QColor(85, 85, 85), 1};
// The table draws a thumbnail about 100 dots wide and the PDF keeps it at half that (150 dots an
// inch): decoded straight at that size, nothing is scaled again and fewer pixels are decoded.
const QSize kThumbnailTarget(50, 50);
// Thumbnails asked for ahead of the row being laid out, a group at a time.
constexpr qsizetype kThumbnailWindow = 256;
constexpr qsizetype kThumbnailGroup = 32;

TextStyle bold(qreal size, Qt::Alignment alignment = Qt::AlignLeft, QColor color = Qt::black)
{
    return {size, true, color, alignment};
}

Table smallTable(const QList<QStringList> &rows, Qt::Alignment first)
{
    Table table;
    table.widths = {0.5, 0.5};
    table.alignments = {first, Qt::AlignRight};
    table.padding = 5;
    table.style = pdf::pdfTextStyles(true, u"blue"_s, 8);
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

} // namespace

QCoro::Task<Result<QString>> PdfFactory::makeReportPDF(
    RelateRecords records, ReportFilter filter, QString month)
{
    const AppCurrency &currency = m_team.preference.CurrencySymbol;
    const pdf::ReportSymbols symbols {currency.purchase, currency.balance, currency.percition};

    pdflayout::Document document(u"Report"_s, Frame::none);
    document.setMargins(30, 30, 30, 30);
    document.setSpacing(15, 15);

    Column &headerLeft = document.header(Qt::AlignLeft);
    headerLeft.addSpace(5);
    headerLeft.addPicture(Picture {m_logo, {}, QSizeF(150, 40), 5, 0.85});
    Column &headerRight = document.header(Qt::AlignRight);
    headerRight.addText(u"Report"_s, bold(25, Qt::AlignRight));
    headerRight.addText(filter.name, bold(20, Qt::AlignRight));

    const QDate today = QDateTime::fromSecsSinceEpoch(m_now).date();
    document.footer(Qt::AlignLeft)
        .addText(
            pdf::reportConditionSummary(filter) + u'\n' + QLocale().toString(today, QLocale::ShortFormat),
            bold(8));
    document.footer(Qt::AlignRight)
        .addPageNumbers(u"%1 / %2"_s, 1, 20,
            bold(8, Qt::AlignRight, ui::namedColor(u"pureBlack", ui::ColorScheme::Light)));

    Column &content = document.content();
    content.addSeparator(kDarkGrayLine);

    content.addSpace(20);
    const auto count = content.addSection({0.6, 0.4});
    count->column(1).addTable(
        smallTable({{u"月份"_s, month}, {u"类型"_s, pdf::reportTypeWord(filter.type)},
                       {u"符合条件记录"_s, QString::number(pdf::reportRecordCount(records, filter.type))}},
            Qt::AlignLeft));

    // The record table; thumbnails one after another so the rows keep their order.
    const pdf::ReportTableShape shape = pdf::reportTableShape(filter.type);
    Table table;
    table.widths = shape.widths;
    for (const QChar a : shape.alignments)
        table.alignments.append(a == u'L' ? Qt::AlignLeft : Qt::AlignHCenter);
    table.padding = shape.padding;
    table.style = pdf::pdfTextStyles(false, u"blue"_s, 8);
    QList<Cell> header;
    for (const QString &title : shape.titles)
        header.append(Cell {title, {}});
    table.rows.append(header);
    const QList<pdf::ReportRow> rows = pdf::reportRecordRows(records, filter, symbols, &shortDate);
    QStringList addresses;
    if (shape.pictureColumn >= 0 && m_images) {
        addresses.reserve(rows.size());
        for (const pdf::ReportRow &row : rows)
            addresses.append(pdf::reportThumbnailAddress(row.picture));
    }
    // The thumbnails are asked for a window of rows ahead, so the cache reads and decodes them side
    // by side; they are taken in row order as they come. The cache reads and decodes what one turn of
    // the event loop asked as one task, so each group is asked in a turn of its own: the next group
    // is read while the one before is decoded.
    QHash<QString, QImage> fetched;
    QSet<QString> asked;
    std::deque<std::pair<QString, QCoro::Task<Result<QImage>>>> loading;
    qsizetype nextAsk = 0;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        while (nextAsk < addresses.size() && nextAsk + kThumbnailGroup <= r + kThumbnailWindow) {
            bool waiting = false;
            for (const qsizetype end = std::min(addresses.size(), nextAsk + kThumbnailGroup); nextAsk < end;
                 ++nextAsk) {
                const QString &ahead = addresses.at(nextAsk);
                if (ahead.isEmpty() || asked.contains(ahead)) continue;
                asked.insert(ahead);
                loading.emplace_back(ahead, m_images->load(ahead, kThumbnailTarget));
                waiting = waiting || !loading.back().second.isReady();
            }
            if (waiting) co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
        QList<Cell> cells;
        for (const QString &text : rows.at(r).cells)
            cells.append(Cell {text, {}});
        const QString address = r < addresses.size() ? addresses.at(r) : QString();
        if (!address.isEmpty()) {
            while (!fetched.contains(address) && !loading.empty()) {
                auto [done, task] = std::move(loading.front());
                loading.pop_front();
                const Result<QImage> loaded = co_await std::move(task);
                fetched.insert(done, loaded ? *loaded : QImage());
            }
            cells[shape.pictureColumn].picture = fetched.value(address);
        }
        table.rows.append(cells);
    }
    content.addSpace(20);
    content.addSection({1})->column(0).addTable(table);

    content.addSpace(20);
    const auto totals = content.addSection({0.6, 0.4});
    totals->column(1).addTable(smallTable(pdf::reportTotals(records, filter, symbols), Qt::AlignHCenter));

    const QString folder = m_folder.isEmpty() ? pdf::privatePdfFolder() : m_folder;
    if (folder.isEmpty())
        co_return makeError(ErrorCode::PermissionDenied, u"no private folder for the PDF"_s);
    const QString path = QDir(folder).filePath(pdf::reportFileName(m_team.teamName, filter.type, month));
    const Result<void> written = document.write(path);
    if (!written) {
        qWarning().noquote() << "report:" << written.error().message;
        co_return written.error();
    }
    co_return path;
}
