/*
 * Supplies one team's products, product search and purchase orders from the document database, and
 * writes changes back. setTeam comes first: it sets the team id used in paths and scopes the
 * search, and in direct mode it restarts the listener on open orders. Products come from one live
 * query whose limit grows page by page. Open orders are copied from the live pool into the shown
 * list, while the closed tabs are read in pages behind a cursor. Saving or deleting an order puts
 * the figures from FigureUpkeep into the same batch as the order itself.
 */
#include "products/data/productmodel.h"

#include "backend/backendsettings.h"
#include "backend/uploads.h"
#include "backend/vemorclient.h"
#include "finance/data/figureupkeep.h"
#include "model/demodata.h"
#include "model/docpaths.h"
#include "model/ids.h"
#include "model/moneyformat.h"
#include "model/serverkey.h"
#include "platform/docdb/docdb.h"
#include "platform/imagecache/imagecache.h"
#include "platform/search/searcher.h"
#include "platform/storage/objectstore.h"
#include "store/imageutils.h"
#include "store/localcache.h"
#include "store/recordreads.h"
#include "store/schemarepair.h"

#include <QDebug>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <algorithm>

namespace {

const QString kCachedPurchases = QStringLiteral("cacheActivePurchaseList");
const QString kOpenTab = QStringLiteral("进行中");

// These two statuses are read page by page, and listenActivePurchases excludes the same two from
// the live pool. The two places must agree, or an order could show up in both sources or in
// neither.
bool isClosedTab(const QString &tab)
{
    return tab == u"已完成" || tab == u"已取消";
}

// The result can be shorter than the input, so code that pages must count the documents and not
// the decoded records, as fetchPurchasePage does.
template<class T> QList<T> decodeAll(const QList<docdb::DocumentSnapshot> &documents, const char *prefix)
{
    QList<T> records;
    records.reserve(documents.size());
    for (const docdb::DocumentSnapshot &document : documents) {
        Result<T> record = decodeRecord<T>(document.json());
        // One bad document is left out alone; the rest of the answer still counts.
        if (!record) {
            qWarning().noquote() << prefix << document.path() << record.error().message;
            continue;
        }
        records.append(std::move(record).value());
    }
    return records;
}

// The keys of `after` whose values differ from `before`.
QJsonObject changedKeys(const QJsonObject &before, const QJsonObject &after)
{
    QJsonObject changed;
    // Only the keys of `after` are visited. A key missing from `before` reads as undefined there
    // and so counts as changed: {a:1, b:2} against {a:1, b:3, c:4} gives {b:3, c:4}.
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        if (before.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    }
    return changed;
}

} // namespace

// ---- search hits ---------------------------------------------------------------------------------

ProductHitsModel::ProductHitsModel(search::Searcher *searcher, QObject *parent)
    : QAbstractListModel(parent)
    , m_searcher(searcher)
{
    connect(searcher, &search::Searcher::hitsReset, this, &ProductHitsModel::reset);
    connect(searcher, &search::Searcher::hitsAppended, this, &ProductHitsModel::append);
}

int ProductHitsModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: rows exist only under the invalid root index, and a row has no children.
    return parent.isValid() ? 0 : int(m_hits.size());
}

QVariant ProductHitsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    // A hit that could not be decoded still has its row. It shows an empty name, but IdRole still
    // answers with its document id.
    const std::optional<Product> &hit = m_hits.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return hit ? hit->meta.name : QString();
    case IdRole:
        return m_ids.at(index.row());
    default:
        return {};
    }
}

bool ProductHitsModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_searcher->canLoadMore();
}

void ProductHitsModel::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid()) m_searcher->loadMore();
}

namespace {

// Unlike decodeAll, a bad document becomes an empty entry instead of being dropped. Row numbers
// therefore stay equal to positions in the searcher's hits, which append relies on when it
// compares its first index with the number of rows.
std::optional<Product> decodeHit(const docdb::DocumentSnapshot &document)
{
    Result<Product> product = decodeRecord<Product>(document.json());
    if (!product) {
        qWarning().noquote() << "search hit" << document.path() << product.error().message;
        return std::nullopt;
    }
    return std::move(product).value();
}

} // namespace

void ProductHitsModel::reset()
{
    const QList<docdb::DocumentSnapshot> &documents = m_searcher->hits();
    QList<std::optional<Product>> hits;
    QStringList ids;
    hits.reserve(documents.size());
    for (const docdb::DocumentSnapshot &document : documents) {
        hits.append(decodeHit(document));
        ids.append(document.id());
    }
    // The ids must match in order as well as in content. Then only rows whose product differs are
    // signalled, so a view keeps its selection and scroll position; any other difference rebuilds
    // the whole model.
    if (ids == m_ids) {
        // The same products, some changed: rows stay where they are.
        for (int row = 0; row < hits.size(); ++row) {
            if (hits.at(row) == m_hits.at(row)) continue;
            m_hits[row] = hits.at(row);
            Q_EMIT dataChanged(index(row), index(row));
        }
        return;
    }
    beginResetModel();
    m_hits = std::move(hits);
    m_ids = std::move(ids);
    endResetModel();
}

void ProductHitsModel::append(int first, int count)
{
    const QList<docdb::DocumentSnapshot> &documents = m_searcher->hits();
    // The new rows must start right after the ones held and must exist in the searcher. With 20
    // rows held, first 20 and count 20 need at least 40 hits; a first of 40 would leave a gap, so
    // the model is rebuilt from the full list instead.
    if (first != m_hits.size() || first + count > documents.size()) {
        reset();
        return;
    }
    // The last argument is inclusive, hence the minus one: first 20 and count 20 announce rows 20
    // to 39.
    beginInsertRows(QModelIndex(), first, first + count - 1);
    for (int i = first; i < first + count; ++i) {
        m_hits.append(decodeHit(documents.at(i)));
        m_ids.append(documents.at(i).id());
    }
    endInsertRows();
}

// ---- search controller ---------------------------------------------------------------------------

AlgoliaController::AlgoliaController(docdb::Database *db, QObject *parent)
    : QObject(parent)
    , m_searcher(new search::Searcher(db, search::Searcher::DefaultPageSize, this))
    , m_hits(new ProductHitsModel(m_searcher, this))
{
    // The searcher owns the query text and no copy is kept here, so setQueryText reaches observers
    // by way of this signal.
    connect(m_searcher, &search::Searcher::textChanged, this, [this](const QString &text) {
        Q_EMIT queryTextChanged(text);
        Q_EMIT changed();
    });
    // The hits model was constructed, and connected to the same signals, before these lines run.
    // Its rows are therefore up to date by the time changed goes out.
    connect(m_searcher, &search::Searcher::hitsReset, this, &AlgoliaController::changed);
    connect(m_searcher, &search::Searcher::hitsAppended, this, &AlgoliaController::changed);
}

void AlgoliaController::setup(const QString &teamId)
{
    m_searcher->setScope(docpath::products(teamId));
}

bool AlgoliaController::hasSearcher() const
{
    return !m_searcher->scope().isEmpty();
}

QString AlgoliaController::queryText() const
{
    return m_searcher->text();
}

void AlgoliaController::setQueryText(const QString &text)
{
    m_searcher->setText(text);
}

void AlgoliaController::searchAgain()
{
    // An empty scope means that setup has not yet given the searcher a collection to look in, so
    // the request is dropped.
    if (hasSearcher()) m_searcher->search();
}

// ---- product store -------------------------------------------------------------------------------

ProductModel::ProductModel(const StoreContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_products(new RecordListModel<Product>(this))
    , m_purchasePool(new RecordListModel<PurchaseOrder>(this))
    , m_algolia(new AlgoliaController(context.db, this))
{
    // The cached orders go in before rowsUpdated is connected below, so loading them neither
    // writes the cache again nor signals. They fill the pool only; the shown list is filled by
    // loadPurchaseList.
    if (const auto cached = m_context.cache->getCodableArray<PurchaseOrder>(kCachedPurchases))
        m_purchasePool->setRecords(*cached);

    connect(m_products, &LiveListModel::rowsUpdated, this, [this] {
        Q_EMIT productListChanged();
        Q_EMIT changed();
    });
    connect(m_products, &LiveListModel::decodeFailed, this,
        [this](const docdb::DocumentSnapshot &document, const DecodeFailure &failure) {
            // The id is kept because a document that gave no row still used up a place in the
            // query's limit. As a set, it counts a document reported twice only once.
            m_undecodableProducts.insert(document.id());
            qWarning().noquote() << "[getProductList]" << document.path() << failure.message();
        });
    connect(m_products, &LiveListModel::queryFailed, this,
        [](const Error &error) { qWarning().noquote() << "[getProductList]" << error.message; });

    connect(m_purchasePool, &LiveListModel::rowsUpdated, this, [this] {
        // Only what the database delivered is cached, not a list set from the cache itself.
        if (m_purchasePool->isListening())
            m_context.cache->setCodableArray(kCachedPurchases, m_purchasePool->records());
        Q_EMIT activePurchaseListPoolChanged();
        Q_EMIT changed();
        // A purchase order saved here or elsewhere shows in the open tab at once. A changed one is
        // shown as changed (its card's counts) in its place, and one that left the pool stays, so the
        // page of an order being closed stays open under the user.
        if (!isClosedTab(m_purchaseListNav)) {
            // An order not yet shown forces a reload, since it needs its sorted place; otherwise
            // rows are replaced where they stand. With A shown, a pool of A and B reloads the
            // list. With A and B shown, a pool holding only a changed A updates A and leaves B.
            QSet<QString> shown;
            for (const PurchaseOrder &order : std::as_const(m_purchaseList))
                shown.insert(order.id);
            const QList<PurchaseOrder> &pool = m_purchasePool->records();
            if (std::any_of(pool.cbegin(), pool.cend(),
                    [&](const PurchaseOrder &o) { return !shown.contains(o.id); }))
                loadPurchaseList(true);
            else
                showNewerPurchases(pool);
        }
    });
    connect(m_purchasePool, &LiveListModel::decodeFailed, this,
        [this](const docdb::DocumentSnapshot &document, const DecodeFailure &failure) {
            qWarning().noquote() << "getpurchaselist" << document.path() << failure.message();
            // The repair helper is optional, so a context without one only logs the failure.
            if (m_context.repair) m_context.repair->handleDecodeError(m_team, failure, FeatureType::purchase);
        });

    // Search changes reach the store's observers like every other change of the product store.
    connect(m_algolia, &AlgoliaController::changed, this, &ProductModel::changed);
}

void ProductModel::setProductList(const QList<Product> &products)
{
    // A fixed list takes the place of the live one: the listener ends first so that a later
    // snapshot cannot overwrite it, and the zero limit makes productListHasMore answer false.
    m_products->stop();
    m_productLimit = 0;
    if (m_products->records() != products) m_products->setRecords(products);
}

void ProductModel::setPurchaseList(const QList<PurchaseOrder> &purchases)
{
    if (m_purchaseList == purchases) return;
    m_purchaseList = purchases;
    Q_EMIT purchaseListChanged();
    Q_EMIT changed();
}

void ProductModel::setActivePurchaseListPool(const QList<PurchaseOrder> &purchases)
{
    if (m_purchasePool->records() != purchases) m_purchasePool->setRecords(purchases);
}

void ProductModel::setProductListNav(const std::optional<QString> &id)
{
    if (m_productListNav == id) return;
    m_productListNav = id;
    Q_EMIT productListNavChanged();
    Q_EMIT changed();
}

void ProductModel::setPurchaseListNav(const QString &tab)
{
    if (m_purchaseListNav == tab) return;
    // Only the choice of tab is stored here. loadPurchaseList reads it to decide between the live
    // pool and the paged query.
    m_purchaseListNav = tab;
    Q_EMIT purchaseListNavChanged();
    Q_EMIT changed();
}

void ProductModel::setTeam(const AppTeam &team)
{
    // The team is stored before anything else because listenActivePurchases builds its path from
    // m_team. The pool is stopped in both network modes, so the previous team's orders do not keep
    // arriving when no new listener is started.
    m_team = team;
    m_algolia->setup(team.id);
    // The purchase-order listener is restarted here, not at log-out.
    m_purchasePool->stop();
    if (m_context.isSDKNetworkMode()) listenActivePurchases();
    Q_EMIT teamChanged();
}

// ---- products ------------------------------------------------------------------------------------

docdb::Query ProductModel::teamProductsQuery() const
{
    return db()->collection(docpath::products(m_team.id));
}

docdb::Query ProductModel::productListQuery(IsActive kind, const Product &filter) const
{
    // The active flag is always a condition; each filter field adds one only when it is filled, so
    // an empty filter lists all products of that kind.
    docdb::Query query = db()->collection(docpath::products(m_team.id))
                             .whereEqualTo(QStringLiteral("isActive"), kind == IsActive::active);
    if (!filter.meta.bindBrand.isEmpty())
        query = query.whereEqualTo(QStringLiteral("meta.bindBrand"), filter.meta.bindBrand);
    if (!filter.meta.category.isEmpty())
        query = query.whereEqualTo(QStringLiteral("meta.category"), filter.meta.category);
    if (!filter.meta.season.isEmpty())
        query = query.whereEqualTo(QStringLiteral("meta.season"), filter.meta.season);
    if (!filter.meta.sku.isEmpty()) {
        // The SKUs that begin with the text typed, as the search finds them.
        const QString prefix = filter.meta.sku.toUpper();
        // U+10FFFF is the highest Unicode code point, so appending it gives an upper bound above
        // the SKUs that begin with the prefix. For "ab" the range starts at "AB" and takes in "AB"
        // and "AB12", but not "AC".
        char32_t highest = 0x10FFFF;
        query = query.whereGreaterThanOrEqualTo(QStringLiteral("meta.sku"), prefix)
                    .whereLessThan(QStringLiteral("meta.sku"), prefix + QString::fromUcs4(&highest, 1));
    }
    return query;
}

void ProductModel::getProductList(IsActive kind, const Product &filter, bool reset)
{
    if (m_team.id.isEmpty()) return;
    if (m_team.id == DemoData::demoId) {
        // The demo shows its sample products, under the filters that fit them.
        QList<Product> shown;
        // These tests repeat the conditions of productListQuery in memory, so a filter added there
        // needs its counterpart here. The demo list has no pages: setProductList clears the limit.
        for (const Product &product : DemoData::products()) {
            if ((kind == IsActive::active) != product.isActive) continue;
            if (!filter.meta.bindBrand.isEmpty() && product.meta.bindBrand != filter.meta.bindBrand) continue;
            if (!filter.meta.category.isEmpty() && product.meta.category != filter.meta.category) continue;
            if (!filter.meta.season.isEmpty() && product.meta.season != filter.meta.season) continue;
            if (!product.meta.sku.startsWith(filter.meta.sku.toUpper())) continue;
            shown.append(product);
        }
        setProductList(shown);
        return;
    }
    // A reset stores the query built from the arguments. Without a reset, kind and filter are
    // ignored and the stored query is run again with a larger limit, so changed filters take
    // effect only through a reset.
    if (reset) {
        m_productQuery = productListQuery(kind, filter);
        m_productLimit = productPageSize;
    } else {
        // The loading test keeps repeated requests, as from a scrolling view, from raising the
        // limit several times before the first answer has come.
        if (!productListHasMore() || m_products->loading()) return;
        m_productLimit += productPageSize;
    }
    // Ids left over from the earlier query would inflate the count in productListHasMore, so they
    // go before the new query starts to report.
    m_undecodableProducts.clear();
    // One live query over every page shown: a product written anywhere shows at once.
    m_products->listen(m_productQuery.limit(m_productLimit));
}

bool ProductModel::productListHasMore() const
{
    if (m_productLimit == 0 || !m_products->isListening()) return false;
    // A full limit is taken to mean that more may follow. With a limit of 50, 48 rows and 2
    // undecodable documents make 50, so the answer is true. If exactly 50 products exist, one
    // further request raises the limit, finds the same 50 and ends the paging.
    return m_products->rowCount() + m_undecodableProducts.size() >= m_productLimit;
}

Product ProductModel::fetchProduct(const QString &id) const
{
    // Every failure returns a default-constructed Product: no team, a failed read, a missing
    // document or one that cannot be decoded. The caller cannot tell these apart; all but the
    // missing team are logged.
    if (m_team.id.isEmpty()) return Product {};
    const Result<docdb::DocumentSnapshot> document = db()->document(docpath::product(m_team.id, id)).get();
    if (!document) {
        qWarning().noquote() << "fetchProduct:" << document.error().message;
        return Product {};
    }
    if (!document->exists()) {
        qWarning().noquote() << "fetchProduct: no product" << id;
        return Product {};
    }
    Result<Product> product = decodeRecord<Product>(document->json());
    if (!product) {
        qWarning().noquote() << "fetchProduct:" << product.error().message;
        return Product {};
    }
    return std::move(product).value();
}

docdb::ListenerRegistration ProductModel::watchProduct(
    const QString &id, QObject *context, std::function<void(const Product &)> stored) const
{
    if (m_team.id.isEmpty() || id.isEmpty()) return {};
    return db()
        ->document(docpath::product(m_team.id, id))
        .addSnapshotListener(context,
            [stored = std::move(stored)](const docdb::DocumentSnapshot &snapshot, const Error &error) {
                // Errors, a deleted document and one that cannot be decoded are passed over
                // without a call, so the receiver keeps the last product it was given and does not
                // learn of a deletion here.
                if (error.code != ErrorCode::Ok || !snapshot.exists()) return;
                if (const Result<Product> product = decodeRecord<Product>(snapshot.json())) stored(*product);
            });
}

Result<void> ProductModel::createProduct(const Product &product)
{
    if (m_team.id.isEmpty())
        return makeError(ErrorCode::FailedPrecondition, QStringLiteral("初始化模块中，请几秒后重试"));
    // The record is written whole under its own id, in contrast to updateProduct, which sends only
    // the fields that changed.
    return db()->document(docpath::product(m_team.id, product.id)).set(docdb::FieldMap(toJson(product)));
}

// Writes the difference between the two versions rather than the whole product, so fields that
// someone else changed meanwhile survive. It compares meta, isActive and the fields of each size;
// a difference anywhere else in the record is not written.
Result<void> ProductModel::updateProduct(
    const Product &before, const Product &after, const QString &modifiedBy)
{
    if (m_team.id.isEmpty())
        return makeError(ErrorCode::FailedPrecondition, QStringLiteral("初始化模块中，请几秒后重试"));
    docdb::FieldMap fields;
    const QJsonObject meta = changedKeys(toJson(before.meta), toJson(after.meta));
    // The dotted key addresses one field inside the stored meta map. Writing a complete meta
    // object would replace its other fields as well.
    for (auto it = meta.constBegin(); it != meta.constEnd(); ++it)
        fields.insert(QStringLiteral("meta.") + it.key(), QJsonValue(it.value()));
    if (before.isActive != after.isActive) fields.insert(QStringLiteral("isActive"), after.isActive);
    QHash<QString, QJsonObject> sizeChanges;
    for (const ProductSize &size : after.size) {
        const auto old = std::find_if(before.size.cbegin(), before.size.cend(),
            [&](const ProductSize &candidate) { return candidate.id == size.id; });
        // Sizes are matched by id, not by position. One that is only in `after` is skipped and one
        // that is only in `before` is not looked at, so this method edits existing sizes but
        // neither adds nor removes any.
        if (old == before.size.cend()) continue;
        const QJsonObject changed = changedKeys(toJson(*old), toJson(size));
        if (!changed.isEmpty()) sizeChanges.insert(size.id, changed);
    }
    // This test has to come before the two stamps below, which would otherwise make every call a
    // write, even for an unchanged product.
    if (fields.isEmpty() && sizeChanges.isEmpty()) return {};
    fields.insert(QStringLiteral("modifiedBy"), modifiedBy);
    fields.insert(QStringLiteral("modifiedTime"), nowSeconds());

    const docdb::DocumentReference reference = db()->document(docpath::product(m_team.id, after.id));
    // Single fields can be updated without reading first. Only the size array needs the
    // transaction, because it is written back as a whole.
    if (sizeChanges.isEmpty()) return reference.update(fields);
    // The sizes are one array: the edited fields go into the stored list as it is now.
    return db()->runTransaction([&](docdb::Transaction &transaction) -> Result<void> {
        const Result<docdb::DocumentSnapshot> stored = transaction.get(reference);
        if (!stored) return stored.error();
        if (!stored->exists())
            return makeError(
                ErrorCode::NotFound, QStringLiteral("The product %1 no longer exists").arg(after.id));
        QJsonArray sizes = stored->data().value(QStringLiteral("size")).toArray();
        // The loop runs over the stored sizes, so one deleted meanwhile is not brought back. Only
        // the edited keys are overwritten: if the price was edited here while the stored quantity
        // went from 5 to 4, the result has the new price and quantity 4.
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            QJsonObject size = sizes.at(i).toObject();
            const auto changed = sizeChanges.constFind(size.value(QStringLiteral("id")).toString());
            if (changed == sizeChanges.constEnd()) continue;
            for (auto it = changed->constBegin(); it != changed->constEnd(); ++it)
                size.insert(it.key(), it.value());
            // The object taken from the array is a copy, so the merged size has to be put back in
            // its place.
            sizes[i] = size;
        }
        // The captured fields stay untouched, so running the function again would start from the
        // same edits. Adding the sizes to this copy makes the plain fields and the array one
        // update.
        docdb::FieldMap write = fields;
        write.insert(QStringLiteral("size"), sizes);
        transaction.update(reference, write);
        return {};
    });
}

Result<void> ProductModel::deleteProduct(const QString &productId)
{
    if (m_team.id == DemoData::demoId)
        return makeError(ErrorCode::FailedPrecondition, DemoData::deletionRefused);
    if (m_team.id.isEmpty())
        return makeError(ErrorCode::FailedPrecondition, QStringLiteral("初始化模块中，请几秒后重试"));
    // A deletion is refused while the server is out of reach instead of being attempted. This test
    // follows the demo and team tests, so those cases report their own reason.
    if (!m_context.googleReachble())
        return makeError(ErrorCode::Unavailable,
            notConnectedText(
                m_context.serverRefusal(), QStringLiteral("暂无法进行删除操作，请在网络恢复时重试")));
    return db()->document(docpath::product(m_team.id, productId)).remove();
}

Result<void> ProductModel::setProductImage(const Product &product, const QString &address)
{
    // The path uses the product's own team id, not the model's current team, so an address that
    // arrives after a change of team still goes to the right product.
    if (product.teamId.isEmpty() || product.id.isEmpty())
        return makeError(ErrorCode::InvalidArgument, QStringLiteral("no product"));
    return db()
        ->document(docpath::product(product.teamId, product.id))
        .update({{QStringLiteral("meta.image"), address}});
}

docdb::Query ProductModel::lineItemsOfSize(const QString &sizeId) const
{
    // A collection group spans the collections of that name under every parent, so the teamId
    // condition is what keeps other teams' line items out. The last condition leaves out items
    // whose time stamp is zero or negative.
    return db()
        ->collectionGroup(docpath::kLineItems.toString())
        .whereEqualTo(QStringLiteral("teamId"), m_team.id)
        .whereEqualTo(QStringLiteral("bind.bindProductSizeId"), sizeId)
        .whereGreaterThan(QStringLiteral("timeStamp"), 0);
}

docdb::Query ProductModel::purchasesForProduct(const QString &productId) const
{
    // An order can hold several products, so its list of product ids is searched for this one. The
    // one-time read and the watch share this query and therefore agree on which orders belong to
    // the product.
    return db()
        ->collection(docpath::purchases(m_team.id))
        .whereArrayContains(QStringLiteral("meta.bindProduct"), productId);
}

namespace {

// Ends its listener when destroyed.
class ProductQueryWatch : public QObject {
public:
    explicit ProductQueryWatch(docdb::ListenerRegistration registration)
        : m_registration(std::move(registration))
    {
    }
    // The lifetime of this object is the subscription: whoever holds the returned pointer keeps
    // the listener running, and dropping it ends the listening.
    ~ProductQueryWatch() override { m_registration.remove(); }

private:
    docdb::ListenerRegistration m_registration;
};

// Tells \a changed of the query's first result and of every change after it.
std::unique_ptr<QObject> followQuery(
    const docdb::Query &query, QObject *context, std::function<void()> changed, const char *what)
{
    // The label is captured as a bare pointer and used whenever an error arrives, so it has to
    // outlive the listener. The callers below pass string literals, which do.
    return std::make_unique<ProductQueryWatch>(query.addSnapshotListener(
        context, [changed = std::move(changed), what](const docdb::QuerySnapshot &, const Error &error) {
            if (error.code != ErrorCode::Ok) {
                qWarning().noquote() << what << error.message;
                return;
            }
            // The snapshot itself is not handed on; the callback only learns that something
            // changed and has to read the data it needs again.
            changed();
        }));
}

} // namespace

std::unique_ptr<QObject> ProductModel::watchLineItemsOfSize(
    const QString &sizeId, QObject *context, std::function<void()> changed) const
{
    // Without a team, in the demo or without an id there is nothing to watch and the returned
    // pointer is null, so callers must be able to hold a null watch.
    if (m_team.id.isEmpty() || m_team.id == DemoData::demoId || sizeId.isEmpty()) return {};
    return followQuery(lineItemsOfSize(sizeId), context, std::move(changed), "[watchLineItemsOfSize]");
}

std::unique_ptr<QObject> ProductModel::watchPurchasesForProduct(
    const QString &productId, QObject *context, std::function<void()> changed) const
{
    if (m_team.id.isEmpty() || m_team.id == DemoData::demoId || productId.isEmpty()) return {};
    return followQuery(
        purchasesForProduct(productId), context, std::move(changed), "[watchPurchasesForProduct]");
}

QList<OrderLineItem> ProductModel::getLineItemsByProductSizeId(const QString &sizeId) const
{
    // An empty list can mean no line items, a missing id or a failed read; only the failed read
    // leaves a message in the log.
    if (m_team.id.isEmpty() || sizeId.isEmpty()) return {};
    const Result<docdb::QuerySnapshot> found = lineItemsOfSize(sizeId).get();
    if (!found) {
        qWarning().noquote() << "[getLineItemsByProductSizeId]" << found.error().message;
        return {};
    }
    return decodeAll<OrderLineItem>(found->documents(), "[getLineItemsByProductSizeId]");
}

QMap<QString, QString> ProductModel::sizeStockTexts(
    const ProductSize &size, const QString &symbol, int places)
{
    // The remaining value passes through shownAmount first, and the unit cost is divided from that
    // result, so it follows from the value on display. With 10 received and 4 sold, and values of
    // 100 and 40, the texts show 6 pieces, a value of 60 and a unit cost of 10.
    const Decimal value = shownAmount(size.stockValue - size.soldValue, places);
    const qint64 quantity = size.qty - size.sold;
    // Nothing left to divide among: no unit cost, whatever value remains.
    const Decimal unitCost = quantity == 0 ? Decimal() : value / Decimal(quantity);
    return {
        {QStringLiteral("stock"), QString::number(quantity)},
        {QStringLiteral("stockValue"), moneyText(symbol, value, places)},
        {QStringLiteral("singleCost"), moneyText(symbol, unitCost, places)},
    };
}

// ---- purchase orders -----------------------------------------------------------------------------

std::optional<docdb::ListenerRegistration> ProductModel::listenActivePurchases()
{
    // The demo's purchase orders are its own sample, not the database's.
    if (m_team.id.isEmpty() || m_team.id == DemoData::demoId) return std::nullopt;
    m_purchasePool->listen(db()->collection(docpath::purchases(m_team.id))
                               .whereNotIn(QStringLiteral("meta.status"),
                                   QJsonArray {QStringLiteral("已完成"), QStringLiteral("已取消")}));
    return m_purchasePool->registration();
}

void ProductModel::loadPurchaseList(bool reset)
{
    // Only the closed tabs use `reset`. An open tab is rebuilt in full from the pool each time,
    // because the live listener already holds all of its orders.
    if (isClosedTab(m_purchaseListNav)) {
        fetchPurchasePage(reset);
        return;
    }
    QList<PurchaseOrder> open = activePurchaseListPool();
    // Orders are sorted by status in descending order. The sort is stable, so orders with the same
    // status keep the sequence they have in the pool.
    std::stable_sort(open.begin(), open.end(), [](const PurchaseOrder &a, const PurchaseOrder &b) {
        return docdb::compareStrings(a.meta.status, b.meta.status) > 0;
    });
    setPurchaseList(open);
}

void ProductModel::fetchPurchasePage(bool reset)
{
    // The flag admits one page read at a time; a second one started from the same cursor would
    // append the same orders twice.
    if (m_team.id.isEmpty() || m_purchasePageLoading) return;
    // The tab is copied so that the query and the cursor stored after it belong to the same tab,
    // even if the selection changes in between.
    const QString tab = m_purchaseListNav;
    docdb::Query query = db()->collection(docpath::purchases(m_team.id))
                             .whereEqualTo(QStringLiteral("meta.status"), tab)
                             .orderBy(QStringLiteral("meta.timeStamp"));
    if (reset) {
        // The old cursor goes before the read, so a first page that fails leaves none behind and
        // purchaseListHasMore answers false.
        m_purchaseCursors.remove(tab);
    } else {
        const auto cursor = m_purchaseCursors.constFind(tab);
        if (cursor == m_purchaseCursors.constEnd()) return; // the end was reached, or no first page
        query = query.startAfter(*cursor);
    }
    m_purchasePageLoading = true;
    const Result<docdb::QuerySnapshot> page = query.limit(purchasePageSize).get();
    m_purchasePageLoading = false;
    if (!page) {
        qWarning().noquote() << "fetchPurchasePage:" << page.error().message;
        // A failed first page empties the list, which may still show another tab's orders. A
        // failed later page keeps both the rows and the cursor, so the same page can be requested
        // again.
        if (reset) setPurchaseList({});
        return;
    }
    // The cursor follows every document read, a bad one included, so no page is read twice or skipped.
    if (page->documents().size() < purchasePageSize)
        m_purchaseCursors.remove(tab);
    else
        m_purchaseCursors.insert(tab, page->documents().constLast());
    const QList<PurchaseOrder> orders = decodeAll<PurchaseOrder>(page->documents(), "fetchPurchasePage:");
    setPurchaseList(reset ? orders : m_purchaseList + orders);
}

bool ProductModel::purchaseListHasMore() const
{
    // The stored cursor doubles as the sign that more may follow. With a page size of 20, a page
    // of 7 removes it, while a page of exactly 20 keeps it even if it was the last; the next read
    // then finds nothing and removes it.
    return isClosedTab(m_purchaseListNav) && !m_purchasePageLoading
        && m_purchaseCursors.contains(m_purchaseListNav);
}

QList<PurchaseOrder> ProductModel::fetchPurchasesForProduct(const QString &productId) const
{
    if (m_team.id.isEmpty() || productId.isEmpty()) return {};
    const Result<docdb::QuerySnapshot> found = purchasesForProduct(productId).get();
    if (!found) {
        qWarning().noquote() << "fetchPurchasesForProduct:" << found.error().message;
        return {};
    }
    return decodeAll<PurchaseOrder>(found->documents(), "fetchPurchasesForProduct:");
}

QList<PurchaseOrder> ProductModel::fetchPurchasesByIds(const QStringList &ids) const
{
    QList<PurchaseOrder> orders;
    if (m_team.id.isEmpty()) return orders;
    // The order of the ids is kept; a chunk that cannot be read adds nothing.
    for (const Result<docdb::QuerySnapshot> &found :
        docdb::queryInChunks(db()->collection(docpath::purchases(m_team.id)), QStringLiteral("id"), ids))
        if (found) orders.append(decodeAll<PurchaseOrder>(found->documents(), "fetchPurchasesByIds:"));
    return orders;
}

Result<void> ProductModel::createPurchase(const PurchaseOrder &purchase)
{
    if (m_team.id.isEmpty())
        return makeError(ErrorCode::FailedPrecondition, QStringLiteral("初始化模块中，请几秒后重试"));
    if (m_team.id == DemoData::demoId)
        return makeError(ErrorCode::FailedPrecondition, DemoData::additionRefused);
    if (!m_context.googleReachble())
        return makeError(ErrorCode::Unavailable,
            notConnectedText(
                m_context.serverRefusal(), QStringLiteral("暂无法创建采购单，请在网络恢复时重试")));
    // The order and the figures derived from it go into one batch, so they are committed together.
    // purchaseSet has to come before addTo, which puts the collected figures into the batch, and
    // both before the commit.
    docdb::WriteBatch batch = db()->batch();
    FigureUpkeep figures(db(), m_team.id);
    figures.purchaseSet(purchase);
    batch.set(db()->document(docpath::purchase(m_team.id, purchase.id)), docdb::FieldMap(toJson(purchase)));
    figures.addTo(batch);
    const Result<void> written = batch.commit();
    if (!written) qWarning().noquote() << "createpurchase" << written.error().message;
    return written;
}

Result<void> ProductModel::updatePurchaseRecord(const PurchaseOrder &purchase)
{
    // Without a team or in the demo this reports success although nothing is written, whereas
    // createPurchase returns an error in both cases. A caller cannot take success as proof that
    // something was stored.
    if (m_team.id.isEmpty() || m_team.id == DemoData::demoId) return {};
    qDebug() << "[updatePurchaseRecord]";
    docdb::WriteBatch batch = db()->batch();
    FigureUpkeep figures(db(), m_team.id);
    figures.purchaseSet(purchase);
    // With merge, fields of the stored document that the record does not carry are kept, while
    // createPurchase writes the document without that option.
    batch.set(db()->document(docpath::purchase(m_team.id, purchase.id)), docdb::FieldMap(toJson(purchase)),
        docdb::SetOptions::merge());
    figures.addTo(batch);
    const Result<void> written = batch.commit();
    // When the commit fails the shown list is left alone, so no card displays values that were not
    // stored.
    if (!written) {
        qWarning().noquote() << "[updatePurchaseRecord]" << written.error().message;
        return written;
    }
    // The card of a finished or cancelled order, read page by page, shows what was saved too.
    showNewerPurchases({purchase});
    return written;
}

void ProductModel::showNewerPurchases(const QList<PurchaseOrder> &newer)
{
    // The map holds pointers into `newer`, which saves copying the orders but is valid only while
    // that list lives, here until the method returns.
    QHash<QString, const PurchaseOrder *> byId;
    for (const PurchaseOrder &order : newer)
        byId.insert(order.id, &order);
    // Orders are replaced by id in a copy of the shown list; none is added, removed or moved, and
    // an id that is not shown is ignored. If nothing differs in the end, setPurchaseList sends no
    // signal.
    QList<PurchaseOrder> shown = m_purchaseList;
    for (PurchaseOrder &order : shown)
        if (const PurchaseOrder *found = byId.value(order.id)) order = *found;
    setPurchaseList(shown);
}

Result<void> ProductModel::deletePurchase(const QString &purchaseId)
{
    if (m_team.id == DemoData::demoId)
        return makeError(ErrorCode::FailedPrecondition, DemoData::deletionRefused);
    if (m_team.id.isEmpty())
        return makeError(ErrorCode::FailedPrecondition, QStringLiteral("初始化模块中，请几秒后重试"));
    if (!m_context.googleReachble())
        return makeError(ErrorCode::Unavailable,
            notConnectedText(
                m_context.serverRefusal(), QStringLiteral("暂无法进行删除操作，请在网络恢复时重试")));
    docdb::WriteBatch batch = db()->batch();
    FigureUpkeep figures(db(), m_team.id);
    // Only the id is known here, so the figures are told of the removal by id. Their changes join
    // the batch that deletes the order, which keeps figures and orders in step.
    figures.purchaseRemoved(purchaseId);
    batch.remove(db()->document(docpath::purchase(m_team.id, purchaseId)));
    figures.addTo(batch);
    return batch.commit();
}

QList<Document> ProductModel::fetchPurchaseDocuments(const QString &purchaseId) const
{
    // The documents are found by the purchase id in their own list of bound purchases, so one
    // document can belong to several orders. A failed read is logged and gives an empty list.
    if (m_team.id.isEmpty() || purchaseId.isEmpty()) return {};
    const Result<docdb::QuerySnapshot> found
        = db()->collection(docpath::documents(m_team.id, QStringLiteral("TaxDoc")))
              .whereArrayContains(QStringLiteral("bind.purchase"), purchaseId)
              .get();
    if (!found) {
        qWarning().noquote() << "fetchPurchaseDocuments:" << found.error().message;
        return {};
    }
    return decodeAll<Document>(found->documents(), "fetchPurchaseDocuments:");
}

#include "moc_productmodel.cpp"
