/*
 * Builds the two models over the store and keeps them in step with its signals: a ready team is
 * handed to both, a cleared session empties them, the demo fills them with samples and seeded
 * brands go straight to the brand list. Uploading a picture is a coroutine that binds a document
 * to the product, waits for the upload and then points the product at the stored address.
 */
#include "products/data/productsdata.h"

#include "documents/data/documentuploads.h"
#include "model/demodata.h"
#include "products/data/brandmodel.h"
#include "products/data/productmodel.h"
#include "products/data/productrules.h"
#include "store/firestoremanager.h"
#include "store/session.h"

#include <QDebug>
#include <QPointer>

ProductsData::ProductsData(FirestoreManager &store, FinanceModel &finance, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_session(*store.session())
    , m_finance(finance)
    , m_product(new ProductModel(store.context(), this))
    , m_brand(new BrandModel(store.context(), this))
{
    connect(&store, &FirestoreManager::teamReady, this, [this] {
        const AppTeam team = m_store.team()->team();
        m_product->setTeam(team);
        m_brand->setTeam(team);
    });
    connect(&store, &FirestoreManager::listenersRemoved, m_brand, &BrandModel::removeBrandListener);
    // Nothing of the team stays for the next session or the demo, nor its id for their writes.
    connect(&store, &FirestoreManager::sessionCleared, this, [this] {
        m_brand->setTeam(AppTeam {});
        m_brand->setBrandList({});
        m_product->setTeam(AppTeam {});
        m_product->setProductList({});
        m_product->setActivePurchaseListPool({});
        m_product->setPurchaseList({});
        m_product->setProductListNav(std::nullopt);
    });
    connect(&store, &FirestoreManager::demoEntered, this, [this] {
        m_brand->setBrandList(DemoData::brands());
        // The product and purchase screens show the demo's samples instead of waiting for a team.
        m_product->setTeam(DemoData::team());
        m_product->setActivePurchaseListPool(DemoData::purchaseOrders());
        m_product->setProductList(DemoData::products());
    });
    // A new team's brands are shown at once, before (or without) a listener bringing them.
    connect(&store, &FirestoreManager::brandsSeeded, m_brand, &BrandModel::setBrandList);
}

QCoro::Task<std::optional<QString>> ProductsData::uploadPicture(QImage picture, Product product)
{
    DocumentBindRelation bind;
    bind.product = {product.id};
    bind.brand = products::pictureBrandBinding(product, m_brand->brandList());
    QString category = QStringLiteral("ProductPic");
    QString id = product.id;
    // The wait below can outlast this object, so members are reached afterwards only through self,
    // which turns null when the object goes; product is a by-value parameter and lives on in the
    // coroutine.
    QPointer<ProductsData> self(this);
    QCoro::Task<std::optional<Document>> uploading = documents::uploadPicture(
        m_store, std::move(picture), std::move(category), std::move(id), std::move(bind));
    const std::optional<Document> stored = co_await std::move(uploading);
    if (!stored) co_return std::nullopt;
    if (self) {
        // A failed pointing is only logged; the address still goes back, as the picture is stored
        // by then.
        const Result<void> pointed = self->m_product->setProductImage(product, stored->url);
        if (!pointed) qWarning().noquote() << "product picture:" << pointed.error().message;
    }
    co_return stored->url;
}

#include "moc_productsdata.cpp"
