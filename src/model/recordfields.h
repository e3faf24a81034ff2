#pragma once

#include "model/coding.h"

#include <QStringList>
#include <QVariant>

// A record's stored fields by position, as item models show them: column i is the i-th field of the
// record's field list, named by its stored key.

namespace recordfields_detail {

struct Names {
    QStringList names;
    template<std::size_t N, class F> void operator()(const char (&key)[N], const F &)
    {
        names.append(QString::fromLatin1(key, N - 1));
    }
};

template<class F> QVariant toVariant(const F &value)
{
    if constexpr (coding_detail::IsOptional<F>::value) {
        return value ? toVariant(*value) : QVariant();
    } else if constexpr (
        std::is_same_v<F,
            QString> || std::is_same_v<F, bool> || std::is_same_v<F, qint64> || std::is_same_v<F, double> || std::is_same_v<F, QStringList>) {
        return QVariant(value);
    } else {
        return QVariant::fromValue(value);
    }
}

template<class F> QString toText(const F &value)
{
    if constexpr (coding_detail::IsOptional<F>::value) {
        return value ? toText(*value) : QString();
    } else if constexpr (std::is_same_v<F, QString>) {
        return value;
    } else if constexpr (std::is_same_v<F, QStringList>) {
        return value.join(QStringLiteral(", "));
    } else if constexpr (std::is_same_v<F, bool>) {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    } else if constexpr (std::is_same_v<F, qint64> || std::is_same_v<F, double>) {
        return QString::number(value);
    } else if constexpr (std::is_same_v<F, Decimal>) {
        return value.toString();
    } else {
        // Nested records and lists show as their stored JSON.
        QByteArray text;
        coding_detail::TextWriter writer(text);
        coding_detail::writeValue(writer, value);
        writer.finish();
        return QString::fromUtf8(text);
    }
}

struct At {
    int target;
    bool asText;
    int index = 0;
    QVariant out;
    template<std::size_t N, class F> void operator()(const char (&)[N], const F &field)
    {
        if (index++ != target) return;
        out = asText ? QVariant(toText(field)) : toVariant(field);
    }
};

} // namespace recordfields_detail

// The stored keys of a record type, in declaration order.
template<Record T> const QStringList &recordFieldNames()
{
    static const QStringList names = [] {
        recordfields_detail::Names visitor;
        T record = coding_detail::prototype<T>();
        record.fields(visitor);
        return visitor.names;
    }();
    return names;
}

// The value of field \a index: plain values as themselves, everything else wrapped; invalid for an
// index out of range or an empty optional.
template<Record T> QVariant recordFieldValue(const T &record, int index)
{
    recordfields_detail::At visitor {index, false};
    // fields() is one list for reading and writing; the visitor only reads.
    const_cast<T &>(record).fields(visitor);
    return visitor.out;
}

// The same as display text.
template<Record T> QString recordFieldText(const T &record, int index)
{
    recordfields_detail::At visitor {index, true};
    const_cast<T &>(record).fields(visitor);
    return visitor.out.toString();
}
