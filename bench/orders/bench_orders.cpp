// The orders tab of a team with 5,000 orders and 50,000 line items, 200 orders and their 2,000 line
// items still open: first screen, filter changes, next pages, saving, scrolling and the pools' memory;
// the page of an order of 50 line items.
//
// The team is written once into an SQLite file under $VEMOR_BENCH_DIR (default: the system's
// temporary folder) and reused by later runs. The PostgreSQL case starts a throwaway server.

#include "app/areas.h"
#include "benchprogram.h"
#include "model/docpaths.h"
#include "orders/data/orderlistpages.h"
#include "orders/data/orderoperations.h"
#include "orders/data/orderpictures.h"
#include "orders/data/ordersdata.h"
#include "orders/orderlistview.h"
#include "orders/orderpage.h"
#include "platform/auth/auth.h"
#include "platform/docdb/docdb.h"
#include "platform/keychain/keychain.h"
#include "store/firestoremanager.h"
#include "store/indexes.h"
#include "store/localcache.h"
#include "store/navigator.h"
#include "store/session.h"
#include "support/pgcluster.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

const QString kTeam = QStringLiteral("t1");
constexpr int kOrders = 5000;
constexpr int kItemsPerOrder = 10;
constexpr int kOpenOrders = 200;
const QStringList kBrands {QStringLiteral("Prada"), QStringLiteral("Gucci"), QStringLiteral("Goyard"),
    QStringLiteral("Bottega Veneta"), QStringLiteral("Celine"), QStringLiteral("Loewe"),
    QStringLiteral("Dior"), QStringLiteral("Hermès")};

QString uuid(const QString &name)
{
    return QUuid::createUuidV5(QUuid(), name).toString(QUuid::WithoutBraces);
}

Order makeOrder(int n)
{
    static const Order prototype;
    Order order = prototype;
    order.id = uuid(QStringLiteral("order %1").arg(n));
    order.orderNumber = QString::number(100000 + n);
    const bool open = n < kOpenOrders;
    order.status = open ? QStringLiteral("active") : QStringLiteral("completed");
    order.paymentStatus = n % 3 == 0 ? QStringLiteral("未付款") : QStringLiteral("已付款");
    order.isPaid = n % 3 != 0;
    order.orderDate = 1'700'000'000 - n * 3600;
    order.rate = QStringLiteral("7.8");
    order.bindContact = uuid(QStringLiteral("client %1").arg(n % 200));
    order.fisycalMonth = QStringLiteral("202405");
    order.subCost = Decimal(8000);
    order.subSale = Decimal(90000);
    order.calculatedCost = Decimal(62400);
    order.orderItemCount = kItemsPerOrder;
    return order;
}

OrderLineItem makeItem(const Order &order, int n, int k)
{
    static const OrderLineItem prototype;
    OrderLineItem item = prototype;
    item.id = uuid(QStringLiteral("item %1 %2").arg(n).arg(k));
    item.bindOrder = order.id;
    item.teamId = kTeam;
    item.status = n < kOpenOrders ? QStringLiteral("待采购") : QStringLiteral("已完成");
    item.brand = kBrands.at((n + k) % kBrands.size());
    item.bindBrand = QStringLiteral("brand-") + item.brand;
    item.description = item.brand + QStringLiteral(" 尼龙双肩包 黑色 %1").arg(k);
    item.sizeType = QStringLiteral("包包与配饰");
    item.size = QStringLiteral("均码/Uni");
    item.unitCost = Decimal::fromString(QStringLiteral("%1.50").arg(800 + (n * 7 + k) % 4000)).value();
    item.unitPrice = Decimal::fromString(QStringLiteral("%1.00").arg(1200 + (n * 13 + k) % 6000)).value();
    item.bindContact = order.bindContact;
    item.timeStamp = order.orderDate + k;
    item.fisycalMonth = QStringLiteral("202405");
    return item;
}

// Writes the team into `db` in batches: every order and line item when `all`, else only the open ones.
void seed(docdb::Database &db, bool all)
{
    (void)db.applyIndexes(programIndexes());
    const int orders = all ? kOrders : kOpenOrders;
    for (int start = 0; start < orders; start += 100) {
        docdb::WriteBatch batch = db.batch();
        for (int n = start; n < std::min(orders, start + 100); ++n) {
            const Order order = makeOrder(n);
            batch.set(db.document(docpath::order(kTeam, order.id)), docdb::FieldMap(toJson(order)));
            for (int k = 0; k < kItemsPerOrder; ++k) {
                const OrderLineItem item = makeItem(order, n, k);
                batch.set(
                    db.document(docpath::lineItem(kTeam, order.id, item.id)), docdb::FieldMap(toJson(item)));
            }
        }
        if (!batch.commit()) qFatal("seeding failed");
    }
    (void)db.document(QStringLiteral("BENCH/ready")).set({{QStringLiteral("orders"), orders}});
}

QString teamFile()
{
    const QString dir = qEnvironmentVariable("VEMOR_BENCH_DIR", QDir::tempPath());
    return QDir(dir).filePath(QStringLiteral("vemor-bench-orders.sqlite"));
}

std::unique_ptr<docdb::Database> openTeam()
{
    auto db = docdb::Database::openSqlite(teamFile()).value();
    if (!db->document(QStringLiteral("BENCH/ready")).get()->exists()) seed(*db, true);
    return db;
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// A signed-in store of the team with its pools started.
struct Team : benchprogram::Program {
    explicit Team(std::unique_ptr<docdb::Database> database)
        : Program([&](const QString &) { return std::move(database); })
    {
        AppTeam team;
        team.id = kTeam;
        team.preference.orderStatus = {QStringLiteral("待采购"), QStringLiteral("已采购"),
            QStringLiteral("已发货"), QStringLiteral("已完成"), QStringLiteral("已取消")};
        store->team()->setTeam(team);
    }

    void startPools()
    {
        store->startListener(QStringLiteral("orderList"));
        while (!store->activeOrderItemPoolModel()->loaded() || !store->activeOrderPoolModel()->loaded())
            QCoreApplication::processEvents();
    }

    // Saves an order of ten line items and waits until both pools hold it; the milliseconds taken.
    double saveOrder(int n)
    {
        Order order = makeOrder(0);
        order.id = uuid(QStringLiteral("new order %1").arg(n));
        QList<OrderLineItem> items;
        for (int k = 0; k < kItemsPerOrder; ++k) {
            OrderLineItem item = makeItem(order, 0, k);
            item.id = uuid(QStringLiteral("new item %1 %2").arg(n).arg(k));
            items.append(item);
        }
        QElapsedTimer clock;
        clock.start();
        if (!areas->orders->operations().writeNewOrder(order, items)) qFatal("save failed");
        const RecordListModel<Order> *orders = store->activeOrderPoolModel();
        const RecordListModel<OrderLineItem> *lineItems = store->activeOrderItemPoolModel();
        while (!orders->recordById(order.id) || !lineItems->recordById(items.constLast().id))
            QCoreApplication::processEvents();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        // The pools stay at their size: the order goes again, untimed.
        docdb::WriteBatch batch = db->batch();
        for (const OrderLineItem &item : items)
            batch.remove(db->document(docpath::lineItem(kTeam, order.id, item.id)));
        batch.remove(db->document(docpath::order(kTeam, order.id)));
        (void)batch.commit();
        while (orders->recordById(order.id) || lineItems->recordById(items.constLast().id))
            QCoreApplication::processEvents();
        return ms;
    }
};

Team &sqliteTeam()
{
    static Team *team = [] {
        auto *made = new Team(openTeam());
        made->startPools();
        return made;
    }();
    return *team;
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// From choosing the tab until its first screen is painted: the screen is built over the live pools
// (2,000 open line items under "待采购") and drawn once.
void BM_OrderTabFirstScreen(benchmark::State &state)
{
    Team &team = sqliteTeam();
    LocalPictures pictures;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto view = std::make_unique<OrderListView>(
            team.areas->session, *team.areas->orders, team.areas->navigator(), &pictures);
        view->resize(1350, 800);
        view->show();
        settle();
        benchmark::DoNotOptimize(view->grab());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["rows"] = view->lineItemPane()->model()->rowCount();
    }
}
BENCHMARK(BM_OrderTabFirstScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

struct Screen {
    LocalPictures pictures;
    OrderListView view;
    explicit Screen(Team &team)
        : view(team.areas->session, *team.areas->orders, team.areas->navigator(), &pictures)
    {
        view.resize(1350, 800);
        view.show();
        settle();
        (void)view.grab();
    }
    void frame()
    {
        settle();
        (void)view.grab();
    }
};

// From choosing an order of 50 line items with pictures in a local folder until its page is
// painted; the pictures fill in afterwards.
void BM_OrderPageFirstPaint(benchmark::State &state)
{
    Team &team = sqliteTeam();
    QTemporaryDir folder;
    QImage picture(400, 400, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString file = folder.filePath(QStringLiteral("bag.jpg"));
    (void)picture.save(file);
    Order order = makeOrder(0);
    order.id = uuid(QStringLiteral("page order"));
    docdb::WriteBatch batch = team.db->batch();
    batch.set(team.db->document(docpath::order(kTeam, order.id)), docdb::FieldMap(toJson(order)));
    for (int k = 0; k < 50; ++k) {
        OrderLineItem item = makeItem(order, 0, k);
        item.id = uuid(QStringLiteral("page item %1").arg(k));
        item.image = QUrl::fromLocalFile(file).toString() + QStringLiteral("?%1").arg(k);
        batch.set(
            team.db->document(docpath::lineItem(kTeam, order.id, item.id)), docdb::FieldMap(toJson(item)));
    }
    if (!batch.commit()) qFatal("seed failed");
    LocalPictures pictures;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto page = std::make_unique<OrderPage>(
            team.areas->session, *team.areas->orders, team.areas->navigator(), order.id, &pictures);
        page->resize(1100, 800);
        page->show();
        benchmark::DoNotOptimize(page->grab());
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["items"] = page->lineItems().size();
        settle();
    }
}
BENCHMARK(BM_OrderPageFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// A status filter of the line-item list: the pool's "待采购" and the first page of "已完成", by turns.
void BM_LineItemStatusFilterChange(benchmark::State &state)
{
    Team &team = sqliteTeam();
    Screen screen(team);
    bool completed = false;
    for (auto _ : state) {
        completed = !completed;
        QElapsedTimer clock;
        clock.start();
        team.store->setLineItemFilter(completed ? QStringLiteral("已完成") : QStringLiteral("待采购"));
        screen.frame();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    team.store->setLineItemFilter(QStringLiteral("待采购"));
}
BENCHMARK(BM_LineItemStatusFilterChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// The order list's filters: the pool's "处理中" and the first pages of "未付款" and "所有订单".
void BM_OrderStatusFilterChange(benchmark::State &state)
{
    Team &team = sqliteTeam();
    Screen screen(team);
    screen.view.setShowOrderView(0);
    const QStringList filters {
        QStringLiteral("未付款"), QStringLiteral("所有订单"), QStringLiteral("处理中")};
    int turn = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        team.store->setOrderListFilter(filters.at(turn++ % filters.size()));
        screen.frame();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    team.store->setOrderListFilter(QStringLiteral("处理中"));
}
BENCHMARK(BM_OrderStatusFilterChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(42);

// A brand filter over the 2,000 open line items.
void BM_BrandFilterChange(benchmark::State &state)
{
    Team &team = sqliteTeam();
    Screen screen(team);
    int turn = 0;
    for (auto _ : state) {
        const QString brand = turn++ % 2 == 0 ? QStringLiteral("G") : QStringLiteral("全部");
        QElapsedTimer clock;
        clock.start();
        screen.view.setBrandPicker(brand);
        screen.frame();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_BrandFilterChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// The next page of the completed line items (20) and of all orders (30), read and shown.
void BM_NextPage(benchmark::State &state)
{
    Team &team = sqliteTeam();
    Screen screen(team);
    const bool orders = state.range(0) == 1;
    if (orders) {
        screen.view.setShowOrderView(0);
        team.store->setOrderListFilter(QStringLiteral("所有订单"));
    } else {
        team.store->setLineItemFilter(QStringLiteral("已完成"));
    }
    OrderListPages &pages = team.areas->orders->lists();
    for (auto _ : state) {
        const int before = orders ? pages.orderCount() : pages.lineItemCount();
        QElapsedTimer clock;
        clock.start();
        if (orders)
            pages.getOrderListNextPage();
        else
            pages.getLineItemListNextPage();
        while ((orders ? pages.orderCount() : pages.lineItemCount()) == before)
            QCoreApplication::processEvents();
        screen.frame();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    team.store->setLineItemFilter(QStringLiteral("待采购"));
    team.store->setOrderListFilter(QStringLiteral("处理中"));
}
BENCHMARK(BM_NextPage)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// Saving a new order of 10 line items until both pools hold it, on the SQLite file.
void BM_SaveToPoolsSqlite(benchmark::State &state)
{
    Team &team = sqliteTeam();
    int n = 0;
    for (auto _ : state)
        state.SetIterationTime(team.saveOrder(n++) / 1e3);
}
BENCHMARK(BM_SaveToPoolsSqlite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// The same on a PostgreSQL server over its local socket, with the team's open orders.
void BM_SaveToPoolsPostgres(benchmark::State &state)
{
    QString error;
    const std::unique_ptr<testsupport::PgCluster> cluster = testsupport::PgCluster::start(&error);
    if (!cluster) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    auto db = docdb::Database::openPostgres(cluster->connectionString());
    if (!db) {
        state.SkipWithError(qPrintable(db.error().message));
        return;
    }
    seed(**db, false);
    Team team(std::move(*db));
    team.startPools();
    int n = 0;
    for (auto _ : state)
        state.SetIterationTime(team.saveOrder(n++) / 1e3);
}
BENCHMARK(BM_SaveToPoolsPostgres)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// Scrolling the 2,000 open line items a page at a time: one frame is the scroll and its paint.
void BM_ScrollLineItemPane(benchmark::State &state)
{
    Team &team = sqliteTeam();
    Screen screen(team);
    QListView *pane = screen.view.lineItemPane();
    QScrollBar *bar = pane->verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        pane->viewport()->repaint();
    }
    state.counters["rows"] = pane->model()->rowCount();
}
BENCHMARK(BM_ScrollLineItemPane)->Unit(benchmark::kMillisecond);

// What the two open pools add to the resident memory, from a store without them to both loaded.
void BM_PoolsResidentGrowth(benchmark::State &state)
{
    for (auto _ : state) {
        Team team(openTeam());
        QCoreApplication::processEvents();
        const qint64 before = residentBytes();
        team.startPools();
        const qint64 after = residentBytes();
        state.counters["resident_MB"] = double(after - before) / (1024 * 1024);
        state.counters["orders"] = team.store->activeOrderPool().size();
        state.counters["lineItems"] = team.store->activeOrderItemPool().size();
    }
}
BENCHMARK(BM_PoolsResidentGrowth)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return benchprogram::run(argc, argv);
}
