#include "payments/data/paymentsdata.h"

#include "backend/vemorclient.h"
#include "store/firestoremanager.h"
#include "store/orderoperations.h"

PaymentsData::PaymentsData(FirestoreManager &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_operations(store)
{
}

QList<QRpayment> PaymentsData::orderPayments(const QString &orderId) const
{
    return m_store.orders()->getOrderPayments(orderId);
}

QCoro::Task<std::optional<QImage>> PaymentsData::requestPaymentQRCode(Decimal amount, QString orderId)
{
    return m_store.orders()->requestPaymentQRCode(amount, std::move(orderId));
}

QCoro::Task<bool> PaymentsData::refundQRPayment(QString transactionId, Decimal amount)
{
    return m_store.orders()->refundQRPayment(std::move(transactionId), amount);
}

Result<void> PaymentsData::deletePayment(const QRpayment &payment)
{
    return m_store.orders()->deletePayment(payment);
}

QCoro::Task<std::optional<QImage>> PaymentsData::makeQRImage(QString text)
{
    VemorClient *client = m_store.context().client;
    if (!client) co_return std::nullopt;
    QCoro::Task<std::optional<QImage>> drawing = client->makeQRImage(std::move(text));
    co_return co_await std::move(drawing);
}
