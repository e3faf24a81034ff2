/*
 * Stores, deletes and lists a team's report definitions, one document each. Fetching reads the
 * collection, and only when it holds nothing at all writes the app's presets through save and
 * reads again. Errors travel back as Result values, and fetch also logs those of its first read
 * and of the preset writes.
 */
#include "reports/data/reportdefinitions.h"

#include "model/appset.h"
#include "model/docpaths.h"
#include "platform/docdb/docdb.h"

#include <QDebug>

namespace reportdefinitions {

namespace {

// Guards fetch and remove; save checks only for an empty team id.
bool listed(const QString &teamId)
{
    return !teamId.isEmpty() && teamId != u"demo";
}

Result<Listing> readAll(docdb::Database &db, const QString &teamId)
{
    const auto read = db.collection(docpath::reportFilters(teamId)).get();
    if (!read) return read.error();
    Listing listing;
    // One document that does not decode does not stop the read: it becomes a "path: message" line
    // in problems. Only a failed get fails the whole listing.
    for (const docdb::DocumentSnapshot &document : read->documents()) {
        DecodeFailure why;
        Result<ReportFilter> filter = decodeRecord<ReportFilter>(document.json(), &why);
        if (filter)
            listing.definitions.append(*filter);
        else
            listing.problems.append(document.path() + QStringLiteral(": ") + filter.error().message);
    }
    return listing;
}

} // namespace

Result<void> save(docdb::Database &db, const QString &teamId, const ReportFilter &filter)
{
    const QString path = docpath::reportFilter(teamId, filter.id);
    if (teamId.isEmpty() || path.isEmpty())
        return makeError(ErrorCode::FailedPrecondition, QStringLiteral("no team for the report"));
    return db.document(path).set(docdb::FieldMap(toJson(filter)), docdb::SetOptions::merge());
}

// With no listed team or no usable path there is nothing to delete, and that counts as success,
// whereas save reports an error for an empty team or path.
Result<void> remove(docdb::Database &db, const QString &teamId, const QString &filterId)
{
    if (!listed(teamId)) return {};
    const QString path = docpath::reportFilter(teamId, filterId);
    if (path.isEmpty()) return {};
    return db.document(path).remove();
}

Result<Listing> fetch(docdb::Database &db, const QString &teamId)
{
    if (!listed(teamId)) return Listing {};
    Result<Listing> first = readAll(db, teamId);
    if (!first) {
        qWarning().noquote() << first.error().message;
        return first;
    }
    // Problems count as content: one unreadable document and no good ones returns an empty list
    // with one problem, and no presets are written beside it.
    if (!first->definitions.isEmpty() || !first->problems.isEmpty()) {
        for (const QString &problem : first->problems)
            qWarning().noquote() << problem;
        return first;
    }
    // Presets that cannot be written are a failure to say, not an empty list to wait on.
    for (const ReportFilter &preset : AppSet::reportPresets())
        if (const Result<void> written = save(db, teamId, preset); !written) {
            qWarning().noquote() << written.error().message;
            return written.error();
        }
    // Read back, so the caller gets what the collection holds and not the preset list.
    return readAll(db, teamId);
}

} // namespace reportdefinitions
