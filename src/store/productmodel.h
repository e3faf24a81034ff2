/*
 * Declares an observable holder of product and purchase lists, where readers take a list by
 * reference and writers replace it whole. A replacement that differs raises the list's own signal
 * and then a common one.
 */
#pragma once

#include "model/productrecords.h"
#include "model/purchaserecords.h"
#include "model/teamrecords.h"
#include "platform/docdb/listener.h"
#include "store/storecontext.h"

#include <QObject>
#include <optional>

// The team's products and purchase orders.
class ProductModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<Product> productList READ productList WRITE setProductList NOTIFY productListChanged)
    Q_PROPERTY(
        QList<PurchaseOrder> purchaseList READ purchaseList WRITE setPurchaseList NOTIFY purchaseListChanged)
    Q_PROPERTY(QList<PurchaseOrder> activePurchaseListPool READ activePurchaseListPool WRITE
            setActivePurchaseListPool NOTIFY activePurchaseListPoolChanged)
public:
    // Starts from the open purchase orders cached under "cacheActivePurchaseList".
    explicit ProductModel(const StoreContext &context, QObject *parent = nullptr);

    // The reference points into the model, so a later setter call changes what it shows; copy the
    // list to keep it.
    const QList<Product> &productList() const { return m_productList; }
    void setProductList(const QList<Product> &products);
    const QList<PurchaseOrder> &purchaseList() const { return m_purchaseList; }
    void setPurchaseList(const QList<PurchaseOrder> &purchases);
    const QList<PurchaseOrder> &activePurchaseListPool() const { return m_activePurchaseListPool; }
    void setActivePurchaseListPool(const QList<PurchaseOrder> &purchases);
    const AppTeam &team() const { return m_team; }

    void setTeam(const AppTeam &team);

Q_SIGNALS:
    void productListChanged();
    void purchaseListChanged();
    void activePurchaseListPoolChanged();
    // Follows each of the three list signals, so a view drawing on several lists can connect once.
    // setTeam() does not raise it.
    void changed();

private:
    StoreContext m_context;
    AppTeam m_team;
    QList<Product> m_productList;
    QList<PurchaseOrder> m_purchaseList;
    QList<PurchaseOrder> m_activePurchaseListPool;
    // Empty when no registration is held; setTeam() calls remove() on a held one before emptying
    // this.
    std::optional<docdb::ListenerRegistration> m_purchaseListener;
};
