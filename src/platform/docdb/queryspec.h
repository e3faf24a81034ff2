#pragma once

#include "platform/docdb/fieldpath.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace docdb {

enum class FilterOp {
    Equal,
    NotEqual,
    Less,
    LessOrEqual,
    Greater,
    GreaterOrEqual,
    ArrayContains,
    ArrayContainsAny,
    In,
    NotIn,
    /** The document lacks the field; takes no value. */
    Missing,
};

/**
 * One condition on a field. For In, NotIn and ArrayContainsAny the value is a non-empty array of
 * candidates (any length). Semantics, shared by every backend:
 * - a document without the field matches no filter but Missing, which matches only such documents
 *   (an explicit null is a value);
 * - Equal/In compare within one type class (numbers by value across integer and double), so
 *   `== null` matches only an explicit null and `== 1` never matches true;
 * - Less..GreaterOrEqual match only values of the operand's type class (null is refused);
 * - NotEqual and NotIn match every present, non-null value that differs; a NotIn list holding null
 *   matches nothing;
 * - ArrayContains(Any) match arrays holding an equal element.
 */
struct Filter {
    FieldPath field;
    FilterOp op = FilterOp::Equal;
    QJsonValue value;

    bool operator==(const Filter &) const = default;
};

enum class Direction { Ascending, Descending };

/** Orders by a field; documents without the field are left out of the result. */
struct OrderBy {
    FieldPath field;
    Direction direction = Direction::Ascending;

    bool operator==(const OrderBy &) const = default;
};

/**
 * A position in the query's order. From a document: one value per orderBy plus the document path,
 * which breaks ties. From values: a prefix of the orderBy values (documents compare on that prefix).
 */
struct Cursor {
    QJsonArray values;
    QString documentPath; // empty for a cursor from values
    bool inclusive = false; // startAt / endAt rather than startAfter / endBefore

    bool operator==(const Cursor &) const = default;
};

/**
 * A query as a backend runs it. Exactly one of collectionPath and collectionGroup is set. Results
 * are ordered by the orderBy fields, then by document path (segment-wise, in the direction of the
 * last orderBy, ascending without one). limitToLast returns the last `limit` documents of that
 * order, still in that order.
 */
struct QuerySpec {
    QString collectionPath;
    QString collectionGroup;
    QList<Filter> filters;
    QList<OrderBy> orderBy;
    std::optional<Cursor> startAt;
    std::optional<Cursor> endAt;
    int limit = 0; // 0: no limit
    bool limitToLast = false;

    bool operator==(const QuerySpec &) const = default;
};

/** True for the filters that imply an order on their field: !=, not-in, <, <=, >, >=. */
bool isInequality(FilterOp op);

/**
 * The spec as it runs: after the explicit orderBy fields, every field that carries an inequality
 * filter and is not ordered yet (in dotted-path order), in the direction of the last explicit
 * orderBy (ascending without one). So `timeStamp > 0` alone orders by timeStamp, then by path.
 * Applying it twice changes nothing.
 */
QuerySpec withImpliedOrder(const QuerySpec &spec);

/** The most filters one query may hold; more would outgrow what SQLite parses in one statement. */
inline constexpr qsizetype MaxFilters = 100;

/**
 * Checks a spec as a whole (paths, operators, operands, at most MaxFilters filters, limit, cursor
 * sizes); InvalidArgument when wrong.
 */
Result<void> validateQuerySpec(const QuerySpec &spec);

/** True when a document at \a documentPath belongs to the collection or group the query reads. */
bool inQueryScope(const QuerySpec &spec, const QString &documentPath);

/** The in-memory reference of the query semantics. */
bool matchesFilter(const Filter &filter, const QJsonObject &data);
bool matchesFilters(const QuerySpec &spec, const QJsonObject &data);
/** Scope, filters, presence of every orderBy field and the cursors. */
bool matchesQuery(const QuerySpec &spec, const QString &path, const QJsonObject &data);
/** Negative, zero or positive as document a comes before, equals or after b in the query's order. */
int compareInQueryOrder(const QuerySpec &spec, const QString &pathA, const QJsonObject &a,
    const QString &pathB, const QJsonObject &b);

/** Runs a whole query over a list of documents in memory (paths with their data). */
QList<std::pair<QString, QJsonObject>> runQueryInMemory(
    const QuerySpec &spec, const QList<std::pair<QString, QJsonObject>> &documents);

} // namespace docdb
