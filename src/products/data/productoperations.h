#pragma once

#include "model/brandrecords.h"
#include "model/productrecords.h"
#include "platform/docdb/listener.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class ProductsData;
class Session;

namespace products {

// The new-product form's save: refused without a category ("必须选择一个分类") and in the demo team
// or before the team is loaded ("演示账户无法创建商品"); otherwise the completed record is written
// whole, and the picture, when there is one, stored and its address written into the product.
// True once the product is stored; a write the database refuses is shown ("失败") and gives false.
QCoro::Task<bool> saveProduct(ProductsData &data, Product form, QImage featureImage);

// The guard of a new purchase order, with its "创建失败" and why: no team yet, the demo team, or
// offline. True when it may be written.
bool mayCreatePurchase(ProductsData &data);

// The guard of destructive operations, with its alert: offline ("离线持久化模式"), or no team yet
// and the demo team ("稍后再试"). True when the operation may go on.
bool mayDestroy(ProductsData &data);

// A brand typed in the picker: written upper-cased with a new id and shown in the team's brand
// list at once. Refused in the demo team ("Demo模式") and before the team is loaded ("稍后再试"); a
// refused write is shown and gives none.
QCoro::Task<std::optional<Brand>> createBrand(ProductsData &data, QString input);

} // namespace products

// The product page's state and rules: the product as loaded and edited, the selected size, and
// the page's operations (every edit written at once, the picture, the deletion).
class ProductDetailModel : public QObject {
    Q_OBJECT
public:
    ProductDetailModel(ProductsData &data, QObject *parent = nullptr);
    ~ProductDetailModel() override;

    const QString &productId() const { return m_productId; }
    // Shows another product: the page empties (writing nothing) and loads it.
    void setProductId(const QString &id);
    // Reads the product again (sizes by quantity, the first selected) and follows it as stored from
    // then on, so figures written elsewhere (receiving, sales) show at once.
    void load();

    const Product &product() const { return m_product; }
    bool isLoaded() const { return !m_product.id.isEmpty(); }
    // An edit of the page: corrected (brand name, SKU in capitals) and the changed fields written.
    void setProduct(const Product &product);
    // An edit of the selected size (price, reference price, SKU).
    void setSize(const ProductSize &size);

    const QString &showingSizeId() const { return m_showingSizeId; }
    void setShowingSizeId(const QString &id);
    // The selected size, none when no size has that id.
    std::optional<ProductSize> showingSize() const;

    // Stores a picked picture and shows the stored product with its address.
    QCoro::Task<void> uploadFeatureImage(QImage picture);
    // Closes the page and deletes the product, after the guard; false when refused or failed.
    bool deleteProduct();
    // Leaves the page: the product is forgotten.
    void clear();

Q_SIGNALS:
    void productChanged();
    void showingSizeIdChanged();

private:
    void follow(const Product &stored);

    ProductsData &m_data;
    docdb::ListenerRegistration m_watch;
    QString m_productId;
    Product m_product;
    QString m_showingSizeId;
};
