#include "conformance.h"
#include "platform/docdb/postgresbackend.h"
#include "support/pgcluster.h"
#include "support/testmain.h"

#include <QCoreApplication>
#include <QTest>
#include <cstdio>
#include <libpq-fe.h>
#include <memory>

namespace tst_docdb_conformance_postgres {

// The conformance suite on PostgreSQL, against a throwaway server of its own. Every test starts on
// an empty document table.
static int runConformancePostgres(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString error;
    auto cluster = testsupport::PgCluster::start(&error);
    if (!cluster) {
        std::fprintf(stderr, "FAIL: cannot start a PostgreSQL test server: %s\n", qPrintable(error));
        return 1;
    }
    const QString uri = cluster->uri();
    // Kept open for the whole run: emptying the table per test should not cost a connection.
    std::unique_ptr<PGconn, decltype(&PQfinish)> admin(nullptr, PQfinish);
    DocdbConformance suite(
        [&]() -> std::unique_ptr<docdb::Database> {
            auto backend = docdb::PostgresBackend::open(uri);
            if (!backend) {
                qWarning().noquote() << backend.error().message;
                return nullptr;
            }
            if (!admin) admin.reset(PQconnectdb(cluster->connectionString().toUtf8().constData()));
            PGresult *emptied = PQexec(admin.get(), "TRUNCATE docdb_documents");
            const bool ok = PQresultStatus(emptied) == PGRES_COMMAND_OK;
            if (!ok) qWarning() << "TRUNCATE failed:" << PQerrorMessage(admin.get());
            PQclear(emptied);
            if (!ok) return nullptr;
            return std::make_unique<docdb::Database>(std::move(*backend));
        },
        [&]() -> std::unique_ptr<docdb::Database> {
            auto backend = docdb::PostgresBackend::open(uri);
            return backend ? std::make_unique<docdb::Database>(std::move(*backend)) : nullptr;
        });
    const int failures = QTest::qExec(&suite, argc, argv);
    admin.reset();
    return failures;
}
VEMOR_TEST_OWN_MAIN(runConformancePostgres)

} // namespace tst_docdb_conformance_postgres
