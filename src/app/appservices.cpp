#include "app/appservices.h"

#include "finance/data/figurerebuild.h"
#include "finance/data/ratequotes.h"
#include "model/docpaths.h"
#include "platform/auth/databaseauth.h"
#include "platform/auth/postgresaccountstore.h"
#include "platform/docdb/docdb.h"
#include "platform/docdb/postgresbackend.h"
#include "platform/docdb/postgresconnection.h"
#include "platform/docdb/postgressetup.h"
#include "platform/keychain/keychain.h"
#include "platform/presence/presence.h"
#include "store/indexes.h"

#include <QDebug>
#include <QFile>
#include <qcoro/qcorotask.h>

namespace {

// The configured database as Database::openConfigured() opens it, except that a shared server whose
// own login refuses \a serverKey is waited for on the offline copy, as one that is away.
Result<std::unique_ptr<docdb::Database>> openWaitingForKey(const QByteArray &serverKey)
{
    const auto location = docdb::Database::configuredLocation();
    if (!location) return location.error();
    if (location->kind != docdb::Database::Location::Kind::Postgres)
        return docdb::Database::openConfigured(serverKey);
    docdb::PostgresBackend::Options options;
    options.offlineStorePath = docdb::Database::offlineStorePath(location->postgresConnection);
    options.startWhenUnreachable = true;
    options.startWhenKeyRefused = true;
    options.addressPassword = serverKey;
    auto backend = docdb::PostgresBackend::open(location->postgresConnection, options);
    if (!backend) return backend.error();
    return std::make_unique<docdb::Database>(std::move(*backend));
}

} // namespace

Result<std::unique_ptr<docdb::Database>> openDatabase(const QByteArray &serverKey, bool waitWhenKeyRefused)
{
    // The embedded SQLite file under the user's data folder, or the team's server when its setting is set.
    auto db = waitWhenKeyRefused ? openWaitingForKey(serverKey) : docdb::Database::openConfigured(serverKey);
    // On a server with access rules only the administrator's setup makes them.
    if (auto counted = db && !(*db)->enforcesAccess()
            ? (*db)->applyFilterStatistics(programFilterStatistics())
            : Result<void>();
        !counted)
        qWarning().noquote() << "docdb: cannot keep the statistics of the program's filters:"
                             << counted.error().message;
    // Under a server's access rules the administrator's setup keeps the search index.
    if (auto searchable
        = db && !(*db)->enforcesAccess() ? (*db)->applySearchIndexes(programSearchIndexes()) : Result<void>();
        !searchable)
        qWarning().noquote() << "docdb: cannot create the product search index:"
                             << searchable.error().message;
    // Queries still answer without the indexes, only slower: missing ones are built with the window
    // up (a file written by an older version, a server first started without them). Started last:
    // a concurrent build on a server waits for this copy's own open transactions while they wait
    // for its lock on the table, and the statistics and the search's trigger above would deadlock
    // with it on a fresh server.
    if (auto indexed = db ? (*db)->applyIndexesInBackground(programIndexes()) : Result<void>(); !indexed)
        qWarning().noquote() << "docdb: cannot create the program's indexes:" << indexed.error().message;
    return db;
}

namespace {

// The address given, or the database the program itself opens.
Result<std::unique_ptr<docdb::Database>> openForAdministration(const QString &address)
{
    if (address.isEmpty()) return openDatabase();
    auto db = docdb::Database::open(address);
    if (db) (void)(*db)->applyIndexes(programIndexes());
    return db;
}

} // namespace

Result<void> rebuildTeamFigures(const QString &teamId, const QString &address)
{
    // Never a path from an empty or malformed id: docpaths refuse it, so say so plainly first.
    if (teamId.isEmpty() || teamId.contains(u'/'))
        return makeError(ErrorCode::InvalidArgument, QStringLiteral("A team id is needed"));
    auto db = openForAdministration(address);
    if (!db) return db.error();
    const Result<docdb::DocumentSnapshot> team = (*db)->document(docpath::team(teamId)).get();
    if (!team) return team.error();
    if (!team->exists())
        return makeError(ErrorCode::NotFound, QStringLiteral("No team %1 in this database").arg(teamId));
    return rebuildFigures(db->get(), teamId);
}

Result<int> importRateQuotes(const QString &filePath, const QString &address)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return makeError(ErrorCode::NotFound, filePath + QStringLiteral(": ") + file.errorString());
    // A quotes file is a few lines; anything far larger is not one.
    if (file.size() > 1024 * 1024)
        return makeError(ErrorCode::InvalidArgument, filePath + QStringLiteral(": too large"));
    const auto quotes = rates::parseQuotes(file.readAll());
    if (!quotes) return quotes.error();
    auto db = openForAdministration(address);
    if (!db) return db.error();
    if (auto stored = rates::storeQuotes(db->get(), *quotes); !stored) return stored.error();
    return int(quotes->size());
}

void restoreSessionWhenServerReturns(docdb::Database &db, auth::Auth &accounts, QObject *context)
{
    QObject::connect(&db, &docdb::Database::reachabilityChanged, context, [&accounts](bool up) {
        // A session taken on trust while the server was away is checked now too.
        const auto *database = dynamic_cast<const auth::DatabaseAuth *>(&accounts);
        if (up && (!accounts.currentUser() || (database && database->isAwaitingServer())))
            accounts.restoreSession();
    });
}

QString sharedServerName(const QString &address)
{
    auto where = docdb::postgres::ConnectionString::parse(address);
    return where ? where->server() : QString();
}

QString configuredSharedServer()
{
    const auto location = docdb::Database::configuredLocation();
    return location && location->kind == docdb::Database::Location::Kind::Postgres
        ? sharedServerName(location->postgresConnection)
        : QString();
}

QString serverKeyEntry(const QString &server)
{
    return auth::serverKeyName(server);
}

namespace {

// What the setup does before the access rules: the accounts' tables, which the rules then lock away
// from the members, and what the members' copies cannot make under the rules.
Result<void> setUpBeforeTheRules(const QString &ownerConnection)
{
    // The owner's own steps below take the program's lock keys: nobody else holds them.
    auto freed = docdb::PostgresBackend::endProgramLockHolders(ownerConnection);
    if (!freed) return freed;
    auto accounts = auth::PostgresAccountStore::open(ownerConnection);
    if (!accounts) return accounts.error();
    // The members' copies cannot rewrite older address keys under the rules: the owner does.
    auto normalized = auth::normalizeStoredAddresses(**accounts);
    if (!normalized) return normalized.error();
    // The product search (before the rules, which then grant its use) and the presence index.
    auto owner = docdb::Database::openPostgres(ownerConnection);
    if (!owner) return owner.error();
    if (auto searchable = (*owner)->applySearchIndexes(programSearchIndexes()); !searchable)
        return searchable.error();
    return presence::Presence::prepare(**owner);
}

} // namespace

Result<void> setUpSharedServer(const QString &ownerAddress, const QString &memberLogin,
    const QByteArray &serverKey, QByteArray *madeKey, ServerKeyCheck *keyCheck, QStringList *ended)
{
    if (ended) ended->clear();
    auto location = docdb::Database::resolveLocation(ownerAddress);
    if (!location) return location.error();
    if (location->kind != docdb::Database::Location::Kind::Postgres)
        return makeError(ErrorCode::InvalidArgument, QStringLiteral("The setup needs a PostgreSQL address"));
    auto where = docdb::postgres::ConnectionString::parse(location->postgresConnection);
    if (!where) return where.error();
    auto owner = docdb::postgres::Connection::open(*where, {});
    if (!owner) return owner.error();
    auto since = (*owner)->exec("SELECT clock_timestamp()");
    if (!since) return since.error();
    // The steps before the rules wait on nothing members and key holders hold meanwhile either.
    auto watch = docdb::postgres::SetupWatch::start(*where);
    if (!watch) return watch.error();
    auto done = setUpBeforeTheRules(location->postgresConnection);
    const QList<docdb::postgres::EndedSession> endedBefore = (*watch)->stop();
    if (!done) return done;
    // The same specs a copy's applyIndexes() wants, or every copy would try to rebuild them.
    auto indexes = docdb::Database::indexSpecs(programIndexes());
    if (!indexes) return indexes.error();
    QList<docdb::FieldPath> filterFields;
    for (const QString &field : programFilterStatistics())
        filterFields.append(*docdb::FieldPath::fromDotted(field));
    auto ruled = docdb::PostgresBackend::setUpAccessControl(location->postgresConnection, *indexes,
        memberLogin.toUtf8(), serverKey, filterFields, madeKey, keyCheck);
    if (!ruled) return ruled;
    // Said to the administrator: whom the setup ended, and why.
    auto recorded = docdb::postgres::recordEndedSessions(**owner, endedBefore);
    if (!recorded) return recorded;
    auto named = docdb::postgres::sessionsEndedBySetup(**owner, since->bytes(0, 0));
    if (!named) return named.error();
    if (ended) *ended = *named;
    return {};
}

Result<int> sendRequestedResetMails(const QString &ownerAddress)
{
    auto location = docdb::Database::resolveLocation(ownerAddress);
    if (!location) return location.error();
    if (location->kind != docdb::Database::Location::Kind::Postgres)
        return makeError(ErrorCode::InvalidArgument, QStringLiteral("The mailer needs a PostgreSQL address"));
    // The mail server's password comes from this computer's keychain, as for the program.
    SystemKeychain keychain;
    auto mailer = auth::DatabaseAuth::openPostgres(location->postgresConnection, &keychain);
    if (!mailer) return mailer.error();
    return QCoro::waitFor((*mailer)->mailRequestedResets());
}

Result<std::unique_ptr<auth::Auth>> openAccounts(
    Keychain *keychain, docdb::Database *db, const QByteArray &serverKey, AppServices::KeyPrompt askServerKey)
{
    // The accounts live in the same database as the documents, in tables of their own.
    const Result<docdb::Database::Location> location = docdb::Database::configuredLocation();
    if (!location) return location.error();
    auth::AccountDatabase where;
    where.kind = location->kind == docdb::Database::Location::Kind::Postgres
        ? auth::AccountDatabase::Kind::Postgres
        : auth::AccountDatabase::Kind::Sqlite;
    where.sqlitePath = location->sqlitePath;
    where.postgresConnection = location->postgresConnection;
    auth::DatabaseAuth::Options options;
    // As the documents, the accounts wait for a shared server that is down at start.
    options.startWhenUnreachable = true;
    // On a server with access rules the documents' connections speak for the signed-in person.
    options.sessionChanged = [db](const auth::ServerSession &session) {
        auto *server = dynamic_cast<docdb::PostgresBackend *>(db->backend());
        if (!server) return;
        const Result<void> bound
            = server->bindSession({session.login, session.loginSecret, session.sessionId, session.secret});
        if (!bound)
            qWarning().noquote() << "[Auth] the documents' connections are not bound:"
                                 << bound.error().message;
    };
    // The shared login's key, asked for again when the server refuses it; the documents' connections
    // take the one it takes.
    options.serverKey = serverKey;
    options.askServerKey = std::move(askServerKey);
    options.serverKeyChanged = [db](const QByteArray &key) {
        if (auto *server = dynamic_cast<docdb::PostgresBackend *>(db->backend()))
            server->setAddressPassword(key);
    };
    Result<std::unique_ptr<auth::DatabaseAuth>> opened = auth::DatabaseAuth::open(where, keychain, options);
    if (!opened) return opened.error();
    return std::unique_ptr<auth::Auth>(std::move(opened).value());
}

Result<std::unique_ptr<AppServices>> AppServices::open(Keychain *keychain)
{
    return open(keychain, QByteArray(), {});
}

Result<std::unique_ptr<AppServices>> AppServices::open(
    Keychain *keychain, const QByteArray &serverKey, KeyPrompt askServerKey, KeyRefused refused)
{
    std::unique_ptr<AppServices> services(new AppServices);
    // A person kept on this computer works on their own login: a shared login that refuses the key
    // held here stops only new sign-ins, which ask for it then.
    if (refused == KeyRefused::Fail && keychain && !configuredSharedServer().isEmpty()
        && QCoro::waitFor(auth::DatabaseAuth::keepsOwnLogin(keychain)))
        refused = KeyRefused::Wait;
    Result<std::unique_ptr<docdb::Database>> db = openDatabase(serverKey, refused == KeyRefused::Wait);
    if (!db) return db.error();
    services->m_db = std::move(db).value();
    // After the documents: a new SQLite file gets the document database's page layout.
    Result<std::unique_ptr<auth::Auth>> accounts
        = openAccounts(keychain, services->m_db.get(), serverKey, std::move(askServerKey));
    if (!accounts) return accounts.error();
    services->m_accounts = std::move(accounts).value();
    return services;
}

AppServices::~AppServices()
{
    m_accounts.reset();
    m_db.reset();
}

void AppServices::restoreSession(QObject *context, std::function<void()> ready)
{
    QCoro::connect(m_accounts->restoreSession(), context, std::move(ready));
    restoreSessionWhenServerReturns(*m_db, *m_accounts, context);
}
