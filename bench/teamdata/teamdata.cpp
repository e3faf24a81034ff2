/*
 * Builds a synthetic shop team from plain numbers and stores it through the database layer for
 * benchmarks to open. The constructor fixes which line items belong to which order and shipment;
 * the record makers then derive each document from its number, those index tables and a hash, so
 * they can run in whatever order and still agree on ids and links. forEachBatch streams the
 * documents to write, which times only the database calls, and cachedTeamFile keeps the resulting
 * file for later runs. Changing a draw, a list or an id text changes the generated team.
 */
#include "teamdata.h"

#include "model/accountrecords.h"
#include "model/clientrecords.h"
#include "model/docpaths.h"
#include "model/financerecords.h"
#include "model/orderrecords.h"
#include "model/productrecords.h"
#include "model/shippingrecords.h"
#include "model/teamrecords.h"
#include "platform/docdb/docdb.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <algorithm>
#include <ctime>

namespace teamdata {

namespace {

// Bump when the documents or the file layout change, so that kept files are made again.
constexpr int GeneratorVersion = 2;

const QString TeamId = QStringLiteral("team-bench");
const QString UserId = QStringLiteral("user-bench");
constexpr qint64 FirstOrderTime = 1'640'000'000; // late 2021
constexpr qint64 Span = 3 * 365 * 86400; // the team's three years of orders

const QStringList Brands {QStringLiteral("Prada"), QStringLiteral("Gucci"), QStringLiteral("Goyard"),
    QStringLiteral("Bottega Veneta"), QStringLiteral("Celine"), QStringLiteral("Loewe"),
    QStringLiteral("Dior"), QStringLiteral("Hermès")};
const QStringList Goods {QStringLiteral("尼龙双肩包 黑色"), QStringLiteral("羊皮手提包 米白"),
    QStringLiteral("帆布托特包 棕色"), QStringLiteral("真丝围巾 印花"), QStringLiteral("皮革钱包 酒红"),
    QStringLiteral("羊毛大衣 深灰"), QStringLiteral("运动鞋 白色"), QStringLiteral("太阳镜 玳瑁")};
// Repeats act as weights: of the ten entries four are waiting for purchase, two are bought, two
// are sent, one is held and one is finished. itemStatus draws with a fixed count of 10, so the
// list and that number must change together.
const QStringList ActiveStatuses {QStringLiteral("待采购"), QStringLiteral("待采购"),
    QStringLiteral("待采购"), QStringLiteral("待采购"), QStringLiteral("已采购"), QStringLiteral("已采购"),
    QStringLiteral("已发货"), QStringLiteral("已发货"), QStringLiteral("保留"), QStringLiteral("已完成")};
const QString Finished = QStringLiteral("已完成");
const QString Cancelled = QStringLiteral("已取消");
const QString Shipped = QStringLiteral("已发货");

// Only the order count is set per size; the other counts follow from it. With 1,080 orders there
// are 216 clients, 324 products and 810 entries, while line items and shipments come out of the
// draws.
struct Shape {
    int orders;
};

Shape shapeOf(Size size)
{
    switch (size) {
    case Size::Small:
        return {1080};
    case Size::Large:
        return {10300};
    case Size::Huge:
        break;
    }
    return {40800};
}

// A well-mixed number from a document number and what it is drawn for.
quint64 draw(quint64 n, quint64 purpose)
{
    // Unsigned arithmetic wraps at 64 bits, which the mixing relies on. The odd multipliers keep
    // neighbouring document numbers and neighbouring purposes from giving related results.
    quint64 z = n * 0x9e3779b97f4a7c15ull + purpose * 0xbf58476d1ce4e5b9ull + 0x94d049bb133111ebull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Gives 0 to count - 1; count must be positive, since it is the divisor. Each property of a record
// uses a purpose of its own, as two picks sharing number and purpose would be tied to each other.
int pick(quint64 n, quint64 purpose, int count)
{
    return int(draw(n, purpose) % quint64(count));
}

// A version 5 UUID is a hash of the name, so equal names give equal ids. Records can therefore
// link to each other by rebuilding the name, without looking up the other document; the wording of
// a name must match wherever it is used.
QString uuid(const QString &name)
{
    return QUuid::createUuidV5(QUuid(), name).toString(QUuid::WithoutBraces).toUpper();
}

// Reads the time in UTC, so the month does not depend on the time zone of the machine:
// 1,640,000,000 gives "202112" everywhere.
QString fiscalMonth(qint64 time)
{
    return QDateTime::fromSecsSinceEpoch(time, Qt::UTC).toString(QStringLiteral("yyyyMM"));
}

// The whole part runs from low to low + spread - 1 and the fraction is 0 or 50: low 800 and spread
// 4000 give 800.0 to 4799.50. It draws with purpose and purpose + 1, so callers leave the next
// purpose free, as with 14 and 16 in lineItemRecord.
Decimal money(quint64 n, quint64 purpose, int low, int spread)
{
    return Decimal::fromString(
        QStringLiteral("%1.%2").arg(low + pick(n, purpose, spread)).arg(pick(n, purpose + 1, 2) * 50))
        .value();
}

QString pictureUrl(const QString &id)
{
    return QStringLiteral("https://objects.vemor.example/vemor-erp/IMAGE/OrderPic/") + id;
}

// The newest eighteenth of the orders, about two months of the three years, is still being worked
// on. With 1,080 orders that is 60 of them, numbers 1020 to 1079. firstActiveItem repeats this
// boundary, so the two must stay in step.
bool isActiveOrder(int order, int orders)
{
    return order >= orders - orders / 18;
}

// About six orders in a hundred. It does not look at the order's age, so callers test
// isActiveOrder first and a recent order never counts as cancelled.
bool isCancelledOrder(int order)
{
    return pick(quint64(order), 3, 100) < 6;
}

// Spaces the orders evenly and in number order, 87,600 seconds apart for 1,080 orders. The product
// is taken in 64 bits before dividing: 40,800 times the span is far beyond an int.
qint64 orderTime(int order, int orders)
{
    return FirstOrderTime + qint64(order) * Span / orders;
}

} // namespace

QString sizeName(Size size)
{
    switch (size) {
    case Size::Small:
        return QStringLiteral("small");
    case Size::Large:
        return QStringLiteral("large");
    case Size::Huge:
        break;
    }
    return QStringLiteral("huge");
}

Size sizeOf(qint64 argument)
{
    return argument <= 0 ? Size::Small : argument == 1 ? Size::Large : Size::Huge;
}

// The tables are filled in a required order: itemStatus finds an item's order through m_itemStart
// and asks orderCount(), which is that vector's size less one, so the starts and their closing
// total must be complete before the first status is read.
Team::Team(Size size)
    : m_size(size)
{
    const int orders = shapeOf(size).orders;
    m_itemStart.reserve(orders + 1);
    int items = 0;
    for (int order = 0; order < orders; ++order) {
        m_itemStart.push_back(items);
        // Two to six line items per order. Orders of 4 and 3 items give the starts 0, 4, 7, so the
        // items of order n are those from start n up to, but not including, start n + 1.
        items += 2 + pick(quint64(order), 1, 5);
    }
    m_itemStart.push_back(items);
    // Finished and sent line items are in shipments of 6 to 14, in the order they were bought.
    m_shipmentOf.assign(items, -1);
    // Collects the items in number order, which is also the order of their purchase times.
    // Cancelled items and those not yet sent stay out and keep -1 in m_shipmentOf.
    for (int item = 0; item < items; ++item) {
        const QString status = itemStatus(item);
        if (status == Finished || status == Shipped) m_shippedItems.push_back(item);
    }
    int shipment = 0;
    for (size_t at = 0; at < m_shippedItems.size(); ++shipment) {
        m_shipmentStart.push_back(int(at));
        // Six plus 0 to 8 items, cut off at the end of the list, so the last shipment may hold
        // fewer than six.
        const size_t end = std::min(m_shippedItems.size(), at + 6 + size_t(pick(quint64(shipment), 4, 9)));
        for (; at < end; ++at)
            m_shipmentOf[m_shippedItems[at]] = shipment;
    }
    // Closes the last shipment's range and makes shipmentCount() right, as that is the size less
    // one. With nothing shipped this is the only entry and the count is 0.
    m_shipmentStart.push_back(int(m_shippedItems.size()));
}

QString Team::teamId() const
{
    return TeamId;
}

QString Team::userId() const
{
    return UserId;
}

int Team::clientCount() const
{
    return orderCount() / 5;
}

int Team::productCount() const
{
    return orderCount() * 3 / 10;
}

int Team::entryCount() const
{
    return orderCount() * 3 / 4;
}

qint64 Team::documentCount() const
{
    // The 2 stands for the user and the team, and the shipped items are counted once more because
    // each has a manifest. This must match what forEachBatch hands out.
    return 2 + orderCount() + lineItemCount() + shipmentCount() + qint64(m_shippedItems.size())
        + clientCount() + productCount() + entryCount();
}

QString Team::orderId(int order) const
{
    return uuid(QStringLiteral("order %1").arg(order));
}

QString Team::itemId(int item) const
{
    return uuid(QStringLiteral("item %1").arg(item));
}

QString Team::shipmentId(int shipment) const
{
    return uuid(QStringLiteral("shipment %1").arg(shipment));
}

QString Team::clientId(int n) const
{
    return uuid(QStringLiteral("client %1").arg(n));
}

// Binary search for the first start beyond the item; the order is the one before it. With starts
// 0, 4, 7, item 4 finds the start 7 at index 2 and so belongs to order 1. The closing total serves
// as the bound for the last order's items.
int Team::orderOfItem(int item) const
{
    return int(std::upper_bound(m_itemStart.begin(), m_itemStart.end(), item) - m_itemStart.begin()) - 1;
}

// The top 53 bits make an even fraction from 0 up to but not including 1, and squaring it favours
// low client numbers: half of the orders go to the first quarter of the clients. With 216 clients
// a fraction of 0.5 gives client 54.
int Team::clientOfOrder(int order) const
{
    // A few clients order often, most now and then.
    const double u = double(draw(quint64(order), 5) >> 11) / double(1ull << 53);
    // The upper limit keeps the number valid should the floating-point product round up to the
    // count.
    return std::min(clientCount() - 1, int(u * u * clientCount()));
}

// Items of an active order each draw a status of their own, so such an order can mix waiting, sent
// and finished items. In an older order the items share one status, cancelled or finished.
QString Team::itemStatus(int item) const
{
    const int order = orderOfItem(item);
    if (isActiveOrder(order, orderCount())) return ActiveStatuses.at(pick(quint64(item), 2, 10));
    return isCancelledOrder(order) ? Cancelled : Finished;
}

QString Team::orderPath(int order) const
{
    return docpath::order(TeamId, orderId(order));
}

QString Team::lineItemPath(int item) const
{
    return docpath::lineItem(TeamId, orderId(orderOfItem(item)), itemId(item));
}

QString Team::shipmentPath(int shipment) const
{
    return docpath::shipping(TeamId, shipmentId(shipment));
}

QString Team::clientsPath() const
{
    return docpath::clients(TeamId);
}

QString Team::ordersPath() const
{
    return docpath::orders(TeamId);
}

QString Team::shipmentsPath() const
{
    return docpath::shippings(TeamId);
}

// The first item and the one past the last, both global numbers.
std::pair<int, int> Team::itemsOfOrder(int order) const
{
    return {m_itemStart[order], m_itemStart[order + 1]};
}

QStringList Team::lineItemIdsOfOrder(int order) const
{
    QStringList ids;
    for (int item = m_itemStart[order]; item < m_itemStart[order + 1]; ++item)
        ids << itemId(item);
    return ids;
}

// Counts down n over the completed orders from the newest, leaving out active ones, where single
// items may still be unsent. Gives 0 when there are not that many.
int Team::shippedOrder(int n) const
{
    for (int order = orderCount() - 1; order >= 0; --order) {
        if (isActiveOrder(order, orderCount()) || isCancelledOrder(order)) continue;
        if (n-- == 0) return order;
    }
    return 0;
}

QStringList Team::activeLineItemPaths() const
{
    QStringList paths;
    for (int item = 0; item < lineItemCount(); ++item) {
        const QString status = itemStatus(item);
        // Sent items count as active although they are already in a shipment; only finished and
        // cancelled ones drop out. The finished ones include those inside active orders.
        if (status != Finished && status != Cancelled) paths << lineItemPath(item);
    }
    return paths;
}

int Team::firstActiveItem() const
{
    // Starts at the first item of the first active order, since older items are all finished or
    // cancelled. The loop is still needed because an active order's first item may itself be
    // finished.
    for (int item = m_itemStart[orderCount() - orderCount() / 18]; item < lineItemCount(); ++item) {
        const QString status = itemStatus(item);
        if (status != Finished && status != Cancelled) return item;
    }
    return 0;
}

QJsonObject Team::lineItem(int item) const
{
    return toJson(lineItemRecord(item));
}

OrderLineItem Team::lineItemRecord(int item) const
{
    static const OrderLineItem prototype; // a fresh record reads the clock
    const int order = orderOfItem(item);
    const quint64 n = quint64(item);
    OrderLineItem record = prototype;
    record.id = itemId(item);
    record.brand = Brands.at(pick(n, 10, int(Brands.size())));
    record.bindBrand = QStringLiteral("brand-") + record.brand;
    // Two capital letters of the brand and a six-digit number from 100000 to 999999. Nothing keeps
    // two items from drawing the same one.
    record.sku
        = QStringLiteral("%1-%2").arg(record.brand.left(2).toUpper()).arg(100000 + pick(n, 11, 900000));
    record.description = record.brand + u' ' + Goods.at(pick(n, 12, int(Goods.size())));
    record.sizeType = QStringLiteral("包包与配饰");
    record.size = QStringLiteral("均码/Uni");
    record.image = pictureUrl(record.id);
    record.imageRef = QStringLiteral("vemor-erp/IMAGE/OrderPic/") + record.id;
    record.qty = 1 + pick(n, 13, 3);
    record.unitCost = money(n, 14, 800, 4000);
    record.unitPrice = money(n, 16, 1200, 6000);
    record.bindContact = clientId(clientOfOrder(order));
    record.bindOrder = orderId(order);
    // Left as the prototype has it for items in no shipment. The id is the same one
    // shipmentWithManifests gives the shipment, which lists this item in turn.
    if (m_shipmentOf[item] >= 0) record.bindShipping = shipmentId(m_shipmentOf[item]);
    // About three items in ten link to a product of the team. The id texts must equal those in
    // product(). The size is drawn by product rather than by item, so items of one product share a
    // size, and it is 0 or 1 because every product has at least two sizes.
    if (pick(n, 18, 10) < 3) {
        const int product = pick(n, 19, productCount());
        record.bind.bindProductId = uuid(QStringLiteral("product %1").arg(product));
        record.bind.bindProductSizeId
            = uuid(QStringLiteral("product %1 size %2").arg(product).arg(pick(quint64(product), 20, 2)));
    }
    record.status = itemStatus(item);
    record.purchaseScource = QStringLiteral("官网");
    record.notes = pick(n, 21, 4) == 0 ? QStringLiteral("客户要求礼盒包装") : QString();
    record.teamId = TeamId;
    // Adds the item's position in its order, 0 to 5 seconds, so items of one order have distinct
    // times. Orders are over half an hour apart even in the huge team, so times rise with item
    // numbers throughout.
    record.timeStamp = orderTime(order, orderCount()) + (item - m_itemStart[order]);
    record.fisycalMonth = fiscalMonth(record.timeStamp);
    return record;
}

// Makes the line items first, because the order record holds their totals, brands and shipments,
// yet returns the order's document ahead of them.
QList<Document> Team::orderWithItems(int order) const
{
    static const Order prototype;
    const quint64 n = quint64(order);
    const int orders = orderCount();
    Order record = prototype;
    record.id = orderId(order);
    record.orderNumber = QString::number(100000 + order);
    record.status = isActiveOrder(order, orders) ? QStringLiteral("active")
        : isCancelledOrder(order)                ? QStringLiteral("cancelled")
                                                 : QStringLiteral("completed");
    // Half of the active orders are paid, a quarter have a deposit and a quarter are unpaid, by
    // repetition in the list. Completed and cancelled orders are all paid.
    static const QStringList payments {QStringLiteral("已付款"), QStringLiteral("已付款"),
        QStringLiteral("已付定金"), QStringLiteral("未付款")};
    record.paymentStatus
        = record.status == u"active" ? payments.at(pick(n, 30, 4)) : QStringLiteral("已付款");
    record.paymentMethod = QStringLiteral("支付宝");
    record.isPaid = record.paymentStatus == u"已付款";
    record.orderDate = orderTime(order, orders);
    record.rate = QStringLiteral("7.8");
    record.bindContact = clientId(clientOfOrder(order));
    record.fisycalMonth = fiscalMonth(record.orderDate);
    record.orderItemCount = m_itemStart[order + 1] - m_itemStart[order];
    record.shippingAddress = ClientAddress {QStringLiteral("addr-%1").arg(clientOfOrder(order)),
        QStringLiteral("客户 %1").arg(clientOfOrder(order)), QStringLiteral("13800000000"),
        QStringLiteral("中国"), QStringLiteral("上海市"), QStringLiteral("上海市"),
        QStringLiteral("静安区 南京西路 1266 号"), QString(), true};
    QList<Document> documents;
    QList<QJsonObject> items;
    for (int item = m_itemStart[order]; item < m_itemStart[order + 1]; ++item) {
        const OrderLineItem line = lineItemRecord(item);
        items.append(toJson(line));
        // Totals weigh each price by its quantity: two pieces at 812.50 add 1625 to the order's
        // cost.
        record.subCost += line.unitCost * Decimal(qint64(line.qty));
        record.subSale += line.unitPrice * Decimal(qint64(line.qty));
        // Brands and shipments are listed once each, in the order first met, since several items
        // may share them. This differs from the shipment's own lists, which keep one entry per
        // item.
        if (!record.bindBrand.contains(line.bindBrand)) record.bindBrand.append(line.bindBrand);
        if (m_shipmentOf[item] >= 0 && !record.bindShipping.contains(shipmentId(m_shipmentOf[item])))
            record.bindShipping.append(shipmentId(m_shipmentOf[item]));
    }
    record.calculatedCost = record.subCost;
    documents.append({orderPath(order), toJson(record)});
    for (int item = m_itemStart[order]; item < m_itemStart[order + 1]; ++item)
        documents.append({lineItemPath(item), items.at(item - m_itemStart[order])});
    return documents;
}

// The ids hash a prefix with the month in it, so they differ from the team's own and from those of
// other months. Asking twice for one month gives the same ids again, not a second set of orders.
QList<Document> Team::busierMonth(const QString &fiscalMonth, int lineItems) const
{
    static const Order prototype;
    const QDateTime start
        = QDateTime::fromString(fiscalMonth + QStringLiteral("01"), QStringLiteral("yyyyMMdd")).toUTC();
    const qint64 first = start.toSecsSinceEpoch();
    const qint64 span = start.addMonths(1).toSecsSinceEpoch() - first;
    const QString prefix = QStringLiteral("busier %1 ").arg(fiscalMonth);
    QList<Document> documents;
    for (int n = 0, made = 0; made < lineItems; ++n) {
        const quint64 k = quint64(n);
        // Two to six items, but never more than are still wanted, so the total is exactly
        // lineItems. The last order may therefore hold a single item.
        const int count = std::min(lineItems - made, 2 + pick(k, 1, 5));
        const int client = pick(k, 5, clientCount());
        Order order = prototype;
        order.id = uuid(prefix + QStringLiteral("order %1").arg(n));
        order.orderNumber = QStringLiteral("%1-%2").arg(fiscalMonth).arg(n);
        order.status = QStringLiteral("completed");
        order.paymentStatus = QStringLiteral("已付款");
        order.paymentMethod = QStringLiteral("支付宝");
        order.isPaid = true;
        // Placed by the share of line items made so far, which spreads the items evenly over the
        // month: with 1,000 wanted, the order starting at item 500 falls halfway. With lineItems 0
        // the loop does not run, so the division is never by zero.
        order.orderDate = first + qint64(made) * span / lineItems;
        order.rate = QStringLiteral("7.8");
        order.bindContact = clientId(client);
        order.fisycalMonth = fiscalMonth;
        order.orderItemCount = count;
        order.shippingAddress
            = ClientAddress {QStringLiteral("addr-%1").arg(client), QStringLiteral("客户 %1").arg(client),
                QStringLiteral("13800000000"), QStringLiteral("中国"), QStringLiteral("上海市"),
                QStringLiteral("上海市"), QStringLiteral("静安区 南京西路 1266 号"), QString(), true};
        QList<Document> items;
        for (int i = 0; i < count; ++i, ++made) {
            // Borrows goods, prices, quantity and product link from one of the team's items. What
            // ties that item to its own order, client, shipment and time must be replaced below,
            // or the copy would point back at the original's records.
            OrderLineItem line = lineItemRecord(pick(quint64(made), 7, lineItemCount()));
            line.id = uuid(prefix + QStringLiteral("item %1").arg(made));
            line.image = pictureUrl(line.id);
            line.imageRef = QStringLiteral("vemor-erp/IMAGE/OrderPic/") + line.id;
            line.bindContact = order.bindContact;
            line.bindOrder = order.id;
            // No shipment is made for these orders, so the borrowed item's link has to go.
            line.bindShipping.clear();
            line.status = Finished;
            line.timeStamp = order.orderDate + i;
            line.fisycalMonth = fiscalMonth;
            order.subCost += line.unitCost * Decimal(qint64(line.qty));
            order.subSale += line.unitPrice * Decimal(qint64(line.qty));
            if (!order.bindBrand.contains(line.bindBrand)) order.bindBrand.append(line.bindBrand);
            items.append({docpath::lineItem(TeamId, order.id, line.id), toJson(line)});
        }
        order.calculatedCost = order.subCost;
        documents.append({docpath::order(TeamId, order.id), toJson(order)});
        documents += items;
    }
    return documents;
}

// The shipment's totals, date and state come out of the loop over its items, so its own document
// is made after the manifests but placed before them.
QList<Document> Team::shipmentWithManifests(int shipment) const
{
    static const Shipping prototype;
    Shipping record = prototype;
    record.id = shipmentId(shipment);
    record.shipmetNumber = QStringLiteral("SH%1").arg(200000 + shipment);
    record.sharedCostComplete = true;
    bool finished = true;
    QList<Document> manifests;
    for (int at = m_shipmentStart[shipment]; at < m_shipmentStart[shipment + 1]; ++at) {
        const int item = m_shippedItems[at];
        const OrderLineItem line = lineItemRecord(item);
        // One item still on its way keeps the whole shipment open. That can happen only where the
        // shipment reaches into the active orders.
        finished = finished && line.status == Finished;
        const int order = orderOfItem(item);
        // One entry per line item in each of these four lists, in the same order, so equal
        // positions describe the same item. Orders, clients and brands can repeat.
        record.bindLineItems.append(itemId(item));
        record.bindOrder.append(orderId(order));
        record.bindContact.append(line.bindContact);
        record.bindBrand.append(line.bindBrand);
        // At least seven days after the latest purchase seen so far. The manifest below takes the
        // date as it stands after its own item, so the shipment's date is final only after the
        // loop.
        record.shippingDate = std::max(record.shippingDate, line.timeStamp + 7 * 86400);
        Manifest manifest;
        manifest.shippingCost = Decimal(30 + pick(quint64(item), 40, 60));
        manifest.fees = Decimal(5);
        manifest.confirmedExist = true;
        manifest.trackingNumber = QStringLiteral("SF%1").arg(1000000000 + shipment);
        manifest.bindLineItemId = itemId(item);
        manifest.bindShippingId = record.id;
        manifest.bindOrderId = orderId(order);
        manifest.bindClient = line.bindContact;
        manifest.bindBrand = line.bindBrand;
        manifest.timeStamp = record.shippingDate;
        manifest.fisycalMonth = fiscalMonth(manifest.timeStamp);
        manifest.teamId = TeamId;
        manifests.append({docpath::manifest(TeamId, record.id, itemId(item)), toJson(manifest)});
        record.shippingCost += manifest.shippingCost;
        record.fees += manifest.fees;
    }
    record.status = finished ? Finished : QStringLiteral("待操作");
    record.trackingStatus = finished ? QStringLiteral("已签收") : QStringLiteral("运输中");
    // Has to follow the loop, as it copies the final date and summed cost. The tracking number is
    // built as in the manifests, so both show the same one.
    record.tracking = {ShipmentTracking {QStringLiteral("tr-%1").arg(shipment),
        QStringLiteral("SF%1").arg(1000000000 + shipment), QStringLiteral("顺丰"), record.shippingDate,
        record.shippingCost, QString()}};
    record.fisycalMonth = fiscalMonth(record.shippingDate);
    QList<Document> documents {{shipmentPath(shipment), toJson(record)}};
    documents += manifests;
    return documents;
}

Document Team::client(int n) const
{
    static const Client prototype;
    Client record = prototype;
    record.id = clientId(n);
    record.clientId = 10000 + n;
    record.name = QStringLiteral("客户 %1").arg(n);
    record.email = QStringLiteral("client%1@example.com").arg(n);
    // Clients join evenly over the same three years as the orders; the lower limit of 1 guards the
    // division.
    record.createdTimeStamp = FirstOrderTime + qint64(n) * Span / std::max(1, clientCount());
    record.level = pick(quint64(n), 50, 10) == 0 ? QStringLiteral("VIP") : QStringLiteral("普通");
    record.active = pick(quint64(n), 51, 20) != 0;
    // The address id and name follow the same pattern as in the orders' shipping addresses. The
    // phone number ends in the client number padded to four digits: client 12 gets 13800000012.
    record.address = {ClientAddress {QStringLiteral("addr-%1").arg(n), record.name,
        QStringLiteral("1380000%1").arg(n % 10000, 4, 10, QLatin1Char('0')), QStringLiteral("中国"),
        QStringLiteral("上海市"), QStringLiteral("上海市"),
        QStringLiteral("静安区 南京西路 %1 号").arg(n % 2000), QString(), true}};
    record.clientDepositSummary = ClientDepositSummary {pick(quint64(n), 52, 5000), 0};
    // Sales and order count are drawn, not added up from the client's orders, so they will not
    // agree with the order documents.
    record.totalSale = money(quint64(n), 53, 1000, 90000);
    record.totalOrder = 1 + pick(quint64(n), 55, 40);
    return {docpath::client(TeamId, record.id), toJson(record)};
}

Document Team::product(int n) const
{
    static const Product prototype;
    Product record = prototype;
    const quint64 k = quint64(n);
    record.id = uuid(QStringLiteral("product %1").arg(n));
    record.meta.selfId = record.id;
    record.meta.brandName = Brands.at(pick(k, 60, int(Brands.size())));
    record.meta.bindBrand = QStringLiteral("brand-") + record.meta.brandName;
    record.meta.name = record.meta.brandName + u' ' + Goods.at(pick(k, 61, int(Goods.size())));
    record.meta.sku = QStringLiteral("P%1").arg(300000 + n);
    record.meta.category = QStringLiteral("包包");
    record.meta.season = QStringLiteral("2024 春夏");
    record.meta.purchaseSource = QStringLiteral("官网");
    record.meta.image = pictureUrl(record.id);
    // Two to four sizes. Two is the least allowed, because line items link to size 0 or 1 of a
    // product without checking that it exists.
    const int sizes = 2 + pick(k, 62, 3);
    for (int s = 0; s < sizes; ++s) {
        ProductSize size;
        size.id = uuid(QStringLiteral("product %1 size %2").arg(n).arg(s));
        size.sku = record.meta.sku + u'-' + QString::number(s);
        size.sizeName = QStringLiteral("%1").arg(36 + s);
        // Price, cost and stock draw from purposes ten apart, which leaves room for the size
        // number and for the second draw in money.
        size.price = money(k, 63 + s, 1200, 6000);
        size.cost = money(k, 73 + s, 800, 4000);
        size.qty = pick(k, 83 + s, 5);
        size.refPrice = size.price;
        record.size.append(size);
    }
    record.modifiedTime = record.creationTime = FirstOrderTime + qint64(n) * 3600;
    record.createdBy = record.modifiedBy = UserId;
    record.isActive = pick(k, 90, 10) != 0;
    record.teamId = TeamId;
    return {docpath::product(TeamId, record.id), toJson(record)};
}

Document Team::entry(int n) const
{
    Transaction record;
    record.id = uuid(QStringLiteral("entry %1").arg(n));
    // Two entries in three are expenses; the amount is positive either way, so the direction is
    // told by this flag and the category alone.
    record.isExpense = pick(quint64(n), 100, 3) != 0;
    record.amount = money(quint64(n), 101, 10, 20000);
    record.category = record.isExpense ? QStringLiteral("运费") : QStringLiteral("其他收入");
    record.note = QStringLiteral("账目 %1").arg(n);
    record.timestamp = FirstOrderTime + qint64(n) * Span / std::max(1, entryCount());
    record.fisycalMonth = fiscalMonth(record.timestamp);
    record.teamId = TeamId;
    return {docpath::transaction(TeamId, record.id), toJson(record)};
}

// Holds one batch and the documents of one order or shipment at a time, rather than the whole
// team. A batch may end in the middle of an order. The list passed to visit is cleared on return,
// so a visitor that needs it later must copy it.
void Team::forEachBatch(int batchSize, const std::function<void(const QList<Document> &)> &visit) const
{
    QList<Document> batch;
    const auto add = [&](Document document) {
        batch.append(std::move(document));
        if (batch.size() >= batchSize) {
            visit(batch);
            batch.clear();
        }
    };
    AppUser user;
    user.id = user.username = UserId;
    user.email = QStringLiteral("leader@example.com");
    user.name = QStringLiteral("店长");
    user.role = QStringLiteral("admin");
    user.teamId = TeamId;
    user.userCreatTime = FirstOrderTime;
    add({docpath::user(UserId), toJson(user)});
    AppTeam team;
    team.id = TeamId;
    team.teamLeader = UserId;
    team.teamName = QStringLiteral("买手店");
    team.TeamCountry = QStringLiteral("中国");
    team.member = {UserId};
    team.creationTime = FirstOrderTime;
    add({docpath::team(TeamId), toJson(team)});
    for (int order = 0; order < orderCount(); ++order) {
        for (Document &document : orderWithItems(order))
            add(std::move(document));
    }
    for (int shipment = 0; shipment < shipmentCount(); ++shipment) {
        for (Document &document : shipmentWithManifests(shipment))
            add(std::move(document));
    }
    for (int n = 0; n < clientCount(); ++n)
        add(client(n));
    for (int n = 0; n < productCount(); ++n)
        add(product(n));
    for (int n = 0; n < entryCount(); ++n)
        add(entry(n));
    // Hands over the remainder, which is smaller than batchSize; an empty batch is never passed
    // on.
    if (!batch.isEmpty()) visit(batch);
}

namespace {

// Processor time of the calling thread alone, in nanoseconds. Waiting and work done on other
// threads do not count, and only the difference of two readings from the same thread has a
// meaning.
qint64 threadCpuNow()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

// The clocks run only around the database calls, and the document making between batches falls
// outside them. threadCpuNs is filled in on success only.
Result<qint64> write(
    docdb::Database &db, const Team &team, const Indexes &indexes, int batchSize, qint64 *threadCpuNs)
{
    qint64 spent = 0;
    qint64 cpu = 0;
    QElapsedTimer clock;
    if (!indexes.isEmpty()) {
        clock.start();
        const qint64 cpuStart = threadCpuNow();
        auto applied = db.applyIndexes(indexes);
        cpu += threadCpuNow() - cpuStart;
        spent += clock.nsecsElapsed();
        if (!applied) return applied.error();
    }
    std::optional<Error> failed;
    team.forEachBatch(batchSize, [&](const QList<Document> &documents) {
        // forEachBatch cannot be stopped from here, so after a failed commit the remaining batches
        // are made but not written, and the first error is the one returned.
        if (failed) return;
        clock.restart();
        // Building the write batch is timed along with the commit, as it is work of the database
        // layer too. Each batch is a commit of its own.
        const qint64 cpuStart = threadCpuNow();
        docdb::WriteBatch batch = db.batch();
        for (const Document &document : documents)
            batch.set(db.document(document.path), document.data);
        auto ok = batch.commit();
        cpu += threadCpuNow() - cpuStart;
        spent += clock.nsecsElapsed();
        if (!ok) failed = ok.error();
    });
    if (failed) return *failed;
    if (threadCpuNs) *threadCpuNs = cpu;
    return spent;
}

QString cachedTeamFile(Size size, const Indexes &indexes)
{
    // Named by the index list too: a file made with another list would measure other indexes.
    QByteArray declared;
    // Line breaks mark off the collection, the fields and each index, so different lists do not
    // run together into the same text. The order of the indexes and their fields counts as well.
    for (const docdb::Database::IndexDefinition &index : indexes)
        declared += index.collectionId.toUtf8() + '\n' + index.fields.join(u'\n').toUtf8() + "\n\n";
    const QString kind = indexes.isEmpty()
        ? QStringLiteral("bare")
        : QString::fromLatin1(QCryptographicHash::hash(declared, QCryptographicHash::Sha1).toHex().left(10));
    const QDir dir(qEnvironmentVariable("VEMOR_BENCH_DIR", QDir::tempPath()));
    // A small team without indexes is called vemor-bench-team-small-bare-v2.sqlite. Size, index
    // list and generator version each lead to a file of their own, and an existing file is used
    // without looking inside.
    const QString file = dir.filePath(
        QStringLiteral("vemor-bench-team-%1-%2-v%3.sqlite").arg(sizeName(size), kind).arg(GeneratorVersion));
    if (QFileInfo::exists(file)) return file;
    // Made under another name and renamed, so a run cut short leaves no half-written team.
    const QString making = file + QStringLiteral(".making-%1").arg(QCoreApplication::applicationPid());
    {
        // The database must be closed before the log is checked and the file renamed, which is why
        // it lives in a block of its own.
        auto db = docdb::Database::openSqlite(making);
        if (!db) qFatal("cannot make %s: %s", qPrintable(making), qPrintable(db.error().message));
        auto written = write(**db, Team(size), indexes, 2000);
        if (!written) qFatal("cannot write the team: %s", qPrintable(written.error().message));
    }
    // Closing the last connection copied the log into the file.
    if (QFileInfo(making + QStringLiteral("-wal")).size() > 0) qFatal("%s kept its log", qPrintable(making));
    QFile::remove(making + QStringLiteral("-shm"));
    // QFile::rename does not replace an existing file. When another run finished the same team
    // first, the rename fails but the file is there, and that one is used.
    if (!QFile::rename(making, file) && !QFileInfo::exists(file)) qFatal("cannot keep %s", qPrintable(file));
    // Drops this run's file when another run's was kept; after a successful rename there is
    // nothing left under this name.
    QFile::remove(making);
    return file;
}

bool copyDatabaseFile(const QString &source, const QString &target)
{
    // QFile::copy refuses to overwrite, so the old target goes first. Its log and shared-memory
    // files must go too, or SQLite could apply an old log to the new content. The source's log is
    // not copied, so the source has to be closed with its log written back.
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(target + QLatin1String(suffix));
    return QFile::copy(source, target);
}

} // namespace teamdata
