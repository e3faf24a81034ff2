#pragma once

#include "model/orderrecords.h"

#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

class OrderRecordsModel;
class Session;

namespace imagecache {
class ImageCache;
}

// Paints one line item as a compact row: date over status, the 40 x 40 picture, brand over
// description and size, and on the right (when asked) the unit cost over the unit price.
class OrderRecordsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 50;

    OrderRecordsDelegate(imagecache::ImageCache *images, QObject *parent = nullptr);

    void setShowPrice(bool showPrice) { m_showPrice = showPrice; }
    bool showPrice() const { return m_showPrice; }
    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QPointer<imagecache::ImageCache> m_images;
    bool m_showPrice = false;
};

// Line items as compact rows in another screen's list of related records (a client's orders, a
// product's sales). The list attaches its own action to a click (`clicked` with the row, the line item
// by lineItemAt); the rows write nothing. The cost and price column and the category after the brand
// are the list's choice; the currency symbols and precision follow the team.
class OrderRecords : public QListView {
    Q_OBJECT
public:
    OrderRecords(Session &session, bool showPrice, bool showCat, QWidget *parent = nullptr);

    void setLineItems(const QList<OrderLineItem> &items);
    const OrderLineItem &lineItemAt(int row) const;
    OrderRecordsModel *recordsModel() const { return m_model; }

private:
    Session &m_session;
    OrderRecordsModel *m_model;
};
