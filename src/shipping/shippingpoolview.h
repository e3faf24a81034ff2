#pragma once

#include "shipping/shippingdetailview.h"

#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

class FirestoreManager;
class QListView;

namespace imagecache {
class ImageCache;
}

// One open shipment in a list: status, number, creation date, items and the freight balance.
class ShippingRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The shipments tab until its own list screen arrives: the open shipments of the pool beside the
// page of the one the store's shippingNavigator names.
class ShippingPoolView : public QWidget {
    Q_OBJECT
public:
    ShippingPoolView(FirestoreManager &store, imagecache::ImageCache *images, QWidget *parent = nullptr);

    QListView *list() const { return m_list; }
    ShippingDetailView *detail() const { return m_detail; }

private:
    void showNavigated();

    FirestoreManager &m_store;
    imagecache::ImageCache *m_images;
    QListView *m_list;
    QWidget *m_placeholder;
    QPointer<ShippingDetailView> m_detail;
};
