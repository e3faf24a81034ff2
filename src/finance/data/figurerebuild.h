#pragma once

#include "finance/data/figurerules.h"
#include "model/result.h"

#include <QHash>

namespace docdb {
class Database;
}

// Every derived figure recomputed from the records of one team, for repairing what upkeep missed
// (a copy that crashed between reading and writing, records changed by hand, an older version).
struct RebuiltFigures {
    figures::FigureSheet team;
    QHash<QString, figures::FigureSheet> clients; // client id -> "totalSale" by month
    QHash<QString, QHash<QString, figures::SizeSale>> sizes; // product id -> size id -> sold
};

// Reads the team's orders, line items, shipments, purchase orders and ledger entries. A record
// that does not decode is left out and named in the log.
Result<RebuiltFigures> computeFigures(docdb::Database *db, const QString &teamId);

// Writes what computeFigures gives: the team's aggregate (other top-level fields kept), every
// client's "totalSale" per year, every product size's sold pieces and value and the product's
// summary. Only documents that differ are written.
Result<void> rebuildFigures(docdb::Database *db, const QString &teamId);
