/*
 * Decides for each page whether an installed factory or the built-in view makes it. The set
 * functions store a callable in a process-wide slot, and the make functions test that slot on each
 * call, so a factory installed later serves from the next page on and an empty one brings the
 * built-in view back. The order page alone falls back to StandInPage; the others have full views.
 */
#include "shipping/shippingseams.h"

#include "shipping/createshippingview.h"
#include "shipping/qualitycontrolshippingview.h"
#include "shipping/shippingnotifyview.h"
#include "shipping/waybilllistview.h"
#include "store/firestoremanager.h"
#include "store/shippingoperations.h"
#include "store/shippingrules.h"
#include "ui/buttons.h"
#include "ui/style.h"

#include <QLabel>
#include <QVBoxLayout>

namespace shippingseams {

namespace {

// The slot is a function-local static, built on first use, so it is ready even for an installer
// that runs during static initialization. It is returned by reference because the setter assigns
// through it. The four accessors below work the same way.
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
    // Building the layout with this page as its parent installs it, so widgets added to it later
    // become the page's children and need no parent of their own.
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
    // The chip goes to the end of the layout, so content for the body has to be added before this
    // call.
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

} // namespace

void setCreateShippingFactory(CreateShippingFactory factory)
{
    createShippingFactory() = std::move(factory);
}

QWidget *makeCreateShippingView(FirestoreManager &store, std::optional<OrderLineItem> inputLineItem,
    std::optional<Shipping> shipping, QWidget *parent)
{
    // An empty std::function tests false, and calling it would throw. The factory gets copies of
    // the optionals, while the built-in view below may take them by move as their last use.
    if (createShippingFactory()) return createShippingFactory()(store, inputLineItem, shipping, parent);
    return new CreateShippingView(
        store, std::move(inputLineItem), std::move(shipping), store.imageCache(), parent);
}

void setWaybillListFactory(WaybillListFactory factory)
{
    waybillListFactory() = std::move(factory);
}

QWidget *makeWaybillListView(FirestoreManager &store, const Shipping &shipping, QWidget *parent)
{
    if (waybillListFactory()) return waybillListFactory()(store, shipping, parent);
    return new SFwayBillListView(store, shipping, parent);
}

void setQualityControlFactory(QualityControlFactory factory)
{
    qualityControlFactory() = std::move(factory);
}

QWidget *makeQualityControlView(FirestoreManager &store, const QList<OrderLineItem> &items, QWidget *parent)
{
    if (qualityControlFactory()) return qualityControlFactory()(store, items, parent);
    return new QualityControlShippingView(store, items, store.imageCache(), parent);
}

void setNoticeFactory(NoticeFactory factory)
{
    noticeFactory() = std::move(factory);
}

QWidget *makeNoticeView(FirestoreManager &store, const OrderLineItem &item, const ClientAddress &address,
    const QImage &picture, const QString &note, QWidget *parent)
{
    if (noticeFactory()) return noticeFactory()(store, item, address, picture, note, parent);
    return new ShippingNotifyView(store, item, address, picture, note, parent);
}

void setOrderPageFactory(OrderPageFactory factory)
{
    orderPageFactory() = std::move(factory);
}

QWidget *makeOrderPage(FirestoreManager &store, const QString &orderId, QWidget *parent)
{
    if (orderPageFactory()) return orderPageFactory()(store, orderId, parent);
    // An order with an empty id counts as not found; the subtitle then shows the id that was asked
    // for in place of the order number.
    const Order order = ShippingOperations(store).getParentOrder(orderId);
    auto *page
        = new StandInPage(QStringLiteral("订单"), order.id.isEmpty() ? orderId : order.orderNumber, parent);
    // The stretch comes before the chip and so pushes it to the bottom.
    page->body()->addStretch();
    page->addCloseChip();
    return page;
}

} // namespace shippingseams

#include "shippingseams.moc"
