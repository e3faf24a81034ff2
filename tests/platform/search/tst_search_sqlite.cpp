#include "searchsuite.h"
#include "support/testmain.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

namespace tst_search_sqlite {

// The search suite on an SQLite file; the second connection is another program copy on that file.
static int runSearchSqlite(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    int made = 0;
    QString last;
    SearchSuite suite(
        [&]() -> std::unique_ptr<docdb::Database> {
            last = dir.filePath(QStringLiteral("search%1.sqlite").arg(++made));
            auto db = docdb::Database::openSqlite(last);
            return db ? std::move(*db) : nullptr;
        },
        [&]() -> std::unique_ptr<docdb::Database> {
            auto db = docdb::Database::openSqlite(last);
            return db ? std::move(*db) : nullptr;
        });
    return QTest::qExec(&suite, argc, argv);
}
VEMOR_TEST_OWN_MAIN(runSearchSqlite)

} // namespace tst_search_sqlite
