#pragma once

#include "model/result.h"
#include "platform/docdb/fieldpath.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <optional>

namespace docdb {

/**
 * Value order of the document database: null < booleans < numbers < strings < arrays < maps.
 * Numbers compare by value across integer and double; strings by code point; arrays element by
 * element, then by length; maps key by key (keys in code point order), then by size.
 */
enum class TypeClass { Null = 0, Boolean = 1, Number = 2, String = 3, Array = 4, Map = 5 };

/** The type class of a defined value. */
TypeClass typeClass(const QJsonValue &value);
/** Integers are stored exactly as int64; a QJsonValue holding an integral double is an integer too. */
bool isIntegerValue(const QJsonValue &value);
/** Exact comparison of an int64 and a double (no rounding of either side). */
int compareIntegerWithDouble(qint64 i, double d);
int compareValues(const QJsonValue &a, const QJsonValue &b);
inline bool valuesEqual(const QJsonValue &a, const QJsonValue &b)
{
    return compareValues(a, b) == 0;
}

/** The value at \a path, or nullopt when a segment is missing or a parent is not a map. */
std::optional<QJsonValue> valueAt(const QJsonObject &object, const FieldPath &path);
/** Sets the value at \a path, creating maps on the way and replacing non-map parents. */
void setValueAt(QJsonObject &object, const FieldPath &path, const QJsonValue &value);
void removeValueAt(QJsonObject &object, const FieldPath &path);

/** The most bytes a stored document's JSON text may take (1 MiB), as the hosted service allows. */
inline constexpr qsizetype MaxDocumentBytes = 1024 * 1024;
/** The most levels of maps and arrays inside one another a document may hold. */
inline constexpr int MaxNestingDepth = 20;

/**
 * Rejects what a document cannot hold: undefined values, NaN or infinite numbers, empty keys, text
 * or keys holding U+0000 (PostgreSQL cannot store it), and maps and arrays nested more than
 * MaxNestingDepth levels (a map or array directly in a field is level 1).
 */
Result<void> checkStorable(const QJsonValue &value);
/** checkStorable() for each field of a document. */
Result<void> checkStorableFields(const QJsonObject &fields);
/**
 * The limits on a whole document as it will be stored: its JSON text \a jsonBytes long at most
 * MaxDocumentBytes, its nesting at most MaxNestingDepth. InvalidArgument naming \a path otherwise.
 */
Result<void> checkDocumentLimits(const QString &path, const QJsonObject &document, qsizetype jsonBytes);

/** Compact JSON text with keys in a fixed order, so equal documents give equal text. */
QByteArray toJsonText(const QJsonObject &object);
/** Parses a stored document; DataLoss when the text is not a JSON object. */
Result<QJsonObject> parseJsonObject(const QByteArray &json);

} // namespace docdb
