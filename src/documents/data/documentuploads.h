#pragma once

#include "documents/data/documentrecords.h"
#include "model/documentrecords.h"
#include "model/enums.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class FirestoreManager;
class Uploader;

// Files and pictures as Document records: the backend's uploader moves the bytes (and tells the
// image cache what it wrote), the record of each is written here. Records go under the current team.
// The record a picture belongs to (a line item, a product) is its own area's to write.
class DocumentUploads {
public:
    DocumentUploads(std::shared_ptr<Uploader> uploader, DocumentRecords records);

    // The bytes to the document's path (the secret is the text after "!" in its address; "pdf" is
    // sent as a PDF, anything else as JPEG), then its record, merged, with the user's toasts. The
    // record's address on success; absent when any step failed, the record write included.
    QCoro::Task<std::optional<QString>> uploadDocumentData(QByteArray bytes, Document document);

    // Files picked on disk as Documents of one category, uploaded in parallel with a "k/n" toast.
    // Unreadable files are skipped. A caller's document id names the first file; further files get
    // new ids so that none overwrites another. Gives the records that were stored.
    QCoro::Task<QList<Document>> uploadFile(QList<QUrl> files, documentTaxTypes taxType, QString category,
        DocumentBindRelation bind, QString documentId, qint64 date, DocumentMeta meta);

    // A picture as JPEG (scaled to the picture limit) in a Document of `category` named `id` (a line
    // item's or a product's, so a new picture replaces the old one), or by its secret when `id` is
    // empty, bound as given. The stored record; absent when the picture gives no bytes or a step
    // failed.
    QCoro::Task<std::optional<Document>> uploadPicture(
        QImage picture, QString category, QString id, DocumentBindRelation bind);

private:
    QCoro::Task<std::optional<QString>> uploadCounted(
        QByteArray bytes, Document document, std::shared_ptr<int> finished, int total);

    std::shared_ptr<Uploader> m_uploader;
    DocumentRecords m_records;
};

namespace documents {

// The uploads over the store's uploader (its settings, toasts and image cache) into the current
// team's records, for one call. After a success the last progress toast is taken down.
QCoro::Task<std::optional<Document>> uploadPicture(
    FirestoreManager &store, QImage picture, QString category, QString id, DocumentBindRelation bind);
QCoro::Task<QList<Document>> uploadFiles(FirestoreManager &store, QList<QUrl> files, documentTaxTypes taxType,
    QString category, DocumentBindRelation bind, QString documentId, qint64 date, DocumentMeta meta);

} // namespace documents
