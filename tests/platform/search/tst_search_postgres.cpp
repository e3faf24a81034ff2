/*
 * Runs the shared SearchSuite on a PostgreSQL server started for this run and returns the suite's
 * result as the exit code. The suite gets two ways to open the same database: the first opens it
 * and then empties it, the second only opens it and so sees what the first connection wrote. The
 * server has to outlive the suite, whose connections lead to it, so it is created first.
 */
#include "platform/docdb/postgresbackend.h"
#include "searchsuite.h"
#include "support/pgcluster.h"
#include "support/testmain.h"

#include <QCoreApplication>
#include <QTest>
#include <cstdio>

namespace tst_search_postgres {

// The search suite on PostgreSQL, against a throwaway server of its own. Every test starts on an
// empty database without search tables or triggers.
static int runSearchPostgres(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString error;
    auto cluster = testsupport::PgCluster::start(&error);
    if (!cluster) {
        std::fprintf(stderr, "FAIL: cannot start a PostgreSQL test server: %s\n", qPrintable(error));
        return 1;
    }
    const QString uri = cluster->uri();
    const auto open = [&]() -> std::unique_ptr<docdb::Database> {
        auto backend = docdb::PostgresBackend::open(uri);
        if (!backend) {
            qWarning().noquote() << backend.error().message;
            return nullptr;
        }
        return std::make_unique<docdb::Database>(std::move(*backend));
    };
    SearchSuite suite(
        [&]() -> std::unique_ptr<docdb::Database> {
            auto db = open();
            if (!db) return nullptr;
            QString failed;
            // Opening comes before this, as TRUNCATE has no IF EXISTS and needs docdb_documents to
            // be there.
            const bool emptied = cluster->execute(
                QStringLiteral("DROP TRIGGER IF EXISTS docdb_search_write ON docdb_documents;"
                               " DROP TRIGGER IF EXISTS docdb_search_delete ON docdb_documents;"
                               " DROP TABLE IF EXISTS docdb_search, docdb_search_indexes;"
                               " TRUNCATE docdb_documents;"),
                &failed);
            if (!emptied) qWarning().noquote() << failed;
            // A database that could not be emptied is withheld, so leftovers cannot colour a test.
            return emptied ? std::move(db) : nullptr;
        },
        open);
    return QTest::qExec(&suite, argc, argv);
}
VEMOR_TEST_OWN_MAIN(runSearchPostgres)

} // namespace tst_search_postgres
