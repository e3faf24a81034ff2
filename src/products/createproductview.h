#pragma once

#include "model/productrecords.h"
#include "ui/pickers.h"

#include <QDialog>
#include <QImage>
#include <QWidget>
#include <qcoro/qcorotask.h>

class ProductMetaPartView;
class ProductsData;
class Session;
class QLabel;
class QSpinBox;
class QVBoxLayout;

namespace products {
class SegmentedPicker;
}
namespace ui {
class RealTimeTextField;
class Tappable;
class currencyTextFieldView;
} // namespace ui

// The editor of one size of a new product: quantity (0 to 100), size SKU, reference price at
// origin in the purchase currency, cost and sale price in the bookkeeping currency.
class InitStockSizeEditView : public QWidget {
    Q_OBJECT
public:
    InitStockSizeEditView(Session &session, const ProductSize &size, QWidget *parent = nullptr);

    const ProductSize &size() const { return m_size; }
    void setSize(const ProductSize &size);
    QSpinBox *quantityStepper() const { return m_quantity; }

Q_SIGNALS:
    void sizeEdited(const ProductSize &size);

private:
    void edit(const std::function<void(ProductSize &)> &change);
    void refresh();

    Session &m_session;
    ProductSize m_size;
    bool m_updating = false;
    QLabel *m_quantityText;
    QSpinBox *m_quantity;
    ui::RealTimeTextField *m_sku;
    ui::currencyTextFieldView *m_refPrice;
    ui::currencyTextFieldView *m_cost;
    ui::currencyTextFieldView *m_price;
};

// The new-product form, shown as a sheet: the descriptive part, the initial stock built from the
// size table of the product's category, and the editor of the selected size. Saving writes the
// product with its stock figures derived, stores its picture and closes the form; a refused or
// failed save leaves it open with everything entered.
class CreateProductView : public QDialog {
    Q_OBJECT
public:
    CreateProductView(Session &session, ProductsData &data, QWidget *parent = nullptr);

    const Product &product() const { return m_product; }
    void setProduct(const Product &product);
    int showingSizeIdx() const { return m_showingSizeIdx; }
    void setShowingSizeIdx(int index);
    const QImage &featureImage() const { return m_featureImage; }
    void setFeatureImage(const QImage &image);
    // Replaces the picture open panel (tests).
    void setImagePicker(ui::ImagePicker picker) { m_picker = std::move(picker); }

    // The add menu's entries now: the hint and the categories, or the sizes still missing.
    QStringList addMenuEntries() const;
    // A click on an entry of the add menu.
    void chooseAddMenuEntry(const QString &entry);
    // "清空": no sizes, the first selected.
    void clearSizes();
    // The checkmark; the form closes itself when the product is stored.
    QCoro::Task<bool> save();

private:
    void refresh();
    void pickPicture();

    Session &m_session;
    ProductsData &m_data;
    Product m_product;
    int m_showingSizeIdx = 0;
    QImage m_featureImage;
    ui::ImagePicker m_picker;

    ProductMetaPartView *m_meta;
    ui::Tappable *m_clear;
    ui::Tappable *m_addMenu;
    products::SegmentedPicker *m_sizes;
    InitStockSizeEditView *m_sizeEditor;
};
