#pragma once

#include "model/orderrecords.h"
#include "model/productrecords.h"
#include "model/shippingrecords.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class BrandChoice;
class Navigator;
class OrdersData;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class Session;
class ShipmentChip;

namespace ui {
class ActivityIndicator;
class Button3;
class CurrencyField;
class SymbolView;
} // namespace ui

// Holds one control of the product part under a tint. While locked it takes the clicks itself, so
// the control cannot be used, and reports them (the part explains the lock).
class TintedSlot : public QWidget {
    Q_OBJECT
public:
    explicit TintedSlot(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    // A named colour, or empty for none.
    QString tint() const { return m_tint; }
    void setTint(const QString &tint);
    bool locked() const { return m_locked; }
    void setLocked(bool locked);

Q_SIGNALS:
    void lockedClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_content;
    QWidget *m_cover;
    Qt::FocusPolicy m_focusPolicy;
    QString m_tint;
    bool m_locked = false;
};

// The product part of one line item: brand, name, cost, price and quantity, size table and size,
// source and reference, and on the right the note (new order) or the status, the receipt and shipment
// chips and the quality-control photos (editing). A stock item keeps its product's brand, size table
// and cost: its size comes from the product's sizes, its cost from the locked stock cost divided by
// the order's rate, and its quantity stays within the stock still on hand. Edits go to the line item
// it holds and are reported; nothing is written to the database here. The brand field and the
// shipment chip are the products' and shipping's, through the Navigator.
class LineItemDetailMetaPart : public QWidget {
    Q_OBJECT
public:
    // `createMode` inside the new-order form.
    LineItemDetailMetaPart(
        Session &session, OrdersData &data, Navigator &navigator, bool createMode, QWidget *parent = nullptr);

    void setLineItem(const OrderLineItem &item);
    OrderLineItem lineItem() const { return m_item; }
    // The order's exchange-rate text, for the amounts the part shows converted.
    void setRate(const QString &rate);
    // The line item's shipment as its page loaded it (`loaded` once the page has read it).
    void setShipping(const Shipping &shipping, bool loaded);

    BrandChoice *brandField() const { return m_brand; }
    QLineEdit *nameField() const { return m_name; }
    QSpinBox *quantityField() const { return m_qty; }
    ui::CurrencyField *costField() const { return m_cost; }
    ui::CurrencyField *priceField() const { return m_price; }
    QComboBox *statusField() const { return m_status; }
    QComboBox *sizeTypeField() const { return m_sizeType; }
    QComboBox *sizeField() const { return m_size; }
    TintedSlot *brandSlot() const { return m_brandSlot; }
    TintedSlot *costSlot() const { return m_costSlot; }
    TintedSlot *sizeTypeSlot() const { return m_sizeTypeSlot; }
    TintedSlot *sizeSlot() const { return m_sizeSlot; }
    // Spins in place of the size choice while the bound product is not loaded.
    ui::ActivityIndicator *sizeWaiting() const { return m_sizeWaiting; }
    TintedSlot *statusSlot() const { return m_statusSlot; }
    // The quick conversions offered after the cost was typed; their place under the money row is kept
    // for them (outside China), so nothing moves when they appear.
    QWidget *quickConversionRow() const { return m_quickRow; }
    QWidget *quickConversionSlot() const { return m_quickSlot; }
    QPushButton *quickButton(const QString &title) const;
    // What the last quick conversion did, and its undo, until the cost is edited again.
    QLabel *conversionNote() const { return m_conversionNote; }
    QPushButton *undoConversionButton() const { return m_undoConversion; }
    ui::Button3 *qualityChip() const { return m_qualityChip; }
    QDialog *qualityControlSheet() const { return m_qualitySheet; }
    bool showCostProcesser() const { return m_showCostProcesser; }
    // The bound product's sizes as the size choice offers them.
    const QList<ProductSize> &quantityControl() const { return m_sizes; }
    // Chooses a size of the bound product by its option text ("M (可用:3)").
    void chooseProductSize(const QString &option);

    // Entering and leaving the cost field.
    void costFocusChanged(bool focused);
    void convertCostByRate();
    void deductTaxRefund();
    // Takes the last quick conversion back: the cost it replaced returns.
    void undoConversion();
    void openQualityControl();

Q_SIGNALS:
    void lineItemEdited(const OrderLineItem &item);
    // The part replaced an unusable rate (a stock item's cost cannot be divided by it).
    void rateEdited(const QString &rate);
    // Asks the owner for its boutique request card, its receipt picker, or its shipment sheet.
    void tellerRequested();
    void receiptPickerRequested();
    void shipmentRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void makeShipmentChip();
    void edit(const std::function<void(OrderLineItem &)> &change);
    void fillSizes();
    void refresh();
    void refreshTints();
    void loadBoundProduct();
    void applyCostOfSize(OrderLineItem &item);
    void showLockToast(const QString &title, const QString &subtitle);
    void setShowCostProcesser(bool show);
    void noteConversion(const QString &button, const Decimal &before, const Decimal &divisor);
    const QList<ProductSize> &offeredSizes() const;
    int precision() const;

    Session &m_session;
    OrdersData &m_data;
    Navigator &m_navigator;
    bool m_createMode;
    OrderLineItem m_item;
    QString m_rate;
    Product m_product;
    QList<ProductSize> m_sizes;
    bool m_filling = false;
    bool m_showCostProcesser = false;
    BrandChoice *m_brand;
    QLineEdit *m_name;
    QComboBox *m_sizeType;
    QComboBox *m_size;
    QSpinBox *m_qty;
    QLabel *m_qtyLabel;
    ui::CurrencyField *m_cost;
    ui::CurrencyField *m_price;
    QLabel *m_costCaption;
    QLabel *m_priceCaption;
    QComboBox *m_source;
    QLineEdit *m_reference;
    TintedSlot *m_brandSlot;
    TintedSlot *m_costSlot;
    TintedSlot *m_sizeTypeSlot;
    TintedSlot *m_sizeSlot;
    ui::ActivityIndicator *m_sizeWaiting;
    QWidget *m_quickSlot;
    QWidget *m_quickRow;
    QLabel *m_conversionNote;
    QPushButton *m_undoConversion;
    // The cost a quick conversion replaced, while it can be taken back.
    std::optional<Decimal> m_costBeforeConversion;
    TintedSlot *m_statusSlot = nullptr;
    QComboBox *m_status = nullptr;
    QLineEdit *m_notes = nullptr;
    ui::Button3 *m_qualityChip = nullptr;
    ShipmentChip *m_shipping = nullptr;
    ui::SymbolView *m_teller = nullptr;
    ui::SymbolView *m_stockMark = nullptr;
    QPointer<QDialog> m_qualitySheet;
};
