#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <concepts>
#include <initializer_list>
#include <utility>

namespace docdb {

/**
 * A value to write: either a plain JSON value or one of the write sentinels (delete a field,
 * increment, arrayUnion, arrayRemove). Sentinels are allowed in update() at any dotted path and in
 * set() at the top level of the data.
 */
class FieldValue {
public:
    enum class Kind { Value, Delete, IncrementInteger, IncrementDouble, ArrayUnion, ArrayRemove };

    FieldValue() = default; // null
    FieldValue(const QJsonValue &value)
        : m_value(value)
    {
    }
    FieldValue(const QJsonObject &value)
        : m_value(value)
    {
    }
    FieldValue(const QJsonArray &value)
        : m_value(value)
    {
    }
    FieldValue(const QString &value)
        : m_value(value)
    {
    }
    FieldValue(const char *value)
        : m_value(QString::fromUtf8(value))
    {
    }
    FieldValue(bool value)
        : m_value(value)
    {
    }
    FieldValue(std::nullptr_t) { }
    template<std::integral T>
    requires(!std::same_as<T, bool>) FieldValue(T value)
        : m_value(qint64(value))
    {
    }
    template<std::floating_point T>
    FieldValue(T value)
        : m_value(double(value))
    {
    }

    /** Removes the field. Only in update() and in set() with merge (not with merge fields). */
    static FieldValue deleteField();
    /**
     * Adds \a n to the field. A missing field, or one that is not a number, becomes \a n. Two
     * integers saturate at the int64 limits; with a double on either side the sum follows IEEE 754.
     */
    template<std::integral T>
    requires(!std::same_as<T, bool>) static FieldValue increment(T n) { return makeIncrement(qint64(n)); }
    template<std::floating_point T> static FieldValue increment(T n) { return makeIncrement(double(n)); }
    /** Appends each element not already present; a field that is not an array becomes exactly them. */
    static FieldValue arrayUnion(const QJsonArray &elements);
    /** Removes every instance of each element; a field that is not an array becomes []. */
    static FieldValue arrayRemove(const QJsonArray &elements);

    Kind kind() const { return m_kind; }
    bool isSentinel() const { return m_kind != Kind::Value; }
    /** The plain value; for arrayUnion/arrayRemove the elements; for an increment its operand. */
    const QJsonValue &value() const { return m_value; }
    qint64 integerOperand() const { return m_integer; }
    double doubleOperand() const { return m_double; }

    bool operator==(const FieldValue &) const = default;

private:
    static FieldValue makeIncrement(qint64 n);
    static FieldValue makeIncrement(double n);

    Kind m_kind = Kind::Value;
    QJsonValue m_value;
    qint64 m_integer = 0;
    double m_double = 0;
};

/**
 * Field names (set) or dotted field paths (update) with the values to write, in the order given.
 * Built from a brace list, {{"qty", FieldValue::increment(-1)}, {"status", "已发货"}}, or from a
 * QJsonObject.
 */
class FieldMap {
public:
    using Entry = std::pair<QString, FieldValue>;

    FieldMap() = default;
    FieldMap(std::initializer_list<Entry> entries)
        : m_entries(entries)
    {
    }
    FieldMap(const QJsonObject &object)
        : m_object(object)
        , m_fromObject(true)
    {
    }

    void insert(const QString &key, const FieldValue &value);
    QList<Entry> entries() const;
    bool isEmpty() const { return m_entries.isEmpty() && m_object.isEmpty(); }
    /** The plain object this map was made from, if any: then it holds no sentinels. */
    const QJsonObject *plainObject() const { return m_fromObject ? &m_object : nullptr; }

private:
    QList<Entry> m_entries;
    QJsonObject m_object; // kept whole, so set() of a record needs no copy field by field
    bool m_fromObject = false;
};

/** How set() treats fields of an existing document that the data does not name. */
class SetOptions {
public:
    enum class Type { Overwrite, MergeAll, MergeSpecific };

    SetOptions() = default;
    /** Replaces the whole document (the default). */
    static SetOptions overwrite() { return {}; }
    /** Writes the given fields, at every nesting level; all other fields stay untouched. */
    static SetOptions merge();
    /**
     * Writes only the named dotted fields. Each must have a value in the data (a plain value, an
     * increment, arrayUnion or arrayRemove; deleteField() is refused), no two may overlap ("a" and
     * "a.b", or "a" twice), and data the list does not name is ignored.
     */
    static SetOptions mergeFields(const QStringList &fieldPaths);

    Type type() const { return m_type; }
    const QStringList &fields() const { return m_fields; }

private:
    Type m_type = Type::Overwrite;
    QStringList m_fields;
};

} // namespace docdb
