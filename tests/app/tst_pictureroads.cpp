/*
 * Stores a red picture and then a blue one by the same route and checks that the second keeps the
 * first one's address and that the image cache shows blue there straight away. Rows that name a
 * record path also compare the stored record's address and binding. A local function in the test
 * turns the row's route name into the upload call of the area concerned. The fixture ties a store
 * and its areas to an image cache that reads the local object store's folder, so the data folder
 * has to be redirected before the first fixture is built.
 */
#include "../store/storefixture.h"
#include "accounts/data/accountsdata.h"
#include "app/areas.h"
#include "documents/data/documentoperations.h"
#include "documents/data/documentsdata.h"
#include "model/docpaths.h"
#include "orders/data/orderoperations.h"
#include "orders/data/ordersdata.h"
#include "platform/imagecache/imagecache.h"
#include "platform/storage/objectstore.h"
#include "products/data/brandmodel.h"
#include "products/data/productmodel.h"
#include "products/data/productsdata.h"
#include "settings/data/settingsdata.h"
#include "support/testmain.h"

#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace tst_pictureroads {

namespace {

// The program's areas over a store whose pictures are kept on this computer (no object-store host),
// with the image cache that shows them.
struct PictureFixture : StoreFixture {
    // Members are constructed in the order declared, and each needs an earlier one: the cache
    // takes this folder's path, withPictures() passes on the cache's address, and the areas are
    // built on the store. Reordering them would use a member before it exists.
    QTemporaryDir cacheFolder;
    imagecache::ImageCache pictures {imagecache::Options {
        .folder = cacheFolder.path(), .localFolder = storage::ObjectStore::defaultLocalRoot()}};
    FirestoreManager &store;
    Areas areas;

    PictureFixture()
        : store(withPictures())
        , areas(store)
    {
        const AppTeam team = makeTeam(QStringLiteral("t1"), {QStringLiteral("u1")});
        store.user()->setCurrentUser(makeUser(QStringLiteral("u1"), QStringLiteral("t1")));
        store.team()->setTeam(team);
        put(docpath::team(u"t1"), team);
        areas.products->product()->setTeam(team);
        areas.products->brand()->setBrandList({Brand {"CELINE", "CELINE", true}});
    }

    FirestoreManager &withPictures()
    {
        // Runs from the constructor's initialiser list, when pictures exists but store and areas
        // do not yet, so it must not touch those two. The cache pointer is set before makeStore()
        // so that it is in place when the store is made.
        images = &pictures;
        return makeStore();
    }

    // The colour the image cache shows at the address now.
    QColor shown(const QString &address)
    {
        // Samples near the middle of a one-colour picture. If the 64×48 source is fitted into
        // 16×16 with its proportions kept, it becomes 16×12, and pixel (8, 8) still lies inside. A
        // failed load gives an invalid colour whose channels are 0, so the brightness comparisons
        // fail.
        const Result<QImage> image = QCoro::waitFor(pictures.load(address, QSize(16, 16)));
        return image ? image->pixelColor(8, 8) : QColor();
    }

    std::optional<Document> record(const QString &path)
    {
        // A path with nothing stored gives nullopt. A record that cannot be decoded gives a
        // default Document instead, which gets past QVERIFY(record) and shows up in the
        // comparisons after it.
        const Result<docdb::DocumentSnapshot> stored = db->document(path).get();
        if (!stored || !stored->exists()) return std::nullopt;
        return decodeRecord<Document>(stored->json()).valueOr(Document {});
    }
};

QImage filled(Qt::GlobalColor colour)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

} // namespace

// Every road a picture is stored by, with pictures kept on this computer, where a new picture keeps
// the old one's address: replaced, the new one shows at once, and its record is bound as its area
// binds it.
class TestPictureRoads : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

private Q_SLOTS:
    void initTestCase()
    {
        // The local object folder is below the data folder: a private one for the test.
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
    }

    void replacedPictureShowsAtOnce_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("recordPath");
        QTest::addColumn<DocumentBindRelation>("binding");
        // The expected bindings repeat the ids of the records the test stores: order o1, client c1
        // and brand Prada belong to line item l1, and CELINE is the brand of product p1.
        DocumentBindRelation lineItem;
        lineItem.order = {"o1"};
        lineItem.lineItem = {"l1"};
        lineItem.client = {"c1"};
        lineItem.brand = {"Prada"};
        DocumentBindRelation product;
        product.product = {"p1"};
        product.brand = {"CELINE"};
        DocumentBindRelation receipt;
        receipt.order = {"o1"};
        QTest::newRow("line item") << "line item"
                                   << "DOCUMENTS/t1/OrderPic/l1" << lineItem;
        QTest::newRow("product") << "product"
                                 << "DOCUMENTS/t1/ProductPic/p1" << product;
        QTest::newRow("document") << "document"
                                  << "DOCUMENTS/t1/TaxDoc/d1" << receipt;
        // An empty record path ends the test after the colour checks.
        QTest::newRow("team logo") << "team logo" << QString() << DocumentBindRelation {};
        QTest::newRow("user picture") << "user picture" << QString() << DocumentBindRelation {};
    }
    void replacedPictureShowsAtOnce()
    {
        QFETCH(QString, road);
        QFETCH(QString, recordPath);
        QFETCH(DocumentBindRelation, binding);
        PictureFixture f;
        OrderLineItem item;
        item.id = QStringLiteral("l1");
        item.bindOrder = QStringLiteral("o1");
        item.bindContact = QStringLiteral("c1");
        item.brand = QStringLiteral("Prada");
        item.teamId = QStringLiteral("t1");
        f.put(docpath::lineItem(u"t1", u"o1", u"l1"), item);
        Product product;
        product.id = QStringLiteral("p1");
        product.teamId = QStringLiteral("t1");
        product.meta.bindBrand = QStringLiteral("CELINE");
        f.put(docpath::product(u"t1", u"p1"), product);

        const std::function<std::optional<QString>(Qt::GlobalColor)> store = [&](Qt::GlobalColor colour) {
            const QImage picture = filled(colour);
            if (road == u"line item")
                return QCoro::waitFor(f.areas.orders->operations().uploadLineItemPicture(picture, item));
            if (road == u"product") return QCoro::waitFor(f.areas.products->uploadPicture(picture, product));
            if (road == u"team logo") return QCoro::waitFor(f.areas.settings->uploadLogo(picture));
            if (road == u"user picture")
                return QCoro::waitFor(f.areas.accounts->uploadAvatar(QStringLiteral("u1"), picture));
            // Both colours are saved under the same file name and uploaded with the same id, d1,
            // so the second upload replaces the first document rather than adding another.
            const QString file = f.dir.filePath(QStringLiteral("receipt.jpeg"));
            if (!picture.save(file, "JPEG")) return std::optional<QString>();
            const Result<QList<Document>> stored = QCoro::waitFor(f.areas.documents->operations().uploadFile(
                {QUrl::fromLocalFile(file)}, documentTaxTypes::Receipt, QStringLiteral("TaxDoc"), binding,
                StoreFixture::now, DocumentMeta {}, QStringLiteral("d1")));
            if (!stored || stored->isEmpty()) return std::optional<QString>();
            return std::optional<QString>(stored->first().url);
        };

        const std::optional<QString> first = store(Qt::red);
        QVERIFY(first);
        // Dividing by 16 leaves room for JPEG rounding: 240 to 255 all give 15, while 239 gives
        // 14. Loading red here also matters for the later check, because the cache has then
        // already shown the old picture at this address.
        QCOMPARE(f.shown(*first).red() / 16, 15);
        const std::optional<QString> second = store(Qt::blue);
        QVERIFY(second);
        QCOMPARE(*second, *first);
        QCOMPARE(f.shown(*second).blue() / 16, 15);
        if (recordPath.isEmpty()) return;
        const std::optional<Document> record = f.record(recordPath);
        QVERIFY(record);
        QCOMPARE(record->url, *second);
        QCOMPARE(record->bind, binding);
    }
};

VEMOR_TEST_MAIN(TestPictureRoads)

} // namespace tst_pictureroads

#include "tst_pictureroads.moc"
