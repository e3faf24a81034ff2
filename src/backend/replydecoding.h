#pragma once

#include "model/coding.h"
#include "model/result.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// Decoding of backend reply bodies into the reply types of the transport. Strict like the record
// coder: an empty body, malformed JSON or a value of another shape is a failure.
namespace replydecoding {

// A JSON text value: the body "\"ok\"" gives "ok"; a bare ok is no JSON and fails.
Result<QString> jsonText(const QByteArray &body);
// A JSON object whose every value is a text.
Result<QMap<QString, QString>> textMap(const QByteArray &body);

template<class T> struct Decode;

template<> struct Decode<QString> {
    static Result<QString> from(const QByteArray &body) { return jsonText(body); }
};

template<> struct Decode<QMap<QString, QString>> {
    static Result<QMap<QString, QString>> from(const QByteArray &body) { return textMap(body); }
};

template<Record T> struct Decode<T> {
    static Result<T> from(const QByteArray &body) { return decodeRecord<T>(body); }
};

template<Record T> struct Decode<QList<T>> {
    static Result<QList<T>> from(const QByteArray &body) { return decodeList<T>(body); }
};

template<class T> Result<T> decode(const QByteArray &body)
{
    return Decode<T>::from(body);
}

} // namespace replydecoding
