#pragma once

#include "model/coding.h"
#include "platform/docdb/snapshot.h"

#include <QList>

// Records from query results: each document decoded straight from its stored text. A list is decoded
// whole or not at all; the first document that does not decode fails it with its own error.

template<Record T>
Result<QList<T>> decodeDocuments(
    const QList<docdb::DocumentSnapshot> &documents, DecodeFailure *why = nullptr)
{
    QList<T> records;
    records.reserve(documents.size());
    for (const docdb::DocumentSnapshot &document : documents) {
        Result<T> record = decodeRecord<T>(document.json(), why);
        if (!record) return record.error();
        records.append(std::move(record).value());
    }
    return records;
}

// The records a live list shows for its documents: one that does not decode is left out, as the list
// leaves it out of its rows. Recurring texts are shared.
template<Record T> QList<T> decodeReadableDocuments(const QList<docdb::DocumentSnapshot> &documents)
{
    QList<T> records;
    records.reserve(documents.size());
    RecentTexts recent;
    for (const docdb::DocumentSnapshot &document : documents) {
        Result<T> record = decodeRecord<T>(document.json(), nullptr, &recent);
        if (record) records.append(std::move(record).value());
    }
    return records;
}

template<Record T> Result<QList<T>> decodeSnapshot(const Result<docdb::QuerySnapshot> &read)
{
    if (!read) return read.error();
    return decodeDocuments<T>(read->documents());
}

// One document; NotFound when it does not exist.
template<Record T> Result<T> decodeDocument(const Result<docdb::DocumentSnapshot> &read)
{
    if (!read) return read.error();
    if (!read->exists())
        return Error {ErrorCode::NotFound, QStringLiteral("no document at %1").arg(read->path())};
    return decodeRecord<T>(read->json());
}
