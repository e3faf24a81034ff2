#pragma once

#include "platform/docdb/queryspec.h"

#include <QJsonObject>
#include <QList>
#include <QRandomGenerator>
#include <utility>

// Random documents and queries that reach every type, operator, order and cursor, for comparing a
// backend with the in-memory reference.
namespace randomdata {

using Document = std::pair<QString, QJsonObject>;

/** Values of every type class, with the edge cases of their order. */
QList<QJsonValue> valuePool();
/** \a count documents spread over three parents of the collection group "rnd". */
QList<Document> documents(QRandomGenerator &random, int count);
/** A valid spec on the group "rnd" or the collection "p/0/rnd"; cursors come from \a documents. */
docdb::QuerySpec query(QRandomGenerator &random, const QList<Document> &documents);
/** A readable form of a spec for failure messages. */
QString describe(const docdb::QuerySpec &spec);
/** The fields the random documents and queries use, as dotted paths. */
QStringList fields();
/** Pairs of those fields for two-field indexes. */
QList<QStringList> fieldPairs();

} // namespace randomdata
