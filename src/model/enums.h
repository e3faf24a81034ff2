#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>

// The shared enumerations. Their raw values reach stored records and queries, so every text below is
// part of the stored format, misspellings and Chinese words included. Cases are declared in their
// given order; the underlying value is the position, which is also the raw value of the integer ones.

enum class ToastState { ok, faild, alert, loading };

// Selected by the store's homeTab, which counts from 1: homeTab n is the tab with raw value n - 1.
enum class Tab { first, second, third, forth, fifth, sixth, seventh, eighth, nineth };

enum class Helptype {
    none,
    sharefees,
    financeTotal,
    orderExpense,
    purchaseShipping,
    orderIncome,
    profitNet,
    preshipping,
    physicalMonth,
    shippingStatus,
    rates
};

enum class ReportType { order, shipping, transaction, stock };

enum class ReportSortType { time, status, paymentType, amount, category, brand, qty, source, payment };

enum class receiptType {
    invoice,
    clientBalance,
    orderReport,
    shippingReport,
    stockReport,
    transactionReport,
    shippingLabel
};

enum class documentTaxTypes { Invoice, Receipt };

enum class documentExt { pdf, jpeg };

enum class FeatureType {
    index,
    client,
    order,
    lineItem,
    shipping,
    finance,
    setting,
    team,
    user,
    document,
    purchase,
    transaction
};

enum class indexModuleType { ODorder, ODpurchase, shippingCost, MVC, deposit };

enum class IsActive { active, inActive };

enum class SelectMode { single, multiple };

// Raw-value tables. A text enumeration lists its raw values by case position; an integer one only its
// case count. `coded` marks the three that are coded on their own as their raw value text.
template<class E> struct EnumInfo;

template<> struct EnumInfo<ToastState> {
    static constexpr std::array<QStringView, 4> raw {u"ok", u"faild", u"alert", u"loading"};
};

template<> struct EnumInfo<Tab> {
    static constexpr int count = 9;
};

template<> struct EnumInfo<Helptype> {
    static constexpr std::array<QStringView, 11> raw {u"none", u"sharefees", u"financeTotal", u"orderExpense",
        u"purchaseShipping", u"orderIncome", u"profitNet", u"preshipping", u"physicalMonth",
        u"shippingStatus", u"rates"};
};

template<> struct EnumInfo<ReportType> {
    static constexpr std::array<QStringView, 4> raw {u"订单", u"运单", u"记账交易", u"库存"};
    static constexpr bool coded = true;
};

template<> struct EnumInfo<ReportSortType> {
    static constexpr std::array<QStringView, 9> raw {
        u"时间", u"status", u"paymentType", u"amount", u"category", u"brand", u"qty", u"source", u"payment"};
    static constexpr bool coded = true;
};

template<> struct EnumInfo<receiptType> {
    static constexpr std::array<QStringView, 7> raw {u"invoice", u"clientBalance", u"orderReport",
        u"shippingReport", u"stockReport", u"transactionReport", u"shippingLabel"};
};

template<> struct EnumInfo<documentTaxTypes> {
    static constexpr std::array<QStringView, 2> raw {u"Invoice", u"Receipt"};
    static constexpr bool coded = true;
};

template<> struct EnumInfo<documentExt> {
    static constexpr std::array<QStringView, 2> raw {u"pdf", u"jpeg"};
};

template<> struct EnumInfo<FeatureType> {
    static constexpr std::array<QStringView, 12> raw {u"index", u"client", u"order", u"lineItem", u"shipping",
        u"finance", u"setting", u"team", u"user", u"document", u"purchase", u"transaction"};
};

template<> struct EnumInfo<indexModuleType> {
    static constexpr std::array<QStringView, 5> raw {
        u"ODorder", u"ODpurchase", u"shippingCost", u"MVC", u"deposit"};
};

template<> struct EnumInfo<IsActive> {
    static constexpr int count = 2;
};

template<> struct EnumInfo<SelectMode> {
    static constexpr int count = 2;
};

template<class E>
concept TextEnum = std::is_enum_v<E> && requires
{
    EnumInfo<E>::raw;
};

template<class E>
concept IntEnum = std::is_enum_v<E> && requires
{
    EnumInfo<E>::count;
};

template<class E>
concept CodedEnum = TextEnum<E> && requires
{
    requires EnumInfo<E>::coded;
};

template<TextEnum E> constexpr QStringView rawValueView(E value)
{
    return EnumInfo<E>::raw[static_cast<std::size_t>(value)];
}

template<TextEnum E> QString rawValue(E value)
{
    return rawValueView(value).toString();
}

template<IntEnum E> constexpr int rawValue(E value)
{
    return static_cast<int>(value);
}

// Exact match only: case-sensitive, no trimming.
template<TextEnum E> std::optional<E> enumFromRawValue(QStringView text)
{
    const auto &raw = EnumInfo<E>::raw;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
}

template<IntEnum E> constexpr std::optional<E> enumFromRawValue(qint64 raw)
{
    if (raw < 0 || raw >= EnumInfo<E>::count) return std::nullopt;
    return static_cast<E>(raw);
}

template<class E>
requires TextEnum<E> || IntEnum<E> QList<E> allCases()
{
    int count = 0;
    if constexpr (TextEnum<E>)
        count = static_cast<int>(EnumInfo<E>::raw.size());
    else
        count = EnumInfo<E>::count;
    QList<E> cases;
    cases.reserve(count);
    for (int i = 0; i < count; ++i)
        cases.append(static_cast<E>(i));
    return cases;
}

template<CodedEnum E> QJsonValue enumToJson(E value)
{
    return QJsonValue(rawValue(value));
}

// Anything but a string holding one of the raw values gives none.
template<CodedEnum E> std::optional<E> enumFromJson(const QJsonValue &value)
{
    if (!value.isString()) return std::nullopt;
    return enumFromRawValue<E>(value.toString());
}

// Text enumerations hash as their raw value text, integer ones by case.
size_t qHash(ToastState value, size_t seed = 0) noexcept;
size_t qHash(Tab value, size_t seed = 0) noexcept;
size_t qHash(Helptype value, size_t seed = 0) noexcept;
size_t qHash(ReportType value, size_t seed = 0) noexcept;
size_t qHash(ReportSortType value, size_t seed = 0) noexcept;
size_t qHash(receiptType value, size_t seed = 0) noexcept;
size_t qHash(documentTaxTypes value, size_t seed = 0) noexcept;
size_t qHash(documentExt value, size_t seed = 0) noexcept;
size_t qHash(FeatureType value, size_t seed = 0) noexcept;
size_t qHash(indexModuleType value, size_t seed = 0) noexcept;
size_t qHash(IsActive value, size_t seed = 0) noexcept;
size_t qHash(SelectMode value, size_t seed = 0) noexcept;
