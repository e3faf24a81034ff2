/*
 * Brings stored records up to the current layout when a key is found missing, and appends to the
 * team's error log. repair() picks a routine by record kind; the routine checks that the key and
 * the team, or for a user record the signed-in account, qualify, and otherwise ends as Skipped
 * before touching the database. Whole collections are rewritten in groups through commitGroup(),
 * which commits, asks whether to go on and then yields. A false from it travels up as Failed while
 * groups committed earlier stay stored.
 */
#include "maintenance/data/appupdater.h"

#include "maintenance/data/repairrules.h"
#include "model/accountrecords.h"
#include "model/docpaths.h"
#include "model/orderrecords.h"
#include "platform/docdb/docdb.h"
#include "store/localcache.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;
using repair::RepairOutcome;

namespace {

RepairOutcome outcome(bool finished)
{
    return finished ? RepairOutcome::Repaired : RepairOutcome::Failed;
}

} // namespace

// The database pointer is kept, not owned. logError() accepts a null one, but a repair that gets
// past its checks dereferences it.
AppUpdater::AppUpdater(docdb::Database *db, QString teamId, AppTeam team, repair::RepairOptions options)
    : m_db(db)
    , m_teamId(std::move(teamId))
    , m_team(std::move(team))
    , m_options(std::move(options))
{
}

void AppUpdater::logError(const QString &text, FeatureType kind) const
{
    // "1" stands for "no team known" where the user's record failed.
    if (m_teamId.isEmpty() || m_teamId == QLatin1String("1") || !m_db) return;
    const qint64 now = m_options.clock ? m_options.clock() : QDateTime::currentSecsSinceEpoch();
    const auto added = m_db->collection(docpath::teamErrorLog(m_teamId))
                           .add(docdb::FieldMap(repair::errorLogEntry(kind, text, now, m_teamId)));
    // A failed write goes to the debug output and not back to the caller, so reporting one error
    // cannot raise another.
    if (!added) qWarning().noquote() << "error log:" << added.error().message;
}

// This list has to match the cases in repair(). A kind present only here would be announced as
// repairable and then end as Skipped.
bool AppUpdater::hasRepair(FeatureType kind)
{
    switch (kind) {
    case FeatureType::order:
    case FeatureType::lineItem:
    case FeatureType::shipping:
    case FeatureType::finance:
    case FeatureType::team:
    case FeatureType::user:
    case FeatureType::document:
        return true;
    default:
        return false;
    }
}

QCoro::Task<RepairOutcome> AppUpdater::repair(FeatureType kind, QString missingKey)
{
    switch (kind) {
    case FeatureType::order:
        co_return co_await repairOrders(missingKey);
    case FeatureType::lineItem:
        co_return co_await repairLineItems(missingKey);
    case FeatureType::shipping:
        co_return co_await repairShipments(missingKey);
    case FeatureType::finance:
        co_return co_await repairTransactions(missingKey);
    case FeatureType::team:
        co_return co_await repairTeam(missingKey);
    case FeatureType::user:
        co_return co_await repairUser(missingKey);
    case FeatureType::document:
        co_return co_await repairDocuments(missingKey);
    default:
        co_return RepairOutcome::Skipped;
    }
}

// Without a yield function, the zero-length sleep suspends until the event loop comes round, so
// pending events are handled between database steps.
QCoro::Task<void> AppUpdater::pause()
{
    if (m_options.yield)
        co_await m_options.yield();
    else
        co_await QCoro::sleepFor(0ms);
}

// The batch is a reference into the caller's coroutine frame, so the caller has to await this
// before the batch goes out of scope. False has two meanings: the commit failed, or the commit
// succeeded and afterBatch asked to stop.
QCoro::Task<bool> AppUpdater::commitGroup(docdb::WriteBatch &batch, const char *what)
{
    const Result<void> committed = batch.commit();
    if (!committed) {
        qWarning().noquote() << what << committed.error().message;
        co_return false;
    }
    if (m_options.afterBatch && !m_options.afterBatch()) co_return false;
    co_await pause();
    co_return true;
}

// The parameters are taken by value because the coroutine suspends between groups and may not rely
// on the caller's temporaries. An empty collection commits nothing and returns true, which callers
// report as Repaired.
QCoro::Task<bool> AppUpdater::fillMissingField(
    QString collectionPath, QString field, QJsonValue value, bool onlyWhereMissing)
{
    const Result<docdb::QuerySnapshot> read = m_db->collection(collectionPath).get();
    if (!read) {
        qWarning().noquote() << "repair: reading" << collectionPath << read.error().message;
        co_return false;
    }
    const QList<docdb::DocumentSnapshot> documents = read->documents();
    for (qsizetype start = 0; start < documents.size(); start += repair::kRecordGroup) {
        docdb::WriteBatch batch = m_db->batch();
        // With a group size of 100, for example, 250 documents would give the ranges 0-99, 100-199
        // and 200-249; min() keeps the last group inside the list.
        const qsizetype end = std::min(documents.size(), start + repair::kRecordGroup);
        for (qsizetype i = start; i < end; ++i) {
            const docdb::DocumentSnapshot &document = documents.at(i);
            // Passing over records that have the field protects their values and lets a second run
            // after a failure fill just the rest.
            if (onlyWhereMissing && document.data().contains(field)) continue;
            batch.update(document.reference(), {{field, value}});
        }
        const bool committed = co_await commitGroup(batch, "repair:");
        if (!committed) co_return false;
    }
    co_return true;
}

// An order without the key gets 0. Another key, or a team that does not qualify, is Skipped before
// any read.
QCoro::Task<RepairOutcome> AppUpdater::repairOrders(QString missingKey)
{
    if (!repair::isRepairableTeam(m_teamId) || missingKey != QLatin1String("subStockCost"))
        co_return RepairOutcome::Skipped;
    co_await pause();
    const QString path = docpath::orders(m_teamId);
    const bool done = co_await fillMissingField(path, missingKey, QJsonValue(0));
    co_return outcome(done);
}

QCoro::Task<RepairOutcome> AppUpdater::repairShipments(QString missingKey)
{
    if (!repair::isRepairableTeam(m_teamId) || missingKey != QLatin1String("sharedCostComplete"))
        co_return RepairOutcome::Skipped;
    co_await pause();
    const QString path = docpath::shippings(m_teamId);
    const bool done = co_await fillMissingField(path, missingKey, QJsonValue(true));
    co_return outcome(done);
}

QCoro::Task<RepairOutcome> AppUpdater::repairTransactions(QString missingKey)
{
    if (!repair::isRepairableTeam(m_teamId) || missingKey != QLatin1String("image"))
        co_return RepairOutcome::Skipped;
    co_await pause();
    const QString path = docpath::transactions(m_teamId);
    const bool done = co_await fillMissingField(path, missingKey, QJsonValue(QString()));
    if (!done) co_return RepairOutcome::Failed;
    qInfo() << "transactionList image updated";
    co_return RepairOutcome::Repaired;
}

// Works in two phases: first it gives line items lacking "bind" a default binding, page by page,
// then it empties the line item copies held in shipments. A failure in the first phase returns
// before any shipment is touched.
QCoro::Task<RepairOutcome> AppUpdater::repairLineItems(QString missingKey)
{
    if (!repair::isRepairableTeam(m_teamId) || missingKey != QLatin1String("bind"))
        co_return RepairOutcome::Skipped;
    co_await pause();
    const QJsonObject binding = toDictionary(LineItemRecordBinding {});
    // The not-equal filter leaves out line items whose status is empty, so these are not given a
    // binding.
    const docdb::Query pages = m_db->collectionGroup(docpath::kLineItems.toString())
                                   .whereEqualTo(QStringLiteral("teamId"), m_teamId)
                                   .whereNotEqualTo(QStringLiteral("status"), QString())
                                   .orderBy(QStringLiteral("status"))
                                   .limit(repair::kRecordGroup);
    std::optional<docdb::DocumentSnapshot> last;
    for (;;) {
        // Each page starts after the last document of the one before. The batches write "bind"
        // alone, so team and status, by which the query filters and sorts, stay the same and the
        // position remains valid.
        const Result<docdb::QuerySnapshot> page = last ? pages.startAfter(*last).get() : pages.get();
        if (!page) {
            qWarning().noquote() << "repair: reading line items" << page.error().message;
            co_return RepairOutcome::Failed;
        }
        if (page->isEmpty()) break;
        qInfo() << "bindOrderStockFIx batch";
        docdb::WriteBatch batch = m_db->batch();
        for (const docdb::DocumentSnapshot &item : page->documents()) {
            if (!item.data().contains(missingKey)) batch.update(item.reference(), {{missingKey, binding}});
        }
        const bool committed = co_await commitGroup(batch, "repair: line items");
        if (!committed) co_return RepairOutcome::Failed;
        // Taken from the page, not from the batch, so paging also advances when no item on it
        // needed the key.
        last = page->documents().last();
    }
    // The copies kept in shipments were made from the old layout; the shipments rebuild them.
    const QString shipments = docpath::shippings(m_teamId);
    // The final false makes this overwrite lists that are already filled, which is the purpose
    // here: the stale copies have to go.
    const bool emptied = co_await fillMissingField(
        shipments, QStringLiteral("lineItemsData"), QJsonValue(QJsonArray()), false);
    co_return outcome(emptied);
}

// The rules supply both the field to write and its value; a key they do not know ends as Skipped.
QCoro::Task<RepairOutcome> AppUpdater::repairTeam(QString missingKey)
{
    if (!repair::isRepairableTeam(m_teamId)) co_return RepairOutcome::Skipped;
    const std::optional<repair::TeamFieldRepair> update = repair::teamFieldRepair(missingKey);
    if (!update) co_return RepairOutcome::Skipped;
    co_await pause();
    const Result<void> written
        = m_db->document(docpath::team(m_teamId)).update({{update->field, update->value}});
    if (!written) {
        qWarning().noquote() << "repair: team" << written.error().message;
        co_return RepairOutcome::Failed;
    }
    // Reached only after a successful write, so a failed one keeps the cached copy. Dropping it
    // afterwards stops the outdated team from being served from the cache.
    if (update->forgetCachedTeam && m_options.cache) m_options.cache->remove(QStringLiteral("team"));
    co_return RepairOutcome::Repaired;
}

// Depends on the signed-in account and not on the team, so the team check of the other repairs is
// absent. No account, an empty id or "demo" is Skipped.
QCoro::Task<RepairOutcome> AppUpdater::repairUser(QString missingKey)
{
    qInfo() << "userupdater called";
    const std::optional<QString> uid = m_options.currentUserId ? m_options.currentUserId() : std::nullopt;
    if (!uid || uid->isEmpty() || *uid == QLatin1String("demo")) co_return RepairOutcome::Skipped;
    qInfo() << "userupdater start";
    docdb::FieldMap update;
    // The default is written without reading the record first, so it replaces an existing value;
    // the caller must already know that the key is missing.
    if (missingKey == QLatin1String("preference"))
        update = {{missingKey, toDictionary(UserPreference {})}};
    else if (missingKey == QLatin1String("onboard"))
        update = {{missingKey, QJsonObject()}};
    else
        co_return RepairOutcome::Skipped;
    co_await pause();
    const Result<void> written = m_db->document(docpath::user(*uid)).update(update);
    if (!written) {
        qWarning().noquote() << "repair: user" << written.error().message;
        co_return RepairOutcome::Failed;
    }
    if (missingKey == QLatin1String("preference")) qInfo() << "userupdater updated";
    co_return RepairOutcome::Repaired;
}
