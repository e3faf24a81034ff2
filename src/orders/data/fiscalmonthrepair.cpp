#include "orders/data/fiscalmonthrepair.h"

#include "finance/data/figureupkeep.h"
#include "model/coding.h"
#include "model/dates.h"
#include "model/docpaths.h"
#include "orders/data/orderrules.h"
#include "platform/docdb/docdb.h"
#include "store/livelistmodel.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QHash>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <atomic>

namespace {

// Records one transaction writes at most (an order with more line items goes alone): few enough that
// a transaction retried after another copy's write reads little again, that one turn of the event
// loop stays short, and that the live lists take the commit's changes one by one instead of reading
// their whole queries again.
constexpr qsizetype kRecordsPerTransaction = 20;

// How long after a transaction on its own connection the next waits (ms): a little longer than the
// database on this thread takes to notice another connection's commit.
constexpr int kCommitNoticed = 5;

const QString kMonth = QStringLiteral("fisycalMonth");

bool isRepairable(docdb::Database *db, const QString &teamId)
{
    return db && !teamId.isEmpty() && teamId != QLatin1String("demo");
}

// Orders with an empty month or none at all, and the team's line items with an empty month; the
// orders' look comes first. A line item without the field does not decode anywhere, which is the
// schema repair's to mend.
QList<docdb::Query> looksFor(docdb::Database *db, const QString &teamId)
{
    const docdb::CollectionReference orders = db->collection(docpath::orders(teamId));
    return {orders.whereEqualTo(kMonth, QString()), orders.whereMissing(kMonth),
        db->collectionGroup(docpath::kLineItems.toString())
            .whereEqualTo(QStringLiteral("teamId"), teamId)
            .whereEqualTo(kMonth, QString())};
}

// The orders to visit and, under each, its line items found without a month.
struct Worklist {
    QStringList orderIds;
    QHash<QString, QStringList> itemsOf;
    int found = 0;
    // Each transaction's orders, once every look is in.
    QList<QStringList> transactions;

    void add(const docdb::QuerySnapshot &snapshot, bool lineItems)
    {
        for (const docdb::DocumentSnapshot &document : snapshot.documents()) {
            ++found;
            if (!lineItems) {
                orderIds.append(document.id());
                continue;
            }
            // A line item's order is the one its document sits under.
            const QString orderId = document.reference().parent().parent().id();
            orderIds.append(orderId);
            itemsOf[orderId].append(document.id());
        }
    }
    void settle()
    {
        orderIds = distinctNonEmpty(orderIds);
        qsizetype records = 0;
        for (const QString &orderId : std::as_const(orderIds)) {
            const qsizetype writes = 1 + itemsOf.value(orderId).size();
            if (transactions.isEmpty() || records + writes > kRecordsPerTransaction) {
                transactions.append(QStringList());
                records = 0;
            }
            transactions.last().append(orderId);
            records += writes;
        }
    }
};

// An order stored without the month field reads as one with an empty month.
Result<Order> decodeOrder(const docdb::DocumentSnapshot &read)
{
    QJsonObject json = read.data();
    if (!json.contains(kMonth)) json.insert(kMonth, QString());
    return fromJson<Order>(json);
}

// One transaction for \a orderIds: how many orders and line items it gave a month.
Result<int> fillOrders(docdb::Database *db, const QString &teamId, const QStringList &orderIds,
    const QHash<QString, QStringList> &itemsOf)
{
    int written = 0;
    const Result<void> committed = db->runTransaction([&](docdb::Transaction &transaction) -> Result<void> {
        written = 0;
        FigureUpkeep figures(db, teamId);
        QList<std::pair<docdb::DocumentReference, QString>> months;
        for (const QString &orderId : orderIds) {
            const docdb::DocumentReference orderDocument = db->document(docpath::order(teamId, orderId));
            const Result<docdb::DocumentSnapshot> orderRead = transaction.get(orderDocument);
            if (!orderRead) return orderRead.error();
            std::optional<Order> order;
            if (orderRead->exists()) {
                Result<Order> decoded = decodeOrder(*orderRead);
                if (decoded)
                    order = std::move(*decoded);
                else
                    qWarning().noquote()
                        << "[fiscal month] " + orderDocument.path() + ": " + decoded.error().message;
            }
            if (order && order->fisycalMonth.isEmpty())
                months.append({orderDocument, orderFiscalMonth(*order)});
            const Decimal rate = order ? figures::orderRate(order->rate) : Decimal();
            for (const QString &itemId : itemsOf.value(orderId)) {
                const docdb::DocumentReference itemDocument
                    = db->document(docpath::lineItem(teamId, orderId, itemId));
                const Result<docdb::DocumentSnapshot> itemRead = transaction.get(itemDocument);
                if (!itemRead) return itemRead.error();
                if (!itemRead->exists()) continue;
                const Result<OrderLineItem> item = decodeRecord<OrderLineItem>(itemRead->json());
                if (!item) {
                    qWarning().noquote()
                        << "[fiscal month] " + itemDocument.path() + ": " + item.error().message;
                    continue;
                }
                // Another copy filled it since the look.
                if (!item->fisycalMonth.isEmpty()) continue;
                OrderLineItem dated = *item;
                dated.fisycalMonth = order ? storedOrFiscalMonth(*order) : fiscalMonthString(item->timeStamp);
                // An item whose order is gone sells nothing, as the figures' rebuild counts it.
                if (order) figures.lineItemChanged(*item, rate, dated, rate);
                months.append({itemDocument, dated.fisycalMonth});
            }
        }
        for (const auto &[document, month] : std::as_const(months))
            transaction.update(document, docdb::FieldMap {{kMonth, QJsonValue(month)}});
        figures.addTo(transaction);
        written = int(months.size());
        return {};
    });
    if (!committed) return committed.error();
    return written;
}

void logFilled(const FiscalMonthFill &fill)
{
    if (fill.filled > 0)
        qDebug().noquote() << "[fiscal month] filled" << fill.filled << "orders and line items";
}

// The whole repair on \a db's own thread; \a next, when given, is asked after each transaction
// whether to go on.
Result<FiscalMonthFill> fillAll(
    docdb::Database *db, const QString &teamId, const std::function<bool()> &next = {})
{
    if (!isRepairable(db, teamId)) return FiscalMonthFill {};
    const QList<docdb::Query> looks = looksFor(db, teamId);
    Worklist work;
    for (qsizetype i = 0; i < looks.size(); ++i) {
        const Result<docdb::QuerySnapshot> read = looks.at(i).get();
        if (!read) return read.error();
        work.add(*read, i == looks.size() - 1);
    }
    work.settle();
    FiscalMonthFill fill {work.found, 0};
    for (const QStringList &orderIds : std::as_const(work.transactions)) {
        const Result<int> written = fillOrders(db, teamId, orderIds, work.itemsOf);
        if (!written) return written.error();
        fill.filled += *written;
        if (next && !next()) break;
    }
    return fill;
}

} // namespace

Result<int> fillMissingFiscalMonths(docdb::Database *db, const QString &teamId)
{
    const Result<FiscalMonthFill> fill = fillAll(db, teamId);
    if (!fill) return fill.error();
    logFilled(*fill);
    return fill->filled;
}

struct FiscalMonthRepair::Run {
    ~Run()
    {
        for (const QMetaObject::Connection &connection : std::as_const(waits))
            QObject::disconnect(connection);
        // Ends after the transaction under way: what is left waits for the next opening.
        stop = true;
        paced.release();
        if (worker) worker->wait();
    }
    // No list is reading its first result.
    bool listsIn() const
    {
        return std::none_of(after.cbegin(), after.cend(),
            [](const QPointer<LiveListModel> &list) { return list && list->loading() && !list->loaded(); });
    }

    quint64 id = 0;
    QList<QPointer<LiveListModel>> after;
    QList<QMetaObject::Connection> waits;
    docdb::Database *db = nullptr; // Not owned.
    QString teamId;
    // Where the database is a file, the whole run goes on a connection and thread of its own.
    docdb::Database::ConnectionOpener openWorker;
    std::unique_ptr<QThread> worker;
    std::atomic_bool stop = false;
    QSemaphore paced; // the worker's next transaction may go
    QList<docdb::Query> looks;
    qsizetype looked = 0;
    bool lookRunning = false;
    Worklist work;
    qsizetype next = 0; // the next transaction
    int filled = 0;
    std::optional<Error> failure;
    QFutureWatcher<Result<docdb::QuerySnapshot>> reading;
};

FiscalMonthRepair::FiscalMonthRepair(QObject *parent)
    : QObject(parent)
{
    // A timer rather than a posted call: the loop then takes its other events, input and painting,
    // between two steps.
    m_next.setSingleShot(true);
    m_next.setInterval(0);
    connect(&m_next, &QTimer::timeout, this, [this] {
        if (m_run) step();
    });
}

FiscalMonthRepair::~FiscalMonthRepair() = default;

void FiscalMonthRepair::start(docdb::Database *db, const QString &teamId, const QList<LiveListModel *> &after)
{
    m_next.stop();
    m_run.reset();
    m_run = std::make_unique<Run>();
    Run &run = *m_run;
    run.id = ++m_runs;
    for (LiveListModel *list : after) {
        run.after.append(list);
        run.waits.append(connect(list, &LiveListModel::loadingChanged, this, &FiscalMonthRepair::stepLater));
    }
    run.db = db;
    run.teamId = teamId;
    if (isRepairable(db, teamId)) {
        run.openWorker = db->workerConnection();
        if (!run.openWorker) run.looks = looksFor(db, teamId);
    }
    connect(&run.reading, &QFutureWatcherBase::finished, this, [this] {
        Run &reading = *m_run;
        reading.lookRunning = false;
        const Result<docdb::QuerySnapshot> read = reading.reading.result();
        if (read)
            reading.work.add(*read, reading.looked == reading.looks.size() - 1);
        else
            reading.failure = read.error();
        if (++reading.looked == reading.looks.size()) reading.work.settle();
        stepLater();
    });
    stepLater();
}

void FiscalMonthRepair::stepLater()
{
    // Never inside the reading's own signal, which the run's end would delete.
    m_next.start();
}

void FiscalMonthRepair::step()
{
    Run &run = *m_run;
    if (run.worker || run.lookRunning || (run.looked == 0 && !run.listsIn())) return;
    if (run.openWorker) {
        startWorker();
        return;
    }
    if (run.failure) {
        finish(*run.failure);
        return;
    }
    if (run.looked < run.looks.size()) {
        run.lookRunning = true;
        run.reading.setFuture(run.looks.at(run.looked).getOnTheSide());
        return;
    }
    if (run.next < run.work.transactions.size()) {
        const Result<int> written
            = fillOrders(run.db, run.teamId, run.work.transactions.at(run.next), run.work.itemsOf);
        if (!written) {
            finish(written.error());
            return;
        }
        run.filled += *written;
        ++run.next;
        stepLater();
        return;
    }
    finish(FiscalMonthFill {run.work.found, run.filled});
}

void FiscalMonthRepair::startWorker()
{
    Run &run = *m_run;
    // This thread's connection sees the worker's commits as another copy's and hands them to the
    // lists. After each one the worker waits until this thread has had time to take it in, so the
    // lists get one transaction's changes at a time, never a pile they would read whole again.
    Run *const shared = &run; // outlives the thread, which ~Run waits for
    run.worker.reset(QThread::create([this, shared, id = run.id, open = run.openWorker, teamId = run.teamId] {
        const auto next = [this, shared, id] {
            QMetaObject::invokeMethod(
                this,
                [this, id] {
                    QTimer::singleShot(kCommitNoticed, this, [this, id] {
                        if (m_run && m_run->id == id) m_run->paced.release();
                    });
                },
                Qt::QueuedConnection);
            shared->paced.acquire();
            return !shared->stop.load();
        };
        Result<FiscalMonthFill> outcome = [&]() -> Result<FiscalMonthFill> {
            Result<std::unique_ptr<docdb::Database>> opened = open();
            if (!opened) return opened.error();
            return fillAll(opened->get(), teamId, next);
        }();
        // A run that a newer one or this object's end stopped finds another run, or none.
        QMetaObject::invokeMethod(
            this,
            [this, id, outcome = std::move(outcome)]() mutable {
                if (!m_run || m_run->id != id) return;
                m_run->worker->wait();
                finish(std::move(outcome));
            },
            Qt::QueuedConnection);
    }));
    run.worker->setObjectName(QStringLiteral("fiscal month"));
    run.worker->start(QThread::LowPriority);
}

void FiscalMonthRepair::finish(Result<FiscalMonthFill> outcome)
{
    if (outcome)
        logFilled(*outcome);
    else
        qWarning().noquote() << "[fiscal month] not filled:" << outcome.error().message;
    m_lastRun = std::move(outcome);
    m_run.reset();
    Q_EMIT finished();
}

#include "moc_fiscalmonthrepair.cpp"
