/*
 * Keeps one month of tax documents in two layers: m_presenting holds what the last read returned,
 * and the row model gets a filtered copy of it from showRows(). Changing the month, type or switch
 * signals the change and reads again, while an edit or a deletion patches m_presenting and
 * rebuilds the rows without a read. Uploaded documents enter the list only through the read that
 * follows the upload.
 */
#include "documents/data/documentcentre.h"

#include "documents/data/documentlistmodel.h"
#include "documents/data/documentrules.h"
#include "documents/data/documentsdata.h"
#include "model/dates.h"
#include "store/desktoppanels.h"
#include "store/session.h"

#include <QDebug>
#include <QPointer>

DocumentCentre::DocumentCentre(DocumentsData &data, QObject *parent)
    : QObject(parent)
    , m_data(data)
    , m_rows(new DocumentListModel(this))
    , m_month(fiscalMonthString(data.session().now()))
{
}

void DocumentCentre::setFisicalMonth(const QString &month)
{
    if (month == m_month) return;
    m_month = month;
    Q_EMIT fisicalMonthChanged(month);
    refreshList(month);
}

void DocumentCentre::setShowingType(documentTaxTypes type)
{
    if (type == m_type) return;
    m_type = type;
    Q_EMIT showingTypeChanged();
    refreshList();
}

void DocumentCentre::setShowTaxValid(bool on)
{
    if (on == m_showTaxValid) return;
    m_showTaxValid = on;
    Q_EMIT showTaxValidChanged(on);
    refreshList();
}

void DocumentCentre::refreshList(const QString &month)
{
    // A month passed in is only read; m_month stays as it is. setFisicalMonth() therefore stores
    // the month itself before it calls this.
    m_presenting = m_data.operations().fetchTaxDocuments(m_type, month.isEmpty() ? m_month : month);
    showRows();
}

void DocumentCentre::showRows()
{
    m_rows->setDocuments(documents::visibleDocuments(m_presenting, m_showTaxValid));
}

QCoro::Task<void> DocumentCentre::addDocuments()
{
    QPointer<DocumentCentre> self(this);
    // Month and type are copied before the picker opens, so the files are filed under what was
    // shown at the start even if the user switches meanwhile. The closing refreshList() uses the
    // values current by then.
    const QString month = m_month;
    const documentTaxTypes type = m_type;
    // Made before they are awaited: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<QList<QUrl>> picking = m_data.session().panels().pickFiles();
    const QList<QUrl> files = co_await std::move(picking);
    if (!self) co_return;
    QCoro::Task<Result<QList<Document>>> uploading = m_data.operations().uploadFile(files, type,
        DocumentCategory::taxDoc, DocumentBindRelation {}, fiscalMonthStartTimestamp(month), DocumentMeta {});
    const Result<QList<Document>> stored = co_await std::move(uploading);
    if (!self) co_return;
    // A failed upload does not return early; the month is still read again.
    if (!stored) qDebug().noquote() << "upload:" << stored.error().message;
    refreshList();
}

QCoro::Task<void> DocumentCentre::exportDocuments()
{
    QList<Document> listed;
    // The same switch as on screen decides what is exported. The list is complete before the await
    // and no member is used after it, so no QPointer is needed.
    for (const Document &document : std::as_const(m_presenting))
        if (documents::passesTaxFilter(document, m_showTaxValid)) listed.append(document);
    QCoro::Task<void> exporting = m_data.downloadDocumentsToFolder(listed, m_month);
    co_await std::move(exporting);
}

bool DocumentCentre::deleteDocument(const Document &document)
{
    if (!m_data.operations().deleteDocumentRecord(DocumentCategory::taxDoc, document)) return false;
    // The document must leave m_presenting too, since the next showRows() would otherwise bring
    // its row back.
    m_presenting = documents::withoutDocument(m_presenting, document.id);
    showRows();
    return true;
}

void DocumentCentre::documentEdited(const Document &document)
{
    bool found = false;
    for (Document &shown : m_presenting) {
        if (shown.id != document.id) continue;
        shown = document;
        found = true;
    }
    // Rebuilding the rows applies the tax switch again, so an edit to what the switch tests can
    // change whether the row is shown. An id that is not in the list changes nothing.
    if (found) showRows();
}

#include "moc_documentcentre.cpp"
