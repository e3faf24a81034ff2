#include "shipping/shippingseams.h"

#include "store/firestoremanager.h"
#include "store/shippingoperations.h"
#include "store/shippingrules.h"
#include "ui/buttons.h"
#include "ui/style.h"

#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace shippingseams {

namespace {

CreateShippingFactory &createShippingFactory()
{
    static CreateShippingFactory factory;
    return factory;
}
WaybillListFactory &waybillListFactory()
{
    static WaybillListFactory factory;
    return factory;
}
QualityControlFactory &qualityControlFactory()
{
    static QualityControlFactory factory;
    return factory;
}
NoticeFactory &noticeFactory()
{
    static NoticeFactory factory;
    return factory;
}
OrderPageFactory &orderPageFactory()
{
    static OrderPageFactory factory;
    return factory;
}

// The stand-ins' frame: a title, a grey subtitle, the content and a close chip.
class StandInPage : public QWidget {
    Q_OBJECT
public:
    StandInPage(const QString &title, const QString &subtitle, QWidget *parent)
        : QWidget(parent)
        , m_layout(new QVBoxLayout(this))
    {
        auto *heading = new QLabel(title);
        heading->setFont(ui::textFont(ui::TextStyle::title3, true));
        auto *note = new QLabel(subtitle);
        note->setWordWrap(true);
        note->setStyleSheet(QStringLiteral("color: gray"));
        m_layout->addWidget(heading);
        m_layout->addWidget(note);
    }
    QVBoxLayout *body() const { return m_layout; }
    void addCloseChip(const QString &title = QStringLiteral("关闭"))
    {
        auto *close = new ui::Button3(title, ui::ColorRef::named(QStringLiteral("bg")));
        close->setFixedHeight(36);
        connect(close, &ui::Tappable::clicked, this, &StandInPage::finished);
        m_layout->addWidget(close);
    }

Q_SIGNALS:
    void finished();

private:
    QVBoxLayout *m_layout;
};

// Unshipped open line items to tick; the given one ticked from the start.
QWidget *standInCreateShipping(FirestoreManager &store, std::optional<OrderLineItem> inputLineItem,
    std::optional<Shipping> shipping, QWidget *parent)
{
    auto *page
        = new StandInPage(inputLineItem ? QStringLiteral("创建运单") : QStringLiteral("往箱中添加物品"),
            QStringLiteral("选择未发货的的子订单"), parent);
    auto *model = new QStandardItemModel(page);
    QList<OrderLineItem> offered;
    for (const OrderLineItem &item : store.activeOrderItemPool()) {
        if (!item.bindShipping.isEmpty()) continue;
        auto *row
            = new QStandardItem(QStringLiteral("%1 %2 %3").arg(item.brand, item.description, item.size));
        row->setCheckable(true);
        row->setEditable(false);
        row->setCheckState(inputLineItem && inputLineItem->id == item.id ? Qt::Checked : Qt::Unchecked);
        model->appendRow(row);
        offered.append(item);
    }
    auto *list = new QListView;
    list->setModel(model);
    page->body()->addWidget(list, 1);
    auto *confirm = new ui::Button3(QStringLiteral("确认"), ui::ColorRef::named(QStringLiteral("bg")));
    confirm->setFixedHeight(36);
    page->body()->addWidget(confirm);
    page->addCloseChip();
    QPointer<StandInPage> guard(page);
    QObject::connect(confirm, &ui::Tappable::clicked, page, [&store, model, offered, shipping, guard] {
        QList<OrderLineItem> chosen;
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->item(row)->checkState() == Qt::Checked) chosen.append(offered.at(row));
        ShippingOperations operations(store);
        if (shipping) {
            auto task = operations.addLineItemsToShipping(*shipping, chosen);
            Q_UNUSED(task)
        } else if (!chosen.isEmpty()) {
            (void)operations.createShipping(chosen);
        }
        if (guard) Q_EMIT guard->finished();
    });
    return page;
}

} // namespace

void setCreateShippingFactory(CreateShippingFactory factory)
{
    createShippingFactory() = std::move(factory);
}

QWidget *makeCreateShippingView(FirestoreManager &store, std::optional<OrderLineItem> inputLineItem,
    std::optional<Shipping> shipping, QWidget *parent)
{
    if (createShippingFactory()) return createShippingFactory()(store, inputLineItem, shipping, parent);
    return standInCreateShipping(store, inputLineItem, shipping, parent);
}

void setWaybillListFactory(WaybillListFactory factory)
{
    waybillListFactory() = std::move(factory);
}

QWidget *makeWaybillListView(FirestoreManager &store, const Shipping &shipping, QWidget *parent)
{
    if (waybillListFactory()) return waybillListFactory()(store, shipping, parent);
    auto *page = new StandInPage(
        QStringLiteral("顺丰发货"), QStringLiteral("运单 Ref#:") + shipping.shipmetNumber, parent);
    page->body()->addStretch();
    page->addCloseChip();
    return page;
}

void setQualityControlFactory(QualityControlFactory factory)
{
    qualityControlFactory() = std::move(factory);
}

QWidget *makeQualityControlView(FirestoreManager &store, const QList<OrderLineItem> &items, QWidget *parent)
{
    if (qualityControlFactory()) return qualityControlFactory()(store, items, parent);
    auto *page
        = new StandInPage(QStringLiteral("质检"), QStringLiteral("%1 件物品").arg(items.size()), parent);
    page->body()->addStretch();
    page->addCloseChip();
    return page;
}

void setNoticeFactory(NoticeFactory factory)
{
    noticeFactory() = std::move(factory);
}

QWidget *makeNoticeView(FirestoreManager &store, const OrderLineItem &item, const ClientAddress &address,
    const QImage &picture, const QString &note, QWidget *parent)
{
    if (noticeFactory()) return noticeFactory()(store, item, address, picture, note, parent);
    auto *page = new StandInPage(
        item.brand + QLatin1Char(' ') + item.description, clientAddressText(address), parent);
    if (!note.isEmpty()) page->body()->addWidget(new QLabel(note));
    page->addCloseChip();
    return page;
}

void setOrderPageFactory(OrderPageFactory factory)
{
    orderPageFactory() = std::move(factory);
}

QWidget *makeOrderPage(FirestoreManager &store, const QString &orderId, QWidget *parent)
{
    if (orderPageFactory()) return orderPageFactory()(store, orderId, parent);
    const Order order = ShippingOperations(store).getParentOrder(orderId);
    auto *page
        = new StandInPage(QStringLiteral("订单"), order.id.isEmpty() ? orderId : order.orderNumber, parent);
    page->body()->addStretch();
    page->addCloseChip();
    return page;
}

} // namespace shippingseams

#include "shippingseams.moc"
