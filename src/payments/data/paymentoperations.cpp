#include "payments/data/paymentoperations.h"

#include "backend/vemorclient.h"
#include "model/docpaths.h"
#include "platform/docdb/docdb.h"
#include "store/firestoremanager.h"
#include "store/orderoperations.h"

#include <QPointer>

PaymentOperations::PaymentOperations(FirestoreManager &store)
    : m_store(store)
{
}

Result<void> PaymentOperations::saveAlipaySetting(const AlipaySetting &conf) const
{
    const QString team = m_store.team()->team().id;
    if (team.isEmpty() || team == u"demo")
        return Error {ErrorCode::FailedPrecondition, QStringLiteral("no team to keep the settings")};
    // Set, not merged: the three keys are always replaced together.
    return m_store.db()->document(docpath::teamPaymentSetting(team)).set(docdb::FieldMap(toJson(conf)));
}

void PaymentOperations::setQRCodePayment(bool on) const
{
    TeamModel *teams = m_store.team();
    teams->updateTeamField(QStringLiteral("preference.qrcodePayment"), on);
    AppTeam team = teams->team();
    team.preference.qrcodePayment = on;
    teams->setTeam(team);
}

QCoro::Task<std::optional<QImage>> PaymentOperations::runPaymentTest()
{
    FirestoreManager *store = &m_store;
    QPointer<FirestoreManager> alive(store);
    std::optional<QImage> code = co_await store->orders()->requestPaymentQRCode(
        Decimal::fromDouble(0.01), QStringLiteral("testPay"));
    if (!alive) co_return code;
    if (code) PaymentOperations(*store).setQRCodePayment(true);
    co_return code;
}

QString PaymentOperations::paymentNotifyAddress() const
{
    const VemorClient *client = m_store.context().client;
    return (client ? client->network().host() : QString()) + QStringLiteral("/v1/pay/notify");
}

bool PaymentOperations::isSDKNetworkMode() const
{
    return m_store.context().isSDKNetworkMode();
}
