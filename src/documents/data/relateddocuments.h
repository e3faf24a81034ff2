#pragma once

#include "documents/data/documentrules.h"
#include "model/result.h"

#include <QList>
#include <QObject>
#include <qcoro/qcorotask.h>

class DocumentListModel;
class DocumentsData;

// The documents bound to one line item, order or purchase order, and what the panel does with
// them. The list starts as the opening page hands it over and loads nothing by itself. Whenever it
// grows, the record is written into the binding of the documents it gained.
class RelatedDocuments : public QObject {
    Q_OBJECT
public:
    RelatedDocuments(DocumentsData &data, RelatedInvoiceKind kind, const documents::RelatedRecords &records,
        const QList<Document> &imageArray, QObject *parent = nullptr);

    DocumentListModel *list() const { return m_list; }
    RelatedInvoiceKind kind() const { return m_kind; }
    QString recordId() const;

    // Reads the record's "TaxDoc" documents again; the shown list follows.
    void reloadDocuments();
    // Picks files (the session's desktop panels) and stores them as documents bound to the record ("Receipt"
    // or "Invoice"), then reloads, also when nothing was picked or the upload was refused.
    QCoro::Task<void> uploadDocuments(bool asReceipt);
    // Builds the order's own invoice PDF from `lineitems` and stores it as an "Invoice" bound to the
    // order alone, then reloads. Nothing is stored when the PDF cannot be written.
    QCoro::Task<void> storeIssuedInvoice(QList<OrderLineItem> lineitems);
    // An existing document joins the list; its binding follows.
    void relate(const Document &document);
    // The record's id leaves the document's binding; the document stays stored. False when the
    // write failed: the row then stays.
    bool unbindDocument(const Document &document);
    // The record is deleted (the stored file stays) and leaves the list. False when refused or
    // failed: the row then stays.
    bool deleteDocument(const Document &document);
    // A document's page changed it: its row follows, and leaves when the page unrelated it from the
    // record.
    void documentEdited(const Document &document);

private:
    void bindAddedDocuments(const QList<Document> &added);

    DocumentsData &m_data;
    RelatedInvoiceKind m_kind;
    documents::RelatedRecords m_records;
    DocumentListModel *m_list;
};

namespace documents {
// A folder of the user's alone for opened documents: under the session's runtime folder where
// there is one, else under the program's cache folder.
QString privateDocumentFolder();
} // namespace documents
