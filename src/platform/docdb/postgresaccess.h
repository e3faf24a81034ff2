#pragma once

#include "platform/docdb/postgresconnection.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What lets a shared PostgreSQL server itself decide who reaches which documents: a group role for
// the team's program copies, row-level security on the documents, and functions that run with the
// owner's rights. The rules are SQL files beside this one (postgres*.sql), which the program carries
// and the administrator's setup runs as the database's owner.
namespace docdb::postgres {

/** What the server says to a person taken off the team their connection was bound with. */
inline constexpr char NoLongerMemberMessage[] = "no longer a member of the team";

/**
 * Connections the shared login (the pre-sign-in login, which needs only the team's server key) may
 * hold at once on the server.
 */
inline constexpr int SharedLoginConnections = 20;

/**
 * The key the schema's setup and upgrades hold (as an advisory lock) while they run; a sweep holds
 * it shared while it writes, so it never writes under a running setup.
 */
inline constexpr char SetupLockKey[] = "5641308471";

/** The group role every member's login role belongs to. */
inline constexpr char MemberRole[] = "vemor_member";

/** The group role of the shared login: the sign-up, sign-in and reset functions, nothing else. */
inline constexpr char GateRole[] = "vemor_gate";

/**
 * The rules file of what only a superuser can give the database's owner, and take from everyone
 * else (postgressuperuser.sql): the administrator runs it with psql as a superuser on the database
 * (the README's first command), the setup runs it when it runs as a superuser, and checks it
 * otherwise (ownerPowersCheck()). The package installs it as InstalledSuperuserScript.
 */
inline constexpr char SuperuserScript[] = "postgressuperuser.sql";
inline constexpr char InstalledSuperuserScript[] = "/usr/share/vemorerp/postgressuperuser.sql";

/** The text of the superuser's rules file, as the program carries it. */
QByteArray superuserScript();

/** Runs the superuser's rules file on \a superuser's database (statement by statement). */
Result<void> runSuperuserStep(Connection &superuser);

/**
 * A query that answers true when the current user holds all that the superuser's step gives the
 * database's owner, and everyone else lacks what it takes from them.
 */
QByteArray ownerPowersCheck();

/** What the setup says when the superuser's step did not run on \a database: what to run, and where. */
QString superuserStepMissing(const QString &database);

/** A new server key for the shared login: random, six groups of four letters and digits. */
QByteArray newServerKey();

/** One statement of a rules file: its text and the line it starts on. */
struct ScriptStatement {
    QByteArray sql;
    int line = 0;
};

/**
 * A rules file as statements: split at the semicolons outside quotes, dollar-quoted bodies and
 * comments. An unclosed quote or comment is an error naming \a file and the line.
 */
Result<QList<ScriptStatement>> scriptStatements(const QString &file, const QByteArray &text);

/**
 * Runs the statements of a rules file, \a text, on \a owner; the first that fails stops it, and its
 * error names \a file and the line.
 */
Result<void> runScript(Connection &owner, const QString &file, const QByteArray &text);

/**
 * Creates or renews the access rules, as the database's owner inside the caller's transaction,
 * after the documents' and the accounts' tables exist: the rules' SQL files, which the program
 * carries, in order. Idempotent; the first statement that fails stops it, and its error names the
 * file and line.
 *
 * Each person connects with a login role of their own (vemor_logins), a member of vemor_member; the
 * shared login only reaches the sign-in functions and the global documents. A connection proves who
 * it is with vemor_bind(session id, session secret): the server checks the secret against the
 * accounts' sessions and that the session's person is the connection's login, and binds the
 * connection (its backend and a random nonce only the server hands out) to that person; vemor_uid()
 * names the bound person, or nobody. Members reach GLOBALS for reading; their own USER record (not
 * its teamId or role, which only the team operations set) and the heartbeats their copies made;
 * the records of the teams whose member list holds them; and the USER records of their team mates
 * for reading. Only a team's leader changes its member list, leader or name, or deletes it, and a
 * person joins a list only through the member key they showed: vemor_find_teamless(key) finds a
 * person without a team for a leader, hands out only the fields a team page shows, and lets the
 * leader's team list that person once. The key is kept by the server and read by its person with
 * vemor_my_member_key(). The accounts' tables are readable by no member, and members make no
 * temporary tables. What one member can make the server do and keep is bounded (postgreslimits.sql),
 * the guard checks the shape of what a member writes (postgresguard.sql), and changes are announced
 * only to those who may read them (postgreschannels.sql).
 */
Result<void> runAccessControl(Connection &owner);

/**
 * The secret of a person's login role, derived from their password's stored hash (as the server's
 * vemor_login_secret() does): a copy that signed in knows it, the server keeps only its verifier.
 */
QByteArray loginSecret(const QByteArray &passwordHash);

/** True for a role name the setup accepts (lower-case letters, digits, "_"; it is quoted anyway). */
bool isPlainRoleName(const QByteArray &name);

} // namespace docdb::postgres
