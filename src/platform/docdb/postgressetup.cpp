#include "platform/docdb/postgressetup.h"

#include "platform/docdb/postgresaccess.h"
#include "platform/docdb/postgresbackend.h"
#include "platform/docdb/postgresindexbuild.h"
#include "platform/docdb/postgressql.h"

#include <chrono>

namespace docdb::postgres {

namespace {

// How long an owner's session waits for a lock before the watch ends whoever holds it: a copy's
// write ends well within it.
constexpr char PatienceMs[] = "200";

} // namespace

Result<std::unique_ptr<SetupWatch>> SetupWatch::start(const ConnectionString &where)
{
    auto connection = Connection::open(where, {});
    if (!connection) return connection.error();
    std::unique_ptr<SetupWatch> watch(new SetupWatch);
    watch->m_connection = std::move(*connection);
    watch->m_thread = std::thread([raw = watch.get()] { raw->watch(); });
    return watch;
}

SetupWatch::~SetupWatch()
{
    stop();
}

QList<EndedSession> SetupWatch::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    return m_ended;
}

void SetupWatch::watch()
{
    const QByteArray blockers
        = QByteArray(
              "SELECT b.pid, b.usename, coalesce(host(b.client_addr), ''),"
              " to_regclass('vemor_bindings') IS NOT NULL"
              " FROM pg_stat_activity b JOIN pg_roles r ON r.oid = b.usesysid"
              " WHERE NOT r.rolsuper AND b.usename <> current_user AND b.pid IN (SELECT "
              "unnest(pg_blocking_pids(a.pid))"
              "     FROM pg_stat_activity a WHERE a.usename = current_user AND a.pid <> pg_backend_pid()"
              "     AND a.wait_event_type = 'Lock' AND a.query_start < clock_timestamp() - interval '")
        + PatienceMs + " milliseconds')";
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        lock.unlock();
        auto found = m_connection->exec(blockers);
        for (int row = 0; found && row < found->rows(); ++row) {
            EndedSession ended {found->text(row, 0).toInt(), found->text(row, 1), {}, found->text(row, 2)};
            if (found->bytes(row, 3) == "t") {
                auto person = m_connection->exec("SELECT uid FROM vemor_bindings WHERE pid = $1::int"
                                                 " ORDER BY bound_at DESC LIMIT 1",
                    {QByteArray::number(ended.pid)});
                if (person && person->rows() > 0) ended.person = person->text(0, 0);
            }
            auto terminated
                = m_connection->exec("SELECT pg_terminate_backend($1::int)", {QByteArray::number(ended.pid)});
            lock.lock();
            if (terminated && terminated->bytes(0, 0) == "t"
                && std::none_of(m_ended.cbegin(), m_ended.cend(),
                    [&](const EndedSession &known) { return known.pid == ended.pid; }))
                m_ended.append(ended);
            lock.unlock();
        }
        lock.lock();
        m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_stop; });
    }
}

Result<void> recordEndedSessions(Connection &owner, const QList<EndedSession> &ended)
{
    if (ended.isEmpty()) return {};
    auto ruled = owner.exec("SELECT to_regclass('vemor_ended_sessions') IS NOT NULL");
    if (!ruled) return ruled.error();
    if (ruled->bytes(0, 0) != "t") return {};
    for (const EndedSession &session : ended) {
        auto done = owner.exec("INSERT INTO vemor_ended_sessions (login, person, address, rule)"
                               " VALUES ($1, nullif($2, ''), nullif($3, '')::inet, $4)",
            {session.login.toUtf8(), session.person.toUtf8(), session.address.toUtf8(), InTheWayOfTheSetup});
        if (!done) return done.error();
    }
    return {};
}

Result<QStringList> sessionsEndedBySetup(Connection &owner, const QByteArray &since)
{
    auto ruled = owner.exec("SELECT to_regclass('vemor_ended_sessions') IS NOT NULL");
    if (!ruled) return ruled.error();
    if (ruled->bytes(0, 0) != "t") return QStringList();
    // Whatever rule it ended them by: those in its way, those holding an advisory lock before it
    // began, the shared login's sessions of an old key.
    auto rows = owner.exec("SELECT login || coalesce(' (' || person || ')', '') || ' from '"
                           " || coalesce(host(address), 'this machine') FROM vemor_ended_sessions"
                           " WHERE ended_by = current_user AND ended_at >= $1::timestamptz ORDER BY ended_at",
        {since});
    if (!rows) return rows.error();
    QStringList sessions;
    for (int row = 0; row < rows->rows(); ++row)
        sessions.append(rows->text(row, 0));
    return sessions;
}

} // namespace docdb::postgres

namespace docdb {

using postgres::Connection;
using postgres::ConnectionString;
using postgres::Statement;

namespace {

void rollBackSetup(Connection &connection)
{
    if (connection.inTransaction() && !connection.isBroken()) (void)connection.exec("ROLLBACK");
}

// Runs an ALTER ROLE (or a block of them) inside the setup's transaction. PostgreSQL changes a
// role's row without waiting to see whether a key holder's change of it commits meanwhile, and
// then fails: such a change is met by trying again.
Result<void> alterRole(Connection &owner, const QByteArray &sql)
{
    for (int attempt = 1;; ++attempt) {
        auto marked = owner.exec("SAVEPOINT vemor_role");
        if (!marked) return marked.error();
        auto done = owner.exec(sql);
        if (done) {
            auto released = owner.exec("RELEASE SAVEPOINT vemor_role");
            if (!released) return released.error();
            return {};
        }
        const QByteArray state = owner.lastErrorState();
        if ((state != "XX000" && state != "40001" && state != "40P01") || attempt == 20) return done.error();
        auto back = owner.exec("ROLLBACK TO SAVEPOINT vemor_role");
        if (!back) return back.error();
    }
}

} // namespace

Result<void> PostgresBackend::setUpAccessControl(const QString &ownerConnection,
    const QList<IndexSpec> &indexes, const QByteArray &memberLogin, const QByteArray &memberPassword,
    const QList<FieldPath> &filterFields, QByteArray *madeKey, ServerKeyCheck *keyCheck)
{
    if (madeKey) madeKey->clear();
    if (keyCheck) *keyCheck = {};
    if (!postgres::isPlainRoleName(memberLogin))
        return makeError(ErrorCode::InvalidArgument,
            QStringLiteral("A login role name holds lower-case letters, digits and \"_\" only"));
    auto where = ConnectionString::parse(ownerConnection);
    if (!where) return where.error();
    // Whatever members and key holders hold or take again meanwhile, the setup does not wait on it.
    auto watch = postgres::SetupWatch::start(*where);
    if (!watch) return watch.error();
    // Nobody but the owner holds the program's own lock keys: a member or the shared login that
    // took one goes first, so the setup never waits on them.
    auto freed = endProgramLockHolders(ownerConnection);
    if (!freed) return freed;
    auto backend = open(ownerConnection);
    if (!backend) return backend.error();
    Connection &owner = *(*backend)->m_main;
    // The setup's own statements wait for the copies' work to end, however long.
    auto patient = owner.exec("SELECT set_config('lock_timeout', '0', false)");
    if (!patient) return patient.error();
    auto applied = (*backend)->applyIndexes(indexes);
    if (!applied) return applied;
    auto counted = (*backend)->applyFilterStatistics(filterFields);
    if (!counted) return counted;
    auto fail = [&](const Error &error) -> Result<void> {
        rollBackSetup(owner);
        return error;
    };
    // What the rules need that only a superuser can give: the owner bounds everyone's temporary
    // files, sees and ends the sessions that hold up others, and nobody else ends anyone's; nobody
    // else changes the tables, and the owner may check the shared login's password.
    auto superuser = owner.exec("SELECT rolsuper FROM pg_roles WHERE rolname = current_user");
    if (!superuser) return superuser.error();
    const bool asSuperuser = superuser->rows() > 0 && superuser->bytes(0, 0) == "t";
    if (asSuperuser) {
        auto done = postgres::runSuperuserStep(owner);
        if (!done) return done;
    } else {
        auto powers = owner.exec(QByteArray(postgres::ownerPowersCheck()) + ", current_database()");
        if (!powers) return powers.error();
        if (powers->bytes(0, 0) != "t")
            return makeError(
                ErrorCode::FailedPrecondition, postgres::superuserStepMissing(powers->text(0, 1)));
    }
    auto begun = owner.execPipeline(
        {{"BEGIN", {}}, {"SELECT pg_advisory_xact_lock($1::bigint)", {postgres::SetupLockKey}}});
    if (!begun) return fail(begun.error());
    // A search made by an older program gets the functions of this one (bounded, linear).
    auto searched = owner.exec("SELECT to_regclass('docdb_search_indexes') IS NOT NULL");
    if (!searched) return fail(searched.error());
    const QList<QByteArray> searchFunctions
        = searched->bytes(0, 0) == "t" ? postgres::searchFunctionStatements() : QList<QByteArray>();
    // What a document costs on disk depends on its collection's declared indexes.
    QStringList collections;
    QStringList kinds;
    for (const IndexSpec &index : indexes) {
        collections.append(index.collectionId);
        kinds.append(index.elements && index.fields.size() == 1 ? QStringLiteral("t") : QStringLiteral("f"));
    }
    const QList<Statement> costs {
        {"CREATE TABLE IF NOT EXISTS vemor_collection_indexes ("
         " collection_id text PRIMARY KEY, btree integer NOT NULL, gin integer NOT NULL)",
            {}},
        {"DELETE FROM vemor_collection_indexes", {}},
        {"INSERT INTO vemor_collection_indexes (collection_id, btree, gin)"
         " SELECT c, count(*) FILTER (WHERE NOT g), count(*) FILTER (WHERE g)"
         " FROM unnest($1::text[], $2::boolean[]) AS u(c, g) GROUP BY c",
            {postgres::textArrayLiteral(collections), postgres::textArrayLiteral(kinds)}}};
    for (const Statement &statement : costs) {
        auto done = owner.exec(statement);
        if (!done) return fail(done.error());
    }
    for (const QByteArray &sql : searchFunctions) {
        auto done = owner.exec(sql);
        if (!done) return fail(done.error());
    }
    auto ruled = postgres::runAccessControl(owner);
    if (!ruled) return fail(ruled.error());
    // Every account gets its login role; those of accounts made before are made here, with the
    // secret their password's hash gives, so their people sign in as before.
    auto older = owner.exec("SELECT a.uid, a.password_hash FROM vemor_auth_accounts a"
                            " LEFT JOIN vemor_logins l ON l.uid = a.uid"
                            " WHERE vemor_auth_is_hash(a.password_hash)"
                            " AND NOT EXISTS (SELECT 1 FROM pg_roles r WHERE r.rolname = l.role)");
    if (!older) return fail(older.error());
    for (int row = 0; row < older->rows(); ++row) {
        auto verifier = owner.encryptPassword("", postgres::loginSecret(older->bytes(row, 1)));
        if (!verifier) return fail(verifier.error());
        auto made = owner.exec(
            "SELECT vemor_ensure_login($1::text, $2::text, true)", {older->bytes(row, 0), *verifier});
        if (!made) return fail(made.error());
    }
    // Role names cannot be parameters: the server quotes the checked name; only the password's
    // SCRAM verifier is sent.
    // A role that passes by the rules cannot be the shared login.
    auto powers = owner.exec(
        "SELECT rolsuper OR rolbypassrls OR rolcreaterole FROM pg_roles WHERE rolname = $1::text",
        {memberLogin});
    if (!powers) return fail(powers.error());
    if (powers->rows() > 0 && powers->bytes(0, 0) == "t")
        return fail(makeError(ErrorCode::FailedPrecondition,
            QStringLiteral("The role \"%1\" passes by the access rules; choose another login for the members")
                .arg(QString::fromUtf8(memberLogin))));
    // The shared login needs the team's server key: the administrator's, else the one it has from
    // an earlier setup, else a new one, which the setup hands out once.
    // The key itself is kept (for the owner alone) since a key holder can set another password
    // for the shared login: every setup and every stall sweep puts the kept one back.
    auto keyed = owner.exec(
        "SELECT EXISTS (SELECT 1 FROM vemor_setup WHERE name = 'shared login key' AND value = $1)"
        " AND EXISTS (SELECT 1 FROM pg_roles WHERE rolname = $1),"
        " (SELECT value FROM vemor_setup WHERE name = 'shared login secret')",
        {memberLogin});
    if (!keyed) return fail(keyed.error());
    QByteArray key = memberPassword;
    const bool kept = key.isEmpty() && keyed->bytes(0, 0) == "t";
    if (kept) key = keyed->bytes(0, 1);
    if (key.isEmpty() && !kept) key = postgres::newServerKey();
    const QList<std::pair<QByteArray, bool>> gate {
        {"SELECT format(CASE WHEN EXISTS (SELECT 1 FROM pg_roles WHERE rolname = $1)"
         " THEN 'ALTER ROLE %I LOGIN' ELSE 'CREATE ROLE %I LOGIN' END, $1::text)",
            false},
        // The shared login speaks for nobody, and holds only a few of the server's connections:
        // those left are the people's.
        {"SELECT format('ALTER ROLE %I CONNECTION LIMIT %s', $1::text, $2::int)", true},
        // It reaches the sign-up, sign-in and reset functions only: not the members' rights.
        {"SELECT format('REVOKE vemor_member FROM %I', $1::text)", false},
        {"SELECT format('GRANT vemor_gate TO %I', $1::text)", false},
        // What it may have stored for itself is undone; it keeps the limits of the shared login
        // (vemor_login_defaults()).
        {"SELECT format('SELECT vemor_keep_login_defaults(%L)', $1::text)", false},
    };
    for (const auto &[sql, limited] : gate) {
        QList<QByteArray> params {memberLogin};
        if (limited) params.append(QByteArray::number(postgres::SharedLoginConnections));
        auto statement = owner.exec(sql, params);
        if (!statement) return fail(statement.error());
        auto done = alterRole(owner, statement->bytes(0, 0));
        if (!done) return fail(done.error());
    }
    if (!key.isEmpty()) {
        auto verifier = owner.encryptPassword(memberLogin, key);
        if (!verifier) return fail(verifier.error());
        auto password = owner.exec(
            "SELECT format('ALTER ROLE %I PASSWORD %L', $1::text, $2::text)", {memberLogin, *verifier});
        if (!password) return fail(password.error());
        auto set = alterRole(owner, password->bytes(0, 0));
        if (!set) return fail(set.error());
        auto noted = owner.exec("INSERT INTO vemor_setup (name, value) VALUES ('shared login key', $1),"
                                " ('shared login secret', $2), ('shared login verifier', $3)"
                                " ON CONFLICT (name) DO UPDATE SET value = excluded.value",
            {memberLogin, key, *verifier});
        if (!noted) return fail(noted.error());
    }
    auto people = alterRole(owner, R"sql(DO $$ DECLARE r record; BEGIN
    FOR r IN SELECT l.uid, l.role FROM vemor_logins l JOIN pg_roles p ON p.rolname = l.role
            WHERE p.rolconnlimit <> vemor_person_connections(l.uid) LOOP
        EXECUTE format('ALTER ROLE %I CONNECTION LIMIT %s', r.role, vemor_person_connections(r.uid));
    END LOOP;
END $$)sql");
    if (!people) return fail(people.error());
    auto connect = owner.exec("SELECT format('GRANT CONNECT ON DATABASE %I TO vemor_member, vemor_gate',"
                              " current_database())");
    if (!connect) return fail(connect.error());
    auto connectGrant = owner.exec(connect->bytes(0, 0));
    if (!connectGrant) return fail(connectGrant.error());
    auto committed = owner.exec("COMMIT");
    if (!committed) return fail(committed.error());
    if (madeKey && memberPassword.isEmpty() && !kept) *madeKey = key;
    // Whoever signed in with the key given before holds no connection of the new one.
    if (!memberPassword.isEmpty()) {
        auto ended
            = owner.exec("SELECT count(vemor_end_session(a.pid, 'a new server key'))"
                         " FROM pg_stat_activity a WHERE a.usename = $1::text AND a.pid <> pg_backend_pid()",
                {memberLogin});
        if (!ended) return ended.error();
    }
    // Said to the administrator: whom the setup ended, and why.
    auto recorded = postgres::recordEndedSessions(owner, (*watch)->stop());
    if (!recorded) return recorded;
    if (keyCheck) *keyCheck = checkServerKey(ownerConnection, memberLogin, key);
    return {};
}

Result<void> PostgresBackend::endProgramLockHolders(const QString &ownerConnection)
{
    auto where = ConnectionString::parse(ownerConnection);
    if (!where) return where.error();
    auto owner = Connection::open(*where, {});
    if (!owner) return owner.error();
    return postgres::endProgramLockHolders(**owner);
}

ServerKeyCheck PostgresBackend::checkServerKey(
    const QString &ownerConnection, const QByteArray &memberLogin, const QByteArray &key)
{
    if (key.isEmpty()) return {ServerKeyCheck::Outcome::Unknown, {}};
    auto where = ConnectionString::parse(ownerConnection);
    if (!where) return {ServerKeyCheck::Outcome::Refused, where.error().message};
    auto shared = Connection::open(where->withLogin(QString::fromUtf8(memberLogin), key), {});
    if (!shared) return {ServerKeyCheck::Outcome::Refused, shared.error().message};
    return {ServerKeyCheck::Outcome::SignsIn, {}};
}

} // namespace docdb
