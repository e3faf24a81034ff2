#include "platform/docdb/chunkedquery.h"

#include "model/idchunks.h"

namespace docdb {

QList<Result<QuerySnapshot>> queryInChunks(
    const Query &query, const QString &field, const QJsonArray &values, FilterOp op)
{
    QList<Result<QuerySnapshot>> results;
    for (qsizetype at = 0; at < values.size(); at += kInFilterLimit) {
        QJsonArray chunk;
        for (qsizetype i = at; i < std::min(values.size(), at + kInFilterLimit); ++i)
            chunk.append(values.at(i));
        results.append(query.where(field, op, chunk).get());
    }
    return results;
}

QList<Result<QuerySnapshot>> queryInChunks(
    const Query &query, const QString &field, const QStringList &values, FilterOp op)
{
    return queryInChunks(query, field, QJsonArray::fromStringList(values), op);
}

} // namespace docdb
