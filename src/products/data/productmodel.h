#pragma once

#include "model/documentrecords.h"
#include "model/enums.h"
#include "model/orderrecords.h"
#include "model/productrecords.h"
#include "model/purchaserecords.h"
#include "model/teamrecords.h"
#include "platform/docdb/listener.h"
#include "platform/docdb/query.h"
#include "store/livelistmodel.h"
#include "store/storecontext.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QMap>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace search {
class Searcher;
}

// The hits of the product search as rows of a list view, newest product first. A hit whose
// document does not decode is an absent product: its row draws empty and cannot be picked.
// The view's fetchMore loads the next page.
class ProductHitsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Roles {
        IdRole = Qt::UserRole, ///< the product's document id
    };

    explicit ProductHitsModel(search::Searcher *searcher, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    const std::optional<Product> &hitAt(int row) const { return m_hits.at(row); }
    const QList<std::optional<Product>> &hits() const { return m_hits; }

private:
    void reset();
    void append(int first, int count);

    search::Searcher *m_searcher;
    QList<std::optional<Product>> m_hits;
    QStringList m_ids;
};

// The product search of the product store: search as you type over the team's own products, in an
// index the database keeps in the same commit as every product write (platform/search). It needs
// neither a key nor the network; until setup() has named a team it searches nothing.
class AlgoliaController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString queryInputController READ queryText WRITE setQueryText NOTIFY queryTextChanged)
public:
    explicit AlgoliaController(docdb::Database *db, QObject *parent = nullptr);

    // Points the search at the team's products ("STOCK/<team>/Product"); an empty id searches nothing.
    void setup(const QString &teamId);
    // True once setup() named a team.
    bool hasSearcher() const;
    search::Searcher *searcher() const { return m_searcher; }

    QString queryText() const;
    void setQueryText(const QString &text);
    ProductHitsModel *hitsController() const { return m_hits; }
    // Runs the current text again (the picker does so each time it is shown).
    void searchAgain();

Q_SIGNALS:
    void queryTextChanged(const QString &text);
    void changed();

private:
    search::Searcher *m_searcher;
    ProductHitsModel *m_hits;
};

// The team's products and purchase orders (STOCK/<team>/Product and STOCK/<team>/Purchase). The
// product list is a live query in pages of 50, so a product written here or by another program
// copy shows at once; the open purchase orders are a live pool cached on the device.
//
// Writes answer with their outcome: a write the database refuses is reported to the caller, and
// the creation of purchase orders is refused in the demo team and while offline.
class ProductModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<Product> productList READ productList WRITE setProductList NOTIFY productListChanged)
    Q_PROPERTY(
        QList<PurchaseOrder> purchaseList READ purchaseList WRITE setPurchaseList NOTIFY purchaseListChanged)
    Q_PROPERTY(QList<PurchaseOrder> activePurchaseListPool READ activePurchaseListPool WRITE
            setActivePurchaseListPool NOTIFY activePurchaseListPoolChanged)
    Q_PROPERTY(std::optional<QString> productListNav READ productListNav WRITE setProductListNav NOTIFY
            productListNavChanged)
    Q_PROPERTY(
        QString purchaseListNav READ purchaseListNav WRITE setPurchaseListNav NOTIFY purchaseListNavChanged)

public:
    static constexpr int productPageSize = 50;
    static constexpr int purchasePageSize = 20;

    // Starts from the open purchase orders cached under "cacheActivePurchaseList".
    explicit ProductModel(const StoreContext &context, QObject *parent = nullptr);

    const QList<Product> &productList() const { return m_products->records(); }
    // Ends the live list and shows these rows (the log-out empties it).
    void setProductList(const QList<Product> &products);
    // The product list for list views: rows follow the database change by change.
    RecordListModel<Product> *productListModel() const { return m_products; }
    const QList<PurchaseOrder> &purchaseList() const { return m_purchaseList; }
    void setPurchaseList(const QList<PurchaseOrder> &purchases);
    const QList<PurchaseOrder> &activePurchaseListPool() const { return m_purchasePool->records(); }
    void setActivePurchaseListPool(const QList<PurchaseOrder> &purchases);
    RecordListModel<PurchaseOrder> *activePurchaseListPoolModel() const { return m_purchasePool; }
    IsActive listType() const { return m_listType; }
    void setListType(IsActive type) { m_listType = type; }
    const std::optional<QString> &productListNav() const { return m_productListNav; }
    void setProductListNav(const std::optional<QString> &id);
    const QString &purchaseListNav() const { return m_purchaseListNav; }
    void setPurchaseListNav(const QString &tab);
    AlgoliaController *algolia() const { return m_algolia; }
    const AppTeam &team() const { return m_team; }

    // Binds the store to the team: the search, and in the direct mode the open purchase-order listener.
    void setTeam(const AppTeam &team);

    // ---- products ----
    // The first page with reset; otherwise the next page once the shown one is full. Nothing
    // without a team, and nothing while a page is still on its way.
    void getProductList(IsActive kind, const Product &filter, bool reset);
    // The list query of a kind and filter (its equality conditions only; the SKU upper-cased).
    docdb::Query productListQuery(IsActive kind, const Product &filter) const;
    // Every product of the team, for a caller to narrow.
    docdb::Query teamProductsQuery() const;
    // True while the shown pages are full, so a next page may follow.
    bool productListHasMore() const;
    // The stored product; the default product (empty id) when it cannot be read or decoded.
    Product fetchProduct(const QString &id) const;
    // Follows the stored product: \a stored hears it after each change, whoever wrote it (receiving a
    // purchase order, another program copy). A missing or undecodable product is not told; nothing
    // without a team.
    docdb::ListenerRegistration watchProduct(
        const QString &id, QObject *context, std::function<void(const Product &)> stored) const;
    // Writes a new product whole (the new-product form).
    Result<void> createProduct(const Product &product);
    // Writes what the edit changed from `before` to `after`: each changed meta field, the active flag
    // and, by size id inside a transaction, the changed fields of each size, with modifiedBy and
    // modifiedTime. A copy of the size list read earlier never overwrites a newer one.
    Result<void> updateProduct(const Product &before, const Product &after, const QString &modifiedBy);
    Result<void> deleteProduct(const QString &productId);
    // Points the product (under its own team) at its stored picture: "meta.image" alone.
    Result<void> setProductImage(const Product &product, const QString &address);
    // The line items of the team that sell the size (teamId ==, bind.bindProductSizeId ==, timeStamp > 0),
    // by time; empty on failure (printed).
    QList<OrderLineItem> getLineItemsByProductSizeId(const QString &sizeId) const;
    // Calls \a changed with the first result and after every change of those line items (a sale
    // made meanwhile, an edited one) while the returned watch lives; none without a team or in the
    // demo team. A panel holds the watch, not the database's listener.
    std::unique_ptr<QObject> watchLineItemsOfSize(
        const QString &sizeId, QObject *context, std::function<void()> changed) const;

    // "stock", "stockValue" and "singleCost" of the size's remaining stock: value rounded to `places`,
    // unit cost the rounded value over the remaining pieces (0 when none remain), rounded again.
    static QMap<QString, QString> sizeStockTexts(const ProductSize &size, const QString &symbol, int places);

    // ---- purchase orders ----
    // The open orders of the team (status neither "已完成" nor "已取消"); none without a team.
    std::optional<docdb::ListenerRegistration> listenActivePurchases();
    // The selected tab: the open pool sorted by status (descending) or a page of a closed status.
    void loadPurchaseList(bool reset);
    // A page of 20 of the selected closed status, oldest first; each tab keeps its own cursor.
    void fetchPurchasePage(bool reset);
    // The selected closed tab has pages after those read (its last page was full), none being read.
    bool purchaseListHasMore() const;
    QList<PurchaseOrder> fetchPurchasesForProduct(const QString &productId) const;
    // The same for the purchase orders that hold the product.
    std::unique_ptr<QObject> watchPurchasesForProduct(
        const QString &productId, QObject *context, std::function<void()> changed) const;
    QList<PurchaseOrder> fetchPurchasesByIds(const QStringList &ids) const;
    // Refused (FailedPrecondition) in the demo team and (Unavailable) while offline.
    Result<void> createPurchase(const PurchaseOrder &purchase);
    // Merges the whole record; nothing in the demo team.
    Result<void> updatePurchaseRecord(const PurchaseOrder &purchase);
    // Refused (FailedPrecondition) without a team and in the demo team, (Unavailable) while offline.
    Result<void> deletePurchase(const QString &purchaseId);
    // The tax documents bound to the purchase order ("bind.purchase" holds its id); empty on failure.
    QList<Document> fetchPurchaseDocuments(const QString &purchaseId) const;

Q_SIGNALS:
    void productListChanged();
    void purchaseListChanged();
    void activePurchaseListPoolChanged();
    void productListNavChanged();
    void purchaseListNavChanged();
    // setTeam() bound the store to a team (also the same one again).
    void teamChanged();
    void changed();

private:
    docdb::Database *db() const { return m_context.db; }
    docdb::Query lineItemsOfSize(const QString &sizeId) const;
    docdb::Query purchasesForProduct(const QString &productId) const;
    // The shown purchase orders that `newer` holds take its values, in their places.
    void showNewerPurchases(const QList<PurchaseOrder> &newer);

    StoreContext m_context;
    AppTeam m_team;
    RecordListModel<Product> *m_products;
    docdb::Query m_productQuery;
    int m_productLimit = 0;
    QSet<QString> m_undecodableProducts;
    QList<PurchaseOrder> m_purchaseList;
    RecordListModel<PurchaseOrder> *m_purchasePool;
    IsActive m_listType = IsActive::active;
    std::optional<QString> m_productListNav;
    QString m_purchaseListNav = QStringLiteral("进行中");
    AlgoliaController *m_algolia;
    // The last document read of each closed tab, so switching tabs never pages on another's cursor.
    QHash<QString, docdb::DocumentSnapshot> m_purchaseCursors;
    bool m_purchasePageLoading = false;
};
