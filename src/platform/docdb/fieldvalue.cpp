/*
 * Builds the write sentinels and the options of set() as tagged values, and lets a FieldMap hold
 * its data in one of two forms: a whole JSON object, or a list of entries that can also carry
 * sentinels.
 */
#include "platform/docdb/fieldvalue.h"

namespace docdb {

FieldValue FieldValue::deleteField()
{
    FieldValue v;
    v.m_kind = Kind::Delete;
    return v;
}

FieldValue FieldValue::makeIncrement(qint64 n)
{
    FieldValue v;
    v.m_kind = Kind::IncrementInteger;
    v.m_integer = n;
    v.m_value = QJsonValue(n);
    return v;
}

FieldValue FieldValue::makeIncrement(double n)
{
    FieldValue v;
    v.m_kind = Kind::IncrementDouble;
    v.m_double = n;
    v.m_value = QJsonValue(n);
    return v;
}

FieldValue FieldValue::arrayUnion(const QJsonArray &elements)
{
    FieldValue v(elements);
    v.m_kind = Kind::ArrayUnion;
    return v;
}

FieldValue FieldValue::arrayRemove(const QJsonArray &elements)
{
    FieldValue v(elements);
    v.m_kind = Kind::ArrayRemove;
    return v;
}

void FieldMap::insert(const QString &key, const FieldValue &value)
{
    // The first insert into a map made from an object turns it into a list, so plainObject() gives
    // null from then on. entries() must run before the flag is cleared, since it reads m_object
    // only while the flag is set.
    if (m_fromObject) {
        m_entries = entries();
        m_object = QJsonObject();
        m_fromObject = false;
    }
    m_entries.append({key, value});
}

QList<FieldMap::Entry> FieldMap::entries() const
{
    if (!m_fromObject) return m_entries;
    QList<Entry> entries;
    entries.reserve(m_object.size());
    for (auto it = m_object.constBegin(); it != m_object.constEnd(); ++it)
        entries.append({it.key(), FieldValue(it.value())});
    return entries;
}

SetOptions SetOptions::merge()
{
    SetOptions options;
    options.m_type = Type::MergeAll;
    return options;
}

SetOptions SetOptions::mergeFields(const QStringList &fieldPaths)
{
    SetOptions options;
    options.m_type = Type::MergeSpecific;
    options.m_fields = fieldPaths;
    return options;
}

} // namespace docdb
