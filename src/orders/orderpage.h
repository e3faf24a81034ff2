#pragma once

#include "model/clientrecords.h"
#include "model/documentrecords.h"
#include "model/orderrecords.h"
#include "model/shippingrecords.h"
#include "orders/data/orderdetailrules.h"
#include "store/livelistmodel.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <qcoro/qcorotask.h>

class ClientChoice;
class Navigator;
class OrderDetailSummaryView;
class OrderPictureSource;
class OrderWatch;
class OrdersData;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class Session;
class SingleLineItemDetailView;

// The page of one order: the summary panel above the order's line items, the money figures, and
// the panel of the chosen line item. Edits go into working copies and are saved field by field
// after a short delay (the order 1.5 seconds, a line item 2 seconds after the first change); a
// pending save is written before the page switches line item, opens a sheet, reloads or closes.
// Stored changes made elsewhere reach the page without undoing its unsaved edits of other fields.
class OrderPage : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds orderSaveDelay {1500};
    static constexpr std::chrono::milliseconds saveDelay {2000};
    static constexpr std::chrono::milliseconds figuresDelay {1000};

    OrderPage(Session &session, OrdersData &data, Navigator &navigator, const QString &orderId,
        OrderPictureSource *pictures, QWidget *parent = nullptr);
    ~OrderPage() override;

    const Order &order() const { return m_order; }
    const QList<OrderLineItem> &lineItems() const { return m_items->records(); }
    const QList<Manifest> &manifests() const { return m_manifests; }
    QListView *lineItemList() const { return m_list; }
    SingleLineItemDetailView *editor() const { return m_editor; }
    OrderDetailSummaryView *summary() const { return m_summary; }
    ClientChoice *clientPicker() const;
    QLabel *figuresLabel() const { return m_figuresLabel; }
    QLabel *clientLabel() const { return m_clientLabel; }
    // 0 the order, 1 the retry button, 2 the loading view.
    int shownState() const;
    // Shown in place of the page while the order cannot be read.
    QPushButton *retryButton() const { return m_retry; }
    const OrderFigures &figures() const { return m_figures; }
    bool savePendingForOrder() const { return m_orderTimer.isActive(); }
    bool savePendingForLineItems() const { return !m_dirtyItems.isEmpty(); }

    // Reads the order and its line items again (pending edits are written first).
    void reload();
    void chooseLineItem(const QString &id);
    // An edit of the order as the summary panel reports it.
    void editOrder(const Order &changed);
    // An edit of a line item as its editor reports it.
    void editLineItem(const OrderLineItem &changed);
    // Binds the client to the order and everything it holds; the page keeps the old client when
    // that fails.
    QCoro::Task<void> bindClient(QString clientId);
    // True when the order was deleted; the page then asks to be closed.
    QCoro::Task<bool> deleteOrder();
    // Asks before deleting.
    void confirmDelete();
    // Recomputes and stores the order's totals, reads the order back and shows the figures.
    void recalculate();
    // Writes every pending edit now.
    void savePending();
    // The boutique request card of the chosen line item.
    QWidget *openBoutiqueCard();
    // The sheet of a shipment; the page reads its order again when it closes.
    QWidget *openShipment(const QString &shippingId);
    // The shipment of the line item in `row`, as its shipment block opens it.
    QWidget *openShipmentOfRow(int row);

Q_SIGNALS:
    void closeRequested();

private:
    void showOrder();
    void showFigures(bool tellMissingRate);
    void saveOrder();
    void saveLineItems();
    // Tells the user that an edit could not be stored.
    void saveFailed(const Error &error);
    void armOrderSave();
    void orderStored(const Order &stored);
    void lineItemsStored(const QList<OrderLineItem> &stored);
    void setWorkingItems(const QList<OrderLineItem> &items);
    // The other areas' sheets the page opens; it reads the order again when one closes.
    enum class Sheet { payment, invoice, documents, receipts, client };
    void openSheet(Sheet kind, const QList<OrderLineItem> &items);
    void toastChanged();
    // The chosen line item's shipment and receipts.
    void loadChosenNeighbours();
    // After a picture upload: the line items and the chosen one's receipts as stored.
    void reloadAfterUpload();
    // Carries a new client into the order's records; on a refusal the order keeps `old`'s client.
    QCoro::Task<bool> rebindClient(Order changed, Order old);

    Session &m_session;
    OrdersData &m_data;
    Navigator &m_navigator;
    QString m_orderId;
    // As last read or written, and as the page holds it.
    Order m_base;
    Order m_order;
    QHash<QString, OrderLineItem> m_baseItems;
    RecordListModel<OrderLineItem> *m_items;
    QSet<QString> m_dirtyItems;
    QList<Manifest> m_manifests;
    QString m_chosenId;
    OrderFigures m_figures;
    QTimer m_orderTimer;
    QTimer m_itemTimer;
    QTimer m_figuresTimer;
    bool m_filling = false;
    QString m_toastTitle;
    OrderWatch *m_watch = nullptr;

    OrderDetailSummaryView *m_summary;
    QLabel *m_figuresLabel;
    QLabel *m_clientLabel;
    QPushButton *m_delete;
    QPushButton *m_teller;
    QStackedWidget *m_stack;
    QPushButton *m_retry;
    QListView *m_list;
    SingleLineItemDetailView *m_editor;
    // Context of the child sheets' "destroyed" connections: it goes with this view's own members,
    // before QWidget deletes the sheets, so none of them reaches a half-destroyed view.
    QObject m_ownLifetime;
};
