/*
 * Binds the payment operations to the store they work on.
 */
#include "payments/data/paymentsdata.h"

PaymentsData::PaymentsData(FirestoreManager &store, QObject *parent)
    : QObject(parent)
    , m_operations(store)
{
}

#include "moc_paymentsdata.cpp"
