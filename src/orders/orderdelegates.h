#pragma once

#include "model/clientrecords.h"
#include "model/orderrecords.h"
#include "model/teamrecords.h"

#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>

class OrderPictureSource;
class OrdersData;
class Session;

// Draws a remote picture into `frame`: black at 20 % behind, clipped to a rounded rectangle, the
// picture filling the frame (cropped); the named colour "bg1" while there is none.
void paintOrderPicture(QPainter &painter, const QRectF &frame, const QImage &picture, qreal corner);
// The pixel size a picture of `frame` points is asked for.
QSize pictureTarget(QSizeF frame);

// The card of an order in the order list: the number and date over the payment and status, a grid of
// its line items in two columns (picture, brand, name, client), and the cost line.
class OrderCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Access {
        std::function<const Order &(const QModelIndex &)> order;
        std::function<QList<OrderLineItem>(const QString &orderId)> lineItems;
        // The count alone: the card heights of every row are asked for at each layout.
        std::function<int(const QString &orderId)> lineItemCount;
    };

    OrderCardDelegate(
        Session &session, OrdersData &data, Access access, OrderPictureSource *pictures, QObject *parent);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Height of a card with `itemCount` line items.
    static int cardHeight(qsizetype itemCount);

private:
    const Client *clientOf(const QString &clientId) const;

    Session &m_session;
    OrdersData &m_data;
    Access m_access;
    QPointer<OrderPictureSource> m_pictures;
};

// The row of a line item in the line-item list: picture (tinted red while its order is unpaid), brand,
// name, size, cost and price on the left; client, payment, status and order date on the right.
class LineItemRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Access {
        std::function<const OrderLineItem &(const QModelIndex &)> lineItem;
        std::function<const Order *(const QString &orderId)> parentOrder;
    };

    LineItemRowDelegate(
        Session &session, OrdersData &data, Access access, OrderPictureSource *pictures, QObject *parent);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static constexpr int rowHeight = 75;

private:
    Session &m_session;
    OrdersData &m_data;
    Access m_access;
    QPointer<OrderPictureSource> m_pictures;
};
