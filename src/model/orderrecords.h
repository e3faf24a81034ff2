#pragma once

#include "model/clientrecords.h"
#include "model/coding.h"
#include "model/dates.h"
#include "model/decimal.h"
#include "model/ids.h"

#include <QString>
#include <QStringList>
#include <optional>

// ORDER/<team id>/Order/<order id> and its LineItems. Line items are also read as the collection group
// "LineItems", filtered on teamId, id, status, timeStamp and "bind.bindProductSizeId".

// The link of a line item to a product size in stock (key "bind" of a line item).
struct LineItemRecordBinding {
    QString bindProductId;
    QString bindProductSizeId;
    Decimal lockCost; // 0: none

    static constexpr bool dictionaryConvertor = true;
    bool operator==(const LineItemRecordBinding &) const = default;

    template<class V> void fields(V &v)
    {
        v("bindProductId", bindProductId);
        v("bindProductSizeId", bindProductSizeId);
        v("lockCost", lockCost);
    }
};

struct Order {
    QString id;
    QString orderNumber;
    // Written and queried as "new", "active", "completed", "cancelled"; a fresh record carries "待采购"
    // until one of them is set.
    QString status = QStringLiteral("待采购");
    QString paymentMethod;
    QString paymentStatus = QStringLiteral("未付款");
    bool isPaid = false;
    bool isAudit = false;
    Decimal subCost;
    Decimal subSale;
    Decimal subStockCost;
    Decimal calculatedCost;
    qint64 orderDate = nowSeconds();
    QString rate; // the exchange rate written as a decimal number, e.g. "8"
    QString bindContact;
    QStringList bindBrand;
    QStringList bindShipping;
    QString fisycalMonth; // empty by default, not the current month
    ClientAddress shippingAddress;
    qint64 orderItemCount = 0;

    bool operator==(const Order &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("orderNumber", orderNumber);
        v("status", status);
        v("paymentMethod", paymentMethod);
        v("paymentStatus", paymentStatus);
        v("isPaid", isPaid);
        v("isAudit", isAudit);
        v("subCost", subCost);
        v("subSale", subSale);
        v("subStockCost", subStockCost);
        v("calculatedCost", calculatedCost);
        v("orderDate", orderDate);
        v("rate", rate);
        v("bindContact", bindContact);
        v("bindBrand", bindBrand);
        v("bindShipping", bindShipping);
        v("fisycalMonth", fisycalMonth);
        v("shippingAddress", shippingAddress);
        v("orderItemCount", orderItemCount);
    }
};

// One line item (sub-order) of an order.
struct OrderLineItem {
    QString id;
    QString sku;
    QString brand;
    QString description;
    QString sizeType;
    QString size;
    QString image;
    QString imageRef; // storage path; written together with image
    qint64 qty = 1;
    Decimal unitCost;
    Decimal unitPrice;
    QString bindContact;
    QString bindOrder;
    QString bindShipping; // empty while unshipped
    QString bindBrand;
    LineItemRecordBinding bind;
    QString status;
    QString purchaseScource;
    QString purchaseReference;
    QString notes;
    QString teamId;
    QString fisycalMonth = currentFiscalMonthString();
    qint64 timeStamp = nowSeconds();
    // Three states: absent (never set, key left out), false, true.
    std::optional<bool> refreshImg;

    bool operator==(const OrderLineItem &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("sku", sku);
        v("brand", brand);
        v("description", description);
        v("sizeType", sizeType);
        v("size", size);
        v("image", image);
        v("imageRef", imageRef);
        v("qty", qty);
        v("unitCost", unitCost);
        v("unitPrice", unitPrice);
        v("bindContact", bindContact);
        v("bindOrder", bindOrder);
        v("bindShipping", bindShipping);
        v("bindBrand", bindBrand);
        v("bind", bind);
        v("status", status);
        v("purchaseScource", purchaseScource);
        v("purchaseReference", purchaseReference);
        v("notes", notes);
        v("teamId", teamId);
        v("fisycalMonth", fisycalMonth);
        v("timeStamp", timeStamp);
        v("refreshImg", refreshImg);
    }
};

VEMOR_EXTERN_CODING(Order)
VEMOR_EXTERN_CODING(OrderLineItem)
