#pragma once

#include "model/productrecords.h"
#include "orders/orderseams.h"

class FirestoreManager;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace ui {
class CurrencyField;
}

// The product part of a line item's editor until the line-item area builds its own: brand (from the
// team's brands), name, size table and size (from the team's size tables), quantity, unit cost and
// unit price, the purchase source and reference, and the status (editing) or a note (new order). A
// stock item keeps the brand, size table and cost of its product.
class LineItemMetaForm : public LineItemEditorPart {
    Q_OBJECT
public:
    LineItemMetaForm(FirestoreManager &store, bool createMode, QWidget *parent = nullptr);

    void setLineItem(const OrderLineItem &item) override;
    OrderLineItem lineItem() const override { return m_item; }
    void setRate(const QString &rate) override;

    QComboBox *brandField() const { return m_brand; }
    QLineEdit *nameField() const { return m_name; }
    QSpinBox *quantityField() const { return m_qty; }
    ui::CurrencyField *costField() const { return m_cost; }
    ui::CurrencyField *priceField() const { return m_price; }
    QComboBox *statusField() const { return m_status; }
    QComboBox *sizeField() const { return m_size; }
    // The bound product's sizes as the size choice offers them.
    const QList<ProductSize> &quantityControl() const { return m_sizes; }
    // Chooses a size of the bound product by its option text ("M (可用:3)").
    void chooseProductSize(const QString &option);

private:
    void edit(const std::function<void(OrderLineItem &)> &change);
    void fillBrands();
    void fillSizes();
    void refresh();
    void loadBoundProduct();
    void applyCostOfSize(OrderLineItem &item);
    const QList<ProductSize> &offeredSizes() const;

    FirestoreManager &m_store;
    bool m_createMode;
    OrderLineItem m_item;
    QString m_rate;
    Product m_product;
    QList<ProductSize> m_sizes;
    bool m_filling = false;
    QComboBox *m_brand;
    QLineEdit *m_name;
    QComboBox *m_sizeType;
    QComboBox *m_size;
    QSpinBox *m_qty;
    ui::CurrencyField *m_cost;
    ui::CurrencyField *m_price;
    QLabel *m_converted;
    QLineEdit *m_source;
    QLineEdit *m_reference;
    QComboBox *m_status = nullptr;
    QLineEdit *m_notes = nullptr;
};
