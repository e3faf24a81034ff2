#pragma once

#include "model/coding.h"
#include "model/enums.h"
#include "model/ids.h"

#include <QString>
#include <QStringList>

// FINANCE/<team id>/ReportFilter/<report id>: saved custom report definitions.

// Accepted values per attribute; an empty list sets no condition. All eight lists are always stored.
struct ReportSubFilter {
    QStringList brand;
    QStringList category;
    QStringList status;
    QStringList paymentType;
    QStringList minAmount;
    QStringList season;
    QStringList source;
    QStringList ispay;

    bool operator==(const ReportSubFilter &) const = default;

    template<class V> void fields(V &v)
    {
        v("brand", brand);
        v("category", category);
        v("status", status);
        v("paymentType", paymentType);
        v("minAmount", minAmount);
        v("season", season);
        v("source", source);
        v("ispay", ispay);
    }
};

struct ReportFilter {
    QString id = newUuidText();
    QString name = QStringLiteral("未命名报表");
    ReportType type = ReportType::order;
    ReportSortType sort = ReportSortType::time;
    ReportSubFilter subFilter;

    static constexpr bool dictionaryConvertor = true;
    bool operator==(const ReportFilter &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("name", name);
        v("type", type);
        v("sort", sort);
        v("subFilter", subFilter);
    }
};

VEMOR_EXTERN_CODING(ReportFilter)

// The courier condition of a waybill report, its `source` list: the carrier choice that lets every
// shipment in, fees included.
inline constexpr QStringView kItemFeesCarrier = u"单品费用";

// Whether a waybill by `provider` passes the condition: every one when it is empty, else one named
// in it (canonically equivalent texts are equal).
inline bool carrierPasses(const QStringList &source, const QString &provider)
{
    if (source.isEmpty()) return true;
    const QString wanted = provider.normalized(QString::NormalizationForm_C);
    for (const QString &text : source)
        if (text.normalized(QString::NormalizationForm_C) == wanted) return true;
    return false;
}

// Whether the condition lets a shipment's fees in.
inline bool feesPass(const QStringList &source)
{
    return source.isEmpty() || source.contains(kItemFeesCarrier);
}

// The word a sort key goes by in a report of that type, as the editor's chips and the saved report's
// card name it ("品牌" for brand; the amount is "运费" in a waybill report).
QString reportSortWord(ReportType type, ReportSortType sort);
