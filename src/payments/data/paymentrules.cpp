/*
 * Derives what the payment screens show and offer from the payment records alone. The functions
 * keep no state, and those that depend on time take `now` as an argument, so equal input gives
 * equal answers. The money functions build on netPaid, and the expiry ones on codeUnexpired.
 */
#include "payments/data/paymentrules.h"

#include "model/dates.h"
#include "model/moneyformat.h"

#include <algorithm>

namespace payments {

QString yuanText(const Decimal &amount)
{
    // The provider charges in fen: the money rule at two places.
    return moneyText(QStringLiteral("¥"), amount, 2);
}

Decimal netPaid(const QList<QRpayment> &payments)
{
    Decimal net;
    // Unpaid records are skipped whole. A paid 100 with 30 refunded and an unpaid 50 give 70, so
    // an order of 120 still has 50 to pay.
    for (const QRpayment &payment : payments)
        if (payment.pay) net += payment.amount - payment.refund;
    return net;
}

Decimal remainderToPay(const QList<QRpayment> &payments, const Decimal &subSale)
{
    return subSale - netPaid(payments);
}

bool codeUnexpired(const QRpayment &payment, qint64 now)
{
    return now < payment.expire;
}

bool codeShowable(const QRpayment &payment, qint64 now)
{
    return !payment.pay && codeUnexpired(payment, now);
}

QList<QRpayment> sortedForList(QList<QRpayment> payments)
{
    std::stable_sort(payments.begin(), payments.end(), [](const QRpayment &a, const QRpayment &b) {
        // The comparison must stay strict: equal numbers have to yield false, as std::stable_sort
        // requires.
        return QString::compare(a.alipayTradeNo, b.alipayTradeNo) > 0;
    });
    return payments;
}

QList<PaymentAction> paymentActions(const QRpayment &payment)
{
    QList<PaymentAction> actions {PaymentAction::deleteRecord};
    // A paid 100 with 30 refunded offers all three actions; once 100 is refunded only deletion
    // remains.
    if (payment.pay && payment.refund < payment.amount)
        actions << PaymentAction::fullRefund << PaymentAction::partialRefund;
    return actions;
}

QString actionTitle(PaymentAction action)
{
    switch (action) {
    case PaymentAction::deleteRecord:
        return QStringLiteral("删除记录");
    case PaymentAction::fullRefund:
        return QStringLiteral("全额退款");
    case PaymentAction::partialRefund:
        return QStringLiteral("部分退款");
    }
    return {};
}

QString paidText(const QRpayment &payment)
{
    return payment.pay ? QStringLiteral("已付款") : QStringLiteral("未付款");
}

QString expiryNote(const QRpayment &payment, qint64 now)
{
    // Expiry is tested before payment, so a paid record shows its expiry time until that passes
    // and the refund hint only afterwards.
    if (codeUnexpired(payment, now))
        return QStringLiteral("码有效期至:") + shortDateTimeString(payment.expire);
    return payment.pay ? QStringLiteral("左滑显示退款选项") : QStringLiteral("已过期请生成新码");
}

QString refundedText(const QRpayment &payment)
{
    return payment.refund > Decimal() ? QStringLiteral("已退款") + yuanText(payment.refund) : QString();
}

qint64 minutesLeft(qint64 expire, qint64 now)
{
    // Both times are in seconds: 119 left gives 1, and 59 past the expiry still gives 0.
    return (expire - now) / 60;
}

QString themeColorName(int tellState)
{
    switch (tellState) {
    case 1:
        return QStringLiteral("green");
    case 2:
        return QStringLiteral("yellow");
    case 3:
        return QStringLiteral("blue");
    // Covers theme 0 and also any number outside the themes.
    default:
        return QStringLiteral("purple");
    }
}

int themeAfterDrag(int tellState, qreal dx)
{
    // From theme 3 a drag of -60 wraps to 0, and from 0 a drag of 60 wraps to 3; exactly 50 either
    // way changes nothing.
    if (dx < -50) return tellState == kThemeCount - 1 ? 0 : tellState + 1;
    if (dx > 50) return tellState == 0 ? kThemeCount - 1 : tellState - 1;
    return tellState;
}

QString qrCardFileName(qint64 expire)
{
    return QStringLiteral("ERP-QRPAY-") + QString::number(expire);
}

bool credentialsComplete(const AlipaySetting &conf)
{
    return !conf.alipayPublicKey.isEmpty() && !conf.appId.isEmpty() && !conf.appPrivateKey.isEmpty();
}

} // namespace payments
