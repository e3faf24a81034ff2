/*
 * Opens an in-memory database and moves it out to the caller; a failed open ends the process.
 */
#include "platform/docdb/testing.h"

namespace docdb::testing {

std::unique_ptr<Database> freshDatabase()
{
    auto database = Database::openInMemory();
    if (!database)
        qFatal("docdb: cannot open an in-memory database: %s", qPrintable(database.error().message));
    return std::move(*database);
}

} // namespace docdb::testing
