/*
 * Turns a report's sort key into its Chinese label; the report type matters for the amount alone.
 */
#include "model/reportrecords.h"

VEMOR_INSTANTIATE_CODING(ReportFilter)

QString reportSortWord(ReportType type, ReportSortType sort)
{
    using ST = ReportSortType;
    switch (sort) {
    case ST::time:
        return QStringLiteral("时间");
    case ST::status:
        return QStringLiteral("状态");
    case ST::category:
        return QStringLiteral("分类");
    // Every type outside these three falls through to the price word, so an order report sorted by
    // amount reads "价格".
    case ST::amount:
        if (type == ReportType::shipping) return QStringLiteral("运费");
        if (type == ReportType::transaction) return QStringLiteral("金额");
        if (type == ReportType::stock) return QStringLiteral("库值");
        return QStringLiteral("价格");
    case ST::payment:
        return QStringLiteral("付款状态");
    case ST::brand:
        return QStringLiteral("品牌");
    case ST::paymentType:
        return QStringLiteral("收款方式");
    case ST::source:
        return QStringLiteral("货源");
    case ST::qty:
        return QStringLiteral("数量");
    }
    // Reached by a value that matches no case; the result is then a null string.
    return {};
}
