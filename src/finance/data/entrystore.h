#pragma once

#include "model/coding.h"
#include "model/financerecords.h"
#include "model/result.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace docdb {
class Database;
class Query;
class WriteBatch;
} // namespace docdb

// The team's bookkeeping entries, FINANCE/<team id>/Transaction/<entry id>. An empty team id or
// entry id writes and reads nothing.
namespace entrystore {

// Writes the whole entry, merged over a stored one of the same id (how an edit is saved), in one
// batch with the monthly figures it moves.
Result<void> write(docdb::Database &db, const QString &teamId, const Transaction &entry);
// Deletes the entry, with the figures it moved, in one batch.
Result<void> remove(docdb::Database &db, const QString &teamId, const QString &entryId);
// The entries of one fiscal month, as the database returns them; fails as a whole on the first one
// that does not decode (`why` says how).
Result<QList<Transaction>> month(
    docdb::Database &db, const QString &teamId, const QString &fiscalMonth, DecodeFailure *why = nullptr);
// The query of one fiscal month's entries, for a caller to narrow or page.
docdb::Query monthQuery(docdb::Database &db, const QString &teamId, const QString &fiscalMonth);
// The entries with these ids, read ten ids at a time; a part that fails adds nothing.
QList<Transaction> byId(docdb::Database &db, const QString &teamId, const QStringList &ids);

// What an entry write adds to its batch besides the entry: the monthly aggregate follows the entry
// from `before` (none for a new entry) to `after` (none for a deletion).
void addAggregateUpkeep(docdb::WriteBatch &batch, docdb::Database &db, const QString &teamId,
    const std::optional<Transaction> &before, const std::optional<Transaction> &after);

} // namespace entrystore
