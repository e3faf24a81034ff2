#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <array>

namespace coding_detail {

// A pull reader over JSON text for the record decoders' fast path. It accepts only plainly valid JSON
// and gives up (returns false) on anything unusual: bad syntax, invalid UTF-8, surrogate escapes, escaped
// keys, numbers out of the double range, deep nesting. Giving up is never an answer about the data: the
// caller then decodes through QJsonDocument, which has the last word on every input.
class JsonReader {
public:
    JsonReader(const char *begin, const char *end)
        : m_p(begin)
        , m_end(end)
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

    // Short texts recur across the records of a list (team, month, status, brand); equal bytes give an
    // equal text, so a recent one is shared instead of decoded again.
    struct Recent {
        const char *bytes = nullptr;
        qsizetype length = -1;
        QString text;
    };
    std::array<Recent, 64> m_recent;
};

} // namespace coding_detail
