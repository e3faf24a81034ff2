#pragma once

#include "model/coding.h"
#include "model/decimal.h"
#include "model/ids.h"

#include <QList>
#include <QString>

// STOCK/<team id>/Product/<product id>. Queries address "meta.bindBrand", "meta.brandName",
// "meta.category", "meta.image", "meta.season", "meta.sku" and "isActive", so these keys stay put.

// The descriptive part of a product; also the product part of a purchase-order line.
struct ProductMeta {
    QString selfId;
    QString name;
    QString sku;
    QString category;
    QString purchaseSource; // spelled correctly here, unlike the line item's purchaseScource
    QString season;
    QString bindBrand;
    QString brandName;
    QString image;

    static constexpr bool dictionaryConvertor = true;
    bool operator==(const ProductMeta &) const = default;

    template<class V> void fields(V &v)
    {
        v("selfId", selfId);
        v("name", name);
        v("sku", sku);
        v("category", category);
        v("purchaseSource", purchaseSource);
        v("season", season);
        v("bindBrand", bindBrand);
        v("brandName", brandName);
        v("image", image);
    }
};

// One size with its stock: qty - sold pieces remain, worth stockValue - soldValue.
struct ProductSize {
    QString id = newUuidText();
    QString sku;
    QString sizeName;
    Decimal price;
    Decimal cost;
    qint64 qty = 1;
    Decimal refPrice;
    qint64 sold = 0;
    Decimal stockValue;
    Decimal soldValue;

    bool operator==(const ProductSize &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("sku", sku);
        v("sizeName", sizeName);
        v("price", price);
        v("cost", cost);
        v("qty", qty);
        v("refPrice", refPrice);
        v("sold", sold);
        v("stockValue", stockValue);
        v("soldValue", soldValue);
    }
};

struct ProductSummary {
    qint64 totalQty = 0;
    Decimal stockValue;
    Decimal retailValue;
    Decimal exceedSold;
    Decimal sold; // a decimal here, an integer in ProductSize

    bool operator==(const ProductSummary &) const = default;

    template<class V> void fields(V &v)
    {
        v("totalQty", totalQty);
        v("stockValue", stockValue);
        v("retailValue", retailValue);
        v("exceedSold", exceedSold);
        v("sold", sold);
    }
};

struct Product {
    QString id;
    ProductMeta meta;
    QList<ProductSize> size;
    ProductSummary summary;
    qint64 modifiedTime = nowSeconds();
    QString modifiedBy;
    qint64 creationTime = nowSeconds();
    QString createdBy;
    bool isActive = true;
    QString teamId;

    static constexpr bool dictionaryConvertor = true;
    bool operator==(const Product &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("meta", meta);
        v("size", size);
        v("summary", summary);
        v("modifiedTime", modifiedTime);
        v("modifiedBy", modifiedBy);
        v("creationTime", creationTime);
        v("createdBy", createdBy);
        v("isActive", isActive);
        v("teamId", teamId);
    }
};

VEMOR_EXTERN_CODING(Product)
