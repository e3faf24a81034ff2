/*
 * Turns shipment, manifest, line item and label records into new records, sums, orderings and
 * display texts, using only what is passed in. Creation and grouping link records by id: a line
 * item names its shipment and order, and a manifest repeats both. The freight sums feed the
 * balance functions, which decide whether a shipment's preceding costs are fully shared out. Label
 * drafts are built first, then filtered into what is sent, and the resulting waybill number is
 * written back into the manifests. The list part sorts statuses and builds picker options whose
 * "全部" entry the filter understands.
 */
#include "shipping/data/shippingrules.h"

#include "model/brandrecords.h"
#include "model/dates.h"
#include "model/moneyformat.h"

#include <QHash>
#include <QSet>
#include <QUuid>
#include <algorithm>
#include <vector>

namespace {

// Starts from the distinct values of the second list and toggles each distinct value of the first.
// With [a, a, b] and [b, c], a is inserted and b removed, leaving a and c in no fixed order. The
// element type needs equality and a qHash overload.
template<class T> QList<T> symmetricDifference(const QList<T> &first, const QList<T> &second)
{
    QSet<T> result(second.cbegin(), second.cend());
    // Repeats must be gone before the loop: a value standing twice in the first list would be
    // inserted and then removed again, and so be missed.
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

// The manifests run parallel to the line items and to bindLineItems, one entry per item passed in.
// Contacts, brands and orders are reduced to distinct values, so three items of orders A, A and B
// give three manifests but two entries in bindOrder.
NewShipment buildNewShipment(
    const QList<OrderLineItem> &items, const QString &shippingId, const QString &teamId, qint64 now)
{
    NewShipment made;
    Shipping &shipping = made.shipping;
    shipping.id = shippingId;
    shipping.status = QStringLiteral("待操作");
    // The number is the creation time as decimal text, so two shipments made with the same time
    // value share it; the id is what tells them apart.
    shipping.shipmetNumber = QString::number(now);
    shipping.shippingDate = now;
    shipping.fisycalMonth = fiscalMonthString(now);
    // True from the start because there are no preceding waybills and no freight shares yet, the
    // same answer applyFreightBalance gives for zero minus zero.
    shipping.sharedCostComplete = true;
    made.manifests.reserve(items.size());
    for (const OrderLineItem &item : items) {
        shipping.bindContact.append(item.bindContact);
        shipping.bindBrand.append(item.bindBrand);
        shipping.bindOrder.append(item.bindOrder);
        shipping.bindLineItems.append(item.id);
        made.manifests.append(newManifest(item, shippingId, teamId, now));
    }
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

// Waybills costing 30 and 20 against shares of 20 and 25 leave 5; shares adding up to 60 leave
// -10. Manifest fees play no part in this balance.
Decimal undistributedCost(const Shipping &shipping)
{
    return precedingFreight(shipping.tracking) - apportionedFreight(shipping.manifest);
}

// Changes only the flag. A negative rest clears it just as a positive one does, so callers need
// the returned value to tell the two apart.
Decimal applyFreightBalance(Shipping &shipping)
{
    const Decimal rest = undistributedCost(shipping);
    shipping.sharedCostComplete = rest.isZero();
    return rest;
}

// Works on its own copy and leaves sharedCostComplete as it was. Both lists must be filled
// beforehand: an empty manifest list gives zero fees whatever the record held before.
Shipping withRecomputedTotals(Shipping shipping)
{
    shipping.shippingCost = precedingFreight(shipping.tracking);
    shipping.fees = manifestFees(shipping.manifest);
    return shipping;
}

FreightBalance freightBalance(const Decimal &undistributed)
{
    // Zero is tested first, so the sign only has to separate too much given from some still to
    // give. The sums are exact, so no tolerance is needed.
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

QList<Shipping> distributeToShipments(QList<Shipping> shipments, const QList<OrderLineItem> &items,
    const QList<Manifest> &manifests, bool withManifest)
{
    // Grouping once by shipment id avoids searching all line items again for every shipment. Items
    // bound to no shipment gather under the empty key, which no shipment with an id looks up.
    QHash<QString, QList<OrderLineItem>> itemsByShipment;
    for (const OrderLineItem &item : items)
        itemsByShipment[item.bindShipping].append(item);
    QHash<QString, QList<Manifest>> manifestsByShipment;
    if (withManifest) {
        for (const Manifest &manifest : manifests)
            manifestsByShipment[manifest.bindShippingId].append(manifest);
    }
    for (Shipping &shipping : shipments) {
        // Both lists are replaced, not added to: a shipment with no matching items ends with an
        // empty list, and manifests it already carried are dropped when withManifest is false.
        shipping.lineItemsData = itemsByShipment.value(shipping.id);
        shipping.manifest = withManifest ? manifestsByShipment.value(shipping.id) : QList<Manifest>();
    }
    return shipments;
}

QString arrivalNoticeText(const OrderLineItem &item, const Manifest &manifest, const QString &teamName)
{
    return QStringLiteral("感谢耐心等候，订单已安全到货。您购买的") + item.brand + item.description
        + QLatin1Char(',') + item.size + QStringLiteral("已出单号:\n") + manifest.trackingNumber
        + QStringLiteral("\n感谢您选择") + teamName
        + QStringLiteral("，如对服务满意，还请帮我们口碑相传：）");
}

// Empty parts keep their comma, so the position of each part stays fixed: a missing phone gives
// "name,,province,city,street".
QString clientAddressText(const ClientAddress &address)
{
    return QStringList {address.name, address.phone, address.province, address.city, address.address}.join(
        QLatin1Char(','));
}

QString phoneTail(const QString &phone, qsizetype digits)
{
    return phone.size() <= digits ? phone : phone.right(digits);
}

// ---- the shipment list -----------------------------------------------------------------------------

namespace {

// Shared by the option lists, which put it first, and by shipmentPassesFilters, which compares the
// chosen option with it. The two must use the same text or the filter would never be off.
const QString kAll = QStringLiteral("全部");

// Sorted by Unicode scalar values of the composed text; equal texts once.
QStringList sortedDistinct(const QStringList &texts)
{
    // Each text once before sorting, and its key made once: a list of thousands holds a few dozen.
    QSet<QString> seen;
    // The key holds whole code points because QString compares UTF-16 units, which would put
    // characters beyond U+FFFF before those from U+E000 to U+FFFF.
    std::vector<std::pair<QList<uint>, QString>> keyed;
    for (const QString &text : texts) {
        // Dropping empty texts here keeps shipments without a courier from adding a blank option.
        if (text.isEmpty() || seen.contains(text)) continue;
        seen.insert(text);
        keyed.emplace_back(text.normalized(QString::NormalizationForm_C).toUcs4(), text);
    }
    // Texts that differ only in how accents are composed have equal keys. Both stay, and the
    // stable sort keeps them in order of appearance.
    std::stable_sort(keyed.begin(), keyed.end(),
        [](const auto &left, const auto &right) { return left.first < right.first; });
    QStringList sorted {kAll};
    sorted.reserve(qsizetype(keyed.size()) + 1);
    for (auto &[key, text] : keyed)
        sorted.append(std::move(text));
    return sorted;
}

} // namespace

int lineItemStatusRank(const QString &status)
{
    if (status == QStringLiteral("待采购")) return 1;
    if (status == QStringLiteral("已发货")) return 2;
    return 0;
}

// Items with "已发货", "待采购" and "待发货" have ranks 2, 1 and 0, so the sections come out in the reverse
// order.
QStringList unbindedSections(const QList<OrderLineItem> &items)
{
    QStringList statuses;
    for (const OrderLineItem &item : items)
        if (!statuses.contains(item.status)) statuses.append(item.status);
    std::stable_sort(statuses.begin(), statuses.end(), [](const QString &left, const QString &right) {
        return lineItemStatusRank(left) < lineItemStatusRank(right);
    });
    return statuses;
}

void toggleLineItem(QList<OrderLineItem> &selected, const OrderLineItem &item)
{
    const qsizetype at = selected.indexOf(item);
    if (at >= 0)
        selected.removeAt(at);
    else
        selected.append(item);
}

// Only the value 1 selects "特快" or "寄付"; every other value falls to the second wording.
QString labelServiceText(const ShippingLabel &label)
{
    return (label.speed == 1 ? QStringLiteral("特快") : QStringLiteral("标快")) + QLatin1Char(' ')
        + (label.payParty == 1 ? QStringLiteral("寄付") : QStringLiteral("到付"));
}

QString labelAddressText(const ClientAddress &address)
{
    return address.name + QLatin1Char(' ') + address.phone + QLatin1Char('\n') + address.province
        + address.city + address.address;
}

QString labelContentsText(const ShippingLabel &label)
{
    QStringList parts;
    for (const OrderLineItem &item : label.lineItems)
        parts.append(label.descriptionLevel == 0 ? item.brand + QLatin1Char(' ') + item.description
                                                 : item.sizeType + QLatin1Char(' ') + item.size);
    return parts.join(QLatin1Char(','));
}

// Edits the list in place and saves nothing. A manifest holding A1 that is linked to a label
// numbered B2 ends with B2, and " 前运单:A1" is appended to its note.
int linkFinalLegNumber(QList<Manifest> &manifests, const ShippingLabel &label)
{
    QSet<QString> ids;
    for (const OrderLineItem &item : label.lineItems)
        ids.insert(item.id);
    int changed = 0;
    for (Manifest &manifest : manifests) {
        if (!ids.contains(manifest.bindLineItemId)) continue;
        // Linking the same label again must not record its own number as an earlier one.
        if (!manifest.trackingNumber.isEmpty() && manifest.trackingNumber != label.waybillNo)
            manifest.note += QStringLiteral(" 前运单:") + manifest.trackingNumber;
        manifest.trackingNumber = label.waybillNo;
        // Counts every manifest the label covers, including one that already held this number.
        ++changed;
    }
    return changed;
}

QList<LabelTracking> routesNewestFirst(QList<LabelTracking> routes)
{
    // Comparing as text matches time order only for a zero-padded form with the largest unit
    // first.
    std::stable_sort(routes.begin(), routes.end(), [](const LabelTracking &left, const LabelTracking &right) {
        return left.acceptTime > right.acceptTime;
    });
    return routes;
}

bool routeSaysDelivered(const LabelTracking &route)
{
    // The missing first letter lets one case-sensitive test match both "Delivered" and
    // "delivered".
    return route.remark.contains(QStringLiteral("签收")) || route.remark.contains(QStringLiteral("elivered"));
}

LabelSetting defaultLabelSetting()
{
    LabelSetting setting;
    setting.payParty = 1;
    setting.speed = 1;
    setting.printInvoice = false;
    setting.descriptionLevel = 0;
    return setting;
}

bool isShippableAddress(const ClientAddress &address)
{
    return !address.name.isEmpty() && !address.phone.isEmpty() && !address.province.isEmpty()
        && !address.city.isEmpty() && !address.address.isEmpty();
}

// Works in two passes: a draft for each kept order, then the line items handed out by address. If
// orders O1 and O2 share an address, the first draft receives the items of both and the second
// stays empty, to be dropped later by labelsToPlace.
QList<ShippingLabel> buildWaybillLabels(const QList<Manifest> &manifests, const QList<Order> &orders,
    const QHash<QString, OrderLineItem> &lineItems, const LabelSetting &setting, const QString &teamId,
    qint64 now)
{
    QList<Order> kept;
    for (const Order &order : orders)
        if (isShippableAddress(order.shippingAddress)) kept.append(order);
    QList<ShippingLabel> labels;
    for (const Order &order : std::as_const(kept)) {
        ShippingLabel label;
        // A UUID without braces and hyphens has 32 hex digits, of which the first 20 become the
        // id.
        label.id = QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-')).left(20);
        label.status = QStringLiteral("未打印");
        // All drafts take the shipment of the first manifest, so the manifests passed in must
        // belong to one shipment.
        label.bindShipping = manifests.isEmpty() ? QString() : manifests.first().bindShippingId;
        label.courier = QStringLiteral("SF");
        label.pickupAddress = setting.pickupAddress;
        label.shippingAddress = order.shippingAddress;
        label.payParty = setting.payParty;
        label.speed = setting.speed;
        label.descriptionLevel = setting.descriptionLevel;
        label.timeStamp = now;
        label.teamId = teamId;
        labels.append(label);
    }
    for (const Manifest &manifest : manifests) {
        const auto item = lineItems.constFind(manifest.bindLineItemId);
        if (item == lineItems.cend()) continue;
        const auto order = std::find_if(kept.cbegin(), kept.cend(),
            [&](const Order &candidate) { return candidate.id == manifest.bindOrderId; });
        // Also leaves out manifests whose order was dropped above for an incomplete address.
        if (order == kept.cend()) continue;
        const auto label = std::find_if(labels.begin(), labels.end(), [&](const ShippingLabel &candidate) {
            return candidate.shippingAddress == order->shippingAddress;
        });
        if (label != labels.end()) label->lineItems.append(*item);
    }
    return labels;
}

// Each draft is copied before it is trimmed, so the caller's drafts keep their zero-quantity
// items.
QList<ShippingLabel> labelsToPlace(const QList<ShippingLabel> &labels)
{
    QList<ShippingLabel> placed;
    for (ShippingLabel label : labels) {
        if (!label.selected) continue;
        label.lineItems.removeIf([](const OrderLineItem &item) { return item.qty <= 0; });
        if (label.lineItems.isEmpty()) continue;
        // Cleared first so that an earlier description is not kept in front. The pieces are then
        // joined without a separator.
        label.carcoDesc.clear();
        for (const OrderLineItem &item : std::as_const(label.lineItems))
            label.carcoDesc += item.sizeType.isEmpty() ? item.description : item.sizeType;
        placed.append(label);
    }
    return placed;
}

std::optional<PreCheckShippingLabelResult> precheckFor(
    const ShippingLabel &label, const QList<PreCheckShippingLabelResult> &results)
{
    // Verdicts are matched by the id of the shipping address, not by an order's id; the first
    // match wins.
    for (const PreCheckShippingLabelResult &result : results)
        if (result.orderId == label.shippingAddress.id) return result;
    return std::nullopt;
}

bool precheckRejects(const std::optional<PreCheckShippingLabelResult> &result)
{
    // No verdict does not reject. Once there is one, only a filterResult of 2 passes.
    return result && result->filterResult != 2;
}

// "M/38" gives "M" and "/38" gives "38"; an empty text or a lone "/" gives an empty string.
QString firstSizePiece(const QString &size)
{
    const QStringList pieces = size.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QString() : pieces.first();
}

QString pickupAddressText(const LabelSetting &setting)
{
    const QString text = labelAddressText(setting.pickupAddress);
    // An empty address still yields two characters, the space and the line break, so at least
    // three characters of real content are needed to replace the prompt.
    return text.size() > 4 ? text : QStringLiteral("点击设置地址");
}

QString noticeFileName(const ClientAddress &address, const OrderLineItem &item)
{
    QString name = QStringLiteral("ERP-ERP-Logistic--") + address.name + item.brand + item.description;
    name.removeIf([](QChar c) {
        return c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control;
    });
    return name;
}

QString noticeAddressText(const ClientAddress &address)
{
    return QStringList {address.name, address.phone, address.province, address.city, address.address}.join(
        QLatin1Char(','));
}

int shipmentStatusRank(const QString &status)
{
    if (status == QStringLiteral("运输中")) return 1;
    if (status == QStringLiteral("已发货")) return 2;
    if (status == QStringLiteral("保留")) return 3;
    if (status == QStringLiteral("已完成")) return 99;
    return 0;
}

// Repeated statuses are kept, unlike in unbindedSections.
QStringList sortedShippingStatuses(const QStringList &statuses)
{
    QStringList sorted = statuses;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString &left, const QString &right) {
        return shipmentStatusRank(left) < shipmentStatusRank(right);
    });
    return sorted;
}

QString currentCourier(const Shipping &shipping)
{
    // Only the last leg counts: if its courier is empty the result is empty, even when earlier
    // legs name one.
    return shipping.tracking.isEmpty() ? QString() : shipping.tracking.last().logisiticProvider;
}

QStringList courierOptions(const QList<Shipping> &shipments)
{
    QStringList couriers;
    for (const Shipping &shipping : shipments)
        couriers.append(currentCourier(shipping));
    return sortedDistinct(couriers);
}

QStringList brandInitialOptions(const QList<OrderLineItem> &lineItems)
{
    QStringList initials;
    for (const OrderLineItem &item : lineItems)
        initials.append(brandInitial(item.brand));
    return sortedDistinct(initials);
}

// Needs lineItemsData to be filled, as distributeToShipments does; otherwise only "全部" is offered.
QStringList brandInitialOptions(const QList<Shipping> &shipments)
{
    QStringList initials;
    for (const Shipping &shipping : shipments)
        for (const OrderLineItem &item : shipping.lineItemsData)
            initials.append(brandInitial(item.brand));
    return sortedDistinct(initials);
}

// The brand test reads the lineItems argument, not the shipment's own list. With an initial
// chosen, a shipment without line items fails.
bool shipmentPassesFilters(const Shipping &shipping, const QList<OrderLineItem> &lineItems,
    const QString &courier, const QString &initial)
{
    if (courier != kAll && currentCourier(shipping) != courier) return false;
    if (initial == kAll) return true;
    return std::any_of(lineItems.cbegin(), lineItems.cend(),
        [&](const OrderLineItem &item) { return brandInitial(item.brand) == initial; });
}

ShipmentCardTexts shipmentCardTexts(const Shipping &shipping, const AppCurrency &currency)
{
    const QString courier = currentCourier(shipping);
    // The values fill the struct by position, so their order must follow its fields. Passing both
    // values in one arg call keeps a "%2" inside a shipment number from being replaced.
    return {
        QStringLiteral("日期:") + shortDateString(shipping.shippingDate),
        QStringLiteral("Ref#:%1 状态：%2").arg(shipping.shipmetNumber, shipping.status),
        // A last leg not yet given its courier leaves the line empty rather than "当前:" and nothing.
        courier.isEmpty() ? QString() : QStringLiteral("当前:") + courier,
        QStringLiteral("运费:%1 费用:%2")
            .arg(balanceText(currency, shipping.shippingCost), balanceText(currency, shipping.fees)),
    };
}
