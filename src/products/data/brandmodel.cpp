/*
 * Holds the brand list of one team in memory and replaces it whole from whichever source the
 * network mode selects. setTeam comes first, because it stores the team whose id the database
 * paths are built from, then starts the listener or the backend fetch. Both sources end in
 * publish, which updates the list, signals observers and rewrites the cache that the next
 * construction starts from. addBrand writes to the database alone; appendBrand changes the list
 * alone.
 */
#include "products/data/brandmodel.h"

#include "backend/vemorclient.h"
#include "model/docpaths.h"
#include "platform/docdb/docdb.h"
#include "store/localcache.h"

#include <QDebug>
#include <QPointer>

namespace {

const QString kCachedBrands = QStringLiteral("cachedBrandList");

} // namespace

BrandModel::BrandModel(const StoreContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    if (const auto cached = m_context.cache->getCodableArray<Brand>(kCachedBrands);
        cached && !cached->isEmpty())
        m_brandList = *cached;
}

void BrandModel::setBrandList(const QList<Brand> &brands)
{
    // Every change of the list passes here, so a snapshot equal to the list already held sends no
    // signals.
    if (m_brandList == brands) return;
    m_brandList = brands;
    Q_EMIT brandListChanged();
    Q_EMIT changed();
}

void BrandModel::appendBrand(const Brand &brand)
{
    // The added brand is not written to the cache, and the next publish replaces it along with the
    // rest of the list.
    setBrandList(m_brandList + QList<Brand> {brand});
}

bool BrandModel::setTeam(const AppTeam &team)
{
    m_team = team;
    if (team.id.isEmpty()) return false;
    // The old listener reads the previous team's collection, so it ends before either source
    // starts for the new team.
    removeBrandListener();
    if (m_context.isSDKNetworkMode()) {
        m_BrandListener = listenBrands();
    } else {
        // The task is not awaited: the brands arrive later through publish, so the true returned
        // below does not mean they are loaded.
        fetchBrandListFromApi();
    }
    return true;
}

void BrandModel::removeBrandListener()
{
    if (m_BrandListener) m_BrandListener->remove();
    m_BrandListener.reset();
}

bool BrandModel::isListening() const
{
    return m_BrandListener && m_BrandListener->isActive();
}

void BrandModel::publish(const QList<Brand> &brands)
{
    setBrandList(brands);
    m_context.cache->setCodableArray(kCachedBrands, brands);
}

docdb::ListenerRegistration BrandModel::listenBrands()
{
    QPointer<BrandModel> self(this);
    return m_context.db->collection(docpath::brands(m_team.id))
        .addSnapshotListener(this, [self](const docdb::QuerySnapshot &snapshot, const Error &error) {
            if (!self) return;
            if (error.code != ErrorCode::Ok) {
                qWarning().noquote() << "error get team in listener regis" << error.message;
                return;
            }
            QList<Brand> brands;
            for (const docdb::DocumentSnapshot &document : snapshot.documents()) {
                Result<Brand> brand = decodeRecord<Brand>(document.json());
                // One bad document must not hold back every other brand.
                if (!brand) {
                    qWarning().noquote() << "brand" << document.path() << brand.error().message;
                    continue;
                }
                brands.append(std::move(brand).value());
            }
            self->publish(brands);
        });
}

QCoro::Task<void> BrandModel::fetchBrandListFromApi()
{
    if (!m_context.client) co_return;
    QPointer<BrandModel> self(this);
    const ApiReply<QList<Brand>> reply = co_await m_context.client->network().get<QList<Brand>>(
        ApiEndpoint::brand, QString(), http::Params());
    // The model may have been destroyed during the await, so self is tested before it is used.
    if (!self || !reply.value) co_return;
    self->publish(*reply.value);
}

Result<void> BrandModel::addBrand(const Brand &brand)
{
    if (m_team.id.isEmpty())
        return makeError(ErrorCode::FailedPrecondition, QStringLiteral("初始化模块中，请几秒后重试"));
    Brand stored = brand;
    stored.name = brand.name.toUpper();
    const Result<void> written
        = m_context.db->document(docpath::brand(m_team.id, stored.id)).set(docdb::FieldMap(toJson(stored)));
    if (!written) qWarning().noquote() << "Error writing newbrand to Firestore: " + written.error().message;
    return written;
}

#include "moc_brandmodel.cpp"
