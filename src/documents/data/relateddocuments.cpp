/*
 * Keeps a record's document list and the stored bindings in step. The list model's
 * documentsChanged signal leads to bindAddedDocuments, which writes the record's id into added
 * documents that lack it. Uploads store documents with their binding already set and then reload
 * the list, while unbinding and deleting write to the store first and change the list after. The
 * coroutines check after each await that the object still exists, since it may have been destroyed
 * meanwhile.
 */
#include "documents/data/relateddocuments.h"

#include "documents/data/documentlistmodel.h"
#include "documents/data/documentsdata.h"
#include "model/config.h"
#include "pdf/data/pdffactory.h"
#include "store/desktoppanels.h"
#include "store/session.h"
#include "store/teammodel.h"

#include <QDebug>
#include <QDir>
#include <QPointer>
#include <QStandardPaths>

namespace documents {

QString privateDocumentFolder()
{
    // Never the shared temporary folder, where another account could plant a link.
    const QString base = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
        ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
        : QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString folder = base + QStringLiteral("/documents");
    // An empty string tells the caller that there is no folder to write to.
    if (!makePrivateFolder(folder)) return {};
    return folder;
}

} // namespace documents

RelatedDocuments::RelatedDocuments(DocumentsData &data, RelatedInvoiceKind kind,
    const documents::RelatedRecords &records, const QList<Document> &imageArray, QObject *parent)
    : QObject(parent)
    , m_data(data)
    , m_kind(kind)
    , m_records(records)
    , m_list(new DocumentListModel(this))
{
    // Filled before the signal is connected, so the starting documents are bound by the call at
    // the end of the constructor.
    m_list->setDocuments(imageArray);
    connect(m_list, &DocumentListModel::documentsChanged, this, [this](const QList<Document> &before) {
        bindAddedDocuments(documents::documentsToBind(before, m_list->documents()));
    });
    // The page's own list may hold documents not bound yet.
    bindAddedDocuments(documents::documentsToBind({}, imageArray));
}

QString RelatedDocuments::recordId() const
{
    return documents::recordId(m_kind, m_records);
}

void RelatedDocuments::reloadDocuments()
{
    // What is fetched here is bound to the record already, so the equality check in
    // bindAddedDocuments leaves it unwritten.
    m_list->setDocuments(m_data.operations().fetchBoundDocuments(
        DocumentCategory::taxDoc, documents::featureOf(m_kind), {recordId()}));
}

QCoro::Task<void> RelatedDocuments::uploadDocuments(bool asReceipt)
{
    // Every task is made before it is awaited: g++ 12 destroys temporaries of a co_await
    // expression twice.
    QPointer<RelatedDocuments> self(this);
    const DocumentBindRelation bind = documents::uploadBinding(m_kind, m_records);
    QCoro::Task<QList<QUrl>> picking = m_data.session().panels().pickFiles();
    const QList<QUrl> files = co_await std::move(picking);
    if (!self) co_return;
    const documentTaxTypes type = asReceipt ? documentTaxTypes::Receipt : documentTaxTypes::Invoice;
    QCoro::Task<Result<QList<Document>>> uploading = m_data.operations().uploadFile(
        files, type, DocumentCategory::taxDoc, bind, m_data.session().now(), DocumentMeta {});
    const Result<QList<Document>> stored = co_await std::move(uploading);
    if (!self) co_return;
    if (!stored) qDebug().noquote() << "upload:" << stored.error().message;
    reloadDocuments();
}

QCoro::Task<void> RelatedDocuments::storeIssuedInvoice(QList<OrderLineItem> lineitems)
{
    QPointer<RelatedDocuments> self(this);
    const Order order = m_records.order;
    // An unknown contact gives an empty Client, and the invoice is built all the same.
    const Client client = m_data.client(order.bindContact);
    Session &session = m_data.session();
    QCoro::Task<PdfFactory> making
        = PdfFactory::create(session.team()->team(), session.imageCache(), session.now());
    PdfFactory factory = co_await std::move(making);
    if (!self) co_return;
    QCoro::Task<Result<QString>> building
        = factory.makeOrderReceiptPDF(client, order.shippingAddress, order, lineitems);
    const Result<QString> file = co_await std::move(building);
    if (!self) co_return;
    if (!file) {
        qWarning().noquote() << "issued invoice:" << file.error().message;
        co_return;
    }
    DocumentBindRelation bind;
    bind.order = {order.id};
    QCoro::Task<Result<QList<Document>>> uploading
        = m_data.operations().uploadFile({QUrl::fromLocalFile(*file)}, documentTaxTypes::Invoice,
            DocumentCategory::taxDoc, bind, session.now(), DocumentMeta {});
    const Result<QList<Document>> stored = co_await std::move(uploading);
    if (!self) co_return;
    if (!stored) qDebug().noquote() << "upload:" << stored.error().message;
    reloadDocuments();
}

void RelatedDocuments::relate(const Document &document)
{
    // Appending makes the list report a change, which runs bindAddedDocuments, so no write is made
    // here.
    m_list->appendDocument(document);
}

void RelatedDocuments::bindAddedDocuments(const QList<Document> &added)
{
    const QString id = recordId();
    // Without an id there is nothing to bind to, and an empty entry must not get into the stored
    // lists.
    if (id.isEmpty()) return;
    for (const Document &document : added) {
        // For record "B", a document bound to "A" ends up with both ids, while one already bound
        // to "B" compares equal and is skipped.
        const QStringList bound = documents::withBoundId(documents::boundIds(document, m_kind), id);
        // Already bound: the write would store the same list.
        if (bound == documents::boundIds(document, m_kind)) continue;
        // The row gets the new id too, because addBinding works on the store: a stale row would
        // hand out a document whose binding lacks this record.
        for (int row = 0; row < m_list->rowCount(); ++row) {
            if (m_list->documentAt(row).id != document.id) continue;
            Document changed = m_list->documentAt(row);
            documents::boundIds(changed, m_kind) = bound;
            m_list->replaceDocument(row, changed);
        }
        (void)m_data.operations().addBinding(document, rawValue(m_kind), id);
    }
}

bool RelatedDocuments::unbindDocument(const Document &document)
{
    if (!m_data.operations().removeBinding(document, rawValue(m_kind), recordId())) return false;
    m_list->removeDocuments(document.id);
    return true;
}

bool RelatedDocuments::deleteDocument(const Document &document)
{
    if (!m_data.operations().deleteDocumentRecord(DocumentCategory::taxDoc, document)) return false;
    m_list->removeDocuments(document.id);
    return true;
}

void RelatedDocuments::documentEdited(const Document &document)
{
    // Just the list is touched, as the page stores its own edits. The id is looked up under this
    // panel's kind, so a document still bound to other records leaves as well once this id is
    // gone.
    if (!documents::boundIds(document, m_kind).contains(recordId())) {
        m_list->removeDocuments(document.id);
        return;
    }
    for (int row = 0; row < m_list->rowCount(); ++row)
        if (m_list->documentAt(row).id == document.id) m_list->replaceDocument(row, document);
}

#include "moc_relateddocuments.cpp"
