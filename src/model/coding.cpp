#include "model/coding.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <charconv>
#include <cmath>
#include <limits>

QString DecodeFailure::message() const
{
    const QString where = path.isEmpty() ? QStringLiteral("the top level") : u'"' + path + u'"';
    switch (kind) {
    case Kind::KeyNotFound:
        return QStringLiteral("key not found: %1").arg(where);
    case Kind::ValueNotFound:
        return QStringLiteral("null value at %1 (%2 expected)").arg(where, detail);
    case Kind::TypeMismatch:
        return QStringLiteral("type mismatch at %1: %2").arg(where, detail);
    case Kind::DataCorrupted:
        break;
    }
    return QStringLiteral("data corrupted at %1: %2").arg(where, detail);
}

void DecodeFailure::prependKey(QLatin1StringView key)
{
    prependKey(QString(key));
}

void DecodeFailure::prependKey(const QString &key)
{
    if (path.isEmpty())
        path = key;
    else if (path.startsWith(u'['))
        path = key + path;
    else
        path = key + u'.' + path;
}

void DecodeFailure::prependIndex(qsizetype index)
{
    const QString segment = u'[' + QString::number(index) + u']';
    if (path.isEmpty() || path.startsWith(u'['))
        path = segment + path;
    else
        path = segment + u'.' + path;
}

namespace coding_detail {

namespace {

const char *typeName(QJsonValue::Type type)
{
    switch (type) {
    case QJsonValue::Null:
        return "null";
    case QJsonValue::Bool:
        return "boolean";
    case QJsonValue::Double:
        return "number";
    case QJsonValue::String:
        return "text";
    case QJsonValue::Array:
        return "array";
    case QJsonValue::Object:
        return "object";
    case QJsonValue::Undefined:
        break;
    }
    return "nothing";
}

bool corrupted(const QString &detail, DecodeFailure &why)
{
    why = DecodeFailure {DecodeFailure::Kind::DataCorrupted, QString(), detail};
    return false;
}

// The shortest decimal that reads back as the same double (the value Decimal::fromDouble gives), without
// a heap allocation per amount.
std::optional<Decimal> shortestDecimal(double value)
{
    char narrow[32];
    const auto [end, error] = std::to_chars(narrow, narrow + sizeof narrow, value);
    if (error != std::errc()) return std::nullopt;
    char16_t wide[32];
    const qsizetype length = end - narrow;
    for (qsizetype i = 0; i < length; ++i)
        wide[i] = char16_t(narrow[i]);
    return Decimal::fromString(QStringView(wide, length));
}

} // namespace

bool failType(QJsonValue::Type found, const char *expected, DecodeFailure &why)
{
    if (found == QJsonValue::Null) {
        why = DecodeFailure {DecodeFailure::Kind::ValueNotFound, QString(), QLatin1StringView(expected)};
    } else {
        why = DecodeFailure {DecodeFailure::Kind::TypeMismatch, QString(),
            QStringLiteral("expected %1, found %2")
                .arg(QLatin1StringView(expected), QLatin1StringView(typeName(found)))};
    }
    return false;
}

bool failEnum(const QString &text, DecodeFailure &why)
{
    return corrupted(QStringLiteral("no case has the raw value \"%1\"").arg(text), why);
}

void failMissing(QLatin1StringView key, DecodeFailure &why)
{
    why = DecodeFailure {DecodeFailure::Kind::KeyNotFound, QString(key), QString()};
}

QJsonValue encodeScalar(const QString &value)
{
    return QJsonValue(value);
}

QJsonValue encodeScalar(bool value)
{
    return QJsonValue(value);
}

QJsonValue encodeScalar(qint64 value)
{
    return QJsonValue(value);
}

QJsonValue encodeScalar(double value)
{
    return QJsonValue(value);
}

QJsonValue encodeScalar(const Decimal &value)
{
    return value.toJson();
}

// Upper case, as the other platforms write UUID texts.
QJsonValue encodeScalar(const QUuid &value)
{
    return QJsonValue(value.toString(QUuid::WithoutBraces).toUpper());
}

template<class J> bool decodeScalar(const J &json, QString &out, DecodeFailure &why)
{
    if (!json.isString()) return failType(json.type(), "text", why);
    out = json.toString();
    return true;
}

template<class J> bool decodeScalar(const J &json, bool &out, DecodeFailure &why)
{
    if (!json.isBool()) return failType(json.type(), "boolean", why);
    out = json.toBool();
    return true;
}

// toInteger() answers the fallback for fractions and values outside the 64-bit range; asking with two
// fallbacks tells those apart from the one integer that equals the first fallback.
template<class J> std::optional<qint64> exactInteger(const J &json)
{
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    const qint64 value = json.toInteger(lowest);
    if (value == lowest && json.toInteger(0) != lowest) return std::nullopt;
    return value;
}

template<class J> bool decodeScalar(const J &json, qint64 &out, DecodeFailure &why)
{
    if (!json.isDouble()) return failType(json.type(), "integer", why);
    const std::optional<qint64> value = exactInteger(json);
    if (!value)
        return corrupted(QStringLiteral("%1 is not a whole number within the 64-bit range")
                             .arg(json.toDouble(), 0, 'g', 17),
            why);
    out = *value;
    return true;
}

template<class J> bool decodeScalar(const J &json, double &out, DecodeFailure &why)
{
    if (!json.isDouble()) return failType(json.type(), "number", why);
    out = json.toDouble();
    return true;
}

// A whole number is read as its exact integer value, whether the parser held it as an integer or as a
// double (QJsonDocument turns whole doubles into integers when it reads text, so the two must agree).
// Other numbers read as the shortest decimal that gives back the same double.
template<class J> bool decodeScalar(const J &json, Decimal &out, DecodeFailure &why)
{
    if (!json.isDouble()) return failType(json.type(), "decimal number", why);
    std::optional<Decimal> value;
    if (const std::optional<qint64> whole = exactInteger(json))
        value = Decimal(*whole);
    else
        value = shortestDecimal(json.toDouble());
    if (!value || value->isNaN())
        return corrupted(QStringLiteral("%1 is not a decimal number").arg(json.toDouble(), 0, 'g', 17), why);
    out = *value;
    return true;
}

template<class J> bool decodeScalar(const J &json, QUuid &out, DecodeFailure &why)
{
    if (!json.isString()) return failType(json.type(), "UUID text", why);
    const QString text = json.toString();
    const QUuid value = QUuid::fromString(text);
    // fromString() also takes braces; the stored form is the bare 36 characters. A null result is
    // only valid for the nil UUID itself.
    if (text.size() != 36 || (value.isNull() && text != QUuid().toString(QUuid::WithoutBraces)))
        return corrupted(QStringLiteral("\"%1\" is not a UUID").arg(text), why);
    out = value;
    return true;
}

template bool decodeScalar(const QJsonValue &, QString &, DecodeFailure &);
template bool decodeScalar(const QJsonValue &, bool &, DecodeFailure &);
template bool decodeScalar(const QJsonValue &, qint64 &, DecodeFailure &);
template bool decodeScalar(const QJsonValue &, double &, DecodeFailure &);
template bool decodeScalar(const QJsonValue &, Decimal &, DecodeFailure &);
template bool decodeScalar(const QJsonValue &, QUuid &, DecodeFailure &);
template bool decodeScalar(const QJsonValueConstRef &, QString &, DecodeFailure &);
template bool decodeScalar(const QJsonValueConstRef &, bool &, DecodeFailure &);
template bool decodeScalar(const QJsonValueConstRef &, qint64 &, DecodeFailure &);
template bool decodeScalar(const QJsonValueConstRef &, double &, DecodeFailure &);
template bool decodeScalar(const QJsonValueConstRef &, Decimal &, DecodeFailure &);
template bool decodeScalar(const QJsonValueConstRef &, QUuid &, DecodeFailure &);

// The text is written into the spare room of m_out; finish() cuts it to the written length.
char *TextWriter::reserve(qsizetype bytes)
{
    if (m_out.size() - m_used < bytes)
        m_out.resize(std::max<qsizetype>(2 * m_out.size(), m_used + bytes + 256));
    return m_out.data() + m_used;
}

void TextWriter::commit(char *end)
{
    m_used = end - m_out.constData();
}

void TextWriter::append(char c)
{
    char *p = reserve(1);
    *p++ = c;
    commit(p);
}

void TextWriter::finish()
{
    m_out.resize(m_used);
}

void TextWriter::key(QLatin1StringView name)
{
    // Field names are plain ASCII identifiers and need no escaping.
    char *p = reserve(name.size() + 4);
    if (!m_first) *p++ = ',';
    m_first = false;
    *p++ = '"';
    p = std::copy(name.begin(), name.end(), p);
    *p++ = '"';
    *p++ = ':';
    commit(p);
}

void TextWriter::key(const QString &name)
{
    if (!m_first) append(',');
    m_first = false;
    write(name);
    append(':');
}

void TextWriter::beginObject()
{
    append('{');
    m_first = true;
}

void TextWriter::endObject()
{
    append('}');
    m_first = false;
}

void TextWriter::beginArray()
{
    append('[');
    m_first = true;
}

void TextWriter::endArray()
{
    append(']');
    m_first = false;
}

void TextWriter::separator()
{
    if (!m_first) append(',');
    m_first = false;
}

// UTF-8 with the escapes JSON requires.
void TextWriter::write(const QString &value)
{
    static constexpr char hex[] = "0123456789abcdef";
    const char16_t *s = reinterpret_cast<const char16_t *>(value.constData());
    const qsizetype length = value.size();
    char *p = reserve(6 * length + 2);
    *p++ = '"';
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            if (c >= 0x20 && c != u'"' && c != u'\\') {
                *p++ = char(c);
                continue;
            }
            *p++ = '\\';
            switch (c) {
            case u'"':
                *p++ = '"';
                break;
            case u'\\':
                *p++ = '\\';
                break;
            case u'\b':
                *p++ = 'b';
                break;
            case u'\f':
                *p++ = 'f';
                break;
            case u'\n':
                *p++ = 'n';
                break;
            case u'\r':
                *p++ = 'r';
                break;
            case u'\t':
                *p++ = 't';
                break;
            default:
                *p++ = 'u';
                *p++ = '0';
                *p++ = '0';
                *p++ = hex[c >> 4];
                *p++ = hex[c & 0xf];
            }
        } else if (c < 0x800) {
            *p++ = char(0xc0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3f));
        } else if (QChar::isHighSurrogate(c) && i + 1 < length && QChar::isLowSurrogate(s[i + 1])) {
            const char32_t u = QChar::surrogateToUcs4(c, s[++i]);
            *p++ = char(0xf0 | (u >> 18));
            *p++ = char(0x80 | ((u >> 12) & 0x3f));
            *p++ = char(0x80 | ((u >> 6) & 0x3f));
            *p++ = char(0x80 | (u & 0x3f));
        } else if (QChar::isSurrogate(c)) {
            // A lone surrogate has no UTF-8 form; the escape keeps it, as QJsonDocument does.
            *p++ = '\\';
            *p++ = 'u';
            *p++ = hex[c >> 12];
            *p++ = hex[(c >> 8) & 0xf];
            *p++ = hex[(c >> 4) & 0xf];
            *p++ = hex[c & 0xf];
        } else {
            *p++ = char(0xe0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3f));
            *p++ = char(0x80 | (c & 0x3f));
        }
    }
    *p++ = '"';
    commit(p);
}

void TextWriter::write(bool value)
{
    const QLatin1StringView text = value ? QLatin1StringView("true") : QLatin1StringView("false");
    char *p = reserve(text.size());
    commit(std::copy(text.begin(), text.end(), p));
}

void TextWriter::write(qint64 value)
{
    char *p = reserve(24);
    commit(std::to_chars(p, p + 24, value).ptr);
}

// Non-finite numbers have no JSON form; they are written as null, as QJsonDocument does.
void TextWriter::write(double value)
{
    char *p = reserve(32);
    if (!std::isfinite(value)) {
        const QLatin1StringView null("null");
        commit(std::copy(null.begin(), null.end(), p));
        return;
    }
    commit(std::to_chars(p, p + 32, value).ptr);
}

// Exactly as toJson writes it: whole amounts as integers, the rest as the nearest double.
// Parses to what toJson gives: whole amounts of up to 18 digits as integers, other whole amounts as the
// nearest double, fractions as their exact text (which reads as the same nearest double).
void TextWriter::write(const Decimal &value)
{
    if (value.isNaN()) {
        write(std::numeric_limits<double>::quiet_NaN());
        return;
    }
    const QString text = value.toString();
    const bool fraction = text.contains(u'.');
    const qsizetype digits = text.size() - (text.startsWith(u'-') ? 1 : 0) - (fraction ? 1 : 0);
    if ((!fraction && digits > 18) || digits > 40) {
        write(value.toDouble());
        return;
    }
    char *p = reserve(text.size());
    for (const QChar c : text)
        *p++ = char(c.unicode());
    commit(p);
}

void TextWriter::write(const QUuid &value)
{
    write(value.toString(QUuid::WithoutBraces).toUpper());
}

bool parseText(const QByteArray &text, QJsonValue &out, DecodeFailure &why)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) {
        corrupted(
            QStringLiteral("invalid JSON at offset %1: %2").arg(error.offset).arg(error.errorString()), why);
        return false;
    }
    if (document.isArray())
        out = document.array();
    else
        out = document.object();
    return true;
}

} // namespace coding_detail
