#include "conformance.h"
#include "platform/docdb/testing.h"

#include <QCoreApplication>
#include <QTest>

// The conformance suite on SQLite: once in memory, once on a file (WAL).
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    DocdbConformance memory([] { return docdb::testing::freshDatabase(); });
    int failures = QTest::qExec(&memory, argc, argv);
    DocdbConformance file([] {
        auto db = docdb::Database::openTemporary();
        return db ? std::move(*db) : nullptr;
    });
    failures += QTest::qExec(&file, argc, argv);
    return failures;
}
