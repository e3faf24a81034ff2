#pragma once

#include "model/decimal.h"
#include "model/financerecords.h"
#include "model/result.h"
#include "model/teamrecords.h"

#include <QImage>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class FirestoreManager;

// The team's payment-provider credentials and its QR-payment switch. The credentials are written
// whole into the team's payment-setting document, which the backend reads; nothing in the program
// reads them back, prints them or keeps them anywhere else.
class PaymentOperations {
public:
    explicit PaymentOperations(FirestoreManager &store);

    // Replaces the team's payment-setting document with `conf`. Refused without a team and for the
    // demo team.
    Result<void> saveAlipaySetting(const AlipaySetting &conf) const;
    // Writes "preference.qrcodePayment" of the team document and sets it on the published team
    // whatever the write's outcome, so every screen follows at once.
    void setQRCodePayment(bool on) const;
    // Has the backend make a code of 0.01 for the order id "testPay" with the stored credentials; a
    // code switches QR payment on. The code, or none after the store's failure toast.
    QCoro::Task<std::optional<QImage>> runPaymentTest();
    // Where the provider reports payments: the backend's base address + "/v1/pay/notify".
    QString paymentNotifyAddress() const;
    // Direct database access (the credentials are written only then).
    bool isSDKNetworkMode() const;

    // ---- QR payments of an order ------------------------------------------------------------------
    // A code for `amount` from the backend; none after the failure toast.
    QCoro::Task<std::optional<QImage>> requestPaymentQRCode(Decimal amount, QString orderId);
    QCoro::Task<bool> refundQRPayment(QString transactionId, Decimal amount);
    // Empty for the demo team, without a team, and when a record does not decode (printed).
    QList<QRpayment> getOrderPayments(const QString &orderId) const;
    // Deletes one payment record; refused like every deletion (offline, demo team, no team yet).
    Result<void> deletePayment(const QRpayment &payment);
    // The backend draws a stored code's text as a picture again; none without a backend or an answer.
    QCoro::Task<std::optional<QImage>> makeQRImage(QString text);

private:
    FirestoreManager &m_store;
};
