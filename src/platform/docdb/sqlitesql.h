#pragma once

#include "platform/docdb/queryspec.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <optional>

// The SQL the SQLite backend runs. Only the shape of a query becomes SQL text; every value, key
// and JSON path is a bound parameter.
namespace docdb::sqlite {

struct Param {
    enum class Kind { Null, Integer, Double, Text };
    Kind kind = Kind::Null;
    qint64 integer = 0;
    double real = 0;
    QByteArray text;

    static Param ofInteger(qint64 v) { return {Kind::Integer, v, 0, {}}; }
    static Param ofDouble(double v) { return {Kind::Double, 0, v, {}}; }
    static Param ofText(const QByteArray &v) { return {Kind::Text, 0, 0, v}; }
    /** A scalar JSON value as SQLite's JSON functions give it (booleans as 0/1); composites as JSON text. */
    static Param ofJson(const QJsonValue &value);

    bool operator==(const Param &) const = default;
};

/** SQL text with its numbered parameters. */
class Sql {
public:
    QByteArray text;
    QList<Param> params;

    /** Adds a parameter and returns its placeholder ("?3"). */
    QByteArray bind(const Param &param);
    Sql &operator<<(const QByteArray &part)
    {
        text += part;
        return *this;
    }
    Sql &operator<<(const char *part)
    {
        text += part;
        return *this;
    }
};

/** The name of the collation that orders arrays and maps (as JSON text) in value order. */
inline constexpr char ValueCollation[] = "docdb_value";
int collateValues(void *, int length1, const void *text1, int length2, const void *text2);

/** Stored keys spell '/' as U+0001, so byte order of keys is segment-by-segment path order. */
QByteArray encodeKey(const QString &path);
QString decodeKey(const char *text, int length);
/** The SQLite JSON path of a field: $."a"."b" (the grammar of FieldPath rules out quotes). */
QByteArray jsonPath(const FieldPath &field);

/** The fields of an index: one, or two of which the first is tested for equality. */
using IndexFields = QList<FieldPath>;
/** How an index is named in the tables: its dotted fields, one per line. */
QByteArray indexName(const IndexFields &fields);
IndexFields indexFields(const QByteArray &name);

/** The entry of a document in an index: type rank and scalar value of each field. */
struct IndexEntry {
    int rank = 0;
    Param value;
    int rank2 = 0;
    Param value2 = Param::ofInteger(0);

    bool operator==(const IndexEntry &) const = default;
};
/** Nullopt when the document lacks one of the fields. */
std::optional<IndexEntry> indexEntry(const QJsonObject &document, const IndexFields &fields);

/**
 * Where an index keeps one entry per distinct element of an array in its last field (for
 * array-contains and array-contains-any): its name with a control character no field path holds.
 */
QByteArray elementIndexName(const IndexFields &fields);
/**
 * The number an index's entries carry (entry_indexes), as a subquery read once per statement; \a c
 * and \a f are the statement's parameters holding the collection id and indexName() or
 * elementIndexName().
 */
QByteArray entryIndexOf(const QByteArray &c, const QByteArray &f);
/**
 * The element entries of a document: none unless it holds the first field and an array in the
 * last; the element in the last field's rank and value (arrays and maps as elements only marked).
 */
QList<IndexEntry> elementEntries(const QJsonObject &document, const IndexFields &fields);
/** True for array-contains and array-contains-any, which element entries answer. */
bool isArrayFilter(FilterOp op);

/** How a query finds its first rows. */
struct Plan {
    enum class Kind { Scan, FilterIndex, OrderIndex };
    Kind kind = Kind::Scan;
    /** OrderIndex: the ordered field, or an equality's field and then the ordered one. */
    IndexFields index;
    int filter = -1; // FilterIndex: the filter on the index's last field
    int prefixFilter = -1; // on two fields: the equality filter on the first
};

/**
 * The index entries that \a filter selects (on the index's last field), after \a prefix (an
 * equality on the first field of a two-field index); nullopt when the index cannot answer exactly.
 * Rows are key, doc, r, v (the rank and value of the filtered field; 0, 0 for array filters, whose
 * rows are distinct documents). Missing on a one-field index gives the documents of the scope (the
 * collection at \a collectionPath, else every one named collectionId) that have no entry.
 */
std::optional<Sql> indexArms(const QString &collectionId, const IndexFields &index, const Filter *prefix,
    const Filter &filter, const QString &collectionPath = QString());
/** The entries of a two-field index after \a prefix (an equality on its first field), for counting. */
Sql prefixArms(const QString &collectionId, const IndexFields &index, const Filter &prefix);
/**
 * SELECT 1 rows of the documents in the query's collection or group, read from the group index
 * alone: for a collection, deeper documents of the same collection id are among them.
 */
Sql scopeRows(const QuerySpec &spec);

/**
 * Whether a FilterIndex plan's rows are ordered by the filtered field's entries (rank and value),
 * then by key: the query orders by that field alone.
 */
bool ordersByEntries(const QuerySpec &spec, const Plan &plan);

/**
 * SELECT key, data for the query. For an OrderIndex plan, \a compositePart selects the documents
 * whose ordered field holds an array or map (which the index does not order); the other part all
 * the rest. \a reverse flips the order (limitToLast). Without \a orderInSql the rows come unordered;
 * when ordersByEntries(), each row then also holds the entry's rank and value (columns 2 and 3),
 * and so does an OrderIndex plan's other part, whose rows then come in entry order, ascending, with
 * ties in rowid order.
 */
Sql buildQuery(const QuerySpec &spec, const Plan &plan, bool reverse, bool compositePart = false,
    bool orderInSql = true);

/**
 * SELECT key, id (the document's rowid) of every row of a FilterIndex plan's query in key order
 * (no orderBy), whatever its cursor and limit; unordered.
 */
Sql buildKeyQuery(const QuerySpec &spec, const Plan &plan);

} // namespace docdb::sqlite
