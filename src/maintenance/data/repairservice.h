#pragma once

#include "maintenance/data/appupdater.h"
#include "store/schemarepair.h"

#include <QObject>
#include <QSet>

namespace docdb {
class Database;
}

// What the store hands decode failures to: logs each in the team's error log and starts the repair a
// missing key calls for, in the background. A repair already running for the same team, kind and key
// is not started twice, and one that failed is not started again in this run of the program, so a
// listener that keeps delivering the broken document cannot start it over and over.
class RepairService : public QObject, public SchemaRepair {
    Q_OBJECT
public:
    RepairService(docdb::Database *db, repair::RepairOptions options, QObject *parent = nullptr);

    void handleDecodeError(const AppTeam &team, const DecodeFailure &failure, FeatureType kind) override;
    QCoro::Task<bool> repairDocuments(AppTeam team, QString missingKey) override;
    void repairMissingKey(const AppTeam &team, const QString &key, FeatureType kind) override;

    // Repairs running now.
    int runningCount() const { return int(m_running.size()); }

Q_SIGNALS:
    // After every repair that was started, whatever its outcome.
    void repairFinished(FeatureType kind, const QString &key, repair::RepairOutcome outcome);
    // The first repair of this kind of record in this run did not finish: the user is told once.
    void repairFailedOnce(FeatureType kind);

private:
    QCoro::Task<repair::RepairOutcome> run(AppTeam team, FeatureType kind, QString key);

    docdb::Database *m_db;
    repair::RepairOptions m_options;
    QSet<QString> m_running;
    QSet<QString> m_failed;
    QSet<FeatureType> m_failedKinds;
};
