/*
 * Orders, addresses, checks and writes out the JSON values that documents are built from.
 * compareValues() ranks two values by type class and then recurses through arrays and maps. The
 * path functions walk a FieldPath one segment at a time and put changed copies of nested maps back
 * into their parents. The storable checks and the text writer go over the CBOR form of the data.
 * No state is shared between calls: a function works on its arguments, and a refused value comes
 * back as an error in the Result.
 */
#include "platform/docdb/value.h"

#include <QCborArray>
#include <QCborMap>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

namespace docdb {

TypeClass typeClass(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return TypeClass::Boolean;
    case QJsonValue::Double:
        return TypeClass::Number;
    case QJsonValue::String:
        return TypeClass::String;
    case QJsonValue::Array:
        return TypeClass::Array;
    case QJsonValue::Object:
        return TypeClass::Map;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        // Undefined ranks with null, so compareValues() finds the two equal. checkStorable() tells
        // them apart and refuses undefined.
        break;
    }
    return TypeClass::Null;
}

bool isIntegerValue(const QJsonValue &value)
{
    // type() says Double for whole numbers as well; the variant shows whether the number is held
    // as a 64-bit integer.
    return value.type() == QJsonValue::Double && value.toVariant().typeId() == QMetaType::LongLong;
}

// Compares without turning i into a double, which would round above 2^53: 9007199254740993 would
// become 9007199254740992 and equal its neighbour. The result is -1, 0 or 1 as i is below, equal
// to or above d.
int compareIntegerWithDouble(qint64 i, double d)
{
    if (std::isnan(d)) return 1; // NaN sorts below every number
    // 2^63 is one more than the largest qint64, so a d from there up is above any i, and the cast
    // below would be undefined for it. -2^63 is itself a qint64, so the lower bound is strict.
    if (d >= 9223372036854775808.0) return -1;
    if (d < -9223372036854775808.0) return 1;
    const auto t = static_cast<qint64>(d); // exact: |d| < 2^63
    // Different whole parts settle it: i = 3 and d = 2.5 give t = 2 and the result 1.
    if (t != i) return i < t ? -1 : 1;
    // The cast cuts toward zero, so the sign of the remainder decides: 2 against 2.5 leaves 0.5
    // and gives -1, while -2 against -2.5 leaves -0.5 and gives 1.
    const double fraction = d - static_cast<double>(t);
    return fraction > 0 ? -1 : (fraction < 0 ? 1 : 0);
}

namespace {

// Uses nothing but <, so a NaN would come out equal to any number; compareNumbers() sorts NaN out
// before it calls this.
template<typename T> int threeWay(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int compareNumbers(const QJsonValue &a, const QJsonValue &b)
{
    const bool ai = isIntegerValue(a);
    const bool bi = isIntegerValue(b);
    if (ai && bi) return threeWay(a.toInteger(), b.toInteger());
    if (ai) return compareIntegerWithDouble(a.toInteger(), b.toDouble());
    // The helper takes the integer first, so the operands are swapped and the sign is turned back.
    if (bi) return -compareIntegerWithDouble(b.toInteger(), a.toDouble());
    const double x = a.toDouble();
    const double y = b.toDouble();
    // NaN equals NaN and sorts below the other numbers, in line with compareIntegerWithDouble().
    // Without this the order would contradict itself and could not be used for sorting.
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) ? (std::isnan(y) ? 0 : -1) : 1;
    return threeWay(x, y);
}

QStringList sortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    // UTF-16 order is not code point order: U+1F600 starts with the unit 0xD83D, which comes
    // before U+FF01 although its code point is higher. Hence the keys are sorted again here.
    std::sort(keys.begin(), keys.end(),
        [](const QString &a, const QString &b) { return compareStrings(a, b) < 0; });
    return keys;
}

} // namespace

int compareValues(const QJsonValue &a, const QJsonValue &b)
{
    const TypeClass ta = typeClass(a);
    const TypeClass tb = typeClass(b);
    if (ta != tb) return ta < tb ? -1 : 1;
    switch (ta) {
    case TypeClass::Null:
        return 0;
    case TypeClass::Boolean:
        return threeWay(a.toBool(), b.toBool());
    case TypeClass::Number:
        return compareNumbers(a, b);
    case TypeClass::String:
        return compareStrings(a.toString(), b.toString());
    case TypeClass::Array: {
        const QJsonArray x = a.toArray();
        const QJsonArray y = b.toArray();
        const qsizetype n = std::min(x.size(), y.size());
        // The first difference decides, and the length counts just when one array is the start of
        // the other: [2] sorts after [1, 5], but [1] sorts before it.
        for (qsizetype i = 0; i < n; ++i) {
            if (const int c = compareValues(x.at(i), y.at(i))) return c;
        }
        return threeWay(x.size(), y.size());
    }
    case TypeClass::Map: {
        const QJsonObject x = a.toObject();
        const QJsonObject y = b.toObject();
        const QStringList kx = sortedKeys(x);
        const QStringList ky = sortedKeys(y);
        const qsizetype n = std::min(kx.size(), ky.size());
        for (qsizetype i = 0; i < n; ++i) {
            // At each position the key is compared before the value, so {"a":1,"b":9} sorts before
            // {"a":1,"c":0}: b is below c, and the 9 and 0 are not looked at.
            if (const int c = compareStrings(kx.at(i), ky.at(i))) return c;
            if (const int c = compareValues(x.value(kx.at(i)), y.value(ky.at(i)))) return c;
        }
        return threeWay(kx.size(), ky.size());
    }
    }
    return 0;
}

std::optional<QJsonValue> valueAt(const QJsonObject &object, const FieldPath &path)
{
    const QStringList &segments = path.segments();
    if (segments.isEmpty()) return std::nullopt;
    QJsonObject current = object;
    // The loop needs no end condition: a pass either returns or goes down one map, and the last
    // segment returns, so at(i) stays within the list.
    for (qsizetype i = 0;; ++i) {
        const auto it = current.constFind(segments.at(i));
        if (it == current.constEnd()) return std::nullopt;
        // A stored null is returned as a value. Callers can thus tell it from nullopt, which
        // applyWrite() takes as a removal.
        if (i + 1 == segments.size()) return it.value();
        if (!it.value().isObject()) return std::nullopt;
        current = it.value().toObject();
    }
}

namespace {

void setAt(QJsonObject &object, const QStringList &segments, qsizetype index, const QJsonValue &value)
{
    const QString &key = segments.at(index);
    if (index + 1 == segments.size()) {
        object.insert(key, value);
        return;
    }
    QJsonObject child = object.value(key).toObject(); // a non-map parent is replaced by a map
    setAt(child, segments, index + 1, value);
    // child is a copy, so without this insert the change made below would be lost.
    object.insert(key, child);
}

// Returns whether something was removed; on false the object is left as it was. A map that becomes
// empty stays in place: taking a.b out of {"a":{"b":1}} leaves {"a":{}}.
bool removeAt(QJsonObject &object, const QStringList &segments, qsizetype index)
{
    const QString &key = segments.at(index);
    const auto it = object.find(key);
    if (it == object.end()) return false;
    if (index + 1 == segments.size()) {
        object.erase(it);
        return true;
    }
    if (!it.value().isObject()) return false;
    QJsonObject child = it.value().toObject();
    if (!removeAt(child, segments, index + 1)) return false;
    object.insert(key, child);
    return true;
}

} // namespace

void setValueAt(QJsonObject &object, const FieldPath &path, const QJsonValue &value)
{
    // setAt() reads the segment at index 0, so an empty path has to stop here; it changes nothing.
    if (!path.isEmpty()) setAt(object, path.segments(), 0, value);
}

void removeValueAt(QJsonObject &object, const FieldPath &path)
{
    if (!path.isEmpty()) removeAt(object, path.segments(), 0);
}

namespace {

Error tooDeep()
{
    return makeError(ErrorCode::InvalidArgument,
        QStringLiteral("Maps and arrays are nested more than %1 levels deep").arg(MaxNestingDepth));
}

Error nulCharacter()
{
    return makeError(ErrorCode::InvalidArgument, QStringLiteral("Text holding U+0000 cannot be stored"));
}

Result<void> checkKey(const QString &key)
{
    if (key.isEmpty())
        return makeError(ErrorCode::InvalidArgument, QStringLiteral("Field names must not be empty"));
    if (key.contains(QChar(0))) return nulCharacter();
    return {};
}

// \a depth: how many maps and arrays hold the value. Stops at the limit, so no input is walked deeper.
// Walks the JSON data as the CBOR values it is kept in, which tell integers from doubles and hand
// out nested maps and arrays without copies.
Result<void> checkStorableAt(const QCborValueConstRef &value, int depth)
{
    switch (value.type()) {
    case QCborValue::Undefined:
        return makeError(ErrorCode::InvalidArgument, QStringLiteral("Undefined values cannot be stored"));
    case QCborValue::Double:
        if (!std::isfinite(value.toDouble()))
            return makeError(
                ErrorCode::InvalidArgument, QStringLiteral("NaN and infinite numbers cannot be stored"));
        return {};
    case QCborValue::String:
        if (value.toString().contains(QChar(0))) return nulCharacter();
        return {};
    case QCborValue::Array: {
        // A container found at depth 20 would be level 21 and is refused. One at depth 19 is level
        // 20 and passes, as do plain values inside it.
        if (depth >= MaxNestingDepth) return tooDeep();
        for (const QCborValueConstRef element : value.toArray()) {
            auto ok = checkStorableAt(element, depth + 1);
            if (!ok) return ok;
        }
        return {};
    }
    case QCborValue::Map: {
        if (depth >= MaxNestingDepth) return tooDeep();
        const QCborMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            auto ok = checkKey(it.key().toString());
            // The value is looked at just when its key passed, so the first problem met is the one
            // reported.
            if (ok) ok = checkStorableAt(it.value(), depth + 1);
            if (!ok) return ok;
        }
        return {};
    }
    // Booleans, null and integers have no form that must be refused.
    default:
        return {};
    }
}

// Levels of maps and arrays in \a value; counts no further than one level beyond \a budget.
int nestingDepth(const QJsonValue &value, int budget)
{
    if (!value.isArray() && !value.isObject()) return 0;
    // With the budget spent the container counts as one level and its content is not entered. For
    // [[[[]]]] and a budget of 2 the third level returns 1, the second 2 and the first 3, which is
    // enough to show that the limit is passed.
    if (budget <= 0) return 1;
    int deepest = 0;
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            deepest = std::max(deepest, nestingDepth(element, budget - 1));
            // One more level on top already exceeds the budget, so the remaining elements cannot
            // change the verdict.
            if (deepest >= budget) break;
        }
    } else {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd() && deepest < budget; ++it)
            deepest = std::max(deepest, nestingDepth(it.value(), budget - 1));
    }
    return 1 + deepest;
}

} // namespace

Result<void> checkStorable(const QJsonValue &value)
{
    if (value.isUndefined())
        return makeError(ErrorCode::InvalidArgument, QStringLiteral("Undefined values cannot be stored"));
    // checkStorableAt() takes a reference to an element, so the value is put into a one-element
    // array that must outlive the call. Depth starts at 0, so this holder is not counted as a
    // level.
    const QCborArray holder {QCborValue::fromJsonValue(value)};
    return checkStorableAt(*holder.cbegin(), 0);
}

Result<void> checkStorableFields(const QJsonObject &fields)
{
    const QCborMap map = QCborMap::fromJsonObject(fields);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        auto ok = checkKey(it.key().toString());
        // The document's own map is not a level either: each field starts at depth 0.
        if (ok) ok = checkStorableAt(it.value(), 0);
        if (!ok) return ok;
    }
    return {};
}

Result<void> checkDocumentLimits(const QString &path, const QJsonObject &document, qsizetype jsonBytes)
{
    // A text of exactly MaxDocumentBytes passes. The caller supplies the length, so the text is
    // not built again here.
    if (jsonBytes > MaxDocumentBytes)
        return makeError(ErrorCode::InvalidArgument,
            QStringLiteral("Document \"%1\" would take %2 bytes; a document holds at most %3")
                .arg(shortened(path))
                .arg(jsonBytes)
                .arg(MaxDocumentBytes));
    for (auto it = document.constBegin(); it != document.constEnd(); ++it) {
        if (it.value().isArray() || it.value().isObject()) {
            if (nestingDepth(it.value(), MaxNestingDepth) > MaxNestingDepth)
                return makeError(ErrorCode::InvalidArgument,
                    QStringLiteral("Document \"%1\": %2").arg(shortened(path), tooDeep().message));
        }
    }
    return {};
}

namespace {

// The text QJsonDocument::toJson(Compact) gives, byte for byte, written into one growing buffer:
// Qt's writer makes a string and a buffer of its own for every key and text value, and every save
// writes its documents' text.
class CompactJsonWriter {
public:
    // Cuts off the room reserved but not filled, then gives the buffer away. m_size is not reset,
    // so a writer serves for one text and this call comes last.
    QByteArray take()
    {
        m_text.truncate(m_size);
        return std::move(m_text);
    }

    void object(const QCborMap &map)
    {
        put('{');
        bool first = true;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // exchange() hands back the old flag, so the first entry gets no comma and the later
            // ones do.
            if (!std::exchange(first, false)) put(',');
            text(it.key().toString());
            put(':');
            value(it.value());
        }
        put('}');
    }

    void array(const QCborArray &array)
    {
        put('[');
        bool first = true;
        for (const QCborValueConstRef element : array) {
            if (!std::exchange(first, false)) put(',');
            value(element);
        }
        put(']');
    }

private:
    void value(const QCborValueConstRef &v)
    {
        switch (v.type()) {
        case QCborValue::True:
            put("true");
            break;
        case QCborValue::False:
            put("false");
            break;
        case QCborValue::Integer: {
            // The longest qint64, -9223372036854775808, takes 20 characters, so 24 bytes are
            // enough and the error result of to_chars() need not be checked.
            char *out = room(24);
            m_size += std::to_chars(out, out + 24, v.toInteger()).ptr - out;
            break;
        }
        case QCborValue::Double:
            if (const double d = v.toDouble(); std::isfinite(d)) {
                // The shortest digits that still read back as the same double. JSON has no form
                // for NaN or infinity, so those become null.
                const QByteArray number = QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
                put(std::string_view(number.constData(), size_t(number.size())));
            } else {
                put("null");
            }
            break;
        case QCborValue::String:
            text(v.toString());
            break;
        case QCborValue::Array:
            array(v.toArray());
            break;
        case QCborValue::Map:
            object(v.toMap());
            break;
        default:
            put("null");
            break;
        }
    }

    // Escaped as Qt escapes: quote, backslash and control characters, and a lone surrogate.
    void text(QStringView s)
    {
        static constexpr char hex[] = "0123456789abcdef";
        char *const start = room(6 * s.size() + 2);
        char *out = start;
        *out++ = '"';
        const char16_t *src = s.utf16();
        const char16_t *const end = src + s.size();
        while (src != end) {
            const char16_t u = *src++;
            if (u < 0x80) {
                if (u >= 0x20 && u != '"' && u != '\\') {
                    *out++ = char(u);
                    continue;
                }
                *out++ = '\\';
                switch (u) {
                case '"':
                    *out++ = '"';
                    break;
                case '\\':
                    *out++ = '\\';
                    break;
                case '\b':
                    *out++ = 'b';
                    break;
                case '\f':
                    *out++ = 'f';
                    break;
                case '\n':
                    *out++ = 'n';
                    break;
                case '\r':
                    *out++ = 'r';
                    break;
                case '\t':
                    *out++ = 't';
                    break;
                default:
                    out = std::copy_n("u00", 3, out);
                    *out++ = hex[u >> 4];
                    *out++ = hex[u & 0xf];
                    break;
                }
            } else if (u < 0x800) {
                *out++ = char(0xc0 | (u >> 6));
                *out++ = char(0x80 | (u & 0x3f));
            } else if (!QChar::isSurrogate(u)) {
                *out++ = char(0xe0 | (u >> 12));
                *out++ = char(0x80 | ((u >> 6) & 0x3f));
                *out++ = char(0x80 | (u & 0x3f));
            } else if (QChar::isHighSurrogate(u) && src != end && QChar::isLowSurrogate(*src)) {
                // Two units make one code point of four bytes: 0xD83D 0xDE00 is U+1F600 and
                // becomes F0 9F 98 80.
                const char32_t c = QChar::surrogateToUcs4(u, *src++);
                *out++ = char(0xf0 | (c >> 18));
                *out++ = char(0x80 | ((c >> 12) & 0x3f));
                *out++ = char(0x80 | ((c >> 6) & 0x3f));
                *out++ = char(0x80 | (c & 0x3f));
            } else {
                *out++ = '\\';
                *out++ = 'u';
                for (const int shift : {12, 8, 4, 0})
                    *out++ = hex[(u >> shift) & 0xf];
            }
        }
        *out++ = '"';
        // Counts just the bytes used; the rest of the reserved room goes to the next write.
        m_size += out - start;
    }

    // Gives a place for that many bytes after the text so far. The pointer holds until the next
    // call, and the caller must add what it wrote to m_size.
    char *room(qsizetype bytes)
    {
        // Doubling keeps the number of reallocations low: with 250 of 256 bytes used, a request
        // for 24 grows the buffer to 512. A larger request gets the exact size it needs.
        if (m_size + bytes > m_text.size()) m_text.resize(std::max(2 * m_text.size(), m_size + bytes));
        return m_text.data() + m_size;
    }
    void put(char c)
    {
        *room(1) = c;
        ++m_size;
    }
    void put(std::string_view bytes)
    {
        std::copy(bytes.begin(), bytes.end(), room(qsizetype(bytes.size())));
        m_size += qsizetype(bytes.size());
    }

    QByteArray m_text = QByteArray(256, Qt::Uninitialized);
    qsizetype m_size = 0;
};

} // namespace

QByteArray toJsonText(const QJsonObject &object)
{
    // QJsonObject keeps its keys sorted, so the compact form is canonical. The map shares the
    // object's data.
    CompactJsonWriter writer;
    writer.object(QCborMap::fromJsonObject(object));
    return writer.take();
}

Result<QJsonObject> parseJsonObject(const QByteArray &json)
{
    QJsonParseError error;
    // Qt's parser keeps whole numbers that fit a qint64 as integers, so they survive the trip
    // through toJsonText() and back exactly.
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return makeError(ErrorCode::DataLoss,
            QStringLiteral("Stored document is not a JSON object: %1").arg(error.errorString()));
    return document.object();
}

} // namespace docdb
