#pragma once

#include "model/decimal.h"
#include "model/financerecords.h"
#include "model/result.h"
#include "payments/data/paymentoperations.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class FirestoreManager;

// The payments area's data: the provider settings and the QR-payment switch, an order's QR payments
// (kept with the order operations, reached only through here) and the codes the backend draws. Made
// once by the composition root over the store.
class PaymentsData : public QObject {
    Q_OBJECT
public:
    explicit PaymentsData(FirestoreManager &store, QObject *parent = nullptr);

    PaymentOperations &operations() { return m_operations; }

    // The order's payment records as stored; none for the demo team or without a team.
    QList<QRpayment> orderPayments(const QString &orderId) const;
    // Has the backend make a code over `amount` for the order. The code, or none after the failure
    // toast.
    QCoro::Task<std::optional<QImage>> requestPaymentQRCode(Decimal amount, QString orderId);
    // Asks the backend for a refund of `amount` of the payment; whether it was made.
    QCoro::Task<bool> refundQRPayment(QString transactionId, Decimal amount);
    // Deletes one payment record; refused like every deletion.
    Result<void> deletePayment(const QRpayment &payment);
    // The backend draws the code text as a picture again; none without a backend or an answer.
    QCoro::Task<std::optional<QImage>> makeQRImage(QString text);

private:
    FirestoreManager &m_store;
    PaymentOperations m_operations;
};
