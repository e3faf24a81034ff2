#pragma once

#include "model/documentrecords.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace docdb {
class Database;
}

// Rewrites the document's bind lists with the records that still exist: the orders, line items,
// purchase orders, clients and bookkeeping entries it names are looked up, and an id whose record is
// known to be gone is dropped (a failed lookup keeps it). Nothing is written when every record is
// there; a failed write is printed. Deletions call this for the documents bound to what they deleted.
QCoro::Task<void> verifyDocumentBindings(docdb::Database &db, QString teamId, Document document);
