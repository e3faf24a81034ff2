#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace testsupport {

/**
 * A throwaway PostgreSQL server for one test program: initdb into a new temporary folder, listening
 * only on a unix socket in that folder (no TCP at all), on a random port number. The folder and the
 * server go away when the object is destroyed, and also when the test program dies in any other way:
 * a small guard process waits for the program's end and then stops the server and removes the folder.
 *
 * As root (CI), the folder belongs to the "postgres" account and the server runs as that account,
 * since initdb refuses to run as root.
 */
class PgCluster {
public:
    struct Options {
        /** Durable writes (fsync) as on a real server; off by default to keep tests fast. */
        bool durable = false;
        /** The server's connection slots; the stock server has 100. */
        int maxConnections = 40;
        /** More server settings, each "name=value" (passed as -c). */
        QStringList settings;
        /** The superuser's name; a test that makes a role "vemor" of its own names it otherwise. */
        QString superuser = QStringLiteral("vemor");
    };

    /** Starts a cluster; on failure returns nullptr and sets \a error to a message that says why. */
    static std::unique_ptr<PgCluster> start(QString *error);
    static std::unique_ptr<PgCluster> start(const Options &options, QString *error);
    ~PgCluster();

    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;

    /** libpq key=value string for \a database as the superuser (trust authentication). */
    QString connectionString(const QString &database = QStringLiteral("postgres")) const;
    /** The same as a postgresql:// URI. */
    QString uri(const QString &database = QStringLiteral("postgres")) const;
    QString socketDirectory() const { return m_folder; }
    int port() const { return m_port; }

    /** Stops the server (fast shutdown); clients see their connections end. */
    bool stop(QString *error);
    /** Starts it again on the same folder and port. */
    bool restart(QString *error);
    bool isRunning() const { return m_running; }
    /** The data folder (postmaster.pid, the configuration). */
    QString dataDirectory() const { return m_folder + QStringLiteral("/data"); }

    /** Replaces pg_hba.conf with \a lines and has the server read it again. */
    bool setAuthentication(const QStringList &lines, QString *error);

    /** Runs SQL as the superuser with psql; for setting up databases and roles in tests. */
    bool execute(
        const QString &sql, QString *error, const QString &database = QStringLiteral("postgres")) const;

    /** The folder of the server programs (initdb, pg_ctl, psql), or empty when they are missing. */
    static QString binaryFolder();

private:
    PgCluster() = default;
    bool runTool(
        const QString &tool, const QStringList &arguments, QString *error, int timeoutMs = 60000) const;
    bool startGuard(QString *error);

    QString m_bin;
    QString m_folder;
    QString m_runAs; // "postgres" when we are root
    int m_port = 0;
    Options m_options;
    bool m_running = false;
    int m_guardPipe = -1;
    qint64 m_guardPid = -1;
};

} // namespace testsupport
