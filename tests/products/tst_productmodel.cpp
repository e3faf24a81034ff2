/*
 * Tests drive the product, brand and purchase models over a real local database, checking both
 * what the models show and what lands in the stored documents. ProductFixture builds the store,
 * the finance data and the products data in that order, then gives the same team to the store and
 * the models. A test usually writes documents through the fixture, calls a model, and compares the
 * result. Lists fed by listeners change later, so they are checked with the QTRY macros, while
 * direct reads and writes are checked at once. Documents are kept apart by the team in their path,
 * which is how several tests plant look-alike data of another team.
 */
#include "finance/data/financedata.h"
#include "model/docpaths.h"
#include "platform/docdb/testing.h"
#include "platform/imagecache/imagecache.h"
#include "platform/storage/objectstore.h"
#include "products/data/brandmodel.h"
#include "products/data/productmodel.h"
#include "products/data/productoperations.h"
#include "products/data/productsdata.h"
#include "store/indexes.h"
#include "store/storefixture.h"
#include "support/testmain.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QTest>

namespace tst_productmodel {

namespace {

// The id serves as document id and as meta.selfId, and brandName is the brand in capitals: "gucci"
// gives bindBrand "gucci" and brandName "GUCCI". teamId stays "t1" even when a test stores the
// product under another team.
Product makeProduct(const QString &id, const QString &brand = QString(), const QString &category = QString(),
    const QString &season = QString(), const QString &sku = QString(), bool active = true)
{
    Product product;
    product.id = id;
    product.teamId = "t1";
    product.meta.selfId = id;
    product.meta.name = "商品" + id;
    product.meta.bindBrand = brand;
    product.meta.brandName = brand.toUpper();
    product.meta.category = category;
    product.meta.season = season;
    product.meta.sku = sku;
    product.isActive = active;
    return product;
}

// Price, cost and SKU keep their defaults; tests that depend on them set them on the returned
// size.
ProductSize makeSize(const QString &id, const QString &name, qint64 qty)
{
    ProductSize size;
    size.id = id;
    size.sizeName = name;
    size.qty = qty;
    return size;
}

// The status decides which purchase tab an order belongs to, and the product ids are what the
// lookup by product matches.
PurchaseOrder makePurchase(
    const QString &id, const QString &status, qint64 time, const QStringList &products = {})
{
    PurchaseOrder purchase;
    purchase.id = id;
    purchase.teamId = "t1";
    purchase.meta.status = status;
    purchase.meta.timeStamp = time;
    purchase.meta.bindProduct = products;
    return purchase;
}

// A store bound to team t1, its database with the program's indexes and search, and the products data
// over it.
struct ProductFixture : StoreFixture {
    // The declaration order matters: members are initialised in this order, and finance needs the
    // store while data needs both the store and the finance model.
    FirestoreManager &store;
    FinanceData finance;
    ProductsData data;

    // The team is handed to the product and brand models directly as well as to the store, so a
    // test can use them as soon as the fixture exists. Passing "demo" gives the demo account,
    // where several writes are refused.
    explicit ProductFixture(const QString &teamId = "t1", imagecache::ImageCache *pictures = nullptr)
        : store(makeStoreWithIndexes(pictures))
        , finance(store)
        , data(store, *finance.model())
    {
        AppTeam team = makeTeam(teamId, {"u1"});
        team.preference.sizeType = {{"女装", {"S", "M", "L"}}};
        store.user()->setCurrentUser(makeUser("u1", teamId));
        store.team()->setTeam(team);
        data.product()->setTeam(team);
        data.brand()->setTeam(team);
    }

    // Runs while the store reference is being initialised; the base fixture is already complete by
    // then, so its database can be used. The picture cache and the indexes are put in place before
    // the store is made.
    FirestoreManager &makeStoreWithIndexes(imagecache::ImageCache *pictures)
    {
        images = pictures;
        // A failed declaration ends the whole run: QVERIFY cannot be used here, since it returns
        // without a value and this function must return a reference.
        if (!db->applyIndexes(programIndexes()) || !db->applySearchIndexes(programSearchIndexes()))
            qFatal("cannot declare the program's indexes");
        return makeStore(std::chrono::milliseconds(5000));
    }

    // The team argument picks the document path and leaves product.teamId as it is, so a product
    // put under "t2" still says "t1" inside.
    void putProduct(const Product &product, const QString &team = "t1")
    {
        put(docpath::product(team, product.id), product);
    }
};

} // namespace

// The product store on a real database: the live product list with its filters and pages, reads and
// writes of products, purchase orders and brands, and the search of the team's products.
class TestProductModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, even after a failure. The
    // plan check is global state, so without this reset it would leak from the index test into
    // later ones.
    void cleanup() { docdb::testing::setQueryPlanCheck(false); }

    // An empty filter value means that field does not filter. The ids column holds the expected
    // products in the order the list must show them.
    void listFollowsKindAndFilters_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("season");
        QTest::addColumn<QString>("sku");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("active, no filter") << true << ""
                                           << ""
                                           << ""
                                           << "" << QStringList {"a1", "a2", "a3", "a4"};
        QTest::newRow("inactive") << false << ""
                                  << ""
                                  << ""
                                  << "" << QStringList {"i1"};
        QTest::newRow("brand") << true << "gucci"
                               << ""
                               << ""
                               << "" << QStringList {"a1", "a2"};
        QTest::newRow("brand and category") << true << "gucci"
                                            << "包"
                                            << ""
                                            << "" << QStringList {"a2"};
        QTest::newRow("season") << true << ""
                                << ""
                                << "24SS"
                                << "" << QStringList {"a3"};
        // The stored SKU is "AB12", so this row passes when letter case does not matter. The next
        // two rows fix the match to the start of the SKU: "ab" finds a4, "b12" does not.
        QTest::newRow("SKU typed in small letters") << true << ""
                                                    << ""
                                                    << ""
                                                    << "ab12" << QStringList {"a4"};
        QTest::newRow("the start of a SKU finds it") << true << ""
                                                     << ""
                                                     << ""
                                                     << "ab" << QStringList {"a4"};
        QTest::newRow("the middle of a SKU finds nothing") << true << ""
                                                           << ""
                                                           << ""
                                                           << "b12" << QStringList {};
    }
    void listFollowsKindAndFilters()
    {
        QFETCH(bool, active);
        ProductFixture f;
        f.putProduct(makeProduct("a1", "gucci", "衣", "24FW"));
        f.putProduct(makeProduct("a2", "gucci", "包", "24FW"));
        f.putProduct(makeProduct("a3", "prada", "衣", "24SS"));
        f.putProduct(makeProduct("a4", "prada", "衣", "24FW", "AB12"));
        // Matches the gucci filters but is inactive, so it may appear in the inactive row alone.
        f.putProduct(makeProduct("i1", "gucci", "衣", "24FW", "", false));
        // Agrees with the brand and SKU filters but lives under team t2; seeing b1 in a result
        // would mean the query left its team.
        f.putProduct(makeProduct("b1", "gucci", "衣", "24FW", "AB12"), "t2");
        Product filter;
        QFETCH(QString, brand);
        QFETCH(QString, category);
        QFETCH(QString, season);
        QFETCH(QString, sku);
        filter.meta.bindBrand = brand;
        filter.meta.category = category;
        filter.meta.season = season;
        filter.meta.sku = sku;
        ProductModel *model = f.data.product();
        // The tester is attached before the list is requested, so it also checks the row signals
        // sent while the products arrive.
        QAbstractItemModelTester tester(
            model->productListModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        model->getProductList(active ? IsActive::active : IsActive::inActive, filter, true);
        QFETCH(QStringList, ids);
        QTRY_COMPARE(idsOf(model->productList()), ids);
    }

    // The list and the search must follow writes made through this program's own database object
    // and through a second one opened on the same file.
    void listShowsWritesAtOnceAlsoFromAnotherCopy()
    {
        // Declared first so that it is destroyed last: the folder goes away after the store and
        // the databases using the file.
        QTemporaryDir folder;
        const QString file = folder.filePath("shared.sqlite");
        auto opened = docdb::Database::openSqlite(file);
        QVERIFY(opened);
        // The store on a file, as the program runs it, and a second program copy on the same file.
        StoreFixture shared;
        // The database is swapped before makeStore, so the store is built on the file.
        shared.db = std::move(*opened);
        QVERIFY(shared.db->applySearchIndexes(programSearchIndexes()));
        FirestoreManager &store = shared.makeStore();
        FinanceData finance(store);
        ProductsData data(store, *finance.model());
        const AppTeam team = makeTeam("t1", {"u1"});
        store.team()->setTeam(team);
        data.product()->setTeam(team);
        data.product()->getProductList(IsActive::active, Product {}, true);
        // Waiting for the first load makes the two products below arrive as live changes and not
        // as part of the initial result.
        QTRY_VERIFY(data.product()->productListModel()->loaded());

        shared.put(docpath::product(u"t1", u"mine"), makeProduct("mine"));
        QTRY_COMPARE(idsOf(data.product()->productList()), QStringList {"mine"});
        // A separate database object knows nothing of the store's listeners, so "theirs" can reach
        // the list only if changes to the file itself are noticed.
        auto other = docdb::Database::openSqlite(file);
        QVERIFY(other);
        QVERIFY((*other)
                    ->document(docpath::product(u"t1", u"theirs"))
                    .set(docdb::FieldMap(toJson(makeProduct("theirs")))));
        QTRY_COMPARE_WITH_TIMEOUT(
            idsOf(data.product()->productList()), (QStringList {"mine", "theirs"}), 5000);
        // The search sees it too.
        data.product()->algolia()->setQueryText("theirs");
        QTRY_COMPARE(data.product()->algolia()->hitsController()->rowCount(), 1);
    }

    // With 120 products, the pages read 50, 50 and 20 documents. One document is unreadable, so
    // the list grows to 49, 99 and 119.
    void pagesOfFiftyUntilTheEnd()
    {
        ProductFixture f;
        docdb::WriteBatch batch = f.db->batch();
        for (int i = 0; i < 120; ++i) {
            // Padding to three digits makes the text order of the ids equal to their number order,
            // p000 to p119.
            const Product product = makeProduct(QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0')));
            batch.set(f.db->document(docpath::product(u"t1", product.id)), docdb::FieldMap(toJson(product)));
        }
        QVERIFY(batch.commit());
        // One product that cannot be read is left out, and does not end the paging early.
        QJsonObject broken = toJson(makeProduct("p049"));
        broken.remove("summary");
        f.putRaw(docpath::product(u"t1", u"p049"), broken);
        ProductModel *model = f.data.product();
        model->getProductList(IsActive::active, Product {}, true);
        QTRY_COMPARE(model->productList().size(), 49);
        QVERIFY(!idsOf(model->productList()).contains("p049"));
        QVERIFY(model->productListHasMore());
        model->getProductList(IsActive::active, Product {}, false);
        // Calling again while a page is pending must not fetch it twice; a doubled request would
        // push the list past 99.
        model->getProductList(IsActive::active, Product {}, false); // the page is on its way: nothing
        QTRY_COMPARE(model->productList().size(), 99);
        model->getProductList(IsActive::active, Product {}, false);
        QTRY_COMPARE(model->productList().size(), 119);
        // The third page brought 20 documents, fewer than 50, which marks the end.
        QVERIFY(!model->productListHasMore());
        // A call past the end must add nothing. The p999 written next serves as a marker: once it
        // shows, a count of exactly 120, 119 plus the new one, proves that no page was repeated.
        model->getProductList(IsActive::active, Product {}, false);
        // A product written after the call arrives after anything the call could have brought.
        f.putProduct(makeProduct("p999"));
        QTRY_VERIFY(idsOf(model->productList()).contains("p999"));
        QCOMPARE(model->productList().size(), 120);
    }

    // No team is set on the store or the model, although a product exists under t1. The list must
    // not start listening, and a fetch gives a product with an empty id.
    void nothingWithoutATeam()
    {
        StoreFixture f;
        FirestoreManager &store = f.makeStore();
        FinanceData finance(store);
        ProductsData data(store, *finance.model());
        f.put(docpath::product(u"t1", u"p1"), makeProduct("p1"));
        data.product()->getProductList(IsActive::active, Product {}, true);
        // No query was started, so nothing can arrive later.
        QVERIFY(!data.product()->productListModel()->isListening());
        QVERIFY(data.product()->productList().isEmpty());
        QCOMPARE(data.product()->fetchProduct("p1").id, QString());
    }

    // A missing document is not reported as an error: the caller gets a default product and must
    // test its id.
    void fetchProductOfAMissingDocument()
    {
        ProductFixture f;
        f.putProduct(makeProduct("p1"));
        QCOMPARE(f.data.product()->fetchProduct("p1").id, QString("p1"));
        QCOMPARE(f.data.product()->fetchProduct("nope").id, QString());
    }

    // updateProduct gets the product as the page loaded it and as edited, and writes the
    // difference. Changes another copy made in between must survive where the page did not touch
    // the same values.
    void editsWriteOnlyWhatChanged()
    {
        ProductFixture f;
        Product stored = makeProduct("p1");
        stored.size = {makeSize("s1", "M", 3), makeSize("s2", "L", 2)};
        stored.summary.totalQty = 5;
        f.putProduct(stored);
        // This snapshot is the base for the comparison; it still has quantity 2 for size L and a
        // total of 5.
        const Product page = f.data.product()->fetchProduct("p1");

        // Meanwhile another copy changes size L and the summary.
        Product newer = stored;
        newer.size[1].qty = 7;
        newer.size[1].price = Decimal(99);
        newer.summary.totalQty = 10;
        f.putProduct(newer);

        Product edited = page;
        edited.meta.name = "新名";
        edited.size[0].price = Decimal(120);
        edited.size[0].sku = "M-1";
        // The page's own change covers the name and the price and SKU of size M. Writing the whole
        // edited product would put L back to 2 and the total back to 5; the checks below expect 7
        // and 10.
        QVERIFY(f.data.product()->updateProduct(page, edited, "u2"));

        const Product now = f.data.product()->fetchProduct("p1");
        QCOMPARE(now.meta.name, QString("新名"));
        QCOMPARE(now.size.at(0).price, Decimal(120));
        QCOMPARE(now.size.at(0).sku, QString("M-1"));
        QCOMPARE(now.size.at(1).qty, 7);
        QCOMPARE(now.size.at(1).price, Decimal(99));
        QCOMPARE(now.summary.totalQty, 10);
        QCOMPARE(now.modifiedBy, QString("u2"));

        // A product gone meanwhile: the write is refused and said so.
        QVERIFY(f.db->document(docpath::product(u"t1", u"p1")).remove());
        Product again = edited;
        // The first attempt changes just the name and the second also a size, so that edits with
        // and without size changes are both refused with NotFound and neither recreates the
        // document.
        again.meta.name = "再改";
        QCOMPARE(f.data.product()->updateProduct(edited, again, "u2").error().code, ErrorCode::NotFound);
        again.size[0].price = Decimal(1);
        QCOMPARE(f.data.product()->updateProduct(edited, again, "u2").error().code, ErrorCode::NotFound);
    }

    // ProductDetailModel sorts the sizes for display and corrects what was typed before it is
    // stored.
    void pageEditsAreCorrectedAndWritten()
    {
        ProductFixture f;
        f.put(docpath::brand(u"t1", u"B1"), Brand {"B1", "GUCCI", true});
        // The brand list must have arrived before the edit, because the brand name "GUCCI" is
        // looked up from the bound id "B1".
        QTRY_COMPARE(f.data.brand()->brandList().size(), 1);
        Product stored = makeProduct("p1");
        stored.size = {makeSize("s1", "M", 5), makeSize("s2", "L", 9), makeSize("s3", "S", 9)};
        f.putProduct(stored);
        f.putProduct(makeProduct("p2"));
        ProductDetailModel page(f.data);
        page.setProductId("p1");
        // Larger quantities come first: the stored 5, 9, 9 is shown as s2, s3, s1. The first size
        // shown is also the one selected.
        QCOMPARE(page.product().size.at(0).id, QString("s2"));
        QCOMPARE(page.product().size.at(1).id, QString("s3"));
        QCOMPARE(page.showingSizeId(), QString("s2"));

        Product edited = page.product();
        edited.meta.sku = "ab12";
        edited.meta.bindBrand = "B1";
        // Setting the product writes it straight away, with "ab12" turned into "AB12"; there is no
        // separate save call.
        page.setProduct(edited);
        const Product written = f.data.product()->fetchProduct("p1");
        QCOMPARE(written.meta.sku, QString("AB12"));
        QCOMPARE(written.meta.brandName, QString("GUCCI"));
        // The page's order of the sizes is the page's own; the stored list keeps its order.
        QCOMPARE(written.size.at(0).id, QString("s1"));

        // Switching to another product writes neither.
        const QByteArray before = f.db->document(docpath::product(u"t1", u"p2")).get()->json();
        page.setProductId("p2");
        QCOMPARE(f.db->document(docpath::product(u"t1", u"p2")).get()->json(), before);
        QCOMPARE(f.data.product()->fetchProduct("p1").meta.sku, QString("AB12"));
    }

    // Deleting is refused for the demo team, with the document kept, and works for an ordinary
    // team.
    void deletionIsGuarded()
    {
        {
            ProductFixture demo("demo");
            demo.putProduct(makeProduct("p1"), "demo");
            ProductDetailModel page(demo.data);
            page.setProductId("p1");
            QVERIFY(!page.deleteProduct());
            // The samples are not stored: the toast says so, it does not ask to retry.
            QTRY_COMPARE(demo.store.showToast().title, QString("演示账户"));
            QCOMPARE(demo.store.showToast().subtitle, QString("演示数据不可删除"));
            QVERIFY(demo.db->document(docpath::product(u"demo", u"p1")).get()->exists());
        }
        ProductFixture f;
        f.putProduct(makeProduct("p1"));
        // The list has p1 selected, and a successful delete must clear that selection so it does
        // not point at a product that is gone.
        f.data.product()->setProductListNav("p1");
        ProductDetailModel page(f.data);
        page.setProductId("p1");
        QVERIFY(page.deleteProduct());
        QVERIFY(!f.data.product()->productListNav());
        QVERIFY(!f.db->document(docpath::product(u"t1", u"p1")).get()->exists());
    }

    // saveProduct checks the form, completes it and stores it. A null image means the product is
    // saved without a picture.
    void newProductSave()
    {
        ProductFixture f;
        Product form;
        form.id = "new1";
        form.meta.name = "羊毛大衣";
        // The name is filled in but the category is missing, so the save returns false and the
        // reason comes as a toast.
        QVERIFY(!QCoro::waitFor(products::saveProduct(f.data, form, QImage())));
        QTRY_COMPARE(f.store.showToast().title, QString("必须选择一个分类"));

        form.meta.category = "女装";
        form.meta.sku = "gg-9";
        form.size = {makeSize("s1", "M", 2)};
        // The stock value is worked out on saving: quantity 2 at cost 10 gives the 20 checked
        // below.
        form.size[0].cost = Decimal(10);
        QVERIFY(QCoro::waitFor(products::saveProduct(f.data, form, QImage())));
        const Product stored = f.data.product()->fetchProduct("new1");
        QCOMPARE(stored.meta.sku, QString("GG-9"));
        QCOMPARE(stored.summary.stockValue, Decimal(20));
        QCOMPARE(stored.createdBy, QString("u1"));
        // Found by the search at once, by SKU and by a Chinese word.
        QCOMPARE(f.db->search(docpath::products(u"t1"), "gg-9", 5)->documents.size(), 1);
        QCOMPARE(f.db->search(docpath::products(u"t1"), "大衣", 5)->documents.size(), 1);

        ProductFixture demo("demo");
        // The form is complete by now and was accepted a moment ago, so this refusal comes from
        // the demo team and not from the form.
        QVERIFY(!QCoro::waitFor(products::saveProduct(demo.data, form, QImage())));
        QTRY_COMPARE(demo.store.showToast().title, QString("演示账户无法创建商品"));
        QVERIFY(!demo.db->document(docpath::product(u"demo", u"new1")).get()->exists());
    }

    // The product page's and the new-product form's pictures: stored in the object folder, read back,
    // and the product points at them (once crashed the program on every picture). The record binds
    // the product and, by its name in the team's brands, its brand (the page once bound [""]).
    void picturesGoOnTheProduct()
    {
        ProductFixture f;
        // The list is set directly, without waiting for the listener, so the lookup by brand name
        // has something to find.
        f.data.brand()->setBrandList({Brand {"CELINE", "CELINE", true}});
        f.putProduct(makeProduct("p1", "CELINE", "女装"));
        ProductDetailModel page(f.data);
        page.setProductId("p1");
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QCoro::waitFor(page.uploadFeatureImage(picture));
        const QString address = f.data.product()->fetchProduct("p1").meta.image;
        QVERIFY2(QUrl(address).isLocalFile(), qPrintable(address));
        const QImage stored(QUrl(address).toLocalFile());
        QVERIFY(!stored.isNull());
        // The stored picture may have been resized, so the proportions are compared, by
        // cross-multiplying to stay in whole numbers. A 32 by 24 copy of the 64 by 48 original
        // would give 32 * 48 = 24 * 64 = 1536.
        QCOMPARE(stored.width() * picture.height(), stored.height() * picture.width());
        QCOMPARE(page.product().meta.image, address);
        // The picture's record uses the product id as its own id, under ProductPic.
        const Result<docdb::DocumentSnapshot> record
            = f.db->document(docpath::document(u"t1", u"ProductPic", u"p1")).get();
        QVERIFY(record && record->exists());
        const Document picked = decodeRecord<Document>(record->json()).valueOr(Document {});
        QCOMPARE(picked.url, address);
        QCOMPARE(picked.bind.product, QStringList {"p1"});
        QCOMPARE(picked.bind.brand, QStringList {"CELINE"});

        Product form = makeProduct("new1", QString(), "女装");
        form.size = {makeSize("s1", "M", 1)};
        QVERIFY(QCoro::waitFor(products::saveProduct(f.data, form, picture)));
        const QString second = f.data.product()->fetchProduct("new1").meta.image;
        QVERIFY(QUrl(second).isLocalFile());
        QVERIFY(!QImage(QUrl(second).toLocalFile()).isNull());
        // Two products must not share one file, or a new picture on one would change the other.
        QVERIFY(second != address);
    }

    // A new picture on a product keeps the product's address in the local object folder: the page
    // and the rows showing the old one get the new one.
    void aReplacedPictureIsShownAnew()
    {
        QTemporaryDir cacheFolder;
        imagecache::Options options;
        options.folder = cacheFolder.path();
        options.localFolder = storage::ObjectStore::defaultLocalRoot();
        // Declared before the fixture, which keeps a pointer to it, so the cache outlives the
        // store.
        imagecache::ImageCache pictures(options);
        ProductFixture f("t1", &pictures);
        f.putProduct(makeProduct("p1", QString(), "女装"));
        ProductDetailModel page(f.data);
        page.setProductId("p1");
        // Reads the address from the stored product again and loads it through the cache, as a row
        // would. The middle pixel of the 16 by 16 picture stands for the whole; a failed load
        // gives an invalid colour, whose channels are 0, so the checks fail.
        const auto shown = [&] {
            const QString address = f.data.product()->fetchProduct("p1").meta.image;
            const Result<QImage> image = QCoro::waitFor(pictures.load(address, QSize(16, 16)));
            return image ? image->pixelColor(8, 8) : QColor();
        };
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QCoro::waitFor(page.uploadFeatureImage(picture));
        // Stored as JPEG: near the colour.
        QCOMPARE(shown().red() / 16, 15);
        picture.fill(Qt::blue);
        QCoro::waitFor(page.uploadFeatureImage(picture));
        // A stale red picture from the cache would have almost no blue and fail here.
        QCOMPARE(shown().blue() / 16, 15);
    }

    // Both products carry the same brand and SKU, so nothing but the team can keep "theirs" out of
    // the hits.
    void searchIsTheTeamsOwn()
    {
        ProductFixture f;
        f.putProduct(makeProduct("mine", "gucci", "衣", "24FW", "GG-1"));
        f.putProduct(makeProduct("theirs", "gucci", "衣", "24FW", "GG-1"), "t2");
        AlgoliaController *search = f.data.product()->algolia();
        QVERIFY(search->hasSearcher());
        QAbstractItemModelTester tester(
            search->hitsController(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        search->setQueryText("gucci");
        QTRY_COMPARE(search->hitsController()->rowCount(), 1);
        QCOMPARE(search->hitsController()->hitAt(0)->id, QString("mine"));
        // A hit that does not decode is an absent row.
        QJsonObject broken = toJson(makeProduct("bad", "gucci"));
        broken.remove("meta");
        // The brand name stays so that the search still matches the document, while the rest of
        // meta is missing and decoding fails. Unlike the product list, which drops such a product,
        // the hits keep a row for it: the count is 2 and row 0 has no value.
        broken.insert("meta", QJsonObject {{"brandName", "GUCCI"}});
        f.putRaw(docpath::product(u"t1", u"bad"), broken);
        QTRY_COMPARE(search->hitsController()->rowCount(), 2);
        QVERIFY(!search->hitsController()->hitAt(0).has_value());
    }

    // Each tab remembers how far it has read. Loading with true replaces the shown list from the
    // start of the tab; loading with false appends the tab's next page of 20.
    void purchaseTabsKeepTheirOwnCursor()
    {
        ProductFixture f;
        for (int i = 0; i < 25; ++i) {
            f.put(docpath::purchase(u"t1", QStringLiteral("done%1").arg(i, 2, 10, QLatin1Char('0'))),
                makePurchase(QStringLiteral("done%1").arg(i, 2, 10, QLatin1Char('0')), "已完成", 1000 + i));
        }
        f.put(docpath::purchase(u"t1", u"cx"), makePurchase("cx", "已取消", 5));
        ProductModel *model = f.data.product();
        // The tab must be chosen before loading, as loadPurchaseList takes the status from it.
        model->setPurchaseListNav("已完成");
        model->loadPurchaseList(true);
        QCOMPARE(model->purchaseList().size(), 20);
        QCOMPARE(model->purchaseList().constFirst().id, QString("done00"));
        model->setPurchaseListNav("已取消");
        model->loadPurchaseList(true);
        QCOMPARE(idsOf(model->purchaseList()), QStringList {"cx"});
        model->setPurchaseListNav("已完成");
        // The finished tab goes on at done20 although another tab was loaded in between. The call
        // appends, so cx stays in front and the list has 1 + 5 = 6 orders.
        model->loadPurchaseList(false);
        QCOMPARE(idsOf(model->purchaseList()),
            (QStringList {"cx", "done20", "done21", "done22", "done23", "done24"}));
        model->loadPurchaseList(false); // the end was reached
        QCOMPARE(model->purchaseList().size(), 6);
    }

    // Orders not yet finished are held in a pool that feeds the 进行中 tab and is also written to the
    // cache. The finished order d stays out of the pool but is still found by product.
    void openPurchasesArePooledAndSorted()
    {
        ProductFixture f;
        f.put(docpath::purchase(u"t1", u"b"), makePurchase("b", "B", 1, {"p1"}));
        f.put(docpath::purchase(u"t1", u"a"), makePurchase("a", "A", 2));
        f.put(docpath::purchase(u"t1", u"c"), makePurchase("c", "C", 3, {"p1"}));
        f.put(docpath::purchase(u"t1", u"d"), makePurchase("d", "已完成", 4, {"p1"}));
        ProductModel *model = f.data.product();
        f.data.product()->setTeam(f.store.team()->team());
        QTRY_COMPARE(model->activePurchaseListPool().size(), 3);
        model->setPurchaseListNav("进行中");
        model->loadPurchaseList(true);
        // The order follows the statuses C, B, A; by time it would have been c, a, b or its
        // reverse.
        QCOMPARE(idsOf(model->purchaseList()), (QStringList {"c", "b", "a"}));
        QCOMPARE(f.cache->getCodableArray<PurchaseOrder>("cacheActivePurchaseList")->size(), 3);
        // Goods received on an order's page show on its card at once, in its place.
        PurchaseOrder received = makePurchase("b", "B", 1, {"p1"});
        received.summary.qtyReceived = 4;
        f.put(docpath::purchase(u"t1", u"b"), received);
        QTRY_COMPARE(model->purchaseList().at(1).summary.qtyReceived, 4);
        QCOMPARE(idsOf(model->purchaseList()), (QStringList {"c", "b", "a"}));
        // Order a binds no product, so it is left out, while the finished d is included.
        QCOMPARE(idsOf(model->fetchPurchasesForProduct("p1")), (QStringList {"b", "c", "d"}));

        QStringList ids;
        for (int i = 0; i < 11; ++i) {
            ids << QStringLiteral("x%1").arg(i);
            f.put(docpath::purchase(u"t1", ids.last()), makePurchase(ids.last(), "计划", i));
        }
        // Twelve ids go in and eleven orders come back: an unknown id is skipped without failing
        // the rest.
        QCOMPARE(model->fetchPurchasesByIds(ids + QStringList {"missing"}).size(), 11);
        QVERIFY(model->fetchPurchasesByIds({}).isEmpty());
    }

    // The two writes differ for the demo team: creating reports FailedPrecondition, while updating
    // reports success and stores nothing. Callers therefore cannot take a successful update as
    // proof of a stored document.
    void purchaseWritesInTheDemoTeam()
    {
        ProductFixture f("demo");
        const PurchaseOrder purchase = makePurchase("po", "计划", 1);
        QCOMPARE(f.data.product()->createPurchase(purchase).error().code, ErrorCode::FailedPrecondition);
        QVERIFY(f.data.product()->updatePurchaseRecord(purchase));
        QVERIFY(!f.db->document(docpath::purchase(u"demo", u"po")).get()->exists());
        ProductFixture real;
        QVERIFY(real.data.product()->createPurchase(purchase));
        QVERIFY(real.db->document(docpath::purchase(u"t1", u"po")).get()->exists());
    }

    void brandsAreSharedAndUpperCased()
    {
        ProductFixture f;
        QVERIFY(f.data.brand()->addBrand(Brand {"B1", "gucci", true}));
        // This document lacks a field Brand needs, so it is left out of the list and the cache,
        // and both counts stay at 1.
        f.putRaw(docpath::brand(u"t1", u"bad"), QJsonObject {{"id", "bad"}, {"name", "NO FLAG"}});
        QTRY_COMPARE(f.data.brand()->brandList().size(), 1);
        QCOMPARE(f.data.brand()->brandList().constFirst().name, QString("GUCCI"));
        QCOMPARE(f.cache->getCodableArray<Brand>("cachedBrandList")->size(), 1);

        const std::optional<Brand> made = QCoro::waitFor(products::createBrand(f.data, "xyz"));
        QVERIFY(made);
        QCOMPARE(made->name, QString("XYZ"));
        // Checked without waiting: the new brand must be in the list by the time createBrand
        // finishes.
        QCOMPARE(f.data.brand()->brandList().size(), 2);
        // A team without id changes nothing but the team: the listener stays.
        QVERIFY(!f.data.brand()->setTeam(AppTeam {}));
        QVERIFY(f.data.brand()->isListening());
        ProductFixture demo("demo");
        QVERIFY(!QCoro::waitFor(products::createBrand(demo.data, "xyz")));
        QTRY_COMPARE(demo.store.showToast().title, QString("Demo模式"));
    }

    // The products data follows the store's session: the brand listener goes with the store's
    // listeners, the lists are emptied after a log-out, and a new team's seeded brands show at once.
    void followsTheSession()
    {
        ProductFixture f;
        f.put(docpath::brand(u"t1", u"B1"), Brand {"B1", "GUCCI", true});
        QTRY_COMPARE(f.data.brand()->brandList().size(), 1);
        // Filled by hand, so the log-out has a product list to empty.
        f.data.product()->setProductList({makeProduct("p1")});
        QVERIFY(f.data.brand()->isListening());

        f.store.logOut();
        // The listener must be gone as soon as logOut returns, whereas the lists may be emptied a
        // little later, hence the wait on the next line.
        QVERIFY(!f.data.brand()->isListening());
        QTRY_VERIFY(f.data.brand()->brandList().isEmpty());
        QVERIFY(f.data.product()->productList().isEmpty());

        const QList<Brand> seeded {Brand {"S1", "PRADA", true}, Brand {"S2", "GUCCI", true}};
        // The seeded brands replace the list during the signal itself and keep their order, PRADA
        // before GUCCI.
        Q_EMIT f.store.brandsSeeded(seeded);
        QCOMPARE(f.data.brand()->brandList(), seeded);
    }

    // The sales of a size are looked up across orders. Of three items with the same size, l2
    // belongs to another team and l3 has time 0, so l1 alone is returned.
    void salesOfASizeUseTheirIndex()
    {
        ProductFixture f;
        OrderLineItem sold = makeItem("l1", "t1", "已完成");
        sold.bindOrder = "o1";
        sold.bind.bindProductSizeId = "s1";
        OrderLineItem other = sold;
        other.id = "l2";
        other.teamId = "t2";
        OrderLineItem undated = sold;
        undated.id = "l3";
        undated.timeStamp = 0;
        f.put(docpath::lineItem(u"t1", u"o1", u"l1"), sold);
        f.put(docpath::lineItem(u"t2", u"o1", u"l2"), other);
        f.put(docpath::lineItem(u"t1", u"o1", u"l3"), undated);
        // Switched on after the writes, so that it watches the lookups below.
        docdb::testing::setQueryPlanCheck(true);
        QCOMPARE(idsOf(f.data.product()->getLineItemsByProductSizeId("s1")), QStringList {"l1"});
        QVERIFY(f.data.product()->getLineItemsByProductSizeId("").isEmpty());
        // An empty list of full scans shows that the lookup was served by an index; losing that
        // index would fail the test even though the results stayed right.
        QVERIFY(docdb::testing::takeFullScans().isEmpty());
    }
};

VEMOR_TEST_MAIN(TestProductModel)

} // namespace tst_productmodel

#include "tst_productmodel.moc"
