/*
 * Ties the purchasing area to the shared product data: session and product model are passed
 * through from ProductsData, while the document links are created and owned here.
 */
#include "purchasing/data/purchasingdata.h"

#include "orders/data/orderneighbours.h"
#include "products/data/productsdata.h"
#include "store/firestoremanager.h"
#include "store/session.h"

PurchasingData::PurchasingData(FirestoreManager &store, ProductsData &products, QObject *parent)
    : QObject(parent)
    , m_products(products)
{
    Session *session = &products.session();
    // The team id is read through the session at each call instead of being fixed at construction.
    m_documentLinks
        = std::make_unique<StoreDocumentLinks>(store.db(), [session] { return session->teamId(); });
}

// Defaulted here rather than in the header, where DocumentLinks is only forward declared and
// unique_ptr could not delete it.
PurchasingData::~PurchasingData() = default;

Session &PurchasingData::session() const
{
    return m_products.session();
}

ProductModel *PurchasingData::product() const
{
    return m_products.product();
}

#include "moc_purchasingdata.cpp"
