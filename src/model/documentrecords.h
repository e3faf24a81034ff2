#pragma once

#include "model/coding.h"
#include "model/dates.h"
#include "model/decimal.h"
#include "model/ids.h"

#include <QString>
#include <QStringList>

// DOCUMENTS/<TeamId>/<category>/<id>: one record per stored file. The categories are the kinds below;
// older databases also hold other forms under "Purchase", "Product", "Receipt" and "Transaction".
namespace DocumentCategory {
inline const QString taxDoc = QStringLiteral("TaxDoc");
inline const QString orderPic = QStringLiteral("OrderPic");
inline const QString productPic = QStringLiteral("ProductPic");
inline const QString qaImages = QStringLiteral("QAImages");
} // namespace DocumentCategory

// The document centre queries "meta.physicalMonth" and "meta.type".
struct DocumentMeta {
    qint64 date = nowSeconds();
    QString physicalMonth = currentFiscalMonthString();
    bool validForTax = false;
    QString ext = QStringLiteral("jpeg"); // a documentExt raw value
    QString docNum;
    QString issuer;
    Decimal amount;
    QString type; // a documentTaxTypes raw value, empty for pictures

    static constexpr bool dictionaryConvertor = true;
    bool operator==(const DocumentMeta &) const = default;

    template<class V> void fields(V &v)
    {
        v("date", date);
        v("physicalMonth", physicalMonth);
        v("validForTax", validForTax);
        v("ext", ext);
        v("docNum", docNum);
        v("issuer", issuer);
        v("amount", amount);
        v("type", type);
    }
};

// Ids of the records a document is bound to, queried and updated as "bind.<name>".
struct DocumentBindRelation {
    QStringList order;
    QStringList lineItem;
    QStringList purchase;
    QStringList transaction;
    QStringList client;
    QStringList brand;
    QStringList product;
    QStringList deepBindId;

    static constexpr bool dictionaryConvertor = true;
    bool operator==(const DocumentBindRelation &) const = default;

    template<class V> void fields(V &v)
    {
        v("order", order);
        v("lineItem", lineItem);
        v("purchase", purchase);
        v("transaction", transaction);
        v("client", client);
        v("brand", brand);
        v("product", product);
        v("deepBindId", deepBindId);
    }
};

struct Document {
    QString id;
    QString url;
    QString path;
    QString category;
    qint64 timeStamp = nowSeconds();
    QString TeamId;
    DocumentMeta meta;
    DocumentBindRelation bind;

    bool operator==(const Document &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("url", url);
        v("path", path);
        v("category", category);
        v("timeStamp", timeStamp);
        v("TeamId", TeamId);
        v("meta", meta);
        v("bind", bind);
    }
};

VEMOR_EXTERN_CODING(Document)
