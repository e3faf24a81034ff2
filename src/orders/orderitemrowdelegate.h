#pragma once

#include "model/orderrecords.h"
#include "model/shippingrecords.h"

#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

class OrderPictureSource;
class OrdersData;
class Session;

// The card of a line item in its order's list: picture, brand, name and size, status, cost and price,
// tinted green when done and red when cancelled; beside it the shipment block when a manifest
// carries the item. A click on the block asks for the item's shipment.
class OrderItemRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Access {
        std::function<const OrderLineItem &(const QModelIndex &)> lineItem;
        std::function<std::optional<Manifest>(const QString &lineItemId)> manifest;
    };

    OrderItemRowDelegate(
        Session &session, OrdersData &data, Access access, OrderPictureSource *pictures, QObject *parent);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

    // Where the shipment block of a row lies.
    static QRect shipmentBlockRect(const QRect &row);
    static constexpr int rowHeight = 60;

Q_SIGNALS:
    void shipmentBlockClicked(const QModelIndex &index);

private:
    Session &m_session;
    OrdersData &m_data;
    Access m_access;
    QPointer<OrderPictureSource> m_pictures;
};
