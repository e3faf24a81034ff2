#pragma once

#include "payments/data/paymentoperations.h"

#include <QObject>

class FirestoreManager;

// The payments area's data: the provider settings and the QR-payment switch, an order's QR payments
// and the codes the backend draws. Made once by the composition root over the store.
class PaymentsData : public QObject {
    Q_OBJECT
public:
    explicit PaymentsData(FirestoreManager &store, QObject *parent = nullptr);

    PaymentOperations &operations() { return m_operations; }

private:
    PaymentOperations m_operations;
};
