#pragma once

#include "model/clientrecords.h"
#include "model/documentrecords.h"
#include "model/orderrecords.h"
#include "model/shippingrecords.h"
#include "store/livelistmodel.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class FirestoreManager;
class OrderPictureSource;
class QComboBox;
class QLabel;
class QListView;
class SingleLineItemDetailView;

// The page of the selected order beside the order list, in its smallest form until the order pages
// are built: the order's number, status, payment and totals, its client (choosing another binds it to
// everything the order holds), its line items with the editor of the chosen one (saved 2 seconds after
// a change, the order's totals following), and the order's deletion. It reads the order and its line
// items again whenever the pools change.
class OrderPage : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds saveDelay {2000};

    OrderPage(FirestoreManager &store, const QString &orderId, OrderPictureSource *pictures,
        QWidget *parent = nullptr);
    ~OrderPage() override;

    const Order &order() const { return m_order; }
    const QList<OrderLineItem> &lineItems() const { return m_items->records(); }
    QListView *lineItemList() const { return m_list; }
    SingleLineItemDetailView *editor() const { return m_editor; }
    QComboBox *clientPicker() const { return m_client; }

    void reload();
    void chooseLineItem(const QString &id);
    // Binds the client to the order and everything it holds; the page keeps the old client when
    // that fails.
    QCoro::Task<void> bindClient(QString clientId);
    QCoro::Task<void> deleteOrder();
    // Writes a pending line-item change now.
    void savePending();

private:
    void showOrder();
    void lineItemEdited(const OrderLineItem &item);

    FirestoreManager &m_store;
    QString m_orderId;
    Order m_order;
    RecordListModel<OrderLineItem> *m_items;
    QList<Manifest> m_manifests;
    QString m_chosenId;
    std::optional<OrderLineItem> m_pending;
    QTimer m_saveTimer;
    QTimer m_reloadTimer;
    bool m_filling = false;

    QLabel *m_title;
    QLabel *m_status;
    QLabel *m_totals;
    QComboBox *m_client;
    QListView *m_list;
    SingleLineItemDetailView *m_editor;
};
