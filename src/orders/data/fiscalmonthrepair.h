#pragma once

#include "model/result.h"

#include <QString>

namespace docdb {
class Database;
}

// Orders and line items that older versions stored without a fiscal month count in no month's
// figures. This gives each order the month of its date and each such line item its order's month
// (a line item whose order is gone: the month of its own time), and moves what the line items add into
// that month's figures. One transaction per few orders, each reading what it changes, so copies that
// open the team at the same time count every record once. How many records it filled; the demo team
// and an empty id have none.
//
// Line items are found by their index. Orders without a month are those of such line items and, with
// `allOrders`, every other one, which costs a read of all the team's orders: an order's own month is
// in no figure, so that read is done once per team on a computer.
Result<int> fillMissingFiscalMonths(docdb::Database *db, const QString &teamId, bool allOrders = true);
