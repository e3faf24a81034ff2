#include "platform/docdb/postgressql.h"

#include "platform/docdb/value.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

namespace docdb::postgres {

namespace {

// Writes a double that holds an integer beyond 2^53 with every digit ("1152921504606846976.0").
// The ".0" keeps it a double when Qt reads it back.
void appendExactLargeDouble(QByteArray &out, double d)
{
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(d), &exponent);
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    int shift = exponent - 53;
    // Little-endian limbs of 10^9.
    std::vector<std::uint32_t> limbs;
    while (mantissa) {
        limbs.push_back(std::uint32_t(mantissa % 1000000000u));
        mantissa /= 1000000000u;
    }
    while (shift > 0) {
        const int step = std::min(shift, 29);
        shift -= step;
        std::uint64_t carry = 0;
        for (std::uint32_t &limb : limbs) {
            const std::uint64_t v = (std::uint64_t(limb) << step) + carry;
            limb = std::uint32_t(v % 1000000000u);
            carry = v / 1000000000u;
        }
        while (carry) {
            limbs.push_back(std::uint32_t(carry % 1000000000u));
            carry /= 1000000000u;
        }
    }
    if (d < 0) out += '-';
    out += QByteArray::number(limbs.back());
    for (auto it = limbs.rbegin() + 1; it != limbs.rend(); ++it)
        out += QByteArray::number(*it).rightJustified(9, '0');
    out += ".0";
}

void appendString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    out += '"';
}

void appendValue(QByteArray &out, const QJsonValue &value);

void appendObject(QByteArray &out, const QJsonObject &object)
{
    out += '{';
    bool first = true;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!first) out += ',';
        first = false;
        appendString(out, it.key());
        out += ':';
        appendValue(out, it.value());
    }
    out += '}';
}

void appendValue(QByteArray &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        return;
    case QJsonValue::Double: {
        if (isIntegerValue(value)) {
            out += QByteArray::number(value.toInteger());
            return;
        }
        const double d = value.toDouble();
        if (std::isfinite(d) && std::fabs(d) >= 9007199254740992.0)
            appendExactLargeDouble(out, d);
        else
            out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
        return;
    }
    case QJsonValue::String:
        appendString(out, value.toString());
        return;
    case QJsonValue::Array: {
        out += '[';
        bool first = true;
        for (const QJsonValue &element : value.toArray()) {
            if (!first) out += ',';
            first = false;
            appendValue(out, element);
        }
        out += ']';
        return;
    }
    case QJsonValue::Object:
        appendObject(out, value.toObject());
        return;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    out += "null";
}

QByteArray arrayElement(const QByteArray &text)
{
    QByteArray quoted = text;
    quoted.replace('\\', "\\\\");
    quoted.replace('"', "\\\"");
    return '"' + quoted + '"';
}

// Parameters of one statement; equal values of one type share one $n. Every use carries its cast,
// so the server never has to guess a parameter's type.
class Builder {
public:
    QByteArray bind(const QByteArray &value, const char *type)
    {
        const QByteArray key = type + ('\0' + value);
        auto it = m_numbers.constFind(key);
        if (it == m_numbers.constEnd()) {
            m_params.append(value);
            it = m_numbers.insert(key, int(m_params.size()));
        }
        return '$' + QByteArray::number(*it) + "::" + type;
    }
    QByteArray bindJson(const QJsonValue &value) { return bind(toJsonb(value), "jsonb"); }
    QList<QByteArray> params() const { return m_params; }

private:
    QList<QByteArray> m_params;
    QHash<QByteArray, int> m_numbers;
};

// Beyond this many values a not-in filter is checked row by row only, without index ranges.
constexpr qsizetype MaxNotInHintValues = 32;

// PostgreSQL's "#>" steps into arrays for segments that read as integers; our paths only step into maps,
// so such a segment needs its parent checked.
bool mayIndexArray(const QString &segment)
{
    const QChar c = segment.at(0);
    return c.isDigit() || c == u'-' || c == u'+' || c.isSpace();
}

struct FieldSql {
    QByteArray value; // the jsonb at the path, SQL NULL when missing
    QByteArray guard; // extra condition for the path to exist, or empty

    QByteArray present() const { return guarded(value + " IS NOT NULL"); }
    QByteArray guarded(const QByteArray &condition) const
    {
        return guard.isEmpty() ? condition : '(' + guard + " AND " + condition + ')';
    }
};

FieldSql fieldSql(Builder &builder, const FieldPath &field)
{
    FieldSql sql;
    sql.value = "(d.data #> " + builder.bind(textArrayLiteral(field.segments()), "text[]") + ')';
    QByteArrayList guards;
    for (qsizetype i = 1; i < field.size(); ++i) {
        if (mayIndexArray(field.segments().at(i)))
            guards.append("jsonb_typeof(d.data #> "
                + builder.bind(textArrayLiteral(field.segments().mid(0, i)), "text[]") + ") = 'object'");
    }
    sql.guard = guards.join(" AND ");
    return sql;
}

QByteArray rankSql(const QByteArray &v)
{
    return "(CASE jsonb_typeof(" + v
        + ") WHEN 'null' THEN 0 WHEN 'boolean' THEN 1 WHEN 'number' THEN 2 WHEN 'string' THEN 3 WHEN 'array' "
          "THEN 4 "
          "ELSE 5 END)";
}

const char *typeName(TypeClass type)
{
    switch (type) {
    case TypeClass::Null:
        return "null";
    case TypeClass::Boolean:
        return "boolean";
    case TypeClass::Number:
        return "number";
    case TypeClass::String:
        return "string";
    case TypeClass::Array:
        return "array";
    case TypeClass::Map:
        break;
    }
    return "object";
}

// v OP operand for a v already known to be of the operand's type class, in the in-memory order.
QByteArray typedCompare(Builder &builder, const QByteArray &v, const char *op, const QJsonValue &operand)
{
    switch (typeClass(operand)) {
    case TypeClass::Null:
        return QByteArray(op) == "=" ? "TRUE" : "FALSE";
    case TypeClass::Boolean:
    case TypeClass::Number:
        // jsonb orders false < true and numbers by exact decimal value.
        return v + ' ' + op + ' ' + builder.bindJson(operand);
    case TypeClass::String:
        return "(" + v + " #>> '{}') COLLATE \"C\" " + op + ' '
            + builder.bind(operand.toString().toUtf8(), "text");
    case TypeClass::Array:
    case TypeClass::Map:
        break;
    }
    return "docdb_sort_key(" + v + ") " + op + " docdb_sort_key(" + builder.bindJson(operand) + ')';
}

QByteArray filterSql(Builder &builder, const Filter &filter)
{
    if (filter.op == FilterOp::NotIn) {
        const QJsonArray list = filter.value.toArray();
        if (std::any_of(list.cbegin(), list.cend(), [](const QJsonValue &c) { return c.isNull(); }))
            return "FALSE";
    }
    const FieldSql field = fieldSql(builder, filter.field);
    const QByteArray &v = field.value;
    const char *op = nullptr;
    switch (filter.op) {
    case FilterOp::Equal:
        // jsonb equality is exact and never crosses types, like the in-memory one.
        return field.guarded(v + " = " + builder.bindJson(filter.value));
    case FilterOp::NotEqual: {
        // "< or >" instead of "<>" lets an index on the field serve the query.
        const QByteArray x = builder.bindJson(filter.value);
        return field.guarded(
            "(jsonb_typeof(" + v + ") <> 'null' AND (" + v + " < " + x + " OR " + v + " > " + x + "))");
    }
    case FilterOp::Less:
        op = "<";
        break;
    case FilterOp::LessOrEqual:
        op = "<=";
        break;
    case FilterOp::Greater:
        op = ">";
        break;
    case FilterOp::GreaterOrEqual:
        op = ">=";
        break;
    case FilterOp::ArrayContains: {
        const TypeClass type = typeClass(filter.value);
        if (type == TypeClass::Array || type == TypeClass::Map)
            return field.guarded("(jsonb_typeof(" + v
                + ") = 'array' AND EXISTS (SELECT 1 FROM jsonb_array_elements(" + v
                + ") e(x) WHERE e.x = " + builder.bindJson(filter.value) + "))");
        // For a scalar, containment is exactly "an element equals it".
        return field.guarded("(jsonb_typeof(" + v + ") = 'array' AND " + v + " @> "
            + builder.bindJson(QJsonArray {filter.value}) + ')');
    }
    case FilterOp::ArrayContainsAny: {
        // In forms an index of the elements answers: "?|" for strings (it finds string elements,
        // and object keys, which the array test leaves out), containment for other scalars.
        QStringList strings;
        QList<QByteArray> composites;
        QByteArrayList terms;
        for (const QJsonValue &candidate : filter.value.toArray()) {
            const TypeClass type = typeClass(candidate);
            if (type == TypeClass::String)
                strings.append(candidate.toString());
            else if (type == TypeClass::Array || type == TypeClass::Map)
                composites.append(toJsonb(candidate));
            else
                terms.append(v + " @> " + builder.bindJson(QJsonArray {candidate}));
        }
        if (!strings.isEmpty()) terms.prepend(v + " ?| " + builder.bind(textArrayLiteral(strings), "text[]"));
        if (!composites.isEmpty())
            terms.append("EXISTS (SELECT 1 FROM jsonb_array_elements(" + v + ") e(x) WHERE e.x = ANY("
                + builder.bind(jsonbArrayLiteral(composites), "jsonb[]") + "))");
        return field.guarded("(jsonb_typeof(" + v + ") = 'array' AND (" + terms.join(" OR ") + "))");
    }
    case FilterOp::In: {
        QList<QByteArray> candidates;
        for (const QJsonValue &candidate : filter.value.toArray())
            candidates.append(toJsonb(candidate));
        return field.guarded(v + " = ANY(" + builder.bind(jsonbArrayLiteral(candidates), "jsonb[]") + ')');
    }
    case FilterOp::Missing:
        // Plain "IS NULL" where it can be: an index on the field holds the documents without it.
        return field.guard.isEmpty() ? v + " IS NULL" : "NOT " + field.present();
    case FilterOp::NotIn: {
        const QJsonArray list = filter.value.toArray();
        QList<QByteArray> candidates;
        for (const QJsonValue &candidate : list)
            candidates.append(toJsonb(candidate));
        const QByteArray exact = "jsonb_typeof(" + v + ") <> 'null' AND NOT (" + v + " = ANY("
            + builder.bind(jsonbArrayLiteral(candidates), "jsonb[]") + "))";
        if (list.size() > MaxNotInHintValues) return field.guarded('(' + exact + ')');
        // The ranges around the smallest and the largest excluded value let an index skip the
        // common case (a few open items among many closed ones).
        QByteArrayList bound;
        for (const QJsonValue &candidate : list)
            bound.append(builder.bindJson(candidate));
        const QByteArray low = "least(" + bound.join(", ") + ')';
        const QByteArray high = "greatest(" + bound.join(", ") + ')';
        return field.guarded("(" + exact + " AND (" + v + " < " + low + " OR (" + v + " > " + low + " AND "
            + v + " < " + high + ") OR " + v + " > " + high + "))");
    }
    }
    const TypeClass type = typeClass(filter.value);
    return field.guarded("(jsonb_typeof(" + v + ") = '" + typeName(type) + "' AND "
        + typedCompare(builder, v, op, filter.value) + ')');
}

// v compared with a cursor value in the in-memory order: "<", "=" or ">".
QByteArray cursorCompare(Builder &builder, const QByteArray &v, const char *op, const QJsonValue &value)
{
    const QByteArray rank = rankSql(v);
    const QByteArray r = QByteArray::number(int(typeClass(value)));
    const QByteArray sameType = "jsonb_typeof(" + v + ") = '" + typeName(typeClass(value)) + "'";
    if (QByteArray(op) == "=") return '(' + sameType + " AND " + typedCompare(builder, v, "=", value) + ')';
    return "(" + rank + ' ' + op + ' ' + r + " OR (" + sameType + " AND "
        + typedCompare(builder, v, op, value) + "))";
}

// Documents on the far side of \a cursor: after it (start) or before it (end), in query order.
QByteArray cursorSql(Builder &builder, const QuerySpec &spec, const Cursor &cursor, bool start)
{
    const bool pathAscending
        = spec.orderBy.isEmpty() || spec.orderBy.constLast().direction == Direction::Ascending;
    QByteArray tail;
    if (!cursor.documentPath.isEmpty()) {
        const bool greater = start == pathAscending;
        QByteArray op = greater ? ">" : "<";
        if (cursor.inclusive) op += '=';
        tail = "d.sort_key " + op + ' ' + builder.bind(pathSortKey(cursor.documentPath).toUtf8(), "text");
    } else {
        tail = cursor.inclusive ? "TRUE" : "FALSE";
    }
    for (qsizetype i = cursor.values.size() - 1; i >= 0; --i) {
        const OrderBy &order = spec.orderBy.at(i);
        const QByteArray v = fieldSql(builder, order.field).value;
        const bool greater = start == (order.direction == Direction::Ascending);
        const QByteArray beyond = cursorCompare(builder, v, greater ? ">" : "<", cursor.values.at(i));
        if (tail == "FALSE")
            tail = beyond;
        else
            tail = "(" + beyond + " OR (" + cursorCompare(builder, v, "=", cursor.values.at(i)) + " AND "
                + tail + "))";
    }
    return tail;
}

} // namespace

QByteArray toJsonb(const QJsonValue &value)
{
    QByteArray out;
    appendValue(out, value);
    return out;
}

QByteArray toJsonb(const QJsonObject &object)
{
    QByteArray out;
    out.reserve(256);
    appendObject(out, object);
    return out;
}

QByteArray textArrayLiteral(const QStringList &items)
{
    QByteArrayList elements;
    elements.reserve(items.size());
    for (const QString &item : items)
        elements.append(arrayElement(item.toUtf8()));
    return '{' + elements.join(',') + '}';
}

QByteArray jsonbArrayLiteral(const QList<QByteArray> &jsonTexts)
{
    QByteArrayList elements;
    elements.reserve(jsonTexts.size());
    for (const QByteArray &text : jsonTexts)
        elements.append(arrayElement(text));
    return '{' + elements.join(',') + '}';
}

QString pathSortKey(const QString &path)
{
    QString key = path;
    key.replace(u'/', QChar(1));
    return key;
}

Statement selectStatement(const QuerySpec &spec)
{
    Builder builder;
    QByteArrayList where;
    if (!spec.collectionPath.isEmpty()) {
        where.append("d.parent = " + builder.bind(spec.collectionPath.toUtf8(), "text"));
        // Redundant, but it lets the per-collection indexes apply to a single collection too.
        where.append("d.collection_id = " + builder.bind(lastSegment(spec.collectionPath).toUtf8(), "text"));
    } else {
        where.append("d.collection_id = " + builder.bind(spec.collectionGroup.toUtf8(), "text"));
    }
    for (const Filter &filter : spec.filters)
        where.append(filterSql(builder, filter));
    for (const OrderBy &order : spec.orderBy)
        where.append(fieldSql(builder, order.field).present());
    if (spec.startAt) where.append(cursorSql(builder, spec, *spec.startAt, true));
    if (spec.endAt) where.append(cursorSql(builder, spec, *spec.endAt, false));

    // A whole result is put in order by the caller (sortInQueryOrder): a server sort copies every
    // row, bodies and all, which costs it more than the rest of the query. Each ordered value
    // comes along as JSON text.
    if (!ordersOnServer(spec)) {
        QByteArray columns = "d.path, d.body";
        for (const OrderBy &o : spec.orderBy)
            columns += ", " + fieldSql(builder, o.field).value + "::text";
        return Statement {
            "SELECT " + columns + " FROM docdb_documents d WHERE " + where.join(" AND "), builder.params()};
    }

    // limitToLast reads the order backwards and the caller reverses the rows.
    auto direction = [&](Direction d) {
        const bool ascending = (d == Direction::Ascending) != spec.limitToLast;
        return ascending ? QByteArray(" ASC") : QByteArray(" DESC");
    };
    QByteArrayList order;
    for (const OrderBy &o : spec.orderBy) {
        const QByteArray v = fieldSql(builder, o.field).value;
        const QByteArray dir = direction(o.direction);
        order.append(rankSql(v) + dir);
        order.append("(CASE WHEN jsonb_typeof(" + v + ") = 'boolean' THEN " + v + "::boolean END)" + dir);
        order.append("(CASE WHEN jsonb_typeof(" + v + ") = 'number' THEN " + v + "::numeric END)" + dir);
        order.append(
            "(CASE WHEN jsonb_typeof(" + v + ") = 'string' THEN " + v + " #>> '{}' END) COLLATE \"C\"" + dir);
        order.append("(CASE WHEN jsonb_typeof(" + v + ") IN ('array', 'object') THEN docdb_sort_key(" + v
            + ") END)" + dir);
    }
    order.append("d.sort_key"
        + direction(spec.orderBy.isEmpty() ? Direction::Ascending : spec.orderBy.constLast().direction));

    QByteArray sql = "SELECT d.path, d.body FROM docdb_documents d WHERE " + where.join(" AND ")
        + " ORDER BY " + order.join(", ");
    if (spec.limit > 0) sql += " LIMIT " + builder.bind(QByteArray::number(spec.limit), "bigint");
    return Statement {sql, builder.params()};
}

bool ordersOnServer(const QuerySpec &spec)
{
    return spec.limit > 0;
}

void sortInQueryOrder(
    const QuerySpec &spec, QList<StoredDocument> &documents, const QList<QByteArrayView> &orderValues)
{
    const qsizetype count = documents.size();
    const qsizetype fields = spec.orderBy.size();
    // Each field's distinct texts are parsed and ordered once (a status has a handful); rows then
    // compare by their values' places in that order, without a QJsonValue in sight.
    std::vector<int> places(static_cast<size_t>(count * fields));
    for (qsizetype field = 0; field < fields; ++field) {
        QHash<QByteArrayView, int> distinct;
        QList<QJsonValue> values;
        for (qsizetype row = 0; row < count; ++row) {
            const QByteArrayView text = orderValues.at(row * fields + field);
            auto it = distinct.constFind(text);
            if (it == distinct.constEnd()) {
                it = distinct.insert(text, int(values.size()));
                values.append(QJsonDocument::fromJson('[' + text.toByteArray() + ']').array().at(0));
            }
            places[size_t(row * fields + field)] = *it;
        }
        std::vector<int> byValue(static_cast<size_t>(values.size()));
        std::iota(byValue.begin(), byValue.end(), 0);
        std::sort(byValue.begin(), byValue.end(),
            [&](int a, int b) { return compareValues(values.at(a), values.at(b)) < 0; });
        // Values that compare equal (1 and 1.0) share a place.
        std::vector<int> place(byValue.size());
        int next = 0;
        for (size_t i = 0; i < byValue.size(); ++i) {
            if (i > 0 && compareValues(values.at(byValue[i - 1]), values.at(byValue[i])) != 0) ++next;
            place[size_t(byValue[i])]
                = spec.orderBy.at(field).direction == Direction::Ascending ? next : -next;
        }
        for (qsizetype row = 0; row < count; ++row) {
            int &p = places[size_t(row * fields + field)];
            p = place[size_t(p)];
        }
    }
    const bool pathAscending = fields == 0 || spec.orderBy.constLast().direction == Direction::Ascending;

    std::vector<qsizetype> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int *x = places.data() + a * fields;
        const int *y = places.data() + b * fields;
        for (qsizetype i = 0; i < fields; ++i) {
            if (x[i] != y[i]) return x[i] < y[i];
        }
        const int c = compareDocumentPaths(documents.at(a).path, documents.at(b).path);
        return pathAscending ? c < 0 : c > 0;
    });
    QList<StoredDocument> sorted;
    sorted.reserve(count);
    for (const qsizetype row : order)
        sorted.append(std::move(documents[row]));
    documents = std::move(sorted);
}

QList<QByteArray> createSchemaStatements()
{
    return {
        // path: the document path; parent and collection_id select collections and groups;
        // sort_key orders paths; data is what queries read; body is the JSON text handed out, so
        // reads need no re-encoding (from version 3 on made by the server from data).
        "CREATE TABLE IF NOT EXISTS docdb_documents ("
        " path text COLLATE \"C\" PRIMARY KEY,"
        " parent text COLLATE \"C\" NOT NULL,"
        " collection_id text COLLATE \"C\" NOT NULL,"
        " sort_key text COLLATE \"C\" GENERATED ALWAYS AS (replace(path, '/', chr(1))) STORED,"
        " data jsonb NOT NULL,"
        " body text NOT NULL)",
        "CREATE INDEX IF NOT EXISTS docdb_documents_parent ON docdb_documents (parent, sort_key)",
        "CREATE INDEX IF NOT EXISTS docdb_documents_group ON docdb_documents (collection_id, sort_key)",
        // A byte string whose order is the in-memory value order; queries only need it for arrays
        // and maps, whose jsonb order differs (length first).
        R"sql(CREATE OR REPLACE FUNCTION docdb_sort_key(value jsonb) RETURNS bytea
LANGUAGE plpgsql IMMUTABLE STRICT PARALLEL SAFE AS $fn$
DECLARE
    kind text := jsonb_typeof(value);
    result bytea;
    item record;
    number numeric;
    whole text;
    fraction text;
    digits text;
    exponent integer;
BEGIN
    IF kind = 'null' THEN
        RETURN '\x10'::bytea;
    ELSIF kind = 'boolean' THEN
        RETURN CASE WHEN value::boolean THEN '\x1101'::bytea ELSE '\x1100'::bytea END;
    ELSIF kind = 'number' THEN
        number := value::numeric;
        IF number = 0 THEN
            RETURN '\x1280'::bytea;
        END IF;
        whole := split_part(abs(number)::text, '.', 1);
        fraction := split_part(abs(number)::text, '.', 2);
        IF whole <> '0' THEN
            exponent := length(whole) - 1;
            digits := whole || fraction;
        ELSE
            exponent := length(ltrim(fraction, '0')) - length(fraction) - 1;
            digits := ltrim(fraction, '0');
        END IF;
        digits := rtrim(digits, '0');
        IF number > 0 THEN
            RETURN '\x1281'::bytea || int4send(exponent + 32768) || convert_to(digits, 'UTF8') || '\x00'::bytea;
        END IF;
        RETURN '\x127f'::bytea || int4send(32768 - exponent)
            || convert_to(translate(digits, '0123456789', '9876543210'), 'UTF8') || '\x3a'::bytea;
    ELSIF kind = 'string' THEN
        RETURN '\x13'::bytea || convert_to(value #>> '{}', 'UTF8') || '\x00'::bytea;
    ELSIF kind = 'array' THEN
        result := '\x14'::bytea;
        FOR item IN SELECT e.x FROM jsonb_array_elements(value) WITH ORDINALITY AS e(x, n) ORDER BY e.n LOOP
            result := result || docdb_sort_key(item.x);
        END LOOP;
        RETURN result || '\x00'::bytea;
    END IF;
    result := '\x15'::bytea;
    FOR item IN SELECT e.key, e.value FROM jsonb_each(value) AS e ORDER BY e.key COLLATE "C" LOOP
        result := result || convert_to(item.key, 'UTF8') || '\x00'::bytea || docdb_sort_key(item.value);
    END LOOP;
    RETURN result || '\x00'::bytea;
END
$fn$)sql",
        // Index DDL cannot take parameters; format() quotes the names and the path on the server.
        R"sql(CREATE OR REPLACE FUNCTION docdb_ensure_index(index_name text, statistics_name text, collection text,
                                              field text[]) RETURNS boolean
LANGUAGE plpgsql AS $fn$
BEGIN
    IF to_regclass(quote_ident(index_name)) IS NOT NULL THEN
        RETURN false;
    END IF;
    PERFORM pg_advisory_xact_lock(5641308472);
    IF to_regclass(quote_ident(index_name)) IS NOT NULL THEN
        RETURN false;
    END IF;
    EXECUTE format('CREATE INDEX %I ON docdb_documents ((data #> %L::text[]), sort_key) WHERE collection_id = %L',
                   index_name, field, collection);
    -- Partial indexes carry no statistics of their own; the planner needs them to pick the index.
    IF NOT EXISTS (SELECT 1 FROM pg_statistic_ext WHERE stxname = statistics_name) THEN
        EXECUTE format('CREATE STATISTICS %I ON (data #> %L::text[]) FROM docdb_documents', statistics_name, field);
    END IF;
    ANALYZE docdb_documents;
    RETURN true;
END
$fn$)sql",
    };
}

QList<QByteArray> upgradeStatements(int toVersion)
{
    switch (toVersion) {
    case 2:
        // The batches each program copy kept while offline and has sent since, so that a batch
        // sent again after a crash is not applied twice.
        return {"CREATE TABLE IF NOT EXISTS docdb_replayed ("
                " client text COLLATE \"C\" NOT NULL,"
                " sequence bigint NOT NULL,"
                " PRIMARY KEY (client, sequence))",
            // Writes that report a row the server's access rules kept from changing, instead of
            // changing nothing; they run with the caller's rights, under the rules.
            R"sql(CREATE OR REPLACE FUNCTION docdb_update(p text, d jsonb, b text) RETURNS void
LANGUAGE plpgsql SET search_path FROM CURRENT AS $fn$
BEGIN
    UPDATE docdb_documents SET data = d, body = b WHERE path = p;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'the server''s access rules refused the change of %', p USING ERRCODE = '42501';
    END IF;
END $fn$)sql",
            R"sql(CREATE OR REPLACE FUNCTION docdb_delete(p text) RETURNS void
LANGUAGE plpgsql SET search_path FROM CURRENT AS $fn$
BEGIN
    DELETE FROM docdb_documents WHERE path = p;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'the server''s access rules refused the deletion of %', p USING ERRCODE = '42501';
    END IF;
END $fn$)sql"};
    case 3:
        // One stored truth per document: what copies read (body) is derived by the server from
        // what the rules and the search check (data), and nobody writes it. The same limits as the
        // program's (1 MiB of compact JSON, 20 levels of nesting, an object) hold for every writer.
        return {R"sql(DO $$ BEGIN
IF NOT EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = 'docdb_documents'::regclass
        AND attname = 'body' AND attgenerated = 's') THEN
    ALTER TABLE docdb_documents DROP COLUMN body;
    ALTER TABLE docdb_documents ADD COLUMN body text GENERATED ALWAYS AS (data::text) STORED;
END IF;
END $$)sql",
            "DROP FUNCTION IF EXISTS docdb_update(text, jsonb, text)",
            R"sql(CREATE OR REPLACE FUNCTION docdb_update(p text, d jsonb) RETURNS void
LANGUAGE plpgsql SET search_path FROM CURRENT AS $fn$
BEGIN
    UPDATE docdb_documents SET data = d WHERE path = p;
    IF NOT FOUND THEN
        RAISE EXCEPTION 'the server''s access rules refused the change of %', left(p, 200) USING ERRCODE = '42501';
    END IF;
END $fn$)sql",
            // All updates of a batch in one statement: the access rules' own look-ups run once, not
            // once per document; every row the rules keep from changing is still a refusal.
            R"sql(CREATE OR REPLACE FUNCTION docdb_update_all(p text[], d jsonb[]) RETURNS void
LANGUAGE plpgsql SET search_path FROM CURRENT AS $fn$
DECLARE
    done bigint;
BEGIN
    UPDATE docdb_documents t SET data = u.d FROM unnest(p, d) AS u(p, d) WHERE t.path = u.p COLLATE "C";
    GET DIAGNOSTICS done = ROW_COUNT;
    IF done < cardinality(p) THEN
        RAISE EXCEPTION 'the server''s access rules refused % of % changes', cardinality(p) - done, cardinality(p)
            USING ERRCODE = '42501';
    END IF;
END $fn$)sql",
            // The server's text puts a space after each ':' and ','; the program counts the
            // compact form. Counted only for a text that could be too long.
            R"sql(CREATE OR REPLACE FUNCTION docdb_spaces(value jsonb) RETURNS bigint
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $fn$
    WITH RECURSIVE walk(v) AS (
        SELECT value
        UNION ALL
        SELECT e.x FROM walk w, LATERAL (
            SELECT o.value FROM jsonb_each(CASE WHEN jsonb_typeof(w.v) = 'object' THEN w.v END) AS o
            UNION ALL
            SELECT a.value FROM jsonb_array_elements(CASE WHEN jsonb_typeof(w.v) = 'array' THEN w.v END) AS a) AS e(x))
    SELECT coalesce(sum(CASE jsonb_typeof(v)
        WHEN 'object' THEN 2 * (SELECT count(*) FROM jsonb_object_keys(v)) - 1
        WHEN 'array' THEN jsonb_array_length(v) - 1 END) FILTER (WHERE jsonb_typeof(v) IN ('object', 'array')
            AND v NOT IN ('{}'::jsonb, '[]'::jsonb)), 0)
    FROM walk
$fn$)sql",
            R"sql(CREATE OR REPLACE FUNCTION docdb_fits(data jsonb, body text) RETURNS boolean
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $fn$
    SELECT jsonb_typeof(data) = 'object'
        AND (octet_length(body) <= 1048576
            OR (octet_length(body) <= 3 * 1048576 AND octet_length(body) - docdb_spaces(data) <= 1048576))
        AND NOT jsonb_path_exists(data, 'strict $.**{21 to last} ? (@.type() == "object" || @.type() == "array")')
$fn$)sql",
            // Documents stored before keep their place; every write from now on is checked.
            R"sql(DO $$ BEGIN
IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'docdb_documents_fit') THEN
    ALTER TABLE docdb_documents ADD CONSTRAINT docdb_documents_fit CHECK (docdb_fits(data, body)) NOT VALID;
END IF;
END $$)sql"};
    case 4:
        // A batch's documents as its copy read them, locked in path order for the rest of the
        // transaction; a serialization failure when one changed (or went) since.
        return {R"sql(CREATE OR REPLACE FUNCTION docdb_lock_unchanged(p text[], digests text[]) RETURNS void
LANGUAGE plpgsql SET search_path FROM CURRENT AS $fn$
DECLARE
    same bigint;
BEGIN
    SELECT count(*) INTO same
    FROM (SELECT d.path, d.body FROM docdb_documents d WHERE d.path = ANY (p) ORDER BY d.path FOR UPDATE) AS l
    JOIN unnest(p, digests) AS e(p, digest) ON e.p = l.path COLLATE "C" AND e.digest = md5(l.body);
    IF same < cardinality(p) THEN
        RAISE EXCEPTION 'documents changed since they were read' USING ERRCODE = '40001';
    END IF;
END $fn$)sql"};
    default:
        return {};
    }
}

QByteArray indexName(const QString &collectionId, const FieldPath &field)
{
    const QByteArray key = collectionId.toUtf8() + '\0' + field.segments().join(QChar(0)).toUtf8();
    return "docdb_index_" + QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24);
}

QByteArray declaredIndexName(const QString &collectionId, const QList<FieldPath> &fields, bool elements)
{
    QByteArray key = collectionId.toUtf8();
    for (const FieldPath &field : fields)
        key += QByteArray(2, '\0') + field.segments().join(QChar(0)).toUtf8();
    if (elements) key += QByteArray(3, '\0');
    return "docdb_declared_" + QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24);
}

bool isDeclaredIndexName(const QByteArray &name)
{
    static const QByteArray prefix = "docdb_declared_";
    if (name.size() != prefix.size() + 24 || !name.startsWith(prefix)) return false;
    return std::all_of(name.cbegin() + prefix.size(), name.cend(),
        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

QByteArray statisticsName(const FieldPath &field)
{
    const QByteArray key = field.segments().join(QChar(0)).toUtf8();
    return "docdb_stats_" + QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24);
}

QList<QByteArray> notificationPayloads(const QStringList &paths)
{
    QList<QByteArray> payloads;
    QByteArray current;
    for (const QString &path : paths) {
        const QByteArray line = path.toUtf8();
        if (!current.isEmpty() && current.size() + 1 + line.size() > MaxNotificationBytes) {
            payloads.append(current);
            current.clear();
        }
        if (!current.isEmpty()) current += '\n';
        current += line;
    }
    if (!current.isEmpty()) payloads.append(current);
    return payloads;
}

} // namespace docdb::postgres
