#pragma once

#include "model/idchunks.h"
#include "model/orderrecords.h"
#include "model/result.h"
#include "platform/docdb/chunkedquery.h"
#include "store/querydecoding.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

class FirestoreManager;
namespace docdb {
class Database;
}

// Reads of records by id that several areas share.

// What a read in chunks found: the records of every chunk that was read, each once by id in the
// order met, and the first failure. A chunk that fails to be read adds nothing, a document that does
// not decode only itself; the others still count.
template<Record T> struct ChunkedRecords {
    QList<T> records;
    std::optional<Error> failure;
};

// The records of the query whose `field` holds one of the values (docdb::queryInChunks, in chunks of
// kIdReadChunk).
template<Record T>
ChunkedRecords<T> readInChunks(const docdb::Query &query, const QString &field, const QStringList &values,
    docdb::FilterOp op = docdb::FilterOp::In)
{
    ChunkedRecords<T> read;
    QSet<QString> seen;
    for (const Result<docdb::QuerySnapshot> &chunk :
        docdb::queryInChunks(query, field, values, op, kIdReadChunk)) {
        if (!chunk) {
            if (!read.failure) read.failure = chunk.error();
            continue;
        }
        for (const docdb::DocumentSnapshot &document : chunk->documents()) {
            Result<T> record = decodeRecord<T>(document.json());
            if (!record) {
                if (!read.failure) read.failure = record.error();
                continue;
            }
            if (seen.contains(record->id)) continue;
            seen.insert(record->id);
            read.records.append(std::move(record).value());
        }
    }
    return read;
}

// The team's line items with these ids, whichever order holds them; empty and repeated ids are read
// once at most.
ChunkedRecords<OrderLineItem> readLineItemsByIds(
    docdb::Database &db, const QString &teamId, const QStringList &ids);

// The order of the id: the open-order pool's copy, else the stored one. The default order (empty id)
// for an empty id, and, after printing "Error getParentOrder: " with the reason, when the stored one
// cannot be read, does not exist or does not decode.
Order readParentOrder(const FirestoreManager &store, const QString &orderId);
