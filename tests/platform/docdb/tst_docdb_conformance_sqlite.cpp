#include "conformance.h"
#include "platform/docdb/testing.h"
#include "support/testmain.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

namespace tst_docdb_conformance_sqlite {

// The conformance suite on SQLite: once in memory, once on a file (WAL).
static int runConformanceSqlite(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    DocdbConformance memory([] { return docdb::testing::freshDatabase(); });
    int failures = QTest::qExec(&memory, argc, argv);
    // A folder per test, so that a second connection can open the same file.
    std::unique_ptr<QTemporaryDir> dir;
    const auto path = [&] { return dir->filePath(QStringLiteral("vemor.sqlite")); };
    DocdbConformance file(
        [&]() -> std::unique_ptr<docdb::Database> {
            dir = std::make_unique<QTemporaryDir>();
            auto db = docdb::Database::openSqlite(path());
            return db ? std::move(*db) : nullptr;
        },
        [&]() -> std::unique_ptr<docdb::Database> {
            auto db = docdb::Database::openSqlite(path());
            return db ? std::move(*db) : nullptr;
        });
    failures += QTest::qExec(&file, argc, argv);
    return failures;
}
VEMOR_TEST_OWN_MAIN(runConformanceSqlite)

} // namespace tst_docdb_conformance_sqlite
