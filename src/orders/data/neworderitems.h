#pragma once

#include "model/orderrecords.h"

#include <QAbstractListModel>
#include <QImage>
#include <QList>

// The line items of the new order and their pictures, side by side: picture i belongs to line item i,
// and every addition or removal changes both.
class NewOrderItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    const QList<OrderLineItem> &items() const { return m_items; }
    const QList<QImage> &pictures() const { return m_pictures; }
    const OrderLineItem &itemAt(int row) const { return m_items.at(row); }
    QImage pictureAt(int row) const { return m_pictures.value(row); }

    void append(const OrderLineItem &item, const QImage &picture = QImage());
    void removeAt(int row);
    void setItem(int row, const OrderLineItem &item);
    void setPicture(int row, const QImage &picture);

Q_SIGNALS:
    void itemsEdited();

private:
    QList<OrderLineItem> m_items;
    QList<QImage> m_pictures;
};
