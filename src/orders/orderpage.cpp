#include "orders/orderpage.h"

#include "model/dates.h"
#include "orders/orderdelegates.h"
#include "orders/orderlistrules.h"
#include "orders/orderpictures.h"
#include "orders/singlelineitemdetailview.h"
#include "store/firestoremanager.h"
#include "store/orderneighbours.h"
#include "store/orderoperations.h"
#include "store/orderrules.h"
#include "ui/style.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

OrderPage::OrderPage(
    FirestoreManager &store, const QString &orderId, OrderPictureSource *pictures, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_orderId(orderId)
    , m_items(new RecordListModel<OrderLineItem>(this))
    , m_title(new QLabel)
    , m_status(new QLabel)
    , m_totals(new QLabel)
    , m_client(new QComboBox)
    , m_list(new QListView)
    , m_editor(new SingleLineItemDetailView(store, pictures))
{
    setObjectName(QStringLiteral("OrderDetailVIew"));
    setMinimumWidth(560);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    auto *header = new QHBoxLayout;
    m_title->setObjectName(QStringLiteral("orderTitle"));
    m_title->setFont(ui::textFont(ui::TextStyle::title2, true));
    header->addWidget(m_title);
    header->addStretch(1);
    auto *remove = new QPushButton(QStringLiteral("删除订单"));
    remove->setObjectName(QStringLiteral("deleteOrder"));
    connect(remove, &QPushButton::clicked, this, [this] {
        auto *confirm = new QMessageBox(QMessageBox::Warning, QStringLiteral("删除订单"),
            QStringLiteral("删除此订单和与其相关的子订单、单据、图片，运单"), QMessageBox::NoButton, this);
        QPushButton *yes = confirm->addButton(QStringLiteral("删除"), QMessageBox::DestructiveRole);
        confirm->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        confirm->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<OrderPage> self(this);
        connect(confirm, &QMessageBox::buttonClicked, this, [self, yes](QAbstractButton *button) {
            if (self && button == yes) self->deleteOrder();
        });
        confirm->open();
    });
    header->addWidget(remove);
    column->addLayout(header);
    m_status->setFont(ui::textFont(ui::TextStyle::subheadline));
    m_status->setObjectName(QStringLiteral("orderStatus"));
    column->addWidget(m_status);
    m_totals->setFont(ui::textFont(ui::TextStyle::footnote));
    m_totals->setObjectName(QStringLiteral("orderTotals"));
    column->addWidget(m_totals);

    auto *clientRow = new QHBoxLayout;
    clientRow->addWidget(new QLabel(QStringLiteral("客户")));
    m_client->setObjectName(QStringLiteral("orderClient"));
    clientRow->addWidget(m_client, 1);
    column->addLayout(clientRow);

    m_list->setObjectName(QStringLiteral("orderLineItems"));
    m_list->setModel(m_items);
    m_list->setUniformItemSizes(true);
    m_list->setAlternatingRowColors(true);
    m_list->setFixedHeight(LineItemRowDelegate::rowHeight * 3 + 4);
    LineItemRowDelegate::Access access;
    access.lineItem = [this](const QModelIndex &index) -> const OrderLineItem & {
        return m_items->recordAt(index.row());
    };
    access.parentOrder
        = [this](const QString &) -> const Order * { return m_order.id.isEmpty() ? nullptr : &m_order; };
    m_list->setItemDelegate(new LineItemRowDelegate(store, access, pictures, m_list));
    if (pictures)
        connect(pictures, &OrderPictureSource::imageReady, m_list->viewport(), qOverload<>(&QWidget::update));
    column->addWidget(m_list);
    column->addWidget(m_editor, 1);

    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex &current) {
            if (!m_filling && current.isValid()) chooseLineItem(m_items->idAt(current.row()));
        });
    connect(m_client, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_filling) bindClient(m_client->itemData(index).toString());
    });
    connect(m_editor, &SingleLineItemDetailView::lineItemEdited, this, &OrderPage::lineItemEdited);

    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(saveDelay);
    connect(&m_saveTimer, &QTimer::timeout, this, &OrderPage::savePending);
    // The pools follow every stored change, this page's own included.
    m_reloadTimer.setSingleShot(true);
    m_reloadTimer.setInterval(0);
    connect(&m_reloadTimer, &QTimer::timeout, this, &OrderPage::reload);
    connect(&store, &FirestoreManager::activeOrderPoolChanged, &m_reloadTimer, qOverload<>(&QTimer::start));
    connect(
        &store, &FirestoreManager::activeOrderItemPoolChanged, &m_reloadTimer, qOverload<>(&QTimer::start));
    connect(store.client(), &ClientModel::clientListChanged, this, &OrderPage::showOrder);
    reload();
}

OrderPage::~OrderPage()
{
    savePending();
}

void OrderPage::reload()
{
    OrderOperations *operations = m_store.orders();
    m_order = operations->getParentOrder(m_orderId);
    QList<OrderLineItem> items
        = m_order.id.isEmpty() ? QList<OrderLineItem>() : operations->getOrderLineItems(m_orderId);
    // An edit not yet written stays as the user left it.
    if (m_pending)
        for (OrderLineItem &item : items)
            if (item.id == m_pending->id) item = *m_pending;
    if (items != m_items->records()) m_items->setRecords(items);
    if (m_store.team()->team().id != QLatin1String("demo"))
        m_manifests = m_store.shipmentLinks()->manifestsOfOrder(m_orderId).valueOr({});
    showOrder();
}

void OrderPage::showOrder()
{
    m_filling = true;
    if (m_order.id.isEmpty()) {
        m_title->setText(QStringLiteral("订单不存在"));
        m_status->clear();
        m_totals->clear();
    } else {
        const AppCurrency &currency = m_store.team()->team().preference.CurrencySymbol;
        const OrderCardTexts texts = orderCardTexts(m_order, currency);
        m_title->setText(QStringLiteral("#") + m_order.orderNumber);
        m_status->setText(shortDateString(m_order.orderDate) + QStringLiteral("  ") + texts.topRight);
        m_totals->setText(texts.bottomRight + QStringLiteral("  共") + QString::number(m_order.orderItemCount)
            + QStringLiteral("件"));
    }
    m_client->clear();
    m_client->addItem(QStringLiteral("未绑顾客"), QString());
    for (const Client &client : m_store.client()->clientList())
        m_client->addItem(QString::number(client.clientId) + u' ' + client.name, client.id);
    if (m_client->findData(m_order.bindContact) < 0 && !m_order.bindContact.isEmpty())
        m_client->addItem(m_order.bindContact, m_order.bindContact);
    m_client->setCurrentIndex(std::max(0, m_client->findData(m_order.bindContact)));
    m_client->setEnabled(!m_order.id.isEmpty());

    if (m_chosenId.isEmpty() || m_items->rowOf(m_chosenId) < 0)
        m_chosenId = m_items->rowCount() > 0 ? m_items->idAt(0) : QString();
    const int row = m_items->rowOf(m_chosenId);
    m_list->setCurrentIndex(row >= 0 ? m_items->index(row, 0) : QModelIndex());
    m_editor->setVisible(row >= 0);
    m_editor->setOrder(m_order);
    m_editor->setOrderItems(m_items->records());
    if (row >= 0 && !(m_pending && m_pending->id == m_chosenId))
        m_editor->setLineItem(m_items->recordAt(row));
    m_filling = false;
}

void OrderPage::chooseLineItem(const QString &id)
{
    if (id == m_chosenId) return;
    savePending();
    m_chosenId = id;
    const int row = m_items->rowOf(id);
    if (row < 0) return;
    const OrderLineItem &item = m_items->recordAt(row);
    m_editor->setLineItem(item);
    const QList<Shipping> shipments = m_store.shipmentLinks()->getShippingByLineItemIds({id}).valueOr({});
    m_editor->setShipping(shipments.isEmpty() ? Shipping {} : shipments.constFirst());
    m_editor->setReceipts(
        m_store.documentLinks()->fetchDocumentsForLineItems({id}, QStringLiteral("TaxDoc")).valueOr({}));
}

void OrderPage::lineItemEdited(const OrderLineItem &item)
{
    m_pending = item;
    m_items->upsert(item);
    m_saveTimer.start();
}

void OrderPage::savePending()
{
    m_saveTimer.stop();
    if (!m_pending) return;
    const OrderLineItem item = *std::exchange(m_pending, std::nullopt);
    OrderOperations *operations = m_store.orders();
    if (!operations->updateLineItem(item)) return;
    // The order follows its line items: totals, item count and status.
    QList<OrderLineItem> items = m_items->records();
    for (OrderLineItem &other : items)
        if (other.id == item.id) other = item;
    Order order = m_order;
    const std::optional<Decimal> rate = leadingRate(order.rate);
    const OrderTotals totals = computeOrderTotals(items, rate.value_or(Decimal()));
    const Decimal calculated = order.calculatedCost;
    applyTotals(order, totals);
    if (!rate) order.calculatedCost = calculated;
    order.status = rolledUpOrderStatus(items);
    if (order != m_order && !order.id.isEmpty() && operations->updateOrder(order)) m_order = order;
}

QCoro::Task<void> OrderPage::bindClient(QString clientId)
{
    if (m_order.id.isEmpty() || clientId == m_order.bindContact) co_return;
    QPointer<OrderPage> self(this);
    savePending();
    Order changed = m_order;
    changed.bindContact = clientId;
    m_store.setToast(ToastState::loading, QStringLiteral("更新关联文档"), QStringLiteral("请稍后"));
    const Result<void> bound
        = co_await m_store.orders()->bindClientToOrder(changed, m_items->records(), m_manifests);
    if (!self) co_return;
    if (bound) {
        m_store.hideToast();
        m_order = changed;
    }
    showOrder();
}

QCoro::Task<void> OrderPage::deleteOrder()
{
    savePending();
    (void)co_await m_store.orders()->deleteOrder(m_order, m_items->records(), m_manifests);
}
