/*
 * Computes shipment data from the values passed in: new shipments with their manifests, freight
 * balances, groupings of items and manifests by shipment, and display texts. A new shipment names
 * its line items, and each manifest points back to the shipment by id, which is what the later
 * grouping relies on. The freight functions build on one another, from sums over legs and
 * manifests to the remainder and its state.
 */
#include "store/shippingrules.h"

#include "model/dates.h"

#include <QHash>
#include <QSet>

namespace {

// Starts from the second list's values and toggles each value of the first. T needs a hash and
// equality, and the result's order is unspecified.
template<class T> QList<T> symmetricDifference(const QList<T> &first, const QList<T> &second)
{
    QSet<T> result(second.cbegin(), second.cend());
    // Walking a set rather than the list matters: with first a, b, b and second b, c, a repeated b
    // would be removed and then put back. Toggled once, the result is a and c.
    const QSet<T> firstSet(first.cbegin(), first.cend());
    for (const T &value : firstSet) {
        if (result.contains(value))
            result.remove(value);
        else
            result.insert(value);
    }
    return QList<T>(result.cbegin(), result.cend());
}

} // namespace

QStringList differingStrings(const QStringList &first, const QStringList &second)
{
    return symmetricDifference(first, second);
}

QList<Document> differingDocuments(const QList<Document> &first, const QList<Document> &second)
{
    return symmetricDifference(first, second);
}

QStringList uniqueStrings(const QStringList &values)
{
    QStringList unique;
    QSet<QString> seen;
    for (const QString &value : values) {
        if (seen.contains(value)) continue;
        seen.insert(value);
        unique.append(value);
    }
    return unique;
}

// Copies the item's bindings and stamps the given time. bindShippingId is the key
// distributeToShipments() groups by.
Manifest newManifest(const OrderLineItem &item, const QString &shippingId, const QString &teamId, qint64 now)
{
    Manifest manifest;
    manifest.bindLineItemId = item.id;
    manifest.bindShippingId = shippingId;
    manifest.bindOrderId = item.bindOrder;
    manifest.bindClient = item.bindContact;
    manifest.bindBrand = item.bindBrand;
    manifest.fisycalMonth = fiscalMonthString(now);
    manifest.timeStamp = now;
    manifest.teamId = teamId;
    return manifest;
}

// The manifests are returned beside the shipment, not placed in shipping.manifest, so a caller
// that needs them there must assign them.
NewShipment buildNewShipment(
    const QList<OrderLineItem> &items, const QString &shippingId, const QString &teamId, qint64 now)
{
    NewShipment made;
    Shipping &shipping = made.shipping;
    shipping.id = shippingId;
    shipping.status = QStringLiteral("待操作");
    // The number is the creation time written in digits, separate from the id.
    shipping.shipmetNumber = QString::number(now);
    shipping.shippingDate = now;
    shipping.fisycalMonth = fiscalMonthString(now);
    // With no waybills and no freight shares yet, nothing is left to distribute, which is the
    // balanced state.
    shipping.sharedCostComplete = true;
    made.manifests.reserve(items.size());
    for (const OrderLineItem &item : items) {
        shipping.bindContact.append(item.bindContact);
        shipping.bindBrand.append(item.bindBrand);
        shipping.bindOrder.append(item.bindOrder);
        shipping.bindLineItems.append(item.id);
        made.manifests.append(newManifest(item, shippingId, teamId, now));
    }
    // Two items of one client leave a single entry in bindContact. bindLineItems is not reduced,
    // so it stays parallel to the manifests.
    shipping.bindContact = uniqueStrings(shipping.bindContact);
    shipping.bindBrand = uniqueStrings(shipping.bindBrand);
    shipping.bindOrder = uniqueStrings(shipping.bindOrder);
    return made;
}

Decimal precedingFreight(const QList<ShipmentTracking> &tracking)
{
    Decimal sum;
    for (const ShipmentTracking &leg : tracking)
        sum += leg.cost;
    return sum;
}

Decimal apportionedFreight(const QList<Manifest> &manifests)
{
    Decimal sum;
    for (const Manifest &manifest : manifests)
        sum += manifest.shippingCost;
    return sum;
}

Decimal manifestFees(const QList<Manifest> &manifests)
{
    Decimal sum;
    for (const Manifest &manifest : manifests)
        sum += manifest.fees;
    return sum;
}

// Legs of 30 and 20 with manifest shares of 35 leave 15; shares of 55 leave -5.
Decimal undistributedCost(const Shipping &shipping)
{
    return precedingFreight(shipping.tracking) - apportionedFreight(shipping.manifest);
}

Decimal applyFreightBalance(Shipping &shipping)
{
    const Decimal rest = undistributedCost(shipping);
    shipping.sharedCostComplete = rest.isZero();
    return rest;
}

// Works on its own copy, so the caller must use the returned shipment. sharedCostComplete is left
// alone; applyFreightBalance() sets that.
Shipping withRecomputedTotals(Shipping shipping)
{
    shipping.shippingCost = precedingFreight(shipping.tracking);
    shipping.fees = manifestFees(shipping.manifest);
    return shipping;
}

FreightBalance freightBalance(const Decimal &undistributed)
{
    // Zero is settled first, so what remains is either negative (-5, over-apportioned) or positive
    // (15, open).
    if (undistributed.isZero()) return FreightBalance::complete;
    return undistributed.isNegative() ? FreightBalance::overApportioned : FreightBalance::open;
}

QStringList orderShipments(const QList<OrderLineItem> &items)
{
    QStringList shipments;
    for (const OrderLineItem &item : items)
        if (!item.bindShipping.isEmpty()) shipments.append(item.bindShipping);
    return uniqueStrings(shipments);
}

// Groups both lists by shipment id in one pass each, then looks up each shipment, instead of
// scanning the lists again for every shipment.
QList<Shipping> distributeToShipments(QList<Shipping> shipments, const QList<OrderLineItem> &items,
    const QList<Manifest> &manifests, bool withManifest)
{
    QHash<QString, QList<OrderLineItem>> itemsByShipment;
    for (const OrderLineItem &item : items)
        itemsByShipment[item.bindShipping].append(item);
    QHash<QString, QList<Manifest>> manifestsByShipment;
    if (withManifest) {
        for (const Manifest &manifest : manifests)
            manifestsByShipment[manifest.bindShippingId].append(manifest);
    }
    for (Shipping &shipping : shipments) {
        // value() gives an empty list for a shipment without items, so whatever the shipment held
        // before is replaced in either case.
        shipping.lineItemsData = itemsByShipment.value(shipping.id);
        shipping.manifest = withManifest ? manifestsByShipment.value(shipping.id) : QList<Manifest>();
    }
    return shipments;
}

// Brand and description are joined without a separator, so any space between them must come from
// the fields themselves.
QString arrivalNoticeText(const OrderLineItem &item, const Manifest &manifest, const QString &teamName)
{
    return QStringLiteral("感谢耐心等候，订单已安全到货。您购买的") + item.brand + item.description
        + QLatin1Char(',') + item.size + QStringLiteral("已出单号:\n") + manifest.trackingNumber
        + QStringLiteral("\n感谢您选择") + teamName
        + QStringLiteral("，如对服务满意，还请帮我们口碑相传：）");
}

// Empty parts keep their commas, so the five fields stay in fixed positions.
QString clientAddressText(const ClientAddress &address)
{
    return QStringList {address.name, address.phone, address.province, address.city, address.address}.join(
        QLatin1Char(','));
}

QString phoneTail(const QString &phone, qsizetype digits)
{
    // With four digits, "5550123" gives "0123" and "123" comes back whole.
    return phone.size() <= digits ? phone : phone.right(digits);
}
