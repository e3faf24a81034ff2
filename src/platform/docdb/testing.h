#pragma once

#include "platform/docdb/database.h"

#include <QList>
#include <QString>
#include <memory>

namespace docdb::testing {

/** A fresh, empty in-memory database for one test; aborts the test program if SQLite fails. */
std::unique_ptr<Database> freshDatabase();

/** A query that read every document of a collection group, with SQLite's EXPLAIN QUERY PLAN lines. */
struct FullScan {
    QString query;
    QString plan;
};

/**
 * Turns the query plan check on or off for every SQLite database of the process, and forgets what
 * it recorded. While on, each collection-group query and each query with an array filter is
 * explained before it runs, and one that no index serves is recorded (a collection small enough to
 * be read whole is not, where an index could have served); so is each statement of a text search
 * and of keeping its entries that reads a table whole. A test of an area opens its database with the
 * program's declared indexes, turns this on, runs the area's queries and expects takeFullScans() to be empty.
 */
void setQueryPlanCheck(bool enabled);
/** The full scans recorded since the last call. */
QList<FullScan> takeFullScans();

} // namespace docdb::testing
