// One program copy of the load bench: the program's data layer (the store and the areas' data
// objects) signed in as its own person over a PostgresBackend bound to that person's session,
// writing through the areas' operations at random moments and noting when other copies' writes
// reach its lists. The coordinator drives it through standard input.

#include "loadcopy.h"

#include "clients/data/clientmodel.h"
#include "clients/data/clientsdata.h"
#include "finance/data/financedata.h"
#include "finance/data/financemodel.h"
#include "loadcommon.h"
#include "model/coding.h"
#include "model/dates.h"
#include "model/docpaths.h"
#include "model/ids.h"
#include "orders/data/orderoperations.h"
#include "orders/data/ordersdata.h"
#include "platform/auth/auth.h"
#include "platform/docdb/docdb.h"
#include "platform/docdb/postgresbackend.h"
#include "platform/keychain/keychain.h"
#include "platform/presence/presence.h"
#include "products/data/productsdata.h"
#include "shipping/data/shippingdata.h"
#include "shipping/data/shippingoperations.h"
#include "store/firestoremanager.h"
#include "store/localcache.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSet>
#include <QSettings>
#include <QSocketNotifier>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

namespace load {

namespace {

// Holds one copy's whole run: start() builds the data layer over the backend, the event loop then
// drives three sources of work, and the destructor takes it down. Standard input brings the
// commands go, stop, dump and quit; a repeating timer reports ready and idle on standard output; a
// single-shot timer runs writeOnce(), which arms it again. Changes in the watched lists go through
// noteTokens() to seen(). Tokens tie the two sides together: a write plants one in a record, and a
// list that later shows the record logs its arrival. The m_ready flag gates the arrivals, and
// m_stopped gates new writes.
class Copy : public QObject {
public:
    // The seed comes from the copy number and the incarnation, so copy 3 in incarnation 1 gets
    // 23757 + 104729 + 17 = 128503, and a restarted copy does not replay its earlier draws. The
    // dot ending m_prefix keeps copy 1 from matching the tokens of copy 12.
    explicit Copy(const CopyOptions &options)
        : m_options(options)
        , m_random(quint32(options.copy * 7919 + options.incarnation * 104729 + 17))
        , m_prefix(QStringLiteral("%1%2.").arg(TokenPrefix).arg(options.copy))
    {
    }

    bool start()
    {
        // O_APPEND keeps the lines already in the file, so an incarnation given the same log adds
        // to what the one before it wrote.
        m_log = ::open(m_options.logFile.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (m_log < 0) return fail("cannot open the log");
        QDir().mkpath(m_options.folder);
        m_settings = std::make_unique<QSettings>(
            m_options.folder + QStringLiteral("/settings.ini"), QSettings::IniFormat);
        m_cache = std::make_unique<LocalCache>(*m_settings, &m_keychain, m_options.folder + "/private");

        docdb::PostgresBackend::Options dbOptions;
        // The offline store lies in the copy's folder, so a copy started again with the same
        // folder opens the file its killed predecessor left.
        dbOptions.offlineStorePath = m_options.folder + QStringLiteral("/offline.sqlite");
        dbOptions.startWhenUnreachable = true;
        dbOptions.addressPassword = m_options.serverKey;
        auto backend = docdb::PostgresBackend::open(m_options.server, dbOptions);
        if (!backend) return fail(backend.error().message);
        // A plain pointer kept for the online and pending checks. Ownership moves to m_db a few
        // lines below, so it is valid just as long as m_db lives.
        m_backend = backend->get();
        // The session is bound while the backend is still held here, before the database, the
        // store or the sign-in can use it.
        auto bound = (*backend)->bindSession(
            {m_options.loginRole, m_options.loginSecret, m_options.sessionId, m_options.sessionSecret});
        if (!bound) return fail(bound.error().message);
        m_db = std::make_unique<docdb::Database>(std::move(*backend));
        m_presence = std::make_unique<presence::Presence>(m_db.get());

        FirestoreManager::Options storeOptions;
        storeOptions.context
            = StoreContext {m_db.get(), &m_auth, m_cache.get(), nullptr, nullptr, m_presence.get()};
        m_store = std::make_unique<FirestoreManager>(storeOptions);
        // The areas' data objects as the composition root makes them, without their screens.
        m_finance = std::make_unique<FinanceData>(*m_store);
        m_clients = std::make_unique<ClientsData>(*m_store);
        m_products = std::make_unique<ProductsData>(*m_store, *m_finance->model());
        m_orders = std::make_unique<OrdersData>(*m_store, *m_finance, *m_products, *m_clients);
        m_shipping = std::make_unique<ShippingData>(*m_store, *m_clients);

        // Connected before m_store->start(), so that no row change falls between the start of
        // loading and the connection.
        watch(m_store->activeOrderPoolModel());
        watch(m_store->activeOrderItemPoolModel());
        watch(m_store->activeShippingPoolModel());
        watch(m_clients->model().clientListModel());

        m_store->start();
        m_auth.signInAs({uidOf(m_options.copy), uidOf(m_options.copy) + QStringLiteral("@load")});

        m_input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_input, &QSocketNotifier::activated, this, &Copy::readCommands);
        m_readyCheck = new QTimer(this);
        connect(m_readyCheck, &QTimer::timeout, this, &Copy::checkReady);
        // Keeps running for the life of the copy, since the same check later reports idle. Either
        // report can therefore come up to about 50 ms after its condition became true.
        m_readyCheck->start(50);
        m_writeTimer = new QTimer(this);
        m_writeTimer->setSingleShot(true);
        connect(m_writeTimer, &QTimer::timeout, this, &Copy::writeOnce);
        return true;
    }

private:
    // Returns false in every case, so that start() can report and leave in one statement. The text
    // goes to standard error because standard output carries the replies to the coordinator.
    bool fail(const QString &message)
    {
        std::fprintf(stderr, "copy %d: %s\n", m_options.copy, qPrintable(message));
        return false;
    }

    void say(const char *line)
    {
        std::fprintf(stdout, "%s\n", line);
        // Standard output to a pipe is block buffered, so without the flush a short reply such as
        // "ready" would sit in the buffer while the coordinator waits for it.
        std::fflush(stdout);
    }

    void logLine(const QString &line)
    {
        // The line and its newline go out in one unbuffered write(), so a line already written
        // survives when the process is killed with SIGKILL.
        const QByteArray bytes = line.toUtf8() + '\n';
        if (::write(m_log, bytes.constData(), size_t(bytes.size())) < 0) std::perror("log");
    }

    bool listsLoaded() const
    {
        // Covers the four lists that watch() follows and the team. The writes need the team as
        // well, since their records and document paths carry its id.
        return m_store->activeOrderPoolModel()->loaded() && m_store->activeOrderItemPoolModel()->loaded()
            && m_store->activeShippingPoolModel()->loaded() && m_clients->model().clientListModel()->loaded()
            && m_store->team()->hasTeam();
    }

    void checkReady()
    {
        // Said once and never withdrawn: m_ready stays true through a later outage, so arrivals go
        // on being noted after the server returns.
        if (!m_ready && listsLoaded() && m_backend->isOnline()) {
            m_ready = true;
            say("ready");
        }
        // After the writes stop: idle once nothing waits for the server.
        if (m_stopAsked && !m_saidIdle && m_backend->isOnline() && m_backend->pendingBatchCount() == 0) {
            m_saidIdle = true;
            say("idle");
        }
    }

    // Notes the tokens other copies' writes left in the rows a snapshot inserted or changed.
    template<class T> void watch(RecordListModel<T> *model)
    {
        // The range includes both ends, as Qt's model signals give it. All its rows share one
        // time, taken before the first is looked at, so a long snapshot does not make its last
        // rows seem later.
        auto rows = [this, model](int first, int last) {
            if (!m_ready) return; // the first snapshot holds what was there before
            const qint64 seen = nowMicros();
            for (int row = first; row <= last && row < model->rowCount(); ++row)
                noteTokens(model->recordAt(row), seen);
        };
        connect(model, &QAbstractItemModel::rowsInserted, this,
            [rows](const QModelIndex &, int first, int last) { rows(first, last); });
        connect(model, &QAbstractItemModel::dataChanged, this,
            [rows](const QModelIndex &from, const QModelIndex &to) { rows(from.row(), to.row()); });
    }

    void seen(const QString &token, qint64 when)
    {
        // Just the first sighting counts. A new order puts one token in the order and in its line
        // items, and whichever row arrives first sets the time. The set lives in memory, so a
        // restarted copy starts empty, and the incarnation in the line tells such sightings apart.
        if (token.isEmpty() || m_seen.contains(token)) return;
        m_seen.insert(token);
        logLine(QStringLiteral("S %1 %2 %3").arg(token).arg(when).arg(m_options.incarnation));
    }

    static bool isToken(const QString &text) { return text.startsWith(TokenPrefix); }

    void noteTokens(const Order &order, qint64 when)
    {
        if (isToken(order.orderNumber)) seen(order.orderNumber, when);
    }
    // One item can carry up to three tokens: the one it was created with in notes, the one of its
    // latest edit in purchaseReference, and that of its shipment. Those noted earlier are dropped
    // by seen().
    void noteTokens(const OrderLineItem &item, qint64 when)
    {
        if (isToken(item.notes)) seen(item.notes, when);
        if (isToken(item.purchaseReference)) seen(item.purchaseReference, when);
        if (!item.bindShipping.isEmpty()) seen(shipmentToken(item.bindShipping), when);
    }
    // A shipment has no field holding a token, so its token is derived from its id. A line item
    // bound to it gives the same token, and the earlier of the two counts.
    void noteTokens(const Shipping &shipping, qint64 when) { seen(shipmentToken(shipping.id), when); }
    void noteTokens(const Client &client, qint64 when)
    {
        if (isToken(client.note)) seen(client.note, when);
    }

    void readCommands()
    {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            // The coordinator is gone.
            m_input->setEnabled(false);
            // End of input or a read error ends the process, so copies do not linger without a
            // coordinator. The notifier is switched off first because a descriptor at its end
            // stays readable and would keep firing.
            QCoreApplication::exit(0);
            return;
        }
        m_commands.append(buffer, int(got));
        // A read may end in the middle of a line or hold several. Complete lines are run in order
        // and the rest waits in m_commands: after "go\nst", "go" runs and "st" stays until "op\n"
        // arrives.
        for (qsizetype end = m_commands.indexOf('\n'); end >= 0; end = m_commands.indexOf('\n')) {
            const QByteArray line = m_commands.left(end).trimmed();
            m_commands.remove(0, end + 1);
            command(line);
        }
    }

    void command(const QByteArray &line)
    {
        if (line == "go") {
            m_stopped = false;
            scheduleWrite();
        } else if (line == "stop") {
            m_stopped = true;
            // Unlike m_stopped, which is true from the beginning, this is set by the command
            // alone. It keeps checkReady() from saying idle before the writes have even begun.
            m_stopAsked = true;
            m_writeTimer->stop();
        } else if (line.startsWith("dump ")) {
            dump(QString::fromUtf8(line.mid(5)));
            // Said after dump() has returned and its QFile has closed, so whoever waits for the
            // reply does not read a file with lines still buffered.
            say("dumped");
        } else if (line == "quit") {
            QCoreApplication::exit(0);
        }
    }

    void scheduleWrite()
    {
        // writeOnce() always ends by calling this, so the check here is what breaks the chain
        // after a stop.
        if (m_stopped) return;
        // Poisson arrivals: people do not take turns.
        const double u = std::max(1e-9, m_random.generateDouble());
        // Exponential waiting time with mean 1 / writesPerSecond. At 0.85 a second, u = 0.5 gives
        // 0.693 / 0.85, about 815 ms. The wait runs from the end of one write to the next, so
        // writes do not overlap, and it is capped at one minute.
        const double seconds = -std::log(u) / m_options.writesPerSecond;
        m_writeTimer->start(int(std::min(seconds * 1000.0, 60000.0)));
    }

    QString nextToken()
    {
        // The sequence starts again at 1 in each process, and the incarnation keeps tokens unique
        // across restarts: the fifth write of copy 3 in incarnation 1 ends in "3.1.5".
        return m_prefix + QStringLiteral("%1.%2").arg(m_options.incarnation).arg(++m_sequence);
    }

    QList<OrderLineItem> ownItems(bool unshippedOnly) const
    {
        QList<OrderLineItem> items;
        for (const OrderLineItem &item : m_store->activeOrderItemPool()) {
            // The prefix leaves out the incarnation, so items made before a restart still count as
            // this copy's own. Edits leave notes alone, which keeps an item recognizable.
            if (!item.notes.startsWith(m_prefix)) continue;
            if (unshippedOnly && (!item.bindShipping.isEmpty() || item.status != QStringLiteral("待采购")))
                continue;
            items.append(item);
        }
        return items;
    }

    QList<Client> ownClients() const
    {
        // The dash after the number keeps copy 1 from claiming the clients of copy 12.
        const QString mine = QStringLiteral("客户%1-").arg(m_options.copy);
        QList<Client> clients;
        for (const Client &client : m_clients->model().clientList()) {
            if (client.name.startsWith(mine)) clients.append(client);
        }
        return clients;
    }

    Kind pickKind()
    {
        // New orders with line items, line-item and client edits, shipments, ledger entries.
        const int roll = m_random.bounded(100);
        if (roll < 25) return Kind::NewOrder;
        if (roll < 55) return Kind::LineItemEdit;
        if (roll < 70) return Kind::ClientEdit;
        if (roll < 82) return Kind::Shipment;
        return Kind::LedgerEntry;
    }

    // The lower bound is included and the upper is not: money(10, 900) gives whole numbers from 10
    // to 899. The upper bound must be greater than the lower.
    Decimal money(int from, int to) { return Decimal(qint64(from + m_random.bounded(to - from))); }

    void writeOnce()
    {
        Kind kind = pickKind();
        const QList<OrderLineItem> items = ownItems(false);
        const QList<OrderLineItem> unshipped = ownItems(true);
        const QList<Client> clients = ownClients();
        // Falls back to a new order when there is nothing of the copy's own to change. This keeps
        // the picks below from indexing an empty list, and gives a copy without items its first
        // ones.
        if ((kind == Kind::LineItemEdit && items.isEmpty())
            || (kind == Kind::Shipment && unshipped.size() < 2)
            || (kind == Kind::ClientEdit && clients.isEmpty()))
            kind = Kind::NewOrder;
        const QString token = nextToken();
        // What the write changes is chosen first, so that the log names it before the write is made.
        QString key;
        std::function<Result<void>()> write;
        switch (kind) {
        case Kind::NewOrder: {
            Order order;
            order.id = newUuidText();
            order.orderNumber = token;
            order.status = QStringLiteral("active");
            order.rate = QStringLiteral("8");
            order.fisycalMonth = currentFiscalMonthString();
            if (!clients.isEmpty()) order.bindContact = clients.at(m_random.bounded(int(clients.size()))).id;
            QList<OrderLineItem> lines;
            const int count = 1 + m_random.bounded(3);
            for (int i = 0; i < count; ++i) {
                OrderLineItem item;
                item.id = newUuidText();
                item.teamId = teamId();
                item.status = QStringLiteral("待采购");
                item.notes = token;
                item.brand = QStringLiteral("Prada");
                item.bindBrand = QStringLiteral("Prada");
                item.description = QStringLiteral("尼龙双肩包 %1").arg(i);
                item.qty = 1 + m_random.bounded(3);
                item.unitCost = money(800, 4000);
                item.unitPrice = money(1200, 6000);
                item.bindContact = order.bindContact;
                item.bindOrder = order.id;
                lines.append(item);
            }
            order.orderItemCount = count;
            order.bindBrand = {QStringLiteral("Prada")};
            // Carries the number of line items beside the order's id, as in "<id>:2", so the log
            // tells how many items belong to the order.
            key = order.id + QStringLiteral(":%1").arg(count);
            write = [this, order, lines] { return m_orders->operations().writeNewOrder(order, lines); };
            break;
        }
        case Kind::LineItemEdit: {
            const OrderLineItem item = items.at(m_random.bounded(int(items.size())));
            // The token goes into purchaseReference rather than notes, because notes holds the
            // creation token by which ownItems() finds the item.
            const QJsonObject fields {{QStringLiteral("purchaseReference"), token},
                {QStringLiteral("unitPrice"), money(1200, 6000).toJson()}};
            key = docpath::lineItem(teamId(), item.bindOrder, item.id);
            write = [this, item, fields] {
                return m_orders->operations().updateLineItemFields(item.bindOrder, item.id, fields);
            };
            break;
        }
        case Kind::ClientEdit: {
            Client client = clients.at(m_random.bounded(int(clients.size())));
            client.note = token;
            key = docpath::client(teamId(), client.id);
            write = [this, client] { return m_clients->model().saveClient(client); };
            break;
        }
        case Kind::Shipment: {
            // The draw is 1 to 3, cut to what is there: with two unshipped items, a draw of 3
            // ships both.
            const int take = std::min<int>(int(unshipped.size()), 1 + m_random.bounded(3));
            const QList<OrderLineItem> shipped = unshipped.mid(0, take);
            write = [this, shipped, &key]() -> Result<void> {
                auto made = m_shipping->operations().createShipping(shipped);
                if (!made) return made.error();
                key = made->id;
                return {};
            };
            break;
        }
        case Kind::LedgerEntry: {
            Transaction entry;
            entry.isExpense = m_random.bounded(2) == 0;
            entry.amount = money(10, 900);
            entry.category = QStringLiteral("杂费");
            entry.note = token;
            entry.teamId = teamId();
            key = docpath::transaction(teamId(), entry.id);
            write = [this, entry] { return m_finance->model()->addTransaction(entry); };
            break;
        }
        }
        const qint64 start = nowMicros();
        // Logged before the write, so a copy killed in the middle of it still leaves a trace of
        // the attempt. The A or F line repeats the same start time, which is what links a
        // shipment's lines, as its A line carries another token.
        logLine(
            QStringLiteral("I %1 %2 %3 %4").arg(token, QLatin1String(kindName(kind))).arg(start).arg(key));
        const qint64 cpu = threadCpuMicros();
        const Result<void> done = write();
        const qint64 spent = threadCpuMicros() - cpu;
        const qint64 ack = nowMicros();
        if (done) {
            // A shipment is known to the others by its id, which only its operation knew.
            const QString known = kind == Kind::Shipment ? shipmentToken(key) : token;
            // The field after the CPU time is 1 when the backend was not serving from its cache,
            // and 0 when it was. It is read after the write returned, so it describes that moment
            // and not the start.
            logLine(QStringLiteral("A %1 %2 %3 %4 %5 %6 %7")
                        .arg(known, QLatin1String(kindName(kind)))
                        .arg(start)
                        .arg(ack)
                        .arg(spent)
                        .arg(m_backend->isServingFromCache() ? 0 : 1)
                        .arg(key));
        } else {
            // The message comes last because it may hold spaces, and its newlines become spaces so
            // that one failure stays one line of the log.
            QString message = done.error().message.left(300);
            message.replace(u'\n', u' ');
            logLine(QStringLiteral("F %1 %2 %3 %4 %5")
                        .arg(token, QLatin1String(kindName(kind)))
                        .arg(start)
                        .arg(int(done.error().code))
                        .arg(message));
        }
        scheduleWrite();
    }

    template<class T> void dumpList(QFile &file, const char *name, const QList<T> &records)
    {
        QStringList lines;
        for (const T &record : records) {
            const QByteArray json = QJsonDocument(toJson(record)).toJson(QJsonDocument::Compact);
            lines.append(QStringLiteral("%1 %2 %3")
                             .arg(QLatin1String(name), record.id,
                                 QString::fromLatin1(
                                     QCryptographicHash::hash(json, QCryptographicHash::Sha1).toHex())));
        }
        // Sorted by id, so that two copies holding the same records give the same text whatever
        // order their lists are in.
        lines.sort();
        for (const QString &line : std::as_const(lines))
            file.write(line.toUtf8() + '\n');
    }

    // Every list this copy shows, one line per record: its id and a hash of its stored form.
    void dump(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        dumpList(file, "orders", m_store->activeOrderPool());
        dumpList(file, "items", m_store->activeOrderItemPool());
        dumpList(file, "shipments", m_store->activeShippingPool());
        dumpList(file, "clients", m_clients->model().clientList());
    }

    CopyOptions m_options;
    QRandomGenerator m_random;
    QString m_prefix;
    int m_log = -1;
    // Declared, like m_settings, before m_cache, which is given both: members are destroyed in
    // reverse order, so the cache goes first.
    MemoryKeychain m_keychain;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<LocalCache> m_cache;
    docdb::PostgresBackend *m_backend = nullptr;
    std::unique_ptr<docdb::Database> m_db;
    std::unique_ptr<presence::Presence> m_presence;
    auth::MemoryAuth m_auth;
    std::unique_ptr<FirestoreManager> m_store;
    std::unique_ptr<FinanceData> m_finance;
    std::unique_ptr<ClientsData> m_clients;
    std::unique_ptr<ProductsData> m_products;
    std::unique_ptr<OrdersData> m_orders;
    std::unique_ptr<ShippingData> m_shipping;
    QSocketNotifier *m_input = nullptr;
    QByteArray m_commands;
    QTimer *m_readyCheck = nullptr;
    QTimer *m_writeTimer = nullptr;
    bool m_ready = false;
    bool m_stopped = true;
    bool m_stopAsked = false;
    bool m_saidIdle = false;
    qint64 m_sequence = 0;
    QSet<QString> m_seen;

public:
    // Runs after the event loop has ended, but not when the copy is killed. The order reverses
    // start(), since orders were given finance, products and clients, and shipping was given
    // clients. m_db is left to member destruction, so it outlives the store and the presence
    // object that point to it.
    ~Copy() override
    {
        // The areas' data go before the store they stand on.
        m_shipping.reset();
        m_orders.reset();
        m_products.reset();
        m_clients.reset();
        m_finance.reset();
        m_store.reset();
        m_presence.reset();
        if (m_log >= 0) ::close(m_log);
    }
};

} // namespace

// Needs a QCoreApplication made by the caller. Returns 1 when the start fails, otherwise the event
// loop's exit code. The copy is a local, so it is destroyed while the application object still
// exists.
int runCopy(const CopyOptions &options)
{
    Copy copy(options);
    if (!copy.start()) return 1;
    return QCoreApplication::exec();
}

} // namespace load
