/*
 * Carries out the product screens' writes: creating a product with its picture, creating a brand,
 * and loading, editing and deleting the product of a detail page. The free functions check their
 * conditions first, report through the store's toasts and return a result the caller can branch
 * on. ProductDetailModel holds one product in memory; edits pass through setProduct(), which has
 * them corrected, announces them and then writes them if the correction calls for it. Code that
 * goes on after a co_await first checks a QPointer, because the store or the model may be gone by
 * then.
 */
#include "products/productoperations.h"

#include "backend/uploads.h"
#include "products/productrules.h"
#include "store/firestoremanager.h"

#include <QDebug>
#include <QUuid>

namespace products {

namespace {

const QString kDemoTeamId = QStringLiteral("demo");

} // namespace

// The sink may be called late in an upload. Its closures hold a QPointer instead of the reference,
// so calls made after the store is destroyed do nothing.
ToastSink storeToasts(FirestoreManager &store)
{
    QPointer<FirestoreManager> self(&store);
    ToastSink sink;
    sink.present = [self](ToastState kind, const QString &title, const QString &subtitle) {
        if (self) self->presentToast(kind, title, subtitle);
    };
    sink.hide = [self] {
        if (self) self->hideToast();
    };
    return sink;
}

// The form and picture are taken by value because a coroutine keeps its own copies while
// suspended, whereas references could dangle. The result is false when a check or the write fails,
// and true once the record is written, whatever the upload returns.
QCoro::Task<bool> saveProduct(FirestoreManager &store, Product form, QImage featureImage)
{
    if (form.meta.category.isEmpty()) {
        store.presentToast(ToastState::alert, QStringLiteral("必须选择一个分类"), QStringLiteral("请修改"));
        co_return false;
    }
    const QString teamId = store.team()->team().id;
    if (teamId.isEmpty() || teamId == kDemoTeamId) {
        store.presentToast(ToastState::alert, QStringLiteral("演示账户无法创建商品"), QString());
        co_return false;
    }
    // This notice is ended by hideToast() at the end, or followed by an alert if the write fails.
    store.presentToast(ToastState::loading, QStringLiteral("创建中"), QStringLiteral("请稍等"));
    const Product product
        = completedNewProduct(form, teamId, store.user()->currentUser().id, store.brand()->brandList());
    const Result<void> written = store.product()->createProduct(product);
    if (!written) {
        qWarning().noquote() << "saveProduct:" << written.error().message;
        store.presentToast(ToastState::alert, QStringLiteral("失败"), written.error().message);
        co_return false;
    }
    // Taken before the wait and tested after it. If the store is gone the answer is still true, as
    // the product was written before the upload began.
    QPointer<FirestoreManager> self(&store);
    if (!featureImage.isNull()) {
        co_await store.product()->uploadImage(featureImage, product, storeToasts(store));
        if (!self) co_return true;
    }
    store.hideToast();
    co_return true;
}

// Shows its own toast for whichever condition fails, so a caller such as deleteProduct() can
// simply stop. The connection is tested before the team.
bool mayDestroy(FirestoreManager &store)
{
    if (!store.context().googleReachble()) {
        store.presentToast(ToastState::alert, QStringLiteral("离线持久化模式"),
            QStringLiteral("暂无法进行删除操作，请在网络恢复时重试"));
        return false;
    }
    const QString teamId = store.team()->team().id;
    if (teamId.isEmpty() || teamId == kDemoTeamId) {
        store.presentToast(
            ToastState::alert, QStringLiteral("稍后再试"), QStringLiteral("初始化模块中，请几秒后重试"));
        return false;
    }
    return true;
}

// There is no co_await inside, so the write and the list update run in one go.
QCoro::Task<std::optional<Brand>> createBrand(FirestoreManager &store, QString input)
{
    if (store.team()->team().id == kDemoTeamId) {
        store.presentToast(ToastState::alert, QStringLiteral("Demo模式"),
            QStringLiteral("无法新增记录，注册登陆后获得完整体验"));
        co_return std::nullopt;
    }
    Brand brand;
    // The id is made here, which lets the brand be appended and returned without reading it back.
    // An input of "abc" is stored as "ABC".
    brand.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    brand.name = input.toUpper();
    brand.isActive = true;
    const Result<void> written = store.brand()->addBrand(brand);
    if (!written) {
        store.presentToast(ToastState::faild, QStringLiteral("失败"), written.error().message);
        co_return std::nullopt;
    }
    // The listener brings the stored list on the next turn; until then the picker shows it already.
    store.brand()->appendBrand(brand);
    co_return brand;
}

} // namespace products

ProductDetailModel::ProductDetailModel(FirestoreManager &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
}

// The same id is skipped once loaded, but tried again while nothing is loaded. The old product is
// cleared first, so listeners see an empty product before the new one.
void ProductDetailModel::setProductId(const QString &id)
{
    if (m_productId == id && isLoaded()) return;
    m_productId = id;
    clear();
    load();
}

// Sizes are put in the order of sizesByQuantity() and the first becomes the showing one. m_product
// is set before that, so a slot on showingSizeIdChanged finds the size through showingSize().
void ProductDetailModel::load()
{
    if (m_productId.isEmpty()) {
        clear();
        return;
    }
    Product product = m_store.product()->fetchProduct(m_productId);
    product.size = products::sizesByQuantity(product.size);
    m_product = product;
    Q_EMIT productChanged();
    setShowingSizeId(product.size.isEmpty() ? QString() : product.size.constFirst().id);
}

// Listeners hear of the edit before it is written, so the page follows at once. A failed write is
// logged and shown as a toast while the edit stays in memory.
void ProductDetailModel::setProduct(const Product &product)
{
    const products::ProductEdit edit
        = products::correctedEdit(m_product, product, m_store.brand()->brandList());
    // A correction that leads back to the held product ends here, with no signal and no write.
    if (edit.product == m_product) return;
    // updateProduct() takes both the old and the new state, so the old one is kept before it is
    // overwritten.
    const Product previous = m_product;
    m_product = edit.product;
    Q_EMIT productChanged();
    if (!edit.write) return;
    qDebug() << "[ProductSingle Updated]";
    const Result<void> written
        = m_store.product()->updateProduct(previous, m_product, m_store.user()->currentUser().id);
    if (!written) {
        qWarning().noquote() << "updateProduct:" << written.error().message;
        m_store.presentToast(ToastState::faild, QStringLiteral("保存失败"), written.error().message);
    }
}

// Replaces the size with the same id in a copy and sends that through setProduct(), so size edits
// get the same correction and write as others.
void ProductDetailModel::setSize(const ProductSize &size)
{
    Product edited = m_product;
    for (ProductSize &candidate : edited.size) {
        if (candidate.id == size.id) candidate = size;
    }
    setProduct(edited);
}

void ProductDetailModel::setShowingSizeId(const QString &id)
{
    if (m_showingSizeId == id) return;
    m_showingSizeId = id;
    Q_EMIT showingSizeIdChanged();
}

// Empty when no size has the showing id, as after clear().
std::optional<ProductSize> ProductDetailModel::showingSize() const
{
    for (const ProductSize &size : m_product.size) {
        if (size.id == m_showingSizeId) return size;
    }
    return std::nullopt;
}

QCoro::Task<void> ProductDetailModel::uploadFeatureImage(QImage picture)
{
    if (picture.isNull() || !isLoaded()) co_return;
    QPointer<ProductDetailModel> self(this);
    const std::optional<QString> address
        = co_await m_store.product()->uploadImage(picture, m_product, products::storeToasts(m_store));
    if (!self || !address) co_return;
    // Reads the record again after the upload, for the id that is current now, and moves the
    // showing size back to the first.
    load();
}

bool ProductDetailModel::deleteProduct()
{
    if (!products::mayDestroy(m_store)) return false;
    // Copied so that the deletion does not depend on m_product staying unchanged while the list's
    // navigation is reset.
    const QString id = m_product.id;
    m_store.product()->setProductListNav(std::nullopt);
    const Result<void> removed = m_store.product()->deleteProduct(id);
    if (!removed) {
        qWarning().noquote() << "deleteProduct:" << removed.error().message;
        m_store.presentToast(ToastState::faild, QStringLiteral("删除失败"), removed.error().message);
        return false;
    }
    return true;
}

// m_productId is left alone: setProductId() sets it before calling this, and load() needs it right
// after.
void ProductDetailModel::clear()
{
    m_product = Product {};
    Q_EMIT productChanged();
    setShowingSizeId(QString());
}
