#include "platform/docdb/database.h"
#include "platform/docdb/fieldpath.h"
#include "platform/docdb/value.h"

#include <QJsonArray>
#include <QTest>
#include <limits>
#include <optional>
#include <thread>

using namespace docdb;

// The backend-free rules every backend relies on: value order and path order.
class TestDocdbShared : public QObject {
    Q_OBJECT

private Q_SLOTS:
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
};

void TestDocdbShared::valueOrder_data()
{
    QTest::addColumn<QJsonValue>("lower");
    QTest::addColumn<QJsonValue>("higher");
    auto row = [](const char *name, QJsonValue a, QJsonValue b) { QTest::newRow(name) << a << b; };
    row("null < false", QJsonValue(), false);
    row("false < true", false, true);
    row("true < smallest number", true, -1e300);
    row("integer < larger double", 1, 1.5);
    row("double < larger integer", -0.5, 0);
    row("number < empty string", 1e300, QString());
    row("strings by code point: Z < a", "Z", "a");
    row("prefix first", "ab", "b");
    row("U+E000 < U+1F600 (UTF-16 would say otherwise)", QString(QChar(0xE000)), QStringLiteral("😀"));
    row("string < empty array", QStringLiteral("😀"), QJsonArray());
    row("array: element by element", QJsonArray {1, 3}, QJsonArray {2});
    row("array: prefix first", QJsonArray {1}, QJsonArray {1, 2});
    row("array: element types", QJsonArray {1}, QJsonArray {"a"});
    row("array < empty map", QJsonArray {QJsonObject()}, QJsonObject());
    row("map: values of the first key", QJsonObject {{"a", 1}}, QJsonObject {{"a", 2}});
    row("map: keys before values", QJsonObject {{"a", 2}}, QJsonObject {{"b", 1}});
    row("map: fewer keys first", QJsonObject {{"a", 1}}, QJsonObject {{"a", 1}, {"b", 1}});
    row("map: a smaller key wins over size", QJsonObject {{"a", 1}, {"b", 1}}, QJsonObject {{"b", 1}});
}

void TestDocdbShared::valueOrder()
{
    QFETCH(QJsonValue, lower);
    QFETCH(QJsonValue, higher);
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
    QTest::newRow("2^53 + 1 > 2^53") << qint64(9007199254740993LL) << 9007199254740992.0 << 1;
    QTest::newRow("3 < 3.5") << qint64(3) << 3.5 << -1;
    QTest::newRow("-3 > -3.5") << qint64(-3) << -3.5 << 1;
    QTest::newRow("max < 2^63") << max << 9223372036854775808.0 << -1;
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
    QVERIFY(FieldPath::fromSegments(deep));
    deep << QStringLiteral("one-too-many");
    QCOMPARE(FieldPath::fromSegments(deep).error().code, ErrorCode::InvalidArgument);
    QVERIFY(!FieldPath::fromSegments({QStringLiteral("a.b")})); // a dot cannot hide inside a segment
    QVERIFY(FieldPath::fromDotted(QString(1500, u'x')));
    QVERIFY(!FieldPath::fromDotted(QString(1501, u'x')));
    const FieldPath path = *FieldPath::fromDotted(QStringLiteral("bind.bindProductSizeId"));
    QCOMPARE(path.segments(), QStringList({"bind", "bindProductSizeId"}));
    QVERIFY(FieldPath::fromDotted(QStringLiteral("bind"))->isPrefixOf(path));
    QVERIFY(!FieldPath::fromDotted(QStringLiteral("bin"))->isPrefixOf(path));
}

// Other layers keep their tables next to the documents, so they must read an address as open() does.
void TestDocdbShared::resolveLocation_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("target");
    QTest::newRow("default file") << QString() << true << false << Database::defaultFilePath();
    QTest::newRow("plain path") << "/srv/v.sqlite" << true << false << "/srv/v.sqlite";
    QTest::newRow("sqlite scheme") << "sqlite:/srv/v.sqlite" << true << false << "/srv/v.sqlite";
    QTest::newRow("sqlite url") << "sqlite:///srv/v.sqlite" << true << false << "/srv/v.sqlite";
    QTest::newRow("postgres uri") << "postgresql://u:pw@h/db" << true << true << "postgresql://u:pw@h/db";
    QTest::newRow("libpq keywords") << "host=h dbname=db" << true << true << "host=h dbname=db";
    QTest::newRow("unknown scheme") << "mysql://u:secret@h/db" << false << false << QString();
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
    for (const char *how : {"copied", "assigned", "moved"}) {
        QTest::addRow("%s before a parse", how) << QString::fromLatin1(how) << false;
        QTest::addRow("%s after a parse", how) << QString::fromLatin1(how) << true;
    }
}

void TestDocdbShared::snapshotPassedOn()
{
    QFETCH(QString, how);
    QFETCH(bool, parsedFirst);
    std::optional<DocumentSnapshot> original(std::in_place, nullptr, "c/d1", R"({"a":{"b":2},"n":"x"})");
    if (parsedFirst) QCOMPARE(original->get("a.b"), QJsonValue(2));
    DocumentSnapshot other(nullptr, "c/d2", R"({"n":1})");
    QCOMPARE(other.get("n"), QJsonValue(1));

    std::optional<DocumentSnapshot> passed;
    if (how == "copied") {
        passed.emplace(*original);
    } else if (how == "assigned") {
        passed.emplace(other);
        *passed = *original;
        QCOMPARE(other.get("n"), QJsonValue(1));
    } else {
        DocumentSnapshot source(*original);
        passed.emplace(std::move(source));
        QVERIFY(!source.isValid());
        QVERIFY(!source.exists());
        QVERIFY(source == DocumentSnapshot());
    }
    QVERIFY(*passed == *original);
    QCOMPARE(passed->get("a.b"), QJsonValue(2));
    QCOMPARE(original->get("a.b"), QJsonValue(2));
    original.reset();
    QCOMPARE(passed->id(), QStringLiteral("d1"));
    QCOMPARE(passed->data().value("n"), QJsonValue("x"));
    QCOMPARE(passed->get("a.b"), QJsonValue(2));
}

// Threads reading and copying the same snapshots at once each see the one parse.
void TestDocdbShared::snapshotReadOnManyThreads()
{
    QList<DocumentSnapshot> documents;
    for (int i = 0; i < 200; ++i)
        documents.append(DocumentSnapshot(
            nullptr, QStringLiteral("c/d%1").arg(i), QStringLiteral(R"({"n":%1})").arg(i).toUtf8()));
    std::atomic<int> right {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < documents.size(); ++i) {
                const DocumentSnapshot copy = documents.at(i);
                if (documents.at(i).get("n") == QJsonValue(i) && copy.data().value("n") == QJsonValue(i))
                    ++right;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(right.load(), 8 * 200);
}

QTEST_GUILESS_MAIN(TestDocdbShared)
#include "tst_docdb_shared.moc"
