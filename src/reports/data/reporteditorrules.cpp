/*
 * Holds the rules behind the report editor and the report cards as plain functions without widgets
 * or storage. A report type decides which conditions and sort keys exist; the condition word then
 * selects the values on offer, taken from the team preference, the brands or fixed lists.
 * Conditions are kept as string lists inside ReportSubFilter and reached through member pointers.
 */
#include "reports/data/reporteditorrules.h"

#include "model/appset.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace reports {

namespace {

using RT = ReportType;
using RS = ReportSubFilter;

// The member pointer names a list without tying it to one filter, so the same entry serves
// whichever ReportSubFilter the caller applies it to.
struct FieldSpec {
    QString word;
    QStringList RS::*list;
    QList<ReportType> types;
};

// Table order is the order in which conditionFields returns them; stock gives 状态, 分类, 品牌, 季节. 货源
// and 承运商 share the source list, which works because no type has both.
const QList<FieldSpec> &fieldSpecs()
{
    static const QList<FieldSpec> specs {
        {u"状态"_s, &RS::status, {RT::order, RT::shipping, RT::transaction, RT::stock}},
        {u"付款状态"_s, &RS::ispay, {RT::order}},
        {u"分类"_s, &RS::category, {RT::order, RT::transaction, RT::stock}},
        {u"收款方式"_s, &RS::paymentType, {RT::order}},
        {u"货源"_s, &RS::source, {RT::order}},
        {u"品牌"_s, &RS::brand, {RT::order, RT::stock}},
        {u"承运商"_s, &RS::source, {RT::shipping}},
        {u"季节"_s, &RS::season, {RT::stock}},
    };
    return specs;
}

QStringList withoutRepeats(const QStringList &texts)
{
    QStringList unique;
    for (const QString &text : texts)
        if (!unique.contains(text)) unique.append(text);
    return unique;
}

} // namespace

QList<ConditionField> conditionFields(ReportType type)
{
    QList<ConditionField> fields;
    for (const FieldSpec &spec : fieldSpecs())
        if (spec.types.contains(type)) fields.append({spec.word, spec.list});
    return fields;
}

// Options for one condition word; a word not handled here gives an empty list. chosen matters only
// for 分类 of a transaction report, where the picked 状态 narrows the categories.
QStringList conditionOptions(ReportType type, const QString &word, const TeamPreference &preference,
    const QList<Brand> &brands, const ReportSubFilter &chosen)
{
    if (word == u"状态") {
        switch (type) {
        case RT::order:
            return preference.orderStatus;
        case RT::shipping:
            return preference.shippingStatus;
        case RT::transaction:
            return {u"支出"_s, u"收入"_s};
        case RT::stock:
            return {u"活跃"_s, u"非活跃"_s};
        }
    }
    if (word == u"付款状态") return AppSet::paymentStatus();
    if (word == u"分类") {
        if (type != RT::transaction) return preference.sizeType.keys();
        const QStringList &status = chosen.status;
        // No status or both means no narrowing, so income types come first, then expense types,
        // with a name found in both listed once. With only 收入 the income types remain, with only
        // 支出 the expense types.
        if (status.isEmpty() || (status.contains(u"收入"_s) && status.contains(u"支出"_s)))
            return withoutRepeats(preference.incomeType + preference.expenseType);
        return status.contains(u"收入"_s) ? preference.incomeType : preference.expenseType;
    }
    if (word == u"收款方式") return preference.paymentMethod;
    if (word == u"货源") return preference.PurchaseType;
    if (word == u"承运商") return preference.courierName + QStringList {kItemFeesCarrier.toString()};
    if (word == u"季节") return preference.fashionSeason;
    if (word == u"品牌") {
        QStringList names;
        for (const Brand &brand : brands)
            names.append(brand.name);
        // Sorts by code point. QString's own comparison goes by UTF-16 unit, which would place a
        // character above U+FFFF, stored as surrogates from D800 on, before one such as U+FF21.
        std::sort(names.begin(), names.end(),
            [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
        return names;
    }
    return {};
}

// Removing is allowed even at the limit. False means that the selection already holds
// kMaxConditionValues and was left unchanged.
bool toggleCondition(QStringList &selection, const QString &value)
{
    if (selection.contains(value)) {
        selection.removeAll(value);
        return true;
    }
    if (selection.size() >= kMaxConditionValues) return false;
    selection.append(value);
    return true;
}

// Three picked brands give "品牌  3"; with none picked the two spaces stay and the number is left
// out.
QString conditionButtonTitle(const QString &word, const QStringList &selection)
{
    return word + u"  "_s + (selection.isEmpty() ? QString() : QString::number(selection.size()));
}

// Picked values that are no longer on offer, each once and in the order picked: A, B, A against
// the options B, C gives A.
QStringList staleValues(const QStringList &selection, const QStringList &options)
{
    QStringList stale;
    for (const QString &value : selection)
        if (!options.contains(value) && !stale.contains(value)) stale.append(value);
    return stale;
}

namespace {

SortChip chip(ReportType type, ReportSortType sort, int row = 0)
{
    return {reportSortWord(type, sort), sort, row};
}

} // namespace

QString cardSortText(const ReportFilter &filter)
{
    return u"排序"_s + rawValue(filter.sort);
}

// The order is the order on screen and row is the line a chip stands on. Each type's first chip is
// the sort key that changeReportType sets.
QList<SortChip> sortChips(ReportType type)
{
    using ST = ReportSortType;
    switch (type) {
    case RT::order:
        return {chip(type, ST::time), chip(type, ST::status), chip(type, ST::category),
            chip(type, ST::amount), chip(type, ST::payment), chip(type, ST::brand, 1),
            chip(type, ST::paymentType, 1), chip(type, ST::source, 1)};
    case RT::shipping:
        return {chip(type, ST::time), chip(type, ST::status), chip(type, ST::amount)};
    case RT::transaction:
        return {chip(type, ST::time), chip(type, ST::category), chip(type, ST::amount)};
    case RT::stock:
        return {chip(type, ST::brand), chip(type, ST::amount), chip(type, ST::qty)};
    }
    return {};
}

// Id and name stay. The sort goes back to a key the new type offers, as stock has no time chip.
// The conditions are cleared because a list can change meaning with the type: source holds 货源 for
// an order but 承运商 for a shipment.
void changeReportType(ReportFilter &filter, ReportType type)
{
    if (filter.type == type) return;
    filter.type = type;
    filter.sort = type == RT::stock ? ReportSortType::brand : ReportSortType::time;
    filter.subFilter = ReportSubFilter();
}

// Two statuses and one brand give "状态2" and "品牌1"; empty lists are skipped, and an untouched
// filter gives the single label 不限.
QStringList cardConditionLabels(const ReportFilter &filter)
{
    const ReportSubFilter &sub = filter.subFilter;
    if (sub == ReportSubFilter()) return {u"不限"_s};
    const std::pair<const QStringList *, QString> labels[]
        = {{&sub.status, u"状态"_s}, {&sub.category, u"分类"_s}, {&sub.brand, u"品牌"_s},
            {&sub.source, filter.type == RT::shipping ? u"承运商"_s : u"货源"_s},
            {&sub.paymentType, u"收款方式"_s}, {&sub.season, u"季节"_s}, {&sub.ispay, u"付款状态"_s}};
    QStringList shown;
    for (const auto &[list, label] : labels)
        if (!list->isEmpty()) shown.append(label + QString::number(list->size()));
    return shown;
}

const QList<ReportSection> &reportSections()
{
    static const QList<ReportSection> sections {{u"订单"_s, RT::order}, {u"运单"_s, RT::shipping},
        {u"费用记账"_s, RT::transaction}, {u"库存"_s, RT::stock}};
    return sections;
}

// Expects the year in the first four characters and the month in the last two: 202403 with year
// 2023 gives 202303.
QString monthWithYear(const QString &fiscalMonth, const QString &year)
{
    return year + fiscalMonth.right(2);
}

// Month must already have two digits, since nothing is padded: 202403 with 11 gives 202411.
QString monthWithMonth(const QString &fiscalMonth, const QString &month)
{
    return fiscalMonth.left(4) + month;
}

} // namespace reports
