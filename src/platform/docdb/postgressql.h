#pragma once

#include "platform/docdb/backend.h"
#include "platform/docdb/fieldpath.h"
#include "platform/docdb/postgresconnection.h"
#include "platform/docdb/queryspec.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

// How documents and queries look on the PostgreSQL side. Pure text building: no connection needed.
namespace docdb::postgres {

/** The schema this program writes; kept in docdb_meta under "schemaVersion". */
inline constexpr int SchemaVersion = 4;
/**
 * The channel on which a commit announces the paths it wrote, one per line. On a server with
 * access rules only the global documents are announced here (postgreschannels.h).
 */
inline constexpr char ChangeChannel[] = "docdb_changes";
/** The most payload bytes one notification carries (the server allows just under 8000). */
inline constexpr qsizetype MaxNotificationBytes = 7900;

/**
 * JSON text for a jsonb column or parameter. jsonb keeps numbers as exact decimals, so a double
 * too large to be an int64 neighbour (|d| >= 2^53) is written with all its digits: then jsonb
 * compares it with integers exactly as the in-memory order does. Smaller doubles use the shortest
 * form, which already orders like the double itself.
 */
QByteArray toJsonb(const QJsonValue &value);
QByteArray toJsonb(const QJsonObject &object);

/** A PostgreSQL array literal of strings: {"a","b"}. */
QByteArray textArrayLiteral(const QStringList &items);
/** A PostgreSQL array literal of JSON texts, for a jsonb[] parameter. */
QByteArray jsonbArrayLiteral(const QList<QByteArray> &jsonTexts);

/**
 * The column that orders paths as compareDocumentPaths() does: '/' becomes U+0001, which sorts
 * below every character a segment may hold, and the column compares bytewise (COLLATE "C").
 */
QString pathSortKey(const QString &path);

/**
 * SELECT path, body for \a spec (already validated). Every value and field path is a parameter.
 * When ordersOnServer(spec) the rows come in query order, with limitToLast in reverse order (the
 * caller turns them around). Otherwise they come in no order, followed by one column for each
 * orderBy field with its value as JSON text: the caller sorts them with sortInQueryOrder().
 */
Statement selectStatement(const QuerySpec &spec);
/** Whether the server orders the rows of selectStatement(spec): only for a limited result. */
bool ordersOnServer(const QuerySpec &spec);
/**
 * Puts the rows of selectStatement(spec) in query order, as compareInQueryOrder() does. \a
 * orderValues holds, row after row, the columns after the body (the orderBy values as JSON texts).
 */
void sortInQueryOrder(
    const QuerySpec &spec, QList<StoredDocument> &documents, const QList<QByteArrayView> &orderValues);

/**
 * The search of \a request (postgressearch.cpp): path, body and place of each hit, newest indexed
 * first. The collection must have a declared search index.
 */
Statement searchStatement(const SearchRequest &request);
/** The search's functions alone (postgressearch.cpp), to renew them on a server set up before. */
QList<QByteArray> searchFunctionStatements();
/** The fields the search of collections named \a collectionId indexes, as lax JSON paths, one a line. */
Statement searchDeclarationStatement(const QString &collectionId);

/** Statements that create the schema of version 1, run inside the setup transaction. */
QList<QByteArray> createSchemaStatements();
/** Statements that take a schema of version \a toVersion - 1 to \a toVersion, keeping its data. */
QList<QByteArray> upgradeStatements(int toVersion);

/** The names of the partial index and the statistics object ensureIndex() keeps for a field. */
QByteArray indexName(const QString &collectionId, const FieldPath &field);
QByteArray statisticsName(const FieldPath &field);

/**
 * The name of the index applyIndexes() keeps for a declared index: "docdb_declared_" and 24 hex
 * digits. One of \a elements (a GIN index of an array field's elements) is named apart.
 */
QByteArray declaredIndexName(
    const QString &collectionId, const QList<FieldPath> &fields, bool elements = false);
/** True for a name declaredIndexName() makes, which may then stand in SQL text as it is. */
bool isDeclaredIndexName(const QByteArray &name);

/** Paths joined by newlines, split so that no payload exceeds MaxNotificationBytes. */
QList<QByteArray> notificationPayloads(const QStringList &paths);

} // namespace docdb::postgres
