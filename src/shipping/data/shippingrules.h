#pragma once

#include "model/decimal.h"
#include "model/documentrecords.h"
#include "model/idchunks.h"
#include "model/labelrecords.h"
#include "model/orderrecords.h"
#include "model/shippingrecords.h"
#include "model/teamrecords.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The pure rules of shipments and their manifests: what a new shipment holds, how freight is
// balanced, which shipments an order names. No database, no clock: callers pass the time and ids.

// The elements found in exactly one of the two lists (each counted once); unordered.
QStringList differingStrings(const QStringList &first, const QStringList &second);
QList<Document> differingDocuments(const QList<Document> &first, const QList<Document> &second);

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

// ---- shipment creation -----------------------------------------------------------------------------
// The sort key of the creation screen's sections: "待发货" and any unknown status first, then
// "待采购", then "已发货".
int lineItemStatusRank(const QString &status);
// The distinct statuses of the line items, in section order (equal ranks in order of appearance).
QStringList unbindedSections(const QList<OrderLineItem> &items);
// Ticks an unticked line item (at the end) or unticks a ticked one; records compare whole.
void toggleLineItem(QList<OrderLineItem> &selected, const OrderLineItem &item);

// ---- courier labels --------------------------------------------------------------------------------
// "特快" or "标快", then "寄付" or "到付".
QString labelServiceText(const ShippingLabel &label);
// The receiver: name and phone, then province, city and street run together.
QString labelAddressText(const ClientAddress &address);
// The contents: brand and description of each line item (size type and size unless the label
// describes in detail), joined by ",".
QString labelContentsText(const ShippingLabel &label);
// Writes the label's waybill number into the manifests of its line items as their final-leg number;
// a different number they held moves into the note as " 前运单:". Returns how many changed.
int linkFinalLegNumber(QList<Manifest> &manifests, const ShippingLabel &label);
// Route events newest first (their times compared as text); equal times keep the reply's order.
QList<LabelTracking> routesNewestFirst(QList<LabelTracking> routes);
// Whether a route event says the parcel was signed for.
bool routeSaysDelivered(const LabelTracking &route);

// ---- the waybill builder ----------------------------------------------------------------------------
// The label setting of a team that never saved one: sender pays, express, contents in detail.
LabelSetting defaultLabelSetting();
// Whether an address is complete enough to ship to: name, phone, province, city and street.
bool isShippableAddress(const ClientAddress &address);
// One draft per order with a complete address, in the orders' order; the first draft of an address
// carries the line items of every manifest whose order ships there, in manifest order. A manifest
// whose line item is not in \a lineItems (it could not be read) is left out.
QList<ShippingLabel> buildWaybillLabels(const QList<Manifest> &manifests, const QList<Order> &orders,
    const QHash<QString, OrderLineItem> &lineItems, const LabelSetting &setting, const QString &teamId,
    qint64 now);
// What is sent of the selected drafts: line items of a positive quantity, contents described by size
// type (else description); drafts left without line items are dropped.
QList<ShippingLabel> labelsToPlace(const QList<ShippingLabel> &labels);
// The pre-check verdict on a draft's address; none when the courier said nothing about it.
std::optional<PreCheckShippingLabelResult> precheckFor(
    const ShippingLabel &label, const QList<PreCheckShippingLabelResult> &results);
bool precheckRejects(const std::optional<PreCheckShippingLabelResult> &result);
// The first non-empty piece of a size written as "M/38".
QString firstSizePiece(const QString &size);
// The builder's sender box: the address, or "点击设置地址" while it says next to nothing.
QString pickupAddressText(const LabelSetting &setting);

// ---- the arrival notice ----------------------------------------------------------------------------
// The picture's suggested name: "ERP-ERP-Logistic--", the client, the brand and the description, with
// "/", "\\" and control characters taken out so that it stays one file name.
QString noticeFileName(const ClientAddress &address, const OrderLineItem &item);
// The address put on the clipboard: name, phone, province, city and street joined by ",".
QString noticeAddressText(const ClientAddress &address);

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
// The same over the line items the shipments carry (lineItemsData).
QStringList brandInitialOptions(const QList<Shipping> &shipments);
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
ShipmentCardTexts shipmentCardTexts(const Shipping &shipping, const AppCurrency &currency);
