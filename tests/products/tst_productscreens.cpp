/*
 * Drives the product screens against a store set up afresh in each slot, and checks both what the
 * widgets show and which documents end up stored. A slot usually builds a ScreenFixture, puts
 * documents at their paths, opens a view and waits with the QTRY_ macros while the change travels
 * from the store through the models to the view. Input goes the other way, through the widgets,
 * and is read back from the form, the model or the store. Calls into other areas end in a
 * recording navigator, so no order or purchase page is opened.
 */
#include "finance/data/financedata.h"
#include "model/docpaths.h"
#include "platform/imagecache/imagecache.h"
#include "products/createproductview.h"
#include "products/data/brandmodel.h"
#include "products/data/productmodel.h"
#include "products/data/productoperations.h"
#include "products/data/productsdata.h"
#include "products/productlistview.h"
#include "products/productmetapartview.h"
#include "products/productpickers.h"
#include "store/indexes.h"
#include "store/session.h"
#include "store/storefixture.h"
#include "support/recordingnavigator.h"
#include "support/screenshot.h"
#include "support/testmain.h"
#include "ui/buttons.h"
#include "ui/inputfields.h"
#include "ui/pickers.h"
#include "ui/searchfield.h"
#include "ui/style.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QUrl>

namespace tst_productscreens {

namespace {

// Builds a product with one size in stock, M/38 with 5 - 2 = 3 left, and one sold out, L/40 with 2
// - 2 = 0 left. Tests rely on these numbers, so a change here moves many expected texts.
Product makeProduct(const QString &id, const QString &name, const QString &brand, const QString &sku)
{
    Product product;
    product.id = id;
    product.teamId = "t1";
    product.meta.selfId = id;
    product.meta.name = name;
    product.meta.brandName = brand;
    // Any brand name other than GUCCI is bound to B2, also one that is not in the brand list.
    product.meta.bindBrand = brand == "GUCCI" ? "B1" : "B2";
    product.meta.sku = sku;
    product.meta.category = "女士服装";
    product.meta.season = "24FW";
    ProductSize m;
    // Size ids derive from the product id, "p1" giving "p1-m". Sales are tied to a size through
    // this id.
    m.id = id + "-m";
    m.sizeName = "M/38";
    m.qty = 5;
    m.sold = 2;
    m.cost = Decimal(100);
    m.stockValue = Decimal(500);
    m.soldValue = Decimal(200);
    ProductSize l;
    l.id = id + "-l";
    l.sizeName = "L/40";
    l.qty = 2;
    l.sold = 2;
    product.size = {m, l};
    // The summary is written by hand and not computed: 5 + 2 = 7 pieces taken in and 2 + 2 = 4
    // sold. A test that changes the sizes must set the summary itself if it needs the two to
    // agree.
    product.summary.totalQty = 7;
    product.summary.stockValue = Decimal(500);
    product.summary.retailValue = Decimal(1400);
    product.summary.sold = Decimal(4);
    return product;
}

// The order of the members matters, because they are initialised as declared. The picture cache
// must exist before prepared() points the store at it, and the finance data must exist before the
// products data takes its model. Destruction runs in reverse, so the data objects go before the
// cache.
struct ScreenFixture : StoreFixture {
    imagecache::ImageCache pictures {
        imagecache::Options {.folder = dir.filePath("images"), .localFolder = dir.path()}};
    // References only: the manager comes from makeStore() and the session from the manager.
    FirestoreManager &store;
    Session &session;
    FinanceData finance;
    ProductsData data;
    testsupport::RecordingNavigator navigator;

    // Brings the fixture to the state after sign-in: a current user, a team set on each model, and
    // two stored brands.
    explicit ScreenFixture(const QString &teamId = "t1")
        : store(prepared())
        , session(*store.session())
        , finance(store)
        , data(store, *finance.model())
    {
        // These size tables feed the add menu of the new-product form, and their keys are its
        // categories.
        AppTeam team = makeTeam(teamId, {"u1"});
        team.preference.sizeType
            = {{"女士服装", {"S/36", "M/38", "L/40"}}, {"包包与配饰", {"均码"}}, {"其他", {"均码"}}};
        team.preference.fashionSeason = {"24SS", "24FW"};
        store.user()->setCurrentUser(makeUser("u1", teamId));
        store.team()->setTeam(team);
        finance.model()->setTeam(team);
        data.brand()->setTeam(team);
        // The brand model already has its team when the brands are stored, so they reach its list
        // by following the store. A test that needs them waits for a list of two.
        put(docpath::brand(teamId, u"B1"), Brand {"B1", "GUCCI", true});
        put(docpath::brand(teamId, u"B2"), Brand {"B2", "PRADA", true});
        data.product()->setTeam(team);
    }

    // Runs inside the initialiser list, when only the base class and the picture cache are built,
    // so it must not touch the store, session, finance or data members.
    FirestoreManager &prepared()
    {
        // A failure ends the program through qFatal, because QVERIFY returns without a value and
        // cannot be used in a function that returns one.
        if (!db->applyIndexes(programIndexes()) || !db->applySearchIndexes(programSearchIndexes()))
            qFatal("cannot declare the program's indexes");
        // Set before makeStore(), so that the pointer is in place when the manager is made.
        images = &pictures;
        return makeStore(std::chrono::milliseconds(5000));
    }
};

// Finds a descendant by both its type and its object name. It returns null when there is none, and
// most callers use the result at once, so the warning is what names the missing child.
template<class T> T *named(QWidget *root, const char *name)
{
    T *found = root->findChild<T *>(QString::fromLatin1(name));
    if (!found) qWarning() << "no child" << name;
    return found;
}

} // namespace

// The product screens offscreen, each as the user meets it: the list with its filters, the new-product
// form, the product page, the brand picker and the search picker. Set VEMOR_SCREENSHOT_DIR to keep
// pictures of them.
class TestProductScreens : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the other slots, so the style is in place before the first
    // widget is built.
    void initTestCase() { ui::installAppStyle(); }

    void listShowsProductsUnderItsFilters()
    {
        ScreenFixture f;
        f.put(docpath::product(u"t1", u"p1"), makeProduct("p1", "羊毛大衣", "GUCCI", "GG-100"));
        f.put(docpath::product(u"t1", u"p2"), makeProduct("p2", "短款衬衫", "PRADA", ""));
        ProductListView view(f.session, f.data, f.navigator);
        view.resize(1300, 800);
        view.show();
        QTRY_COMPARE(view.listView()->model()->rowCount(), 2);
        QCOMPARE(view.contentState(), QString("list"));
        auto *delegate = qobject_cast<ProductListRowDelegate *>(view.listView()->itemDelegate());
        // Index 1 is p2, which was stored with an empty SKU and therefore shows the placeholder
        // text.
        const QStringList lines = delegate->lines(f.data.product()->productList().at(1));
        QCOMPARE(lines.at(0), QString("PRADA 24FW 未设置SKU"));
        // Total pieces and value come from the summary. Only M follows, cut before its slash,
        // because L/40 has nothing left.
        QCOMPARE(lines.at(2), QString("7 ¥500 M"));

        // A long SKU and many sizes stay in their row, cut, beside the brand and the value.
        Product crowded = makeProduct(
            "p9", "超长款式名称的羊毛双面呢大衣", "BOTTEGA VENETA", "BV-2024-FW-CASHMERE-LONG-0001");
        for (const char *name : {"XXS", "XS", "S", "L", "XL", "XXL", "3XL", "4XL", "36", "38", "40", "42"}) {
            // Copies the first size, so each of the twelve added sizes also has 3 left and
            // competes for room in the row.
            ProductSize size = crowded.size.first();
            size.id = QString::fromLatin1(name);
            size.sizeName = QString::fromLatin1(name);
            crowded.size.append(size);
        }
        // The layout is computed for a row at the origin as wide as the viewport, so it can be
        // checked without painting.
        const QRect row(0, 0, view.listView()->viewport()->width(), 80);
        const ProductListRowDelegate::Layout at = delegate->layout(crowded, row);
        const QList<QRectF> parts {at.brand, at.sku, at.pieces, at.value, at.sizes};
        // Each part must lie inside the row, and each pair is compared once, since j starts after
        // i.
        for (qsizetype i = 0; i < parts.size(); ++i) {
            QVERIFY2(QRectF(row).contains(parts.at(i)), qPrintable(QString::number(i)));
            for (qsizetype j = i + 1; j < parts.size(); ++j)
                QVERIFY2(
                    !parts.at(i).intersects(parts.at(j)), qPrintable(QStringLiteral("%1 %2").arg(i).arg(j)));
        }
        // Cutting must still leave some room for the sizes.
        QVERIFY(at.sizes.width() > 0);
        f.put(docpath::product(u"t1", u"p9"), crowded);
        QTRY_COMPARE(view.listView()->model()->rowCount(), 3);
        QVERIFY(testsupport::saveScreenshot(&view, "product_list_long_row"));

        // A product written now shows at once, under the filter it matches.
        Product filter;
        // Only p1 is bound to B1; p2 and p9 both got B2 from makeProduct.
        filter.meta.bindBrand = "B1";
        view.setFilter(filter);
        QTRY_COMPARE(idsOf(f.data.product()->productList()), QStringList {"p1"});
        f.put(docpath::product(u"t1", u"p3"), makeProduct("p3", "风衣", "GUCCI", "GG-300"));
        QTRY_COMPARE(idsOf(f.data.product()->productList()), (QStringList {"p1", "p3"}));

        view.selectProduct("p1");
        // The panel becomes visible and its product arrives as two separate steps, so each one is
        // waited for.
        QTRY_VERIFY(view.detailView()->isVisible());
        QTRY_COMPARE(view.detailView()->model()->product().id, QString("p1"));
        QVERIFY(testsupport::saveScreenshot(&view, "product_list"));

        // Keeps the brand and adds an SKU that no product has. With no rows left, the open detail
        // panel must go as well.
        filter.meta.sku = "nothing";
        view.setFilter(filter);
        QTRY_COMPARE(view.contentState(), QString("empty"));
        QVERIFY(!view.detailView()->isVisible());
    }

    void listRowsShowTheirPicture()
    {
        ScreenFixture f;
        QImage red(60, 60, QImage::Format_RGB32);
        red.fill(Qt::red);
        // The picture lies in the fixture's directory, which is also the local folder given to the
        // picture cache.
        const QString file = f.dir.filePath("p1.png");
        QVERIFY(red.save(file));
        Product product = makeProduct("p1", "羊毛大衣", "GUCCI", "GG-100");
        product.meta.image = QUrl::fromLocalFile(file).toString();
        f.put(docpath::product(u"t1", u"p1"), product);
        ProductListView view(f.session, f.data, f.navigator);
        view.resize(1300, 800);
        view.show();
        QTRY_COMPARE(view.listView()->model()->rowCount(), 1);
        const QRect row = view.listView()->visualRect(view.listView()->model()->index(0, 0));
        // The middle of the row's thumbnail turns from the placeholder to the picture once it is read.
        const QPoint middle(row.left() + 6 + 22, row.center().y());
        // Each try grabs the viewport again, so the comparison repeats until the picture has been
        // read and painted.
        QTRY_COMPARE(view.listView()->viewport()->grab().toImage().pixelColor(middle), QColor(Qt::red));
    }

    // Uses the bare StoreFixture, since ScreenFixture sets a team in its constructor and the
    // loading state would be missed.
    void listWaitsForTheTeam()
    {
        StoreFixture f;
        QVERIFY(f.db->applySearchIndexes(programSearchIndexes()));
        FirestoreManager &store = f.makeStore();
        FinanceData finance(store);
        ProductsData data(store, *finance.model());
        testsupport::RecordingNavigator navigator;
        ProductListView view(*store.session(), data, navigator);
        view.show();
        // Checked without waiting: with no team set, the view must say so from the start and not
        // claim an empty list.
        QCOMPARE(view.contentState(), QString("loading"));
        f.put(docpath::product(u"t1", u"p1"), makeProduct("p1", "大衣", "GUCCI", "G"));
        // The product is already stored at this point, so the list has a document to find once the
        // model has its team.
        data.product()->setTeam(makeTeam("t1", {"u1"}));
        QTRY_COMPARE(view.contentState(), QString("list"));
    }

    // Walks through the form as a user would: category, sizes, SKU, name, stock, save. It then
    // looks for the result in the store, in the list and in the search.
    void newProductFormCreatesAProduct()
    {
        ScreenFixture f;
        ProductListView list(f.session, f.data, f.navigator);
        list.resize(1200, 800);
        list.show();
        list.toggleAddproduct();
        CreateProductView *form = list.createForm();
        QVERIFY(form);
        QTRY_VERIFY(form->isVisible());
        // Before a category is chosen, the menu holds a hint followed by the team's categories in
        // code point order.
        QCOMPARE(
            form->addMenuEntries(), (QStringList {"先选分类，再轻按添加", "其他", "包包与配饰", "女士服装"}));
        // The same call serves both stages of the menu: the first choice sets the category, and
        // the later ones add sizes from its table.
        form->chooseAddMenuEntry("女士服装");
        QCOMPARE(form->product().meta.category, QString("女士服装"));
        form->chooseAddMenuEntry("S/36");
        form->chooseAddMenuEntry("M/38");
        // The table has three sizes and two are added, so only L/40 is left to offer.
        QCOMPARE(form->addMenuEntries(), QStringList {"L/40"});
        // By now the product has sizes from this category's table, and the category can no longer
        // be changed.
        QVERIFY(named<ProductMetaPartView>(form, "ProductMetaPartView")->isCategoryLocked());

        auto *sku = named<ui::RealTimeTextField>(form, "styleSku");
        // Typed key by key in small letters. The form's product holds capitals right away, before
        // anything is saved.
        QTest::keyClicks(sku->lineEdit(), "gg-new");
        QCOMPARE(form->product().meta.sku, QString("GG-NEW"));
        // Inserted as a whole, because simulated key clicks cover only Latin characters.
        named<ui::RealTimeTextField>(form, "productName")->lineEdit()->insert("羊毛大衣");
        // Picks the size that the editor works on, so the quantity and the cost below go to
        // size.at(1).
        form->setShowingSizeIdx(1);
        auto *editor = named<InitStockSizeEditView>(form, "InitStockSizeEditView");
        editor->quantityStepper()->setValue(3);
        named<ui::currencyTextFieldView>(editor, "cost")->setValue(Decimal(12));
        QCOMPARE(form->product().size.at(1).qty, 3);
        // The quantity stops at 100. That gives the stored stock value further down: 100 × 12 =
        // 1200.
        editor->quantityStepper()->setValue(500);
        QCOMPARE(form->product().size.at(1).qty, 100);
        QVERIFY(testsupport::saveScreenshot(form, "new_product_form"));

        // Runs the event loop until the save has finished, then checks its result.
        QVERIFY(QCoro::waitFor(form->save()));
        QTRY_VERIFY(!list.createForm());
        // The test does not know the id of the new product, so it reads the whole collection,
        // straight from the store and not through the model.
        const QList<docdb::DocumentSnapshot> stored
            = f.db->collection(docpath::products(u"t1")).get()->documents();
        QCOMPARE(stored.size(), 1);
        const Product product = *decodeRecord<Product>(stored.constFirst().json());
        QCOMPARE(product.meta.sku, QString("GG-NEW"));
        QCOMPARE(product.size.at(1).stockValue, Decimal(1200));
        // In the list and in the search at once.
        QTRY_COMPARE(idsOf(f.data.product()->productList()), QStringList {product.id});
        ProductSearchView picker(f.session, f.data, {});
        // These two characters stand in the middle of the name 羊毛大衣, so the search has to match
        // inside a name and not just at its start.
        picker.setQueryText("毛大");
        QTRY_COMPARE(picker.resultsView()->model()->rowCount(), 1);
    }

    void productPageEditsAndDeletes()
    {
        ScreenFixture f;
        Product product = makeProduct("p1", "羊毛大衣", "GUCCI", "GG-100");
        // Given a value that nothing else here produces, so the check after the price edit can
        // tell that the summary was left alone.
        product.summary.exceedSold = Decimal(1);
        f.put(docpath::product(u"t1", u"p1"), product);
        // A product that cannot be read keeps the waiting overlay, which says it once.
        ProductDetailView missing(f.session, f.data, f.navigator, "gone");
        missing.show();
        const auto *waiting = named<QLabel>(&missing, "productLoadingText");
        QVERIFY(waiting->isVisible());
        QCOMPARE(waiting->text(), QString("获取最新数据.."));
        missing.hide();

        ProductDetailView page(f.session, f.data, f.navigator, "p1");
        page.resize(1300, 760);
        page.show();
        QTRY_VERIFY(page.model()->isLoaded());
        QCOMPARE(page.tileTitles(), (QStringList {"库存", "库值", "货值", "已售", "超售"}));
        // The tile shows the stored summary, 500, while the caption below works out 500 - 200 =
        // 300 for the size alone.
        QCOMPARE(page.tileValue("库值"), QString("¥500"));
        QCOMPARE(page.relatedSalesTitle(), QString("关联订单 \nM/38"));
        auto *stock = named<ProductDetailStockView>(&page, "ProductDetailStockView");
        // For M/38: 5 - 2 = 3 left, 2 sold, a value of 500 - 200 = 300 and a unit cost of 300 / 3
        // = 100.
        QCOMPARE(stock->captionText(), QString("库存：3 \n已售：2\n库值：¥300\n单成本：¥100"));
        QVERIFY(testsupport::saveScreenshot(&page, "product_page"));
        QVERIFY(testsupport::saveScreenshot(stock, "size_stock_editor"));

        // Setting the price is enough to write it; there is no save step, and the next line reads
        // it back without waiting.
        named<ui::currencyTextFieldView>(stock, "salePrice")->setValue(Decimal(260));
        const Product written = f.data.product()->fetchProduct("p1");
        QCOMPARE(written.size.at(0).price, Decimal(260));
        QCOMPARE(written.summary.exceedSold, Decimal(1)); // the summary is never written here

        // Returns the message box without blocking, so the test can look at its buttons and press
        // one. No sale or purchase order is stored here, and the choice that also deletes related
        // records is not offered.
        QMessageBox *confirm = page.confirmDeletion();
        QStringList buttons;
        for (QAbstractButton *button : confirm->buttons())
            buttons << button->text();
        QVERIFY(buttons.contains("删除商品"));
        QVERIFY(!buttons.contains("删除商品与关联记录"));
        // The document must be gone when click() returns, since the next line reads the store
        // without waiting.
        confirm->findChild<QPushButton *>("confirmDelete")->click();
        QVERIFY(!f.db->document(docpath::product(u"t1", u"p1")).get()->exists());
    }

    // A sale or a receipt stored elsewhere relabels the size chip ("M/38(3)" becomes "M/38(2)"); the
    // chip stays where it was, at the start of its row.
    void sizeChipKeepsItsPlaceWhenThePageFollowsTheStore()
    {
        ScreenFixture f;
        Product product = makeProduct("p1", "羊毛大衣", "GUCCI", "GG-100");
        // Leaves one size, so the picker has a single chip and the search by type alone finds the
        // right one.
        product.size.removeLast();
        f.put(docpath::product(u"t1", u"p1"), product);
        ProductDetailView page(f.session, f.data, f.navigator, "p1");
        page.resize(1400, 800);
        page.show();
        QTRY_VERIFY(page.model()->isLoaded());
        auto *picker = named<QWidget>(&page, "sizePicker");
        // The chip of the size whose count reads \a left, once it is shown and laid out.
        const auto placedChip = [picker](const QString &left) -> QPushButton * {
            // Looks the button up at each call, so no pointer is kept while the page changes its
            // chips.
            auto *chip = picker->findChild<QPushButton *>();
            if (!chip || !chip->isVisible() || !chip->text().endsWith(left)) return nullptr;
            // Carries out any pending layout now, so that x() gives the final place and not an
            // interim one.
            picker->layout()->activate();
            return chip;
        };
        QTRY_VERIFY(placedChip("(3)"));
        const int start = placedChip("(3)")->x();
        QVERIFY(start < 10);

        // Writes the same document again with more sold: 5 - 3 = 2 and 5 - 4 = 1, giving the
        // labels "(2)" and "(1)". The chip must begin at the same x each time.
        for (const int sold : {3, 4}) {
            product.size.first().sold = sold;
            f.put(docpath::product(u"t1", u"p1"), product);
            const QString left = QStringLiteral("(%1)").arg(5 - sold);
            QTRY_VERIFY(placedChip(left));
            QCOMPARE(placedChip(left)->x(), start);
        }
    }

    // The product page's panels open the order page, the new-order form and the purchase-order page
    // of the other areas through the Navigator.
    void relatedPanelsOpenOtherAreasThroughTheNavigator()
    {
        ScreenFixture f;
        f.put(docpath::product(u"t1", u"p1"), makeProduct("p1", "羊毛大衣", "GUCCI", "GG-100"));
        OrderLineItem sold = makeItem("l1", "t1", "已完成");
        sold.bindOrder = "o1";
        // "p1-m" is the id makeProduct gives M/38, the size whose sales the page shows first.
        sold.bind.bindProductSizeId = "p1-m";
        f.put(docpath::lineItem(u"t1", u"o1", u"l1"), sold);
        PurchaseOrder purchase;
        purchase.teamId = "t1";
        purchase.meta.bindProduct = {"p1"};
        // The test never sets the order's id, so the path and the later checks all take it from
        // purchase.id.
        f.put(docpath::purchase(u"t1", purchase.id), purchase);
        ProductDetailView page(f.session, f.data, f.navigator, "p1");
        QTRY_VERIFY(page.model()->isLoaded());

        relateLineItemList *sales = page.openRelatedSales();
        // Compared without waiting: a sale stored earlier must be in the panel as soon as it is
        // opened.
        QCOMPARE(idsOf(sales->list()), QStringList {"l1"});
        sales->openLineItem(0);
        // Emitting the signal directly runs the connected action without a mouse event, so the
        // page need not be shown.
        Q_EMIT named<ui::Tappable>(sales, "newOrder")->clicked();
        RelatePurchaseList *purchases = page.openRelatedPurchases();
        QCOMPARE(idsOf(purchases->purchaseList()), QStringList {purchase.id});
        purchases->openPurchase(0);
        Q_EMIT named<ui::Tappable>(purchases, "newPurchase")->clicked();

        const QStringList &calls = f.navigator.calls;
        // The exact count matters as much as the entries, since it would also reveal an area
        // opened twice.
        QCOMPARE(calls.size(), 5);
        QCOMPARE(calls.at(0), QString("orderPage:o1"));
        QCOMPARE(calls.at(1), QString("openNewOrder:new:1"));
        // The purchase orders are the purchase list's cards.
        QCOMPARE(calls.at(2), QString("purchaseRows"));
        QCOMPARE(calls.at(3), "purchasePage:" + purchase.id);
        QCOMPARE(calls.at(4), QString("openNewPurchase:1"));
    }

    // The panels follow what is stored while they are open: a sale of the size made from the panel's
    // new order, a purchase order made from its "+", show without opening the panel again.
    void relatedPanelsFollowWhatIsSaved()
    {
        ScreenFixture f;
        f.put(docpath::product(u"t1", u"p1"), makeProduct("p1", "羊毛大衣", "GUCCI", "GG-100"));
        ProductDetailView page(f.session, f.data, f.navigator, "p1");
        QTRY_VERIFY(page.model()->isLoaded());
        // Both panels are opened while nothing related is stored, so whatever appears later can
        // only have come by following the store.
        relateLineItemList *sales = page.openRelatedSales();
        RelatePurchaseList *purchases = page.openRelatedPurchases();
        QVERIFY(sales->list().isEmpty());
        QVERIFY(purchases->purchaseList().isEmpty());

        OrderLineItem sold = makeItem("l1", "t1", "待采购");
        sold.bindOrder = "o1";
        // Bound to the size the page is showing, because the sales panel lists the sales of that
        // size.
        sold.bind.bindProductSizeId = page.model()->showingSizeId();
        f.put(docpath::lineItem(u"t1", u"o1", u"l1"), sold);
        QTRY_COMPARE(idsOf(sales->list()), QStringList {"l1"});
        PurchaseOrder purchase;
        purchase.teamId = "t1";
        purchase.meta.bindProduct = {"p1"};
        f.put(docpath::purchase(u"t1", purchase.id), purchase);
        QTRY_COMPARE(idsOf(purchases->purchaseList()), QStringList {purchase.id});
    }

    void brandPickerCreatesAnUpperCasedSharedBrand()
    {
        ScreenFixture f;
        // The matches below depend on both stored brands, so the test waits for them before it
        // types.
        QTRY_COMPARE(f.data.brand()->brandList().size(), 2);
        BrandPickerView picker(f.data);
        BrandPickerView elsewhere(f.data); // the order form's
        picker.show();
        picker.setInput("uc");
        // Of GUCCI and PRADA only the first contains "uc", whatever the case.
        QCOMPARE(picker.options().size(), 1);
        QVERIFY(picker.showResultView());
        // Neither "x" nor "xy" matches a brand, so the length alone decides: one character offers
        // no creation, two do.
        picker.setInput("x");
        QVERIFY(!picker.showCreatBrandButton());
        picker.setInput("xy");
        QVERIFY(picker.showCreatBrandButton());
        QVERIFY(testsupport::saveScreenshot(&picker, "brand_picker_create"));
        // Attached before createBrand(), so the change of the selected id cannot be missed. The
        // brand is bound some time after the call returns, hence the wait.
        QSignalSpy bound(&picker, &BrandPickerView::selecteIdChanged);
        picker.createBrand();
        QTRY_COMPARE(bound.count(), 1);
        QCOMPARE(picker.selectedName(), QString("XY"));
        QTRY_COMPARE(f.data.brand()->brandList().size(), 3);
        // The second picker did not create the brand but shares the same data, so it finds XY as
        // well.
        elsewhere.setInput("xy");
        QCOMPARE(elsewhere.options().size(), 1);
        QCOMPARE(elsewhere.options().constFirst().name, QString("XY"));
        // Clearing must reset the bound id and the typed text together.
        picker.clearSelection();
        QVERIFY(picker.selecteId().isEmpty());
        QVERIFY(picker.input().isEmpty());
    }

    void searchPickerCollectsProducts()
    {
        ScreenFixture f;
        f.put(docpath::product(u"t1", u"p1"), makeProduct("p1", "羊毛大衣", "GUCCI", "GG-100"));
        f.put(docpath::product(u"t1", u"p2"), makeProduct("p2", "短款大衣", "PRADA", "PR-2"));
        // Belongs to another team but has the same name, brand and SKU as p1. If the search
        // crossed teams, the counts below would be 3, 2 and 3.
        f.put(docpath::product(u"t2", u"x"), makeProduct("x", "羊毛大衣", "GUCCI", "GG-100"));
        ProductSearchSheet sheet(f.session, f.data, {});
        ProductSearchView *picker = sheet.picker();
        sheet.show();
        // An empty query lists all products of the team.
        QTRY_COMPARE(picker->resultsView()->model()->rowCount(), 2);
        picker->setQueryText("gucci");
        // The counts go 2, 1, 2, so each wait can end only when the new query has been answered,
        // not on rows left from the one before.
        QTRY_COMPARE(picker->resultsView()->model()->rowCount(), 1);
        picker->setQueryText("大衣");
        QTRY_COMPARE(picker->resultsView()->model()->rowCount(), 2);
        QListView *results = picker->resultsView();
        // Clicks the second row, which holds p1, so p2 is listed first.
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {},
            results->visualRect(results->model()->index(1, 0)).center());
        QCOMPARE(picker->countText(), QString("已选1件"));
        QCOMPARE(picker->selectedProduct().constFirst().id, QString("p1"));
        QVERIFY(testsupport::saveScreenshot(&sheet, "product_search_picker"));
        // A second click on the same row takes the product out of the selection again.
        QTest::mouseClick(results->viewport(), Qt::LeftButton, {},
            results->visualRect(results->model()->index(1, 0)).center());
        QCOMPARE(picker->countText(), QString("已选0件"));
        picker->setQueryText("衬衫");
        QTRY_COMPARE(picker->resultsView()->model()->rowCount(), 0);
        // Checked without waiting, so the notice must already be there when the last row goes.
        QVERIFY(named<QWidget>(picker, "noResults")->isVisible());
    }
};

VEMOR_TEST_MAIN(TestProductScreens)

} // namespace tst_productscreens

#include "tst_productscreens.moc"
