/*
 * Builds pseudo-random documents and query specs from one pool of awkward values, with every draw
 * taken from the generator the caller passes in, so its state decides the outcome. Documents come
 * first: a query takes them as input, because some of its cursors must point at a real document.
 * Both sides share the same few field paths, so filters and orders often hit fields that exist,
 * hold mixed types or are absent. A finished spec can then be turned into one line of text for a
 * failure message.
 */
#include "randomdata.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace randomdata {

using namespace docdb;

// Null must stay first: query() drops the first entry to get its pool of non-null operands.
QList<QJsonValue> valuePool()
{
    return {
        QJsonValue(QJsonValue::Null),
        true,
        false,
        -1,
        0,
        1,
        2,
        2.5,
        -0.5,
        1e20,
        qint64(9007199254740993LL), // not exactly a double
        1.0000000000000002, // just above the integer 1
        -1e300,
        QString(),
        QStringLiteral("a"),
        QStringLiteral("ab"),
        QStringLiteral("B"),
        QStringLiteral("é"),
        QStringLiteral("中"),
        QStringLiteral("😀"), // above the BMP: sorts after U+E000 by code point
        QString(QChar(0xE000)),
        QJsonArray(),
        QJsonArray {1},
        QJsonArray {1, 2},
        QJsonArray {QStringLiteral("a")},
        QJsonArray {QJsonValue(QJsonValue::Null), 1},
        QJsonArray {QJsonArray {1}},
        QJsonObject(),
        QJsonObject {{"a", 1}},
        QJsonObject {{"a", 2}},
        QJsonObject {{"b", 1}},
        QJsonObject {{"a", 1}, {"b", 1}},
    };
}

// "m.x" is a nested path: documents() stores it as key "x" inside a map "m".
QStringList fields()
{
    return {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("m.x")};
}

QList<QStringList> fieldPairs()
{
    return {{QStringLiteral("b"), QStringLiteral("a")}, {QStringLiteral("a"), QStringLiteral("m.x")},
        {QStringLiteral("m.x"), QStringLiteral("b")}};
}

namespace {

QJsonValue pick(QRandomGenerator &random, const QList<QJsonValue> &pool)
{
    return pool.at(random.bounded(int(pool.size())));
}

// Gives 1 to maxSize values, never an empty list; the same value may be drawn twice.
QJsonArray pickList(QRandomGenerator &random, const QList<QJsonValue> &pool, int maxSize)
{
    QJsonArray list;
    const int n = 1 + random.bounded(maxSize);
    for (int i = 0; i < n; ++i)
        list.append(pick(random, pool));
    return list;
}

} // namespace

QList<Document> documents(QRandomGenerator &random, int count)
{
    // The parent "p-q/x/rnd" tests path order: '-' sorts before '/', so comparing whole strings
    // puts it before "p/0/rnd", while comparing segment by segment puts "p" before "p-q".
    const QList<QJsonValue> pool = valuePool();
    const QStringList parents
        = {QStringLiteral("p/0/rnd"), QStringLiteral("p/1/rnd"), QStringLiteral("p-q/x/rnd")};
    QList<Document> docs;
    for (int i = 0; i < count; ++i) {
        QJsonObject data;
        // Few distinct values per field, so ties (broken by path) are common.
        if (random.bounded(6) != 0) data.insert(QStringLiteral("a"), pick(random, pool));
        // About a third of the documents lack "b", half hold an integer from 0 to 4, and a sixth
        // hold any pool value.
        if (random.bounded(3) != 0)
            data.insert(QStringLiteral("b"),
                random.bounded(4) == 0 ? pick(random, pool) : QJsonValue(random.bounded(5)));
        // "m.x" resolves only in the default case, half of the documents: no map in the pool has a
        // key "x", so case 1 gives an "m" without it.
        switch (random.bounded(4)) {
        case 0:
            break;
        case 1:
            data.insert(QStringLiteral("m"), pick(random, pool)); // sometimes not a map
            break;
        default:
            data.insert(QStringLiteral("m"), QJsonObject {{"x", pick(random, pool)}});
            break;
        }
        const QString id
            = QStringLiteral("d%1").arg(random.bounded(100000)) + (random.bounded(5) == 0 ? "-x" : "");
        docs.append({parents.at(random.bounded(int(parents.size()))) + u'/' + id, data});
    }
    // Ids are random; keep one document per path.
    QList<Document> unique;
    // The first document of a path wins, so the result can be shorter than count.
    QSet<QString> seen;
    for (const Document &doc : docs) {
        if (!seen.contains(doc.first)) {
            seen.insert(doc.first);
            unique.append(doc);
        }
    }
    return unique;
}

QuerySpec query(QRandomGenerator &random, const QList<Document> &docs)
{
    const QList<QJsonValue> pool = valuePool();
    QList<QJsonValue> nonNull = pool;
    nonNull.removeFirst();
    const QStringList names = fields();
    QuerySpec spec;
    if (random.bounded(3) == 0)
        spec.collectionPath = QStringLiteral("p/0/rnd");
    else
        spec.collectionGroup = QStringLiteral("rnd");

    const int filters = random.bounded(3);
    for (int i = 0; i < filters; ++i) {
        Filter f;
        f.field = *FieldPath::fromDotted(names.at(random.bounded(int(names.size()))));
        // The cast needs the operators to be numbered from 0 without gaps, with NotIn last;
        // describe() indexes its table by the same numbers.
        f.op = FilterOp(random.bounded(int(FilterOp::NotIn) + 1));
        switch (f.op) {
        case FilterOp::Equal:
        case FilterOp::NotEqual:
            f.value = pick(random, pool);
            break;
        case FilterOp::In:
        case FilterOp::NotIn:
            // A third of these lists are drawn from the full pool and so may contain null.
            f.value = pickList(random, random.bounded(3) == 0 ? pool : nonNull, 5);
            break;
        case FilterOp::ArrayContainsAny:
            f.value = pickList(random, pool, 4);
            break;
        default:
            f.value = pick(random, nonNull);
            break;
        }
        spec.filters.append(f);
    }
    const int orders = random.bounded(3);
    for (int i = 0; i < orders; ++i) {
        const auto field = *FieldPath::fromDotted(names.at(random.bounded(int(names.size()))));
        spec.orderBy.append({field, random.bounded(2) ? Direction::Ascending : Direction::Descending});
    }
    if (random.bounded(2)) spec.limit = 1 + random.bounded(20);
    // Set only together with a limit and an order, which makes it about one query in twelve.
    if (spec.limit && !spec.orderBy.isEmpty() && random.bounded(4) == 0) spec.limitToLast = true;

    // Reads the scope and orderBy of the spec, so it may only be called once they are filled in.
    // Without an order there is no cursor.
    auto makeCursor = [&]() -> std::optional<Cursor> {
        if (spec.orderBy.isEmpty()) return std::nullopt;
        Cursor c;
        c.inclusive = random.bounded(2);
        if (random.bounded(2)) {
            // A cursor by values may cover only the first of the order fields, and carries no
            // document path.
            const int n = 1 + random.bounded(int(spec.orderBy.size()));
            for (int i = 0; i < n; ++i)
                c.values.append(pick(random, pool));
            return c;
        }
        // A cursor at a document needs one in scope that has every order field. After ten misses
        // the query goes without; docs must not be empty here.
        for (int attempt = 0; attempt < 10; ++attempt) {
            const Document &doc = docs.at(random.bounded(int(docs.size())));
            if (!inQueryScope(spec, doc.first)) continue;
            QJsonArray values;
            bool complete = true;
            for (const OrderBy &o : spec.orderBy) {
                // Walks down from the whole document: for "m.x" into "m", then "x". A missing key
                // or a non-map on the way rules the document out.
                QJsonValue v = doc.second;
                for (const QString &segment : o.field.segments()) {
                    if (!v.isObject() || !v.toObject().contains(segment)) {
                        complete = false;
                        break;
                    }
                    v = v.toObject().value(segment);
                }
                if (!complete) break;
                values.append(v);
            }
            if (!complete) continue;
            c.values = values;
            c.documentPath = doc.first;
            return c;
        }
        return std::nullopt;
    };
    // The two cursors are drawn independently, so the end may lie before the start.
    if (random.bounded(3) == 0) spec.startAt = makeCursor();
    if (random.bounded(4) == 0) spec.endAt = makeCursor();
    return spec;
}

QString describe(const QuerySpec &spec)
{
    static const char *ops[]
        = {"==", "!=", "<", "<=", ">", ">=", "array-contains", "array-contains-any", "in", "not-in"};
    // The value is wrapped in an array because a JSON document holds only an array or object at
    // its top; the brackets are then cut off: 2.5 becomes "[2.5]", then "2.5".
    auto json = [](const QJsonValue &v) {
        return QString::fromUtf8(QJsonDocument(QJsonArray {v}).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1);
    };
    QStringList parts;
    parts << (spec.collectionPath.isEmpty() ? QStringLiteral("group %1").arg(spec.collectionGroup)
                                            : spec.collectionPath);
    for (const Filter &f : spec.filters)
        parts << QStringLiteral("where %1 %2 %3")
                     .arg(f.field.toString(), QLatin1String(ops[int(f.op)]), json(f.value));
    for (const OrderBy &o : spec.orderBy)
        parts << QStringLiteral("orderBy %1 %2")
                     .arg(o.field.toString(), o.direction == Direction::Ascending ? "asc" : "desc");
    auto cursor = [&](const char *name, const Cursor &c) {
        parts << QStringLiteral("%1%2 %3 %4")
                     .arg(QLatin1String(name), c.inclusive ? "(incl)" : "", json(c.values), c.documentPath);
    };
    if (spec.startAt) cursor("start", *spec.startAt);
    if (spec.endAt) cursor("end", *spec.endAt);
    if (spec.limit)
        parts << QStringLiteral("%1 %2").arg(spec.limitToLast ? "limitToLast" : "limit").arg(spec.limit);
    // A result reads like "p/0/rnd | where a >= 2 | orderBy b asc | limit 5".
    return parts.join(QStringLiteral(" | "));
}

} // namespace randomdata
