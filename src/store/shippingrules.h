#pragma once

#include "model/decimal.h"
#include "model/documentrecords.h"
#include "model/orderrecords.h"
#include "model/shippingrecords.h"
#include "store/idchunks.h"

#include <QList>
#include <QString>
#include <QStringList>

// The pure rules of shipments and their manifests: what a new shipment holds, how freight is
// balanced, which shipments an order names. No database, no clock: callers pass the time and ids.

// The elements found in exactly one of the two lists (each counted once); unordered.
QStringList differingStrings(const QStringList &first, const QStringList &second);
QList<Document> differingDocuments(const QList<Document> &first, const QList<Document> &second);

// The list without later repeats; first occurrences keep their order.
QStringList uniqueStrings(const QStringList &values);

// The packing-list entry of one line item in a shipment, with no freight share and no fees yet.
Manifest newManifest(const OrderLineItem &item, const QString &shippingId, const QString &teamId, qint64 now);

// A new shipment ("待操作") for the line items, and one manifest each in their order.
struct NewShipment {
    Shipping shipping;
    QList<Manifest> manifests;
};
NewShipment buildNewShipment(
    const QList<OrderLineItem> &items, const QString &shippingId, const QString &teamId, qint64 now);

// ---- freight ---------------------------------------------------------------------------------------
// A shipment's preceding freight (the costs of its preceding waybills), the shares of it given to
// its manifests, and the manifests' own fees. Exact decimal sums, never rounded.
Decimal precedingFreight(const QList<ShipmentTracking> &tracking);
Decimal apportionedFreight(const QList<Manifest> &manifests);
Decimal manifestFees(const QList<Manifest> &manifests);
// Preceding freight not yet given to a manifest; negative when more was given than paid.
Decimal undistributedCost(const Shipping &shipping);
// Sets sharedCostComplete (true exactly when nothing is left undistributed) and returns the rest.
Decimal applyFreightBalance(Shipping &shipping);
// The shipment with its two totals taken from its lists, as it is stored.
Shipping withRecomputedTotals(Shipping shipping);

// What the packing-list header says about the balance.
enum class FreightBalance { complete, overApportioned, open };
FreightBalance freightBalance(const Decimal &undistributed);

// ---- bindings --------------------------------------------------------------------------------------
// The shipments an order names: the non-empty shipments of its line items, each once, in order.
QStringList orderShipments(const QList<OrderLineItem> &items);

// Each shipment's line items (those whose bindShipping names it, in the order given) and, with
// \a withManifest, its manifests (those whose bindShippingId names it); without, none.
QList<Shipping> distributeToShipments(QList<Shipping> shipments, const QList<OrderLineItem> &items,
    const QList<Manifest> &manifests, bool withManifest);

// ---- the manifest row's texts ----------------------------------------------------------------------
QString arrivalNoticeText(const OrderLineItem &item, const Manifest &manifest, const QString &teamName);
QString clientAddressText(const ClientAddress &address);
// The phone digits the final-waybill field verifies with: the last four, or the whole phone.
QString phoneTail(const QString &phone, qsizetype digits = 4);

// ---- the shipment list -----------------------------------------------------------------------------
// The sort key of shipment statuses: the open ones in their working order, "已完成" last, any other
// text with "待操作".
int shipmentStatusRank(const QString &status);
// The statuses sorted stably by their rank: the status column of the shipment list.
QStringList sortedShippingStatuses(const QStringList &statuses);
// The courier of the shipment's last preceding waybill; empty without one.
QString currentCourier(const Shipping &shipping);
// The courier picker's options: "全部", then each courier of the shipments' last legs, sorted, once.
QStringList courierOptions(const QList<Shipping> &shipments);
// The brand picker's options: "全部", then each first character of the line items' brands, sorted,
// once. \a lineItems are those of the listed shipments.
QStringList brandInitialOptions(const QList<OrderLineItem> &lineItems);
// Whether a shipment with these line items passes both pickers ("全部" turns a picker off).
bool shipmentPassesFilters(const Shipping &shipping, const QList<OrderLineItem> &lineItems,
    const QString &courier, const QString &brandInitial);
// The two lines of a shipment's card: date and number with status, current courier and the amounts.
struct ShipmentCardTexts {
    QString topLeft;
    QString topRight;
    QString bottomLeft;
    QString bottomRight;
};
ShipmentCardTexts shipmentCardTexts(const Shipping &shipping, const QString &currencySymbol);
