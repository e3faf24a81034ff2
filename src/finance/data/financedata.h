#pragma once

#include "documents/data/documentoperations.h"
#include "finance/data/financemodel.h"

#include <QObject>
#include <QUrl>

class FirestoreManager;
class Session;

// The finance area's data: the finance model (the team's monthly aggregate, the month's bookkeeping
// entries and the exchange rates), which follows the session: it learns the team when the team is
// ready, drops its listeners with the store's, empties at log-out and takes the sample figures in the
// demo account. Also the receipts bound to entries, stored through the documents' operations.
class FinanceData : public QObject {
    Q_OBJECT
public:
    explicit FinanceData(FirestoreManager &store, QObject *parent = nullptr);

    FinanceModel *model() const { return m_model; }
    Session &session() const;

    // The "TaxDoc" receipts whose transaction binding holds the entry; empty when the read fails.
    QList<Document> receipts(const QString &entryId) const;
    // Each file as a new receipt bound to the entry.
    QCoro::Task<Result<QList<Document>>> addReceipts(QList<QUrl> files, QString entryId);
    // The file in place of a stored receipt: same id, its other bindings and its details kept.
    QCoro::Task<Result<QList<Document>>> replaceReceipt(QUrl file, Document receipt, QString entryId);
    // The record only; the stored file stays.
    Result<void> deleteReceipt(const Document &receipt);
    // Takes a deleted entry out of a receipt's bindings; the receipt's other bindings stay.
    Result<void> unbindReceipt(const Document &receipt, const QString &entryId);

private:
    FirestoreManager &m_store;
    FinanceModel *m_model;
    DocumentOperations m_documents;
};
