#include "platform/docdb/postgresbackend.h"

#include "platform/docdb/database.h"
#include "platform/docdb/postgresaccess.h"
#include "platform/docdb/postgreschannels.h"
#include "platform/docdb/postgresindexbuild.h"
#include "platform/docdb/postgressql.h"
#include "platform/docdb/value.h"

#include <QCryptographicHash>
#include <QDateTime>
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
constexpr int RememberDelayMs = 300;
// Paths read in one statement: a burst of changes from other copies is read in a few round trips.
constexpr qsizetype MaxPathsPerRead = 500;
// Answers of this many queries are kept to see which rows a repeated query leaves unchanged.
constexpr qsizetype MaxLastResults = 8;

postgres::ConnectOptions connectOptions(const PostgresBackend::Options &options)
{
    return {options.connectTimeoutSeconds, options.statementTimeoutMs};
}

// Asking again does not change the server's no to a session; a timeout, a lock, a lost connection
// or a fault of the server may pass on the next connection.
bool refusesSession(const Error &error)
{
    return error.code == ErrorCode::Unauthenticated || error.code == ErrorCode::PermissionDenied
        || error.code == ErrorCode::InvalidArgument;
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
        for (const QByteArray &sql : postgres::createSchemaStatements()) {
            auto done = connection.exec(sql);
            if (!done) return fail(done.error());
        }
        auto stamped = connection.exec("INSERT INTO docdb_meta (key, value) VALUES ('schemaVersion', '1')");
        if (!stamped) return fail(stamped.error());
    }
    // Each later version adds its steps; a database set up by an older program keeps its data.
    for (int next = std::max(2, version->value_or(1) + 1); next <= postgres::SchemaVersion; ++next) {
        for (const QByteArray &sql : postgres::upgradeStatements(next)) {
            auto done = connection.exec(sql);
            if (!done) return fail(done.error());
        }
    }
    auto stamped = connection.exec("UPDATE docdb_meta SET value = $1::text WHERE key = 'schemaVersion'",
        {QByteArray::number(postgres::SchemaVersion)});
    if (!stamped) return fail(stamped.error());
    auto committed = connection.exec("COMMIT");
    if (!committed) return fail(committed.error());
    return {};
}

} // namespace

PostgresBackend::PostgresBackend(const ConnectionString &where, const Options &options)
    : m_where(where)
    , m_options(options)
    , m_address(where)
{
    if (!m_options.schedule)
        m_options.schedule
            = [](std::chrono::milliseconds delay, QObject *context, std::function<void()> call) {
                  QTimer::singleShot(delay, context, std::move(call));
              };
    // What reads saw is written to the offline store in one transaction a moment later, so a
    // listener's re-run does not wait for the disk.
    m_rememberTimer = new QTimer(this);
    m_rememberTimer->setSingleShot(true);
    m_rememberTimer->setInterval(RememberDelayMs);
    connect(m_rememberTimer, &QTimer::timeout, this, &PostgresBackend::writeRemembered);
    m_replayTimer = new QTimer(this);
    m_replayTimer->setSingleShot(true);
    connect(m_replayTimer, &QTimer::timeout, this, [this] {
        if (m_online && m_pendingBatches > 0 && mayReplay()) replay();
    });
    m_sweepTimer = new QTimer(this);
    connect(m_sweepTimer, &QTimer::timeout, this, [this] {
        if (m_online && !m_boundUid.isEmpty()) (void)endStalling();
    });
    m_queueTimer = new QTimer(this);
    connect(m_queueTimer, &QTimer::timeout, this, [this] {
        if (m_online && !m_boundUid.isEmpty()) watchNotificationQueue();
    });
}

PostgresBackend::~PostgresBackend()
{
    m_indexBuild.reset();
    writeRemembered();
    // Notifiers go before the sockets they watch.
    delete m_mainNotifier;
    delete m_pendingMain;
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
    std::unique_ptr<PostgresBackend> backend(new PostgresBackend(*where, options));
    backend->m_addressPassword = options.addressPassword;
    backend->m_where = backend->gateAddress();
    auto store = backend->openOfflineStore();
    if (!store) return store.error();

    auto main = Connection::open(backend->m_where, connectOptions(options));
    if (!main) backend->noteRefusal(main.error());
    Result<void> attached = !main ? Result<void>(main.error()) : backend->attach(std::move(*main));
    if (!attached) {
        const ErrorCode code = attached.error().code;
        const bool waits = (options.startWhenUnreachable && code == ErrorCode::Unavailable)
            || (options.startWhenKeyRefused && code == ErrorCode::Unauthenticated);
        if (!waits) return attached.error();
        qWarning().noquote() << "docdb: working on the offline copy until the server answers:"
                             << attached.error().message;
        backend->scheduleReconnect();
        return backend;
    }
    // Batches kept by an earlier run that ended offline go first; on a server with access rules,
    // once the person who made them speaks again (bindSession()).
    if (backend->m_pendingBatches > 0 && backend->mayReplay()) backend->replay();
    return backend;
}

Result<void> PostgresBackend::openOfflineStore()
{
    auto store = OfflineStore::open(
        m_options.offlineStorePath.isEmpty() ? QStringLiteral(":memory:") : m_options.offlineStorePath);
    if (!store) return store.error();
    auto pending = (*store)->pendingCount();
    if (!pending) return pending.error();
    // A copy that cannot get in at start acts under the rules the server had when it last got in:
    // no heartbeat of nobody's, no other person's records, nothing sent before its person speaks.
    auto hadRules = (*store)->serverHadRules();
    if (!hadRules) return hadRules.error();
    m_enforcesAccess = hadRules->value_or(false);
    m_offline = std::move(*store);
    m_pendingBatches = *pending;
    return {};
}

void PostgresBackend::learnRules(bool enforced)
{
    m_enforcesAccess = enforced;
    m_rulesKnown = true;
    auto kept = m_offline->serverHadRules();
    if (kept && *kept == enforced) return;
    if (auto remembered = m_offline->rememberServerRules(enforced); !remembered)
        qWarning().noquote() << "docdb:" << remembered.error().message;
}

void PostgresBackend::noteRefusal(const Error &connectFailure)
{
    m_loginShut = !m_loginRole.isEmpty() && postgres::isLoginShut(connectFailure.message);
    ServerRefusal refusal = ServerRefusal::None;
    if (m_loginRole.isEmpty()) {
        if (connectFailure.code == ErrorCode::Unauthenticated)
            refusal = m_addressPassword.isEmpty() ? ServerRefusal::KeyMissing : ServerRefusal::KeyChanged;
    } else if (connectFailure.code == ErrorCode::PermissionDenied
        || connectFailure.code == ErrorCode::NotFound) {
        // The administrator shut the person's login (NOLOGIN) or dropped it: waiting does not mend it.
        refusal = ServerRefusal::LoginClosed;
    }
    setRefusal(refusal);
}

void PostgresBackend::setRefusal(ServerRefusal refusal)
{
    if (m_refusal == refusal) return;
    m_refusal = refusal;
    Q_EMIT refusalChanged();
}

Result<void> PostgresBackend::attach(std::unique_ptr<Connection> main, Result<void> *bound)
{
    // The shared login of a server with access rules reaches only the sign-in functions: the copy
    // lets it go at once and speaks for nobody until a person signs in (bindSession()).
    auto gate
        = main->exec("SELECT EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.roleid"
                     " WHERE r.rolname = 'vemor_gate' AND m.member = (SELECT oid FROM pg_roles"
                     " WHERE rolname = current_user))");
    if (!gate) return gate.error();
    if (gate->bytes(0, 0) == "t") {
        main.reset();
        m_gated = true;
        learnRules(true);
        m_serverAnnounces = true;
        m_boundUid.clear();
        m_memberKey.clear();
        m_lastResults.clear();
        return {};
    }
    m_gated = false;
    auto schema = ensureSchema(*main, m_where);
    if (!schema) return schema;
    auto listening = main->exec(QByteArray("LISTEN ") + postgres::ChangeChannel);
    if (!listening) return listening.error();
    auto ruled = main->exec("SELECT row_security_active('docdb_documents'), EXISTS (SELECT 1 FROM pg_trigger"
                            " WHERE tgrelid = 'docdb_documents'::regclass AND tgname = 'vemor_announce'"
                            " AND tgenabled <> 'D')");
    if (!ruled) return ruled.error();
    learnRules(ruled->bytes(0, 0) == "t");
    m_serverAnnounces = ruled->bytes(0, 1) == "t";
    m_channels.clear();
    if (m_enforcesAccess) {
        // A statement held up this long asks the server to end what holds it up (execPatiently()).
        auto patience = main->exec("SELECT set_config('lock_timeout', '3000', false)");
        if (!patience) return patience.error();
    }

    m_main = std::move(main);
    // Between calls the connection is idle: its socket turns readable with other copies'
    // announcements, or when the server goes away. Announcements that come along with a
    // statement's answer wait in the connection and are taken on the next turn of the loop.
    m_mainNotifier = new QSocketNotifier(m_main->socket(), QSocketNotifier::Read, this);
    connect(m_mainNotifier, &QSocketNotifier::activated, this, &PostgresBackend::onMainReadable);
    m_main->setAnnounced([this] { scheduleAnnouncements(); });
    m_online = true;
    m_checkedQueries.clear();
    m_boundUid.clear();
    if (!m_sessionId.isEmpty()) {
        auto binding = bindConnections();
        if (!binding)
            binding = makeError(binding.error().code,
                QStringLiteral("cannot bind the connections to the session: %1")
                    .arg(binding.error().message));
        if (bound) *bound = binding;
        // Connected but bound to nobody, the copy would read and hear nothing of its person: unless
        // the session was refused, it takes the connections down and binds on the next ones.
        if (!binding && !refusesSession(binding.error())) {
            detach();
            m_boundUid.clear();
            return binding.error();
        }
        if (!binding) qWarning().noquote() << "docdb:" << binding.error().message;
    }
    // Under access rules the administrator's setup makes the indexes: a member may not.
    if (m_enforcesAccess) {
        m_wantedIndexes.reset();
        m_wantedSingleIndexes.clear();
    }
    // Index work asked for while the server was away.
    if (m_wantedIndexes) {
        auto applied = m_wantedInBackground ? applyIndexesInBackground(*m_wantedIndexes)
                                            : applyIndexes(*m_wantedIndexes);
        if (applied)
            m_wantedIndexes.reset();
        else
            qWarning().noquote() << "docdb: cannot create the program's indexes:" << applied.error().message;
    }
    for (const auto &[collectionId, field] : std::exchange(m_wantedSingleIndexes, {}))
        (void)ensureIndex(collectionId, field);
    return {};
}

Error PostgresBackend::unavailable() const
{
    return awayError(
        QStringLiteral("The database server %1 is not reachable; reconnecting").arg(m_where.display()));
}

Error PostgresBackend::awayError(const QString &detail) const
{
    // No step waits for a server that shut the person's login: it is told as the account's.
    return m_refusal == ServerRefusal::LoginClosed ? loginClosedError(detail)
                                                   : makeError(ErrorCode::Unavailable, detail);
}

void PostgresBackend::checkConnection()
{
    if (m_online && m_main->isBroken()) goOffline();
}

void PostgresBackend::detach()
{
    if (m_mainNotifier) {
        m_mainNotifier->setEnabled(false);
        m_mainNotifier->deleteLater();
    }
    m_mainNotifier = nullptr;
    m_main.reset();
    m_channels.clear();
    m_online = false;
}

void PostgresBackend::goOffline()
{
    const bool wasOnline = m_online;
    detach();
    wentOffline(wasOnline);
}

void PostgresBackend::wentOffline(bool wasOnline)
{
    m_replayTimer->stop();
    if (wasOnline) {
        qWarning().noquote() << "docdb: lost the connection to" << m_where.display()
                             << "- working on the offline copy and reconnecting";
        writeRemembered();
        Q_EMIT onlineChanged(false);
        Q_EMIT reachabilityChanged(false);
    }
    scheduleReconnect();
}

void PostgresBackend::scheduleReconnect()
{
    if (m_reconnectScheduled || m_pendingMain) return;
    m_reconnectDelayMs = m_reconnectDelayMs == 0
        ? m_options.firstReconnectDelayMs
        : std::min(m_reconnectDelayMs * 2, m_options.maxReconnectDelayMs);
    // The server said the person's login is shut: trying every few seconds only fills its log. Now and
    // then notices a login let in again; a sign-in or a new start asks at once.
    const int delayMs = m_loginShut ? m_options.shutLoginRetryMs : m_reconnectDelayMs;
    m_reconnectScheduled = true;
    m_options.schedule(std::chrono::milliseconds(delayMs), this, [this, generation = m_reconnectGeneration] {
        if (generation != m_reconnectGeneration) return;
        m_reconnectScheduled = false;
        reconnect();
    });
}

void PostgresBackend::resetReconnect()
{
    ++m_reconnectGeneration;
    m_reconnectScheduled = false;
    m_reconnectDelayMs = 0;
    m_loginShut = false;
}

void PostgresBackend::reconnect()
{
    const auto options = connectOptions(m_options);
    m_pendingMain = new postgres::PendingConnection(m_where, options, this);
    connect(m_pendingMain, &postgres::PendingConnection::finished, this, &PostgresBackend::onReconnectStep,
        Qt::QueuedConnection);
    m_pendingMain->start();
}

void PostgresBackend::onReconnectStep()
{
    if (!m_pendingMain || !m_pendingMain->isFinished()) return;
    auto main = m_pendingMain->takeResult();
    m_pendingMain->deleteLater();
    m_pendingMain = nullptr;
    if (main)
        setRefusal(ServerRefusal::None);
    else
        noteRefusal(main.error());
    Result<void> attached = main ? attach(std::move(*main)) : Result<void>(main.error());
    if (!attached) {
        // Waiting does not mend a refused password or certificate; say so where it can be read.
        if (attached.error().code == ErrorCode::Unavailable)
            qDebug().noquote() << "docdb:" << attached.error().message;
        else
            qWarning().noquote() << "docdb:" << attached.error().message;
        scheduleReconnect();
        return;
    }
    m_reconnectDelayMs = 0;
    qDebug().noquote() << "docdb: connected again to" << m_where.display();
    if (m_gated) {
        // The server answers; until someone signs in there is nothing to read or send.
        Q_EMIT reachabilityChanged(true);
        return;
    }
    Q_EMIT onlineChanged(true);
    Q_EMIT reachabilityChanged(true);
    if (m_pendingBatches > 0) {
        // Ends with changed() once the kept batches are in; until the person speaks, reads stay
        // on the copy.
        if (mayReplay()) replay();
        return;
    }
    // Others may have written while we were away: every listener re-runs its query.
    Q_EMIT changed(QStringList());
}

void PostgresBackend::onMainReadable()
{
    if (!m_online) return;
    if (!m_main->consumeInput()) {
        goOffline();
        return;
    }
    takeAnnouncements();
}

void PostgresBackend::scheduleAnnouncements()
{
    if (m_announcementsScheduled) return;
    m_announcementsScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_announcementsScheduled = false;
            if (m_online) takeAnnouncements();
        },
        Qt::QueuedConnection);
}

void PostgresBackend::takeAnnouncements()
{
    // Our own commits already emitted changed(); only other copies' announcements matter here.
    const int own = m_main->serverPid();
    QStringList paths;
    bool everything = false;
    // Following other channels reads from the connection, which may bring more announcements.
    for (QList<postgres::Notification> notifications = m_main->takeNotifications(); !notifications.isEmpty();
         notifications = m_main->takeNotifications()) {
        bool channelsMayChange = false;
        for (const postgres::Notification &notification : std::as_const(notifications)) {
            if (notification.senderPid == own) continue;
            if (notification.channel != postgres::ChangeChannel && !m_channels.contains(notification.channel))
                continue;
            if (notification.payload.isEmpty()) everything = true;
            for (const QByteArray &line : notification.payload.split('\n')) {
                if (line.isEmpty()) continue;
                paths.append(QString::fromUtf8(line));
                channelsMayChange
                    = channelsMayChange || postgres::changesChannels(paths.constLast(), m_boundUid);
            }
        }
        if (!channelsMayChange || !m_serverAnnounces) continue;
        auto followed = followChannels();
        if (!followed) {
            checkConnection();
            if (!m_online) return;
            qWarning().noquote() << "docdb: cannot follow the change channels:" << followed.error().message;
        }
        // What was announced on a channel not yet followed is read again.
        if (followed && *followed) everything = true;
    }
    // While kept batches are still on their way the local view stays as it is; the catch-up ends
    // with a full refresh.
    if (m_pendingBatches > 0) return;
    if (everything)
        Q_EMIT changed(QStringList());
    else if (!paths.isEmpty())
        Q_EMIT changed(paths);
}

Result<std::optional<StoredDocument>> PostgresBackend::get(const QString &documentPath)
{
    auto valid = validateDocumentPath(documentPath);
    if (!valid) return valid.error();
    if (speaksForNobody()) return std::optional<StoredDocument>();
    if (isServingFromCache()) return getFromCache(documentPath);
    auto result = execPatiently(
        Statement {"SELECT body FROM docdb_documents WHERE path = $1::text", {documentPath.toUtf8()}, true});
    if (!result) {
        checkConnection();
        if (!m_online) return getFromCache(documentPath);
        return result.error();
    }
    if (result->rows() == 0) {
        remember({{documentPath, std::nullopt}});
        return std::optional<StoredDocument>();
    }
    const StoredDocument document = personal(StoredDocument {documentPath, result->bytes(0, 0)});
    remember({{documentPath, document.json}});
    return std::optional<StoredDocument>(document);
}

Result<QList<std::optional<StoredDocument>>> PostgresBackend::getMany(const QStringList &documentPaths)
{
    for (const QString &path : documentPaths) {
        auto valid = validateDocumentPath(path);
        if (!valid) return valid.error();
    }
    if (speaksForNobody()) return QList<std::optional<StoredDocument>>(documentPaths.size());
    if (isServingFromCache()) return Backend::getMany(documentPaths);
    QHash<QString, QByteArray> found;
    QList<OfflineStore::Entry> seen;
    for (qsizetype start = 0; start < documentPaths.size(); start += MaxPathsPerRead) {
        const QStringList chunk = documentPaths.mid(start, MaxPathsPerRead);
        auto result
            = execPatiently(Statement {"SELECT path, body FROM docdb_documents WHERE path = ANY ($1::text[])",
                {postgres::textArrayLiteral(chunk)}, true});
        if (!result) {
            checkConnection();
            if (!m_online) return Backend::getMany(documentPaths);
            return result.error();
        }
        for (int row = 0; row < result->rows(); ++row)
            found.insert(result->text(row, 0), result->bytes(row, 1));
    }
    QList<std::optional<StoredDocument>> documents;
    documents.reserve(documentPaths.size());
    for (const QString &path : documentPaths) {
        const auto it = found.constFind(path);
        if (it == found.cend()) {
            seen.append({path, std::nullopt});
            documents.append(std::nullopt);
            continue;
        }
        const StoredDocument document = personal(StoredDocument {path, *it});
        seen.append({path, document.json});
        documents.append(document);
    }
    remember(seen);
    return documents;
}

Result<QList<StoredDocument>> PostgresBackend::runQuery(const QuerySpec &spec)
{
    auto valid = validateQuerySpec(spec);
    if (!valid) return valid.error();
    if (speaksForNobody()) return QList<StoredDocument>();
    if (isServingFromCache()) return queryCache(spec);
    const Statement statement = postgres::selectStatement(spec);
    auto result = execPatiently(statement);
    if (!result) {
        checkConnection();
        if (!m_online) return queryCache(spec);
        return result.error();
    }
    // The statement, and the order this copy puts its rows in, which the statement leaves out.
    QByteArray key = statement.sql + '\0' + statement.params.join('\0') + '\0';
    for (const OrderBy &order : spec.orderBy)
        key += order.direction == Direction::Descending ? 'd' : 'a';
    if (spec.limitToLast) key += 'l';
    // A live list asks again after changes elsewhere and mostly gets what it got.
    const auto last = std::find_if(
        m_lastResults.begin(), m_lastResults.end(), [&](const LastResult &kept) { return kept.key == key; });
    if (last != m_lastResults.end() && last->sameAs(*result)) {
        LastResult again = std::move(*last);
        m_lastResults.erase(last);
        m_lastResults.append(std::move(again));
        return m_lastResults.constLast().documents;
    }
    QList<StoredDocument> documents;
    const int rows = result->rows();
    documents.reserve(rows);
    for (int row = 0; row < rows; ++row)
        documents.append(personal(StoredDocument {result->text(row, 0), result->bytes(row, 1)}));
    if (!postgres::ordersOnServer(spec)) {
        // Views into the result, which outlives the sort.
        QList<QByteArrayView> orderValues;
        orderValues.reserve(rows * spec.orderBy.size());
        for (int row = 0; row < rows; ++row) {
            for (int column = 2; column < 2 + spec.orderBy.size(); ++column)
                orderValues.append(result->view(row, column));
        }
        postgres::sortInQueryOrder(spec, documents, orderValues);
    } else if (spec.limitToLast) {
        std::reverse(documents.begin(), documents.end());
    }
    rememberQuery(spec, key, documents, *result);
    return documents;
}

bool PostgresBackend::LastResult::sameAs(const postgres::QueryResult &other) const
{
    const int count = other.rows();
    const int width = other.columns();
    if (count != answer.rows() || width != answer.columns() || count != rowOfPath.size()) return false;
    for (int row = 0; row < count; ++row) {
        const auto it = rowOfPath.constFind(other.view(row, 0));
        if (it == rowOfPath.cend()) return false;
        for (int column = 1; column < width; ++column) {
            if (answer.isNull(*it, column) != other.isNull(row, column)
                || answer.view(*it, column) != other.view(row, column))
                return false;
        }
    }
    return true;
}

Result<std::optional<StoredDocument>> PostgresBackend::findTeamlessUser(const QString &memberKey)
{
    if (!m_enforcesAccess)
        return makeError(ErrorCode::Unimplemented, QStringLiteral("This server has no access rules"));
    if (!m_online) return unavailable();
    auto result = m_main->exec("SELECT vemor_find_teamless($1::text)", {memberKey.toUtf8()});
    if (!result) {
        checkConnection();
        return m_online ? result.error() : unavailable();
    }
    if (result->rows() == 0 || result->isNull(0, 0)) return std::optional<StoredDocument>();
    const QByteArray body = result->bytes(0, 0);
    auto data = parseJsonObject(body);
    if (!data) return data.error();
    const QString path = QStringLiteral("USER/") + data->value(QStringLiteral("id")).toString();
    auto valid = validateDocumentPath(path);
    if (!valid) return valid.error();
    return std::optional<StoredDocument>(StoredDocument {path, toJsonText(*data)});
}

Result<std::optional<StoredDocument>> PostgresBackend::getFromCache(const QString &documentPath)
{
    writeRemembered();
    auto known = m_offline->get(documentPath);
    if (!known) return known.error();
    if (!*known)
        return awayError(
            QStringLiteral("The database server %1 is not reachable and \"%2\" was not read before")
                .arg(m_where.display(), shortened(documentPath)));
    if (!**known) return std::optional<StoredDocument>();
    return std::optional<StoredDocument>(personal(StoredDocument {documentPath, ***known}));
}

Result<QList<StoredDocument>> PostgresBackend::queryCache(const QuerySpec &spec)
{
    writeRemembered();
    auto scope = m_offline->scope(spec);
    if (!scope) return scope.error();
    QList<std::pair<QString, QJsonObject>> candidates;
    QHash<QString, QByteArray> bodies;
    candidates.reserve(scope->size());
    for (const StoredDocument &doc : std::as_const(*scope)) {
        if (!inQueryScope(spec, doc.path)) continue;
        auto data = parseJsonObject(doc.json);
        if (!data) continue;
        candidates.append({doc.path, std::move(*data)});
        bodies.insert(doc.path, doc.json);
    }
    QList<StoredDocument> documents;
    for (const auto &[path, data] : runQueryInMemory(spec, candidates))
        documents.append(personal(StoredDocument {path, bodies.value(path)}));
    return documents;
}

void PostgresBackend::remember(const QList<OfflineStore::Entry> &entries)
{
    // These may replace what a remembered result held.
    m_lastResults.clear();
    for (const OfflineStore::Entry &entry : entries)
        m_remembered.insert(entry.path, entry.json);
    if (!m_rememberTimer->isActive()) m_rememberTimer->start();
}

void PostgresBackend::rememberQuery(const QuerySpec &spec, const QByteArray &key,
    const QList<StoredDocument> &documents, const postgres::QueryResult &answer)
{
    // A live list asks again after every change and mostly gets the same rows: those equal to
    // the last answer to the same query in the same place are remembered already.
    auto last = std::find_if(m_lastResults.begin(), m_lastResults.end(),
        [&](const LastResult &result) { return result.key == key; });
    const QList<StoredDocument> before
        = last == m_lastResults.end() ? QList<StoredDocument>() : std::move(last->documents);
    if (last != m_lastResults.end()) m_lastResults.erase(last);
    for (qsizetype i = 0; i < documents.size(); ++i) {
        const StoredDocument &doc = documents.at(i);
        if (i < before.size() && before.at(i) == doc) continue;
        m_remembered.insert(doc.path, doc.json);
    }
    LastResult kept {key, documents, answer, {}};
    kept.rowOfPath.reserve(answer.rows());
    for (int row = 0; row < answer.rows(); ++row)
        kept.rowOfPath.insert(answer.view(row, 0), row);
    m_lastResults.append(std::move(kept));
    if (m_lastResults.size() > MaxLastResults) m_lastResults.removeFirst();

    // A whole result also tells which cached documents have left it since the copy last looked:
    // they were deleted or changed elsewhere, so the copy forgets them (once per query and
    // connection; later changes arrive one by one).
    if (spec.limit == 0 && !spec.startAt && !spec.endAt && !m_checkedQueries.contains(key)) {
        m_checkedQueries.insert(key);
        QStringList paths;
        paths.reserve(documents.size());
        for (const StoredDocument &doc : documents)
            paths.append(doc.path);
        m_queriesToCheck.append({spec, paths});
    }
    if (!m_rememberTimer->isActive()) m_rememberTimer->start();
}

Result<void> PostgresBackend::eraseLocalCopy(bool keepPendingWrites)
{
    // What was read but not yet written to the file must not land there afterwards.
    m_rememberTimer->stop();
    m_remembered.clear();
    m_lastResults.clear();
    m_rememberedPlaces.clear();
    m_queriesToCheck.clear();
    m_checkedQueries.clear();
    if (!m_offline) return {};
    auto erased = m_offline->eraseAll(keepPendingWrites);
    if (!erased) return erased;
    if (!keepPendingWrites) m_pendingBatches = 0;
    return {};
}

Result<QList<RefusedChange>> PostgresBackend::refusedChanges()
{
    if (!m_offline) return QList<RefusedChange>();
    auto kept = m_offline->refusedBatches();
    if (!kept) return kept.error();
    QList<RefusedChange> changes;
    changes.reserve(kept->size());
    for (OfflineStore::RefusedBatch &batch : *kept)
        changes.append({batch.id, std::move(batch.writes), batch.madeAt, batch.refusedAt});
    return changes;
}

Result<void> PostgresBackend::resendRefused(const QList<qint64> &ids)
{
    if (speaksForNobody())
        return makeError(ErrorCode::PermissionDenied,
            QStringLiteral("Nobody is signed in: the server's access rules refuse the change"));
    auto kept = refusedChanges();
    if (!kept) return kept.error();
    bool found = false;
    // As writes made now: behind every batch waiting, sent by the journal exactly once, over what
    // the server holds by then; the copy shows them at once.
    for (const RefusedChange &change : std::as_const(*kept)) {
        if (!ids.contains(change.id)) continue;
        found = true;
        auto resent = commitOffline(change.writes, 0, change.id);
        if (!resent) return resent;
    }
    if (!found) return makeError(ErrorCode::NotFound, QStringLiteral("No such refused change is kept"));
    return {};
}

Result<void> PostgresBackend::discardRefused(const QList<qint64> &ids)
{
    if (!m_offline) return {};
    return m_offline->removeRefused(ids);
}

Result<void> eraseLocalCopy(Database &db, bool keepPendingWrites)
{
    auto *server = qobject_cast<PostgresBackend *>(db.backend());
    return server ? server->eraseLocalCopy(keepPendingWrites) : Result<void>();
}

void PostgresBackend::writeRemembered()
{
    m_rememberTimer->stop();
    if (!m_offline || (m_remembered.isEmpty() && m_queriesToCheck.isEmpty() && m_rememberedPlaces.isEmpty()))
        return;
    QList<OfflineStore::Entry> entries;
    entries.reserve(m_remembered.size());
    // Read since the queries below were answered (a change delivered one by one, say): as fresh as
    // those answers, so never taken for a document that left them.
    QSet<QString> justRead;
    for (auto it = m_remembered.cbegin(); it != m_remembered.cend(); ++it) {
        entries.append({it.key(), it.value()});
        justRead.insert(it.key());
    }
    m_remembered.clear();
    auto stored = m_offline->remember(entries);
    if (!stored) {
        qWarning().noquote() << "docdb:" << stored.error().message;
        m_lastResults.clear();
    }
    QList<std::pair<QString, qint64>> places;
    places.reserve(m_rememberedPlaces.size());
    for (auto it = m_rememberedPlaces.cbegin(); it != m_rememberedPlaces.cend(); ++it)
        places.append({it.key(), it.value()});
    m_rememberedPlaces.clear();
    auto placed = m_offline->rememberSearchPositions(places);
    if (!placed) qWarning().noquote() << "docdb:" << placed.error().message;

    QStringList stale;
    for (const auto &[spec, paths] : std::exchange(m_queriesToCheck, {})) {
        auto scope = m_offline->scope(spec);
        if (!scope) continue;
        const QSet<QString> current(paths.cbegin(), paths.cend());
        for (const StoredDocument &doc : std::as_const(*scope)) {
            if (current.contains(doc.path) || justRead.contains(doc.path) || !inQueryScope(spec, doc.path))
                continue;
            auto data = parseJsonObject(doc.json);
            if (!data || matchesQuery(spec, doc.path, *data)) stale.append(doc.path);
        }
    }
    if (!stale.isEmpty()) m_lastResults.clear();
    auto forgotten = m_offline->forget(stale);
    if (!forgotten) qWarning().noquote() << "docdb:" << forgotten.error().message;
}

Result<void> PostgresBackend::commitOffline(const QList<Write> &writes, qint64 sequence, qint64 resent)
{
    if (std::any_of(
            writes.cbegin(), writes.cend(), [](const Write &w) { return w.kind == Write::Kind::Verify; }))
        return awayError(QStringLiteral("The database server %1 is not reachable; a transaction needs it")
                             .arg(m_where.display()));
    writeRemembered();
    // The copy's documents with the batch applied; a patch of a document the copy never saw stays
    // unknown here and is left to the server.
    QHash<QString, std::optional<std::optional<QJsonObject>>> documents;
    QStringList paths;
    QSet<QString> existed;
    for (const Write &write : writes) {
        if (!documents.contains(write.path)) {
            paths.append(write.path);
            auto known = m_offline->get(write.path);
            if (!known) return known.error();
            if (*known && **known) existed.insert(write.path);
            std::optional<std::optional<QJsonObject>> current;
            if (*known) {
                current.emplace();
                if (**known) {
                    auto data = parseJsonObject(***known);
                    if (data)
                        *current = std::move(*data);
                    else
                        current.reset();
                }
            }
            documents.insert(write.path, current);
        }
        auto &current = documents[write.path];
        if (!current && write.kind == Write::Kind::Patch) continue;
        auto next = applyWrite(current ? *current : std::nullopt, write);
        if (!next) return next.error();
        current = *next;
    }
    QList<OfflineStore::Entry> entries;
    QStringList changed;
    QStringList created;
    for (const QString &path : std::as_const(paths)) {
        const auto &document = documents.value(path);
        if (!document) continue;
        if (!*document) {
            entries.append({path, std::nullopt});
        } else {
            const QByteArray body = toJsonText(**document);
            auto fits = checkDocumentLimits(path, **document, body.size());
            if (!fits) return fits.error();
            entries.append({path, body});
            if (!existed.contains(path)) created.append(path);
        }
        changed.append(path);
    }
    m_lastResults.clear();
    auto kept = m_offline->keepBatch(
        writes, entries, sequence, resent > 0 ? QList<qint64> {resent} : QList<qint64>());
    if (!kept) return kept.error();
    placeCreatedAsNewest(created);
    ++m_pendingBatches;
    if (m_online) m_replayTimer->start(0);
    if (!changed.isEmpty()) Q_EMIT this->changed(changed);
    return {};
}

Result<void> PostgresBackend::commit(const QList<Write> &writes)
{
    for (const Write &write : writes) {
        auto valid = validateDocumentPath(write.path);
        if (!valid) return valid.error();
    }
    if (writes.isEmpty()) return {};
    if (speaksForNobody())
        return makeError(ErrorCode::PermissionDenied,
            QStringLiteral("Nobody is signed in: the server's access rules refuse the change"));
    if (isServingFromCache()) return commitOffline(writes);
    // The batch marks itself on the server with a number of the journal's: when the answer is lost
    // (the server restarts, the network drops) the batch is kept under that number, and on the way
    // back the mark tells whether the server has it. The mark of the batch before is no longer
    // needed: its answer came.
    const qint64 marker = nextMarker();
    QList<Statement> marks;
    if (marker > 0) {
        const QByteArray client = m_offline->clientId().toUtf8();
        const QByteArray number = QByteArray::number(marker);
        // Under the access rules a member deletes only through the server's function: the right to
        // delete from a table is the right to lock all of it.
        marks = {{m_enforcesAccess
                         ? QByteArray("SELECT vemor_forget_replayed($1::text, $2::bigint)")
                         : QByteArray(
                             "DELETE FROM docdb_replayed WHERE client = $1::text AND sequence < $2::bigint"),
                     {client, number}, true},
            {"INSERT INTO docdb_replayed (client, sequence) VALUES ($1::text, $2::bigint)", {client, number},
                true}};
    }
    QStringList written;
    bool maybeCommitted = false;
    auto done = commitWithRetries(writes, written, marks, maybeCommitted);
    if (done) {
        const bool follow = m_serverAnnounces
            && std::any_of(written.cbegin(), written.cend(),
                [this](const QString &path) { return postgres::changesChannels(path, m_boundUid); });
        auto followed = follow ? followChannels() : Result<bool>(false);
        if (!followed) {
            checkConnection();
            qWarning().noquote() << "docdb: cannot follow the change channels:" << followed.error().message;
        }
        if (followed && *followed)
            Q_EMIT changed(QStringList());
        else if (!written.isEmpty())
            Q_EMIT changed(written);
        return {};
    }
    // The server went away before it answered: the batch is kept and sent once it is back, unless
    // its mark says the server has it already. Without a mark, only a batch that cannot have been
    // committed is kept; the caller hears of the other instead of a second copy.
    if (!m_online && done.error().code == ErrorCode::Unavailable && (marker > 0 || !maybeCommitted)) {
        auto kept = commitOffline(writes, marker);
        if (kept) qDebug().noquote() << "docdb: kept a batch whose answer was lost:" << done.error().message;
        return kept;
    }
    return done.error();
}

qint64 PostgresBackend::nextMarker()
{
    // Reserved a block at a time, so that a batch costs no write to the disk of its own.
    constexpr int Block = 64;
    if (m_markersLeft == 0) {
        auto first = m_offline->reserveSequences(Block);
        if (!first) {
            qWarning().noquote() << "docdb: a batch goes without its mark:" << first.error().message;
            return 0;
        }
        m_nextMarker = *first;
        m_markersLeft = Block;
    }
    --m_markersLeft;
    return m_nextMarker++;
}

Result<void> PostgresBackend::commitWithRetries(
    const QList<Write> &writes, QStringList &written, const QList<Statement> &extra, bool &maybeCommitted)
{
    for (int attempt = 1;; ++attempt) {
        written.clear();
        maybeCommitted = false;
        // A transaction's checks are made on documents locked as they are read, as before. A batch
        // tries without holding them while it has tries left (a document every copy writes changes
        // often, but each try reads it afresh), then waits for them.
        const bool verifies = std::any_of(writes.cbegin(), writes.cend(),
            [](const Write &write) { return write.kind == Write::Kind::Verify; });
        auto done = tryCommit(
            writes, written, extra, maybeCommitted, !verifies && attempt < m_options.commitAttempts);
        if (done) return {};
        const QByteArray state = m_main ? m_main->lastErrorState() : QByteArray();
        if (m_main && !m_main->isBroken()) rollback(*m_main);
        checkConnection();
        const ErrorCode code = done.error().code;
        // Held up by another session: the server ends it when it is over its limits, and the batch
        // goes again. A statement before the COMMIT failed, so nothing of it was committed.
        if (heldUpAndFreed(state) && attempt < m_options.commitAttempts) continue;
        // Another copy wrote the same documents at the same moment: read again and redo the batch.
        // A transaction's checks are redone by its caller, which reads again first.
        const bool conflict = !verifies && (code == ErrorCode::Aborted || code == ErrorCode::AlreadyExists);
        if (conflict && m_online && attempt < m_options.commitAttempts) continue;
        // A conflict is met before COMMIT: when the server went away meanwhile, nothing of the
        // batch is there, and the caller may keep it for later.
        if (conflict && !m_online) {
            maybeCommitted = false;
            return unavailable();
        }
        if (code == ErrorCode::AlreadyExists) return makeError(ErrorCode::Aborted, done.error().message);
        return done.error();
    }
}

bool PostgresBackend::replay()
{
    if (!mayReplay()) return false;
    writeRemembered();
    const auto transient = [](const Error &error) {
        return error.code == ErrorCode::Unavailable || error.code == ErrorCode::DeadlineExceeded
            || error.code == ErrorCode::Aborted || error.code == ErrorCode::ResourceExhausted;
    };
    const auto pause = [this](const Error &error) {
        qWarning().noquote() << "docdb: sending the kept changes paused:" << error.message;
        if (m_online) m_replayTimer->start(std::max(m_options.firstReconnectDelayMs, 1000));
        return false;
    };
    const QByteArray client = m_offline->clientId().toUtf8();
    QStringList touched;
    while (m_online) {
        auto batches = m_offline->pendingBatches(m_options.replayGroupSize);
        if (!batches) return pause(batches.error());
        if (batches->isEmpty()) break;
        // A batch the server already has (sent just before a crash or a lost connection) is skipped.
        QStringList sequences;
        for (const OfflineStore::PendingBatch &batch : std::as_const(*batches))
            sequences.append(QString::number(batch.sequence));
        auto applied = m_main->exec(
            "SELECT sequence FROM docdb_replayed WHERE client = $1::text AND sequence = ANY($2::bigint[])",
            {client, postgres::textArrayLiteral(sequences)});
        if (!applied) {
            checkConnection();
            return pause(applied.error());
        }
        QSet<qint64> done;
        for (int row = 0; row < applied->rows(); ++row)
            done.insert(applied->bytes(row, 0).toLongLong());
        QList<OfflineStore::PendingBatch> group;
        for (const OfflineStore::PendingBatch &batch : std::as_const(*batches)) {
            for (const Write &write : batch.writes)
                touched.append(write.path);
            if (!done.contains(batch.sequence)) group.append(batch);
        }
        auto sent = group.isEmpty() ? Result<void>() : replayGroup(group, touched);
        if (!sent && transient(sent.error())) return pause(sent.error());
        if (!sent) {
            // One of them is refused: send them one by one to find it, and drop it alone.
            for (const OfflineStore::PendingBatch &batch : std::as_const(group)) {
                auto one = replayGroup({batch}, touched);
                if (!one && transient(one.error())) return pause(one.error());
                if (!one) {
                    QStringList paths;
                    for (const Write &write : batch.writes)
                        if (!paths.contains(write.path)) paths.append(write.path);
                    qWarning().noquote()
                        << "docdb: the server refused a change made offline:" << one.error().message;
                    // The person's change is kept for them to send again or let go, never dropped.
                    auto kept = m_offline->keepRefused(
                        batch.sequence, one.error().message, QDateTime::currentSecsSinceEpoch());
                    if (!kept) return pause(kept.error());
                    Q_EMIT writesRefused(one.error(), paths);
                    continue;
                }
                auto removed = m_offline->removeBatchesThrough(batch.sequence);
                if (!removed) return pause(removed.error());
            }
        }
        auto removed = m_offline->removeBatchesThrough(batches->constLast().sequence);
        if (!removed) return pause(removed.error());
        auto left = m_offline->pendingCount();
        if (!left) return pause(left.error());
        // Never zero here unless all are sent: reads stay on the copy until the refresh below.
        m_pendingBatches = std::max<qint64>(*left, 1);
    }
    if (!m_online) return false;
    (void)m_main->exec(m_enforcesAccess ? QByteArray("SELECT vemor_forget_replayed($1::text, NULL)")
                                        : QByteArray("DELETE FROM docdb_replayed WHERE client = $1::text"),
        {client});
    touched.removeDuplicates();
    auto refreshed = refreshFromServer(touched);
    if (!refreshed) {
        checkConnection();
        return pause(refreshed.error());
    }
    m_pendingBatches = 0;
    // The kept changes may have made or left a team.
    if (m_serverAnnounces) {
        auto followed = followChannels();
        if (!followed) checkConnection();
    }
    // Every listener re-runs against the server, which now holds the kept changes (and others').
    Q_EMIT changed(QStringList());
    return true;
}

Result<void> PostgresBackend::replayGroup(
    const QList<OfflineStore::PendingBatch> &group, QStringList &touched)
{
    QList<Write> writes;
    QList<Statement> markers;
    const QByteArray client = m_offline->clientId().toUtf8();
    for (const OfflineStore::PendingBatch &batch : group) {
        writes += batch.writes;
        markers.append(
            Statement {"INSERT INTO docdb_replayed (client, sequence) VALUES ($1::text, $2::bigint)",
                {client, QByteArray::number(batch.sequence)}});
    }
    QStringList written;
    bool maybeCommitted = false;
    auto done = commitWithRetries(writes, written, markers, maybeCommitted);
    if (done) touched += written;
    return done;
}

Result<void> PostgresBackend::refreshFromServer(const QStringList &paths)
{
    constexpr qsizetype Chunk = 1000;
    for (qsizetype from = 0; from < paths.size(); from += Chunk) {
        const QStringList chunk = paths.mid(from, Chunk);
        auto rows
            = m_main->exec(Statement {"SELECT path, body FROM docdb_documents WHERE path = ANY ($1::text[])",
                {postgres::textArrayLiteral(chunk)}, true});
        if (!rows) return rows.error();
        QHash<QString, QByteArray> found;
        for (int row = 0; row < rows->rows(); ++row)
            found.insert(
                rows->text(row, 0), personal(StoredDocument {rows->text(row, 0), rows->bytes(row, 1)}).json);
        QList<OfflineStore::Entry> entries;
        for (const QString &path : chunk) {
            const auto it = found.constFind(path);
            entries.append({path, it == found.constEnd() ? std::nullopt : std::optional<QByteArray>(*it)});
        }
        m_lastResults.clear();
        auto stored = m_offline->remember(entries);
        if (!stored) return stored;
    }
    return {};
}

Result<void> PostgresBackend::tryCommit(const QList<Write> &writes, QStringList &written,
    const QList<Statement> &extra, bool &maybeCommitted, bool optimistic)
{
    for (const Write &write : writes) {
        if (!written.contains(write.path)) written.append(write.path);
    }
    // Team documents are written last: on a server with access rules, a member's record is judged
    // by the team as it was when the batch began (a leader takes a member off in one batch).
    std::stable_partition(
        written.begin(), written.end(), [](const QString &path) { return !path.startsWith(u"TEAM/"); });
    QStringList locked = written;
    std::sort(locked.begin(), locked.end());
    // Rows are locked in path order, so two batches on the same documents cannot deadlock.
    const QByteArray lockedPaths = postgres::textArrayLiteral(locked);
    QList<Statement> reading = optimistic
        ? QList<Statement> {{"SELECT path, body FROM docdb_documents WHERE path = ANY ($1::text[])",
            {lockedPaths}, true}}
        : QList<Statement> {{"BEGIN", {}},
            {"SELECT path, body FROM docdb_documents WHERE path = ANY($1::text[]) ORDER BY path FOR UPDATE",
                {lockedPaths}, true}};
    // Under access rules a row the person may read but not change is left out of a locking read,
    // as if it were not there: the plain read finds it, so it is refused rather than written anew.
    const bool unlockable = !optimistic && m_enforcesAccess;
    if (unlockable)
        reading.append(Statement {
            "SELECT path, body FROM docdb_documents WHERE path = ANY ($1::text[])", {lockedPaths}, true});
    Result<QList<postgres::QueryResult>> read = m_main->execPipeline(reading);
    if (!read) return read.error();

    QHash<QString, std::optional<QJsonObject>> documents;
    QHash<QString, QJsonObject> stored;
    // What the optimistic read saw, for the server to check under the lock.
    QStringList seenPaths;
    QStringList seenDigests;
    const postgres::QueryResult &rows = unlockable ? read->at(1) : read->constLast();
    if (unlockable) {
        QSet<QString> lockedRows;
        for (int row = 0; row < rows.rows(); ++row)
            lockedRows.insert(rows.text(row, 0));
        const postgres::QueryResult &visible = read->constLast();
        for (int row = 0; row < visible.rows(); ++row) {
            const QString path = visible.text(row, 0);
            if (lockedRows.contains(path)) continue;
            const bool changes = std::any_of(writes.cbegin(), writes.cend(), [&path](const Write &write) {
                return write.path == path && write.kind != Write::Kind::Verify;
            });
            if (changes)
                return makeError(ErrorCode::PermissionDenied,
                    QStringLiteral("The server's access rules refuse the change of %1").arg(path));
            // Only read by the transaction: checked as read, unlocked.
            auto data = parseJsonObject(visible.bytes(row, 1));
            if (!data)
                return makeError(
                    ErrorCode::DataLoss, QStringLiteral("%1: %2").arg(path, data.error().message));
            documents.insert(path, *data);
            stored.insert(path, *data);
        }
    }
    for (int row = 0; row < rows.rows(); ++row) {
        const QString path = rows.text(row, 0);
        if (optimistic) {
            seenPaths.append(path);
            seenDigests.append(QString::fromLatin1(
                QCryptographicHash::hash(rows.bytes(row, 1), QCryptographicHash::Md5).toHex()));
        }
        auto data = parseJsonObject(rows.bytes(row, 1));
        if (!data)
            return makeError(ErrorCode::DataLoss, QStringLiteral("%1: %2").arg(path, data.error().message));
        documents.insert(path, *data);
        stored.insert(path, *data);
    }
    for (const Write &write : writes) {
        auto next = applyWrite(documents.value(write.path), write);
        if (!next) return next.error();
        documents.insert(write.path, *next);
    }

    QList<Statement> statements;
    if (optimistic) {
        statements.append(Statement {"BEGIN", {}});
        if (!seenPaths.isEmpty())
            statements.append(Statement {"SELECT docdb_lock_unchanged($1::text[], $2::text[])",
                {postgres::textArrayLiteral(seenPaths), postgres::textArrayLiteral(seenDigests)}, true});
    }
    QStringList changed;
    QList<OfflineStore::Entry> results;
    // New documents first, then every change in one statement, then deletions (team documents
    // last): a person's record is judged by the team as it was when the batch began, and a new
    // team is there before the records that name it.
    QStringList newPaths, newParents, newCollections, changedPaths;
    QList<QByteArray> newData, changedData;
    QList<Statement> deletions;
    for (const QString &path : std::as_const(written)) {
        const std::optional<QJsonObject> &document = documents.value(path);
        if (!document) {
            if (stored.contains(path)) {
                // A row the server's access rules keep from changing is refused, not skipped.
                deletions.append(Statement {"SELECT docdb_delete($1::text)", {path.toUtf8()}, true});
                changed.append(path);
            }
            results.append({path, std::nullopt});
            continue;
        }
        const QByteArray body = toJsonText(*document);
        results.append({path, body});
        // Nothing to store, nothing to report (a transaction's read, or a write of the same data).
        const auto before = stored.constFind(path);
        if (before != stored.constEnd() && *before == *document) continue;
        auto fits = checkDocumentLimits(path, *document, body.size());
        if (!fits) return fits.error();
        changed.append(path);
        // The server makes the text copies read from the data itself.
        const QByteArray data = postgres::toJsonb(*document);
        if (before != stored.constEnd()) {
            changedPaths.append(path);
            changedData.append(data);
        } else {
            const QString parent = parentPath(path);
            newPaths.append(path);
            newParents.append(parent);
            newCollections.append(lastSegment(parent));
            newData.append(data);
        }
    }
    if (newPaths.size() == 1) {
        statements.append(Statement {"INSERT INTO docdb_documents (path, parent, collection_id, data) "
                                     "VALUES ($1::text, $2::text, $3::text, $4::jsonb)",
            {newPaths.constFirst().toUtf8(), newParents.constFirst().toUtf8(),
                newCollections.constFirst().toUtf8(), newData.constFirst()},
            true});
    } else if (!newPaths.isEmpty()) {
        statements.append(
            Statement {"INSERT INTO docdb_documents (path, parent, collection_id, data) SELECT * "
                       "FROM unnest($1::text[], $2::text[], $3::text[], $4::jsonb[])",
                {postgres::textArrayLiteral(newPaths), postgres::textArrayLiteral(newParents),
                    postgres::textArrayLiteral(newCollections), postgres::jsonbArrayLiteral(newData)},
                true});
    }
    if (changedPaths.size() == 1) {
        statements.append(Statement {"SELECT docdb_update($1::text, $2::jsonb)",
            {changedPaths.constFirst().toUtf8(), changedData.constFirst()}, true});
    } else if (!changedPaths.isEmpty()) {
        statements.append(Statement {"SELECT docdb_update_all($1::text[], $2::jsonb[])",
            {postgres::textArrayLiteral(changedPaths), postgres::jsonbArrayLiteral(changedData)}, true});
    }
    statements += deletions;
    // Delivered to every listening copy when, and only if, the transaction commits. A server with
    // access rules announces on its own, to those who may read.
    written = changed;
    if (!m_serverAnnounces) {
        for (const QByteArray &payload : postgres::notificationPayloads(written))
            statements.append(
                Statement {"SELECT pg_notify($1::text, $2::text)", {postgres::ChangeChannel, payload}, true});
    }
    statements += extra;
    statements.append(Statement {"COMMIT", {}});
    maybeCommitted = true;
    auto done = m_main->execPipeline(statements);
    if (!done) return done.error();
    // The offline copy learns our own writes too, so it never goes back to what they replaced.
    remember(results);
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
    // Under access rules the administrator's setup makes it: a member may not.
    if (m_enforcesAccess) return {};
    if (!m_online) {
        // Made once the server answers; queries answer without it meanwhile.
        m_wantedSingleIndexes.append({collectionId, field});
        return {};
    }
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
    // An index whose concurrent build broke off stays behind unusable; it counts as missing.
    auto rows = m_main->exec("SELECT c.relname, i.indisvalid FROM pg_index AS i JOIN pg_class AS c ON c.oid ="
                             " i.indexrelid WHERE i.indrelid = 'docdb_documents'::regclass"
                             " AND c.relname LIKE 'docdb\\_declared\\_%'");
    if (!rows) return rows.error();
    QSet<QByteArray> names;
    for (int row = 0; row < rows->rows(); ++row)
        names.insert(rows->bytes(row, 1) == "t" ? rows->bytes(row, 0) : rows->bytes(row, 0) + " (invalid)");
    return names;
}

namespace {

QHash<QByteArray, IndexSpec> declaredNames(const QList<IndexSpec> &indexes)
{
    QHash<QByteArray, IndexSpec> wanted;
    for (const IndexSpec &index : indexes)
        wanted.insert(postgres::declaredIndexName(index.collectionId, index.fields, index.elements), index);
    return wanted;
}

} // namespace

Result<void> PostgresBackend::checkIndexesPresent(const QList<IndexSpec> &indexes)
{
    auto existing = declaredIndexes();
    if (!existing) {
        checkConnection();
        return existing.error();
    }
    const QHash<QByteArray, IndexSpec> wanted = declaredNames(indexes);
    const auto missing = std::count_if(wanted.keyBegin(), wanted.keyEnd(),
        [&](const QByteArray &name) { return !existing->contains(name); });
    if (missing == 0) return {};
    return makeError(ErrorCode::FailedPrecondition,
        QStringLiteral("%1 of the program's indexes are missing on %2; the administrator's setup "
                       "(--set-up-server) makes them")
            .arg(missing)
            .arg(m_where.display()));
}

Result<void> PostgresBackend::applyIndexes(const QList<IndexSpec> &indexes)
{
    // Under access rules only the administrator's setup makes or drops them: a member only looks.
    if (m_enforcesAccess) return m_online ? checkIndexesPresent(indexes) : Result<void>();
    if (!m_online) {
        m_wantedIndexes = indexes;
        m_wantedInBackground = false;
        return {};
    }
    m_indexBuild.reset();
    auto done = tryApplyIndexes(indexes);
    if (!done) {
        if (m_main && !m_main->isBroken()) rollback(*m_main);
        checkConnection();
    }
    return done;
}

Result<void> PostgresBackend::applyIndexesInBackground(const QList<IndexSpec> &indexes)
{
    if (m_enforcesAccess) return m_online ? checkIndexesPresent(indexes) : Result<void>();
    if (!m_online) {
        m_wantedIndexes = indexes;
        m_wantedInBackground = true;
        return {};
    }
    m_indexBuild.reset();
    const QHash<QByteArray, IndexSpec> wanted = declaredNames(indexes);
    auto existing = declaredIndexes();
    if (!existing) {
        checkConnection();
        return existing.error();
    }
    // Those no longer declared go now, quickly; the missing ones are built on the side.
    auto dropped = dropUndeclaredIndexes(wanted, *existing);
    if (!dropped) {
        if (m_main && !m_main->isBroken()) rollback(*m_main);
        checkConnection();
        return dropped;
    }
    QList<postgres::IndexJob> jobs;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        if (!existing->contains(it.key())) jobs.append({it.key(), it.value()});
    }
    if (jobs.isEmpty()) return {};
    m_indexBuild = std::make_unique<postgres::IndexBuild>(m_where, jobs, m_options.indexBuild);
    connect(m_indexBuild.get(), &postgres::IndexBuild::progress, this, &Backend::indexBuildProgress);
    connect(m_indexBuild.get(), &postgres::IndexBuild::failed, this, [this](const Error &error) {
        qWarning().noquote() << "docdb: cannot build the program's indexes:" << m_where.scrub(error.message);
        Q_EMIT indexBuildFailed(error);
    });
    Q_EMIT indexBuildProgress(0, int(jobs.size()));
    return {};
}

std::pair<int, int> PostgresBackend::indexBuildState() const
{
    if (!m_indexBuild || !m_indexBuild->isRunning()) return {0, 0};
    return {m_indexBuild->built(), m_indexBuild->total()};
}

Result<void> PostgresBackend::dropUndeclaredIndexes(
    const QHash<QByteArray, IndexSpec> &wanted, const QSet<QByteArray> &existing)
{
    const bool stale = std::any_of(existing.cbegin(), existing.cend(), [&](const QByteArray &name) {
        return !wanted.contains(name) && postgres::isDeclaredIndexName(name);
    });
    if (!stale) return {};
    auto locked = m_main->execPipeline({{"BEGIN", {}}, {"SELECT pg_advisory_xact_lock(5641308472)", {}}});
    if (!locked) return locked.error();
    for (const QByteArray &name : existing) {
        if (wanted.contains(name) || !postgres::isDeclaredIndexName(name)) continue;
        auto dropped = m_main->exec("DROP INDEX IF EXISTS " + name);
        if (!dropped) return dropped.error();
    }
    auto committed = m_main->exec("COMMIT");
    if (!committed) return committed.error();
    return {};
}

Result<void> PostgresBackend::tryApplyIndexes(const QList<IndexSpec> &indexes)
{
    const QHash<QByteArray, IndexSpec> wanted = declaredNames(indexes);
    const QSet<QByteArray> wantedNames(wanted.keyBegin(), wanted.keyEnd());
    auto existing = declaredIndexes();
    if (!existing) return existing.error();
    if (*existing == wantedNames) return {};

    // Program copies starting together wait here for each other, as for the schema.
    auto locked = m_main->execPipeline({{"BEGIN", {}}, {"SELECT pg_advisory_xact_lock(5641308472)", {}}});
    if (!locked) return locked.error();
    existing = declaredIndexes();
    if (!existing) return existing.error();
    for (QByteArray name : std::as_const(*existing)) {
        // An unusable one ("<name> (invalid)") is built again.
        name = name.left(name.indexOf(' ') < 0 ? name.size() : name.indexOf(' '));
        if (wanted.contains(name) && existing->contains(name)) continue;
        if (!postgres::isDeclaredIndexName(name)) continue;
        auto dropped = m_main->exec("DROP INDEX IF EXISTS " + name);
        if (!dropped) return dropped.error();
    }
    bool created = false;
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        if (existing->contains(it.key())) continue;
        auto ddl = m_main->exec(postgres::indexDefinitionStatement({it.key(), it.value()}, false));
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

Result<void> PostgresBackend::applyFilterStatistics(const QList<FieldPath> &fields)
{
    // Only speed depends on them: a copy that starts offline leaves them to a later start.
    if (fields.isEmpty() || !m_online) return {};
    QStringList names;
    for (const FieldPath &field : fields)
        names.append(QString::fromLatin1(postgres::statisticsName(field)));
    auto existing = m_main->exec("SELECT stxname FROM pg_statistic_ext WHERE stxname = ANY($1::text[])",
        {postgres::textArrayLiteral(names)});
    if (!existing) {
        checkConnection();
        return existing.error();
    }
    QSet<QByteArray> made;
    for (int row = 0; row < existing->rows(); ++row)
        made.insert(existing->bytes(row, 0));
    bool created = false;
    for (const FieldPath &field : fields) {
        const QByteArray name = postgres::statisticsName(field);
        if (made.contains(name)) continue;
        // DDL takes no parameters: the server quotes the name and the path.
        auto ddl = m_main->exec(
            "SELECT format('CREATE STATISTICS IF NOT EXISTS %I ON (data #> %L::text[]) FROM docdb_documents',"
            " $1::text, $2::text)",
            {name, postgres::textArrayLiteral(field.segments())});
        if (!ddl) return ddl.error();
        auto done = m_main->exec(ddl->bytes(0, 0));
        if (!done) {
            checkConnection();
            return done.error();
        }
        created = true;
    }
    if (!created) return {};
    auto analysed = m_main->exec("ANALYZE docdb_documents");
    if (!analysed) checkConnection();
    return analysed ? Result<void>() : Result<void>(analysed.error());
}

Result<void> PostgresBackend::bindConnections()
{
    m_boundUid.clear();
    m_memberKey.clear();
    // What answers were turned into depends on who speaks (personal()).
    m_lastResults.clear();
    const Statement statement = m_sessionId.isEmpty()
        ? Statement {"SELECT vemor_unbind()", {}}
        : Statement {"SELECT vemor_bind($1::text, $2::text)", {m_sessionId.toUtf8(), m_sessionSecret}};
    auto bound = execPatiently(statement);
    if (!bound) return bound.error();
    // A wrong or ended session, or one of another login, binds nobody.
    if (!m_sessionId.isEmpty() && (bound->rows() != 1 || bound->isNull(0, 0)))
        return makeError(ErrorCode::Unauthenticated, QStringLiteral("The session is not valid"));
    if (!m_sessionId.isEmpty()) m_boundUid = bound->text(0, 0);
    m_sweepTimer->stop();
    if (!m_boundUid.isEmpty() && m_options.stallSweepMs > 0) m_sweepTimer->start(m_options.stallSweepMs);
    m_queueTimer->stop();
    if (!m_boundUid.isEmpty() && m_options.queueWatchMs > 0) m_queueTimer->start(m_options.queueWatchMs);
    if (!m_boundUid.isEmpty()) {
        auto key = m_main->exec("SELECT vemor_my_member_key()");
        if (key && key->rows() == 1)
            m_memberKey = key->text(0, 0);
        else if (!key)
            qWarning().noquote() << "docdb: cannot read the member key:" << key.error().message;
    }
    if (!m_serverAnnounces) return {};
    auto followed = followChannels();
    return followed ? Result<void>() : Result<void>(followed.error());
}

StoredDocument PostgresBackend::personal(StoredDocument document) const
{
    // A server known to have no access rules keeps the keys in the records themselves.
    if (m_rulesKnown && !m_enforcesAccess) return document;
    if (!document.path.startsWith(u"USER/") || document.path.indexOf(u'/', 5) >= 0) return document;
    const bool own = !m_boundUid.isEmpty() && QStringView(document.path).mid(5) == m_boundUid;
    const QString shown = own ? m_memberKey : QString();
    if (!own && !document.json.contains("\"bindKey\"")) return document;
    auto data = parseJsonObject(document.json);
    if (!data) return document;
    const QJsonValue kept = data->value(QStringLiteral("bindKey"));
    if (kept == QJsonValue(shown) || (kept.isUndefined() && shown.isEmpty())) return document;
    data->insert(QStringLiteral("bindKey"), shown);
    document.json = toJsonText(*data);
    return document;
}

postgres::ConnectionString PostgresBackend::gateAddress() const
{
    return m_addressPassword.isEmpty() ? m_address : m_address.withPassword(m_addressPassword);
}

void PostgresBackend::setAddressPassword(const QByteArray &password)
{
    if (password == m_addressPassword) return;
    m_addressPassword = password;
    if (!m_loginRole.isEmpty()) return;
    m_where = gateAddress();
    // A copy waiting for the server tries the new key at once.
    if (!m_online && !m_gated && !m_pendingMain) {
        resetReconnect();
        scheduleReconnect();
    }
}

int PostgresBackend::endStalling()
{
    if (!m_enforcesAccess || !m_online) return 0;
    auto ended = m_main->exec("SELECT vemor_end_stalling()");
    if (!ended) {
        checkConnection();
        qWarning().noquote() << "docdb: the server could not end what holds this copy up:"
                             << ended.error().message;
        return 0;
    }
    const int count = ended->text(0, 0).toInt();
    if (count > 0) qDebug() << "docdb: the server ended" << count << "session(s) over their limits";
    return count;
}

void PostgresBackend::watchNotificationQueue()
{
    if (!m_enforcesAccess || !m_online) return;
    auto ended = m_main->exec("SELECT cardinality(vemor_end_queue_holders())");
    if (!ended) {
        // A server whose rules an older setup made has no such function: nothing to watch there.
        if (m_main->lastErrorState() == "42883")
            m_queueTimer->stop();
        else
            checkConnection();
        return;
    }
    const int count = ended->text(0, 0).toInt();
    if (count > 0)
        qDebug() << "docdb: the server ended" << count << "session(s) holding the notification queue";
}

Result<postgres::QueryResult> PostgresBackend::execPatiently(const Statement &statement)
{
    auto result = m_main->exec(statement);
    if (result) return result;
    if (heldUpAndFreed(m_main->lastErrorState())) return m_main->exec(statement);
    return result;
}

bool PostgresBackend::heldUpAndFreed(const QByteArray &state)
{
    if ((state != "55P03" && state != "57014") || !m_online) return false;
    // A lock waited for is worth another try as it is; a cancelled statement only once something ended.
    return endStalling() > 0 || state == "55P03";
}

Result<bool> PostgresBackend::followChannels()
{
    if (!m_online) return false;
    return m_channels.refresh(*m_main);
}

Result<void> PostgresBackend::bindSession(const ServerLogin &login)
{
    const bool otherLogin = login.role != m_loginRole || login.password != m_loginPassword;
    m_sessionId = login.sessionId;
    m_sessionSecret = login.sessionId.isEmpty() ? QByteArray() : login.sessionSecret;
    m_loginRole = login.role;
    m_loginPassword = login.role.isEmpty() ? QByteArray() : login.password;
    // A person has a login of their own only on a server with access rules.
    if (!m_loginRole.isEmpty()) m_enforcesAccess = true;
    m_where = m_loginRole.isEmpty() ? gateAddress() : m_address.withLogin(m_loginRole, m_loginPassword);
    if (!m_online && !m_gated) {
        // The next connection logs in as the person and binds, at once: a person's own login may
        // get in where the shared one did not (full, or refusing its key). A sign-in asks a login
        // the server said was shut again.
        if (otherLogin || m_loginShut) {
            delete std::exchange(m_pendingMain, nullptr);
            resetReconnect();
            scheduleReconnect();
        }
        return {};
    }
    // Nobody to speak for, and nobody spoke before: the shared login is not needed.
    if (m_gated && m_loginRole.isEmpty()) return {};
    Result<void> bound;
    if (otherLogin) {
        // Each person connects with their own login: the connection is made again.
        auto made = Connection::open(m_where, connectOptions(m_options));
        if (!made) noteRefusal(made.error());
        // A login the administrator shut is tried again now and then, as a server away: the copy
        // works on what it keeps meanwhile, and says why.
        if (!made && made.error().code != ErrorCode::Unavailable && m_refusal != ServerRefusal::LoginClosed)
            return made.error();
        if (!made) {
            const bool wasReachable = isOnline();
            detach();
            m_gated = false;
            wentOffline(wasReachable);
            return {};
        }
        m_loginShut = false;
        setRefusal(ServerRefusal::None);
        const bool wasReachable = isOnline();
        detach();
        m_gated = false;
        auto attached = attach(std::move(*made), &bound);
        if (!attached) {
            // The old connections are gone: the copy is offline until the next ones log in and bind.
            qWarning().noquote() << "docdb:" << attached.error().message;
            wentOffline(wasReachable);
            if (!bound && !refusesSession(bound.error())) return {};
            return attached;
        }
        // Signed out: the shared login was let go again; what this copy may read is nothing now.
        if (m_gated) {
            Q_EMIT changed(QStringList());
            return {};
        }
    } else {
        bound = bindConnections();
    }
    if (!bound) {
        checkConnection();
        if (!m_online) return {};
        if (refusesSession(bound.error())) return bound.error();
        // Not refused, only not bound (a timeout, a lock, a fault): new connections bind again.
        qWarning().noquote() << "docdb: cannot bind the connections to the session:" << bound.error().message;
        goOffline();
        return {};
    }
    if (m_pendingBatches > 0 && mayReplay()) {
        replay(); // ends with changed() once the kept batches are in
        return {};
    }
    // What this copy may read has changed: every listener reads again.
    Q_EMIT changed(QStringList());
    return {};
}

} // namespace docdb

#include "moc_postgresbackend.cpp"
