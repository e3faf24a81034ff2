/*
 * Reads and writes document records through the database reference and the team id callback given
 * at construction. Each operation asks the callback for the team id once, when it runs, and uses
 * that value throughout. Writes build a checked path first and return the outcome as a Result, so
 * a bad path ends before the database is asked. Reads build a query, decode the snapshot and turn
 * an error into a printed line and an empty or shorter list, so a caller can't tell a failed read
 * from one without matches.
 */
#include "documents/data/documentrecords.h"

#include "model/coding.h"
#include "model/docpaths.h"
#include "platform/docdb/chunkedquery.h"
#include "platform/docdb/docdb.h"

#include <QDebug>
#include <QJsonArray>
#include <optional>

namespace {

// A record's path from its three segments; none when one is empty or holds a "/", which would
// address another document.
std::optional<QString> recordPath(const QString &team, const QString &category, const QString &id)
{
    for (const QString *segment : {&team, &category, &id}) {
        if (segment->isEmpty() || segment->contains(u'/')) return std::nullopt;
    }
    return docpath::document(team, category, id);
}

// The quotes make an empty segment visible in the message. The three values go in through one
// arg() call, so a "%1" inside an id is not taken for a placeholder.
Error badPath(const QString &team, const QString &category, const QString &id)
{
    return makeError(ErrorCode::InvalidArgument,
        QStringLiteral("no document record path for \"%1\" / \"%2\" / \"%3\"").arg(team, category, id));
}

QJsonArray toArray(const QStringList &ids)
{
    QJsonArray array;
    for (const QString &id : ids)
        array.append(id);
    return array;
}

// The first document that does not decode fails the whole result.
Result<QList<Document>> decodeDocuments(const Result<docdb::QuerySnapshot> &snapshot)
{
    // A failed query and a failed decode leave through the same Result, so callers need a single
    // check for both.
    if (!snapshot) return snapshot.error();
    QList<Document> documents;
    documents.reserve(snapshot->size());
    for (const docdb::DocumentSnapshot &document : snapshot->documents()) {
        Result<Document> decoded = fromJson<Document>(document.data());
        if (!decoded) return decoded.error();
        documents.append(std::move(decoded).value());
    }
    return documents;
}

} // namespace

DocumentRecords::DocumentRecords(docdb::Database &db, std::function<QString()> currentTeamId)
    : m_db(db)
    , m_currentTeamId(std::move(currentTeamId))
{
}

Result<void> DocumentRecords::updateDocumentFields(
    const Document &document, const docdb::FieldMap &fields) const
{
    // Read once and kept, so that the path and the error message name the same team even if the
    // current team changes between two calls.
    const QString team = m_currentTeamId();
    const auto path = recordPath(team, document.category, document.id);
    if (!path) return badPath(team, document.category, document.id);
    return m_db.document(*path).update(fields);
}

Result<void> DocumentRecords::saveUploadedRecord(const Document &document) const
{
    const QString team = m_currentTeamId();
    const auto path = recordPath(team, document.category, document.id);
    if (!path) return badPath(team, document.category, document.id);
    // Merging leaves stored fields that the JSON does not carry, which matters when the upload
    // replaces a record that exists already.
    return m_db.document(*path).set(toJson(document), docdb::SetOptions::merge());
}

Result<void> DocumentRecords::deleteDocumentRecord(const QString &category, const Document &document) const
{
    const QString team = m_currentTeamId();
    // Only the id is taken from the document here; its own category plays no part in the path.
    const auto path = recordPath(team, category, document.id);
    if (!path) return badPath(team, category, document.id);
    return m_db.document(*path).remove();
}

QList<Document> DocumentRecords::fetchBoundDocuments(
    const QString &category, FeatureType feature, const QStringList &ids) const
{
    const QString team = m_currentTeamId();
    // The order of the tests matters: first() needs a list that is not empty.
    if (team.isEmpty() || ids.isEmpty() || ids.first().isEmpty()) return {};
    const auto documents = decodeDocuments(
        m_db.collection(docpath::documents(team, category))
            .whereArrayContainsAny(QStringLiteral("bind.") + rawValue(feature), toArray(ids))
            .get());
    if (!documents) {
        qDebug().noquote() << "Error fetching document: " + documents.error().message;
        return {};
    }
    return *documents;
}

QList<Document> DocumentRecords::fetchTaxDocuments(documentTaxTypes type, const QString &fiscalMonth) const
{
    const QString team = m_currentTeamId();
    if (team.isEmpty()) return {};
    // Both filters compare stored text for equality, so the month must be written in the form that
    // documents::redated() stores in meta.physicalMonth.
    const auto documents
        = decodeDocuments(m_db.collection(docpath::documents(team, u"TaxDoc"))
                              .whereEqualTo(QStringLiteral("meta.type"), rawValue(type))
                              .whereEqualTo(QStringLiteral("meta.physicalMonth"), fiscalMonth)
                              .get());
    if (!documents) {
        qDebug().noquote() << "Error fetching document: " + documents.error().message;
        return {};
    }
    return *documents;
}

QList<Document> DocumentRecords::fetchDocumentsForLineItems(
    const QStringList &lineItemIds, const QString &category) const
{
    const QString team = m_currentTeamId();
    if (team.isEmpty()) return {};
    // The TeamId field is filtered on top of the team in the path, so a record stored under this
    // team with another TeamId is not listed here.
    const docdb::Query base
        = m_db.collection(docpath::documents(team, category)).whereEqualTo(QStringLiteral("TeamId"), team);
    QList<Document> found;
    for (const Result<docdb::QuerySnapshot> &chunk : docdb::queryInChunks(
             base, QStringLiteral("bind.lineItem"), lineItemIds, docdb::FilterOp::ArrayContainsAny)) {
        const auto documents = decodeDocuments(chunk);
        if (!documents) {
            qDebug().noquote() << "Error fetching document: " + documents.error().message;
            // One failed batch costs only its own documents. With 23 ids the batches hold 10, 10
            // and 3; if the second fails, the matches for the other 13 are still returned.
            continue;
        }
        found += *documents;
    }
    return found;
}
