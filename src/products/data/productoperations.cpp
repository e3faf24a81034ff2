/*
 * Carries a product form's or page's actions to the store and turns refusals and failed writes
 * into toasts. The free functions check their preconditions first, so a refused action has written
 * nothing. ProductDetailModel keeps one product as a working copy: load() fills it and starts a
 * watch, follow() takes in what the store reports, and setProduct() corrects an edit, shows it and
 * then writes the difference. Both ways in sort the sizes alike, so the stored and the shown
 * product can be compared directly. clear() ends the watch and has to run before another id is
 * loaded.
 */
#include "products/data/productoperations.h"

#include "model/demodata.h"
#include "model/failurereason.h"
#include "model/serverkey.h"
#include "products/data/brandmodel.h"
#include "products/data/productmodel.h"
#include "products/data/productrules.h"
#include "products/data/productsdata.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "store/usermodel.h"

#include <QDebug>
#include <QUuid>

namespace products {

// The form and the picture are taken by value so that they live in the coroutine's frame while the
// upload is awaited; references to a caller's locals could dangle by then.
QCoro::Task<bool> saveProduct(ProductsData &data, Product form, QImage featureImage)
{
    Session &session = data.session();
    if (form.meta.category.isEmpty()) {
        session.presentToast(ToastState::alert, QStringLiteral("必须选择一个分类"), QStringLiteral("请修改"));
        co_return false;
    }
    const QString teamId = session.team()->team().id;
    if (teamId.isEmpty() || teamId == DemoData::demoId) {
        session.presentToast(ToastState::alert, QStringLiteral("演示账户无法创建商品"), QString());
        co_return false;
    }
    session.presentToast(ToastState::loading, QStringLiteral("创建中"), QStringLiteral("请稍等"));
    const Product product
        = completedNewProduct(form, teamId, session.user()->currentUser().id, data.brand()->brandList());
    const Result<void> written = data.product()->createProduct(product);
    if (!written) {
        qWarning().noquote() << "saveProduct:" << written.error().message;
        session.presentToast(ToastState::alert, QStringLiteral("失败"), failureReason(written.error()));
        co_return false;
    }
    // The session may be destroyed during the upload, so it is checked before it is touched again.
    // The product is already stored at this point, which is why the answer is true even when the
    // loading toast can no longer be taken down.
    QPointer<Session> self(&session);
    if (!featureImage.isNull()) {
        co_await data.uploadPicture(featureImage, product);
        if (!self) co_return true;
    }
    session.hideToast();
    co_return true;
}

bool mayCreatePurchase(ProductsData &data)
{
    Session &session = data.session();
    const QString teamId = session.team()->team().id;
    // The first condition that holds gives the reason, and an empty text means go ahead. The
    // missing team is tested before the demo team and the connection, so a store still starting up
    // is told to wait.
    const QString why = teamId.isEmpty() ? QStringLiteral("初始化模块中，请几秒后重试")
        : teamId == DemoData::demoId     ? DemoData::additionRefused
        : !session.googleReachble()
        ? notConnectedText(session.serverRefusal(), QStringLiteral("暂无法创建采购单，请在网络恢复时重试"))
        : QString();
    if (why.isEmpty()) return true;
    session.presentToast(ToastState::faild, QStringLiteral("创建失败"), why);
    return false;
}

// The connection is tested before the team, the reverse of mayCreatePurchase: offline in the demo
// team, the user sees the offline alert.
bool mayDestroy(ProductsData &data)
{
    Session &session = data.session();
    if (!session.googleReachble()) {
        session.presentToast(ToastState::alert, QStringLiteral("离线持久化模式"),
            notConnectedText(
                session.serverRefusal(), QStringLiteral("暂无法进行删除操作，请在网络恢复时重试")));
        return false;
    }
    const QString teamId = session.team()->team().id;
    if (teamId == DemoData::demoId) {
        session.presentToast(ToastState::alert, DemoData::refusalTitle, DemoData::deletionRefused);
        return false;
    }
    if (teamId.isEmpty()) {
        session.presentToast(
            ToastState::alert, QStringLiteral("稍后再试"), QStringLiteral("初始化模块中，请几秒后重试"));
        return false;
    }
    return true;
}

// Nothing is awaited in the body, so the brand is written and listed without a suspension in
// between.
QCoro::Task<std::optional<Brand>> createBrand(ProductsData &data, QString input)
{
    Session &session = data.session();
    if (session.team()->team().id == DemoData::demoId) {
        session.presentToast(ToastState::alert, DemoData::additionTitle, DemoData::additionRefused);
        co_return std::nullopt;
    }
    if (session.team()->team().id.isEmpty()) {
        session.presentToast(
            ToastState::alert, QStringLiteral("稍后再试"), QStringLiteral("初始化模块中，请几秒后重试"));
        co_return std::nullopt;
    }
    Brand brand;
    brand.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    brand.name = input.toUpper();
    brand.isActive = true;
    const Result<void> written = data.brand()->addBrand(brand);
    if (!written) {
        qWarning().noquote() << "createBrand:" << written.error().message;
        session.presentToast(ToastState::faild, QStringLiteral("失败"), failureReason(written.error()));
        co_return std::nullopt;
    }
    // The listener brings the stored list on the next turn; until then the picker shows it already.
    data.brand()->appendBrand(brand);
    co_return brand;
}

} // namespace products

ProductDetailModel::ProductDetailModel(ProductsData &data, QObject *parent)
    : QObject(parent)
    , m_data(data)
{
}

// The watch's callback captures this and writes m_product, so it is ended before the members go.
ProductDetailModel::~ProductDetailModel()
{
    m_watch.remove();
}

// Asking for the shown id again does nothing, but an id whose product could not be read is tried
// once more, because isLoaded() is false for it. clear() comes first to end the old product's
// watch; load() keeps an active watch and would otherwise go on following the old id.
void ProductDetailModel::setProductId(const QString &id)
{
    if (m_productId == id && isLoaded()) return;
    m_productId = id;
    clear();
    load();
}

void ProductDetailModel::load()
{
    if (m_productId.isEmpty()) {
        clear();
        return;
    }
    Product product = m_data.product()->fetchProduct(m_productId);
    product.size = products::sizesByQuantity(product.size);
    m_product = product;
    Q_EMIT productChanged();
    setShowingSizeId(product.size.isEmpty() ? QString() : product.size.constFirst().id);
    // A reload of the same product, as after a picture upload, keeps the watch it has instead of
    // registering a second one.
    if (!m_watch.isActive())
        m_watch = m_data.product()->watchProduct(
            m_productId, this, [this](const Product &stored) { follow(stored); });
}

void ProductDetailModel::follow(const Product &stored)
{
    // Every edit of the page is written at once, so what is stored is never behind the page.
    Product product = stored;
    // Sorted as in load() before the comparison; otherwise a mere difference in size order would
    // count as a change.
    product.size = products::sizesByQuantity(product.size);
    if (product == m_product) return;
    m_product = product;
    Q_EMIT productChanged();
    // The user's selection survives a stored change. Only when the selected size is gone does it
    // move to the first one, or to none if no sizes are left.
    if (!showingSize()) setShowingSizeId(product.size.isEmpty() ? QString() : product.size.constFirst().id);
}

// The edit is shown before it is written, so the page does not wait for the database. The product
// before the edit is kept because updateProduct() writes only what differs between the two.
void ProductDetailModel::setProduct(const Product &product)
{
    const products::ProductEdit edit
        = products::correctedEdit(m_product, product, m_data.brand()->brandList());
    if (edit.product == m_product) return;
    const Product previous = m_product;
    m_product = edit.product;
    Q_EMIT productChanged();
    // Without a matching, non-empty id on both sides the edit only changes the page.
    if (!edit.write) return;
    qDebug() << "[ProductSingle Updated]";
    const Result<void> written
        = m_data.product()->updateProduct(previous, m_product, m_data.session().user()->currentUser().id);
    if (!written) {
        qWarning().noquote() << "updateProduct:" << written.error().message;
        m_data.session().presentToast(
            ToastState::faild, QStringLiteral("保存失败"), failureReason(written.error()));
    }
}

// Replaces the size by id in a copy and hands the whole product to setProduct(), which needs
// m_product still unchanged to find the difference. An id the product does not have replaces
// nothing.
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

std::optional<ProductSize> ProductDetailModel::showingSize() const
{
    for (const ProductSize &size : m_product.size) {
        if (size.id == m_showingSizeId) return size;
    }
    return std::nullopt;
}

// The model may be destroyed while the upload runs, hence the check before load(). Without an
// address the page stays as it is; with one, the product is read again, which also selects the
// first size again.
QCoro::Task<void> ProductDetailModel::uploadFeatureImage(QImage picture)
{
    if (picture.isNull() || !isLoaded()) co_return;
    QPointer<ProductDetailModel> self(this);
    const std::optional<QString> address = co_await m_data.uploadPicture(picture, m_product);
    if (!self || !address) co_return;
    load();
}

bool ProductDetailModel::deleteProduct()
{
    if (!products::mayDestroy(m_data)) return false;
    // Copied before the navigation changes, so that a page closing in response may clear this
    // model without losing the id to delete.
    const QString id = m_product.id;
    m_data.product()->setProductListNav(std::nullopt);
    const Result<void> removed = m_data.product()->deleteProduct(id);
    if (!removed) {
        qWarning().noquote() << "deleteProduct:" << removed.error().message;
        m_data.session().presentToast(
            ToastState::faild, QStringLiteral("删除失败"), failureReason(removed.error()));
        return false;
    }
    return true;
}

// Ending the watch first keeps a later stored change from filling the emptied page. m_productId
// stays, so load() or setProductId() with the same id can bring the product back.
void ProductDetailModel::clear()
{
    m_watch.remove();
    m_product = Product {};
    Q_EMIT productChanged();
    setShowingSizeId(QString());
}

#include "moc_productoperations.cpp"
