#pragma once

#include "shipping/shippingdetailview.h"

#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QWidget>

class Navigator;
class QButtonGroup;
class QDialog;
class QHBoxLayout;
class QListView;
class QStackedLayout;
class QVBoxLayout;
class Session;
class ShippingData;
class ShippingListPages;

namespace imagecache {
class ImageCache;
}
namespace ui {
class VerticalFilterView;
}

// The shipment list's rows that pass the courier and brand-initial pickers.
class ShippingFilterProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    ShippingFilterProxy(ShippingListPages &pages, QObject *parent = nullptr);

    void setPickers(const QString &courier, const QString &brandInitial);
    int pagesRow(int row) const { return mapToSource(index(row, 0)).row(); }

    // The view's ask for more rows is the list's next page.
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    ShippingListPages &m_pages;
    QString m_courier;
    QString m_brandInitial;
};

// The card of one shipment: date, number and status over a grid of its line items (picture, brand,
// description, two a line), then the current courier and the freight and fees.
class ShippingCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ShippingCardDelegate(ShippingListPages &pages, ShippingFilterProxy &rows, Session &session,
        imagecache::ImageCache *images, QObject *parent = nullptr);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    static int cardHeight(qsizetype itemCount);

Q_SIGNALS:
    void pictureArrived();

private:
    ShippingListPages &m_pages;
    ShippingFilterProxy &m_rows;
    Session &m_session;
    QPointer<imagecache::ImageCache> m_images;
};

// The shipments tab: the status column, the shipments of the chosen status as cards under a courier
// and a brand-initial picker (completed shipments a page at a time as the list scrolls), and the page
// of the shipment the shippingNavigator names.
class ShippingListView : public QWidget {
    Q_OBJECT
public:
    ShippingListView(Session &session, ShippingData &data, Navigator &navigator,
        imagecache::ImageCache *images, QWidget *parent = nullptr);

    QListView *list() const { return m_list; }
    ShippingDetailView *detail() const { return m_detail; }
    ShippingListPages *pages() const { return m_pages; }
    ui::VerticalFilterView *statusColumn() const { return m_statusColumn; }
    QStringList courierPickerData() const { return m_courierPickerData; }
    QStringList brandPickerData() const { return m_brandPickerData; }
    QString courierPicker() const { return m_courierPicker; }
    QString brandPicker() const { return m_brandPicker; }
    void setCourierPicker(const QString &courier);
    void setBrandPicker(const QString &brandInitial);
    // The shown list is empty and the notice says so.
    bool showsEmptyNotice() const;
    // Reloads the list for the current status: pickers back to "全部", options recomputed.
    void refreshList();
    // Every press of the window's add button opens the creation sheet.
    void toggleAddButton();
    QDialog *addSheet() const { return m_addSheet; }

private:
    void showNavigated();
    void rowsChanged();
    void computePickerOptions();
    void rebuildPickers();
    void fillPicker(QHBoxLayout *layout, const QStringList &options, const QString &chosen, int menuFrom,
        void (ShippingListView::*set)(const QString &));
    void selectFirstShipmentIfNone();

    Session &m_session;
    ShippingData &m_data;
    Navigator &m_navigator;
    imagecache::ImageCache *m_images;
    ShippingListPages *m_pages;
    ShippingFilterProxy *m_rows;
    ui::VerticalFilterView *m_statusColumn;
    QWidget *m_header;
    QHBoxLayout *m_courierRow;
    QHBoxLayout *m_brandRow;
    QListView *m_list;
    QStackedLayout *m_listStack;
    QVBoxLayout *m_emptySlot;
    QString m_emptyLabel;
    QWidget *m_placeholder;
    QPointer<ShippingDetailView> m_detail;
    QPointer<QDialog> m_addSheet;
    QString m_courierPicker;
    QString m_brandPicker;
    QStringList m_courierPickerData;
    QStringList m_brandPickerData;
};
