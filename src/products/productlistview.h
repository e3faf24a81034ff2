#pragma once

#include "model/enums.h"
#include "model/productrecords.h"
#include "products/productdetailview.h"

#include <QPointer>
#include <QRectF>
#include <QStyledItemDelegate>
#include <QWidget>

class BrandPickerView;
class CreateProductView;
class Navigator;
class ProductsData;
class QListView;
class QStackedWidget;
class Session;

namespace products {
class SegmentedPicker;
} // namespace products
namespace ui {
class EmptyListView;
class RowPictures;
class RealTimeTextField;
class VerticalFilterView;
class pickerMac;
} // namespace ui

// One product of the list: picture, brand and season, SKU, name and category, pieces and stock
// value, and the sizes still in stock.
class ProductListRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ProductListRowDelegate(
        Session &session, ProductsData &data, ui::RowPictures *pictures, QObject *parent = nullptr);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The three lines of a row, as painted.
    QStringList lines(const Product &product) const;
    // Where a row's parts go: side by side, never over each other, long texts cut.
    struct Layout {
        QRectF thumb, brand, sku, name, pieces, value, sizes;
    };
    Layout layout(const Product &product, const QRect &row) const;

private:
    static QString skuText(const Product &product);
    static QString sizesText(const Product &product);
    QString valueText(const Product &product) const;

    Session &m_session;
    ProductsData &m_data;
    ui::RowPictures *m_pictures;
};

// The "商品" screen: the team's active or inactive products, 50 at a time as the list scrolls,
// narrowed by category, brand, style SKU (the SKUs it begins) and season, with the page of the selected
// product beside the list and the new-product form behind the window's add button. The list is
// live: a product written here or in another program copy shows at once.
class ProductListView : public QWidget {
    Q_OBJECT
public:
    ProductListView(Session &session, ProductsData &data, Navigator &navigator, QWidget *parent = nullptr);

    IsActive forActive() const { return m_forActive; }
    void setForActive(IsActive kind);
    const Product &filter() const { return m_filter; }
    void setFilter(const Product &filter);
    // The window's add button flipped its flag: the new-product form opens.
    void toggleAddproduct();
    CreateProductView *createForm() const;
    // The first page again, and no product selected.
    void reload();

    QListView *listView() const { return m_list; }
    ProductDetailView *detailView() const { return m_detail; }
    // "list", "empty" or "loading": what the content area shows.
    QString contentState() const;
    void selectProduct(const QString &id);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void showDetail();

    Session &m_session;
    ProductsData &m_data;
    IsActive m_forActive = IsActive::active;
    Product m_filter;
    bool m_updating = false;
    int m_keptScroll = -1;
    // A next page is on its way: the rows come back as a reset, and the place in the list stays.
    bool m_growing = false;

    ui::VerticalFilterView *m_categories;
    products::SegmentedPicker *m_kind;
    BrandPickerView *m_brand;
    ui::RealTimeTextField *m_sku;
    ui::pickerMac *m_season;
    QStackedWidget *m_content;
    QListView *m_list;
    ui::EmptyListView *m_empty;
    ProductDetailView *m_detail = nullptr;
    QPointer<CreateProductView> m_createForm;
    ui::RowPictures *m_pictures;
};
