#pragma once

#include "model/orderrecords.h"
#include "model/productrecords.h"
#include "model/shippingrecords.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class FirestoreManager;
class Navigator;
class OrderPictureSource;

// Pages and pickers of other areas that the orders tab and the new-order form show. The areas that
// own them install theirs once at start; until they do, the orders area's own small stand-ins serve.

// The product part of a line item's editor: brand, name, size table and size, quantity, cost, price,
// status, source and reference. It edits the line item it is given and reports each edit; it writes
// nothing to the database.
class LineItemEditorPart : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setLineItem(const OrderLineItem &item) = 0;
    virtual OrderLineItem lineItem() const = 0;
    // The order's exchange-rate text, for the amounts the part shows converted.
    virtual void setRate(const QString &rate) = 0;
    // The line item's shipment as its page loaded it (`loaded` once the page has read it).
    virtual void setShipping(const Shipping &, bool) { }

Q_SIGNALS:
    void lineItemEdited(const OrderLineItem &item);
    // The part replaced an unusable rate (a stock item's cost cannot be divided by it).
    void rateEdited(const QString &rate);
    // Asks the owner for its boutique request card, its receipt picker, or its shipment sheet.
    void tellerRequested();
    void receiptPickerRequested();
    void shipmentRequested();
};

namespace orderseams {

// The page of one order beside the order list.
using OrderPageFactory = std::function<QWidget *(
    FirestoreManager &store, const QString &orderId, OrderPictureSource *pictures, QWidget *parent)>;
void setOrderPageFactory(OrderPageFactory factory);
QWidget *makeOrderPage(
    FirestoreManager &store, const QString &orderId, OrderPictureSource *pictures, QWidget *parent);

// The product search in multiple mode, starting from the products chosen so far: picking a chosen
// product again removes it, picking another adds it. The chosen products when it closes.
using ProductPicker
    = std::function<QList<Product>(FirestoreManager &store, const QList<Product> &chosen, QWidget *parent)>;
void setProductPicker(ProductPicker picker);
QList<Product> pickProducts(FirestoreManager &store, const QList<Product> &chosen, QWidget *parent);

// The product part of the line-item editor; `createMode` inside the new-order form.
using LineItemPartFactory
    = std::function<LineItemEditorPart *(FirestoreManager &store, bool createMode, QWidget *parent)>;
void setLineItemPartFactory(LineItemPartFactory factory);
LineItemEditorPart *makeLineItemPart(FirestoreManager &store, bool createMode, QWidget *parent);

// The sheets the order page opens for other areas: "payment" (QR payments or their settings),
// "invoice" (the order's PDF), "documents" (the receipts bound to the order), "receipts" (the
// purchase receipts of the one line item given) and "client" (the client's page). Until those areas install
// theirs, a small note stands in. The page reads the order again when the sheet closes.
using OrderSheetFactory = std::function<QWidget *(const QString &kind, FirestoreManager &store,
    const Order &order, const QList<OrderLineItem> &items, QWidget *parent)>;
void setOrderSheetFactory(OrderSheetFactory factory);
QWidget *makeOrderSheet(const QString &kind, FirestoreManager &store, const Order &order,
    const QList<OrderLineItem> &items, QWidget *parent);

// The shell's Navigator, for the shipping area's page, chip and quality-control sheet, until the
// orders area's views take it themselves; none in tests that build an order page alone.
void setNavigator(Navigator *navigator);
Navigator *navigator();

// Picks one picture file; none when cancelled. Tests put their own in place.
using PicturePicker = std::function<std::optional<QImage>(QWidget *parent)>;
void setPicturePicker(PicturePicker picker);
std::optional<QImage> pickPicture(QWidget *parent);

} // namespace orderseams
