#pragma once

#include <QObject>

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

private:
    FirestoreManager &m_store;
    Session &m_session;
    FinanceModel &m_finance;
    ProductModel *m_product;
    BrandModel *m_brand;
};
