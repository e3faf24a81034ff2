/*
 * Runs the SF Express and DHL requests as coroutines that go through the backend client and come
 * back as plain results. Requests that report to the user put a loading toast up before waiting,
 * then hide it or turn it into an alert. The store may be destroyed during a wait, so those
 * requests watch it with a QPointer and touch the toast only while it lives. Labels end as a PDF
 * on disk, and the phone digits remembered for a waybill go into the store's cache. Refusals
 * differ: some requests ask hasBackend() first, while others just go on without a client and end
 * as failed or empty.
 */
#include "shipping/data/courierrequests.h"

#include "backend/vemorclient.h"
#include "model/config.h"
#include "model/serverkey.h"
#include "store/firestoremanager.h"
#include "store/localcache.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace {

bool isPdf(const QByteArray &bytes)
{
    // Only the leading signature is compared, so a PDF cut short after it still passes, while an
    // HTML or JSON error page does not.
    return bytes.startsWith("%PDF-");
}

// A folder of the user's alone: the session's runtime folder where there is one, else the program's
// own cache folder. Never the shared temporary folder, where another user could plant a link.
QString privateTemporaryFolder()
{
    // The variable is tested first because on Unix Qt would otherwise make up a runtime folder
    // below the shared temporary one. A variable that is set but empty counts as unset.
    const QString base = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
        ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
        : QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QString folder = base + QStringLiteral("/labels");
    makePrivateFolder(folder);
    return folder;
}

} // namespace

CourierRequests::CourierRequests(FirestoreManager &store, VemorClient *client)
    : m_store(store)
    , m_client(client)
{
}

CourierRequests::CourierRequests(FirestoreManager &store)
    : CourierRequests(store, store.context().client)
{
}

bool CourierRequests::hasBackend() const
{
    // A client alone is not enough: with no host configured it exists but has nowhere to send a
    // request.
    return m_client && !m_client->network().host().isEmpty();
}

QString CourierRequests::noBackendHint() const
{
    // No screen edits the backend's address: it is a line of the settings file.
    const QString file = m_store.context().cache ? m_store.context().cache->settings().fileName() : QString();
    // The file name brings its own spaces, so the sentence closes up without a gap when there is
    // no cache to ask for the path.
    return QStringLiteral("顺丰下单与查询需经后端服务器，请在配置文件%1中填写 backendBaseUrl")
        .arg(file.isEmpty() ? QString() : QStringLiteral(" ") + file + QStringLiteral(" "));
}

bool CourierRequests::refuseWithoutBackend()
{
    // True means refused: a caller stops on true, and the toast has then already told the user
    // why.
    if (hasBackend()) return false;
    m_store.presentToast(ToastState::alert, QStringLiteral("未设置后端服务器"), noBackendHint());
    return true;
}

QCoro::Task<bool> CourierRequests::placeSFWayBill(ShippingLabel label)
{
    // Ends quietly with false and no toast, so the calling screen has to tell the user. The label
    // is taken by value because a coroutine may outlive the caller's variables; the copy in its
    // frame can then be moved on.
    if (m_store.team()->team().id == QLatin1String("demo") || !hasBackend()) co_return false;
    co_return co_await m_client->placeCourierOrder(std::move(label));
}

QString CourierRequests::digitsKey(const QString &trackNo)
{
    // Percent-encoding leaves no slash from the number itself, so the prefix stays the only level
    // of the key: "12/3" becomes "trackingDigits/12%2F3".
    return QStringLiteral("trackingDigits/") + QString::fromLatin1(QUrl::toPercentEncoding(trackNo));
}

QString CourierRequests::rememberedDigits(const QString &trackNo) const
{
    return m_store.cache().value(digitsKey(trackNo)).toString();
}

void CourierRequests::rememberDigits(const QString &trackNo, const QString &digits)
{
    m_store.cache().setValue(digitsKey(trackNo), digits);
}

QString CourierRequests::labelFilePath()
{
    return privateTemporaryFolder() + QStringLiteral("/printLabel.pdf");
}

QCoro::Task<bool> CourierRequests::cancelSFWayBill(QString labelId, QString shippingId)
{
    // Both refusals come before the loading toast and before anything is sent, so a refused call
    // leaves the order as it was.
    if (m_store.team()->team().id == QLatin1String("demo")) {
        m_store.presentToast(
            ToastState::alert, QStringLiteral("演示账户"), QStringLiteral("演示数据不可取消"));
        co_return false;
    }
    if (!m_store.googleReachble()) {
        m_store.presentToast(ToastState::alert, QStringLiteral("离线持久化模式"),
            notConnectedText(
                m_store.serverRefusal(), QStringLiteral("暂无法进行删除操作，请在网络恢复时重试")));
        co_return false;
    }
    // Taken before the first wait. After it the code goes through this pointer and not m_store, a
    // reference that could not show that the store is gone.
    QPointer<FirestoreManager> store(&m_store);
    m_store.presentToast(ToastState::loading, QStringLiteral("请稍等"), QStringLiteral("与顺丰通讯取消中.."));
    bool cancelled = false;
    QMap<QString, QString> body;
    body.insert(QStringLiteral("id"), labelId);
    body.insert(QStringLiteral("shippingId"), shippingId);
    // Without a client the flag stays false and the call ends in the same error toast as a failed
    // request.
    if (m_client) cancelled = co_await m_client->cancelCourierOrder(body);
    // With the store gone there is no toast left to change, but the caller still gets the
    // backend's answer.
    if (!store) co_return cancelled;
    if (cancelled)
        store->hideToast();
    else
        store->presentToast(
            ToastState::alert, QStringLiteral("错误"), QStringLiteral("可能是网络错误，请重试"));
    co_return cancelled;
}

QCoro::Task<std::optional<QString>> CourierRequests::fetchSFWayBillLabel(
    QString orderId, QString waybillNo, QString phoneDigit)
{
    if (!hasBackend()) co_return std::nullopt;
    http::Params params;
    params.insert(QStringLiteral("orderId"), orderId);
    params.insert(QStringLiteral("waybillNo"), waybillNo);
    params.insert(QStringLiteral("phonedigit"), phoneDigit);
    const auto reply = co_await m_client->network().requestData(
        ApiEndpoint::shippingSF, QStringLiteral("/getlabel"), params);
    // An error page is no label: only a PDF from a successful reply is kept.
    if (!reply.value || !reply.response) co_return std::nullopt;
    const int status = reply.response->status;
    // Both tests are needed: an error status may carry any body, and a 2xx reply may still hold
    // something other than a PDF.
    if (status < 200 || status > 299 || !isPdf(*reply.value)) {
        qWarning().noquote() << "fetchSFWayBillLabel: no label in the reply, status" << status;
        co_return std::nullopt;
    }
    const QString path = labelFilePath();
    QSaveFile file(path);
    // QSaveFile writes beside the target and replaces it only on commit(). A failed open, a short
    // write or a failed commit therefore leaves the previously fetched label in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(*reply.value) != reply.value->size()
        || !file.commit()) {
        qWarning().noquote() << "fetchSFWayBillLabel: cannot write" << path;
        co_return std::nullopt;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    co_return path;
}

QCoro::Task<QList<LabelTracking>> CourierRequests::trackSFWayBill(
    QString trackNo, QString type, QString phoneDigit)
{
    QPointer<FirestoreManager> store(&m_store);
    if (type == QLatin1String("3"))
        m_store.presentToast(ToastState::loading, QStringLiteral("与顺丰通讯查询中.."),
            QStringLiteral("使用客户手机尾4位") + phoneDigit + QStringLiteral("验证"));
    else
        m_store.presentToast(
            ToastState::loading, QStringLiteral("请稍等"), QStringLiteral("与顺丰通讯查询中.."));
    // Kept apart from an empty list: a reply with no route steps hides the toast and returns
    // empty, while no value at all raises the error alert.
    std::optional<QList<LabelTracking>> route;
    if (m_client) {
        http::Params params;
        params.insert(QStringLiteral("type"), type);
        params.insert(QStringLiteral("trackNo"), trackNo);
        params.insert(QStringLiteral("phone"), phoneDigit);
        const auto reply = co_await m_client->network().get<QList<LabelTracking>>(
            ApiEndpoint::shippingSF, QStringLiteral("/track"), params);
        if (reply.value) route = *reply.value;
    }
    if (!store) co_return route.value_or(QList<LabelTracking>());
    if (route) {
        store->hideToast();
        co_return *route;
    }
    store->presentToast(
        ToastState::alert, QStringLiteral("错误"), QStringLiteral("可能是网络错误，或手机尾号验证失败"));
    co_return QList<LabelTracking>();
}

QCoro::Task<QList<LabelTracking>> CourierRequests::trackDHLWayBill(QString trackNo)
{
    QPointer<FirestoreManager> store(&m_store);
    m_store.presentToast(ToastState::loading, QStringLiteral("请稍等"), QStringLiteral("与DHL通讯查询中.."));
    QList<LabelTracking> route;
    if (m_client) route = co_await m_client->trackDHL(trackNo);
    // No alert follows here, as the list cannot tell a failed request from a waybill without
    // steps; both come back empty.
    if (store) store->hideToast();
    co_return route;
}

QCoro::Task<QList<PreCheckShippingLabelResult>> CourierRequests::precheckSFWayBills(
    QList<ShippingLabel> labels)
{
    if (labels.isEmpty() || !hasBackend()) co_return QList<PreCheckShippingLabelResult>();
    PreCheckShippingLabel request;
    // One request covers all drafts but carries a single pickup address, so drafts collected from
    // different places need separate calls. Three drafts give one pickup address and three
    // shipping addresses, in the order of the list.
    request.pickupAddress = labels.first().pickupAddress;
    for (const ShippingLabel &label : std::as_const(labels))
        request.shippingAddress.append(label.shippingAddress);
    co_return co_await m_client->precheckCourierOrder(request);
}
