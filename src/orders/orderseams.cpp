#include "orders/orderseams.h"

#include "orders/lineitemdetailmetapart.h"
#include "orders/orderpage.h"
#include "orders/productchoice.h"

#include <QFileDialog>
#include <QImageReader>
#include <QMessageBox>
#include <QStandardPaths>

namespace orderseams {

namespace {

OrderPageFactory &orderPageFactory()
{
    static OrderPageFactory factory;
    return factory;
}

ProductPicker &productPicker()
{
    static ProductPicker picker;
    return picker;
}

LineItemPartFactory &lineItemPartFactory()
{
    static LineItemPartFactory factory;
    return factory;
}

OrderSheetFactory &orderSheetFactory()
{
    static OrderSheetFactory factory;
    return factory;
}

PicturePicker &picturePicker()
{
    static PicturePicker picker;
    return picker;
}

Navigator *&shellNavigator()
{
    static Navigator *navigator = nullptr;
    return navigator;
}

} // namespace

void setOrderPageFactory(OrderPageFactory factory)
{
    orderPageFactory() = std::move(factory);
}

QWidget *makeOrderPage(
    FirestoreManager &store, const QString &orderId, OrderPictureSource *pictures, QWidget *parent)
{
    if (orderPageFactory()) return orderPageFactory()(store, orderId, pictures, parent);
    return new OrderPage(store, orderId, pictures, parent);
}

void setOrderSheetFactory(OrderSheetFactory factory)
{
    orderSheetFactory() = std::move(factory);
}

QWidget *makeOrderSheet(const QString &kind, FirestoreManager &store, const Order &order,
    const QList<OrderLineItem> &items, QWidget *parent)
{
    if (orderSheetFactory()) return orderSheetFactory()(kind, store, order, items, parent);
    static const QMap<QString, QString> titles {{QStringLiteral("payment"), QStringLiteral("收款")},
        {QStringLiteral("invoice"), QStringLiteral("Invoice")},
        {QStringLiteral("documents"), QStringLiteral("开出票据")},
        {QStringLiteral("client"), QStringLiteral("顾客")},
        {QStringLiteral("receipts"), QStringLiteral("采购票据")}};
    auto *note = new QMessageBox(QMessageBox::Information, titles.value(kind, kind),
        QStringLiteral("此功能尚未开放"), QMessageBox::Close, parent);
    note->setWindowModality(Qt::WindowModal);
    return note;
}

void setProductPicker(ProductPicker picker)
{
    productPicker() = std::move(picker);
}

QList<Product> pickProducts(FirestoreManager &store, const QList<Product> &chosen, QWidget *parent)
{
    if (productPicker()) return productPicker()(store, chosen, parent);
    ProductChoiceDialog dialog(store, chosen, parent);
    dialog.exec();
    return dialog.chosen();
}

void setLineItemPartFactory(LineItemPartFactory factory)
{
    lineItemPartFactory() = std::move(factory);
}

LineItemEditorPart *makeLineItemPart(FirestoreManager &store, bool createMode, QWidget *parent)
{
    if (lineItemPartFactory()) return lineItemPartFactory()(store, createMode, parent);
    return new LineItemDetailMetaPart(store, createMode, parent);
}

void setNavigator(Navigator *navigator)
{
    shellNavigator() = navigator;
}

Navigator *navigator()
{
    return shellNavigator();
}

void setPicturePicker(PicturePicker picker)
{
    picturePicker() = std::move(picker);
}

std::optional<QImage> pickPicture(QWidget *parent)
{
    if (picturePicker()) return picturePicker()(parent);
    const QString file = QFileDialog::getOpenFileName(parent, QStringLiteral("Select File"),
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        QStringLiteral("Images (*.png *.bmp *.heic *.heif *.jpg *.jpeg *.webp *.gif *.tif *.tiff)"));
    if (file.isEmpty()) return std::nullopt;
    QImageReader reader(file);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

} // namespace orderseams
