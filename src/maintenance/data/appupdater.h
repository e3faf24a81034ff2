#pragma once

#include "model/enums.h"
#include "model/teamrecords.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class LocalCache;
namespace docdb {
class Database;
class WriteBatch;
} // namespace docdb

namespace repair {

struct RepairOptions {
    // Seconds since 1970, for the error log.
    std::function<qint64()> clock;
    // The signed-in account, whose user document the user repair fills.
    std::function<std::optional<QString>()> currentUserId;
    // The device cache whose copy of the team the template repair drops; may be null.
    LocalCache *cache = nullptr;
    // Runs between two database steps so the program stays responsive; a turn of the event loop
    // when not set.
    std::function<QCoro::Task<void>()> yield;
    // Asked after each committed batch; false ends the repair there, unfinished, as if the program
    // had stopped.
    std::function<bool()> afterBatch;
};

// How a repair ended: it repaired what it found (or found nothing to do), or it was not for this
// key or team, or a read or commit failed (or the run was stopped) before its end.
enum class RepairOutcome { Repaired, Skipped, Failed };

} // namespace repair

// Repairs the stored documents of one team that an older layout left without a key, and writes
// the team's error log. A repair is Repaired only when it ran to its end without a failed read or
// commit; what it committed before a failure stays, and nothing is retried.
class AppUpdater {
public:
    AppUpdater(docdb::Database *db, QString teamId, AppTeam team, repair::RepairOptions options = {});

    const QString &teamId() const { return m_teamId; }

    // Adds an entry to TEAM/<team>/ErrorLog without waiting; nothing without a team.
    void logError(const QString &text, FeatureType kind) const;

    // The repair that a missing key of a record of `kind` calls for.
    QCoro::Task<repair::RepairOutcome> repair(FeatureType kind, QString missingKey);
    static bool hasRepair(FeatureType kind);

    QCoro::Task<repair::RepairOutcome> repairDocuments(QString missingKey);
    QCoro::Task<repair::RepairOutcome> repairTransactions(QString missingKey);
    QCoro::Task<repair::RepairOutcome> repairUser(QString missingKey);
    QCoro::Task<repair::RepairOutcome> repairShipments(QString missingKey);
    QCoro::Task<repair::RepairOutcome> repairLineItems(QString missingKey);
    QCoro::Task<repair::RepairOutcome> repairTeam(QString missingKey);
    QCoro::Task<repair::RepairOutcome> repairOrders(QString missingKey);

private:
    // Adds `field` = `value` to every document of the collection that lacks the field (all of them
    // when `onlyWhereMissing` is false), in committed groups.
    QCoro::Task<bool> fillMissingField(
        QString collectionPath, QString field, QJsonValue value, bool onlyWhereMissing = true);
    // Commits and lets the program breathe; false when the commit failed or the run must stop.
    QCoro::Task<bool> commitGroup(docdb::WriteBatch &batch, const char *what);
    QCoro::Task<void> pause();

    docdb::Database *m_db;
    QString m_teamId;
    AppTeam m_team;
    repair::RepairOptions m_options;
};
