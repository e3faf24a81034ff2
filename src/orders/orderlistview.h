#pragma once

#include "model/orderrecords.h"

#include <QListView>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <utility>

class Navigator;
class OrderListPages;
class OrderPictureSource;
class OrdersData;
class RecordRowsProxy;
class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QStackedLayout;
class QVBoxLayout;
class Session;

namespace ui {
class VerticalFilterView;
}

// The order pane: the listed orders as cards, narrowed to the chosen brand initial. Choosing a card
// selects its order; a first order is selected when none is; scrolling to the end reads the next page.
class OrderListSubView : public QListView {
    Q_OBJECT
public:
    OrderListSubView(
        Session &session, OrdersData &data, OrderPictureSource *pictures, QWidget *parent = nullptr);

    void setFilterBrand(const QString &brand);
    QString filterBrand() const { return m_filterBrand; }
    // The orders shown, in order.
    QList<Order> visibleOrders() const;
    const Order &orderAt(const QModelIndex &index) const;

Q_SIGNALS:
    void refreshRequested();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void refilter();
    void selectFirstOrderIfNone();
    void followNavigator();

    OrdersData &m_data;
    OrderListPages &m_pages;
    RecordRowsProxy *m_rows;
    QString m_filterBrand;
    bool m_following = false;
};

// The line-item pane: the listed line items as rows, narrowed to the chosen brand initial and sorted
// (newest first under the final statuses, else by brand). Choosing a row selects its order.
class LineItemListSubView : public QListView {
    Q_OBJECT
public:
    LineItemListSubView(
        Session &session, OrdersData &data, OrderPictureSource *pictures, QWidget *parent = nullptr);

    void setFilterBrand(const QString &brand);
    QString filterBrand() const { return m_filterBrand; }
    QList<OrderLineItem> visibleLineItems() const;
    const OrderLineItem &lineItemAt(const QModelIndex &index) const;
    // Sorts again for the current filter.
    void refilter();

Q_SIGNALS:
    void refreshRequested();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void selectFirstLineItemOrderIfNone();
    void followNavigator();

    OrdersData &m_data;
    OrderListPages &m_pages;
    RecordRowsProxy *m_rows;
    QString m_filterBrand;
    // The status and brand the rows were last laid out for.
    std::optional<std::pair<QString, QString>> m_shown;
    bool m_following = false;
};

// The orders tab: the order list or the line-item list under a status filter column and a brand
// picker, the page of the selected order beside it, and the new-order form on the add button.
class OrderListView : public QWidget {
    Q_OBJECT
public:
    OrderListView(Session &session, OrdersData &data, Navigator &navigator, OrderPictureSource *pictures,
        QWidget *parent = nullptr);

    // 0: orders, 1: line items.
    int showOrderView() const { return m_showOrderView; }
    void setShowOrderView(int mode);
    QString brandPicker() const { return m_brandPicker; }
    void setBrandPicker(const QString &brand);
    const QStringList &brandPickerData() const { return m_brandPickerData; }
    QString title() const;
    bool isBrandPickerShown() const;
    bool isEmptyNoticeShown() const;
    bool isTotalsRowShown() const;
    QString costSaleTotals() const;

    OrderListSubView *orderPane() const { return m_orderPane; }
    LineItemListSubView *lineItemPane() const { return m_itemPane; }
    QWidget *orderPage() const { return m_orderPage; }

    void loadShownList();
    void loadOrders(const QString &filter);
    void loadLineItems(const QString &filter);
    QStringList brandInitials(bool lineItemMode) const;
    // The main window's add button: every press opens the new-order form.
    void toggleAddButton();
    void openNewOrderForm();
    void resetFilterAfterNewOrder();
    // The open new-order form, if any.
    QWidget *newOrderForm() const { return m_newOrderForm; }

Q_SIGNALS:
    void newOrderFormClosed();

private:
    void rebuildFilterColumn();
    void rebuildBrandPicker();
    void refresh();
    void showOrderPage();

    Session &m_session;
    OrdersData &m_data;
    Navigator &m_navigator;
    OrderListPages &m_pages;
    QPointer<OrderPictureSource> m_pictures;
    int m_showOrderView = 1;
    QString m_brandPicker;
    QStringList m_brandPickerData;

    QLabel *m_title;
    QHBoxLayout *m_filterSlot;
    ui::VerticalFilterView *m_filterColumn = nullptr;
    QButtonGroup *m_modeButtons;
    QWidget *m_brandRow;
    QHBoxLayout *m_brandLayout;
    QStackedLayout *m_listStack;
    QWidget *m_emptySlot;
    QVBoxLayout *m_emptyLayout;
    QString m_emptyLabel;
    OrderListSubView *m_orderPane;
    LineItemListSubView *m_itemPane;
    QLabel *m_totals;
    QHBoxLayout *m_pageSlot;
    QPointer<QWidget> m_orderPage;
    QString m_shownOrderId;
    QPointer<QWidget> m_newOrderForm;
};
