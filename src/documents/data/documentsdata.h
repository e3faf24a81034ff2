#pragma once

#include "documents/data/documentoperations.h"
#include "model/clientrecords.h"
#include "model/documentrecords.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class FirestoreManager;
class Session;

// The documents area's data: the operations on the document records bound to orders, line items and
// purchase orders, the export of stored files, and what its panels read of the session. Made once by
// the composition root over the store.
class DocumentsData : public QObject {
    Q_OBJECT
public:
    explicit DocumentsData(FirestoreManager &store, QObject *parent = nullptr);

    Session &session() const;
    DocumentOperations &operations() { return m_operations; }

    // The client an order's own invoice is made out to; an empty client when it is not known.
    Client client(const QString &id) const;

    // Asks for a folder and writes the documents' files into it, with a loading toast meanwhile and a
    // failure toast telling how many files could not be exported.
    QCoro::Task<void> downloadDocumentsToFolder(QList<Document> documents, QString folderName);

private:
    // For the document's own readers in this library, never for views.
    friend class DocumentRelations;
    FirestoreManager &store() const { return m_store; }

    FirestoreManager &m_store;
    DocumentOperations m_operations;
};
