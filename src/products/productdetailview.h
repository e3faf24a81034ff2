#pragma once

#include "model/orderrecords.h"
#include "model/productrecords.h"
#include "model/purchaserecords.h"
#include "ui/pickers.h"

#include <QDialog>
#include <QMap>
#include <QMessageBox>
#include <QWidget>
#include <memory>

class Navigator;
class ProductDetailModel;
class ProductMetaPartView;
class ProductsData;
class PurchaseRows;
class QCheckBox;
class QLabel;
class QListView;
class QStackedWidget;
class Session;

namespace products {
class SegmentedPicker;
class StockTile;
} // namespace products
namespace ui {
class Button3;
class RealTimeTextField;
class currencyTextFieldView;
} // namespace ui

// The stock figures of one size of the product page, and its sale price, reference price at origin
// and SKU. Edits go to the page's product.
class ProductDetailStockView : public QWidget {
    Q_OBJECT
public:
    ProductDetailStockView(Session &session, const ProductSize &size, QWidget *parent = nullptr);

    const ProductSize &size() const { return m_size; }
    void setSize(const ProductSize &size);
    // "stock", "stockValue", "singleCost" as last computed.
    const QMap<QString, QString> &pricedata() const { return m_pricedata; }
    QString captionText() const;

Q_SIGNALS:
    void sizeEdited(const ProductSize &size);

private:
    void refresh();

    Session &m_session;
    ProductSize m_size;
    QMap<QString, QString> m_pricedata;
    bool m_updating = false;
    QLabel *m_caption;
    ui::currencyTextFieldView *m_price;
    ui::currencyTextFieldView *m_refPrice;
    ui::RealTimeTextField *m_sku;
};

// The sales of one size: the line items that sell it, as stored while the panel is open, each
// opening its order; and a new order with the product picked. The order page and the form come
// through the Navigator.
class relateLineItemList : public QDialog {
    Q_OBJECT
public:
    relateLineItemList(Session &session, ProductsData &data, Navigator &navigator, const QString &sizeId,
        const Product &product, QWidget *parent = nullptr);
    ~relateLineItemList() override;

    const QList<OrderLineItem> &list() const { return m_list; }
    void load();
    void openLineItem(int row);

private:
    ProductsData &m_data;
    Navigator &m_navigator;
    QString m_sizeId;
    Product m_product;
    QList<OrderLineItem> m_list;
    QListView *m_view;
    QStackedWidget *m_area;
    std::unique_ptr<QObject> m_watch; // follows the stored records shown
};

// The purchase orders that hold the product as the purchase list's cards, as stored while the panel is
// open, each opening its page; and a new purchase order with the product offered. The cards and the
// purchase-order page come through the Navigator.
class RelatePurchaseList : public QDialog {
    Q_OBJECT
public:
    RelatePurchaseList(Session &session, ProductsData &data, Navigator &navigator, const Product &product,
        QWidget *parent = nullptr);
    ~RelatePurchaseList() override;

    const QList<PurchaseOrder> &purchaseList() const { return m_purchaseList; }
    QListView *list() const;
    void load();
    void openPurchase(int row);

private:
    ProductsData &m_data;
    Navigator &m_navigator;
    Product m_product;
    QList<PurchaseOrder> m_purchaseList;
    PurchaseRows *m_cards;
    QStackedWidget *m_area;
    std::unique_ptr<QObject> m_watch; // follows the stored records shown
};

// The page of one product beside the product list: its description and active flag, its stock
// figures, its sizes with the stock editor of the selected one, and the related purchase orders,
// the deletion and the related sales. Every edit is written at once.
class ProductDetailView : public QWidget {
    Q_OBJECT
public:
    ProductDetailView(Session &session, ProductsData &data, Navigator &navigator, const QString &productId,
        bool preview = false, QWidget *parent = nullptr);

    ProductDetailModel *model() const { return m_model; }
    void setProductId(const QString &id);
    void setImagePicker(ui::ImagePicker picker) { m_picker = std::move(picker); }

    QStringList tileTitles() const;
    QString tileValue(const QString &title) const;
    QString relatedSalesTitle() const;
    // The confirmation of "删除商品"; its destructive button deletes.
    QMessageBox *confirmDeletion();
    relateLineItemList *openRelatedSales();
    RelatePurchaseList *openRelatedPurchases();

private:
    void refresh();
    void pickPicture();

    Session &m_session;
    ProductsData &m_data;
    Navigator &m_navigator;
    ProductDetailModel *m_model;
    bool m_preview;
    ui::ImagePicker m_picker;

    QStackedWidget *m_stack;
    QWidget *m_loading;
    QWidget *m_page;
    QCheckBox *m_active;
    ProductMetaPartView *m_meta;
    QList<products::StockTile *> m_tiles;
    products::StockTile *m_exceedTile;
    ui::Button3 *m_relatedSales;
    products::SegmentedPicker *m_sizes;
    QLabel *m_noStock;
    ProductDetailStockView *m_stock;
};
