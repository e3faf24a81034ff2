#pragma once

#include "model/documentrecords.h"
#include "model/enums.h"
#include "model/result.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace docdb {
class Database;
class FieldMap;
} // namespace docdb

// The operations on Document records at DOCUMENTS/<team>/<category>/<id>. Writes return at
// once with their outcome; reads give an empty list when nothing is found or anything fails (the
// error is printed).
class DocumentRecords {
public:
    // `currentTeamId` is read when an operation runs.
    DocumentRecords(docdb::Database &db, std::function<QString()> currentTeamId);

    // Dotted keys ("bind.lineItem") change one nested field. Under the current team.
    Result<void> updateDocumentFields(const Document &document, const docdb::FieldMap &fields) const;
    // The record of a file just uploaded, whole and merged, under the current team whatever its own
    // TeamId says.
    Result<void> saveUploadedRecord(const Document &document) const;
    // The current team's id.
    QString currentTeamId() const { return m_currentTeamId(); }
    // The record only; the stored file stays. The category is the argument's, not the document's.
    Result<void> deleteDocumentRecord(const QString &category, const Document &document) const;

    // Documents of the category bound to any of the ids through "bind.<feature>". Nothing is asked
    // when the first id is empty.
    QList<Document> fetchBoundDocuments(
        const QString &category, FeatureType feature, const QStringList &ids) const;
    // The month's invoices or receipts.
    QList<Document> fetchTaxDocuments(documentTaxTypes type, const QString &fiscalMonth) const;
    // Documents of the category bound to any of the line items, asked ten ids at a time; a failed
    // batch is skipped and a document bound to two batches is listed twice.
    QList<Document> fetchDocumentsForLineItems(const QStringList &lineItemIds, const QString &category) const;

private:
    docdb::Database &m_db;
    std::function<QString()> m_currentTeamId;
};
