#include "platform/docdb/database.h"

#include "platform/docdb/diff.h"
#include "platform/docdb/listenerstate.h"
#include "platform/docdb/postgresaccess.h"
#include "platform/docdb/postgresbackend.h"
#include "platform/docdb/sqlitebackend.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace docdb {

namespace {

// Beyond this many changed paths one query run is cheaper than reading each document.
constexpr qsizetype MaxIncrementalPaths = 64;
// A first result read on the side of at least this many documents is indexed by path there too: the
// first change to it would otherwise index thousands of documents on the listener's thread.
constexpr qsizetype IndexedOnTheSide = 1024;

const Error NoError {ErrorCode::Ok, QString()};

// A lost or busy server says nothing about the query: the listener stays and catches up when the
// backend reports changes again (a reconnection reports "anything may have changed").
bool isTransient(const Error &error)
{
    return error.code == ErrorCode::Unavailable || error.code == ErrorCode::DeadlineExceeded
        || error.code == ErrorCode::Aborted;
}

} // namespace

bool isNoLongerMember(const Error &error)
{
    return error.code == ErrorCode::PermissionDenied
        && error.message.contains(QLatin1String(postgres::NoLongerMemberMessage));
}

void ListenerRegistration::remove()
{
    if (!m_state) return;
    m_state->active = false;
    // The last result goes with the listener, not at the database's next turn: a large one would
    // be freed in the middle of whatever that turn is for.
    m_state->documents.clear();
    m_state->byPath.reset();
    m_state->document = DocumentSnapshot();
}

bool ListenerRegistration::isActive() const
{
    return m_state && m_state->alive();
}

std::optional<QList<DocumentSnapshot>> ListenerRegistration::documents() const
{
    if (!m_state || m_state->isDocument || !m_state->delivered || !m_state->alive()) return std::nullopt;
    return m_state->documents;
}

Database::Database(std::unique_ptr<Backend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{
    connect(m_backend.get(), &Backend::changed, this, &Database::onBackendChanged);
    connect(m_backend.get(), &Backend::reachabilityChanged, this, &Database::reachabilityChanged);
    connect(m_backend.get(), &Backend::refusalChanged, this, &Database::refusalChanged);
    connect(m_backend.get(), &Backend::writesRefused, this, &Database::writesRefused);
    connect(m_backend.get(), &Backend::indexBuildProgress, this, &Database::indexBuildProgress);
    connect(m_backend.get(), &Backend::indexBuildFailed, this, &Database::indexBuildFailed);
}

bool Database::isReachable() const
{
    return m_backend->isReachable();
}

bool Database::isServingFromCache() const
{
    return m_backend->isServingFromCache();
}

ServerRefusal Database::refusal() const
{
    return m_backend->refusal();
}

Result<QList<RefusedChange>> Database::refusedChanges() const
{
    return m_backend->refusedChanges();
}

Result<void> Database::resendRefused(const QList<qint64> &ids)
{
    return m_backend->resendRefused(ids);
}

Result<void> Database::discardRefused(const QList<qint64> &ids)
{
    return m_backend->discardRefused(ids);
}

bool Database::isServer() const
{
    return m_backend->isServer();
}

Database::ConnectionOpener Database::workerConnection() const
{
    const QString file = m_backend->sharedFile();
    if (file.isEmpty()) return {};
    return [file] { return openSqlite(file); };
}

Database::~Database()
{
    for (const auto &listener : m_listeners)
        listener->active = false;
}

QString Database::defaultFilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!QDir(folder).exists() && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder + QStringLiteral("/vemor.sqlite");
}

Result<Database::Location> Database::resolveLocation(const QString &uri)
{
    const auto sqliteFile = [](const QString &path) -> Result<Location> {
        if (path.isEmpty())
            return makeError(ErrorCode::InvalidArgument, QStringLiteral("No database file given"));
        return Location {Location::Kind::Sqlite, path, QString()};
    };
    if (uri.isEmpty()) return sqliteFile(defaultFilePath());
    if (postgres::ConnectionString::looks(uri)) return Location {Location::Kind::Postgres, QString(), uri};
    if (uri.startsWith(u"sqlite://")) return sqliteFile(uri.mid(9));
    if (uri.startsWith(u"sqlite:")) return sqliteFile(uri.mid(7));
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    // Only the scheme is named: the rest of an address may hold a password.
    if (const auto match = scheme.match(uri); match.hasMatch())
        return makeError(ErrorCode::InvalidArgument,
            QStringLiteral("Unknown kind of database address \"%1\"").arg(match.captured().chopped(3)));
    return sqliteFile(uri);
}

Result<Database::Location> Database::configuredLocation()
{
    return resolveLocation(QSettings().value(QStringLiteral("databaseUri")).toString().trimmed());
}

Result<std::unique_ptr<Database>> Database::open(const QString &uri)
{
    const auto location = resolveLocation(uri);
    if (!location) return location.error();
    if (location->kind == Location::Kind::Postgres) return openPostgres(location->postgresConnection);
    return openSqlite(location->sqlitePath);
}

Result<std::unique_ptr<Database>> Database::openConfigured()
{
    return openConfigured(QByteArray());
}

Result<std::unique_ptr<Database>> Database::openConfigured(const QByteArray &serverKey)
{
    const auto location = configuredLocation();
    if (!location) return location.error();
    if (location->kind == Location::Kind::Postgres)
        return openShared(location->postgresConnection, serverKey);
    return openSqlite(location->sqlitePath);
}

Result<std::unique_ptr<Database>> Database::openPostgres(const QString &connectionString)
{
    auto backend = PostgresBackend::open(connectionString);
    if (!backend) return backend.error();
    return std::make_unique<Database>(std::move(*backend));
}

Result<std::unique_ptr<Database>> Database::openShared(
    const QString &connectionString, const QByteArray &serverKey)
{
    PostgresBackend::Options options;
    options.offlineStorePath = offlineStorePath(connectionString);
    options.startWhenUnreachable = true;
    options.addressPassword = serverKey;
    auto backend = PostgresBackend::open(connectionString, options);
    if (!backend) return backend.error();
    return std::make_unique<Database>(std::move(*backend));
}

QString Database::offlineStorePath(const QString &connectionString)
{
    // Named by the server and not the whole address, which may hold a password or options.
    auto where = postgres::ConnectionString::parse(connectionString);
    const QString name = where ? where->display() : connectionString;
    const QByteArray digest
        = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    const QString folder = QFileInfo(defaultFilePath()).path();
    return folder + QStringLiteral("/offline-") + QString::fromLatin1(digest) + QStringLiteral(".sqlite");
}

Result<std::unique_ptr<Database>> Database::openSqlite(const QString &filePath)
{
    if (filePath.isEmpty())
        return makeError(ErrorCode::InvalidArgument, QStringLiteral("No database file given"));
    auto backend = SqliteBackend::open(filePath);
    if (!backend) return backend.error();
    return std::make_unique<Database>(std::move(*backend));
}

Result<std::unique_ptr<Database>> Database::openTemporary()
{
    auto dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        return makeError(ErrorCode::Unavailable,
            QStringLiteral("Cannot make a temporary folder: %1").arg(dir->errorString()));
    auto database = openSqlite(dir->filePath(QStringLiteral("vemor.sqlite")));
    if (database) (*database)->m_temporaryDir = std::move(dir);
    return database;
}

Result<std::unique_ptr<Database>> Database::openInMemory()
{
    return openSqlite(QStringLiteral(":memory:"));
}

CollectionReference Database::collection(const QString &path)
{
    return CollectionReference(this, path);
}

DocumentReference Database::document(const QString &path)
{
    return DocumentReference(this, path);
}

Query Database::collectionGroup(const QString &collectionId)
{
    std::optional<Error> error;
    auto ok = validateSegment(collectionId);
    if (!ok)
        error = makeError(ErrorCode::InvalidArgument,
            QStringLiteral("Invalid collection id \"%1\": %2")
                .arg(shortened(collectionId), ok.error().message));
    return Query(this, QuerySpec {.collectionGroup = collectionId}, error);
}

WriteBatch Database::batch()
{
    return WriteBatch(this);
}

Result<void> Database::runTransaction(const std::function<Result<void>(Transaction &)> &body, int attempts)
{
    if (!body) return makeError(ErrorCode::InvalidArgument, QStringLiteral("A transaction needs a function"));
    // As with the hosted service, a transaction needs the server: it is not kept for later.
    if (m_backend->isServingFromCache()) {
        const QString why = QStringLiteral("The database server is not reachable; a transaction needs it");
        // Not a server away for a while: the person's login is shut.
        return m_backend->refusal() == ServerRefusal::LoginClosed ? loginClosedError(why)
                                                                  : makeError(ErrorCode::Unavailable, why);
    }
    Error last = makeError(ErrorCode::Aborted, QStringLiteral("The transaction was not tried"));
    for (int attempt = 0; attempt < std::max(attempts, 1); ++attempt) {
        Transaction transaction(this);
        auto ran = body(transaction);
        if (!ran) return ran.error();
        if (transaction.m_error) return *transaction.m_error;
        if (transaction.m_writes.isEmpty()) return {};
        auto committed = commit(transaction.commitWrites());
        if (committed) return {};
        if (committed.error().code != ErrorCode::Aborted) return committed.error();
        last = committed.error();
    }
    return makeError(ErrorCode::Aborted,
        QStringLiteral("The transaction met concurrent writes %1 times: %2").arg(attempts).arg(last.message));
}

namespace {

Result<IndexSpec> indexSpec(const QString &collectionId, const QStringList &fieldPaths)
{
    auto ok = validateSegment(collectionId);
    if (!ok)
        return makeError(ErrorCode::InvalidArgument,
            QStringLiteral("Invalid collection id \"%1\": %2")
                .arg(shortened(collectionId), ok.error().message));
    if (fieldPaths.isEmpty() || fieldPaths.size() > 2)
        return makeError(ErrorCode::InvalidArgument, QStringLiteral("An index covers one or two fields"));
    IndexSpec spec {collectionId, {}};
    for (const QString &fieldPath : fieldPaths) {
        auto field = FieldPath::fromDotted(fieldPath);
        if (!field) return field.error();
        spec.fields.append(*field);
    }
    if (spec.fields.size() == 2 && spec.fields.at(0) == spec.fields.at(1))
        return makeError(ErrorCode::InvalidArgument, QStringLiteral("An index names a field only once"));
    return spec;
}

} // namespace

Result<QList<IndexSpec>> Database::indexSpecs(const QList<IndexDefinition> &indexes)
{
    QList<IndexSpec> specs;
    for (const IndexDefinition &index : indexes) {
        auto spec = indexSpec(index.collectionId, index.fields);
        if (!spec) return spec.error();
        spec->elements = index.elements;
        if (!specs.contains(*spec)) specs.append(*spec);
    }
    return specs;
}

Result<void> Database::applyIndexes(const QList<IndexDefinition> &indexes)
{
    auto specs = indexSpecs(indexes);
    if (!specs) return specs.error();
    return m_backend->applyIndexes(*specs);
}

Result<void> Database::applyIndexesInBackground(const QList<IndexDefinition> &indexes)
{
    auto specs = indexSpecs(indexes);
    if (!specs) return specs.error();
    return m_backend->applyIndexesInBackground(*specs);
}

Result<void> Database::applyFilterStatistics(const QStringList &fieldPaths)
{
    QList<FieldPath> fields;
    for (const QString &fieldPath : fieldPaths) {
        auto field = FieldPath::fromDotted(fieldPath);
        if (!field) return field.error();
        if (!fields.contains(*field)) fields.append(*field);
    }
    return m_backend->applyFilterStatistics(fields);
}

Result<void> Database::ensureIndex(const QString &collectionId, const QString &fieldPath)
{
    return ensureIndex(collectionId, QStringList {fieldPath});
}

Result<void> Database::ensureIndex(const QString &collectionId, const QStringList &fieldPaths)
{
    auto spec = indexSpec(collectionId, fieldPaths);
    if (!spec) return spec.error();
    if (spec->fields.size() == 1) return m_backend->ensureIndex(collectionId, spec->fields.constFirst());
    return m_backend->ensureCompositeIndex(collectionId, spec->fields);
}

Result<void> Database::applySearchIndexes(const QList<SearchIndexDefinition> &indexes)
{
    QList<SearchIndexSpec> specs;
    for (const SearchIndexDefinition &index : indexes) {
        auto ok = validateSegment(index.collectionId);
        if (!ok)
            return makeError(ErrorCode::InvalidArgument,
                QStringLiteral("Invalid collection id \"%1\": %2")
                    .arg(shortened(index.collectionId), ok.error().message));
        if (index.fields.isEmpty())
            return makeError(ErrorCode::InvalidArgument, QStringLiteral("A search index needs a field"));
        SearchIndexSpec spec {index.collectionId, {}};
        for (const QString &fieldPath : index.fields) {
            auto field = FieldPath::fromDotted(fieldPath);
            if (!field) return field.error();
            spec.fields.append(*field);
        }
        specs.append(spec);
    }
    return m_backend->applySearchIndexes(specs);
}

Result<Database::SearchPage> Database::search(
    const QString &collectionPath, const QString &text, int limit, std::optional<SearchCursor> after)
{
    auto ok = validateCollectionPath(collectionPath);
    if (!ok) return ok.error();
    if (limit < 1 || limit > 1000)
        return makeError(ErrorCode::InvalidArgument, QStringLiteral("A search page holds 1 to 1000 hits"));
    // U+0000 cannot reach the server, and no stored text holds it.
    QString words = text;
    words.replace(QChar(0), QLatin1Char(' '));
    // One more than asked for tells whether another page follows.
    auto hits = m_backend->search(SearchRequest {collectionPath, words, limit + 1, after});
    if (!hits) return hits.error();
    SearchPage page;
    const qsizetype shown = std::min<qsizetype>(hits->documents.size(), limit);
    for (qsizetype i = 0; i < shown; ++i)
        page.documents.append(DocumentSnapshot(this, hits->documents.at(i).path, hits->documents.at(i).json));
    if (hits->documents.size() > limit) page.next = hits->positions.at(shown - 1);
    return page;
}

bool Database::enforcesAccess() const
{
    return m_backend->enforcesAccess();
}

Result<std::optional<DocumentSnapshot>> Database::findTeamlessUser(const QString &memberKey)
{
    auto found = m_backend->findTeamlessUser(memberKey);
    if (!found) return found.error();
    if (!*found) return std::optional<DocumentSnapshot>();
    return std::optional<DocumentSnapshot>(DocumentSnapshot(this, (*found)->path, (*found)->json));
}

Result<DocumentSnapshot> Database::getDocument(const QString &path)
{
    auto stored = m_backend->get(path);
    if (!stored) return stored.error();
    DocumentSnapshot snapshot(this, path, *stored ? (*stored)->json : QByteArray());
    snapshot.m_fromCache = m_backend->isServingFromCache();
    return snapshot;
}

namespace {

// Snapshots of \a database from its backend's rows; on any thread (they keep only its address).
QList<DocumentSnapshot> snapshotsOf(Database *database, QList<StoredDocument> stored)
{
    QList<DocumentSnapshot> documents;
    documents.reserve(stored.size());
    for (StoredDocument &doc : stored)
        documents.append(DocumentSnapshot(database, std::move(doc.path), std::move(doc.json)));
    return documents;
}

} // namespace

Result<QList<DocumentSnapshot>> Database::runQuery(const QuerySpec &spec)
{
    auto ok = validateQuerySpec(spec);
    if (!ok) return ok.error();
    auto stored = m_backend->runQuery(spec);
    if (!stored) return stored.error();
    return snapshotsOf(this, std::move(*stored));
}

QFuture<Result<QList<DocumentSnapshot>>> Database::runQueryOnTheSide(const QuerySpec &spec)
{
    using Documents = Result<QList<DocumentSnapshot>>;
    auto promise = std::make_shared<QPromise<Documents>>();
    QFuture<Documents> future = promise->future();
    promise->start();
    auto ok = validateQuerySpec(spec);
    // The backend waits for its started reads before it goes, and a snapshot only keeps this
    // database's address: nothing here outlives what the reader touches.
    const bool started = ok
        && m_backend->startQuery(spec,
            [this, promise](Result<QList<StoredDocument>> stored) {
                promise->addResult(
                    stored ? Documents(snapshotsOf(this, std::move(*stored))) : Documents(stored.error()));
                promise->finish();
            },
            {});
    if (!started) {
        promise->addResult(ok ? runQuery(spec) : Documents(ok.error()));
        promise->finish();
    }
    return future;
}

Result<void> Database::commitInChunks(const std::function<Result<bool>(WriteBatch &)> &fill)
{
    if (!fill)
        return makeError(ErrorCode::InvalidArgument, QStringLiteral("A chunked commit needs a function"));
    bool more = true;
    ++m_commits;
    return m_backend->commitChunks([&]() -> Result<QList<Write>> {
        while (more) {
            WriteBatch batch(this);
            const Result<bool> again = fill(batch);
            if (!again) return again.error();
            more = *again;
            if (batch.m_error) return *batch.m_error;
            if (!batch.m_writes.isEmpty()) return std::move(batch.m_writes);
        }
        return QList<Write>();
    });
}

Result<void> Database::commit(const QList<Write> &writes)
{
    if (writes.isEmpty()) return {};
    ++m_commits;
    return m_backend->commit(writes);
}

ListenerRegistration Database::addListener(std::shared_ptr<detail::ListenerState> state)
{
    m_listeners.push_back(state);
    // A query's first read starts now where it runs on the side, so that what the caller does before
    // the next turn (a window built) overlaps it. Not with changes waiting to be reported: the next
    // flush would count them as made during the read.
    if (!state->isDocument && !state->setupError && m_dirtyPaths.isEmpty() && !m_dirtyEverything)
        startFirstRead(state);
    scheduleFlush();
    return ListenerRegistration(std::move(state));
}

void Database::onBackendChanged(const QStringList &paths)
{
    // A listener added later starts with a full read, so with none there is nothing to note.
    if (m_listeners.empty()) return;
    if (paths.isEmpty()) m_dirtyEverything = true;
    for (const QString &path : paths)
        m_dirtyPaths.insert(path);
    scheduleFlush();
}

void Database::scheduleFlush()
{
    if (m_flushScheduled) return;
    m_flushScheduled = true;
    QMetaObject::invokeMethod(this, &Database::flushListeners, Qt::QueuedConnection);
}

Result<DocumentSnapshot> Database::fetch(const QString &path, QHash<QString, DocumentSnapshot> &fetched)
{
    const auto it = fetched.constFind(path);
    if (it != fetched.constEnd()) return *it;
    auto doc = getDocument(path);
    if (doc) fetched.insert(path, *doc);
    return doc;
}

Result<DocumentSnapshot> Database::fetchToMatch(
    const QString &path, QHash<QString, DocumentSnapshot> &fetched)
{
    auto doc = fetch(path, fetched);
    if (!doc || !doc->exists()) return doc;
    // Parsed where it is kept, so that every listener's copy, and the lists that keep one, share
    // the one parse instead of each making its own.
    const DocumentSnapshot &kept = *fetched.constFind(path);
    (void)kept.parsed();
    return kept;
}

void Database::prefetch(const QSet<QString> &paths, QHash<QString, DocumentSnapshot> &fetched)
{
    // The changed documents each listener will look at, read together: with many copies on one
    // server a round trip per document and listener is what falls behind.
    QSet<QString> wanted;
    for (const auto &listener : m_listeners) {
        if (!listener->alive() || listener->setupError || !listener->delivered) continue;
        if (listener->isDocument) {
            if (paths.contains(listener->documentPath)) wanted.insert(listener->documentPath);
            continue;
        }
        QStringList relevant;
        for (const QString &path : paths) {
            if (inQueryScope(listener->spec, path)) relevant.append(path);
        }
        if (relevant.size() > MaxIncrementalPaths) continue;
        for (const QString &path : std::as_const(relevant))
            wanted.insert(path);
    }
    if (wanted.size() < 2) return;
    const QStringList list(wanted.cbegin(), wanted.cend());
    auto stored = m_backend->getMany(list);
    if (!stored) return; // each listener reads (and reports) on its own
    const bool fromCache = m_backend->isServingFromCache();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const std::optional<StoredDocument> &document = stored->at(i);
        DocumentSnapshot snapshot(this, list.at(i), document ? document->json : QByteArray());
        snapshot.m_fromCache = fromCache;
        fetched.insert(list.at(i), snapshot);
    }
}

void Database::flushListeners()
{
    m_flushScheduled = false;
    const QSet<QString> paths = std::exchange(m_dirtyPaths, {});
    const bool everything = m_dirtyEverything;
    m_dirtyEverything = false;

    std::erase_if(m_listeners, [](const auto &listener) { return !listener->alive(); });
    // A callback may add or remove listeners, or commit; work on a copy and re-check each one.
    const auto listeners = m_listeners;
    QHash<QString, DocumentSnapshot> fetched;
    if (!everything && !paths.isEmpty()) prefetch(paths, fetched);
    for (const auto &listener : listeners) {
        if (!listener->alive()) continue;
        if (listener->setupError) {
            const Error error = *listener->setupError;
            listener->active = false;
            if (listener->isDocument)
                listener->onDocument(DocumentSnapshot(), error);
            else
                listener->onQuery(QuerySnapshot(), error);
            continue;
        }
        if (listener->isDocument)
            refreshDocumentListener(*listener, paths, everything, fetched);
        else
            refreshQueryListener(listener, paths, everything, fetched);
    }
}

void Database::refreshDocumentListener(detail::ListenerState &listener, const QSet<QString> &paths,
    bool everything, QHash<QString, DocumentSnapshot> &fetched)
{
    // The document listener is only woken by its own path (or by an unknown outside change).
    if (listener.delivered && !everything && !paths.contains(listener.documentPath)) return;
    auto doc = fetch(listener.documentPath, fetched);
    if (!doc) {
        if (isTransient(doc.error())) return;
        listener.active = false;
        listener.onDocument(DocumentSnapshot(), doc.error());
        return;
    }
    if (listener.delivered && listener.document == *doc) return;
    listener.delivered = true;
    listener.document = *doc;
    const quint64 commits = m_commits;
    listener.onDocument(*doc, NoError);
    if (m_commits != commits) fetched.clear(); // the callback wrote
}

// Starts reading a listener's first result on the side, wrapped there too with the listener's own
// first work done; false where the storage cannot.
bool Database::startFirstRead(const std::shared_ptr<detail::ListenerState> &shared)
{
    detail::ListenerState &listener = *shared;
    std::weak_ptr<detail::ListenerState> weak = shared;
    // Runs of rows handed to the listener's work while the rest are read, and what it made of them.
    struct EarlyRuns {
        QList<QList<DocumentSnapshot>> rows; // kept until the whole is done: their texts' addresses
        QList<QFuture<std::shared_ptr<void>>> made;
    };
    auto early = std::make_shared<EarlyRuns>();
    Backend::RowsRead rowsRead;
    if (listener.firstWork.rows) {
        rowsRead
            = [this, early, work = listener.firstWork.rows](const StoredDocument *rows, qsizetype count) {
                  QList<DocumentSnapshot> run;
                  run.reserve(count);
                  for (qsizetype i = 0; i < count; ++i)
                      run.append(DocumentSnapshot(this, rows[i].path, rows[i].json));
                  early->rows.append(run);
                  early->made.append(QtConcurrent::run([work, run] { return work(run); }));
              };
    }
    listener.reading = m_backend->startQuery(
        listener.spec,
        [this, weak, work = listener.firstWork, early](Result<QList<StoredDocument>> read) {
            auto first = std::make_shared<FirstRead>();
            QList<std::shared_ptr<void>> runs;
            for (QFuture<std::shared_ptr<void>> &made : early->made)
                runs.append(made.result()); // runs it here when no worker has taken it yet
            if (read) {
                first->documents = snapshotsOf(this, std::move(*read));
                // Beside the listener's own work, so that the result comes no later for it.
                QFuture<QHash<QString, DocumentSnapshot>> indexed;
                if (first->documents.size() >= IndexedOnTheSide)
                    indexed = QtConcurrent::run([documents = first->documents] {
                        return detail::ListenerState::indexByPath(documents);
                    });
                if (work) first->prepared = work.result(first->documents, runs);
                if (indexed.isValid()) first->byPath = indexed.result();
            } else {
                first->error = read.error();
            }
            // Posted to this database, which outlives its backend's readers.
            QMetaObject::invokeMethod(
                this,
                [this, weak, first] {
                    if (const std::shared_ptr<detail::ListenerState> state = weak.lock())
                        firstReadDone(state, std::move(*first));
                },
                Qt::QueuedConnection);
        },
        std::move(rowsRead));
    return listener.reading;
}

void Database::refreshQueryListener(const std::shared_ptr<detail::ListenerState> &shared,
    const QSet<QString> &paths, bool everything, QHash<QString, DocumentSnapshot> &fetched)
{
    detail::ListenerState &listener = *shared;
    const QuerySpec &spec = listener.spec;
    QStringList relevant;
    for (const QString &path : paths) {
        if (inQueryScope(spec, path)) relevant.append(path);
    }
    if (listener.reading) {
        listener.everythingWhileReading = listener.everythingWhileReading || everything;
        for (const QString &path : std::as_const(relevant))
            listener.changedWhileReading.insert(path);
        return;
    }
    if (listener.delivered && !everything && relevant.isEmpty()) return;

    // A first result is read on the side where the storage can: a large one would hold this thread.
    if (!listener.delivered && !std::exchange(listener.readHere, false) && startFirstRead(shared)) return;

    const bool rerun
        = !listener.delivered || everything || spec.limit > 0 || relevant.size() > MaxIncrementalPaths;
    if (rerun && listener.delivered && !everything && spec.limit > 0
        && relevant.size() <= MaxIncrementalPaths) {
        // A page changes only through a document it shows or one that matches it now; other copies'
        // changes elsewhere in the collection leave it as it is.
        bool touches = false;
        for (const QString &path : std::as_const(relevant)) {
            if (listener.documentsByPath().contains(path)) {
                touches = true;
                break;
            }
            auto doc = fetchToMatch(path, fetched);
            if (!doc) {
                if (isTransient(doc.error())) return;
                touches = true;
                break;
            }
            if (doc->exists() && matchesQuery(spec, path, doc->data())) {
                touches = true;
                break;
            }
        }
        if (!touches) return;
    }
    if (!rerun) {
        // Without a limit the result is exactly the matching documents, so only the changed ones
        // need a look, each at its own place in the order.
        QList<std::pair<DocumentSnapshot, bool>> changed;
        changed.reserve(relevant.size());
        for (const QString &path : relevant) {
            auto doc = fetchToMatch(path, fetched);
            if (!doc) {
                if (isTransient(doc.error())) return;
                listener.active = false;
                listener.onQuery(QuerySnapshot(), doc.error());
                return;
            }
            changed.append({*doc, doc->exists() && matchesQuery(spec, path, doc->data())});
        }
        const QList<DocumentChange> changes
            = applyChangedDocuments(spec, listener.documents, listener.documentsByPath(), changed);
        if (changes.isEmpty()) return;
        const quint64 commits = m_commits;
        listener.onQuery(
            QuerySnapshot(listener.documents, changes, m_backend->isServingFromCache()), NoError);
        if (m_commits != commits) fetched.clear(); // the callback wrote
        return;
    }

    if (!listener.delivered) {
        // Read here after all: nothing from an earlier read on the side is left to put in.
        listener.changedWhileReading.clear();
        listener.everythingWhileReading = false;
    }
    auto result = runQuery(spec);
    if (!result) {
        if (isTransient(result.error())) return;
        listener.active = false;
        listener.onQuery(QuerySnapshot(), result.error());
        return;
    }
    QList<DocumentSnapshot> next = std::move(*result);
    const bool first = !listener.delivered;
    QList<DocumentChange> changes;
    if (!first) changes = computeChanges(spec, listener.documents, next);
    listener.delivered = true;
    listener.documents = next;
    listener.byPath.reset();
    if (!first && changes.isEmpty()) return;
    const quint64 commits = m_commits;
    const bool fromCache = m_backend->isServingFromCache();
    listener.onQuery(first ? QuerySnapshot::allAdded(std::move(next), fromCache)
                           : QuerySnapshot(std::move(next), std::move(changes), fromCache),
        NoError);
    if (m_commits != commits) fetched.clear(); // the callback wrote
}

void Database::firstReadDone(const std::shared_ptr<detail::ListenerState> &shared, FirstRead first)
{
    detail::ListenerState &listener = *shared;
    listener.reading = false;
    if (!listener.alive()) return;
    const QSet<QString> changed = std::exchange(listener.changedWhileReading, {});
    const bool everything = std::exchange(listener.everythingWhileReading, false);
    // A failed read, or too much changed meanwhile for a look at each: the query runs here, at
    // once, and reports as it would have.
    const auto readHere = [&] {
        listener.readHere = true;
        scheduleFlush();
    };
    if (first.error || everything || changed.size() > MaxIncrementalPaths
        || (listener.spec.limit > 0 && !changed.isEmpty()))
        return readHere();
    std::optional<QHash<QString, DocumentSnapshot>> byPath = std::move(first.byPath);
    if (!changed.isEmpty()) {
        QHash<QString, DocumentSnapshot> fetched;
        QList<std::pair<DocumentSnapshot, bool>> now;
        now.reserve(changed.size());
        for (const QString &path : changed) {
            auto doc = fetchToMatch(path, fetched);
            if (!doc) return readHere();
            now.append({*doc, doc->exists() && matchesQuery(listener.spec, path, doc->data())});
        }
        // What the listener's work made is of the documents as read.
        if (!byPath) byPath = detail::ListenerState::indexByPath(first.documents);
        if (!applyChangedDocuments(listener.spec, first.documents, *byPath, now).isEmpty())
            first.prepared.reset();
    }
    listener.delivered = true;
    listener.documents = first.documents;
    listener.byPath = std::move(byPath);
    listener.onQuery(QuerySnapshot::allAdded(std::move(first.documents), m_backend->isServingFromCache(),
                         std::move(first.prepared)),
        NoError);
}

} // namespace docdb

#include "moc_database.cpp"
