/*
 * Turns decode failures into error log entries and background repairs. Both ways of asking for a
 * repair end in run(), which does the bookkeeping: m_running blocks a second start while one is
 * under way, m_failed blocks another try after a failure, and m_failedKinds limits the user's
 * notice to one per kind. These sets live in memory, so a restart of the program allows new tries.
 */
#include "maintenance/data/repairservice.h"

#include "maintenance/data/repairrules.h"

#include <QDebug>
#include <QPointer>

using repair::RepairOutcome;

namespace {

QString runKey(const QString &teamId, FeatureType kind, const QString &key)
{
    // All three parts count: the same key missing in another team or kind of record gives another
    // id and its own repair.
    return teamId + u'|' + rawValue(kind) + u'|' + key;
}

} // namespace

RepairService::RepairService(docdb::Database *db, repair::RepairOptions options, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_options(std::move(options))
{
}

void RepairService::handleDecodeError(const AppTeam &team, const DecodeFailure &failure, FeatureType kind)
{
    if (team.id.isEmpty()) return;
    if (const std::optional<QString> key = repair::missingKeyOf(failure)) repairMissingKey(team, *key, kind);
    const QString text = failure.message();
    qInfo().noquote() << "decode error:" << rawValue(kind) << text;
    AppUpdater(m_db, team.id, team, m_options).logError(text, kind);
}

void RepairService::repairMissingKey(const AppTeam &team, const QString &key, FeatureType kind)
{
    qInfo() << "keyhandle called";
    if (!AppUpdater::hasRepair(kind)) return;
    // Started and not awaited: the caller is a listener that goes on with the rest of its snapshot.
    (void)run(team, kind, key);
}

QCoro::Task<bool> RepairService::repairDocuments(AppTeam team, QString missingKey)
{
    const RepairOutcome outcome = co_await run(std::move(team), FeatureType::document, std::move(missingKey));
    // Skipped and Failed both come out as false, so false does not prove that a repair was tried.
    co_return outcome == RepairOutcome::Repaired;
}

QCoro::Task<RepairOutcome> RepairService::run(AppTeam team, FeatureType kind, QString key)
{
    const QString id = runKey(team.id, kind, key);
    if (m_running.contains(id)) co_return RepairOutcome::Skipped;
    if (m_failed.contains(id)) {
        qInfo().noquote() << "repair not run again after it failed:" << id;
        co_return RepairOutcome::Failed;
    }
    // Entered before the co_await, so a call that arrives while this repair is suspended finds the
    // id and is skipped.
    m_running.insert(id);
    QPointer<RepairService> self(this);
    AppUpdater updater(m_db, team.id, team, m_options);
    const RepairOutcome outcome = co_await updater.repair(kind, key);
    // The service may be destroyed during the wait. The updater and the parameters live in the
    // coroutine's frame, but the members are gone, so none may be touched.
    if (!self) co_return outcome;
    m_running.remove(id);
    if (outcome == RepairOutcome::Failed) {
        m_failed.insert(id);
        updater.logError(QStringLiteral("repair of \"%1\" did not finish").arg(key), kind);
    }
    Q_EMIT repairFinished(kind, key, outcome);
    // A second key of the same kind that fails still emits repairFinished, but not this signal.
    if (outcome == RepairOutcome::Failed && !m_failedKinds.contains(kind)) {
        m_failedKinds.insert(kind);
        Q_EMIT repairFailedOnce(kind);
    }
    co_return outcome;
}

#include "moc_repairservice.cpp"
