/*
 * Checks that figures kept up to date write by write agree with figures computed afresh from the
 * stored records. A random history of order, ledger and shipping writes runs first, and
 * computeFigures then gives the sums that the finance, client and product documents must match.
 * The other tests use small known numbers: selling and receiving stock, rebuilding over an
 * existing document, an empty team id, and two threads writing to one PostgreSQL server. The
 * history draws products and clients from lists that putProductsAndClients fills, so that call has
 * to come before run.
 */
#include "finance/data/figurerebuild.h"
#include "finance/data/figureupkeep.h"
#include "orders/data/orderdetailrules.h"
#include "orders/orderfixture.h"
#include "products/data/productmodel.h"
#include "shipping/data/shippingdata.h"
#include "shipping/data/shippingoperations.h"
#include "support/pgcluster.h"
#include "support/testmain.h"

#include <QDateTime>
#include <QTest>
#include <QThread>
#include <qcoro/qcorotask.h>
#include <random>

namespace tst_figureupkeep {

using namespace figures;
using namespace Qt::StringLiterals;

namespace {

// The figures a document holds under its year fields, to the cent.
FigureSheet sheetOf(const QJsonObject &document, const QStringList &figureKeys)
{
    // The document nests year, figure key and month, so "2024", then "orderSale", then "01"
    // becomes the cell of month "202401" under "orderSale".
    FigureSheet sheet;
    for (auto year = document.constBegin(); year != document.constEnd(); ++year) {
        // Both halves of the test matter: a text field such as "note" also has a four-character
        // name and is passed over because its value is no object.
        if (year.key().size() != 4 || !year->isObject()) continue;
        const QJsonObject keys = year->toObject();
        for (const QString &key : figureKeys) {
            // A key missing from a year gives an empty object, so the inner loop adds nothing for
            // it.
            const QJsonObject months = keys.value(key).toObject();
            // The amounts are JSON doubles; rounding each to two places removes binary noise that
            // would make an exact comparison fail.
            for (auto month = months.constBegin(); month != months.constEnd(); ++month)
                sheet.add(year.key() + month.key(), key, Decimal::fromDouble(month->toDouble()).rounded(2));
        }
    }
    return sheet;
}

// Brings a computed sheet to the precision of sheetOf, so that == compares like with like. It is
// the finished sum of a cell that is rounded, not each amount that went into it.
FigureSheet rounded(const FigureSheet &sheet)
{
    FigureSheet result;
    for (const FigureSheet::Cell &cell : sheet.cells())
        result.add(cell.month, cell.key, cell.amount.rounded(2));
    return result;
}

// Writes the cells as "month key amount", joined by commas, so a failed comparison shows both
// sheets in full.
QString describe(const FigureSheet &sheet)
{
    QStringList lines;
    for (const FigureSheet::Cell &cell : sheet.cells())
        lines << cell.month + u' ' + cell.key + u' ' + cell.amount.toString();
    return lines.join(u", ");
}

// Draws whole cents from 1 to maxCents, so the amount is above zero and has at most two decimals:
// 200000 gives 0.01 to 2000.00.
Decimal money(std::mt19937 &random, int maxCents)
{
    return Decimal(qint64(std::uniform_int_distribution<int>(1, maxCents)(random))) / Decimal(100);
}

// Drives a team's records through the program's own write paths at random.
class RandomHistory {
public:
    // Holds a reference to the fixture, which therefore has to outlive the history. The choices
    // follow from the seed, so a failing row can be run again with the same standard library.
    RandomHistory(OrderFixture &fixture, quint32 seed)
        : m_f(fixture)
        , m_random(seed)
    {
    }

    // A failed QVERIFY inside step returns from that step alone and the loop goes on, so the
    // caller has to ask QTest::currentTestFailed afterwards.
    void run(int steps)
    {
        for (int i = 0; i < steps; ++i)
            step(i);
    }

    // Products and clients must both hold an entry before run: newItem picks from them, and an
    // empty list would mean pick(0).
    QStringList products;
    QStringList clients;

private:
    // Gives 0 to n - 1. It needs n of at least 1, since the distribution does not allow an upper
    // bound below its lower one.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    QString month()
    {
        // The months straddle a new year, so figures land under both "2023" and "2024" and items
        // can move between the two.
        static const QStringList months {QStringLiteral("202312"), QStringLiteral("202401"),
            QStringLiteral("202402"), QStringLiteral("202403")};
        return months.at(pick(int(months.size())));
    }

    OrderLineItem newItem(const QString &orderId, int n)
    {
        // Numbering the items within their order keeps the ids apart: order "o4" gets "o4-0",
        // "o4-1" and so on.
        OrderLineItem item = m_f.item(orderId + u'-' + QString::number(n), orderId);
        item.qty = 1 + pick(3);
        item.unitPrice = money(m_random, 200000);
        item.unitCost = money(m_random, 20000);
        item.fisycalMonth = month();
        item.bindContact = clients.at(pick(int(clients.size())));
        // About one item in three is bound to a product, so the history mixes sales that move
        // stock with sales that do not.
        if (pick(3) == 0) {
            item.bind.bindProductId = products.at(pick(int(products.size())));
            // Has to spell the size id as putProductsAndClients does, "p0-m" for product "p0"; the
            // final comparison looks up the sale under the same id.
            item.bind.bindProductSizeId = item.bind.bindProductId + QStringLiteral("-m");
            item.bind.lockCost = money(m_random, 50000);
        }
        return item;
    }

    void step(int i)
    {
        // A copy of the order ids, so the cases below can change m_items without disturbing the
        // list they pick from.
        const QList<QString> orders = m_items.keys();
        // With no orders left the step is forced to create one, which is why the other cases may
        // pick from orders without checking. Otherwise two of the ten draws make an order, so the
        // history tends to keep some.
        switch (orders.isEmpty() ? 0 : pick(10)) {
        case 0:
        case 1: { // a new order
            Order order = m_f.order(QStringLiteral("o%1").arg(i));
            order.rate = QString::number(6 + pick(3));
            QList<OrderLineItem> items;
            for (int n = 0, count = 1 + pick(3); n < count; ++n)
                items << newItem(order.id, n);
            QVERIFY(m_f.ops().writeNewOrder(order, items));
            // The ids are noted after the write has succeeded; later steps then choose from
            // records that exist in the database.
            for (const OrderLineItem &item : items)
                m_items[order.id] << item.id;
            break;
        }
        case 2: { // an edited line item, saved as its page saves it
            const QString orderId = orders.at(pick(int(orders.size())));
            const QString itemId = m_items[orderId].at(pick(int(m_items[orderId].size())));
            // Read back from the database because earlier steps may have changed the status, cost
            // or month since the item was made.
            const OrderLineItem before
                = m_f.read<OrderLineItem>(docpath::lineItem(m_f.team, orderId, itemId));
            OrderLineItem item = before;
            item.qty = 1 + pick(4);
            item.unitPrice = money(m_random, 300000);
            // The update carries just the fields that differ. The draws can repeat the old
            // quantity and price, and then there is nothing to save.
            const QJsonObject fields = changedFields(toJson(before), toJson(item));
            if (fields.isEmpty()) break;
            QVERIFY(m_f.ops().updateLineItemFields(orderId, itemId, fields));
            break;
        }
        case 3: { // a status change, cancelling or bringing back
            const QString orderId = orders.at(pick(int(orders.size())));
            const QString itemId = m_items[orderId].at(pick(int(m_items[orderId].size())));
            // The status is drawn without looking at the present one, so cancelling an already
            // cancelled item, which must not take its figures out twice, comes up too.
            const QString status = pick(2) ? QStringLiteral("已取消") : QStringLiteral("已发货");
            QVERIFY(m_f.ops().updateLineItemFields(orderId, itemId, {{QStringLiteral("status"), status}}));
            break;
        }
        case 4: { // a new rate and new unit costs, saved as the order page saves them
            const QString orderId = orders.at(pick(int(orders.size())));
            // The rate is written first and each cost follows in a write of its own, so the
            // figures also pass through the states between these saves.
            QVERIFY(m_f.ops().updateOrderFields(
                orderId, {{QStringLiteral("rate"), QString::number(5 + pick(5))}}));
            for (const OrderLineItem &item : m_f.ops().getOrderLineItems(orderId))
                QVERIFY(m_f.ops().updateLineItemFields(
                    orderId, item.id, {{QStringLiteral("unitCost"), money(m_random, 20000).toJson()}}));
            break;
        }
        case 5: { // another month: the order's new date takes its line items there
            const QString orderId = orders.at(pick(int(orders.size())));
            // Noon on the 15th, for example 2024-02-15 12:00 for "202402", stays in its month
            // whatever time zone the seconds are read in.
            const QDate day = QDate::fromString(month() + QStringLiteral("15"), QStringLiteral("yyyyMMdd"));
            QVERIFY(m_f.ops().updateOrderFields(
                orderId, {{QStringLiteral("orderDate"), QDateTime(day, QTime(12, 0)).toSecsSinceEpoch()}}));
            break;
        }
        case 6: { // a line item deleted
            const QString orderId = orders.at(pick(int(orders.size())));
            if (m_items[orderId].size() < 2) break; // the last one takes the order: case 7
            // Taken out of m_items here, so later steps cannot choose it. The size check above
            // leaves at least one item, which keeps m_items free of orders with an empty list that
            // pick could not handle.
            const QString itemId = m_items[orderId].takeAt(pick(int(m_items[orderId].size())));
            const OrderLineItem item = m_f.read<OrderLineItem>(docpath::lineItem(m_f.team, orderId, itemId));
            const Order order = m_f.read<Order>(docpath::order(m_f.team, orderId));
            // deleteLineItem is a coroutine; waitFor holds the step until it has finished, so the
            // next step sees the finished deletion.
            QVERIFY(QCoro::waitFor(
                m_f.ops().deleteLineItem(item, order, m_f.ops().getOrderLineItems(orderId), {}, {})));
            break;
        }
        case 7: { // an order deleted
            const QString orderId = orders.at(pick(int(orders.size())));
            const Order order = m_f.read<Order>(docpath::order(m_f.team, orderId));
            QVERIFY(QCoro::waitFor(m_f.ops().deleteOrder(order, m_f.ops().getOrderLineItems(orderId), {})));
            // Forgetting the order keeps later steps from reading a deleted document; if it was
            // the last one, the next step makes a new order.
            m_items.remove(orderId);
            break;
        }
        case 8: { // a ledger entry, edited or removed now and then
            docdb::Database *db = m_f.f.db.get();
            docdb::WriteBatch batch = db->batch();
            FigureUpkeep upkeep(db, m_f.team);
            // When entries exist, a third of the draws remove one; the remaining draws split
            // evenly between editing a known entry and adding another.
            if (!m_entries.isEmpty() && pick(3) == 0) {
                const QString id = m_entries.takeAt(pick(int(m_entries.size())));
                upkeep.transactionRemoved(id);
                batch.remove(db->document(docpath::transaction(m_f.team, id)));
            } else {
                Transaction entry;
                // Reusing a known id turns the write into an edit: amount, kind and month may all
                // change, so the old amount has to leave its old month. Otherwise the entry keeps
                // the id it was made with, which is noted for later.
                if (!m_entries.isEmpty() && pick(2))
                    entry.id = m_entries.at(pick(int(m_entries.size())));
                else
                    m_entries << entry.id;
                entry.isExpense = pick(2);
                entry.amount = money(m_random, 100000);
                entry.fisycalMonth = month();
                entry.teamId = m_f.team;
                upkeep.transactionSet(entry);
                batch.set(db->document(docpath::transaction(m_f.team, entry.id)),
                    docdb::FieldMap(toJson(entry)), docdb::SetOptions::merge());
            }
            // The figure changes join the batch that holds the entry itself, so one commit carries
            // both. Called before transactionSet or transactionRemoved, addTo would have no change
            // to add.
            upkeep.addTo(batch);
            QVERIFY(batch.commit());
            break;
        }
        case 9: { // freight on a shipment
            ShippingOperations &shipping = m_f.areas->shipping->operations();
            // A shipment is made when none is known and in about a third of the other cases;
            // either way the step goes on to put freight on one of the known shipments.
            if (m_shipments.isEmpty() || pick(3) == 0) {
                const QString orderId = orders.at(pick(int(orders.size())));
                const QString itemId = m_items[orderId].first();
                const OrderLineItem item
                    = m_f.read<OrderLineItem>(docpath::lineItem(m_f.team, orderId, itemId));
                // An item that already belongs to a shipment is left alone, so it does not end up
                // in two.
                if (!item.bindShipping.isEmpty()) break;
                const Result<Shipping> made = shipping.createShipping({item});
                QVERIFY(made);
                m_shipments << made->id;
            }
            // Any known shipment may be drawn, not just the one made above, so the same shipment
            // can have its freight changed repeatedly.
            Shipping shipment = m_f.read<Shipping>(
                docpath::shipping(m_f.team, m_shipments.at(pick(int(m_shipments.size())))));
            if (shipment.id.isEmpty()) break; // gone with its last line item
            shipment.shippingCost = money(m_random, 50000);
            // The month is drawn anew along with the cost, so a second update can move freight
            // from one month to another.
            shipment.fisycalMonth = month();
            QVERIFY(shipping.updateShipping(shipment));
            break;
        }
        }
    }

    OrderFixture &m_f;
    std::mt19937 m_random;
    // QMap keeps its keys sorted, so picking by index gives the same order for the same seed.
    QMap<QString, QStringList> m_items; // order -> its line items
    QStringList m_entries;
    // May name shipments that have since gone with their items; the freight step reads the
    // document and checks its id before using it.
    QStringList m_shipments;
};

// Stores p0 to p2, each with one size of 5 pieces worth 500, and c0 to c2, and notes their ids in
// the history. The documents are put in place directly, as a starting state with no sales.
void putProductsAndClients(OrderFixture &f, RandomHistory &history)
{
    for (int i = 0; i < 3; ++i) {
        Product product;
        product.id = QStringLiteral("p%1").arg(i);
        product.teamId = f.team;
        ProductSize size;
        size.id = product.id + QStringLiteral("-m");
        size.qty = 5;
        size.stockValue = Decimal(500);
        product.size = {size};
        f.f.put(docpath::product(f.team, product.id), product);
        history.products << product.id;
        Client client;
        client.id = QStringLiteral("c%1").arg(i);
        client.name = client.id;
        f.f.put(docpath::client(f.team, client.id), client);
        history.clients << client.id;
    }
}

} // namespace

// Qt Test runs the private slots in turn, and a slot ending in _data supplies the rows for the one
// named before it. Each test builds its own fixture, so none depends on another's records.
class TestFigureUpkeep : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void randomHistoryMatchesRebuild_data();
    void randomHistoryMatchesRebuild();
    void sellingMovesStockOfItsSize();
    void receivingMovesStockOfTheMatchedSize();
    void rebuildRepairsAndKeepsOtherFields();
    void emptyTeamWritesNothing();
    void twoCopiesOnTheSharedServerLoseNoIncrement();
};

void TestFigureUpkeep::randomHistoryMatchesRebuild_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::newRow("seed 1") << quint32(1);
    QTest::newRow("seed 7") << quint32(7);
    QTest::newRow("seed 2024") << quint32(2024);
}

void TestFigureUpkeep::randomHistoryMatchesRebuild()
{
    QFETCH(quint32, seed);
    OrderFixture f;
    RandomHistory history(f, seed);
    putProductsAndClients(f, history);
    history.run(80);
    // The checks inside run end just their own step, so without this line a broken history would
    // go on to a confusing comparison of figures.
    if (QTest::currentTestFailed()) return;

    const Result<RebuiltFigures> rebuilt = computeFigures(f.f.db.get(), f.team);
    QVERIFY(rebuilt);
    // Two empty sheets would compare as equal, so the history must have left some figures behind.
    QVERIFY(!rebuilt->team.isEmpty());
    const FigureSheet kept = sheetOf(f.f.db->document(docpath::finance(f.team)).get()->data(), keys());
    // Both directions count: a cell missing from the document fails, and so does one left over
    // there after its records moved or went.
    QVERIFY2(kept == rounded(rebuilt->team),
        qPrintable(u"kept: "_s + describe(kept) + u"\nrebuilt: "_s + describe(rounded(rebuilt->team))));
    // Each client document carries its own sales by month, which must match the sums computed for
    // that client.
    for (const QString &client : history.clients) {
        const FigureSheet sales
            = sheetOf(f.f.db->document(docpath::client(f.team, client)).get()->data(), {kTotalSale});
        QVERIFY2(
            sales == rounded(rebuilt->clients.value(client)), qPrintable(client + u": "_s + describe(sales)));
    }
    for (const QString &productId : history.products) {
        const Product product = f.read<Product>(docpath::product(f.team, productId));
        // A product that was not sold has no entry; value then returns a default SizeSale, and the
        // document must agree with that.
        const SizeSale sale = rebuilt->sizes.value(productId).value(productId + QStringLiteral("-m"));
        QCOMPARE(product.size.first().sold, sale.sold);
        QCOMPARE(product.size.first().soldValue, sale.soldValue);
        // Each product here has a single size, so the product's summary has to equal the sold
        // count of that size.
        QCOMPARE(product.summary.sold, Decimal(sale.sold));
    }
}

void TestFigureUpkeep::sellingMovesStockOfItsSize()
{
    OrderFixture f;
    RandomHistory history(f, 1);
    putProductsAndClients(f, history);
    Order order = f.order(QStringLiteral("o1"));
    OrderLineItem item = f.item(QStringLiteral("i1"), order.id);
    item.qty = 2;
    item.bind.bindProductId = QStringLiteral("p0");
    item.bind.bindProductSizeId = QStringLiteral("p0-m");
    item.bind.lockCost = Decimal(100);
    QVERIFY(f.ops().writeNewOrder(order, {item}));
    // Reads the product again at each call, so every check sees what the last write stored, not an
    // earlier copy.
    const auto size
        = [&] { return f.read<Product>(docpath::product(f.team, QStringLiteral("p0"))).size.first(); };
    QCOMPARE(size().sold, qint64(2));
    // Two pieces at a locked cost of 100 each are worth 200.
    QCOMPARE(size().soldValue, Decimal(200));
    // Selling leaves qty at 5 and raises sold to 2; the stock left is the difference, 3.
    QCOMPARE(size().qty - size().sold, qint64(3)); // 库存

    // Shipping does not sell it twice.
    QVERIFY(f.areas->shipping->operations().createShipping({item}));
    QCOMPARE(size().sold, qint64(2));
    // Cancelling gives the pieces back.
    QVERIFY(f.ops().updateLineItemFields(
        order.id, item.id, {{QStringLiteral("status"), QStringLiteral("已取消")}}));
    QCOMPARE(size().sold, qint64(0));
    QCOMPARE(size().soldValue, Decimal(0));
}

// Receiving slips saved with the purchase order move the product's stock in the same write; taking a
// slip away, cancelling or deleting the order takes the pieces back out.
void TestFigureUpkeep::receivingMovesStockOfTheMatchedSize()
{
    OrderFixture f;
    // The history is not run here; it serves as the place where putProductsAndClients notes the
    // ids, so its seed has no effect.
    RandomHistory history(f, 1);
    putProductsAndClients(f, history); // p0 has M: 5 pieces worth 500
    ProductModel &products = *f.products->product();
    products.setTeam(f.store->team()->team());
    const auto product = [&] { return f.read<Product>(docpath::product(f.team, QStringLiteral("p0"))); };

    PurchaseOrder purchase;
    purchase.meta.status = QStringLiteral("进行中");
    PurchaseOrderSku m; // the product's own size
    m.productMeta.selfId = QStringLiteral("p0");
    m.size.id = QStringLiteral("p0-m");
    m.size.sizeName = QStringLiteral("M");
    m.size.qty = 3;
    // The price covers the whole ordered quantity: 360 for 3 pieces is 120 a piece, and 300 for 2
    // of L below is 150 a piece.
    m.size.refPrice = Decimal(360);
    PurchaseOrderSku l = m; // a size from the category's table, new to the product
    // The copy of m brought its ids along. Both need replacing, or the slips and the size matching
    // could not tell L from M.
    l.id = newUuidText();
    l.size.id = newUuidText();
    l.size.sizeName = QStringLiteral("L");
    l.size.qty = 2;
    l.size.refPrice = Decimal(300);
    purchase.sku = {m, l};
    QVERIFY(products.createPurchase(purchase));
    // Ordering alone moves nothing: the product gets no second size and M stays at 5 until a slip
    // records pieces received.
    QCOMPARE(product().size.size(), 1);
    QCOMPARE(product().size.first().qty, qint64(5));

    PurchaseReceiveOrder first;
    // Each entry names the order line by the id of its sku, not of its size, followed by the
    // pieces received: 2 of M and 1 of L.
    first.receivedItem = {{newUuidText(), m.id, 2}, {newUuidText(), l.id, 1}};
    purchase.receive = {first};
    QVERIFY(products.updatePurchaseRecord(purchase));
    QCOMPARE(product().size.size(), 2);
    QCOMPARE(product().size.at(0).qty, qint64(7));
    // The 2 pieces received add 2 × 120 to the 500 in stock, giving 740. The single L is worth
    // 150, and the total is 7 + 1 = 8 pieces.
    QCOMPARE(product().size.at(0).stockValue, Decimal(740));
    QCOMPARE(product().size.at(1).sizeName, QStringLiteral("L"));
    QCOMPARE(product().size.at(1).qty, qint64(1));
    QCOMPARE(product().size.at(1).stockValue, Decimal(150));
    QCOMPARE(product().summary.totalQty, qint64(8));

    // A sale leaves 库存 at once.
    Order order = f.order(QStringLiteral("o1"));
    OrderLineItem item = f.item(QStringLiteral("i1"), order.id);
    item.bind.bindProductId = QStringLiteral("p0");
    item.bind.bindProductSizeId = QStringLiteral("p0-m");
    item.bind.lockCost = Decimal(100);
    QVERIFY(f.ops().writeNewOrder(order, {item}));
    // The total goes from 8 to 7 because the summary counts pieces left after sales, while the
    // quantity of a size still includes sold ones.
    QCOMPARE(product().summary.totalQty, qint64(7));
    QCOMPARE(product().summary.sold, Decimal(1));

    // The new size is found by its id the next time; saving the same slips again moves nothing.
    PurchaseReceiveOrder second;
    second.receivedItem = {{newUuidText(), l.id, 1}};
    // The list holds all slips of the order, not just the new one, so the stock must move by the
    // difference from what was saved before.
    purchase.receive = {first, second};
    QVERIFY(products.updatePurchaseRecord(purchase));
    QVERIFY(products.updatePurchaseRecord(purchase));
    QCOMPARE(product().size.size(), 2);
    QCOMPARE(product().size.at(1).qty, qint64(2));

    // Dropping the first slip takes back its 2 of M and 1 of L: M goes from 7 to 5 and from 740 to
    // 500, L from 2 to 1.
    purchase.receive = {second};
    QVERIFY(products.updatePurchaseRecord(purchase));
    QCOMPARE(product().size.at(0).qty, qint64(5));
    QCOMPARE(product().size.at(0).stockValue, Decimal(500));
    QCOMPARE(product().size.at(1).qty, qint64(1));

    purchase.meta.status = QStringLiteral("已取消");
    QVERIFY(products.updatePurchaseRecord(purchase));
    QCOMPARE(product().size.at(1).qty, qint64(0));
    // Leaving the cancelled status counts the remaining slip again, so L returns to 1 piece.
    purchase.meta.status = QStringLiteral("已完成");
    QVERIFY(products.updatePurchaseRecord(purchase));
    QCOMPARE(product().size.at(1).qty, qint64(1));
    QVERIFY(products.deletePurchase(purchase.id));
    QCOMPARE(product().size.at(0).qty, qint64(5));
    // The size that receiving added stays on the product with no pieces and no value; it is not
    // removed with the order.
    QCOMPARE(product().size.at(1).qty, qint64(0));
    QCOMPARE(product().size.at(1).stockValue, Decimal(0));
    QCOMPARE(product().summary.totalQty, qint64(4)); // 5 of M less the one sold
}

void TestFigureUpkeep::rebuildRepairsAndKeepsOtherFields()
{
    OrderFixture f;
    Order order = f.order(QStringLiteral("o1"));
    order.rate = QStringLiteral("7");
    f.putOrder(order, {f.item(QStringLiteral("i1"), order.id)}); // written behind the upkeep's back
    // No record stands behind the year 2019, while "note" is a field that has nothing to do with
    // figures. The rebuild has to drop the first and leave the second.
    f.f.putRaw(docpath::finance(f.team),
        {{QStringLiteral("teamId"), f.team}, {QStringLiteral("note"), QStringLiteral("kept")},
            {QStringLiteral("2019"), QJsonObject {{kIncome, QJsonObject {{QStringLiteral("01"), 5}}}}}});
    QVERIFY(rebuildFigures(f.f.db.get(), f.team));
    const QJsonObject aggregate = f.f.db->document(docpath::finance(f.team)).get()->data();
    QCOMPARE(aggregate.value(u"note").toString(), QStringLiteral("kept"));
    QVERIFY(!aggregate.contains(u"2019"));
    QCOMPARE(aggregate[u"2024"][u"orderSale"][u"01"].toDouble(), 100.0);
    QCOMPARE(aggregate[u"2024"][u"orderCost"][u"01"].toDouble(), 70.0);
}

void TestFigureUpkeep::emptyTeamWritesNothing()
{
    OrderFixture f;
    docdb::WriteBatch batch = f.f.db->batch();
    // An empty team id gives no document to write to, so the upkeep must ignore changes instead of
    // building a path from it.
    FigureUpkeep upkeep(f.f.db.get(), QString());
    Transaction entry;
    entry.amount = Decimal(10);
    upkeep.transactionSet(entry);
    // The entry has a real amount and goes in through both calls, so an empty batch is owed to the
    // missing team and not to a change of zero. The nullopt stands for an entry that did not exist
    // before.
    upkeep.transactionChanged(std::nullopt, entry);
    upkeep.addTo(batch);
    QCOMPARE(batch.size(), 0);
}

void TestFigureUpkeep::twoCopiesOnTheSharedServerLoseNoIncrement()
{
    if (testsupport::PgCluster::binaryFolder().isEmpty()) QSKIP("no PostgreSQL server programs here");
    QString error;
    const std::unique_ptr<testsupport::PgCluster> cluster = testsupport::PgCluster::start(&error);
    QVERIFY2(cluster, qPrintable(error));
    const QString team = QStringLiteral("t1");
    constexpr int perCopy = 40;
    // Each copy its own connection and thread, adding ledger income into the same month at once.
    const auto copy = [&](int which, bool *ok) {
        // The connection is opened inside the thread that uses it. Any early return leaves the
        // flag false, and the main thread reports that after the wait.
        auto opened = docdb::Database::openPostgres(cluster->connectionString());
        if (!opened) return;
        docdb::Database *db = opened->get();
        for (int i = 0; i < perCopy; ++i) {
            Transaction entry;
            entry.isExpense = false;
            // The first copy adds 1 and the second 2 each time, so the two contribute different
            // shares, 40 and 80.
            entry.amount = Decimal(which + 1);
            entry.fisycalMonth = QStringLiteral("202405");
            entry.teamId = team;
            docdb::WriteBatch batch = db->batch();
            FigureUpkeep upkeep(db, team);
            upkeep.transactionSet(entry);
            batch.set(db->document(docpath::transaction(team, entry.id)), docdb::FieldMap(toJson(entry)));
            upkeep.addTo(batch);
            if (!batch.commit()) return;
        }
        *ok = true;
    };
    bool firstOk = false, secondOk = false;
    // Each thread gets its own flag to write, so the two share no variable that changes.
    std::unique_ptr<QThread> first(QThread::create(copy, 0, &firstOk));
    std::unique_ptr<QThread> second(QThread::create(copy, 1, &secondOk));
    first->start();
    second->start();
    // Both threads must have ended before the flags are read, and before the locals that the
    // lambda refers to go out of scope.
    QVERIFY(first->wait());
    QVERIFY(second->wait());
    QVERIFY(firstOk && secondOk);
    auto opened = docdb::Database::openPostgres(cluster->connectionString());
    QVERIFY(opened);
    const QJsonObject aggregate = (*opened)->document(docpath::finance(team)).get()->data();
    // 40 × 1 + 40 × 2 = 120. If one copy wrote back a sum read before the other's commit, the
    // total would fall short.
    QCOMPARE(aggregate[u"2024"][u"income"][u"05"].toDouble(), double(perCopy * 1 + perCopy * 2));
    const Result<RebuiltFigures> rebuilt = computeFigures(opened->get(), team);
    QVERIFY(rebuilt);
    // Computing the month from the entries also gives 120, which shows that the entries themselves
    // all arrived and not just the increments.
    QCOMPARE(rebuilt->team.value(QStringLiteral("202405"), kIncome), Decimal(perCopy * 3));
}

VEMOR_TEST_MAIN(TestFigureUpkeep)

} // namespace tst_figureupkeep

#include "tst_figureupkeep.moc"
