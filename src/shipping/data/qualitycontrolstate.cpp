/*
 * Holds what the gallery currently shows and changes it on request, announcing each change by a
 * signal that the list models listen to. Pictures are fetched for the whole gallery at once and
 * filtered by the selected line item on demand. Adding and deleting don't edit that list; they go
 * through the store and then read it again.
 */
#include "shipping/data/qualitycontrolstate.h"

#include "shipping/data/qualitycontrolrules.h"
#include "shipping/data/shippingdata.h"
#include "store/desktoppanels.h"
#include "store/firestoremanager.h"
#include "store/session.h"

#include <QPointer>
#include <algorithm>

// The default picker keeps a reference to data, as m_data does, so data must outlive this object.
QualityControlState::QualityControlState(ShippingData &data, QList<OrderLineItem> lineItems, QObject *parent)
    : QObject(parent)
    , m_data(data)
    , m_lineItems(std::move(lineItems))
    , m_pickFiles([&data] { return data.session().panels().pickFiles(); })
{
}

FirestoreManager &QualityControlState::store() const
{
    return m_data.store();
}

void QualityControlState::setSelectedLineitem(const QString &id)
{
    // Selecting the same line item again emits nothing, which spares the grid a reset.
    if (m_selectedLineitem == id) return;
    m_selectedLineitem = id;
    Q_EMIT selectedLineitemChanged();
}

bool QualityControlState::isMarked(const QString &documentId) const
{
    return std::any_of(m_deleDocs.cbegin(), m_deleDocs.cend(),
        [&](const Document &document) { return document.id == documentId; });
}

QList<Document> QualityControlState::shownPictures() const
{
    return picturesOfLineItem(m_documents, m_selectedLineitem);
}

int QualityControlState::pictureCount(const QString &lineItemId) const
{
    return pictureCountOfLineItem(m_documents, lineItemId);
}

void QualityControlState::appear()
{
    if (m_selectedLineitem.isEmpty() && !m_lineItems.isEmpty()) setSelectedLineitem(m_lineItems.first().id);
    loadDocuments();
}

void QualityControlState::loadDocuments()
{
    QStringList ids;
    // Asks for every line item, not just the selected one: the tiles need their counts, and a
    // change of selection then needs no query.
    for (const OrderLineItem &item : std::as_const(m_lineItems))
        ids.append(item.id);
    m_documents = m_data.pictures().fetch(ids);
    Q_EMIT documentsChanged();
}

QCoro::Task<void> QualityControlState::addPictures()
{
    // The gallery may be closed while the panel or the upload is pending. The coroutine then
    // resumes without its object, so self is tested after each await before a member is used.
    QPointer<QualityControlState> self(this);
    const QList<QUrl> files = co_await m_pickFiles();
    if (!self) co_return;
    // The line item selected now, after the panel: the user may have picked another meanwhile.
    co_await uploadPictures(files, m_selectedLineitem);
    if (!self) co_return;
    loadDocuments();
}

QCoro::Task<void> QualityControlState::uploadPictures(QList<QUrl> files, QString lineItemId)
{
    if (files.isEmpty()) co_return;
    (void)co_await m_data.pictures().upload(std::move(files), std::move(lineItemId));
}

void QualityControlState::toggleDeleteMode()
{
    // Both members change before the single signal, so listeners never see old marks in the new
    // mode.
    m_deleDocs.clear();
    m_deleteMode = !m_deleteMode;
    Q_EMIT deletionChanged();
}

void QualityControlState::toggleDeletion(const Document &picture)
{
    ::toggleDeletion(m_deleDocs, picture);
    Q_EMIT deletionChanged();
}

void QualityControlState::deleteSelectedPictures()
{
    (void)m_data.pictures().remove(m_deleDocs);
    // Marks are dropped even if a deletion failed; the reload below brings such a picture back
    // unmarked.
    m_deleDocs.clear();
    m_deleteMode = false;
    Q_EMIT deletionChanged();
    loadDocuments();
}

#include "moc_qualitycontrolstate.cpp"
