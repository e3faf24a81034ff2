/*
 * Supplies the fixed word lists, rates and report presets, and the formatter for money amounts.
 * Each table is a function-local static, built on the first call and returned by const reference,
 * so no table depends on the start-up order of other globals. Several tables share words:
 * countries() supplies the keys for countryName() and vatFactor(), and a report preset filters on
 * a word of paymentStatus(). A word changed in one place must be changed in the others, and in
 * stored records, to keep matching.
 */
#include "model/appset.h"

#include "model/moneyformat.h"

using namespace Qt::StringLiterals;

namespace AppSet {

namespace {

// Goes through text because a value such as 6.9 has no exact binary double. Text that cannot be
// parsed becomes NaN instead of stopping the program.
Decimal number(const char16_t *text)
{
    return Decimal::fromString(QStringView(text)).value_or(Decimal::nan());
}

} // namespace

const QStringList &months()
{
    static const QStringList value {u"01"_s, u"02"_s, u"03"_s, u"04"_s, u"05"_s, u"06"_s, u"07"_s, u"08"_s,
        u"09"_s, u"10"_s, u"11"_s, u"12"_s};
    return value;
}

// Mixes two vocabularies: "未付款" and "已付定金" are payment statuses, "已完成" and "已取消" are order
// statuses. "处理中" is in neither list, so code that filters has to give it a meaning.
const QStringList &orderFilter()
{
    static const QStringList value {
        u"处理中"_s, u"未付款"_s, u"已付定金"_s, u"已完成"_s, u"已取消"_s, u"所有订单"_s};
    return value;
}

const QStringList &paymentStatus()
{
    static const QStringList value {u"未付款"_s, u"已付定金"_s, u"已付款"_s, u"已退款"_s};
    return value;
}

const QStringList &paymentMethod()
{
    static const QStringList value {u"支付宝"_s, u"微信"_s, u"银行转账"_s, u"企业支付宝"_s, u"企业微信"_s};
    return value;
}

// "利息" is also an income type, so the word alone does not tell whether money came in or went out.
const QStringList &expenseType()
{
    static const QStringList value {u"外包服务"_s, u"利息"_s, u"房租"_s, u"工资"_s, u"保险"_s};
    return value;
}

const QStringList &incomeType()
{
    static const QStringList value {u"利息"_s, u"红包"_s};
    return value;
}

const QStringList &purchaseType()
{
    static const QStringList value {u"专柜"_s, u"商场"_s, u"买手店"_s, u"现货"_s};
    return value;
}

const QStringList &orderStatus()
{
    static const QStringList value {u"待采购"_s, u"待发货"_s, u"已发货"_s, u"已完成"_s, u"已取消"_s};
    return value;
}

// The team repair also writes this list into teams that lack one, so an edit here changes what
// they receive. The words "已发货" and "已完成" are order statuses too.
const QStringList &shippingStatus()
{
    static const QStringList value {u"待操作"_s, u"运输中"_s, u"已发货"_s, u"保留"_s, u"已完成"_s};
    return value;
}

const QStringList &courierName()
{
    static const QStringList value {
        u"DHL"_s, u"UPS"_s, u"FEDEX"_s, u"直邮"_s, u"1号清关"_s, u"2号清关"_s, u"顺丰"_s};
    return value;
}

const QStringList &brands()
{
    static const QStringList value {
        u"Balenciaga"_s, u"Bottega Veneta"_s, u"Louis Vuitton"_s, u"Jil Sander"_s, u"Maison Margiela"_s};
    return value;
}

const QStringList &countries()
{
    static const QStringList value {
        u"France"_s, u"Italy"_s, u"Spain"_s, u"UK"_s, u"Germany"_s, u"China"_s, u"Other Country"_s};
    return value;
}

QString countryName(const QString &country)
{
    // The scan compares keys without regard to case, which a map lookup would not do.
    static const QMap<QString, QString> names {{u"France"_s, u"法国"_s}, {u"Italy"_s, u"意大利"_s},
        {u"Spain"_s, u"西班牙"_s}, {u"UK"_s, u"英国"_s}, {u"Germany"_s, u"德国"_s}, {u"China"_s, u"中国"_s},
        {u"Other Country"_s, u"其他国家"_s}};
    // Stored in capitals by some (the demo's "FRANCE"): the same country.
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if (it.key().compare(country, Qt::CaseInsensitive) == 0) return it.value();
    // An unknown country such as "Japan" comes back as it was given, so the result can be shown
    // without a check.
    return country;
}

const QStringList &purchaseStatus()
{
    static const QStringList value {u"计划"_s, u"部分发货"_s, u"已发货"_s, u"已完成"_s, u"已取消"_s};
    return value;
}

// "¥" and "JP¥" are separate entries; the yen needs its prefix to be told from the yuan.
const QStringList &currencySymbols()
{
    static const QStringList value {
        u"¥"_s, u"€"_s, u"CHF"_s, u"JP¥"_s, u"$"_s, u"£"_s, u"CA$"_s, u"AUD"_s, u"HKD"_s, u"MOP"_s};
    return value;
}

// Twelve presets in ascending steps of 0.1.
const QList<Decimal> &rates()
{
    static const QList<Decimal> value {number(u"6.9"), number(u"7"), number(u"7.1"), number(u"7.2"),
        number(u"7.3"), number(u"7.4"), number(u"7.5"), number(u"7.6"), number(u"7.7"), number(u"7.8"),
        number(u"7.9"), number(u"8")};
    return value;
}

// A factor is one plus the tax rate: 1.2 stands for 20 percent, so a net 100 becomes 120 with tax.
const QMap<QString, Decimal> &vatFactor()
{
    static const QMap<QString, Decimal> value {
        {u"France"_s, number(u"1.2")},
        {u"Italy"_s, number(u"1.22")},
        {u"Spain"_s, number(u"1.21")},
        {u"UK"_s, number(u"1.2")},
        {u"Germany"_s, number(u"1.19")},
        {u"Other Country"_s, number(u"1")},
    };
    return value;
}

Decimal vatFactorFor(const QString &country)
{
    // The key must match letter for letter: "Italy" gives 1.22, while "China" has no entry and
    // gives 1, which leaves an amount unchanged.
    return vatFactor().value(country, Decimal(1));
}

const QList<ReportFilter> &reportPresets()
{
    // The lambda runs on the first call only, so later callers see the same four filters with the
    // same ids.
    static const QList<ReportFilter> value = [] {
        ReportFilter paidOrders;
        paidOrders.name = u"已付款订单"_s;
        paidOrders.type = ReportType::order;
        paidOrders.sort = ReportSortType::time;
        // Must stay equal to the paid entry of paymentStatus().
        paidOrders.subFilter.ispay = {u"已付款"_s};

        // No subfilter is set here, so the freight report keeps the defaults of ReportFilter; the
        // bookkeeping preset below does the same.
        ReportFilter freight;
        freight.name = u"运费统计"_s;
        freight.type = ReportType::shipping;
        freight.sort = ReportSortType::time;

        ReportFilter activeStock;
        activeStock.name = u"活跃库存"_s;
        activeStock.type = ReportType::stock;
        activeStock.sort = ReportSortType::brand;
        // This word is in none of the lists above; it belongs to stock.
        activeStock.subFilter.status = {u"活跃"_s};

        ReportFilter bookkeeping;
        bookkeeping.name = u"所有记账"_s;
        bookkeeping.type = ReportType::transaction;
        bookkeeping.sort = ReportSortType::time;

        return QList<ReportFilter> {paidOrders, freight, activeStock, bookkeeping};
    }();
    return value;
}

QString NumberFormatter::format(const Decimal &value) const
{
    return plainAmountText(value, 2);
}

QString NumberFormatter::format(double value) const
{
    // Converting first lets both overloads share one rule for rounding and digits.
    return format(Decimal::fromDouble(value));
}

std::optional<Decimal> NumberFormatter::read(QStringView text) const
{
    // The result is optional, so a caller must handle text that gives no amount.
    return decimalFromText(text);
}

const NumberFormatter &numberFormatter()
{
    static const NumberFormatter value;
    return value;
}

} // namespace AppSet
