#pragma once

#include "platform/docdb/backend.h"
#include "platform/docdb/indexbuildretry.h"
#include "platform/docdb/postgresconnection.h"

#include <QFutureWatcher>
#include <QObject>
#include <atomic>
#include <memory>

namespace docdb::postgres {

/** One declared index to build: its name (declaredIndexName()) and what it covers. */
struct IndexJob {
    QByteArray name;
    IndexSpec spec;
};

/** How often a failed build tries again (a lost connection). */
using IndexBuildOptions = RetryPolicy;

/**
 * Ends every session of a member or of the shared login that holds an advisory lock (recorded, on a
 * server with access rules; nothing elsewhere): none of them has a use for one, and the owner's
 * setup and index builds take the program's own keys.
 */
Result<void> endProgramLockHolders(Connection &owner);

/** The statement that returns, as text, the CREATE INDEX of a declared index (the server quotes). */
Statement indexDefinitionStatement(const IndexJob &job, bool concurrently);

/**
 * Builds declared indexes on a connection of its own in another thread, one after the other, with
 * CREATE INDEX CONCURRENTLY: writers and readers go on meanwhile, and queries answer without the
 * indexes until they are there. Program copies starting together take turns (the schema's
 * advisory lock); an index another copy built meanwhile is skipped, one a broken build left
 * invalid is built again. Then the statistics of the fields, and ANALYZE.
 */
class IndexBuild final : public QObject {
    Q_OBJECT

public:
    IndexBuild(const ConnectionString &where, QList<IndexJob> jobs, IndexBuildOptions options = {},
        QObject *parent = nullptr);
    /** Stops the build at once (the server is asked to cancel the statement) and waits for it. */
    ~IndexBuild() override;

    int total() const { return int(m_jobs.size()); }
    int built() const { return m_built; }
    /** Also while it waits to try again. */
    bool isRunning() const { return m_watcher.isRunning() || m_tries.isWaiting(); }

Q_SIGNALS:
    /** After each index, and once at the end with built == total. */
    void progress(int built, int total);
    /** The build stopped on an error, its last try; what was built stays. */
    void failed(const Error &error);

private:
    void start();

    ConnectionString m_where;
    QList<IndexJob> m_jobs;
    IndexBuildOptions m_options;
    int m_built = 0;
    BuildTries m_tries {this, [this] { start(); }};
    std::shared_ptr<std::atomic<int>> m_serverPid = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    QFutureWatcher<Result<void>> m_watcher;
};

} // namespace docdb::postgres
