#pragma once

#include "model/enums.h"
#include "model/productrecords.h"
#include "ui/productrow.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QList>
#include <QStyledItemDelegate>
#include <QWidget>

class ProductsData;
class QLabel;
class Session;
class QListView;
class QStackedWidget;

namespace ui {
class RowPictures;
class ZEKSearchFieldView;
} // namespace ui

// One product as a row (ui::paintSearchProductRow) as a widget, for forms that show one product.
class SearchProductRow : public QWidget {
    Q_OBJECT
public:
    SearchProductRow(Session &session, const ProductMeta &productMeta, bool simple, const QString &sizeName,
        const QList<ProductSize> &sizes, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ui::SearchProductRowContent m_content;
    ui::RowPictures *m_pictures;
};

// Finds the team's products as the user types (SKU, brand, name, Chinese words from two characters
// on) and collects them into the caller's list: a click on a hit adds it or, when it is in the list
// already, takes it out; a click on a picture in the strip of picked products takes that one out.
// The query text and the hits live in the product store's search, so they survive closing and
// reopening. Only the signed-in team's products are ever found.
//
// From a form: show it in a ProductSearchSheet, or embed it and read selectedProduct() when the
// user is done (dismissRequested).
class ProductSearchView : public QWidget {
    Q_OBJECT
public:
    ProductSearchView(Session &session, ProductsData &data, const QList<Product> &selectedProduct,
        SelectMode mode = SelectMode::multiple, QWidget *parent = nullptr);

    const QList<Product> &selectedProduct() const { return m_selected; }
    void setSelectedProduct(const QList<Product> &products);
    bool isSelected(const QString &productId) const;
    // A click on a hit; nothing for an absent hit or in the single mode.
    void toggle(const Product &product);
    // Takes every product with that id out of the list.
    void remove(const QString &productId);
    // Types into the search field.
    void setQueryText(const QString &text);
    QListView *resultsView() const { return m_results; }
    QString countText() const;

Q_SIGNALS:
    void selectedProductChanged(const QList<Product> &products);
    // The checkmark: the caller closes the picker; the list holds every edit already.
    void dismissRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    ProductsData &m_data;
    QList<Product> m_selected;
    SelectMode m_mode;
    ui::ZEKSearchFieldView *m_field;
    QLabel *m_count;
    QListView *m_strip;
    QAbstractListModel *m_stripModel;
    QListView *m_results;
    QStackedWidget *m_resultArea;
    ui::RowPictures *m_pictures;
};

// The picker as a sheet 500 × 650 over `parent`; accepted by the checkmark, and the caller reads
// selectedProduct() in `finished` (also after Escape: every edit is kept).
class ProductSearchSheet : public QDialog {
    Q_OBJECT
public:
    ProductSearchSheet(Session &session, ProductsData &data, const QList<Product> &selectedProduct,
        QWidget *parent = nullptr);

    ProductSearchView *picker() const { return m_picker; }
    const QList<Product> &selectedProduct() const;

private:
    ProductSearchView *m_picker;
};
