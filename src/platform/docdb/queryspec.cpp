/*
 * Checks query specs and evaluates them in memory over JSON documents. validateQuerySpec refuses
 * malformed specs, and the matching and ordering functions then read the spec without checking it
 * again. A document passes scope, filters, orderBy presence and cursors in matchesQuery, and
 * runQueryInMemory sorts the survivors and cuts them to the limit. Matching and sorting use
 * spec.orderBy exactly as given, so orders implied by inequality filters count only when the spec
 * has been through withImpliedOrder first. No state is kept between calls.
 */
#include "platform/docdb/queryspec.h"

#include "platform/docdb/value.h"

#include <algorithm>

namespace docdb {

namespace {

// ArrayContains is not among these: its operand is the single element looked for.
bool takesList(FilterOp op)
{
    return op == FilterOp::In || op == FilterOp::NotIn || op == FilterOp::ArrayContainsAny;
}

// Keeps the rule that compareToCursor relies on: a cursor never holds more values than
// spec.orderBy has entries, since that function indexes orderBy by the value's position.
Result<void> validateCursor(const QuerySpec &spec, const Cursor &cursor)
{
    for (const QJsonValue &value : cursor.values) {
        auto ok = checkStorable(value);
        if (!ok) return invalid(QStringLiteral("Cursor value: %1").arg(ok.error().message));
    }
    if (!cursor.documentPath.isEmpty()) {
        auto ok = validateDocumentPath(cursor.documentPath);
        if (!ok) return ok;
        if (!inQueryScope(spec, cursor.documentPath))
            return invalid(QStringLiteral("Cursor document \"%1\" is not in the queried collection")
                               .arg(shortened(cursor.documentPath)));
        // The count must match exactly, because the path only breaks ties once the whole order has
        // been compared. Without orderBy, a document cursor has no values and is purely a position
        // in path order.
        if (cursor.values.size() != spec.orderBy.size())
            return invalid(QStringLiteral("A cursor from a document needs a value for every orderBy field"));
        return {};
    }
    if (cursor.values.isEmpty()) return invalid(QStringLiteral("A cursor needs at least one value"));
    if (cursor.values.size() > spec.orderBy.size())
        return invalid(
            QStringLiteral("Too many cursor values: a cursor has at most one value per orderBy field"));
    return {};
}

int sign(Direction direction)
{
    return direction == Direction::Ascending ? 1 : -1;
}

// The path tie-break follows the last orderBy, so for a descending last field, documents with
// equal values also come in descending path order.
int keySign(const QuerySpec &spec)
{
    return spec.orderBy.isEmpty() ? 1 : sign(spec.orderBy.constLast().direction);
}

// Position of a document relative to a cursor in the query's order.
int compareToCursor(const QuerySpec &spec, const QString &path, const QJsonObject &data, const Cursor &cursor)
{
    // The sign turns a value comparison into a position. With a descending order, a document
    // holding 7 against a cursor at 5 compares positive, becomes negative, and so lies before the
    // cursor. The -1 for an absent field is not reached from matchesQuery, which drops such
    // documents first.
    for (qsizetype i = 0; i < cursor.values.size(); ++i) {
        const OrderBy &order = spec.orderBy.at(i);
        const auto value = valueAt(data, order.field);
        const int c = value ? compareValues(*value, cursor.values.at(i)) : -1;
        if (c != 0) return c * sign(order.direction);
    }
    if (!cursor.documentPath.isEmpty())
        return compareDocumentPaths(path, cursor.documentPath) * keySign(spec);
    // Without a path, all documents sharing the cursor's prefix count as being at the cursor.
    // Starting after the value 5 therefore skips each document holding 5, while starting at 5
    // keeps them all.
    return 0;
}

// The type class is tested as well as the value, so that 1 does not equal true. Filters use this
// for equality; ordering uses compareValues alone.
bool sameClassEqual(const QJsonValue &a, const QJsonValue &b)
{
    return typeClass(a) == typeClass(b) && compareValues(a, b) == 0;
}

bool listContains(const QJsonArray &list, const QJsonValue &value)
{
    return std::any_of(
        list.cbegin(), list.cend(), [&](const QJsonValue &v) { return sameClassEqual(v, value); });
}

} // namespace

bool isInequality(FilterOp op)
{
    switch (op) {
    case FilterOp::NotEqual:
    case FilterOp::NotIn:
    case FilterOp::Less:
    case FilterOp::LessOrEqual:
    case FilterOp::Greater:
    case FilterOp::GreaterOrEqual:
        return true;
    default:
        return false;
    }
}

// Example: filters b > 1 and a != 2 with orderBy c descending give c, a, b, all descending. Two
// filters on one field, such as a > 1 and a < 9, add it once. A filter with an empty field is
// passed over here and left for validateQuerySpec to refuse.
QuerySpec withImpliedOrder(const QuerySpec &spec)
{
    QList<FieldPath> implied;
    for (const Filter &filter : spec.filters) {
        if (!isInequality(filter.op) || filter.field.isEmpty() || implied.contains(filter.field)) continue;
        const bool ordered = std::any_of(spec.orderBy.cbegin(), spec.orderBy.cend(),
            [&](const OrderBy &order) { return order.field == filter.field; });
        if (!ordered) implied.append(filter.field);
    }
    if (implied.isEmpty()) return spec;
    std::sort(implied.begin(), implied.end(), [](const FieldPath &a, const FieldPath &b) {
        return compareStrings(a.toString(), b.toString()) < 0;
    });
    QuerySpec result = spec;
    const Direction direction
        = spec.orderBy.isEmpty() ? Direction::Ascending : spec.orderBy.constLast().direction;
    for (const FieldPath &field : implied)
        result.orderBy.append({field, direction});
    return result;
}

Result<void> validateQuerySpec(const QuerySpec &spec)
{
    // Equal emptiness means both are set or neither is, and both cases are refused.
    if (spec.collectionPath.isEmpty() == spec.collectionGroup.isEmpty())
        return invalid(QStringLiteral("A query reads either one collection or one collection group"));
    if (!spec.collectionPath.isEmpty()) {
        auto ok = validateCollectionPath(spec.collectionPath);
        if (!ok) return ok;
    } else {
        auto ok = validateSegment(spec.collectionGroup);
        if (!ok)
            return invalid(QStringLiteral("Invalid collection id \"%1\": %2")
                               .arg(shortened(spec.collectionGroup), ok.error().message));
    }
    if (spec.filters.size() > MaxFilters)
        return invalid(QStringLiteral("A query has at most %1 filters (this one has %2)")
                           .arg(MaxFilters)
                           .arg(spec.filters.size()));
    for (const Filter &filter : spec.filters) {
        if (filter.field.isEmpty()) return invalid(QStringLiteral("Filter without a field"));
        // The range test relies on Equal being the first enumerator and Missing the last; an
        // operator added after Missing would be refused here until the bound is moved.
        if (int(filter.op) < int(FilterOp::Equal) || int(filter.op) > int(FilterOp::Missing))
            return invalid(QStringLiteral("Unknown filter operator %1").arg(int(filter.op)));
        const QString name = shortened(filter.field.toString());
        auto ok = checkStorable(filter.value);
        if (!ok) return invalid(QStringLiteral("Filter on \"%1\": %2").arg(name, ok.error().message));
        // A default-constructed QJsonValue is null, so a Missing filter whose value was left alone
        // passes.
        if (filter.op == FilterOp::Missing) {
            if (!filter.value.isNull())
                return invalid(QStringLiteral("Filter on \"%1\": missing takes no value").arg(name));
        } else if (takesList(filter.op)) {
            if (!filter.value.isArray() || filter.value.toArray().isEmpty())
                return invalid(
                    QStringLiteral("Filter on \"%1\": in, not-in and array-contains-any need a non-empty "
                                   "array")
                        .arg(name));
        } else if (filter.value.isNull() && filter.op != FilterOp::Equal && filter.op != FilterOp::NotEqual) {
            // Missing and the list operators were handled above, so this covers the ordering
            // comparisons and ArrayContains. A null inside a candidate list is still accepted.
            return invalid(
                QStringLiteral("Filter on \"%1\": null only supports == and != comparisons").arg(name));
        }
    }
    for (const OrderBy &order : spec.orderBy) {
        if (order.field.isEmpty()) return invalid(QStringLiteral("orderBy without a field"));
    }
    // Zero passes because it stands for no limit, except with limitToLast, which needs a real
    // count.
    if (spec.limit < 0) return invalid(QStringLiteral("Limit must be greater than 0"));
    if (spec.limitToLast && (spec.orderBy.isEmpty() || spec.limit <= 0))
        return invalid(QStringLiteral("limitToLast needs at least one orderBy and a limit"));
    if (spec.startAt) {
        auto ok = validateCursor(spec, *spec.startAt);
        if (!ok) return ok;
    }
    if (spec.endAt) {
        auto ok = validateCursor(spec, *spec.endAt);
        if (!ok) return ok;
    }
    return {};
}

bool inQueryScope(const QuerySpec &spec, const QString &documentPath)
{
    // Only direct children are in scope. For "A/1/B/2" the parent is "A/1/B", so it belongs to
    // that collection and to the group "B", but not to the collection "A".
    const QString parent = parentPath(documentPath);
    if (!spec.collectionPath.isEmpty()) return parent == spec.collectionPath;
    return !parent.isEmpty() && lastSegment(parent) == spec.collectionGroup;
}

bool matchesFilter(const Filter &filter, const QJsonObject &data)
{
    const auto found = valueAt(data, filter.field);
    // Missing is decided before the absence test below, which would otherwise reject exactly the
    // documents it looks for. A field holding null is present, so Missing does not match it.
    if (filter.op == FilterOp::Missing) return !found;
    if (!found) return false;
    const QJsonValue &value = *found;
    switch (filter.op) {
    case FilterOp::Equal:
        return sameClassEqual(value, filter.value);
    case FilterOp::NotEqual:
        // A value of another type class counts as different: "x" matches != 5. With a null
        // operand, each present non-null value matches.
        return !value.isNull() && !sameClassEqual(value, filter.value);
    case FilterOp::Less:
    case FilterOp::LessOrEqual:
    case FilterOp::Greater:
    case FilterOp::GreaterOrEqual: {
        // Without this test a string could satisfy a comparison with a number through the order
        // between type classes.
        if (typeClass(value) != typeClass(filter.value)) return false;
        const int c = compareValues(value, filter.value);
        switch (filter.op) {
        case FilterOp::Less:
            return c < 0;
        case FilterOp::LessOrEqual:
            return c <= 0;
        case FilterOp::Greater:
            return c > 0;
        default:
            return c >= 0;
        }
    }
    case FilterOp::ArrayContains: {
        if (!value.isArray()) return false;
        return listContains(value.toArray(), filter.value);
    }
    case FilterOp::ArrayContainsAny: {
        if (!value.isArray()) return false;
        const QJsonArray candidates = filter.value.toArray();
        const QJsonArray elements = value.toArray();
        return std::any_of(elements.cbegin(), elements.cend(),
            [&](const QJsonValue &element) { return listContains(candidates, element); });
    }
    case FilterOp::In:
        return listContains(filter.value.toArray(), value);
    case FilterOp::NotIn: {
        const QJsonArray list = filter.value.toArray();
        // One null among the candidates makes the filter match nothing: not-in [1, null] rejects 2
        // as well.
        if (value.isNull() || listContains(list, QJsonValue(QJsonValue::Null))) return false;
        return !listContains(list, value);
    }
    // Already answered before the switch.
    case FilterOp::Missing:
        break;
    }
    return false;
}

bool matchesFilters(const QuerySpec &spec, const QJsonObject &data)
{
    // With no filters this is true, so a plain collection query keeps all documents in scope.
    return std::all_of(spec.filters.cbegin(), spec.filters.cend(),
        [&](const Filter &filter) { return matchesFilter(filter, data); });
}

bool matchesQuery(const QuerySpec &spec, const QString &path, const QJsonObject &data)
{
    if (!inQueryScope(spec, path) || !matchesFilters(spec, data)) return false;
    // Must come before the cursor tests, which would otherwise place a document lacking the field
    // as if it held a very low value.
    for (const OrderBy &order : spec.orderBy) {
        if (!valueAt(data, order.field)) return false;
    }
    if (spec.startAt) {
        const int c = compareToCursor(spec, path, data, *spec.startAt);
        // A result of 0 means the document is at the cursor, and only an inclusive cursor keeps
        // it. The end test mirrors this.
        if (spec.startAt->inclusive ? c < 0 : c <= 0) return false;
    }
    if (spec.endAt) {
        const int c = compareToCursor(spec, path, data, *spec.endAt);
        if (spec.endAt->inclusive ? c > 0 : c >= 0) return false;
    }
    return true;
}

int compareInQueryOrder(const QuerySpec &spec, const QString &pathA, const QJsonObject &a,
    const QString &pathB, const QJsonObject &b)
{
    for (const OrderBy &order : spec.orderBy) {
        const auto x = valueAt(a, order.field);
        const auto y = valueAt(b, order.field);
        int c = 0;
        // An absent field sorts before a present one when ascending and after it when descending;
        // two absent ones tie and the next field decides. Documents that passed matchesQuery hold
        // all of these fields.
        if (x && y)
            c = compareValues(*x, *y);
        else if (x || y)
            c = x ? 1 : -1;
        if (c != 0) return c * sign(order.direction);
    }
    return compareDocumentPaths(pathA, pathB) * keySign(spec);
}

QList<std::pair<QString, QJsonObject>> runQueryInMemory(
    const QuerySpec &spec, const QList<std::pair<QString, QJsonObject>> &documents)
{
    QList<std::pair<QString, QJsonObject>> result;
    for (const auto &document : documents) {
        if (matchesQuery(spec, document.first, document.second)) result.append(document);
    }
    // std::sort does not keep the input order of equal elements; the path comparison that ends
    // compareInQueryOrder is what settles ties between documents with equal values.
    std::sort(result.begin(), result.end(), [&](const auto &x, const auto &y) {
        return compareInQueryOrder(spec, x.first, x.second, y.first, y.second) < 0;
    });
    // The cut comes after sorting and after the cursors have been applied. With five matches and a
    // limit of 2, limitToLast takes mid(3), the fourth and fifth, still in query order; otherwise
    // the first two stay.
    if (spec.limit > 0 && result.size() > spec.limit) {
        if (spec.limitToLast)
            result = result.mid(result.size() - spec.limit);
        else
            result.resize(spec.limit);
    }
    return result;
}

} // namespace docdb
