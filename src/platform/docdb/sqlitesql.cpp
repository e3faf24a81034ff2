/*
 * Turns document queries into SQLite statements with numbered parameters, over documents stored as
 * JSON and over index entries that hold the rank and scalar value of chosen fields. buildQuery is
 * the centre: following a plan, it takes rows from a scan, from the statement indexArms makes for
 * one filter, or from the entries in field order, then adds the remaining filters, cursors, order
 * and limit, mostly through Builder. indexEntry and elementEntries shape the entries those
 * statements read, so a change to how they rank or store values must be matched on the query side.
 * Statement text and parameters grow together in one Sql, so a parameter must keep its position
 * once its placeholder is in use.
 */
#include "platform/docdb/sqlitesql.h"

#include "platform/docdb/value.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <cstring>

namespace docdb::sqlite {

namespace {

constexpr int MaxArms = 400; // SQLite allows 500 terms in one compound SELECT

// Precondition: the value is an array or an object. A scalar would fall through to toObject() and
// come out as {}, so Param::ofJson sends only composites here.
QByteArray compactJson(const QJsonValue &value)
{
    if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

bool isComposite(const QJsonValue &value)
{
    return value.isArray() || value.isObject();
}

// Gives the right-hand side of a test on json_type. SQLite reports true and false as two types and
// splits numbers into integer and real, which is why these two classes need a pair of names.
const char *typeCheck(TypeClass type)
{
    switch (type) {
    case TypeClass::Null:
        return "= 'null'";
    case TypeClass::Boolean:
        return "IN ('true','false')";
    case TypeClass::Number:
        return "IN ('integer','real')";
    case TypeClass::String:
        return "= 'text'";
    case TypeClass::Array:
        return "= 'array'";
    case TypeClass::Map:
        return "= 'object'";
    }
    return "IS NULL";
}

// These numbers must equal int(TypeClass): cursor() and the index entries write the enumerator's
// number and compare it with this rank. A missing field has a NULL type, matches no WHEN and so
// gets a NULL rank.
QByteArray rankOf(const QByteArray &type)
{
    return "(CASE " + type
        + " WHEN 'null' THEN 0 WHEN 'true' THEN 1 WHEN 'false' THEN 1 WHEN 'integer' THEN 2"
          " WHEN 'real' THEN 2 WHEN 'text' THEN 3 WHEN 'array' THEN 4 WHEN 'object' THEN 5 END)";
}

// Arrays and maps come out of json_extract as JSON text, so comparing them as values needs the
// collation that parses both sides. Scalars keep SQLite's own comparison.
QByteArray collate(const QJsonValue &value)
{
    return isComposite(value) ? QByteArray(" COLLATE ") + ValueCollation : QByteArray();
}

QByteArray dir(bool descending)
{
    return descending ? " DESC" : " ASC";
}

// Builds the WHERE and ORDER BY parts over one document row `d`.
class Builder {
public:
    explicit Builder(Sql &sql)
        : m_sql(sql)
    {
    }

    // Binds each path once and hands out the same placeholder afterwards. A filter mentions its
    // field several times and an order term even more often, so without the cache the same path
    // would fill many parameters.
    QByteArray path(const FieldPath &field)
    {
        const QString key = field.toString();
        auto it = m_paths.constFind(key);
        if (it == m_paths.constEnd()) it = m_paths.insert(key, m_sql.bind(Param::ofText(jsonPath(field))));
        return *it;
    }
    // SQL NULL when the document lacks the field, but the text 'null' when it holds a JSON null.
    // The filters depend on this difference.
    QByteArray type(const FieldPath &field) { return "json_type(d.data," + path(field) + ")"; }
    // Booleans arrive as 1 and 0 and a JSON null as SQL NULL, so a value says too little by itself
    // and is compared together with its type.
    QByteArray value(const FieldPath &field) { return "json_extract(d.data," + path(field) + ")"; }

    // The value (of SQL type expression t and value expression v) equals `operand`.
    QByteArray equals(const QByteArray &t, const QByteArray &v, const QJsonValue &operand)
    {
        // Null and the booleans are settled by type alone and bind nothing. For the others the
        // type test keeps unlike values apart: true extracts as 1 and would otherwise equal the
        // number 1, and the string "[1]" would equal the array [1].
        switch (typeClass(operand)) {
        case TypeClass::Null:
            return t + " = 'null'";
        case TypeClass::Boolean:
            return t + (operand.toBool() ? " = 'true'" : " = 'false'");
        default:
            return "(" + t + " " + typeCheck(typeClass(operand)) + " AND " + v + " = "
                + m_sql.bind(Param::ofJson(operand)) + collate(operand) + ")";
        }
    }

    QByteArray inList(const QByteArray &t, const QByteArray &v, const QJsonArray &list)
    {
        // Elements are sorted by type: null and booleans become tests on the type, numbers and
        // strings go into one JSON parameter each, and every array or map needs its own term
        // because it is compared under the collation.
        QList<QByteArray> terms;
        QJsonArray numbers;
        QJsonArray strings;
        bool hasNull = false, hasTrue = false, hasFalse = false;
        for (const QJsonValue &element : list) {
            switch (typeClass(element)) {
            case TypeClass::Null:
                hasNull = true;
                break;
            case TypeClass::Boolean:
                (element.toBool() ? hasTrue : hasFalse) = true;
                break;
            case TypeClass::Number:
                numbers.append(element);
                break;
            case TypeClass::String:
                strings.append(element);
                break;
            default:
                terms.append(equals(t, v, element));
                break;
            }
        }
        if (hasNull) terms.append(t + " = 'null'");
        if (hasTrue) terms.append(t + " = 'true'");
        if (hasFalse) terms.append(t + " = 'false'");
        // One parameter holds the whole list, so lists of any length keep one statement shape.
        if (!numbers.isEmpty())
            terms.append("(" + t + " IN ('integer','real') AND " + v + " IN (SELECT value FROM json_each("
                + m_sql.bind(Param::ofText(compactJson(numbers))) + ")))");
        if (!strings.isEmpty())
            terms.append("(" + t + " = 'text' AND " + v + " IN (SELECT value FROM json_each("
                + m_sql.bind(Param::ofText(compactJson(strings))) + ")))");
        // An empty list matches nothing, and NotIn with an empty list therefore accepts every
        // value that is present and not null.
        if (terms.isEmpty()) return "0";
        return "(" + terms.join(" OR ") + ")";
    }

    QByteArray filter(const Filter &f)
    {
        const QByteArray t = type(f.field);
        const QByteArray v = value(f.field);
        // Left open at the end so that each user adds its own condition and the closing bracket.
        // The negated filters need it: a missing field or a null satisfies neither NotEqual nor
        // NotIn.
        const QByteArray present = "(" + t + " IS NOT NULL AND " + t + " <> 'null'";
        switch (f.op) {
        case FilterOp::Equal:
            return equals(t, v, f.value);
        case FilterOp::NotEqual:
            if (f.value.isNull()) return present + ")";
            return present + " AND NOT " + equals(t, v, f.value) + ")";
        case FilterOp::Less:
        case FilterOp::LessOrEqual:
        case FilterOp::Greater:
        case FilterOp::GreaterOrEqual: {
            // Indexed by distance from Less, so the four enumerators must stay adjacent and in the
            // order Less, LessOrEqual, Greater, GreaterOrEqual. The same table stands in
            // indexArms.
            static const char *ops[] = {"<", "<=", ">", ">="};
            const char *op = ops[int(f.op) - int(FilterOp::Less)];
            // A range covers only values of the operand's own type: a filter for less than 5
            // returns no strings, booleans or nulls, although they have a place in the overall
            // order.
            return "(" + t + " " + typeCheck(typeClass(f.value)) + " AND " + v + " " + op + " "
                + m_sql.bind(Param::ofJson(f.value)) + collate(f.value) + ")";
        }
        case FilterOp::In:
            return inList(t, v, f.value.toArray());
        case FilterOp::NotIn: {
            const QJsonArray list = f.value.toArray();
            // A null in the list makes the whole filter match no document, whatever the other
            // elements are. indexArms keeps the same rule with its arm "0".
            if (std::any_of(list.cbegin(), list.cend(), [](const QJsonValue &e) { return e.isNull(); }))
                return "0";
            return present + " AND NOT " + inList(t, v, list) + ")";
        }
        case FilterOp::ArrayContains:
            // json_each gives each element a type and a value in the same form as json_type and
            // json_extract, so equals() and inList() work unchanged on e.type and e.value.
            return "(" + t + " = 'array' AND EXISTS (SELECT 1 FROM json_each(d.data," + path(f.field)
                + ") AS e WHERE " + equals("e.type", "e.value", f.value) + "))";
        case FilterOp::ArrayContainsAny:
            return "(" + t + " = 'array' AND EXISTS (SELECT 1 FROM json_each(d.data," + path(f.field)
                + ") AS e WHERE " + inList("e.type", "e.value", f.value.toArray()) + "))";
        case FilterOp::Missing:
            // A field that holds a JSON null has the type 'null' and is not missing.
            return "(" + t + " IS NULL)";
        }
        return "0";
    }

    QByteArray orderTerms(const FieldPath &field, bool descending)
    {
        // Three sort keys: the rank, then the scalar value, then the array or map under the
        // collation. Within one rank either the second or the third key is NULL for all rows and
        // so decides nothing. They are separate because a collation applies to a whole sort term.
        const QByteArray t = type(field);
        const QByteArray v = value(field);
        return rankOf(t) + dir(descending) + ", (CASE WHEN " + t + " NOT IN ('array','object') THEN " + v
            + " END)" + dir(descending) + ", (CASE WHEN " + t + " IN ('array','object') THEN " + v
            + " END) COLLATE " + ValueCollation + dir(descending);
    }

    // Rows strictly beyond (towards the end for a start cursor, towards the front for an end cursor)
    // or equal to the cursor.
    QByteArray cursor(const QuerySpec &spec, const Cursor &c, bool start)
    {
        // For one sort position, beyond is the test that a row lies past the cursor there, and
        // equal the test that it ties and the next position must decide.
        struct Position {
            QByteArray beyond;
            QByteArray equal;
        };
        QList<Position> positions;
        // Precondition: the cursor has no more values than the query has order fields, since value
        // i belongs to orderBy i. A cursor with fewer values bounds only the leading fields.
        for (qsizetype i = 0; i < c.values.size(); ++i) {
            const OrderBy &order = spec.orderBy.at(i);
            const QJsonValue &cv = c.values.at(i);
            const bool descending = order.direction == Direction::Descending;
            // The operator flips when exactly one of the two holds: a start cursor gives > on an
            // ascending field and < on a descending one, an end cursor the reverse.
            const char *op = (start != descending) ? ">" : "<";
            const QByteArray t = type(order.field);
            const QByteArray v = value(order.field);
            const QByteArray rank = rankOf(t);
            const QByteArray r = QByteArray::number(int(typeClass(cv)));
            // These defaults serve a null cursor value. All nulls tie, and a comparison with SQL
            // NULL would be unknown rather than true, so nothing of the same rank is beyond and
            // everything is equal.
            QByteArray beyondValue = "0";
            QByteArray equalValue = "1";
            if (!cv.isNull()) {
                const QByteArray p = m_sql.bind(Param::ofJson(cv));
                beyondValue = v + " " + op + " " + p + collate(cv);
                equalValue = v + " = " + p + collate(cv);
            }
            // Rank decides first, and values are compared only within the cursor's own rank. With
            // an ascending start cursor at the number 7, every string passes because rank 3 > 2,
            // and a number passes if it is greater than 7.
            positions.append(
                {"(" + rank + " " + op + " " + r + " OR (" + rank + " = " + r + " AND " + beyondValue + "))",
                    "(" + rank + " = " + r + " AND " + equalValue + ")"});
        }
        // The document key is the last tie-break and follows the direction of the last order
        // field, as the ORDER BY in buildQuery does. The two must agree, or paging would skip or
        // repeat tied rows.
        if (!c.documentPath.isEmpty()) {
            const bool descending
                = !spec.orderBy.isEmpty() && spec.orderBy.constLast().direction == Direction::Descending;
            const char *op = (start != descending) ? ">" : "<";
            const QByteArray k = m_sql.bind(Param::ofText(encodeKey(c.documentPath)));
            positions.append({"d.key " + QByteArray(op) + " " + k, "d.key = " + k});
        }
        // The test is folded from the last position to the first. For positions A and B it becomes
        // (A.beyond OR (A.equal AND B.beyond)). Inclusiveness matters only at the last position,
        // because ties before it already pass on to the next. At least one position must exist: a
        // value or a document path.
        QByteArray acc = c.inclusive
            ? "(" + positions.constLast().beyond + " OR " + positions.constLast().equal + ")"
            : positions.constLast().beyond;
        for (qsizetype i = positions.size() - 2; i >= 0; --i)
            acc = "(" + positions.at(i).beyond + " OR (" + positions.at(i).equal + " AND " + acc + "))";
        return acc;
    }

private:
    // Not owned: the Sql must outlive the Builder.
    Sql &m_sql;
    // Dotted path to its placeholder in m_sql. The numbers hold only for that parameter list, so
    // the list must not be replaced after the first path has been bound.
    QHash<QString, QByteArray> m_paths;
};

QByteArray join(const QList<QByteArray> &terms, const char *separator, const char *empty)
{
    return terms.isEmpty() ? QByteArray(empty) : terms.join(separator);
}

} // namespace

// Binds a value in the form json_extract returns it: booleans as 1 or 0, arrays and maps as
// compact JSON text. That way the same parameter fits both the documents and the index entries.
Param Param::ofJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return ofInteger(value.toBool() ? 1 : 0);
    case QJsonValue::Double:
        return isIntegerValue(value) ? ofInteger(value.toInteger()) : ofDouble(value.toDouble());
    case QJsonValue::String:
        return ofText(value.toString().toUtf8());
    case QJsonValue::Array:
    case QJsonValue::Object:
        return ofText(compactJson(value));
    default:
        return {};
    }
}

// Placeholders count from 1 in the order of binding. Since they are numbered, a returned one may
// be used several times in the text, and pieces of text may be joined in another order than they
// were bound.
QByteArray Sql::bind(const Param &param)
{
    params.append(param);
    return "?" + QByteArray::number(params.size());
}

// SQLite collation callback: negative, zero or positive as the first text sorts before, with or
// after the second. The texts are not zero-terminated, so the lengths count, and fromRawData wraps
// them without copying for the duration of the parse.
int collateValues(void *, int length1, const void *text1, int length2, const void *text2)
{
    const auto a
        = QJsonDocument::fromJson(QByteArray::fromRawData(static_cast<const char *>(text1), length1));
    const auto b
        = QJsonDocument::fromJson(QByteArray::fromRawData(static_cast<const char *>(text2), length2));
    if (!a.isNull() && !b.isNull()) {
        const QJsonValue x = a.isArray() ? QJsonValue(a.array()) : QJsonValue(a.object());
        const QJsonValue y = b.isArray() ? QJsonValue(b.array()) : QJsonValue(b.object());
        return compareValues(x, y);
    }
    // Reached when either text fails to parse as an array or an object. Bytes decide, and on a
    // common prefix the shorter text comes first: ab against abc gives 2 - 3 = -1.
    const int c = std::memcmp(text1, text2, size_t(std::min(length1, length2)));
    return c != 0 ? c : length1 - length2;
}

QByteArray encodeKey(const QString &path)
{
    // With a byte below every printable character as separator, plain byte order sorts paths
    // segment by segment. As plain text a-b would come before a/b, because '-' is below '/'; as
    // keys a/b comes first, next to everything else under a.
    QByteArray key = path.toUtf8();
    key.replace('/', '\x01');
    return key;
}

QString decodeKey(const char *text, int length)
{
    // Undoes encodeKey. The length is in bytes of UTF-8, not characters.
    QString path = QString::fromUtf8(text, length);
    path.replace(QChar(1), QLatin1Char('/'));
    return path;
}

QByteArray jsonPath(const FieldPath &field)
{
    // Every segment is quoted, so a character that has a meaning in a JSON path is read as part of
    // the name. The segments a and b give $."a"."b".
    QByteArray path = "$";
    for (const QString &segment : field.segments())
        path += ".\"" + segment.toUtf8() + '"';
    return path;
}

QByteArray indexName(const IndexFields &fields)
{
    QByteArrayList names;
    for (const FieldPath &field : fields)
        names.append(field.toString().toUtf8());
    return names.join('\n'); // a field path holds no control characters
}

IndexFields indexFields(const QByteArray &name)
{
    // Reverses indexName. One part that is no valid field path makes the whole result empty, so a
    // caller never gets a shortened index.
    IndexFields fields;
    for (const QByteArray &part : name.split('\n')) {
        auto field = FieldPath::fromDotted(QString::fromUtf8(part));
        if (!field) return {};
        fields.append(*field);
    }
    return fields;
}

namespace {

// Arrays and maps are only marked present: the index orders and finds scalars.
std::optional<std::pair<int, Param>> entryPart(const QJsonObject &document, const FieldPath &field)
{
    const auto value = valueAt(document, field);
    // A missing field has no part at all, whereas a present null has rank 0 with the value 0. The
    // queries rely on this when they test for "value = 0" or rank 0.
    if (!value) return std::nullopt;
    const TypeClass type = typeClass(*value);
    const bool scalar = type != TypeClass::Null && type != TypeClass::Array && type != TypeClass::Map;
    return std::pair {int(type), scalar ? Param::ofJson(*value) : Param::ofInteger(0)};
}

} // namespace

QByteArray elementIndexName(const IndexFields &fields)
{
    // The suffix keeps entries made per array element apart from entries made per document when
    // both indexes cover the same fields.
    return indexName(fields) + '\x1f';
}

bool isArrayFilter(FilterOp op)
{
    return op == FilterOp::ArrayContains || op == FilterOp::ArrayContainsAny;
}

QList<IndexEntry> elementEntries(const QJsonObject &document, const IndexFields &fields)
{
    QList<IndexEntry> entries;
    // The last field is the array and, with two fields, the first is the equality prefix repeated
    // in every entry. A document gets no entries when the array is missing, empty or not an array,
    // or when the prefix field is missing.
    const auto array = valueAt(document, fields.constLast());
    if (!array || !array->isArray()) return entries;
    IndexEntry prefix;
    if (fields.size() > 1) {
        const auto first = entryPart(document, fields.constFirst());
        if (!first) return entries;
        std::tie(prefix.rank, prefix.value) = *first;
    }
    QSet<std::pair<int, QByteArray>> seen; // equal elements give one entry
    for (const QJsonValue &element : array->toArray()) {
        const TypeClass type = typeClass(element);
        const bool scalar = type != TypeClass::Null && type != TypeClass::Array && type != TypeClass::Map;
        const Param value = scalar ? Param::ofJson(element) : Param::ofInteger(0);
        // Seventeen significant digits tell any two different doubles apart, so distinct elements
        // do not collapse into one text.
        const QByteArray text = value.kind == Param::Kind::Text ? value.text
            : value.kind == Param::Kind::Double                 ? QByteArray::number(value.real, 'g', 17)
                                                                : QByteArray::number(value.integer);
        // Nulls, arrays and maps all carry the value 0, so each of these types leaves at most one
        // entry: [1, 1, null, [2], [3]] gives three entries, for 1, for null and for the arrays.
        if (seen.contains({int(type) * 4 + int(value.kind), text})) continue;
        seen.insert({int(type) * 4 + int(value.kind), text});
        IndexEntry entry = prefix;
        if (fields.size() > 1) {
            entry.rank2 = int(type);
            entry.value2 = value;
        } else {
            entry.rank = int(type);
            entry.value = value;
        }
        entries.append(entry);
    }
    return entries;
}

std::optional<IndexEntry> indexEntry(const QJsonObject &document, const IndexFields &fields)
{
    // One entry per document, and none as soon as a field of the index is missing. The Missing
    // filter counts on this when it compares the number of entries with the number of documents.
    IndexEntry entry;
    const auto first = entryPart(document, fields.constFirst());
    if (!first) return std::nullopt;
    std::tie(entry.rank, entry.value) = *first;
    if (fields.size() > 1) {
        const auto second = entryPart(document, fields.at(1));
        if (!second) return std::nullopt;
        std::tie(entry.rank2, entry.value2) = *second;
    }
    return entry;
}

QByteArray entryIndexOf(const QByteArray &c, const QByteArray &f)
{
    // Both arguments are placeholders already bound. If no such index is recorded the subquery is
    // NULL, and comparing ix with it selects no entries.
    return "(SELECT ix FROM entry_indexes WHERE collection_id = " + c + " AND fields = " + f + ")";
}

// Builds a statement with the columns doc, r and v that selects exactly the documents matching the
// filter, from entries alone. It returns nullopt where entries cannot decide, mainly for arrays
// and maps, whose contents they do not hold. buildQuery leaves the filter out afterwards, so an
// approximate result here would become a wrong answer.
std::optional<Sql> indexArms(const QString &collectionId, const IndexFields &index, const Filter *prefix,
    const Filter &filter, const QString &collectionPath)
{
    if (filter.op == FilterOp::Missing) {
        // A document has an entry exactly where it holds the field: those of the scope without one
        // lack it. Only keys and entries are read, never a document that holds the field; and when
        // the group has as many entries as documents (the usual case) only their counts.
        if (index.size() != 1) return std::nullopt;
        Sql sql;
        const QByteArray c = sql.bind(Param::ofText(collectionId.toUtf8()));
        const QByteArray ix = entryIndexOf(c, sql.bind(Param::ofText(indexName(index))));
        // The lacking table has one row when the counts differ and none when they agree. In SQLite
        // a CROSS JOIN keeps the left table as the outer loop, so with no row there neither
        // documents nor field_entries is walked.
        sql << "WITH lacking AS (SELECT 1 WHERE (SELECT count(*) FROM documents WHERE collection_id = " << c
            << ") <> (SELECT count(*) FROM field_entries WHERE ix = " << ix
            << ")) SELECT id AS doc, 0 AS r, 0 AS v FROM lacking CROSS JOIN documents WHERE collection_id = "
            << c;
        if (!collectionPath.isEmpty()) {
            const QByteArray parent = encodeKey(collectionPath);
            sql << " AND key > " << sql.bind(Param::ofText(parent + '\x01')) << " AND key < "
                << sql.bind(Param::ofText(parent + '\x02'));
        }
        // EXCEPT compares whole rows, which is why both sides carry the same two constants beside
        // the document id.
        sql << " EXCEPT SELECT doc, 0, 0 FROM lacking CROSS JOIN field_entries WHERE ix = " << ix;
        return sql;
    }
    const QJsonArray list = filter.value.toArray();
    auto anyComposite = [&] { return std::any_of(list.cbegin(), list.cend(), isComposite); };
    QList<QByteArray> arms; // conditions on the entry's rank and value of the filtered field
    Sql sql;
    auto valueParam = [&](const QJsonValue &v) { return sql.bind(Param::ofJson(v)); };
    const bool elements = isArrayFilter(filter.op);
    const QByteArray c = sql.bind(Param::ofText(collectionId.toUtf8()));
    const QByteArray f = sql.bind(Param::ofText(elements ? elementIndexName(index) : indexName(index)));
    QByteArray head = "ix = " + entryIndexOf(c, f);
    // On two fields the first must be pinned by an equality, which makes the entries for it one
    // run sorted by the second field. An array or map cannot pin it, because its entry shows only
    // the rank.
    if (index.size() == 2) {
        if (!prefix || prefix->op != FilterOp::Equal || isComposite(prefix->value)) return std::nullopt;
        head += " AND rank = " + QByteArray::number(int(typeClass(prefix->value)))
            + (prefix->value.isNull() ? QByteArray(" AND value = 0")
                                      : " AND value = " + valueParam(prefix->value));
    }
    const QByteArray rankColumn = index.size() == 2 ? "rank2" : "rank";
    const QByteArray valueColumn = index.size() == 2 ? "value2" : "value";

    auto complement = [&](QList<QJsonValue> points) {
        // Every present, non-null value except the points: the gaps between them, rank by rank.
        std::sort(points.begin(), points.end(),
            [](const auto &a, const auto &b) { return compareValues(a, b) < 0; });
        points.erase(std::unique(points.begin(), points.end(),
                         [](const auto &a, const auto &b) { return valuesEqual(a, b); }),
            points.end());
        QList<QByteArray> wholeRanks;
        for (int rank = 1; rank <= 5; ++rank) {
            QList<QJsonValue> inRank;
            for (const QJsonValue &p : points) {
                if (int(typeClass(p)) == rank) inRank.append(p);
            }
            if (inRank.isEmpty()) {
                wholeRanks.append(QByteArray::number(rank));
                continue;
            }
            const QByteArray r = "$R = " + QByteArray::number(rank);
            // A rank with n distinct points yields n + 1 arms that do not overlap, so UNION ALL
            // returns no document twice.
            arms.append(r + " AND $V < " + valueParam(inRank.constFirst()));
            for (qsizetype i = 0; i + 1 < inRank.size(); ++i)
                arms.append(r + " AND $V > " + valueParam(inRank.at(i)) + " AND $V < "
                    + valueParam(inRank.at(i + 1)));
            arms.append(r + " AND $V > " + valueParam(inRank.constLast()));
        }
        if (!wholeRanks.isEmpty()) arms.append("$R IN (" + wholeRanks.join(",") + ")");
    };

    switch (filter.op) {
    case FilterOp::Equal:
        if (isComposite(filter.value)) return std::nullopt;
        if (filter.value.isNull())
            arms.append("$R = 0");
        else
            arms.append("$R = " + QByteArray::number(int(typeClass(filter.value)))
                + " AND $V = " + valueParam(filter.value));
        break;
    case FilterOp::Less:
    case FilterOp::LessOrEqual:
    case FilterOp::Greater:
    case FilterOp::GreaterOrEqual: {
        if (isComposite(filter.value)) return std::nullopt;
        static const char *ops[] = {"<", "<=", ">", ">="};
        arms.append("$R = " + QByteArray::number(int(typeClass(filter.value))) + " AND $V "
            + ops[int(filter.op) - int(FilterOp::Less)] + " " + valueParam(filter.value));
        break;
    }
    case FilterOp::ArrayContains:
        if (isComposite(filter.value)) return std::nullopt;
        [[fallthrough]];
    case FilterOp::ArrayContainsAny:
    case FilterOp::In: {
        // An element entry per distinct element: array-contains(-any) select like in on them.
        const QJsonArray candidates = filter.op == FilterOp::ArrayContains ? QJsonArray {filter.value} : list;
        // One array or map among the candidates rules out the index for the whole filter, since
        // its entry would match any other array or map too.
        if (std::any_of(candidates.cbegin(), candidates.cend(), isComposite)) return std::nullopt;
        QJsonArray numbers, strings;
        QList<QByteArray> bools;
        bool hasNull = false;
        for (const QJsonValue &v : candidates) {
            if (v.isNull())
                hasNull = true;
            else if (v.isBool())
                bools.append(v.toBool() ? "1" : "0");
            else if (v.isString())
                strings.append(v);
            else
                numbers.append(v);
        }
        if (hasNull) arms.append("$R = 0");
        if (!bools.isEmpty()) arms.append("$R = 1 AND $V IN (" + bools.join(",") + ")");
        if (!numbers.isEmpty())
            arms.append("$R = 2 AND $V IN (SELECT value FROM json_each("
                + sql.bind(Param::ofText(compactJson(numbers))) + "))");
        if (!strings.isEmpty())
            arms.append("$R = 3 AND $V IN (SELECT value FROM json_each("
                + sql.bind(Param::ofText(compactJson(strings))) + "))");
        break;
    }
    case FilterOp::NotEqual:
        if (isComposite(filter.value)) return std::nullopt;
        if (filter.value.isNull())
            arms.append("$R > 0");
        else
            complement({filter.value});
        break;
    case FilterOp::Missing:
        return std::nullopt;
    case FilterOp::NotIn:
        if (anyComposite()) return std::nullopt;
        if (std::any_of(list.cbegin(), list.cend(), [](const QJsonValue &v) { return v.isNull(); }))
            arms.append("0");
        else
            complement(QList<QJsonValue>(list.cbegin(), list.cend()));
        break;
    }
    // An empty In list ends here as well, for want of arms. With NotIn, 398 distinct numbers give
    // 399 gaps and one arm for the other ranks, exactly 400; one number more is refused.
    if (arms.isEmpty() || arms.size() > MaxArms) return std::nullopt;
    QList<QByteArray> selects;
    for (QByteArray arm : arms) {
        // The arms hold only placeholders and numbers, never an operand's own text, so this
        // replacement cannot alter a value.
        arm.replace("$R", rankColumn).replace("$V", valueColumn);
        // A document holding several of the candidates has an entry for each: one row is kept, by
        // UNION between arms and by DISTINCT within one.
        selects.append((elements ? QByteArray("SELECT DISTINCT doc, ") : QByteArray("SELECT doc, "))
            + (elements ? QByteArray("0 AS r, 0 AS v") : rankColumn + " AS r, " + valueColumn + " AS v")
            + " FROM field_entries WHERE " + head + " AND " + arm);
    }
    sql.text = selects.join(elements ? " UNION " : " UNION ALL ");
    return sql;
}

Sql prefixArms(const QString &collectionId, const IndexFields &index, const Filter &prefix)
{
    // Selects by the equality on the index's first field alone. The prefix must be a scalar or
    // null, and a document that lacks another field of the index has no entry and is not returned.
    Sql sql;
    const QByteArray c = sql.bind(Param::ofText(collectionId.toUtf8()));
    const QByteArray f = sql.bind(Param::ofText(indexName(index)));
    sql << "SELECT doc FROM field_entries WHERE ix = " << entryIndexOf(c, f)
        << " AND rank = " << QByteArray::number(int(typeClass(prefix.value))) << " AND value = "
        << (prefix.value.isNull() ? QByteArray("0") : sql.bind(Param::ofJson(prefix.value)));
    return sql;
}

namespace {

// The documents directly in a collection: a range of the group index (keys start with the
// collection's key), then the exact parent, which also leaves out deeper documents of the same id.
QByteArray inCollection(Sql &sql, const QString &collectionPath, const QByteArray &alias)
{
    // For the collection posts, the key range takes posts/1 but also posts/1/posts/2, whose
    // collection id is the same; the parent test removes the second. The upper bound keeps out a
    // sibling such as posts2.
    const QByteArray parent = encodeKey(collectionPath);
    return alias + "collection_id = " + sql.bind(Param::ofText(lastSegment(collectionPath).toUtf8()))
        + " AND " + alias + "key > " + sql.bind(Param::ofText(parent + '\x01')) + " AND " + alias + "key < "
        + sql.bind(Param::ofText(parent + '\x02')) + " AND " + alias
        + "parent = " + sql.bind(Param::ofText(parent));
}

} // namespace

Sql scopeRows(const QuerySpec &spec)
{
    // Yields one constant row for each document in the query's scope, with filters and cursors
    // ignored.
    Sql sql;
    if (!spec.collectionPath.isEmpty()) {
        // The group index alone, without the parent each row would be read for: deeper documents
        // of the same collection id count too, which only makes a collection look larger.
        const QByteArray parent = encodeKey(spec.collectionPath);
        sql << "SELECT 1 FROM documents WHERE collection_id = "
            << sql.bind(Param::ofText(lastSegment(spec.collectionPath).toUtf8())) << " AND key > "
            << sql.bind(Param::ofText(parent + '\x01')) << " AND key < "
            << sql.bind(Param::ofText(parent + '\x02'));
    } else
        sql << "SELECT 1 FROM documents WHERE collection_id = "
            << sql.bind(Param::ofText(spec.collectionGroup.toUtf8()));
    return sql;
}

bool ordersByEntries(const QuerySpec &spec, const Plan &plan)
{
    // The arms expose rank and value of the index's last field, so the order must be on that field
    // alone. Array filters and Missing put constant zeros there and cannot supply an order.
    return plan.kind == Plan::Kind::FilterIndex && spec.orderBy.size() == 1
        && spec.orderBy.constFirst().field == plan.index.constLast()
        && !isArrayFilter(spec.filters.at(plan.filter).op)
        && spec.filters.at(plan.filter).op != FilterOp::Missing;
}

namespace {

constexpr char DocumentColumns[] = "SELECT d.key, d.data FROM ";
constexpr char KeyColumns[] = "SELECT d.key, d.id FROM ";

} // namespace

// With an OrderIndex plan the result comes in two parts: compositePart selects arrays and maps,
// otherwise scalars and nulls are selected. reverse turns every direction in the ORDER BY, and
// orderInSql decides whether that clause is written. Precondition: a FilterIndex plan names a
// filter and index that indexArms accepts for this query.
Sql buildQuery(const QuerySpec &spec, const Plan &plan, bool reverse, bool compositePart, bool orderInSql)
{
    Sql sql;
    Builder b(sql);
    QList<QByteArray> where;
    const QString collectionId
        = spec.collectionGroup.isEmpty() ? lastSegment(spec.collectionPath) : spec.collectionGroup;

    // Ordered by the filtered field (as an inequality implies).
    const bool entryOrdered = ordersByEntries(spec, plan);
    // An OrderIndex plan's scalars by their entries alone, ties put in key order by the caller.
    const bool two = plan.index.size() == 2;
    const bool byOrderEntries = plan.kind == Plan::Kind::OrderIndex && !compositePart && !orderInSql;
    sql << (entryOrdered && !orderInSql ? "SELECT d.key, d.data, i.r, i.v FROM "
            : byOrderEntries            ? (two ? "SELECT d.key, d.data, i.rank2, i.value2 FROM "
                                               : "SELECT d.key, d.data, i.rank, i.value FROM ")
                                        : DocumentColumns);
    switch (plan.kind) {
    case Plan::Kind::Scan:
        sql << "documents AS d";
        break;
    case Plan::Kind::FilterIndex: {
        // Nothing is bound yet, so the arms keep their placeholder numbers.
        const Filter *prefix = plan.prefixFilter >= 0 ? &spec.filters.at(plan.prefixFilter) : nullptr;
        const auto arms
            = indexArms(collectionId, plan.index, prefix, spec.filters.at(plan.filter), spec.collectionPath);
        sql.params = arms->params;
        // The arms stay the outer loop through CROSS JOIN, so documents are looked up by id only
        // for entries that matched.
        sql << "(" << arms->text << ") AS i CROSS JOIN documents AS d";
        where.append("d.id = i.doc");
        break;
    }
    case Plan::Kind::OrderIndex: {
        // On two fields the entries of the equality come in the order of the second field.
        const QByteArray rank = two ? "i.rank2" : "i.rank";
        const QByteArray value = two ? "i.value2" : "i.value";
        sql << "field_entries AS i CROSS JOIN documents AS d";
        const QByteArray c = sql.bind(Param::ofText(collectionId.toUtf8()));
        const QByteArray f = sql.bind(Param::ofText(indexName(plan.index)));
        where.append("i.ix = " + entryIndexOf(c, f));
        if (two) {
            // The operator is not checked here: a plan on two fields must name an equality with a
            // scalar or null as its prefix filter.
            const QJsonValue &equal = spec.filters.at(plan.prefixFilter).value;
            where.append("i.rank = " + QByteArray::number(int(typeClass(equal)))
                + " AND i.value = " + (equal.isNull() ? QByteArray("0") : sql.bind(Param::ofJson(equal))));
        }
        where.append(rank + (compositePart ? " >= 4" : " <= 3"));
        if (!two) where.append("i.rank2 = 0 AND i.value2 = 0"); // constant, so the index order holds
        // A start cursor on a scalar skips the entries before it in the index itself; the exact
        // test on the documents follows.
        const OrderBy &order = spec.orderBy.constFirst();
        // Only a coarse bound, and inclusive even for an exclusive cursor, because later order
        // fields or the key may still put a tied row beyond it. An ascending cursor at the number
        // 7 gives (rank, value) >= (2, 7). An array or map is no use here, as entries do not hold
        // its value.
        if (!compositePart && spec.startAt && !spec.startAt->values.isEmpty()
            && !isComposite(spec.startAt->values.first())) {
            const QJsonValue at = spec.startAt->values.first();
            const bool descending = order.direction == Direction::Descending;
            const QByteArray r = QByteArray::number(int(typeClass(at)));
            const QByteArray v = at.isNull() ? QByteArray("0") : sql.bind(Param::ofJson(at));
            where.append(
                "(" + rank + ", " + value + ") " + (descending ? "<= (" : ">= (") + r + ", " + v + ")");
        }
        where.append("d.id = i.doc");
        break;
    }
    }

    if (!spec.collectionPath.isEmpty())
        where.append(inCollection(sql, spec.collectionPath, "d."));
    else if (plan.kind == Plan::Kind::Scan)
        where.append("d.collection_id = " + sql.bind(Param::ofText(spec.collectionGroup.toUtf8())));

    for (qsizetype i = 0; i < spec.filters.size(); ++i) {
        if (plan.kind != Plan::Kind::Scan && (i == plan.filter || i == plan.prefixFilter))
            continue; // the index entries select exactly their matches
        where.append(b.filter(spec.filters.at(i)));
    }
    // The entries of a Missing plan stand for documents without the field, so there the presence
    // test must stay. Ordering by a field leaves out documents that lack it.
    const bool entriesHoldFields = plan.kind != Plan::Kind::Scan
        && !(plan.filter >= 0 && spec.filters.at(plan.filter).op == FilterOp::Missing);
    for (qsizetype i = 0; i < spec.orderBy.size(); ++i) {
        // A document has entries only where it holds every field of the index.
        if (entriesHoldFields && plan.index.contains(spec.orderBy.at(i).field)) continue;
        where.append(b.type(spec.orderBy.at(i).field) + " IS NOT NULL");
    }
    // The cursor tests follow the directions of the query and ignore reverse, which affects only
    // the order in which the selected rows are read.
    if (spec.startAt) where.append(b.cursor(spec, *spec.startAt, true));
    if (spec.endAt) where.append(b.cursor(spec, *spec.endAt, false));
    sql << " WHERE " << join(where, " AND ", "1");

    // The comparison with reverse works as an exclusive or: descending read in reverse becomes
    // ascending. The key takes its direction from the last order field and ascends when there is
    // none.
    const bool keyDescending
        = (!spec.orderBy.isEmpty() && spec.orderBy.constLast().direction == Direction::Descending) != reverse;
    QList<QByteArray> order;
    if (byOrderEntries) {
        sql << (two ? " ORDER BY i.rank2, i.value2" : " ORDER BY i.rank, i.value"); // the index's own
    } else if (plan.kind == Plan::Kind::OrderIndex) {
        const bool descending = (spec.orderBy.constFirst().direction == Direction::Descending) != reverse;
        if (compositePart)
            order.append(b.orderTerms(spec.orderBy.constFirst().field, descending));
        else
            order.append(QByteArray(two ? "i.rank2" : "i.rank") + dir(descending)
                + (two ? ", i.value2" : ", i.value") + dir(descending));
        // Ties come in rowid order from the index: SQLite puts each run of them in key order.
        order.append("d.key" + dir(keyDescending));
    } else if (entryOrdered) {
        // Ordered by the indexed field (as an inequality implies): the entries hold its rank and
        // scalar value, so only arrays and maps need their JSON read.
        const OrderBy &o = spec.orderBy.constFirst();
        const bool descending = (o.direction == Direction::Descending) != reverse;
        order.append("i.r" + dir(descending) + ", i.v" + dir(descending) + ", (CASE WHEN i.r >= 4 THEN "
            + b.value(o.field) + " END) COLLATE " + ValueCollation + dir(descending));
        order.append("d.key" + dir(keyDescending));
    } else {
        for (const OrderBy &o : spec.orderBy)
            order.append(b.orderTerms(o.field, (o.direction == Direction::Descending) != reverse));
        order.append("d.key" + dir(keyDescending));
    }
    if (orderInSql) sql << " ORDER BY " << order.join(", ");
    // Zero means no limit. The number is bound, so queries that differ only in their limit share
    // one statement text.
    if (spec.limit > 0) sql << " LIMIT " << sql.bind(Param::ofInteger(spec.limit));
    return sql;
}

Sql buildKeyQuery(const QuerySpec &spec, const Plan &plan)
{
    // Works on a copy without start cursor and limit, so the rows cover the query from its
    // beginning; filters and an end cursor still apply.
    QuerySpec whole = spec;
    whole.startAt.reset();
    whole.limit = 0;
    Sql sql = buildQuery(whole, plan, false, false, false);
    // The same rows with their rowids in place of their texts.
    sql.text.replace(0, qsizetype(sizeof(DocumentColumns) - 1), KeyColumns);
    return sql;
}

} // namespace docdb::sqlite
