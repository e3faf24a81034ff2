#pragma once

#include "model/orderrecords.h"
#include "model/shippingrecords.h"

#include <QWidget>
#include <functional>
#include <optional>

class FirestoreManager;

// Pages of other areas that the shipment screens open: the line-item picker that creates or fills a
// box, the arrival-notice card and the quality-control gallery (shipment list area), the courier
// waybill list (courier area), and the order page (orders area). Those areas install theirs once at start;
// until they do, the small stand-ins here serve. Each factory makes the content of a sheet or popover;
// the content emits `finished` (a signal named so) when it is done.
namespace shippingseams {

// Chooses unshipped line items and packs them into a new box (no shipment given) or into `shipping`.
using CreateShippingFactory = std::function<QWidget *(FirestoreManager &store,
    std::optional<OrderLineItem> inputLineItem, std::optional<Shipping> shipping, QWidget *parent)>;
void setCreateShippingFactory(CreateShippingFactory factory);
QWidget *makeCreateShippingView(FirestoreManager &store, std::optional<OrderLineItem> inputLineItem,
    std::optional<Shipping> shipping, QWidget *parent);

// The courier e-waybills of a shipment.
using WaybillListFactory
    = std::function<QWidget *(FirestoreManager &store, const Shipping &shipping, QWidget *parent)>;
void setWaybillListFactory(WaybillListFactory factory);
QWidget *makeWaybillListView(FirestoreManager &store, const Shipping &shipping, QWidget *parent);

// The quality-control photos of a shipment's line items.
using QualityControlFactory
    = std::function<QWidget *(FirestoreManager &store, const QList<OrderLineItem> &items, QWidget *parent)>;
void setQualityControlFactory(QualityControlFactory factory);
QWidget *makeQualityControlView(FirestoreManager &store, const QList<OrderLineItem> &items, QWidget *parent);

// The arrival-notice card of one line item.
using NoticeFactory = std::function<QWidget *(FirestoreManager &store, const OrderLineItem &item,
    const ClientAddress &address, const QImage &picture, const QString &note, QWidget *parent)>;
void setNoticeFactory(NoticeFactory factory);
QWidget *makeNoticeView(FirestoreManager &store, const OrderLineItem &item, const ClientAddress &address,
    const QImage &picture, const QString &note, QWidget *parent);

// The page of one order.
using OrderPageFactory
    = std::function<QWidget *(FirestoreManager &store, const QString &orderId, QWidget *parent)>;
void setOrderPageFactory(OrderPageFactory factory);
QWidget *makeOrderPage(FirestoreManager &store, const QString &orderId, QWidget *parent);

} // namespace shippingseams
