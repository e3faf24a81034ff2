#pragma once

#include "model/decimal.h"
#include "model/enums.h"
#include "model/jsonreader.h"
#include "model/result.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <cstddef>
#include <cstring>
#include <optional>
#include <type_traits>

// One coder for every record. A record is a plain struct whose member template
//
//     template<class V> void fields(V &v) { v("id", id); v("fisycalMonth", fisycalMonth); … }
//
// names each stored key once, in declaration order. From that list the templates below derive the JSON
// form (documents, device caches and backend bodies share it), strict decoding, hashing and the field
// map used for partial document updates.
//
// Field types: QString, bool, qint64 (every stored integer is 64-bit), double, Decimal, QUuid, the coded
// enumerations, nested records, QList of any of these, QMap from QString to any of these, and
// std::optional of any of these (left out when empty; missing or null reads as empty).

namespace coding_detail {

struct FieldProbe {
    template<std::size_t N, class F> void operator()(const char (&)[N], F &) { }
};

} // namespace coding_detail

template<class T>
concept Record = std::is_class_v<T> && requires(T &t, coding_detail::FieldProbe &probe)
{
    t.fields(probe);
};

// Records hold only relocatable members (implicitly shared Qt values, numbers and optionals of them), so a
// list of records may move its elements as raw memory when it grows.
template<Record T> class QTypeInfo<T> {
public:
    enum { isComplex = true, isRelocatable = true, isPointer = false, isIntegral = false };
};

// Records that can be turned into a field map declare `static constexpr bool dictionaryConvertor = true;`.
template<class T>
concept DictionaryConvertor = Record<T> && requires
{
    requires T::dictionaryConvertor;
};

// Why a value did not decode. The path names the failing key from the top of the record, as in
// "lineItems[3].bind.lockCost"; the schema repair reads the missing key from it.
struct DecodeFailure {
    enum class Kind {
        KeyNotFound, // a required key is missing
        ValueNotFound, // a required key holds null
        TypeMismatch, // the value has another JSON type
        DataCorrupted, // right JSON type, unusable value (1.5 for an integer, an unknown enum text, bad JSON)
    };

    Kind kind = Kind::DataCorrupted;
    QString path;
    QString detail;

    QString message() const;

    // Path prefixing while the failure travels up through the records that hold the value.
    void prependKey(QLatin1StringView key);
    void prependKey(const QString &key);
    void prependIndex(qsizetype index);
};

// Every field, in declaration order; empty optionals are left out.
template<Record T> QJsonObject toJson(const T &record);

// Strict: all-or-nothing, no defaults, unknown keys ignored. Errors carry ErrorCode::DataLoss and the
// failure's message; `why`, when given, receives the structured failure.
template<Record T> Result<T> fromJson(const QJsonObject &json, DecodeFailure *why = nullptr);
template<Record T> Result<T> fromJson(const QJsonValue &json, DecodeFailure *why = nullptr);

// Consistent with ==: equal records hash alike (decimals by value, optionals with a presence marker).
// No default seed: a one-argument form would switch on Qt's own fallback template and make calls ambiguous.
template<Record T> size_t qHash(const T &record, size_t seed) noexcept;

// The field map written as the value of one document field by partial updates. Plain values and lists of
// them go in as coded; a nested record that is itself a DictionaryConvertor becomes its own map, a list of
// such records a list of maps; any other nested record, and a non-empty list of such records, gives no key.
// The map is a QJsonObject because documents are JSON objects: it can be written as a field value without
// a second conversion, and its plain values carry exactly the coding of toJson.
template<DictionaryConvertor T> QJsonObject toDictionary(const T &record);

// Device caches: compact JSON text of one record or of a list of records, keys in declaration order.
// The text is written directly from the fields; it parses to exactly what toJson gives.
template<Record T> QByteArray encodeRecord(const T &record);
// \a recent, when given, shares short texts with the other records decoded through it (a list's
// documents, decoded one by one on one thread).
template<Record T>
Result<T> decodeRecord(const QByteArray &text, DecodeFailure *why = nullptr, RecentTexts *recent = nullptr);

template<Record T> QJsonArray toJsonArray(const QList<T> &records);
template<Record T> Result<QList<T>> fromJsonArray(const QJsonArray &array, DecodeFailure *why = nullptr);
template<Record T> QByteArray encodeList(const QList<T> &records);
template<Record T> Result<QList<T>> decodeList(const QByteArray &text, DecodeFailure *why = nullptr);

// ---------------------------------------------------------------------------------------------------

namespace coding_detail {

template<class T> struct IsOptional : std::false_type {
};
template<class T> struct IsOptional<std::optional<T>> : std::true_type {
};

template<class T> struct ElementOf {
    using type = void;
};
template<class T> struct ElementOf<QList<T>> {
    using type = T;
};
template<class T> struct ElementOf<QMap<QString, T>> {
    using type = T;
};

template<class T> constexpr bool isList = false;
template<class T> constexpr bool isList<QList<T>> = true;
template<class T> constexpr bool isTextMap = false;
template<class T> constexpr bool isTextMap<QMap<QString, T>> = true;

template<class F, class... Types> constexpr bool isOneOf = (std::is_same_v<F, Types> || ...);
template<class F> constexpr bool isScalar = isOneOf<F, QString, bool, qint64, double, Decimal, QUuid>;

template<class F> constexpr bool isSupported()
{
    if constexpr (isScalar<F> || CodedEnum<F> || Record<F>)
        return true;
    else if constexpr (isList<F> || isTextMap<F>)
        return isSupported<typename ElementOf<F>::type>();
    else
        return false;
}

// Scalars are coded out of line. The decoders take either a QJsonValue or a reference into a parsed
// document (which spares a copy per field).
QJsonValue encodeScalar(const QString &value);
QJsonValue encodeScalar(bool value);
QJsonValue encodeScalar(qint64 value);
QJsonValue encodeScalar(double value);
QJsonValue encodeScalar(const Decimal &value);
QJsonValue encodeScalar(const QUuid &value);

template<class J> bool decodeScalar(const J &json, QString &out, DecodeFailure &why);
template<class J> bool decodeScalar(const J &json, bool &out, DecodeFailure &why);
template<class J> bool decodeScalar(const J &json, qint64 &out, DecodeFailure &why);
template<class J> bool decodeScalar(const J &json, double &out, DecodeFailure &why);
template<class J> bool decodeScalar(const J &json, Decimal &out, DecodeFailure &why);
template<class J> bool decodeScalar(const J &json, QUuid &out, DecodeFailure &why);
bool failType(QJsonValue::Type found, const char *expected, DecodeFailure &why);
bool failEnum(const QString &text, DecodeFailure &why);
void failMissing(QLatin1StringView key, DecodeFailure &why);

// Compact JSON text, written field by field.
class TextWriter {
public:
    explicit TextWriter(QByteArray &out)
        : m_out(out)
        , m_used(out.size())
    {
    }
    // Cuts the buffer to the text written; call once at the end.
    void finish();

    // A member's key, with the separator before it as needed.
    void key(QLatin1StringView name);
    void key(const QString &name);
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    void separator(); // between array elements

    void write(const QString &value);
    void write(bool value);
    void write(qint64 value);
    void write(double value);
    void write(const Decimal &value);
    void write(const QUuid &value);

private:
    char *reserve(qsizetype bytes);
    void commit(char *end);
    void append(char c);

    QByteArray &m_out;
    qsizetype m_used;
    bool m_first = true;
};

// A record made without arguments, built once per type. Decoding starts from a copy of it so that the
// defaults (clock readings, fresh ids) are not recomputed for every decoded record; every coded field
// is overwritten, so none of these values survives decoding.
template<Record T> const T &prototype()
{
    static const T value {};
    return value;
}

inline size_t combine(size_t seed, size_t hash) noexcept
{
    return seed ^ (hash + 0x9e3779b9 + (seed << 6) + (seed >> 2));
}

template<class F> QJsonValue encodeValue(const F &value);
template<class F> void writeValue(TextWriter &writer, const F &value);
template<class F, class J> bool decodeValue(const J &json, F &out, DecodeFailure &why);
template<class F> size_t hashValue(const F &value, size_t seed) noexcept;

struct Encoder {
    QJsonObject json;

    template<std::size_t N, class F> void operator()(const char (&key)[N], const F &field)
    {
        if constexpr (IsOptional<F>::value) {
            if (field) json.insert(QLatin1StringView(key, N - 1), encodeValue(*field));
        } else {
            json.insert(QLatin1StringView(key, N - 1), encodeValue(field));
        }
    }
};

struct TextEncoder {
    TextWriter &writer;

    template<std::size_t N, class F> void operator()(const char (&key)[N], const F &field)
    {
        if constexpr (IsOptional<F>::value) {
            if (!field) return;
            writer.key(QLatin1StringView(key, N - 1));
            writeValue(writer, *field);
        } else {
            writer.key(QLatin1StringView(key, N - 1));
            writeValue(writer, field);
        }
    }
};

struct Decoder {
    const QJsonObject &json;
    DecodeFailure &why;
    bool ok = true;

    template<std::size_t N, class F> void operator()(const char (&key)[N], F &field)
    {
        if (!ok) return;
        const QLatin1StringView name(key, N - 1);
        const auto it = json.constFind(name);
        if constexpr (IsOptional<F>::value) {
            using Value = typename F::value_type;
            if (it == json.constEnd() || it->isNull()) {
                field.reset();
                return;
            }
            Value value {};
            if constexpr (Record<Value>) value = prototype<Value>();
            ok = decodeValue(*it, value, why);
            if (ok) field = std::move(value);
        } else {
            if (it == json.constEnd()) {
                failMissing(name, why);
                ok = false;
                return;
            }
            ok = decodeValue(*it, field, why);
        }
        if (!ok) why.prependKey(name);
    }
};

struct Hasher {
    size_t seed;

    template<std::size_t N, class F> void operator()(const char (&)[N], const F &field)
    {
        seed = hashValue(field, seed);
    }
};

struct Dictionary {
    QJsonObject json;

    template<std::size_t N, class F> void operator()(const char (&key)[N], const F &field)
    {
        const QLatin1StringView name(key, N - 1);
        if constexpr (IsOptional<F>::value) {
            if (field) put(name, *field);
        } else {
            put(name, field);
        }
    }

    template<class F> void put(QLatin1StringView name, const F &field)
    {
        using Element = typename ElementOf<F>::type;
        if constexpr (DictionaryConvertor<F>) {
            json.insert(name, toDictionary(field));
        } else if constexpr (Record<F>) {
            // Not convertible: no key.
        } else if constexpr (isList<F> && DictionaryConvertor<Element>) {
            QJsonArray maps;
            for (const auto &element : field)
                maps.append(toDictionary(element));
            json.insert(name, maps);
        } else if constexpr (isList<F> && Record<Element>) {
            if (field.isEmpty()) json.insert(name, QJsonArray());
        } else {
            json.insert(name, encodeValue(field));
        }
    }
};

template<Record T> bool decodeInto(const QJsonObject &json, T &out, DecodeFailure &why)
{
    Decoder decoder {json, why};
    out.fields(decoder);
    return decoder.ok;
}

template<class F> QJsonValue encodeValue(const F &value)
{
    static_assert(isSupported<F>(), "unsupported record field type");
    if constexpr (isScalar<F>) {
        return encodeScalar(value);
    } else if constexpr (CodedEnum<F>) {
        return enumToJson(value);
    } else if constexpr (Record<F>) {
        return toJson(value);
    } else if constexpr (isList<F>) {
        QJsonArray array;
        for (const auto &element : value)
            array.append(encodeValue(element));
        return array;
    } else {
        QJsonObject object;
        for (auto it = value.cbegin(); it != value.cend(); ++it)
            object.insert(it.key(), encodeValue(it.value()));
        return object;
    }
}

template<class F> void writeValue(TextWriter &writer, const F &value)
{
    static_assert(isSupported<F>(), "unsupported record field type");
    if constexpr (isScalar<F>) {
        writer.write(value);
    } else if constexpr (CodedEnum<F>) {
        writer.write(rawValue(value));
    } else if constexpr (Record<F>) {
        TextEncoder encoder {writer};
        writer.beginObject();
        // fields() is one list for reading and writing; the encoder only reads.
        const_cast<F &>(value).fields(encoder);
        writer.endObject();
    } else if constexpr (isList<F>) {
        writer.beginArray();
        for (const auto &element : value) {
            writer.separator();
            writeValue(writer, element);
        }
        writer.endArray();
    } else {
        writer.beginObject();
        for (auto it = value.cbegin(); it != value.cend(); ++it) {
            writer.key(it.key());
            writeValue(writer, it.value());
        }
        writer.endObject();
    }
}

template<class F, class J> bool decodeValue(const J &json, F &out, DecodeFailure &why)
{
    static_assert(isSupported<F>(), "unsupported record field type");
    if constexpr (isScalar<F>) {
        return decodeScalar(json, out, why);
    } else if constexpr (CodedEnum<F>) {
        if (!json.isString()) return failType(json.type(), "text", why);
        const QString text = json.toString();
        const std::optional<F> value = enumFromRawValue<F>(text);
        if (!value) return failEnum(text, why);
        out = *value;
        return true;
    } else if constexpr (Record<F>) {
        if (!json.isObject()) return failType(json.type(), "object", why);
        return decodeInto(json.toObject(), out, why);
    } else if constexpr (isList<F>) {
        using Element = typename ElementOf<F>::type;
        if (!json.isArray()) return failType(json.type(), "array", why);
        const QJsonArray array = json.toArray();
        F list;
        list.reserve(array.size());
        qsizetype index = 0;
        for (auto it = array.constBegin(); it != array.constEnd(); ++it, ++index) {
            if constexpr (Record<Element>)
                list.append(prototype<Element>());
            else
                list.append(Element {});
            if (!decodeValue(*it, list.back(), why)) {
                why.prependIndex(index);
                return false;
            }
        }
        out = std::move(list);
        return true;
    } else {
        using Element = typename ElementOf<F>::type;
        if (!json.isObject()) return failType(json.type(), "object", why);
        const QJsonObject object = json.toObject();
        F map;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            Element element {};
            if constexpr (Record<Element>) element = prototype<Element>();
            if (!decodeValue(*it, element, why)) {
                why.prependKey(it.key());
                return false;
            }
            map.insert(it.key(), std::move(element));
        }
        out = std::move(map);
        return true;
    }
}

template<class F> size_t hashValue(const F &value, size_t seed) noexcept
{
    if constexpr (IsOptional<F>::value) {
        if (!value) return combine(seed, 0);
        return hashValue(*value, combine(seed, 1));
    } else if constexpr (std::is_same_v<F, bool>) {
        return combine(seed, value ? 1 : 0);
    } else if constexpr (Record<F>) {
        return combine(seed, qHash(value, 0));
    } else if constexpr (isList<F>) {
        seed = combine(seed, size_t(value.size()));
        for (const auto &element : value)
            seed = hashValue(element, seed);
        return seed;
    } else if constexpr (isTextMap<F>) {
        seed = combine(seed, size_t(value.size()));
        for (auto it = value.cbegin(); it != value.cend(); ++it)
            seed = hashValue(it.value(), combine(seed, qHash(it.key(), 0)));
        return seed;
    } else {
        return combine(seed, qHash(value, 0));
    }
}

// Fast path for cache text: reads records straight from the text, without a document in between. It
// only ever succeeds where the full path would decode the same record; on anything else it gives up and
// the caller decodes through QJsonDocument, which then also names the failure.
struct FieldSlot {
    const char *key;
    qsizetype length;
    std::ptrdiff_t offset; // of the field within its record
    bool (*read)(JsonReader &, void *);
    void (*reset)(void *); // optional fields only
};

template<class F> bool readValue(JsonReader &reader, F &out);

template<class F> bool readSlot(JsonReader &reader, void *field)
{
    return readValue(reader, *static_cast<F *>(field));
}

template<class F> void resetSlot(void *field)
{
    static_cast<F *>(field)->reset();
}

struct SlotCollector {
    const char *base;
    QList<FieldSlot> &table;

    template<std::size_t N, class F> void operator()(const char (&key)[N], F &field)
    {
        void (*reset)(void *) = nullptr;
        if constexpr (IsOptional<F>::value) reset = &resetSlot<F>;
        table.append(FieldSlot {
            key, qsizetype(N - 1), reinterpret_cast<const char *>(&field) - base, &readSlot<F>, reset});
    }
};

template<Record T> const QList<FieldSlot> &fieldSlots()
{
    static const QList<FieldSlot> table = [] {
        QList<FieldSlot> list;
        T &record = const_cast<T &>(prototype<T>());
        SlotCollector collector {reinterpret_cast<const char *>(&record), list};
        record.fields(collector);
        Q_ASSERT(list.size() <= 64);
        return list;
    }();
    return table;
}

inline bool slotMatches(const FieldSlot &slot, const char *key, qsizetype length)
{
    return slot.length == length && std::memcmp(slot.key, key, size_t(length)) == 0;
}

template<Record T> bool readRecord(JsonReader &reader, T &out)
{
    const QList<FieldSlot> &table = fieldSlots<T>();
    if (!reader.consume('{')) return false;
    char *const base = reinterpret_cast<char *>(&out);
    quint64 seen = 0;
    qsizetype next = 0;
    if (!reader.consume('}')) {
        do {
            const char *key = nullptr;
            qsizetype length = 0;
            if (!reader.readRawKey(key, length)) return false;
            // Cache text lists the fields in declaration order, so the next slot is the likely one.
            qsizetype index = -1;
            if (next < table.size() && slotMatches(table.at(next), key, length)) {
                index = next;
            } else {
                for (qsizetype i = 0; i < table.size(); ++i) {
                    if (slotMatches(table.at(i), key, length)) {
                        index = i;
                        break;
                    }
                }
            }
            if (index < 0) {
                if (!reader.skipValue()) return false;
                continue;
            }
            const quint64 bit = quint64(1) << index;
            if (seen & bit) return false; // duplicate key
            seen |= bit;
            const FieldSlot &slot = table.at(index);
            if (!slot.read(reader, base + slot.offset)) return false;
            next = index + 1;
        } while (reader.consume(','));
        if (!reader.consume('}')) return false;
    }
    for (qsizetype i = 0; i < table.size(); ++i) {
        if (seen & (quint64(1) << i)) continue;
        const FieldSlot &slot = table.at(i);
        if (!slot.reset) return false; // a required key is missing
        slot.reset(base + slot.offset);
    }
    return true;
}

template<class F> bool readValue(JsonReader &reader, F &out)
{
    DecodeFailure ignored;
    if constexpr (IsOptional<F>::value) {
        using Value = typename F::value_type;
        if (reader.consumeNull()) {
            out.reset();
            return true;
        }
        Value value {};
        if constexpr (Record<Value>) value = prototype<Value>();
        if (!readValue(reader, value)) return false;
        out = std::move(value);
        return true;
    } else if constexpr (std::is_same_v<F, QString>) {
        return reader.readString(out);
    } else if constexpr (std::is_same_v<F, bool>) {
        return reader.readBool(out);
    } else if constexpr (std::is_same_v<F, QUuid>) {
        QString text;
        return reader.readString(text) && decodeScalar(QJsonValue(text), out, ignored);
    } else if constexpr (isScalar<F>) {
        // Numbers go through the same conversion as the full path.
        QJsonValue number;
        return reader.readNumber(number) && decodeScalar(number, out, ignored);
    } else if constexpr (CodedEnum<F>) {
        QString text;
        if (!reader.readString(text)) return false;
        const std::optional<F> value = enumFromRawValue<F>(text);
        if (!value) return false;
        out = *value;
        return true;
    } else if constexpr (Record<F>) {
        return readRecord(reader, out);
    } else if constexpr (isList<F>) {
        using Element = typename ElementOf<F>::type;
        if (!reader.consume('[')) return false;
        F list;
        if (!reader.consume(']')) {
            do {
                if constexpr (Record<Element>)
                    list.append(prototype<Element>());
                else
                    list.append(Element {});
                if (!readValue(reader, list.back())) return false;
            } while (reader.consume(','));
            if (!reader.consume(']')) return false;
        }
        out = std::move(list);
        return true;
    } else {
        static_assert(isTextMap<F>, "unsupported record field type");
        using Element = typename ElementOf<F>::type;
        if (!reader.consume('{')) return false;
        F map;
        if (!reader.consume('}')) {
            do {
                QString key;
                if (!reader.readString(key) || !reader.consume(':')) return false;
                Element element {};
                if constexpr (Record<Element>) element = prototype<Element>();
                if (!readValue(reader, element) || map.contains(key)) return false;
                map.insert(key, std::move(element));
            } while (reader.consume(','));
            if (!reader.consume('}')) return false;
        }
        out = std::move(map);
        return true;
    }
}

template<class F> bool readText(const QByteArray &text, F &out, RecentTexts *recent)
{
    JsonReader reader(text.constData(), text.constData() + text.size(), recent);
    return readValue(reader, out) && reader.atEnd();
}

// Parses JSON text; on malformed text fills `why` (DataCorrupted, empty path) and returns false.
bool parseText(const QByteArray &text, QJsonValue &out, DecodeFailure &why);

} // namespace coding_detail

template<Record T> QJsonObject toJson(const T &record)
{
    coding_detail::Encoder encoder;
    // fields() is one list for reading and writing; the encoder only reads.
    const_cast<T &>(record).fields(encoder);
    return encoder.json;
}

template<Record T> Result<T> fromJson(const QJsonObject &json, DecodeFailure *why)
{
    DecodeFailure failure;
    T record = coding_detail::prototype<T>();
    if (!coding_detail::decodeInto(json, record, failure)) {
        if (why) *why = failure;
        return makeError(ErrorCode::DataLoss, failure.message());
    }
    return record;
}

template<Record T> Result<T> fromJson(const QJsonValue &json, DecodeFailure *why)
{
    if (!json.isObject()) {
        DecodeFailure failure;
        coding_detail::failType(json.type(), "object", failure);
        if (why) *why = failure;
        return makeError(ErrorCode::DataLoss, failure.message());
    }
    return fromJson<T>(json.toObject(), why);
}

template<Record T> size_t qHash(const T &record, size_t seed) noexcept
{
    coding_detail::Hasher hasher {seed};
    const_cast<T &>(record).fields(hasher);
    return hasher.seed;
}

template<DictionaryConvertor T> QJsonObject toDictionary(const T &record)
{
    coding_detail::Dictionary dictionary;
    const_cast<T &>(record).fields(dictionary);
    return dictionary.json;
}

template<Record T> QJsonArray toJsonArray(const QList<T> &records)
{
    QJsonArray array;
    for (const T &record : records)
        array.append(toJson(record));
    return array;
}

template<Record T> Result<QList<T>> fromJsonArray(const QJsonArray &array, DecodeFailure *why)
{
    DecodeFailure failure;
    QList<T> records;
    if (!coding_detail::decodeValue(QJsonValue(array), records, failure)) {
        if (why) *why = failure;
        return makeError(ErrorCode::DataLoss, failure.message());
    }
    return records;
}

template<Record T> QByteArray encodeRecord(const T &record)
{
    QByteArray text;
    coding_detail::TextWriter writer(text);
    coding_detail::writeValue(writer, record);
    writer.finish();
    return text;
}

template<Record T> Result<T> decodeRecord(const QByteArray &text, DecodeFailure *why, RecentTexts *recent)
{
    T record = coding_detail::prototype<T>();
    if (coding_detail::readText(text, record, recent)) return record;
    DecodeFailure failure;
    QJsonValue json;
    if (!coding_detail::parseText(text, json, failure)) {
        if (why) *why = failure;
        return makeError(ErrorCode::DataLoss, failure.message());
    }
    return fromJson<T>(json, why);
}

template<Record T> QByteArray encodeList(const QList<T> &records)
{
    QByteArray text;
    coding_detail::TextWriter writer(text);
    coding_detail::writeValue(writer, records);
    writer.finish();
    return text;
}

template<Record T> Result<QList<T>> decodeList(const QByteArray &text, DecodeFailure *why)
{
    {
        QList<T> records;
        RecentTexts recent;
        if (coding_detail::readText(text, records, &recent)) return records;
    }
    DecodeFailure failure;
    QJsonValue json;
    if (coding_detail::parseText(text, json, failure)) {
        QList<T> records;
        if (coding_detail::decodeValue(json, records, failure)) return records;
    }
    if (why) *why = failure;
    return makeError(ErrorCode::DataLoss, failure.message());
}

// The coders of a record used across the program are compiled once, in the model library: its header
// declares them with VEMOR_EXTERN_CODING(T) and one unit of the model defines them with
// VEMOR_INSTANTIATE_CODING(T). Every other unit calls them instead of instantiating them again.
#define VEMOR_CODING_FUNCTIONS(prefix, T)                                                                    \
    prefix template QJsonObject toJson<T>(const T &);                                                        \
    prefix template Result<T> fromJson<T>(const QJsonObject &, DecodeFailure *);                             \
    prefix template Result<T> fromJson<T>(const QJsonValue &, DecodeFailure *);                              \
    prefix template QByteArray encodeRecord<T>(const T &);                                                   \
    prefix template Result<T> decodeRecord<T>(const QByteArray &, DecodeFailure *, RecentTexts *);           \
    prefix template QJsonArray toJsonArray<T>(const QList<T> &);                                             \
    prefix template Result<QList<T>> fromJsonArray<T>(const QJsonArray &, DecodeFailure *);                  \
    prefix template QByteArray encodeList<T>(const QList<T> &);                                              \
    prefix template Result<QList<T>> decodeList<T>(const QByteArray &, DecodeFailure *);
#define VEMOR_EXTERN_CODING(T) VEMOR_CODING_FUNCTIONS(extern, T)
#define VEMOR_INSTANTIATE_CODING(T) VEMOR_CODING_FUNCTIONS(, T)
