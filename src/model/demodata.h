#pragma once

#include "model/accountrecords.h"
#include "model/brandrecords.h"
#include "model/clientrecords.h"
#include "model/financerecords.h"
#include "model/orderrecords.h"
#include "model/productrecords.h"
#include "model/purchaserecords.h"
#include "model/shippingrecords.h"
#include "model/teamrecords.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// The size tables every new team starts with: size type -> sizes in order. Built anew on each call.
// The first women's clothing size ends with a blank; it is stored that way.
QMap<QString, QStringList> defaultSizeTypes();

// The built-in records of the demo account (team id and user id "demo"). The constants are built once
// per process on first read, with the time and fiscal month of that moment; transactions and brands are
// built anew on each call.
namespace DemoData {

inline const QString demoId = QStringLiteral("demo");
// What a refused deletion of the samples says: they are not stored, so trying again cannot help.
inline const QString refusalTitle = QStringLiteral("演示账户");
inline const QString deletionRefused = QStringLiteral("演示数据不可删除");
// What a refused addition to the samples says: nothing added to them would be stored.
inline const QString additionTitle = QStringLiteral("Demo模式");
inline const QString additionRefused = QStringLiteral("无法新增记录，注册登陆后获得完整体验");

const AppUser &user();
const AppTeam &team();
const QList<Client> &clients();
const QList<Order> &orders();
const QList<OrderLineItem> &lineItems();
const Shipping &shipping();
// Year text -> figure name -> two-digit month -> amount, as the finance aggregate holds it.
const QJsonObject &financeData();
QList<Transaction> transactions();
QList<Brand> brands();
// A few products in stock and purchase orders for them (one open, one received), so those screens
// can be seen; built anew on each call.
QList<Product> products();
QList<PurchaseOrder> purchaseOrders();

} // namespace DemoData
