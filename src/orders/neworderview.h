#pragma once

#include "model/clientrecords.h"
#include "model/orderrecords.h"
#include "model/productrecords.h"
#include "orders/data/neworderitems.h"

#include <QDialog>
#include <QImage>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

class LineItemDetailMetaPart;
class Navigator;
class OrderPictureSource;
class OrderDetailSummaryView;
class OrdersData;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class Session;

namespace ui {
class Tappable;
}

// The card of one line item in the new-order list: its number, "现货" or "商品", the remove mark, the
// picture and a summary of what it holds.
class LineItemCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    LineItemCardDelegate(Session &session, OrderPictureSource *pictures, QObject *parent);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
    // Where the remove mark of a card in `rect` is.
    static QRect removeMark(const QRect &rect);

    static constexpr int cardHeight = 100;

Q_SIGNALS:
    void removeRequested(int row);

private:
    Session &m_session;
    QPointer<OrderPictureSource> m_pictures;
};

// The editor of the chosen card: its picture (a click picks another file) and the line item's
// product part in create mode.
class LineItemCard : public QWidget {
    Q_OBJECT
public:
    LineItemCard(Session &session, OrdersData &data, Navigator &navigator, NewOrderItemsModel &items,
        QWidget *parent = nullptr);

    // The card of line item `row`, or none (-1).
    void showRow(int row);
    int row() const { return m_row; }
    void setRate(const QString &rate);
    void pickCardPicture();
    LineItemDetailMetaPart *part() const { return m_part; }

private:
    void refreshPicture();

    Session &m_session;
    NewOrderItemsModel &m_items;
    int m_row = -1;
    ui::Tappable *m_picture;
    QWidget *m_remote = nullptr;
    QLabel *m_local;
    LineItemDetailMetaPart *m_part;
};

// The new order's line items: the cards over the editor of the chosen one.
class ArrayLineItemView : public QWidget {
    Q_OBJECT
public:
    ArrayLineItemView(Session &session, OrdersData &data, Navigator &navigator, NewOrderItemsModel &items,
        OrderPictureSource *pictures, QWidget *parent = nullptr);

    QListView *cards() const { return m_cards; }
    LineItemCard *card() const { return m_card; }
    void setRate(const QString &rate);
    void select(int row);

Q_SIGNALS:
    // The remove mark of card `row` was pressed.
    void removeLineItemRequested(int row);

private:
    QListView *m_cards;
    LineItemCard *m_card;
};

// The new-order form: the receipt number, close and save in a header row; the order summary in create
// mode (status, date, payment, rate, client and address) with the profit line on the left; the line
// items with the panel that adds stock items (picked in the product search) and custom items on the
// right. Saving checks the line items, totals the order and writes it with its line items in one
// batch; the form closes once the batch has committed and stays open when it was refused.
class NewOrderView : public QDialog {
    Q_OBJECT
public:
    NewOrderView(Session &session, OrdersData &data, Navigator &navigator, const Order &newOrderObj,
        const QList<Product> &tmpProductList, OrderPictureSource *pictures, QWidget *parent = nullptr);

    // A fresh order: a new id, the time as its number and date, "new", "未付款".
    static Order defaultNewOrder(qint64 now);
    // The sheet's size, whichever screen starts the order.
    static constexpr QSize sheetSize {1000, 680};

    const Order &newOrderObj() const { return m_order; }
    const QList<OrderLineItem> &lineItem() const { return m_items.items(); }
    const QList<QImage> &image() const { return m_items.pictures(); }
    const QList<Product> &tmpProductList() const { return m_products; }
    const Client &showingClient() const { return m_client; }

    // The form's operations.
    void prepareOnAppear();
    QString defaultRate() const;
    void setOrder(const Order &order);
    void applyOrderChange(const Order &changed, const Order &previous);
    void setProductList(const QList<Product> &products);
    void dropUnselectedProductItems(const QList<Product> &products);
    void addStockLineItems();
    void addCustomLineItem();
    void removeLineItem(int row);
    void openProductSearch();
    // Checks, totals and saves; false when the form stays open.
    bool submitOrder();
    Decimal orderProfit() const;

    NewOrderItemsModel &items() { return m_items; }
    ArrayLineItemView *lineItemList() const { return m_lineItems; }
    OrderDetailSummaryView *summary() const { return m_summary; }
    QLineEdit *orderNumberField() const { return m_orderNumber; }
    QString profitText() const;
    QString stockCardText() const;
    QString customCardText() const;
    int addPanelHeight() const;
    // Something typed or added since the form opened: closing it would lose that.
    bool hasInput() const;
    // Closing (✕, Escape) asks first when the form has input.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();

    Session &m_session;
    OrdersData &m_data;
    Navigator &m_navigator;
    QPointer<OrderPictureSource> m_pictures;
    Order m_order;
    // The order as the form opened it, to tell whether anything was entered since.
    Order m_openedOrder;
    NewOrderItemsModel m_items;
    Client m_client;
    QList<Product> m_products;

    QLineEdit *m_orderNumber;
    OrderDetailSummaryView *m_summary;
    QLabel *m_profit;
    ArrayLineItemView *m_lineItems;
    QWidget *m_addPanel;
    QLabel *m_stockText;
    QLabel *m_customText;
    QPointer<QDialog> m_discardQuestion;
};

// The new-order form in its sheet over \a parent, opened at once, for every screen that starts an
// order: it starts with `order` and the `products` picked, shows pictures through \a pictures (the
// session's image cache when none) and closes the sheet when it is saved or dismissed.
NewOrderView *openNewOrderSheet(Session &session, OrdersData &data, Navigator &navigator, const Order &order,
    const QList<Product> &products, QWidget *parent, OrderPictureSource *pictures = nullptr);
