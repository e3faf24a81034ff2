#pragma once

#include "model/documentrecords.h"
#include "model/productrecords.h"
#include "model/purchaserecords.h"
#include "model/result.h"

#include <QObject>
#include <QTimer>
#include <qcoro/qcorotask.h>

class PurchasingData;

// The purchase-order page's working copy and its writes. Every edit recomputes the derived figures;
// an existing order is saved once per burst of edits, a moment after the burst's first edit, and at
// once when the page closes with a save pending. A new order is written only by create().
// Once the order is deleted nothing writes it again.
class PurchaseRecordModel : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultSaveDelayMs = 2500;

    PurchaseRecordModel(
        PurchasingData &data, const PurchaseOrder &record, bool creatMode, QObject *parent = nullptr);
    ~PurchaseRecordModel() override;

    const PurchaseOrder &record() const { return m_record; }
    // An edit of the page: derived figures recomputed, a save scheduled.
    void setRecord(const PurchaseOrder &edited);
    bool creatMode() const { return m_creatMode; }
    bool savePending() const { return m_callUpdate; }
    bool isDeleted() const { return m_deleted; }
    QString balanceSymbol() const;
    int places() const;
    // The documents bound to the order, read again.
    const QList<Document> &receipts() const { return m_receipts; }
    void loadReceipts();
    // The documents panel changed the list.
    void setReceipts(const QList<Document> &receipts);

    // The page is closing: a pending save is written now.
    void flush();
    // Writes the new order (with the team's id); an error keeps the page open.
    Result<void> create();
    // Deletes the order after the guard of destructive operations; then the bound documents drop
    // their binding to it. False when refused or failed (the toast tells).
    QCoro::Task<bool> deletePurchase();

    void setSaveDelay(int ms) { m_timer.setInterval(ms); }

Q_SIGNALS:
    void recordChanged();
    void saved();
    void deleted();
    void receiptsChanged();

private:
    void save();

    PurchasingData &m_data;
    PurchaseOrder m_record;
    bool m_creatMode;
    bool m_callUpdate = false;
    bool m_deleted = false;
    QList<Document> m_receipts;
    QTimer m_timer;
};
