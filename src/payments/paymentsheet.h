#pragma once

#include "model/orderrecords.h"

class FirestoreManager;
class QDialog;
class QWidget;

namespace payments {

// The order page's payment sheet, 400 x 600: the order's QR payments while the team's QR payment is
// on, else the payment-provider settings. Deleted when closed.
QDialog *openPaymentSheet(FirestoreManager &store, const Order &order, QWidget *parent);

} // namespace payments
