// What another copy's changes cost the listeners of this one: the changed documents are read
// together, once, and a page is read again only when a change can touch it.
#include "platform/docdb/docdb.h"
#include "platform/docdb/sqlitebackend.h"
#include "support/testmain.h"

#include <QTest>

namespace tst_docdb_changes {

using namespace docdb;

namespace {

// The backend of a copy whose server announces other copies' writes; it counts its reads.
class AnnouncingBackend final : public Backend {
public:
    explicit AnnouncingBackend(std::unique_ptr<Backend> inner)
        : m_inner(std::move(inner))
    {
    }
    int gets = 0;
    int queries = 0;
    QList<QStringList> manyReads;

    // Another copy wrote: stored behind this copy's back, then announced.
    void writeElsewhere(const QList<Write> &writes)
    {
        QStringList paths;
        for (const Write &write : writes)
            paths.append(write.path);
        QVERIFY(m_inner->commit(writes));
        Q_EMIT changed(paths);
    }

    Result<std::optional<StoredDocument>> get(const QString &path) override
    {
        ++gets;
        return m_inner->get(path);
    }
    Result<QList<std::optional<StoredDocument>>> getMany(const QStringList &paths) override
    {
        manyReads.append(paths);
        return m_inner->getMany(paths);
    }
    Result<QList<StoredDocument>> runQuery(const QuerySpec &spec) override
    {
        ++queries;
        return m_inner->runQuery(spec);
    }
    Result<void> commit(const QList<Write> &writes) override { return m_inner->commit(writes); }
    Result<void> ensureIndex(const QString &collectionId, const FieldPath &field) override
    {
        return m_inner->ensureIndex(collectionId, field);
    }

private:
    std::unique_ptr<Backend> m_inner;
};

Write setWrite(const QString &path, const QJsonObject &data)
{
    return *makeSetWrite(path, FieldMap(data), SetOptions());
}

} // namespace

class TestDocdbChanges : public QObject {
    Q_OBJECT

    AnnouncingBackend *m_backend = nullptr;
    std::unique_ptr<Database> m_db;

private Q_SLOTS:
    void init()
    {
        auto inner = SqliteBackend::open(QStringLiteral(":memory:"));
        QVERIFY(inner);
        auto backend = std::make_unique<AnnouncingBackend>(std::move(*inner));
        m_backend = backend.get();
        m_db = std::make_unique<Database>(std::move(backend));
        for (int i = 1; i <= 4; ++i)
            QVERIFY(m_db->document(QStringLiteral("Order/o%1").arg(i)).set({{"status", "open"}, {"n", i}}));
    }

    void aBurstOfChangesIsReadOnceForEveryListener()
    {
        QList<int> calls {0, 0, 0};
        QList<DocumentChange> open;
        QObject context;
        auto all = m_db->collection("Order").addSnapshotListener(
            &context, [&](const QuerySnapshot &, const Error &) { ++calls[0]; });
        auto opened = m_db->collection("Order")
                          .whereEqualTo("status", "open")
                          .addSnapshotListener(&context, [&](const QuerySnapshot &snapshot, const Error &) {
                              ++calls[1];
                              open = snapshot.documentChanges();
                          });
        auto one = m_db->document("Order/o2")
                       .addSnapshotListener(
                           &context, [&](const DocumentSnapshot &, const Error &) { ++calls[2]; });
        QTRY_COMPARE(calls, (QList<int> {1, 1, 1}));
        m_backend->gets = 0;
        m_backend->manyReads.clear();

        m_backend->writeElsewhere({setWrite("Order/o2", {{"status", "done"}, {"n", 2}}),
            setWrite("Order/o3", {{"status", "open"}, {"n", 30}}),
            setWrite("Order/o9", {{"status", "open"}})});
        QTRY_COMPARE(calls, (QList<int> {2, 2, 2}));
        QCOMPARE(m_backend->manyReads.size(), 1);
        QStringList read = m_backend->manyReads.first();
        read.sort();
        QCOMPARE(read, (QStringList {"Order/o2", "Order/o3", "Order/o9"}));
        QCOMPARE(m_backend->gets, 0);
        QCOMPARE(open.size(), 3); // o2 left, o3 changed, o9 came
        QCOMPARE(m_db->collection("Order").whereEqualTo("status", "open").get()->size(), 4);
    }

    void aPageIsReadAgainOnlyWhenAChangeCanTouchIt()
    {
        int calls = 0;
        int flushes = 0;
        QObject context;
        auto page
            = m_db->collection("Order")
                  .whereEqualTo("status", "open")
                  .orderBy("n")
                  .limit(2)
                  .addSnapshotListener(&context, [&](const QuerySnapshot &, const Error &) { ++calls; });
        // Hears every change: once it has, the page has had its chance too.
        auto all = m_db->collection("Order").addSnapshotListener(
            &context, [&](const QuerySnapshot &, const Error &) { ++flushes; });
        QTRY_COMPARE(flushes, 1);
        QCOMPARE(calls, 1);
        const int before = m_backend->queries;

        // Neither shown nor matching: the page stays as it is, unread.
        m_backend->writeElsewhere({setWrite("Order/x1", {{"status", "done"}, {"n", 0}})});
        QTRY_COMPARE(flushes, 2);
        m_backend->writeElsewhere({setWrite("Order/o4", {{"status", "done"}, {"n", 4}})});
        QTRY_COMPARE(flushes, 3);
        QCOMPARE(m_backend->queries, before);
        QCOMPARE(calls, 1);
        // One it shows is read again.
        m_backend->writeElsewhere({setWrite("Order/o1", {{"status", "open"}, {"n", 10}})});
        QTRY_COMPARE(flushes, 4);
        QCOMPARE(m_backend->queries, before + 1);
        QCOMPARE(calls, 2);
        // One that matches now, though not shown, may belong on the page.
        m_backend->writeElsewhere({setWrite("Order/x2", {{"status", "open"}, {"n", -1}})});
        QTRY_COMPARE(flushes, 5);
        QCOMPARE(m_backend->queries, before + 2);
        QCOMPARE(calls, 3);
    }
};

VEMOR_TEST_GUILESS_MAIN(TestDocdbChanges)

} // namespace tst_docdb_changes

#include "tst_docdb_changes.moc"
