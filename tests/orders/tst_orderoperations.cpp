/*
 * Runs the writes, deletions, lookups, pools and list pages of orders on test databases and checks
 * the stored documents, the published lists and the toasts. A test builds its own OrderFixture,
 * puts records into it, calls an operation through ops() or pages(), and reads the database back,
 * so tests share no records. Helpers in the unnamed namespace make a database whose commits can be
 * refused, and a scene of two shipments that can be built twice and compared as text. What arrives
 * through listeners is awaited with the QTRY macros, while stored documents are mostly read at
 * once after the operation. Expected log warnings are announced before the call that causes them.
 */
#include "model/appset.h"
#include "orderfixture.h"
#include "orders/data/fiscalmonthrepair.h"
#include "orders/data/orderneighbours.h"
#include "orders/orderpage.h"
#include "platform/docdb/sqlitebackend.h"
#include "platform/docdb/testing.h"
#include "reports/data/reportqueries.h"
#include "shipping/data/shippingoperations.h"
#include "support/faultybackend.h"
#include "support/testmain.h"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QPushButton>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

namespace tst_orderoperations {

namespace {

// The parameter type makes a call's return value arrive as a plain list of line items before idsOf
// reads it.
QStringList idsOfRecords(const QList<OrderLineItem> &items)
{
    return idsOf(items);
}

// The fill is needed: a QImage made from a size and a format starts with uninitialised pixels.
QImage redPicture()
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    return picture;
}

// A database whose commits fail for chosen paths, as a refused write would.
std::pair<std::unique_ptr<docdb::Database>, testsupport::FaultyBackend *> faultyDatabase()
{
    // SQLite takes this name for a private database in memory, so a test leaves no file behind and
    // starts from nothing.
    auto inner = docdb::SqliteBackend::open(QStringLiteral(":memory:"));
    auto backend = std::make_unique<testsupport::FaultyBackend>(std::move(*inner));
    // Taken before the move, since backend is null afterwards. The pointer owns nothing: it serves
    // to set the failing paths and must not be used once the database that took the backend is
    // gone.
    testsupport::FaultyBackend *faulty = backend.get();
    return {std::make_unique<docdb::Database>(std::move(backend)), faulty};
}

// The records two shipments hold: o1's a and b and o2's x and y and o3's z in s1, o1's c alone in
// s2, each line item and order bound to its shipments. Clients and brands repeat on purpose.
struct ShipmentScene {
    // These are the records as they were put. Tests take ids and manifests from them but read the
    // outcome from the database, because an operation under test does not change these copies.
    Order o1, o2, o3;
    OrderLineItem a, b, c, x, y, z;
    Shipping s1, s2;
};

// Everything here is fixed, so calling it on two fixtures stores the same scene twice. The
// comparison of a deletion with its twin depends on that.
ShipmentScene putShipmentScene(OrderFixture &o)
{
    ShipmentScene s;
    s.o1 = o.order(QStringLiteral("o1"));
    s.o2 = o.order(QStringLiteral("o2"));
    s.o3 = o.order(QStringLiteral("o3"));
    // Builds a line item without storing it. The shipment is bound here, on the line item's side;
    // the manifests made further down are the shipment's side of the same link.
    const auto item = [&](const char *id, const Order &order, const QString &brand, const char *client,
                          const char *shipment) {
        OrderLineItem made = o.item(QLatin1String(id), order.id, QStringLiteral("已发货"), brand);
        made.bindContact = QLatin1String(client);
        made.bindShipping = QLatin1String(shipment);
        return made;
    };
    s.a = item("a", s.o1, QStringLiteral("Prada"), "c1", "s1");
    s.b = item("b", s.o1, QStringLiteral("Prada"), "c1", "s1");
    s.c = item("c", s.o1, QStringLiteral("Prada"), "c1", "s2");
    s.x = item("x", s.o2, QStringLiteral("Gucci"), "c2", "s1");
    s.y = item("y", s.o2, QStringLiteral("Gucci"), "c2", "s1");
    // The empty client, the empty brand and the third order are there so that the shipment's lists
    // get an empty entry, which shows whether a rewrite keeps it.
    s.z = item("z", s.o3, QString(), "", "s1");
    // Set before putOrder, which is handed the orders as they are at that moment. o1 is the one
    // order with two shipments.
    s.o1.bindShipping = {QStringLiteral("s1"), QStringLiteral("s2")};
    s.o2.bindShipping = {QStringLiteral("s1")};
    s.o3.bindShipping = {QStringLiteral("s1")};
    o.putOrder(s.o1, {s.a, s.b, s.c});
    o.putOrder(s.o2, {s.x, s.y});
    o.putOrder(s.o3, {s.z});
    // The order of the manifests matters: tests pick them by position, a at 0 and b at 4. Keeping
    // o1's two at the ends shows that the rest hold their order when they leave. The fees add up
    // to 5 + 7 + 3 + 2 + 4 = 21.
    s.s1 = o.shipping(QStringLiteral("s1"),
        {o.manifest(QStringLiteral("s1"), s.a, 5), o.manifest(QStringLiteral("s1"), s.x, 7),
            o.manifest(QStringLiteral("s1"), s.y, 3), o.manifest(QStringLiteral("s1"), s.z, 2),
            o.manifest(QStringLiteral("s1"), s.b, 4)});
    s.s2 = o.shipping(QStringLiteral("s2"), {o.manifest(QStringLiteral("s2"), s.c, 6)});
    return s;
}

// What the shipments say, one line per document: each shipment and manifest whole, and the
// bindShipping of every line item and order still stored.
QStringList shipmentState(OrderFixture &o, const ShipmentScene &s)
{
    // Each line starts with the document's path, so two databases give equal lists only when the
    // same documents exist in both, with the same content and in the same order.
    QStringList lines;
    const auto add = [&](const QString &path, const QJsonObject &data) {
        lines << path + QStringLiteral(": ")
                + QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
    };
    // The scene supplies the ids here; the content comes from the database.
    for (const Shipping &shipment : {s.s1, s.s2}) {
        const auto stored = o.f.db->document(docpath::shipping(o.team, shipment.id)).get();
        // A deleted document adds no line, so a deletion shows as a missing entry instead of an
        // error.
        if (stored->exists()) add(stored->path(), stored->data());
        // Read whether or not the shipment itself still exists, so a manifest left behind by a
        // deleted shipment would show up as an extra line.
        const Result<docdb::QuerySnapshot> manifests
            = o.f.db->collection(docpath::manifests(o.team, shipment.id)).get();
        for (const docdb::DocumentSnapshot &manifest : manifests->documents())
            add(manifest.path(), manifest.data());
    }
    // Of line items and orders just the binding is compared. Deleting a line item also rewrites
    // its order's brands, totals and count, which the twin's plain batch does not do, so whole
    // documents would differ for reasons unrelated to shipments.
    for (const OrderLineItem &item : {s.a, s.b, s.c, s.x, s.y, s.z}) {
        const auto stored = o.f.db->document(docpath::lineItem(o.team, item.bindOrder, item.id)).get();
        if (stored->exists()) add(stored->path(), {{"bindShipping", stored->data().value("bindShipping")}});
    }
    for (const Order &order : {s.o1, s.o2, s.o3}) {
        const auto stored = o.f.db->document(docpath::order(o.team, order.id)).get();
        if (stored->exists()) add(stored->path(), {{"bindShipping", stored->data().value("bindShipping")}});
    }
    return lines;
}

} // namespace

// The order operations of the store against a real database: adding, updating, totals, deleting with
// everything bound, binding a client, payments, lookups, the pools and the list pages.
class TestOrderOperations : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

private Q_SLOTS:
    // Qt Test calls this once, before the first test function, so the variables are in place
    // before a fixture is built.
    void initTestCase()
    {
        // Pictures go to the local object folder below the data folder: a private one for the test.
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CACHE_HOME", m_home.filePath(QStringLiteral("cache")).toUtf8());
        // Months are derived from timestamps in local time, so the zone is pinned to get the same
        // result on every machine. For example 1'710'000'000 is 16:00 UTC on 9 March 2024 but
        // already midnight of 10 March in Shanghai.
        qputenv("TZ", "Asia/Shanghai");
    }
    // Qt Test calls this after each test function, also after a failed one. A failing QVERIFY
    // returns from its test at once, so a switch turned back at the end of that test would stay on
    // for the tests that follow.
    void cleanup() { docdb::testing::setQueryPlanCheck(false); }

    // ---- adding ---------------------------------------------------------------------------------

    // The form's save: the order in one batch, then the pictures of its custom line items.
    void newOrderWritesOneBatchThenThePictures()
    {
        // Three line items cover the three cases: l1 has no product and gets a picture, l2 is
        // bound to a product, and l3 has no product but comes with a null image.
        OrderFixture o;
        // The pools run before the save, so the checks below see the new order reach them as a
        // change and not as part of their first load.
        o.startPools();
        Order order = o.order(QStringLiteral("o1"));
        OrderLineItem custom = o.item(QStringLiteral("l1"), order.id);
        OrderLineItem stock = o.item(QStringLiteral("l2"), order.id);
        // The product binding is what makes this a stock item; the other two leave it unset.
        stock.bind.bindProductId = QStringLiteral("p1");
        OrderLineItem unpictured = o.item(QStringLiteral("l3"), order.id);
        const QList<OrderLineItem> items {custom, stock, unpictured};
        QVERIFY(o.ops().writeNewOrder(order, items));
        // Pictures and line items are matched by position. The stock item is given a picture on
        // purpose, to show that it is passed over, and the null QImage stands for a line item
        // without one.
        QCoro::waitFor(o.ops().uploadNewOrderPictures(items, {redPicture(), redPicture(), QImage()}));
        // The pools follow the database through listeners, so the sizes are polled until the
        // snapshots have been delivered.
        QTRY_COMPARE(o.store->activeOrderItemPool().size(), 3);
        QTRY_COMPARE(o.store->activeOrderPool().size(), 1);
        // Only the custom item with a picture got one; the stock item shows its product's.
        const OrderLineItem stored = o.read<OrderLineItem>(docpath::lineItem(o.team, order.id, custom.id));
        // The line item holds a file URL, so it is turned into a local path before looking for the
        // file on disk.
        QVERIFY(stored.image.startsWith(QStringLiteral("file:")));
        QVERIFY(QFile::exists(QUrl(stored.image).toLocalFile()));
        QVERIFY(!stored.imageRef.isEmpty());
        // The picture's record is stored in OrderPic under the line item's own id, which is how
        // this and the next checks find it or find it missing.
        QVERIFY(o.exists(docpath::document(o.team, QStringLiteral("OrderPic"), custom.id)));
        QVERIFY(o.read<OrderLineItem>(docpath::lineItem(o.team, order.id, stock.id)).image.isEmpty());
        QVERIFY(!o.exists(docpath::document(o.team, QStringLiteral("OrderPic"), unpictured.id)));
    }

    // A line item's picture: its record binds the line item, its order, client and brand, and the line
    // item points at it, a second picture under the same record; a line item not stored yet (still
    // being entered) gets no document made for it, and the address is given all the same.
    void lineItemPictureBindsAndPointsItsLineItem()
    {
        // The order and its line item are stored first, so the upload has a document to point at
        // the picture. The last part repeats the upload for a line item that has none.
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        OrderLineItem item = o.item(QStringLiteral("l1"), order.id);
        item.bindContact = QStringLiteral("c1");
        o.putOrder(order, {item});
        const auto first = QCoro::waitFor(o.ops().uploadLineItemPicture(redPicture(), item));
        QVERIFY(first);
        // Kept on this computer, the new picture keeps the address.
        const auto second = QCoro::waitFor(o.ops().uploadLineItemPicture(redPicture(), item));
        QVERIFY(second);
        const OrderLineItem stored = o.read<OrderLineItem>(docpath::lineItem(o.team, order.id, item.id));
        // Both places must carry the address of the second upload: the line item's image and the
        // record's url. The line item's imageRef names the record's path in turn.
        QCOMPARE(stored.image, *second);
        const Document record
            = o.read<Document>(docpath::document(o.team, QStringLiteral("OrderPic"), item.id));
        QCOMPARE(record.url, *second);
        QCOMPARE(stored.imageRef, record.path);
        QCOMPARE(record.bind.order, QStringList {order.id});
        QCOMPARE(record.bind.lineItem, QStringList {item.id});
        QCOMPARE(record.bind.client, QStringList {QStringLiteral("c1")});
        // The record binds the brand as Prada, while an order's bindBrand list holds entries such
        // as b-Gucci. The two are not interchangeable.
        QCOMPARE(record.bind.brand, QStringList {QStringLiteral("Prada")});
        QVERIFY(record.bind.product.isEmpty());

        // Neither order o9 nor line item l9 is stored. The upload still makes the picture's
        // record, and the last check makes sure that pointing the line item at it did not create a
        // line item as a side effect.
        const OrderLineItem unsaved = o.item(QStringLiteral("l9"), QStringLiteral("o9"));
        QVERIFY(QCoro::waitFor(o.ops().uploadLineItemPicture(redPicture(), unsaved)));
        QVERIFY(o.exists(docpath::document(o.team, QStringLiteral("OrderPic"), unsaved.id)));
        QVERIFY(!o.exists(docpath::lineItem(o.team, unsaved.bindOrder, unsaved.id)));
    }

    // A refused save writes nothing and says so (the form then uploads no picture: tst_orderscreens).
    void failedSaveWritesNothing()
    {
        auto [db, faulty] = faultyDatabase();
        // The fixture takes over the database, yet faulty stays usable because it points at the
        // backend inside that database.
        OrderFixture o(std::move(db));
        // Set after the fixture is built, so nothing written during its construction can be
        // refused.
        faulty->failing = {QStringLiteral("ORDER/")};
        Order order = o.order(QStringLiteral("o1"));
        QStringList toasts;
        // The store holds one current toast, which a later one can replace, so every title is
        // collected as the signal comes.
        connect(o.store, &FirestoreManager::showToastChanged, this,
            [&] { toasts << o.store->showToast().title; });
        // Must stand before the call. It does more than silence the log: Qt Test fails the test if
        // the announced warning does not come.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^Error add new order to Firestore: ")));
        const Result<void> added = o.ops().writeNewOrder(order, {o.item(QStringLiteral("l1"), order.id)});
        QVERIFY(!added);
        // The order and its line item go in one batch, so refusing the write must leave neither of
        // them behind.
        QVERIFY(!o.exists(docpath::order(o.team, order.id)));
        QVERIFY(!o.exists(docpath::lineItem(o.team, order.id, QStringLiteral("l1"))));
        QTRY_VERIFY(toasts.contains(QStringLiteral("保存失败")));
    }

    // A field unknown to the records, legacy, tells a whole write from a partial one: writing the
    // document whole drops it, updating some fields leaves it in place.
    void addWritesWholeUpdatesKeepTheRest()
    {
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        o.f.putRaw(docpath::order(o.team, order.id), QJsonObject {{QStringLiteral("legacy"), 1}});
        o.f.putRaw(docpath::lineItem(o.team, order.id, QStringLiteral("l1")),
            QJsonObject {{QStringLiteral("legacy"), 1}});
        // A new order is written whole (a copy away from its server shows it at once), so nothing
        // stale under its new ids survives; a line item's save writes its changed fields only.
        QVERIFY(o.ops().writeNewOrder(order, {o.item(QStringLiteral("l1"), order.id)}));
        QVERIFY(!o.f.db->document(docpath::order(o.team, order.id))
                     .get()
                     ->data()
                     .contains(QStringLiteral("legacy")));
        const QString itemPath = docpath::lineItem(o.team, order.id, QStringLiteral("l1"));
        // Put back after the whole write above removed it, so that the next save has something to
        // preserve.
        QVERIFY(o.f.db->document(itemPath).update({{QStringLiteral("legacy"), 1}}));
        QVERIFY(o.ops().updateLineItemFields(
            order.id, QStringLiteral("l1"), {{QStringLiteral("notes"), QStringLiteral("改")}}));
        const QJsonObject storedItem = o.f.db->document(itemPath).get()->data();
        QVERIFY(storedItem.contains(QStringLiteral("legacy")));
        QCOMPARE(storedItem.value(u"notes").toString(), QStringLiteral("改"));
        // The price was not among the fields passed, so it must still equal that of a freshly
        // built line item.
        QCOMPARE(storedItem.value(u"unitPrice"), o.item(QStringLiteral("l1"), order.id).unitPrice.toJson());
        // The order page's save writes what it changed and nothing over the rest.
        QVERIFY(o.f.db->document(docpath::order(o.team, order.id)).update({{QStringLiteral("legacy"), 1}}));
        QVERIFY(
            o.ops().updateOrderFields(order.id, {{QStringLiteral("paymentMethod"), QStringLiteral("现金")}}));
        const QJsonObject stored = o.f.db->document(docpath::order(o.team, order.id)).get()->data();
        QVERIFY(stored.contains(QStringLiteral("legacy")));
        QCOMPARE(stored.value(u"paymentMethod").toString(), QStringLiteral("现金"));
        // Records without id are not written.
        QVERIFY(o.ops().updateOrderFields(
            QString(), {{QStringLiteral("paymentMethod"), QStringLiteral("现金")}}));
        // Counting the collection shows that the empty id created no second order document,
        // although the call reported success.
        QCOMPARE(o.f.db->collection(docpath::orders(o.team)).get()->size(), 1);
        // Tries a missing line item id and a missing order id in turn. Both calls succeed without
        // writing: the notes keep the value of the earlier save and the order still has one line
        // item.
        for (const auto &[orderId, itemId] :
            {std::pair {order.id, QString()}, std::pair {QString(), QStringLiteral("l1")}})
            QVERIFY(o.ops().updateLineItemFields(
                orderId, itemId, {{QStringLiteral("notes"), QStringLiteral("空")}}));
        QCOMPARE(o.read<OrderLineItem>(itemPath).notes, QStringLiteral("改"));
        QCOMPARE(o.f.db->collection(docpath::lineItems(o.team, order.id)).get()->size(), 1);
        // An empty order id gives an empty list, not the line items of all orders.
        QCOMPARE(o.ops().getOrderLineItems(QString()), QList<OrderLineItem>());
        QCOMPARE(idsOfRecords(o.ops().getOrderLineItems(order.id)), QStringList {"l1"});
    }

    // The writes of the orders' data layer store the month of the order's date, whatever the record
    // came with: an order's fields with an empty one, a line item's fields with an empty one (its
    // order's month), an order moved to another date (its line items follow, in the same batch, with
    // their figures).
    void writesStoreTheMonthOfTheOrderDate()
    {
        // The callers pass an empty or outdated month on purpose. The expected values follow from
        // the order's date alone, so a stored month cannot be used to override it.
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1")); // dated 2023-11-15
        OrderLineItem a = o.item(QStringLiteral("a"), order.id);
        o.putOrder(order, {a});
        // Reads the stored field directly, so the check sees exactly what was written to the
        // document.
        const auto monthOf = [&](const QString &path) {
            return o.f.db->document(path).get()->data().value(u"fisycalMonth").toString();
        };
        const QString orderPath = docpath::order(o.team, order.id);
        const QString itemPath = docpath::lineItem(o.team, order.id, a.id);

        QVERIFY(o.ops().updateOrderFields(order.id, {{QStringLiteral("fisycalMonth"), QString()}}));
        QCOMPARE(monthOf(orderPath), QStringLiteral("202311"));
        // The line item carries no order date of its own; the 202311 expected here comes from its
        // order.
        QVERIFY(o.ops().updateLineItemFields(order.id, a.id, {{QStringLiteral("fisycalMonth"), QString()}}));
        QCOMPARE(monthOf(itemPath), QStringLiteral("202311"));

        // 2024-03-10 in Shanghai.
        QVERIFY(o.ops().updateOrderFields(order.id, {{QStringLiteral("orderDate"), 1'710'000'000}}));
        QCOMPARE(monthOf(orderPath), QStringLiteral("202403"));
        // Only the order's date was passed, so this month shows that the line item followed its
        // order without being named in the call.
        QCOMPARE(monthOf(itemPath), QStringLiteral("202403"));
        // The finance document is keyed by year, then figure, then two-digit month. Moving the
        // order must carry its sale of 100 from November 2023 to March 2024.
        const QJsonObject aggregate = o.f.db->document(docpath::finance(o.team)).get()->data();
        QCOMPARE(aggregate[u"2024"][u"orderSale"][u"03"].toDouble(), 100.0);
        QCOMPARE(aggregate[u"2023"][u"orderSale"][u"11"].toDouble(), 0.0);
    }

    // Orders and line items an older version stored without a month count nowhere until they get the
    // month of their order's date: opening the team gives it to them, and so does the order page's
    // 重算. The finance figures, the client's yearly sales and the month's paid-orders report then
    // count them; a line item whose order is gone takes the month of its own time and sells nothing.
    void missingMonthsAreMended_data()
    {
        // Both rows run the same checks. The flag chooses what starts the mending, and with it
        // whether the line item without an order is reached.
        QTest::addColumn<bool>("onOpening");
        QTest::newRow("when the team opens") << true;
        QTest::newRow("the order page's 重算") << false;
    }
    void missingMonthsAreMended()
    {
        // Four records with different months: the order and a have none, b keeps 202401, and x has
        // none and belongs to an order that is not stored. After the mending a has 202311, b is
        // untouched, and x gets 202403 from its own time if the opening did the work.
        QFETCH(bool, onOpening);
        OrderFixture o;
        Client client;
        client.id = QStringLiteral("c1");
        client.clientId = 1;
        client.name = QStringLiteral("林");
        o.f.put(docpath::client(o.team, client.id), client);
        Order order = o.order(QStringLiteral("o1")); // dated 2023-11-15
        // Cleared on the copy before it is stored, to imitate a document saved without a month.
        order.fisycalMonth.clear();
        order.bindContact = client.id;
        OrderLineItem a = o.item(QStringLiteral("a"), order.id);
        a.fisycalMonth.clear();
        a.bindContact = client.id;
        OrderLineItem b = o.item(QStringLiteral("b"), order.id); // counted in January already
        o.putOrder(order, {a, b});
        OrderLineItem orphan = o.item(QStringLiteral("x"), QStringLiteral("gone"));
        orphan.fisycalMonth.clear();
        orphan.timeStamp = 1'710'000'000; // 2024-03-10
        o.f.put(docpath::lineItem(o.team, orphan.bindOrder, orphan.id), orphan);

        std::unique_ptr<OrderPage> page;
        if (onOpening) {
            // The signal is emitted by hand, standing in for a team that has just finished
            // loading.
            Q_EMIT o.store->teamReady();
        } else {
            // The page lives in a pointer declared outside the branch, so it stays alive while the
            // checks below wait for the work its button started.
            page = std::make_unique<OrderPage>(o.session(), o.data(), o.navigator(), order.id, nullptr);
            auto *recalculate = page->findChild<QPushButton *>(QStringLiteral("recalculate"));
            QVERIFY(recalculate);
            recalculate->click();
        }
        const auto monthOf = [&](const QString &path) {
            return o.f.db->document(path).get()->data().value(u"fisycalMonth").toString();
        };
        // This is the check that waits. The ones after it compare at once, so they rely on the
        // line items' months and the figures being stored by the time the order has its month.
        QTRY_COMPARE(monthOf(docpath::order(o.team, order.id)), QStringLiteral("202311"));
        QCOMPARE(monthOf(docpath::lineItem(o.team, order.id, a.id)), QStringLiteral("202311"));
        // A month that is already there is left alone, even though it differs from that of the
        // order's date.
        QCOMPARE(monthOf(docpath::lineItem(o.team, order.id, b.id)), QStringLiteral("202401"));
        // The page recalculates its own order, so the line item of the missing order is expected
        // to be mended in the opening case alone.
        if (onOpening)
            QCOMPARE(
                monthOf(docpath::lineItem(o.team, orphan.bindOrder, orphan.id)), QStringLiteral("202403"));

        const QJsonObject aggregate = o.f.db->document(docpath::finance(o.team)).get()->data();
        // One line item's worth, not two: a sells for 100 and costs 70 in November 2023, while b
        // is counted in January 2024.
        QCOMPARE(aggregate[u"2023"][u"orderSale"][u"11"].toDouble(), 100.0);
        QCOMPARE(aggregate[u"2023"][u"orderCost"][u"11"].toDouble(), 70.0);
        // The line item without an order has its month by now in the opening case, but it must not
        // add a sale there. The key itself has to be absent, which is stricter than a zero.
        QVERIFY(!aggregate[u"2024"][u"orderSale"].toObject().contains(u"03"));
        const QJsonObject stored = o.f.db->document(docpath::client(o.team, client.id)).get()->data();
        // The client's document has its own totals by year and month, and they must agree with the
        // finance figures.
        QCOMPARE(stored[u"2023"][u"totalSale"][u"11"].toDouble(), 100.0);
        ShippingOperations shipping(*o.store);
        ReportQueries reports(*o.f.db, o.ops(), shipping, *o.products->product());
        // The report is chosen by its place, the first of the presets, so reordering the presets
        // changes what is checked here.
        const Result<ReportQueries::Run> paid = reports.fetchReportRecords(
            AppSet::reportPresets().constFirst(), QStringLiteral("202311"), o.team);
        QVERIFY(paid);
        // b belongs to the same order and client but has month 202401, so the report for 202311
        // leaves it out.
        QCOMPARE(idsOf(paid->records.LineItemList), QStringList {a.id});

        // Nothing is left for a second opening.
        const Result<int> again = fillMissingFiscalMonths(o.f.db.get(), o.team);
        QVERIFY(again);
        // The result is the number of records still to mend. After an opening nothing is left;
        // after the page's recalculation the line item of the missing order remains, hence 1.
        QCOMPARE(*again, onOpening ? 0 : 1);
        if (!onOpening) return;
        // A later opening, which no longer reads every order, still finds what an older copy stored
        // without a month meanwhile.
        Order later = o.order(QStringLiteral("o2"));
        later.fisycalMonth.clear();
        OrderLineItem c = o.item(QStringLiteral("c"), later.id);
        c.fisycalMonth.clear();
        o.putOrder(later, {c});
        // The same signal a second time, now with an order and a line item that were stored after
        // the first run.
        Q_EMIT o.store->teamReady();
        QTRY_COMPARE(monthOf(docpath::lineItem(o.team, later.id, c.id)), QStringLiteral("202311"));
        QCOMPARE(monthOf(docpath::order(o.team, later.id)), QStringLiteral("202311"));
    }

    void demoLineItemsComeFromThePool()
    {
        // Nothing is put into the database here: the three line items of order 1 come from the
        // samples that demo mode loads, and an unknown order id gives an empty list.
        OrderFixture o;
        o.store->enterDemoMode();
        QCOMPARE(o.ops().getOrderLineItems(QStringLiteral("1")).size(), 3);
        QVERIFY(o.ops().getOrderLineItems(QStringLiteral("nope")).isEmpty());
    }

    // ---- totals ---------------------------------------------------------------------------------

    // The four money subtotals are written and nothing else of the order: its item count stays as
    // the order was saved.
    void recalculateWritesTheSubtotals()
    {
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        // Deliberately wrong for an order with one line item, so a recalculation that also wrote
        // the count would be noticed.
        order.orderItemCount = 7;
        OrderLineItem a = o.item(QStringLiteral("a"), order.id);
        a.qty = 2;
        o.putOrder(order, {a});
        const QJsonObject before = o.f.db->document(docpath::order(o.team, order.id)).get()->data();
        // The order and its line items are passed in by the caller, so the totals are worked out
        // from these copies.
        const std::optional<OrderTotals> totals = o.ops().recalculateOrderTotals(order, {a}, true);
        QVERIFY(totals);
        const Order stored = o.read<Order>(docpath::order(o.team, order.id));
        // With a quantity of 2, a unit cost of 10 gives 20 and a unit price of 100 gives 200. The
        // calculated cost applies the rate of 7 to the cost: 20 × 7 = 140.
        QCOMPARE(stored.subCost, Decimal(20));
        QCOMPARE(stored.subSale, Decimal(200));
        QCOMPARE(stored.calculatedCost, Decimal(140));
        QCOMPARE(stored.orderItemCount, 7);
        QJsonObject after = o.f.db->document(docpath::order(o.team, order.id)).get()->data();
        // Puts the old values of the four subtotals back into the new document. If the rest then
        // equals the document from before, no other field was touched.
        for (const char *field : {"subCost", "subSale", "calculatedCost", "subStockCost"})
            after.insert(QLatin1String(field), before.value(QLatin1String(field)));
        QCOMPARE(after, before);

        // Without a rate the cost cannot be converted, so no totals are returned and the user is
        // told that the rate is missing.
        order.rate.clear();
        QVERIFY(!o.ops().recalculateOrderTotals(order, {a}, true));
        QTRY_COMPARE(o.store->showToast().title, QStringLiteral("未设置汇率"));
    }

    // ---- deleting a line item -------------------------------------------------------------------

    void deleteLineItemTakesWhatHangsOnIt()
    {
        // The deleted line item hangs on a picture, a receipt and a shipment, and each of these is
        // shared with kept. The test shows which of them go whole and which merely lose the entry.
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        OrderLineItem gone
            = o.item(QStringLiteral("gone"), order.id, QStringLiteral("已发货"), QStringLiteral("Prada"));
        gone.imageRef = QStringLiteral("/vemor-erp/IMAGE/OrderPic/gone.jpeg");
        OrderLineItem kept
            = o.item(QStringLiteral("kept"), order.id, QStringLiteral("待采购"), QStringLiteral("Gucci"));
        OrderLineItem other = o.item(QStringLiteral("other"), order.id, QStringLiteral("待采购"), QString());
        // An empty brand binding is expected to stay as an empty entry in the order's brand list,
        // so the list keeps one entry per line item.
        other.bindBrand.clear();
        o.putOrder(order, {gone, kept, other});
        // This record has the deleted line item's id and is removed although it also names kept.
        // The receipt below is a shared document, so it stays and loses one entry.
        o.document(QStringLiteral("OrderPic"), QStringLiteral("gone"), {gone.id, kept.id});
        const Document receipt
            = o.document(QStringLiteral("TaxDoc"), QStringLiteral("r1"), {gone.id, kept.id});
        const Shipping shipment = o.shipping(QStringLiteral("s1"),
            {o.manifest(QStringLiteral("s1"), gone, 5), o.manifest(QStringLiteral("s1"), kept, 7)});

        // The caller hands over all it knows: the order's full list including the line item to
        // delete, the receipts and the shipment.
        const Result<void> deleted
            = QCoro::waitFor(o.ops().deleteLineItem(gone, order, {gone, kept, other}, {receipt}, shipment));
        QVERIFY2(deleted, qPrintable(deleted.error().message));
        QVERIFY(!o.exists(docpath::lineItem(o.team, order.id, gone.id)));
        QVERIFY(!o.exists(docpath::document(o.team, QStringLiteral("OrderPic"), QStringLiteral("gone"))));
        QVERIFY(!o.exists(docpath::manifest(o.team, shipment.id, gone.id)));
        const Shipping left = o.read<Shipping>(docpath::shipping(o.team, shipment.id));
        // The shipment shrinks to what is left: fees of 5 + 7 = 12 less the 5 of the departed
        // manifest make 7.
        QCOMPARE(left.bindLineItems, QStringList {"kept"});
        QCOMPARE(left.fees, Decimal(7));
        // The order follows: brands of the others (duplicates and empties kept), totals and count.
        const Order parent = o.read<Order>(docpath::order(o.team, order.id));
        QCOMPARE(parent.bindBrand, QStringList({"b-Gucci", ""}));
        // Two line items remain at a cost of 10 each, so 20, and 140 at the rate of 7.
        QCOMPARE(parent.subCost, Decimal(20));
        QCOMPARE(parent.calculatedCost, Decimal(140));
        QCOMPARE(parent.orderItemCount, 2);
        QCOMPARE(
            o.read<Document>(docpath::document(o.team, QStringLiteral("TaxDoc"), receipt.id)).bind.lineItem,
            QStringList {"kept"});
        // After a success no toast may be left showing; it is polled because the toast may close a
        // little later.
        QTRY_VERIFY(!o.store->showToast().show);
    }

    void failedLineItemDeletionChangesNothing()
    {
        auto [db, faulty] = faultyDatabase();
        OrderFixture o(std::move(db));
        Order order = o.order(QStringLiteral("o1"));
        OrderLineItem gone = o.item(QStringLiteral("gone"), order.id);
        OrderLineItem kept = o.item(QStringLiteral("kept"), order.id);
        o.putOrder(order, {gone, kept});
        const Shipping shipment = o.shipping(QStringLiteral("s1"), {o.manifest(QStringLiteral("s1"), gone)});
        // Set once all records are stored, otherwise the fixture's own writes to this order would
        // be refused. Refusing the order's path is enough, because the deletion updates the order
        // in the same batch.
        faulty->failing = {docpath::order(o.team, order.id)};
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^deleteLineItem: ")));
        const Result<void> deleted
            = QCoro::waitFor(o.ops().deleteLineItem(gone, order, {gone, kept}, {}, shipment));
        QVERIFY(!deleted);
        // Nothing went before the batch: the shipment still holds the line item.
        QVERIFY(o.exists(docpath::shipping(o.team, shipment.id)));
        QVERIFY(o.exists(docpath::manifest(o.team, shipment.id, gone.id)));
        QVERIFY(o.exists(docpath::lineItem(o.team, order.id, gone.id)));
        // The failure reaches the user as a toast as well as the caller as a failed result.
        QTRY_COMPARE(o.store->showToast().title, QStringLiteral("失败"));
    }

    void lastLineItemTakesTheOrder()
    {
        // An order without line items is not kept: deleting its last one is expected to remove the
        // order too.
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        OrderLineItem only = o.item(QStringLiteral("only"), order.id);
        o.putOrder(order, {only});
        const Shipping shipment = o.shipping(QStringLiteral("s1"), {o.manifest(QStringLiteral("s1"), only)});
        QVERIFY(QCoro::waitFor(o.ops().deleteLineItem(only, order, {only}, {}, shipment)));
        QVERIFY(!o.exists(docpath::order(o.team, order.id)));
        QVERIFY(!o.exists(docpath::lineItem(o.team, order.id, only.id)));
        // The shipment held only this line item: it goes whole.
        QVERIFY(!o.exists(docpath::shipping(o.team, shipment.id)));
    }

    void deletionsAreRefused_data()
    {
        QTest::addColumn<QString>("team");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        // The three rows are three reasons to refuse, each with its own wording. The network is
        // unreachable in the first row alone, so the other two refusals must come from the team.
        QTest::newRow("offline") << QStringLiteral("t1") << false << QStringLiteral("离线持久化模式")
                                 << QStringLiteral("暂无法进行删除操作，请在网络恢复时重试");
        // The demo's samples are not stored: no retry can help, so none is asked for.
        QTest::newRow("demo team") << QStringLiteral("demo") << true << QStringLiteral("演示账户")
                                   << QStringLiteral("演示数据不可删除");
        // An empty id stands for a team that has not been loaded yet, which is a state that
        // passes, so the user is asked to retry.
        QTest::newRow("team not loaded") << QString() << true << QStringLiteral("稍后再试")
                                         << QStringLiteral("初始化模块中，请几秒后重试");
    }
    void deletionsAreRefused()
    {
        QFETCH(QString, team);
        QFETCH(bool, reachable);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        OrderLineItem a = o.item(QStringLiteral("a"), order.id);
        OrderLineItem b = o.item(QStringLiteral("b"), order.id);
        // Stored while the fixture's own team is still set; the team is exchanged afterwards, so
        // the records lie under t1 in every row.
        o.putOrder(order, {a, b});
        o.network->applyReachability(
            reachable ? http::Reachability::Reachable : http::Reachability::NotReachable);
        // Changes a copy of the current team and sets it back, so everything but the id stays as
        // the fixture made it.
        AppTeam changed = o.store->team()->team();
        changed.id = team;
        o.store->team()->setTeam(changed);
        QVERIFY(!QCoro::waitFor(o.ops().deleteLineItem(a, order, {a, b}, {}, Shipping {})));
        QTRY_COMPARE(o.store->showToast().title, title);
        QCOMPARE(o.store->showToast().subtitle, subtitle);
        QVERIFY(!QCoro::waitFor(o.ops().deleteOrder(order, {a, b}, {})));
        // Clears the toast of the earlier refusals. Without this the next check would be satisfied
        // by the old one and prove nothing about the payment.
        o.store->setShowToast(Toast {});
        QVERIFY(!o.ops().deletePayment(QRpayment {}));
        QTRY_COMPARE(o.store->showToast().subtitle, subtitle);
        changed.id = QStringLiteral("t1");
        o.store->team()->setTeam(changed);
        // Looks under t1 by name, where the records were stored. A path built from the changed
        // team id would find nothing whatever the deletion did.
        QVERIFY(o.exists(docpath::lineItem(QStringLiteral("t1"), order.id, a.id)));
        QVERIFY(o.exists(docpath::order(QStringLiteral("t1"), order.id)));
    }

    // ---- deleting an order ----------------------------------------------------------------------

    void deleteOrderTakesEverythingBound()
    {
        // Two orders share shipment s2 and receipt r1. Deleting o1 must take its own records whole
        // and cut its entries out of the shared ones, leaving o2 as it was.
        OrderFixture o;
        o.startPools();
        Order order = o.order(QStringLiteral("o1"));
        OrderLineItem a = o.item(QStringLiteral("a"), order.id);
        OrderLineItem b = o.item(QStringLiteral("b"), order.id);
        // Added by another copy after the page read its list: it goes too.
        OrderLineItem late = o.item(QStringLiteral("late"), order.id);
        o.putOrder(order, {a, b, late});
        Order neighbour = o.order(QStringLiteral("o2"));
        OrderLineItem stays = o.item(QStringLiteral("stays"), neighbour.id);
        o.putOrder(neighbour, {stays});
        const Manifest ma = o.manifest(QStringLiteral("s1"), a);
        const Manifest mb = o.manifest(QStringLiteral("s2"), b);
        // s1 holds nothing but a and is expected to disappear; s2 also carries the neighbour's
        // line item and must survive with that alone.
        o.shipping(QStringLiteral("s1"), {ma});
        o.shipping(QStringLiteral("s2"), {mb, o.manifest(QStringLiteral("s2"), stays)});
        o.document(QStringLiteral("OrderPic"), QStringLiteral("a"), {a.id});
        o.document(QStringLiteral("TaxDoc"), QStringLiteral("r1"), {a.id, stays.id});
        o.f.put(docpath::payment(o.team, order.id, QStringLiteral("pay1")),
            QRpayment {.id = QStringLiteral("pay1"), .bindOrder = order.id});
        // The store now points at the order that is about to go, so that the deletion has
        // something to reset.
        o.store->setOrderNavigator(order.id);

        // The line item late is left out of the list on purpose: the caller does not know it, so
        // the deletion has to find it in the database.
        const Result<void> deleted = QCoro::waitFor(o.ops().deleteOrder(order, {a, b}, {ma, mb}));
        QVERIFY2(deleted, qPrintable(deleted.error().message));
        // Paths are checked in one loop with the path as the failure message, which tells which
        // document was left behind.
        for (const QString &path :
            {docpath::order(o.team, order.id), docpath::lineItem(o.team, order.id, a.id),
                docpath::lineItem(o.team, order.id, b.id), docpath::lineItem(o.team, order.id, late.id),
                docpath::payment(o.team, order.id, QStringLiteral("pay1")),
                docpath::document(o.team, QStringLiteral("OrderPic"), QStringLiteral("a")),
                docpath::shipping(o.team, QStringLiteral("s1")),
                docpath::manifest(o.team, QStringLiteral("s2"), b.id)})
            QVERIFY2(!o.exists(path), qPrintable(path));
        const Shipping s2 = o.read<Shipping>(docpath::shipping(o.team, QStringLiteral("s2")));
        QCOMPARE(s2.bindLineItems, QStringList {"stays"});
        QCOMPARE(s2.bindOrder, QStringList {"o2"});
        QVERIFY(o.exists(docpath::lineItem(o.team, neighbour.id, stays.id)));
        QCOMPARE(o.read<Document>(docpath::document(o.team, QStringLiteral("TaxDoc"), QStringLiteral("r1")))
                     .bind.lineItem,
            QStringList {"stays"});
        // A navigator still naming a deleted order would lead to a page with nothing behind it.
        QCOMPARE(o.store->orderNavigator(), std::nullopt);
        // The pools hear of the deletion through their listeners, hence the polling.
        QTRY_COMPARE(idsOf(o.store->activeOrderPool()), QStringList {"o2"});
        QTRY_COMPARE(idsOf(o.store->activeOrderItemPool()), QStringList {"stays"});
    }

    void manifestWithoutItsShipmentStopsTheDeletion()
    {
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        OrderLineItem a = o.item(QStringLiteral("a"), order.id);
        o.putOrder(order, {a});
        // This manifest names shipment gone, which is not stored.
        Manifest lost = o.manifest(QStringLiteral("gone"), a);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("manifest没跟shipping对上")));
        QVERIFY(!QCoro::waitFor(o.ops().deleteOrder(order, {a}, {lost})));
        // The deletion stops as a whole: neither the order nor the line item is removed when one
        // of the manifests cannot be matched to a shipment.
        QVERIFY(o.exists(docpath::order(o.team, order.id)));
        QVERIFY(o.exists(docpath::lineItem(o.team, order.id, a.id)));
        QTRY_COMPARE(o.store->showToast().subtitle, QStringLiteral("请稍后再试"));
    }

    // Deleting a line item or an order takes it out of its shipments exactly as the shipping area's
    // rules write it (run on a twin database), within the deletion's one batch: when the commit
    // fails, no shipment, manifest or binding has changed.
    void deletionsShrinkShipmentsByTheShippingRules_data()
    {
        // Two independent flags, all four combinations, so the failure is tried on both kinds of
        // deletion.
        QTest::addColumn<bool>("wholeOrder");
        QTest::addColumn<bool>("commitFails");
        QTest::newRow("line item") << false << false;
        QTest::newRow("order") << true << false;
        QTest::newRow("line item, commit fails") << false << true;
        QTest::newRow("order, commit fails") << true << true;
    }
    void deletionsShrinkShipmentsByTheShippingRules()
    {
        QFETCH(bool, wholeOrder);
        QFETCH(bool, commitFails);
        auto [db, faulty] = faultyDatabase();
        OrderFixture o(std::move(db));
        const ShipmentScene s = putShipmentScene(o);
        // Taken before the operation; in the failing rows it is the expected result as well.
        const QStringList before = shipmentState(o, s);
        if (commitFails) {
            // This path is written by both deletions: removing a line item updates its order, and
            // removing the order deletes it. One refused path therefore fails either batch, and
            // must be set after the scene is stored.
            faulty->failing = {docpath::order(o.team, s.o1.id)};
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(
                    wholeOrder ? QStringLiteral("^deleteOrder: ") : QStringLiteral("^deleteLineItem: ")));
        }
        // o1's manifests by their position in the scene: a and b from s1, c from s2.
        const QList<Manifest> ofOrder {s.s1.manifest.at(0), s.s1.manifest.at(4), s.s2.manifest.at(0)};
        // The two operations take shipment data in different forms: deleting an order wants its
        // manifests, deleting a line item wants the one shipment it is in.
        const Result<void> deleted = wholeOrder
            ? QCoro::waitFor(o.ops().deleteOrder(s.o1, {s.a, s.b, s.c}, ofOrder))
            : QCoro::waitFor(o.ops().deleteLineItem(s.a, s.o1, {s.a, s.b, s.c}, {}, s.s1));
        if (commitFails) {
            QVERIFY(!deleted);
            // The batch is all or nothing, so every line must be as before, including the
            // shipments that would have shrunk.
            QCOMPARE(shipmentState(o, s), before);
            return;
        }
        QVERIFY2(deleted, qPrintable(deleted.error().message));

        // The twin: the shipping rules themselves in one batch with the same deletions.
        OrderFixture twin;
        // A second copy of the scene in a separate database. The ids agree, so the paths in the
        // two states can be compared directly.
        const ShipmentScene t = putShipmentScene(twin);
        ShippingOperations rules(*twin.store);
        docdb::WriteBatch batch = twin.f.db->batch();
        if (wholeOrder) {
            // Names all that leaves in this batch besides the manifests: the three line items, the
            // order and shipment s2. s2 goes whole because c is its single manifest, while s1
            // loses two of its five.
            const QStringList gone {t.a.id, t.b.id, t.c.id, t.o1.id, t.s2.id};
            QVERIFY(rules.deleteShipping(batch, t.s2, gone));
            QVERIFY(
                rules.removeManifestFromShipping(batch, {t.s1.manifest.at(0), t.s1.manifest.at(4)}, gone));
            for (const OrderLineItem &item : {t.a, t.b, t.c})
                batch.remove(twin.f.db->document(docpath::lineItem(twin.team, t.o1.id, item.id)));
            batch.remove(twin.f.db->document(docpath::order(twin.team, t.o1.id)));
        } else {
            // Here s1 gives up the manifest of a alone, and s2 is not involved.
            QVERIFY(rules.removeManifestFromShipping(batch, {t.s1.manifest.at(0)}, {t.a.id}));
            batch.remove(twin.f.db->document(docpath::lineItem(twin.team, t.o1.id, t.a.id)));
        }
        QVERIFY(batch.commit());
        // Compares what the two databases hold, not how they got there.
        QCOMPARE(shipmentState(o, s), shipmentState(twin, t));

        // What the rules write: the lists one entry per manifest that stays, in the shipment's order,
        // duplicates and empty entries kept; the fees less those of the manifests that left.
        const Shipping s1 = o.read<Shipping>(docpath::shipping(o.team, s.s1.id));
        // Starting from a, x, y, z, b: without a the list is x, y, z, b, and without a and b it is
        // x, y, z.
        QCOMPARE(
            s1.bindLineItems, wholeOrder ? QStringList({"x", "y", "z"}) : QStringList({"x", "y", "z", "b"}));
        QCOMPARE(s1.bindOrder,
            wholeOrder ? QStringList({"o2", "o2", "o3"}) : QStringList({"o2", "o2", "o3", "o1"}));
        QCOMPARE(
            s1.bindContact, wholeOrder ? QStringList({"c2", "c2", ""}) : QStringList({"c2", "c2", "", "c1"}));
        // The fees started at 21. Taking a away leaves 21 - 5 = 16, and taking b away too leaves
        // 16 - 4 = 12.
        QCOMPARE(s1.fees, Decimal(wholeOrder ? 12 : 16));
        // s2 held c alone, so it disappears with the order and stays when just a is deleted.
        QCOMPARE(o.exists(docpath::shipping(o.team, s.s2.id)), !wholeOrder);
        // The order keeps s1 in its list although a has left it, because b is still in that
        // shipment.
        if (!wholeOrder)
            QCOMPARE(o.read<Order>(docpath::order(o.team, s.o1.id)).bindShipping, QStringList({"s1", "s2"}));
    }

    // ---- binding a client -----------------------------------------------------------------------

    void bindClientReachesEveryRecord()
    {
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        QList<OrderLineItem> items;
        // Twelve line items are more than one chunk of ten holds, so l10 and l11 fall into the
        // second chunk.
        for (int i = 0; i < 12; ++i)
            items.append(o.item(QStringLiteral("l%1").arg(i), order.id));
        o.putOrder(order, items);
        const Manifest m = o.manifest(QStringLiteral("s1"), items.at(0));
        Shipping shipment = o.shipping(QStringLiteral("s1"), {m});
        // Gives the shipment a client from before, to show that binding adds to the list instead
        // of replacing it.
        QVERIFY(o.f.db->document(docpath::shipping(o.team, shipment.id))
                    .update({{"bindContact", QJsonArray {"old"}}}));
        // Bound to line items of two chunks of ten.
        o.document(QStringLiteral("TaxDoc"), QStringLiteral("r1"), {items.at(1).id, items.at(11).id});
        o.document(QStringLiteral("OrderPic"), QStringLiteral("l11"), {items.at(11).id});
        // Changed on the copy that is passed in and not saved, which is how the later check can
        // tell that the operation leaves the order document alone.
        order.bindContact = QStringLiteral("c9");
        QVERIFY(QCoro::waitFor(o.ops().bindClientToOrder(order, items, {m})));
        // The order document is its page's to save.
        QVERIFY(o.read<Order>(docpath::order(o.team, order.id)).bindContact.isEmpty());
        for (const OrderLineItem &item : items)
            QCOMPARE(o.read<OrderLineItem>(docpath::lineItem(o.team, order.id, item.id)).bindContact,
                QStringLiteral("c9"));
        QCOMPARE(o.read<Manifest>(docpath::manifest(o.team, shipment.id, m.bindLineItemId)).bindClient,
            QStringLiteral("c9"));
        QCOMPARE(
            o.read<Shipping>(docpath::shipping(o.team, shipment.id)).bindContact, QStringList({"old", "c9"}));
        // The receipt is found through l1 in the first chunk and l11 in the second, yet it ends
        // with the client listed once.
        QCOMPARE(o.read<Document>(docpath::document(o.team, QStringLiteral("TaxDoc"), QStringLiteral("r1")))
                     .bind.client,
            QStringList {"c9"});
        QCOMPARE(
            o.read<Document>(docpath::document(o.team, QStringLiteral("OrderPic"), QStringLiteral("l11")))
                .bind.client,
            QStringList {"c9"});
    }

    void failedBindingChangesNothing()
    {
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        OrderLineItem a = o.item(QStringLiteral("a"), order.id);
        o.putOrder(order, {a});
        // Its shipment is gone: the update fails the batch.
        Manifest orphan = o.manifest(QStringLiteral("gone"), a);
        order.bindContact = QStringLiteral("c9");
        // The pattern matches a warning with any text: that there is one is checked, its wording
        // is not.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".")));
        QVERIFY(!QCoro::waitFor(o.ops().bindClientToOrder(order, {a}, {orphan})));
        QVERIFY(o.read<Order>(docpath::order(o.team, order.id)).bindContact.isEmpty());
        // The line item itself could have been updated, but it shares the batch with the failing
        // shipment and so keeps its empty client.
        QVERIFY(o.read<OrderLineItem>(docpath::lineItem(o.team, order.id, a.id)).bindContact.isEmpty());
        QTRY_COMPARE(o.store->showToast().title, QStringLiteral("失败"));
    }

    // ---- payments -------------------------------------------------------------------------------

    void paymentsListAndDelete()
    {
        // Payments are stored below their order, so both the listing and the deletion work from
        // the order id, which the payment carries in bindOrder.
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        o.putOrder(order, {});
        const QRpayment payment {.id = QStringLiteral("p1"), .bindOrder = order.id, .amount = Decimal(5)};
        o.f.put(docpath::payment(o.team, order.id, payment.id), payment);
        QCOMPARE(o.ops().getOrderPayments(order.id).size(), 1);
        QVERIFY(o.ops().deletePayment(payment));
        QVERIFY(o.ops().getOrderPayments(order.id).isEmpty());
        // A document with an id and nothing else, which cannot be read as a payment.
        o.f.putRaw(docpath::payment(o.team, order.id, QStringLiteral("bad")), QJsonObject {{"id", "bad"}});
        o.f.put(docpath::payment(o.team, order.id, payment.id), payment);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".")));
        // One unreadable payment makes the whole list come back empty, although the good one
        // beside it was stored again. The pools behave differently: they skip the bad document and
        // keep the rest.
        QVERIFY(o.ops().getOrderPayments(order.id).isEmpty());
    }

    // ---- lookups --------------------------------------------------------------------------------

    void lookups()
    {
        // One open order reaches the pool and one completed order does not, so the lookups are
        // tried both for what the pool holds and for what has to come from the database.
        OrderFixture o;
        o.startPools();
        Order open = o.order(QStringLiteral("open"));
        Order done = o.order(QStringLiteral("done"), QStringLiteral("completed"));
        QList<OrderLineItem> items;
        // Ids are padded to two digits, l00 to l24, so that sorting by text and by number agree.
        for (int i = 0; i < 25; ++i)
            items.append(o.item(
                QStringLiteral("l%1").arg(i, 2, 10, QLatin1Char('0')), done.id, QStringLiteral("已完成")));
        items[3].bind.bindProductSizeId = QStringLiteral("size1");
        items[4].bind.bindProductSizeId = QStringLiteral("size1");
        // l04 has the same product size as l03 but a timestamp of 0, and is expected to be left
        // out of the lookup by size.
        items[4].timeStamp = 0;
        o.putOrder(open, {});
        o.putOrder(done, items);
        // Waits for the pool before the lookups, so that the open order can be served from there.
        QTRY_COMPARE(o.store->activeOrderPool().size(), 1);

        QCOMPARE(o.ops().getParentOrder(open.id).id, open.id);
        QCOMPARE(o.ops().getParentOrder(done.id).id, done.id);
        // A lookup that finds nothing returns a record with an empty id, so callers must test the
        // id. An empty argument gives the same result.
        QVERIFY(o.ops().getParentOrder(QString()).id.isEmpty());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error getParentOrder: ")));
        QVERIFY(o.ops().getParentOrder(QStringLiteral("nope")).id.isEmpty());
        QCOMPARE(o.ops().getLineItemById(QStringLiteral("l07")).id, QStringLiteral("l07"));
        QVERIFY(o.ops().getLineItemById(QStringLiteral("nope")).id.isEmpty());

        QStringList ids = idsOf(items);
        QCOMPARE(o.ops().getLineItemsByIds(ids).size(), 25);
        // Three ids given twice yield three line items: duplicates in the request are not repeated
        // in the result.
        QCOMPARE(o.ops().getLineItemsByIds(ids.mid(0, 3) + ids.mid(0, 3)).size(), 3);
        QCOMPARE(o.ops().getLineItemsByOrderIds({done.id, open.id}).size(), 25);
        QVERIFY(o.ops().getLineItemsByOrderIds({}).isEmpty());
        // Every order asked for, each once, whatever the lists already hold.
        o.store->setItemListOrders({open});
        // The result does not follow the order of the request, which began with the open order.
        QCOMPARE(idsOf(o.ops().getOrdersByIds({open.id, done.id, open.id})), QStringList({"done", "open"}));
        QCOMPARE(
            idsOfRecords(o.ops().getLineItemsByProductSizeId(QStringLiteral("size1"))), QStringList {"l03"});
    }

    // ---- pools ----------------------------------------------------------------------------------

    void poolsSkipBadDocumentsAlone()
    {
        // Bad documents are stored before the pools start, so they are part of the very first
        // snapshot.
        OrderFixture o;
        Order good = o.order(QStringLiteral("good"));
        o.putOrder(good, {o.item(QStringLiteral("l1"), good.id), o.item(QStringLiteral("l2"), good.id)});
        // It has the status that brings it into the pool's query but too few fields to be read as
        // an order. The line item below is built the same way, with its team and status.
        o.f.putRaw(
            docpath::order(o.team, QStringLiteral("bad")), QJsonObject {{"id", "bad"}, {"status", "active"}});
        o.f.putRaw(docpath::lineItem(o.team, good.id, QStringLiteral("bad")),
            QJsonObject {{"id", "bad"}, {"teamId", o.team}, {"status", "待采购"}});
        // Both announcements precede startPools, since the first snapshots already cause the
        // warnings.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^orderpool")));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^\\[makeActiveLineItemPoolListener\\]")));
        o.startPools();
        // Compared without polling, so startPools has to return with the pools already filled.
        QCOMPARE(idsOf(o.store->activeOrderPool()), QStringList {"good"});
        QCOMPARE(idsOf(o.store->activeOrderItemPool()), QStringList({"l1", "l2"}));
        // Two bad documents, one order and one line item, are reported to the repair hook.
        QCOMPARE(o.f.repair.decodeCalls.size(), 2);
        // Later snapshots go on around the bad document; a change of status leaves the pool.
        o.f.put(
            docpath::lineItem(o.team, good.id, QStringLiteral("l3")), o.item(QStringLiteral("l3"), good.id));
        QVERIFY(o.f.db->document(docpath::lineItem(o.team, good.id, QStringLiteral("l1")))
                    .update({{"status", "已完成"}}));
        // One snapshot adds l3 and another takes l1 away because it is finished; the bad document
        // is still in the collection meanwhile.
        QTRY_COMPARE(idsOf(o.store->activeOrderItemPool()), QStringList({"l2", "l3"}));
        QVERIFY(o.f.db->document(docpath::order(o.team, good.id)).update({{"status", "completed"}}));
        QTRY_VERIFY(o.store->activeOrderPool().isEmpty());
    }

    // ---- list pages -----------------------------------------------------------------------------

    void processingOrdersFromThePool()
    {
        // Four active orders with different payments and dates. The last argument of order() is
        // the date, which decides the place in the list.
        OrderFixture o;
        Order older
            = o.order(QStringLiteral("older"), QStringLiteral("active"), QStringLiteral("已付款"), 100);
        Order newer
            = o.order(QStringLiteral("newer"), QStringLiteral("active"), QStringLiteral("已付定金"), 200);
        Order unpaid
            = o.order(QStringLiteral("unpaid"), QStringLiteral("active"), QStringLiteral("未付款"), 300);
        Order allDone
            = o.order(QStringLiteral("allDone"), QStringLiteral("active"), QStringLiteral("已付款"), 150);
        o.putOrder(older, {o.item(QStringLiteral("a"), older.id)});
        o.putOrder(newer, {o.item(QStringLiteral("b"), newer.id)});
        o.putOrder(unpaid, {o.item(QStringLiteral("c"), unpaid.id)});
        // Its only line item is finished: not in the item pool, read from the database.
        o.putOrder(allDone, {o.item(QStringLiteral("d"), allDone.id, QStringLiteral("已完成"))});
        o.startPools();
        // Watches the row model from here on and fails the test if its signals and rows disagree,
        // including while the later insertion happens.
        QAbstractItemModelTester tester(
            o.pages().orderRows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        o.pages().loadProcessingOrdersFromPool();
        // The unpaid one too: its card says "处理中" like the others'.
        QCOMPARE(idsOf(o.store->orderList()), QStringList({"unpaid", "newer", "allDone", "older"}));
        // The line items come in the order of their orders, so the one read from the database sits
        // between those from the pool.
        QCOMPARE(idsOf(o.store->orderListItems()), QStringList({"c", "b", "d", "a"}));
        QCOMPARE(idsOf(o.pages().lineItemsOfOrder(QStringLiteral("allDone"))), QStringList {"d"});

        // A new order shows at once, in its place by date.
        Order fresh
            = o.order(QStringLiteral("fresh"), QStringLiteral("active"), QStringLiteral("已付款"), 250);
        QVERIFY(o.ops().writeNewOrder(fresh, {o.item(QStringLiteral("e"), fresh.id)}));
        // A date of 250 puts the new order between 300 and 200. No reload is asked for: the list
        // follows the pool by itself.
        QTRY_COMPARE(
            idsOf(o.store->orderList()), QStringList({"unpaid", "fresh", "newer", "allDone", "older"}));
        QTRY_COMPARE(idsOf(o.store->orderListItems()), QStringList({"c", "e", "b", "d", "a"}));
    }

    void lineItemsFromThePool()
    {
        // The third line item names an order that is not stored, to show that it is listed without
        // a parent.
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        o.putOrder(order,
            {o.item(QStringLiteral("a"), order.id),
                o.item(QStringLiteral("b"), order.id, QStringLiteral("已采购")),
                o.item(QStringLiteral("orphan"), QStringLiteral("missing"))});
        o.startPools();
        o.pages().loadLineItemListFromPool();
        QStringList listed = idsOf(o.store->lineItemList());
        // Sorted because the test makes no claim about the order of the rows.
        listed.sort();
        QCOMPARE(listed, QStringList({"a", "orphan"}));
        QCOMPARE(idsOf(o.store->itemListOrders()), QStringList {"o1"});
        // A line item may be listed without its order, so callers must be ready for a null pointer
        // here.
        QVERIFY(o.pages().parentOrder(QStringLiteral("missing")) == nullptr);
        // Setting the filter is followed by an explicit load, which then lists b, the one line
        // item with that status.
        o.store->setLineItemFilter(QStringLiteral("已采购"));
        o.pages().loadLineItemListFromPool();
        QCOMPARE(idsOf(o.store->lineItemList()), QStringList {"b"});
    }

    // A change of an order brings its copy beside the listed line items without reading the line
    // items again: the pool holds thousands on a large team.
    void orderChangeKeepsTheLineItemRows()
    {
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        o.putOrder(order,
            {o.item(QStringLiteral("a"), order.id), o.item(QStringLiteral("orphan"), QStringLiteral("o2"))});
        o.startPools();
        o.pages().loadLineItemListFromPool();
        QCOMPARE(idsOf(o.store->itemListOrders()), QStringList {"o1"});
        // The number of row readings so far. It has to be the same at the end, which proves that
        // order changes did not cause another one.
        const int read = o.pages().lineItemRowsRead();

        order.paymentStatus = QStringLiteral("已付定金");
        // Stored again with an empty item list, so the order is the one document that changes.
        o.putOrder(order, {});
        QTRY_COMPARE(o.store->itemListOrders().constFirst().paymentStatus, QStringLiteral("已付定金"));
        // The orphan's order arrives: it joins the companions.
        o.putOrder(o.order(QStringLiteral("o2")), {});
        // Order o2 had no document until now; the listed line item that names it is what makes it
        // belong in this list.
        QTRY_COMPARE(idsOf(o.store->itemListOrders()), QStringList({"o1", "o2"}));
        QCOMPARE(o.pages().parentOrder(QStringLiteral("o2"))->id, QStringLiteral("o2"));
        QCOMPARE(o.pages().lineItemRowsRead(), read);
        QCOMPARE(idsOf(o.store->lineItemList()).size(), 2);
    }

    // A listed line item changed where it stands is published in its place without reading the other
    // rows again; one that leaves the status, or moves in the order, brings the rows anew.
    void lineItemChangedInPlaceKeepsTheOtherRows()
    {
        // Compares the reading counter before and after two kinds of change: a new price, which
        // leaves the row where it is, and a new status, which takes it off the list.
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        QList<OrderLineItem> items;
        for (const char *id : {"a", "b", "c"})
            items.append(o.item(QString::fromLatin1(id), order.id));
        o.putOrder(order, items);
        o.startPools();
        o.pages().loadLineItemListFromPool();
        const QStringList listed = idsOf(o.store->lineItemList());
        QCOMPARE(listed.size(), 3);
        const int read = o.pages().lineItemRowsRead();

        // The middle one of the three put, so there are other rows that could be disturbed.
        OrderLineItem changed = items.at(1);
        changed.unitPrice = Decimal(250);
        o.putOrder(order, {changed});
        // Looked up at its old position, so the wait succeeds only if the changed row is still
        // there.
        QTRY_COMPARE(o.store->lineItemList().at(listed.indexOf(changed.id)).unitPrice, Decimal(250));
        QCOMPARE(idsOf(o.store->lineItemList()), listed);
        QCOMPARE(o.pages().lineItemRowsRead(), read);

        changed.status = QStringLiteral("已采购");
        o.putOrder(order, {changed});
        QTRY_COMPARE(o.store->lineItemList().size(), 2);
        QVERIFY(!idsOf(o.store->lineItemList()).contains(changed.id));
        // Exactly one more reading for the row that left, not one per remaining row.
        QCOMPARE(o.pages().lineItemRowsRead(), read + 1);
    }

    void pagesNeverSkipNorRepeatTies()
    {
        OrderFixture o;
        // 25 completed orders on only 5 distinct dates: page edges fall inside runs of equal dates.
        QStringList expected;
        for (int i = 0; i < 25; ++i) {
            // Integer division gives five orders the same date: o00 to o04 get 1000, and o20 to
            // o24 get 1004. Equal dates need a second criterion for a page to continue where the
            // last one stopped.
            Order order = o.order(QStringLiteral("o%1").arg(i, 2, 10, QLatin1Char('0')),
                QStringLiteral("completed"), QStringLiteral("已付款"), 1000 + i / 5);
            o.putOrder(order, {o.item(QStringLiteral("i%1").arg(i), order.id, QStringLiteral("已完成"))});
            expected << order.id;
        }
        o.store->setOrderListFilter(QStringLiteral("已完成"));
        o.pages().getOrderListFirstPage();
        // The first page is there when the call returns, while the next one is polled for below.
        QCOMPARE(o.store->orderList().size(), 20);
        o.pages().getOrderListNextPage();
        QTRY_COMPARE(o.store->orderList().size(), 25);
        QStringList shown = idsOf(o.store->orderList());
        QStringList sorted = shown;
        // The expected ids were added in ascending order, so sorting the shown ones lets one
        // comparison find a skipped order as well as a repeated one.
        sorted.sort();
        QCOMPARE(sorted, expected);
        QCOMPARE(o.store->orderListItems().size(), 25);
        QCOMPARE(idsOf(o.pages().lineItemsOfOrder(QStringLiteral("o07"))), QStringList {"i7"});
        // The next page's orders find their own line items, not a neighbour's.
        for (const QString &id : shown.mid(20)) {
            // Skips the first page of 20 and looks at the five orders that came with the second.
            QCOMPARE(o.pages().lineItemCountOfOrder(id), 1);
            QCOMPARE(o.pages().lineItemsOfOrder(id).constFirst().bindOrder, id);
        }

        // Line items: each parent order once, also one listed before.
        o.store->setLineItemFilter(QStringLiteral("已完成"));
        o.pages().getLineItemListFirstPage();
        QCOMPARE(o.store->lineItemList().size(), 20);
        o.pages().getLineItemListNextPage();
        QTRY_COMPARE(o.store->lineItemList().size(), 25);
        // Every line item has its own order here, so 25 distinct parents are expected after both
        // pages.
        QCOMPARE(o.store->itemListOrders().size(), 25);
        QVERIFY(o.pages().parentOrder(QStringLiteral("o24")));
        // Each line item of the second page must find exactly the order it names.
        for (const OrderLineItem &item : o.store->lineItemList().mid(20))
            QCOMPARE(o.pages().parentOrder(item.bindOrder)->id, item.bindOrder);
    }

    void orderQueriesOfEachFilter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        // Every order whose card says "处理中", whatever it was paid.
        QTest::newRow("处理中") << "处理中" << QStringList({"refunded", "unpaid", "paid"});
        // The refunded order appears here too, and the cancelled one does not although its payment
        // is also 未付款.
        QTest::newRow("未付款") << "未付款" << QStringList({"refunded", "unpaid"});
        // This order has the status completed, so it turns up again under 已完成: the filters
        // overlap.
        QTest::newRow("已付定金") << "已付定金" << QStringList {"deposit"};
        QTest::newRow("已完成") << "已完成" << QStringList({"deposit", "completed"});
        QTest::newRow("已取消") << "已取消" << QStringList {"cancelled"};
        QTest::newRow("所有订单") << "所有订单"
                                  << QStringList(
                                         {"refunded", "unpaid", "deposit", "paid", "cancelled", "completed"});
    }
    void orderQueriesOfEachFilter()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        OrderFixture o;
        int date = 0;
        // Each entry is an id, a status and a payment. The dates run from 1 to 6 in this order, so
        // a list sorted newest first shows them from refunded back to completed.
        for (const auto &[id, status, payment] :
            std::initializer_list<std::tuple<QString, QString, QString>> {
                {"completed", "completed", "已付款"}, {"cancelled", "cancelled", "未付款"},
                {"paid", "active", "已付款"}, {"deposit", "completed", "已付定金"},
                {"unpaid", "active", "未付款"}, {"refunded", "active", "已退款"}})
            o.putOrder(o.order(id, status, payment, ++date), {});
        o.store->setOrderListFilter(filter);
        o.pages().getOrderListFirstPage();
        QCOMPARE(idsOf(o.store->orderList()), expected);
    }

    void queriesUseTheDeclaredIndexes()
    {
        // Results of the lookups are thrown away: what counts is whether the database could answer
        // each query through an index.
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        OrderLineItem a = o.item(QStringLiteral("a"), order.id, QStringLiteral("已完成"));
        o.putOrder(order, {a});
        o.shipping(QStringLiteral("s1"), {o.manifest(QStringLiteral("s1"), a)});
        // Turned on after the records are stored, so queries made while setting up are not
        // counted. It is turned off again in cleanup, which also runs when this test fails.
        docdb::testing::setQueryPlanCheck(true);
        o.store->setLineItemFilter(QStringLiteral("已完成"));
        o.pages().getLineItemListFirstPage();
        (void)o.ops().getLineItemsByOrderIds({order.id});
        (void)o.ops().getLineItemsByIds({a.id});
        (void)o.ops().getLineItemById(QStringLiteral("x"));
        (void)o.ops().getLineItemsByProductSizeId(QStringLiteral("size"));
        (void)o.ops().getOrdersByIds({order.id});
        (void)o.data().shipmentLinks().manifestsOfOrder(order.id);
        // The query and its plan go into the failure message, so a failing run shows which index
        // is missing.
        QStringList scans;
        for (const docdb::testing::FullScan &scan : docdb::testing::takeFullScans())
            scans << scan.query + QStringLiteral(":\n") + scan.plan;
        QVERIFY2(scans.isEmpty(), qPrintable(scans.join(u'\n')));
    }

    void aNewTeamEmptiesTheRows()
    {
        // The list is filled and counted first, so that the zeros after logging out prove it was
        // emptied.
        OrderFixture o;
        Order order = o.order(QStringLiteral("o1"));
        o.putOrder(order, {o.item(QStringLiteral("a"), order.id)});
        o.startPools();
        o.pages().loadLineItemListFromPool();
        QCOMPARE(o.pages().lineItemCount(), 1);
        o.store->logOut();
        // Logging out is complete once the team's id is empty; the row counts are compared after
        // that, without further waiting.
        QTRY_VERIFY(o.store->team()->team().id.isEmpty());
        QCOMPARE(o.pages().lineItemCount(), 0);
        QCOMPARE(o.pages().orderCount(), 0);
    }
};

// The class with Q_OBJECT stands in a source file, so the generated moc file has to be included
// after it, inside no namespace.
VEMOR_TEST_MAIN(TestOrderOperations)

} // namespace tst_orderoperations

#include "tst_orderoperations.moc"
