/*
 * Supplies ready-made sample records for a demo account, along with the size tables used for its
 * team. The records refer to one another by literal ids: client "1" has order "1", the line items
 * point to both, and the third item travels in shipping "1" and its manifest. Ids and order totals
 * are typed in rather than computed, so a change to one record has to be carried to the others by
 * hand. Accessors that return a reference fill a function-local static once, while those that
 * return a list build it again. shipping() reads lineItems() and purchaseOrders() reads
 * products(), with no call back the other way.
 */
#include "model/demodata.h"

#include "model/appset.h"
#include "model/config.h"
#include "model/dates.h"
#include "model/ids.h"

#include <QDate>
#include <QDateTime>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace {

// These two texts are keys of the size table, and menShoes is also the size type of a line item
// and the category of a product. Sharing the constant keeps those lookups matching when the
// wording changes.
const QString womenShoes = u"女士鞋履"_s;
const QString menShoes = u"男士鞋履"_s;

// The same name goes into the client, the address and the purchase orders' byUser, so the samples
// agree on one person.
const QString demoClientName = u"演示客户"_s;

// Returns a new value per call, so the client and the order each hold their own address with equal
// contents, and changing one leaves the other alone.
ClientAddress demoAddress()
{
    ClientAddress address;
    address.id = u"1"_s;
    address.name = demoClientName;
    address.phone = u"13000000000"_s;
    address.country = u"CN"_s;
    address.province = u"北京"_s;
    address.city = u"北京"_s;
    address.address = u"朝阳区demo路123号"_s;
    address.photoIdNum = u"1100000000000"_s;
    address.isdefault = true;
    return address;
}

// Fills in what the sample items have in common. The contact and order links are fixed to "1", the
// ids set in clients() and orders(), so an item for another order would need them as parameters.
// The shipping link is a parameter because only an item that has been sent carries one; the others
// pass a null string.
OrderLineItem demoLineItem(const QString &id, const QString &brand, const QString &description,
    const QString &sizeType, const QString &size, const QString &imagePath, int unitCost, int unitPrice,
    const QString &bindShipping, const QString &status)
{
    OrderLineItem item;
    item.id = id;
    item.brand = brand;
    item.description = description;
    item.sizeType = sizeType;
    item.size = size;
    item.image = pictureHost() + imagePath;
    item.qty = 1;
    item.unitCost = Decimal(unitCost);
    item.unitPrice = Decimal(unitPrice);
    item.bindContact = u"1"_s;
    item.bindOrder = u"1"_s;
    item.bindShipping = bindShipping;
    // The brand link is the brand's name itself, not a separate id, in keeping with brands(),
    // which puts the name in its first two fields.
    item.bindBrand = brand;
    item.status = status;
    item.purchaseScource = u"专柜"_s;
    item.teamId = DemoData::demoId;
    item.refreshImg = false;
    return item;
}

} // namespace

QMap<QString, QStringList> defaultSizeTypes()
{
    // Size 34 stands alone without a half size, so it is seeded here and the loop starts at 35.
    QStringList womenShoeSizes {u"34"_s};
    for (int size = 35; size <= 41; ++size) {
        womenShoeSizes.append(QString::number(size));
        // The top size gets no half step: the list runs 34, 35, 35.5, 36 and so on to 40.5, 41,
        // which makes 14 entries.
        if (size < 41) womenShoeSizes.append(QString::number(size) + u".5"_s);
    }
    QStringList menShoeSizes;
    // Here the top size does get its half step, so the list runs from 38 to 46.5 with 18 entries.
    for (int size = 38; size <= 46; ++size) {
        menShoeSizes.append(QString::number(size));
        menShoeSizes.append(QString::number(size) + u".5"_s);
    }
    // QMap sorts by key, so the order of the types written here is not the order a caller iterates
    // in. The order of sizes within a type is kept, because that is a list.
    return {
        {u"女士服装"_s,
            {u"XXS/FR32/IT36/DE30 "_s, u"XS/FR34/IT38/DE32"_s, u"S/FR36/IT40/DE34"_s, u"M/FR38/IT42/DE36"_s,
                u"L/FR40/IT44/DE38"_s, u"XL/FR42/IT46/DE40"_s}},
        {u"男士成衣"_s,
            {u"XS/IT44/衬码37"_s, u"S/IT46/衬码38"_s, u"M/IT48/衬码39"_s, u"L/IT50/衬码40"_s,
                u"XL/IT52/衬码41"_s}},
        {womenShoes, womenShoeSizes},
        {menShoes, menShoeSizes},
        {u"包包与配饰"_s, {u"均码/Uni"_s, u"mini"_s, u"S/PM"_s, u"M/MM"_s, u"L/GM"_s, u"XL/Maxi"_s}},
        {u"其他"_s, {u"备注商品名称或可在设置中自定义"_s}},
    };
}

namespace DemoData {

const AppUser &user()
{
    // The lambda lets a const object be filled field by field, and the static runs it once, even
    // if several threads make the first call together. The timestamp is therefore that of the
    // first read and does not move while the process lives.
    static const AppUser value = [] {
        AppUser user;
        user.username = DemoData::demoId;
        user.id = DemoData::demoId;
        user.name = DemoData::demoId;
        user.email = u"demo@vemorerp.example"_s;
        user.userCreatTime = nowSeconds();
        user.role = u"admin"_s;
        user.bindKey = u"demokeys"_s;
        user.teamId = DemoData::demoId;
        for (const QString &page :
            {u"index"_s, u"client"_s, u"order"_s, u"shipping"_s, u"finance"_s, u"setting"_s})
            user.onboard.insert(page, 1.1);
        // The default switches are the demo's: all on, 20 and 5 days.
        return user;
    }();
    return value;
}

const AppTeam &team()
{
    // Leader, sole member and team id are all demoId, the same value user() uses for its id and
    // teamId, so the demo user resolves as leader of its own team.
    static const AppTeam value = [] {
        AppTeam team;
        team.id = DemoData::demoId;
        team.teamLeader = DemoData::demoId;
        team.teamName = u"demoTeam"_s;
        team.TeamCountry = u"FRANCE"_s;
        team.member = {DemoData::demoId};
        team.creationTime = nowSeconds();
        team.techSupportKey = QString();
        team.teamVersion = 2.25;

        // This has to be a reference: the settings below are written through it into the team, and
        // a copy would be dropped when the lambda returns.
        TeamPreference &preference = team.preference;
        preference.paymentMethod = {u"支付宝"_s, u"微信"_s, u"其他可设置"_s};
        preference.paymentStatus = {u"已付款"_s, u"未付款"_s, u"已付定金"_s, u"已退款"_s, u"其他可设置"_s};
        preference.expenseType = {u"房租"_s, u"物业"_s, u"杂费"_s, u"外包服务"_s, u"意外支出"_s};
        preference.incomeType = {u"利息"_s, u"订单外收入"_s, u"红包"_s, u"其他可设置"_s};
        preference.orderStatus = AppSet::orderStatus();
        preference.shippingStatus = AppSet::shippingStatus();
        preference.PurchaseType = AppSet::purchaseType();
        preference.courierName = {u"DHL"_s, u"顺丰"_s, u"1号清关"_s, u"其他可设置"_s};
        preference.fashionSeason = {u"22SS"_s, u"22FW"_s};
        preference.sizeType = defaultSizeTypes();
        preference.rates = AppSet::rates();
        preference.qrcodePayment = false;
        preference.CurrencySymbol = AppCurrency {u"€"_s, u"¥"_s, 2};
        // The level's id is requested inside the one-time initializer, so repeated reads of the
        // team see the same id.
        preference.clientLevel = {ClientLevel {newUuidText(), u"Potential"_s, Decimal(0), Decimal(0)}};
        return team;
    }();
    return value;
}

const QList<Client> &clients()
{
    static const QList<Client> value = [] {
        Client client;
        client.id = u"1"_s;
        // The numeric clientId repeats the text id "1"; the order, line items, shipping and
        // manifest link to the text form.
        client.clientId = 1;
        client.name = demoClientName;
        client.email = u"client@vemorerp.example"_s;
        client.createdTimeStamp = nowSeconds();
        client.level = u"potential"_s;
        client.active = true;
        client.receiveNotification = true;
        client.address = {demoAddress()};
        return QList<Client> {client};
    }();
    return value;
}

const QList<Order> &orders()
{
    static const QList<Order> value = [] {
        Order order;
        order.id = u"1"_s;
        order.orderNumber = u"3947493"_s;
        order.status = u"active"_s;
        order.paymentMethod = u"支付宝"_s;
        order.paymentStatus = u"已付款"_s;
        order.isPaid = true;
        order.isAudit = true;
        // The subtotals are the sums over lineItems(): 680 + 300 + 980 = 1960 for cost and 6500 +
        // 3500 + 8700 = 18700 for sale. They are literals, so a changed item price must be
        // followed up here.
        order.subCost = Decimal(1960);
        order.subSale = Decimal(18700);
        order.subStockCost = Decimal(0);
        // This is the cost subtotal times the rate set below: 1960 × 8 = 15680.
        order.calculatedCost = Decimal(15680);
        order.orderDate = nowSeconds();
        order.rate = u"8"_s;
        order.bindContact = u"1"_s;
        order.bindShipping = {u"1"_s};
        order.fisycalMonth = currentFiscalMonthString();
        order.shippingAddress = demoAddress();
        order.orderItemCount = 1;
        return QList<Order> {order};
    }();
    return value;
}

const QList<OrderLineItem> &lineItems()
{
    // The position in this list matters: shipping() takes the item at index 2, which must remain
    // the one with id "3" and shipping link "1". An item inserted before it would put the wrong
    // goods in the parcel.
    static const QList<OrderLineItem> value {
        demoLineItem(u"1"_s, u"Balenciaga"_s, u"运动鞋"_s, menShoes, u"37"_s, u"/IMAGE/Demo/images.jpeg"_s,
            680, 6500, QString(), u"待采购"_s),
        demoLineItem(u"2"_s, u"Maison Margiela"_s, u"T恤衫"_s, u"男士成衣"_s, u"S/46"_s,
            u"/IMAGE/Demo/tshirt.jpg.webp"_s, 300, 3500, QString(), u"待采购"_s),
        demoLineItem(u"3"_s, u"Bottega Veneta"_s, u"小包包"_s, u"包包与配饰"_s, u"均码/Uni"_s,
            u"/IMAGE/Demo/1427131_1.jpg.webp"_s, 980, 8700, u"1"_s, u"已发货"_s),
    };
    return value;
}

const Shipping &shipping()
{
    static const Shipping value = [] {
        // Time and fiscal month are read once and reused, so the shipping and its manifest carry
        // identical values even if the clock ticks over in between.
        const qint64 now = nowSeconds();
        const QString month = currentFiscalMonthString();

        Shipping shipping;
        shipping.id = u"1"_s;
        shipping.status = u"待操作"_s;
        shipping.shipmetNumber = u"2398423"_s;
        shipping.shippingDate = now;
        shipping.tracking = {
            ShipmentTracking {u"1"_s, u"589293844"_s, u"DHL"_s, 0, Decimal(300), QString()},
            ShipmentTracking {u"2"_s, u"HKSF"_s, u"SF"_s, 0, Decimal(100), QString()},
        };
        shipping.trackingStatus = u"待操作"_s;
        // Equals the sum of the two tracking entries, 300 + 100, and the manifest below repeats it
        // because the one line item bears the whole cost.
        shipping.shippingCost = Decimal(400);
        shipping.fees = Decimal(0);
        shipping.bindContact = {u"1"_s};
        shipping.bindLineItems = {u"3"_s};
        shipping.bindOrder = {u"1"_s};
        shipping.bindBrand = {u"Bottega Veneta"_s};
        shipping.fisycalMonth = month;
        shipping.sharedCostComplete = true;
        // Copies the full item whose id is listed in bindLineItems. The call builds the line items
        // first if nothing has read them yet.
        shipping.lineItemsData = {lineItems().at(2)};

        Manifest manifest;
        manifest.shippingCost = Decimal(400);
        manifest.fees = Decimal(0);
        manifest.confirmedExist = true;
        manifest.trackingNumber = u"SF1234567"_s;
        manifest.bindLineItemId = u"3"_s;
        manifest.bindShippingId = u"1"_s;
        manifest.bindOrderId = u"1"_s;
        manifest.bindClient = u"1"_s;
        manifest.bindBrand = u"Bottega Veneta"_s;
        manifest.fisycalMonth = month;
        manifest.timeStamp = now;
        manifest.teamId = DemoData::demoId;
        shipping.manifest = {manifest};
        return shipping;
    }();
    return value;
}

const QJsonObject &financeData()
{
    static const QJsonObject value = [] {
        static constexpr int sales[12]
            = {3000, 4000, 6000, 7000, 8000, 9000, 10000, 10100, 12000, 13000, 14000, 15000};
        static constexpr int costs[12]
            = {1000, 2000, 3000, 4000, 5000, 5000, 5000, 6000, 2000, 9000, 4000, 500};
        QJsonObject orderSale;
        QJsonObject orderCost;
        // The arrays and the month list run in parallel, so the first month gets sales of 3000 and
        // costs of 1000. AppSet::months() must hold at least 12 distinct texts: at() does not
        // accept an index past the end, and a repeated key would overwrite the earlier amount.
        for (int i = 0; i < 12; ++i) {
            const QString month = AppSet::months().at(i);
            orderSale.insert(month, sales[i]);
            orderCost.insert(month, costs[i]);
        }
        return QJsonObject {
            {u"2022"_s, QJsonObject {{u"orderSale"_s, orderSale}, {u"orderCost"_s, orderCost}}}};
    }();
    return value;
}

// Ids are "1" to "5" on each call while the other values are drawn again, so a caller that needs
// stable figures has to keep the list it got.
QList<Transaction> transactions()
{
    QRandomGenerator *random = QRandomGenerator::global();
    const QStringList &categories = AppSet::expenseType();
    QList<Transaction> entries;
    for (int i = 1; i <= 5; ++i) {
        Transaction entry;
        entry.id = QString::number(i);
        entry.isExpense = random->bounded(2) == 1;
        // The upper bound is excluded, giving 600 to 1999. The amount is positive for income and
        // expense alike; isExpense alone tells the direction.
        entry.amount = Decimal(random->bounded(600, 2000));
        // Income entries draw from the expense categories too; the demo does not tell them apart.
        entry.category = categories.at(random->bounded(int(categories.size())));
        entry.teamId = DemoData::demoId;
        entries.append(entry);
    }
    return entries;
}

QList<Brand> brands()
{
    QList<Brand> list;
    for (const QString &name : AppSet::brands())
        list.append(Brand {name, name, true});
    return list;
}

QList<Product> products()
{
    // The samples below are filled by position, so reordering these fields means reordering each
    // sample too. Cost and price apply to all sizes of a product.
    struct Sample {
        const char *id;
        QString brand, name, sku, category, image;
        QStringList sizes;
        int cost, price;
    };
    const QList<Sample> samples {
        {"demo-p1", u"Balenciaga"_s, u"运动鞋"_s, u"BAL-TRIPLE-S"_s, menShoes, u"/IMAGE/Demo/images.jpeg"_s,
            {u"40"_s, u"41"_s, u"42"_s}, 680, 6500},
        {"demo-p2", u"Maison Margiela"_s, u"T恤衫"_s, u"MM-TEE-01"_s, u"男士成衣"_s,
            u"/IMAGE/Demo/tshirt.jpg.webp"_s, {u"S/IT46/衬码38"_s, u"M/IT48/衬码39"_s}, 300, 3500},
        {"demo-p3", u"Bottega Veneta"_s, u"小包包"_s, u"BV-POUCH-MINI"_s, u"包包与配饰"_s,
            u"/IMAGE/Demo/1427131_1.jpg.webp"_s, {u"均码/Uni"_s}, 980, 8700},
    };
    const qint64 now = nowSeconds();
    QList<Product> list;
    for (const Sample &sample : samples) {
        Product product;
        product.id = QString::fromLatin1(sample.id);
        product.teamId = DemoData::demoId;
        // The id is repeated inside meta, so a purchase order line, which copies only meta and one
        // size, still knows its product.
        product.meta.selfId = product.id;
        product.meta.name = sample.name;
        product.meta.sku = sample.sku;
        product.meta.category = sample.category;
        const QDate today = QDateTime::fromSecsSinceEpoch(now).date();
        // Months from July on count as FW and earlier ones as SS, in the form the team's season
        // list uses: March 2024 gives "24SS" and July 2024 gives "24FW". The date is in local
        // time.
        product.meta.season = QString::number(today.year() % 100) + (today.month() >= 7 ? u"FW"_s : u"SS"_s);
        product.meta.bindBrand = sample.brand;
        product.meta.brandName = sample.brand;
        product.meta.image = pictureHost() + sample.image;
        product.meta.purchaseSource = u"专柜"_s;
        for (qsizetype i = 0; i < sample.sizes.size(); ++i) {
            ProductSize size;
            // The id suffix counts from 0 and the sku suffix from 1, so the first size of
            // "demo-p1" is "demo-p1-0" with a sku ending in "-1".
            size.id = product.id + u'-' + QString::number(i);
            size.sku = sample.sku + u'-' + QString::number(i + 1);
            size.sizeName = sample.sizes.at(i);
            size.cost = Decimal(sample.cost);
            size.price = Decimal(sample.price);
            size.qty = 2;
            // Every second size has one of its two pieces sold, so the samples show both untouched
            // and partly sold stock.
            size.sold = int(i % 2);
            size.stockValue = Decimal(sample.cost * (size.qty - size.sold));
            size.soldValue = Decimal(sample.price * size.sold);
            product.size.append(size);
            // The summary counts what is left, not what was bought. The first product has 2, 1 and
            // 2 pieces left in its three sizes, so it ends with quantity 5, stock value 680 × 5 =
            // 3400, retail value 6500 × 5 = 32500 and 1 sold.
            product.summary.totalQty += size.qty - size.sold;
            product.summary.stockValue = product.summary.stockValue + size.stockValue;
            product.summary.retailValue
                = product.summary.retailValue + Decimal(sample.price * (size.qty - size.sold));
            product.summary.sold = product.summary.sold + Decimal(size.sold);
        }
        product.creationTime = now;
        product.modifiedTime = now;
        list.append(product);
    }
    return list;
}

QList<PurchaseOrder> purchaseOrders()
{
    const QList<Product> stock = products();
    const qint64 now = nowSeconds();
    // Builds one order from indexes into the product list, which must lie within it. The received
    // count applies to each picked line, not to the order as a whole.
    auto order = [&](const QString &id, const QString &status, const QList<int> &picked, qint64 received) {
        PurchaseOrder purchase;
        purchase.id = id;
        purchase.teamId = DemoData::demoId;
        // Only the last character of the id is used, so "demo-po1" becomes "DEMO-1"; ids need
        // different last characters to get different numbers.
        purchase.meta.poNum = u"DEMO-"_s + id.right(1);
        purchase.meta.status = status;
        purchase.meta.currency = u"€"_s;
        purchase.meta.rate = u"7.8"_s;
        purchase.meta.timeStamp = now;
        purchase.meta.byUser = demoClientName;
        for (int index : picked) {
            const Product &product = stock.at(index);
            PurchaseOrderSku line;
            line.id = id + u'-' + product.id;
            line.productMeta = product.meta;
            // Starts from the product's first size so that its id, sku and name carry over, then
            // replaces the quantities and the cost with those of the purchase.
            line.size = product.size.first();
            line.size.qty = 2;
            // In a purchase line this field holds the pieces received, the same number that is
            // added to qtyReceived below.
            line.size.sold = received;
            line.size.cost = Decimal(85 * (index + 1)); // in €
            // Already covers both pieces, which is why the total adds it as it is while the
            // purchase value multiplies the unit cost by 2. For the first order that gives (85 +
            // 170) × 2 = 510 as purchase value and 1360 + 600 = 1960 as total.
            line.size.refPrice = product.size.first().cost * Decimal(2);
            purchase.sku.append(line);
            purchase.meta.bindProduct.append(product.id);
            purchase.summary.totalQty += 2;
            purchase.summary.qtyReceived += received;
            purchase.summary.purchaseValue = purchase.summary.purchaseValue + line.size.cost * Decimal(2);
            purchase.summary.total = purchase.summary.total + line.size.refPrice;
        }
        return purchase;
    };
    // The first order has two lines with nothing received; the second has one line with 1 of its 2
    // pieces received.
    return {order(u"demo-po1"_s, u"计划"_s, {0, 1}, 0), order(u"demo-po2"_s, u"部分发货"_s, {2}, 1)};
}

} // namespace DemoData
