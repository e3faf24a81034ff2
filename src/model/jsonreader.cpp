/*
 * Reads JSON values directly from the bytes between m_p and m_end, moving m_p forward as it goes.
 * A false result means the input is malformed or is a valid form left to the full parser. The
 * cursor is not put back after a failure and may stand in the middle of a value, so reading cannot
 * simply resume from there. Strings are first validated, then decoded, and short ones can be taken
 * from a RecentTexts cache keyed by their raw bytes.
 */
#include "model/jsonreader.h"

#include <charconv>
#include <cmath>
#include <cstring>

// Starts from the length and mixes in each byte: the single byte "a" (97) gives 1 * 31 + 97 = 128,
// then the remainder by Slots. Different texts may share a slot.
std::size_t RecentTexts::slot(const char *bytes, qsizetype length)
{
    std::size_t hash = std::size_t(length);
    for (qsizetype i = 0; i < length; ++i)
        hash = hash * 31 + static_cast<unsigned char>(bytes[i]);
    return hash % Slots;
}

// Compares length and bytes because another text may occupy the slot. The pointer refers to the
// entry itself, so copy the text before the next keep() on that slot.
const QString *RecentTexts::text(std::size_t slot, const char *bytes, qsizetype length) const
{
    const Entry &entry = m_entries[slot];
    if (entry.length != length || std::memcmp(entry.bytes, bytes, std::size_t(length)) != 0) return nullptr;
    return &entry.text;
}

void RecentTexts::keep(std::size_t slot, const char *bytes, qsizetype length, const QString &text)
{
    Q_ASSERT(length <= MaxLength);
    Entry &entry = m_entries[slot];
    std::memcpy(entry.bytes, bytes, std::size_t(length));
    entry.length = length;
    entry.text = text;
}

namespace coding_detail {

namespace {

// Bounds the recursion of skip(), so deeply nested input fails instead of exhausting the stack.
constexpr int maxDepth = 200;

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isContinuation(unsigned char c)
{
    return (c & 0xc0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at p (lead byte >= 0x80), or 0. Overlong forms, surrogates
// and code points above U+10FFFF are not well-formed.
int sequenceLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned char lead = p[0];
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    // Leads 0xc0 and 0xc1 are left out because they could only start overlong forms.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        // After 0xe0 a second byte below 0xa0 would be overlong; after 0xed one above 0x9f would
        // encode a surrogate.
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        // After 0xf0 a second byte below 0x90 would be overlong; after 0xf4 one above 0x8f would
        // pass U+10FFFF.
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    // Must come before p[1] is read, as the input may end inside a sequence.
    if (end - p < length) return 0;
    if (p[1] < low || p[1] > high) return 0;
    for (int i = 2; i < length; ++i) {
        if (!isContinuation(p[i])) return 0;
    }
    return length;
}

} // namespace

void JsonReader::skipWhitespace()
{
    while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
        ++m_p;
}

// On a mismatch only whitespace has been passed, so a caller can go on to test for another
// character.
bool JsonReader::consume(char c)
{
    skipWhitespace();
    if (m_p < m_end && *m_p == c) {
        ++m_p;
        return true;
    }
    return false;
}

bool JsonReader::atEnd()
{
    skipWhitespace();
    return m_p == m_end;
}

bool JsonReader::consumeNull()
{
    skipWhitespace();
    // Checks these four bytes only; whatever follows is left to the next call.
    if (m_end - m_p >= 4 && std::memcmp(m_p, "null", 4) == 0) {
        m_p += 4;
        return true;
    }
    return false;
}

// Validates the string at the cursor and moves past it. `plain`: only printable ASCII, no escapes.
bool JsonReader::scanString(const char *&begin, const char *&end, bool &plain)
{
    if (!consume('"')) return false;
    // begin and end enclose the raw bytes between the quotes; end is set only on success.
    begin = m_p;
    plain = true;
    while (m_p < m_end) {
        const auto c = static_cast<unsigned char>(*m_p);
        if (c == '"') {
            end = m_p++;
            return true;
        }
        // JSON allows control characters in strings only as escapes.
        if (c < 0x20) return false;
        if (c == '\\') {
            plain = false;
            if (m_end - m_p < 2) return false;
            const char e = m_p[1];
            if (e == 'u') {
                if (m_end - m_p < 6) return false;
                int code = 0;
                for (int i = 2; i < 6; ++i) {
                    const int digit = hexValue(m_p[i]);
                    if (digit < 0) return false;
                    code = code * 16 + digit;
                }
                // Surrogate escapes are left to the full parser.
                if (code >= 0xd800 && code <= 0xdfff) return false;
                m_p += 6;
            } else if (std::strchr("\"\\/bfnrt", e) && e != '\0') {
                // strchr() also finds the terminating zero of its list, hence the extra test
                // against a NUL byte.
                m_p += 2;
            } else {
                return false;
            }
        } else if (c >= 0x80) {
            plain = false;
            const int length = sequenceLength(
                reinterpret_cast<const unsigned char *>(m_p), reinterpret_cast<const unsigned char *>(m_end));
            if (length == 0) return false;
            m_p += length;
        } else {
            ++m_p;
        }
    }
    return false;
}

// Decodes a string that scanString() has validated.
bool JsonReader::decodeString(const char *begin, const char *end, QString &out)
{
    QString text(end - begin, Qt::Uninitialized);
    char16_t *w = reinterpret_cast<char16_t *>(text.data());
    const char16_t *const start = w;
    const char *p = begin;
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        // The reads ahead of p below have no bounds checks; they rely on scanString() having
        // accepted this same range.
        if (c == '\\') {
            const char e = p[1];
            switch (e) {
            case 'b':
                *w++ = u'\b';
                break;
            case 'f':
                *w++ = u'\f';
                break;
            case 'n':
                *w++ = u'\n';
                break;
            case 'r':
                *w++ = u'\r';
                break;
            case 't':
                *w++ = u'\t';
                break;
            case 'u': {
                int code = 0;
                for (int i = 2; i < 6; ++i)
                    code = code * 16 + hexValue(p[i]);
                *w++ = char16_t(code);
                p += 6;
                // Skips the two-byte advance below, which fits only the short escapes.
                continue;
            }
            default: // '"', '\\', '/'
                *w++ = char16_t(e);
            }
            p += 2;
        } else if (c < 0x80) {
            *w++ = c;
            ++p;
        } else {
            const auto *u = reinterpret_cast<const unsigned char *>(p);
            char32_t code;
            int length;
            if (c < 0xe0) {
                // The lead byte gives the high bits and each continuation byte six more: 0xc3 0xa9
                // gives (3 << 6) | 0x29 = 0xe9.
                code = ((u[0] & 0x1f) << 6) | (u[1] & 0x3f);
                length = 2;
            } else if (c < 0xf0) {
                code = ((u[0] & 0x0f) << 12) | ((u[1] & 0x3f) << 6) | (u[2] & 0x3f);
                length = 3;
            } else {
                code = ((u[0] & 0x07) << 18) | ((u[1] & 0x3f) << 12) | ((u[2] & 0x3f) << 6) | (u[3] & 0x3f);
                length = 4;
            }
            // Beyond 16 bits UTF-16 needs a pair: U+1F600 becomes 0xd83d 0xde00.
            if (code >= 0x10000) {
                *w++ = QChar::highSurrogate(code);
                *w++ = QChar::lowSurrogate(code);
            } else {
                *w++ = char16_t(code);
            }
            p += length;
        }
    }
    text.resize(w - start);
    out = std::move(text);
    return true;
}

bool JsonReader::readString(QString &out)
{
    const char *begin = nullptr;
    const char *end = nullptr;
    bool plain = false;
    if (!scanString(begin, end, plain)) return false;
    const qsizetype length = end - begin;
    // The empty string becomes a null QString and bypasses the cache.
    if (length == 0) {
        out = QString();
        return true;
    }
    // Without a cache, or for a text longer than its entries hold, the string is decoded each
    // time.
    const bool shared = m_recent && length <= RecentTexts::MaxLength;
    const std::size_t slot = shared ? RecentTexts::slot(begin, length) : 0;
    if (shared) {
        // A hit copies the implicitly shared QString, avoiding both decoding and a new allocation.
        if (const QString *text = m_recent->text(slot, begin, length)) {
            out = *text;
            return true;
        }
    }
    if (plain)
        out = QString::fromLatin1(begin, length);
    else if (!decodeString(begin, end, out))
        return false;
    // Stored only after decoding succeeded, so a later hit needs no further check.
    if (shared) m_recent->keep(slot, begin, length, out);
    return true;
}

bool JsonReader::readRawKey(const char *&key, qsizetype &length)
{
    const char *begin = nullptr;
    const char *end = nullptr;
    bool plain = false;
    if (!scanString(begin, end, plain)) return false;
    // An escaped key could spell a field name; the full parser decides those.
    if (!plain && std::memchr(begin, '\\', end - begin)) return false;
    // The key points into the input and stays raw UTF-8, so it is valid only as long as that
    // buffer. The colon is consumed too, leaving the cursor before the value.
    key = begin;
    length = end - begin;
    return consume(':');
}

bool JsonReader::readBool(bool &out)
{
    skipWhitespace();
    if (m_end - m_p >= 4 && std::memcmp(m_p, "true", 4) == 0) {
        m_p += 4;
        out = true;
        return true;
    }
    if (m_end - m_p >= 5 && std::memcmp(m_p, "false", 5) == 0) {
        m_p += 5;
        out = false;
        return true;
    }
    return false;
}

// Strict JSON number grammar, held as QJsonDocument holds it: a whole number that fits in 64 bits as an
// integer, everything else as a double; a double out of range is left to the full parser.
bool JsonReader::readNumber(QJsonValue &out)
{
    skipWhitespace();
    const char *const begin = m_p;
    const char *p = m_p;
    auto digit = [&](const char *q) { return q < m_end && *q >= '0' && *q <= '9'; };
    if (p < m_end && *p == '-') ++p;
    if (!digit(p)) return false;
    // A leading zero ends the whole part: "012" reads as 0 and leaves "12" for the next call to
    // reject.
    if (*p == '0') {
        ++p;
    } else {
        while (digit(p))
            ++p;
    }
    bool integer = true;
    if (p < m_end && *p == '.') {
        integer = false;
        ++p;
        // At least one digit must follow the point, so "1." fails.
        if (!digit(p)) return false;
        while (digit(p))
            ++p;
    }
    if (p < m_end && (*p == 'e' || *p == 'E')) {
        integer = false;
        ++p;
        if (p < m_end && (*p == '+' || *p == '-')) ++p;
        if (!digit(p)) return false;
        while (digit(p))
            ++p;
    }
    // The cursor moves before conversion, so it is past the number even when the value turns out
    // to be out of range.
    m_p = p;
    if (integer) {
        qint64 value = 0;
        const auto [end, error] = std::from_chars(begin, p, value);
        // An integer too large for 64 bits fails here and is read as a double instead.
        if (error == std::errc() && end == p) {
            out = QJsonValue(value);
            return true;
        }
    }
    // Here 1e3 becomes the integer 1000 while 2.5 stays a double. The upper bound below excludes
    // 2^63 itself, which qint64 cannot hold, so the cast stays defined.
    double value = 0;
    const auto [end, error] = std::from_chars(begin, p, value);
    if (error != std::errc() || end != p) return false;
    // QJsonDocument keeps a whole number that fits in 64 bits as an integer, whatever its spelling.
    if (std::trunc(value) == value && value >= -0x1p63 && value < 0x1p63)
        out = QJsonValue(qint64(value));
    else
        out = QJsonValue(value);
    return true;
}

bool JsonReader::skipValue()
{
    return skip(0);
}

bool JsonReader::skip(int depth)
{
    // The outermost value has depth 0, and each enclosing object or array adds 1.
    if (depth > maxDepth) return false;
    skipWhitespace();
    if (m_p == m_end) return false;
    const char *begin = nullptr;
    const char *end = nullptr;
    bool plain = false;
    switch (*m_p) {
    case '{':
        ++m_p;
        // Empty containers are handled first because the loop requires a member. A trailing comma
        // therefore fails, as another key must follow it.
        if (consume('}')) return true;
        do {
            // Skipped content is still validated. Escaped keys pass here, unlike in readRawKey(),
            // since their names are not needed.
            if (!scanString(begin, end, plain) || !consume(':') || !skip(depth + 1)) return false;
        } while (consume(','));
        return consume('}');
    case '[':
        ++m_p;
        if (consume(']')) return true;
        do {
            if (!skip(depth + 1)) return false;
        } while (consume(','));
        return consume(']');
    case '"':
        return scanString(begin, end, plain);
    case 't':
    case 'f': {
        bool value = false;
        return readBool(value);
    }
    case 'n':
        return consumeNull();
    // readNumber() rejects any byte that cannot start a number, which covers a stray ']' after a
    // comma.
    default: {
        QJsonValue number;
        return readNumber(number);
    }
    }
}

} // namespace coding_detail
