// The load bench's coordinator: the throwaway server set up as the README's administrator sets one
// up, the team and its people, the copies as processes, the outage and the kills, the samples of
// the server's processor time and connections, and the checks and figures at the end.

#include "loadcoordinator.h"

#include "app/appservices.h"
#include "finance/data/figurerebuild.h"
#include "loadcommon.h"
#include "loadcookies.h"
#include "model/accountrecords.h"
#include "model/clientrecords.h"
#include "model/coding.h"
#include "model/docpaths.h"
#include "model/ids.h"
#include "model/orderrecords.h"
#include "model/teamrecords.h"
#include "platform/docdb/docdb.h"
#include "platform/docdb/postgresaccess.h"
#include "support/pgcluster.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace load {

namespace {

// The same name is spelled out in the authentication lines of makePeople() and in the query of
// sampleConnections(), so all three change together.
constexpr char MemberLogin[] = "copies";
constexpr int ClientsPerCopy = 8;
// Each order is four documents with its line items, so the history comes to 1200 documents.
constexpr int HistoryOrders = 300;
// Each other team's people, clients and finished orders (three line items each).
constexpr int OtherTeamPeople = 5;
constexpr int OtherTeamClients = 10;
constexpr int OtherTeamOrders = 20;

// A plain libpq connection as the server's superuser, for the setup and the samples.
class Admin {
public:
    // Opens nothing yet: the first query connects, so an Admin may be made before its database
    // exists.
    explicit Admin(QString connection)
        : m_connection(std::move(connection))
    {
    }
    ~Admin() { close(); }

    // PQfinish() is due for a failed connection too, and the null pointer lets rows() and the
    // destructor call this again without harm.
    void close()
    {
        if (m_pg) PQfinish(m_pg);
        m_pg = nullptr;
    }

    // Rows of text; none (and the message in error()) when it failed.
    std::optional<QList<QStringList>> rows(const QByteArray &sql, const QList<QByteArray> &params = {})
    {
        // Connects at the first query and again once libpq has marked the connection as broken. A
        // query that itself discovers the break, such as the first after an outage, still fails;
        // the one after it reconnects.
        if (!m_pg || PQstatus(m_pg) != CONNECTION_OK) {
            close();
            m_pg = PQconnectdb(m_connection.toUtf8().constData());
            if (PQstatus(m_pg) != CONNECTION_OK) {
                m_error = QString::fromUtf8(PQerrorMessage(m_pg));
                close();
                return std::nullopt;
            }
        }
        // These pointers reach into the buffers of params, which outlive the call. With no lengths
        // or formats given, libpq reads each as text that ends at its first zero byte.
        std::vector<const char *> values;
        for (const QByteArray &param : params)
            values.push_back(param.constData());
        PGresult *result = PQexecParams(
            m_pg, sql.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(result);
        // A statement that returns no rows ends in PGRES_COMMAND_OK and gives an empty list, not
        // nullopt, which is why run() can take the presence of a value as success.
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            m_error = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
            PQclear(result);
            return std::nullopt;
        }
        QList<QStringList> out;
        for (int row = 0; row < PQntuples(result); ++row) {
            QStringList values;
            // An SQL null arrives here as empty text, so a caller that must tell the two apart has
            // to do it in the query.
            for (int column = 0; column < PQnfields(result); ++column)
                values.append(QString::fromUtf8(PQgetvalue(result, row, column)));
            out.append(values);
        }
        PQclear(result);
        return out;
    }
    bool run(const QByteArray &sql, const QList<QByteArray> &params = {}) { return bool(rows(sql, params)); }
    // The first column of the first row. A failed query, no row and an empty value all give the
    // same empty string.
    QString value(const QByteArray &sql, const QList<QByteArray> &params = {})
    {
        const auto got = rows(sql, params);
        return got && !got->isEmpty() && !got->first().isEmpty() ? got->first().first() : QString();
    }
    const QString &error() const { return m_error; }

private:
    QString m_connection;
    PGconn *m_pg = nullptr;
    QString m_error;
};

// utime + stime (+ cutime + cstime) of a process, in clock ticks; fields after the command name.
// A finished order of three line items: the collections' size, in no live list.
void addFinishedOrder(
    docdb::WriteBatch &batch, docdb::Database &db, const QString &teamId, const QString &number, qint64 price)
{
    // Adds four documents to the batch, the order and its three items, and leaves the commit to
    // the caller.
    Order order;
    order.id = newUuidText();
    order.orderNumber = number;
    order.status = QStringLiteral("completed");
    order.rate = QStringLiteral("8");
    batch.set(db.document(docpath::order(teamId, order.id)), docdb::FieldMap(toJson(order)));
    for (int i = 0; i < 3; ++i) {
        OrderLineItem item;
        item.id = newUuidText();
        item.teamId = teamId;
        item.status = QStringLiteral("已完成");
        // The item is tied to its order twice: by this field and by its path under the order.
        item.bindOrder = order.id;
        item.unitPrice = Decimal(price);
        batch.set(db.document(docpath::lineItem(teamId, order.id, item.id)), docdb::FieldMap(toJson(item)));
    }
}

// Processor times in clock ticks: own is the process itself, children only those it has already
// waited for.
struct ProcStat {
    qint64 ppid = 0;
    qint64 own = 0;
    qint64 children = 0;
};

// Gives nullopt when the process has gone, which happens in ordinary use because processes end
// while serverTicks() walks through them.
std::optional<ProcStat> procStat(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray text = file.readAll();
    // The command name stands in parentheses and may itself hold spaces or parentheses, so
    // counting starts after the last one. The first piece is then the state, field 3 of the line:
    // index 1 is field 4, the parent, and indexes 11 to 14 are fields 14 to 17, the times.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // Index 14 is the highest one read below.
    if (fields.size() < 15) return std::nullopt;
    ProcStat stat;
    stat.ppid = fields.at(1).toLongLong();
    stat.own = fields.at(11).toLongLong() + fields.at(12).toLongLong();
    stat.children = fields.at(13).toLongLong() + fields.at(14).toLongLong();
    return stat;
}

// The length of a tick is asked of the system: at 100 ticks a second, 250 ticks are 2.5 seconds.
double ticksToSeconds(qint64 ticks)
{
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

// The value at the nearest rank, without interpolation; it sorts a copy of its own. Of five
// values, p 0.5 gives index int(0.5 * 4 + 0.5) = 2, the middle one, and p 1.0 gives index 4, the
// largest. No values give 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values.at(at);
}

QString machineModel()
{
    QProcess lscpu;
    lscpu.start(QStringLiteral("lscpu"), {});
    lscpu.waitForFinished(5000);
    for (const QString &line : QString::fromLocal8Bit(lscpu.readAllStandardOutput()).split(u'\n')) {
        // The label is 11 characters long. If lscpu does not run or prints another label, the
        // model is a question mark.
        if (line.startsWith(u"Model name:")) return line.mid(11).trimmed();
    }
    return QStringLiteral("?");
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    // The first three fields are the averages over 1, 5 and 15 minutes.
    return QString::fromLatin1(file.readAll()).section(u' ', 0, 2);
}

// One acknowledged write, from an A line. What key holds depends on the kind: text ending in a
// colon and the number of line items for an order, the id for a shipment, the document's path for
// an edit.
struct Write {
    QString token;
    QString kind;
    int copy = 0;
    qint64 start = 0;
    qint64 ack = 0;
    qint64 cpu = 0;
    bool online = true;
    QString key;
};

struct Intent {
    QString token;
    QString kind;
    int copy = 0;
    qint64 start = 0;
    QString key;
};

// One start of a copy, from its first answer to its end.
struct Life {
    // A copy that is killed and started again has two of these, told apart by the incarnation.
    int copy = 0;
    int incarnation = 0;
    qint64 readyAt = 0;
    qint64 endAt = 0; // 0 while it runs
};

class Coordinator : public QObject {
public:
    explicit Coordinator(const RunOptions &options)
        : m_options(options)
    {
        // Unless a rate is given, it grows with the copies: 20 of them ask for 17 writes a second.
        if (m_options.writesPerSecond <= 0) m_options.writesPerSecond = 0.85 * m_options.copies;
        // A negative time means the middle of the run. Zero is kept as it is and means no outage,
        // as writePhase() reads it.
        if (m_options.restartAt < 0) m_options.restartAt = m_options.seconds / 2;
    }

    // Each step needs what the ones before it made, and the chain stops at the first that fails.
    // The result is 1 when the run could not be set up, 2 when a check at the end failed and 0
    // otherwise.
    int run()
    {
        if (!prepareFolder() || !startServer() || !setUpServer() || !makePeople() || !seedTeam()) return 1;
        say(QStringLiteral("machine: %1, %2 cores, load %3")
                .arg(machineModel())
                .arg(sysconf(_SC_NPROCESSORS_ONLN))
                .arg(loadAverage()));
        m_loadAtStart = loadAverage();
        if (!startCopies()) return 1;
        writePhase();
        return finish();
    }

private:
    // ---- output ------------------------------------------------------------------------------

    void say(const QString &line)
    {
        // Flushed at every line, so that progress shows at once when the output goes to a pipe or
        // a file. Lines said before the report is open reach the standard output only.
        std::fprintf(stdout, "%s\n", qPrintable(line));
        std::fflush(stdout);
        if (m_report.isOpen()) m_report.write(line.toUtf8() + '\n');
    }
    // Returns false so that a step can report and give up in one statement.
    bool fail(const QString &message)
    {
        say(QStringLiteral("FAILED: ") + message);
        return false;
    }

    bool prepareFolder()
    {
        if (m_options.folder.isEmpty()) {
            // mkdtemp() writes the name it chose over the X's, so the pattern has to be a writable
            // buffer and is read back afterwards.
            QByteArray pattern = "/tmp/vemor-load-XXXXXX";
            if (!mkdtemp(pattern.data())) return fail(QStringLiteral("cannot make a folder"));
            m_options.folder = QString::fromLocal8Bit(pattern);
        }
        QDir().mkpath(m_options.folder);
        // Truncated, so a folder used again holds the report of the latest run only.
        m_report.setFileName(m_options.folder + QStringLiteral("/report.txt"));
        m_report.open(QIODevice::WriteOnly | QIODevice::Truncate);
        say(QStringLiteral("folder: %1").arg(m_options.folder));
        return true;
    }

    // ---- the server --------------------------------------------------------------------------

    bool startServer()
    {
        testsupport::PgCluster::Options options;
        options.durable = !m_options.fastCommits;
        // The stock server's connection slots, and the statements' costs for the report.
        options.maxConnections = 100;
        // The library can only be loaded while the server starts, so it belongs here and not in
        // setUpServer(), which creates the extension. Tracking all includes statements run inside
        // functions; reportStatements() filters those out again.
        options.settings = {QStringLiteral("shared_preload_libraries=pg_stat_statements"),
            QStringLiteral("pg_stat_statements.track=all")};
        QString error;
        m_cluster = testsupport::PgCluster::start(options, &error);
        if (!m_cluster) return fail(error);
        // The database named here is created later, in setUpServer(). This works because an Admin
        // connects at its first query.
        m_admin = std::make_unique<Admin>(m_cluster->connectionString(QStringLiteral("shared")));
        return true;
    }

    // Exchanges the whole user setting of the connection string, so the argument must carry its
    // own "user=".
    QString asUser(const QString &user) const
    {
        return m_cluster->connectionString(QStringLiteral("shared"))
            .replace(QStringLiteral("user=vemor"), user);
    }

    // As the README's administrator: an owner of the database, the comparisons marked as revealing
    // nothing, then the program's own setup (--set-up-server) as that owner.
    bool setUpServer()
    {
        // The role and the database are made through the cluster, because m_admin connects to the
        // very database that is being created. From the superuser's script on, m_admin can be
        // used.
        QString error;
        if (!m_cluster->execute(QStringLiteral("CREATE ROLE vemor_owner LOGIN CREATEROLE"), &error)
            || !m_cluster->execute(QStringLiteral("CREATE DATABASE shared OWNER vemor_owner"), &error))
            return fail(error);
        // The superuser's step: the owner bounds the members' temporary files and ends the sessions
        // that hold up others, nobody else ends anyone's or takes an advisory lock, and the
        // comparisons are marked as revealing nothing.
        const auto step = docdb::postgres::scriptStatements(
            QString::fromLatin1(docdb::postgres::SuperuserScript), docdb::postgres::superuserScript());
        if (!step) return fail(step.error().message);
        // One at a time, since PQexecParams() takes a single statement in a call.
        for (const docdb::postgres::ScriptStatement &statement : *step) {
            if (!m_admin->run(statement.sql)) return fail(m_admin->error());
        }
        // In a schema of its own: the setup takes every right on the public schema's functions away.
        if (!m_admin->run("CREATE SCHEMA IF NOT EXISTS monitor")
            || !m_admin->run("CREATE EXTENSION IF NOT EXISTS pg_stat_statements SCHEMA monitor"))
            return fail(m_admin->error());
        m_ownerUri = asUser(QStringLiteral("user=vemor_owner"));
        QElapsedTimer timer;
        timer.start();
        // The server key it makes is the shared login's password, which every copy starts with.
        const Result<void> done
            = setUpSharedServer(m_ownerUri, QString::fromLatin1(MemberLogin), QByteArray(), &m_serverKey);
        if (!done) return fail(done.error().message);
        // Without the key no copy could log in on the shared login, so the run ends here instead
        // of at the copies' timeouts.
        if (m_serverKey.isEmpty()) return fail(QStringLiteral("the setup made no server key"));
        say(QStringLiteral("server set up in %1 ms").arg(timer.elapsed()));
        return true;
    }

    // Has the form of an encoded Argon2id hash but is put together from the uid, with no hashing
    // done. The same uid always gives the same text, which makePeople() relies on: the account's
    // row and the login secret have to start from equal text.
    static QByteArray hashOf(const QString &uid)
    {
        return "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$"
            + QByteArray(uid.toUtf8() + "loadhashhash").toBase64(QByteArray::OmitTrailingEquals);
    }

    // The people of the other teams: accounts with login roles and records, who never start a copy.
    static QString otherUid(int team, int person)
    {
        // Person 0 of team 3 is "o003-0"; the first letter keeps these apart from the copies' own
        // "p003".
        return QStringLiteral("o%1-%2").arg(team, 3, 10, QLatin1Char('0')).arg(person);
    }
    static QString otherTeamId(int team)
    {
        return QStringLiteral("other%1").arg(team, 3, 10, QLatin1Char('0'));
    }

    // With three copies this is 0, 1, 2 and 999: the observer gets an account, cookies and a place
    // in the team like the rest. The number of copies must stay below 1000 for 999 to remain the
    // observer's alone.
    QList<int> people() const
    {
        QList<int> all;
        for (int copy = 0; copy < m_options.copies; ++copy)
            all.append(copy);
        all.append(ObserverCopy);
        return all;
    }

    // Accounts with sessions, made before the setup runs again (as an upgrade does), which gives
    // each account its login role.
    bool makePeople()
    {
        // Needs the tables that the first setup made, and works as their owner.
        Admin owner(m_ownerUri);
        for (int copy : people()) {
            const QString uid = uidOf(copy);
            const QByteArray secret = "load-secret-" + uid.toUtf8();
            // The table gets the SHA-256 of the secret in hex, while the cookies below carry the
            // secret itself. Both are built from the uid, so the two places must spell it alike.
            const QByteArray sha = QCryptographicHash::hash(secret, QCryptographicHash::Sha256).toHex();
            if (!owner.run("INSERT INTO vemor_auth_sessions (id, uid, secret_hash, created_at, secret_sha256)"
                           " VALUES ($1, $2, 'x', 0, $3)",
                    {"s-" + uid.toUtf8(), uid.toUtf8(), sha})
                || !owner.run("INSERT INTO vemor_auth_accounts VALUES ($1, $2, $2, $3, 0, 0)",
                    {uid.toUtf8(), uid.toUtf8() + "@load", hashOf(uid)}))
                return fail(owner.error());
        }
        for (int team = 0; team < m_options.otherTeams; ++team) {
            for (int person = 0; person < OtherTeamPeople; ++person) {
                const QString uid = otherUid(team, person);
                // Only an account: no session and no cookies, because no process ever logs in as
                // these people.
                if (!owner.run("INSERT INTO vemor_auth_accounts VALUES ($1, $2, $2, $3, 0, 0)",
                        {uid.toUtf8(), uid.toUtf8() + "@other", hashOf(uid)}))
                    return fail(owner.error());
            }
        }
        // It has to come after the accounts are inserted and before the roles are read from
        // vemor_logins below. No place for a key is passed, so m_serverKey keeps what the first
        // setup put there.
        const Result<void> again
            = setUpSharedServer(m_ownerUri, QString::fromLatin1(MemberLogin), QByteArray());
        if (!again) return fail(again.error().message);
        for (int copy : people()) {
            const QString uid = uidOf(copy);
            Cookies cookies;
            cookies.loginRole = owner.value("SELECT role FROM vemor_logins WHERE uid = $1", {uid.toUtf8()});
            // Empty for a failed query as well as for an account without a role; either way the
            // copy could not log in.
            if (cookies.loginRole.isEmpty()) return fail(QStringLiteral("no login role for ") + uid);
            cookies.loginSecret = docdb::postgres::loginSecret(hashOf(uid));
            cookies.sessionId = QStringLiteral("s-") + uid;
            cookies.sessionSecret = "load-secret-" + uid.toUtf8();
            cookies.serverKey = m_serverKey;
            // The folder must be there before the cookies are written, and spawn() later appends
            // the copy's standard error to a file in it.
            QDir().mkpath(copyFolder(copy));
            if (!writeCookies(cookiesFile(copy), cookies))
                return fail(QStringLiteral("cannot write cookies"));
        }
        // The server takes the first line that matches, so the two password lines have to stand
        // before the last one, which lets in without a password whoever matches neither.
        QString error;
        // The shared login answers to the server key only, the people's logins to their secrets.
        if (!m_cluster->setAuthentication({QStringLiteral("local all copies scram-sha-256"),
                                              QStringLiteral("local all +vemor_member scram-sha-256"),
                                              QStringLiteral("local all all trust")},
                &error))
            return fail(error);
        return true;
    }

    // Depends on the copy's number alone, so a copy started again finds the cookies and goes on
    // with the log of its earlier life.
    QString copyFolder(int copy) const
    {
        return m_options.folder + QStringLiteral("/copy-%1").arg(copy, 3, 10, QLatin1Char('0'));
    }
    QString cookiesFile(int copy) const { return copyFolder(copy) + QStringLiteral("/cookies"); }
    QString logFile(int copy) const { return copyFolder(copy) + QStringLiteral("/log"); }

    // The team, its people's records, each copy's clients and a history of finished orders.
    bool seedTeam()
    {
        // The records go in through the program's own document layer, as the database's owner, in
        // the form its own writes have.
        auto owner = docdb::Database::openPostgres(m_ownerUri);
        if (!owner) return fail(owner.error().message);
        docdb::Database &db = **owner;
        AppTeam team;
        team.id = teamId();
        team.teamName = QStringLiteral("负载");
        team.TeamCountry = QStringLiteral("Italia");
        // Copy 0 leads the team and is also the one given the admin role below.
        team.teamLeader = uidOf(0);
        for (int copy : people())
            team.member.append(uidOf(copy));
        team.preference.shippingStatus = {QStringLiteral("待操作"), QStringLiteral("运输中")};
        // The team, its people and the clients are one commit: either all of them are there or
        // none.
        docdb::WriteBatch batch = db.batch();
        batch.set(db.document(docpath::team(team.id)), docdb::FieldMap(toJson(team)));
        for (int copy : people()) {
            AppUser user;
            user.id = uidOf(copy);
            user.name = user.id;
            user.email = user.id + QStringLiteral("@load");
            user.role = copy == 0 ? QStringLiteral("admin") : QStringLiteral("member");
            user.teamId = team.id;
            batch.set(db.document(docpath::user(user.id)), docdb::FieldMap(toJson(user)));
        }
        // Raised before use, so the first client gets 1001 and, with 20 copies, the last one 1160.
        qint64 number = 1000;
        for (int copy = 0; copy < m_options.copies; ++copy) {
            for (int k = 0; k < ClientsPerCopy; ++k) {
                Client client;
                client.id = newUuidText();
                client.clientId = ++number;
                client.name = QStringLiteral("客户%1-%2").arg(copy).arg(k);
                batch.set(db.document(docpath::client(team.id, client.id)), docdb::FieldMap(toJson(client)));
            }
        }
        if (auto done = batch.commit(); !done) return fail(done.error().message);
        // Finished orders: the collections' size, not in any live list.
        batch = db.batch();
        for (int n = 0; n < HistoryOrders; ++n) {
            addFinishedOrder(batch, db, team.id, QStringLiteral("H%1").arg(n), 1000 + n);
            // Keeps each commit bounded. An order adds four writes, so a batch is sent at exactly
            // 400, after 100 orders, and 300 orders make three commits.
            if (batch.size() >= 400) {
                if (auto done = batch.commit(); !done) return fail(done.error().message);
                batch = db.batch();
            }
        }
        // With 300 orders the loop has sent everything and the batch is empty here; the empty
        // result then stands for success. Another number of orders leaves a rest to commit.
        if (auto done = batch.size() ? batch.commit() : Result<void>(); !done)
            return fail(done.error().message);
        // The history was written without its figures: they start from the records, as after
        // --rebuild-figures, so that the check at the end sees only what the copies kept up.
        if (auto rebuilt = rebuildFigures(&db, team.id); !rebuilt) return fail(rebuilt.error().message);
        return seedOtherTeams(db);
    }

    // Teams the copies do not belong to, each with its people, clients and finished orders: what
    // the access rules must not read at every write of the team under load.
    bool seedOtherTeams(docdb::Database &db)
    {
        if (m_options.otherTeams <= 0) return true;
        QElapsedTimer timer;
        timer.start();
        // Runs on through the teams: the first has clients 1 to 10, the second 11 to 20.
        qint64 number = 0;
        for (int n = 0; n < m_options.otherTeams; ++n) {
            // One batch a team, 96 documents, so no splitting as for the history is needed.
            docdb::WriteBatch batch = db.batch();
            AppTeam team;
            team.id = otherTeamId(n);
            team.teamName = QStringLiteral("别队%1").arg(n);
            team.TeamCountry = QStringLiteral("Italia");
            team.teamLeader = otherUid(n, 0);
            for (int person = 0; person < OtherTeamPeople; ++person)
                team.member.append(otherUid(n, person));
            batch.set(db.document(docpath::team(team.id)), docdb::FieldMap(toJson(team)));
            for (int person = 0; person < OtherTeamPeople; ++person) {
                AppUser user;
                user.id = otherUid(n, person);
                user.name = user.id;
                user.email = user.id + QStringLiteral("@other");
                user.role = person == 0 ? QStringLiteral("admin") : QStringLiteral("member");
                user.teamId = team.id;
                batch.set(db.document(docpath::user(user.id)), docdb::FieldMap(toJson(user)));
            }
            for (int k = 0; k < OtherTeamClients; ++k) {
                Client client;
                client.id = newUuidText();
                client.clientId = ++number;
                client.name = QStringLiteral("别队客户%1-%2").arg(n).arg(k);
                batch.set(db.document(docpath::client(team.id, client.id)), docdb::FieldMap(toJson(client)));
            }
            for (int k = 0; k < OtherTeamOrders; ++k) {
                addFinishedOrder(batch, db, team.id, QStringLiteral("O%1-%2").arg(n).arg(k), 500 + k);
            }
            if (auto done = batch.commit(); !done) return fail(done.error().message);
            // These orders too were written without their figures, and the rebuild works on one
            // team at a time.
            if (auto rebuilt = rebuildFigures(&db, team.id); !rebuilt) return fail(rebuilt.error().message);
        }
        // The records of a team are itself, 5 people, 10 clients and 20 orders of 4 documents: 1 +
        // 5 + 10 + 80 = 96.
        say(QStringLiteral("%1 other teams seeded (%2 people and %3 records each) in %4 ms")
                .arg(m_options.otherTeams)
                .arg(OtherTeamPeople)
                .arg(1 + OtherTeamPeople + OtherTeamClients + OtherTeamOrders * 4)
                .arg(timer.elapsed()));
        return true;
    }

    // ---- the copies --------------------------------------------------------------------------

    struct Process {
        // An entry stands for one start of a copy and stays in m_processes after the process has
        // ended; a restart gets a new entry.
        int copy = 0;
        int incarnation = 0;
        QProcess *process = nullptr;
        // What has arrived but does not yet end in a line break.
        QByteArray output;
        // This flag and the two after it are set by readCopy() and not cleared again, so waiting
        // for one that is already set returns at once.
        bool ready = false;
        bool idle = false;
        bool dumped = false;
        // The latest reading, kept when the process is gone so that the copies' total does not
        // fall.
        qint64 lastCpuTicks = 0;
        // Index into m_lives, or -1 until the copy has said it is ready. An index stays right when
        // the list grows, where a pointer might not.
        qsizetype life = -1;
    };

    // Starts the process and returns at once; callers wait for entry->ready. The entry belongs to
    // m_processes, and the destructor deletes it.
    Process *spawn(int copy, int incarnation)
    {
        // Allocated singly because the handler below, the waves and finish() hold its address
        // while m_processes grows.
        auto *entry = new Process;
        entry->copy = copy;
        entry->incarnation = incarnation;
        entry->process = new QProcess(this);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false"));
        entry->process->setProcessEnvironment(environment);
        // Appended to, so that a second start does not wipe what the killed one had written.
        entry->process->setStandardErrorFile(copyFolder(copy) + QStringLiteral("/stderr"), QIODevice::Append);
        connect(
            entry->process, &QProcess::readyReadStandardOutput, this, [this, entry] { readCopy(*entry); });
        // Each copy's equal share: 17 writes a second among 20 copies is 0.85. A copy started
        // again gets the same share.
        const double rate = m_options.writesPerSecond / m_options.copies;
        // The program starts itself in its copy role. The arguments carry the path of the cookies
        // file and none of the secrets, since other processes can read a command line.
        entry->process->start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--copy"), QString::number(copy), QStringLiteral("--incarnation"),
                QString::number(incarnation), QStringLiteral("--server"),
                asUser(QStringLiteral("user=") + QLatin1String(MemberLogin)), QStringLiteral("--cookies"),
                cookiesFile(copy), QStringLiteral("--copy-folder"), copyFolder(copy), QStringLiteral("--log"),
                logFile(copy), QStringLiteral("--rate"), QString::number(rate, 'f', 6)});
        m_processes.push_back(entry);
        return entry;
    }

    // Takes whole lines only, since a read may end anywhere: "rea" followed by "dy\nid" handles
    // "ready" and keeps "id" for the next call.
    void readCopy(Process &entry)
    {
        entry.output += entry.process->readAllStandardOutput();
        for (qsizetype end = entry.output.indexOf('\n'); end >= 0; end = entry.output.indexOf('\n')) {
            const QByteArray line = entry.output.left(end).trimmed();
            entry.output.remove(0, end + 1);
            // The life begins when the answer is read here, not when the process was started, so a
            // copy still loading is not expected to see writes.
            if (line == "ready" && !entry.ready) {
                entry.ready = true;
                m_lives.append({entry.copy, entry.incarnation, nowMicros(), 0});
                entry.life = m_lives.size() - 1;
                // A copy started again in the middle of the writing begins at once. The first ones
                // become ready while m_writing is still false and get their "go" together from
                // writePhase().
                if (m_writing && entry.copy != ObserverCopy) send(entry, "go");
            } else if (line == "idle") {
                entry.idle = true;
            } else if (line == "dumped") {
                entry.dumped = true;
            }
        }
    }

    // Does nothing for a process that has ended, so callers may go through all entries, killed
    // ones included.
    void send(Process &entry, const QByteArray &line)
    {
        if (entry.process->state() == QProcess::Running) entry.process->write(line + '\n');
    }

    // From the newest back, because a restarted copy has an older entry with the same number. Null
    // when none of them runs.
    Process *running(int copy) const
    {
        for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
            if ((*it)->copy == copy && (*it)->process->state() != QProcess::NotRunning) return *it;
        }
        return nullptr;
    }

    // Lets time pass while events are handled. A plain sleep would not do: readCopy() is called
    // from the event loop, so the copies' answers would stay unread.
    void pump(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        // The time left is worked out anew for each pass and held at 1 ms or more, as it can reach
        // zero between the test and the call.
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(
                QEventLoop::WaitForMoreEvents, int(std::max<qint64>(1, ms - timer.elapsed())));
    }

    // The condition is tested before the clock, so one that already holds succeeds even with no
    // time left. It usually reads flags that readCopy() sets while events are processed here. A
    // timeout only returns false; the caller decides what that means.
    template<class Predicate> bool waitFor(Predicate done, int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > ms) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return true;
    }

    bool startCopies()
    {
        QElapsedTimer timer;
        timer.start();
        // In waves: each copy starts on the shared login, whose connections are bounded.
        constexpr int Wave = 5;
        // Twelve copies start as 0 to 4, 5 to 9 and 10 to 11, each wave after the whole one before
        // is ready. A single copy that stays silent for 120 s ends the run.
        for (int first = 0; first < m_options.copies; first += Wave) {
            QList<Process *> wave;
            for (int copy = first; copy < std::min(m_options.copies, first + Wave); ++copy)
                wave.append(spawn(copy, 0));
            if (!waitFor(
                    [&] {
                        return std::all_of(wave.cbegin(), wave.cend(), [](Process *p) { return p->ready; });
                    },
                    120000))
                return fail(QStringLiteral("copies did not become ready; see %1/copy-*/stderr")
                                .arg(m_options.folder));
        }
        say(QStringLiteral("%1 copies ready in %2 ms").arg(m_options.copies).arg(timer.elapsed()));
        return true;
    }

    // ---- samples -----------------------------------------------------------------------------

    qint64 postmasterPid() const
    {
        // The first line of this file is the postmaster's process id. While the server is stopped
        // there is no file, and the 0 returned says so.
        QFile file(m_cluster->dataDirectory() + QStringLiteral("/postmaster.pid"));
        if (!file.open(QIODevice::ReadOnly)) return 0;
        return file.readLine().trimmed().toLongLong();
    }

    // The server's processor time so far: the postmaster, what it reaped, and its live children.
    qint64 serverTicks()
    {
        const qint64 pid = postmasterPid();
        // A new postmaster counts from zero, so the last total of the old one moves into the base.
        // If the old one stood at 900 ticks and the new one has used 50, the sum is 950 and not
        // 50.
        if (pid != m_postmaster) {
            m_serverBase += m_serverLast;
            m_serverLast = 0;
            m_postmaster = pid;
        }
        if (!pid) return m_serverBase;
        const auto master = procStat(pid);
        if (!master) return m_serverBase + m_serverLast;
        // A backend counts as the postmaster's waited-for child once it has been reaped and as a
        // live child until then, so adding both groups counts none twice.
        qint64 total = master->own + master->children;
        const QStringList entries
            = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            bool number = false;
            const qint64 child = entry.toLongLong(&number);
            if (!number) continue;
            const auto stat = procStat(child);
            // Only direct children of the postmaster; this is how the server's backends are told
            // from everything else on the machine.
            if (stat && stat->ppid == pid) total += stat->own;
        }
        // A backend that ends between the two readings is in neither, and the sum would dip.
        // Taking the larger one keeps the count from running backwards, which the differences in
        // reportCpu() depend on.
        m_serverLast = std::max(m_serverLast, total);
        return m_serverBase + m_serverLast;
    }

    // Copies that have ended add their last reading, at most about a second old for one that was
    // killed in the writing.
    qint64 copiesTicks()
    {
        for (Process *entry : m_processes) {
            if (entry->process->state() == QProcess::NotRunning) continue;
            const auto stat = procStat(entry->process->processId());
            if (stat) entry->lastCpuTicks = stat->own;
        }
        qint64 total = 0;
        for (const Process *entry : m_processes)
            total += entry->lastCpuTicks;
        return total;
    }

    // The third number includes the connection that asks. The backslashes make the underscores
    // literal, since LIKE would otherwise take each for any one character.
    void sampleConnections()
    {
        const auto rows = m_admin->rows("SELECT count(*) FILTER (WHERE usename = 'copies'),"
                                        " count(*) FILTER (WHERE usename LIKE 'vemor\\_p\\_%'), count(*)"
                                        " FROM pg_stat_activity WHERE backend_type = 'client backend'");
        // A failed query leaves the maxima and the last sample as they were.
        if (!rows || rows->isEmpty()) return;
        const int shared = rows->first().at(0).toInt();
        const int persons = rows->first().at(1).toInt();
        const int all = rows->first().at(2).toInt();
        m_maxShared = std::max(m_maxShared, shared);
        m_maxPersons = std::max(m_maxPersons, persons);
        m_maxAll = std::max(m_maxAll, all);
        // Kept apart from the maxima because finish() reports the connections at the end as well.
        m_lastConnections
            = QStringList {QString::number(shared), QString::number(persons), QString::number(all)};
    }

    // ---- the run -----------------------------------------------------------------------------

    void kill(int copy)
    {
        // A copy that is already gone is left alone, with no second end written to its life.
        Process *entry = running(copy);
        if (!entry) return;
        ::kill(pid_t(entry->process->processId()), SIGKILL);
        // Waits until the process is really gone, so that running() no longer finds it when its
        // successor is started.
        entry->process->waitForFinished(5000);
        // From this moment reportDelays() no longer expects this life to see anything.
        if (entry->life >= 0) m_lives[entry->life].endAt = nowMicros();
        say(QStringLiteral("t=%1 s: copy %2 killed").arg((nowMicros() - m_go) / 1000000).arg(copy));
    }

    void writePhase()
    {
        // Leaves the setup, the seeding and the start of the copies out of the statement times.
        m_admin->run("SELECT monitor.pg_stat_statements_reset()");
        sampleConnections();
        // The starting points of both processor times are read before any copy is told to write.
        m_serverAtGo = serverTicks();
        m_copiesAtGo = copiesTicks();
        m_go = nowMicros();
        // Set before the first "go", so that a copy becoming ready from now on is sent off by
        // readCopy().
        m_writing = true;
        for (Process *entry : m_processes)
            send(*entry, "go");
        const qint64 end = m_go + qint64(m_options.seconds) * 1000000;
        // The first kill takes copy 1 and needs an outage to fall into; the second takes copy 2.
        // Copy 0 is never killed, and with too few copies the kills are left out.
        const int killDuring = m_options.kills >= 1 && m_options.copies > 1 ? 1 : -1;
        const int killLater = m_options.kills >= 2 && m_options.copies > 2 ? 2 : -1;
        // Each of these is set once, when its step is taken, so that no pass of the loop repeats
        // it.
        bool stopped = false, back = false, killed1 = false, killed2 = false, respawned1 = false,
             respawned2 = false;
        qint64 killedLaterAt = 0;
        // Zero stands for no outage; the moment itself lies well above zero.
        const qint64 restartAt = m_options.restartAt > 0 ? m_go + qint64(m_options.restartAt) * 1000000 : 0;
        const qint64 outage = qint64(m_options.outageSeconds) * 1000000;
        qint64 nextSample = m_go;
        while (nowMicros() < end) {
            pump(100);
            // Read once, so that all steps of a pass judge by the same moment. The outage's two
            // ends are measured afresh, because stopping and starting the server take time
            // themselves.
            const qint64 now = nowMicros();
            if (now >= nextSample) {
                // Counts on from the planned moment and not from now. After a stop that blocked
                // for three seconds, the next passes catch up, and the number of samples keeps to
                // the number of seconds.
                nextSample += 1000000;
                const qint64 server = serverTicks();
                const qint64 copies = copiesTicks();
                // Nothing could answer between the stop and the restart. The processor times come
                // from /proc and are read all the same.
                if (!stopped || back) sampleConnections();
                m_samples.append({now, server, copies});
            }
            // The server's time is read once more just before the stop, because what it used since
            // the last sample goes away with its processes.
            if (restartAt && !stopped && now >= restartAt) {
                (void)serverTicks();
                QString error;
                m_outageStart = nowMicros();
                if (!m_cluster->stop(&error)) say(QStringLiteral("cannot stop the server: ") + error);
                stopped = true;
                say(QStringLiteral("t=%1 s: server stopped").arg((m_outageStart - m_go) / 1000000));
            }
            // Half way through the outage, while the copy cannot reach the server: with a stop at
            // 60 s and an outage of 20 s, at 70 s.
            if (stopped && !killed1 && killDuring >= 0 && now >= restartAt + outage / 2) {
                killed1 = true;
                kill(killDuring);
            }
            if (stopped && !back && now >= restartAt + outage) {
                QString error;
                if (!m_cluster->restart(&error)) say(QStringLiteral("cannot start the server: ") + error);
                back = true;
                // Taken after the restart has returned, so the measured outage includes the time
                // the server needed to come up.
                m_outageEnd = nowMicros();
                say(QStringLiteral("t=%1 s: server started again").arg((m_outageEnd - m_go) / 1000000));
            }
            // Only once the server has been back for five seconds, as a copy needs it to become
            // ready.
            if (killed1 && back && !respawned1 && now >= m_outageEnd + 5000000) {
                respawned1 = true;
                spawn(killDuring, 1);
            }
            // At seven tenths of the run, since 700000 is 0.7 s in microseconds: in 120 s of
            // writing, at 84 s.
            if (!killed2 && killLater >= 0 && now >= m_go + qint64(m_options.seconds) * 700000) {
                killed2 = true;
                killedLaterAt = now;
                kill(killLater);
            }
            if (killed2 && !respawned2 && now >= killedLaterAt + 5000000) {
                respawned2 = true;
                spawn(killLater, 1);
            }
        }
        // The end of the writing and the closing readings are taken before the copies are told to
        // stop, so that emptying what they kept is not counted.
        m_stop = nowMicros();
        m_serverAtStop = serverTicks();
        m_copiesAtStop = copiesTicks();
        // Cleared before the next start, the observer's, and before any late answer could send a
        // copy writing again.
        m_writing = false;
        for (Process *entry : m_processes)
            send(*entry, "stop");
    }

    int finish()
    {
        // The copies still running now, restarted ones included. Later steps wait for these alone;
        // a killed process would never answer.
        QList<Process *> live;
        for (Process *entry : m_processes) {
            if (entry->process->state() == QProcess::Running) live.append(entry);
        }
        // A copy says it is idle once it has sent what it had kept. A timeout is only reported
        // here; writes that are missing show up in the checks.
        const bool allIdle = waitFor(
            [&] { return std::all_of(live.cbegin(), live.cend(), [](Process *p) { return p->idle; }); },
            180000);
        if (!allIdle) say(QStringLiteral("not every copy sent what it kept within 180 s"));
        // The last announcements reach every copy.
        pump(5000);
        sampleConnections();
        // Sampled before the observer starts, so its connections are not among the ones reported
        // for the end.
        const QStringList connectionsAtEnd = m_lastConnections;
        for (Process *entry : live)
            send(*entry, "dump " + (copyFolder(entry->copy) + QStringLiteral("/lists")).toUtf8());
        // The lists are written while nothing changes any more, so they can be compared with the
        // observer's row by row.
        waitFor([&] { return std::all_of(live.cbegin(), live.cend(), [](Process *p) { return p->dumped; }); },
            60000);
        // A copy started now reads every list from the server.
        Process *observer = spawn(ObserverCopy, 0);
        // The run goes on without an observer: its lists are then empty, and checkLists() counts
        // that as a failure.
        if (!waitFor([&] { return observer->ready; }, 120000))
            say(QStringLiteral("the observer did not start"));
        send(*observer, "dump " + (copyFolder(ObserverCopy) + QStringLiteral("/lists")).toUtf8());
        waitFor([&] { return observer->dumped; }, 60000);
        for (Process *entry : m_processes)
            send(*entry, "quit");
        waitFor(
            [&] {
                return std::all_of(m_processes.cbegin(), m_processes.cend(),
                    [](Process *p) { return p->process->state() == QProcess::NotRunning; });
            },
            30000);
        // These copies ran on past the writing, but their life is closed at its end. As
        // reportDelays() asks for 30 s of life after a write, the writes of the last 30 s are not
        // measured for delivery.
        for (Life &life : m_lives) {
            if (!life.endAt) life.endAt = m_stop;
        }
        // While the server still runs, since the checks query it and one of them rebuilds the
        // figures.
        report(connectionsAtEnd, live);
        if (m_options.hold) {
            say(QStringLiteral("the server runs on: %1; press Enter to stop it")
                    .arg(m_cluster->connectionString(QStringLiteral("shared"))));
            // Blocks until Enter or the end of the input; no events are handled meanwhile.
            std::getchar();
        }
        QString error;
        m_cluster->stop(&error);
        return m_failures == 0 ? 0 : 2;
    }

    // ---- the report --------------------------------------------------------------------------

    void readLogs(QList<Write> &writes, QList<Intent> &intents, int &failed, QMap<QString, int> &failures,
        QHash<QString, QHash<qint64, qint64>> &sightings)
    {
        // One log for each copy, with all its lives in it. The observer makes no writes and is not
        // read; a log that cannot be opened is passed over.
        for (int copy = 0; copy < m_options.copies; ++copy) {
            QFile file(logFile(copy));
            if (!file.open(QIODevice::ReadOnly)) continue;
            for (const QByteArray &raw : file.readAll().split('\n')) {
                const QString line = QString::fromUtf8(raw);
                // The pieces stand in the order of the log's format. The size tests below skip the
                // empty text after the last line break and a line cut short by a kill.
                const QStringList f = line.split(u' ');
                if (f.size() >= 5 && f.at(0) == u"I") {
                    intents.append({f.at(1), f.at(2), copy, f.at(3).toLongLong(), f.at(4)});
                } else if (f.size() >= 8 && f.at(0) == u"A") {
                    writes.append({f.at(1), f.at(2), copy, f.at(3).toLongLong(), f.at(4).toLongLong(),
                        f.at(5).toLongLong(), f.at(6) == u"1", f.at(7)});
                } else if (f.size() >= 5 && f.at(0) == u"F") {
                    ++failed;
                    // Grouped by kind, code and the first 120 characters of the message, so that
                    // the same failure is printed once with its count.
                    failures[f.at(2) + QStringLiteral(" (code ") + f.at(4) + u')' + u' '
                        + f.mid(5).join(u' ').left(120)]++;
                } else if (f.size() >= 4 && f.at(0) == u"S") {
                    // Keyed by copy and start: each start of a copy is a reader of its own.
                    const qint64 reader = qint64(copy) * 1000 + f.at(3).toLongLong();
                    auto &seen = sightings[f.at(1)];
                    // Only the first sighting counts; the list may be read again later with the
                    // same write in it.
                    if (!seen.contains(reader)) seen.insert(reader, f.at(2).toLongLong());
                }
            }
        }
    }

    void report(const QStringList &connectionsAtEnd, const QList<Process *> &live)
    {
        QList<Write> writes;
        QList<Intent> intents;
        int failed = 0;
        QMap<QString, int> failures;
        QHash<QString, QHash<qint64, qint64>> sightings;
        readLogs(writes, intents, failed, failures, sightings);
        // The logs come one copy after another. reportDelays() needs all writes in the order they
        // began, to know which edit of a document followed which.
        std::sort(
            writes.begin(), writes.end(), [](const Write &a, const Write &b) { return a.start < b.start; });

        say(QString());
        say(QStringLiteral(
            "== %1 copies, %2 s of writing, %3 writes/s asked, load %4 at the start, %5 at the end")
                .arg(m_options.copies)
                .arg((m_stop - m_go) / 1000000)
                .arg(m_options.writesPerSecond, 0, 'f', 1)
                .arg(m_loadAtStart, loadAverage()));
        QMap<QString, int> byKind;
        int offline = 0;
        for (const Write &w : std::as_const(writes)) {
            byKind[w.kind]++;
            if (!w.online) ++offline;
        }
        QStringList kinds;
        for (auto it = byKind.cbegin(); it != byKind.cend(); ++it)
            kinds.append(QStringLiteral("%1 %2").arg(it.key()).arg(it.value()));
        say(QStringLiteral("writes acknowledged: %1 (%2/s; %3), of them %4 kept offline; failed: %5")
                .arg(writes.size())
                .arg(double(writes.size()) / (double(m_stop - m_go) / 1e6), 0, 'f', 1)
                .arg(kinds.join(QStringLiteral(", ")))
                .arg(offline)
                .arg(failed));
        for (auto it = failures.cbegin(); it != failures.cend(); ++it)
            say(QStringLiteral("  failed %1x: %2").arg(it.value()).arg(it.key()));

        reportDelays(writes, sightings);
        // It also sets m_writes, by which reportStatements() divides, so it has to run first.
        reportCpu(writes);
        say(QStringLiteral(
            "connections: at most %1 on the shared login, %2 on the people's logins, %3 in all;"
            " at the end %4 / %5 / %6 (max_connections 100)")
                .arg(m_maxShared)
                .arg(m_maxPersons)
                .arg(m_maxAll)
                .arg(connectionsAtEnd.value(0), connectionsAtEnd.value(1), connectionsAtEnd.value(2)));
        checkNothingLost(writes, intents);
        checkLists(live);
        checkFigures();
        reportStatements();
        say(QStringLiteral("report: %1/report.txt").arg(m_options.folder));
    }

    void reportDelays(const QList<Write> &writes, const QHash<QString, QHash<qint64, qint64>> &sightings)
    {
        // An edit overtaken by a later one of the same document before a copy read it reaches that
        // copy with the later one.
        QHash<QString, QStringList> chains;
        // Where a token stands in the chain of its document.
        QHash<QString, qsizetype> place;
        for (const Write &w : writes) {
            if (w.kind == u"item" || w.kind == u"client") {
                place.insert(w.token, chains[w.key].size());
                chains[w.key].append(w.token);
            }
        }
        std::vector<double> all, steady, fromStart;
        QMap<int, std::vector<double>> perMinute;
        int missed = 0;
        for (const Write &w : writes) {
            if (w.kind == u"ledger") continue; // no list shows ledger entries live
            // The tokens whose sighting proves this write arrived. With edits w1, w2 and w3 of one
            // client, w2 counts as seen by a copy that saw only w3, but not by one that saw only
            // w1.
            QStringList later {w.token};
            if (place.contains(w.token)) later = chains.value(w.key).mid(place.value(w.token));
            for (const Life &life : std::as_const(m_lives)) {
                // The writer's own list says nothing about delivery, whichever life of that copy
                // it was, and the observer starts after the writing.
                if (life.copy == w.copy || life.copy == ObserverCopy) continue;
                // Readers that ran from before the write until well after it.
                if (life.readyAt > w.ack || life.endAt < w.ack + 30000000) continue;
                const qint64 reader = qint64(life.copy) * 1000 + life.incarnation;
                std::optional<qint64> seen;
                for (const QString &token : std::as_const(later)) {
                    const auto it = sightings.constFind(token);
                    if (it == sightings.cend()) continue;
                    const auto at = it->constFind(reader);
                    // The earliest sighting of any token in the chain is the moment the copy had
                    // this edit or a newer state.
                    if (at != it->cend() && (!seen || *at < *seen)) seen = *at;
                }
                if (!seen) {
                    ++missed;
                    continue;
                }
                // Another copy may see a write before its writer has heard the acknowledgement;
                // such a delay counts as 0. Subtracting is sound because all processes read one
                // monotonic clock.
                const double ms = double(std::max<qint64>(0, *seen - w.ack)) / 1000.0;
                all.push_back(ms);
                fromStart.push_back(double(*seen - w.start) / 1000.0);
                // From a second before the stop to 30 s after the restart, when copies are
                // reconnecting and sending what they kept. With no outage m_outageStart is 0 and
                // every delivery is steady.
                const bool inOutage
                    = m_outageStart && w.ack >= m_outageStart - 1000000 && w.ack <= m_outageEnd + 30000000;
                if (!inOutage) steady.push_back(ms);
                // Whole minutes from the start: an acknowledgement at 75 s falls under key 1 and
                // is printed as minute 2.
                perMinute[int((w.ack - m_go) / 60000000)].push_back(ms);
            }
        }
        say(QStringLiteral(
            "delay from a write's acknowledgement to another copy's list: %1 deliveries, p50 %2 ms,"
            " p99 %3 ms, max %4 ms; from the write's start p50 %5 ms, p99 %6 ms; not seen: %7")
                .arg(all.size())
                .arg(percentile(all, 0.5), 0, 'f', 1)
                .arg(percentile(all, 0.99), 0, 'f', 1)
                .arg(percentile(all, 1.0), 0, 'f', 1)
                .arg(percentile(fromStart, 0.5), 0, 'f', 1)
                .arg(percentile(fromStart, 0.99), 0, 'f', 1)
                .arg(missed));
        say(QStringLiteral("  outside the outage (its start to 30 s after): p50 %1 ms, p99 %2 ms, max %3 ms")
                .arg(percentile(steady, 0.5), 0, 'f', 1)
                .arg(percentile(steady, 0.99), 0, 'f', 1)
                .arg(percentile(steady, 1.0), 0, 'f', 1));
        for (auto it = perMinute.cbegin(); it != perMinute.cend(); ++it)
            say(QStringLiteral("  minute %1: %2 deliveries, p50 %3 ms, p99 %4 ms, max %5 ms")
                    .arg(it.key() + 1)
                    .arg(it.value().size())
                    .arg(percentile(it.value(), 0.5), 0, 'f', 1)
                    .arg(percentile(it.value(), 0.99), 0, 'f', 1)
                    .arg(percentile(it.value(), 1.0), 0, 'f', 1));
        // A single missed delivery fails the run; slow ones are only reported.
        if (!missed) return;
        say(QStringLiteral(
            "  (a write not seen by a copy that ran from before it until 30 s after it is missed)"));
        ++m_failures;
    }

    void reportCpu(const QList<Write> &writes)
    {
        int during = 0;
        double writerCpu = 0;
        for (const Write &w : writes) {
            // The processor readings cover the time from m_go to m_stop, so writes acknowledged
            // later are left out of the averages.
            if (w.ack < m_go || w.ack > m_stop) continue;
            ++during;
            writerCpu += double(w.cpu) / 1000.0;
        }
        // Ticks between the two readings. For example, 12 s of server time in 60 s is 0.20 cores,
        // and over 1000 writes it is 12 ms each.
        const double server = ticksToSeconds(m_serverAtStop - m_serverAtGo);
        const double copies = ticksToSeconds(m_copiesAtStop - m_copiesAtGo);
        const double seconds = double(m_stop - m_go) / 1e6;
        say(QStringLiteral(
            "server CPU: %1 s in %2 s (%3 cores), %4 ms a write; the copies: %5 s (%6 cores), %7 ms"
            " a write; the writing copy's own thread in the write: %8 ms a write")
                .arg(server, 0, 'f', 1)
                .arg(seconds, 0, 'f', 0)
                .arg(server / seconds, 0, 'f', 2)
                .arg(during ? server * 1000 / during : 0, 0, 'f', 1)
                .arg(copies, 0, 'f', 1)
                .arg(copies / seconds, 0, 'f', 2)
                .arg(during ? copies * 1000 / during : 0, 0, 'f', 1)
                .arg(during ? writerCpu / during : 0, 0, 'f', 2));
        // Per half minute, to show whether it runs away.
        QStringList line;
        // Samples are planned a second apart, so 30 of them span about half a minute. The division
        // uses the real times between them, and an unfinished half minute at the end is not shown.
        for (qsizetype i = 30; i < m_samples.size(); i += 30) {
            const Sample &a = m_samples.at(i - 30);
            const Sample &b = m_samples.at(i);
            line.append(
                QString::number(ticksToSeconds(b.server - a.server) / (double(b.at - a.at) / 1e6), 'f', 2));
        }
        say(QStringLiteral("  server cores used per half minute: %1").arg(line.join(u' ')));
        m_writes = during;
    }

    void checkNothingLost(const QList<Write> &writes, const QList<Intent> &intents)
    {
        const QString team = teamId();
        // The number of documents carrying each token. A query that fails is reported and gives an
        // empty table, so that the writes it would have found count as lost.
        auto counts = [this](const QByteArray &sql, const QList<QByteArray> &params) {
            QHash<QString, int> out;
            const auto rows = m_admin->rows(sql, params);
            if (!rows) say(QStringLiteral("query failed: ") + m_admin->error());
            for (const QStringList &row : rows.value_or(QList<QStringList>()))
                out.insert(row.at(0), row.at(1).toInt());
            return out;
        };
        // A new order carries its token as the order number, its line items carry it in their
        // notes and a ledger entry in its note. The prefix leaves the seeded orders, numbered with
        // H or O, out of the count.
        const QHash<QString, int> orders
            = counts("SELECT data ->> 'orderNumber', count(*) FROM docdb_documents"
                     " WHERE parent = $1 AND data ->> 'orderNumber' LIKE 'w%' GROUP BY 1",
                {docpath::orders(team).toUtf8()});
        const QHash<QString, int> items
            = counts("SELECT data ->> 'notes', count(*) FROM docdb_documents WHERE"
                     " collection_id = 'LineItems' AND data ->> 'notes' LIKE 'w%' GROUP BY 1",
                {});
        const QHash<QString, int> entries
            = counts("SELECT data ->> 'note', count(*) FROM docdb_documents"
                     " WHERE parent = $1 AND data ->> 'note' LIKE 'w%' GROUP BY 1",
                {docpath::transactions(team).toUtf8()});
        // What each editable document holds now, by path: the purchase reference if it has one,
        // else the note. An edit leaves its token there.
        QHash<QString, QString> finalValue;
        for (const QStringList &row :
            m_admin
                ->rows("SELECT path, coalesce(data ->> 'purchaseReference', data ->> 'note', '')"
                       " FROM docdb_documents WHERE collection_id IN ('LineItems', 'Client')")
                .value_or(QList<QStringList>()))
            finalValue.insert(row.at(0), row.at(1));
        QSet<QString> shipments;
        for (const QStringList &row : m_admin
                                          ->rows("SELECT path FROM docdb_documents WHERE parent = $1",
                                              {docpath::shippings(team).toUtf8()})
                                          .value_or(QList<QStringList>()))
            shipments.insert(row.at(0));

        int lost = 0, doubled = 0;
        QStringList examples;
        // Every case is counted, but only the first eight are kept to be printed.
        auto note = [&](int &count, const QString &what) {
            ++count;
            if (examples.size() < 8) examples.append(what);
        };
        QSet<QString> acked;
        // The last acknowledged edit of each document, and the edits begun after it whose outcome
        // nobody heard (a killed copy, a connection lost after COMMIT was sent).
        QHash<QString, const Write *> lastEdit;
        for (const Write &w : writes) {
            acked.insert(w.token);
            if (w.kind == u"order") {
                // The number after the colon is how many line items the order was made with; an
                // order stored with fewer is lost as well.
                const int expected = w.key.section(u':', 1).toInt();
                if (orders.value(w.token) == 0 || items.value(w.token) < expected)
                    note(lost, w.kind + u' ' + w.token);
            } else if (w.kind == u"ledger") {
                if (entries.value(w.token) == 0) note(lost, w.kind + u' ' + w.token);
            } else if (w.kind == u"shipment") {
                if (!shipments.contains(docpath::shipping(team, w.key))) note(lost, w.kind + u' ' + w.key);
            } else {
                // A reference into the table, so a new document starts with a null pointer that is
                // filled on the next line. The pointers lead into writes, which must not change
                // while they are in use.
                const Write *&last = lastEdit[w.key];
                if (!last || last->start < w.start) last = &w;
            }
        }
        // Two documents with one token mean that a single write was carried out twice, for
        // instance sent again after its answer was lost.
        for (auto it = orders.cbegin(); it != orders.cend(); ++it) {
            if (it.value() > 1) note(doubled, QStringLiteral("order ") + it.key());
        }
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            if (it.value() > 1) note(doubled, QStringLiteral("ledger ") + it.key());
        }
        // Taken from the intents and not from the acknowledgements: an order whose answer was
        // never heard may still be stored with all its items, and that is no doubling.
        QHash<QString, int> expectedItems;
        for (const Intent &i : intents) {
            if (i.kind == u"order") expectedItems.insert(i.token, i.key.section(u':', 1).toInt());
        }
        for (auto it = items.cbegin(); it != items.cend(); ++it) {
            if (it.value() > expectedItems.value(it.key(), 0))
                note(doubled, QStringLiteral("line items ") + it.key());
        }
        int edited = 0;
        for (auto it = lastEdit.cbegin(); it != lastEdit.cend(); ++it) {
            ++edited;
            // If w5 was the last acknowledged edit and w7, begun later, was never acknowledged,
            // the document may hold either. Holding w3 would mean that w5 was lost.
            QSet<QString> allowed {it.value()->token};
            for (const Intent &i : intents) {
                // Edits begun earlier are not allowed even when nobody heard their outcome,
                // because the acknowledged one came after them.
                if (i.key == it.key() && i.start > it.value()->start && !acked.contains(i.token))
                    allowed.insert(i.token);
            }
            if (!allowed.contains(finalValue.value(it.key())))
                note(lost,
                    QStringLiteral("edit %1 of %2 (stored: %3)")
                        .arg(it.value()->token, it.key(), finalValue.value(it.key())));
        }
        say(QStringLiteral("acknowledged writes lost: %1, doubled: %2 (%3 documents' last edits checked)")
                .arg(lost)
                .arg(doubled)
                .arg(edited));
        for (const QString &example : std::as_const(examples))
            say(QStringLiteral("  ") + example);
        if (lost || doubled) ++m_failures;
    }

    // Each line is a list's name, a row and a value for its content, parted by spaces. The first
    // two become the key, so equal tables mean the same rows with the same content in the same
    // lists. A file that is absent gives an empty table.
    static QHash<QString, QString> readLists(const QString &path)
    {
        QHash<QString, QString> lines;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return lines;
        for (const QByteArray &raw : file.readAll().split('\n')) {
            const QList<QByteArray> f = raw.split(' ');
            if (f.size() == 3)
                lines.insert(QString::fromUtf8(f.at(0) + ' ' + f.at(1)), QString::fromLatin1(f.at(2)));
        }
        return lines;
    }

    // The observer's lists, read fresh from the server, are the measure for what the other copies
    // built up during the run.
    void checkLists(const QList<Process *> &live)
    {
        const QHash<QString, QString> server = readLists(copyFolder(ObserverCopy) + QStringLiteral("/lists"));
        QMap<QString, int> sizes;
        // Rows in each list, by the name before the space in the key.
        for (auto it = server.cbegin(); it != server.cend(); ++it)
            sizes[it.key().section(u' ', 0, 0)]++;
        QStringList counted;
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
            counted.append(QStringLiteral("%1 %2").arg(it.key()).arg(it.value()));
        int differing = 0;
        for (const Process *entry : live) {
            const QHash<QString, QString> mine
                = readLists(copyFolder(entry->copy) + QStringLiteral("/lists"));
            int wrong = 0;
            QString example;
            // Finds rows that the copy lacks or holds with another content; the second loop finds
            // those it still shows though the server has them no longer.
            for (auto it = server.cbegin(); it != server.cend(); ++it) {
                if (mine.value(it.key()) != it.value()) {
                    ++wrong;
                    if (example.isEmpty()) example = it.key();
                }
            }
            for (auto it = mine.cbegin(); it != mine.cend(); ++it) {
                if (!server.contains(it.key())) {
                    ++wrong;
                    if (example.isEmpty()) example = it.key();
                }
            }
            if (wrong) {
                ++differing;
                say(QStringLiteral("  copy %1: %2 rows differ from the server's, e.g. %3")
                        .arg(entry->copy)
                        .arg(wrong)
                        .arg(example));
            }
        }
        say(QStringLiteral("lists equal to the server's (%1): %2 of %3 copies")
                .arg(counted.join(QStringLiteral(", ")))
                .arg(live.size() - differing)
                .arg(live.size()));
        // Without the observer's lists there is nothing to compare with, and copies with empty
        // lists would pass as equal.
        if (differing || server.isEmpty()) ++m_failures;
    }

    // The figures the writes kept up equal those rebuilt from the records (--rebuild-figures).
    void checkFigures()
    {
        // The team's finance document and its clients, each as a digest of the body. Sorting by
        // path lets the two results be compared place by place.
        const QByteArray sql
            = "SELECT path, md5(body) FROM docdb_documents WHERE path = $1 OR parent = $2 ORDER BY path";
        const QList<QByteArray> params {
            docpath::finance(teamId()).toUtf8(), docpath::clients(teamId()).toUtf8()};
        // Read before the rebuild, which overwrites the very documents under comparison; the
        // second reading then shows what it changed.
        const auto before = m_admin->rows(sql, params);
        auto owner = docdb::Database::openPostgres(m_ownerUri);
        const Result<void> rebuilt
            = owner ? rebuildFigures(owner->get(), teamId()) : Result<void>(owner.error());
        const auto after = m_admin->rows(sql, params);
        if (!rebuilt || !before || !after) {
            say(QStringLiteral("figures: cannot rebuild: %1")
                    .arg(rebuilt ? m_admin->error() : rebuilt.error().message));
            ++m_failures;
            return;
        }
        int changed = 0;
        for (qsizetype i = 0; i < std::min(before->size(), after->size()); ++i) {
            if (before->at(i) == after->at(i)) continue;
            // Names the first three only, though all are counted.
            if (++changed <= 3) say(QStringLiteral("  rebuilt: ") + after->at(i).value(0));
        }
        // A document present on one side only shifts the places after it, so one extra row may
        // count as several changes; zero still means that both are the same.
        changed += int(std::abs(before->size() - after->size()));
        say(QStringLiteral("figures equal to the rebuilt ones: %1 (%2 documents changed by the rebuild)")
                .arg(changed == 0 ? QStringLiteral("yes") : QStringLiteral("no"))
                .arg(changed));
        if (changed) ++m_failures;
    }

    void reportStatements()
    {
        // The view keeps a row for each role, and every person has a login of their own, so equal
        // texts are summed. Only top-level statements are taken, since the time of a nested one is
        // already within its caller's.
        const auto rows = m_admin->rows(
            "SELECT sum(calls), round(sum(total_exec_time)::numeric, 0),"
            " round((sum(total_exec_time) / greatest(sum(calls), 1))::numeric, 3),"
            " left(regexp_replace(query, '\\s+', ' ', 'g'), 110) FROM monitor.pg_stat_statements"
            " WHERE toplevel GROUP BY query ORDER BY sum(total_exec_time) DESC LIMIT 16");
        if (!rows) return;
        const auto total = m_admin->value(
            "SELECT round(sum(total_exec_time)::numeric, 0) FROM monitor.pg_stat_statements WHERE toplevel");
        // Divides by the writes acknowledged during the writing, as counted in reportCpu(); with
        // none it prints 0.
        say(QStringLiteral("server time by statement (top level, %1 ms in all; %2 ms a write):")
                .arg(total)
                .arg(m_writes ? total.toDouble() / m_writes : 0, 0, 'f', 2));
        for (const QStringList &row : *rows)
            say(QStringLiteral("  %1 calls %2 ms (%3 ms each): %4")
                    .arg(row.at(0), 8)
                    .arg(row.at(1), 8)
                    .arg(row.at(2))
                    .arg(row.at(3)));
    }

    // The counts are running totals in ticks, so only the difference between two samples means
    // anything.
    struct Sample {
        qint64 at = 0;
        qint64 server = 0;
        qint64 copies = 0;
    };

    RunOptions m_options;
    QFile m_report;
    // Declared before m_admin, so it is destroyed after it: the connection closes before the
    // cluster object goes.
    std::unique_ptr<testsupport::PgCluster> m_cluster;
    std::unique_ptr<Admin> m_admin;
    QString m_ownerUri;
    QByteArray m_serverKey; // the shared login's password, handed to every copy
    QString m_loadAtStart;
    // Owns its entries, in the order they were started, which running() relies on to find the
    // newest.
    std::vector<Process *> m_processes;
    // Only appended to, because the entries in m_processes refer to it by index.
    QList<Life> m_lives;
    bool m_writing = false;
    // Microseconds of nowMicros(). An m_outageStart of 0 means that no outage took place.
    qint64 m_go = 0, m_stop = 0, m_outageStart = 0, m_outageEnd = 0;
    // The postmaster last seen, the ticks of those before it and the highest total of the present
    // one; serverTicks() alone changes them.
    qint64 m_postmaster = 0, m_serverBase = 0, m_serverLast = 0;
    qint64 m_serverAtGo = 0, m_serverAtStop = 0, m_copiesAtGo = 0, m_copiesAtStop = 0;
    QList<Sample> m_samples;
    int m_maxShared = 0, m_maxPersons = 0, m_maxAll = 0;
    QStringList m_lastConnections;
    int m_writes = 0;
    // The number of checks that failed, not of writes or rows; anything above zero turns the
    // result into 2.
    int m_failures = 0;

public:
    // Matters most when the run ended early: copies still running are killed and waited for here,
    // while the cluster they are connected to still exists, as the members go only after this
    // body.
    ~Coordinator() override
    {
        for (Process *entry : m_processes) {
            if (entry->process->state() != QProcess::NotRunning) {
                entry->process->kill();
                entry->process->waitForFinished(3000);
            }
            delete entry;
        }
    }
};

} // namespace

// The coordinator is gone before the caller gets the result, and its remaining processes with it.
int runCoordinator(const RunOptions &options)
{
    Coordinator coordinator(options);
    return coordinator.run();
}

} // namespace load
