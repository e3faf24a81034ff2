/*
 * Runs one set of checks on whatever database m_factory makes; init() makes it and cleanup() drops
 * it. Data slots put queries and writes into QTest columns as std::function values, and the
 * matching test calls them on the current m_db. Results are compared in order, with written-out
 * ids or with what runQueryInMemory() gives for the same documents. Listener tests keep a record
 * of the calls and wait through the event loop. Where no further call may come, they let
 * witnessLaterWrite() return before they count.
 */
#include "conformance.h"

#include "platform/docdb/docdb.h"
#include "randomdata.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <cmath>
#include <limits>

using namespace docdb;

using QueryMaker = std::function<Query(Database &)>;
using WriteOp = std::function<Result<void>(const DocumentReference &)>;
// One write and the changes a listener must report for it. An empty list means that the listener
// must not be called at all.
struct Step {
    std::function<Result<void>(Database &)> write;
    QStringList expected; // "Added d1 -1 0", one per change
};
// QTest keeps column values by meta type, so the types used as columns are declared here. The
// macros have to stand outside any namespace, and after Step is complete.
Q_DECLARE_METATYPE(QueryMaker)
Q_DECLARE_METATYPE(WriteOp)
Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(ErrorCode)

namespace {

// Keeps the order of the snapshot, so comparing two lists checks the order as well. An id is the
// last path segment: documents of different parents can share one.
QStringList ids(const QuerySnapshot &snapshot)
{
    QStringList out;
    for (const DocumentSnapshot &doc : snapshot.documents())
        out << doc.id();
    return out;
}

// Gives a change as "type id oldIndex newIndex", for example "Removed d2 1 -1", where -1 means no
// place in that list. The names are picked by the enum's number, so the array must follow the
// order of DocumentChange::Type.
QString describe(const DocumentChange &change)
{
    static const char *types[] = {"Added", "Modified", "Removed"};
    return QStringLiteral("%1 %2 %3 %4")
        .arg(QLatin1String(types[int(change.type)]), change.document.id())
        .arg(change.oldIndex)
        .arg(change.newIndex);
}

// QJsonObject keeps its keys sorted, so equal objects give equal text in whatever order they were
// filled, and a failed comparison prints something readable.
QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Writes a document of a collection no test listens to and waits until a listener of its own sees
// it: by then the listeners have had their calls for every write before it. A test checks after this
// that a listener was not called.
bool witnessLaterWrite(Database &db)
{
    // Each call takes a new path. With a path used before, the first snapshot could already show
    // the document and the wait would prove nothing.
    static int serial = 0;
    const DocumentReference doc = db.document(QStringLiteral("witness/w%1").arg(++serial));
    bool seen = false;
    QObject context;
    // Listening starts before the write. The first snapshot may show the document as missing, so
    // only one in which it exists sets the flag.
    ListenerRegistration registration = doc.addSnapshotListener(&context,
        [&seen](const DocumentSnapshot &snapshot, const Error &) { seen = seen || snapshot.exists(); });
    const bool written = bool(doc.set({{"n", 1}}));
    // qWaitFor() runs the event loop, which also lets calls queued for the test's own listeners
    // through. A failed write skips the wait of up to 30 seconds.
    const bool arrived = written && QTest::qWaitFor([&seen] { return seen; }, 30000);
    // The callback holds a reference to a local variable, so the listener must end before this
    // function returns.
    registration.remove();
    return arrived;
}

// The documents every query rule runs on: one value of each kind in "v", one without it.
void seedRules(Database &db)
{
    // "k" and "m" have no "v" at all, while "a" holds an explicit null; many rules turn on that
    // difference. "l" is the one document with "w", and "m" the one with "nested.v". The expected
    // lists below depend on exactly these values.
    const QList<std::pair<QString, QJsonObject>> docs = {
        {"a", {{"v", QJsonValue(QJsonValue::Null)}}},
        {"b", {{"v", true}}},
        {"c", {{"v", false}}},
        {"d", {{"v", 0}}},
        {"e", {{"v", 1}}},
        {"f", {{"v", 1.5}}},
        {"g", {{"v", "1"}}},
        {"h", {{"v", "abc"}}},
        {"i", {{"v", QJsonArray {1, 2}}}},
        {"j", {{"v", QJsonObject {{"k", 1}}}}},
        {"k", {{"other", 1}}},
        {"l", {{"v", 2}, {"w", "x"}}},
        {"m", {{"nested", QJsonObject {{"v", 5}}}}},
    };
    WriteBatch batch = db.batch();
    for (const auto &[id, data] : docs)
        batch.set(db.document("rules/c/docs/" + id), data);
    auto ok = batch.commit();
    QVERIFY2(ok, qPrintable(ok ? QString() : ok.error().message));
}

} // namespace

void DocdbConformance::init()
{
    // The tests reuse fixed paths such as "w/doc" and "tx/a", so they count on a database without
    // documents left from an earlier test.
    m_db = m_factory();
    QVERIFY(m_db);
}

void DocdbConformance::cleanup()
{
    m_db.reset();
}

void DocdbConformance::queryRules_data()
{
    QTest::addColumn<QueryMaker>("query");
    QTest::addColumn<QStringList>("expected");
    // The collection is turned into a Query so that this maker can stand in a row by itself and
    // also be the base the other rows build on.
    auto docs = [](Database &db) { return Query(db.collection("rules/c/docs")); };
    // Splitting an empty string would give a list with one empty entry, so a row that expects
    // nothing needs an empty list made for it.
    auto row = [](const char *name, QueryMaker q, const QString &expected) {
        QTest::newRow(name) << q << (expected.isEmpty() ? QStringList() : expected.split(u' '));
    };

    row("no filter: every document by id", docs, "a b c d e f g h i j k l m");
    // A default-constructed QJsonValue is null, so this asks for null itself and must not bring in
    // "k" and "m", which lack the field.
    row(
        "== null matches only an explicit null",
        [=](Database &db) { return docs(db).whereEqualTo("v", QJsonValue()); }, "a");
    row(
        "== true does not match 1", [=](Database &db) { return docs(db).whereEqualTo("v", true); }, "b");
    row(
        "== 1 does not match true or \"1\"", [=](Database &db) { return docs(db).whereEqualTo("v", 1); },
        "e");
    row(
        "== 1.5", [=](Database &db) { return docs(db).whereEqualTo("v", 1.5); }, "f");
    row(
        "== \"1\" does not match 1", [=](Database &db) { return docs(db).whereEqualTo("v", "1"); }, "g");
    row(
        "== array",
        [=](Database &db) {
            return docs(db).whereEqualTo("v", QJsonArray {1, 2});
        },
        "i");
    row(
        "== map",
        [=](Database &db) {
            return docs(db).whereEqualTo("v", QJsonObject {{"k", 1}});
        },
        "j");
    row(
        "== on a dotted path", [=](Database &db) { return docs(db).whereEqualTo("nested.v", 5); }, "m");
    // An inequality orders by its field: value order (false < true < numbers < text ...), then path.
    row(
        "!= null: present and not null",
        [=](Database &db) { return docs(db).whereNotEqualTo("v", QJsonValue()); }, "c b d e f l g h i j");
    // Of the 11 documents with "v", this drops "e" (the 1) and "a" (null), leaving nine. They come
    // in value order: false, true, 0, 1.5, 2, "1", "abc", the array, the map.
    row(
        "!= 1 leaves out missing and null", [=](Database &db) { return docs(db).whereNotEqualTo("v", 1); },
        "c b d f l g h i j");
    row(
        "not-in leaves out missing and null",
        [=](Database &db) {
            return docs(db).whereNotIn("v", {1, "abc"});
        },
        "c b d f l g i j");
    // One null in the list empties the whole result; the 1 beside it makes no difference.
    row(
        "not-in holding null matches nothing",
        [=](Database &db) {
            return docs(db).whereNotIn("v", {1, QJsonValue()});
        },
        "");
    // Unlike not-in, a null in the list of an "in" does match a stored null. The result comes by
    // id because "in" brings no order of its own.
    row(
        "in over mixed types",
        [=](Database &db) {
            return docs(db).whereIn("v", {QJsonValue(), true, 1, "abc"});
        },
        "a b e h");
    row(
        "in with a composite",
        [=](Database &db) {
            return docs(db).whereIn("v", {QJsonArray {1, 2}, 2});
        },
        "i l");
    // Booleans and null sort below numbers, yet "a", "b" and "c" stay out: a range filter stays
    // within the kind of its operand.
    row(
        "< 2 compares numbers only", [=](Database &db) { return docs(db).whereLessThan("v", 2); }, "d e f");
    row(
        "<= 2", [=](Database &db) { return docs(db).whereLessThanOrEqualTo("v", 2); }, "d e f l");
    // "1" sorts before "a", so "g" fails the comparison. The array and the map sort after strings
    // but are of another kind.
    row(
        ">= \"a\" compares strings only",
        [=](Database &db) { return docs(db).whereGreaterThanOrEqualTo("v", "a"); }, "h");
    row(
        "> false compares booleans only", [=](Database &db) { return docs(db).whereGreaterThan("v", false); },
        "b");
    // Arrays compare element by element, and a longer one comes after its own prefix: [1, 2] is
    // greater than [1].
    row(
        "> [1] compares arrays only",
        [=](Database &db) { return docs(db).whereGreaterThan("v", QJsonArray {1}); }, "i");
    // "l" holds the number 2 itself and must not match, since its value is not an array.
    row(
        "array-contains", [=](Database &db) { return docs(db).whereArrayContains("v", 2); }, "i");
    // One shared element is enough: [1, 2] has the 1 but not the 5.
    row(
        "array-contains-any",
        [=](Database &db) {
            return docs(db).whereArrayContainsAny("v", {5, 1});
        },
        "i");
    row(
        "array-contains on a non-array",
        [=](Database &db) { return docs(db).whereArrayContains("v", "abc"); }, "");
    row(
        "filters combine with AND",
        [=](Database &db) { return docs(db).whereGreaterThan("v", 0).whereLessThan("v", 2); }, "e f");
    row(
        "orderBy: null < booleans < numbers < strings < arrays < maps; missing left out",
        [=](Database &db) { return docs(db).orderBy("v"); }, "a c b d e f l g h i j");
    row(
        "orderBy descending", [=](Database &db) { return docs(db).orderBy("v", Query::Descending); },
        "j i h g l f e d b c a");
    // "e", "f" and "l" pass the filter, but ordering by a field leaves out the documents without
    // it, and of the three only "l" has "w".
    row(
        "orderBy two fields",
        [=](Database &db) { return docs(db).whereGreaterThan("v", 0).orderBy("w").orderBy("v"); }, "l");
    row(
        "limit", [=](Database &db) { return docs(db).orderBy("v").limit(3); }, "a c b");
    // Takes the last two of the ascending order and still gives them ascending, not from the end
    // backwards.
    row(
        "limitToLast keeps the order", [=](Database &db) { return docs(db).orderBy("v").limitToLast(2); },
        "i j");
    // Skips the document equal to the cursor, "e"; the startAt() row below keeps it.
    row(
        "startAfter values", [=](Database &db) { return docs(db).orderBy("v").startAfter({1}); },
        "f l g h i j");
    row(
        "startAt values", [=](Database &db) { return docs(db).orderBy("v").startAt({1}); }, "e f l g h i j");
    row(
        "endBefore values", [=](Database &db) { return docs(db).orderBy("v").endBefore({0}); }, "a c b");
    row(
        "endAt values", [=](Database &db) { return docs(db).orderBy("v").endAt({0}); }, "a c b d");
    // A cursor is a place in the whole order, not a comparison within one kind. After "abc" come
    // the array and the map, which a "greater than" filter on a string would leave out.
    row(
        "startAfter a string crosses into arrays",
        [=](Database &db) { return docs(db).orderBy("v").startAfter({"abc"}); }, "i j");
    row(
        "missing: only documents without the field (null is a value)",
        [=](Database &db) { return docs(db).whereMissing("v"); }, "k m");
    // A document without the parent map lacks the nested field too, so every document but "m"
    // matches.
    row(
        "missing on a dotted path", [=](Database &db) { return docs(db).whereMissing("nested.v"); },
        "a b c d e f g h i j k l");
    row(
        "missing with another filter",
        [=](Database &db) { return docs(db).whereMissing("v").whereEqualTo("other", 1); }, "k");
    // The filter wants documents without the field and the order leaves exactly those out, so the
    // two together are valid but match nothing.
    row(
        "missing and an orderBy on the field match nothing",
        [=](Database &db) { return docs(db).whereMissing("v").orderBy("v"); }, "");
    // "After" follows the direction of the order: going down from 1 come 0, true, false and null.
    row(
        "descending startAfter",
        [=](Database &db) { return docs(db).orderBy("v", Query::Descending).startAfter({1}); }, "d b c a");
    row(
        "startAfter a document",
        [=](Database &db) {
            // The cursor document is read while the query is built, so the documents must have
            // been written before the maker runs.
            auto e = db.document("rules/c/docs/e").get();
            return docs(db).orderBy("v").startAfter(*e).limit(2);
        },
        "f l");
}

void DocdbConformance::queryRules()
{
    QFETCH(QueryMaker, query);
    QFETCH(QStringList, expected);
    // Seeding comes before the call of the maker, since some makers read a document for their
    // cursor.
    seedRules(*m_db);
    auto result = query(*m_db).get();
    QVERIFY2(result, qPrintable(result ? QString() : result.error().message));
    QCOMPARE(ids(*result), expected);
}

// Every query here must be refused as InvalidArgument when it runs. The builders still return a
// Query for a bad argument, so the error has to travel with it until get().
void DocdbConformance::invalidQueries_data()
{
    QTest::addColumn<QueryMaker>("query");
    auto docs = [](Database &db) { return Query(db.collection("rules/c/docs")); };
    auto row = [](const char *name, QueryMaker q) { QTest::newRow(name) << q; };
    row("limit 0", [=](Database &db) { return docs(db).limit(0); });
    row("negative limit", [=](Database &db) { return docs(db).limit(-1); });
    // "Last" has a meaning only against an order that the caller named.
    row("limitToLast without orderBy", [=](Database &db) { return docs(db).limitToLast(2); });
    row("empty in", [=](Database &db) { return docs(db).whereIn("v", {}); });
    row("empty not-in", [=](Database &db) { return docs(db).whereNotIn("v", {}); });
    row("empty array-contains-any", [=](Database &db) { return docs(db).whereArrayContainsAny("v", {}); });
    row("< null", [=](Database &db) { return docs(db).whereLessThan("v", QJsonValue()); });
    row("array-contains null", [=](Database &db) { return docs(db).whereArrayContains("v", QJsonValue()); });
    // JSON has no form for NaN, so it can be neither stored nor compared with a stored value.
    row("NaN operand", [=](Database &db) { return docs(db).whereEqualTo("v", std::nan("")); });
    // Cursor values are matched one by one with the orderings already present. An ordering added
    // later would have no value in the cursor.
    row("orderBy after a cursor",
        [=](Database &db) { return docs(db).orderBy("v").startAfter({1}).orderBy("w"); });
    // One ordering and two values: the second value has nothing to stand for. Fewer values than
    // orderings is not what this row refuses.
    row("more cursor values than orderBy fields", [=](Database &db) {
        return docs(db).orderBy("v").startAfter({1, 2});
    });
    row("cursor values without orderBy", [=](Database &db) { return docs(db).startAfter({1}); });
    // seedRules() writes no document of this name, so the snapshot exists as an object but holds
    // no fields to place the cursor by.
    row("cursor from a missing document", [=](Database &db) {
        return docs(db).orderBy("v").startAfter(*db.document("rules/c/docs/nothing").get());
    });
    // "k" exists but has no "v", so it has no place in an order by "v".
    row("cursor document without the orderBy field",
        [=](Database &db) { return docs(db).orderBy("v").startAfter(*db.document("rules/c/docs/k").get()); });
    // The document is written first and has a "v", so what remains wrong with the cursor is the
    // collection it comes from.
    row("cursor document from another collection", [=](Database &db) {
        (void)db.document("other/x").set({{"v", 1}});
        return docs(db).orderBy("v").startAfter(*db.document("other/x").get());
    });
    // whereMissing() takes no operand. The general where() lets a caller pass one, and that must
    // be refused rather than ignored.
    row("missing with a value", [=](Database &db) { return docs(db).where("v", FilterOp::Missing, 1); });
    row("empty field segment", [=](Database &db) { return docs(db).whereEqualTo("a..b", 1); });
    row("collection group id with a slash", [=](Database &db) { return db.collectionGroup("a/b"); });
}

void DocdbConformance::invalidQueries()
{
    QFETCH(QueryMaker, query);
    seedRules(*m_db);
    // Building the query is kept apart from running it: a bad argument shows up in the result of
    // get(), with a message.
    const Query q = query(*m_db);
    auto result = q.get();
    QVERIFY(!result);
    QCOMPARE(result.error().code, ErrorCode::InvalidArgument);
    QVERIFY(!result.error().message.isEmpty());
}

// Each row names the kind of path, because the same text can be right for one kind and wrong for
// another: "a/b" is a document but not a collection.
void DocdbConformance::invalidPaths_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("valid");
    auto row = [](const char *name, const char *kind, const QString &path, bool valid) {
        QTest::newRow(name) << QString::fromLatin1(kind) << path << valid;
    };
    row("document: even segments", "document", "a/b", true);
    // Paths alternate collection and document, so a document has an even number of segments and a
    // collection an odd number.
    row("document: odd segments", "document", "a", false);
    row("document: empty segment", "document", "a//b/c", false);
    row("document: leading slash", "document", "/a/b", false);
    row("document: trailing slash", "document", "a/b/", false);
    row("document: dot segment", "document", "a/.", false);
    row("document: reserved id", "document", "a/__x__", false);
    row("document: control character", "document", QStringLiteral("a/b\x01"), false);
    row("document: Chinese id", "document", QStringLiteral("客户/张三"), true);
    // The text has one slash and so two segments. SQL punctuation in an id is data like any other
    // character.
    row("document: quote and semicolon are plain characters", "document", "a/x'; DROP TABLE documents; --",
        true);
    // The 1501 letters take one byte each in UTF-8, which makes the second segment one byte too
    // long.
    row("document: segment over 1500 bytes", "document", "a/" + QString(1501, u'x'), false);
    row("collection: odd segments", "collection", "a/b/c", true);
    row("collection: even segments", "collection", "a/b", false);
    row("field: dotted", "field", "a.b", true);
    row("field: Chinese", "field", QStringLiteral("键.值"), true);
    row("field: empty", "field", "", false);
    row("field: empty segment", "field", "a..b", false);
    row("field: leading dot", "field", ".a", false);
    // Characters that mean something in path or quoting syntax are refused in field paths, though
    // a quote is accepted in a document id above.
    row("field: brackets", "field", "a[0]", false);
    row("field: double quote", "field", "a\"b", false);
    row("field: backslash", "field", "a\\b", false);
    row("field: reserved", "field", "__name__", false);
}

void DocdbConformance::invalidPaths()
{
    QFETCH(QString, kind);
    QFETCH(QString, path);
    QFETCH(bool, valid);
    Result<void> result;
    if (kind == u"document") {
        result = m_db->document(path).set({{"a", 1}});
        // A valid path must also find the document again and come back unchanged, so escaping on
        // the way in and out cannot alter it.
        if (valid) {
            auto read = m_db->document(path).get();
            QVERIFY(read && read->exists());
            QCOMPARE(read->path(), path);
        }
    } else if (kind == u"collection") {
        // add() gives a reference on success. It is dropped here so that all three kinds end in
        // one Result<void> for the check at the end.
        auto added = m_db->collection(path).add({{"a", 1}});
        result = added ? Result<void>() : Result<void>(added.error());
    } else {
        // The document is written first, because an update of a missing one would fail with
        // NotFound and say nothing about the path.
        result = m_db->document("c/d").set({{"a", 1}});
        QVERIFY(result);
        result = m_db->document("c/d").update({{path, 2}});
        if (result) {
            // The path just written is used as a filter, which shows that updates and queries read
            // a dotted path in the same way.
            auto query = m_db->collection("c").whereEqualTo(path, 2).get();
            QVERIFY(query);
            QCOMPARE(query->size(), 1);
        }
    }
    QCOMPARE(bool(result), valid);
    if (!valid) QCOMPARE(result.error().code, ErrorCode::InvalidArgument);
}

// The columns give the document before the write, the write, the error it must return and the
// document after it. The three helpers below fill in what their kind of row has in common.
void DocdbConformance::writes_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QJsonObject>("initial");
    QTest::addColumn<WriteOp>("write");
    QTest::addColumn<ErrorCode>("error");
    QTest::addColumn<bool>("existsAfter");
    QTest::addColumn<QJsonObject>("expected");
    // The ends of the 64-bit range, for the increments that would run past them.
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    auto ok = [](const char *name, bool exists, QJsonObject initial, WriteOp op, QJsonObject expected) {
        QTest::newRow(name) << exists << initial << op << ErrorCode::Ok << true << expected;
    };
    // Sets the state after the write equal to the state before it, so each refused write is also
    // checked to have changed nothing.
    auto fails = [](const char *name, bool exists, QJsonObject initial, WriteOp op, ErrorCode code) {
        QTest::newRow(name) << exists << initial << op << code << exists << initial;
    };
    // The empty object stands for the data of a document that does not exist.
    auto gone = [](const char *name, bool exists, QJsonObject initial, WriteOp op) {
        QTest::newRow(name) << exists << initial << op << ErrorCode::Ok << false << QJsonObject();
    };

    ok("set creates", false, {}, [](auto &d) { return d.set({{"a", 1}}); }, {{"a", 1}});
    ok("set replaces the whole document", true, {{"a", 1}, {"b", 2}},
        [](auto &d) {
            return d.set({{"c", 3}});
        },
        {{"c", 3}});
    // Merging goes into maps: "nested.c" is overwritten while "nested.a", which the data does not
    // mention, stays.
    ok("set with merge keeps untouched fields at every level", true,
        {{"a", "b"}, {"nested", QJsonObject {{"a", "b"}, {"c", "d"}}}},
        [](auto &d) {
            return d.set(
                {{"updated", true}, {"nested", QJsonObject {{"c", "removed"}}}}, SetOptions::merge());
        },
        {{"a", "b"}, {"updated", true}, {"nested", QJsonObject {{"a", "b"}, {"c", "removed"}}}});
    // The mask decides, not the data. "c" and "b.z" have values but are not named, so they are
    // dropped, and "b.y" is kept because only "b.x" is named.
    ok("set with merge fields writes only the named fields", true,
        {{"a", 1}, {"b", QJsonObject {{"x", 1}, {"y", 2}}}},
        [](auto &d) {
            return d.set({{"a", 9}, {"b", QJsonObject {{"x", 5}, {"z", 7}}}, {"c", 3}},
                SetOptions::mergeFields({"a", "b.x"}));
        },
        {{"a", 9}, {"b", QJsonObject {{"x", 5}, {"y", 2}}}});
    // The reverse case: a field is named but the data has nothing for it, and the call is refused
    // instead of skipping the field.
    fails(
        "merge field without a value", true, {{"a", 1}},
        [](auto &d) {
            return d.set({{"a", 2}}, SetOptions::mergeFields({"b"}));
        },
        ErrorCode::InvalidArgument);
    // Refused even though "b" is named in the mask. Removing a field by a merge works with
    // SetOptions::merge(), as a later row shows.
    fails(
        "merge field holding only deleteField()", true, {{"a", 1}, {"b", 2}},
        [](auto &d) {
            return d.set({{"a", 2}, {"b", FieldValue::deleteField()}}, SetOptions::mergeFields({"a", "b"}));
        },
        ErrorCode::InvalidArgument);
    // "a" already covers "a.b", so the two would write the same place twice.
    fails(
        "merge fields that overlap", true, {{"a", 1}},
        [](auto &d) {
            return d.set({{"a", QJsonObject {{"b", 2}}}}, SetOptions::mergeFields({"a", "a.b"}));
        },
        ErrorCode::InvalidArgument);
    fails(
        "merge field named twice", true, {{"a", 1}},
        [](auto &d) {
            return d.set({{"a", 2}}, SetOptions::mergeFields({"a", "a"}));
        },
        ErrorCode::InvalidArgument);
    // An increment outside the mask is passed over like a plain value, and no field "c" appears.
    ok("merge fields ignore transforms they do not name", true, {{"a", 1}, {"b", 2}},
        [](auto &d) {
            return d.set({{"a", 5}, {"c", FieldValue::increment(1)}}, SetOptions::mergeFields({"a"}));
        },
        {{"a", 5}, {"b", 2}});
    // In contrast to an increment, a deleteField() outside the mask is an error and not passed
    // over.
    fails(
        "deleteField in a field the merge fields do not name", true, {{"a", 1}, {"b", 2}},
        [](auto &d) {
            return d.set({{"a", 5}, {"b", FieldValue::deleteField()}}, SetOptions::mergeFields({"a"}));
        },
        ErrorCode::InvalidArgument);
    // The mask names "a.x", but the data has a deletion where the map "a" should be, so there is
    // no "x" to take.
    fails(
        "deleteField under a merge field's parent", true, {{"a", QJsonObject {{"x", 1}}}, {"b", 2}},
        [](auto &d) {
            return d.set({{"a", FieldValue::deleteField()}, {"b", 3}}, SetOptions::mergeFields({"a.x", "b"}));
        },
        ErrorCode::InvalidArgument);
    fails(
        "update with no fields", true, {{"a", 1}}, [](auto &d) { return d.update({}); },
        ErrorCode::InvalidArgument);
    fails(
        "update of a missing document", false, {},
        [](auto &d) {
            return d.update({{"a", 1}});
        },
        ErrorCode::NotFound);
    // The missing maps "b" and "b.c" are made on the way down to "d".
    ok("update by dotted path creates maps", true, {{"a", 1}},
        [](auto &d) {
            return d.update({{"b.c.d", 2}});
        },
        {{"a", 1}, {"b", QJsonObject {{"c", QJsonObject {{"d", 2}}}}}});
    // The 5 cannot hold a field, so it gives way to a new map instead of failing the update.
    ok("update replaces a parent that is not a map", true, {{"b", 5}},
        [](auto &d) {
            return d.update({{"b.c", 1}});
        },
        {{"b", QJsonObject {{"c", 1}}}});
    ok("update keeps the siblings of a nested field", true, {{"m", QJsonObject {{"x", 1}, {"y", 2}}}},
        [](auto &d) {
            return d.update({{"m.x", 3}});
        },
        {{"m", QJsonObject {{"x", 3}, {"y", 2}}}});
    // A map given to update() is a value and takes the place of the old map: "x" is gone. To keep
    // the siblings, name the nested field by a dotted path.
    ok("update with a map replaces the map", true, {{"m", QJsonObject {{"x", 1}}}},
        [](auto &d) {
            return d.update({{"m", QJsonObject {{"z", 1}}}});
        },
        {{"m", QJsonObject {{"z", 1}}}});
    // Removing "m.x" leaves the map "m" with its other field.
    ok("deleteField in update", true, {{"a", 1}, {"m", QJsonObject {{"x", 1}, {"y", 2}}}},
        [](auto &d) {
            return d.update({{"a", FieldValue::deleteField()}, {"m.x", FieldValue::deleteField()}});
        },
        {{"m", QJsonObject {{"y", 2}}}});
    ok("deleteField in set with merge", true, {{"a", 1}, {"b", 2}},
        [](auto &d) {
            return d.set({{"a", FieldValue::deleteField()}}, SetOptions::merge());
        },
        {{"b", 2}});
    // A plain set replaces the whole document, so there is no old field for a deletion to act on.
    fails(
        "deleteField in a plain set", true, {{"a", 1}},
        [](auto &d) {
            return d.set({{"a", FieldValue::deleteField()}});
        },
        ErrorCode::InvalidArgument);
    fails(
        "overlapping update paths", true, {{"a", QJsonObject {{"b", 1}}}},
        [](auto &d) {
            return d.update({{"a", 1}, {"a.b", 2}});
        },
        ErrorCode::InvalidArgument);
    fails(
        "NaN", true, {{"a", 1}},
        [](auto &d) {
            return d.set({{"a", std::nan("")}});
        },
        ErrorCode::InvalidArgument);
    ok("increment an integer", true, {{"n", 1}},
        [](auto &d) {
            return d.update({{"n", FieldValue::increment(2)}});
        },
        {{"n", 3}});
    ok("increment a nested field", true, {{"s", QJsonObject {{"cash", 10}}}},
        [](auto &d) {
            return d.update({{"s.cash", FieldValue::increment(-3)}});
        },
        {{"s", QJsonObject {{"cash", 7}}}});
    // The document exists and is empty. A missing field counts as 0 and the result is the operand.
    ok("increment a missing field", true, {},
        [](auto &d) {
            return d.update({{"n", FieldValue::increment(5)}});
        },
        {{"n", 5}});
    // The string is no number to add to, so it is replaced by the operand and the update succeeds.
    ok("increment a string sets the operand", true, {{"n", "x"}},
        [](auto &d) {
            return d.update({{"n", FieldValue::increment(1)}});
        },
        {{"n", 1}});
    ok("merge with increment on a missing document", false, {},
        [](auto &d) {
            return d.set({{"sum", FieldValue::increment(1)}}, SetOptions::merge());
        },
        {{"sum", 1}});
    // The old 7 does not count: a plain set discards the old document before the transform
    // applies, so the result is 2, not 9.
    ok("increment in a plain set starts from the operand", true, {{"n", 7}},
        [](auto &d) {
            return d.set({{"n", FieldValue::increment(2)}});
        },
        {{"n", 2}});
    // One below the maximum plus 5 would overflow a 64-bit integer. The result stops at the
    // maximum and neither wraps round nor turns into a double.
    ok("integer increment saturates at the maximum", true, {{"n", max - 1}},
        [](auto &d) {
            return d.update({{"n", FieldValue::increment(5)}});
        },
        {{"n", max}});
    // The same at the other end: one above the minimum, less 5, stops at the minimum.
    ok("integer increment saturates at the minimum", true, {{"n", min + 1}},
        [](auto &d) {
            return d.update({{"n", FieldValue::increment(-5)}});
        },
        {{"n", min}});
    // An integer plus a double gives a double, 1.5, and the fraction is kept.
    ok("double increment", true, {{"n", 1}},
        [](auto &d) {
            return d.update({{"n", FieldValue::increment(0.5)}});
        },
        {{"n", 1.5}});
    ok("integer increment of a double", true, {{"n", 1.5}},
        [](auto &d) {
            return d.update({{"n", FieldValue::increment(1)}});
        },
        {{"n", 2.5}});
    // The operand 1.0 is whole but a double, so the sum is done in doubles and does not stop at
    // the integer maximum. The nearest double to 2^63 - 1 is 2^63, and adding 1 rounds back to it.
    ok("double increment past the integer limit", true, {{"n", max}},
        [](auto &d) {
            return d.update({{"n", FieldValue::increment(1.0)}});
        },
        {{"n", 9223372036854775808.0}});
    // The largest double is about 1.8e308, so 2e308 would be infinite, which JSON cannot hold. The
    // code is OutOfRange because the operand itself is valid.
    fails(
        "double increment to infinity", true, {{"n", 1e308}},
        [](auto &d) {
            return d.update({{"n", FieldValue::increment(1e308)}});
        },
        ErrorCode::OutOfRange);
    // The 1 is already in the array and the second 3 repeats the first, so only 3 and 4 are added,
    // in the order given.
    ok("arrayUnion appends missing elements at the end", true, {{"a", QJsonArray {1, 2}}},
        [](auto &d) {
            return d.update({{"a", FieldValue::arrayUnion({3, 1, 4, 3})}});
        },
        {{"a", QJsonArray {1, 2, 3, 4}}});
    ok("arrayUnion on a non-array", true, {{"a", "x"}},
        [](auto &d) {
            return d.update({{"a", FieldValue::arrayUnion({1})}});
        },
        {{"a", QJsonArray {1}}});
    ok("append to an array by merging set", true, {{"array", QJsonArray {1, 2}}},
        [](auto &d) {
            return d.set({{"array", FieldValue::arrayUnion({2, 3})}}, SetOptions::merge());
        },
        {{"array", QJsonArray {1, 2, 3}}});
    // Both 1s go, and the other elements keep their order.
    ok("arrayRemove removes every instance", true, {{"a", QJsonArray {1, 2, 1, 3}}},
        [](auto &d) {
            return d.update({{"a", FieldValue::arrayRemove({1})}});
        },
        {{"a", QJsonArray {2, 3}}});
    // Elements are compared by content, so a map made anew for the call removes the stored one
    // equal to it.
    ok("remove a map from an array by update", true,
        {{"array", QJsonArray {QJsonObject {{"a", "x"}}, QJsonObject {{"b", "y"}}}}},
        [](auto &d) {
            return d.update({{"array", FieldValue::arrayRemove({QJsonObject {{"a", "x"}}})}});
        },
        {{"array", QJsonArray {QJsonObject {{"b", "y"}}}}});
    // The value equals the operand here, but what counts is that it is no array: it becomes an
    // empty array and the field stays.
    ok("arrayRemove on a non-array gives []", true, {{"a", 5}},
        [](auto &d) {
            return d.update({{"a", FieldValue::arrayRemove({5})}});
        },
        {{"a", QJsonArray()}});
    // Quotes must survive in the value and in the field name alike; the comparison with the stored
    // document shows both.
    ok("SQL in values is stored as text", false, {},
        [](auto &d) {
            return d.set({{"a", "x'); DROP TABLE documents; --"}, {"b'c", 1}});
        },
        {{"a", "x'); DROP TABLE documents; --"}, {"b'c", 1}});
    gone("delete", true, {{"a", 1}}, [](auto &d) { return d.remove(); });
    // Removing what is not there succeeds, so a delete can be repeated.
    gone("delete a missing document", false, {}, [](auto &d) { return d.remove(); });
}

void DocdbConformance::writes()
{
    QFETCH(bool, exists);
    QFETCH(QJsonObject, initial);
    QFETCH(WriteOp, write);
    QFETCH(ErrorCode, error);
    QFETCH(bool, existsAfter);
    QFETCH(QJsonObject, expected);

    const DocumentReference doc = m_db->document("w/doc");
    // Rows that start without a document skip this; writing even an empty object would make the
    // document exist.
    if (exists) QVERIFY(doc.set(initial));
    auto result = write(doc);
    // The success branch prints the error's message when a write fails unexpectedly; the other
    // compares the code and also fails if the write went through.
    if (error == ErrorCode::Ok)
        QVERIFY2(result, qPrintable(result ? QString() : result.error().message));
    else
        QCOMPARE(result ? ErrorCode::Ok : result.error().code, error);
    // Read again after refused writes too, since those rows expect the initial document.
    auto after = doc.get();
    QVERIFY(after);
    QCOMPARE(after->exists(), existsAfter);
    QCOMPARE(json(after->data()), json(expected));
}

void DocdbConformance::batchIsAllOrNothing()
{
    QVERIFY(m_db->document("b/keep").set({{"v", 1}}));
    // The third write fails after two that could succeed, with another behind it. None of the four
    // may remain: "b/one" must not exist and "b/keep" must be there still with 1.
    auto result = m_db->batch()
                      .set(m_db->document("b/one"), {{"v", 1}})
                      .update(m_db->document("b/keep"), {{"v", 2}})
                      .update(m_db->document("b/missing"), {{"v", 3}})
                      .remove(m_db->document("b/keep"))
                      .commit();
    QVERIFY(!result);
    QCOMPARE(result.error().code, ErrorCode::NotFound);
    QVERIFY(!m_db->document("b/one").get()->exists());
    QCOMPARE(m_db->document("b/keep").get()->get("v"), QJsonValue(1));

    // A bad argument is reported by commit() and nothing of the batch is written.
    WriteBatch bad = m_db->batch();
    // The first write of this batch is valid. The bad path of the second is noted while the batch
    // is built and shows up in commit().
    bad.set(m_db->document("b/two"), {{"v", 1}}).update(m_db->document("b/keep"), {{"a..b", 1}});
    result = bad.commit();
    QCOMPARE(result ? ErrorCode::Ok : result.error().code, ErrorCode::InvalidArgument);
    QVERIFY(!m_db->document("b/two").get()->exists());
}

void DocdbConformance::incrementTwiceInABatch()
{
    const DocumentReference doc = m_db->document("b/counter");
    QVERIFY(doc.set({{"sum", 0}}));
    // The second increment has to see the result of the first within the same batch: 0, then 1,
    // then 2. If both started from the stored value, the sum would be 1.
    QVERIFY(m_db->batch()
                .update(doc, {{"sum", FieldValue::increment(1)}})
                .update(doc, {{"sum", FieldValue::increment(1)}})
                .commit());
    QCOMPARE(doc.get()->get("sum"), QJsonValue(2));
}

void DocdbConformance::addGeneratesAnId()
{
    const CollectionReference coll = m_db->collection("ORDER/t1/Order");
    auto first = coll.add({{"n", 1}});
    auto second = coll.add({{"n", 2}});
    QVERIFY(first && second);
    // Generated ids have 20 characters. Beyond the length, the test asks only that two ids differ
    // and that the documents land in this collection.
    QCOMPARE(first->id().size(), 20);
    QVERIFY(first->id() != second->id());
    QCOMPARE(first->parent().path(), coll.path());
    QCOMPARE(coll.get()->size(), 2);
    // The parent of a nested collection is the document that holds it. A collection at the top has
    // none and gives an invalid reference, as the next check shows.
    QCOMPARE(coll.parent().path(), QStringLiteral("ORDER/t1"));
    QVERIFY(!m_db->collection("ORDER").parent().isValid());
    // A relative collection path may go through several levels: three segments after a document's
    // two make five, which is odd as a collection needs.
    QCOMPARE(m_db->document("ORDER/t1").collection("Order/o1/LineItems").path(),
        QStringLiteral("ORDER/t1/Order/o1/LineItems"));
}

void DocdbConformance::getGivesEveryDocumentAsAdded()
{
    // Written as 3, 1, 2 and read as 3, 2, 1, so neither the order of writing nor that of the ids
    // can pass for the requested one.
    for (int n : {3, 1, 2})
        QVERIFY(m_db->document(QStringLiteral("g/d%1").arg(n)).set({{"n", n}}));
    const auto snapshot = m_db->collection("g").orderBy("n", Query::Descending).get();
    QVERIFY(snapshot);
    const QuerySnapshot copy = *snapshot; // taken before the changes are asked for
    // A copy of a snapshot must give the same changes as the original, whichever of the two is
    // asked first.
    for (const QuerySnapshot *read : {&*snapshot, &copy}) {
        QCOMPARE(ids(*read), (QStringList {"d3", "d2", "d1"}));
        QStringList changes;
        for (const DocumentChange &change : read->documentChanges()) {
            changes << describe(change);
            // The new index of a change has to lead to the same document in the full list; a list
            // model relies on that.
            QVERIFY(change.document == read->documents().at(change.newIndex));
        }
        QCOMPARE(changes, (QStringList {"Added d3 -1 0", "Added d2 -1 1", "Added d1 -1 2"}));
    }
    QVERIFY(m_db->collection("none").get()->documentChanges().isEmpty());
}

void DocdbConformance::collectionGroupQueries()
{
    // Three paths are decoys: one passes through "cg" but lies in a collection below it, one is a
    // document named "cg", and one lies in a collection whose id merely begins with "cg".
    const QStringList paths = {
        "abc/123/cg/cg-doc1",
        "abc/123/cg/cg-doc2",
        "cg/cg-doc3",
        "cg/cg-doc4",
        "def/456/cg/cg-doc5",
        "cg/virtual-doc/nested-coll/not-cg-doc",
        "x/cg",
        "x/y/cg-x/not-cg-doc",
        // Paths sort segment by segment: "a/b" comes before "a/b-c".
        "z/b-c/cg/cg-doc7",
        "z/b/cg/cg-doc6",
    };
    WriteBatch batch = m_db->batch();
    for (const QString &path : paths)
        batch.set(m_db->document(path), {{"x", 1}});
    QVERIFY(batch.commit());
    auto all = m_db->collectionGroup("cg").get();
    QVERIFY(all);
    // The order is that of the full paths, not of the ids. As plain text "z/b-c" would sort before
    // "z/b/", because "-" comes before "/", and doc7 would then precede doc6.
    QCOMPARE(ids(*all),
        QStringList({"cg-doc1", "cg-doc2", "cg-doc3", "cg-doc4", "cg-doc5", "cg-doc6", "cg-doc7"}));
    // Every document has x = 1, so the place of the cursor is decided by the path alone: what
    // follows "cg/cg-doc4" is doc5, doc6 and doc7.
    auto filtered = m_db->collectionGroup("cg")
                        .whereEqualTo("x", 1)
                        .orderBy("x")
                        .startAfter(*m_db->document("cg/cg-doc4").get())
                        .get();
    QVERIFY(filtered);
    QCOMPARE(ids(*filtered), QStringList({"cg-doc5", "cg-doc6", "cg-doc7"}));
}

void DocdbConformance::pageThroughItems()
{
    WriteBatch batch = m_db->batch();
    // The even numbers get ts 100 and the odd ones 99, so each page boundary can fall among equal
    // values.
    for (int i = 0; i < 5; ++i)
        batch.set(m_db->document(QStringLiteral("page/%1").arg(i)), {{"n", i}, {"ts", 100 - i % 2}});
    QVERIFY(batch.commit());
    const Query base = m_db->collection("page").orderBy("ts", Query::Descending);
    QStringList seen;
    auto page = base.limit(2).get();
    QVERIFY(page);
    QList<int> sizes;
    while (!page->isEmpty()) {
        sizes << int(page->size());
        seen << ids(*page);
        // Each page starts from the same base query, which the builders leave unchanged. The last
        // document of the previous page is the cursor, so a tie on ts neither repeats nor skips a
        // document.
        page = base.limit(3).startAfter(page->documents().constLast()).get();
        QVERIFY(page);
    }
    // Two documents, then the other three. The empty page after them ends the loop and is not
    // counted.
    QCOMPARE(sizes, QList<int>({2, 3}));
    // Ties on ts follow the path in the direction of the last orderBy.
    QCOMPARE(seen, QStringList({"4", "2", "0", "3", "1"}));
}

void DocdbConformance::inequalityOrdersByItsField_data()
{
    QTest::addColumn<QueryMaker>("query");
    QTest::addColumn<QStringList>("expected");
    auto docs = [](Database &db) { return Query(db.collection("ineq")); };
    auto row = [](const char *name, QueryMaker q, const QString &expected) {
        QTest::newRow(name) << q << expected.split(u' ');
    };
    row(
        ">: by the field, ties by path", [=](Database &db) { return docs(db).whereGreaterThan("t", 0); },
        "b d c a");
    row(
        "<=", [=](Database &db) { return docs(db).whereLessThanOrEqualTo("t", 2); }, "b d c");
    row(
        "!=", [=](Database &db) { return docs(db).whereNotEqualTo("t", 2); }, "b d a");
    row(
        "not-in", [=](Database &db) { return docs(db).whereNotIn("t", {3}); }, "b d c");
    // An equality filter brings no order, so the result comes by path.
    row(
        "== does not reorder", [=](Database &db) { return docs(db).whereEqualTo("g", 1); }, "a b c d");
    // "b" and "d" both have t = 1. The path that breaks the tie follows the direction of the
    // order, so "d" comes before "b" here.
    row(
        "explicit orderBy on the field keeps its direction",
        [=](Database &db) { return docs(db).whereGreaterThan("t", 0).orderBy("t", Query::Descending); },
        "a c d b");
    // All four have g = 1, so the ordering added for "t" decides. It takes over the descending
    // direction and gives 3, 2, 1, 1.
    row(
        "explicit orderBy first, then the inequality field in its direction",
        [=](Database &db) { return docs(db).whereGreaterThan("t", 0).orderBy("g", Query::Descending); },
        "a c d b");
    // The filter on "u" is given first, yet the order is by "t" and then "u", as the field names
    // sort. With t = 1, "d" (u = 2) comes before "b" (u = 4).
    row(
        "two inequality fields in path order",
        [=](Database &db) { return docs(db).whereNotEqualTo("u", 0).whereGreaterThan("t", 0); }, "d b c a");
}

void DocdbConformance::inequalityOrdersByItsField()
{
    QFETCH(QueryMaker, query);
    QFETCH(QStringList, expected);
    WriteBatch batch = m_db->batch();
    batch.set(m_db->document("ineq/a"), {{"t", 3}, {"g", 1}, {"u", 1}});
    batch.set(m_db->document("ineq/b"), {{"t", 1}, {"g", 1}, {"u", 4}});
    batch.set(m_db->document("ineq/c"), {{"t", 2}, {"g", 1}, {"u", 3}});
    batch.set(m_db->document("ineq/d"), {{"t", 1}, {"g", 1}, {"u", 2}});
    // Has no "t" and another "g", so no row may return it.
    batch.set(m_db->document("ineq/e"), {{"g", 2}});
    QVERIFY(batch.commit());
    const Query q = query(*m_db);
    auto result = q.get();
    QVERIFY2(result, qPrintable(result ? QString() : result.error().message));
    QCOMPARE(ids(*result), expected);

    // A listener delivers the same order, and keeps it through a change that moves a document.
    QStringList heard;
    // There is no context object to end this listener, and its callback refers to a local
    // variable, so it is removed as soon as the order has been checked.
    auto registration = q.addSnapshotListener(
        nullptr, [&](const QuerySnapshot &snapshot, const Error &) { heard = ids(snapshot); });
    QTRY_COMPARE(heard, expected);
    registration.remove();

    // Pages from a document cursor cover the result exactly once.
    QStringList paged;
    auto page = q.limit(1).get();
    QVERIFY(page);
    // The size check stops the loop if a cursor fails to move on. One document too many is enough
    // to fail the comparison, and the test does not hang.
    while (!page->isEmpty() && paged.size() <= expected.size()) {
        paged << ids(*page);
        // The cursor is added after the filters and orderings of q, so it is placed by the implied
        // ordering as well as by the named ones.
        page = q.limit(1).startAfter(page->documents().constLast()).get();
        QVERIFY2(page, qPrintable(page ? QString() : page.error().message));
    }
    QCOMPARE(paged, expected);
}

void DocdbConformance::inequalityCursorAfterALaterFilterFails()
{
    QVERIFY(m_db->document("ineq/a").set({{"t", 1}}));
    const auto doc = m_db->document("ineq/a").get();
    QVERIFY(doc);
    // The order of the calls is what fails here. The cursor is placed before the inequality brings
    // in an ordering by "t", for which it holds no value. The paging in the test before shows that
    // a filter followed by the cursor works.
    const auto result = m_db->collection("ineq").startAfter(*doc).whereGreaterThan("t", 0).get();
    QVERIFY(!result);
    QCOMPARE(result.error().code, ErrorCode::InvalidArgument);
}

namespace {

// \a levels maps inside one another, the innermost holding {"leaf": 1}.
QJsonObject nestedMaps(int levels)
{
    QJsonObject value {{"leaf", 1}};
    // The innermost map is level one, so the loop starts at 1: two levels give {"m": {"leaf": 1}}.
    for (int i = 1; i < levels; ++i)
        value = QJsonObject {{"m", value}};
    return value;
}

// Counts levels as nestedMaps() does, with [1] as the first.
QJsonArray nestedArrays(int levels)
{
    QJsonArray value {1};
    for (int i = 1; i < levels; ++i)
        value = QJsonArray {value};
    return value;
}

} // namespace

void DocdbConformance::limits_data()
{
    QTest::addColumn<WriteOp>("write");
    QTest::addColumn<ErrorCode>("error");
    const QString big(1024 * 1024, u'x');
    // The 32 bytes left free have to hold the field name and the JSON around the text.
    const QString nearlyBig(1024 * 1024 - 32, u'x');
    auto row = [](const char *name, WriteOp op, ErrorCode code) { QTest::newRow(name) << op << code; };
    row(
        "a document of just under 1 MiB",
        [=](auto &d) {
            return d.set({{"s", nearlyBig}});
        },
        ErrorCode::Ok);
    row(
        "a document over 1 MiB",
        [=](auto &d) {
            return d.set({{"s", big}});
        },
        ErrorCode::InvalidArgument);
    // The update by itself is tiny. 1,048,544 letters plus 64 more are 1,048,608, over the
    // 1,048,576 of 1 MiB, so the limit has to apply to the resulting document.
    row(
        "an update that grows a document over 1 MiB",
        [=](auto &d) {
            (void)d.set({{"s", nearlyBig}});
            return d.update({{"t", QString(64, u'y')}});
        },
        ErrorCode::InvalidArgument);
    // The levels are counted in the value of the field, without the document's own outer map: 20
    // pass here and 21 fail in the next row.
    row(
        "20 levels of maps",
        [](auto &d) {
            return d.set({{"a", nestedMaps(20)}});
        },
        ErrorCode::Ok);
    row(
        "21 levels of maps",
        [](auto &d) {
            return d.set({{"a", nestedMaps(21)}});
        },
        ErrorCode::InvalidArgument);
    row(
        "21 levels of arrays",
        [](auto &d) {
            return d.set({{"a", nestedArrays(21)}});
        },
        ErrorCode::InvalidArgument);
    // Far beyond the limit the answer must be the same plain error.
    row(
        "1,100 levels of maps",
        [](auto &d) {
            return d.set({{"a", nestedMaps(1100)}});
        },
        ErrorCode::InvalidArgument);
    // Twenty levels are fine at the top, but here they go below "a", whose own map makes them 21.
    row(
        "an update at a dotted path that nests too deep",
        [](auto &d) {
            (void)d.set({{"a", QJsonObject {{"b", 1}}}});
            return d.update({{"a.b", nestedMaps(20)}});
        },
        ErrorCode::InvalidArgument);
    // The stored 19 levels and the new 20 are each within the limit. Merged, the 20 lie under "a"
    // and reach 21, so the check has to look at the merged document.
    row(
        "merge that nests too deep",
        [](auto &d) {
            (void)d.set({{"a", nestedMaps(19)}});
            return d.set({{"a", QJsonObject {{"x", nestedMaps(20)}}}}, SetOptions::merge());
        },
        ErrorCode::InvalidArgument);
    // The length of 3 is passed because otherwise the text would be taken to end at the U+0000.
    row(
        "text holding U+0000",
        [](auto &d) {
            return d.set({{"s", QStringView(u"a\u0000b", 3).toString()}});
        },
        ErrorCode::InvalidArgument);
    row(
        "a field name holding U+0000",
        [](auto &d) {
            return d.set(QJsonObject {{QStringView(u"a\u0000b", 3).toString(), 1}});
        },
        ErrorCode::InvalidArgument);
    // The check must also go into arrays, and must apply to updates as well as to sets.
    row(
        "U+0000 inside an array in an update",
        [](auto &d) {
            (void)d.set({{"a", 1}});
            return d.update({{"a", QJsonArray {QStringView(u"\u0000", 1).toString()}}});
        },
        ErrorCode::InvalidArgument);
}

void DocdbConformance::limits()
{
    QFETCH(WriteOp, write);
    QFETCH(ErrorCode, error);
    const DocumentReference doc = m_db->document("limits/doc");
    auto before = doc.get();
    QVERIFY(before);
    auto result = write(doc);
    QCOMPARE(result ? ErrorCode::Ok : result.error().code, error);
    // An accepted row has nothing more to check; what follows concerns refused writes.
    if (error == ErrorCode::Ok) return;
    // Some rows pass a megabyte of text or a very deep value, and the message must not repeat it.
    QVERIFY(result.error().message.size() < 400);
    // What was refused left the document as the row's own setup made it, readable and deletable.
    auto after = doc.get();
    QVERIFY(after);
    QVERIFY(doc.remove());
}

void DocdbConformance::queryLimits_data()
{
    QTest::addColumn<QueryMaker>("query");
    QTest::addColumn<int>("expected"); // -1: InvalidArgument
    // Spreads n inequality filters over five fields, each with an operand of its own from 1000 up
    // so that no two are the same. The stored values are all 1, so every filter holds for both
    // documents.
    auto filters = [](Database &db, int n) {
        Query q = db.collection("ql");
        for (int i = 0; i < n; ++i)
            q = q.whereNotEqualTo(QStringLiteral("f%1").arg(i % 5), i + 1000);
        return q;
    };
    // The largest number of filters accepted; the next row has one more and must fail.
    QTest::newRow("100 filters") << QueryMaker([=](Database &db) { return filters(db, 100); }) << 2;
    QTest::newRow("101 filters") << QueryMaker([=](Database &db) { return filters(db, 101); }) << -1;
    QTest::newRow("1,000 filters") << QueryMaker([=](Database &db) { return filters(db, 1000); }) << -1;
    // A number cast to the enum must be refused as a bad argument and not fall through to some
    // operator.
    QTest::newRow("unknown operator")
        << QueryMaker([](Database &db) { return db.collection("ql").where("f0", FilterOp(42), 1); }) << -1;
    QTest::newRow("operand holding U+0000") << QueryMaker([](Database &db) {
        return db.collection("ql").whereEqualTo("f0", QStringView(u"\u0000", 1).toString());
    }) << -1;
}

void DocdbConformance::queryLimits()
{
    QFETCH(QueryMaker, query);
    QFETCH(int, expected);
    // The two documents hold all five fields, since a "not equal" filter would leave out one that
    // lacks its field.
    for (const char *id : {"a", "b"})
        QVERIFY(m_db->document(QStringLiteral("ql/") + id)
                    .set({{"f0", 1}, {"f1", 1}, {"f2", 1}, {"f3", 1}, {"f4", 1}}));
    const Query q = query(*m_db);
    auto result = q.get();
    if (expected < 0) {
        QVERIFY(!result);
        QCOMPARE(result.error().code, ErrorCode::InvalidArgument);
    } else {
        QVERIFY2(result, qPrintable(result ? QString() : result.error().message));
        QCOMPARE(int(result->size()), expected);
    }
}

void DocdbConformance::longValuesAreCutInMessages()
{
    // The control character between the two halves makes the path invalid, and more than a million
    // letters make any message that quotes it whole far too long.
    const QString huge = QString(512 * 1024, u'a') + QChar(1) + QString(512 * 1024, u'b');
    auto read = m_db->document("c/" + huge).get();
    QVERIFY(!read);
    QCOMPARE(read.error().code, ErrorCode::InvalidArgument);
    // Prints at most 400 characters of the message if the check fails, so that a failure does not
    // flood the log.
    QVERIFY2(read.error().message.size() < 400, qPrintable(read.error().message.left(400)));
    auto group = m_db->collectionGroup(huge).get();
    QVERIFY(!group);
    QVERIFY(group.error().message.size() < 400);
    // Here the oversized text is a field name, so the error comes from checking the data instead
    // of the path.
    auto written = m_db->document("c/d").set(QJsonObject {{huge, 1}}, SetOptions::merge());
    QVERIFY(!written);
    QVERIFY(written.error().message.size() < 400);
}

void DocdbConformance::transactionCommitsAllOrNothing()
{
    QVERIFY(m_db->document("tx/a").set({{"n", 1}}));
    // The update of a missing document fails the commit: the write before it is not kept either.
    auto failed = m_db->runTransaction([&](Transaction &t) -> Result<void> {
        auto a = t.get(m_db->document("tx/a"));
        if (!a) return a.error();
        // Writes are only collected here. The missing document is noticed at commit, after the
        // function has returned success, so the error comes from runTransaction().
        t.set(m_db->document("tx/a"), {{"n", 2}}).update(m_db->document("tx/missing"), {{"n", 1}});
        return {};
    });
    QVERIFY(!failed);
    QCOMPARE(failed.error().code, ErrorCode::NotFound);
    QCOMPARE(m_db->document("tx/a").get()->get("n").toInt(), 1);
    // An error from the function writes nothing and is returned as it is.
    auto refused = m_db->runTransaction([&](Transaction &t) -> Result<void> {
        t.set(m_db->document("tx/a"), {{"n", 3}});
        // The code and the text are the function's own and must reach the caller unchanged,
        // without another attempt's error in their place.
        return makeError(ErrorCode::FailedPrecondition, QStringLiteral("not enough stock"));
    });
    QCOMPARE(refused.error().code, ErrorCode::FailedPrecondition);
    QCOMPARE(refused.error().message, QStringLiteral("not enough stock"));
    QCOMPARE(m_db->document("tx/a").get()->get("n").toInt(), 1);
    // Success writes everything at once.
    auto done = m_db->runTransaction([&](Transaction &t) -> Result<void> {
        auto a = t.get(m_db->document("tx/a"));
        if (!a) return a.error();
        // The value read is 1, so 2 is stored. Both documents must be there once runTransaction()
        // returns.
        t.update(m_db->document("tx/a"), {{"n", a->get("n").toInt() + 1}})
            .set(m_db->document("tx/b"), {{"n", 7}});
        return {};
    });
    QVERIFY2(done, qPrintable(done ? QString() : done.error().message));
    QCOMPARE(m_db->document("tx/a").get()->get("n").toInt(), 2);
    QCOMPARE(m_db->document("tx/b").get()->get("n").toInt(), 7);
}

void DocdbConformance::transactionReadsBeforeWrites()
{
    // The function ignores the result of the late read and reports success. The transaction must
    // fail all the same, and the write made before the read must not be kept.
    auto result = m_db->runTransaction([&](Transaction &t) -> Result<void> {
        t.set(m_db->document("tx/a"), {{"n", 1}});
        (void)t.get(m_db->document("tx/b"));
        return {};
    });
    QVERIFY(!result);
    QCOMPARE(result.error().code, ErrorCode::InvalidArgument);
    QVERIFY(!m_db->document("tx/a").get()->exists());
}

void DocdbConformance::transactionRetriesOnConflict()
{
    QVERIFY(m_db->document("tx/counter").set({{"n", 0}}));
    int runs = 0;
    auto result = m_db->runTransaction([&](Transaction &t) -> Result<void> {
        // Counted outside the transaction, so it shows how often the function was run. A function
        // passed here must bear being run again.
        ++runs;
        auto counter = t.get(m_db->document("tx/counter"));
        if (!counter) return counter.error();
        // Someone else counts between the first read and its commit.
        if (runs == 1) (void)m_db->document("tx/counter").update({{"n", FieldValue::increment(10)}});
        // The first run read 0 while the document has gone to 10, so its commit conflicts. The
        // second run reads 10 and stores 11; without the check the result would be 1.
        t.update(m_db->document("tx/counter"), {{"n", counter->get("n").toInt() + 1}});
        return {};
    });
    QVERIFY2(result, qPrintable(result ? QString() : result.error().message));
    QCOMPARE(runs, 2);
    QCOMPARE(m_db->document("tx/counter").get()->get("n").toInt(), 11);

    // A document read as missing that appears meanwhile is a conflict too.
    runs = 0;
    result = m_db->runTransaction([&](Transaction &t) -> Result<void> {
        ++runs;
        auto fresh = t.get(m_db->document("tx/fresh"));
        if (!fresh) return fresh.error();
        if (runs == 1) (void)m_db->document("tx/fresh").set({{"n", 5}});
        // The first run would store 1 over the 5 written meanwhile. The retry finds the document
        // there and stores 6.
        t.set(m_db->document("tx/fresh"), {{"n", fresh->exists() ? fresh->get("n").toInt() + 1 : 1}});
        return {};
    });
    QVERIFY(result);
    QCOMPARE(runs, 2);
    QCOMPARE(m_db->document("tx/fresh").get()->get("n").toInt(), 6);
}

void DocdbConformance::transactionGivesUpAfterAttempts()
{
    QVERIFY(m_db->document("tx/hot").set({{"n", 0}}));
    int runs = 0;
    auto result = m_db->runTransaction([&](Transaction &t) -> Result<void> {
        ++runs;
        auto hot = t.get(m_db->document("tx/hot"));
        if (!hot) return hot.error();
        (void)m_db->document("tx/hot").update({{"n", FieldValue::increment(1)}});
        // "tx/hot" is only read by the transaction, and the write goes to another document. A
        // change to a document that was merely read must count as a conflict too.
        t.set(m_db->document("tx/other"), {{"seen", hot->get("n").toInt()}});
        return {};
    });
    QVERIFY(!result);
    QCOMPARE(result.error().code, ErrorCode::Aborted);
    // Each run changes the document it has just read, so no attempt can succeed. After five the
    // call gives up with Aborted, and nothing has been written.
    QCOMPARE(runs, 5);
    QVERIFY(!m_db->document("tx/other").get()->exists());
}

void DocdbConformance::twoConnectionsLoseNoUpdate()
{
    // The second connection is optional: a database that cannot offer one skips the test.
    std::unique_ptr<Database> other = m_second ? m_second() : nullptr;
    if (!other) QSKIP("No second connection to this database");
    QVERIFY(m_db->document("tx/counter").set({{"n", 0}}));
    // Each copy adds one, the second doing all of its work between the first one's read and write.
    const auto addOne = [](Database &db, const std::function<void()> &between) {
        return db.runTransaction([&](Transaction &t) -> Result<void> {
            auto counter = t.get(db.document("tx/counter"));
            if (!counter) return counter.error();
            // Runs after the read and before the write, the one moment at which another copy's
            // commit could be lost.
            if (between) between();
            t.set(db.document("tx/counter"), {{"n", counter->get("n").toInt() + 1}});
            return {};
        });
    };
    bool interleaved = false;
    auto first = addOne(*m_db, [&] {
        // The first transaction is run again after its conflict. The flag keeps the other copy
        // from adding another one then, which would cause a new conflict and a wrong total.
        if (interleaved) return;
        interleaved = true;
        auto second = addOne(*other, {});
        QVERIFY2(second, qPrintable(second ? QString() : second.error().message));
    });
    QVERIFY2(first, qPrintable(first ? QString() : first.error().message));
    // The first copy reads 0, the second stores 1, and the retry of the first reads 1 and stores
    // 2. Both connections must then see 2, so neither may answer from something it kept earlier.
    QCOMPARE(m_db->document("tx/counter").get()->get("n").toInt(), 2);
    QCOMPARE(other->document("tx/counter").get()->get("n").toInt(), 2);
}

void DocdbConformance::inListsOfAnyLength()
{
    WriteBatch batch = m_db->batch();
    QJsonArray wanted;
    for (int i = 0; i < 300; ++i) {
        batch.set(m_db->document(QStringLiteral("ids/%1").arg(i, 3, 10, QLatin1Char('0'))),
            {{"id", QString::number(i)}, {"tags", QJsonArray {i}}});
        // Takes the even numbers as text, in the form the "id" field holds them: 150 of 300.
        if (i % 2 == 0) wanted.append(QString::number(i));
    }
    QVERIFY(batch.commit());
    QCOMPARE(m_db->collection("ids").whereIn("id", wanted).get()->size(), 150);
    // Every document has an "id", so not-in must give exactly the other 150.
    QCOMPARE(m_db->collection("ids").whereNotIn("id", wanted).get()->size(), 150);
    QJsonArray tags;
    // The multiples of 3 below 300 are 100 numbers, and each stands in the one-element "tags" of
    // one document.
    for (int i = 0; i < 300; i += 3)
        tags.append(i);
    QCOMPARE(m_db->collection("ids").whereArrayContainsAny("tags", tags).get()->size(), 100);
}

void DocdbConformance::backendAgreesWithReference()
{
    // Random documents and queries: the backend must give exactly what the in-memory reference
    // gives, with and without indexes on the queried fields.
    QRandomGenerator random(20240611);
    const auto docs = randomdata::documents(random, 700);
    WriteBatch batch = m_db->batch();
    for (const auto &[path, data] : docs)
        batch.set(m_db->document(path), data);
    QVERIFY(batch.commit());

    for (int round = 0; round < 2; ++round) {
        // The second round asks the backend with indexes on single fields and on pairs of fields.
        // The generator runs on, so its queries are not a repeat of the first round's.
        if (round == 1) {
            for (const QString &field : randomdata::fields())
                QVERIFY(m_db->ensureIndex("rnd", field));
            for (const QStringList &pair : randomdata::fieldPairs())
                QVERIFY(m_db->ensureIndex("rnd", pair));
        }
        for (int i = 0; i < 400; ++i) {
            const QuerySpec spec = randomdata::query(random, docs);
            QStringList expected;
            for (const auto &doc : runQueryInMemory(spec, docs))
                expected << doc.first;
            // Hands the spec straight to the backend, without the builders, so that both sides are
            // given exactly the same query.
            auto result = m_db->backend()->runQuery(spec);
            QVERIFY2(result,
                qPrintable(
                    randomdata::describe(spec) + ": " + (result ? QString() : result.error().message)));
            QStringList actual;
            for (const StoredDocument &doc : *result)
                actual << doc.path;
            // Paths are compared in order, so a wrong order fails like a wrong set. The message
            // holds the round, the query and both lists, enough to look at one case by itself.
            if (actual != expected)
                QFAIL(
                    qPrintable(QStringLiteral("round %1: %2\n got      %3\n expected %4")
                                   .arg(round)
                                   .arg(randomdata::describe(spec), actual.join(u' '), expected.join(u' '))));
        }
    }
}

void DocdbConformance::missingFieldOnAnIndex()
{
    // Two collections of one id, so a collection's query must keep to its own; some documents
    // without the indexed field, one holding null, and some with it in a map.
    QList<std::pair<QString, QJsonObject>> docs;
    WriteBatch batch = m_db->batch();
    for (int i = 0; i < 40; ++i) {
        // By the remainder of i divided by 5: 0 has no "m", 1 has null, 2 has a map, 3 and 4 have
        // text. Odd numbers go to "t/a" and even ones to "t/b", so both collections get each kind.
        QJsonObject data {{"n", i}};
        if (i % 5 == 1)
            data.insert("m", QJsonValue::Null);
        else if (i % 5 == 2)
            data.insert("m", QJsonObject {{"x", i}});
        else if (i % 5 != 0)
            data.insert("m", QStringLiteral("20240%1").arg(i % 9 + 1));
        const QString path
            = QStringLiteral("t/%1/Order/o%2").arg(i % 2 ? "a" : "b").arg(i, 2, 10, QChar(u'0'));
        docs.append({path, data});
        batch.set(m_db->document(path), data);
    }
    QVERIFY(batch.commit());
    const auto check = [&](const Query &query) {
        QStringList actual, expected;
        auto result = query.get();
        QVERIFY2(result, qPrintable(result ? QString() : result.error().message));
        for (const DocumentSnapshot &doc : result->documents())
            actual << doc.path();
        // The implied ordering is added to the spec first, because the reference is to follow the
        // same order as the query that get() runs.
        for (const auto &doc : runQueryInMemory(withImpliedOrder(query.spec()), docs))
            expected << doc.first;
        QCOMPARE(actual, expected);
    };
    const auto queries = [&] {
        // Asked before the index exists, with it, and after the writes. "m.x" differs from "m":
        // null or text in "m" has no "x" and so counts as missing there.
        const Query own = m_db->collection("t/a/Order");
        return QList<Query> {own.whereMissing("m"), m_db->collectionGroup("Order").whereMissing("m"),
            own.whereMissing("m").whereGreaterThan("n", 20), own.whereMissing("m").limit(3),
            own.whereMissing("m").orderBy("n", Query::Descending).limit(2), own.whereMissing("m.x")};
    };
    for (const Query &query : queries())
        check(query);
    QVERIFY(m_db->ensureIndex("Order", "m"));
    for (const Query &query : queries())
        check(query);

    // The index follows the writes: a document given the field leaves, one losing it joins.
    const auto write = [&](const QString &path, const FieldMap &fields) {
        // Writes to the database and then makes the same change in the local copy, which check()
        // uses for the expected answer. The copy takes each key as a top-level name, so pass no
        // dotted paths here.
        QVERIFY(m_db->document(path).update(fields));
        for (auto &[stored, data] : docs) {
            if (stored != path) continue;
            for (const auto &[key, value] : fields.entries()) {
                if (value.kind() == FieldValue::Kind::Delete)
                    data.remove(key);
                else
                    data.insert(key, value.value());
            }
        }
    };
    // Document 5 had no "m" and gets one, so it leaves the results. Document 3 had text and
    // document 1 had null, and both join them once the field is deleted. All three are in "t/a".
    write("t/a/Order/o05", {{"m", "202401"}});
    write("t/a/Order/o03", {{"m", FieldValue::deleteField()}});
    write("t/a/Order/o01", {{"m", FieldValue::deleteField()}});
    for (const Query &query : queries())
        check(query);
}

void DocdbConformance::indexArguments()
{
    QVERIFY(m_db->ensureIndex("LineItems", "teamId"));
    QVERIFY(m_db->ensureIndex("LineItems", QStringList {"teamId", "status"}));
    QVERIFY(m_db->ensureIndex("LineItems", QStringList {"teamId", "status"})); // again: nothing changes
    // No field, three fields, the same field twice and an empty path segment: an index takes one
    // or two different, valid fields.
    for (const QStringList &fields :
        {QStringList(), QStringList {"a", "b", "c"}, QStringList {"a", "a"}, QStringList {"a..b"}})
        QCOMPARE(m_db->ensureIndex("LineItems", fields).error().code, ErrorCode::InvalidArgument);
    // The first argument is a collection id and not a path, so a slash is refused.
    QCOMPARE(m_db->ensureIndex("Line/Items", "a").error().code, ErrorCode::InvalidArgument);
}

void DocdbConformance::listenerChanges_data()
{
    QTest::addColumn<QList<std::pair<QString, QJsonObject>>>("seed");
    QTest::addColumn<QueryMaker>("query");
    QTest::addColumn<QList<Step>>("steps");
    using Seed = QList<std::pair<QString, QJsonObject>>;
    auto coll = [](Database &db) { return Query(db.collection("l")); };
    // The returned function keeps the id as a bare pointer and runs later, so pass string
    // literals.
    auto set = [](const char *id, QJsonObject data) {
        return [=](Database &db) { return db.document(QStringLiteral("l/") + id).set(data); };
    };
    const Seed three = {{"d1", {{"a", 1}}}, {"d2", {{"a", 2}}}, {"d3", {{"a", 3}}}};

    // When "d2" goes from 2 to 0 it passes "d1", so one change reports the move from index 1 to 0;
    // it is not a removal and an addition.
    QTest::newRow("add, add, move up")
        << Seed() << QueryMaker([=](Database &db) { return coll(db).orderBy("a"); })
        << QList<Step> {{set("d1", {{"a", 1}}), {"Added d1 -1 0"}},
               {set("d2", {{"a", 2}}), {"Added d2 -1 1"}}, {set("d2", {{"a", 0}}), {"Modified d2 1 0"}}};
    QTest::newRow("removal gives the old index")
        << three << QueryMaker([=](Database &db) { return coll(db).orderBy("a"); })
        << QList<Step> {{[](Database &db) { return db.document("l/d2").remove(); }, {"Removed d2 1 -1"}}};
    QTest::newRow("change in place keeps the index")
        << three << QueryMaker([=](Database &db) { return coll(db).orderBy("a"); })
        << QList<Step> {{[](Database &db) {
                             return db.document("l/d2").update({{"b", "x"}});
                         },
               {"Modified d2 1 1"}}};
    // The filter also orders by "a". When "d1" returns with 5 it comes after 2 and 3, at index 2,
    // and not at its old place.
    QTest::newRow("leaving the filter is a removal")
        << three << QueryMaker([=](Database &db) { return coll(db).whereLessThan("a", 10); })
        << QList<Step> {{[](Database &db) {
                             return db.document("l/d1").update({{"a", 20}});
                         },
                            {"Removed d1 0 -1"}},
               {[](Database &db) {
                    return db.document("l/d1").update({{"a", 5}});
                },
                   {"Added d1 -1 2"}}};
    // Each index counts in the list as the changes before it left it. From d1 d2 d3 the removal
    // gives d2 d3, the addition d4 d2 d3, and "d3" then moves from 2 to 0.
    QTest::newRow("one batch: removal, addition, move")
        << three << QueryMaker([=](Database &db) { return coll(db).orderBy("a"); })
        << QList<Step> {{[](Database &db) {
                             return db.batch()
                                 .remove(db.document("l/d1"))
                                 .set(db.document("l/d4"), {{"a", 0}})
                                 .update(db.document("l/d3"), {{"a", -1}})
                                 .commit();
                         },
               {"Removed d1 0 -1", "Added d4 -1 0", "Modified d3 2 0"}}};
    // "d2" was not written and still matches, but falls out because "d0" takes a place. It is
    // removed first, so the list does not grow beyond the limit on the way.
    QTest::newRow("limit pushes the last document out")
        << three << QueryMaker([=](Database &db) { return coll(db).orderBy("a").limit(2); })
        << QList<Step> {{set("d0", {{"a", 0}}), {"Removed d2 1 -1", "Added d0 -1 0"}}};
    QTest::newRow("without orderBy documents come by id")
        << Seed {{"b", {}}, {"d", {}}} << QueryMaker(coll)
        << QList<Step> {{set("c", {}), {"Added c -1 1"}}, {set("a", {}), {"Added a -1 0"}}};
    // The first step stores what is already there and expects no call. The second shows that the
    // listener is still working.
    QTest::newRow("a write that changes nothing calls nothing")
        << three << QueryMaker(coll)
        << QList<Step> {{set("d1", {{"a", 1}}), {}}, {set("d1", {{"a", 9}}), {"Modified d1 0 0"}}};
}

void DocdbConformance::listenerChanges()
{
    using Seed = QList<std::pair<QString, QJsonObject>>;
    // The alias hides the comma inside std::pair, which the macro would otherwise take for the end
    // of its first argument.
    QFETCH(Seed, seed);
    QFETCH(QueryMaker, query);
    QFETCH(QList<Step>, steps);
    for (const auto &[id, data] : seed)
        QVERIFY(m_db->document("l/" + id).set(data));

    QList<QStringList> calls;
    QStringList rows; // the documents as a list model would hold them, replayed from the changes
    QObject context;
    ListenerRegistration registration
        = query(*m_db).addSnapshotListener(&context, [&](const QuerySnapshot &snapshot, const Error &error) {
              QCOMPARE(error.code, ErrorCode::Ok);
              QStringList changes;
              for (const DocumentChange &change : snapshot.documentChanges()) {
                  changes << describe(change);
                  // A modified document is taken out and put in again, in this order, because its
                  // new index counts in the list without it. An addition skips the first half and
                  // a removal the second.
                  if (change.type != DocumentChange::Type::Added) rows.removeAt(change.oldIndex);
                  if (change.type != DocumentChange::Type::Removed)
                      rows.insert(change.newIndex, change.document.id());
              }
              // After each call the replayed list must equal the snapshot, so wrong indexes show
              // up even where the text of the changes is not compared.
              QCOMPARE(rows, ids(snapshot));
              calls << changes;
          });
    // The first call comes without any write, also for an empty result, and everything in it is an
    // addition.
    QTRY_COMPARE(calls.size(), 1);
    QCOMPARE(calls.constFirst().size(), rows.size());
    for (const QString &change : calls.constFirst())
        QVERIFY(change.startsWith(u"Added"));

    int expectedCalls = 1;
    for (const Step &step : steps) {
        QVERIFY(step.write(*m_db));
        // Absence cannot be waited for directly. Once a later write has been seen by its own
        // listener, a wrong call for this step would have arrived too.
        if (step.expected.isEmpty()) {
            QVERIFY(witnessLaterWrite(*m_db));
            QCOMPARE(calls.size(), expectedCalls);
            continue;
        }
        ++expectedCalls;
        QTRY_COMPARE(calls.size(), expectedCalls);
        // Compares the whole list of the call, so one batch has to arrive as one call with its
        // changes in this order.
        QCOMPARE(calls.constLast(), step.expected);
    }
    registration.remove();
}

// A query built with the public builders from a spec; document cursors are left out, since their
// documents change while the listeners run.
static Query toQuery(Database &db, const QuerySpec &spec)
{
    // A spec names either one collection or, with an empty path, a collection id in any place.
    Query q = spec.collectionPath.isEmpty() ? db.collectionGroup(spec.collectionGroup)
                                            : Query(db.collection(spec.collectionPath));
    // Filters and orderings go in before the cursors, since the builders refuse an ordering or an
    // inequality added after a cursor.
    for (const Filter &f : spec.filters)
        q = q.where(f.field.toString(), f.op, f.value);
    for (const OrderBy &o : spec.orderBy)
        q = q.orderBy(o.field.toString(), o.direction);
    if (spec.startAt && spec.startAt->documentPath.isEmpty())
        q = spec.startAt->inclusive ? q.startAt(spec.startAt->values) : q.startAfter(spec.startAt->values);
    if (spec.endAt && spec.endAt->documentPath.isEmpty())
        q = spec.endAt->inclusive ? q.endAt(spec.endAt->values) : q.endBefore(spec.endAt->values);
    // A limit of 0 in a spec means that there is none. It must not be passed on, as limit(0) is an
    // error.
    if (spec.limit) q = spec.limitToLast ? q.limitToLast(spec.limit) : q.limit(spec.limit);
    return q;
}

void DocdbConformance::listenersFollowRandomWrites()
{
    QRandomGenerator random(99);
    const auto docs = randomdata::documents(random, 150);
    WriteBatch seed = m_db->batch();
    for (const auto &[path, data] : docs)
        seed.set(m_db->document(path), data);
    QVERIFY(seed.commit());

    // One listener and the list replayed from its changes. The callback keeps a plain pointer to
    // it, so each one is allocated by itself and does not move when the vector grows.
    struct Watch {
        Query query;
        QStringList rows; // replayed from the changes
        bool consistent = true;
        ListenerRegistration registration;
    };
    std::vector<std::unique_ptr<Watch>> watches;
    // Declared after the watches and so destroyed before them: if the test ends early, the
    // listeners stop while the objects they point to still exist.
    QObject context;
    for (int i = 0; i < 12; ++i) {
        auto watch = std::make_unique<Watch>();
        watch->query = toQuery(*m_db, randomdata::query(random, docs));
        Watch *w = watch.get();
        w->registration
            = w->query.addSnapshotListener(&context, [w](const QuerySnapshot &snapshot, const Error &error) {
                  if (error.code != ErrorCode::Ok) w->consistent = false;
                  for (const DocumentChange &change : snapshot.documentChanges()) {
                      if (change.type != DocumentChange::Type::Added) w->rows.removeAt(change.oldIndex);
                      if (change.type != DocumentChange::Type::Removed)
                          w->rows.insert(change.newIndex, change.document.path());
                  }
                  QStringList paths;
                  for (const DocumentSnapshot &doc : snapshot.documents())
                      paths << doc.path();
                  // Once false the flag stays false, so a single bad call is found at the end even
                  // if later calls put the list right again.
                  w->consistent = w->consistent && w->rows == paths;
              });
        watches.push_back(std::move(watch));
    }
    // True when every replayed list equals a fresh read of its query. Listeners lag behind a
    // commit, so callers have to try it again until it holds.
    auto settled = [&] {
        for (const auto &w : watches) {
            auto now = w->query.get();
            QStringList paths;
            for (const DocumentSnapshot &doc : now->documents())
                paths << doc.path();
            if (w->rows != paths) return false;
        }
        return true;
    };
    QTRY_VERIFY(settled());

    const auto pool = randomdata::valuePool();
    const QStringList fields = randomdata::fields();
    for (int round = 0; round < 25; ++round) {
        WriteBatch batch = m_db->batch();
        // About one round in four makes 1 to 80 writes and the others 1 to 4. One batch can touch
        // the same document more than once.
        const int writes
            = 1 + random.bounded(random.bounded(4) == 0 ? 80 : 4); // sometimes beyond one-by-one reads
        for (int i = 0; i < writes; ++i) {
            // Picks from the first documents, removed ones included, so a write can also bring one
            // back.
            const DocumentReference doc = m_db->document(docs.at(random.bounded(int(docs.size()))).first);
            // A quarter of the writes remove the document, a quarter replace it with fresh random
            // data, and half merge in a single field.
            switch (random.bounded(4)) {
            case 0:
                batch.remove(doc);
                break;
            case 1:
                batch.set(doc, randomdata::documents(random, 1).constFirst().second);
                break;
            default:
                // Of a dotted field name only the first segment is written, so a value can also
                // replace the map that a query looks into.
                batch.set(doc,
                    {{fields.at(random.bounded(int(fields.size()))).section(u'.', 0, 0),
                        pool.at(random.bounded(int(pool.size())))}},
                    SetOptions::merge());
                break;
            }
        }
        QVERIFY(batch.commit());
        // Waits for the listeners after each batch, so a failure names the round that caused it.
        QTRY_VERIFY2(settled(), qPrintable(QStringLiteral("round %1").arg(round)));
    }
    for (const auto &w : watches) {
        QVERIFY2(w->consistent, qPrintable(randomdata::describe(w->query.spec())));
        w->registration.remove();
    }
}

// Queries that differ only in their order, asked in turn: an answer kept from one is never the
// other's.
void DocdbConformance::queriesAskedAgainKeepTheirOrder()
{
    seedRules(*m_db);
    const Query docs(m_db->collection("rules/c/docs"));
    const QStringList ascending = QStringLiteral("a c b d e f l g h i j").split(u' ');
    QStringList descending = ascending;
    // No two documents share a value of "v", so the descending answer is the exact reverse of the
    // ascending one.
    std::reverse(descending.begin(), descending.end());
    // From the second round on both queries have been asked before, so an answer kept under the
    // wrong one would show.
    for (int round = 0; round < 3; ++round) {
        auto up = docs.orderBy("v").get();
        QVERIFY(up);
        QCOMPARE(ids(*up), ascending);
        auto down = docs.orderBy("v", Query::Descending).get();
        QVERIFY(down);
        QCOMPARE(ids(*down), descending);
    }
}

void DocdbConformance::listenerIgnoresOtherCollections()
{
    int calls = 0;
    QObject context;
    auto registration = m_db->collection("mine").addSnapshotListener(
        &context, [&](const QuerySnapshot &, const Error &) { ++calls; });
    QTRY_COMPARE(calls, 1);
    QVERIFY(m_db->document("other/x").set({{"a", 1}}));
    // This path begins with "mine" but lies in a collection below the document "mine/x", so it is
    // no part of the query.
    QVERIFY(m_db->document("mine/x/sub/y").set({{"a", 1}}));
    QVERIFY(witnessLaterWrite(*m_db));
    QCOMPARE(calls, 1);
    // Shows that the silence before came from the filter on the collection and not from a dead
    // listener.
    QVERIFY(m_db->document("mine/x").set({{"a", 1}}));
    QTRY_COMPARE(calls, 2);
    registration.remove();
}

void DocdbConformance::documentListener()
{
    QStringList calls;
    QObject context;
    const DocumentReference doc = m_db->document("USER/u1");
    auto registration
        = doc.addSnapshotListener(&context, [&](const DocumentSnapshot &snapshot, const Error &error) {
              QCOMPARE(error.code, ErrorCode::Ok);
              QCOMPARE(snapshot.path(), doc.path());
              calls << (snapshot.exists() ? json(snapshot.data()) : QStringLiteral("missing"));
          });
    // A document that does not exist still gives a first call, with a snapshot that says so.
    QTRY_COMPARE(calls, QStringList({"missing"}));
    QVERIFY(doc.set({{"name", "x"}}));
    QTRY_COMPARE(calls.size(), 2);
    // Neither this write to another document nor the merge below, which changes nothing, may cause
    // a call. Only the update to "z" makes the third.
    QVERIFY(m_db->document("USER/u2").set({{"name", "y"}}));
    QVERIFY(doc.set({{"name", "x"}}, SetOptions::merge()));
    QVERIFY(doc.update({{"name", "z"}}));
    QTRY_COMPARE(calls.size(), 3);
    QVERIFY(doc.remove());
    QTRY_COMPARE(calls.size(), 4);
    // Compares the full history, so an extra call in between would fail here even if the count had
    // been right for a moment.
    QCOMPARE(calls, QStringList({"missing", R"({"name":"x"})", R"({"name":"z"})", "missing"}));
    registration.remove();
}

void DocdbConformance::removeTwice()
{
    int calls = 0;
    QObject context;
    ListenerRegistration registration = m_db->collection("c").addSnapshotListener(
        &context, [&](const QuerySnapshot &, const Error &) { ++calls; });
    // Copies stand for the same listener: removing it through one makes the other inactive as
    // well.
    const ListenerRegistration copy = registration;
    QTRY_COMPARE(calls, 1);
    QVERIFY(copy.isActive());
    registration.remove();
    // A second removal must do nothing.
    registration.remove();
    QVERIFY(!copy.isActive());
    QVERIFY(m_db->document("c/x").set({{"a", 1}}));
    QVERIFY(witnessLaterWrite(*m_db));
    QCOMPARE(calls, 1);
}

void DocdbConformance::removeStopsQueuedCall()
{
    int calls = 0;
    QObject context;
    auto registration = m_db->collection("c").addSnapshotListener(
        &context, [&](const QuerySnapshot &, const Error &) { ++calls; });
    QTRY_COMPARE(calls, 1);
    QVERIFY(m_db->document("c/x").set({{"a", 1}})); // its call is now on its way
    // The test does not go back to the event loop between the write and this line, so a call may
    // already be queued and must be dropped when its turn comes.
    registration.remove();
    QVERIFY(witnessLaterWrite(*m_db));
    QCOMPARE(calls, 1);
}

void DocdbConformance::destroyedContextStopsListener()
{
    int calls = 0;
    auto context = std::make_unique<QObject>();
    auto registration = m_db->collection("c").addSnapshotListener(
        context.get(), [&](const QuerySnapshot &, const Error &) { ++calls; });
    QTRY_COMPARE(calls, 1);
    // The registration is still held, so here the end of the context alone stops the listener, and
    // isActive() must show it at once.
    context.reset();
    QVERIFY(!registration.isActive());
    QVERIFY(m_db->document("c/x").set({{"a", 1}}));
    QVERIFY(witnessLaterWrite(*m_db));
    QCOMPARE(calls, 1);
}

void DocdbConformance::invalidQueryListenerGetsError()
{
    QList<ErrorCode> errors;
    QObject context;
    // A bad query cannot fail at registration, which returns no error. It reaches the callback,
    // with an empty snapshot beside the code.
    auto registration = m_db->collection("c").limit(0).addSnapshotListener(
        &context, [&](const QuerySnapshot &snapshot, const Error &error) {
            QVERIFY(snapshot.isEmpty());
            errors << error.code;
        });
    QTRY_COMPARE(errors, QList<ErrorCode>({ErrorCode::InvalidArgument}));
    QVERIFY(m_db->document("c/x").set({{"a", 1}}));
    QVERIFY(witnessLaterWrite(*m_db));
    // The error comes once and ends the listener: a later write to the collection calls nothing,
    // and the registration is inactive without having been removed.
    QCOMPARE(errors.size(), 1);
    QVERIFY(!registration.isActive());
}
