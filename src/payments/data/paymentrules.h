#pragma once

#include "model/decimal.h"
#include "model/financerecords.h"
#include "model/teamrecords.h"

#include <QList>
#include <QString>

// The rules of an order's QR payments and of the payment card, free of widgets.
namespace payments {

// "¥" and the amount by the money rule at two places (the provider's fen): no grouping, no padding.
QString yuanText(const Decimal &amount);

// What the paid codes brought in net: the sum of amount - refund over the paid records only.
Decimal netPaid(const QList<QRpayment> &payments);
// What a new code offers: the order's sale total less the net paid, exactly (negative when
// overpaid).
Decimal remainderToPay(const QList<QRpayment> &payments, const Decimal &subSale);

// The code may still be paid: the expiry lies strictly after `now` (the expiry second itself counts
// as expired).
bool codeUnexpired(const QRpayment &payment, qint64 now);
// An unpaid code that may still be paid: the row shows the "qrcode" symbol and a click shows it again.
bool codeShowable(const QRpayment &payment, qint64 now);

// The list order: trade numbers descending by plain text comparison, stable, so records without
// one come last and equal numbers keep their loaded order.
QList<QRpayment> sortedForList(QList<QRpayment> payments);

enum class PaymentAction { deleteRecord, fullRefund, partialRefund };
// The actions a record offers, in menu order: delete always; the refunds while paid and not yet
// refunded in full.
QList<PaymentAction> paymentActions(const QRpayment &payment);
QString actionTitle(PaymentAction action);

// The row's lines: "已付款"/"未付款", the note under it ("码有效期至:" and the expiry, or what to do
// now), and the refunded part ("已退款¥…", empty when nothing was refunded).
QString paidText(const QRpayment &payment);
QString expiryNote(const QRpayment &payment, qint64 now);
QString refundedText(const QRpayment &payment);

// Whole minutes left to pay, truncated toward zero (negative once well past the expiry).
qint64 minutesLeft(qint64 expire, qint64 now);

// The card's four colour themes, switched by swipes of more than 50 points.
inline constexpr int kThemeCount = 4;
QString themeColorName(int tellState);
// The theme after a horizontal drag of `dx` points: left (negative) steps forward, right back,
// wrapping; a drag of 50 points or less keeps it.
int themeAfterDrag(int tellState, qreal dx);
// The card's suggested file name: "ERP-QRPAY-" and the expiry's digits.
QString qrCardFileName(qint64 expire);

// Every credential is filled in. Only an empty text counts as missing: blanks are kept as typed.
bool credentialsComplete(const AlipaySetting &conf);

} // namespace payments
