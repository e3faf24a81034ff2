#pragma once

#include "model/coding.h"
#include "model/dates.h"
#include "model/decimal.h"
#include "model/orderrecords.h"

#include <QList>
#include <QString>
#include <QStringList>

// SHIPPING/<team id>/Shipping/<shipment id>, with one Manifest per packed line item below it
// (…/Manifest/<line-item id>, also read as the collection group "Manifest").

// One courier waybill of a shipment; lives only in the shipment's tracking list.
// A shipment's finished state: its line items finish with it, and lists read it page by page.
inline const QString kShippingCompleted = QStringLiteral("已完成");

struct ShipmentTracking {
    QString id;
    QString trackingNumber;
    QString logisiticProvider;
    qint64 batchDate = 0;
    Decimal cost;
    QString note;

    bool operator==(const ShipmentTracking &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("trackingNumber", trackingNumber);
        v("logisiticProvider", logisiticProvider);
        v("batchDate", batchDate);
        v("cost", cost);
        v("note", note);
    }
};

// One line item packed in one shipment, with its share of the shipment's freight and fees.
struct Manifest {
    Decimal shippingCost;
    Decimal fees;
    bool confirmedExist = false;
    QString trackingNumber;
    QString note;
    QString bindLineItemId;
    QString bindShippingId;
    QString bindOrderId;
    QString bindClient;
    QString bindBrand;
    QString fisycalMonth = currentFiscalMonthString();
    qint64 timeStamp = 0;
    QString teamId;

    bool operator==(const Manifest &) const = default;

    template<class V> void fields(V &v)
    {
        v("shippingCost", shippingCost);
        v("fees", fees);
        v("confirmedExist", confirmedExist);
        v("trackingNumber", trackingNumber);
        v("note", note);
        v("bindLineItemId", bindLineItemId);
        v("bindShippingId", bindShippingId);
        v("bindOrderId", bindOrderId);
        v("bindClient", bindClient);
        v("bindBrand", bindBrand);
        v("fisycalMonth", fisycalMonth);
        v("timeStamp", timeStamp);
        v("teamId", teamId);
    }
};

struct Shipping {
    QString id;
    QString status; // "已完成" is the finished state
    QString shipmetNumber;
    qint64 shippingDate = 0;
    QList<ShipmentTracking> tracking;
    QString trackingStatus;
    Decimal shippingCost;
    Decimal fees;
    QStringList bindContact;
    QStringList bindLineItems;
    QStringList bindOrder;
    QStringList bindBrand;
    QString fisycalMonth = currentFiscalMonthString();
    bool sharedCostComplete = true;
    QList<OrderLineItem> lineItemsData;
    QList<Manifest> manifest;

    bool operator==(const Shipping &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("status", status);
        v("shipmetNumber", shipmetNumber);
        v("shippingDate", shippingDate);
        v("tracking", tracking);
        v("trackingStatus", trackingStatus);
        v("shippingCost", shippingCost);
        v("fees", fees);
        v("bindContact", bindContact);
        v("bindLineItems", bindLineItems);
        v("bindOrder", bindOrder);
        v("bindBrand", bindBrand);
        v("fisycalMonth", fisycalMonth);
        v("sharedCostComplete", sharedCostComplete);
        v("lineItemsData", lineItemsData);
        v("manifest", manifest);
    }
};

VEMOR_EXTERN_CODING(Manifest)
VEMOR_EXTERN_CODING(Shipping)
