#pragma once

#include <QString>
#include <QStringView>

// Every document and collection path of the team's data, built in one place. An id that is empty or
// holds a '/' would name another document than the one meant, so any such id gives an empty path,
// which the database refuses.
namespace docpath {

// Collection ids read as collection groups.
inline constexpr QStringView kLineItems = u"LineItems";
inline constexpr QStringView kManifest = u"Manifest";

// The path made of \a segments joined by '/'; empty when any segment is empty or holds a '/'.
QString join(std::initializer_list<QStringView> segments);

QString users();
QString user(QStringView uid);
QString team(QStringView teamId);
QString teamErrorLog(QStringView teamId);
QString teamPaymentSetting(QStringView teamId);
QString teamLabelSetting(QStringView teamId);
QString globalsClient();
// One currency's exchange-rate quotes, shared by every team.
QString rate(QStringView code);

QString orderRoot(QStringView teamId);
QString orders(QStringView teamId);
QString order(QStringView teamId, QStringView orderId);
QString lineItems(QStringView teamId, QStringView orderId);
QString lineItem(QStringView teamId, QStringView orderId, QStringView itemId);
QString payments(QStringView teamId, QStringView orderId);
QString payment(QStringView teamId, QStringView orderId, QStringView paymentId);

QString shippings(QStringView teamId);
QString shipping(QStringView teamId, QStringView shippingId);
QString manifests(QStringView teamId, QStringView shippingId);
QString manifest(QStringView teamId, QStringView shippingId, QStringView manifestId);
QString labels(QStringView teamId, QStringView shippingId);
QString label(QStringView teamId, QStringView shippingId, QStringView labelId);

QString stockRoot(QStringView teamId);
QString products(QStringView teamId);
QString product(QStringView teamId, QStringView productId);
QString purchases(QStringView teamId);
QString purchase(QStringView teamId, QStringView purchaseId);

QString clientRoot(QStringView teamId);
QString clients(QStringView teamId);
QString client(QStringView teamId, QStringView clientId);
QString clientAddresses(QStringView teamId, QStringView clientId);
QString clientDeposits(QStringView teamId, QStringView clientId);
QString clientDeposit(QStringView teamId, QStringView clientId, QStringView logId);

QString brandRoot(QStringView teamId);
QString brands(QStringView teamId);
QString brand(QStringView teamId, QStringView brandId);

QString finance(QStringView teamId);
QString transactions(QStringView teamId);
QString transaction(QStringView teamId, QStringView transactionId);
QString reportFilters(QStringView teamId);
QString reportFilter(QStringView teamId, QStringView filterId);

// DOCUMENTS/<team>/<kind>: kinds are "TaxDoc", "OrderPic", "ProductPic", "QAImages".
QString documents(QStringView teamId, QStringView kind);
QString document(QStringView teamId, QStringView kind, QStringView documentId);

} // namespace docpath
