#pragma once

#include "platform/docdb/postgresconnection.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// The administrator's setup of a shared server and what keeps it going whatever members and key
// holders do meanwhile (the setup itself is PostgresBackend::setUpAccessControl()).
namespace docdb::postgres {

/** A session the setup ended because it stood in its way. */
struct EndedSession {
    int pid = 0;
    QString login;
    QString person; // the person it spoke for, if it was bound to one
    QString address; // empty for this machine's socket
};

/**
 * Ends, for as long as it runs, every session that keeps one of the owner's sessions waiting for a
 * lock a moment (all but the owner's own and a superuser's): the setup then never waits on what
 * members and key holders hold, nor on them taking it again. On a connection and a thread of its
 * own.
 */
class SetupWatch {
public:
    /** Starts watching the sessions of the owner \a where logs in as. */
    static Result<std::unique_ptr<SetupWatch>> start(const ConnectionString &where);
    ~SetupWatch();
    SetupWatch(const SetupWatch &) = delete;
    SetupWatch &operator=(const SetupWatch &) = delete;

    /** Stops watching; the sessions it ended. */
    QList<EndedSession> stop();

private:
    SetupWatch() = default;
    void watch();

    std::unique_ptr<Connection> m_connection;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    QList<EndedSession> m_ended;
};

/** The rule vemor_ended_sessions names for a session the setup ended. */
inline constexpr char InTheWayOfTheSetup[] = "in the way of the setup";

/** Records \a ended in vemor_ended_sessions, for the administrator, where the rules made the table. */
Result<void> recordEndedSessions(Connection &owner, const QList<EndedSession> &ended);

/**
 * The sessions the owner's setups ended since \a since (the server's time), by whatever rule, each
 * as "login (person) from address".
 */
Result<QStringList> sessionsEndedBySetup(Connection &owner, const QByteArray &since);

} // namespace docdb::postgres
