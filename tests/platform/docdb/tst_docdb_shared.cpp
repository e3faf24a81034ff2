/*
 * Checks the docdb rules that need no backend: how values and document paths compare, what a field
 * path or stored document may hold, how an address resolves, how snapshots survive being passed
 * on, and what JSON text is written. Most tests are table driven: Qt Test calls the _data slot,
 * then runs its partner once per row, handing the columns over by name through QFETCH. The
 * snapshots are built from a null first argument, a path and JSON bytes. The last test builds
 * documents from a seeded generator and compares the layer's writer with Qt's.
 */
#include "platform/docdb/database.h"
#include "platform/docdb/fieldpath.h"
#include "platform/docdb/value.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <thread>

namespace tst_docdb_shared {

using namespace docdb;

// The backend-free rules every backend relies on: value order and path order.
class TestDocdbShared : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with its table by the _data suffix, so both names must change together
    // or the QFETCH calls find no columns.
    void valueOrder_data();
    void valueOrder();
    void integerWithDouble_data();
    void integerWithDouble();
    void documentPathOrder_data();
    void documentPathOrder();
    void fieldPathLimits();
    void resolveLocation_data();
    void resolveLocation();
    void snapshotPassedOn_data();
    void snapshotPassedOn();
    void snapshotReadOnManyThreads();
    void storableValues_data();
    void storableValues();
    void jsonText_data();
    void jsonText();
    void jsonTextOfRandomDocuments();
};

void TestDocdbShared::valueOrder_data()
{
    QTest::addColumn<QJsonValue>("lower");
    QTest::addColumn<QJsonValue>("higher");
    // The parameters are QJsonValue so that bools, numbers, strings and containers convert before
    // streaming; QTestData requires the streamed type to match the column type.
    auto row = [](const char *name, QJsonValue a, QJsonValue b) { QTest::newRow(name) << a << b; };
    row("null < false", QJsonValue(), false);
    row("false < true", false, true);
    // Steps between types use extreme values, here the first kind's last value against a hugely
    // negative number, so that type must decide before magnitude does.
    row("true < smallest number", true, -1e300);
    row("integer < larger double", 1, 1.5);
    row("double < larger integer", -0.5, 0);
    row("number < empty string", 1e300, QString());
    row("strings by code point: Z < a", "Z", "a");
    row("prefix first", "ab", "b");
    // U+1F600 is stored as the surrogates D83D DE00. Comparing 16-bit units would put D83D before
    // E000 and reverse this row.
    row("U+E000 < U+1F600 (UTF-16 would say otherwise)", QString(QChar(0xE000)), QStringLiteral("😀"));
    row("string < empty array", QStringLiteral("😀"), QJsonArray());
    // The first elements decide, 1 < 2, before the longer length of the lower array can count.
    row("array: element by element", QJsonArray {1, 3}, QJsonArray {2});
    row("array: prefix first", QJsonArray {1}, QJsonArray {1, 2});
    row("array: element types", QJsonArray {1}, QJsonArray {"a"});
    row("array < empty map", QJsonArray {QJsonObject()}, QJsonObject());
    row("map: values of the first key", QJsonObject {{"a", 1}}, QJsonObject {{"a", 2}});
    // Key "a" sorts before "b", which settles the order although the value 2 is larger than 1.
    row("map: keys before values", QJsonObject {{"a", 2}}, QJsonObject {{"b", 1}});
    row("map: fewer keys first", QJsonObject {{"a", 1}}, QJsonObject {{"a", 1}, {"b", 1}});
    row("map: a smaller key wins over size", QJsonObject {{"a", 1}, {"b", 1}}, QJsonObject {{"b", 1}});
}

void TestDocdbShared::valueOrder()
{
    QFETCH(QJsonValue, lower);
    QFETCH(QJsonValue, higher);
    // The results are compared exactly, so returning some other negative or positive number fails
    // even when its sign is right. Swapping the arguments must mirror the result.
    QCOMPARE(compareValues(lower, higher), -1);
    QCOMPARE(compareValues(higher, lower), 1);
    QCOMPARE(compareValues(lower, lower), 0);
}

void TestDocdbShared::integerWithDouble_data()
{
    QTest::addColumn<qint64>("integer");
    QTest::addColumn<double>("real");
    QTest::addColumn<int>("expected");
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    // 2^53 + 1 has no exact double. Converting the integer would round it to 9007199254740992 and
    // report equality instead of 1.
    QTest::newRow("2^53 + 1 > 2^53") << qint64(9007199254740993LL) << 9007199254740992.0 << 1;
    QTest::newRow("3 < 3.5") << qint64(3) << 3.5 << -1;
    QTest::newRow("-3 > -3.5") << qint64(-3) << -3.5 << 1;
    // The largest qint64 is 2^63 - 1, which rounds to 2^63 as a double, so a comparison in double
    // would give 0. The double in turn does not fit in qint64 and cannot be cast to it.
    QTest::newRow("max < 2^63") << max << 9223372036854775808.0 << -1;
    // Unlike the maximum, -2^63 is exact in both types, so equality is the right answer at this
    // end of the range.
    QTest::newRow("min == -2^63") << min << -9223372036854775808.0 << 0;
    QTest::newRow("min > -1e300") << min << -1e300 << 1;
    QTest::newRow("0 == -0.0") << qint64(0) << -0.0 << 0;
}

void TestDocdbShared::integerWithDouble()
{
    QFETCH(qint64, integer);
    QFETCH(double, real);
    QFETCH(int, expected);
    QCOMPARE(compareIntegerWithDouble(integer, real), expected);
}

void TestDocdbShared::documentPathOrder_data()
{
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("higher");
    QTest::newRow("by id") << "c/a"
                           << "c/b";
    // Paths compare by segment: "b" is a prefix of "b-c" and comes first. A plain string
    // comparison would meet '/' (0x2F) against '-' (0x2D) and answer the other way round.
    QTest::newRow("segment before a longer one") << "a/b/c/x"
                                                 << "a/b-c/c/a";
    QTest::newRow("space sorts after the segment end") << "a/b/c/z"
                                                       << "a/b c/c/a";
    QTest::newRow("code point order in ids") << QString("c/") + QChar(0xE000) << QStringLiteral("c/😀");
}

void TestDocdbShared::documentPathOrder()
{
    QFETCH(QString, lower);
    QFETCH(QString, higher);
    QCOMPARE(compareDocumentPaths(lower, higher), -1);
    QCOMPARE(compareDocumentPaths(higher, lower), 1);
    QCOMPARE(compareDocumentPaths(lower, lower), 0);
}

void TestDocdbShared::fieldPathLimits()
{
    QStringList deep;
    for (int i = 0; i < 20; ++i)
        deep << QStringLiteral("s%1").arg(i);
    // Twenty segments, s0 to s19, are accepted; the one appended next makes 21 and must be refused
    // with InvalidArgument.
    QVERIFY(FieldPath::fromSegments(deep));
    deep << QStringLiteral("one-too-many");
    QCOMPARE(FieldPath::fromSegments(deep).error().code, ErrorCode::InvalidArgument);
    QVERIFY(!FieldPath::fromSegments({QStringLiteral("a.b")})); // a dot cannot hide inside a segment
    // Pins the length limit from both sides: a single segment of 1500 characters passes and 1501
    // fails. The letters are ASCII, so characters and UTF-8 bytes count the same here.
    QVERIFY(FieldPath::fromDotted(QString(1500, u'x')));
    QVERIFY(!FieldPath::fromDotted(QString(1501, u'x')));
    const FieldPath path = *FieldPath::fromDotted(QStringLiteral("bind.bindProductSizeId"));
    QCOMPARE(path.segments(), QStringList({"bind", "bindProductSizeId"}));
    QVERIFY(FieldPath::fromDotted(QStringLiteral("bind"))->isPrefixOf(path));
    // A prefix is made of whole segments. "bin" begins the text of the path but is not its first
    // segment "bind".
    QVERIFY(!FieldPath::fromDotted(QStringLiteral("bin"))->isPrefixOf(path));
}

// Other layers keep their tables next to the documents, so they must read an address as open() does.
void TestDocdbShared::resolveLocation_data()
{
    // For rows with ok false, the postgres and target columns are only fillers, because the test
    // returns before comparing them.
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("target");
    QTest::newRow("default file") << QString() << true << false << Database::defaultFilePath();
    QTest::newRow("plain path") << "/srv/v.sqlite" << true << false << "/srv/v.sqlite";
    QTest::newRow("sqlite scheme") << "sqlite:/srv/v.sqlite" << true << false << "/srv/v.sqlite";
    QTest::newRow("sqlite url") << "sqlite:///srv/v.sqlite" << true << false << "/srv/v.sqlite";
    QTest::newRow("postgres uri") << "postgresql://u:pw@h/db" << true << true << "postgresql://u:pw@h/db";
    // This address has no scheme, like the plain path above, yet its keyword=value form must
    // select Postgres and be passed through unchanged.
    QTest::newRow("libpq keywords") << "host=h dbname=db" << true << true << "host=h dbname=db";
    // The password is the word the test searches for in the error message, so the two must stay
    // the same.
    QTest::newRow("unknown scheme") << "mysql://u:secret@h/db" << false << false << QString();
    // A scheme with nothing after it is an error, whereas a wholly empty address selects the
    // default file.
    QTest::newRow("empty sqlite path") << "sqlite:" << false << false << QString();
}

void TestDocdbShared::resolveLocation()
{
    QFETCH(QString, uri);
    QFETCH(bool, ok);
    QFETCH(bool, postgres);
    QFETCH(QString, target);
    const Result<Database::Location> location = Database::resolveLocation(uri);
    QCOMPARE(bool(location), ok);
    if (!ok) {
        // A refused address may carry credentials, so the error message must not repeat the
        // password.
        QVERIFY(!location.error().message.contains(QStringLiteral("secret")));
        return;
    }
    QCOMPARE(location->kind == Database::Location::Kind::Postgres, postgres);
    QCOMPARE(postgres ? location->postgresConnection : location->sqlitePath, target);
}

// A snapshot copied, assigned or moved reads as the original, before or after its first parse, and
// after the original is gone.
void TestDocdbShared::snapshotPassedOn_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("parsedFirst");
    // Three ways of passing on, each before and after a parse, give six rows.
    for (const char *how : {"copied", "assigned", "moved"}) {
        QTest::addRow("%s before a parse", how) << QString::fromLatin1(how) << false;
        QTest::addRow("%s after a parse", how) << QString::fromLatin1(how) << true;
    }
}

void TestDocdbShared::snapshotPassedOn()
{
    QFETCH(QString, how);
    QFETCH(bool, parsedFirst);
    // The optional lets the test destroy the original at a chosen moment while the passed snapshot
    // lives on.
    std::optional<DocumentSnapshot> original(std::in_place, nullptr, "c/d1", R"({"a":{"b":2},"n":"x"})");
    if (parsedFirst) QCOMPARE(original->get("a.b"), QJsonValue(2));
    DocumentSnapshot other(nullptr, "c/d2", R"({"n":1})");
    // Reading here means that the assigned case overwrites a copy of a snapshot that has already
    // been read, so a stale value of n (1 instead of "x") would show up below.
    QCOMPARE(other.get("n"), QJsonValue(1));

    std::optional<DocumentSnapshot> passed;
    if (how == "copied") {
        passed.emplace(*original);
    } else if (how == "assigned") {
        passed.emplace(other);
        *passed = *original;
        // Assigning over a copy of this snapshot must leave the snapshot itself unchanged.
        QCOMPARE(other.get("n"), QJsonValue(1));
    } else {
        // Moves from a copy, because the original is still needed for the comparisons below.
        DocumentSnapshot source(*original);
        passed.emplace(std::move(source));
        // The moved-from state is fixed, not merely unspecified: the source must equal a
        // default-constructed snapshot.
        QVERIFY(!source.isValid());
        QVERIFY(!source.exists());
        QVERIFY(source == DocumentSnapshot());
    }
    QVERIFY(*passed == *original);
    QCOMPARE(passed->get("a.b"), QJsonValue(2));
    QCOMPARE(original->get("a.b"), QJsonValue(2));
    // Comparisons with the original have to come before this reset. The reads after it show that
    // the passed snapshot does not depend on the original's lifetime.
    original.reset();
    QCOMPARE(passed->id(), QStringLiteral("d1"));
    QCOMPARE(passed->data().value("n"), QJsonValue("x"));
    QCOMPARE(passed->get("a.b"), QJsonValue(2));
}

// Threads reading and copying the same snapshots at once each see the one parse.
void TestDocdbShared::snapshotReadOnManyThreads()
{
    // No snapshot is read before the threads start, so the first reads can happen at the same time
    // on several threads.
    QList<DocumentSnapshot> documents;
    for (int i = 0; i < 200; ++i)
        documents.append(DocumentSnapshot(
            nullptr, QStringLiteral("c/d%1").arg(i), QStringLiteral(R"({"n":%1})").arg(i).toUtf8()));
    std::atomic<int> right {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The threads count matches rather than use QCOMPARE, which on failure would only return
        // from this lambda and not from the test. The captured locals stay alive because the
        // threads are joined below.
        threads.emplace_back([&] {
            for (int i = 0; i < documents.size(); ++i) {
                // The copy may be taken while another thread is reading the same snapshot for the
                // first time.
                const DocumentSnapshot copy = documents.at(i);
                if (documents.at(i).get("n") == QJsonValue(i) && copy.data().value("n") == QJsonValue(i))
                    ++right;
            }
        });
    }
    // Joining must come before the count is read, and before the vector goes away: destroying a
    // joinable std::thread ends the program.
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(right.load(), 8 * 200);
}

// What a document cannot hold is refused wherever it sits in the document.
void TestDocdbShared::storableValues_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("refusal"); // empty: storable
    // The explicit length of 2 keeps the U+0000; a length found by searching for the terminator
    // would stop after "a".
    const QString nul = QStringView(u"a\u0000", 2).toString();
    const double nan = std::nan("");
    const double infinity = std::numeric_limits<double>::infinity();
    const auto row = [](const char *name, const QJsonValue &value, const char *refusal) {
        QTest::newRow(name) << value << QString::fromLatin1(refusal);
    };
    row("every kind",
        QJsonObject {{"i", std::numeric_limits<qint64>::min()}, {"d", -1e308}, {"s", "é"},
            {"a", QJsonArray {QJsonValue(), true, QJsonObject()}}, {"o", QJsonObject {{"k", 1}}}},
        "");
    row("NaN in an array in a map", QJsonObject {{"a", QJsonArray {1, nan}}}, "NaN");
    // Infinity is expected to be refused with a message that also mentions "NaN".
    row("infinity in a map in an array", QJsonArray {QJsonObject {{"d", -infinity}}}, "NaN");
    row("undefined", QJsonValue(QJsonValue::Undefined), "Undefined");
    row("text holding U+0000 in an array", QJsonArray {"x", nul}, "U+0000");
    row("key holding U+0000 in a nested map", QJsonObject {{"o", QJsonObject {{nul, 1}}}}, "U+0000");
    row("empty key in a nested map", QJsonObject {{"o", QJsonObject {{"", 1}}}}, "must not be empty");
}

void TestDocdbShared::storableValues()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, refusal);
    const Result<void> checked = checkStorable(value);
    QCOMPARE(bool(checked), refusal.isEmpty());
    if (!refusal.isEmpty())
        QVERIFY2(checked.error().message.contains(refusal), qPrintable(checked.error().message));
    // checkStorableFields must agree with checkStorable on maps. Other values are skipped, since
    // toObject() would turn them into an empty map and hide the refusal.
    if (value.isObject()) {
        const Result<void> fields = checkStorableFields(value.toObject());
        QCOMPARE(bool(fields), refusal.isEmpty());
    }
}

// Stored files and peers hold the text Qt's compact writer gives: the layer's own writer must give
// the same bytes for every document.
void TestDocdbShared::jsonText_data()
{
    QTest::addColumn<QJsonObject>("document");
    // Builds a string from raw UTF-16 units, which allows lone surrogates that are not valid text.
    const auto text = [](std::initializer_list<char16_t> units) {
        return QString(reinterpret_cast<const QChar *>(units.begin()), qsizetype(units.size()));
    };
    // Holds U+0000 to U+001F and then U+007F. checkStorable refuses U+0000, but the writer must
    // still match Qt on it.
    QString controls;
    for (char16_t c = 0; c < 0x20; ++c)
        controls += QChar(c);
    controls += QChar(0x7f);
    const auto row = [](const char *name, const QJsonObject &document) { QTest::newRow(name) << document; };
    row("empty", {});
    row("escapes", {{"s", "quote \" backslash \\ slash / tab\t line\n\r\b\f"}});
    row("control characters", {{"s", controls}});
    row("non-ASCII", {{"s", QStringLiteral("é 中文 ߿ ࠀ ￿")}, {"t", text({0xfffe, 0xfdd0, 0xe000})}});
    row("Latin-1 text", {{"s", QString::fromLatin1("caf\xe9 \xff")}});
    row("surrogate pairs", {{"s", QStringLiteral("😀 𐀀 \U0010FFFF \U0001FFFF")}});
    row("lone high surrogate at the end", {{"s", text({u'a', 0xd83d})}});
    // The third and fourth units are both high surrogates. Only the fourth pairs with the DE00
    // after it, so the writer must treat the third as lone and not swallow its neighbour.
    row("lone high surrogate before text", {{"s", text({0xd83d, u'a', 0xd83d, 0xd83d, 0xde00})}});
    row("lone low surrogate", {{"s", text({0xde00, u'a', 0xde00, 0xd83d})}});
    row("escaped and non-ASCII keys", {{"k\"\n\\", 1}, {QStringLiteral("键😀"), 2}, {text({0xdc00}), 3}});
    // The last value shows whether integers pass through double on the way to text: it would come
    // out ending in 992 instead of 993.
    row("integers",
        {{"zero", 0}, {"negative", -1}, {"max", std::numeric_limits<qint64>::max()},
            {"min", std::numeric_limits<qint64>::min()}, {"2^53+1", qint64(9007199254740993LL)}});
    row("integers beside doubles", {{"i", 3}, {"d", 3.5}, {"whole double", 3.0}, {"i-", -7}, {"d-", -7.25}});
    // The range runs from the smallest subnormal, 5e-324, to the largest finite double, and
    // includes values on both sides of the switch to exponent notation.
    row("large and small doubles",
        {{"a", 1e300}, {"b", -1e300}, {"c", 5e-324}, {"d", 1e21}, {"e", 1e-7}, {"f", 123456789.125},
            {"g", 0.1}, {"h", 1.7976931348623157e308}, {"i", 2.5e-5}, {"j", 9.2233720368547758e18}});
    row("negative zero", {{"z", -0.0}, {"a", QJsonArray {-0.0, 0.0}}});
    row("non-finite numbers",
        {{"nan", std::nan("")}, {"inf", std::numeric_limits<double>::infinity()},
            {"-inf", -std::numeric_limits<double>::infinity()}});
    row("booleans and null", {{"t", true}, {"f", false}, {"n", QJsonValue()}});
    row("empty containers",
        {{"a", QJsonArray()}, {"o", QJsonObject()}, {"aa", QJsonArray {QJsonArray(), QJsonObject()}}});
    row("nested",
        {{"a", QJsonArray {1, QJsonArray {2, QJsonArray {"x", QJsonObject {{"k", QJsonArray {}}}}}, 3.5}},
            {"o", QJsonObject {{"p", QJsonObject {{"q", QJsonArray {true, QJsonValue(), "é"}}}}}}});
}

void TestDocdbShared::jsonText()
{
    QFETCH(QJsonObject, document);
    // The expected bytes come from Qt at run time, not from literals, so the comparison follows
    // the Qt the test is built with.
    QCOMPARE(toJsonText(document), QJsonDocument(document).toJson(QJsonDocument::Compact));
}

namespace {

// UTF-16 units weighted toward what escaping and encoding treat apart: ASCII, controls, quote and
// backslash, two- and three-byte characters, surrogates alone and in pairs.
QString randomText(QRandomGenerator &random)
{
    QString text;
    // Runs 0 to 11 times, so empty strings occur. Case 5 adds two units in one step, so the text
    // can reach 22 units.
    for (int n = int(random.bounded(12)); n > 0; --n) {
        switch (random.bounded(8)) {
        case 0:
            text += QChar(char16_t(random.bounded(0x20)));
            break;
        case 1:
            text += QLatin1StringView(random.bounded(2) ? "\"" : "\\");
            break;
        case 2:
            text += QChar(char16_t(0x80 + random.bounded(0x780)));
            break;
        case 3:
            // Covers 0x800 to 0xD7FF, stopping just below the surrogates.
            text += QChar(char16_t(0x800 + random.bounded(0xd000)));
            break;
        case 4:
            // Picks a high or low surrogate, usually lone, though neighbouring steps can form a
            // pair by chance.
            text += QChar(char16_t(0xd800 + random.bounded(0x800)));
            break;
        case 5:
            text += QChar(char16_t(0xd800 + random.bounded(0x400)));
            text += QChar(char16_t(0xdc00 + random.bounded(0x400)));
            break;
        case 6:
            text += QChar(char16_t(0xe000 + random.bounded(0x2000)));
            break;
        default:
            text += QChar(char16_t(0x20 + random.bounded(0x60)));
            break;
        }
    }
    return text;
}

QJsonValue randomValue(QRandomGenerator &random, int depth)
{
    // Cases 6 and 7 build containers and are out of reach once depth exceeds 3, which ends the
    // recursion. Starting from 0, containers appear down to depth 3 and their elements at depth 4
    // are scalars.
    switch (random.bounded(depth > 3 ? 6 : 8)) {
    case 0:
        return QJsonValue();
    case 1:
        return random.bounded(2) == 1;
    case 2:
        // Shifting by 0 to 63 bits spreads the magnitudes from full width down to 0 or -1;
        // unshifted values would nearly all be huge.
        return qint64(random.generate64()) >> random.bounded(64);
    case 3: {
        // Any bit pattern: subnormal, huge, negative zero, NaN and infinities among them.
        const quint64 bits = random.generate64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    case 4:
        // Dividing by a power of two from 1 to 2^19 gives ordinary fractions, such as 7 / 4 =
        // 1.75, which random bit patterns seldom produce.
        return double(qint64(random.generate64()) >> random.bounded(64)) / double(1 << random.bounded(20));
    case 5:
        return randomText(random);
    case 6: {
        QJsonArray array;
        for (int n = int(random.bounded(4)); n > 0; --n)
            array.append(randomValue(random, depth + 1));
        return array;
    }
    default: {
        QJsonObject object;
        // A repeated key replaces the earlier value, so the map may end up with fewer fields than
        // rounds.
        for (int n = int(random.bounded(4)); n > 0; --n)
            object.insert(randomText(random), randomValue(random, depth + 1));
        return object;
    }
    }
}

} // namespace

void TestDocdbShared::jsonTextOfRandomDocuments()
{
    // The fixed seed repeats the same sequence on each run, so a mismatch can be reproduced.
    QRandomGenerator random(51);
    for (int round = 0; round < 3000; ++round) {
        QJsonObject document;
        // Documents have at most five top-level fields. They may hold empty keys, U+0000 or NaN,
        // which checkStorable refuses; the writer is compared on those too.
        for (int n = int(random.bounded(6)); n > 0; --n)
            document.insert(randomText(random), randomValue(random, 0));
        const QByteArray expected = QJsonDocument(document).toJson(QJsonDocument::Compact);
        QCOMPARE(toJsonText(document), expected);
    }
}

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included in this same file,
// after the class; that is the include at the end.
VEMOR_TEST_GUILESS_MAIN(TestDocdbShared)

} // namespace tst_docdb_shared

#include "tst_docdb_shared.moc"
