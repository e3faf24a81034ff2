#pragma once

#include "platform/docdb/postgresaccess.h"
#include "support/pgcluster.h"

#include <QString>

namespace testsupport {

// The README's superuser step, the rules file the program carries, as psql runs it on \a database.
inline bool superuserStep(PgCluster &cluster, const QString &database, QString *error)
{
    return cluster.execute(QString::fromUtf8(docdb::postgres::superuserScript()), error, database);
}

// What the README's administrator does as a superuser before the set-up: the owner's login, the
// database it owns and the grants the access rules need of a superuser. The owner's connection
// string, or an empty one with `error` set.
inline QString ownedDatabase(PgCluster &cluster, QString *error,
    const QString &owner = QStringLiteral("team_owner"), const QString &database = QStringLiteral("shared"))
{
    if (!cluster.execute(QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE").arg(owner), error)
        || !cluster.execute(QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(database, owner), error))
        return {};
    if (!superuserStep(cluster, database, error)) return {};
    return cluster.connectionString(database).replace(
        QStringLiteral("user=vemor"), QStringLiteral("user=") + owner);
}

} // namespace testsupport
