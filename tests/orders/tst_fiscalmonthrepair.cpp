#include "model/coding.h"
#include "orderfixture.h"
#include "orders/data/fiscalmonthrepair.h"
#include "platform/docdb/sqlitebackend.h"
#include "support/faultybackend.h"
#include "support/pgcluster.h"
#include "support/testmain.h"

#include <QSignalSpy>
#include <QTimer>

namespace tst_fiscalmonthrepair {

// A list whose first result the test says is being read.
struct ReadingList : RecordListModel<Order> {
    void setReading(bool reading) { setLoading(reading); }
};

// Where a fixture's documents live. The repair writes on a connection of its own where there can be
// one (a file on disk), and on the window's connection elsewhere.
enum class Storage { memory, disk, server };

// Orders and line items stored without a fiscal month get one when the team opens, on a file and on a
// shared server alike; the look reads only those records, and the writes leave the window turns.
class TestFiscalMonthRepair : public QObject {
    Q_OBJECT

    std::unique_ptr<testsupport::PgCluster> m_cluster;
    int m_databases = 0;

    // A fixture over a fresh database: in memory, a file on disk, or one of its own on the test server.
    std::unique_ptr<OrderFixture> fixture(Storage storage)
    {
        if (storage == Storage::memory) return std::make_unique<OrderFixture>();
        if (storage == Storage::disk) {
            auto opened = docdb::Database::openTemporary();
            if (!opened) return nullptr;
            return std::make_unique<OrderFixture>(std::move(*opened));
        }
        if (!m_cluster) {
            QString error;
            m_cluster = testsupport::PgCluster::start(&error);
            if (!m_cluster) qWarning().noquote() << "cannot start a PostgreSQL test server:" << error;
        }
        if (!m_cluster) return nullptr;
        const QString name = QStringLiteral("r%1").arg(++m_databases);
        QString error;
        if (!m_cluster->execute(QStringLiteral("CREATE DATABASE ") + name, &error)) {
            qWarning().noquote() << error;
            return nullptr;
        }
        auto opened = docdb::Database::openPostgres(m_cluster->connectionString(name));
        if (!opened) return nullptr;
        return std::make_unique<OrderFixture>(std::move(*opened));
    }

    static QString monthOf(OrderFixture &o, const QString &path)
    {
        const QJsonObject data = o.f.db->document(path).get()->data();
        return data.contains(u"fisycalMonth") ? data.value(u"fisycalMonth").toString() : QStringLiteral("-");
    }

    // The program's own run, as a team opens: the one OrdersData starts, awaited to its end.
    static Result<FiscalMonthFill> openTeam(OrderFixture &o)
    {
        auto *repair = o.data().findChild<FiscalMonthRepair *>();
        if (!repair) return Error {ErrorCode::NotFound, QStringLiteral("no repair")};
        QSignalSpy finished(repair, &FiscalMonthRepair::finished);
        Q_EMIT o.store->teamReady();
        if (!finished.wait(30000)) return Error {ErrorCode::DeadlineExceeded, QStringLiteral("no end")};
        return repair->lastRun();
    }

private Q_SLOTS:
    void onlyRecordsWithoutAMonthAreReadAndFilled_data()
    {
        QTest::addColumn<Storage>("storage");
        QTest::newRow("file") << Storage::memory;
        QTest::newRow("file on disk") << Storage::disk;
        QTest::newRow("shared server") << Storage::server;
    }

    // An empty month and a missing one are mended (the line items with their order's month, an orphan
    // with its own time's); a month a user chose is kept; the other records are not read, and the next
    // opening finds nothing.
    void onlyRecordsWithoutAMonthAreReadAndFilled()
    {
        QFETCH(Storage, storage);
        const std::unique_ptr<OrderFixture> made = fixture(storage);
        QVERIFY(made);
        OrderFixture &o = *made;
        for (int i = 0; i < 30; ++i) {
            const Order kept = o.order(QStringLiteral("k%1").arg(i));
            o.putOrder(kept, {o.item(QStringLiteral("k%1-a").arg(i), kept.id)});
        }
        Order empty = o.order(QStringLiteral("empty")); // dated 2023-11-15
        empty.fisycalMonth.clear();
        OrderLineItem a = o.item(QStringLiteral("a"), empty.id);
        a.fisycalMonth.clear();
        const OrderLineItem b = o.item(QStringLiteral("b"), empty.id); // 202401 already
        o.putOrder(empty, {a, b});
        const Order none = o.order(QStringLiteral("none"), QStringLiteral("active"), QStringLiteral("已付款"),
            1'710'000'000); // 2024-03-10
        OrderLineItem c = o.item(QStringLiteral("c"), none.id);
        c.fisycalMonth.clear();
        o.putOrder(none, {c});
        QJsonObject stored = toJson(none);
        stored.remove(QStringLiteral("fisycalMonth"));
        QVERIFY(o.f.db->document(docpath::order(o.team, none.id)).set(docdb::FieldMap(stored)));
        Order chosen = o.order(QStringLiteral("chosen")); // dated November, booked in May
        chosen.fisycalMonth = QStringLiteral("202405");
        OrderLineItem d = o.item(QStringLiteral("d"), chosen.id);
        d.fisycalMonth.clear();
        o.putOrder(chosen, {d});
        OrderLineItem orphan = o.item(QStringLiteral("x"), QStringLiteral("gone"));
        orphan.fisycalMonth.clear();
        orphan.timeStamp = 1'720'000'000; // 2024-07-03
        o.f.put(docpath::lineItem(o.team, orphan.bindOrder, orphan.id), orphan);

        const Result<FiscalMonthFill> first = openTeam(o);
        QVERIFY2(first, qPrintable(first.error().message));
        // Two orders, four line items: nothing else was read.
        QCOMPARE(*first, (FiscalMonthFill {6, 6}));
        QCOMPARE(monthOf(o, docpath::order(o.team, empty.id)), QStringLiteral("202311"));
        QCOMPARE(monthOf(o, docpath::lineItem(o.team, empty.id, a.id)), QStringLiteral("202311"));
        QCOMPARE(monthOf(o, docpath::lineItem(o.team, empty.id, b.id)), QStringLiteral("202401"));
        QCOMPARE(monthOf(o, docpath::order(o.team, none.id)), QStringLiteral("202403"));
        QCOMPARE(monthOf(o, docpath::lineItem(o.team, none.id, c.id)), QStringLiteral("202403"));
        QCOMPARE(monthOf(o, docpath::order(o.team, chosen.id)), QStringLiteral("202405"));
        QCOMPARE(monthOf(o, docpath::lineItem(o.team, chosen.id, d.id)), QStringLiteral("202405"));
        QCOMPARE(
            monthOf(o, docpath::lineItem(o.team, orphan.bindOrder, orphan.id)), QStringLiteral("202407"));
        // What the mended items sell moved into their months.
        const QJsonObject aggregate = o.f.db->document(docpath::finance(o.team)).get()->data();
        QCOMPARE(aggregate[u"2023"][u"orderSale"][u"11"].toDouble(), 100.0);
        QCOMPARE(aggregate[u"2024"][u"orderSale"][u"03"].toDouble(), 100.0);
        QCOMPARE(aggregate[u"2024"][u"orderSale"][u"05"].toDouble(), 100.0);

        const Result<FiscalMonthFill> again = openTeam(o);
        QVERIFY2(again, qPrintable(again.error().message));
        QCOMPARE(*again, (FiscalMonthFill {0, 0}));
    }

    // The look and each few orders' writes take turns of their own: the window runs in between.
    void theWindowTurnsWhileItFills()
    {
        OrderFixture o;
        for (int i = 0; i < 100; ++i) {
            Order order = o.order(QStringLiteral("o%1").arg(i));
            order.fisycalMonth.clear();
            o.putOrder(order, {});
        }
        FiscalMonthRepair repair;
        QSignalSpy finished(&repair, &FiscalMonthRepair::finished);
        repair.start(o.f.db.get(), o.team);
        QVERIFY(repair.isRunning());
        // Queued after the run's first step: it comes while the run still has its writes ahead.
        bool runningWhenTurned = false;
        QTimer::singleShot(0, &repair, [&] { runningWhenTurned = repair.isRunning(); });
        QVERIFY(finished.wait(30000));
        QVERIFY(runningWhenTurned);
        QVERIFY(repair.lastRun());
        QCOMPARE(repair.lastRun()->filled, 100);
        QCOMPARE(monthOf(o, docpath::order(o.team, QStringLiteral("o99"))), QStringLiteral("202311"));
    }

    // On a file the run writes on a connection of its own: the window's lists follow its commits, and
    // a run stopped between two transactions (the team closed) leaves the rest, which the next opening
    // fills, every line item's sale counted once in its month.
    void aRunStoppedMidwayIsFinishedByTheNext()
    {
        auto opened = docdb::Database::openTemporary();
        QVERIFY(opened);
        OrderFixture o(std::move(*opened));
        const int orders = 400;
        for (int i = 0; i < orders; ++i) {
            Order order = o.order(QStringLiteral("o%1").arg(i)); // dated 2023-11-15
            order.fisycalMonth.clear();
            OrderLineItem item = o.item(QStringLiteral("i%1").arg(i), order.id);
            item.fisycalMonth.clear();
            o.putOrder(order, {item});
        }
        int dated = 0;
        const docdb::ListenerRegistration listening
            = o.f.db->collection(docpath::orders(o.team))
                  .whereEqualTo(QStringLiteral("fisycalMonth"), QStringLiteral("202311"))
                  .addSnapshotListener(
                      nullptr, [&dated](const docdb::QuerySnapshot &snapshot, const Error &) {
                          dated = int(snapshot.size());
                      });
        auto first = std::make_unique<FiscalMonthRepair>();
        QSignalSpy firstFinished(first.get(), &FiscalMonthRepair::finished);
        first->start(o.f.db.get(), o.team);
        // Its first transaction reached the window's list; the next wait for this thread's turns.
        while (dated == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        first.reset();
        QVERIFY(firstFinished.isEmpty());
        const auto storedMonths = [&o] {
            const Result<docdb::QuerySnapshot> read = o.f.db->collection(docpath::orders(o.team)).get();
            if (!read) return -1;
            int filled = 0;
            for (const docdb::DocumentSnapshot &order : read->documents())
                filled += order.data().value(u"fisycalMonth").toString().isEmpty() ? 0 : 1;
            return filled;
        };
        const int filledBefore = storedMonths();
        QVERIFY(filledBefore > 0);
        QVERIFY(filledBefore < orders);

        FiscalMonthRepair next;
        QSignalSpy finished(&next, &FiscalMonthRepair::finished);
        next.start(o.f.db.get(), o.team);
        QVERIFY(finished.wait(30000));
        QVERIFY2(next.lastRun(), qPrintable(next.lastRun().error().message));
        const int left = 2 * (orders - filledBefore);
        QCOMPARE(*next.lastRun(), (FiscalMonthFill {left, left}));
        QCOMPARE(storedMonths(), orders);
        QTRY_COMPARE(dated, orders);
        const QJsonObject aggregate = o.f.db->document(docpath::finance(o.team)).get()->data();
        QCOMPARE(aggregate[u"2023"][u"orderSale"][u"11"].toDouble(), 100.0 * orders);
    }

    // Nothing is read or written while a list it writes into reads its first result.
    void waitsForTheListsFirstResults()
    {
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        order.fisycalMonth.clear();
        o.putOrder(order, {});
        const QString path = docpath::order(o.team, order.id);
        ReadingList list;
        list.setReading(true);
        FiscalMonthRepair repair;
        QSignalSpy finished(&repair, &FiscalMonthRepair::finished);
        repair.start(o.f.db.get(), o.team, {&list});
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();
        QVERIFY(repair.isRunning());
        QCOMPARE(monthOf(o, path), QString());
        list.setReading(false);
        QVERIFY(finished.wait(30000));
        QCOMPARE(monthOf(o, path), QStringLiteral("202311"));
    }

    // A look that fails ends the run with its error: a later opening tries again.
    void aFailedLookEndsTheRun()
    {
        auto inner = docdb::SqliteBackend::open(QStringLiteral(":memory:"));
        QVERIFY(inner);
        auto backend = std::make_unique<testsupport::FaultyBackend>(std::move(*inner));
        testsupport::FaultyBackend *faulty = backend.get();
        docdb::Database db(std::move(backend));
        faulty->reachable = false;
        FiscalMonthRepair repair;
        QSignalSpy finished(&repair, &FiscalMonthRepair::finished);
        repair.start(&db, QStringLiteral("t1"));
        QVERIFY(finished.wait(30000));
        QVERIFY(!repair.isRunning());
        QVERIFY(!repair.lastRun());
        QCOMPARE(repair.lastRun().error().code, ErrorCode::Unavailable);
    }
};

VEMOR_TEST_MAIN(TestFiscalMonthRepair)

} // namespace tst_fiscalmonthrepair

#include "tst_fiscalmonthrepair.moc"
