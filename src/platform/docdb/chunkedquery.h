#pragma once

#include "model/result.h"
#include "platform/docdb/query.h"
#include "platform/docdb/queryspec.h"
#include "platform/docdb/snapshot.h"

#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace docdb {

// The query narrowed by `op` (In or ArrayContainsAny) to the values, one query per chunk of
// `chunkSize` values (0: kInFilterLimit, model/idchunks.h), in order. The values are taken as given:
// callers drop repeats when they must.
QList<Query> chunkQueries(const Query &query, const QString &field, const QJsonArray &values,
    FilterOp op = FilterOp::In, qsizetype chunkSize = 0);

// The chunks' queries (chunkQueries()) run in order; each chunk's result.
QList<Result<QuerySnapshot>> queryInChunks(const Query &query, const QString &field, const QJsonArray &values,
    FilterOp op = FilterOp::In, qsizetype chunkSize = 0);
QList<Result<QuerySnapshot>> queryInChunks(const Query &query, const QString &field,
    const QStringList &values, FilterOp op = FilterOp::In, qsizetype chunkSize = 0);

} // namespace docdb
