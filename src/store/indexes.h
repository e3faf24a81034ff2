#pragma once

#include "platform/docdb/database.h"

#include <QList>

/**
 * The indexes the program's own queries need, in one place: the database applies exactly these
 * when the program opens it, and drops those a former list had. An area that adds a query on a
 * collection group, or a filtered query on a large collection, adds its row here; the store's
 * index test then runs that query with the SQLite plan check and fails on a full group scan.
 */
QList<docdb::Database::IndexDefinition> programIndexes();

/**
 * Fields the program filters on that no index serves, because their values match many documents:
 * a server that plans by the spread of values keeps it for them (Database::applyFilterStatistics).
 */
QStringList programFilterStatistics();

/**
 * The full-text indexes of the program's searches; the database applies them with the indexes and
 * keeps them in step with every write.
 */
QList<docdb::Database::SearchIndexDefinition> programSearchIndexes();
