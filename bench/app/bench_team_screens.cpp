// The program on generated teams (teamdata.h) of three sizes, as a user meets it: signing in until the
// main window is painted with the live pools in, and the order tab's first screen with an order's
// page open. Each figure stands next to its raw reference in the same run: the documents the screen
// shows read by hand-written SQL on a connection of its own (rawsqlite.h). Arguments: size 0 small,
// 1 large, 2 huge.
//
// The teams are written once into $VEMOR_BENCH_DIR (default: the temporary folder) and copied for
// each size; the first run of the huge size takes minutes.

#include "app/areas.h"
#include "app/contentview.h"
#include "app/launchview.h"
#include "clients/data/clientmodel.h"
#include "clients/data/clientsdata.h"
#include "model/coding.h"
#include "model/docpaths.h"
#include "orders/data/fiscalmonthrepair.h"
#include "orders/data/ordersdata.h"
#include "orders/orderlistview.h"
#include "orders/orderpage.h"
#include "platform/auth/auth.h"
#include "platform/docdb/docdb.h"
#include "platform/keychain/keychain.h"
#include "rawsqlite.h"
#include "store/cachewriter.h"
#include "store/firestoremanager.h"
#include "store/indexes.h"
#include "store/localcache.h"
#include "teamdata.h"
#include "ui/style.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <map>
#include <sys/resource.h>

using teamdata::RawSqlite;
using teamdata::Size;
using teamdata::Team;

namespace {

QByteArray storedKey(const QString &path)
{
    QByteArray key = path.toUtf8();
    key.replace('/', '\x01');
    return key;
}

// One size's team in a file of its own, opened as the program opens it, with a raw connection.
struct Opened {
    explicit Opened(Size size)
        : team(size)
    {
        file = dir.filePath(QStringLiteral("team.sqlite"));
        if (!teamdata::copyDatabaseFile(teamdata::cachedTeamFile(size, programIndexes()), file))
            qFatal("cannot copy the team");
        db = docdb::Database::openSqlite(file).value();
        if (!db->applyIndexes(programIndexes()) || !db->applySearchIndexes(programSearchIndexes()))
            qFatal("cannot apply the indexes");
        raw = std::make_unique<RawSqlite>(file);
    }

    Team team;
    QTemporaryDir dir;
    QString file;
    std::unique_ptr<docdb::Database> db;
    std::unique_ptr<RawSqlite> raw;
};

std::map<Size, std::unique_ptr<Opened>> teams; // closed by main()

Opened &opened(const benchmark::State &state)
{
    const Size size = teamdata::sizeOf(state.range(0));
    auto &slot = teams[size];
    if (!slot) slot = std::make_unique<Opened>(size);
    return *slot;
}

// A program copy on the team's file: the store, the areas and the launch gate, nobody signed in.
struct Program {
    explicit Program(docdb::Database &db)
        : settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat)
        , cache(settings, &keychain, dir.filePath(QStringLiteral("private")))
    {
        FirestoreManager::Options options;
        options.context = StoreContext {&db, &auth, &cache, nullptr, nullptr};
        // The cache writes' interval ends when a benchmark says so, once it holds them.
        options.schedule
            = [this](std::chrono::milliseconds delay, QObject *context, std::function<void()> call) {
                  if (holdCacheWrites && store && context == &store->cacheWriter())
                      heldCacheWrites.append(std::move(call));
                  else
                      QTimer::singleShot(delay, context, std::move(call));
              };
        store = std::make_unique<FirestoreManager>(options);
        areas = std::make_unique<Areas>(*store);
        gate = std::make_unique<LaunchView>(*areas, std::function<void()>());
        gate->resize(1400, 800);
        gate->show();
        store->start();
        QCoreApplication::processEvents();
    }
    ~Program()
    {
        gate.reset();
        areas.reset();
        store.reset();
    }

    // The listeners' first snapshots are in (a first screen of clients shown before does not count).
    bool poolsIn() const
    {
        const auto in = [](const LiveListModel *model) { return model->loaded() && !model->loading(); };
        return in(store->activeOrderItemPoolModel()) && in(store->activeOrderPoolModel())
            && in(store->activeShippingPoolModel()) && in(areas->clients->model().clientListModel());
    }

    // Signs the team's leader in, without a password to check; true once the main window is painted
    // with the pools in.
    bool signIn(const Team &team)
    {
        auth.signInAs({team.userId(), QStringLiteral("leader@example.com")});
        // Waits asleep: the lists may be read on other threads meanwhile.
        bool late = false;
        QTimer patience;
        patience.setSingleShot(true);
        QObject::connect(&patience, &QTimer::timeout, [&late] { late = true; });
        patience.start(60000);
        while (!(gate->contentView() && poolsIn()) && !late)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!gate->contentView()) return false;
        benchmark::DoNotOptimize(gate->grab().cacheKey());
        return true;
    }

    bool holdCacheWrites = false;
    QList<std::function<void()>> heldCacheWrites;
    QTemporaryDir dir;
    QSettings settings;
    MemoryKeychain keychain;
    auth::MemoryAuth auth;
    LocalCache cache;
    std::unique_ptr<FirestoreManager> store;
    std::unique_ptr<Areas> areas;
    std::unique_ptr<LaunchView> gate;
};

// The main thread's own processor time, in milliseconds: what the screen costs, whatever else the
// machine runs meanwhile.
double threadMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The main thread's time in the kernel (milliseconds) and the page faults it took so far: what a
// mapping given up and made again costs it, beside its own work.
std::pair<double, long> threadKernel()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return {double(usage.ru_stime.tv_sec) * 1e3 + double(usage.ru_stime.tv_usec) / 1e3,
        usage.ru_minflt + usage.ru_majflt};
}

// Every thread's processor time, in milliseconds: the main thread and the decoding on other cores.
double processMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A few turns of the event loop, with the deletions a running loop would make (the benchmarks never
// enter one).
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A program copy signed in afresh in place of \a program, its pools' copy on disk written now instead
// of during the measurement; false, with the benchmark told, when it cannot sign in.
bool signInAfresh(benchmark::State &state, Opened &t, std::unique_ptr<Program> &program)
{
    program.reset();
    settle();
    program = std::make_unique<Program>(*t.db);
    if (!program->signIn(t.team)) {
        state.SkipWithError("cannot sign in");
        return false;
    }
    program->store->flushCache();
    return true;
}

// ---- sign-in ----------------------------------------------------------------------------------------

// From the sign-in (the password already checked) until the main window is painted with the order,
// line-item and shipment pools and the client list in. A program copy that kept nothing from before.
void BM_SignInToMainWindow(benchmark::State &state)
{
    Opened &t = opened(state);
    int rows = 0;
    double thread = 0, process = 0;
    for (auto _ : state) {
        auto program = std::make_unique<Program>(*t.db);
        const double threadBefore = threadMs();
        const double processBefore = processMs();
        QElapsedTimer clock;
        clock.start();
        if (!program->signIn(t.team)) state.SkipWithError("the main window did not open");
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        thread += threadMs() - threadBefore;
        process += processMs() - processBefore;
        rows = int(program->store->activeOrderItemPool().size());
        program.reset();
        settle();
    }
    state.counters["items"] = rows;
    state.counters["documents"] = double(t.team.documentCount());
    const double iterations = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["thread_ms"] = thread / iterations;
    state.counters["process_ms"] = process / iterations;
}

// By hand: the user, the team, the three pools and the client list from their index entries.
void BM_SignInToMainWindowRaw(benchmark::State &state)
{
    Opened &t = opened(state);
    const QByteArray team = t.team.teamId().toUtf8();
    const QByteArray items = "SELECT doc, value2 FROM field_entries WHERE ix = (SELECT ix FROM entry_indexes "
                             "WHERE collection_id = 'LineItems'"
                             " AND fields = 'teamId' || char(10) || 'status') AND rank = 3 AND value = ?1"
                             " AND rank2 = 3";
    const QByteArray itemPool = "SELECT d.key, d.data FROM (" + items + " AND value2 < '已取消' UNION ALL "
        + items + " AND value2 > '已取消' AND value2 < '已完成' UNION ALL " + items
        + " AND value2 > '已完成') AS e CROSS JOIN documents AS d WHERE d.id = e.doc";
    const QByteArray orders = "SELECT doc FROM field_entries WHERE ix = (SELECT ix FROM entry_indexes WHERE "
                              "collection_id = 'Order' AND fields = 'status')"
                              " AND rank = 3";
    const QByteArray orderPool = "SELECT d.key, d.data FROM (" + orders
        + " AND value < 'cancelled' UNION ALL " + orders
        + " AND value > 'cancelled' AND value < 'completed' UNION ALL " + orders
        + " AND value > 'completed') AS e CROSS JOIN documents AS d WHERE d.id = e.doc AND d.parent = ?1";
    const QByteArray shipments = "SELECT doc FROM field_entries WHERE ix = (SELECT ix FROM entry_indexes "
                                 "WHERE collection_id = 'Shipping'"
                                 " AND fields = 'status') AND rank = 3";
    const QByteArray shipmentPool = "SELECT d.key, d.data FROM (" + shipments
        + " AND value < '已完成' UNION ALL " + shipments
        + " AND value > '已完成') AS e CROSS JOIN documents AS d WHERE d.id = e.doc AND d.parent = ?1";
    const QByteArray clients = "SELECT d.key, d.data FROM field_entries AS i CROSS JOIN documents AS d"
                               " WHERE i.ix = (SELECT ix FROM entry_indexes WHERE collection_id = 'Client' "
                               "AND fields = 'active' || char(10) || 'clientId')"
                               " AND i.rank = 1 AND i.value = 1 AND d.id = i.doc AND d.parent = ?1"
                               " ORDER BY i.rank2 DESC, i.value2 DESC, d.key DESC";
    const QByteArray teams = "SELECT d.key, d.data FROM field_entries AS i CROSS JOIN documents AS d"
                             " WHERE i.ix = (SELECT ix FROM entry_indexes WHERE collection_id = 'TEAM' AND "
                             "fields = 'member' || char(31)) AND i.rank = 3"
                             " AND i.value = ?1 AND d.id = i.doc";
    const QByteArray user = "SELECT key, data FROM documents WHERE collection_id = 'USER' AND key = ?1";
    qsizetype rows = 0;
    for (auto _ : state) {
        rows = t.raw->rows(user, {storedKey(QStringLiteral("USER/") + t.team.userId())}).size();
        rows += t.raw->rows(teams, {t.team.userId().toUtf8()}).size();
        rows += t.raw->rows(itemPool, {team}).size();
        rows += t.raw->rows(orderPool, {storedKey(t.team.ordersPath())}).size();
        rows += t.raw->rows(shipmentPool, {storedKey(t.team.shipmentsPath())}).size();
        rows += t.raw->rows(clients, {storedKey(t.team.clientsPath())}).size();
    }
    if (!t.raw->lastError().isEmpty()) state.SkipWithError(qPrintable(t.raw->lastError()));
    state.counters["rows"] = double(rows);
}

// ---- the order tab ----------------------------------------------------------------------------------

// The order whose page the tab opens: the newest whose line items were all shipped.
int shownOrder(const Team &team)
{
    return team.shippedOrder(0);
}

// Notes a widget's first paint.
class PaintSeen : public QObject {
public:
    explicit PaintSeen(QWidget *widget) { widget->installEventFilter(this); }
    bool seen = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) seen = true;
        return false;
    }
};

// From choosing the order tab on the main window's first screen until the tab is painted: the
// order list over the live pools and the page of an order of shipped line items, its first line
// item with its shipment and receipts. range(1): 0 the first time after the sign-in, 1 again.
void BM_OrderTabFirstScreen(benchmark::State &state)
{
    Opened &t = opened(state);
    const bool again = state.range(1) == 1;
    std::unique_ptr<Program> program;
    int items = 0;
    double cpu = 0;
    for (auto _ : state) {
        if (!program || !again) {
            if (!signInAfresh(state, t, program)) break;
            program->areas->orders->setOrderNavigator(t.team.orderId(shownOrder(t.team)));
        }
        ContentView *window = program->gate->contentView();
        window->setSelectedTab(Tab::first);
        settle();
        const double cpuBefore = threadMs();
        QElapsedTimer clock;
        clock.start();
        window->setSelectedTab(Tab::third);
        auto *tab = window->findChild<OrderListView *>();
        auto *page = tab ? qobject_cast<OrderPage *>(tab->orderPage()) : nullptr;
        if (!page) {
            state.SkipWithError("the order's page did not open");
            break;
        }
        const PaintSeen tabPainted(tab);
        const PaintSeen pagePainted(page);
        while (!(tabPainted.seen && pagePainted.seen) && clock.elapsed() < 10000)
            QCoreApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        cpu += threadMs() - cpuBefore;
        items = int(page->lineItems().size());
    }
    state.counters["items"] = items;
    state.counters["thread_ms"] = cpu / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    program.reset();
    settle();
}

// By hand: the order, its line items and manifests, the first line item's shipment with its
// manifests, and its receipts, from their index entries; the rows read.
qsizetype readOrderTabRaw(RawSqlite &raw, const Team &generated)
{
    const int order = shownOrder(generated);
    const QByteArray team = generated.teamId().toUtf8();
    const QByteArray orderId = generated.orderId(order).toUtf8();
    const QByteArray firstItem = generated.lineItemIdsOfOrder(order).constFirst().toUtf8();
    const QByteArray document = "SELECT key, data FROM documents WHERE collection_id = ?1 AND key = ?2";
    const QByteArray pair = "SELECT d.key, d.data FROM field_entries AS i CROSS JOIN documents AS d"
                            " WHERE i.ix = (SELECT ix FROM entry_indexes WHERE collection_id = ?1 AND fields "
                            "= ?2) AND i.rank = 3 AND i.value = ?3"
                            " AND i.rank2 = 3 AND i.value2 = ?4 AND d.id = i.doc ORDER BY d.key";
    const QByteArray elements = "SELECT d.key, d.data FROM field_entries AS i CROSS JOIN documents AS d"
                                " WHERE i.ix = (SELECT ix FROM entry_indexes WHERE collection_id = ?1 AND "
                                "fields = ?2 || char(31)) AND i.rank = 3"
                                " AND i.value = ?3 AND d.id = i.doc AND d.parent = ?4 ORDER BY d.key";
    const QByteArray children
        = "SELECT key, data FROM documents WHERE collection_id = 'Manifest'"
          " AND key > ?1 || char(1) AND key < ?1 || char(2) AND parent = ?1 ORDER BY key";
    const QByteArray receipts = storedKey(QStringLiteral("DOCUMENTS/%1/TaxDoc").arg(generated.teamId()));
    qsizetype rows = raw.rows(document, {"Order", storedKey(generated.orderPath(order))}).size();
    rows += raw.rows(pair, {"LineItems", "teamId\nbindOrder", team, orderId}).size();
    rows += raw.rows(pair, {"Manifest", "teamId\nbindOrderId", team, orderId}).size();
    const auto shipments
        = raw.rows(elements, {"Shipping", "bindLineItems", firstItem, storedKey(generated.shipmentsPath())});
    rows += shipments.size();
    for (const RawSqlite::Row &shipment : shipments)
        rows += raw.rows(children, {storedKey(shipment.path + QStringLiteral("/Manifest"))}).size();
    rows += raw.rows(elements, {"TaxDoc", "bind.lineItem", firstItem, receipts}).size();
    return rows;
}

void BM_OrderTabFirstScreenRaw(benchmark::State &state)
{
    Opened &t = opened(state);
    qsizetype rows = 0;
    for (auto _ : state)
        rows = readOrderTabRaw(*t.raw, t.team);
    if (!t.raw->lastError().isEmpty()) state.SkipWithError(qPrintable(t.raw->lastError()));
    state.counters["rows"] = double(rows);
}

// ---- cache writes after a change --------------------------------------------------------------------

// The main thread's time for the cache write one change sets off in a signed-in program: a line item
// of the active pool changed (the line-item pool's copy on disk) or a client changed (the client
// book with its yearly figures). The write's interval is ended by hand; the figure runs from there
// until the write has landed, waiting asleep meanwhile (thread_ms also holds whatever else the event
// loop runs then; due_ms is the write's own part when the interval ends). range(1): 0 a line item, 1 a
// client. range(2): 1 the whole write made on the main thread at once, as flush() does at exit (what every
// change cost before the workers).
void BM_CacheWriteAfterChange(benchmark::State &state)
{
    Opened &t = opened(state);
    const bool client = state.range(1) == 1;
    const bool atOnce = state.range(2) == 1;
    auto program = std::make_unique<Program>(*t.db);
    if (!program->signIn(t.team)) {
        state.SkipWithError("cannot sign in");
        return;
    }
    program->store->flushCache();
    settle();
    program->holdCacheWrites = true;
    ClientModel &clients = program->areas->clients->model();
    QString path;
    QString key;
    if (client) {
        key = QStringLiteral("clientList");
        if (!clients.clientList().isEmpty())
            path = docpath::client(t.team.teamId(), clients.clientList().constFirst().id);
    } else {
        key = QStringLiteral("activeOrderItemPool");
        path = t.team.lineItemPath(t.team.firstActiveItem());
    }
    if (path.isEmpty()) {
        state.SkipWithError("nothing to change");
        return;
    }
    CacheWriter &writer = program->store->cacheWriter();
    double cpu = 0;
    double due = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        program->heldCacheWrites.clear();
        const docdb::DocumentReference document = program->store->context().db->document(path);
        if (!document.update({{QStringLiteral("note"), QStringLiteral("round %1").arg(++round)}})) {
            state.SkipWithError("cannot write the change");
            break;
        }
        QElapsedTimer patience;
        patience.start();
        while (!writer.isPending(key) && patience.elapsed() < 10000)
            QCoreApplication::processEvents();
        if (!writer.isPending(key)) {
            state.SkipWithError("the change set off no cache write");
            break;
        }
        // What else the change set off (the other listeners, the dashboard) is done before.
        settle();
        state.ResumeTiming();
        const double cpuBefore = threadMs();
        QElapsedTimer clock;
        clock.start();
        if (atOnce) {
            writer.flush();
        } else {
            // Waits asleep, so the main thread's time is its own share of the write.
            QEventLoop loop;
            const QMetaObject::Connection done = QObject::connect(
                &writer, &CacheWriter::written, &loop, [&loop, &key](const QString &written) {
                    if (written == key) loop.quit();
                });
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            for (const auto &call : std::exchange(program->heldCacheWrites, {}))
                call();
            due += threadMs() - cpuBefore;
            if (writer.isPending(key)) loop.exec();
            QObject::disconnect(done);
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        cpu += threadMs() - cpuBefore;
    }
    const double iterations = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["thread_ms"] = cpu / iterations;
    // The main thread's part when the interval ends, before the worker takes over.
    if (!atOnce) state.counters["due_ms"] = due / iterations;
    program.reset();
    settle();
}

// ---- one saved change -------------------------------------------------------------------------------

// The main thread's time in each event it handles while metering: the longest one is the stall the user
// feels, and the time by receiving class says which consumer spent it.
class MeteredApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !paintWatchers.empty()) {
            // Told when the paint has ended; the receiver stays, as painting never deletes it.
            const bool handled = QApplication::notify(receiver, event);
            for (const auto &[watcher, seen] : paintWatchers)
                seen(receiver);
            return handled;
        }
        if (!metering || m_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        // The receiver may be gone afterwards (a single-shot timer deletes itself).
        const char *name = receiver->metaObject()->className();
        ++m_depth;
        const double before = threadMs();
        const bool handled = QApplication::notify(receiver, event);
        const double spent = threadMs() - before;
        --m_depth;
        ++events;
        if (spent > longest) {
            longest = spent;
            longestWhat = QByteArray(name) + ' ' + QByteArray::number(int(event->type()));
        }
        byReceiver[name] += spent;
        return handled;
    }

    void reset()
    {
        events = 0;
        longest = 0;
        longestWhat.clear();
    }

    bool metering = false;
    // Called after each paint event, by watcher.
    std::map<const void *, std::function<void(QObject *)>> paintWatchers;
    int events = 0;
    double longest = 0;
    QByteArray longestWhat; // the receiver's class and the event's type
    std::map<QByteArray, double> byReceiver;

private:
    int m_depth = 0;
};

MeteredApplication *meteredApp()
{
    return static_cast<MeteredApplication *>(QCoreApplication::instance());
}

// Runs the event loop asleep until \a done says so (checked after each event's round) or \a limit
// milliseconds passed.
void runUntil(const std::function<bool()> &done, int limit = 10000)
{
    bool late = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&late] { late = true; });
    deadline.start(limit);
    while (!done() && !late)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Turns of the loop until one handled nothing but its own zero timer: the posted work and the zero
// timers the change set off are done.
void drain()
{
    for (int round = 0; round < 50; ++round) {
        const int before = meteredApp()->events;
        bool fired = false;
        QTimer::singleShot(0, [&fired] { fired = true; });
        while (!fired)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (meteredApp()->events - before <= 1) return;
    }
}

enum class ChangeKind { LineItemPrice, OrderStatus, ShipmentStatus, ClientNote };

// The document one change writes and the fields it writes, alternating between two values a round so
// each round changes it; empty when the team holds no such record.
struct Change {
    QString path;
    QString cacheKey;
    std::function<QJsonObject(int round)> fields;
};

// The field set to \a other in odd rounds and back to \a stored in even ones.
std::function<QJsonObject(int)> alternating(const QString &field, const QString &stored, const QString &other)
{
    return [=](int round) { return QJsonObject {{field, round % 2 ? other : stored}}; };
}

Change changeOf(ChangeKind kind, const Program &program, const Team &team)
{
    const FirestoreManager &store = *program.store;
    Change change;
    switch (kind) {
    case ChangeKind::LineItemPrice:
        if (store.activeOrderItemPool().isEmpty()) break;
        {
            const OrderLineItem item = store.activeOrderItemPool().constFirst();
            change.path = docpath::lineItem(team.teamId(), item.bindOrder, item.id);
            change.cacheKey = QStringLiteral("activeOrderItemPool");
            change.fields = [item](int round) {
                const Decimal price = item.unitPrice + Decimal::fromDouble(round % 2 ? 1 : 0);
                return QJsonObject {{QStringLiteral("unitPrice"), coding_detail::encodeScalar(price)}};
            };
        }
        break;
    case ChangeKind::OrderStatus:
        if (store.activeOrderPool().isEmpty()) break;
        {
            const Order order = store.activeOrderPool().constFirst();
            change.path = docpath::order(team.teamId(), order.id);
            change.cacheKey = QStringLiteral("activeOrderPool");
            change.fields = alternating(QStringLiteral("status"), order.status,
                order.status == u"active" ? QStringLiteral("new") : QStringLiteral("active"));
        }
        break;
    case ChangeKind::ShipmentStatus:
        if (store.activeShippingPool().isEmpty()) break;
        {
            const Shipping shipping = store.activeShippingPool().constFirst();
            change.path = docpath::shipping(team.teamId(), shipping.id);
            change.cacheKey = QStringLiteral("activeShippingPool");
            change.fields = alternating(QStringLiteral("status"), shipping.status,
                shipping.status == u"运输中" ? QStringLiteral("已发货") : QStringLiteral("运输中"));
        }
        break;
    case ChangeKind::ClientNote: {
        const QList<Client> &clients = program.areas->clients->model().clientList();
        if (clients.isEmpty()) break;
        change.path = docpath::client(team.teamId(), clients.constFirst().id);
        change.cacheKey = QStringLiteral("clientList");
        change.fields = [](int round) {
            return QJsonObject {{QStringLiteral("note"), QStringLiteral("round %1").arg(round)}};
        };
        break;
    }
    }
    return change;
}

// One change saved in a signed-in program, from the commit until every consumer on the main thread is
// done: the live pools and lists, the overview's figures and cards when shown, the store's published
// state, and the cache write's part on the main thread (its interval ended by hand, the encoding on
// the worker waited for asleep). thread_ms is the main thread's processor time, longest_ms the most
// one event (or the commit itself) held it. range(1): 0 a line item's price, 1 an order's status, 2 a
// shipment's status, 3 a client's note. range(2): the tab shown, 0 the overview, 1 the orders.
void BM_SavedChange(benchmark::State &state)
{
    Opened &t = opened(state);
    const auto kind = ChangeKind(state.range(1));
    auto program = std::make_unique<Program>(*t.db);
    if (!program->signIn(t.team)) {
        state.SkipWithError("cannot sign in");
        return;
    }
    program->gate->contentView()->setSelectedTab(state.range(2) == 1 ? Tab::third : Tab::first);
    program->store->flushCache();
    settle();
    program->holdCacheWrites = true;
    const Change change = changeOf(kind, *program, t.team);
    if (change.path.isEmpty()) {
        state.SkipWithError("nothing to change");
        return;
    }
    const docdb::DocumentReference document = program->store->context().db->document(change.path);
    CacheWriter &writer = program->store->cacheWriter();
    MeteredApplication &app = *meteredApp();
    app.byReceiver.clear();
    double cpu = 0;
    double longest = 0;
    double commit = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // What the last round set off late (the log's watch) is done before.
        runUntil([] { return false; }, 100);
        program->heldCacheWrites.clear();
        app.reset();
        app.metering = true;
        state.ResumeTiming();
        const double cpuBefore = threadMs();
        QElapsedTimer clock;
        clock.start();
        if (!document.update(change.fields(++round))) {
            state.SkipWithError("cannot write the change");
            break;
        }
        const double committed = threadMs() - cpuBefore;
        runUntil([&] { return !program->heldCacheWrites.isEmpty(); });
        drain();
        // The interval ends; the worker's encoding is waited for asleep.
        for (const auto &call : std::exchange(program->heldCacheWrites, {}))
            call();
        runUntil([&] { return !writer.isPending(change.cacheKey); });
        drain();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        cpu += threadMs() - cpuBefore;
        commit += committed;
        longest = std::max({longest, app.longest, committed});
        app.metering = false;
    }
    const double iterations = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["thread_ms"] = cpu / iterations;
    state.counters["commit_ms"] = commit / iterations;
    state.counters["longest_ms"] = longest;
    if (qEnvironmentVariableIsSet("VEMOR_BENCH_BREAKDOWN")) {
        for (const auto &[receiver, ms] : app.byReceiver)
            if (ms / iterations >= 0.05) qInfo("  %s: %.2f ms", receiver.constData(), ms / iterations);
    }
    program.reset();
    settle();
}

// ---- each tab's first visit, a saved change's repaint -------------------------------------------

// Notes the paints of a widget and everything inside it: when the last one ended (wall and the main
// thread's time since start()), and how many there were.
class PaintWatch {
public:
    explicit PaintWatch(QWidget *root)
        : m_root(root)
    {
        meteredApp()->paintWatchers[this] = [this](QObject *receiver) {
            if (!m_root || !receiver->isWidgetType()) return;
            auto *widget = static_cast<QWidget *>(receiver);
            if (widget != m_root && !m_root->isAncestorOf(widget)) return;
            ++paints;
            lastWallMs = double(m_clock.nsecsElapsed()) / 1e6;
            lastThreadMs = threadMs() - m_threadStart;
        };
    }
    ~PaintWatch() { meteredApp()->paintWatchers.erase(this); }
    PaintWatch(const PaintWatch &) = delete;
    PaintWatch &operator=(const PaintWatch &) = delete;

    void start()
    {
        m_clock.start();
        m_threadStart = threadMs();
        paints = 0;
        lastWallMs = lastThreadMs = -1;
    }
    bool painted() const { return paints > 0; }

    int paints = 0;
    double lastWallMs = -1;
    double lastThreadMs = -1;

private:
    QPointer<QWidget> m_root;
    QElapsedTimer m_clock;
    double m_threadStart = 0;
};

// A tab of the main window chosen after another one, until it is painted and the event loop has
// nothing left to do for it (the work a zero timer or a posted call defers included): wall is the
// start of the last paint of the window's screen area, thread_ms the main thread's processor time until
// the loop went idle. range(1): the tab (Tab's number), range(2): the tab shown before, range(3): 0 a
// program copy signed in afresh for each visit (the tab's first visit), 1 the same copy again.
// old_paints counts paints of the screen left behind after the switch (it should get none).
void BM_TabVisit(benchmark::State &state)
{
    Opened &t = opened(state);
    const auto tab = Tab(state.range(1));
    const auto from = Tab(state.range(2));
    const bool again = state.range(3) == 1;
    std::unique_ptr<Program> program;
    double cpu = 0, painted = 0, oldPaints = 0;
    MeteredApplication &app = *meteredApp();
    for (auto _ : state) {
        state.PauseTiming();
        if ((!program || !again) && !signInAfresh(state, t, program)) break;
        ContentView *window = program->gate->contentView();
        window->setSelectedTab(from);
        app.metering = true;
        drain();
        app.metering = false;
        QWidget *detail = window->findChild<QWidget *>(QStringLiteral("detailArea"));
        PaintWatch area(detail);
        PaintWatch left(window->currentScreen());
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        area.start();
        left.start();
        const double cpuBefore = threadMs();
        window->setSelectedTab(tab);
        app.metering = true;
        runUntil([&area] { return area.painted(); });
        drain();
        app.metering = false;
        cpu += threadMs() - cpuBefore;
        state.SetIterationTime(std::max(area.lastWallMs, 0.0) / 1e3);
        painted += area.lastWallMs;
        oldPaints += left.paints;
        if (!area.painted()) state.SkipWithError("the tab was not painted");
    }
    const double iterations = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["thread_ms"] = cpu / iterations;
    state.counters["old_paints"] = oldPaints / iterations;
    program.reset();
    settle();
}

// The order tab's line-item list (its default status) with a saved change of its first row's price:
// from the commit until the list has painted it, wall and the main thread's time (thread_ms), and how
// long the main thread was busy before that paint (the work queued ahead of it).
void BM_SavedChangeRepaint(benchmark::State &state)
{
    Opened &t = opened(state);
    auto program = std::make_unique<Program>(*t.db);
    if (!program->signIn(t.team)) {
        state.SkipWithError("cannot sign in");
        return;
    }
    ContentView *window = program->gate->contentView();
    window->setSelectedTab(Tab::third);
    program->store->flushCache();
    MeteredApplication &app = *meteredApp();
    app.metering = true;
    drain();
    app.metering = false;
    auto *tab = window->findChild<OrderListView *>();
    LineItemListSubView *list = tab ? tab->lineItemPane() : nullptr;
    const QList<OrderLineItem> shown = list ? list->visibleLineItems() : QList<OrderLineItem>();
    if (shown.isEmpty()) {
        state.SkipWithError("no line item listed");
        return;
    }
    const OrderLineItem item = shown.constFirst();
    const docdb::DocumentReference document
        = program->store->context().db->document(docpath::lineItem(t.team.teamId(), item.bindOrder, item.id));
    PaintWatch repaint(list->viewport());
    double cpu = 0, wall = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        runUntil([] { return false; }, 100);
        app.metering = true;
        drain();
        app.metering = false;
        state.ResumeTiming();
        repaint.start();
        const Decimal price = item.unitPrice + Decimal::fromDouble(++round % 2 ? 1 : 0);
        if (!document.update({{QStringLiteral("unitPrice"), coding_detail::encodeScalar(price)}})) {
            state.SkipWithError("cannot write the change");
            break;
        }
        app.metering = true;
        runUntil([&repaint] { return repaint.painted(); });
        app.metering = false;
        if (!repaint.painted()) {
            state.SkipWithError("the list was not painted");
            break;
        }
        state.SetIterationTime(repaint.lastWallMs / 1e3);
        wall += repaint.lastWallMs;
        cpu += repaint.lastThreadMs;
    }
    const double iterations = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["thread_ms"] = cpu / iterations;
    state.counters["rows"] = list->model()->rowCount();
    program.reset();
    settle();
}

// ---- the first open of a file without its indexes ---------------------------------------------------

// Notes the longest time the main thread went without turning its event loop: a timer due every
// 10 ms that keeps the largest gap between its calls beyond that, in wall time and in the main
// thread's own processor time (what the program spent, whatever else the machine ran).
class StallWatch {
public:
    StallWatch()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
            const double thread = threadMs();
            m_longestThread = std::max(m_longestThread, thread - m_lastThread);
            m_lastThread = thread;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_lastThread = threadMs();
        m_longestThread = 0;
        m_timer.start();
    }
    double longestMs() const { return double(m_longest) / 1e6; }
    double longestThreadMs() const { return m_longestThread; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    double m_lastThread = 0;
    double m_longestThread = 0;
};

// A team file written before the program declared any index, opened as the program opens it (the
// indexes built on the side) and signed in at once: the main thread's processor time and longest
// stall from the painted main window until the build has declared the last index, while the window
// waits idle with its live lists. The wall time is the whole build.
void BM_SignInDuringIndexBuild(benchmark::State &state)
{
    const Size size = teamdata::sizeOf(state.range(0));
    const QString source = teamdata::cachedTeamFile(size, {});
    const Team team(size);
    double signIn = 0, thread = 0, stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const teamdata::TeamFileCopy copy(source);
        if (!copy.isCopied()) state.SkipWithError("cannot copy the team");
        const QString &file = copy.file();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        auto db = docdb::Database::openSqlite(file).value();
        bool built = false;
        QObject::connect(db.get(), &docdb::Database::indexBuildProgress,
            [&built](int done, int total) { built = built || done == total; });
        QObject::connect(db.get(), &docdb::Database::indexBuildFailed, [&built] { built = true; });
        if (!db->applyIndexesInBackground(programIndexes())
            || !db->applySearchIndexes(programSearchIndexes()))
            state.SkipWithError("cannot open the team");
        auto program = std::make_unique<Program>(*db);
        if (!program->signIn(team)) state.SkipWithError("the main window did not open");
        signIn += double(clock.nsecsElapsed()) / 1e6;
        const double threadBefore = threadMs();
        StallWatch watch;
        watch.start();
        while (!built)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        thread += threadMs() - threadBefore;
        stall += watch.longestMs();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        program.reset();
        settle();
        db.reset();
        state.ResumeTiming();
    }
    const double iterations = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["signin_ms"] = signIn / iterations;
    state.counters["thread_ms"] = thread / iterations;
    state.counters["stall_ms"] = stall / iterations;
}

// ---- the main thread after the sign-in --------------------------------------------------------------

// The pages of the database file \a file that the process has mapped in, in MiB.
double mappedMiB(const QString &file)
{
    QFile maps(QStringLiteral("/proc/self/smaps"));
    if (!maps.open(QIODevice::ReadOnly)) return -1;
    const QByteArray name = QFileInfo(file).canonicalFilePath().toUtf8();
    double kib = 0;
    bool ours = false;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A mapping starts with its address range, its file last; its sizes follow, a line each.
        if (fields.size() >= 5 && fields.at(0).contains('-') && !fields.at(0).endsWith(':'))
            ours = fields.size() >= 6 && fields.at(5) == name;
        else if (ours && fields.at(0) == "Rss:")
            kib += fields.value(1).toDouble();
    }
    return kib / 1024;
}

// One order in fifty of \a team stored without a month, with its line items (half of those orders
// without the field at all), as an older version left them; how many records that is.
int clearMonths(docdb::Database &db, const Team &team)
{
    const QString month = QStringLiteral("fisycalMonth");
    int cleared = 0;
    docdb::WriteBatch batch = db.batch();
    for (int order = 7; order < team.orderCount(); order += 50) {
        const bool none = (order / 50) % 2 != 0;
        batch.update(db.document(team.orderPath(order)),
            {{month, none ? docdb::FieldValue::deleteField() : docdb::FieldValue(QString())}});
        const auto [first, end] = team.itemsOfOrder(order);
        for (int item = first; item < end; ++item)
            batch.update(db.document(team.lineItemPath(item)), {{month, QString()}});
        cleared += 1 + end - first;
        if (batch.size() > 400) {
            if (!batch.commit()) return -1;
            batch = db.batch();
        }
    }
    return batch.commit() ? cleared : -1;
}

// From the sign-in (the password already checked) until the month check of the team's orders has
// ended and the loop has been idle for half a second. stall_ms: the longest time the main thread
// went without turning its event loop once the sign-in call returned (wall, a 10 ms timer's largest
// gap), while the window comes up, the pools come in and the check runs; stall_cpu_ms: the most
// processor time the main thread spent between two turns; event_ms: the most one event took;
// signin_ms: the sign-in call's own stretch before that (the window built). Each sample on a fresh
// copy of the team's file and a program copy that kept nothing from before, as on the team's first
// opening on this computer. range(1) = 1: one order in fifty and its line items stored without a
// month, which the check fills meanwhile (filled). mapped_mib: the pages of the database file the
// process mapped in meanwhile, summed over the connections' mappings. The time is the sign-in until
// the check's end.
void BM_SignInLongestStretch(benchmark::State &state)
{
    Opened &t = opened(state);
    const bool lacking = state.range(1) != 0;
    MeteredApplication &app = *meteredApp();
    double stall = 0, stallCpu = 0, event = 0, signIn = 0, mapped = 0;
    int filled = 0, cleared = 0;
    for (auto _ : state) {
        // A fresh copy each time: the pages the sign-in maps in are its own.
        teamdata::TeamFileCopy copy(teamdata::cachedTeamFile(t.team.size(), programIndexes()));
        auto file = docdb::Database::openSqlite(copy.file());
        if (!copy.isCopied() || !file || !(*file)->applyIndexes(programIndexes())) {
            state.SkipWithError("cannot copy the team");
            break;
        }
        docdb::Database *db = file->get();
        if (lacking) cleared = clearMonths(*db, t.team);
        auto program = std::make_unique<Program>(*db);
        auto *check = program->areas->orders->findChild<FiscalMonthRepair *>();
        if (!check) {
            state.SkipWithError("no month check");
            break;
        }
        bool checked = false;
        QObject::connect(check, &FiscalMonthRepair::finished, [&checked] { checked = true; });
        settle();
        const double mappedBefore = mappedMiB(copy.file());
        StallWatch watch;
        QElapsedTimer clock;
        clock.start();
        program->auth.signInAs({t.team.userId(), QStringLiteral("leader@example.com")});
        signIn += double(clock.nsecsElapsed()) / 1e6;
        app.reset();
        app.metering = true;
        watch.start();
        runUntil([&] { return program->gate->contentView() && program->poolsIn() && checked; }, 120000);
        const double checkedAt = double(clock.nsecsElapsed()) / 1e6;
        runUntil([] { return false; }, 500);
        app.metering = false;
        state.SetIterationTime(checkedAt / 1e3);
        stall += watch.longestMs();
        stallCpu += watch.longestThreadMs();
        event += app.longest;
        // Which event it was: the label of each sample.
        state.SetLabel(app.longestWhat.toStdString());
        mapped += mappedMiB(copy.file()) - mappedBefore;
        if (!checked || !check->lastRun())
            state.SkipWithError("the month check did not end well");
        else
            filled = check->lastRun()->filled;
        program.reset();
        settle();
    }
    const double iterations = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["stall_ms"] = stall / iterations;
    state.counters["stall_cpu_ms"] = stallCpu / iterations;
    state.counters["event_ms"] = event / iterations;
    state.counters["signin_ms"] = signIn / iterations;
    state.counters["mapped_mib"] = mapped / iterations;
    state.counters["cleared"] = cleared;
    state.counters["filled"] = filled;
}

// ---- a delivered change -----------------------------------------------------------------------------

// Another program copy on the same file, on a thread of its own: its commits reach the program as a
// team mate's do, noticed through the write-ahead log.
class OtherCopy {
public:
    explicit OtherCopy(const QString &file)
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        run([this, file] {
            auto db = docdb::Database::openSqlite(file);
            if (db && (*db)->applyIndexes(programIndexes())) m_db = std::move(*db);
        });
    }
    ~OtherCopy()
    {
        run([this] { m_db.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    OtherCopy(const OtherCopy &) = delete;
    OtherCopy &operator=(const OtherCopy &) = delete;

    bool isOpen() const { return m_db != nullptr; }

    // One batch of updates, committed on the other thread while this one waits asleep.
    bool commit(const QList<std::pair<QString, QJsonObject>> &updates)
    {
        bool committed = false;
        run([&] {
            docdb::WriteBatch batch = m_db->batch();
            for (const auto &[path, fields] : updates)
                batch.update(m_db->document(path), fields);
            committed = bool(batch.commit());
        });
        return committed;
    }

private:
    void run(const std::function<void()> &call)
    {
        QMetaObject::invokeMethod(&m_context, call, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject m_context;
    std::unique_ptr<docdb::Database> m_db;
};

// The updates of one round of BM_DeliveredChange: kind 0 one line item of the live pool (its
// price) and kind 2 one client's note, as \a single writes them; kind 1 twenty records spread over
// the team as the month check writes them (an order and its line items, then the next order far
// away; most are in no live list).
QList<std::pair<QString, QJsonObject>> deliveredUpdates(
    int kind, int round, const Change &single, const Team &team)
{
    QList<std::pair<QString, QJsonObject>> updates;
    if (kind != 1) {
        if (!single.path.isEmpty()) updates.append({single.path, single.fields(round)});
        return updates;
    }
    // A field no record reads: the documents change, the records they decode to do not.
    const QJsonObject fields {{QStringLiteral("benchRound"), round}};
    for (int order = (round * 7919) % team.orderCount(); updates.size() < 20;
         order = (order + 613) % team.orderCount()) {
        updates.append({team.orderPath(order), fields});
        const auto [first, end] = team.itemsOfOrder(order);
        for (int item = first; item < end && updates.size() < 20; ++item)
            updates.append({team.lineItemPath(item), fields});
    }
    return updates;
}

// The measured part of a round, a function of its own for callgrind (--toggle-collect=*awaitDelivery*):
// from the commit's end until the sentinel was told and the main thread has nothing left to do.
[[gnu::noinline]] void awaitDelivery(const int &delivered)
{
    runUntil([&delivered] { return delivered > 1; });
    drain();
}

// A signed-in program with the overview (纵览) shown takes one commit of a few records, from the
// commit until the main thread has nothing left to do for it: the database's delivery to its
// listeners, the live lists, the overview's figures and cards, the store's published lists, and the
// paint. range(1) 0: the program's own commit (its time apart, commit_ms), 1: another copy's on the
// same file (committed on another thread; the time runs from its end). range(2): what is written
// (deliveredUpdates). thread_ms: the main thread's processor time per change; longest_ms: the most
// one event held it; kernel_ms and faults: its part of thread_ms in the kernel and the page faults it
// took (a memory mapping given up and made again shows there, not in its own instructions); raw_ms:
// the raw reference, the written documents read by hand-written SQL on a connection of its own. The cache
// writes the change sets off are held (they run at most once a second, whatever the number of changes, and
// BM_CacheWriteAfterChange measures them). A document listener on the last written record says when the
// delivery has come (it costs a look-up of one path).
void BM_DeliveredChange(benchmark::State &state)
{
    Opened &t = opened(state);
    const bool outside = state.range(1) == 1;
    const int kind = int(state.range(2));
    auto program = std::make_unique<Program>(*t.db);
    if (!program->signIn(t.team)) {
        state.SkipWithError("cannot sign in");
        return;
    }
    program->gate->contentView()->setSelectedTab(Tab::first);
    program->store->flushCache();
    settle();
    program->holdCacheWrites = true;
    std::unique_ptr<OtherCopy> other;
    if (outside) {
        other = std::make_unique<OtherCopy>(t.file);
        if (!other->isOpen()) {
            state.SkipWithError("cannot open another copy");
            return;
        }
    }
    const Change single
        = changeOf(kind == 0 ? ChangeKind::LineItemPrice : ChangeKind::ClientNote, *program, t.team);
    docdb::Database &db = *program->store->context().db;
    MeteredApplication &app = *meteredApp();
    app.byReceiver.clear();
    double cpu = 0, longest = 0, commit = 0, kernel = 0, raw = 0;
    long faults = 0;
    const QByteArray rawRead = "SELECT key, data FROM documents WHERE collection_id = ?2 AND key = ?1";
    for (auto _ : state) {
        state.PauseTiming();
        // Counted over the whole run: every round writes what no earlier one did.
        static int round = 0;
        const QList<std::pair<QString, QJsonObject>> updates
            = deliveredUpdates(kind, ++round, single, t.team);
        if (updates.isEmpty()) {
            state.SkipWithError("nothing to change");
            break;
        }
        int delivered = 0;
        const docdb::ListenerRegistration sentinel
            = db.document(updates.constLast().first)
                  .addSnapshotListener(program->store.get(),
                      [&delivered](const docdb::DocumentSnapshot &, const Error &) { ++delivered; });
        runUntil([&delivered] { return delivered > 0; });
        // What the last round set off late (the log's watch, the idle copy of the log) is done before.
        runUntil([] { return false; }, 300);
        program->heldCacheWrites.clear();
        app.reset();
        app.metering = true;
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        double cpuBefore = threadMs();
        bool written = false;
        if (outside) {
            written = other->commit(updates);
            cpuBefore = threadMs();
        } else {
            docdb::WriteBatch batch = db.batch();
            for (const auto &[path, fields] : updates)
                batch.update(db.document(path), fields);
            written = bool(batch.commit());
        }
        if (!written) {
            state.SkipWithError("cannot write the change");
            break;
        }
        const double committed = outside ? 0 : threadMs() - cpuBefore;
        const auto kernelBefore = threadKernel();
        awaitDelivery(delivered);
        kernel += threadKernel().first - kernelBefore.first;
        faults += threadKernel().second - kernelBefore.second;
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        cpu += threadMs() - cpuBefore - committed;
        commit += committed;
        longest = std::max({longest, app.longest, committed});
        app.metering = false;
        if (delivered < 2) {
            state.SkipWithError("the change was not delivered");
            break;
        }
        state.PauseTiming();
        docdb::ListenerRegistration(sentinel).remove();
        // The raw reference: the changed documents read by hand on a connection of its own, which
        // meets the commit as another connection's.
        const double rawBefore = threadMs();
        qsizetype read = 0;
        for (const auto &[path, fields] : updates) {
            const QStringList segments = path.split(u'/');
            read += t.raw->rows(rawRead, {storedKey(path), segments.at(segments.size() - 2)}).size();
        }
        raw += threadMs() - rawBefore;
        if (read != updates.size()) state.SkipWithError("the raw reference read nothing");
        state.ResumeTiming();
    }
    const double iterations = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["thread_ms"] = cpu / iterations;
    if (!outside) state.counters["commit_ms"] = commit / iterations;
    state.counters["longest_ms"] = longest;
    state.counters["kernel_ms"] = kernel / iterations;
    state.counters["raw_ms"] = raw / iterations;
    state.counters["faults"] = double(faults) / iterations;
    if (qEnvironmentVariableIsSet("VEMOR_BENCH_BREAKDOWN")) {
        for (const auto &[receiver, ms] : app.byReceiver)
            if (ms / iterations >= 0.02) qInfo("  %s: %.2f ms", receiver.constData(), ms / iterations);
    }
    other.reset();
    program.reset();
    settle();
}

// ---- a first visit in a fresh process -------------------------------------------------------------

// One choice of \a tab after the first screen, as BM_TabVisit measures it: the wall time until the
// last paint of the window's screen area, and the main thread's time until the loop went idle.
std::pair<double, double> visitTab(ContentView *window, Tab tab)
{
    MeteredApplication &app = *meteredApp();
    window->setSelectedTab(Tab::first);
    app.metering = true;
    drain();
    app.metering = false;
    // A running loop deletes the screens left behind (none runs here): none lingers into the visit.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PaintWatch area(window->findChild<QWidget *>(QStringLiteral("detailArea")));
    area.start();
    const double cpuBefore = threadMs();
    window->setSelectedTab(tab);
    app.metering = true;
    runUntil([&area] { return area.painted(); });
    drain();
    // The screen left behind goes in the same turn of a running loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app.metering = false;
    return {area.lastWallMs, threadMs() - cpuBefore};
}

// What a child writes: one "name value" a line.
void put(const char *name, double value)
{
    std::printf("%s %.3f\n", name, value);
}

// The child's side of BM_OrderTabFirstVisitFreshProcess: a program started afresh on the team's file
// signs in, settles, and chooses the order tab for the first time in its life, then again; the raw
// reading of the tab's documents on a connection of its own beside it.
int runOrderTabChild()
{
    const QString file = qEnvironmentVariable("VEMOR_SCREENS_FILE");
    const Team generated(teamdata::sizeOf(qEnvironmentVariableIntValue("VEMOR_SCREENS_SIZE")));
    auto opened = docdb::Database::openSqlite(file);
    if (!opened || !(*opened)->applyIndexes(programIndexes())
        || !(*opened)->applySearchIndexes(programSearchIndexes()))
        return 1;
    std::unique_ptr<docdb::Database> db = std::move(*opened);
    RawSqlite raw(file);
    auto program = std::make_unique<Program>(*db);
    if (!program->signIn(generated)) return 2;
    program->store->flushCache();
    // Signed in: what the sign-in set off is done before the tab is chosen.
    runUntil([] { return false; }, 1500);
    QElapsedTimer clock;
    clock.start();
    if (readOrderTabRaw(raw, generated) == 0) return 3;
    put("rawFirstMs", double(clock.nsecsElapsed()) / 1e6);
    ContentView *window = program->gate->contentView();
    const auto [firstWall, firstThread] = visitTab(window, Tab::third);
    put("firstMs", firstWall);
    put("firstThreadMs", firstThread);
    const auto [againWall, againThread] = visitTab(window, Tab::third);
    put("againMs", againWall);
    put("againThreadMs", againThread);
    clock.restart();
    for (int i = 0; i < 10; ++i)
        readOrderTabRaw(raw, generated);
    put("rawMs", double(clock.nsecsElapsed()) / 1e7);
    std::fflush(stdout);
    program.reset();
    settle();
    return 0;
}

double fastest(const std::vector<double> &values)
{
    return *std::min_element(values.begin(), values.end());
}

double slowest(const std::vector<double> &values)
{
    return *std::max_element(values.begin(), values.end());
}

// The order tab's first visit in a freshly started program, each sample a child process of its own
// (BM_TabVisit's copies run in a process that drew the tab before): firstMs / firstThreadMs, wall and
// main thread; again* the same copy's second visit; raw* the tab's documents read by hand in the same
// child, its first read and the mean of ten after it.
void BM_OrderTabFirstVisitFreshProcess(benchmark::State &state)
{
    Opened &t = opened(state);
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VEMOR_SCREENS_CHILD"), QStringLiteral("ordertab"));
        environment.insert(QStringLiteral("VEMOR_SCREENS_FILE"), t.file);
        environment.insert(QStringLiteral("VEMOR_SCREENS_SIZE"), QString::number(state.range(0)));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForFinished(300000) || child.exitCode() != 0) {
            state.SkipWithError("the child failed");
            break;
        }
        std::map<std::string, double> values;
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 2) values[parts.at(0).toStdString()] = parts.at(1).toDouble();
        }
        if (!values.count("firstMs")) {
            state.SkipWithError("the child wrote no figure");
            break;
        }
        state.SetIterationTime(values.at("firstMs") / 1e3);
        for (const auto &[name, value] : values)
            state.counters[name] = value;
    }
}

constexpr int Small = 0, Large = 1, Huge = 2;

BENCHMARK(BM_SignInToMainWindow)
    ->DenseRange(Small, Huge)
    ->ArgName("size")
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignInToMainWindowRaw)->DenseRange(Small, Huge)->ArgName("size")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderTabFirstScreen)
    ->ArgNames({"size", "again"})
    ->ArgsProduct({{Small, Large, Huge}, {0, 1}})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheWriteAfterChange)
    ->ArgNames({"size", "client", "at_once"})
    ->ArgsProduct({{Small, Large, Huge}, {0, 1}, {0, 1}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavedChange)
    ->ArgNames({"size", "kind", "tab"})
    ->ArgsProduct({{Small, Large, Huge}, {0, 1, 2, 3}, {0, 1}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TabVisit)
    ->ArgNames({"size", "tab", "from", "again"})
    ->ArgsProduct({{Small, Large, Huge}, {1, 2, 3, 4, 7, 8}, {0}, {0}})
    ->Args({Small, 0, 1, 0})
    ->Args({Large, 0, 1, 0})
    ->Args({Huge, 0, 1, 0})
    ->ArgsProduct({{Small, Large, Huge}, {4}, {1, 3}, {1}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavedChangeRepaint)
    ->DenseRange(Small, Huge)
    ->ArgName("size")
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignInDuringIndexBuild)
    ->DenseRange(Small, Huge)
    ->ArgName("size")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignInLongestStretch)
    ->ArgNames({"size", "lacking"})
    ->ArgsProduct({{Small, Large, Huge}, {0, 1}})
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest)
    ->ComputeStatistics("max", slowest);
BENCHMARK(BM_DeliveredChange)
    ->ArgNames({"size", "outside", "kind"})
    ->ArgsProduct({{Small, Large, Huge}, {0, 1}, {0, 1, 2}})
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderTabFirstScreenRaw)->DenseRange(Small, Huge)->ArgName("size")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderTabFirstVisitFreshProcess)
    ->DenseRange(Small, Huge)
    ->ArgName("size")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->ComputeStatistics("min", fastest)
    ->ComputeStatistics("max", slowest);

} // namespace

int main(int argc, char **argv)
{
    // The program's own folders (pictures, pools kept between runs) go to a folder of the run.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("QT_QPA_PLATFORM",
        qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    MeteredApplication app(argc, argv);
    ui::installAppStyle();
    if (qEnvironmentVariable("VEMOR_SCREENS_CHILD") == u"ordertab") return runOrderTabChild();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    teams.clear();
    return 0;
}
