#include "platform/docdb/postgresbackend.h"

#include "platform/docdb/postgressql.h"
#include "platform/docdb/value.h"

#include <QHash>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>

namespace docdb {

using postgres::Connection;
using postgres::ConnectionString;
using postgres::Statement;

namespace {

// Serialises schema changes of all program copies on one database.
constexpr char SchemaLockKey[] = "5641308471";

postgres::ConnectOptions connectOptions(const PostgresBackend::Options &options)
{
    return {options.connectTimeoutSeconds, options.statementTimeoutMs};
}

void rollback(Connection &connection)
{
    if (connection.inTransaction() && !connection.isBroken()) (void)connection.exec("ROLLBACK");
}

Result<std::optional<int>> readSchemaVersion(Connection &connection)
{
    auto meta = connection.exec("SELECT to_regclass('docdb_meta') IS NOT NULL");
    if (!meta) return meta.error();
    if (meta->bytes(0, 0) != "t") return std::optional<int>();
    auto version = connection.exec("SELECT value FROM docdb_meta WHERE key = 'schemaVersion'");
    if (!version) return version.error();
    if (version->rows() == 0) return std::optional<int>();
    return std::optional<int>(version->text(0, 0).toInt());
}

Error newerSchema(int version, const ConnectionString &where)
{
    return makeError(ErrorCode::FailedPrecondition,
        QStringLiteral("The database %1 was set up by a newer version of the program (schema %2; this "
                       "program knows schema %3). Update the program.")
            .arg(where.display())
            .arg(version)
            .arg(postgres::SchemaVersion));
}

// Creates the tables on first use; program copies starting together wait for each other on the lock.
Result<void> ensureSchema(Connection &connection, const ConnectionString &where)
{
    auto version = readSchemaVersion(connection);
    if (!version) return version.error();
    if (*version && **version == postgres::SchemaVersion) return {};
    if (*version && **version > postgres::SchemaVersion) return newerSchema(**version, where);

    auto locked = connection.execPipeline(
        {{"BEGIN", {}}, {"SELECT pg_advisory_xact_lock($1::bigint)", {SchemaLockKey}},
            {"CREATE TABLE IF NOT EXISTS docdb_meta (key text PRIMARY KEY, value text NOT NULL)", {}}});
    if (!locked) {
        rollback(connection);
        return locked.error();
    }
    auto fail = [&](const Error &error) -> Result<void> {
        rollback(connection);
        return error;
    };
    version = readSchemaVersion(connection);
    if (!version) return fail(version.error());
    if (*version && **version > postgres::SchemaVersion) return fail(newerSchema(**version, where));
    if (!*version) {
        // Schema 1 is the first; later versions add their migration steps here.
        for (const QByteArray &sql : postgres::createSchemaStatements()) {
            auto done = connection.exec(sql);
            if (!done) return fail(done.error());
        }
        auto stamped
            = connection.exec("INSERT INTO docdb_meta (key, value) VALUES ('schemaVersion', $1::text)",
                {QByteArray::number(postgres::SchemaVersion)});
        if (!stamped) return fail(stamped.error());
    }
    auto committed = connection.exec("COMMIT");
    if (!committed) return fail(committed.error());
    return {};
}

} // namespace

PostgresBackend::PostgresBackend(const ConnectionString &where, const Options &options)
    : m_where(where)
    , m_options(options)
{
    m_reconnectTimer = new QTimer(this);
    m_reconnectTimer->setSingleShot(true);
    connect(m_reconnectTimer, &QTimer::timeout, this, &PostgresBackend::reconnect);
}

PostgresBackend::~PostgresBackend()
{
    // Notifiers go before the sockets they watch.
    delete m_mainNotifier;
    delete m_listenerNotifier;
    delete m_pendingMain;
    delete m_pendingListener;
}

Result<std::unique_ptr<PostgresBackend>> PostgresBackend::open(const QString &connectionString)
{
    return open(connectionString, Options());
}

Result<std::unique_ptr<PostgresBackend>> PostgresBackend::open(
    const QString &connectionString, const Options &options)
{
    auto where = ConnectionString::parse(connectionString);
    if (!where) return where.error();
    auto main = Connection::open(*where, connectOptions(options));
    if (!main) return main.error();
    auto listener = Connection::open(*where, connectOptions(options));
    if (!listener) return listener.error();
    std::unique_ptr<PostgresBackend> backend(new PostgresBackend(*where, options));
    auto attached = backend->attach(std::move(*main), std::move(*listener));
    if (!attached) return attached.error();
    return backend;
}

Result<void> PostgresBackend::attach(std::unique_ptr<Connection> main, std::unique_ptr<Connection> listener)
{
    auto schema = ensureSchema(*main, m_where);
    if (!schema) return schema;
    auto listening = listener->exec(QByteArray("LISTEN ") + postgres::ChangeChannel);
    if (!listening) return listening.error();

    m_main = std::move(main);
    m_listener = std::move(listener);
    // The main connection is idle between calls; its socket only turns readable when the server
    // goes away, which we want to notice before the next call.
    m_mainNotifier = new QSocketNotifier(m_main->socket(), QSocketNotifier::Read, this);
    connect(m_mainNotifier, &QSocketNotifier::activated, this, &PostgresBackend::onMainReadable);
    m_listenerNotifier = new QSocketNotifier(m_listener->socket(), QSocketNotifier::Read, this);
    connect(m_listenerNotifier, &QSocketNotifier::activated, this, &PostgresBackend::onListenerReadable);
    m_online = true;
    return {};
}

Error PostgresBackend::unavailable() const
{
    return makeError(ErrorCode::Unavailable,
        QStringLiteral("The database server %1 is not reachable; reconnecting").arg(m_where.display()));
}

void PostgresBackend::checkConnection()
{
    if (m_online && (m_main->isBroken() || m_listener->isBroken())) goOffline();
}

void PostgresBackend::goOffline()
{
    const bool wasOnline = m_online;
    m_online = false;
    for (QSocketNotifier *notifier : {m_mainNotifier, m_listenerNotifier}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    m_mainNotifier = nullptr;
    m_listenerNotifier = nullptr;
    m_main.reset();
    m_listener.reset();
    if (wasOnline) {
        qWarning().noquote() << "docdb: lost the connection to" << m_where.display() << "- reconnecting";
        Q_EMIT onlineChanged(false);
    }
    scheduleReconnect();
}

void PostgresBackend::scheduleReconnect()
{
    if (m_reconnectTimer->isActive() || m_pendingMain || m_pendingListener) return;
    m_reconnectDelayMs = m_reconnectDelayMs == 0
        ? m_options.firstReconnectDelayMs
        : std::min(m_reconnectDelayMs * 2, m_options.maxReconnectDelayMs);
    m_reconnectTimer->start(m_reconnectDelayMs);
}

void PostgresBackend::reconnect()
{
    const auto options = connectOptions(m_options);
    m_pendingMain = new postgres::PendingConnection(m_where, options, this);
    m_pendingListener = new postgres::PendingConnection(m_where, options, this);
    for (auto *pending : {m_pendingMain, m_pendingListener}) {
        connect(pending, &postgres::PendingConnection::finished, this, &PostgresBackend::onReconnectStep,
            Qt::QueuedConnection);
        pending->start();
    }
}

void PostgresBackend::onReconnectStep()
{
    if (!m_pendingMain || !m_pendingListener || !m_pendingMain->isFinished()
        || !m_pendingListener->isFinished())
        return;
    auto main = m_pendingMain->takeResult();
    auto listener = m_pendingListener->takeResult();
    m_pendingMain->deleteLater();
    m_pendingListener->deleteLater();
    m_pendingMain = nullptr;
    m_pendingListener = nullptr;
    Result<void> attached
        = main ? (listener ? Result<void>() : Result<void>(listener.error())) : main.error();
    if (attached) attached = attach(std::move(*main), std::move(*listener));
    if (!attached) {
        qDebug().noquote() << "docdb:" << attached.error().message;
        scheduleReconnect();
        return;
    }
    m_reconnectDelayMs = 0;
    qDebug().noquote() << "docdb: connected again to" << m_where.display();
    Q_EMIT onlineChanged(true);
    // Others may have written while we were away: every listener re-runs its query.
    Q_EMIT changed(QStringList());
}

void PostgresBackend::onMainReadable()
{
    if (!m_online) return;
    if (!m_main->consumeInput()) goOffline();
}

void PostgresBackend::onListenerReadable()
{
    if (!m_online) return;
    if (!m_listener->consumeInput()) {
        goOffline();
        return;
    }
    // Our own commits already emitted changed(); only other copies' announcements matter here.
    const int own = m_main->serverPid();
    QStringList paths;
    bool everything = false;
    for (const postgres::Notification &notification : m_listener->takeNotifications()) {
        if (notification.channel != postgres::ChangeChannel || notification.senderPid == own) continue;
        if (notification.payload.isEmpty()) everything = true;
        for (const QByteArray &line : notification.payload.split('\n')) {
            if (!line.isEmpty()) paths.append(QString::fromUtf8(line));
        }
    }
    if (everything)
        Q_EMIT changed(QStringList());
    else if (!paths.isEmpty())
        Q_EMIT changed(paths);
}

Result<std::optional<StoredDocument>> PostgresBackend::get(const QString &documentPath)
{
    auto valid = validateDocumentPath(documentPath);
    if (!valid) return valid.error();
    if (!m_online) return unavailable();
    auto result
        = m_main->exec("SELECT body FROM docdb_documents WHERE path = $1::text", {documentPath.toUtf8()});
    if (!result) {
        checkConnection();
        return result.error();
    }
    if (result->rows() == 0) return std::optional<StoredDocument>();
    return std::optional<StoredDocument>(StoredDocument {documentPath, result->bytes(0, 0)});
}

Result<QList<StoredDocument>> PostgresBackend::runQuery(const QuerySpec &spec)
{
    auto valid = validateQuerySpec(spec);
    if (!valid) return valid.error();
    if (!m_online) return unavailable();
    auto result = m_main->exec(postgres::selectStatement(spec));
    if (!result) {
        checkConnection();
        return result.error();
    }
    QList<StoredDocument> documents;
    const int rows = result->rows();
    documents.reserve(rows);
    for (int row = 0; row < rows; ++row)
        documents.append(StoredDocument {result->text(row, 0), result->bytes(row, 1)});
    if (spec.limitToLast) std::reverse(documents.begin(), documents.end());
    return documents;
}

Result<void> PostgresBackend::commit(const QList<Write> &writes)
{
    for (const Write &write : writes) {
        auto valid = validateDocumentPath(write.path);
        if (!valid) return valid.error();
    }
    if (writes.isEmpty()) return {};
    if (!m_online) return unavailable();
    for (int attempt = 1;; ++attempt) {
        QStringList written;
        auto done = tryCommit(writes, written);
        if (done) {
            if (!written.isEmpty()) Q_EMIT changed(written);
            return {};
        }
        if (m_main && !m_main->isBroken()) rollback(*m_main);
        checkConnection();
        const ErrorCode code = done.error().code;
        // Another copy wrote the same documents at the same moment: read again and redo the batch.
        // A transaction's checks are redone by its caller, which reads again first.
        const bool verifies = std::any_of(writes.cbegin(), writes.cend(),
            [](const Write &write) { return write.kind == Write::Kind::Verify; });
        const bool conflict = !verifies && (code == ErrorCode::Aborted || code == ErrorCode::AlreadyExists);
        if (conflict && m_online && attempt < m_options.commitAttempts) continue;
        if (code == ErrorCode::AlreadyExists) return makeError(ErrorCode::Aborted, done.error().message);
        return done.error();
    }
}

Result<void> PostgresBackend::tryCommit(const QList<Write> &writes, QStringList &written)
{
    for (const Write &write : writes) {
        if (!written.contains(write.path)) written.append(write.path);
    }
    QStringList locked = written;
    std::sort(locked.begin(), locked.end());
    // Rows are locked in path order, so two batches on the same documents cannot deadlock.
    auto read = m_main->execPipeline({{"BEGIN", {}},
        {"SELECT path, body FROM docdb_documents WHERE path = ANY($1::text[]) ORDER BY path FOR UPDATE",
            {postgres::textArrayLiteral(locked)}}});
    if (!read) return read.error();

    QHash<QString, std::optional<QJsonObject>> documents;
    QHash<QString, QByteArray> storedBodies;
    QSet<QString> existed;
    const postgres::QueryResult &rows = read->at(1);
    for (int row = 0; row < rows.rows(); ++row) {
        const QString path = rows.text(row, 0);
        auto data = parseJsonObject(rows.bytes(row, 1));
        if (!data)
            return makeError(ErrorCode::DataLoss, QStringLiteral("%1: %2").arg(path, data.error().message));
        documents.insert(path, *data);
        storedBodies.insert(path, rows.bytes(row, 1));
        existed.insert(path);
    }
    for (const Write &write : writes) {
        auto next = applyWrite(documents.value(write.path), write);
        if (!next) return next.error();
        documents.insert(write.path, *next);
    }

    QList<Statement> statements;
    QStringList changed;
    for (const QString &path : std::as_const(written)) {
        const std::optional<QJsonObject> &document = documents.value(path);
        if (!document) {
            if (existed.contains(path)) {
                statements.append(
                    Statement {"DELETE FROM docdb_documents WHERE path = $1::text", {path.toUtf8()}});
                changed.append(path);
            }
            continue;
        }
        const QByteArray body = toJsonText(*document);
        // Nothing to store, nothing to report (a transaction's read, or a write of the same data).
        if (existed.contains(path) && body == storedBodies.value(path)) continue;
        auto fits = checkDocumentLimits(path, *document, body.size());
        if (!fits) return fits.error();
        changed.append(path);
        const QByteArray data = postgres::toJsonb(*document);
        if (existed.contains(path)) {
            statements.append(Statement {
                "UPDATE docdb_documents SET data = $2::jsonb, body = $3::text WHERE path = $1::text",
                {path.toUtf8(), data, body}});
        } else {
            const QString parent = parentPath(path);
            statements.append(
                Statement {"INSERT INTO docdb_documents (path, parent, collection_id, data, body) "
                           "VALUES ($1::text, $2::text, $3::text, $4::jsonb, $5::text)",
                    {path.toUtf8(), parent.toUtf8(), lastSegment(parent).toUtf8(), data, body}});
        }
    }
    // Delivered to every listening copy when, and only if, the transaction commits.
    written = changed;
    for (const QByteArray &payload : postgres::notificationPayloads(written))
        statements.append(
            Statement {"SELECT pg_notify($1::text, $2::text)", {postgres::ChangeChannel, payload}});
    statements.append(Statement {"COMMIT", {}});
    auto done = m_main->execPipeline(statements);
    if (!done) return done.error();
    return {};
}

Result<void> PostgresBackend::ensureIndex(const QString &collectionId, const FieldPath &field)
{
    auto valid = validateSegment(collectionId);
    if (!valid) return valid.error();
    if (field.isEmpty())
        return makeError(ErrorCode::InvalidArgument, QStringLiteral("An index needs a field"));
    const QByteArray name = postgres::indexName(collectionId, field);
    if (m_ensuredIndexes.contains(name)) return {};
    if (!m_online) return unavailable();
    auto done = m_main->exec("SELECT docdb_ensure_index($1::text, $2::text, $3::text, $4::text[])",
        {name, postgres::statisticsName(field), collectionId.toUtf8(),
            postgres::textArrayLiteral(field.segments())});
    if (!done) {
        checkConnection();
        return done.error();
    }
    m_ensuredIndexes.insert(name);
    return {};
}

} // namespace docdb

namespace docdb {

Result<QSet<QByteArray>> PostgresBackend::declaredIndexes()
{
    auto rows = m_main->exec("SELECT indexname FROM pg_indexes WHERE schemaname = current_schema()"
                             " AND tablename = 'docdb_documents' AND indexname LIKE 'docdb\\_declared\\_%'");
    if (!rows) return rows.error();
    QSet<QByteArray> names;
    for (int row = 0; row < rows->rows(); ++row)
        names.insert(rows->bytes(row, 0));
    return names;
}

Result<void> PostgresBackend::applyIndexes(const QList<IndexSpec> &indexes)
{
    if (!m_online) return unavailable();
    auto done = tryApplyIndexes(indexes);
    if (!done) {
        if (m_main && !m_main->isBroken()) rollback(*m_main);
        checkConnection();
    }
    return done;
}

Result<void> PostgresBackend::tryApplyIndexes(const QList<IndexSpec> &indexes)
{
    QHash<QByteArray, IndexSpec> wanted;
    for (const IndexSpec &index : indexes)
        wanted.insert(postgres::declaredIndexName(index.collectionId, index.fields), index);
    const QSet<QByteArray> wantedNames(wanted.keyBegin(), wanted.keyEnd());
    auto existing = declaredIndexes();
    if (!existing) return existing.error();
    if (*existing == wantedNames) return {};

    // Program copies starting together wait here for each other, as for the schema.
    auto locked = m_main->execPipeline({{"BEGIN", {}}, {"SELECT pg_advisory_xact_lock(5641308472)", {}}});
    if (!locked) return locked.error();
    existing = declaredIndexes();
    if (!existing) return existing.error();
    for (const QByteArray &name : std::as_const(*existing)) {
        if (wanted.contains(name) || !postgres::isDeclaredIndexName(name)) continue;
        auto dropped = m_main->exec("DROP INDEX IF EXISTS " + name);
        if (!dropped) return dropped.error();
    }
    bool created = false;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        if (existing->contains(it.key())) continue;
        QStringList paths;
        for (const FieldPath &field : it->fields)
            paths.append(QString::fromUtf8(postgres::textArrayLiteral(field.segments())));
        // Index DDL takes no parameters: the server quotes the name, the paths and the collection.
        auto ddl = m_main->exec("SELECT format('CREATE INDEX %I ON docdb_documents (%s, sort_key) WHERE "
                                "collection_id = %L', $1::text,"
                                " (SELECT string_agg(format('(data #> %L::text[])', f), ', ' ORDER BY n)"
                                " FROM unnest($3::text[]) WITH ORDINALITY AS e(f, n)), $2::text)",
            {it.key(), it->collectionId.toUtf8(), postgres::textArrayLiteral(paths)});
        if (!ddl) return ddl.error();
        auto made = m_main->exec(ddl->bytes(0, 0));
        if (!made) return made.error();
        // Partial indexes carry no statistics of their own; the planner needs them to pick the index.
        for (const FieldPath &field : it->fields) {
            auto statistics = m_main->exec("SELECT format('CREATE STATISTICS IF NOT EXISTS %I ON (data #> "
                                           "%L::text[]) FROM docdb_documents',"
                                           " $1::text, $2::text)",
                {postgres::statisticsName(field), postgres::textArrayLiteral(field.segments())});
            if (!statistics) return statistics.error();
            auto madeStatistics = m_main->exec(statistics->bytes(0, 0));
            if (!madeStatistics) return madeStatistics.error();
        }
        created = true;
    }
    auto committed = m_main->exec("COMMIT");
    if (!committed) return committed.error();
    if (created) {
        auto analysed = m_main->exec("ANALYZE docdb_documents");
        if (!analysed) return analysed.error();
    }
    return {};
}

} // namespace docdb
