#pragma once

#include "model/result.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class LiveListModel;
namespace docdb {
class Database;
}

// Orders and line items that older versions stored without a fiscal month (an empty one, or none at
// all) count in no month's figures. The repair gives each order the month of its date and each such
// line item its order's month (a line item whose order is gone: the month of its own time), and moves
// what the line items add into that month's figures. One transaction per few orders, each reading
// what it changes, so copies that open the team at the same time count every record once.
//
// Only the records without a month are read: the orders through the index of their month (which also
// finds those without the field), the line items through the team's month index.

// What one run found and what it wrote.
struct FiscalMonthFill {
    int found = 0; // orders and line items the look found without a month
    int filled = 0; // orders and line items given one

    bool operator==(const FiscalMonthFill &) const = default;
};

// At once, on the calling thread: how many records it filled. The demo team and an empty id have none.
Result<int> fillMissingFiscalMonths(docdb::Database *db, const QString &teamId);

// The same without holding the window, as a team opens. On a file the whole run goes on a connection
// and thread of its own, whose commits reach the lists as another program copy's would; elsewhere the
// look runs on a reading connection where the database has one, and the writes go a few orders per
// turn of the event loop. One run at a time: a new start, or this object's end, stops the run before
// it after its transaction under way, and the next opening fills what it left.
//
// A run begins once none of the lists \a after is reading its first result: a commit into a list's
// documents meanwhile has it read the whole result again, on the main thread.
class FiscalMonthRepair : public QObject {
    Q_OBJECT

public:
    explicit FiscalMonthRepair(QObject *parent = nullptr);
    ~FiscalMonthRepair() override;

    // \a db must outlive the run (or this object).
    void start(docdb::Database *db, const QString &teamId, const QList<LiveListModel *> &after = {});
    bool isRunning() const { return m_run != nullptr; }
    // How the last run ended, once finished() was emitted.
    const Result<FiscalMonthFill> &lastRun() const { return m_lastRun; }

Q_SIGNALS:
    void finished();

private:
    struct Run;
    void stepLater();
    void step();
    void startWorker();
    void finish(Result<FiscalMonthFill> outcome);

    std::unique_ptr<Run> m_run;
    Result<FiscalMonthFill> m_lastRun;
    QTimer m_next;
    quint64 m_runs = 0;
};
