/*
 * Opens the program's pages, sheets and popups from one table, for several kinds of user and at
 * two window sizes, and fails a row when the layout checks report a fault. One Program per kind of
 * user is built before the first row and shared by the rows after it. A row shows that program's
 * window, sets its size and calls the table entry's open function, which returns the widget to
 * check. The helpers above the table select a tab, find a view in it and catch the window an
 * action brings up. Popups are closed after each row, but the chosen tab and page stay.
 */
#include "../store/storefixture.h"
#include "accounts/loginview.h"
#include "accounts/onboardingview.h"
#include "accounts/serverkeydialog.h"
#include "accounts/teamsettingview.h"
#include "accounts/usersettingview.h"
#include "app/areas.h"
#include "app/contentview.h"
#include "app/launchview.h"
#include "backend/network.h"
#include "backend/vemorclient.h"
#include "clients/clientdetailview.h"
#include "clients/clientimportview.h"
#include "clients/clientlevelsettingview.h"
#include "clients/clientlistview.h"
#include "clients/clientpicker.h"
#include "dashboard/dashboardcards.h"
#include "dashboard/featuremoduelsingleview.h"
#include "documents/invoicecenterview.h"
#include "documents/relatedinvoicecenterview.h"
#include "documents/relatedrecordview.h"
#include "finance/entryeditor.h"
#include "finance/financetiles.h"
#include "finance/financeview.h"
#include "finance/ledgerview.h"
#include "maintenance/customerserviceview.h"
#include "model/dates.h"
#include "model/demodata.h"
#include "model/docpaths.h"
#include "model/fiscalmonth.h"
#include "model/reportrecords.h"
#include "orders/neworderview.h"
#include "orders/orderlistview.h"
#include "orders/orderpage.h"
#include "orders/ordersummarypanel.h"
#include "orders/singlelineitemdetailview.h"
#include "payments/alipaysettingview.h"
#include "pdf/pdfviewerview.h"
#include "platform/analytics/analytics.h"
#include "products/brandpicker.h"
#include "products/data/productoperations.h"
#include "products/productdetailview.h"
#include "products/productlistview.h"
#include "purchasing/purchaselistview.h"
#include "purchasing/purchaserecordview.h"
#include "reports/data/reportlistmodel.h"
#include "reports/reportfilterlistview.h"
#include "reports/reportsubfilterview.h"
#include "settings/dictionaryeditingview.h"
#include "settings/invoicesettingview.h"
#include "settings/settingview.h"
#include "shipping/data/manifestlistmodel.h"
#include "shipping/shippingdetailview.h"
#include "shipping/shippinglistview.h"
#include "shipping/smartshippingbutton.h"
#include "shipping/waybilllistview.h"
#include "store/indexes.h"
#include "store/navigator.h"
#include "support/eventloop.h"
#include "support/layoutcheck.h"
#include "support/testmain.h"
#include "ui/buttons.h"
#include "ui/controlcontext.h"
#include "ui/style.h"

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPdfWriter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <functional>
#include <map>
#include <memory>

namespace tst_screensfit {

using namespace testsupport;

namespace {

// These two ids tie the seeded records to the sign-in: the user signs in as kLeader, that user's
// record names kTeam, and the record paths are built from kTeam.
const QString kTeam = QStringLiteral("t1");
const QString kLeader = QStringLiteral("u1");

// Whom the program is open for: the leader of a team with a few records of every kind, the leader of
// a team without any, the leader of a large team after a busy year, nobody (the sign-in page) or a new
// user without a team (the onboarding).
enum class Who { SmallTeam, EmptyTeam, BusyTeam, SignedOut, NewUser };

// The text becomes part of the test row's name and so of the screenshot's file name. The switch
// has no default, so a compiler that warns about unhandled enumerators points here when a value is
// added to Who.
const char *describe(Who who)
{
    switch (who) {
    case Who::SmallTeam:
        return "small team";
    case Who::EmptyTeam:
        return "empty team";
    case Who::BusyTeam:
        return "busy team";
    case Who::SignedOut:
        return "signed out";
    case Who::NewUser:
        return "new user";
    }
    return "";
}

// The program as the composition root makes it, in a main window with the program's menu bar, for
// \a who: signed in to team "t1" as its leader, signed in without a team, or signed out.
struct Program {
    // Declared first and therefore destroyed last: the network, the client and the areas are made
    // with pointers or references to the settings, keychain, database and store it holds.
    StoreFixture f;
    std::unique_ptr<Network> network;
    std::unique_ptr<VemorClient> client;
    std::unique_ptr<Areas> areas;
    std::unique_ptr<QMainWindow> window;
    // The window owns this view from setCentralWidget() on, so the pointer is no longer valid once
    // the window is gone.
    LaunchView *gate = nullptr;

    // The order of steps matters. Indexes and records are written before the store starts,
    // f.client is set before f.context() is asked for, and the areas need the finished store. The
    // window comes next, then the sign-in and start(), and last the wait until the expected page
    // is up.
    explicit Program(Who who)
    {
        (void)f.db->applyIndexes(programIndexes());
        // The computer's own connection is not watched. The state is set to reachable by hand, so
        // the screens do not depend on the network of the machine that runs the test.
        Network::Options options;
        options.settings = f.settings.get();
        options.keychain = &f.keychain;
        options.monitorReachability = false;
        network = std::make_unique<Network>(options);
        network->applyReachability(http::Reachability::Reachable);
        // The first-start network notice is a popup of the sign-in page, not of these screens.
        f.settings->setValue(QStringLiteral("networkWarning"), true);
        client = std::make_unique<VemorClient>(
            VemorClient::Options {network.get(), f.settings.get(), f.db.get(), {}});
        f.client = client.get();
        // A user record is written in all five cases. For a new user its team id is empty, which
        // leads to the onboarding. For the signed-out case the record exists as well, but nobody
        // signs in below.
        seedUser(who == Who::NewUser ? QString() : kTeam);
        if (who != Who::SignedOut && who != Who::NewUser) seedTeam();
        if (who == Who::SmallTeam || who == Who::BusyTeam) seedRecords();
        // Comes after seedRecords(), because it changes some of those records in place and adds
        // others beside them.
        if (who == Who::BusyTeam) seedBusyRecords();

        FirestoreManager::Options storeOptions;
        storeOptions.context = f.context();
        f.store = std::make_unique<FirestoreManager>(storeOptions);
        areas = std::make_unique<Areas>(*f.store);

        window = std::make_unique<QMainWindow>();
        auto *controls = new ui::ControlContext(window.get());
        FirestoreManager *store = f.store.get();
        // The callbacks keep a plain pointer to the store. That holds because the store lives in
        // f, which outlasts the window that owns the control context.
        controls->presentToast = [store](ToastState kind, const QString &title, const QString &subtitle) {
            store->presentToast(kind, title, subtitle);
        };
        controls->help = ui::HelpAccess {[store] { return store->showHelp(); },
            [store](const ui::HelpRequest &help) { store->setShowHelp(help); }};
        // The menus have no entries. The bar is there because a menu bar inside the window takes
        // height away from the page below it, which counts most at the smallest size.
        window->menuBar()->addMenu(QStringLiteral("VemorERP"));
        window->menuBar()->addMenu(QStringLiteral("帮助"));
        gate = new LaunchView(*areas, [] {});
        window->setCentralWidget(gate);

        // Signing in comes before start(), so the store starts with the user already known and the
        // launch view goes straight towards the onboarding or the main page.
        if (who != Who::SignedOut) f.auth.signInAs({kLeader, QStringLiteral("leader@example.org")});
        f.store->start();
        window->show();
        // When one of these checks fails, it returns from the constructor. The Program object
        // still exists, but the remaining steps are skipped, and the failure counts against
        // initTestCase(), which keeps the screen rows from running.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The page the launch view has to reach: the sign-in when nobody is signed in, the
        // onboarding for a user without a team, the main page for the three teams. The main page's
        // content view is waited for separately, because tab() uses content() without a null
        // check.
        const LaunchView::Layer layer = who == Who::SignedOut ? LaunchView::Layer::SignIn
            : who == Who::NewUser                             ? LaunchView::Layer::Onboarding
                                                              : LaunchView::Layer::Main;
        QTRY_COMPARE(gate->layer(), layer);
        if (layer == LaunchView::Layer::Main) QTRY_VERIFY(content());
    }

    ~Program()
    {
        // The window's views were made with a reference to the areas, and the areas with one to
        // the store in f, so they are taken down in that order: window, areas and then, with the
        // members, the store.
        window.reset();
        areas.reset();
    }

    ContentView *content() const { return gate->contentView(); }
    Navigator &navigator() const { return areas->navigator(); }

    void seedUser(const QString &teamId)
    {
        AppUser user = makeUser(kLeader, teamId);
        user.name = QStringLiteral("王小明");
        user.email = QStringLiteral("leader@example.org");
        f.put(docpath::user(kLeader), user);
    }

    void seedTeam()
    {
        // Fields not overwritten here keep the demo team's values, and this is also what the empty
        // team has to show. The signed-in user is made both the leader and the one member.
        AppTeam team = DemoData::team();
        team.id = kTeam;
        team.teamLeader = kLeader;
        team.member = {kLeader};
        team.teamName = QStringLiteral("米兰买手工作室");
        team.TeamCountry = QStringLiteral("Italia");
        f.put(docpath::team(kTeam), team);
    }

    // A small team's records: clients, orders with line items, a shipment, products, purchase orders,
    // ledger entries, documents, a saved report and the month's figures.
    void seedRecords()
    {
        // Times are in seconds, so a day is 86400. Both values are taken from the clock when the
        // program is built, which keeps the records current whenever the test runs.
        const qint64 now = nowSeconds();
        const QString month = currentFiscalMonthString();
        QList<Client> clients = DemoData::clients();
        // A copy of the first demo client, so whatever is not replaced below stays the same. The
        // text id and the numeric clientId are separate fields and are kept in step by hand. Table
        // rows refer to this client as "4".
        Client second = clients.first();
        second.id = QStringLiteral("4");
        second.clientId = 4;
        second.name = QStringLiteral("Alessandra Bianchi-Rossi");
        second.level = QStringLiteral("VIP");
        second.clientDepositSummary = ClientDepositSummary {1200, 300};
        second.totalSale = Decimal(28700);
        // first() must not be called on an empty list, so the address is changed only if the demo
        // client has one.
        if (!second.address.isEmpty()) {
            second.address.first().province = QStringLiteral("上海");
            second.address.first().city = QStringLiteral("上海");
            second.address.first().address = QStringLiteral("静安区南京西路1号");
            second.address.first().phone = QStringLiteral("+86 139 1234 5678");
        }
        clients << second;
        // Last month's sales, as the clients' documents keep them by year.
        const QDate lastMonth = QDate::currentDate().addMonths(-1);
        for (const Client &client : clients) {
            // The year is itself a key in the stored document, so it is added to the JSON by hand
            // and written raw. In January 2025 last month is December 2024, and client 4 gets 4 ×
            // 4100 = 16400 under "2024", "totalSale", "12". The calendar month is used here, not
            // the fiscal one.
            QJsonObject stored = toJson(client);
            stored.insert(QString::number(lastMonth.year()),
                QJsonObject {{QStringLiteral("totalSale"),
                    QJsonObject {{lastMonth.toString(QStringLiteral("MM")), client.clientId * 4100}}}});
            f.putRaw(docpath::client(kTeam, client.id), stored);
        }

        Order order = DemoData::orders().first();
        // The order is dated 40 days back (40 × 86400 seconds) while its fiscal month is the
        // current one. The two are stored side by side and neither is derived from the other here.
        order.orderDate = now - 40 * 86400;
        order.fisycalMonth = month;
        // The longest of the team's payment statuses.
        order.paymentStatus = QStringLiteral("已付定金");
        f.put(docpath::order(kTeam, order.id), order);
        QList<OrderLineItem> items = DemoData::lineItems();
        // Taken by reference, so the changes also stay in items. The bag, the shipment and the
        // documents below are built from this list and need the team and month set here.
        for (OrderLineItem &item : items) {
            item.teamId = kTeam;
            item.timeStamp = now - 40 * 86400;
            item.fisycalMonth = month;
            f.put(docpath::lineItem(kTeam, order.id, item.id), item);
        }
        // A copy of the first order. Its id, number, client and shipment link have to be replaced,
        // or it would overwrite the first order or point to the first order's records.
        Order other = order;
        other.id = QStringLiteral("2");
        other.orderNumber = QStringLiteral("3947520");
        other.bindContact = second.id;
        other.bindShipping = {};
        other.paymentStatus = QStringLiteral("未付款");
        other.isPaid = false;
        other.subSale = Decimal(16360);
        f.put(docpath::order(kTeam, other.id), other);
        // Line item ids continue across orders: the demo items 1 to 3 belong to the first order,
        // the bag becomes 4 and the coat 5, both on order 2. The busy team's seeding relies on
        // these numbers.
        OrderLineItem bag = items.first();
        bag.id = QStringLiteral("4");
        bag.bindOrder = other.id;
        bag.bindContact = second.id;
        bag.brand = QStringLiteral("Maison Margiela");
        bag.description = QStringLiteral("5AC 手提包 小号 牛皮");
        bag.status = QStringLiteral("待发货");
        f.put(docpath::lineItem(kTeam, other.id, bag.id), bag);

        // The second client's coat went out in the shipment too.
        OrderLineItem coat = bag;
        coat.id = QStringLiteral("5");
        coat.brand = QStringLiteral("Max Mara");
        coat.description = QStringLiteral("101801 双面羊绒大衣");
        coat.status = QStringLiteral("已发货");
        coat.bindShipping = QStringLiteral("1");
        f.put(docpath::lineItem(kTeam, other.id, coat.id), coat);

        Shipping shipping = DemoData::shipping();
        shipping.shippingDate = now;
        shipping.fisycalMonth = month;
        shipping.sharedCostComplete = false;
        // The manifests are taken out of the shipment, stored as documents of their own below it,
        // and the shipment's own list is emptied. Each is stored under its line item's id, so a
        // second manifest for the same item in this shipment would replace the first. The coat's
        // is a copy of the first with its four links changed.
        QList<Manifest> manifests = shipping.manifest;
        Manifest coatManifest = manifests.first();
        coatManifest.bindLineItemId = coat.id;
        coatManifest.bindOrderId = other.id;
        coatManifest.bindClient = second.id;
        coatManifest.bindBrand = coat.brand;
        manifests << coatManifest;
        shipping.manifest.clear();
        // The shipment keeps its own lists of line items, orders and clients beside the manifests.
        // The coat, order 2 and client 4 have to be added there too, or the two would disagree.
        shipping.bindLineItems << coat.id;
        shipping.bindOrder << other.id;
        shipping.bindContact << second.id;
        // at(2) needs at least three demo line items.
        shipping.lineItemsData = {items.at(2), coat};
        f.put(docpath::shipping(kTeam, shipping.id), shipping);
        for (Manifest manifest : manifests) {
            manifest.teamId = kTeam;
            manifest.fisycalMonth = month;
            f.put(docpath::manifest(kTeam, shipping.id, manifest.bindLineItemId), manifest);
        }

        // Taken by value, because the team id is changed before the product is stored.
        for (Product product : DemoData::products()) {
            product.teamId = kTeam;
            f.put(docpath::product(kTeam, product.id), product);
        }
        for (PurchaseOrder purchase : DemoData::purchaseOrders()) {
            purchase.teamId = kTeam;
            f.put(docpath::purchase(kTeam, purchase.id), purchase);
        }
        // Brand names are kept upper-cased, as the brand picker writes them.
        for (Brand brand : DemoData::brands()) {
            brand.name = brand.name.toUpper();
            f.put(docpath::brand(kTeam, brand.id), brand);
        }

        const QStringList categories {QStringLiteral("未分类"), QStringLiteral("房租"),
            QStringLiteral("外包服务"), QStringLiteral("保险")};
        for (int i = 0; i < categories.size(); ++i) {
            // Four entries, e0 to e3, an hour apart, with the amounts 351, 1351, 2351 and 3351.
            // The third is the one income and the one with a note, so the ledger shows both kinds
            // of entry and rows with and without a note.
            Transaction entry;
            entry.id = QStringLiteral("e%1").arg(i);
            entry.isExpense = i != 2;
            entry.amount = Decimal(351 + 1000 * i);
            entry.category = categories.at(i);
            entry.note = i == 2 ? QStringLiteral("机场出租车") : QString();
            entry.timestamp = now - i * 3600;
            entry.fisycalMonth = month;
            entry.teamId = kTeam;
            f.put(docpath::transaction(kTeam, entry.id), entry);
        }

        // One document of each type, d-Invoice and d-Receipt, both bound to the first order, its
        // first line item and both clients. That lets the order, line item and client screens find
        // them, as well as the document centre.
        for (const QString &type : {QStringLiteral("Invoice"), QStringLiteral("Receipt")}) {
            Document document;
            document.id = QStringLiteral("d-") + type;
            document.category = QStringLiteral("TaxDoc");
            document.TeamId = kTeam;
            document.url = QStringLiteral("file:///nowhere/") + document.id;
            document.meta.type = type;
            document.meta.issuer = QStringLiteral("Boutique Montenapoleone");
            document.meta.docNum = QStringLiteral("FA-2024-0193");
            document.meta.amount = Decimal(4210);
            document.meta.physicalMonth = month;
            document.bind.order = {order.id};
            document.bind.lineItem = {items.first().id};
            document.bind.client = {clients.first().id, second.id};
            f.put(docpath::document(kTeam, document.category, document.id), document);
        }

        // Today's quotes of the purchase currency, one per source.
        CurrencyRateDocFile quotes;
        for (const QString &source :
            {QStringLiteral("UnionPay"), QStringLiteral("ALZFB"), QStringLiteral("BOC")}) {
            CurrencyRate quote;
            quote.id = source;
            quote.source_code = source;
            // The date is always today's and the time fixed, so the quotes stay current whichever
            // day the test runs.
            quote.date = QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(" 09:30:00");
            // The rate is read from text, so it does not pass through a binary floating-point
            // number first. The result is used without a check because the literal is fixed and
            // well formed.
            quote.hui_sell = *Decimal::fromString(QStringLiteral("7.8163"));
            quote.hui_buy = *Decimal::fromString(QStringLiteral("7.7518"));
            quotes.data << quote;
        }
        f.put(docpath::rate(u"eur"), quotes);

        ReportFilter report;
        report.id = QStringLiteral("r1");
        report.name = QStringLiteral("本月订单");
        report.subFilter.status = {QStringLiteral("待采购")};
        f.put(docpath::reportFilter(kTeam, report.id), report);

        // The figures are nested by year, figure and month. For a fiscal month whose text starts
        // with 2024 and ends in 05, the document holds "2024", then "orderSale", then "05" with
        // 16360.03.
        QJsonObject figures;
        for (const char *figure : {"orderSale", "orderCost", "income", "expense", "shippingCost"})
            figures.insert(QString::fromLatin1(figure), QJsonObject {{month.right(2), 16360.03}});
        f.putRaw(docpath::finance(kTeam), QJsonObject {{month.left(4), figures}});
    }

    // Changes the named fields of a record that seedRecords() has stored and leaves its other
    // fields alone. A failed check returns from this function alone, so the seeding carries on and
    // the failure is still recorded.
    void patch(const QString &path, const QJsonObject &fields)
    {
        // The error is read only when the write failed, since a successful result has none to
        // give.
        const Result<void> written = f.db->document(path).update(docdb::FieldMap(fields));
        QVERIFY2(written, qPrintable(written ? QString() : written.error().message));
    }

    // A large team after a busy year, over the small team's records: eight- and nine-digit figures in
    // each of the thirteen months (a loss and a quiet month among them), more clients and products than a
    // list shows at once, five-digit client numbers, long names, SKUs and size lists, nine-digit amounts on
    // the ledger, the open line items and the stored value, and a client with more line items and shipped
    // pieces than the tabs of its page show at once.
    void seedBusyRecords()
    {
        const qint64 now = nowSeconds();
        QString month = currentFiscalMonthString();
        const QString lastMonth = shiftFiscalMonth(MonthDirection::back, month);
        QJsonObject years;
        // Runs from the current month back to the same month a year earlier, 13 passes in all, so
        // the figures always touch two years. Starting in May 2025, the fifth step back reaches
        // December 2024 and begins a second year object.
        for (int back = 0; back <= 12; ++back, month = shiftFiscalMonth(MonthDirection::back, month)) {
            // toObject() returns a copy. What earlier passes stored for this year is fetched,
            // extended and put back at the end of the pass; without that, each month would wipe
            // the ones before it.
            QJsonObject year = years.value(month.left(4)).toObject();
            // Only orderSale varies by month: it falls by a million per step, from 223483581.25 to
            // 211483581.25 twelve months back. With the scale of 0.001, the sixth month back shows
            // about 217483.58.
            const QList<std::pair<const char *, double>> figures {{"orderSale", 223483581.25 - back * 1e6},
                {"income", 12345678.75}, {"expense", 98765432.5}, {"orderCost", 187654321.25},
                {"shipping", 7654321.5}, {"purchase", 123456789.75}, {"stockCost", 3456789.25}};
            // Half a year back, a quiet month: its figures are far shorter than its neighbours'.
            const double scale = back == 6 ? 0.001 : 1;
            for (const auto &[name, value] : figures) {
                QJsonObject byMonth = year.value(QString::fromLatin1(name)).toObject();
                byMonth.insert(month.right(2), value * scale);
                year.insert(QString::fromLatin1(name), byMonth);
            }
            years.insert(month.left(4), year);
        }
        f.putRaw(docpath::finance(kTeam), years);

        const QStringList grades {
            QStringLiteral("Potential"), QStringLiteral("VIP"), QStringLiteral("Platinum")};
        for (int i = 0; i < 130; ++i) {
            // Each client starts as a copy of the first demo client, so the fields not set below
            // are the same for all 130.
            Client client = DemoData::clients().first();
            // Padded to three digits, busy000 to busy129, so sorting the ids as text gives the
            // same order as sorting by number.
            client.id = QStringLiteral("busy%1").arg(i, 3, 10, QChar(u'0'));
            // The numbers rise in steps of 7 from 10000 to 10000 + 7 × 129 = 10903, which keeps
            // them at five digits and makes busy129 the client with the highest number.
            client.clientId = 10000 + 7 * i;
            client.name = QStringLiteral("Alessandra Bianchi-Rossi di Montenapoleone %1").arg(i);
            client.level = grades.at(i % grades.size());
            client.createdTimeStamp = now - i;
            // Subtracting i gives each client a different amount, so a list sorted by it has one
            // definite order.
            client.clientDepositSummary = ClientDepositSummary {223483581 - i, 98765432};
            client.totalSale = *Decimal::fromString(u"223483581.25");
            client.totalOrder = 12345;
            QJsonObject stored = toJson(client);
            // Last month's sales go under the year as in seedRecords(), but here the year and
            // month are cut from the text of the previous fiscal month.
            stored.insert(lastMonth.left(4),
                QJsonObject {
                    {QStringLiteral("totalSale"), QJsonObject {{lastMonth.right(2), 98765432.25 - i}}}});
            f.putRaw(docpath::client(kTeam, client.id), stored);
        }

        const QStringList sizes {QStringLiteral("XXS/FR32/IT36"), QStringLiteral("XS/FR34/IT38"),
            QStringLiteral("S/FR36/IT40"), QStringLiteral("M/FR38/IT42"), QStringLiteral("L/FR40/IT44"),
            QStringLiteral("XL/FR42/IT46"), QStringLiteral("XXL/FR44/IT48")};
        for (int i = 0; i < 60; ++i) {
            Product product = DemoData::products().first();
            product.id = QStringLiteral("busy%1").arg(i, 3, 10, QChar(u'0'));
            product.teamId = kTeam;
            product.isActive = true;
            product.modifiedTime = now - i;
            product.meta.sku = QStringLiteral("S51WG0418P4745H9097-%1").arg(i, 3, 10, QChar(u'0'));
            product.meta.brandName = QStringLiteral("MAISON MARGIELA");
            product.meta.season = QStringLiteral("2024FW");
            product.meta.name = QStringLiteral("双面羊绒大衣 长款落肩系带款");
            // The sizes copied from the demo product are dropped, so that just the seven long size
            // names remain.
            product.size.clear();
            for (const QString &name : sizes) {
                ProductSize size;
                size.sku = product.meta.sku;
                size.sizeName = name;
                size.qty = 1200;
                size.sold = 3;
                size.stockValue = *Decimal::fromString(u"31926225.75");
                product.size << size;
            }
            // The summary is set by hand and is not the sum of the sizes: seven sizes of 1200
            // pieces make 8400, while the total says 123456. What matters to the layout is the
            // number of digits.
            product.summary.totalQty = 123456;
            product.summary.stockValue = *Decimal::fromString(u"223483581.25");
            f.put(docpath::product(kTeam, product.id), product);
        }

        // Entries e0 to e3 come from seedRecords(). Their amounts alone are raised to nine digits,
        // so their categories, the note and the times stay.
        for (int i = 0; i < 4; ++i)
            patch(docpath::transaction(kTeam, QStringLiteral("e%1").arg(i)),
                QJsonObject {{QStringLiteral("amount"), 123456789.25 + i}});
        // More entries than the ledger shows at once.
        for (int i = 4; i < 40; ++i) {
            Transaction entry;
            entry.id = QStringLiteral("e%1").arg(i);
            // Every third entry is an income: of the 36 added here, numbers 4 to 39, that makes 12
            // incomes and 24 expenses. Together with e0 to e3 the ledger holds 40.
            entry.isExpense = i % 3 != 0;
            entry.amount = *Decimal::fromString(u"98765432.75");
            entry.category = QStringLiteral("外包服务");
            entry.note = QStringLiteral("米兰时装周期间的司机与翻译服务");
            entry.timestamp = now - i * 3600;
            entry.fisycalMonth = currentFiscalMonthString();
            entry.teamId = kTeam;
            f.put(docpath::transaction(kTeam, entry.id), entry);
        }
        // Pairs of order id and line item id, needed together because a line item is stored below
        // its order. They name the five items from seedRecords(): 1 to 3 on order 1, 4 and 5 on
        // order 2. If the ids change there, this list has to follow.
        const QList<std::pair<QString, QString>> items {{QStringLiteral("1"), QStringLiteral("1")},
            {QStringLiteral("1"), QStringLiteral("2")}, {QStringLiteral("1"), QStringLiteral("3")},
            {QStringLiteral("2"), QStringLiteral("4")}, {QStringLiteral("2"), QStringLiteral("5")}};
        for (const auto &[order, item] : items)
            patch(docpath::lineItem(kTeam, order, item),
                QJsonObject {
                    {QStringLiteral("unitCost"), 98765432.25}, {QStringLiteral("unitPrice"), 223483581.25}});
        patch(docpath::shipping(kTeam, QStringLiteral("1")),
            QJsonObject {{QStringLiteral("shippingCost"), 7654321.5}});

        // The client the client tab opens on (the highest number) bought more pieces than its page's
        // tabs show at once, at nine-digit prices, each shipped.
        const QString busiest = QStringLiteral("busy129");
        // The order, its line items and their manifests all have to carry the same client, order
        // and shipment ids, because each record keeps its own copy of these links.
        Order big = DemoData::orders().first();
        big.id = QStringLiteral("busy-order");
        big.bindContact = busiest;
        big.bindShipping = {QStringLiteral("1")};
        big.orderDate = now;
        big.fisycalMonth = currentFiscalMonthString();
        f.put(docpath::order(kTeam, big.id), big);
        // 25 line items a minute apart, busy-item-00 to busy-item-24, each with its manifest.
        for (int i = 0; i < 25; ++i) {
            OrderLineItem item = DemoData::lineItems().first();
            item.id = QStringLiteral("busy-item-%1").arg(i, 2, 10, QChar(u'0'));
            item.teamId = kTeam;
            item.bindOrder = big.id;
            item.bindContact = busiest;
            item.bindShipping = QStringLiteral("1");
            item.brand = QStringLiteral("BALENCIAGA");
            item.sizeType = QStringLiteral("女士服装");
            item.status = QStringLiteral("已发货");
            item.timeStamp = now - i * 60;
            item.fisycalMonth = big.fisycalMonth;
            item.unitCost = *Decimal::fromString(u"98765432.25");
            item.unitPrice = *Decimal::fromString(u"223483581.25");
            f.put(docpath::lineItem(kTeam, big.id, item.id), item);
            // Stored below shipment 1 under the line item's id, like the small team's manifests.
            // The lists inside the shipment record itself are left as they are.
            Manifest manifest;
            manifest.bindLineItemId = item.id;
            manifest.bindShippingId = QStringLiteral("1");
            manifest.bindOrderId = big.id;
            manifest.bindClient = busiest;
            manifest.bindBrand = item.brand;
            manifest.shippingCost = *Decimal::fromString(u"7654321.5");
            manifest.fees = *Decimal::fromString(u"123456.75");
            manifest.timeStamp = item.timeStamp;
            manifest.teamId = kTeam;
            f.put(docpath::manifest(kTeam, manifest.bindShippingId, item.id), manifest);
        }
    }
};

// Where a screen opens: a page of the window's detail area, a page its design centres in the window
// (the sign-in and the onboarding), or a sheet or popup over the window.
enum class Place { Page, CentredPage, Window };

// For whom a screen is checked: a team's screens with its records and without, those that need the
// records with them only, the screens that show the team's figures and long lists also for the busy
// team, and the sign-in and onboarding pages of nobody and of a new user.
enum class For { AnyTeam, SmallTeam, AnyTeamAndBusy, RecordsAndBusy, SignedOut, NewUser };

// Decides how many test rows a screen gets, since each program is tried at two window sizes:
// AnyTeamAndBusy gives three programs and six rows, SignedOut one program and two rows.
QList<Who> programsFor(For scope)
{
    switch (scope) {
    case For::AnyTeam:
        return {Who::SmallTeam, Who::EmptyTeam};
    case For::SmallTeam:
        return {Who::SmallTeam};
    case For::AnyTeamAndBusy:
        return {Who::SmallTeam, Who::EmptyTeam, Who::BusyTeam};
    case For::RecordsAndBusy:
        return {Who::SmallTeam, Who::BusyTeam};
    case For::SignedOut:
        return {Who::SignedOut};
    case For::NewUser:
        return {Who::NewUser};
    }
    return {};
}

// One screen of the program: for whom, where it opens and how the user reaches it.
struct Screen {
    // Goes into the test row's name and from there into the screenshot's file name, so it should
    // be unique and free of characters a file name cannot hold.
    const char *name;
    For scope;
    Place place;
    // Receives the program as the rows before left it, so it has to go to its tab by itself. It
    // returns the widget to check, which may be a part of the window that opened, or null if the
    // screen could not be reached, and then the row fails.
    std::function<QWidget *(Program &)> open;
};

// Lets everything that a screen starts when shown settle: listeners, queued refreshes, layouts.
void settle()
{
    // Works through what is already waiting. Callers that depend on something arriving later, such
    // as the rows of a list, wait for that with QTest::qWaitFor instead.
    processPostedEvents(4);
    QApplication::processEvents();
}

// Needs one of the three team programs, because the others never get as far as the content view.
// The current screen is asked for after settling, when the change of tab has taken effect.
QWidget *tab(Program &program, Tab tab)
{
    program.content()->setSelectedTab(tab);
    settle();
    return program.content()->currentScreen();
}

// One tab can hold several of the views the table asks for: on the finance tab this finds the
// ledger, the saved reports or the finance view itself. The screen itself is tried first, as
// findChild() looks only below the widget it is called on. The result is null if there is no such
// view.
template<class T> T *on(Program &program, Tab screen)
{
    QWidget *shown = tab(program, screen);
    auto *found = qobject_cast<T *>(shown);
    return found ? found : shown->findChild<T *>();
}

// Accepts a null root, so it can be wrapped directly around a call that may have failed to open
// its sheet. The null then reaches the caller, which can end the row with a clear failure.
template<class T> T *in(QWidget *root)
{
    return root ? root->findChild<T *>() : nullptr;
}

// The drawn button of \a root with \a title.
ui::Button3 *titled(QWidget *root, const QString &title)
{
    // Compares the whole title exactly and takes the first match, so a changed label makes the
    // rows that look for it fail as not opened.
    for (ui::Button3 *button : root->findChildren<ui::Button3 *>())
        if (button->title() == title) return button;
    return nullptr;
}

// The sheet or popup that \a action opens: a dialog or popup shown since, else any window shown since.
QWidget *opened(const std::function<void()> &action)
{
    // Remembers just the windows visible now. A dialog that already exists but is hidden therefore
    // counts as opened when the action shows it again.
    QList<QWidget *> before;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible()) before << top;
    // The action has to return while its window is still up. A dialog run with exec() would block
    // here until somebody closed it.
    action();
    settle();
    QWidget *found = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible() || before.contains(top)) continue;
        const Qt::WindowType type = top->windowType();
        // A dialog, sheet or popup wins at once. Other top-level widgets are kept as a fallback,
        // the last one found counting, since a plain window may be what the action opened.
        if (type == Qt::Dialog || type == Qt::Sheet || type == Qt::Popup) return top;
        found = top;
    }
    return found;
}

// The onboarding on the route the user chose (1 join a team, 2 create one).
QWidget *onboardingRoute(Program &program, int route)
{
    auto *onboarding = qobject_cast<OnboardingView *>(program.gate->mainLayer());
    // Three rows share the new user's program, at two window sizes each, so an earlier one may
    // have left the onboarding at a later stage. Going back to stage 0 makes the choice of route
    // work again.
    onboarding->setStage(0);
    onboarding->setJoinATeam(route);
    onboarding->confirmChoice();
    settle();
    return onboarding;
}

// The drill-down sheet of the overview's card for \a module.
QWidget *drillDown(Program &program, indexModuleType module)
{
    // A card may come a while after the tab: the best clients are worked out when the client list is
    // next cached.
    QWidget *overview = tab(program, Tab::first);
    // The cards are looked up afresh on each try, because the overview may get new ones while the
    // wait runs. If none appears before the time limit, the function returns null and the row
    // fails.
    IndexModuelCardView *found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (IndexModuelCardView *card : overview->findChildren<IndexModuelCardView *>())
            if (card->tile().opens == module) found = card;
        return found != nullptr;
    });
    // The signal is emitted directly rather than through a mouse click, so it works wherever the
    // card lies on the page, even if it is scrolled out of view.
    return found ? opened([&] { Q_EMIT found->clicked(); }) : nullptr;
}

SettingView *settings(Program &program, settingCat category)
{
    auto *screen = on<SettingView>(program, Tab::sixth);
    // The settings screen is shared between rows and keeps its last category, so each row sets the
    // category itself.
    screen->setSetType(category);
    settle();
    return screen;
}

QWidget *settingsPage(Program &program, settingCat category, detailType page)
{
    // The category is set and settled before its page is chosen. Whether the page belongs to that
    // category is not checked here; the table rows have to pair them correctly.
    SettingView *screen = settings(program, category);
    screen->setPresentDetail(page);
    settle();
    return screen;
}

ClientDetailView *clientPage(Program &program)
{
    return in<ClientDetailView>(tab(program, Tab::second));
}

QWidget *clientTab(Program &program, const char *type)
{
    ClientDetailView *page = clientPage(program);
    // The filter stays set on the shared page. Rows that use clientPage() alone get whichever of
    // its tabs an earlier row chose.
    page->setFilterType(QString::fromLatin1(type));
    settle();
    return page;
}

OrderPage *orderPage(Program &program)
{
    // No order is selected here: the page shows the one the order tab opens with. The rows that
    // use it are limited to the small team, which has orders.
    return in<OrderPage>(tab(program, Tab::third));
}

ShippingDetailView *shipmentPage(Program &program)
{
    return in<ShippingDetailView>(tab(program, Tab::forth));
}

// The product tab with its first product shown.
ProductListView *productPage(Program &program)
{
    auto *products = on<ProductListView>(program, Tab::eighth);
    // Three steps that depend on each other: the list has to have a row before row 0 can be
    // selected, and the product's details arrive some time after the selection. A product id that
    // is no longer empty shows that they are there.
    QListView *list = products->listView();
    (void)QTest::qWaitFor([&] { return list->model()->rowCount() > 0; });
    list->setCurrentIndex(list->model()->index(0, 0));
    (void)QTest::qWaitFor([&] { return !products->detailView()->model()->product().id.isEmpty(); });
    settle();
    return products;
}

// The new-order form \a sheet holds, with a custom line item whose brand picker has \a typed in it.
QWidget *typedBrand(QWidget *sheet, const char *typed)
{
    // Returns the sheet and not the picker, so the check covers the form together with the
    // suggestions open over it. If the form or the picker is not found, it returns null and the
    // row fails.
    auto *form = in<NewOrderView>(sheet);
    if (!form) return nullptr;
    form->addCustomLineItem();
    settle();
    auto *picker = in<BrandPickerView>(form);
    if (!picker) return nullptr;
    picker->setInput(QString::fromUtf8(typed));
    settle();
    return sheet;
}

// A one-page PDF of that name, written once, for the screens that show a file made elsewhere.
QString samplePdf(const QString &name)
{
    // Static, so the folder and its files last until the test program ends. A viewer may still
    // have the file open after the row that asked for it.
    static QTemporaryDir folder;
    const QString path = folder.filePath(name);
    if (!QFile::exists(path)) {
        // The painter is declared after the writer and so is destroyed first, which finishes the
        // page. Both are gone by the end of this block, so the file is complete before its path is
        // returned.
        QPdfWriter writer(path);
        QPainter painter(&writer);
        painter.drawText(QPointF(400, 400), QStringLiteral("VemorERP"));
    }
    return path;
}

// The table of screens: a new page, sheet or popup is one row here.
const QList<Screen> &screens()
{
    using P = Program;
    // Built once and kept, because a test row carries just an index into it. The rows run in this
    // order against shared programs, so an entry that changes a page for good affects those below
    // it.
    static const QList<Screen> table {
        // The sign-in page and the onboarding of a new user.
        {"sign-in", For::SignedOut, Place::CentredPage, [](P &p) { return p.gate->mainLayer(); }},
        {"sign-up", For::SignedOut, Place::CentredPage,
            [](P &p) {
                // Nothing switches the page back to sign-in afterwards, so the plain sign-in entry
                // has to stay above this one. The same holds for the onboarding entry and the two
                // routes below it.
                auto *login = qobject_cast<LoginView *>(p.gate->mainLayer());
                login->switchPage(false);
                settle();
                return login;
            }},
        // The team server's key, asked over the sign-in; its longest reason.
        {"server key", For::SignedOut, Place::Window,
            [](P &p) {
                // open() returns at once, unlike exec(), so the check can run while the dialog is
                // up. The dialog is returned directly, without opened(), because its pointer is
                // known. It deletes itself when closePopups() closes it.
                auto *dialog = new ServerKeyDialog(
                    QStringLiteral("db.example.lan:5432/vemor"), ServerKeyAsk::Changed, p.window.get());
                dialog->setAttribute(Qt::WA_DeleteOnClose);
                dialog->open();
                return dialog;
            }},
        {"onboarding", For::NewUser, Place::CentredPage, [](P &p) { return p.gate->mainLayer(); }},
        {"onboarding new team", For::NewUser, Place::CentredPage, [](P &p) { return onboardingRoute(p, 2); }},
        {"onboarding join a team", For::NewUser, Place::CentredPage,
            [](P &p) { return onboardingRoute(p, 1); }},

        // The window's nine screens.
        {"overview", For::AnyTeamAndBusy, Place::Page, [](P &p) { return tab(p, Tab::first); }},
        {"clients", For::AnyTeamAndBusy, Place::Page, [](P &p) { return tab(p, Tab::second); }},
        {"orders", For::AnyTeam, Place::Page, [](P &p) { return tab(p, Tab::third); }},
        {"shipments", For::AnyTeam, Place::Page, [](P &p) { return tab(p, Tab::forth); }},
        {"finance", For::AnyTeamAndBusy, Place::Page, [](P &p) { return tab(p, Tab::fifth); }},
        {"settings", For::AnyTeam, Place::Page, [](P &p) { return tab(p, Tab::sixth); }},
        {"user settings", For::AnyTeam, Place::Page, [](P &p) { return tab(p, Tab::seventh); }},
        {"products", For::AnyTeamAndBusy, Place::Page, [](P &p) { return tab(p, Tab::eighth); }},
        {"purchases", For::AnyTeam, Place::Page, [](P &p) { return tab(p, Tab::nineth); }},

        // The overview's cards and drill-downs.
        {"overview overdue orders", For::RecordsAndBusy, Place::Window,
            [](P &p) { return drillDown(p, indexModuleType::ODorder); }},
        {"overview purchase reminder", For::RecordsAndBusy, Place::Window,
            [](P &p) { return drillDown(p, indexModuleType::ODpurchase); }},
        {"overview unallocated freight", For::RecordsAndBusy, Place::Window,
            [](P &p) { return drillDown(p, indexModuleType::shippingCost); }},
        {"overview top clients", For::RecordsAndBusy, Place::Window,
            [](P &p) { return drillDown(p, indexModuleType::MVC); }},
        {"overview stored value", For::AnyTeamAndBusy, Place::Window,
            [](P &p) { return drillDown(p, indexModuleType::deposit); }},
        {"overview drill-down order", For::SmallTeam, Place::Window,
            [](P &p) {
                // Opens two windows on top of each other. The drill-down sheet is already visible
                // when the second opened() takes its list, so the result is the order's sheet and
                // not the drill-down.
                auto *drill = in<FeatureModuelSingleView>(drillDown(p, indexModuleType::ODorder));
                return drill ? opened([&] { drill->openRow(0); }) : nullptr;
            }},
        {"overview drill-down shipment", For::SmallTeam, Place::Window,
            [](P &p) {
                auto *drill = in<FeatureModuelSingleView>(drillDown(p, indexModuleType::shippingCost));
                return drill ? opened([&] { drill->openRow(0); }) : nullptr;
            }},
        {"overview drill-down client", For::SmallTeam, Place::Window,
            [](P &p) {
                auto *drill = in<FeatureModuelSingleView>(drillDown(p, indexModuleType::deposit));
                return drill ? opened([&] { drill->openRow(0); }) : nullptr;
            }},

        // The client tab: the page's tabs, sheets and what its lists open.
        {"client shipments", For::RecordsAndBusy, Place::Page, [](P &p) { return clientTab(p, "shipping"); }},
        {"client receipts", For::SmallTeam, Place::Page, [](P &p) { return clientTab(p, "receipt"); }},
        {"client note", For::SmallTeam, Place::Page, [](P &p) { return clientTab(p, "note"); }},
        {"client stats", For::SmallTeam, Place::Page, [](P &p) { return clientTab(p, "stats"); }},
        {"client editor", For::SmallTeam, Place::Window,
            [](P &p) { return opened([&] { clientPage(p)->openEditor(); }); }},
        {"client deposit", For::SmallTeam, Place::Window,
            [](P &p) { return opened([&] { clientPage(p)->openDepositSheet(); }); }},
        {"client stored-value statement", For::SmallTeam, Place::Window,
            [](P &p) {
                auto *chip = clientPage(p)->findChild<QWidget *>(QStringLiteral("chip-储值卡"));
                // The file is written before the action starts, so it is ready when the viewer
                // asks for it.
                const QString path = samplePdf(QStringLiteral("米兰买手工作室Receipt-income-1.pdf"));
                return opened([&] { p.navigator().openPdf(path, chip); });
            }},
        {"client new order", For::SmallTeam, Place::Window,
            [](P &p) { return opened([&] { (void)clientPage(p)->createOrder(); }); }},
        // The brand picker of a new line item, open under its field: a brand the team does not have yet
        // (the create row), or the team's brands that match.
        {"client new order, new brand typed", For::SmallTeam, Place::Window,
            [](P &p) {
                return typedBrand(opened([&] { (void)clientPage(p)->createOrder(); }), "MAISON MARGIELA NEW");
            }},
        {"client new order, brands matched", For::SmallTeam, Place::Window,
            [](P &p) { return typedBrand(opened([&] { (void)clientPage(p)->createOrder(); }), "MA"); }},
        {"client order sheet", For::SmallTeam, Place::Window,
            [](P &p) {
                // The list fills some time after its tab is chosen, and openRow(0) needs a row to
                // open, hence the wait.
                auto *records = in<RelatedRecordView>(clientTab(p, "order"));
                (void)QTest::qWaitFor([&] { return records->recordList()->model()->rowCount() > 0; });
                return opened([&] { records->openRow(0); });
            }},
        {"client shipment sheet", For::SmallTeam, Place::Window,
            [](P &p) {
                auto *records = in<RelatedRecordView>(clientTab(p, "shipping"));
                (void)QTest::qWaitFor([&] { return records->recordList()->model()->rowCount() > 0; });
                return opened([&] { records->openRow(0); });
            }},
        {"client document", For::SmallTeam, Place::Window,
            [](P &p) {
                auto *records = in<RelatedRecordView>(clientTab(p, "receipt"));
                (void)QTest::qWaitFor([&] { return records->documentList()->model()->rowCount() > 0; });
                return opened([&] { records->openDocument(0); });
            }},

        // The order tab: the order page and what it opens.
        {"new order", For::AnyTeam, Place::Window,
            [](P &p) { return opened([&] { on<OrderListView>(p, Tab::third)->openNewOrderForm(); }); }},
        // The form's client picker with the clients it found, and its rate picker.
        {"new order, clients found", For::SmallTeam, Place::Window,
            [](P &p) -> QWidget * {
                QWidget *sheet = opened([&] { on<OrderListView>(p, Tab::third)->openNewOrderForm(); });
                auto *picker = in<ClientPicker>(sheet);
                if (!picker) return nullptr;
                picker->setInput(QStringLiteral("客户"));
                settle();
                // An empty result list counts as not opened. Otherwise the row would pass without
                // having shown the found clients it is meant to check.
                return picker->resultList().isEmpty() ? nullptr : sheet;
            }},
        {"new order, client chosen", For::SmallTeam, Place::Window,
            [](P &p) -> QWidget * {
                QWidget *sheet = opened([&] { on<OrderListView>(p, Tab::third)->openNewOrderForm(); });
                auto *form = in<NewOrderView>(sheet);
                if (!form) return nullptr;
                // Client "4" is the second client from seedRecords(), the one with the long name,
                // the VIP grade and a deposit.
                form->summary()->chooseClient(QStringLiteral("4"));
                settle();
                return sheet;
            }},
        {"new order rate picker", For::AnyTeam, Place::Window,
            [](P &p) -> QWidget * {
                // The inner opened() brings up the order form and the outer one the rate picker
                // over it. The form is visible by then, so the outer call returns just the picker.
                auto *form
                    = in<NewOrderView>(opened([&] { on<OrderListView>(p, Tab::third)->openNewOrderForm(); }));
                return form ? opened([&] { form->summary()->openRatePicker(); }) : nullptr;
            }},
        {"order rate picker", For::SmallTeam, Place::Window,
            [](P &p) { return opened([&] { orderPage(p)->summary()->openRatePicker(); }); }},
        {"order boutique card", For::SmallTeam, Place::Window,
            [](P &p) { return opened([&] { orderPage(p)->openBoutiqueCard(); }); }},
        {"order shipment", For::SmallTeam, Place::Window,
            [](P &p) { return opened([&] { orderPage(p)->openShipment(QStringLiteral("1")); }); }},
        {"order payment", For::SmallTeam, Place::Window,
            [](P &p) {
                OrderPage *page = orderPage(p);
                // The page is passed along with its order, so it is fetched once, before the
                // action.
                return opened([&] { p.navigator().openPaymentSheet(page->order(), page); });
            }},
        {"order invoice", For::SmallTeam, Place::Window,
            [](P &p) {
                OrderPage *page = orderPage(p);
                return opened(
                    [&] { p.navigator().openInvoice(page->order(), page->lineItems(), page->summary()); });
            }},
        // A PDF shown in a window of the program, where the desktop has no PDF application.
        {"order invoice inside the program", For::SmallTeam, Place::Window,
            [](P &p) {
                const QString path = samplePdf(QStringLiteral("Order-4-MAISON MARGIELA-3947520.pdf"));
                return opened([&] { pdf::showPdfInside(path, orderPage(p)); });
            }},
        {"order documents", For::SmallTeam, Place::Window,
            [](P &p) {
                OrderPage *page = orderPage(p);
                return opened(
                    [&] { p.navigator().openOrderDocuments(page->order(), page->lineItems(), page); });
            }},
        {"order document relation picker", For::SmallTeam, Place::Window,
            [](P &p) {
                OrderPage *page = orderPage(p);
                QWidget *sheet = opened(
                    [&] { p.navigator().openOrderDocuments(page->order(), page->lineItems(), page); });
                auto *documents = in<RelatedInvoiceCenterView>(sheet);
                // The sheet with the order's documents is already open, so this returns the picker
                // that comes up over it.
                return documents ? opened([&] { documents->openBind(); }) : nullptr;
            }},
        {"line item documents", For::SmallTeam, Place::Window,
            [](P &p) {
                OrderPage *page = orderPage(p);
                // first() needs an order with at least one line item, which the small team's
                // records provide.
                return opened([&] { p.navigator().openLineItemDocuments(page->lineItems().first(), page); });
            }},
        {"order client", For::SmallTeam, Place::Window,
            [](P &p) {
                OrderPage *page = orderPage(p);
                return opened([&] { p.navigator().openClientSheet(page->order().bindContact, page); });
            }},
        {"line item picture", For::SmallTeam, Place::Window,
            [](P &p) { return opened([&] { orderPage(p)->editor()->openImageViewer(); }); }},
        {"line item quality control", For::SmallTeam, Place::Window,
            [](P &p) {
                ui::Button3 *chip = titled(orderPage(p)->editor(), QStringLiteral("质检"));
                return chip ? opened([&] { Q_EMIT chip->clicked(); }) : nullptr;
            }},
        {"line item shipment chip", For::SmallTeam, Place::Window,
            [](P &p) {
                auto *chip = in<SmartShippingButton>(orderPage(p));
                return chip ? opened([&] { chip->tap(); }) : nullptr;
            }},

        // The shipment tab: the shipment page and what it opens.
        {"create shipment", For::AnyTeam, Place::Window,
            [](P &p) { return opened([&] { on<ShippingListView>(p, Tab::forth)->toggleAddButton(); }); }},
        {"shipment status", For::SmallTeam, Place::Window,
            [](P &p) { return opened([&] { shipmentPage(p)->infoPart()->openStatusPicker(); }); }},
        {"shipment waybills", For::SmallTeam, Place::Window,
            [](P &p) { return opened([&] { shipmentPage(p)->openWaybills(); }); }},
        {"shipment add items", For::SmallTeam, Place::Window,
            [](P &p) { return opened([&] { shipmentPage(p)->addManifests(); }); }},
        {"shipment order", For::SmallTeam, Place::Window,
            [](P &p) { return opened([&] { shipmentPage(p)->openOrderPage(0); }); }},
        {"shipment notice", For::SmallTeam, Place::Window,
            [](P &p) {
                ShippingDetailView *page = shipmentPage(p);
                // The notice is opened at the rectangle of the shipment's first manifest row, so
                // that row's place is read from the view and passed along with its number.
                const QModelIndex first = page->manifestModel()->index(0, 0);
                return opened([&] { page->openNotice(0, page->manifestView()->visualRect(first)); });
            }},
        {"shipment quality control", For::SmallTeam, Place::Window,
            [](P &p) {
                ui::Button3 *button = titled(shipmentPage(p)->infoPart(), QStringLiteral("质检"));
                return button ? opened([&] { Q_EMIT button->clicked(); }) : nullptr;
            }},
        {"waybill builder", For::SmallTeam, Place::Window,
            [](P &p) {
                // The builder can be reached only from the waybill list, so that sheet is opened
                // first and stays open below the builder.
                QWidget *sheet = opened([&] { shipmentPage(p)->openWaybills(); });
                auto *list = in<SFwayBillListView>(sheet);
                return list ? opened([&] { list->openBuilder(); }) : nullptr;
            }},

        // The finance tab.
        {"finance help", For::AnyTeamAndBusy, Place::Window,
            [](P &p) {
                auto *tile = in<FinanceSummaryView>(tab(p, Tab::fifth));
                return opened([&] { Q_EMIT tile->clicked(); });
            }},
        {"new ledger entry", For::AnyTeam, Place::Window,
            [](P &p) {
                return opened([&] { on<AllTransactionView>(p, Tab::fifth)->openEditor(std::nullopt); });
            }},
        {"ledger entry", For::RecordsAndBusy, Place::Window,
            [](P &p) {
                auto *ledger = on<AllTransactionView>(p, Tab::fifth);
                // Just the id and the team are filled in, enough to name a stored entry. e0 exists
                // for both teams this row runs for, because the busy team's seeding changes its
                // amount and keeps its id.
                Transaction entry;
                entry.id = QStringLiteral("e0");
                entry.teamId = kTeam;
                return opened([&] { ledger->openEditor(entry); });
            }},
        {"ledger entry category", For::AnyTeam, Place::Window,
            [](P &p) {
                QWidget *sheet
                    = opened([&] { on<AllTransactionView>(p, Tab::fifth)->openEditor(std::nullopt); });
                auto *editor = in<NewTrasactionView>(sheet);
                // The category list is a second window over the entry editor, so this returns the
                // list and not the editor.
                return opened([&] { Q_EMIT editor->categoryButton()->clicked(); });
            }},
        {"document centre", For::AnyTeam, Place::Window,
            [](P &p) { return opened([&] { on<FinanceView>(p, Tab::fifth)->openDocumentCentre(); }); }},
        {"document centre document", For::SmallTeam, Place::Window,
            [](P &p) {
                QWidget *sheet = opened([&] { on<FinanceView>(p, Tab::fifth)->openDocumentCentre(); });
                auto *centre = in<InvoiceCenterView>(sheet);
                return opened([&] { centre->openDocument(0); });
            }},
        {"saved report", For::SmallTeam, Place::Window,
            [](P &p) {
                auto *reports = on<ReportFilterListView>(p, Tab::fifth);
                const QList<ReportFilter> saved = reports->model()->definitions();
                // Without a saved report the row fails as not opened. The small team has one, r1,
                // from seedRecords().
                return saved.isEmpty() ? nullptr : opened([&] { reports->editReportFilter(saved.first()); });
            }},
        {"new report", For::AnyTeam, Place::Window,
            [](P &p) {
                return opened([&] { on<ReportFilterListView>(p, Tab::fifth)->openNewFilterEditor(); });
            }},
        {"report condition", For::AnyTeam, Place::Window,
            [](P &p) {
                QWidget *sheet
                    = opened([&] { on<ReportFilterListView>(p, Tab::fifth)->openNewFilterEditor(); });
                auto *conditions = in<ReportSubfilterView>(sheet);
                return opened([&] { conditions->openOptions(QStringLiteral("状态")); });
            }},
        {"report brand condition", For::SmallTeam, Place::Window,
            [](P &p) {
                QWidget *sheet
                    = opened([&] { on<ReportFilterListView>(p, Tab::fifth)->openNewFilterEditor(); });
                auto *conditions = in<ReportSubfilterView>(sheet);
                // Brands are written by seedRecords(), which the empty team does not go through,
                // so this row is for the small team alone, unlike the status row above.
                return opened([&] { conditions->openOptions(QStringLiteral("品牌")); });
            }},

        // The settings: each category and each of its pages.
        {"settings finance", For::AnyTeam, Place::Page,
            [](P &p) { return settings(p, settingCat::finance); }},
        {"settings orders", For::AnyTeam, Place::Page, [](P &p) { return settings(p, settingCat::order); }},
        {"settings clients", For::AnyTeam, Place::Page, [](P &p) { return settings(p, settingCat::client); }},
        {"settings products", For::AnyTeam, Place::Page, [](P &p) { return settings(p, settingCat::stock); }},
        {"settings overview", For::AnyTeam, Place::Page, [](P &p) { return settings(p, settingCat::dash); }},
        {"settings team", For::AnyTeam, Place::Page,
            [](P &p) { return settingsPage(p, settingCat::team, detailType::teamInfo); }},
        {"settings overview modules", For::AnyTeam, Place::Page,
            [](P &p) { return settingsPage(p, settingCat::dash, detailType::dash); }},
        {"settings payment methods", For::AnyTeam, Place::Page,
            [](P &p) { return settingsPage(p, settingCat::finance, detailType::paymentMethod); }},
        {"settings expense types", For::AnyTeam, Place::Page,
            [](P &p) { return settingsPage(p, settingCat::finance, detailType::expensetype); }},
        {"settings income types", For::AnyTeam, Place::Page,
            [](P &p) { return settingsPage(p, settingCat::finance, detailType::incomeType); }},
        {"settings currency", For::AnyTeam, Place::Page,
            [](P &p) { return settingsPage(p, settingCat::finance, detailType::currency); }},
        {"settings qr payment", For::AnyTeam, Place::Page,
            [](P &p) { return settingsPage(p, settingCat::finance, detailType::pos); }},
        {"settings sources", For::AnyTeam, Place::Page,
            [](P &p) { return settingsPage(p, settingCat::order, detailType::purchaseType); }},
        {"settings couriers", For::AnyTeam, Place::Page,
            [](P &p) { return settingsPage(p, settingCat::order, detailType::courier); }},
        {"settings rates", For::AnyTeam, Place::Page,
            [](P &p) { return settingsPage(p, settingCat::order, detailType::rate); }},
        {"settings seasons", For::AnyTeam, Place::Page,
            [](P &p) { return settingsPage(p, settingCat::stock, detailType::season); }},
        {"settings sizes", For::AnyTeam, Place::Page,
            [](P &p) { return settingsPage(p, settingCat::stock, detailType::sku); }},
        {"settings client grades", For::AnyTeam, Place::Page,
            [](P &p) { return settingsPage(p, settingCat::client, detailType::clientLevel); }},
        {"settings client number", For::AnyTeam, Place::Page,
            [](P &p) { return settingsPage(p, settingCat::client, detailType::clientId); }},
        {"settings documents", For::AnyTeam, Place::Page,
            [](P &p) { return settingsPage(p, settingCat::client, detailType::Invoice); }},
        {"settings client import", For::AnyTeam, Place::Page,
            [](P &p) { return settingsPage(p, settingCat::client, detailType::importClient); }},
        {"settings size table", For::AnyTeam, Place::Window,
            [](P &p) {
                auto *sizes = in<DictionaryEditingView>(settingsPage(p, settingCat::stock, detailType::sku));
                // firstKey() needs a size table with at least one entry.
                return opened([&] { sizes->openItems(sizes->dic().firstKey()); });
            }},
        {"settings document field", For::AnyTeam, Place::Window,
            [](P &p) {
                auto *documents
                    = in<InvoiceSettingView>(settingsPage(p, settingCat::client, detailType::Invoice));
                return opened([&] { documents->openSetting(InvoiceSettingView::generalField().first()); });
            }},
        {"settings client grade", For::AnyTeam, Place::Window,
            [](P &p) {
                auto *grades = in<ClientLevelSettingView>(
                    settingsPage(p, settingCat::client, detailType::clientLevel));
                return opened([&] { grades->openEditor(0); });
            }},
        {"settings add member", For::AnyTeam, Place::Window,
            [](P &p) {
                auto *team = in<TeamSettingView>(settingsPage(p, settingCat::team, detailType::teamInfo));
                return opened([&] { team->setShowAddMember(true); });
            }},
        {"settings qr payment tutorial", For::AnyTeam, Place::Window,
            [](P &p) {
                auto *pos = in<AlipaySettingView>(settingsPage(p, settingCat::finance, detailType::pos));
                return opened([&] { pos->toggleTutorial(); });
            }},

        {"settings support ticket", For::AnyTeam, Place::Window,
            [](P &p) {
                auto *support
                    = in<CustomerServiceView>(settingsPage(p, settingCat::team, detailType::contact));
                return opened([&] { support->toggleEmail(); });
            }},
        {"settings client import error", For::AnyTeam, Place::Page,
            [](P &p) {
                QWidget *screen = settingsPage(p, settingCat::client, detailType::importClient);
                auto *import = in<ClientImportView>(screen);
                // The header has none of a client list's columns, and the second line has fewer
                // fields than the first. The file is closed so that its text is on disk before the
                // import reads it, and it is deleted when this function returns, which is why the
                // errors are waited for here.
                QTemporaryFile file;
                if (file.open()) file.write("not,a,client,file\n1,2\n");
                file.close();
                (void)import->chooseFile(file.fileName());
                (void)QTest::qWaitFor([&] { return !import->shownErrors().isEmpty(); });
                settle();
                return screen;
            }},

        // The user's own settings.
        {"user picture", For::AnyTeam, Place::Window,
            [](P &p) { return opened([&] { on<UserSettingView>(p, Tab::seventh)->toggleImagePicker(); }); }},
        {"account deletion", For::AnyTeam, Place::Window,
            [](P &p) {
                return opened([&] { on<UserSettingView>(p, Tab::seventh)->toggleOptoutInstruction(); });
            }},

        // Products and purchase orders.
        {"new product", For::AnyTeam, Place::Window,
            [](P &p) { return opened([&] { on<ProductListView>(p, Tab::eighth)->toggleAddproduct(); }); }},
        {"product page", For::SmallTeam, Place::Page, [](P &p) -> QWidget * { return productPage(p); }},
        {"product search", For::AnyTeam, Place::Window,
            [](P &p) {
                // The tab is chosen before the action, since its screen is also passed to the
                // search.
                QWidget *screen = tab(p, Tab::eighth);
                return opened([&] { p.navigator().openProductSearch({}, {}, screen); });
            }},
        {"product related sales", For::SmallTeam, Place::Window,
            [](P &p) {
                return opened([&] { on<ProductListView>(p, Tab::eighth)->detailView()->openRelatedSales(); });
            }},
        {"product new order", For::SmallTeam, Place::Window,
            [](P &p) -> QWidget * {
                QWidget *sales = opened([&] { productPage(p)->detailView()->openRelatedSales(); });
                // The button is found by its object name, not its label. Both the sales sheet and
                // the button may be missing, and either case gives null, so the row fails as not
                // opened.
                auto *button = sales ? sales->findChild<ui::Tappable *>(QStringLiteral("newOrder")) : nullptr;
                return button ? opened([&] { Q_EMIT button->clicked(); }) : nullptr;
            }},
        {"product related purchases", For::SmallTeam, Place::Window,
            [](P &p) {
                return opened(
                    [&] { on<ProductListView>(p, Tab::eighth)->detailView()->openRelatedPurchases(); });
            }},
        {"new purchase", For::AnyTeam, Place::Window,
            [](P &p) { return opened([&] { on<PurchaseListView>(p, Tab::nineth)->toggleAddButton(); }); }},
        {"purchase fees", For::SmallTeam, Place::Window,
            [](P &p) {
                return opened([&] { on<PurchaseListView>(p, Tab::nineth)->detailPage()->openFees(); });
            }},
        {"purchase receiving", For::SmallTeam, Place::Window,
            [](P &p) {
                return opened([&] { on<PurchaseListView>(p, Tab::nineth)->detailPage()->openReceiving(); });
            }},
        {"purchase receipts", For::SmallTeam, Place::Window,
            [](P &p) {
                return opened([&] { on<PurchaseListView>(p, Tab::nineth)->detailPage()->openReceipts(); });
            }},
        {"purchase products", For::SmallTeam, Place::Window,
            [](P &p) {
                return opened([&] { on<PurchaseListView>(p, Tab::nineth)->detailPage()->openSearch(); });
            }},
        {"purchase sizes", For::SmallTeam, Place::Window,
            [](P &p) {
                PurchaseRecordView *page = on<PurchaseListView>(p, Tab::nineth)->detailPage();
                // Taken straight from the demo data. The product stored for the team is the same
                // one with the team's id set.
                const QList<Product> products = DemoData::products();
                return opened([&] { page->openSkuChoice(products.first()); });
            }},
    };
    return table;
}

} // namespace

// Every page, sheet and popup, at the smallest window the program allows and at a large one, with a
// small team's records and with an empty team: no text cut without "…", nothing squashed below the
// size it needs, no sheet or popup outside the window, every page's content at its top. With
// VEMOR_SCREENSHOT_DIR set, each screen is also saved there as the screen shows it.
class TestScreensFit : public QObject {
    Q_OBJECT
private:
    // Kept for the whole run, so seeding and launching happen once for each kind of user and not
    // for each row. The price is that a row's changes, such as the selected tab, are still there
    // for the next row with the same user.
    std::map<Who, std::unique_ptr<Program>> m_programs;

    // Closes the sheets and popups a screen left open; the programs' windows stay.
    void closePopups()
    {
        // The programs' own windows are listed first so they are spared. Any other visible
        // top-level widget is closed, because one left open would lie over the next row's
        // screenshot and would already be visible when opened() looks for new windows.
        QList<QWidget *> windows;
        for (const auto &[who, program] : m_programs)
            windows << program->window.get();
        for (QWidget *top : QApplication::topLevelWidgets())
            if (!windows.contains(top) && top->isVisible()) top->close();
        settle();
    }

    // The window with its sheets and popups as the screen shows them: the real screen under an X
    // server, else the window's picture with the others drawn where they lie.
    static void snap(QWidget *window)
    {
        const QString dir = qEnvironmentVariable("VEMOR_SCREENSHOT_DIR");
        // Without the variable no pictures are taken.
        if (dir.isEmpty()) return;
        QDir().mkpath(dir);
        // The row's name with its spaces replaced: "clients, busy team, large window" is saved as
        // clients,_busy_team,_large_window.png.
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
        QPixmap picture;
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            // Window 0 stands for the whole screen, so the picture holds whatever is on it,
            // including sheets and popups.
            picture = window->screen()->grabWindow(0);
        } else {
            // grab() draws a widget and its children but not other top-level windows, so those are
            // painted on afterwards at their offset. With the window at (100, 50) and a popup at
            // (340, 210), the popup is drawn at (240, 160).
            picture = window->grab();
            QPainter painter(&picture);
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top != window && top->isVisible())
                    painter.drawPixmap(top->geometry().topLeft() - window->geometry().topLeft(), top->grab());
        }
        picture.save(dir + u'/' + name + QStringLiteral(".png"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the programs are built, because their records take the current date from the
        // local clock. A fixed time zone keeps dates and times on the screens from depending on
        // the machine.
        qputenv("TZ", "Asia/Shanghai");
        ui::installAppStyle();
        // Static, so the folder is still there for whatever is logged while the programs are taken
        // down. The log goes there and not to its usual place.
        static QTemporaryDir analyticsDir;
        Analytics::setLogFilePath(analyticsDir.filePath(QStringLiteral("analytics.jsonl")));
        // The programs are built one after another, and each is hidden once it is up, so the next
        // one starts with no other main window on the screen.
        for (const Who who : {Who::SmallTeam, Who::EmptyTeam, Who::BusyTeam, Who::SignedOut, Who::NewUser}) {
            m_programs[who] = std::make_unique<Program>(who);
            m_programs[who]->window->hide();
        }
    }

    // Takes the windows down while the QApplication still exists, which widgets need.
    void cleanupTestCase() { m_programs.clear(); }

    void screenFits_data()
    {
        QTest::addColumn<int>("screen");
        QTest::addColumn<Who>("who");
        QTest::addColumn<bool>("smallest");
        // The index is stored rather than the entry, as the entry holds a function. The rows of
        // one screen stay next to each other, first the smallest window and then the large one for
        // each user.
        for (int i = 0; i < screens().size(); ++i) {
            const Screen &screen = screens().at(i);
            for (const Who who : programsFor(screen.scope))
                for (const bool smallest : {true, false})
                    QTest::addRow("%s, %s, %s", screen.name, describe(who),
                        smallest ? "smallest window" : "large window")
                        << i << who << smallest;
        }
    }

    void screenFits()
    {
        QFETCH(int, screen);
        QFETCH(Who, who);
        QFETCH(bool, smallest);
        Program &p = *m_programs.at(who);
        const Screen &row = screens().at(screen);
        QMainWindow *window = p.window.get();
        // One program's window at a time, as a person sees it.
        for (const auto &[other, program] : m_programs)
            if (other != who) program->window->hide();
        window->show();
        // The size is set before the screen is opened, so a page is laid out, and a popup placed,
        // at the size being tested.
        window->resize(smallest ? window->minimumSizeHint() : QSize(1600, 1000));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        settle();
        // Set up before the screen is opened, so that popups are closed even when a check below
        // returns early.
        auto done = qScopeGuard([this] { closePopups(); });

        QWidget *shown = row.open(p);
        QVERIFY2(shown, "the screen did not open");
        settle();
        // Collected and not checked one by one, so a single run reports all the faults of a
        // screen.
        QStringList faults = layoutcheck::widgetFaults(shown);
        // The entry may have returned a widget inside the sheet, so window() is used to reach the
        // sheet itself. Its place is compared with the program's window.
        if (row.place == Place::Window) {
            faults += layoutcheck::windowFaults(shown->window(), window);
            faults += layoutcheck::closeFaults(shown->window());
        }
        // A centred page has space above its content by design, so the check that content starts
        // at the top would always fail there.
        if (row.place != Place::CentredPage) faults += layoutcheck::topFaults(shown);

        // Saved before the result is decided, so a screen with faults has its picture too.
        snap(window);
        // More than one check may report the same fault, and it should count once in the total.
        faults.removeDuplicates();
        for (const QString &fault : std::as_const(faults))
            qWarning().noquote() << fault;
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 layout faults").arg(faults.size())));
    }
};

// Offscreen, the screen is as large as a desktop's, so a large window and its popups fit on it.
static int runScreensFit(int argc, char *argv[])
{
    // Declared before the application, so the screen description outlives the platform plugin that
    // reads it.
    QTemporaryDir config;
    // Matches the plain name only: a platform setting that already carries options is left as it
    // is. The screen of 1920×1200 leaves 320 pixels beside and 200 below a window of 1600×1000.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        QFile file(config.filePath(QStringLiteral("screen.json")));
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1200,)"
                       R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        file.close();
        // Has to happen before QApplication is constructed, because that is when the platform
        // plugin is loaded and reads this setting.
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + file.fileName().toLocal8Bit());
    }
    QApplication app(argc, argv);
    TestScreensFit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
VEMOR_TEST_OWN_MAIN(runScreensFit)

} // namespace tst_screensfit

#include "tst_screensfit.moc"
