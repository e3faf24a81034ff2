#pragma once

#include "model/orderrecords.h"

class PaymentsData;
class QDialog;
class QWidget;
class Session;

namespace payments {

// The order page's payment sheet, 400 x 600: the order's QR payments while the team's QR payment is
// on, else the payment-provider settings. Deleted when closed.
QDialog *openPaymentSheet(Session &session, PaymentsData &data, const Order &order, QWidget *parent);

} // namespace payments
