/*
 * Runs the application's areas over an in-memory SQLite database that refuses commits on chosen
 * paths, and checks what the user is then told. Screens builds that set-up: a fault-injecting
 * backend under the fixture's database, a signed-in user with a team, and the areas on top. Each
 * row of the first table carries a callable that prepares its data, marks the failing paths and
 * performs one write; the test function then drains posted events and compares the toast with the
 * row's texts. Within a row, data is stored before its path is marked as failing, because the
 * fixture writes through the same database. A second table has the backend report a closed login
 * instead, and the last test lets writes through and expects no failure toast.
 */
#include "../store/storefixture.h"
#include "app/areas.h"
#include "backend/network.h"
#include "backend/vemorclient.h"
#include "clients/data/clientmodel.h"
#include "clients/data/clientsdata.h"
#include "documents/data/documentoperations.h"
#include "documents/data/documentsdata.h"
#include "maintenance/customerserviceview.h"
#include "maintenance/data/maintenancedata.h"
#include "model/docpaths.h"
#include "model/failurereason.h"
#include "model/serverkey.h"
#include "orders/data/ordersdata.h"
#include "orders/orderpage.h"
#include "platform/docdb/sqlitebackend.h"
#include "products/data/productoperations.h"
#include "products/data/productsdata.h"
#include "purchasing/data/purchaserecordmodel.h"
#include "purchasing/data/purchasingdata.h"
#include "reports/costomizefilterview.h"
#include "reports/reportfilterlistview.h"
#include "settings/data/settingsdata.h"
#include "shipping/data/shippingdata.h"
#include "shipping/data/shippingdetailstate.h"
#include "shipping/data/shippingoperations.h"
#include "store/navigator.h"
#include "store/session.h"
#include "support/eventloop.h"
#include "support/faultybackend.h"
#include "support/testmain.h"
#include "support/virtualtimers.h"

#include <QTest>
#include <functional>
#include <qcoro/qcorotask.h>

namespace tst_writefailures {

namespace {

// The stored documents, the signed-in user and the failing paths all use this id; a row that
// spelled another team would mark a path nobody writes to.
const QString kTeam = QStringLiteral("t1");

// The areas over a database whose commits fail for the paths a row names, as a server refusing them
// would; toasts stay up until the test looks at them.
struct Screens {
    // Members are destroyed in reverse order, so areas goes before the fixture holding the store
    // it refers to, and the timers, whose scheduler the store was given, go last. Keep that in
    // mind when moving a declaration.
    testsupport::VirtualTimers timers;
    StoreFixture f;
    // Borrowed: the database in f owns the backend. Rows use this pointer to change the failing
    // paths after the screens have been built, so f.db must not be replaced again.
    testsupport::FaultyBackend *backend = nullptr;
    // Network and client stay null unless the constructor is asked for them; the rows of
    // refusedWriteIsTold() run without either.
    std::unique_ptr<Network> network;
    std::unique_ptr<VemorClient> client;
    std::unique_ptr<Areas> areas;

    // With \a withNetwork, the backend transport whose flag says the server is reached, as the program's.
    explicit Screens(bool withNetwork = false)
    {
        auto inner = docdb::SqliteBackend::open(QStringLiteral(":memory:"));
        auto faulty = std::make_unique<testsupport::FaultyBackend>(std::move(*inner));
        // Taken before the next line moves the backend into the database; after that, faulty is
        // empty and get() would give null.
        backend = faulty.get();
        // The database is swapped before anything takes a pointer to it: the client below is
        // handed f.db.get(), which a later swap would leave dangling.
        f.db = std::make_unique<docdb::Database>(std::move(faulty));
        if (withNetwork) {
            Network::Options networkOptions;
            networkOptions.settings = f.settings.get();
            networkOptions.keychain = &f.keychain;
            // With monitoring off, the state applied two lines down stands, whatever connection
            // the machine running the tests has.
            networkOptions.monitorReachability = false;
            network = std::make_unique<Network>(networkOptions);
            network->applyReachability(http::Reachability::Reachable);
            client = std::make_unique<VemorClient>(
                VemorClient::Options {network.get(), f.settings.get(), f.db.get(), {}});
            f.client = client.get();
        }
        FirestoreManager::Options options;
        options.context = f.context();
        options.clock = [] { return StoreFixture::now; };
        // Work the store delays goes to the virtual timers, which no test here advances. With real
        // timers a toast could be taken down before shownToast() reads it.
        options.schedule = timers.scheduler();
        f.store = std::make_unique<FirestoreManager>(options);
        areas = std::make_unique<Areas>(*f.store);
        // The team is stored as a document as well as set on the session, so a save to
        // docpath::team(kTeam) concerns a document that exists. User and team are both set before
        // teamReady() is emitted, and the events posted by then are run before a test starts
        // marking paths.
        f.put(docpath::team(kTeam), makeTeam(kTeam, {QStringLiteral("u1")}));
        f.store->user()->setCurrentUser(makeUser(QStringLiteral("u1"), kTeam));
        f.store->team()->setTeam(makeTeam(kTeam, {QStringLiteral("u1")}));
        // What the sign-in start-up tells the areas once the team is known.
        Q_EMIT f.store->teamReady();
        testsupport::processPostedEvents();
    }

    // What the window's toast overlay shows: the client book's own toast over the store's.
    Toast shownToast() const
    {
        // The client book's toast wins when both are up. With neither up the result is the store's
        // toast with show false, so callers have to check show before they trust the type or the
        // texts. The caller gets a copy, which later changes to the models don't touch.
        const Toast &clients = areas->clients->model().showToast();
        return clients.show ? clients : f.store->showToast();
    }

    // Stores order "o1" with a single line item "a", both bound to client "c1". The rows count on
    // these values: one takes the first line item without checking for an empty list, another
    // expects "c1" to survive a refused change to "c2".
    void putOrder()
    {
        Order order = makeOrder(QStringLiteral("o1"), QStringLiteral("待采购"));
        order.rate = QStringLiteral("7");
        order.bindContact = QStringLiteral("c1");
        f.put(docpath::order(kTeam, order.id), order);
        OrderLineItem item = makeItem(QStringLiteral("a"), kTeam, QStringLiteral("待采购"));
        item.bindOrder = order.id;
        item.bindContact = QStringLiteral("c1");
        f.put(docpath::lineItem(kTeam, order.id, item.id), item);
    }

    // The page of putOrder()'s order.
    std::unique_ptr<OrderPage> orderPage()
    {
        // The order is stored first because the page is given only the id "o1" and has to find the
        // rest in the database.
        putOrder();
        return std::make_unique<OrderPage>(
            areas->session, *areas->orders, areas->navigator(), QStringLiteral("o1"), nullptr);
    }

    // The product page's state over a stored product "p1", loaded.
    std::unique_ptr<ProductDetailModel> productPage()
    {
        Product product;
        product.id = QStringLiteral("p1");
        product.teamId = kTeam;
        f.put(docpath::product(kTeam, product.id), product);
        auto page = std::make_unique<ProductDetailModel>(*areas->products);
        page->setProductId(product.id);
        // Runs the event loop until the product has loaded. A timeout only logs a warning and the
        // page is returned unloaded, since QVERIFY expands to a plain return and can't be used in
        // a function that returns a value.
        if (!QTest::qWaitFor([&] { return page->isLoaded(); })) qWarning() << "the product never loaded";
        return page;
    }

    // The same, the database refusing every write to the order from here on.
    std::unique_ptr<OrderPage> refusedOrderPage()
    {
        // The page is built while writes still succeed, because orderPage() stores the order
        // itself. The assignment replaces the whole list of failing paths rather than adding to
        // it.
        std::unique_ptr<OrderPage> page = orderPage();
        backend->failing = {docpath::order(kTeam, QStringLiteral("o1"))};
        return page;
    }
};

using Act = std::function<void(Screens &)>;

} // namespace

// Qt Test pairs each function with the one of the same name ending in _data and calls it once per
// row. Every call builds its own Screens, so no row sees another's documents, toasts or failing
// paths.
class TestWriteFailures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each write a screen makes for the user, refused by the database: the user is told, and the
    // toast is still up once everything queued meanwhile has run.
    void refusedWriteIsTold_data()
    {
        QTest::addColumn<Act>("act");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        // The expected subtitle is worked out by the same function that words failures for the
        // user, so a change of wording doesn't break the rows. It also fixes how the backend's
        // refusal has to be read: as Unavailable.
        const QString offline = failureReason(Error {ErrorCode::Unavailable, QString()});

        QTest::newRow("order page: an edit of the order") << Act([](Screens &s) {
            const std::unique_ptr<OrderPage> page = s.refusedOrderPage();
            Order changed = page->order();
            changed.paymentMethod = QStringLiteral("现金");
            page->editOrder(changed);
            // The row asks for the write itself; a save left to a delay on the store's timers
            // would never start here.
            page->savePending();
        }) << QStringLiteral("保存失败") << offline;

        QTest::newRow("order page: an edit of a line item") << Act([](Screens &s) {
            // Only the order's path is marked as failing, yet the edit is to one of its items. The
            // row relies on that path also stopping the item's commit.
            const std::unique_ptr<OrderPage> page = s.refusedOrderPage();
            OrderLineItem changed = page->lineItems().constFirst();
            changed.description = QStringLiteral("外套");
            page->editLineItem(changed);
            page->savePending();
        }) << QStringLiteral("保存失败") << offline;

        // The page's own loading toast used to be taken down after the refusal's toast was raised.
        QTest::newRow("order page: binding another client") << Act([](Screens &s) {
            const std::unique_ptr<OrderPage> page = s.refusedOrderPage();
            QCoro::waitFor(page->bindClient(QStringLiteral("c2")));
            // A refused binding must not stay on the page: "c2" was asked for, the commit failed,
            // and the page has to show the stored "c1" again. This row expects a fixed request to
            // try later as its subtitle, not the reason in offline.
            QCOMPARE(page->order().bindContact, QStringLiteral("c1"));
        }) << QStringLiteral("失败") << QStringLiteral("请稍后再试");

        QTest::newRow("purchase order: an edit") << Act([](Screens &s) {
            PurchaseOrder record;
            record.teamId = kTeam;
            // The id is the one the default constructor leaves in the record. The same record.id
            // builds the stored path and the failing one, so the two agree whatever it is.
            s.f.put(docpath::purchase(kTeam, record.id), record);
            PurchaseRecordModel model(*s.areas->purchasing, record, false);
            s.backend->failing = {docpath::purchase(kTeam, record.id)};
            PurchaseOrder edited = record;
            edited.meta.poNum = QStringLiteral("PO-7");
            model.setRecord(edited);
            model.flush();
        }) << QStringLiteral("保存失败") << offline;

        QTest::newRow("purchase order: a new one") << Act([](Screens &s) {
            PurchaseOrder record;
            PurchaseRecordModel model(*s.areas->purchasing, record, true);
            // Names the collection instead of one document, so the row doesn't depend on the id
            // under which the new record is written.
            s.backend->failing = {docpath::purchases(kTeam)};
            QVERIFY(!model.create());
        }) << QStringLiteral("创建失败") << offline;
        QTest::newRow("purchase order: deleting one") << Act([](Screens &s) {
            PurchaseOrder record;
            record.teamId = kTeam;
            s.f.put(docpath::purchase(kTeam, record.id), record);
            PurchaseRecordModel model(*s.areas->purchasing, record, false);
            s.backend->failing = {docpath::purchase(kTeam, record.id)};
            QVERIFY(!QCoro::waitFor(model.deletePurchase()));
        }) << QStringLiteral("删除失败") << offline;

        QTest::newRow("product page: an edit") << Act([](Screens &s) {
            const std::unique_ptr<ProductDetailModel> page = s.productPage();
            s.backend->failing = {docpath::product(kTeam, QStringLiteral("p1"))};
            Product edited = page->product();
            edited.meta.name = QStringLiteral("羊毛大衣");
            // No flush follows, unlike in the purchase order row, so the refusal has to surface
            // during this call or in the posted events that refusedWriteIsTold() drains.
            page->setProduct(edited);
        }) << QStringLiteral("保存失败") << offline;
        QTest::newRow("product page: deleting it") << Act([](Screens &s) {
            const std::unique_ptr<ProductDetailModel> page = s.productPage();
            s.backend->failing = {docpath::product(kTeam, QStringLiteral("p1"))};
            QVERIFY(!page->deleteProduct());
        }) << QStringLiteral("删除失败") << offline;
        QTest::newRow("brand: a new one") << Act([](Screens &s) {
            s.backend->failing = {docpath::brands(kTeam)};
            QVERIFY(!QCoro::waitFor(products::createBrand(*s.areas->products, QStringLiteral("roma"))));
        }) << QStringLiteral("失败") << offline;

        QTest::newRow("document: deleting one") << Act([](Screens &s) {
            Document document;
            document.id = QStringLiteral("d1");
            document.category = QStringLiteral("TaxDoc");
            document.TeamId = kTeam;
            s.f.put(docpath::document(kTeam, document.category, document.id), document);
            s.backend->failing = {docpath::document(kTeam, document.category, document.id)};
            QVERIFY(!s.areas->documents->operations().deleteDocumentRecord(document.category, document));
        }) << QStringLiteral("删除失败") << offline;

        QTest::newRow("shipment: an edit of a manifest") << Act([](Screens &s) {
            s.putOrder();
            OrderLineItem item = makeItem(QStringLiteral("a"), kTeam, QStringLiteral("待采购"));
            item.bindOrder = QStringLiteral("o1");
            // Created before any path fails, since the row needs the new shipment's id to mark it.
            // The QVERIFY after it leaves the lambda on an error, before created->id is read.
            const Result<Shipping> created = s.areas->shipping->operations().createShipping({item});
            QVERIFY(created);
            ShippingDetailState state(*s.areas->shipping);
            state.setCurrentShippingId(created->id);
            // Loading is awaited because constFirst() below needs a non-empty list. One item went
            // into createShipping(), so one manifest is expected, and it is edited at index 0.
            QTRY_COMPARE(state.shipping().manifest.size(), 1);
            s.backend->failing = {docpath::shipping(kTeam, created->id)};
            Manifest changed = state.shipping().manifest.constFirst();
            changed.note = QStringLiteral("易碎");
            state.setManifest(0, changed);
        }) << QStringLiteral("保存失败") << offline;

        QTest::newRow("client: deleting one") << Act([](Screens &s) {
            Client client;
            client.id = QStringLiteral("c9");
            s.f.put(docpath::client(kTeam, client.id), client);
            s.backend->failing = {docpath::client(kTeam, client.id)};
            QVERIFY(!QCoro::waitFor(s.areas->clients->model().deleteClient(client.id)));
        }) << QStringLiteral("删除失败") << offline;

        QTest::newRow("document: its details") << Act([](Screens &s) {
            Document before;
            before.id = QStringLiteral("d1");
            before.category = QStringLiteral("TaxDoc");
            before.TeamId = kTeam;
            s.f.put(docpath::document(kTeam, before.category, before.id), before);
            s.backend->failing = {docpath::document(kTeam, before.category, before.id)};
            // A copy that differs only in the issuer: id and category stay the same, so before and
            // after name the same document, the one marked as failing.
            Document after = before;
            after.meta.issuer = QStringLiteral("Boutique");
            QVERIFY(!s.areas->documents->operations().saveMeta(before, after));
        }) << QStringLiteral("保存失败") << offline;

        // The database's own words (a server's run to a thousand characters) used to be the subtitle.
        QTest::newRow("settings: the team's preference") << Act([](Screens &s) {
            s.backend->failing = {docpath::team(kTeam)};
            QVERIFY(!s.areas->settings->savePreference());
        }) << QStringLiteral("保存失败") << offline;
        QTest::newRow("settings: the overview's cards") << Act([](Screens &s) {
            // The failing path is the user's document, not the team's as in the row above; "u1" is
            // the user the Screens constructor signs in.
            s.backend->failing = {docpath::user(QStringLiteral("u1"))};
            QVERIFY(!s.areas->settings->saveIndexModule(IndexMoudulePref()));
        }) << QStringLiteral("保存失败") << offline;

        QTest::newRow("report centre: saving a definition") << Act([](Screens &s) {
            ReportFilter filter;
            filter.id = QStringLiteral("r1");
            s.backend->failing = {docpath::reportFilters(kTeam)};
            CostomizeFilterView editor(*s.areas->reports, filter);
            editor.save();
        }) << QStringLiteral("保存失败") << offline;
        QTest::newRow("report centre: deleting a definition") << Act([](Screens &s) {
            ReportFilter filter;
            filter.id = QStringLiteral("r1");
            s.f.put(docpath::reportFilter(kTeam, filter.id), filter);
            // The definition is stored at its own path under "r1", while the failing entry is the
            // path of all report filters. The row relies on that entry covering the single
            // definition too.
            s.backend->failing = {docpath::reportFilters(kTeam)};
            ReportFilterListView list(
                *s.areas->reports, s.areas->navigator(), QStringLiteral("202407"), false);
            list.removeReportFilter(filter);
        }) << QStringLiteral("删除失败") << offline;

        // The page used to go on to its next step with a key the team never kept.
        QTest::newRow("support page: the support key") << Act([](Screens &s) {
            CustomerServiceView page(s.areas->session, *s.areas->maintenance, s.areas->navigator());
            s.backend->failing = {docpath::team(kTeam)};
            page.makeSupportKey();
            QVERIFY(!page.haveSupportKey());
            // The session's copy of the team is checked as well as the page: a key put there ahead
            // of the commit has to be gone again once the commit is refused.
            QVERIFY(!s.areas->session.team()->team().techSupportKey.has_value());
        }) << QStringLiteral("保存失败") << offline;
    }
    void refusedWriteIsTold()
    {
        QFETCH(Act, act);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        Screens s;
        // A failing QVERIFY inside a row's lambda normally leaves only the lambda. The failure is
        // recorded, but the toast checks below still run and may report a second one.
        act(s);
        testsupport::processPostedEvents(3);
        const Toast shown = s.shownToast();
        QVERIFY(shown.show);
        QCOMPARE(shown.type, ToastState::faild);
        QCOMPARE(shown.title, title);
        QCOMPARE(shown.subtitle, subtitle);
    }

    // The new-product form's write refused: an alert, as the form's other refusals, that says why in
    // the user's words.
    void refusedNewProductIsTold()
    {
        Screens s;
        s.backend->failing = {docpath::products(kTeam)};
        Product form;
        form.id = QStringLiteral("p9");
        form.meta.category = QStringLiteral("女士服装");
        QVERIFY(!QCoro::waitFor(products::saveProduct(*s.areas->products, form, QImage())));
        testsupport::processPostedEvents(3);
        const Toast shown = s.shownToast();
        QVERIFY(shown.show);
        // The type is what keeps this case out of the table above, where each row must end in a
        // faild toast.
        QCOMPARE(shown.type, ToastState::alert);
        QCOMPARE(shown.title, QStringLiteral("失败"));
        QCOMPARE(shown.subtitle, failureReason(Error {ErrorCode::Unavailable, QString()}));
    }

    // Steps that need the server, for a person whose login the server shut: each refuses with the
    // account's words (as the window's mark says), never that the server will be back.
    void shutAccountIsToldAsSuch_data()
    {
        using Told = std::function<QString(Screens &)>;
        // A step returns the text the user was given, or a word such as "created" or "allowed" if
        // it was not refused. That word can't match the refusal text, so the comparison fails and
        // shows what happened.
        QTest::addColumn<Told>("step");
        QTest::newRow("a new client (the client list's +)") << Told([](Screens &s) {
            ClientModel &clients = s.areas->clients->model();
            // Zero means that no client was made. The reason is then read from the model itself,
            // not from a toast, so this step has no events to drain.
            if (QCoro::waitFor(clients.createClient()) != 0) return QStringLiteral("created");
            return clients.createFailure();
        });
        QTest::newRow("a new purchase order") << Told([](Screens &s) {
            if (products::mayCreatePurchase(*s.areas->products)) return QStringLiteral("allowed");
            testsupport::processPostedEvents(3);
            return s.shownToast().subtitle;
        });
        QTest::newRow("deleting a product") << Told([](Screens &s) {
            if (products::mayDestroy(*s.areas->products)) return QStringLiteral("allowed");
            testsupport::processPostedEvents(3);
            return s.shownToast().subtitle;
        });
        QTest::newRow("deleting a document") << Told([](Screens &s) {
            Document document;
            document.id = QStringLiteral("d1");
            document.category = QStringLiteral("TaxDoc");
            document.TeamId = kTeam;
            // The document is never stored and no path is marked as failing in this table, so the
            // refusal has to come from the state of the account.
            if (s.areas->documents->operations().deleteDocumentRecord(document.category, document))
                return QStringLiteral("deleted");
            testsupport::processPostedEvents(3);
            return s.shownToast().subtitle;
        });
    }
    void shutAccountIsToldAsSuch()
    {
        using Told = std::function<QString(Screens &)>;
        QFETCH(Told, step);
        // Built with the network, which the constructor marks as reachable. Only the backend
        // settings below say that the server is closed to this person, so the expected text can't
        // come from a lost connection.
        Screens s(true);
        // The server shut the person's login: the copy works on what it keeps.
        s.backend->server = true;
        s.backend->servingFromCache = true;
        s.backend->setReachable(false);
        s.backend->setRefusal(ServerRefusal::LoginClosed);
        testsupport::processPostedEvents(3);
        // Guards the set-up: the session must have noticed the change before the step runs,
        // otherwise the step would be tried as if the server were there.
        QVERIFY(!s.areas->session.googleReachble());
        QCOMPARE(step(s), serverRefusalText(ServerRefusal::LoginClosed));
    }

    // The same screens when the database takes the write: no failure toast.
    void acceptedWriteIsNotAFailure()
    {
        Screens s;
        {
            // The inner block destroys the page before the checks, so the payment method compared
            // below is what reached the database and not what an open page still holds.
            const std::unique_ptr<OrderPage> page = s.orderPage();
            Order changed = page->order();
            changed.paymentMethod = QStringLiteral("现金");
            page->editOrder(changed);
            page->savePending();
        }
        CustomerServiceView support(s.areas->session, *s.areas->maintenance, s.areas->navigator());
        support.makeSupportKey();
        testsupport::processPostedEvents(3);
        // Passes when no toast is up or when the one that is up reports something else, such as a
        // success. A toast of type faild with show false also passes, because the user doesn't see
        // it.
        QVERIFY(s.shownToast().type != ToastState::faild || !s.shownToast().show);
        QCOMPARE(s.f.db->document(docpath::order(kTeam, QStringLiteral("o1")))
                     .get()
                     ->get("paymentMethod")
                     .toString(),
            QStringLiteral("现金"));
        // The counterpart of the support key row: the same call that must leave no key when the
        // commit is refused has to leave one here.
        QVERIFY(s.areas->session.team()->team().techSupportKey.has_value());
    }
};

VEMOR_TEST_MAIN(TestWriteFailures)

} // namespace tst_writefailures

#include "tst_writefailures.moc"
