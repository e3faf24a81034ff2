#pragma once

#include "model/brandrecords.h"
#include "model/reportrecords.h"
#include "model/teamrecords.h"

#include <QList>
#include <QString>
#include <QStringList>

// The rules of the report definition editor and its cards, free of widgets.
namespace reports {

// A condition list takes at most this many values: the queries pass each to one "in" filter.
inline constexpr qsizetype kMaxConditionValues = 10;

// One condition button of the editor: its word and the list it writes.
struct ConditionField {
    QString word;
    QStringList ReportSubFilter::*list;
    bool operator==(const ConditionField &) const = default;
};
// The buttons a report type shows, in grid order.
QList<ConditionField> conditionFields(ReportType type);
// The choices a button offers: from the team's lists, the fixed lists, or the brands (sorted by code
// point); the categories of a bookkeeping report follow its chosen statuses.
QStringList conditionOptions(ReportType type, const QString &word, const TeamPreference &preference,
    const QList<Brand> &brands, const ReportSubFilter &chosen);
// Appends an unchosen value while fewer than ten are chosen, removes a chosen one; false when a tap
// on an unchosen value was refused.
bool toggleCondition(QStringList &selection, const QString &value);
// The button's title: the word, two spaces and the count when any are chosen.
QString conditionButtonTitle(const QString &word, const QStringList &selection);
// Chosen values no longer among the options; shown so that they can still be removed.
QStringList staleValues(const QStringList &selection, const QStringList &options);

// The sort chips of a report type: text and key, in order; the order report's come in two rows.
struct SortChip {
    QString text;
    ReportSortType sort;
    int row = 0;
    bool operator==(const SortChip &) const = default;
};
QList<SortChip> sortChips(ReportType type);
// A new type drops every condition and takes its own default sort key (brand for stock, else time).
void changeReportType(ReportFilter &filter, ReportType type);

// The card's second row: "不限" without conditions, else each set condition's word and count.
QStringList cardConditionLabels(const ReportFilter &filter);
// The card's sort text: "排序" and the key as stored ("排序brand", "排序时间").
QString cardSortText(const ReportFilter &filter);

// The four sections of the report list: title and the type they hold.
struct ReportSection {
    QString title;
    ReportType type;
};
const QList<ReportSection> &reportSections();

// A month "yyyyMM" with another year or month.
QString monthWithYear(const QString &fiscalMonth, const QString &year);
QString monthWithMonth(const QString &fiscalMonth, const QString &month);

} // namespace reports
