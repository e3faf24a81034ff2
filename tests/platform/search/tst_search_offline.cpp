/*
 * Runs the product search of docdb databases that each keep an offline file, and stops and
 * restarts their PostgreSQL server to compare what the search returns in either state. The helpers
 * build products, write them and boil a result page down to document ids, so the tests compare
 * plain id lists. One server serves all tests, so each test gets a database name of its own and
 * init brings the server up again. Order matters inside a test: what a copy is to know from the
 * server has to reach it before the server is stopped, and a test waits for isReachable to turn
 * before it goes on.
 */
#include "platform/docdb/docdb.h"
#include "platform/docdb/postgresbackend.h"
#include "platform/search/searcher.h"
#include "support/pgcluster.h"
#include "support/testmain.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace tst_search_offline {

using docdb::Database;

namespace {

// Both paths end in Product, the name the index declaration uses, so one declaration covers both
// teams and only the full collection path keeps their hits apart.
const QString TeamA = QStringLiteral("STOCK/t1/Product");
const QString TeamB = QStringLiteral("STOCK/t2/Product");

// In product() size is an array, so size.sku names a field of its elements and not of one object.
QList<Database::SearchIndexDefinition> declaration()
{
    return {{QStringLiteral("Product"),
        {QStringLiteral("meta.sku"), QStringLiteral("meta.brandName"), QStringLiteral("meta.name"),
            QStringLiteral("size.sku")}}};
}

// The one size gets the product's SKU with "-S" added, so GG-1001 has the size GG-1001-S. A query
// that reaches into that ending can match through size.sku alone.
QJsonObject product(const QString &sku, const QString &brand, const QString &name)
{
    return QJsonObject {
        {QStringLiteral("meta"),
            QJsonObject {{QStringLiteral("sku"), sku}, {QStringLiteral("brandName"), brand},
                {QStringLiteral("name"), name}}},
        {QStringLiteral("size"),
            QJsonArray {QJsonObject {{QStringLiteral("sku"), sku + QStringLiteral("-S")}}}},
    };
}

// Logs the error before dropping it, as a QVERIFY around the call would show no more than a false
// value.
bool put(Database &db, const QString &collection, const QString &id, const QJsonObject &data)
{
    const Result<void> written = db.document(collection + u'/' + id).set(docdb::FieldMap(data));
    if (!written) qWarning().noquote() << written.error().message;
    return bool(written);
}

QStringList ids(const QList<docdb::DocumentSnapshot> &documents)
{
    QStringList out;
    for (const docdb::DocumentSnapshot &document : documents)
        out << document.id();
    return out;
}

// Asks for 100 hits, more than a test here stores, so the first page is the whole answer. An error
// comes back as a one-element list, which keeps it from passing for "no hits" in a row that
// expects an empty list and puts the message in the failure output.
QStringList found(Database &db, const QString &text)
{
    const Result<Database::SearchPage> page = db.search(TeamA, text, 100);
    if (!page) return {QStringLiteral("<error> ") + page.error().message};
    return ids(page->documents);
}

} // namespace

// The product search of a program copy on a shared server while the server is away: it answers
// from the copy kept on the machine, within the same collection and by the same matching, and from
// the server again once it is back.
class TestSearchOffline : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testsupport::PgCluster> m_cluster;
    QTemporaryDir m_folder;
    int m_databases = 0;
    // The copy of the matching table, made at its first row and kept across its rows.
    std::unique_ptr<Database> m_away;

    // Needs the server running. The counter gives s1, s2 and so on, so tests never meet each
    // other's documents. A failed creation is only logged, and the address is returned all the
    // same.
    QString freshDatabase()
    {
        const QString name = QStringLiteral("s%1").arg(++m_databases);
        QString error;
        if (!m_cluster->execute(QStringLiteral("CREATE DATABASE ") + name, &error))
            qWarning().noquote() << error;
        return m_cluster->uri(name);
    }
    // Two calls with the same address and different offline files act as two program copies; a
    // second call with the same file acts as one copy started again. Gives null on failure, which
    // callers have to check.
    std::unique_ptr<Database> copy(const QString &uri, const QString &offlineFile)
    {
        docdb::PostgresBackend::Options options;
        // Short waits between attempts let a copy find the restarted server within the time the
        // tests wait for it.
        options.firstReconnectDelayMs = 50;
        options.maxReconnectDelayMs = 300;
        options.offlineStorePath = m_folder.filePath(offlineFile);
        // Without this copyAnswersWhatItHasLearned could not open its copy again while the server
        // is stopped.
        options.startWhenUnreachable = true;
        auto backend = docdb::PostgresBackend::open(uri, options);
        if (!backend) {
            qWarning().noquote() << backend.error().message;
            return nullptr;
        }
        return std::make_unique<Database>(std::move(*backend));
    }
    bool setServer(bool running)
    {
        // Doing nothing when the state already fits lets init call this before a test whether or
        // not the last one left the server stopped.
        if (m_cluster->isRunning() == running) return true;
        QString error;
        const bool ok = running ? m_cluster->restart(&error) : m_cluster->stop(&error);
        if (!ok) qWarning().noquote() << error;
        return ok;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_folder.isValid());
        QString error;
        m_cluster = testsupport::PgCluster::start(&error);
        QVERIFY2(m_cluster, qPrintable(QStringLiteral("cannot start a PostgreSQL test server: ") + error));
    }

    void init()
    {
        // Qt Test calls init before each data row too. Once the first row has made m_away, later
        // rows must keep it and the stopped server, so init leaves at once. A test without rows
        // has no data tag and gets a fresh start. This works as long as matchingWhileAway is the
        // only test with rows; a second one would inherit its copy.
        if (QTest::currentDataTag() && m_away) return;
        m_away.reset();
        QVERIFY(setServer(true));
    }

    void matchingWhileAway_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("hits");
        // a5 was written while away; a4 was written by another copy and never read by this one.
        QTest::newRow("empty: all the copy holds, newest first")
            << "" << QStringList {"a5", "a3", "a2", "a1"};
        // The two characters stand in the middle of 羊毛大衣, so a match may begin inside a word.
        QTest::newRow("two Chinese characters") << u"毛大"_qs << QStringList {"a5", "a1"};
        QTest::newRow("one character") << u"丝"_qs << QStringList {"a3", "a2"};
        QTest::newRow("SKU in lower case") << "gg-1001" << QStringList {"a1"};
        QTest::newRow("size SKU") << "1001-s" << QStringList {"a1"};
        QTest::newRow("brand in any case") << "Gucci" << QStringList {"a3", "a1"};
        QTest::newRow("full-width letters") << u"ＧＧ"_qs << QStringList {"a3", "a1"};
        // The terms may match in different fields: gucci is the brand of a1 and a3, 围巾 is in the
        // name of a3 alone.
        QTest::newRow("every term") << u"gucci 围巾"_qs << QStringList {"a3"};
        QTest::newRow("nothing") << "zz" << QStringList {};
    }
    void matchingWhileAway()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, hits);
        // Only the first row that runs does this setup; it ends with the server stopped, and the
        // later rows just search.
        if (!m_away) {
            const QString uri = freshDatabase();
            m_away = copy(uri, QStringLiteral("matching.sqlite"));
            auto other = copy(uri, QStringLiteral("other.sqlite"));
            QVERIFY(m_away && other);
            QVERIFY(m_away->applySearchIndexes(declaration()));
            QVERIFY(put(*m_away, TeamA, "a1", product("GG-1001", "GUCCI", u"羊毛大衣"_qs)));
            QVERIFY(put(*m_away, TeamA, "a2", product("PR-2002", "PRADA", u"真丝衬衫"_qs)));
            QVERIFY(put(*m_away, TeamA, "a3", product("GG-3003", "GUCCI", u"真丝围巾"_qs)));
            // Another team's product the copy holds too.
            QVERIFY(put(*m_away, TeamB, "b1", product("GG-1001", "GUCCI", u"羊毛大衣"_qs)));
            QCOMPARE(found(*m_away, QString()), (QStringList {"a3", "a2", "a1"}));
            // Must come after the search above, which would otherwise list a4 and bring it to this
            // copy.
            QVERIFY(put(*other, TeamA, "a4", product("GG-4004", "GUCCI", u"羊毛大衣"_qs)));
            other.reset();
            QVERIFY(setServer(false));
            // The copy notices the loss some time after the server stops. Writing a5 before that
            // would not test a write made while away.
            QTRY_VERIFY(!m_away->isReachable());
            QVERIFY(put(*m_away, TeamA, "a5", product("LV-5005", "LOUIS VUITTON", u"羊毛大衣"_qs)));
        }
        QCOMPARE(found(*m_away, query), hits);
    }

    // Pages on the copy follow one another like the server's.
    void pagesWhileAwayNeitherSkipNorRepeat()
    {
        auto db = copy(freshDatabase(), QStringLiteral("pages.sqlite"));
        QVERIFY(db);
        QVERIFY(db->applySearchIndexes(declaration()));
        // All seven have the same content, so nothing but the order of writing can decide the
        // order of the hits.
        for (int i = 0; i < 7; ++i)
            QVERIFY(put(*db, TeamA, QStringLiteral("p%1").arg(i), product("S", "B", u"大衣"_qs)));
        QVERIFY(setServer(false));
        QTRY_VERIFY(!db->isReachable());
        QStringList seen;
        std::optional<Database::SearchCursor> next;
        // Seven hits at three a page take three rounds: p6 to p4, p3 to p1, then p0 without a next
        // cursor. The bound of ten ends the loop if the cursor never runs out.
        for (int pages = 0; pages < 10; ++pages) {
            const auto page = db->search(TeamA, u"大衣"_qs, 3, next);
            QVERIFY2(page, qPrintable(page.error().message));
            seen << ids(page->documents);
            next = page->next;
            if (!next) break;
        }
        QCOMPARE(seen, (QStringList {"p6", "p5", "p4", "p3", "p2", "p1", "p0"}));
    }

    // The searcher reads its hits again when the server goes and when it returns: while away it
    // shows what the copy holds, with what was written meanwhile, and then what the server holds.
    void searcherFollowsTheServerGoingAndComing()
    {
        const QString uri = freshDatabase();
        auto db = copy(uri, QStringLiteral("searcher.sqlite"));
        auto other = copy(uri, QStringLiteral("searcher-other.sqlite"));
        QVERIFY(db && other);
        QVERIFY(db->applySearchIndexes(declaration()));
        QVERIFY(put(*db, TeamA, "p1", product("S1", "B", u"大衣"_qs)));
        // Holds a plain pointer to the database, so it is declared after db and destroyed before
        // it.
        search::Searcher searcher(db.get(), 10);
        QSignalSpy failed(&searcher, &search::Searcher::searchFailed);
        searcher.setScope(TeamA);
        searcher.setText(u"大衣"_qs);
        QTRY_COMPARE(ids(searcher.hits()), QStringList {"p1"});

        QVERIFY(setServer(false));
        QTRY_VERIFY(!db->isReachable());
        QVERIFY(put(*db, TeamA, "p2", product("S2", "B", u"大衣"_qs)));
        // No scope or text is set again, so p2 can only appear because the searcher read anew by
        // itself.
        QTRY_COMPARE(ids(searcher.hits()), (QStringList {"p2", "p1"}));

        QVERIFY(setServer(true));
        QTRY_VERIFY_WITH_TIMEOUT(db->isReachable(), 20000);
        // Written by the other copy, so seeing it proves that hits come from the server again and
        // not from this copy's own writes.
        QVERIFY(put(*other, TeamA, "p3", product("S3", "B", u"大衣"_qs)));
        QTRY_COMPARE_WITH_TIMEOUT(ids(searcher.hits()), (QStringList {"p3", "p2", "p1"}), 10000);
        QCOMPARE(failed.count(), 0);
    }

    // A page asked for after the server went continues the hits shown, on the copy's places.
    void searcherPagesOnAfterTheServerWent()
    {
        auto db = copy(freshDatabase(), QStringLiteral("paging.sqlite"));
        QVERIFY(db);
        QVERIFY(db->applySearchIndexes(declaration()));
        for (int i = 0; i < 5; ++i)
            QVERIFY(put(*db, TeamA, QStringLiteral("p%1").arg(i), product("S", "B", u"大衣"_qs)));
        search::Searcher searcher(db.get(), 2);
        searcher.setScope(TeamA);
        QTRY_COMPARE(ids(searcher.hits()), (QStringList {"p4", "p3"}));

        QVERIFY(setServer(false));
        QTRY_VERIFY(!db->isReachable());
        // Losing the server makes the searcher read its hits again, so wait until that has settled
        // before asking for a page.
        QTRY_VERIFY(!searcher.isBusy() && searcher.canLoadMore());
        searcher.loadMore();
        // Five products at two a page give 2, 4 and 5 hits. Waiting for the fourth keeps the
        // second loadMore from being called while the first is still under way.
        QTRY_COMPARE(searcher.hits().size(), 4);
        searcher.loadMore();
        QTRY_COMPARE(ids(searcher.hits()), (QStringList {"p4", "p3", "p2", "p1", "p0"}));
    }

    // The copy answers only what it has learned: a copy that never used the search cannot search
    // while the server is away, and one that did still can after it starts again without it.
    void copyAnswersWhatItHasLearned()
    {
        const QString uri = freshDatabase();
        auto used = copy(uri, QStringLiteral("used.sqlite"));
        auto fresh = copy(uri, QStringLiteral("fresh.sqlite"));
        QVERIFY(used && fresh);
        QVERIFY(used->applySearchIndexes(declaration()));
        QVERIFY(put(*used, TeamA, "p1", product("S1", "B", u"大衣"_qs)));
        QVERIFY(put(*used, TeamA, "p2", product("S2", "B", u"围巾"_qs)));
        QCOMPARE(found(*used, QString()), (QStringList {"p2", "p1"}));
        // Closed here and opened below on the same offline file, which stands for a program
        // restart.
        used.reset();

        QVERIFY(setServer(false));
        QTRY_VERIFY(!fresh->isReachable());
        const auto refused = fresh->search(TeamA, u"大衣"_qs, 10);
        // Having learned nothing must show as an error, since an empty list would claim that no
        // product matches.
        QCOMPARE(refused.error().code, ErrorCode::Unavailable);

        used = copy(uri, QStringLiteral("used.sqlite"));
        // Checked without waiting, because the server was already stopped when this copy was
        // opened.
        QVERIFY(used && !used->isReachable());
        QCOMPARE(found(*used, QString()), (QStringList {"p2", "p1"}));
        QCOMPARE(found(*used, u"大衣"_qs), QStringList {"p1"});
    }

    // Closes a copy left by matchingWhileAway before the server it belongs to goes.
    void cleanupTestCase()
    {
        m_away.reset();
        m_cluster.reset();
    }
};

VEMOR_TEST_GUILESS_MAIN(TestSearchOffline)

} // namespace tst_search_offline

#include "tst_search_offline.moc"
