/*
 * Plain data records, each naming its stored keys and members once, in a fields() template. A
 * visitor handed to fields() is called with one key and its member at a time, so a single list
 * serves both the coding and the access to fields by position. Addresses and line items are held
 * by value, so a label carries its own copies and does not follow later changes to the records
 * they came from.
 */
#pragma once

#include "model/clientrecords.h"
#include "model/coding.h"
#include "model/ids.h"
#include "model/orderrecords.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// Courier waybills (SHIPPING/<team id>/Shipping/<shipment id>/Label/<label id>), the team's label
// defaults (TEAM/<team id>/Setting/LabelSetting) and the backend's pre-check and tracking messages.

struct ShippingLabel {
    // Evaluated for each label built without an id, as nowSeconds() is for timeStamp. Equality
    // compares these too, so two fresh labels need not be equal.
    QString id = newLabelId();
    QString status;
    QString bindShipping;
    QString carcoDesc;
    bool selected = false;
    QString courier; // "SF" for SF Express
    QList<OrderLineItem> lineItems;
    ClientAddress pickupAddress;
    ClientAddress shippingAddress;
    qint64 insure = 0;
    qint64 payParty = 0; // 1: sender pays, otherwise the receiver
    QString note;
    qint64 speed = 0; // 1: express, otherwise standard
    qint64 descriptionLevel = 0;
    QString waybillNo;
    QString sfResult;
    QString sfRemark;
    qint64 timeStamp = nowSeconds();
    QString teamId;

    bool operator==(const ShippingLabel &) const = default;

    // The order of calls sets the position used by recordFieldValue() and recordFieldText(): 0 is
    // id, 1 is status, 14 is waybillNo. A line inserted in the middle shifts those after it.
    template<class V> void fields(V &v)
    {
        v("id", id);
        v("status", status);
        v("bindShipping", bindShipping);
        v("carcoDesc", carcoDesc);
        v("selected", selected);
        v("courier", courier);
        v("lineItems", lineItems);
        v("pickupAddress", pickupAddress);
        v("shippingAddress", shippingAddress);
        v("insure", insure);
        v("payParty", payParty);
        v("note", note);
        v("speed", speed);
        v("descriptionLevel", descriptionLevel);
        v("waybillNo", waybillNo);
        v("sfResult", sfResult);
        v("sfRemark", sfRemark);
        v("timeStamp", timeStamp);
        v("teamId", teamId);
    }
};

// payParty, speed, descriptionLevel and pickupAddress have the same names and types as in
// ShippingLabel; printInvoice has no counterpart there.
struct LabelSetting {
    qint64 payParty = 0;
    qint64 speed = 0;
    bool printInvoice = false;
    qint64 descriptionLevel = 0;
    ClientAddress pickupAddress;

    bool operator==(const LabelSetting &) const = default;

    template<class V> void fields(V &v)
    {
        v("payParty", payParty);
        v("speed", speed);
        v("printInvoice", printInvoice);
        v("descriptionLevel", descriptionLevel);
        v("pickupAddress", pickupAddress);
    }
};

// One pickup address checked against several receivers.
struct PreCheckShippingLabel {
    QString id = newUuidText();
    ClientAddress pickupAddress;
    QList<ClientAddress> shippingAddress;

    bool operator==(const PreCheckShippingLabel &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("pickupAddress", pickupAddress);
        v("shippingAddress", shippingAddress);
    }
};

struct PreCheckShippingLabelResult {
    QString orderId; // the label the verdict is for
    qint64 filterResult = 0; // 2: the courier can serve the addresses
    std::optional<QString> remark;

    // An exact match: the default 0, and any code other than 2, counts as not deliverable.
    bool deliverable() const { return filterResult == 2; }

    bool operator==(const PreCheckShippingLabelResult &) const = default;

    template<class V> void fields(V &v)
    {
        v("orderId", orderId);
        v("filterResult", filterResult);
        v("remark", remark);
    }
};

// One route event of a tracked parcel.
struct LabelTracking {
    // While empty, recordFieldText() gives an empty string and recordFieldValue() an invalid
    // QVariant.
    std::optional<QUuid> id;
    std::optional<QString> acceptAddress;
    QString acceptTime;
    QString remark;

    bool operator==(const LabelTracking &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("acceptAddress", acceptAddress);
        v("acceptTime", acceptTime);
        v("remark", remark);
    }
};

VEMOR_EXTERN_CODING(ShippingLabel)
VEMOR_EXTERN_CODING(LabelSetting)
VEMOR_EXTERN_CODING(PreCheckShippingLabelResult)
VEMOR_EXTERN_CODING(LabelTracking)
