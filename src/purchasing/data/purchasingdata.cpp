#include "purchasing/data/purchasingdata.h"

#include "products/data/productsdata.h"
#include "store/firestoremanager.h"

PurchasingData::PurchasingData(FirestoreManager &store, ProductsData &products, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_products(products)
{
}

Session &PurchasingData::session() const
{
    return m_products.session();
}

ProductModel *PurchasingData::product() const
{
    return m_products.product();
}

DocumentLinks *PurchasingData::documentLinks() const
{
    // Asked each time: the documents area may put its own links in place.
    return m_store.documentLinks();
}
