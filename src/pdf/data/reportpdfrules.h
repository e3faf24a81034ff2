#pragma once

#include "model/decimal.h"
#include "model/reportrecords.h"
#include "store/relaterecords.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the custom report PDF shows, as pure rules: its file name, the condition summary, the record
// table and the totals. Money follows the money rule (moneyText): the team's symbols and precision.
namespace pdf {

// "订单", "运单", "记账交易", "库存".
QString reportTypeWord(ReportType type);
// "过滤：" the conditions (or "不限") ",排序：" the sort word.
QString reportConditionSummary(const ReportFilter &filter);
// teamName "Report-" type word "-" month ".pdf", spaces as "-", without "/", "\", ".." and control
// characters, at most 255 bytes.
QString reportFileName(const QString &teamName, ReportType type, const QString &month);
// "3 / 12".
QString reportPageNumberText(int page, int count);

// Where a report fetches a stored picture's thumbnail: the object store's thumbnail of an http(s)
// address, or a picture kept on this computer (a `file:` address, which the image cache reads only
// inside the program's object folder) itself; empty for anything else.
QString reportThumbnailAddress(const QString &image);

// One converted cost per line item that has its order among `orders`: qty × unit cost × the order's
// rate (1 when the rate is no number).
QList<Decimal> reportConvertedCosts(const QList<OrderLineItem> &items, const QList<Order> &orders);

struct ReportSymbols {
    QString purchase;
    QString balance;
    qint64 precision = 2;
};

// One row of the record table: its texts and, for order and stock rows, the picture's address.
struct ReportRow {
    QStringList cells;
    QString picture;
    bool operator==(const ReportRow &) const = default;
};
struct ReportTableShape {
    QStringList titles;
    QList<qreal> widths;
    // 'C' centred, 'L' left.
    QString alignments;
    qreal padding = 5;
    // The column holding the picture; -1 for none.
    int pictureColumn = -1;
};
ReportTableShape reportTableShape(ReportType type);
// The table's rows in list order; `dateText` writes a time as the user's short date.
QList<ReportRow> reportRecordRows(const RelateRecords &records, const ReportFilter &filter,
    const ReportSymbols &symbols, QString (*dateText)(qint64));
// The number of records the report counts: the order report counts the line items it shows.
qsizetype reportRecordCount(const RelateRecords &records, ReportType type);
// The four rows of the totals table, label and value.
QList<QStringList> reportTotals(
    const RelateRecords &records, const ReportFilter &filter, const ReportSymbols &symbols);

} // namespace pdf
