#pragma once

#include "model/productrecords.h"

#include <QImage>
#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>

class BrandModel;
class FinanceModel;
class FirestoreManager;
class ProductModel;
class Session;

// The products area's data: the team's products and purchase orders (ProductModel) and its brands
// (BrandModel), made over the store and following its session: bound to the team when it is ready,
// the brand listener taken down with the store's listeners, emptied after a log-out, the sample
// records in the demo account. Owned by the composition root; views get it instead of the store.
class ProductsData : public QObject {
    Q_OBJECT
public:
    // `finance` is the bookkeeping whose team sets the precision of the stock figures.
    ProductsData(FirestoreManager &store, FinanceModel &finance, QObject *parent = nullptr);

    Session &session() const { return m_session; }
    ProductModel *product() const { return m_product; }
    BrandModel *brand() const { return m_brand; }
    FinanceModel &finance() const { return m_finance; }

    // Stores a product's picture as its "ProductPic" document (bound to the product and to its brand,
    // see products::pictureBrandBinding) and points the product at it; the address, or none after the
    // upload's own failure toast.
    QCoro::Task<std::optional<QString>> uploadPicture(QImage picture, Product product);

private:
    FirestoreManager &m_store;
    Session &m_session;
    FinanceModel &m_finance;
    ProductModel *m_product;
    BrandModel *m_brand;
};
