/*
 * Reads and writes a team's bookkeeping entries and keeps the monthly figures in step with them.
 * Both write and remove queue the entry's change and the figures' change in one batch and commit
 * it last, so the two succeed or fail together. The reading functions pick entries by fiscal month
 * or by id and leave the figures alone.
 */
#include "finance/data/entrystore.h"

#include "finance/data/figureupkeep.h"
#include "model/docpaths.h"
#include "platform/docdb/docdb.h"
#include "store/querydecoding.h"
#include "store/recordreads.h"

#include <QJsonArray>

namespace entrystore {

namespace {

// Also the answer when no path could be built, since callers test the team id and the path
// together.
Error noTeam()
{
    return Error {ErrorCode::FailedPrecondition, QStringLiteral("no team")};
}

// A missing entry, a failed read and one that does not decode all come back as nullopt.
std::optional<Transaction> stored(docdb::Database &db, const QString &path)
{
    const Result<Transaction> entry = decodeDocument<Transaction>(db.document(path).get());
    if (!entry) return std::nullopt;
    return *entry;
}

} // namespace

void addAggregateUpkeep(docdb::WriteBatch &batch, docdb::Database &db, const QString &teamId,
    const std::optional<Transaction> &before, const std::optional<Transaction> &after)
{
    // The entry's amount moves from the month and kind it had to those it gets, in the same batch.
    FigureUpkeep figures(&db, teamId);
    // When `after` is set it alone is handed on, so an edit and a new entry take the same way.
    // `before` serves only a deletion, and only through its id. With neither, no entry is passed
    // to the figures.
    if (after)
        figures.transactionSet(*after);
    else if (before)
        figures.transactionRemoved(before->id);
    figures.addTo(batch);
}

Result<void> write(docdb::Database &db, const QString &teamId, const Transaction &entry)
{
    const QString path = docpath::transaction(teamId, entry.id);
    if (teamId.isEmpty() || path.isEmpty()) return noTeam();
    docdb::WriteBatch batch = db.batch();
    batch.set(db.document(path), docdb::FieldMap(toJson(entry)), docdb::SetOptions::merge());
    // The stored entry is read before the commit, while the database still holds the old state.
    addAggregateUpkeep(batch, db, teamId, stored(db, path), entry);
    return batch.commit();
}

Result<void> remove(docdb::Database &db, const QString &teamId, const QString &entryId)
{
    const QString path = docpath::transaction(teamId, entryId);
    if (teamId.isEmpty() || path.isEmpty()) return noTeam();
    docdb::WriteBatch batch = db.batch();
    batch.remove(db.document(path));
    // The read has to come before the commit: afterwards the entry would be gone, and with no
    // `before` the figures would not be told of the removal.
    addAggregateUpkeep(batch, db, teamId, stored(db, path), std::nullopt);
    return batch.commit();
}

Result<QList<Transaction>> month(
    docdb::Database &db, const QString &teamId, const QString &fiscalMonth, DecodeFailure *why)
{
    const QString path = docpath::transactions(teamId);
    if (teamId.isEmpty() || path.isEmpty()) return noTeam();
    // The field name must be spelled exactly as in monthQuery, or the two would select different
    // entries.
    const auto read = db.collection(path).whereEqualTo(QStringLiteral("fisycalMonth"), fiscalMonth).get();
    if (!read) return read.error();
    return decodeDocuments<Transaction>(read->documents(), why);
}

// Returns a bare query that cannot carry an error, so the caller must make sure there is a team
// id.
docdb::Query monthQuery(docdb::Database &db, const QString &teamId, const QString &fiscalMonth)
{
    return db.collection(docpath::transactions(teamId))
        .whereEqualTo(QStringLiteral("fisycalMonth"), fiscalMonth);
}

QList<Transaction> byId(docdb::Database &db, const QString &teamId, const QStringList &ids)
{
    const QString path = docpath::transactions(teamId);
    // With no ids there is nothing to ask for, so the database is not read. For 23 ids the chunks
    // below hold 10, 10 and 3.
    if (ids.isEmpty() || teamId.isEmpty() || path.isEmpty()) return {};
    // A chunk that cannot be read or decoded is left out; the others still show.
    return readInChunks<Transaction>(db.collection(path), QStringLiteral("id"), ids).records;
}

} // namespace entrystore
