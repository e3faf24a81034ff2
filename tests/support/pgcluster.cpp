/*
 * Runs a throwaway PostgreSQL server for tests by calling the server's own command-line programs.
 * Starting goes in a fixed order: find the programs, make a temporary folder, fork a guard
 * process, run initdb, start the server. The guard waits on a pipe whose writing end this process
 * holds; when that end closes, through the destructor or the death of the process, the guard stops
 * the server and deletes the folder. Data, log and socket all live in that folder, so its path is
 * also the host in connection strings. Failures are described through `error`, which must not be
 * null.
 */
#include "support/pgcluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QUrl>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Stops the server and removes the folder once its stdin reaches end of file, that is once the test
// program has closed the pipe or died. Arguments: folder, pg_ctl, runuser, account (may be empty).
constexpr char GuardScript[] = R"sh(
trap '' INT TERM HUP
cat >/dev/null
if [ -n "$4" ]; then
    "$3" -u "$4" -- "$2" -D "$1/data" -m immediate -w -t 30 stop
else
    "$2" -D "$1/data" -m immediate -w -t 30 stop
fi
rm -rf "$1"
)sh";

// The second search covers the system folders, because an account's PATH may leave out the sbin
// ones. Empty when both fail.
QString runuserProgram()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("runuser"));
    if (!found.isEmpty()) return found;
    return QStandardPaths::findExecutable(QStringLiteral("runuser"),
        {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
            QStringLiteral("/bin")});
}

} // namespace

QString PgCluster::binaryFolder()
{
    const QString preferred = QStringLiteral("/usr/lib/postgresql/15/bin");
    // All three programs must be there: a client-only installation has psql but no server.
    auto complete = [](const QString &folder) {
        return QFile::exists(folder + QStringLiteral("/initdb"))
            && QFile::exists(folder + QStringLiteral("/pg_ctl"))
            && QFile::exists(folder + QStringLiteral("/psql"));
    };
    if (complete(preferred)) return preferred;
    QDir root(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, newest first: as text, "9" would come before "16". A name that is no
    // number counts as 0 and goes last.
    std::sort(versions.begin(), versions.end(),
        [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &version : versions) {
        const QString folder = root.filePath(version + QStringLiteral("/bin"));
        if (complete(folder)) return folder;
    }
    return {};
}

std::unique_ptr<PgCluster> PgCluster::start(QString *error)
{
    return start(Options(), error);
}

std::unique_ptr<PgCluster> PgCluster::start(const Options &options, QString *error)
{
    std::unique_ptr<PgCluster> cluster(new PgCluster);
    cluster->m_options = options;
    cluster->m_bin = binaryFolder();
    if (cluster->m_bin.isEmpty()) {
        *error = QStringLiteral(
            "PostgreSQL server programs (initdb, pg_ctl, psql) were not found under "
            "/usr/lib/postgresql/*/bin. Install them with scripts/setup (package postgresql-15).");
        return nullptr;
    }
    uid_t owner = 0;
    gid_t group = 0;
    if (geteuid() == 0) {
        const passwd *account = getpwnam("postgres");
        if (!account) {
            *error = QStringLiteral(
                "Running as root, but there is no \"postgres\" account to run the test server "
                "(initdb refuses root). Install postgresql-15 with scripts/setup.");
            return nullptr;
        }
        // A non-empty m_runAs makes both runTool() and the guard go through runuser.
        cluster->m_runAs = QStringLiteral("postgres");
        owner = account->pw_uid;
        group = account->pw_gid;
        if (runuserProgram().isEmpty()) {
            *error = QStringLiteral("Running as root, but runuser was not found to start the test server.");
            return nullptr;
        }
    }

    // A short folder under /tmp: the socket path must stay below 108 bytes.
    QByteArray pattern = "/tmp/vemor-pg-XXXXXX";
    // mkdtemp() writes the chosen name over the X's in place, so `pattern` holds the real path
    // from here on.
    if (!mkdtemp(pattern.data())) {
        *error = QStringLiteral("Cannot make a temporary folder for the test server: %1")
                     .arg(qt_error_string(errno));
        return nullptr;
    }
    cluster->m_folder = QString::fromLocal8Bit(pattern);
    // mkdtemp() opens the folder to its maker alone, so without the change of owner the postgres
    // account could not create its data in it.
    if (!cluster->m_runAs.isEmpty() && chown(pattern.constData(), owner, group) != 0) {
        *error = QStringLiteral("Cannot hand the folder %1 to postgres: %2")
                     .arg(cluster->m_folder, qt_error_string(errno));
        // rmdir() is enough while the folder is still empty; no guard is there yet to remove it.
        rmdir(pattern.constData());
        return nullptr;
    }
    // From here on the guard removes the folder, whatever happens to this program.
    if (!cluster->startGuard(error)) {
        rmdir(pattern.constData());
        return nullptr;
    }
    // "trust" lets clients in without a password until setAuthentication() writes other rules. If
    // this or the server start fails, the returning unique_ptr destroys the cluster, whose closed
    // pipe makes the guard clean up.
    if (!cluster->runTool(QStringLiteral("initdb"),
            {QStringLiteral("-D"), cluster->m_folder + QStringLiteral("/data"), QStringLiteral("-A"),
                QStringLiteral("trust"), QStringLiteral("-U"), options.superuser,
                QStringLiteral("--no-sync"), QStringLiteral("--no-instructions"), QStringLiteral("-E"),
                QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
                // A default collation that is not code point order, so any comparison that
                // forgets COLLATE "C" shows up in the tests.
                QStringLiteral("--locale-provider=icu"), QStringLiteral("--icu-locale=zh")},
            error))
        return nullptr;
    // Gives 20000 to 59999. No TCP port is opened, so the number only tells clients which socket
    // in the folder to use. It is chosen once, so connection strings stay valid across stop() and
    // restart().
    cluster->m_port = 20000 + int(QRandomGenerator::global()->bounded(40000));
    if (!cluster->restart(error)) return nullptr;
    return cluster;
}

PgCluster::~PgCluster()
{
    if (m_guardPipe >= 0) {
        // This is the guard's signal: its cat reaches end of file and the clean-up begins. Waiting
        // for it below means the guard has finished when the destructor returns.
        close(m_guardPipe);
        if (m_guardPid > 0) {
            int status = 0;
            waitpid(pid_t(m_guardPid), &status, 0);
        }
    }
}

bool PgCluster::startGuard(QString *error)
{
    int fds[2];
    // O_CLOEXEC matters for the guard: the server, a tool or the guard itself would otherwise
    // inherit the writing end and keep it open, and end of file would never come.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = QStringLiteral("pipe: %1").arg(qt_error_string(errno));
        return false;
    }
    // The strings are made before the fork, since the child must not allocate memory.
    const QByteArray folder = m_folder.toLocal8Bit();
    const QByteArray pgCtl = (m_bin + QStringLiteral("/pg_ctl")).toLocal8Bit();
    const QByteArray runuser = runuserProgram().toLocal8Bit();
    const QByteArray account = m_runAs.toLocal8Bit();
    const pid_t pid = fork();
    if (pid < 0) {
        *error = QStringLiteral("fork: %1").arg(qt_error_string(errno));
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        dup2(fds[0], 0);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            // Otherwise the guard would keep the test program's output open after that program has
            // ended, and whoever reads it would go on waiting.
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        // A session of its own keeps terminal signals such as Ctrl+C, meant for the test program,
        // away from the guard.
        setsid();
        // The word after the script becomes $0, so the folder is $1, pg_ctl $2, runuser $3 and the
        // account $4.
        execl("/bin/sh", "sh", "-c", GuardScript, "vemor-pg-guard", folder.constData(), pgCtl.constData(),
            runuser.constData(), account.constData(), static_cast<char *>(nullptr));
        // _exit() skips the exit handlers and buffered output copied from the parent.
        _exit(127);
    }
    // Nothing is ever written to the end that is kept; only its closing has a meaning.
    close(fds[0]);
    m_guardPipe = fds[1];
    m_guardPid = pid;
    return true;
}

bool PgCluster::runTool(
    const QString &tool, const QStringList &arguments, QString *error, int timeoutMs) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString program = m_bin + u'/' + tool;
    if (m_runAs.isEmpty()) {
        process.start(program, arguments);
    } else {
        // The other account may have no access to the test program's current folder, but it owns
        // this one.
        process.setWorkingDirectory(m_folder);
        // "--" ends runuser's own options, so that a following -D goes to the tool.
        process.start(runuserProgram(),
            QStringList {QStringLiteral("-u"), m_runAs, QStringLiteral("--"), program} + arguments);
    }
    const bool finished = process.waitForFinished(timeoutMs);
    if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) return true;
    if (!finished) process.kill();
    QString log;
    // The log appears once pg_ctl has been asked to start the server, so a failed initdb is
    // reported without it.
    QFile logFile(m_folder + QStringLiteral("/log"));
    if (logFile.open(QIODevice::ReadOnly)) log = QString::fromUtf8(logFile.readAll().right(2000));
    *error = QStringLiteral("%1 failed (%2): %3%4")
                 .arg(tool,
                     finished ? QStringLiteral("exit code %1").arg(process.exitCode())
                              : QStringLiteral("timed out"),
                     QString::fromLocal8Bit(process.readAll()).right(2000),
                     log.isEmpty() ? QString() : QStringLiteral("\nserver log:\n") + log);
    return false;
}

// "fast" ends open sessions, rolls back their transactions and shuts down in order, so the data is
// there for a later restart(). On failure m_running stays true and the call can be repeated.
bool PgCluster::stop(QString *error)
{
    if (!m_running) return true;
    if (!runTool(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_folder + QStringLiteral("/data"), QStringLiteral("-m"),
                QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")},
            error))
        return false;
    m_running = false;
    return true;
}

// Does nothing while the server runs, so a real restart needs stop() first. The first start comes
// through here too.
bool PgCluster::restart(QString *error)
{
    if (m_running) return true;
    // Unix socket only: no TCP address is opened at all.
    QString serverOptions = QStringLiteral("-c listen_addresses='' -k %1 -p %2 -c max_connections=%3")
                                .arg(m_folder)
                                .arg(m_port)
                                .arg(m_options.maxConnections);
    // "work_mem=1MB" becomes " -c work_mem=1MB". pg_ctl hands the whole string to a shell, so a
    // value with blanks has to bring its own quotes.
    for (const QString &setting : m_options.settings)
        serverOptions += QStringLiteral(" -c ") + setting;
    // Appended last because the last -c for a name wins: without `durable`, these values override
    // the same names in `settings`.
    if (!m_options.durable)
        serverOptions += QStringLiteral(" -c fsync=off -c synchronous_commit=off -c full_page_writes=off");
    // -l gives the server a log file in place of the pipe runTool() reads from.
    if (!runTool(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_folder + QStringLiteral("/data"), QStringLiteral("-l"),
                m_folder + QStringLiteral("/log"), QStringLiteral("-w"), QStringLiteral("-t"),
                QStringLiteral("60"), QStringLiteral("-o"), serverOptions, QStringLiteral("start")},
            error))
        return false;
    m_running = true;
    return true;
}

// Replaces all access rules. The server takes the first line that matches, and a reload affects
// new connections only. execute() passes no password, so the lines must still let the superuser in
// over the socket without one.
bool PgCluster::setAuthentication(const QStringList &lines, QString *error)
{
    QFile file(m_folder + QStringLiteral("/data/pg_hba.conf"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write((lines.join(u'\n') + u'\n').toUtf8()) < 0) {
        *error = QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    // Closing writes out the buffered text, which must be in the file before the server reads it
    // again.
    file.close();
    return runTool(QStringLiteral("pg_ctl"),
        {QStringLiteral("-D"), m_folder + QStringLiteral("/data"), QStringLiteral("reload")}, error);
}

QString PgCluster::connectionString(const QString &database) const
{
    // A host that starts with a slash is taken by libpq as the folder of the Unix socket.
    return QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
        .arg(m_folder)
        .arg(m_port)
        .arg(m_options.superuser, database);
}

// The folder goes into the query because its slashes do not fit the host part: /tmp/x becomes
// %2Ftmp%2Fx. The superuser and the database are inserted unencoded, so they must be plain names.
QString PgCluster::uri(const QString &database) const
{
    // Concatenated, not arg(): the encoded folder is full of "%2F".
    return QStringLiteral("postgresql://") + m_options.superuser + QStringLiteral("@/") + database + QStringLiteral("?host=")
        + QString::fromUtf8(QUrl::toPercentEncoding(m_folder)) + QStringLiteral("&port=")
        + QString::number(m_port);
}

// psql runs under the test program's own account; -U alone chooses the role. Several statements in
// one `sql` run as one transaction unless they control it themselves, so CREATE DATABASE needs a
// call of its own.
bool PgCluster::execute(const QString &sql, QString *error, const QString &database) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // -X skips the user's psqlrc, which could change the behaviour, and ON_ERROR_STOP turns an SQL
    // error into a failing exit code.
    process.start(m_bin + QStringLiteral("/psql"),
        {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
            QStringLiteral("-h"), m_folder, QStringLiteral("-p"), QString::number(m_port),
            QStringLiteral("-U"), m_options.superuser, QStringLiteral("-d"), database,
            QStringLiteral("-c"), sql});
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0)
        return true;
    *error = QStringLiteral("psql failed: %1").arg(QString::fromLocal8Bit(process.readAll()));
    return false;
}

} // namespace testsupport
