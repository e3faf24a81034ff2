#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <array>

// Short texts recur across the records of a list (team, month, status, brand, the order or client a
// record belongs to); equal bytes give an equal text, so one met lately is shared instead of decoded
// and allocated again. Keeps its own copy of the bytes: the texts it was filled from may go first.
class RecentTexts {
public:
    static constexpr qsizetype MaxLength = 48;

    // Where a text of these bytes (at most MaxLength of them) is kept: looked up with text() and,
    // when it was not, filled with keep(), hashing the bytes once.
    static std::size_t slot(const char *bytes, qsizetype length);
    // The text decoded earlier from these bytes, or null.
    const QString *text(std::size_t slot, const char *bytes, qsizetype length) const;
    // Remembers \a text for these bytes in their slot, in place of what it held.
    void keep(std::size_t slot, const char *bytes, qsizetype length, const QString &text);

private:
    struct Entry {
        qsizetype length = -1;
        char bytes[MaxLength];
        QString text;
    };
    static constexpr std::size_t Slots = 256;
    std::array<Entry, Slots> m_entries;
};

namespace coding_detail {

// A pull reader over JSON text for the record decoders' fast path. It accepts only plainly valid JSON
// and gives up (returns false) on anything unusual: bad syntax, invalid UTF-8, surrogate escapes, escaped
// keys, numbers out of the double range, deep nesting. Giving up is never an answer about the data: the
// caller then decodes through QJsonDocument, which has the last word on every input.
class JsonReader {
public:
    // \a recent, when given, shares short texts with the other readers that use it.
    JsonReader(const char *begin, const char *end, RecentTexts *recent = nullptr)
        : m_p(begin)
        , m_end(end)
        , m_recent(recent)
    {
    }

    // Consumes `c` after optional whitespace.
    bool consume(char c);
    // True when only whitespace is left.
    bool atEnd();
    // Consumes null when it comes next.
    bool consumeNull();

    bool readString(QString &out);
    // A key of plain characters (no escapes), returned as raw UTF-8 bytes; followed by ':'.
    bool readRawKey(const char *&key, qsizetype &length);
    bool readBool(bool &out);
    // A number as QJsonDocument would hold it: a 64-bit integer when the value is whole and fits,
    // otherwise a double.
    bool readNumber(QJsonValue &out);
    bool skipValue();

private:
    void skipWhitespace();
    bool scanString(const char *&begin, const char *&end, bool &plain);
    bool decodeString(const char *begin, const char *end, QString &out);
    bool skip(int depth);

    const char *m_p;
    const char *m_end;
    RecentTexts *m_recent;
};

} // namespace coding_detail
