#pragma once

#include "model/coding.h"
#include "model/dates.h"
#include "model/decimal.h"
#include "model/ids.h"
#include "model/productrecords.h"

#include <QList>
#include <QString>
#include <QStringList>

// STOCK/<team id>/Purchase/<purchase-order id>. Queries address "meta.status", "meta.timeStamp" and
// "meta.bindProduct" (array-contains).

struct PurchaseOrderMeta {
    QString poNum = QString::number(nowSeconds());
    QString status = QStringLiteral("计划"); // "已完成" and "已取消" are final
    QStringList bindProduct;
    QString paymentStatus = QStringLiteral("未付款");
    Decimal downPayment;
    QString currency = QStringLiteral("¥");
    QString physicalMonth = currentFiscalMonthString();
    QString rate = QStringLiteral("1");
    QString note;
    qint64 timeStamp = nowSeconds();
    QString byUser;

    bool operator==(const PurchaseOrderMeta &) const = default;

    template<class V> void fields(V &v)
    {
        v("poNum", poNum);
        v("status", status);
        v("bindProduct", bindProduct);
        v("paymentStatus", paymentStatus);
        v("downPayment", downPayment);
        v("currency", currency);
        v("physicalMonth", physicalMonth);
        v("rate", rate);
        v("note", note);
        v("timeStamp", timeStamp);
        v("byUser", byUser);
    }
};

// One ordered line. Inside a purchase order the size's qty is the quantity ordered, cost the unit cost
// in the order's currency, sold the quantity received so far and refPrice the landed line subtotal.
struct PurchaseOrderSku {
    QString id = newUuidText();
    ProductMeta productMeta;
    ProductSize size;

    bool operator==(const PurchaseOrderSku &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("productMeta", productMeta);
        v("size", size);
    }
};

struct GeneralFees {
    QString id = newUuidText();
    QString title;
    Decimal fee;

    bool operator==(const GeneralFees &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("title", title);
        v("fee", fee);
    }
};

struct PurchaseReceiveItem {
    QString id;
    QString idbindSku; // id of the PurchaseOrderSku received
    qint64 qty = 0;

    bool operator==(const PurchaseReceiveItem &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("idbindSku", idbindSku);
        v("qty", qty);
    }
};

// One receiving slip: one delivery.
struct PurchaseReceiveOrder {
    QString id = newUuidText();
    QList<PurchaseReceiveItem> receivedItem;
    qint64 timeStamp = nowSeconds();

    bool operator==(const PurchaseReceiveOrder &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("receivedItem", receivedItem);
        v("timeStamp", timeStamp);
    }
};

struct PurchaseOrderSummary {
    Decimal purchaseValue;
    Decimal total;
    qint64 totalQty = 0;
    qint64 qtyReceived = 0;
    Decimal fees;

    bool operator==(const PurchaseOrderSummary &) const = default;

    template<class V> void fields(V &v)
    {
        v("purchaseValue", purchaseValue);
        v("total", total);
        v("totalQty", totalQty);
        v("qtyReceived", qtyReceived);
        v("fees", fees);
    }
};

struct PurchaseOrder {
    QString id = newUuidText();
    PurchaseOrderMeta meta;
    QList<PurchaseOrderSku> sku;
    QString teamId;
    QList<GeneralFees> fees;
    QList<PurchaseReceiveOrder> receive;
    PurchaseOrderSummary summary;

    bool operator==(const PurchaseOrder &) const = default;

    // Open purchase orders are those not in a final status; only they are cached on the device.
    bool isOpen() const
    {
        return meta.status != QStringLiteral("已完成") && meta.status != QStringLiteral("已取消");
    }

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("meta", meta);
        v("sku", sku);
        v("teamId", teamId);
        v("fees", fees);
        v("receive", receive);
        v("summary", summary);
    }
};

VEMOR_EXTERN_CODING(PurchaseOrder)
