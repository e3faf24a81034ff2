#pragma once

#include "model/documentrecords.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace docdb {
class Database;
}

// Drops from the document's bind lists the records that no longer exist: the orders, line items,
// purchase orders, clients and bookkeeping entries it names are looked up in its team, and an id
// whose record is known to be gone is removed from the stored list (a failed lookup keeps it). Only
// those ids are removed, never the whole list rewritten. Nothing is written when every record is
// there; a failed write is printed. Deletions call this for the documents bound to what they deleted.
QCoro::Task<void> verifyDocumentBindings(docdb::Database &db, QString teamId, Document document);
