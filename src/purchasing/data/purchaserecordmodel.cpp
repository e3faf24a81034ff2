/*
 * Holds one purchase order while it is edited and decides when it is written. setRecord() takes a
 * whole edited order, has its figures recomputed and starts a single-shot timer, whose timeout
 * calls save(). m_callUpdate marks an edit waiting to be written: while it is set no further timer
 * is started, and flush() acts only when it is set. In creation mode the timer never starts and
 * create() does the writing. After a deletion m_deleted turns setRecord(), save() and flush() into
 * no-ops.
 */
#include "purchasing/data/purchaserecordmodel.h"

#include "model/failurereason.h"
#include "orders/data/orderneighbours.h"
#include "products/data/productmodel.h"
#include "products/data/productoperations.h"
#include "purchasing/data/purchaserules.h"
#include "purchasing/data/purchasingdata.h"
#include "store/session.h"
#include "store/teammodel.h"

#include <QDebug>
#include <QPointer>

PurchaseRecordModel::PurchaseRecordModel(
    PurchasingData &data, const PurchaseOrder &record, bool creatMode, QObject *parent)
    : QObject(parent)
    , m_data(data)
    , m_record(record)
    , m_creatMode(creatMode)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(defaultSaveDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &PurchaseRecordModel::save);
    if (m_creatMode) {
        // Goods are bought abroad: a new order starts in the team's purchase currency, at the rate
        // last used when there is one.
        PurchaseOrder start = m_record;
        const TeamPreference &preference = m_data.session().team()->team().preference;
        start.meta.currency = preference.CurrencySymbol.purchase.isEmpty()
            ? balanceSymbol()
            : preference.CurrencySymbol.purchase;
        // An order in the balance currency needs no rate here, since calculateSummary() sets it to
        // "1".
        if (start.meta.currency != balanceSymbol() && preference.lastUsedRate
            && !preference.lastUsedRate->isEmpty())
            start.meta.rate = *preference.lastUsedRate;
        // Going through setRecord() computes the figures straight away. It also sets m_callUpdate,
        // so savePending() is true for a new order from the start.
        setRecord(start);
    }
}

PurchaseRecordModel::~PurchaseRecordModel()
{
    // Writes an edit whose timer has not fired yet. This goes through m_data, which therefore has
    // to outlive the model.
    flush();
}

QString PurchaseRecordModel::balanceSymbol() const
{
    return m_data.session().team()->team().preference.CurrencySymbol.balance;
}

int PurchaseRecordModel::places() const
{
    return int(m_data.session().team()->team().preference.CurrencySymbol.percition);
}

void PurchaseRecordModel::setRecord(const PurchaseOrder &edited)
{
    if (m_deleted) return;
    // The previous record goes along so that the received counts are tallied again only when lines
    // or batches differ.
    PurchaseOrder next = purchasing::recomputePurchase(m_record, edited, balanceSymbol());
    const bool changed = next != m_record;
    m_record = std::move(next);
    // Later edits do not restart the timer: with 2500 ms, edits at 0, 1000 and 2000 ms are written
    // together at 2500 ms.
    if (!m_callUpdate) {
        m_callUpdate = true;
        if (!m_creatMode) m_timer.start();
    }
    // Setting an equal order stays silent, so a page that writes its own values back does not
    // start a loop of signals.
    if (changed) Q_EMIT recordChanged();
}

void PurchaseRecordModel::save()
{
    if (m_deleted || m_creatMode) return;
    const Result<void> written = m_data.product()->updatePurchaseRecord(m_record);
    m_callUpdate = false;
    if (!written) {
        // The page keeps the edit, which the next save writes with the rest of the order.
        m_data.session().setToast(
            ToastState::faild, QStringLiteral("保存失败"), failureReason(written.error()));
        return;
    }
    Q_EMIT saved();
}

void PurchaseRecordModel::flush()
{
    if (!m_callUpdate || m_creatMode || m_deleted) return;
    // Stopped first, or the timer would fire later and write the same order a second time.
    m_timer.stop();
    save();
}

void PurchaseRecordModel::loadReceipts()
{
    if (m_creatMode) return;
    m_receipts = m_data.product()->fetchPurchaseDocuments(m_record.id);
    Q_EMIT receiptsChanged();
}

void PurchaseRecordModel::setReceipts(const QList<Document> &receipts)
{
    if (m_receipts == receipts) return;
    m_receipts = receipts;
    Q_EMIT receiptsChanged();
}

Result<void> PurchaseRecordModel::create()
{
    if (!products::mayCreatePurchase(m_data.products()))
        return Error {ErrorCode::FailedPrecondition, QStringLiteral("refused before writing")};
    // The team's id goes onto a copy, so a failed write leaves m_record as the page knows it.
    PurchaseOrder record = m_record;
    record.teamId = m_data.session().team()->team().id;
    const Result<void> written = m_data.product()->createPurchase(record);
    if (!written) {
        m_data.session().presentToast(
            ToastState::faild, QStringLiteral("创建失败"), failureReason(written.error()));
        return written;
    }
    m_record = record;
    m_callUpdate = false;
    return written;
}

// The task runs at once up to its first co_await, so the order is deleted and deleted() is emitted
// before the caller gets the task back. True means the order is gone, even when the model is
// destroyed while the documents are still being checked.
QCoro::Task<bool> PurchaseRecordModel::deletePurchase()
{
    if (m_creatMode || !products::mayDestroy(m_data.products())) co_return false;
    const QString id = m_record.id;
    // No pending save may write the order back once it is gone.
    m_timer.stop();
    const Result<void> removed = m_data.product()->deletePurchase(id);
    if (!removed) {
        qWarning().noquote() << "deletePurchase:" << removed.error().message;
        m_data.session().presentToast(
            ToastState::faild, QStringLiteral("删除失败"), failureReason(removed.error()));
        // The order still exists, so an edit that was waiting gets its save back, after the full
        // delay.
        if (m_callUpdate) m_timer.start();
        co_return false;
    }
    // Set before deleted() is emitted, so that a handler that edits or closes the page finds
    // nothing left to write.
    m_deleted = true;
    m_callUpdate = false;
    Q_EMIT deleted();
    // Read after the delete committed, so the documents see that the order is gone.
    QPointer<PurchaseRecordModel> self(this);
    const QList<Document> receipts = m_data.product()->fetchPurchaseDocuments(id);
    for (const Document &receipt : receipts) {
        co_await m_data.documentLinks().verifyDocumentBindings(receipt);
        // The model may have been destroyed during the wait, and another turn would read m_data
        // from a dead object.
        if (!self) co_return true;
    }
    co_return true;
}

#include "moc_purchaserecordmodel.cpp"
