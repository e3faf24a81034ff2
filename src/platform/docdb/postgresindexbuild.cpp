/*
 * Creates the missing indexes of docdb_documents on a worker thread, while the owning object stays
 * responsive in its own. The constructor starts a try at once: buildAll() opens a connection,
 * takes the schema's advisory lock and works through the jobs. It shares only two atomics with the
 * object, the stop flag and the backend's pid, and its progress comes back as queued calls. When
 * the future finishes, the object reports the end, waits for another try, or emits failed().
 */
#include "platform/docdb/postgresindexbuild.h"

#include "platform/docdb/postgressql.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace docdb::postgres {

namespace {

// The key the schema setup and applyIndexes() lock with, so copies take turns.
constexpr char SchemaLock[] = "5641308472";

// Returns at the first error and leaves finished indexes in place, so a later try finds them valid
// and skips them. It must not open a transaction, because PostgreSQL refuses CREATE and DROP INDEX
// CONCURRENTLY inside one.
Result<void> buildAll(const ConnectionString &where, const QList<IndexJob> &jobs,
    const std::shared_ptr<std::atomic<int>> &serverPid, const std::shared_ptr<std::atomic<bool>> &stop,
    const std::function<void(int)> &builtOne)
{
    ConnectOptions options;
    options.statementTimeoutMs = 0; // a large table takes minutes, which is the point of building here
    auto opened = Connection::open(where, options);
    if (!opened) return opened.error();
    Connection &connection = **opened;
    // The pid is stored before the flag is read, while the destructor sets the flag before it
    // reads the pid. Whichever way the two threads interleave, either this check sees the stop or
    // the destructor sees a pid to cancel.
    serverPid->store(connection.serverPid());
    if (stop->load()) return makeError(ErrorCode::Cancelled, QStringLiteral("The index build was stopped"));
    auto freed = endProgramLockHolders(connection);
    if (!freed) return freed;
    // With no statement timeout this waits as long as another copy builds. The lock belongs to the
    // session, so an early return below needs no unlock of its own: it goes when the session ends.
    auto locked = connection.exec(QByteArray("SELECT pg_advisory_lock(") + SchemaLock + ")");
    if (!locked) return locked.error();
    int built = 0;
    for (const IndexJob &job : jobs) {
        if (stop->load())
            return makeError(ErrorCode::Cancelled, QStringLiteral("The index build was stopped"));
        // to_regclass() gives NULL for an unknown name, so a missing index shows as zero rows and
        // not as an error.
        auto state = connection.exec(
            "SELECT i.indisvalid FROM pg_index AS i WHERE i.indexrelid = to_regclass($1::text)", {job.name});
        if (!state) return state.error();
        const bool present = state->rows() > 0;
        if (present && state->bytes(0, 0) == "f") {
            // A build cut short left it unusable.
            auto dropped = connection.exec("DROP INDEX CONCURRENTLY IF EXISTS " + job.name);
            if (!dropped) return dropped.error();
        }
        // The state is still the one read before the drop: no row or "f" builds, "t" goes straight
        // to the statistics.
        if (!present || state->bytes(0, 0) == "f") {
            auto ddl = connection.exec(indexDefinitionStatement(job, true));
            if (!ddl) return ddl.error();
            auto made = connection.exec(ddl->bytes(0, 0));
            if (!made) return made.error();
        }
        // Runs for indexes that were already there too, since a try may have been cut short
        // between an index and its statistics.
        for (const FieldPath &field : job.spec.fields) {
            auto statistics = connection.exec("SELECT format('CREATE STATISTICS IF NOT EXISTS %I ON (data #> "
                                              "%L::text[]) FROM docdb_documents', $1::text, $2::text)",
                {statisticsName(field), textArrayLiteral(field.segments())});
            if (!statistics) return statistics.error();
            auto made = connection.exec(statistics->bytes(0, 0));
            if (!made) return made.error();
        }
        builtOne(++built);
    }
    // CREATE STATISTICS only defines what to gather; the planner has no figures for these
    // expressions until ANALYZE fills them.
    auto analysed = connection.exec("ANALYZE docdb_documents");
    if (!analysed) return analysed.error();
    (void)connection.exec(QByteArray("SELECT pg_advisory_unlock(") + SchemaLock + ")");
    return {};
}

} // namespace

Result<void> endProgramLockHolders(Connection &owner)
{
    auto ruled = owner.exec("SELECT to_regprocedure('vemor_end_session(integer, text)') IS NOT NULL");
    if (!ruled) return ruled.error();
    if (ruled->bytes(0, 0) != "t") return {};
    // The caller's own backend and superusers are left out. buildAll() runs this before it asks
    // for the schema lock, which a session listed here could otherwise keep it waiting for.
    auto ended = owner.exec("SELECT count(vemor_end_session(a.pid, 'advisory lock')) FROM pg_stat_activity a"
                            " JOIN pg_roles r ON r.oid = a.usesysid"
                            " WHERE a.pid <> pg_backend_pid() AND NOT r.rolsuper"
                            " AND (pg_has_role(a.usesysid, 'vemor_member', 'MEMBER') OR "
                            "pg_has_role(a.usesysid, 'vemor_gate', 'MEMBER'))"
                            " AND EXISTS (SELECT 1 FROM pg_locks l WHERE l.pid = a.pid AND l.locktype = "
                            "'advisory' AND l.granted)");
    if (!ended) return ended.error();
    return {};
}

Statement indexDefinitionStatement(const IndexJob &job, bool concurrently)
{
    QStringList paths;
    // Each path becomes an array literal that is a single element of the outer array, so unnest()
    // yields whole paths and not their segments. For fields a.b and c it gives two rows, and ORDER
    // BY n keeps a.b as the leading index column.
    for (const FieldPath &field : job.spec.fields)
        paths.append(QString::fromUtf8(textArrayLiteral(field.segments())));
    const QByteArray create = concurrently ? "CREATE INDEX CONCURRENTLY" : "CREATE INDEX";
    // DDL takes no parameters: the server quotes the name, the paths and the collection. An array
    // field's elements go in a GIN index, which answers containment and "?|".
    const QByteArray sql = job.spec.elements && job.spec.fields.size() == 1 ? "SELECT format('" + create
            + " %I ON docdb_documents USING gin ((data #> %L::text[])) WHERE collection_id = %L', $1::text,"
              " (SELECT f FROM unnest($3::text[]) AS e(f)), $2::text)"
                                                                            : "SELECT format('" + create
            + " %I ON docdb_documents (%s, sort_key) WHERE collection_id = %L', $1::text,"
              " (SELECT string_agg(format('(data #> %L::text[])', f), ', ' ORDER BY n)"
              " FROM unnest($3::text[]) WITH ORDINALITY AS e(f, n)), $2::text)";
    return {sql, {job.name, job.spec.collectionId.toUtf8(), textArrayLiteral(paths)}};
}

IndexBuild::IndexBuild(
    const ConnectionString &where, QList<IndexJob> jobs, IndexBuildOptions options, QObject *parent)
    : QObject(parent)
    , m_where(where)
    , m_jobs(std::move(jobs))
    , m_options(std::move(options))
{
    // Connected before start(), so that even a build that ends at once is noticed.
    connect(&m_watcher, &QFutureWatcher<Result<void>>::finished, this, [this] {
        const Result<void> done = m_watcher.result();
        if (done) {
            m_built = total();
            Q_EMIT progress(m_built, total());
            return;
        }
        // A lost connection or a busy server may be back: what was built is skipped next time.
        if (done.error().code != ErrorCode::Cancelled && m_tries.again(m_options, m_where.scrub(done.error().message)))
            return;
        Q_EMIT failed(done.error());
    });
    start();
}

void IndexBuild::start()
{
    m_tries.begin();
    // Until the new try has connected, the destructor must not cancel the backend of the previous
    // one.
    m_serverPid->store(0);
    QPointer<IndexBuild> self(this);
    // Called on the worker thread, so it only queues the report. With three jobs, 1 and 2 are
    // reported here and 3 by the finished handler; a retry after two were built stays silent until
    // it passes 2.
    const auto builtOne = [self](int built) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, built] {
                // The end is told by finished; a new try counts again those built before.
                if (!self || built >= self->total() || built <= self->m_built) return;
                self->m_built = built;
                Q_EMIT self->progress(built, self->total());
            },
            Qt::QueuedConnection);
    };
    m_watcher.setFuture(QtConcurrent::run(buildAll, m_where, m_jobs, m_serverPid, m_stop, builtOne));
}

IndexBuild::~IndexBuild()
{
    // Retries and the finished handler are shut off first, so nothing can start another build
    // while this one is being stopped.
    m_tries.stop();
    m_watcher.disconnect(this);
    m_stop->store(true);
    if (m_watcher.isRunning()) {
        // The flag is read only between indexes, so a long CREATE INDEX has to be cancelled on the
        // server. A pid of 0 means the build has not connected yet and will meet the flag once it
        // has.
        if (const int pid = m_serverPid->load()) {
            // Its own short connection asks the server to stop the statement running now.
            ConnectOptions options;
            options.connectTimeoutSeconds = 2;
            if (auto canceller = Connection::open(m_where, options))
                (void)(*canceller)->exec("SELECT pg_cancel_backend($1::int)", {QByteArray::number(pid)});
        }
    }
    m_watcher.waitForFinished();
}

} // namespace docdb::postgres

#include "moc_postgresindexbuild.cpp"
