#pragma once

// A throwaway server set up with the access rules as the README makes one, with people who have
// accounts, sessions and login roles of their own, and plain libpq connections that do what a
// member (or anyone, on the shared login) could do by hand.

#include "platform/auth/postgresaccountstore.h"
#include "platform/docdb/docdb.h"
#include "platform/docdb/postgresaccess.h"
#include "platform/docdb/postgresbackend.h"
#include "support/owneddatabase.h"
#include "support/pgcluster.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QJsonArray>
#include <QStringList>
#include <QTest>
#include <libpq-fe.h>
#include <memory>
#include <vector>

namespace accessfixture {

// A plain libpq connection: what a member could do with their login and nothing else.
class Raw {
public:
    explicit Raw(const QString &connectionString)
        : m_connection(PQconnectdb(connectionString.toUtf8().constData()))
    {
    }
    ~Raw() { PQfinish(m_connection); }
    Raw(const Raw &) = delete;
    Raw &operator=(const Raw &) = delete;
    bool connected() const { return PQstatus(m_connection) == CONNECTION_OK; }
    QString connectError() const { return QString::fromUtf8(PQerrorMessage(m_connection)).trimmed(); }

    /** The first value, or "ERROR <sqlstate>". */
    QString run(const QByteArray &sql, const QList<QByteArray> &params = {})
    {
        std::vector<const char *> values;
        for (const QByteArray &param : params)
            values.push_back(param.constData());
        PGresult *result = PQexecParams(
            m_connection, sql.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(result);
        QString value;
        m_message.clear();
        if (status == PGRES_TUPLES_OK && PQntuples(result) > 0)
            value = QString::fromUtf8(PQgetvalue(result, 0, 0));
        else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            value = QStringLiteral("ERROR ")
                + QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
            m_message = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
        }
        PQclear(result);
        return value;
    }
    /**
     * Signs in as a copy does, each call committed on its own: the uid, "nobody" for a wrong
     * password, or the error of the first call.
     */
    QString signIn(const QByteArray &address, const QByteArray &attempt, const QByteArray &session,
        const QByteArray &verifier, const QByteArray &device = QByteArray())
    {
        const QString tried
            = run("SELECT vemor_auth_try_sign_in($1, $1, $2, $3, 'h', repeat('0', 64), 0, $4, $5)",
                {address, attempt, session, verifier, device});
        if (!tried.isEmpty()) return tried;
        return run("SELECT coalesce(uid, 'nobody') FROM vemor_auth_signed_in($1)", {session});
    }
    /** Starts \a sql without waiting for it; finish() waits for its outcome. */
    bool send(const QByteArray &sql) { return PQsendQuery(m_connection, sql.constData()) == 1; }
    /** Whether what send() started is still running. */
    bool busy()
    {
        PQconsumeInput(m_connection);
        return PQisBusy(m_connection) == 1;
    }
    /** The outcome of what send() started: the first value, or "ERROR <sqlstate>". */
    QString finish()
    {
        QString value;
        while (PGresult *result = PQgetResult(m_connection)) {
            const ExecStatusType status = PQresultStatus(result);
            if (status == PGRES_TUPLES_OK && PQntuples(result) > 0 && value.isEmpty())
                value = QString::fromUtf8(PQgetvalue(result, 0, 0));
            else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
                value = QStringLiteral("ERROR ")
                    + QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
            PQclear(result);
        }
        if (value.isEmpty() && PQstatus(m_connection) != CONNECTION_OK) value = QStringLiteral("ERROR ");
        return value;
    }
    /** The whole message of the last error. */
    QString message() const { return m_message; }
    /** A SCRAM verifier, as a copy computes one for a login's secret. */
    QByteArray verifier(const QByteArray &secret)
    {
        char *made = PQencryptPasswordConn(m_connection, secret.constData(), "", "scram-sha-256");
        const QByteArray result(made ? made : "");
        PQfreemem(made);
        return result;
    }

    /** Listens on the public channel and on every channel the server hands this connection. */
    bool listenToAll()
    {
        QList<QByteArray> channels {"docdb_changes"};
        PGresult *result = PQexec(m_connection, "SELECT c FROM vemor_listen_channels() AS c");
        const bool listed = PQresultStatus(result) == PGRES_TUPLES_OK;
        for (int row = 0; listed && row < PQntuples(result); ++row)
            channels.append(PQgetvalue(result, row, 0));
        PQclear(result);
        for (const QByteArray &channel : std::as_const(channels)) {
            char *quoted = PQescapeIdentifier(m_connection, channel.constData(), size_t(channel.size()));
            const QString done = run(QByteArray("LISTEN ") + quoted);
            PQfreemem(quoted);
            if (!done.isEmpty()) return false;
        }
        return listed;
    }

    /** Every path announced to this connection so far, once each, sorted. */
    QStringList heard()
    {
        PQconsumeInput(m_connection);
        while (PGnotify *notification = PQnotifies(m_connection)) {
            const QString path = QString::fromUtf8(notification->extra);
            if (!m_heard.contains(path)) m_heard.append(path);
            PQfreemem(notification);
        }
        m_heard.sort();
        return m_heard;
    }
    void forget() { m_heard.clear(); }

private:
    PGconn *m_connection;
    QStringList m_heard;
    QString m_message;
};

struct Person {
    QString uid;
    QString session;
    QByteArray secret;
    QByteArray passwordHash; // what the account keeps; hashOf(uid) unless set
    QString login; // the login role the setup made for the account
    QByteArray loginSecret;
    QByteArray address; // uid@x unless set
};

inline QByteArray hashOf(const QString &uid)
{
    return "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHRzYWx0c2FsdA$"
        + QByteArray(uid.toUtf8() + "hashhashhash").toBase64(QByteArray::OmitTrailingEquals);
}

inline QJsonArray ids(const QStringList &list)
{
    return QJsonArray::fromStringList(list);
}

// The team's server key in these tests: the shared login's password.
inline constexpr char ServerKey[] = "team-server-key";

// The server: an owner, the documents' and the accounts' tables, the access rules, the shared login
// "copies" (the server key its only secret) and each person's own login, which answers to its secret
// only.
class AccessServer {
public:
    bool start(const QList<Person *> &people, QString *error)
    {
        m_cluster = testsupport::PgCluster::start(error);
        if (!m_cluster) return false;
        m_ownerUri = testsupport::ownedDatabase(*m_cluster, error);
        if (m_ownerUri.isEmpty()) return false;
        auto accounts = auth::PostgresAccountStore::open(m_ownerUri);
        if (!accounts) return fail(accounts.error().message, error);
        const QList<docdb::IndexSpec> indexes {
            {QStringLiteral("Order"), {*docdb::FieldPath::fromDotted("status")}}};
        auto setUp = docdb::PostgresBackend::setUpAccessControl(m_ownerUri, indexes, "copies", ServerKey);
        if (!setUp) return fail(setUp.error().message, error);
        // Twice is harmless: an upgrade runs it again, and the shared login keeps its key.
        QByteArray made;
        auto again = docdb::PostgresBackend::setUpAccessControl(
            m_ownerUri, indexes, "copies", QByteArray(), {}, &made);
        if (!again) return fail(again.error().message, error);
        if (!made.isEmpty()) return fail(QStringLiteral("the setup made a new key"), error);
        m_memberUri = withUser(QStringLiteral("user=copies password=") + QLatin1String(ServerKey));

        Raw owner(m_ownerUri);
        for (Person *person : people) {
            if (person->passwordHash.isEmpty()) person->passwordHash = hashOf(person->uid);
            if (person->address.isEmpty()) person->address = person->uid.toUtf8() + "@x";
            const QByteArray sha
                = QCryptographicHash::hash(person->secret, QCryptographicHash::Sha256).toHex();
            if (!owner
                     .run("INSERT INTO vemor_auth_sessions (id, uid, secret_hash, created_at, secret_sha256)"
                          " VALUES ($1, $2, 'x', 0, $3)",
                         {person->session.toUtf8(), person->uid.toUtf8(), sha})
                     .isEmpty()
                || !owner
                        .run("INSERT INTO vemor_auth_accounts VALUES ($1, $2, $2, $3, 0, 0)",
                            {person->uid.toUtf8(), person->address, person->passwordHash})
                        .isEmpty())
                return fail(owner.message(), error);
        }
        // The setup run again makes the login roles of the accounts made before it, as an upgrade.
        auto upgraded
            = docdb::PostgresBackend::setUpAccessControl(m_ownerUri, indexes, "copies", QByteArray());
        if (!upgraded) return fail(upgraded.error().message, error);
        for (Person *person : people) {
            person->login = owner.run("SELECT role FROM vemor_logins WHERE uid = $1", {person->uid.toUtf8()});
            if (!person->login.startsWith(u"vemor_p_")) return fail(person->login, error);
            person->loginSecret = docdb::postgres::loginSecret(person->passwordHash);
        }
        // The people's logins answer to their secrets only, and the shared login to the server key,
        // as on a real server.
        return m_cluster->setAuthentication({QStringLiteral("local all copies scram-sha-256"),
                                                QStringLiteral("local all +vemor_member scram-sha-256"),
                                                QStringLiteral("local all all trust")},
            error);
    }

    /** The setup run again, as after an upgrade: it recounts what the teams made meanwhile hold. */
    bool setUpAgain(QString *error, ServerKeyCheck *keyCheck = nullptr)
    {
        const QList<docdb::IndexSpec> indexes {
            {QStringLiteral("Order"), {*docdb::FieldPath::fromDotted("status")}}};
        auto again = docdb::PostgresBackend::setUpAccessControl(
            m_ownerUri, indexes, "copies", QByteArray(), {}, nullptr, keyCheck);
        return again || fail(again.error().message, error);
    }

    testsupport::PgCluster &cluster() { return *m_cluster; }
    const QString &ownerUri() const { return m_ownerUri; }
    /** The shared login with the server key, which speaks for nobody. */
    const QString &memberUri() const { return m_memberUri; }
    /** The shared login as a copy that does not have the key, or has \a key. */
    QString keylessUri(const QString &key = QString()) const
    {
        return withUser(
            QStringLiteral("user=copies") + (key.isEmpty() ? QString() : QStringLiteral(" password=") + key));
    }

    /** A plain libpq connection with the person's own login, as a member could make one. */
    QString as(const Person &person) const
    {
        return withUser(
            QStringLiteral("user=%1 password=%2").arg(person.login, QString::fromLatin1(person.loginSecret)));
    }
    docdb::PostgresBackend::ServerLogin loginOf(const Person &person) const
    {
        return {person.login, person.loginSecret, person.session, person.secret};
    }
    /** A program copy's database as \a person, or before sign-in when the uid is empty. */
    std::unique_ptr<docdb::Database> member(
        const Person &person, const docdb::PostgresBackend::Options &options = {}) const
    {
        auto backend = docdb::PostgresBackend::open(m_memberUri, options);
        if (!backend) {
            qWarning().noquote() << backend.error().message;
            return nullptr;
        }
        if (!person.uid.isEmpty()) {
            auto bound = (*backend)->bindSession(loginOf(person));
            if (!bound) {
                qWarning().noquote() << bound.error().message;
                return nullptr;
            }
        }
        return std::make_unique<docdb::Database>(std::move(*backend));
    }

private:
    QString withUser(const QString &user) const
    {
        return m_cluster->connectionString(QStringLiteral("shared"))
            .replace(QStringLiteral("user=vemor"), user);
    }
    static bool fail(const QString &message, QString *error)
    {
        *error = message;
        return false;
    }

    std::unique_ptr<testsupport::PgCluster> m_cluster;
    QString m_ownerUri;
    QString m_memberUri;
};

} // namespace accessfixture
