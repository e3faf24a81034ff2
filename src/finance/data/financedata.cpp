/*
 * Ties the finance model to the store's session and keeps receipts attached to bookkeeping
 * entries. The constructor sets up the signal connections: a ready team is handed to the model,
 * removed listeners and a cleared session empty it step by step, and demo entry replaces its
 * contents with computed sample figures. The receipt methods hold no state of their own; they pass
 * an entry id, as a transaction binding, to the document operations, and hand back the result they
 * get.
 */
#include "finance/data/financedata.h"

#include "finance/data/figurerules.h"
#include "model/dates.h"
#include "model/demodata.h"
#include "model/documentrecords.h"
#include "store/firestoremanager.h"
#include "store/teammodel.h"

FinanceData::FinanceData(FirestoreManager &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_model(new FinanceModel(store.context(), this))
    , m_documents(store)
{
    FinanceModel *model = m_model;
    model->setCacheWriter(&store.cacheWriter());
    // The model is the context object of these connections, so they end with the model as well as
    // with the store.
    connect(&store, &FirestoreManager::teamReady, model,
        [model, &store] { model->setTeam(store.team()->team()); });
    connect(&store, &FirestoreManager::listenersRemoved, model, [model] {
        model->removeFinanceDataListener();
        model->removeRatesListener();
    });
    // The rates survive a log-out; nothing of the team does.
    connect(&store, &FirestoreManager::sessionCleared, model, &FinanceModel::clearTeam);
    connect(&store, &FirestoreManager::demoEntered, model, [model, &store] {
        // The demo's entries are dated now by the store's clock, the month its pages show; its tiles
        // count them, and its orders and shipment as the lists show them.
        QList<Transaction> entries = DemoData::transactions();
        // Stamp the entries before the figures are computed, because recordFigures and the
        // displayed ledger must both see the new month.
        for (Transaction &entry : entries) {
            entry.timestamp = store.now();
            entry.fisycalMonth = fiscalMonthString(store.now());
        }
        const figures::FigureSheet shown = figures::recordFigures(
            store.activeOrderPool(), store.activeOrderItemPool(), store.activeShippingPool(), entries);
        model->showDemo(DemoData::team(), figures::addedToAggregate(DemoData::financeData(), shown), entries);
    });
}

Session &FinanceData::session() const
{
    return *m_store.session();
}

namespace {

DocumentBindRelation boundTo(const QString &entryId)
{
    DocumentBindRelation bind;
    bind.transaction = {entryId};
    return bind;
}

} // namespace

QList<Document> FinanceData::receipts(const QString &entryId) const
{
    // An entry without an id can have no bindings, so no query is made for it.
    if (entryId.isEmpty()) return {};
    return m_documents.fetchBoundDocuments(DocumentCategory::taxDoc, FeatureType::transaction, {entryId});
}

QCoro::Task<Result<QList<Document>>> FinanceData::addReceipts(QList<QUrl> files, QString entryId)
{
    // Files and id are taken by value because a coroutine can outlive its caller's arguments.
    QCoro::Task<Result<QList<Document>>> uploading = m_documents.uploadFile(std::move(files),
        documentTaxTypes::Receipt, DocumentCategory::taxDoc, boundTo(entryId), m_store.now(), DocumentMeta());
    co_return co_await std::move(uploading);
}

QCoro::Task<Result<QList<Document>>> FinanceData::replaceReceipt(QUrl file, Document receipt, QString entryId)
{
    // The document may serve other records too: they keep their binding to it.
    DocumentBindRelation bind = receipt.bind;
    // The check keeps an entry from being listed twice: replacing for B turns [A] into [A, B], and
    // a second replacement leaves [A, B].
    if (!bind.transaction.contains(entryId)) bind.transaction.append(entryId);
    // Passing the receipt's id makes the upload take the place of that record. Its own date is
    // kept when positive; otherwise the store's current time is used.
    QCoro::Task<Result<QList<Document>>> uploading
        = m_documents.uploadFile({file}, documentTaxTypes::Receipt, DocumentCategory::taxDoc, bind,
            receipt.meta.date > 0 ? receipt.meta.date : m_store.now(), receipt.meta, receipt.id);
    co_return co_await std::move(uploading);
}

Result<void> FinanceData::deleteReceipt(const Document &receipt)
{
    return m_documents.deleteDocumentRecord(DocumentCategory::taxDoc, receipt);
}

Result<void> FinanceData::unbindReceipt(const Document &receipt, const QString &entryId)
{
    return m_documents.removeBinding(receipt, QStringLiteral("transaction"), entryId);
}

#include "moc_financedata.cpp"
