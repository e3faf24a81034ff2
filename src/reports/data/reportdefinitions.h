#pragma once

#include "model/reportrecords.h"
#include "model/result.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace docdb {
class Database;
}

// The team's saved report definitions, FINANCE/<team id>/ReportFilter/<id>. The demo team and a team
// not loaded yet have none: nothing is listed there and nothing deleted.
namespace reportdefinitions {

struct Listing {
    QList<ReportFilter> definitions;
    // The stored definitions that did not decode, left out of the list: where and why.
    QStringList problems;
};

// The whole definition over its document; nothing without a team.
Result<void> save(docdb::Database &db, const QString &teamId, const ReportFilter &filter);
Result<void> remove(docdb::Database &db, const QString &teamId, const QString &filterId);
// Every stored definition, in id order. A team with none first gets the four presets (their write's
// error when they cannot be written). A definition
// that does not decode is reported beside the others, and a collection that holds one is not empty.
Result<Listing> fetch(docdb::Database &db, const QString &teamId);

} // namespace reportdefinitions
