// Packing a box of 500 unshipped line items: the one batch of the shipment, its manifests, the
// line items' statuses and bindings and the orders' bindings, on an SQLite file and on a throwaway
// PostgreSQL server; the time until the shipment pool holds the new box; and the freight balance
// over 500 manifests.

#include "model/appset.h"
#include "model/docpaths.h"
#include "platform/auth/auth.h"
#include "platform/docdb/docdb.h"
#include "platform/docdb/postgresbackend.h"
#include "platform/keychain/keychain.h"
#include "shipping/data/shippingoperations.h"
#include "shipping/data/shippingrules.h"
#include "store/firestoremanager.h"
#include "store/indexes.h"
#include "store/localcache.h"
#include "support/pgcluster.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

const QString kTeam = QStringLiteral("team-a");
constexpr int kItems = 500;
constexpr int kItemsPerOrder = 5;

testsupport::PgCluster &cluster()
{
    static testsupport::PgCluster *shared = [] {
        testsupport::PgCluster::Options options;
        options.durable = qEnvironmentVariableIntValue("VEMOR_BENCH_FAST_COMMITS") == 0;
        QString error;
        auto started = testsupport::PgCluster::start(options, &error);
        if (!started) qFatal("cannot start a PostgreSQL server: %s", qPrintable(error));
        return started.release();
    }();
    return *shared;
}

// A store of team-a over one database, its pools listening.
struct Box {
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    MemoryKeychain keychain;
    auth::MemoryAuth auth;
    std::unique_ptr<docdb::Database> db;
    std::unique_ptr<LocalCache> cache;
    std::unique_ptr<FirestoreManager> store;
    int round = 0;

    explicit Box(bool postgres)
    {
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        if (postgres) {
            auto backend = docdb::PostgresBackend::open(cluster().uri());
            if (!backend) qFatal("cannot connect: %s", qPrintable(backend.error().message));
            db = std::make_unique<docdb::Database>(std::move(*backend));
        } else {
            db = docdb::Database::openSqlite(dir.filePath(QStringLiteral("v.sqlite"))).value();
        }
        if (auto applied = db->applyIndexes(programIndexes()); !applied)
            qFatal("cannot apply the indexes: %s", qPrintable(applied.error().message));
        cache = std::make_unique<LocalCache>(*settings, &keychain);
        FirestoreManager::Options options;
        options.context = StoreContext {db.get(), &auth, cache.get(), nullptr, nullptr};
        options.toastDuration = std::chrono::milliseconds(1);
        store = std::make_unique<FirestoreManager>(options);
        AppTeam team;
        team.id
            = kTeam + (postgres ? QStringLiteral("-%1").arg(QDateTime::currentMSecsSinceEpoch()) : QString());
        team.preference.shippingStatus = AppSet::shippingStatus();
        store->team()->setTeam(team);
        store->startListener(QStringLiteral("shippingList"));
        QCoreApplication::processEvents();
    }

    // 500 fresh unshipped line items of 100 orders, as the creation screen hands them over.
    QList<OrderLineItem> seedItems()
    {
        const QString team = store->team()->team().id;
        QList<OrderLineItem> items;
        docdb::WriteBatch batch = db->batch();
        for (int n = 0; n < kItems; ++n) {
            if (n % kItemsPerOrder == 0) {
                Order order;
                order.id = QStringLiteral("r%1-o%2").arg(round).arg(n / kItemsPerOrder);
                order.status = QStringLiteral("active");
                batch.set(db->document(docpath::order(team, order.id)), docdb::FieldMap(toJson(order)));
            }
            OrderLineItem item;
            item.id = QStringLiteral("r%1-l%2").arg(round).arg(n);
            item.bindOrder = QStringLiteral("r%1-o%2").arg(round).arg(n / kItemsPerOrder);
            item.bindContact = QStringLiteral("client-%1").arg(n % 37);
            item.bindBrand = QStringLiteral("brand-%1").arg(n % 11);
            item.teamId = team;
            item.status = QStringLiteral("待采购");
            item.brand = QStringLiteral("Bottega Veneta");
            item.description = QStringLiteral("小包包 %1").arg(n);
            batch.set(db->document(docpath::lineItem(team, item.bindOrder, item.id)),
                docdb::FieldMap(toJson(item)));
            items.append(item);
        }
        if (!batch.commit()) qFatal("cannot seed line items");
        ++round;
        return items;
    }
};

void createShipment(benchmark::State &state, bool postgres)
{
    Box box(postgres);
    ShippingOperations operations(*box.store);
    QList<double> commits;
    QList<double> pool;
    QList<double> cacheWrites;
    QList<double> turnRest;
    const RecordListModel<Shipping> *shipments = box.store->activeShippingPoolModel();
    for (auto _ : state) {
        state.PauseTiming();
        const QList<OrderLineItem> items = box.seedItems();
        QCoreApplication::processEvents();
        // The pool's cache write is due a second after a change and runs on whichever turn of
        // the event loop comes next: written here, it stays out of the measured window (it is
        // timed on its own below).
        box.store->flushCache();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        QString id;
        qint64 shown = -1;
        // The moment the pool's rows hold the box, not the end of the event-loop turn that
        // brought it: other work due in that turn is not the listener's.
        const QMetaObject::Connection watch = QObject::connect(shipments, &LiveListModel::rowsUpdated, [&] {
            if (shown < 0 && !id.isEmpty() && shipments->recordById(id)) shown = timer.nsecsElapsed();
        });
        const Result<Shipping> created = operations.createShipping(items);
        const qint64 committed = timer.nsecsElapsed();
        if (!created) qFatal("createShipping failed: %s", qPrintable(created.error().message));
        id = created->id;
        if (shipments->recordById(id)) shown = committed;
        while (shown < 0)
            QCoreApplication::processEvents();
        // What else ran in the event-loop turn that brought the box, after it was shown: on SQLite
        // the backend's poll timer copies a large commit's log back into the database file here.
        turnRest.append((timer.nsecsElapsed() - std::max(shown, committed)) / 1e6);
        QObject::disconnect(watch);
        state.SetIterationTime(committed / 1e9);
        commits.append(committed / 1e6);
        pool.append((shown - committed) / 1e6);
        state.PauseTiming();
        QElapsedTimer write;
        write.start();
        box.store->flushCache();
        cacheWrites.append(write.nsecsElapsed() / 1e6);
        state.ResumeTiming();
    }
    std::sort(commits.begin(), commits.end());
    std::sort(pool.begin(), pool.end());
    std::sort(cacheWrites.begin(), cacheWrites.end());
    std::sort(turnRest.begin(), turnRest.end());
    state.counters["create_median_ms"] = commits.at(commits.size() / 2);
    state.counters["create_max_ms"] = commits.last();
    state.counters["pool_median_ms"] = pool.at(pool.size() / 2);
    state.counters["pool_max_ms"] = pool.last();
    state.counters["pool_cache_write_median_ms"] = cacheWrites.at(cacheWrites.size() / 2);
    state.counters["pool_cache_write_max_ms"] = cacheWrites.last();
    state.counters["rest_of_turn_max_ms"] = turnRest.last();
}

void BM_CreateShipment500_SQLite(benchmark::State &state)
{
    createShipment(state, false);
}
BENCHMARK(BM_CreateShipment500_SQLite)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CreateShipment500_PostgreSQL(benchmark::State &state)
{
    createShipment(state, true);
}
BENCHMARK(BM_CreateShipment500_PostgreSQL)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

// The balance of a box of 500 manifests whose shares add up to the freight to the cent.
void BM_FreightBalance500(benchmark::State &state)
{
    Shipping shipping;
    shipping.id = QStringLiteral("box");
    for (const char *cost : {"1234.56", "789.01", "0.37"}) {
        ShipmentTracking leg;
        leg.cost = *Decimal::fromString(QString::fromLatin1(cost));
        shipping.tracking.append(leg);
    }
    // 2023.94 shared as 499 shares of 4.05 and the cents that remain on the last one.
    const Decimal total = precedingFreight(shipping.tracking);
    const Decimal share = *Decimal::fromString(u"4.05");
    Decimal given;
    for (int n = 0; n < kItems; ++n) {
        Manifest manifest;
        manifest.bindLineItemId = QString::number(n);
        manifest.shippingCost = n + 1 < kItems ? share : total - given;
        given += manifest.shippingCost;
        shipping.manifest.append(manifest);
    }
    bool complete = false;
    for (auto _ : state) {
        Shipping edited = shipping;
        const Decimal rest = applyFreightBalance(edited);
        complete = edited.sharedCostComplete && rest.isZero();
        benchmark::DoNotOptimize(complete);
    }
    if (!complete) qFatal("the shares do not add up to the freight");
    state.counters["shares_sum_equals_total"] = complete ? 1 : 0;
}
BENCHMARK(BM_FreightBalance500)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
