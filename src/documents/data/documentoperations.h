#pragma once

#include "model/documentrecords.h"
#include "model/enums.h"
#include "model/result.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

class FirestoreManager;

// The store's operations on the document records bound to orders, line items and purchase orders:
// listing, binding and unbinding, uploading and deleting. Every operation reads the team id when it
// runs. Uploads and deletions tell the user through the store's toast when they are refused.
class DocumentOperations {
public:
    explicit DocumentOperations(FirestoreManager &store);

    // Documents of the category whose "bind.<feature>" list holds any of the ids. Empty when the team
    // is not known or the read fails (printed).
    QList<Document> fetchBoundDocuments(
        const QString &category, FeatureType feature, const QStringList &ids) const;
    // The month's "TaxDoc" invoices or receipts.
    QList<Document> fetchTaxDocuments(documentTaxTypes type, const QString &fiscalMonth) const;

    // Adds or removes one record id in one binding list of the stored document (`list` is a
    // DocumentBindRelation field name: "order", "lineItem", "purchase", ...). Only that id changes, so
    // ids another screen or program copy added meanwhile stay. Fails when the record does not exist.
    Result<void> addBinding(const Document &document, const QString &list, const QString &id) const;
    Result<void> removeBinding(const Document &document, const QString &list, const QString &id) const;
    // Writes the metadata the document page edits that differ from `before`; nothing when none does.
    Result<void> saveMeta(const Document &before, const Document &after) const;

    // The record only; the stored file stays. Refused while offline, in the demo team and before the
    // team is known.
    Result<void> deleteDocumentRecord(const QString &category, const Document &document) const;

    // Stores the files and writes one record per stored file. Refused in the demo team and before
    // the team is known; nothing is asked for an empty list. A document id names the first file's
    // record (a replacement); the others get new ids. The records written.
    QCoro::Task<Result<QList<Document>>> uploadFile(QList<QUrl> files, documentTaxTypes taxType,
        QString category, DocumentBindRelation bind, qint64 date, DocumentMeta meta,
        QString documentId = QString());

private:
    QString teamId() const;
    Result<void> changeBinding(
        const Document &document, const QString &list, const QString &id, bool add) const;

    FirestoreManager &m_store;
};
