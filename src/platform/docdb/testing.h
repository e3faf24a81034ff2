#pragma once

#include "platform/docdb/database.h"

#include <memory>

namespace docdb::testing {

/** A fresh, empty in-memory database for one test; aborts the test program if SQLite fails. */
std::unique_ptr<Database> freshDatabase();

} // namespace docdb::testing
