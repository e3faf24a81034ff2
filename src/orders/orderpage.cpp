/*
 * Shows one order and keeps it editable by holding two versions of the order and of each line
 * item: a base, as last read or written, and the working copy the widgets show. Edits from the
 * summary and the line item panel land in the working copies and arm single-shot timers; when
 * these fire, or when savePending is called, the difference from the base is written. Changes
 * stored elsewhere come in through the watch and are merged using the base. showOrder then pushes
 * the working copies back into the widgets. Anything that replaces the working copies with a fresh
 * read must call savePending first, or unsaved edits are lost.
 */
#include "orders/orderpage.h"

#include "clients/data/clientmodel.h"
#include "model/coding.h"
#include "model/failurereason.h"
#include "model/moneyformat.h"
#include "orders/boutiquecard.h"
#include "orders/data/orderneighbours.h"
#include "orders/data/orderoperations.h"
#include "orders/data/orderpictures.h"
#include "orders/data/orderrules.h"
#include "orders/data/ordersdata.h"
#include "orders/data/orderwatch.h"
#include "orders/lineitemdetailmetapart.h"
#include "orders/orderdelegates.h"
#include "orders/orderitemrowdelegate.h"
#include "orders/ordersummarypanel.h"
#include "orders/singlelineitemdetailview.h"
#include "products/data/brandmodel.h"
#include "store/navigator.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/buttons.h"
#include "ui/smallviews.h"
#include "ui/style.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Decodes a record that was put together field by field as JSON. When the fields do not decode,
// the caller's fallback is returned, so a failed merge never leaves a half-filled record on the
// page.
template<class T> T decodedOr(const QJsonObject &json, const T &fallback)
{
    Result<T> record = fromJson<T>(json);
    return record ? std::move(record).value() : fallback;
}

// Drops the id from a set of changed fields, so it is never sent as a field to write and a
// difference in the id alone counts as nothing to save. The object is taken by value, so the
// caller's copy keeps its id.
QJsonObject withoutId(QJsonObject fields)
{
    fields.remove(QStringLiteral("id"));
    return fields;
}

} // namespace

// Builds the widgets, connects them, then reads the order. The widgets made without a parent in
// the list below get one when they are added to a layout or to the stack. The timers are set up
// before the first reload because edits and reloads rely on their intervals.
OrderPage::OrderPage(Session &session, OrdersData &data, Navigator &navigator, const QString &orderId,
    OrderPictureSource *pictures, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_navigator(navigator)
    , m_orderId(orderId)
    , m_items(new RecordListModel<OrderLineItem>(this))
    , m_summary(new OrderDetailSummaryView(session, data, navigator, false))
    , m_figuresLabel(new QLabel)
    , m_clientLabel(new QLabel)
    , m_delete(new QPushButton(QStringLiteral("删除")))
    , m_teller(new QPushButton(QStringLiteral("预报图片")))
    , m_stack(new QStackedWidget)
    , m_retry(new QPushButton(QStringLiteral("网络异常，点击刷新")))
    , m_list(new QListView)
    , m_editor(new SingleLineItemDetailView(session, data, navigator, pictures))
{
    setObjectName(QStringLiteral("OrderDetailVIew"));
    setMinimumWidth(560);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_stack);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(6, 6, 6, 6);
    column->addWidget(m_summary);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("关联子单"));
    title->setFont(ui::textFont(ui::TextStyle::title3, true));
    header->addWidget(title);
    m_clientLabel->setObjectName(QStringLiteral("clientId"));
    header->addWidget(m_clientLabel);
    m_figuresLabel->setObjectName(QStringLiteral("orderFigures"));
    m_figuresLabel->setFont(ui::textFont(ui::TextStyle::headline, true));
    header->addWidget(m_figuresLabel, 1);
    auto *wrench = new QPushButton(QStringLiteral("重算"));
    wrench->setObjectName(QStringLiteral("recalculate"));
    header->addWidget(wrench);
    m_teller->setObjectName(QStringLiteral("boutiqueCard"));
    header->addWidget(m_teller);
    m_delete->setObjectName(QStringLiteral("deleteOrder"));
    header->addWidget(m_delete);
    column->addLayout(header);

    auto *body = new QHBoxLayout;
    m_list->setObjectName(QStringLiteral("orderLineItems"));
    m_list->setModel(m_items);
    // Lets the view measure one row and use that size for the rest, so the delegate must give
    // every row the same size.
    m_list->setUniformItemSizes(true);
    m_list->setAlternatingRowColors(true);
    m_list->setMinimumWidth(360);
    m_list->setMaximumWidth(420);
    OrderItemRowDelegate::Access access;
    // The explicit return type makes the lambda hand out a reference; without it the record would
    // be returned by value, a copy for each call.
    access.lineItem = [this](const QModelIndex &index) -> const OrderLineItem & {
        return m_items->recordAt(index.row());
    };
    // Looks in m_manifests at the time of the call, so rows drawn after a reload use the new
    // manifests without the delegate being told.
    access.manifest = [this](const QString &id) { return manifestOfLineItem(m_manifests, id); };
    auto *rows = new OrderItemRowDelegate(session, data, access, pictures, m_list);
    m_list->setItemDelegate(rows);
    connect(rows, &OrderItemRowDelegate::shipmentBlockClicked, this,
        [this](const QModelIndex &index) { openShipmentOfRow(index.row()); });
    // The picture source may be null. Otherwise each picture that arrives repaints the list, since
    // rows drawn earlier could not show it yet. The empty qOverload picks the update() that takes
    // no arguments.
    if (pictures)
        connect(pictures, &OrderPictureSource::imageReady, m_list->viewport(), qOverload<>(&QWidget::update));
    body->addWidget(m_list);
    body->addWidget(m_editor, 1);
    column->addLayout(body, 1);
    // The order of the three addWidget calls on the stack fixes the page numbers: showOrder picks
    // 0 or 1 and the retry button picks 2. Inserting a page between them would shift those
    // numbers.
    m_stack->addWidget(content);
    // An order that could not be read: the page offers to read it again.
    auto *retryPage = new QWidget;
    auto *retryColumn = new QVBoxLayout(retryPage);
    m_retry->setObjectName(QStringLiteral("retry"));
    m_retry->setFixedSize(160, 50);
    retryColumn->addStretch(1);
    retryColumn->addWidget(m_retry, 0, Qt::AlignCenter);
    retryColumn->addStretch(1);
    m_stack->addWidget(retryPage);
    m_stack->addWidget(new ui::LoadingView(QStringLiteral("订单")));
    // The loading view shows before the order is read again.
    connect(m_retry, &QPushButton::clicked, this, [this] {
        m_stack->setCurrentIndex(2);
        // reload reads synchronously and would hold up the event loop if called here, so it is
        // posted to run after this click has been handled.
        QTimer::singleShot(0, this, &OrderPage::reload);
    });

    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex &current) {
            // showOrder sets the current row itself while m_filling is true. Without that check,
            // filling the list would count as the user's choice and start a save in the middle of
            // the refresh.
            if (!m_filling && current.isValid()) chooseLineItem(m_items->idAt(current.row()));
        });
    connect(m_summary, &OrderDetailSummaryView::orderEdited, this, &OrderPage::editOrder);
    connect(m_summary, &OrderDetailSummaryView::paymentRequested, this,
        [this] { openSheet(Sheet::payment, m_items->records()); });
    connect(m_summary, &OrderDetailSummaryView::invoiceRequested, this,
        [this] { openSheet(Sheet::invoice, m_items->records()); });
    connect(m_summary, &OrderDetailSummaryView::documentsRequested, this,
        [this] { openSheet(Sheet::documents, m_items->records()); });
    connect(m_summary, &OrderDetailSummaryView::clientPageRequested, this,
        [this] { openSheet(Sheet::client, m_items->records()); });
    connect(m_editor, &SingleLineItemDetailView::lineItemEdited, this, &OrderPage::editLineItem);
    connect(m_editor->part(), &LineItemDetailMetaPart::rateEdited, this, [this](const QString &rate) {
        // The rate is edited in the line item panel but belongs to the order. The change is made
        // on a copy, because editOrder finds out what changed by comparing its argument with
        // m_order.
        Order changed = m_order;
        changed.rate = rate;
        editOrder(changed);
    });
    connect(m_editor, &SingleLineItemDetailView::tellerRequested, this, &OrderPage::openBoutiqueCard);
    connect(m_editor, &SingleLineItemDetailView::shipmentRequested, this,
        [this](const Shipping &shipping) { openShipment(shipping.id); });
    // The receipts of one line item: the documents sheet for that item alone.
    connect(m_editor, &SingleLineItemDetailView::receiptPickerRequested, this,
        [this] { openSheet(Sheet::receipts, {m_editor->lineItem()}); });
    // Remembers the toast already showing, so one left over from before the page opened is not
    // taken for a new upload by toastChanged.
    m_toastTitle = session.showToast().title;
    connect(&session, &Session::showToastChanged, this, &OrderPage::toastChanged);
    connect(wrench, &QPushButton::clicked, this, &OrderPage::recalculate);
    connect(m_delete, &QPushButton::clicked, this, &OrderPage::confirmDelete);
    connect(m_teller, &QPushButton::clicked, this, &OrderPage::openBoutiqueCard);

    m_orderTimer.setSingleShot(true);
    m_orderTimer.setInterval(orderSaveDelay);
    connect(&m_orderTimer, &QTimer::timeout, this, &OrderPage::saveOrder);
    m_itemTimer.setSingleShot(true);
    m_itemTimer.setInterval(saveDelay);
    connect(&m_itemTimer, &QTimer::timeout, this, &OrderPage::saveLineItems);
    // Unlike the two save timers, this one is restarted by each edit, so the figures wait for a
    // pause in editing.
    m_figuresTimer.setSingleShot(true);
    m_figuresTimer.setInterval(figuresDelay);
    connect(&m_figuresTimer, &QTimer::timeout, this, [this] { showFigures(true); });

    reload();
    // Starts after the first read, so that m_base and m_baseItems are filled before a stored
    // change has to be merged against them.
    m_watch = data.watchOrder(orderId, this);
    connect(m_watch, &OrderWatch::orderStored, this, &OrderPage::orderStored);
    connect(m_watch, &OrderWatch::lineItemsStored, this, &OrderPage::lineItemsStored);
}

OrderPage::~OrderPage()
{
    // Sheets still open go with the page; their closing must not reach a page that is gone.
    for (QObject *child : children())
        disconnect(child, nullptr, this, nullptr);
    // Last chance to write: the timers are members and are destroyed right after this body, so a
    // save still waiting on them would never run.
    savePending();
}

ClientChoice *OrderPage::clientPicker() const
{
    return m_summary->clientPicker();
}

// Replaces both the bases and the working copies with what the store returns. An empty id marks a
// failed read. On the first read m_order is empty too, so a failure leaves it empty and showOrder
// turns to the retry page; on a later read the order already shown stays.
void OrderPage::reload()
{
    savePending();
    OrderOperations *operations = &m_data.operations();
    const Order read = operations->getParentOrder(m_orderId);
    // A read that fails keeps the order shown.
    if (!read.id.isEmpty() || m_order.id.isEmpty()) {
        m_base = read;
        m_order = read;
    }
    const QList<OrderLineItem> items
        = m_order.id.isEmpty() ? QList<OrderLineItem>() : operations->getOrderLineItems(m_orderId);
    // Bases and working items are filled from the same list, so right after a reload no line item
    // differs from its base.
    m_baseItems.clear();
    for (const OrderLineItem &item : items)
        m_baseItems.insert(item.id, item);
    setWorkingItems(items);
    // For the demo team the manifests are not read. For other teams a failed read counts as no
    // manifests.
    if (m_session.team()->team().id != QLatin1String("demo"))
        m_manifests = m_data.shipmentLinks().manifestsOfOrder(m_orderId).valueOr({});
    if (m_session.team()->team().preference.qrcodePayment && !m_order.id.isEmpty())
        m_summary->setPaymentState(
            derivePaymentState(operations->getOrderPayments(m_order.id), m_order.subSale));
    showOrder();
    // An order without a rate says so as soon as it is shown.
    showFigures(true);
}

int OrderPage::shownState() const
{
    return m_stack->currentIndex();
}

void OrderPage::setWorkingItems(const QList<OrderLineItem> &items)
{
    // Equal records leave the model alone, so a reload that brought nothing new does not refill
    // the list.
    if (items != m_items->records()) m_items->setRecords(items);
}

// Fills all the widgets from m_order and m_items. The steps build on each other: the chosen id is
// settled first, its row is looked up from that id, and the list, the panel and the boutique
// button then follow the row, with -1 meaning that there is no line item to show.
void OrderPage::showOrder()
{
    m_filling = true;
    m_summary->setOrder(m_order);
    // The client as the team knows it (number and name), never the record's internal id.
    const Client client
        = m_order.bindContact.isEmpty() ? Client {} : m_data.clients()->getClient(m_order.bindContact);
    m_clientLabel->setText(
        client.id.isEmpty() ? QString() : QString::number(client.clientId) + QLatin1Char(' ') + client.name);
    m_stack->setCurrentIndex(m_order.id.isEmpty() ? 1 : 0);
    m_delete->setEnabled(!m_order.id.isEmpty());
    // A chosen line item that is no longer in the list gives way to the first one, and an empty
    // list clears the choice.
    if (m_chosenId.isEmpty() || m_items->rowOf(m_chosenId) < 0)
        m_chosenId = m_items->rowCount() > 0 ? m_items->idAt(0) : QString();
    const int row = m_items->rowOf(m_chosenId);
    m_list->setCurrentIndex(row >= 0 ? m_items->index(row, 0) : QModelIndex());
    m_editor->setVisible(row >= 0);
    // The request to a boutique is for line items still to be bought.
    m_teller->setVisible(row >= 0 && m_items->recordAt(row).status == u"待采购");
    m_editor->setOrder(m_order);
    m_editor->setOrderItems(m_items->records());
    // The panel is refilled only when its record differs from the working one, which spares it a
    // reset on refreshes that did not touch the chosen line item.
    if (row >= 0 && m_editor->lineItem() != m_items->recordAt(row)) {
        // Must be worked out before setLineItem, after which the panel's id would equal the chosen
        // one and the shipment and receipts would not be loaded.
        const bool another = m_editor->lineItem().id != m_chosenId;
        m_editor->setLineItem(m_items->recordAt(row));
        // The first line item shown needs its shipment and receipts as much as a chosen one.
        if (another) loadChosenNeighbours();
    }
    m_filling = false;
}

// Computes the figures from the working order and the manifests. When none can be computed,
// m_figures keeps its last values and the label shows those; before any success they are the
// defaults.
void OrderPage::showFigures(bool tellMissingRate)
{
    const AppCurrency &currency = m_session.team()->team().preference.CurrencySymbol;
    const std::optional<OrderFigures> figures = orderFigures(m_order, m_manifests, int(currency.percition));
    if (!figures) {
        if (tellMissingRate && !m_order.id.isEmpty())
            m_session.presentToast(
                ToastState::alert, QStringLiteral("未设置汇率"), QStringLiteral("请设置汇率"));
    } else {
        m_figures = *figures;
    }
    m_figuresLabel->setText(
        QStringLiteral("销售: %1   成本: %2   运清: %3   订单总润: %4")
            .arg(balanceText(currency, m_figures.sale), balanceText(currency, m_figures.cost),
                balanceText(currency, m_figures.freight), balanceText(currency, m_figures.profit)));
}

void OrderPage::chooseLineItem(const QString &id)
{
    if (id == m_chosenId) return;
    // Runs before m_chosenId changes, so edits of the line item being left are written while it is
    // still the chosen one.
    savePending();
    m_chosenId = id;
    const int row = m_items->rowOf(id);
    if (row < 0) return;
    // Taken as a copy because the upsert below replaces the model's record. The panel must receive
    // this version, with the mark still set, while the model keeps the one with the mark cleared.
    OrderLineItem item = m_items->recordAt(row);
    if (item.refreshImg.value_or(false)) {
        // The editor fetches the new picture once; the mark goes with the next save.
        OrderLineItem seen = item;
        seen.refreshImg = false;
        m_items->upsert(seen);
        m_dirtyItems.insert(id);
        if (!m_itemTimer.isActive()) m_itemTimer.start();
    }
    m_editor->setLineItem(item);
    loadChosenNeighbours();
}

// Fills the panel with the first shipment found and the receipts. A failed read is handled like an
// empty one: a blank shipment and no receipts are set, so those of the line item shown before do
// not linger.
void OrderPage::loadChosenNeighbours()
{
    const QList<Shipping> shipments
        = m_data.shipmentLinks().getShippingByLineItemIds({m_chosenId}).valueOr({});
    m_editor->setShipping(shipments.isEmpty() ? Shipping {} : shipments.constFirst());
    m_editor->setReceipts(m_data.documentLinks()
                              .fetchDocumentsForLineItems({m_chosenId}, QStringLiteral("TaxDoc"))
                              .valueOr({}));
}

// The save counts from the first edit, the figures from the last. With edits at 0 ms and 800 ms,
// the order is saved at 1500 ms and the figures are refreshed at 1800 ms.
void OrderPage::armOrderSave()
{
    // Later edits join the save already pending.
    if (!m_orderTimer.isActive()) m_orderTimer.start();
    m_figuresTimer.start();
}

// Takes the order as edited, fills in the fields that depend on the edit (isPaid from the payment
// status, the cost from the rate) and makes the result the working order. An edit carrying another
// order's id, or one made while no order is loaded, is ignored.
void OrderPage::editOrder(const Order &changed)
{
    const Order old = m_order;
    if (changed.id != old.id || changed.id.isEmpty()) return;
    Order next = changed;
    if (next.paymentStatus != old.paymentStatus) next.isPaid = isPaidStatus(next.paymentStatus);
    if (next.rate != old.rate) {
        const int precision = int(m_session.team()->team().preference.CurrencySymbol.percition);
        const std::optional<RateChange> change = rateChange(next, m_items->records(), next.rate, precision);
        if (!change) {
            // Nothing is divided by a rate that is not a positive number; the figures stay.
            if (!next.rate.isEmpty())
                m_session.presentToast(
                    ToastState::alert, QStringLiteral("未设置汇率"), QStringLiteral("请设置汇率"));
        } else {
            next.calculatedCost = change->calculatedCost;
            // A new rate also changes line items. They are marked dirty like edits made by hand,
            // so saveLineItems stores them apart from the order.
            for (const OrderLineItem &item : change->repriced) {
                m_items->upsert(item);
                m_dirtyItems.insert(item.id);
            }
            if (!change->repriced.isEmpty() && !m_itemTimer.isActive()) m_itemTimer.start();
        }
    }
    // Must come before rebindClient, which compares m_order's client with the new one to decide
    // whether a refusal may put the old client back.
    m_order = next;
    if (next.bindContact != old.bindContact) rebindClient(next, old);
    // A new date moves the order and its line items to the date's month when the order is saved.
    if (m_summary->order() != m_order) m_summary->setOrder(m_order);
    m_editor->setOrder(m_order);
    armOrderSave();
}

// Both orders are passed by value because the coroutine can outlive its caller: editOrder does not
// wait for it, and its local copies are gone by the time the store answers.
QCoro::Task<bool> OrderPage::rebindClient(Order changed, Order old)
{
    QPointer<OrderPage> self(this);
    m_session.setToast(ToastState::loading, QStringLiteral("更新关联文档"), QStringLiteral("请稍后"));
    const Result<void> bound
        = co_await m_data.operations().bindClientToOrder(changed, m_items->records(), m_manifests);
    // The page may have been closed during the wait. Beyond this point members are used again, so
    // the check has to come first.
    if (!self) co_return false;
    // A refusal's own toast replaces the loading one; hiding now would take it down too.
    if (bound) m_session.hideToast();
    if (!bound) {
        // The store refused: the old client stays, with its address.
        if (m_order.bindContact == changed.bindContact) {
            m_order.bindContact = old.bindContact;
            m_order.shippingAddress = old.shippingAddress;
            showOrder();
        }
        co_return false;
    }
    QList<OrderLineItem> items = m_items->records();
    // The client goes into the bases as well as the working items, because the store has already
    // bound it. With the working items alone changed, the next save would see a difference and
    // write it again.
    for (OrderLineItem &item : items) {
        item.bindContact = changed.bindContact;
        m_baseItems[item.id].bindContact = changed.bindContact;
    }
    setWorkingItems(items);
    for (Manifest &manifest : m_manifests)
        manifest.bindClient = changed.bindContact;
    // The order's own client and its cleared address go with the page's save.
    showOrder();
    armOrderSave();
    co_return true;
}

// Switches the client and clears the delivery address, which belonged to the old one. The copy in
// old is made before m_order changes and lets rebindClient restore both on a refusal. Choosing the
// client already bound does nothing.
QCoro::Task<void> OrderPage::bindClient(QString clientId)
{
    if (m_order.id.isEmpty() || clientId == m_order.bindContact) co_return;
    Order changed = m_order;
    changed.bindContact = clientId;
    changed.shippingAddress = ClientAddress {};
    const Order old = m_order;
    m_order = changed;
    co_await rebindClient(changed, old);
}

// Takes an edited line item, stores the settled version in the model, then works out what it means
// for the order: brands, totals and status. These three read m_items, so the upsert must come
// before them. Their results gather in one local order, which replaces m_order once at the end.
void OrderPage::editLineItem(const OrderLineItem &changed)
{
    const int row = m_items->rowOf(changed.id);
    if (row < 0 || changed.id.isEmpty()) return;
    // Copied before the upsert overwrites the record; the comparisons further down need the old
    // brand, amounts and status.
    const OrderLineItem before = m_items->recordAt(row);
    // Stays empty when the brand did not change or is not in the brand list, so the settling step
    // can tell "no name" from an empty name.
    std::optional<QString> brandName;
    if (changed.bindBrand != before.bindBrand)
        for (const Brand &brand : m_data.brands()->brandList())
            if (brand.id == changed.bindBrand) {
                brandName = brand.name;
                break;
            }
    const OrderLineItem settled = settleLineItemEdit(before, changed, brandName);
    m_items->upsert(settled);
    // The panel already shows what the user entered. It is set again only when settling altered
    // the record, and only if it still shows this line item.
    if (settled != changed && m_editor->lineItem().id == settled.id) m_editor->setLineItem(settled);
    m_dirtyItems.insert(settled.id);
    if (!m_itemTimer.isActive()) m_itemTimer.start();

    Order order = m_order;
    if (settled.bindBrand != before.bindBrand) {
        // The other line items' brands first, then the new one.
        QStringList brands;
        for (const OrderLineItem &item : m_items->records())
            if (item.id != settled.id) brands.append(item.bindBrand);
        brands.append(settled.bindBrand);
        order.bindBrand = distinctNonEmpty(brands);
        const QList<Shipping> shipments
            = m_data.shipmentLinks().getShippingByLineItemIds({settled.id}).valueOr({});
        // The new brand is passed on to the shipment, the manifests and the receipts at once, not
        // with the delayed save. If that fails the user is told, and the line item keeps the new
        // brand on the page.
        const Result<void> carried = m_data.operations().updateBrandBindings(settled, settled.bindBrand,
            shipments.isEmpty() ? Shipping {} : shipments.constFirst(), m_manifests,
            m_data.documentLinks()
                .fetchDocumentsForLineItems({settled.id}, QStringLiteral("TaxDoc"))
                .valueOr({}));
        if (!carried) saveFailed(carried.error());
    }
    if (changesAmounts(before, settled)) {
        // The totals go into the local order and reach the store with the page's own save. When
        // none come back, the order keeps the ones it had.
        if (const std::optional<OrderTotals> totals
            = m_data.operations().recalculateOrderTotals(order, m_items->records(), false))
            applyTotals(order, *totals);
    }
    if (settled.status != before.status) order.status = rolledUpOrderStatus(m_items->records());
    m_editor->setOrderItems(m_items->records());
    if (order != m_order) {
        m_order = order;
        m_summary->setOrder(m_order);
        m_editor->setOrder(m_order);
        armOrderSave();
    }
}

// Writes the fields in which the working order differs from its base. With a base rate of 6.8 and
// a working rate of 7.0, only the rate is sent, so fields changed elsewhere are not overwritten
// with this page's older values.
void OrderPage::saveOrder()
{
    m_orderTimer.stop();
    if (m_order.id.isEmpty()) return;
    const QJsonObject base = toJson(m_base);
    const QJsonObject fields = withoutId(changedFields(base, toJson(m_order)));
    if (fields.isEmpty()) return;
    if (const Result<void> written = m_data.operations().updateOrderFields(m_order.id, fields); !written) {
        saveFailed(written.error());
        // m_base is left as it was, so the difference remains and the next saveOrder sends the
        // same fields again.
        return;
    }
    // Moves the base forward by just the fields written, so that a second save without further
    // edits finds nothing to send.
    QJsonObject written = base;
    for (auto it = fields.begin(); it != fields.end(); ++it)
        written.insert(it.key(), it.value());
    m_base = decodedOr<Order>(written, m_order);
    // Also keeps the rate as the team's last used one. That is a side note to the save, so its
    // result is dropped and a failure there is not shown.
    if (fields.contains(QStringLiteral("rate")) && !m_order.rate.isEmpty())
        (void)m_session.team()->updateTeamField(QStringLiteral("preference.lastUsedRate"), m_order.rate);
}

void OrderPage::saveLineItems()
{
    m_itemTimer.stop();
    // Takes the marks and empties the set in one step, so a line item marked while this loop runs
    // goes into the next round instead of changing the set being walked.
    const QSet<QString> dirty = std::exchange(m_dirtyItems, {});
    std::optional<Error> refused;
    for (const QString &id : dirty) {
        const int row = m_items->rowOf(id);
        if (row < 0) continue;
        const OrderLineItem &working = m_items->recordAt(row);
        // A line item without a base is compared with itself, which gives no fields, and it is
        // skipped.
        const QJsonObject base = toJson(m_baseItems.value(id, working));
        const QJsonObject fields = withoutId(changedFields(base, toJson(working)));
        if (fields.isEmpty()) continue;
        if (const Result<void> written = m_data.operations().updateLineItemFields(m_orderId, id, fields);
            !written) {
            refused = written.error();
            continue;
        }
        m_baseItems.insert(id, working);
    }
    // One toast for the round, however many line items it could not store.
    if (refused) saveFailed(*refused);
}

void OrderPage::saveFailed(const Error &error)
{
    m_session.setToast(ToastState::faild, QStringLiteral("保存失败"), failureReason(error));
}

// Writes now what the timers would write later; each of the two saves stops its own timer. With
// nothing edited no fields differ and nothing is written, so callers need not check first.
void OrderPage::savePending()
{
    saveLineItems();
    saveOrder();
}

// Merges a stored order into the page from three versions: the base shows which fields were edited
// here, so those edits can be told apart from changes made elsewhere. The base becomes the stored
// order even when the page has nothing new to show, which keeps the next save down to this page's
// own edits.
void OrderPage::orderStored(const Order &stored)
{
    const Order merged
        = decodedOr<Order>(mergeStored(toJson(m_base), toJson(m_order), toJson(stored)), stored);
    m_base = stored;
    if (merged == m_order) return;
    m_order = merged;
    showOrder();
    m_figuresTimer.start();
}

// Rebuilds the list from the stored one, so line items added or removed elsewhere appear or
// disappear here. Those with unsaved edits are merged with them; the others are taken as stored.
void OrderPage::lineItemsStored(const QList<OrderLineItem> &stored)
{
    QList<OrderLineItem> working;
    QHash<QString, OrderLineItem> bases;
    for (const OrderLineItem &item : stored) {
        bases.insert(item.id, item);
        const int row = m_items->rowOf(item.id);
        if (row >= 0 && m_dirtyItems.contains(item.id))
            working.append(decodedOr<OrderLineItem>(mergeStored(toJson(m_baseItems.value(item.id, item)),
                                                        toJson(m_items->recordAt(row)), toJson(item)),
                item));
        else
            working.append(item);
    }
    // Replaced only after the loop, because the merges above still need the old bases.
    m_baseItems = bases;
    setWorkingItems(working);
    showOrder();
}

// Writes pending edits, opens the sheet of the given kind and reloads when it is gone. Some kinds
// may open nothing: receipts without a line item, or a client sheet when no client is bound.
void OrderPage::openSheet(Sheet kind, const QList<OrderLineItem> &items)
{
    savePending();
    QWidget *sheet = nullptr;
    switch (kind) {
    case Sheet::payment:
        sheet = m_navigator.openPaymentSheet(m_order, this);
        break;
    case Sheet::invoice: {
        // The invoice sheet is given the button named "invoice" as its widget, or the page when
        // there is no such button.
        QWidget *button = findChild<QWidget *>(QStringLiteral("invoice"));
        sheet = m_navigator.openInvoice(m_order, items, button ? button : this);
        break;
    }
    case Sheet::documents:
        sheet = m_navigator.openOrderDocuments(m_order, items, this);
        break;
    case Sheet::receipts:
        if (!items.isEmpty()) sheet = m_navigator.openLineItemDocuments(items.constFirst(), this);
        break;
    case Sheet::client:
        if (!m_order.bindContact.isEmpty()) sheet = m_navigator.openClientSheet(m_order.bindContact, this);
        break;
    }
    if (!sheet) return;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Closing deletes the sheet, and the reload hangs on that deletion. This works for any widget
    // the navigator returns, whether or not it has a closing signal of its own.
    connect(sheet, &QObject::destroyed, &m_ownLifetime, [this] { reload(); });
    sheet->show();
}

void OrderPage::recalculate()
{
    if (m_order.id.isEmpty()) return;
    // The pending edits must be stored before the totals are recomputed, because the order read
    // back below replaces the working copy.
    savePending();
    m_session.setToast(ToastState::loading, QStringLiteral("计算中"), QStringLiteral("请稍等"));
    (void)m_data.operations().recalculateOrderTotals(m_order, m_items->records(), true);
    // Hides the toast only if it is still the one set above; another put up during the
    // calculation, such as an error, stays visible.
    if (m_session.showToast().title == u"计算中") m_session.hideToast();
    const Order read = m_data.operations().getParentOrder(m_order.id);
    // A read-back that fails keeps the order shown.
    if (!read.id.isEmpty()) {
        m_base = read;
        m_order = read;
        showOrder();
    }
    showFigures(true);
}

QWidget *OrderPage::openBoutiqueCard()
{
    savePending();
    if (m_editor->lineItem().id.isEmpty()) return nullptr;
    auto *card = new BoutiqueSingleOrderView(
        m_session, m_editor->lineItem(), m_editor->orderpicforteller(), 3, this);
    // Set before show(), since changing window flags on a visible widget hides it. A popup closes
    // on a click outside it and is then deleted, so the returned pointer must not be kept.
    card->setWindowFlag(Qt::Popup);
    card->setAttribute(Qt::WA_DeleteOnClose);
    card->show();
    return card;
}

void OrderPage::confirmDelete()
{
    auto *confirm = new QMessageBox(QMessageBox::Warning, QStringLiteral("订单操作"),
        QStringLiteral(
            "请确认删除此付款单与关联的订单、文档单据、运单。\n推荐操作：付款状态改为：未付款，此收款"
            "单即不会记账。关联订单状态都改为已取消，本付款单状态将变为已取消"),
        QMessageBox::NoButton, this);
    confirm->setObjectName(QStringLiteral("deleteDialog"));
    QPushButton *yes = confirm->addButton(QStringLiteral("确认删除"), QMessageBox::DestructiveRole);
    confirm->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    confirm->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<OrderPage> self(this);
    connect(confirm, &QMessageBox::buttonClicked, this, [self, yes](QAbstractButton *button) {
        // The clicked button is compared with yes by address, so any other way of answering the
        // dialog deletes nothing.
        if (self && button == yes) self->deleteOrder();
    });
    // open() returns at once instead of blocking, so the answer arrives later through the
    // connection above.
    confirm->open();
}

// Deletes the order together with its line items and manifests. The page may go away during the
// wait, so after it only self is used. On success the page does not close itself but emits
// closeRequested; on a refusal it stays open.
QCoro::Task<bool> OrderPage::deleteOrder()
{
    savePending();
    QPointer<OrderPage> self(this);
    const Result<void> deleted
        = co_await m_data.operations().deleteOrder(m_order, m_items->records(), m_manifests);
    if (!deleted) co_return false;
    if (self) Q_EMIT self->closeRequested();
    co_return true;
}

void OrderPage::toastChanged()
{
    const QString title = m_session.showToast().title;
    // The same title shown again is not a new upload.
    if (title == m_toastTitle) return;
    // Recorded before reloading, because reloadAfterUpload changes the toast itself and can bring
    // control back here; by then the title must already count as seen.
    m_toastTitle = title;
    if (title == u"图片上传完成") reloadAfterUpload();
}

// Reads the line items again but not the order, whose working copy stays as it is.
void OrderPage::reloadAfterUpload()
{
    if (m_order.id.isEmpty()) return;
    savePending();
    const QList<OrderLineItem> items = m_data.operations().getOrderLineItems(m_orderId);
    m_baseItems.clear();
    for (const OrderLineItem &item : items)
        m_baseItems.insert(item.id, item);
    setWorkingItems(items);
    showOrder();
    // showOrder loads the shipment and receipts only when the panel moves to another line item.
    // Here the same one usually stays chosen, so they are asked for explicitly.
    if (!m_chosenId.isEmpty()) loadChosenNeighbours();
    m_session.hideToast();
}

QWidget *OrderPage::openShipmentOfRow(int row)
{
    // The row comes from a model index, and an invalid index gives -1.
    if (row < 0 || row >= m_items->rowCount()) return nullptr;
    // The block shows for a manifest; the sheet opens the shipment the line item names.
    return openShipment(m_items->recordAt(row).bindShipping);
}

// Shows the shipment in a dialog owned by this page. The shipment page is created without a parent
// and gets the dialog as its parent through the layout, so it is deleted along with it.
QWidget *OrderPage::openShipment(const QString &shippingId)
{
    savePending();
    auto *sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("shipmentSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto *column = new QVBoxLayout(sheet);
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    column->addWidget(close, 0, Qt::AlignLeft);
    column->addWidget(m_navigator.shipmentPage(shippingId, nullptr), 1);
    connect(close, &ui::Tappable::clicked, sheet, &QDialog::accept);
    // finished is emitted both for the close button, which accepts, and for the Escape key, which
    // rejects, so the order is read again either way.
    connect(sheet, &QDialog::finished, this, &OrderPage::reload);
    sheet->resize(1000, 600);
    sheet->open();
    return sheet;
}

#include "moc_orderpage.cpp"
