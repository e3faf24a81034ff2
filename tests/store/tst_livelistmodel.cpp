#include "model/docpaths.h"
#include "model/orderrecords.h"
#include "platform/docdb/docdb.h"
#include "store/livelistmodel.h"
#include "support/testmain.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>

namespace tst_livelistmodel {

namespace {

const QString kTeam = QStringLiteral("t1");

OrderLineItem makeItem(int n, const QString &status, qint64 timeStamp)
{
    OrderLineItem item;
    item.id = QStringLiteral("li%1").arg(n, 4, 10, QLatin1Char('0'));
    item.bindOrder = QStringLiteral("o%1").arg(n % 7);
    item.teamId = kTeam;
    item.status = status;
    item.description = QStringLiteral("item %1").arg(n);
    item.timeStamp = timeStamp;
    item.fisycalMonth = QStringLiteral("202405");
    return item;
}

QString pathOf(const OrderLineItem &item)
{
    return docpath::lineItem(kTeam, item.bindOrder, item.id);
}

// A document the line-item record cannot read: its "qty" is text.
QJsonObject broken(const OrderLineItem &item)
{
    QJsonObject data = toJson(item);
    data.insert(QStringLiteral("qty"), QStringLiteral("two"));
    return data;
}

// The rows a fresh read of the query gives: its documents in order, without those that do not decode.
QStringList freshIds(const docdb::Query &query)
{
    QStringList ids;
    const Result<docdb::QuerySnapshot> result = query.get();
    if (!result) return {QStringLiteral("query failed: ") + result.error().message};
    for (const docdb::DocumentSnapshot &document : result->documents()) {
        if (decodeRecord<OrderLineItem>(document.json())) ids.append(document.id());
    }
    return ids;
}

// What a fresh read gives, every document with its stored text, those that do not decode included.
QStringList freshTexts(const docdb::Query &query)
{
    QStringList out;
    const Result<docdb::QuerySnapshot> result = query.get();
    if (!result) return {QStringLiteral("query failed: ") + result.error().message};
    for (const docdb::DocumentSnapshot &document : result->documents())
        out.append(document.path() + u' ' + QString::fromUtf8(document.json()));
    return out;
}

QStringList keptTexts(const LiveListModel &model)
{
    const std::optional<QList<docdb::DocumentSnapshot>> kept = model.documents();
    if (!kept) return {QStringLiteral("none kept")};
    QStringList out;
    for (const docdb::DocumentSnapshot &document : *kept)
        out.append(document.path() + u' ' + QString::fromUtf8(document.json()));
    return out;
}

QStringList descriptions(const RecordListModel<OrderLineItem> &model)
{
    QStringList out;
    for (const OrderLineItem &item : model.records())
        out.append(item.description);
    return out;
}

QList<OrderLineItem> freshRecords(const docdb::Query &query)
{
    QList<OrderLineItem> out;
    const Result<docdb::QuerySnapshot> result = query.get();
    if (!result) return {};
    for (const docdb::DocumentSnapshot &document : result->documents()) {
        if (auto item = decodeRecord<OrderLineItem>(document.json())) out.append(*item);
    }
    return out;
}

QStringList freshDescriptions(const docdb::Query &query)
{
    QStringList out;
    const Result<docdb::QuerySnapshot> result = query.get();
    if (!result) return {QStringLiteral("query failed: ") + result.error().message};
    for (const docdb::DocumentSnapshot &document : result->documents()) {
        if (auto item = decodeRecord<OrderLineItem>(document.json())) out.append(item->description);
    }
    return out;
}

} // namespace

class TestLiveListModel : public QObject {
    Q_OBJECT

    std::unique_ptr<docdb::Database> m_db;

    docdb::Query poolQuery(bool ordered) const
    {
        docdb::Query query = m_db->collectionGroup(QStringLiteral("LineItems"))
                                 .whereEqualTo(QStringLiteral("teamId"), kTeam)
                                 .whereNotIn(QStringLiteral("status"), QJsonArray {"已完成", "已取消"});
        if (ordered)
            query = query.orderBy(QStringLiteral("status"))
                        .orderBy(QStringLiteral("timeStamp"), docdb::Query::Descending);
        return query;
    }

    void put(const QString &path, const QJsonObject &data) { QVERIFY(m_db->document(path).set(data)); }

    // Runs the event loop until the model has taken every pending snapshot.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void init() { m_db = docdb::Database::openInMemory().value(); }

    void cleanup() { m_db.reset(); }

    // Random inserts, modifications (moves, other fields, turning bad and good again), removals and
    // documents leaving the query, replayed into the rows; after every step the rows equal a fresh
    // read of the query, and nothing resets the model after the first load.
    void followsRandomChanges_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("ordered");
        QTest::addColumn<int>("badPercent");
        QTest::addColumn<int>("initial");
        QTest::addColumn<bool>("onFile");
        QTest::newRow("path order, good documents") << 1u << false << 0 << 20 << false;
        QTest::newRow("path order, some bad documents") << 2u << false << 20 << 20 << false;
        QTest::newRow("ordered by status and time, moves") << 3u << true << 0 << 20 << false;
        QTest::newRow("ordered, moves and bad documents") << 4u << true << 25 << 20 << false;
        QTest::newRow("ordered, mostly bad documents") << 5u << true << 70 << 20 << false;
        // Large enough for the first snapshot to be decoded in parallel.
        QTest::newRow("large first snapshot with bad documents") << 6u << true << 10 << 700 << false;
        // On a file the first snapshot is read and decoded on another thread.
        QTest::newRow("first snapshot decoded on the side") << 7u << true << 10 << 700 << true;
        // Runs of it decoded while the rest is read.
        QTest::newRow("first snapshot decoded while read") << 9u << false << 10 << 1500 << true;
        QTest::newRow("small first snapshot on the side") << 8u << false << 30 << 20 << true;
        QTest::newRow("empty first snapshot on the side") << 10u << true << 10 << 0 << true;
    }
    void followsRandomChanges()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, ordered);
        QFETCH(int, badPercent);
        QFETCH(int, initial);
        QFETCH(bool, onFile);
        if (onFile) m_db = docdb::Database::openTemporary().value();
        QRandomGenerator random(seed);
        const QStringList statuses {"待采购", "已采购", "已发货", "已完成", "已取消"};
        QHash<int, OrderLineItem> items;
        for (int n = 0; n < initial; ++n) {
            items.insert(n, makeItem(n, statuses.at(random.bounded(3)), 1000 + random.bounded(50)));
            put(pathOf(items[n]), random.bounded(100) < badPercent ? broken(items[n]) : toJson(items[n]));
        }

        RecordListModel<OrderLineItem> model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy failures(&model, &LiveListModel::decodeFailed);
        // The documents kept beside the rows follow the query as well.
        model.setKeepsDocuments(true);
        QVERIFY(!model.documents());
        model.listen(poolQuery(ordered));
        QTRY_VERIFY(model.loaded());
        QCOMPARE(resets.size(), 1);
        QCOMPARE(model.ids(), freshIds(poolQuery(ordered)));
        // Every record whole, those decoded while the rest was read too, and each bad one told.
        QCOMPARE(model.records(), freshRecords(poolQuery(ordered)));
        QCOMPARE(failures.size(), poolQuery(ordered).get()->size() - model.rowCount());
        QCOMPARE(keptTexts(model), freshTexts(poolQuery(ordered)));

        int next = initial;
        for (int step = 0; step < 120; ++step) {
            const int action = random.bounded(10);
            const QList<int> keys = items.keys();
            const int n = keys.isEmpty() ? -1 : keys.at(random.bounded(int(keys.size())));
            const bool bad = random.bounded(100) < badPercent;
            if (action < 3 || n < 0) {
                items.insert(next, makeItem(next, statuses.at(random.bounded(3)), 1000 + random.bounded(50)));
                put(pathOf(items[next]), bad ? broken(items[next]) : toJson(items[next]));
                ++next;
            } else if (action < 8) {
                OrderLineItem &item = items[n];
                // A new time or status moves the row; a new description changes it in place; a
                // final status takes it out of the query.
                switch (random.bounded(3)) {
                case 0:
                    item.timeStamp = 1000 + random.bounded(50);
                    break;
                case 1:
                    item.status = statuses.at(random.bounded(int(statuses.size())));
                    break;
                default:
                    item.description = QStringLiteral("item %1 v%2").arg(n).arg(step);
                }
                put(pathOf(item), bad ? broken(item) : toJson(item));
            } else {
                QVERIFY(m_db->document(pathOf(items[n])).remove());
                items.remove(n);
            }
            settle();
            QCOMPARE(model.ids(), freshIds(poolQuery(ordered)));
            QCOMPARE(descriptions(model), freshDescriptions(poolQuery(ordered)));
            QCOMPARE(keptTexts(model), freshTexts(poolQuery(ordered)));
        }
        QCOMPARE(resets.size(), 1);
    }

    // One document that does not decode is reported alone; the others of the same snapshot arrive.
    void badDocumentIsSkippedAndReported()
    {
        const OrderLineItem good = makeItem(1, "待采购", 10);
        const OrderLineItem bad = makeItem(2, "待采购", 11);
        put(pathOf(good), toJson(good));
        put(pathOf(bad), broken(bad));
        RecordListModel<OrderLineItem> model;
        QSignalSpy failures(&model, &LiveListModel::decodeFailed);
        model.listen(poolQuery(false));
        QTRY_VERIFY(model.loaded());
        QCOMPARE(model.ids(), QStringList {good.id});
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures.first().at(0).value<docdb::DocumentSnapshot>().path(), pathOf(bad));
        QCOMPARE(failures.first().at(1).value<DecodeFailure>().path, QStringLiteral("qty"));

        // Mended, the document takes its row; the good one is untouched.
        put(pathOf(bad), toJson(bad));
        QTRY_COMPARE(model.rowCount(), 2);
        QCOMPARE(failures.size(), 1);
    }

    void columnsAndRolesComeFromTheFields()
    {
        RecordListModel<OrderLineItem> model;
        OrderLineItem item = makeItem(7, "待采购", 42);
        item.unitCost = *Decimal::fromString(u"12.50");
        model.setRecords({item});
        const QStringList fields = recordFieldNames<OrderLineItem>();
        QCOMPARE(model.columnCount(), int(fields.size()));
        const int description = int(fields.indexOf(QStringLiteral("description")));
        const int cost = int(fields.indexOf(QStringLiteral("unitCost")));
        QCOMPARE(model.headerData(description, Qt::Horizontal).toString(), QStringLiteral("description"));
        QCOMPARE(model.index(0, description).data().toString(), item.description);
        QCOMPARE(model.index(0, cost).data().toString(), QStringLiteral("12.5"));
        QCOMPARE(
            model.index(0, 0).data(LiveListModel::FirstFieldRole + cost).value<Decimal>(), item.unitCost);
        QCOMPARE(model.index(0, 0).data(LiveListModel::IdRole).toString(), item.id);
        QCOMPARE(
            model.roleNames().value(LiveListModel::FirstFieldRole + description), QByteArray("description"));
    }

    // Pages follow the last document (its ordered value and its path): equal values at a page
    // edge are neither skipped nor repeated, a bad document at the edge does not stop the paging,
    // and a record that moved between pages is updated where it is shown.
    void pagesFollowTheLastDocument_data()
    {
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<QList<int>>("badDocuments");
        QTest::newRow("ties across every page edge") << 3 << QList<int> {};
        QTest::newRow("one document per page") << 1 << QList<int> {};
        QTest::newRow("a bad document closes a page") << 3 << QList<int> {2, 5};
        QTest::newRow("a page of nothing but bad documents") << 2 << QList<int> {2, 3};
        QTest::newRow("one page for all") << 50 << QList<int> {0};
    }
    void pagesFollowTheLastDocument()
    {
        QFETCH(int, pageSize);
        QFETCH(QList<int>, badDocuments);
        // Ten documents, in pairs of equal times.
        QStringList expected;
        for (int n = 0; n < 10; ++n) {
            const OrderLineItem item = makeItem(n, "待采购", 100 - n / 2);
            put(pathOf(item), badDocuments.contains(n) ? broken(item) : toJson(item));
        }
        const docdb::Query query = m_db->collectionGroup(QStringLiteral("LineItems"))
                                       .orderBy(QStringLiteral("timeStamp"), docdb::Query::Descending);
        expected = freshIds(query);
        RecordListModel<OrderLineItem> model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setPagedQuery(query, pageSize);
        QVERIFY(model.rowCount() <= pageSize);
        while (model.canFetchMore(QModelIndex())) {
            model.fetchMore(QModelIndex());
            // One request at a time: asking again while it runs does nothing.
            QVERIFY(!model.canFetchMore(QModelIndex()));
            model.fetchMore(QModelIndex());
            QTRY_VERIFY(!model.loading());
        }
        QCOMPARE(model.ids(), expected);
        QVERIFY(model.exhausted());
    }

    void pageBringingAShownRecordUpdatesIt()
    {
        for (int n = 0; n < 6; ++n) {
            const OrderLineItem item = makeItem(n, "待采购", 100 - n);
            put(pathOf(item), toJson(item));
        }
        const docdb::Query query = m_db->collectionGroup(QStringLiteral("LineItems"))
                                       .orderBy(QStringLiteral("timeStamp"), docdb::Query::Descending);
        RecordListModel<OrderLineItem> model;
        model.setPagedQuery(query, 3);
        QCOMPARE(model.rowCount(), 3);
        // The first row is edited elsewhere and now sorts into the second page.
        OrderLineItem moved = makeItem(0, "待采购", 50);
        moved.description = QStringLiteral("moved");
        put(pathOf(moved), toJson(moved));
        while (!model.exhausted()) {
            model.fetchNextPage();
            QTRY_VERIFY(!model.loading());
        }
        QCOMPARE(model.rowCount(), 6);
        QCOMPARE(model.recordById(moved.id)->description, QStringLiteral("moved"));
    }

    void upsertReplacesOrAppends()
    {
        RecordListModel<OrderLineItem> model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRecords({makeItem(1, "待采购", 1), makeItem(2, "待采购", 2)});
        OrderLineItem changed = makeItem(1, "已采购", 1);
        model.upsert(changed);
        model.upsert(makeItem(3, "待采购", 3));
        QCOMPARE(model.ids(), (QStringList {"li0001", "li0002", "li0003"}));
        QCOMPARE(model.recordAt(0).status, QStringLiteral("已采购"));
        QVERIFY(model.removeById(QStringLiteral("li0002")));
        QVERIFY(!model.removeById(QStringLiteral("li0002")));
        QCOMPARE(model.ids(), (QStringList {"li0001", "li0003"}));
    }

    // A row is found by id the same way whether the ids are read in place (the first lookups after a
    // change) or through the index made after many lookups: the first row of a repeated id, none for
    // an unknown one, and the rows as they stand after a change.
    void rowOfFollowsTheRowsBeforeAndAfterItsIndex()
    {
        RecordListModel<OrderLineItem> model;
        QList<OrderLineItem> records;
        for (int n = 0; n < 8; ++n)
            records.append(makeItem(n, "待采购", n));
        OrderLineItem repeated = makeItem(3, "已采购", 99);
        records.append(repeated);
        model.setRecords(records);
        for (int round = 0; round < 4; ++round) {
            for (int n = 0; n < 8; ++n)
                QCOMPARE(model.rowOf(records.at(n).id), n);
            QCOMPARE(model.rowOf(QStringLiteral("li9999")), -1);
            QCOMPARE(model.rowOf(QString()), -1);
        }
        QVERIFY(model.removeById(QStringLiteral("li0001")));
        QCOMPARE(model.rowOf(QStringLiteral("li0001")), -1);
        QCOMPARE(model.rowOf(QStringLiteral("li0003")), 2);
        QCOMPARE(model.rowOf(QStringLiteral("li0007")), 6);
        for (int round = 0; round < 4; ++round)
            QCOMPARE(model.rowOf(QStringLiteral("li0005")), 4);
        model.upsert(makeItem(12, "待采购", 12));
        QCOMPARE(model.rowOf(QStringLiteral("li0012")), 8);
        QCOMPARE(model.rowOf(QStringLiteral("li0000")), 0);
    }

    // The selection of a view follows its row through moves, and is found again by id after a
    // reset, also through a sorting proxy.
    void selectionIsKeptById()
    {
        for (int n = 0; n < 5; ++n) {
            const OrderLineItem item = makeItem(n, "待采购", 100 + n);
            put(pathOf(item), toJson(item));
        }
        RecordListModel<OrderLineItem> model;
        model.listen(poolQuery(true));
        QTRY_VERIFY(model.loaded());
        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        QItemSelectionModel selection(&proxy);
        SelectionKeeper keeper(&selection);
        const int row = model.rowOf(QStringLiteral("li0002"));
        selection.setCurrentIndex(
            proxy.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

        OrderLineItem moved = makeItem(2, "待采购", 999);
        put(pathOf(moved), toJson(moved));
        QTRY_COMPARE(model.rowOf(QStringLiteral("li0002")), 0);
        QCOMPARE(selection.currentIndex().data(LiveListModel::IdRole).toString(), QStringLiteral("li0002"));

        model.listen(poolQuery(false));
        QTRY_VERIFY(!model.loading());
        QCOMPARE(selection.currentIndex().data(LiveListModel::IdRole).toString(), QStringLiteral("li0002"));
        QCOMPARE(selection.selectedRows().size(), 1);
        QCOMPARE(selection.selectedRows().first().data(LiveListModel::IdRole).toString(),
            QStringLiteral("li0002"));
    }

    void stoppedModelKeepsItsRows()
    {
        const OrderLineItem item = makeItem(1, "待采购", 1);
        put(pathOf(item), toJson(item));
        RecordListModel<OrderLineItem> model;
        model.setKeepsDocuments(true);
        model.listen(poolQuery(false));
        QTRY_VERIFY(model.loaded());
        QCOMPARE(keptTexts(model), freshTexts(poolQuery(false)));
        model.stop();
        QVERIFY(!model.isListening());
        // Documents are kept only for a listener that delivers them.
        QVERIFY(!model.documents());
        put(pathOf(makeItem(2, "待采购", 2)), toJson(makeItem(2, "待采购", 2)));
        settle();
        QCOMPARE(model.ids(), QStringList {item.id});
    }
};

VEMOR_TEST_MAIN(TestLiveListModel)

} // namespace tst_livelistmodel

#include "tst_livelistmodel.moc"
