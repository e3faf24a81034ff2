#pragma once

#include "platform/docdb/postgresaccess.h"
#include "support/pgcluster.h"

#include <QString>

namespace testsupport {

// What the README's administrator does as a superuser before the set-up: the owner's login, the
// database it owns and the grants the access rules need of a superuser. The owner's connection
// string, or an empty one with `error` set.
inline QString ownedDatabase(PgCluster &cluster, QString *error,
    const QString &owner = QStringLiteral("team_owner"), const QString &database = QStringLiteral("shared"))
{
    if (!cluster.execute(QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE").arg(owner), error)
        || !cluster.execute(QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(database, owner), error))
        return {};
    for (const QByteArray &sql : docdb::postgres::ownerPowerStatements(owner.toUtf8())) {
        if (!cluster.execute(QString::fromUtf8(sql), error, database)) return {};
    }
    return cluster.connectionString(database).replace(QStringLiteral("user=vemor"), QStringLiteral("user=") + owner);
}

} // namespace testsupport
