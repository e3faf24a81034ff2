/*
 * Drives the purchase-order screens against a test database: widgets are opened and edited through
 * their own methods, signals and table models, and the outcome is read both from the screen and
 * from the stored documents. The fixture declares the indexes, makes the store, builds the
 * program's areas over it and signs a user into a team. Pages save after a delay and listeners
 * report on later turns of the event loop, so most stored values are awaited with QTRY checks.
 * Tests shorten the delay to get a save quickly, or lengthen it to act while one is pending.
 */
#include "app/areas.h"
#include "finance/data/figurerules.h"
#include "model/docpaths.h"
#include "platform/docdb/docdb.h"
#include "platform/docdb/testing.h"
#include "platform/imagecache/imagecache.h"
#include "platform/storage/objectstore.h"
#include "products/data/productmodel.h"
#include "products/data/productoperations.h"
#include "products/data/productsdata.h"
#include "products/productdetailview.h"
#include "products/productlistview.h"
#include "products/productsearchview.h"
#include "purchasing/data/purchaserecordmodel.h"
#include "purchasing/data/purchaserules.h"
#include "purchasing/data/purchasingdata.h"
#include "purchasing/purchaselistview.h"
#include "purchasing/purchaserecordview.h"
#include "store/indexes.h"
#include "store/navigator.h"
#include "store/storefixture.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/buttons.h"
#include "ui/smallviews.h"
#include "ui/style.h"

#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace tst_purchasescreens {

namespace {

// The category has to match the one in the fixture's size table, or S and L would not be offered
// beside the product's own M. The names passed in may repeat; the ids keep such products apart.
Product makeProduct(const QString &id, const QString &name, const QString &image)
{
    Product product;
    product.id = id;
    product.teamId = "t1";
    product.meta.selfId = id;
    product.meta.name = name;
    product.meta.brandName = "GUCCI";
    product.meta.season = "24FW";
    product.meta.category = "女士服装";
    product.meta.image = image;
    ProductSize m;
    m.id = id + "-m";
    m.sizeName = "M";
    m.qty = 4;
    m.sold = 3; // sold to clients: no delivery of a purchase order
    m.cost = Decimal(100);
    product.size = {m};
    return product;
}

// Members are built in the order they are declared, and each needs the one before it: areas is
// made over store, and products points into areas. Reordering them would use a member before it
// exists.
struct PurchaseFixture : StoreFixture {
    FirestoreManager &store;
    // The program's areas over the store: the purchasing data and the Navigator that opens the
    // product search and the documents panel.
    Areas areas;
    ProductModel *products;

    // An empty or "demo" team id sets up the cases in which writes are refused. The picture cache
    // is optional and belongs to the caller, so it has to outlive the fixture.
    explicit PurchaseFixture(const QString &teamId = "t1", imagecache::ImageCache *pictures = nullptr)
        : store(prepared(pictures))
        , areas(store)
        , products(areas.products->product())
    {
        AppTeam team = makeTeam(teamId, {"u1"});
        // Together with a product's own M this gives three candidates, sorted L, M, S. The tests
        // pick sizes by their position in that order.
        team.preference.sizeType = {{"女士服装", {"S", "M", "L"}}};
        team.preference.CurrencySymbol.balance = "¥";
        team.preference.CurrencySymbol.purchase = "$";
        team.preference.CurrencySymbol.percition = 2;
        team.preference.rates = {*Decimal::fromString(u"7.1")};
        team.preference.paymentStatus = {"未付款", "已付定金", "已付款"};
        // User and team go into the store, and the product model is given the team as well. Pages
        // opened before this point would not find the currencies, rates and size table set above.
        store.user()->setCurrentUser(makeUser("u1", teamId));
        store.team()->setTeam(team);
        products->setTeam(team);
    }

    // The page has no parent, so the caller owns it; the tests hold it in a unique_ptr. The last
    // argument chooses between creating a new order and editing a stored one.
    PurchaseRecordView *page(const PurchaseOrder &record, bool creatMode)
    {
        return new PurchaseRecordView(
            areas.session, *areas.purchasing, areas.navigator(), record, {}, creatMode);
    }

    // Called from the initialiser list, because store is a reference and has to be bound there.
    // The base class is already built, so images and db can be used. The picture cache and the
    // indexes are in place before the store is made.
    FirestoreManager &prepared(imagecache::ImageCache *pictures)
    {
        images = pictures;
        if (!db->applyIndexes(programIndexes()) || !db->applySearchIndexes(programSearchIndexes()))
            qFatal("cannot declare the program's indexes");
        return makeStore();
    }

    // Reads team t1 whatever team the fixture was given. A missing document or failed read gives
    // nullopt, while one that cannot be decoded gives a default order, so that shows up as wrong
    // values and not as a deleted order.
    std::optional<PurchaseOrder> stored(const QString &id)
    {
        const Result<docdb::DocumentSnapshot> read = db->document(docpath::purchase(u"t1", id)).get();
        if (!read || !read->exists()) return std::nullopt;
        return decodeRecord<PurchaseOrder>(read->json()).valueOr(PurchaseOrder {});
    }
};

// Sizes of the order's lines, "product/size".
QStringList lines(const PurchaseOrder &order)
{
    QStringList out;
    for (const PurchaseOrderSku &sku : order.sku)
        out.append(sku.productMeta.selfId + "/" + sku.size.sizeName);
    return out;
}

// Counts the paints a widget gets.
struct PaintCounter : QObject {
    int count = 0;
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    // Returns false so that the event goes on to the widget, which paints as usual.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

// The new-purchase sheet a product's related purchase orders open.
QDialog *newPurchaseFromProductPage(ProductDetailView &page)
{
    // The sheet is looked up right after the click, so it has to be open by the time the signal
    // returns. A null result means that the button or the sheet was not found, which the caller
    // checks.
    RelatePurchaseList *panel = page.openRelatedPurchases();
    auto *create = panel->findChild<ui::Tappable *>(QStringLiteral("newPurchase"));
    if (!create) return nullptr;
    Q_EMIT create->clicked();
    auto *sheet = panel->findChild<QDialog *>(QStringLiteral("createPurchaseSheet"));
    return sheet;
}

} // namespace

// The purchase-order screens offscreen as the user meets them: the list, the page in create and edit
// mode with the SKU choice, fees and receiving batches, and the deletion. Set VEMOR_SCREENSHOT_DIR to
// keep pictures of them.
class TestPurchaseScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ui::installAppStyle(); }
    // Runs after each test, also one that failed halfway, so the query check switched on by one
    // test does not carry over to the next.
    void cleanup() { docdb::testing::setQueryPlanCheck(false); }

    void createReceiveCloseAndDelete()
    {
        PurchaseFixture f;
        f.put(docpath::product(u"t1", u"p1"), makeProduct("p1", "羊毛大衣", ""));
        f.put(docpath::product(u"t1", u"p2"), makeProduct("p2", "羊毛大衣", "")); // same name, no picture
        f.put(docpath::product(u"t1", u"p3"), makeProduct("p3", "短款衬衫", ""));
        // Switched on before the first screen is built, so the queries made while it opens are
        // recorded too. The record is read at the end of the test.
        docdb::testing::setQueryPlanCheck(true);

        PurchaseListView list(f.areas.session, *f.areas.purchasing, f.areas.navigator());
        list.resize(1400, 820);
        list.show();
        QTRY_VERIFY(list.isVisible());
        QVERIFY(testsupport::saveScreenshot(&list, "purchase_list_empty"));
        list.toggleAddButton();
        list.toggleAddButton(); // two quick presses: one sheet
        QCOMPARE(list.findChildren<QDialog *>(QStringLiteral("createPurchaseSheet")).size(), 1);
        PurchaseRecordView *page = list.createSheetPage();
        QVERIFY(page);
        // In create mode the page shows its ✓ and × controls and leaves out the right column.
        QVERIFY(page->createControlsShown());
        QVERIFY(!page->findChild<QWidget *>(QStringLiteral("rightColumn")));
        // The team buys in its purchase currency ($), not in its balance currency (¥).
        QCOMPARE(page->model()->record().meta.currency, QString("$"));
        // The rate is asked for because $ is not the bookkeeping currency.
        QVERIFY(page->ratePickerShown());

        // Three products picked through the search picker.
        QWidget *search = page->openSearch();
        auto *picker = search->findChild<ProductSearchView *>();
        // The search finds two products by the shared start of their names and one by the end of
        // another name. The three are then picked by id, whatever results are on show at that
        // moment.
        picker->setQueryText("羊毛");
        QTRY_COMPARE(picker->resultsView()->model()->rowCount(), 2);
        picker->setQueryText("衬衫");
        QTRY_COMPARE(picker->resultsView()->model()->rowCount(), 1);
        for (const char *id : {"p1", "p2", "p3"})
            picker->toggle(f.products->fetchProduct(id));
        QCOMPARE(page->tmpProductList().size(), 3);
        search->close();
        QVERIFY(testsupport::saveScreenshot(page, "purchase_page_picked"));

        // Sizes picked per product; p2 shares p1's name and has no picture, and keeps its own sizes.
        PurchaseSkuChoiceView *choice = page->openSkuChoice(page->tmpProductList().at(0));
        // Candidates are L, M, S. Tapping row 1 takes M and leaves L, S, so a second tap on row 1
        // takes S and not M again.
        QCOMPARE(choice->candidates().size(), 3);
        QVERIFY(testsupport::saveScreenshot(choice->window(), "purchase_sku_choice"));
        choice->toggle(1); // M, the product's own size
        choice->toggle(1); // then S (L, S left)
        QCOMPARE(choice->candidates().size(), 1);
        // Finishing the choice takes the product off the picked list, so the next one moves up to
        // position 0. That is why the same index is opened three times.
        Q_EMIT choice->finished();
        choice = page->openSkuChoice(page->tmpProductList().at(0));
        QCOMPARE(choice->candidates().size(), 3);
        choice->toggle(1);
        Q_EMIT choice->finished();
        choice = page->openSkuChoice(page->tmpProductList().at(0));
        choice->toggle(0);
        Q_EMIT choice->finished();
        QVERIFY(page->tmpProductList().isEmpty());
        const PurchaseOrder &picked = page->model()->record();
        // Lines keep the order in which they were tapped, and the indexes below rely on it: 0 is
        // p1/M, 1 is p1/S, 2 is p2/M and 3 is p3/L.
        QCOMPARE(lines(picked), (QStringList {"p1/M", "p1/S", "p2/M", "p3/L"}));
        QCOMPARE(picked.meta.bindProduct, (QStringList {"p1", "p2", "p3"}));
        // A line of an existing size offers its stock count and has received nothing, whatever sold.
        QCOMPARE(picked.sku.at(0).size.sold, 0);
        QCOMPARE(picked.sku.at(0).size.qty, 4);

        page->setCurrency("$");
        QVERIFY(page->ratePickerShown());
        page->setRate("7.1");
        // The pieces come to 2 + 2 + 0 + 1 = 5, as p3/L keeps the one piece a new size starts
        // with. The cost of p1/M is left at the product's 100.
        page->setQuantity(0, 2);
        page->setCost(1, Decimal(50));
        page->setQuantity(1, 2);
        page->setQuantity(2, 0);
        page->setCost(3, Decimal(10));
        QVERIFY(testsupport::saveScreenshot(page, "purchase_page_create"));
        QCOMPARE(page->model()->record().summary.totalQty, 5);
        QVERIFY(page->createPurchaseOrder());
        // The id is copied first: the sheet closes after the write and takes the page with it, so
        // page must not be used after the next wait.
        const QString id = page->model()->record().id;
        QTRY_VERIFY(!list.createSheetPage());
        std::optional<PurchaseOrder> written = f.stored(id);
        QVERIFY(written);
        QCOMPARE(written->teamId, QString("t1"));
        // 2 × 100 + 2 × 50 + 0 + 1 × 10 = 310, in the order's currency.
        QCOMPARE(written->summary.purchaseValue, Decimal(310));

        // In the open tab at once, from the live pool.
        QTRY_COMPARE(f.products->activePurchaseListPool().size(), 1);
        QCOMPARE(idsOf(f.products->purchaseList()), QStringList {id});
        list.reload();
        QCOMPARE(list.selection(), id);
        PurchaseRecordView *detail = list.detailPage();
        QVERIFY(detail);
        // A short delay lets the edits below reach the database quickly; the deletion further down
        // sets a longer one.
        detail->model()->setSaveDelay(20);
        QCOMPARE(detail->receiveButtonTitle(), QString("入库 开始按发货批次入库"));

        // Fees: an amount left at 0 goes when the editor closes.
        PurchaseFeesView *fees = detail->openFees();
        fees->addFee();
        fees->addFee();
        QAbstractItemModel *feeRows = fees->table()->model();
        QVERIFY(feeRows->setData(feeRows->index(0, 0), "运费"));
        QVERIFY(feeRows->setData(feeRows->index(0, 1), "50"));
        // The amount column refuses text that is no number. The second fee therefore stays at 0
        // and is gone once the editor closes.
        QVERIFY(!feeRows->setData(feeRows->index(1, 1), "五十"));
        fees->window()->close();
        QTRY_COMPARE(detail->model()->record().fees.size(), 1);
        QCOMPARE(detail->feeButtonTitle(), QString("费用 共1项费用，小计¥50"));
        // Landed cost: cost at 7.1 plus 10 of fees per piece (50 over 5 pieces).
        const PurchaseOrder &priced = detail->model()->record();
        // The landed cost covers the whole line: 2 × (100 × 7.1 + 10) = 1440. The line of quantity
        // 0 carries no share of the fees, and the total is 310 × 7.1 + 50 = 2251.
        QCOMPARE(priced.sku.at(0).size.refPrice, Decimal(1440));
        QCOMPARE(priced.sku.at(2).size.refPrice, Decimal(0));
        QCOMPARE(priced.summary.total, Decimal(2251));

        // Two deliveries.
        PurchaseReceiveListView *receiving = detail->openReceiving();
        receiving->addBatch();
        receiving->addBatch();
        PurchaseReceiveSingleView *batch = receiving->openBatch(0);
        QCOMPARE(batch->offered().size(), 3); // the line of quantity 0 is never offered
        batch->pick(detail->model()->record().sku.at(0).id);
        batch->pick(detail->model()->record().sku.at(1).id);
        batch->setQuantity(0, 2);
        // The negative entry is stored as 0 at once, not when the batch closes, and the valid 1
        // then replaces it.
        batch->setQuantity(1, -3); // no negative deliveries
        QCOMPARE(batch->batch().receivedItem.at(1).qty, 0);
        batch->setQuantity(1, 1);
        QVERIFY(testsupport::saveScreenshot(batch->window(), "purchase_receive_batch"));
        batch->window()->close();
        batch = receiving->openBatch(1);
        // Of the three lines offered before, p1/M has its 2 of 2. Left are p1/S with 1 of 2 and
        // p3/L with nothing received.
        QCOMPARE(batch->offered().size(), 2); // p1/M fully received
        batch->pick(detail->model()->record().sku.at(3).id);
        batch->setQuantity(0, 1);
        // 2 + 1 in the first batch and 1 in the second make 4 of 5. The header counts the quantity
        // just typed while the batch is still open.
        QCOMPARE(receiving->headerTexts(), (QStringList {"订5件，入4件", "余1件未入库"}));
        QVERIFY(testsupport::saveScreenshot(receiving->window(), "purchase_receive_list"));
        batch->window()->close();
        receiving->window()->close();
        const PurchaseOrder &received = detail->model()->record();
        QCOMPARE(received.sku.at(0).size.sold, 2);
        QCOMPARE(received.sku.at(1).size.sold, 1);
        QCOMPARE(received.sku.at(3).size.sold, 1);
        QCOMPARE(detail->receiveButtonTitle(), QString("入库 还差1件未入库，继续"));
        QVERIFY(testsupport::saveScreenshot(&list, "purchase_list"));
        QVERIFY(testsupport::saveScreenshot(detail, "purchase_page"));

        // The edits reach the database in one save; then the order is closed.
        QTRY_COMPARE(f.stored(id)->summary.qtyReceived, 4);
        detail->setStatus("已完成");
        QTRY_COMPARE(f.stored(id)->meta.status, QString("已完成"));
        list.setTab("已完成");
        QCOMPARE(idsOf(f.products->purchaseList()), QStringList {id});
        // The order moves to another tab, but its open page has to stay the same object: a new one
        // would drop whatever the user was editing.
        QCOMPARE(list.detailPage(), detail);
        QVERIFY(testsupport::saveScreenshot(&list, "purchase_list_completed"));

        // Deleted with a save pending: the save never writes it back, and its invoice lets go of it.
        Document invoice;
        invoice.id = "d1";
        invoice.category = "TaxDoc";
        invoice.bind.purchase = {id};
        f.put(docpath::document(u"t1", u"TaxDoc", u"d1"), invoice);
        // Long enough for the deletion to begin while the save is still waiting; with the 20 ms
        // used above, the note could be stored first.
        detail->model()->setSaveDelay(200);
        detail->setNote("删除前的修改");
        QVERIFY(detail->model()->savePending());
        QSignalSpy deleted(detail->model(), &PurchaseRecordModel::deleted);
        QSignalSpy saved(detail->model(), &PurchaseRecordModel::saved);
        detail->confirmDeletion();
        QTRY_COMPARE(deleted.size(), 1);
        // A precise timer of twice the save's delay, started after the save was scheduled, fires after
        // the save's (coarse) timer would have.
        bool sentinel = false;
        QTimer::singleShot(400, Qt::PreciseTimer, detail, [&sentinel] { sentinel = true; });
        QVERIFY(!f.stored(id));
        // The invoice itself remains and just its list of purchases is emptied.
        QTRY_COMPARE(
            decodeRecord<Document>(f.db->document(docpath::document(u"t1", u"TaxDoc", u"d1")).get()->json())
                ->bind.purchase,
            QStringList {});
        QTRY_VERIFY(sentinel);
        QCOMPARE(saved.size(), 0);
        // Setting the record again and forcing a save are two more ways an open page could bring
        // the order back. A deleted record has to ignore both.
        detail->model()->setRecord(detail->model()->record());
        detail->model()->flush();
        QVERIFY(!f.stored(id));
        // Every query of the screens went through a declared index.
        const QList<docdb::testing::FullScan> scans = docdb::testing::takeFullScans();
        for (const docdb::testing::FullScan &scan : scans)
            qWarning().noquote() << "full scan:" << scan.query << scan.plan;
        QVERIFY(scans.isEmpty());
    }

    // Creation and deletion are refused in the demo team and before the team is loaded; the page stays.
    void refusedWrites_data()
    {
        QTest::addColumn<QString>("teamId");
        QTest::newRow("demo") << "demo";
        QTest::newRow("no team") << "";
    }
    void refusedWrites()
    {
        QFETCH(QString, teamId);
        PurchaseFixture f(teamId);
        std::unique_ptr<PurchaseRecordView> page(f.page(PurchaseOrder {}, true));
        QSignalSpy dismissed(page.get(), &PurchaseRecordView::dismissRequested);
        // The refusal is the return value, known at once. The page must not ask to be closed
        // either, or the user's input would be lost.
        QVERIFY(!page->createPurchaseOrder());
        QCOMPARE(dismissed.size(), 0);
        // An empty team id names no collection, so that row looks under t1, where a wrong fallback
        // could have written.
        QVERIFY(f.db->collection(docpath::purchases(teamId.isEmpty() ? QString("t1") : teamId))
                    .get()
                    ->documents()
                    .isEmpty());

        PurchaseOrder existing;
        existing.teamId = teamId;
        // Without a team there is no path to store the order under, so that row tests the refusal
        // alone. The demo row also checks that the stored document is still there.
        if (!teamId.isEmpty()) f.put(docpath::purchase(teamId, existing.id), existing);
        std::unique_ptr<PurchaseRecordView> edit(f.page(existing, false));
        // waitFor runs the event loop until the coroutine is done, so its result can be checked
        // right here.
        QVERIFY(!QCoro::waitFor(edit->model()->deletePurchase()));
        QVERIFY(!edit->model()->isDeleted());
        if (!teamId.isEmpty())
            QVERIFY(f.db->document(docpath::purchase(teamId, existing.id)).get()->exists());
    }

    // A burst of edits is one save; closing the page with a save pending writes at once.
    void savesOncePerBurstAndOnClose()
    {
        PurchaseFixture f;
        PurchaseOrder order;
        order.teamId = "t1";
        f.put(docpath::purchase(u"t1", order.id), order);
        // Counts snapshots, not saves: the listener first reports the document as it stands, so
        // the count is 1 before any edit and 2 after the first save.
        int writes = 0;
        QObject context;
        auto listener = f.db->document(docpath::purchase(u"t1", order.id))
                            .addSnapshotListener(
                                &context, [&](const docdb::DocumentSnapshot &, const Error &) { ++writes; });
        QTRY_COMPARE(writes, 1);
        {
            // The block ends the page's life while the last edit is still waiting to be saved.
            std::unique_ptr<PurchaseRecordView> page(f.page(order, false));
            QSignalSpy saved(page->model(), &PurchaseRecordModel::saved);
            page->model()->setSaveDelay(100);
            // Three edits within 100 ms are expected to give one write that holds the latest note
            // and the status.
            page->setNote("一");
            page->setNote("二");
            page->setStatus("已发货");
            QTRY_COMPARE(writes, 2);
            QCOMPARE(f.stored(order.id)->meta.note, QString("二"));
            // A second burst, started after the first save: its save comes after any second save of
            // the first burst would have.
            page->setNote("二二");
            QTRY_COMPARE(f.stored(order.id)->meta.note, QString("二二"));
            QCOMPARE(saved.size(), 2);
            // The listener hears of the commit on a later turn than the stored note shows it.
            QTRY_COMPARE(writes, 3);
            // A minute is far longer than a QTRY check waits, so the third note can reach the
            // database in time just through the closing of the page.
            page->model()->setSaveDelay(60'000);
            page->setNote("三");
        }
        QTRY_COMPARE(f.stored(order.id)->meta.note, QString("三"));
        // Taken off before the counter and the context object it uses go out of scope.
        listener.remove();
    }

    // A product's purchase orders are the purchase list's cards (pictures, brand and season, name and
    // lines, fees, number), every status listed; a card opens the order's page.
    void productPurchasesAreTheListsCards()
    {
        PurchaseFixture f;
        f.put(docpath::product(u"t1", u"p1"), makeProduct("p1", "羊毛大衣", ""));
        // Each order has two lines of 2 pieces and a freight fee of 30, so its card has a count
        // and a fee to show. The summary is worked out before storing, since the document is
        // written to the database directly and no page computes it.
        const auto order = [&](const QString &poNum, const QString &status, const QStringList &products) {
            PurchaseOrder purchase;
            purchase.teamId = "t1";
            purchase.meta.poNum = poNum;
            purchase.meta.status = status;
            purchase.meta.bindProduct = products;
            PurchaseOrderSku line;
            line.productMeta = makeProduct(products.first(), "羊毛大衣", "").meta;
            line.size.qty = 2;
            purchase.sku = {line, line};
            GeneralFees freight;
            freight.title = QStringLiteral("运费");
            freight.fee = Decimal(30);
            purchase.fees = {freight};
            purchase = purchasing::calculateSummary(purchase, "¥");
            f.put(docpath::purchase(u"t1", purchase.id), purchase);
            return purchase;
        };
        const PurchaseOrder open = order("1001", "计划", {"p1"});
        const PurchaseOrder done = order("1002", "已完成", {"p1"});
        // Bound to another product, so it must not turn up among p1's orders. The two that do have
        // different statuses, which shows that the panel does not filter by them.
        order("1003", "计划", {"p2"});
        ProductDetailView page(f.areas.session, *f.areas.products, f.areas.navigator(), "p1");
        QTRY_VERIFY(page.model()->isLoaded());
        RelatePurchaseList *panel = page.openRelatedPurchases();
        QListView *cards = panel->list();
        QCOMPARE(cards->objectName(), QString("PurchaseCards"));
        QVERIFY(qobject_cast<PurchaseCardDelegate *>(cards->itemDelegate()));
        QCOMPARE(cards->model()->rowCount(), 2);
        QSet<QString> shown;
        for (int row = 0; row < 2; ++row)
            shown.insert(cards->model()->index(row, 0).data(Qt::UserRole).toString());
        QCOMPARE(shown, (QSet<QString> {open.id, done.id}));
        // The test does not assume an order of the two cards; it looks up the row of the completed
        // one.
        const int doneRow = cards->model()->index(0, 0).data(Qt::UserRole).toString() == done.id ? 0 : 1;
        // As tall as the list's card of the same order.
        PurchaseListView list(f.areas.session, *f.areas.purchasing, f.areas.navigator());
        list.setTab("已完成");
        QCOMPARE(list.list()->model()->rowCount(), 1);
        const QStyleOptionViewItem option;
        // Equal heights for the same order show that both lists lay the card out alike.
        QCOMPARE(cards->itemDelegate()->sizeHint(option, cards->model()->index(doneRow, 0)).height(),
            list.list()->itemDelegate()->sizeHint(option, list.list()->model()->index(0, 0)).height());
        panel->show();
        QVERIFY(testsupport::saveScreenshot(panel, "product_related_purchases"));

        // The click goes to the viewport, where an item view takes its mouse events, and the panel
        // has to be shown first so that the card has a place.
        QTest::mouseClick(cards->viewport(), Qt::LeftButton, {},
            cards->visualRect(cards->model()->index(doneRow, 0)).center());
        auto *opened = panel->findChild<PurchaseRecordView *>();
        QVERIFY(opened);
        QCOMPARE(opened->model()->record().id, done.id);
        QVERIFY(!opened->createControlsShown());
    }

    // The new purchase order opened from a product's page is the purchase list's: the same start (the
    // team's purchase currency, at the rate last used) and ✓ (after the write) or × closes it. It once
    // stayed open on both.
    void productPageNewPurchaseStartsAndClosesLikeTheLists_data()
    {
        // The column holds the object name of the button to press. × must leave nothing in the
        // database, ✓ must leave the order there.
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("written");
        QTest::newRow("×") << "cancelCreate" << false;
        QTest::newRow("✓") << "confirmCreate" << true;
    }
    void productPageNewPurchaseStartsAndClosesLikeTheLists()
    {
        QFETCH(QString, button);
        QFETCH(bool, written);
        PurchaseFixture f;
        AppTeam team = f.store.team()->team();
        // Set before either page opens, because both are expected to start from it: 7.8 and not
        // the 7.1 in the team's list of rates.
        team.preference.lastUsedRate = QStringLiteral("7.8");
        f.store.team()->setTeam(team);
        f.put(docpath::product(u"t1", u"p1"), makeProduct("p1", "羊毛大衣", ""));
        ProductDetailView page(f.areas.session, *f.areas.products, f.areas.navigator(), "p1");
        QTRY_VERIFY(page.model()->isLoaded());
        // A QPointer turns null when the dialog is deleted, which is how the test below sees that
        // the sheet closed.
        QPointer<QDialog> sheet = newPurchaseFromProductPage(page);
        QVERIFY(sheet);
        auto *created = sheet->findChild<PurchaseRecordView *>();
        QVERIFY(created);
        // The product whose page opened the sheet is already picked.
        QCOMPARE(created->tmpProductList().size(), 1);

        PurchaseListView list(f.areas.session, *f.areas.purchasing, f.areas.navigator());
        list.toggleAddButton();
        // References into the records of two open sheets. They are read before the button is
        // pressed, since the product page's sheet is destroyed then.
        const PurchaseOrderMeta &fromList = list.createSheetPage()->model()->record().meta;
        const PurchaseOrderMeta &fromPage = created->model()->record().meta;
        QCOMPARE(fromPage.currency, QString("$"));
        QCOMPARE(fromPage.rate, QString("7.8"));
        QCOMPARE(fromPage.currency, fromList.currency);
        QCOMPARE(fromPage.rate, fromList.rate);

        // Copied for the same reason: the database is looked up after the page is gone.
        const QString id = created->model()->record().id;
        auto *press = sheet->findChild<ui::Tappable *>(button);
        QVERIFY(press);
        Q_EMIT press->clicked();
        QTRY_VERIFY(!sheet);
        QCOMPARE(f.stored(id).has_value(), written);
    }

    // The product page follows the stored product: receiving a purchase order shows the new stock and
    // its value at once, without choosing the product again.
    void productPageFollowsReceiving()
    {
        PurchaseFixture f;
        Product bag = makeProduct("p1", "手袋", "");
        // Size and summary are set to agree, 3 × 7000 = 21000, because the product is put into the
        // database as it is, without a step that would work out its totals.
        bag.size[0].qty = 3;
        bag.size[0].sold = 0;
        bag.size[0].cost = Decimal(7000);
        bag.size[0].stockValue = Decimal(21000);
        bag.summary.totalQty = 3;
        bag.summary.stockValue = Decimal(21000);
        f.put(docpath::product(u"t1", u"p1"), bag);
        ProductDetailView page(f.areas.session, *f.areas.products, f.areas.navigator(), "p1");
        QTRY_VERIFY(page.model()->isLoaded());
        QCOMPARE(page.tileValue("库存"), QString("3"));
        QCOMPARE(page.tileValue("库值"), QString("¥21000"));

        std::unique_ptr<QWidget> created(
            f.areas.navigator().purchasePage(PurchaseOrder {}, {bag}, true, nullptr));
        auto *order = qobject_cast<PurchaseRecordView *>(created.get());
        QVERIFY(order);
        // In the bookkeeping currency the rate is 1, so the delivery's value is simply 3 × 7000.
        order->setCurrency("¥");
        PurchaseSkuChoiceView *choice = order->openSkuChoice(bag);
        // Rows move when a size is taken, so the size is found by name, and the list is asked for
        // its length again on each pass.
        for (int row = 0; row < choice->candidates().size(); ++row)
            if (choice->candidates().at(row).size.sizeName == "M") choice->toggle(row);
        Q_EMIT choice->finished();
        order->setQuantity(0, 3);
        order->setCost(0, Decimal(7000));
        QVERIFY(order->createPurchaseOrder());
        const QString id = order->model()->record().id;
        QTRY_VERIFY(f.stored(id));

        // The order is read back from the database and opened in edit mode, as receiving needs a
        // stored order.
        std::unique_ptr<PurchaseRecordView> detail(f.page(*f.stored(id), false));
        detail->model()->setSaveDelay(20);
        PurchaseReceiveListView *receiving = detail->openReceiving();
        receiving->addBatch();
        PurchaseReceiveSingleView *batch = receiving->openBatch(0);
        batch->pick(detail->model()->record().sku.at(0).id);
        batch->setQuantity(0, 3);
        batch->window()->close();
        receiving->window()->close();
        QTRY_COMPARE(f.stored(id)->summary.qtyReceived, 3);
        // The product page was not touched since it loaded, so the new figures can come just from
        // its following the stored product: 3 + 3 = 6 pieces and 21000 + 21000 = 42000.
        QTRY_COMPARE(page.tileValue("库存"), QString("6"));
        QCOMPARE(page.tileValue("库值"), QString("¥42000"));
    }

    // The picked product's row of a new purchase order is drawn again when its picture comes, and when
    // it is replaced (a picture kept on this computer keeps its address): not grey until something
    // else redraws it.
    void newPurchaseRowsShowTheProductsPictureAtOnce()
    {
        QTemporaryDir cacheFolder;
        imagecache::Options options;
        options.folder = cacheFolder.path();
        options.localFolder = storage::ObjectStore::defaultLocalRoot();
        // Declared before the fixture that uses it, so it is destroyed after it. The cache itself
        // lives in a temporary folder, and its local folder is the object store's own root, where
        // the uploaded picture can be found.
        imagecache::ImageCache pictures(options);
        PurchaseFixture f("t1", &pictures);
        f.put(docpath::product(u"t1", u"p1"), makeProduct("p1", "羊毛大衣", ""));
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const std::optional<QString> address
            = QCoro::waitFor(f.areas.products->uploadPicture(picture, f.products->fetchProduct("p1")));
        QVERIFY(address);
        // Fetched again after the upload, as the product now carries the picture's address.
        const Product product = f.products->fetchProduct("p1");
        QCOMPARE(product.meta.image, *address);

        std::unique_ptr<QWidget> sheet(
            f.areas.navigator().openNewPurchase({product}, QSize(1000, 600), nullptr));
        auto *picked = sheet->findChild<QListView *>(QStringLiteral("pickedProducts"));
        QVERIFY(picked);
        PaintCounter paints(picked->viewport());
        // -1 means that the picture has not come yet. The handler notes how many paints had
        // happened when it did; the row was drawn again if the count then goes beyond that number.
        int paintsWhenReady = -1;
        connect(&pictures, &imagecache::ImageCache::imageReady, this, [&](const QString &ready) {
            if (ready == *address) paintsWhenReady = paints.count;
        });
        // Shown after the handler is connected, so that a picture which comes quickly is not
        // missed.
        sheet->show();
        QTRY_VERIFY(paintsWhenReady >= 0);
        QTRY_VERIFY(paints.count > paintsWhenReady);

        // Reset for the second round, or the waits below would pass on the values of the first
        // picture.
        paintsWhenReady = -1;
        picture.fill(Qt::blue);
        // The address stays the same, so a row that watched just for a changed address would keep
        // the old picture.
        QCOMPARE(QCoro::waitFor(f.areas.products->uploadPicture(picture, product)), address);
        QTRY_VERIFY(paintsWhenReady >= 0);
        QTRY_VERIFY(paints.count > paintsWhenReady);
        const Result<QImage> shown = QCoro::waitFor(pictures.load(*address, QSize(16, 16)));
        QVERIFY(shown);
        // Blue values from 240 to 255 all give 15 here, which leaves room for a lossy picture
        // format. The old red picture would give about 0.
        QCOMPARE(shown->pixelColor(8, 8).blue() / 16, 15);
    }

    // A product's cost of ¥7000 prefilled into an order in € at 7.8 comes back as ¥7000 a piece when
    // the order is received at that rate: in the order, the month's purchases and the product.
    void convertedCostComesBackThroughReceiving()
    {
        PurchaseFixture f;
        Product bag = makeProduct("p1", "手袋", "");
        bag.size[0].qty = 3;
        bag.size[0].sold = 0;
        bag.size[0].cost = Decimal(7000);
        bag.size[0].stockValue = Decimal(21000);
        f.put(docpath::product(u"t1", u"p1"), bag);
        std::unique_ptr<QWidget> created(
            f.areas.navigator().purchasePage(PurchaseOrder {}, {bag}, true, nullptr));
        auto *page = qobject_cast<PurchaseRecordView *>(created.get());
        QVERIFY(page);
        // Currency and rate come before the choice of size, because the cost is converted as the
        // size is offered: 7000 / 7.8 = 897.4358….
        page->setCurrency("€");
        page->setRate("7.8");
        PurchaseSkuChoiceView *choice = page->openSkuChoice(bag);
        int m = -1;
        for (int row = 0; row < choice->candidates().size(); ++row)
            if (choice->candidates().at(row).size.sizeName == "M") m = row;
        QVERIFY(m >= 0);
        choice->toggle(m);
        Q_EMIT choice->finished();
        page->setQuantity(0, 3);
        auto *skus = page->findChild<QTableView *>("skuTable");
        // Column 3 is the unit price, shown to the cent while the record keeps the whole number.
        QCOMPARE(skus->model()->index(0, 3).data().toString(), QString("897.44"));
        // Committed as shown, the cost stays whole.
        QVERIFY(skus->model()->setData(skus->model()->index(0, 3), "897.44"));
        QVERIFY(page->createPurchaseOrder());
        const QString id = page->model()->record().id;
        QTRY_VERIFY(f.stored(id));
        QCOMPARE(f.stored(id)->summary.total.rounded(2), Decimal(21000));

        std::unique_ptr<PurchaseRecordView> detail(f.page(*f.stored(id), false));
        detail->model()->setSaveDelay(20);
        PurchaseReceiveListView *receiving = detail->openReceiving();
        receiving->addBatch();
        PurchaseReceiveSingleView *batch = receiving->openBatch(0);
        batch->pick(detail->model()->record().sku.at(0).id);
        batch->setQuantity(0, 3);
        batch->window()->close();
        receiving->window()->close();
        QTRY_COMPARE(f.stored(id)->summary.qtyReceived, 3);

        QCOMPARE(f.stored(id)->summary.total.rounded(2), Decimal(21000));
        // The finance document is nested by year, kind of figure and month: the first four
        // characters of physicalMonth are the outer key and the rest the inner one.
        const QJsonObject aggregate = f.db->document(docpath::finance(u"t1")).get()->data();
        const QString month = f.stored(id)->meta.physicalMonth;
        const QJsonValue purchases = aggregate.value(month.left(4))
                                         .toObject()
                                         .value(figures::kPurchase)
                                         .toObject()
                                         .value(month.mid(4));
        // The aggregate holds a double, so it is rounded to the cent before it is compared with an
        // exact Decimal.
        QCOMPARE(Decimal::fromDouble(purchases.toDouble()).rounded(2), Decimal(21000));
        const Product stocked = f.products->fetchProduct("p1");
        // 21000 in stock plus 21000 received makes 42000 for 6 pieces, so the unit cost still
        // reads ¥7000.
        QCOMPARE(stocked.summary.stockValue.rounded(2), Decimal(42000));
        QCOMPARE(
            ProductModel::sizeStockTexts(stocked.size.at(0), "¥", 2).value("singleCost"), QString("¥7000"));
    }

    // The unit price's caption names the order's currency, and follows it when it changes.
    void unitPriceCaptionNamesTheCurrency_data()
    {
        // The second row clears the currency: the caption then has to lose the old symbol, not
        // keep it.
        QTest::addColumn<QString>("changedTo");
        QTest::addColumn<QString>("caption");
        QTest::newRow("euro") << "€"
                              << "单价€";
        QTest::newRow("none") << ""
                              << "单价";
    }
    void unitPriceCaptionNamesTheCurrency()
    {
        QFETCH(QString, changedTo);
        QFETCH(QString, caption);
        PurchaseFixture f;
        std::unique_ptr<PurchaseRecordView> page(f.page(PurchaseOrder {}, true));
        const QAbstractItemModel *skus = page->findChild<QTableView *>("skuTable")->model();
        // A new order is in the team's purchase currency.
        QCOMPARE(skus->headerData(3, Qt::Horizontal).toString(), QString("单价$"));
        // The same model is asked again afterwards, so the header has to follow the record and not
        // be fixed when the table is built.
        page->setCurrency(changedTo);
        QCOMPARE(skus->headerData(3, Qt::Horizontal).toString(), caption);
    }

    // The demo has products and purchase orders to look at, and its notice is shown whole.
    void demoShowsSamplePurchasesAndProducts()
    {
        PurchaseFixture f;
        // Entered before the views are built, which are then expected to fill themselves from the
        // sample data.
        f.store.enterDemoMode();
        PurchaseListView list(f.areas.session, *f.areas.purchasing, f.areas.navigator());
        list.resize(1400, 820);
        list.show();
        QTRY_COMPARE(f.products->purchaseList().size(), 2);
        QVERIFY(testsupport::saveScreenshot(&list, "purchase_list_demo"));
        ProductListView products(f.areas.session, *f.areas.products, f.areas.navigator());
        products.resize(1300, 800);
        products.show();
        QTRY_COMPARE(products.listView()->model()->rowCount(), 3);
        QVERIFY(testsupport::saveScreenshot(&products, "product_list_demo"));

        // None of the sample orders is completed, so this tab shows the empty notice.
        list.setTab("已完成");
        ui::EmptyListView *empty = list.findChild<ui::EmptyListView *>();
        QTRY_VERIFY(empty && empty->isVisible());
        QLabel *notice = nullptr;
        // The notice is found by its text, so the test does not depend on where the label sits
        // within the view.
        for (QLabel *label : empty->findChildren<QLabel *>())
            if (label->text() == empty->explanation()) notice = label;
        QVERIFY(notice && notice->text().endsWith("注册登陆后获得完整体验"));
        // Waits until the layout has given the label a width, as the measurements below mean
        // nothing before that.
        QTRY_VERIFY(notice->width() > 0);
        QVERIFY(notice->geometry().right() <= empty->width());
        // At its present width the wrapped text needs heightForWidth pixels; a label lower than
        // that would cut off its last lines.
        QVERIFY(notice->height() >= notice->heightForWidth(notice->width()));
        QVERIFY(testsupport::saveScreenshot(&list, "purchase_list_demo_empty"));
    }
};

VEMOR_TEST_MAIN(TestPurchaseScreens)

} // namespace tst_purchasescreens

#include "tst_purchasescreens.moc"
