#pragma once

#include <QObject>
#include <memory>

class DocumentLinks;
class FirestoreManager;
class ProductModel;
class ProductsData;
class Session;

// The purchasing area's data: the team's purchase orders, which the product store keeps (the open
// pool, the list pages and the writes), and the bindings of their documents. Owned by the
// composition root; the purchase-order screens get it instead of the store.
class PurchasingData : public QObject {
    Q_OBJECT
public:
    PurchasingData(FirestoreManager &store, ProductsData &products, QObject *parent = nullptr);
    ~PurchasingData() override;

    Session &session() const;
    ProductsData &products() const { return m_products; }
    ProductModel *product() const;
    // The bindings of documents to records, for the receipts of a deleted purchase order.
    DocumentLinks &documentLinks() const { return *m_documentLinks; }

private:
    ProductsData &m_products;
    std::unique_ptr<DocumentLinks> m_documentLinks;
};
