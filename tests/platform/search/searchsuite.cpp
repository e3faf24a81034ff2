/*
 * Checks text search over documents: first the index kept by Database, then search::Searcher,
 * which runs queries in the background of an event loop and holds the hits. init() and cleanup()
 * surround each test function and data row, so each starts with a database from m_factory and the
 * same declared index. The database tests write with put() and compare ids from found() at once,
 * since a write must be searchable when it returns. The Searcher tests wait with QTRY, then
 * process posted events to catch an answer that should not come.
 */
#include "searchsuite.h"

#include "platform/docdb/docdb.h"
#include "platform/search/searcher.h"
#include "support/eventloop.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

using docdb::Database;

namespace {

// The two paths share the last segment, Product, which is the name the index is declared under.
// One declaration thus serves both teams, and a search must still keep them apart.
const QString TeamA = QStringLiteral("STOCK/t1/Product");
const QString TeamB = QStringLiteral("STOCK/t2/Product");

// size is an array of objects in product(), so size.sku reaches the SKU of each element and not
// one single value.
QList<Database::SearchIndexDefinition> declaration()
{
    return {{QStringLiteral("Product"),
        {QStringLiteral("meta.sku"), QStringLiteral("meta.brandName"), QStringLiteral("meta.name"),
            QStringLiteral("size.sku")}}};
}

// season, qty and isActive are not among the declared fields. isActive lets a test change a
// document without touching its indexed text.
QJsonObject product(
    const QString &sku, const QString &brand, const QString &name, const QStringList &sizeSkus = {})
{
    QJsonArray sizes;
    for (const QString &sizeSku : sizeSkus)
        sizes.append(QJsonObject {{QStringLiteral("sku"), sizeSku}, {QStringLiteral("qty"), 1}});
    return QJsonObject {
        {QStringLiteral("meta"),
            QJsonObject {{QStringLiteral("sku"), sku}, {QStringLiteral("brandName"), brand},
                {QStringLiteral("name"), name}, {QStringLiteral("season"), QStringLiteral("24FW")}}},
        {QStringLiteral("size"), sizes},
        {QStringLiteral("isActive"), true},
    };
}

void put(Database &db, const QString &collection, const QString &id, const QJsonObject &data)
{
    // QVERIFY2 returns only from this helper: a refused write marks the test as failed, but the
    // calling function carries on.
    const Result<void> written = db.document(collection + u'/' + id).set(docdb::FieldMap(data));
    QVERIFY2(written, qPrintable(written.error().message));
}

// Keeps the order of the documents, which the tests compare as well as the contents.
QStringList ids(const QList<docdb::DocumentSnapshot> &documents)
{
    QStringList out;
    for (const docdb::DocumentSnapshot &document : documents)
        out << document.id();
    return out;
}

QStringList found(Database &db, const QString &collection, const QString &text, int limit = 100)
{
    const Result<Database::SearchPage> page = db.search(collection, text, limit);
    if (!page) {
        qWarning().noquote() << page.error().message;
        // A list that no test expects, so a failed search cannot pass where an empty result is
        // wanted.
        return {QStringLiteral("<error>")};
    }
    return ids(page->documents);
}

} // namespace

// The declaration is applied before any document exists, so in most tests the index grows by the
// writes themselves. The expected lists rely on the factory handing out a database with empty
// collections.
void SearchSuite::init()
{
    m_db = m_factory();
    QVERIFY(m_db);
    const Result<void> applied = m_db->applySearchIndexes(declaration());
    QVERIFY2(applied, qPrintable(applied.error().message));
}

void SearchSuite::cleanup()
{
    m_db.reset();
}

// Expected lists follow the write order in matching(): p1, p2, p3, so p2 stands before p1.
void SearchSuite::matching_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected"); // newest first
    QTest::newRow("two Chinese characters inside a word") << u"大衣"_qs << QStringList {"p2", "p1"};
    QTest::newRow("three Chinese characters") << u"羊毛大"_qs << QStringList {"p1"};
    QTest::newRow("one character") << u"绒"_qs << QStringList {"p3"};
    QTest::newRow("SKU in small letters") << u"gg-100"_qs << QStringList {"p1"};
    // Matches in the middle of a word: G-1 is part of both GG-100 and GG-101.
    QTest::newRow("part of a SKU") << u"G-1"_qs << QStringList {"p2", "p1"};
    QTest::newRow("brand in any case") << u"Gucci"_qs << QStringList {"p2", "p1"};
    QTest::newRow("full-width letters") << u"ＧＵＣＣＩ"_qs << QStringList {"p2", "p1"};
    QTest::newRow("a size SKU") << u"AB12-M"_qs << QStringList {"p3"};
    // Words split at the space may match in different fields. p2 has the brand but not the second
    // word, so only p1 remains.
    QTest::newRow("every word must match") << u"gucci 羊毛"_qs << QStringList {"p1"};
    QTest::newRow("words in either order") << u"羊毛 gucci"_qs << QStringList {"p1"};
    QTest::newRow("neighbouring characters across fields do not join") << u"i羊"_qs << QStringList {};
    // Both characters occur in the name of p1, but not next to each other in this order, so a
    // match on single characters alone is not enough.
    QTest::newRow("characters present but apart") << u"大羊"_qs << QStringList {};
    QTest::newRow("nothing") << u"zzz"_qs << QStringList {};
}

void SearchSuite::matching()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    put(*m_db, TeamA, "p1", product("GG-100", "GUCCI", "羊毛大衣"));
    put(*m_db, TeamA, "p2", product("GG-101", "GUCCI", "短款大衣"));
    put(*m_db, TeamA, "p3", product("PR-7", "PRADA", "绒面背包", {"AB12-S", "AB12-M"}));
    QCOMPARE(found(*m_db, TeamA, query), expected);
}

// The ids are written in the order c, a, b, so the expected b, a, c cannot come from sorting by id
// in either direction. Text made of spaces counts as empty.
void SearchSuite::emptyQueryListsNewestFirst()
{
    for (const char *id : {"c", "a", "b"})
        put(*m_db, TeamA, id, product(id, "X", "商品"));
    QCOMPARE(found(*m_db, TeamA, QString()), (QStringList {"b", "a", "c"}));
    QCOMPARE(found(*m_db, TeamA, u"   "_qs), (QStringList {"b", "a", "c"}));
}

void SearchSuite::otherTeamsNeverShow()
{
    put(*m_db, TeamA, "mine", product("GG-1", "GUCCI", "大衣"));
    put(*m_db, TeamB, "theirs", product("GG-1", "GUCCI", "大衣"));
    // Same team but another collection, with the same text, so a search that looked only at the
    // team would return it too.
    put(*m_db, QStringLiteral("STOCK/t1/Purchase"), "po", product("GG-1", "GUCCI", "大衣"));
    QCOMPARE(found(*m_db, TeamA, u"大衣"_qs), QStringList {"mine"});
    QCOMPARE(found(*m_db, TeamA, QString()), QStringList {"mine"});
    QCOMPARE(found(*m_db, TeamB, u"gg"_qs), QStringList {"theirs"});
}

// Each change is followed by a search with no wait between them. Old text must stop matching as
// well as new text start to.
void SearchSuite::writesShowInTheSameCommit()
{
    put(*m_db, TeamA, "p1", product("OLD-1", "GUCCI", "羊毛大衣"));
    QCOMPARE(found(*m_db, TeamA, u"old"_qs), QStringList {"p1"});

    // An update by field path changes what matches at once.
    QVERIFY(m_db->document(TeamA + "/p1").update({{"meta.sku", "NEW-1"}}));
    QCOMPARE(found(*m_db, TeamA, u"old"_qs), QStringList {});
    QCOMPARE(found(*m_db, TeamA, u"new"_qs), QStringList {"p1"});

    // A write that leaves the indexed text alone keeps the product's place.
    put(*m_db, TeamA, "p2", product("P-2", "PRADA", "衬衫"));
    // p1 is now the last one written, yet p2 stays first: the order follows changes to the indexed
    // text, not every write.
    QVERIFY(m_db->document(TeamA + "/p1").update({{"isActive", false}}));
    QCOMPARE(found(*m_db, TeamA, QString()), (QStringList {"p2", "p1"}));

    QVERIFY(m_db->document(TeamA + "/p1").remove());
    QCOMPARE(found(*m_db, TeamA, u"new"_qs), QStringList {});
    QCOMPARE(found(*m_db, TeamA, QString()), QStringList {"p2"});
}

void SearchSuite::failedBatchIndexesNothing()
{
    docdb::WriteBatch batch = m_db->batch();
    // The valid document goes in first, so a batch applied piece by piece would leave it behind
    // and the searches below would find it.
    batch.set(m_db->document(TeamA + "/ok"), docdb::FieldMap(product("AA-1", "GUCCI", "大衣")));
    // Over the 1 MiB limit: the whole batch is refused.
    batch.set(m_db->document(TeamA + "/big"),
        docdb::FieldMap(product(QString(1024 * 1024 + 10, u'x'), "GUCCI", "大衣")));
    QVERIFY(!batch.commit());
    QCOMPARE(found(*m_db, TeamA, u"大衣"_qs), QStringList {});
    QCOMPARE(found(*m_db, TeamA, QString()), QStringList {});
}

// Seven matches at three to a page come as 3, 3 and 1. The cursor from each page is passed to the
// next search, and an empty one means the end.
void SearchSuite::pagesNeitherSkipNorRepeat()
{
    QStringList all;
    for (int i = 0; i < 7; ++i) {
        const QString id = QStringLiteral("p%1").arg(i);
        put(*m_db, TeamA, id, product(QStringLiteral("SK-%1").arg(i), "GUCCI", "大衣"));
        // Prepending builds the expected list newest first, from p6 down to p0.
        all.prepend(id);
    }
    // The newest document does not match the query, so it must neither appear nor take up room on
    // the first page.
    put(*m_db, TeamA, "other", product("ZZ", "PRADA", "衬衫"));
    QStringList seen;
    std::optional<Database::SearchCursor> cursor;
    int pages = 0;
    do {
        const Result<Database::SearchPage> page = m_db->search(TeamA, u"大衣"_qs, 3, cursor);
        QVERIFY2(page, qPrintable(page.error().message));
        QVERIFY(page->documents.size() <= 3);
        seen << ids(page->documents);
        cursor = page->next;
        // The limit of ten in the loop condition ends the test with a failure, not a hang, if a
        // cursor never runs out.
        ++pages;
    } while (cursor && pages < 10);
    QCOMPARE(seen, all);
    QCOMPARE(pages, 3);

    // A full last page says that nothing follows.
    const Result<Database::SearchPage> exact = m_db->search(TeamA, u"大衣"_qs, 7);
    QVERIFY(exact && !exact->next);
}

void SearchSuite::declarationBuildsFromStoredDocumentsAndRebuildsOnChange()
{
    put(*m_db, QStringLiteral("STOCK/t1/Brand"), "b1", QJsonObject {{"name", "GUCCI"}});
    // Brand is not in the declaration applied by init(), so searching it fails even though the
    // collection holds a document.
    QCOMPARE(
        m_db->search(QStringLiteral("STOCK/t1/Brand"), "gu", 10).error().code, ErrorCode::FailedPrecondition);
    const QList<Database::SearchIndexDefinition> both = declaration()
        + QList<Database::SearchIndexDefinition> {{QStringLiteral("Brand"), {QStringLiteral("name")}}};
    QVERIFY(m_db->applySearchIndexes(both));
    QVERIFY(m_db->applySearchIndexes(both)); // again: nothing to do
    // b1 was stored before its index was declared and has not been written since, so finding it
    // shows that the entries were built from stored documents.
    QCOMPARE(found(*m_db, QStringLiteral("STOCK/t1/Brand"), u"cc"_qs), QStringList {"b1"});

    // Other fields: the entries are built again from what is stored.
    put(*m_db, TeamA, "p1", product("GG-1", "GUCCI", "大衣"));
    // The new list replaces the old one whole. Product keeps only its name field, so its SKU stops
    // matching, and Brand, no longer listed, is refused again as at the start.
    QVERIFY(m_db->applySearchIndexes({{QStringLiteral("Product"), {QStringLiteral("meta.name")}}}));
    QCOMPARE(found(*m_db, TeamA, u"gg"_qs), QStringList {});
    QCOMPARE(found(*m_db, TeamA, u"大衣"_qs), QStringList {"p1"});
    QCOMPARE(
        m_db->search(QStringLiteral("STOCK/t1/Brand"), "gu", 10).error().code, ErrorCode::FailedPrecondition);
}

// Separates two kinds of refusal: a valid collection path without an index gives
// FailedPrecondition, while malformed arguments give InvalidArgument. STOCK/t1 has two segments
// and so names a document, a limit of 0 asks for nothing, and a..b has an empty part.
void SearchSuite::undeclaredCollectionIsRefused()
{
    const auto page = m_db->search(QStringLiteral("ORDER/t1/Order"), "x", 10);
    QCOMPARE(page.error().code, ErrorCode::FailedPrecondition);
    QCOMPARE(m_db->search(QStringLiteral("STOCK/t1"), "x", 10).error().code, ErrorCode::InvalidArgument);
    QCOMPARE(m_db->search(TeamA, "x", 0).error().code, ErrorCode::InvalidArgument);
    QCOMPARE(m_db->applySearchIndexes({{QStringLiteral("Product"), {QStringLiteral("a..b")}}}).error().code,
        ErrorCode::InvalidArgument);
}

void SearchSuite::secondProgramCopySeesWrites()
{
    std::unique_ptr<Database> other = m_second();
    // The factory for a second connection may return null, for a database that cannot be opened
    // twice; the test is then skipped, not failed.
    if (!other) QSKIP("no second connection to this database");
    put(*other, TeamA, "p1", product("GG-1", "GUCCI", "羊毛大衣"));
    QCOMPARE(found(*m_db, TeamA, u"毛大"_qs), QStringList {"p1"});
}

// The scope and both texts are set before the event loop runs, so they must lead to one search,
// for the last text. p2 alone contains 衬, which shows whose answer arrived.
void SearchSuite::searcherRunsTheLastKeystrokeOnly()
{
    put(*m_db, TeamA, "p1", product("GG-1", "GUCCI", "羊毛大衣"));
    put(*m_db, TeamA, "p2", product("PR-1", "PRADA", "衬衫"));
    search::Searcher searcher(m_db.get(), 10);
    QSignalSpy reset(&searcher, &search::Searcher::hitsReset);
    searcher.setScope(TeamA);
    searcher.setText(u"羊"_qs);
    searcher.setText(u"衬"_qs);
    QTRY_COMPARE(reset.count(), 1);
    QCOMPARE(ids(searcher.hits()), QStringList {"p2"});
    testsupport::processPostedEvents();
    QCOMPARE(reset.count(), 1); // the earlier keystrokes never answered

    searcher.setText(QString());
    QTRY_COMPARE(ids(searcher.hits()), (QStringList {"p2", "p1"}));
}

void SearchSuite::searcherFollowsChangesOfItsCollectionOnly()
{
    put(*m_db, TeamA, "p1", product("GG-1", "GUCCI", "大衣"));
    search::Searcher searcher(m_db.get(), 10);
    searcher.setScope(TeamA);
    searcher.setText(u"大衣"_qs);
    QTRY_COMPARE(ids(searcher.hits()), QStringList {"p1"});
    // Created only after the first hits are in, so the count starts at zero and any reset from
    // here on comes from the writes below.
    QSignalSpy reset(&searcher, &search::Searcher::hitsReset);

    // Matching text in a collection of the same name under another team: a Searcher that listened
    // by collection name alone would reset here.
    put(*m_db, TeamB, "theirs", product("GG-2", "GUCCI", "大衣"));
    testsupport::processPostedEvents();
    QCOMPARE(reset.count(), 0);

    put(*m_db, TeamA, "p2", product("GG-2", "GUCCI", "大衣"));
    QTRY_COMPARE(ids(searcher.hits()), (QStringList {"p2", "p1"}));
}

void SearchSuite::searcherPagesOneAtATime()
{
    // The products are identical apart from their ids, so paging has to tell them apart by their
    // place in the order.
    for (int i = 0; i < 5; ++i)
        put(*m_db, TeamA, QStringLiteral("p%1").arg(i), product("S", "B", "大衣"));
    search::Searcher searcher(m_db.get(), 2);
    searcher.setScope(TeamA);
    // No text is set, so the scope alone lists the collection, two hits at a time.
    QTRY_COMPARE(searcher.hits().size(), 2);
    QSignalSpy appended(&searcher, &search::Searcher::hitsAppended);
    searcher.loadMore();
    searcher.loadMore(); // one page at a time: the second ask waits for the first
    QTRY_COMPARE(appended.count(), 1);
    testsupport::processPostedEvents();
    QCOMPARE(appended.count(), 1);
    // The hits stand at four after one appended page. This ask brings the fifth and last, after
    // which canLoadMore() must be false.
    searcher.loadMore();
    QTRY_COMPARE(searcher.hits().size(), 5);
    QCOMPARE(ids(searcher.hits()), (QStringList {"p4", "p3", "p2", "p1", "p0"}));
    QVERIFY(!searcher.canLoadMore());

    // A new text drops a page asked for the old one.
    searcher.setText(u"大"_qs);
    // Asked while the search for the new text is still under way. The hits must fall from five to
    // the two of the new first page and stay there; a page added on top would raise the count
    // again.
    searcher.loadMore();
    QTRY_COMPARE(searcher.hits().size(), 2);
    testsupport::processPostedEvents();
    QCOMPARE(searcher.hits().size(), 2);
}
