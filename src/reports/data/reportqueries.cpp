#include "reports/data/reportqueries.h"

#include "finance/data/entrystore.h"
#include "model/idchunks.h"
#include "model/jsonreader.h"
#include "orders/data/orderoperations.h"
#include "platform/docdb/chunkedquery.h"
#include "platform/docdb/docdb.h"
#include "products/data/productmodel.h"
#include "reports/data/reportrules.h"
#include "shipping/data/shippingoperations.h"

#include <QDebug>
#include <QJsonArray>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

namespace {

// Between two pieces of a read: a turn of the event loop when the read goes turn by turn, and an
// error when the read is given up.
QCoro::Task<std::optional<Error>> pause(const ReportQueries::Pacing &pacing)
{
    if (pacing.turnByTurn) co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (pacing.stop && pacing.stop())
        co_return Error {ErrorCode::Cancelled, u"the report is no longer wanted"_s};
    co_return std::nullopt;
}

// Appends the documents that decode, sharing their recurring short texts through \a recent; the
// others are named in \a problems.
template<Record T>
void decodeEach(const QList<docdb::DocumentSnapshot> &documents, QList<T> &records, QStringList &problems,
    RecentTexts &recent)
{
    for (const docdb::DocumentSnapshot &document : documents) {
        Result<T> record = decodeRecord<T>(document.json(), nullptr, &recent);
        if (record)
            records.append(std::move(record).value());
        else
            problems.append(document.path() + u": "_s + record.error().message);
    }
}

// A month's pages, kept apart while they come: appending them to one list would copy the whole
// month on the main thread each time the list grows.
template<Record T> using Pages = QList<QList<T>>;

template<Record T> QList<T> joined(Pages<T> pages)
{
    if (pages.size() == 1) return std::move(pages.front());
    qsizetype total = 0;
    for (const QList<T> &page : pages)
        total += page.size();
    QList<T> records;
    records.reserve(total);
    for (QList<T> &page : pages)
        std::move(page.begin(), page.end(), std::back_inserter(records));
    return records;
}

// Work on a whole month: on a worker when the read goes turn by turn, so no turn of the event loop
// waits on it, at once otherwise. What \a work takes is moved into it and freed there too.
// Callers name the work and the task before awaiting it (GCC 12 destroys a temporary of a co_await
// statement more than once).
template<class Work> auto offTheLoop(const ReportQueries::Pacing &pacing, Work work)
    -> QCoro::Task<std::invoke_result_t<Work &>>
{
    if (!pacing.turnByTurn) co_return work();
    QFuture<std::invoke_result_t<Work &>> done = QtConcurrent::run(std::move(work));
    co_return co_await done;
}

// A page's records and the paths of those that do not decode.
template<Record T> struct Decoded {
    QList<T> records;
    QStringList problems;
};

// Decodes \a documents off the loop when the read goes turn by turn: a page of orders takes tens of
// milliseconds. Pages are decoded one after the other, so they can share \a recent.
template<Record T>
QCoro::Task<Decoded<T>> decodePage(
    QList<docdb::DocumentSnapshot> documents, RecentTexts *recent, const ReportQueries::Pacing &pacing)
{
    auto decode = [documents = std::move(documents), recent] {
        Decoded<T> page;
        page.records.reserve(documents.size());
        decodeEach(documents, page.records, page.problems, *recent);
        return page;
    };
    QCoro::Task<Decoded<T>> decoding = offTheLoop(pacing, std::move(decode));
    co_return co_await std::move(decoding);
}

// A read of \a query: turn by turn on the side (a large one would hold the window), at once otherwise.
QFuture<Result<docdb::QuerySnapshot>> readOf(const docdb::Query &query, const ReportQueries::Pacing &pacing)
{
    return pacing.turnByTurn ? query.getOnTheSide() : QtFuture::makeReadyFuture(query.get());
}

// Every document of the query, `pageSize` at a time, each page starting after the last document of
// the one before, until a page comes back empty. Each page is decoded as it comes: only one page's
// texts are held at a time, and the next page reuses their memory.
template<Record T>
QCoro::Task<Result<Pages<T>>> readAllPages(
    docdb::Query query, int pageSize, QStringList &problems, const ReportQueries::Pacing &pacing)
{
    Pages<T> pages;
    const auto recent = std::make_unique<RecentTexts>();
    docdb::Query page = query.limit(pageSize);
    for (;;) {
        // The first page reads the month's keys.
        QFuture<Result<docdb::QuerySnapshot>> reading = readOf(page, pacing);
        const Result<docdb::QuerySnapshot> read = co_await reading;
        if (!read) co_return read.error();
        if (read->isEmpty()) co_return pages;
        page = query.startAfter(read->documents().constLast()).limit(pageSize);
        QCoro::Task<Decoded<T>> decoding = decodePage<T>(read->documents(), recent.get(), pacing);
        Decoded<T> decoded = co_await std::move(decoding);
        problems += decoded.problems;
        pages.append(std::move(decoded.records));
        if (const std::optional<Error> paused = co_await pause(pacing)) co_return *paused;
    }
}

// The documents whose \a field is among \a values, a query per chunk the database takes; turn by turn
// the chunks are read on the side, side by side, and taken in order.
QCoro::Task<Result<QList<docdb::QuerySnapshot>>> readInChunks(
    docdb::Query query, QString field, QStringList values, const ReportQueries::Pacing &pacing)
{
    QList<QFuture<Result<docdb::QuerySnapshot>>> reading;
    for (const docdb::Query &chunk : docdb::chunkQueries(query, field, QJsonArray::fromStringList(values)))
        reading.append(readOf(chunk, pacing));
    QList<docdb::QuerySnapshot> read;
    for (QFuture<Result<docdb::QuerySnapshot>> &future : reading) {
        const Result<docdb::QuerySnapshot> chunk = co_await future;
        if (!chunk) co_return chunk.error();
        read.append(*chunk);
    }
    co_return read;
}

QStringList orderIdsOf(const QList<OrderLineItem> &items)
{
    QStringList orderIds;
    QSet<QString> seen;
    for (const OrderLineItem &item : items)
        if (!item.bindOrder.isEmpty() && !seen.contains(item.bindOrder)) {
            seen.insert(item.bindOrder);
            orderIds.append(item.bindOrder);
        }
    return orderIds;
}

// An "in" condition only where the database takes the whole list; a longer one is left to the rows.
bool fitsQuery(const QStringList &values)
{
    return !values.isEmpty() && values.size() <= kInFilterLimit;
}

QJsonArray jsonList(const QStringList &values)
{
    return QJsonArray::fromStringList(values);
}

bool bothKinds(const QStringList &status, const QString &one, const QString &other)
{
    return status.size() == 2 && status.contains(one) && status.contains(other);
}

} // namespace

ReportQueries::ReportQueries(
    docdb::Database &db, OrderOperations &orders, ShippingOperations &shipping, ProductModel &products)
    : m_db(db)
    , m_orders(orders)
    , m_shipping(shipping)
    , m_products(products)
{
}

Result<ReportQueries::Run> ReportQueries::fetchReportRecords(
    const ReportFilter &filter, const QString &fiscalMonth, const QString &teamId)
{
    // At once, the read never waits for the event loop and is over when this returns.
    return QCoro::waitFor(readReportRecords(filter, fiscalMonth, teamId, Pacing()));
}

QCoro::Task<Result<ReportQueries::Run>> ReportQueries::readReportRecords(
    ReportFilter filter, QString fiscalMonth, QString teamId, Pacing pacing)
{
    if (teamId.isEmpty()) co_return Run {};
    Result<Run> run = Run {};
    switch (filter.type) {
    case ReportType::order:
        run = co_await orderReport(filter, fiscalMonth, pacing);
        break;
    case ReportType::shipping:
        run = co_await shippingReport(filter, fiscalMonth, pacing);
        break;
    case ReportType::transaction:
        run = co_await transactionReport(filter, fiscalMonth, teamId, pacing);
        break;
    case ReportType::stock:
        run = co_await stockReport(filter, pacing);
        break;
    }
    if (!run) {
        if (run.error().code != ErrorCode::Cancelled) qWarning().noquote() << run.error().message;
        co_return run;
    }
    for (const QString &problem : run->problems)
        qWarning().noquote() << problem;
    auto order = [filter, records = std::move(run->records)]() mutable {
        reports::applyReportOrdering(filter, records);
        return records;
    };
    QCoro::Task<RelateRecords> ordering = offTheLoop(pacing, std::move(order));
    run->records = co_await std::move(ordering);
    co_return run;
}

QCoro::Task<Result<ReportQueries::Run>> ReportQueries::orderReport(
    const ReportFilter &filter, const QString &month, const Pacing &pacing)
{
    docdb::Query query = m_orders.monthLineItemsQuery(month);
    // One list narrows the query, the first that holds values; the rows take all of them.
    const ReportSubFilter &sub = filter.subFilter;
    const std::pair<const QStringList *, QString> narrowing[] = {{&sub.status, u"status"_s},
        {&sub.category, u"sizeType"_s}, {&sub.source, u"purchaseScource"_s}, {&sub.brand, u"brand"_s}};
    for (const auto &[list, field] : narrowing) {
        if (list->isEmpty()) continue;
        if (fitsQuery(*list)) query = query.whereIn(field, jsonList(*list));
        break;
    }
    Run run;
    auto read = co_await readAllPages<OrderLineItem>(query, kPageSize, run.problems, pacing);
    if (!read) co_return read.error();
    // By time, then by path: the order of a query ordered by "timeStamp". The month is read in path
    // order (each page after its cursor a seek, not a sort of the whole month again).
    struct Chosen {
        QList<OrderLineItem> items;
        QStringList orderIds;
    };
    auto choose = [pages = std::move(read).value(), filter]() mutable {
        QList<OrderLineItem> byTime = joined(std::move(pages));
        reports::sortLineItemsByTimeStamp(byTime);
        Chosen kept;
        kept.items = reports::filterOrderReportLineItems(std::move(byTime), filter);
        kept.orderIds = orderIdsOf(kept.items);
        return kept;
    };
    QCoro::Task<Chosen> choosing = offTheLoop(pacing, std::move(choose));
    Chosen chosen = co_await std::move(choosing);

    Pages<Order> orders;
    const auto recent = std::make_unique<RecentTexts>();
    for (qsizetype from = 0; from < chosen.orderIds.size(); from += kPageSize) {
        QCoro::Task<Result<QList<docdb::QuerySnapshot>>> reading
            = readInChunks(m_orders.teamOrdersQuery(), u"id"_s, chosen.orderIds.mid(from, kPageSize), pacing);
        const Result<QList<docdb::QuerySnapshot>> chunks = co_await std::move(reading);
        if (!chunks) co_return chunks.error();
        QList<docdb::DocumentSnapshot> documents;
        for (const docdb::QuerySnapshot &chunk : *chunks)
            documents += chunk.documents();
        QCoro::Task<Decoded<Order>> decoding = decodePage<Order>(std::move(documents), recent.get(), pacing);
        Decoded<Order> decoded = co_await std::move(decoding);
        run.problems += decoded.problems;
        orders.append(std::move(decoded.records));
        if (const std::optional<Error> paused = co_await pause(pacing)) co_return *paused;
    }
    auto match = [orders = std::move(orders), items = std::move(chosen.items), filter]() mutable {
        reports::OrdersAndItems kept
            = reports::filterOrderReportOrders(joined(std::move(orders)), std::move(items), filter);
        RelateRecords records;
        records.orderList = std::move(kept.orders);
        records.LineItemList = std::move(kept.items);
        return records;
    };
    QCoro::Task<RelateRecords> matching = offTheLoop(pacing, std::move(match));
    run.records = co_await std::move(matching);
    co_return run;
}

QCoro::Task<Result<ReportQueries::Run>> ReportQueries::shippingReport(
    const ReportFilter &filter, const QString &month, const Pacing &pacing)
{
    docdb::Query query = m_shipping.monthShippingQuery(month);
    const QStringList &status = filter.subFilter.status;
    if (fitsQuery(status)) query = query.whereIn(u"status"_s, jsonList(status));
    Run run;
    auto read = co_await readAllPages<Shipping>(query, kPageSize, run.problems, pacing);
    if (!read) co_return read.error();
    auto choose = [pages = std::move(read).value(), filter]() mutable {
        QList<Shipping> shipments = joined(std::move(pages));
        const QStringList &status = filter.subFilter.status;
        if (status.size() > kInFilterLimit)
            shipments = reports::keepSelected(
                std::move(shipments), status, +[](const Shipping &s) { return s.status; });
        return reports::filterShipmentsByCarrier(std::move(shipments), filter.subFilter.source);
    };
    QCoro::Task<QList<Shipping>> choosing = offTheLoop(pacing, std::move(choose));
    run.records.shippingList = co_await std::move(choosing);
    co_return run;
}

QCoro::Task<Result<ReportQueries::Run>> ReportQueries::transactionReport(
    const ReportFilter &filter, const QString &month, const QString &teamId, const Pacing &pacing)
{
    docdb::Query query = entrystore::monthQuery(m_db, teamId, month);
    const ReportSubFilter &sub = filter.subFilter;
    const bool kindCondition = !sub.status.isEmpty() && !bothKinds(sub.status, u"支出"_s, u"收入"_s);
    if (kindCondition)
        query = query.whereEqualTo(u"isExpense"_s, sub.status.contains(u"支出"_s));
    else if (fitsQuery(sub.category))
        query = query.whereIn(u"category"_s, jsonList(sub.category));
    Run run;
    auto read = co_await readAllPages<Transaction>(query, kPageSize, run.problems, pacing);
    if (!read) co_return read.error();
    auto choose = [pages = std::move(read).value(), category = sub.category]() mutable {
        return reports::filterTransactionsByCategory(joined(std::move(pages)), category);
    };
    QCoro::Task<QList<Transaction>> choosing = offTheLoop(pacing, std::move(choose));
    run.records.transactionList = co_await std::move(choosing);
    co_return run;
}

QCoro::Task<Result<ReportQueries::Run>> ReportQueries::stockReport(
    const ReportFilter &filter, const Pacing &pacing)
{
    // The month plays no part: stock is what the team holds now.
    docdb::Query query = m_products.teamProductsQuery();
    const ReportSubFilter &sub = filter.subFilter;
    if (!sub.status.isEmpty() && !bothKinds(sub.status, u"活跃"_s, u"非活跃"_s)) {
        query = query.whereEqualTo(u"isActive"_s, !sub.status.contains(u"非活跃"_s));
    } else {
        const std::pair<const QStringList *, QString> narrowing[] = {{&sub.category, u"meta.category"_s},
            {&sub.brand, u"meta.brandName"_s}, {&sub.season, u"meta.season"_s}};
        for (const auto &[list, field] : narrowing) {
            if (list->isEmpty()) continue;
            if (fitsQuery(*list)) query = query.whereIn(field, jsonList(*list));
            break;
        }
    }
    Run run;
    auto read = co_await readAllPages<Product>(query, kPageSize, run.problems, pacing);
    if (!read) co_return read.error();
    auto choose = [pages = std::move(read).value(), filter]() mutable {
        return reports::filterStockReportProducts(joined(std::move(pages)), filter);
    };
    QCoro::Task<QList<Product>> choosing = offTheLoop(pacing, std::move(choose));
    run.records.productList = co_await std::move(choosing);
    co_return run;
}
