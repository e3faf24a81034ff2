/*
 * Splits a long list of filter values over several queries, each a copy of the base query with one
 * more filter, and can run them one after another.
 */
#include "platform/docdb/chunkedquery.h"

#include "model/idchunks.h"

namespace docdb {

QList<Query> chunkQueries(
    const Query &query, const QString &field, const QJsonArray &values, FilterOp op, qsizetype chunkSize)
{
    // Zero or less falls back to the limit, so the loop's step stays positive.
    const qsizetype size = chunkSize > 0 ? chunkSize : kInFilterLimit;
    QList<Query> chunks;
    for (qsizetype at = 0; at < values.size(); at += size) {
        QJsonArray chunk;
        // Five values in chunks of two give 2, 2 and 1.
        for (qsizetype i = at; i < std::min(values.size(), at + size); ++i)
            chunk.append(values.at(i));
        chunks.append(query.where(field, op, chunk));
    }
    return chunks;
}

QList<Result<QuerySnapshot>> queryInChunks(
    const Query &query, const QString &field, const QJsonArray &values, FilterOp op, qsizetype chunkSize)
{
    QList<Result<QuerySnapshot>> results;
    // A failed chunk keeps its place as an error and later chunks still run.
    for (const Query &chunk : chunkQueries(query, field, values, op, chunkSize))
        results.append(chunk.get());
    return results;
}

QList<Result<QuerySnapshot>> queryInChunks(
    const Query &query, const QString &field, const QStringList &values, FilterOp op, qsizetype chunkSize)
{
    return queryInChunks(query, field, QJsonArray::fromStringList(values), op, chunkSize);
}

} // namespace docdb
