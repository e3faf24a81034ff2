#pragma once

#include "model/purchaserecords.h"

#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

class Navigator;
class PurchaseRecordView;
class PurchasingData;
class QStackedWidget;
class QHBoxLayout;
class Session;

namespace ui {
class RowPictures;
class VerticalFilterView;
} // namespace ui
namespace purchasing {
class RowTableModel;
}

// A purchase order as a card: date, number and status; one cell per product with its number of
// lines; ordered and received pieces, fees and total.
class PurchaseCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    PurchaseCardDelegate(std::function<const PurchaseOrder &(int row)> order, std::function<int()> places,
        std::function<QString()> balance, ui::RowPictures *pictures, QObject *parent = nullptr);

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    std::function<const PurchaseOrder &(int row)> m_order;
    std::function<int()> m_places;
    std::function<QString()> m_balance;
    ui::RowPictures *m_pictures;
};

// Purchase orders as the list's cards in another area's list (a product's purchase orders); the list
// that holds them attaches its own action to a click.
class PurchaseCards : public QListView {
    Q_OBJECT
public:
    explicit PurchaseCards(Session &session, QWidget *parent = nullptr);

    void setPurchases(const QList<PurchaseOrder> &purchases);
    const QList<PurchaseOrder> &purchases() const { return m_purchases; }

private:
    QList<PurchaseOrder> m_purchases;
    purchasing::RowTableModel *m_rows;
};

// "采购单": tabs by status (open orders from the live pool; completed and cancelled ones 20 at a time),
// the cards of the tab, and the page of the selected order beside them. New orders open in a sheet.
class PurchaseListView : public QWidget {
    Q_OBJECT
public:
    PurchaseListView(Session &session, PurchasingData &data, Navigator &navigator, QWidget *parent = nullptr);

    // The main window's add button.
    void toggleAddButton();
    PurchaseRecordView *createSheetPage() const { return m_createPage; }
    PurchaseRecordView *detailPage() const { return m_detail; }
    const QString &selection() const { return m_purchaseNavigator; }
    void select(const QString &purchaseId);
    void setTab(const QString &tab);
    QListView *list() const { return m_list; }
    // Loads the tab again (the screen appearing).
    void reload();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void listChanged();
    void showDetail();

    Session &m_session;
    PurchasingData &m_data;
    Navigator &m_navigator;
    QString m_purchaseNavigator;
    ui::VerticalFilterView *m_tabs;
    purchasing::RowTableModel *m_items;
    QListView *m_list;
    QStackedWidget *m_listArea;
    QWidget *m_emptyView = nullptr;
    QHBoxLayout *m_detailSlot;
    PurchaseRecordView *m_detail = nullptr;
    QPointer<PurchaseRecordView> m_createPage;
};
