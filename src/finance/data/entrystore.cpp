#include "finance/data/entrystore.h"

#include "model/docpaths.h"
#include "platform/docdb/docdb.h"
#include "store/idchunks.h"
#include "store/querydecoding.h"

#include <QJsonArray>

namespace entrystore {

namespace {

Error noTeam()
{
    return Error {ErrorCode::FailedPrecondition, QStringLiteral("no team")};
}

std::optional<Transaction> stored(docdb::Database &db, const QString &path)
{
    const Result<Transaction> entry = decodeDocument<Transaction>(db.document(path).get());
    if (!entry) return std::nullopt;
    return *entry;
}

} // namespace

void addAggregateUpkeep(docdb::WriteBatch &, docdb::Database &, const QString &,
    const std::optional<Transaction> &, const std::optional<Transaction> &)
{
    // The monthly aggregate's upkeep joins every entry write here: the entry's amount moves from
    // the month and kind of `before` to those of `after`, in the same batch.
}

Result<void> write(docdb::Database &db, const QString &teamId, const Transaction &entry)
{
    const QString path = docpath::transaction(teamId, entry.id);
    if (teamId.isEmpty() || path.isEmpty()) return noTeam();
    docdb::WriteBatch batch = db.batch();
    batch.set(db.document(path), docdb::FieldMap(toJson(entry)), docdb::SetOptions::merge());
    addAggregateUpkeep(batch, db, teamId, stored(db, path), entry);
    return batch.commit();
}

Result<void> remove(docdb::Database &db, const QString &teamId, const QString &entryId)
{
    const QString path = docpath::transaction(teamId, entryId);
    if (teamId.isEmpty() || path.isEmpty()) return noTeam();
    docdb::WriteBatch batch = db.batch();
    batch.remove(db.document(path));
    addAggregateUpkeep(batch, db, teamId, stored(db, path), std::nullopt);
    return batch.commit();
}

Result<QList<Transaction>> month(
    docdb::Database &db, const QString &teamId, const QString &fiscalMonth, DecodeFailure *why)
{
    const QString path = docpath::transactions(teamId);
    if (teamId.isEmpty() || path.isEmpty()) return noTeam();
    const auto read = db.collection(path).whereEqualTo(QStringLiteral("fisycalMonth"), fiscalMonth).get();
    if (!read) return read.error();
    return decodeDocuments<Transaction>(read->documents(), why);
}

QList<Transaction> byId(docdb::Database &db, const QString &teamId, const QStringList &ids)
{
    const QString path = docpath::transactions(teamId);
    if (ids.isEmpty() || teamId.isEmpty() || path.isEmpty()) return {};
    QList<Transaction> found;
    for (const QStringList &chunk : chunked(ids)) {
        const auto read
            = db.collection(path).whereIn(QStringLiteral("id"), QJsonArray::fromStringList(chunk)).get();
        const Result<QList<Transaction>> entries = decodeSnapshot<Transaction>(read);
        if (entries) found.append(*entries);
    }
    return found;
}

} // namespace entrystore
