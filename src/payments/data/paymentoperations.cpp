/*
 * Runs a team's payment actions against two back ends: the document database for settings, the
 * switch and payment records, and the client's network calls for codes, refunds and drawn
 * pictures. Everything is reached through the one store reference, which also supplies the current
 * team and shows the toasts. The payment test chains the others: it requests a code, and only a
 * received code leads to the switch being written. Methods that use the store after an await guard
 * it with a QPointer, since it may be destroyed while they are suspended.
 */
#include "payments/data/paymentoperations.h"

#include "backend/vemorclient.h"
#include "model/demodata.h"
#include "model/docpaths.h"
#include "model/failurereason.h"
#include "model/serverkey.h"
#include "platform/docdb/docdb.h"
#include "store/firestoremanager.h"
#include "store/querydecoding.h"

#include <QPointer>

PaymentOperations::PaymentOperations(FirestoreManager &store)
    : m_store(store)
{
}

Result<void> PaymentOperations::saveAlipaySetting(const AlipaySetting &conf) const
{
    const QString team = m_store.team()->team().id;
    // Refused before a document path is built, because the team id is part of that path.
    if (team.isEmpty() || team == u"demo")
        return Error {ErrorCode::FailedPrecondition, QStringLiteral("no team to keep the settings")};
    // Set, not merged: the three keys are always replaced together.
    return m_store.db()->document(docpath::teamPaymentSetting(team)).set(docdb::FieldMap(toJson(conf)));
}

void PaymentOperations::setQRCodePayment(bool on) const
{
    TeamModel *teams = m_store.team();
    // The stored field is written first, and a failure returns before the published team is
    // touched, so the two do not drift apart.
    if (const Result<void> written = teams->updateTeamField(QStringLiteral("preference.qrcodePayment"), on);
        !written) {
        // The switch stays as stored.
        m_store.presentToast(ToastState::faild, QStringLiteral("保存失败"), failureReason(written.error()));
        return;
    }
    // Works on a copy: one field is changed and the whole team is handed back through setTeam,
    // which replaces the published one.
    AppTeam team = teams->team();
    team.preference.qrcodePayment = on;
    teams->setTeam(team);
}

QCoro::Task<std::optional<QImage>> PaymentOperations::runPaymentTest()
{
    // The store's address is taken before the first suspension, and the later steps build
    // temporary PaymentOperations from it, so nothing after the await goes through this object.
    FirestoreManager *store = &m_store;
    QPointer<FirestoreManager> alive(store);
    std::optional<QImage> code = co_await PaymentOperations(*store).requestPaymentQRCode(
        Decimal::fromDouble(0.01), QStringLiteral("testPay"));
    // With the store gone the code is still returned, but the switch stays untouched because there
    // is nothing left to write through.
    if (!alive) co_return code;
    // A failed switch write shows its own toast and does not withdraw the code, so a returned code
    // does not prove that the switch is on.
    if (code) PaymentOperations(*store).setQRCodePayment(true);
    co_return code;
}

QString PaymentOperations::paymentNotifyAddress() const
{
    // Without a client only the path "/v1/pay/notify" comes back, with no host in front.
    const VemorClient *client = m_store.context().client;
    return (client ? client->network().host() : QString()) + QStringLiteral("/v1/pay/notify");
}

bool PaymentOperations::isSDKNetworkMode() const
{
    return m_store.context().isSDKNetworkMode();
}

// ---- QR payments of an order -----------------------------------------------------------------------

QCoro::Task<std::optional<QImage>> PaymentOperations::requestPaymentQRCode(Decimal amount, QString orderId)
{
    FirestoreManager *store = &m_store;
    QPointer<FirestoreManager> alive(store);
    store->presentToast(ToastState::loading, QStringLiteral("请稍等"), QStringLiteral("生成二维码中"));
    std::optional<QImage> image;
    http::Params form;
    form.insert(QStringLiteral("amount"), amount.toString());
    form.insert(QStringLiteral("orderid"), orderId);
    // Without a client the image stays empty and takes the same path as a failed request, ending
    // in the failure toast.
    if (VemorClient *client = store->context().client) image = co_await client->requestAlipayQRCode(form);
    // This check must come before any toast call, since `store` is a plain pointer that dangles
    // once the store is destroyed.
    if (!alive) co_return image;
    if (image) {
        // Success has no toast of its own, so the loading toast has to be taken down here; on
        // failure another toast is presented instead.
        store->hideToast();
        co_return image;
    }
    store->presentToast(ToastState::faild, QStringLiteral("失败"),
        QStringLiteral("请重设支付宝参数，确保填写正确，或联系客服（设置页面右上角问号）为您协助"));
    co_return std::nullopt;
}

QCoro::Task<bool> PaymentOperations::refundQRPayment(QString transactionId, Decimal amount)
{
    FirestoreManager *store = &m_store;
    QPointer<FirestoreManager> alive(store);
    store->presentToast(ToastState::loading, QStringLiteral("请稍等"), QStringLiteral("退款中"));
    // Starts as false so that a missing client is reported as a failed refund. The payment record
    // is not changed here; the caller learns just the outcome.
    bool refunded = false;
    http::Params form;
    form.insert(QStringLiteral("amount"), amount.toString());
    form.insert(QStringLiteral("transactionId"), transactionId);
    if (VemorClient *client = store->context().client) refunded = co_await client->refundPayment(form);
    if (!alive) co_return refunded;
    if (refunded)
        store->presentToast(ToastState::ok, QStringLiteral("成功"), QStringLiteral("退款完成"));
    else
        store->presentToast(ToastState::faild, QStringLiteral("失败"),
            QStringLiteral("请检查参数是否填写正确，或联系客服（设置页面右上角问号）为您协助"));
    co_return refunded;
}

QList<QRpayment> PaymentOperations::getOrderPayments(const QString &orderId) const
{
    const QString team = m_store.team()->team().id;
    // An empty list has several meanings for the caller: no team, the demo team, an empty order
    // id, a failed read, or an order without payments.
    if (team.isEmpty() || team == u"demo" || orderId.isEmpty()) return {};
    const Result<QList<QRpayment>> payments
        = decodeSnapshot<QRpayment>(m_store.db()->collection(docpath::payments(team, orderId)).get());
    if (!payments) {
        qWarning().noquote() << payments.error().message;
        return {};
    }
    return *payments;
}

Result<void> PaymentOperations::deletePayment(const QRpayment &payment)
{
    // The three refusals are checked in turn and each shows its own toast, while the returned
    // error is the same for all. A caller therefore need not explain a refusal again.
    if (!m_store.context().googleReachble()) {
        m_store.presentToast(ToastState::alert, QStringLiteral("离线持久化模式"),
            notConnectedText(
                m_store.serverRefusal(), QStringLiteral("暂无法进行删除操作，请在网络恢复时重试")));
        return Error {ErrorCode::FailedPrecondition, QStringLiteral("refused")};
    }
    const QString team = m_store.team()->team().id;
    if (team == DemoData::demoId) {
        m_store.presentToast(ToastState::alert, DemoData::refusalTitle, DemoData::deletionRefused);
        return Error {ErrorCode::FailedPrecondition, QStringLiteral("refused")};
    }
    if (team.isEmpty()) {
        m_store.presentToast(
            ToastState::alert, QStringLiteral("稍后再试"), QStringLiteral("初始化模块中，请几秒后重试"));
        return Error {ErrorCode::FailedPrecondition, QStringLiteral("refused")};
    }
    const Result<void> removed
        = m_store.db()->document(docpath::payment(team, payment.bindOrder, payment.id)).remove();
    // Unlike the refusals, a failed removal is only logged, so the caller has to use the returned
    // result to tell the user.
    if (!removed) qWarning().noquote() << "deletePayment: " + removed.error().message;
    return removed;
}

QCoro::Task<std::optional<QImage>> PaymentOperations::makeQRImage(QString text)
{
    VemorClient *client = m_store.context().client;
    // A missing client gives no picture and, unlike requestPaymentQRCode, no toast.
    if (!client) co_return std::nullopt;
    QCoro::Task<std::optional<QImage>> drawing = client->makeQRImage(std::move(text));
    co_return co_await std::move(drawing);
}
