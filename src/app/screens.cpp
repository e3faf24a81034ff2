/*
 * Supplies the main window with what it shows for each tab: the label and symbols of its entry,
 * and the screen itself. mainScreenInfo looks a tab up in a fixed table, while createMainScreen
 * picks the widget class by tab and hands it the shared objects it needs. Screens with a creation
 * form are also connected to the window's add signal. The window is the parent of each screen made
 * here and so owns it. A tab without a branch of its own gets PlaceholderScreen, which shows
 * counts from the store.
 */
#include "app/screens.h"

#include "accounts/usersettingview.h"
#include "app/areas.h"
#include "app/contentview.h"
#include "clients/clientlistview.h"
#include "clients/clientsheet.h"
#include "clients/data/clientsdata.h"
#include "dashboard/indexview.h"
#include "finance/data/financedata.h"
#include "finance/data/financemodel.h"
#include "finance/financeview.h"
#include "orders/data/orderpictures.h"
#include "orders/data/ordersdata.h"
#include "orders/orderlistview.h"
#include "products/data/productsdata.h"
#include "products/productlistview.h"
#include "purchasing/data/purchasingdata.h"
#include "purchasing/purchaselistview.h"
#include "purchasing/purchaserecordview.h"
#include "settings/data/settingsdata.h"
#include "settings/settingview.h"
#include "shipping/shippinglistview.h"
#include "store/firestoremanager.h"
#include "store/navigator.h"
#include "store/session.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QScrollArea>
#include <QVBoxLayout>
#include <array>
#include <functional>

namespace {

// Rows are found by position, so their order must follow the values of Tab; a row moved or left
// out would give other tabs the wrong label and screen name. The addButton flag has to agree with
// the connections made below: the five rows marked true are the five screens connected to
// addButtonToggled.
const std::array<MainScreenInfo, 9> &screens()
{
    // Built on the first call and kept until the program ends, so the references handed out by
    // mainScreenInfo stay valid.
    static const std::array<MainScreenInfo, 9> table {{
        {QStringLiteral("Dash 纵览"), QStringLiteral("sparkles.rectangle.stack"),
            QStringLiteral("sparkles.rectangle.stack.fill"), QStringLiteral("IndexView"), false},
        {QStringLiteral("Client 客户"), QStringLiteral("person.crop.square.filled.and.at.rectangle"),
            QStringLiteral("person.crop.square.filled.and.at.rectangle.fill"), QStringLiteral("ClientView"),
            true},
        {QStringLiteral("Order 订单"), QStringLiteral("bag"), QStringLiteral("bag.fill"),
            QStringLiteral("OrderListView"), true},
        {QStringLiteral("Shipping 运单"), QStringLiteral("globe.asia.australia"),
            QStringLiteral("globe.asia.australia.fill"), QStringLiteral("ShippingListView"), true},
        {QStringLiteral("Finance 财务"), QStringLiteral("dollarsign.circle"),
            QStringLiteral("dollarsign.circle.fill"), QStringLiteral("FinanceView"), false},
        {QString(), QStringLiteral("person.2"), QStringLiteral("person.2.fill"),
            QStringLiteral("SettingView"), false},
        {QString(), QString(), QString(), QStringLiteral("UserSettingView"), false},
        {QStringLiteral("Product 商品"), QString(), QString(), QStringLiteral("ProductListView"), true},
        {QStringLiteral("Purchase 采购"), QString(), QString(), QStringLiteral("PurchaseListView"), true},
    }};
    return table;
}

// Stands in for a screen that is not built yet: its title, a note that it is being built and a line
// of what the store holds for it, so the demo account shows that the data arrived. The view's name
// is only its object name, never shown.
class PlaceholderScreen : public QWidget {
public:
    PlaceholderScreen(const QString &title, const QString &viewName, std::function<QString()> summary,
        FirestoreManager &store, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(viewName);
        auto *heading = new QLabel(title);
        heading->setObjectName(QStringLiteral("screenTitle"));
        heading->setFont(ui::textFont(ui::TextStyle::largeTitle, true));
        auto *name = new QLabel(QStringLiteral("建设中"));
        name->setObjectName(QStringLiteral("screenNote"));
        name->setFont(ui::textFont(ui::TextStyle::subheadline));
        name->setStyleSheet(QStringLiteral("color: gray"));
        // Has to be stored before the label is made, because the label's first text comes from
        // calling it, and calling an empty std::function throws.
        m_summary = std::move(summary);
        m_line = new QLabel(m_summary());
        m_line->setObjectName(QStringLiteral("screenSummary"));
        connect(&store, &FirestoreManager::changed, this, &PlaceholderScreen::refresh);
        m_line->setFont(ui::textFont(ui::TextStyle::body));
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(40, 40, 40, 40);
        layout->setSpacing(12);
        layout->addStretch();
        layout->addWidget(heading, 0, Qt::AlignHCenter);
        layout->addWidget(name, 0, Qt::AlignHCenter);
        layout->addWidget(m_line, 0, Qt::AlignHCenter);
        layout->addStretch(2);
    }

    void refresh() { m_line->setText(m_summary()); }

private:
    std::function<QString()> m_summary;
    QLabel *m_line;
};

// The counts are the pool sizes at the moment of the call. With 12 orders, 30 order items and 4
// shipments in the pools, the first tab reads "进行中订单 12 · 进行中子订单 30 · 未完成运单 4"; each arg() fills
// the lowest numbered marker left, so the calls must stay in the order of the text.
QString summaryOf(Tab tab, const FirestoreManager &store)
{
    switch (tab) {
    case Tab::first:
        return QStringLiteral("进行中订单 %1 · 进行中子订单 %2 · 未完成运单 %3")
            .arg(store.activeOrderPool().size())
            .arg(store.activeOrderItemPool().size())
            .arg(store.activeShippingPool().size());
    case Tab::third:
        return QStringLiteral("进行中订单 %1 · 子订单 %2")
            .arg(store.activeOrderPool().size())
            .arg(store.activeOrderItemPool().size());
    case Tab::forth:
        return QStringLiteral("未完成运单 %1").arg(store.activeShippingPool().size());
    // Listed one by one rather than under a default, so that a compiler which checks switches over
    // enums can point out a new Tab missing here. These tabs yield an empty line.
    case Tab::fifth:
    case Tab::second:
    case Tab::sixth:
    case Tab::seventh:
    case Tab::eighth:
    case Tab::nineth:
        break; // built screens
    }
    return {};
}

} // namespace

// The index is not range-checked, so tab must be one of the nine values that have a row.
const MainScreenInfo &mainScreenInfo(Tab tab)
{
    return screens()[size_t(tab)];
}

// The orders tab; every press of the window's add button opens its new-order form.
QWidget *createOrderList(Areas &areas, ContentView &window)
{
    // Without the program's image cache (some tests) the rows show the pictures of the local folder.
    OrderPictureSource *pictures = makeOrderPictures(areas.session.imageCache(), nullptr);
    auto *screen = new OrderListView(areas.session, *areas.orders, areas.navigator(), pictures, &window);
    // The source is made first, without a parent, because the screen's constructor needs it. From
    // here the screen owns it and deletes it only after the OrderListView destructor has run, so
    // the screen can use the pictures to its end.
    pictures->setParent(screen);
    QObject::connect(&window, &ContentView::addButtonToggled, screen, &OrderListView::toggleAddButton);
    return screen;
}

QWidget *createMainScreen(Tab tab, Areas &areas, ContentView &window)
{
    FirestoreManager &store = areas.store;
    if (tab == Tab::first) return new IndexView(areas.session, *areas.dashboard, areas.navigator(), &window);
    if (tab == Tab::third) return createOrderList(areas, window);
    if (tab == Tab::sixth) return new SettingView(areas.session, *areas.settings, areas.navigator(), &window);
    // Takes the user who is current when the screen is built, so store.user() must already be set
    // by then.
    if (tab == Tab::seventh)
        return new UserSettingView(areas.session, *areas.accounts, store.user()->currentUser(), &window);
    if (tab == Tab::second) {
        auto *clients = new ClientView(areas.session, *areas.clients, areas.navigator(), &window);
        // clients is given as the context object, so the connection ends with the list and the
        // lambda cannot run on a deleted pointer.
        QObject::connect(
            &window, &ContentView::addButtonToggled, clients, [clients] { clients->addClient(); });
        return clients;
    }
    if (tab == Tab::forth) {
        auto *shipments = new ShippingListView(
            areas.session, *areas.shipping, areas.navigator(), store.imageCache(), &window);
        QObject::connect(
            &window, &ContentView::addButtonToggled, shipments, &ShippingListView::toggleAddButton);
        return shipments;
    }
    if (tab == Tab::eighth) {
        auto *products = new ProductListView(areas.session, *areas.products, areas.navigator(), &window);
        QObject::connect(
            &window, &ContentView::addButtonToggled, products, &ProductListView::toggleAddproduct);
        return products;
    }
    if (tab == Tab::fifth) return new FinanceView(areas.session, *areas.finance, areas.navigator(), &window);
    if (tab == Tab::nineth) {
        auto *purchases = new PurchaseListView(areas.session, *areas.purchasing, areas.navigator(), &window);
        QObject::connect(
            &window, &ContentView::addButtonToggled, purchases, &PurchaseListView::toggleAddButton);
        return purchases;
    }
    const MainScreenInfo &info = mainScreenInfo(tab);
    // tab is captured by value because the parameter is gone when refresh() calls the lambda
    // later; the store is captured by reference and must outlive the screen.
    return new PlaceholderScreen(
        info.label, info.viewName, [tab, &store] { return summaryOf(tab, store); }, store, &window);
}
