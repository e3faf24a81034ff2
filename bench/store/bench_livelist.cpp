// The live pools as the store keeps them: a team with 5,000 open line items in an SQLite file.

#include "model/docpaths.h"
#include "model/orderrecords.h"
#include "platform/auth/auth.h"
#include "platform/docdb/docdb.h"
#include "platform/keychain/keychain.h"
#include "store/firestoremanager.h"
#include "store/localcache.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QJsonDocument>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

namespace {

const QString kTeam = QStringLiteral("team-a");
constexpr int kPool = 5000;

QString uuid(const QString &name)
{
    return QUuid::createUuidV5(QUuid(), name).toString(QUuid::WithoutBraces);
}

OrderLineItem lineItem(int n)
{
    // A copy: a fresh record reads the clock and the time zone.
    static const OrderLineItem prototype;
    OrderLineItem item = prototype;
    item.id = uuid(QStringLiteral("item %1").arg(n));
    item.bindOrder = uuid(QStringLiteral("order %1").arg(n / 10));
    item.teamId = kTeam;
    item.status = QStringLiteral("待采购");
    item.brand = QStringLiteral("PRADA");
    item.bindBrand = QStringLiteral("PRADA");
    item.description = QStringLiteral("Prada 尼龙双肩包 黑色 %1").arg(n);
    item.size = QStringLiteral("M");
    item.unitCost = Decimal::fromString(QStringLiteral("%1.50").arg(800 + n % 4000)).value();
    item.unitPrice = Decimal::fromString(QStringLiteral("%1.00").arg(1200 + n % 6000)).value();
    item.bindContact = uuid(QStringLiteral("client %1").arg(n % 97));
    item.timeStamp = 1700000000 + n;
    item.fisycalMonth = QStringLiteral("202405");
    return item;
}

// The team's open line items in a temporary file, and a store that follows them.
struct Pool {
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    MemoryKeychain keychain;
    auth::MemoryAuth auth;
    std::unique_ptr<docdb::Database> db;
    std::unique_ptr<LocalCache> cache;
    std::unique_ptr<FirestoreManager> store;

    Pool()
    {
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        db = docdb::Database::openSqlite(dir.filePath(QStringLiteral("v.sqlite"))).value();
        (void)db->ensureIndex(QStringLiteral("LineItems"), QStringList {"teamId", "status"});
        docdb::WriteBatch batch = db->batch();
        for (int n = 0; n < kPool; ++n) {
            const OrderLineItem item = lineItem(n);
            batch.set(db->document(docpath::lineItem(kTeam, item.bindOrder, item.id)),
                docdb::FieldMap(toJson(item)));
        }
        (void)batch.commit();
        cache = std::make_unique<LocalCache>(*settings, &keychain);
    }

    FirestoreManager &start()
    {
        FirestoreManager::Options options;
        options.context = StoreContext {db.get(), &auth, cache.get(), nullptr, nullptr};
        store = std::make_unique<FirestoreManager>(options);
        AppTeam team;
        team.id = kTeam;
        store->team()->setTeam(team);
        store->startListener(QStringLiteral("orderList"));
        while (store->activeOrderItemPool().size() < kPool)
            QCoreApplication::processEvents();
        return *store;
    }
};

// One line item changes; measured from the end of its commit until the pool holds the change: the
// listener's and the store's work on the main thread.
void BM_PoolOneModifiedLineItem(benchmark::State &state)
{
    Pool pool;
    FirestoreManager &store = pool.start();
    // A view over the pool, as a list screen shows it.
    QTableView view;
    view.setModel(store.activeOrderItemPoolModel());
    view.resize(1200, 800);
    view.show();
    QCoreApplication::processEvents();
    bool arrived = false;
    QObject::connect(&store, &FirestoreManager::activeOrderItemPoolChanged, [&] { arrived = true; });
    int round = 0;
    for (auto _ : state) {
        const OrderLineItem item = lineItem(round % kPool);
        const auto ref = pool.db->document(docpath::lineItem(kTeam, item.bindOrder, item.id));
        (void)ref.update({{QStringLiteral("notes"), QStringLiteral("note %1").arg(++round)}});
        arrived = false;
        QElapsedTimer clock;
        clock.start();
        while (!arrived)
            QCoreApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_PoolOneModifiedLineItem)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// The pool query alone, its documents left as text.
void BM_PoolQueryBare(benchmark::State &state)
{
    Pool pool;
    const docdb::Query query = pool.db->collectionGroup(QStringLiteral("LineItems"))
                                   .whereNotIn(QStringLiteral("status"), QJsonArray {"已完成", "已取消"})
                                   .whereEqualTo(QStringLiteral("teamId"), kTeam);
    for (auto _ : state) {
        auto result = query.get();
        benchmark::DoNotOptimize(result->size());
    }
}
BENCHMARK(BM_PoolQueryBare)->Unit(benchmark::kMillisecond);

// The query plus a bare Qt parse of every document: the floor for reading the rows.
void BM_PoolQueryBareParse(benchmark::State &state)
{
    Pool pool;
    const docdb::Query query = pool.db->collectionGroup(QStringLiteral("LineItems"))
                                   .whereNotIn(QStringLiteral("status"), QJsonArray {"已完成", "已取消"})
                                   .whereEqualTo(QStringLiteral("teamId"), kTeam);
    for (auto _ : state) {
        auto result = query.get();
        for (const docdb::DocumentSnapshot &document : result->documents())
            benchmark::DoNotOptimize(QJsonDocument::fromJson(document.json()).object().size());
    }
}
BENCHMARK(BM_PoolQueryBareParse)->Unit(benchmark::kMillisecond);

// The query with every document decoded into a record, as the pool does.
void BM_PoolQueryDecoded(benchmark::State &state)
{
    Pool pool;
    const docdb::Query query = pool.db->collectionGroup(QStringLiteral("LineItems"))
                                   .whereNotIn(QStringLiteral("status"), QJsonArray {"已完成", "已取消"})
                                   .whereEqualTo(QStringLiteral("teamId"), kTeam);
    for (auto _ : state) {
        auto result = query.get();
        QList<OrderLineItem> items;
        items.reserve(result->size());
        for (const docdb::DocumentSnapshot &document : result->documents())
            items.append(*decodeRecord<OrderLineItem>(document.json()));
        benchmark::DoNotOptimize(items.size());
    }
}
BENCHMARK(BM_PoolQueryDecoded)->Unit(benchmark::kMillisecond);

// From listening to a pool of 5,000 until every row is in the model.
void BM_PoolFirstLoad(benchmark::State &state)
{
    Pool pool;
    const docdb::Query query = pool.db->collectionGroup(QStringLiteral("LineItems"))
                                   .whereNotIn(QStringLiteral("status"), QJsonArray {"已完成", "已取消"})
                                   .whereEqualTo(QStringLiteral("teamId"), kTeam);
    for (auto _ : state) {
        RecordListModel<OrderLineItem> model;
        model.listen(query);
        while (!model.loaded())
            QCoreApplication::processEvents();
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_PoolFirstLoad)->Unit(benchmark::kMillisecond);

// A table of 50,000 rows scrolled a page at a time: one frame is the scroll and its paint.
void BM_Scroll50000Rows(benchmark::State &state)
{
    QList<OrderLineItem> items;
    items.reserve(50000);
    for (int n = 0; n < 50000; ++n)
        items.append(lineItem(n));
    RecordListModel<OrderLineItem> model;
    model.setRecords(items);
    QTableView view;
    view.verticalHeader()->setDefaultSectionSize(24);
    view.setModel(&model);
    // The columns a line-item list shows.
    const QStringList shown {
        "brand", "description", "size", "qty", "unitCost", "unitPrice", "status", "fisycalMonth"};
    for (int column = 0; column < model.columnCount(); ++column)
        view.setColumnHidden(column, !shown.contains(model.headerData(column, Qt::Horizontal).toString()));
    view.resize(1400, 900);
    view.show();
    QCoreApplication::processEvents();
    QScrollBar *bar = view.verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        view.viewport()->repaint();
    }
}
BENCHMARK(BM_Scroll50000Rows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
        qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
