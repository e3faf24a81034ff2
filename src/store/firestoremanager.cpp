#include "store/firestoremanager.h"

#include "backend/backendsettings.h"
#include "backend/vemorclient.h"
#include "model/appset.h"
#include "model/config.h"
#include "model/demodata.h"
#include "model/docpaths.h"
#include "model/failurereason.h"
#include "model/ids.h"
#include "platform/docdb/docdb.h"
#include "platform/docdb/postgresbackend.h"
#include "platform/imagecache/imagecache.h"
#include "platform/storage/objectstore.h"
#include "store/desktoppanels.h"
#include "store/imageutils.h"
#include "store/querydecoding.h"
#include "store/schemarepair.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "store/usermodel.h"
#include "store/versiongate.h"
#include "ui/filepanels.h"

#include <QDebug>
#include <QPointer>
#include <QSettings>
#include <QTimer>

namespace {

// The team the listeners were started for, kept on the store: unset until the sign-in start-up has
// run (and again after a log-out or in the demo), empty while the user has no team.
const char *const kListeningTeam = "vemorListeningTeam";

std::optional<QString> listeningTeam(const QObject *store)
{
    const QVariant teamId = store->property(kListeningTeam);
    return teamId.isValid() ? std::optional(teamId.toString()) : std::nullopt;
}

void setListeningTeam(QObject *store, const std::optional<QString> &teamId)
{
    store->setProperty(kListeningTeam, teamId ? QVariant(*teamId) : QVariant());
}

// What this copy keeps of a shared server's documents on the machine; nothing on a local file.
void eraseKeptCopy(docdb::Database *db, bool keepPendingWrites, const char *when)
{
    if (const Result<void> erased = docdb::eraseLocalCopy(*db, keepPendingWrites); !erased)
        qWarning().noquote() << when << "the kept copy stays:" << erased.error().message;
}

template<class T>
void assign(FirestoreManager *store, T &member, const T &value, void (FirestoreManager::*signal)())
{
    if (member == value) return;
    member = value;
    Q_EMIT(store->*signal)();
    Q_EMIT store->changed();
}

} // namespace

FirestoreManager::FirestoreManager(Options options, QObject *parent)
    : QObject(parent)
    , m_context(options.context)
    , m_clock(options.clock ? options.clock : [] { return nowSeconds(); })
    , m_toastDuration(options.toastDuration)
    , m_schedule(options.schedule ? options.schedule : eventLoopScheduler())
{
    Q_ASSERT(m_context.db && m_context.cache);
    m_cacheWriter.setScheduler(m_schedule);
    if (!options.panels) m_ownPanels = std::make_unique<DesktopPanels>();
    DesktopPanels *panels = options.panels ? options.panels : m_ownPanels.get();
    panels->setTeller([this](const QString &title, const QString &subtitle) {
        presentToast(ToastState::faild, title, subtitle);
    });
    m_session = new Session(*this, *panels, this);
    m_user = new UserModel(m_context, this);
    m_team = new TeamModel(m_context, this);
    m_activeOrderPool = new RecordListModel<Order>(this);
    m_activeOrderItemPool = new RecordListModel<OrderLineItem>(this);
    m_activeShippingPool = new RecordListModel<Shipping>(this);
    // A new shipment shows first in every list of the pool.
    m_activeShippingPool->setNewRowsFirst(true);
    bindPool(m_activeOrderPool, QStringLiteral("activeOrderPool"), FeatureType::order, "orderpool",
        &FirestoreManager::activeOrderPoolChanged);
    bindPool(m_activeOrderItemPool, QStringLiteral("activeOrderItemPool"), FeatureType::lineItem,
        "[makeActiveLineItemPoolListener]", &FirestoreManager::activeOrderItemPoolChanged);
    bindPool(m_activeShippingPool, QStringLiteral("activeShippingPool"), FeatureType::shipping,
        "fetchshippingPool", &FirestoreManager::activeShippingPoolChanged);
    connect(m_activeShippingPool, &LiveListModel::rowsUpdated, this, [this] {
        if (m_activeShippingPool->isListening()) migrateRetiredShippingStatus();
    });
    // A shared server that cannot be reached counts as a lost network: the offline toast shows and
    // deletions are refused until it answers again. The embedded file is always reachable.
    if (m_context.db && m_context.client) {
        docdb::Database *db = m_context.db;
        Network *network = &m_context.client->network();
        connect(db, &docdb::Database::reachabilityChanged, this, [network](bool reachable) {
            network->applyReachability(
                reachable ? http::Reachability::Reachable : http::Reachability::NotReachable);
        });
        connect(network, &Network::googleReachbleChanged, this, [db, network](bool reachable) {
            if (reachable && !db->isReachable()) network->applyReachability(http::Reachability::NotReachable);
        });
    }
    if (m_context.db)
        connect(m_context.db, &docdb::Database::writesRefused, this, [this](const Error &error) {
            qWarning().noquote() << "docdb: a change made offline was refused:" << error.message;
            reloadKeptChanges();
            presentToast(ToastState::faild, QStringLiteral("失败"),
                QStringLiteral("离线时的修改未被服务器接受，已保留在本机，可重新提交或放弃"));
        });
    reloadKeptChanges();

    // Taken off the team on a server with access rules: the server refuses this sign-in from now on,
    // so the user signs in again, as a person without a team.
    connect(m_team, &TeamModel::noLongerMember, this, [this] {
        // The server refuses whatever waits to be sent for the team: it goes with the rest.
        eraseKeptCopy(db(), false, "removed from the team:");
        reloadKeptChanges();
        presentToast(ToastState::alert, QStringLiteral("已被移出团队"),
            QStringLiteral("团队管理员已将您移出团队，本机保存的团队数据已清除"));
        logOut();
    });

    // Sub-model changes reach the store's observers on the next turn, not inside the assignment.
    for (QObject *model : std::initializer_list<QObject *> {m_user, m_team})
        connect(model, SIGNAL(changed()), this, SIGNAL(changed()), Qt::QueuedConnection);

    restoreFromCache();
    // A team joined, left or changed while running (the team listener, a check at onboarding)
    // moves the pools and the areas' listeners with it.
    connect(m_team, &TeamModel::teamChanged, this, [this] {
        const std::optional<QString> listening = listeningTeam(this);
        const QString teamId = m_team->team().id;
        if (!listening || teamId == *listening || teamId == DemoData::demoId) return;
        if (!listening->isEmpty()) {
            // Nothing of the team left behind may stay on screen, keep listening or stay on the
            // machine; what waits to be sent still goes when the server answers.
            eraseKeptCopy(db(), true, "left the team:");
            m_activeOrderPool->stop();
            m_activeOrderItemPool->stop();
            m_activeShippingPool->stop();
            Q_EMIT listenersRemoved();
            setActiveOrderPool({});
            setActiveOrderItemPool({});
            setActiveShippingPool({});
            Q_EMIT sessionCleared();
        }
        setListeningTeam(this, teamId);
        if (teamId.isEmpty()) return;
        startListener(QStringLiteral("orderList"));
        startListener(QStringLiteral("shippingList"));
        Q_EMIT teamReady();
    });
    watchReachability();
    watchServerRefusal();
    watchIndexBuild();
}

FirestoreManager::~FirestoreManager()
{
    flushCache();
    // The registrations die with the store; the sign-in service may outlive it.
    if (m_authHandle && m_context.auth) m_context.auth->removeStateDidChangeListener(m_authHandle);
}

void FirestoreManager::restoreFromCache()
{
    if (!m_user->isLoggedIn()) return;
    const std::optional<AppTeam> team = cache().getCodable<AppTeam>(QStringLiteral("team"));
    // A cache left by another account restores nothing.
    if (!team || !team->member.contains(m_user->currentUser().id)) return;
    m_team->setTeam(*team);
    setActiveOrderPool(
        cache().getCodableArray<Order>(QStringLiteral("activeOrderPool")).value_or(activeOrderPool()));
    setActiveOrderItemPool(cache()
                               .getCodableArray<OrderLineItem>(QStringLiteral("activeOrderItemPool"))
                               .value_or(activeOrderItemPool()));
    setActiveShippingPool(cache()
                              .getCodableArray<Shipping>(QStringLiteral("activeShippingPool"))
                              .value_or(activeShippingPool()));
}

void FirestoreManager::start()
{
    startListener(QStringLiteral("auth"));
    checkForcedUpdate();
}

qint64 FirestoreManager::now() const
{
    return m_clock();
}

// ---- published properties --------------------------------------------------------------------------

void FirestoreManager::setShowToast(const Toast &toast)
{
    if (m_showToast == toast) return;
    ++m_toastGeneration;
    m_showToast = toast;
    Q_EMIT showToastChanged();
    Q_EMIT changed();
}

template<class T>
void FirestoreManager::bindPool(RecordListModel<T> *pool, const QString &cacheKey, FeatureType kind,
    const char *logPrefix, void (FirestoreManager::*signal)())
{
    // The rows' documents stay at hand for the cache (the database's own list, shared).
    pool->setKeepsDocuments(true);
    connect(pool, &LiveListModel::rowsUpdated, this, [this, pool, cacheKey, signal] {
        Q_EMIT(this->*signal)();
        Q_EMIT changed();
        // Only what the database said is cached, not the demo data or a reset.
        if (!pool->isListening()) return;
        // Encoding thousands of records would stall the window: a worker encodes them. It gets the
        // documents the rows were decoded from, in the rows' order, and decodes them again: while it
        // held the rows themselves, the next change would copy every record on this thread first.
        m_cacheWriter.scheduleInBackground(cacheKey, [this, pool, cacheKey]() -> CacheWriter::Work {
            LocalCache *cache = &this->cache();
            std::optional<QList<docdb::DocumentSnapshot>> documents;
            if (!pool->newRowsFirst()) documents = pool->documents();
            const QList<T> records = documents ? QList<T>() : pool->records();
            const auto encoded = [documents = std::move(documents), records] {
                return encodeList(documents ? decodeReadableDocuments<T>(*documents) : records);
            };
            if (cache->writesOffThread(cacheKey))
                return [cache, cacheKey, encoded] {
                    cache->setEncoded(cacheKey, encoded());
                    return CacheWriter::Apply();
                };
            return [cache, cacheKey, encoded] {
                const QByteArray bytes = encoded();
                return CacheWriter::Apply([cache, cacheKey, bytes] { cache->setEncoded(cacheKey, bytes); });
            };
        });
    });
    connect(pool, &LiveListModel::decodeFailed, this,
        [this, kind, logPrefix](const docdb::DocumentSnapshot &document, const DecodeFailure &failure) {
            qWarning().noquote() << logPrefix << document.path() << failure.message();
            reportDecodeFailure(failure, kind);
        });
    connect(pool, &LiveListModel::queryFailed, this,
        [](const Error &error) { qWarning().noquote() << "Error fetching document: " + error.message; });
}

void FirestoreManager::setActiveOrderPool(const QList<Order> &pool)
{
    if (m_activeOrderPool->records() != pool) m_activeOrderPool->setRecords(pool);
}

void FirestoreManager::setActiveOrderItemPool(const QList<OrderLineItem> &pool)
{
    if (m_activeOrderItemPool->records() != pool) m_activeOrderItemPool->setRecords(pool);
}

void FirestoreManager::setActiveShippingPool(const QList<Shipping> &pool)
{
    if (m_activeShippingPool->records() != pool) m_activeShippingPool->setRecords(pool);
}

void FirestoreManager::flushCache()
{
    m_cacheWriter.flush();
}

void FirestoreManager::setOrderList(const QList<Order> &list)
{
    assign(this, m_orderList, list, &FirestoreManager::orderListChanged);
}

void FirestoreManager::setOrderListItems(const QList<OrderLineItem> &list)
{
    assign(this, m_orderListItems, list, &FirestoreManager::orderListItemsChanged);
}

void FirestoreManager::appendToOrderList(const QList<Order> &orders, const QList<OrderLineItem> &items)
{
    if (orders.isEmpty()) return;
    m_orderListItems.append(items);
    if (!items.isEmpty()) Q_EMIT orderListItemsChanged();
    m_orderList.append(orders);
    Q_EMIT orderListChanged();
    Q_EMIT changed();
}

void FirestoreManager::appendToLineItemList(const QList<OrderLineItem> &items, const QList<Order> &orders)
{
    if (items.isEmpty()) return;
    m_itemListOrders.append(orders);
    if (!orders.isEmpty()) Q_EMIT itemListOrdersChanged();
    m_lineItemList.append(items);
    Q_EMIT lineItemListChanged();
    Q_EMIT changed();
}

void FirestoreManager::replaceInLineItemList(const QList<std::pair<qsizetype, OrderLineItem>> &items)
{
    if (items.isEmpty()) return;
    for (const auto &[at, item] : items)
        m_lineItemList[at] = item;
    Q_EMIT lineItemListChanged();
    Q_EMIT changed();
}

void FirestoreManager::setLineItemList(const QList<OrderLineItem> &list)
{
    assign(this, m_lineItemList, list, &FirestoreManager::lineItemListChanged);
}

void FirestoreManager::setItemListOrders(const QList<Order> &list)
{
    assign(this, m_itemListOrders, list, &FirestoreManager::itemListOrdersChanged);
}

void FirestoreManager::setShippingList(const QList<Shipping> &list)
{
    assign(this, m_shippingList, list, &FirestoreManager::shippingListChanged);
}

void FirestoreManager::setOrderNavigator(const std::optional<QString> &id)
{
    assign(this, m_orderNavigator, id, &FirestoreManager::orderNavigatorChanged);
}

void FirestoreManager::setShippingNavigator(const std::optional<QString> &id)
{
    assign(this, m_shippingNavigator, id, &FirestoreManager::shippingNavigatorChanged);
}

void FirestoreManager::setBrandNavigator(const std::optional<QString> &id)
{
    assign(this, m_brandNavigator, id, &FirestoreManager::brandNavigatorChanged);
}

void FirestoreManager::setLineItemFilter(const QString &filter)
{
    assign(this, m_lineItemFilter, filter, &FirestoreManager::lineItemFilterChanged);
}

void FirestoreManager::setOrderListFilter(const QString &filter)
{
    assign(this, m_orderListFilter, filter, &FirestoreManager::orderListFilterChanged);
}

void FirestoreManager::setShippingListFilter(const QString &filter)
{
    assign(this, m_shippingListFilter, filter, &FirestoreManager::shippingListFilterChanged);
}

void FirestoreManager::setInitializingState(bool state)
{
    assign(this, m_initializingState, state, &FirestoreManager::initializingStateChanged);
}

void FirestoreManager::setLoginInProgress(bool inProgress)
{
    assign(this, m_loginInProgress, inProgress, &FirestoreManager::loginInProgressChanged);
}

void FirestoreManager::setShowHelp(const ShowHelp &help)
{
    assign(this, m_showHelp, help, &FirestoreManager::showHelpChanged);
}

void FirestoreManager::setHomeTab(int tab)
{
    const std::optional<Tab> requested = enumFromRawValue<Tab>(qint64(tab) - 1);
    if (!requested) return;
    assign(this, m_homeTab, tab, &FirestoreManager::homeTabChanged);
    // A repeated request must switch back too, so the request is its own signal.
    Q_EMIT tabRequested(*requested);
}

void FirestoreManager::setNewAppVersionAvalible(bool available)
{
    assign(this, m_newAppVersionAvalible, available, &FirestoreManager::newAppVersionAvalibleChanged);
}

void FirestoreManager::setForceUpdate(bool force)
{
    assign(this, m_forceUpdate, force, &FirestoreManager::forceUpdateChanged);
}

void FirestoreManager::setUploadQue(const QList<uploadQueItem> &queue)
{
    assign(this, m_uploadQue, queue, &FirestoreManager::uploadQueChanged);
}

// ---- toasts ----------------------------------------------------------------------------------------

void FirestoreManager::presentToast(ToastState type, const QString &title, const QString &subtitle)
{
    QPointer<FirestoreManager> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, type, title, subtitle] {
            if (self) self->setToast(type, title, subtitle);
        },
        Qt::QueuedConnection);
}

void FirestoreManager::hideToast()
{
    QPointer<FirestoreManager> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) self->setShowToast(Toast {});
        },
        Qt::QueuedConnection);
}

void FirestoreManager::setToast(ToastState type, const QString &title, const QString &subtitle)
{
    setShowToast(Toast {true, type, title, subtitle});
    // The same toast raised twice must still get its full time.
    const quint64 generation = ++m_toastGeneration;
    if (type == ToastState::loading) return;
    m_schedule(m_toastDuration, this, [this, generation] {
        if (generation == m_toastGeneration) setShowToast(Toast {});
    });
}

// ---- sign-in start-up and listeners ----------------------------------------------------------------

void FirestoreManager::startListener(const QString &name)
{
    if (name == QLatin1String("orderList")) {
        const QString teamId = m_team->team().id;
        if (teamId.isEmpty() || teamId == DemoData::demoId) return;
        m_activeOrderItemPool->stop();
        m_activeOrderPool->stop();
        makeActiveLineItemPoolListener();
        makeActiveOrderPoolListener();
    } else if (name == QLatin1String("shippingList")) {
        m_activeShippingPool->stop();
        startShippingPoolListener();
    } else if (name == QLatin1String("auth")) {
        if (m_context.isSDKNetworkMode()) {
            // One listener serves every later sign-in; a second one would run every sign-out twice.
            if (!m_authHandle) m_authHandle = startAuthListener();
        } else {
            restoreSession();
        }
    }
}

auth::ListenerHandle FirestoreManager::startAuthListener()
{
    if (!m_context.auth) return 0;
    QPointer<FirestoreManager> self(this);
    return m_context.auth->addStateDidChangeListener(this, [self](const std::optional<auth::AuthUser> &user) {
        if (self) self->onAuthStateChanged(user);
    });
}

void FirestoreManager::onAuthStateChanged(const std::optional<auth::AuthUser> &user)
{
    if (!user) {
        qDebug() << "auth listener: detect no userId log out ";
        nobodySignedIn();
        return;
    }
    if (!m_team->hasTeam()) setInitializingState(true);
    if (m_loginInProgress) return;
    setLoginInProgress(true);
    signInStartUp(user->uid);
}

void FirestoreManager::nobodySignedIn()
{
    if (m_team->team().id == DemoData::demoId) {
        qDebug() << "sign-in start: nobody signed in, the demo stays";
        return;
    }
    logOut();
}

QCoro::Task<void> FirestoreManager::signInStartUp(QString uid)
{
    QPointer<FirestoreManager> self(this);
    // Under a server's access rules nobody reads the release document before signing in.
    if (db() && db()->enforcesAccess()) checkForcedUpdate();
    co_await m_user->loadUser(uid);
    if (!self) co_return;
    co_await m_team->teamLogin(uid);
    if (!self) co_return;
    setInitializingState(false);
    co_await loadTeamAndStartListeners();
    if (!self) co_return;
    setLoginInProgress(false);
}

QCoro::Task<void> FirestoreManager::restoreSession()
{
    QPointer<FirestoreManager> self(this);
    if (m_context.client) {
        // The token's user is known only once the token has been read from the keychain.
        co_await m_context.client->network().loadToken();
        if (!self) co_return;
    }
    const std::optional<QString> uid = m_context.currentUserId();
    if (!uid || uid->isEmpty()) {
        nobodySignedIn();
        co_return;
    }
    setInitializingState(true);
    co_await m_user->loadUser(*uid);
    if (!self) co_return;
    co_await m_team->teamLogin(*uid);
    if (!self) co_return;
    setInitializingState(false);
    co_await loadTeamAndStartListeners();
}

QCoro::Task<void> FirestoreManager::loadTeamAndStartListeners()
{
    QPointer<FirestoreManager> self(this);
    if (!m_team->hasTeam()) {
        // teamLogin ignores an empty id, so the "api" mode passes the token's user as well.
        co_await m_team->teamLogin(m_context.currentUserId().value_or(QString()));
        if (!self) co_return;
    }
    // From here on a team joined, left or changed while running moves the listeners with it.
    setListeningTeam(this, m_team->team().id);
    if (m_team->hasTeam()) {
        startListener(QStringLiteral("orderList"));
        startListener(QStringLiteral("shippingList"));
        Q_EMIT teamReady();
    } else if (!m_user->currentUser().teamId.isEmpty()) {
        logOut();
    }
}

docdb::Query FirestoreManager::activeLineItemPoolQuery() const
{
    return db()
        ->collectionGroup(docpath::kLineItems.toString())
        .whereNotIn(QStringLiteral("status"), QJsonArray {QStringLiteral("已完成"), QStringLiteral("已取消")})
        .whereEqualTo(QStringLiteral("teamId"), m_team->team().id);
}

docdb::Query FirestoreManager::activeOrderPoolQuery() const
{
    return db()
        ->collection(docpath::orders(m_team->team().id))
        .whereNotIn(
            QStringLiteral("status"), QJsonArray {QStringLiteral("cancelled"), QStringLiteral("completed")});
}

docdb::Query FirestoreManager::activeShippingPoolQuery() const
{
    return db()
        ->collection(docpath::shippings(m_team->team().id))
        .whereNotEqualTo(QStringLiteral("status"), QStringLiteral("已完成"));
}

docdb::ListenerRegistration FirestoreManager::makeActiveLineItemPoolListener()
{
    m_activeOrderItemPool->listen(activeLineItemPoolQuery());
    return *m_activeOrderItemPool->registration();
}

docdb::ListenerRegistration FirestoreManager::makeActiveOrderPoolListener()
{
    m_activeOrderPool->listen(activeOrderPoolQuery());
    return *m_activeOrderPool->registration();
}

docdb::ListenerRegistration FirestoreManager::startShippingPoolListener()
{
    m_activeShippingPool->listen(activeShippingPoolQuery());
    return *m_activeShippingPool->registration();
}

void FirestoreManager::reportDecodeFailure(const DecodeFailure &failure, FeatureType kind) const
{
    if (m_context.repair) m_context.repair->handleDecodeError(m_team->team(), failure, kind);
}

void FirestoreManager::migrateRetiredShippingStatus()
{
    QStringList retired;
    for (const Shipping &shipping : activeShippingPool()) {
        if (shipping.status == QStringLiteral("已预报")) retired.append(shipping.id);
    }
    if (retired.isEmpty()) return;
    const QString teamId = m_team->team().id;
    docdb::WriteBatch batch = db()->batch();
    for (const QString &id : retired)
        batch.update(db()->document(docpath::shipping(teamId, id)),
            {{QStringLiteral("status"), QStringLiteral("运输中")}});
    // The team's own list stays: only the missing successor joins it, where the default list has it.
    if (!m_team->team().preference.shippingStatus.contains(QStringLiteral("运输中"))) {
        AppTeam team = m_team->team();
        QStringList &statuses = team.preference.shippingStatus;
        const qsizetype after = statuses.indexOf(QStringLiteral("待操作"));
        statuses.insert(after < 0 ? 0 : after + 1, QStringLiteral("运输中"));
        m_team->setTeam(team);
        (void)m_team->updatePreference();
    }
    const Result<void> committed = batch.commit();
    if (!committed) qWarning().noquote() << "shipping status migration:" << committed.error().message;
}

void FirestoreManager::logOut()
{
    setListeningTeam(this, std::nullopt);
    m_team->removeTeamListener();
    m_user->removeUserListener();
    m_activeOrderPool->stop();
    m_activeOrderItemPool->stop();
    m_activeShippingPool->stop();
    Q_EMIT listenersRemoved();

    // The reset runs a turn later; a sign-in or a demo that lands in between must not be undone by it.
    const std::optional<QString> signedInAtRequest = signedInAccount();
    const quint64 demoEntriesAtRequest = m_demoEntries;
    QPointer<FirestoreManager> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, signedInAtRequest, demoEntriesAtRequest] {
            if (!self) return;
            const std::optional<QString> now = self->signedInAccount();
            if (now && now != signedInAtRequest) {
                qDebug() << "log out: a newer sign-in stands, nothing reset";
                return;
            }
            if (self->m_demoEntries != demoEntriesAtRequest) {
                qDebug() << "log out: the demo entered since stands, nothing reset";
                return;
            }
            self->logOutReset();
            // The next person on this machine must not read what this one's team kept; writes still
            // waiting are sent when this person signs in again. A start without a session (or with
            // the server away) keeps the copy for the sign-in to come.
            if (signedInAtRequest && self) eraseKeptCopy(self->db(), true, "log out:");
        },
        Qt::QueuedConnection);
}

std::optional<QString> FirestoreManager::signedInAccount() const
{
    if (!m_context.auth) return std::nullopt;
    if (const auto account = m_context.auth->currentUser()) return account->uid;
    return std::nullopt;
}

QCoro::Task<void> FirestoreManager::logOutReset()
{
    QPointer<FirestoreManager> self(this);
    // A pending write must not bring back a list the log-out removes.
    m_cacheWriter.cancelAll();
    m_user->setCurrentUser(AppUser {});
    m_team->setTeam(AppTeam {});
    setOrderList({});
    setShippingList({});
    setLineItemList({});
    setActiveOrderPool({});
    setActiveShippingPool({});
    setActiveOrderItemPool({});
    setOrderNavigator(std::nullopt);
    setShippingNavigator(std::nullopt);
    setBrandNavigator(std::nullopt);
    Q_EMIT sessionCleared();
    co_await m_user->signOut();
    if (!self) co_return;
    if (m_context.client) {
        co_await m_context.client->network().clearToken();
        if (!self) co_return;
    }
    for (const QString &key : LocalCache::logOutKeys())
        cache().remove(key);
}

bool FirestoreManager::canDissolveTeam() const
{
    const AppTeam &team = m_team->team();
    const std::optional<QString> acting = m_context.currentUserId();
    return !team.id.isEmpty() && team.id != DemoData::demoId && acting && !acting->isEmpty()
        && team.teamLeader == *acting;
}

QCoro::Task<Result<void>> FirestoreManager::dissolveTeamDocuments()
{
    if (!canDissolveTeam())
        co_return makeError(
            ErrorCode::PermissionDenied, QStringLiteral("only the team leader may dissolve it"));
    const QString teamId = m_team->team().id;
    const QString leaderId = *m_context.currentUserId();
    const Result<void> handedOver
        = db()->document(docpath::team(teamId))
              .update({{QStringLiteral("member"), QJsonArray()},
                  {QStringLiteral("teamLeader"), QString::fromLatin1(kServiceAccountId)}});
    if (!handedOver) co_return handedOver;

    // Nobody may keep the id of a dissolved team, or the member key could never find them again.
    const Result<docdb::QuerySnapshot> former
        = db()->collection(docpath::users()).whereEqualTo(QStringLiteral("teamId"), teamId).get();
    if (!former) co_return former.error();
    const docdb::FieldMap noTeam {{QStringLiteral("teamId"), QString()}, {QStringLiteral("role"), QString()}};
    docdb::WriteBatch batch = db()->batch();
    bool leaderIncluded = false;
    for (const docdb::DocumentSnapshot &user : former->documents()) {
        batch.update(user.reference(), noTeam);
        leaderIncluded = leaderIncluded || user.id() == leaderId;
    }
    if (!leaderIncluded) batch.update(db()->document(docpath::user(leaderId)), noTeam);
    co_return batch.commit();
}

QCoro::Task<void> FirestoreManager::deleteTeam()
{
    if (!canDissolveTeam()) {
        presentToast(ToastState::alert, QStringLiteral("失败"), QStringLiteral("请稍后重试"));
        co_return;
    }
    // At once: a write that fails right away must be able to take it down again.
    setToast(ToastState::loading, QStringLiteral("删除团队中"), QStringLiteral("请稍等"));
    QPointer<FirestoreManager> self(this);
    const Result<void> dissolved = co_await dissolveTeamDocuments();
    if (!self) co_return;
    if (!dissolved) {
        qWarning().noquote() << "delete team:" << dissolved.error().message;
        setToast(ToastState::faild, QStringLiteral("删除失败"), failureReason(dissolved.error()));
        co_return;
    }
    logOut();
    presentToast(ToastState::ok, QStringLiteral("成功"), QStringLiteral("已清除数据"));
    setShowToast(Toast {});
}

void FirestoreManager::enterDemoMode()
{
    ++m_demoEntries;
    setListeningTeam(this, std::nullopt);
    m_user->setCurrentUser(DemoData::user());
    m_team->setTeam(DemoData::team());
    setActiveOrderPool(DemoData::orders());
    setActiveOrderItemPool(DemoData::lineItems());
    setActiveShippingPool({DemoData::shipping()});
    Q_EMIT demoEntered();
}

// ---- version gate and team schema ------------------------------------------------------------------

QCoro::Task<void> FirestoreManager::checkForcedUpdate()
{
    // A start whose connection comes up a moment later (a person's own login, a server away) reads
    // what this copy kept, if anything, and the server's own answer once it answers: the check is not
    // skipped, nor left to an old copy, for the whole run.
    const bool kept = db()->isServingFromCache();
    if (kept && !m_versionCheckRetry)
        m_versionCheckRetry = connect(
            db(), &docdb::Database::reachabilityChanged, this,
            [this](bool up) {
                if (!up) return;
                disconnect(std::exchange(m_versionCheckRetry, {}));
                checkForcedUpdate();
            },
            // After the kept changes the copy sends first, which it reads from its own copy meanwhile.
            Qt::QueuedConnection);
    const Result<docdb::DocumentSnapshot> release = db()->document(docpath::globalsClient()).get();
    if (!release) {
        qWarning().noquote() << "version check:" << release.error().message
                             << (kept ? "- read again once the server answers" : "");
        co_return;
    }
    const VersionGateDecision decision
        = decideVersionGate(release->exists() ? std::optional(release->data()) : std::nullopt);
    if (decision.newVersionAvailable) setNewAppVersionAvalible(true);
    if (decision.forceUpdate) setForceUpdate(true);
}

void FirestoreManager::checkTeamSchemaVersion()
{
    if (teamNeedsSchemaUpgrade(m_team->team().id, m_team->team().teamVersion)) updateTeamVersion();
}

QCoro::Task<void> FirestoreManager::updateTeamVersion()
{
    QPointer<FirestoreManager> self(this);
    const AppTeam team = m_team->team();
    // Marking the team current without rewriting its documents would leave them old for good.
    if (!m_context.repair) {
        qWarning() << "team schema: no repair service, the team keeps its layout version";
        co_return;
    }
    const bool repaired = co_await m_context.repair->repairDocuments(team, QStringLiteral("meta"));
    if (!self) co_return;
    // A repair that stopped part-way leaves older documents behind; the version stays for the next run.
    if (!repaired) {
        qWarning() << "team schema: the document repair did not finish, the team keeps its layout version";
        co_return;
    }
    AppTeam upgraded = m_team->team();
    upgraded.teamVersion = kReleaseVersion;
    m_team->setTeam(upgraded);
    // A refused write is repeated by the next run, which reads the old version again.
    (void)db()->document(docpath::team(team.id)).update({{QStringLiteral("teamVersion"), kReleaseVersion}});
}

// ---- images and exports ----------------------------------------------------------------------------

std::shared_ptr<Uploader> FirestoreManager::makeUploader()
{
    QSettings &settings = cache().settings();
    Uploader::Options options;
    options.backendHost
        = m_context.client ? m_context.client->network().host() : backendsettings::backendBaseUrl(settings);
    options.objectStore
        = std::make_shared<storage::ObjectStore>(backendsettings::objectStoreConfig(settings));
    options.publicBase = backendsettings::pictureHost(settings);
    options.jpegData = [this](const QImage &image, int limit) { return jpegDataForUpload(image, limit); };
    options.toasts.present = [this](ToastState kind, const QString &title, const QString &subtitle) {
        presentToast(kind, title, subtitle);
    };
    options.toasts.hide = [this] { setShowToast(Toast {}); };
    options.clock = [this] { return now(); };
    options.written = [images = QPointer<imagecache::ImageCache>(m_context.images)](const QString &address) {
        if (images) images->replaced(address);
    };
    return std::make_shared<Uploader>(std::move(options));
}

QCoro::Task<std::optional<QString>> FirestoreManager::uploadAvatar(QString userId, QImage picture)
{
    const std::shared_ptr<Uploader> uploader = makeUploader();
    QPointer<FirestoreManager> self(this);
    QCoro::Task<std::optional<QString>> uploading
        = uploader->uploadAvatar(std::move(userId), std::move(picture));
    std::optional<QString> address = co_await std::move(uploading);
    // Its progress toasts are queued: hidden after them.
    if (self && address) hideToast();
    co_return address;
}

std::optional<QByteArray> FirestoreManager::jpegDataForUpload(const QImage &image, int limit)
{
    if (image.isNull()) {
        setShowToast(Toast {});
        return std::nullopt;
    }
    QImage upload = image;
    if (limit > 0) {
        const QSizeF target = uploadTargetSize(image.deviceIndependentSize(), limit, mainScreenScale());
        if (const auto resized = resizedImage(image, target.width(), target.height())) upload = *resized;
    }
    return jpegData(upload);
}

// ---- reachability ----------------------------------------------------------------------------------

void FirestoreManager::watchReachability()
{
    if (!m_context.client) return;
    Network &network = m_context.client->network();
    m_googleReachble = network.googleReachble();
    // The network's value now, not the signal's: a handler that overrules a change (a shared server
    // still away) emits again inside the first emission, and the older value would arrive last.
    connect(&network, &Network::googleReachbleChanged, this,
        [this, &network] { setGoogleReachble(network.googleReachble()); });
}

void FirestoreManager::setGoogleReachble(bool reachable)
{
    assign(this, m_googleReachble, reachable, &FirestoreManager::googleReachbleChanged);
}

void FirestoreManager::watchServerRefusal()
{
    docdb::Database *database = m_context.db;
    if (!database) return;
    m_serverRefusal = database->refusal();
    connect(database, &docdb::Database::refusalChanged, this, [this, database] {
        assign(this, m_serverRefusal, database->refusal(), &FirestoreManager::serverRefusalChanged);
    });
}

void FirestoreManager::reloadKeptChanges()
{
    QList<KeptChange> kept;
    if (docdb::Database *database = m_context.db) {
        const Result<QList<docdb::RefusedChange>> refused = database->refusedChanges();
        if (!refused)
            qWarning().noquote() << "docdb: cannot read the refused changes:" << refused.error().message;
        for (const docdb::RefusedChange &change : refused.valueOr({})) {
            KeptChange one {change.id, {}, change.madeAt};
            for (const docdb::Write &write : change.writes)
                if (!one.paths.contains(write.path)) one.paths.append(write.path);
            kept.append(one);
        }
    }
    if (m_keptChanges == kept) return;
    m_keptChanges = kept;
    Q_EMIT keptChangesChanged();
    Q_EMIT changed();
}

Result<void> FirestoreManager::resubmitKeptChanges()
{
    return settleKeptChanges(&docdb::Database::resendRefused,
        "cannot send the refused changes again:", QStringLiteral("重新提交失败"));
}

Result<void> FirestoreManager::discardKeptChanges()
{
    return settleKeptChanges(
        &docdb::Database::discardRefused, "cannot let the refused changes go:", QStringLiteral("放弃失败"));
}

Result<void> FirestoreManager::settleKeptChanges(
    Result<void> (docdb::Database::*settle)(const QList<qint64> &), const char *logText,
    const QString &failedTitle)
{
    QList<qint64> ids;
    for (const KeptChange &change : std::as_const(m_keptChanges))
        ids.append(change.id);
    const Result<void> settled = ids.isEmpty() || !db() ? Result<void>() : (db()->*settle)(ids);
    reloadKeptChanges();
    if (!settled) {
        qWarning().noquote() << "docdb:" << logText << settled.error().message;
        presentToast(ToastState::faild, failedTitle, failureReason(settled.error()));
    }
    return settled;
}

void FirestoreManager::watchIndexBuild()
{
    docdb::Database *database = m_context.db;
    if (!database) return;
    // The build starts with the database, before the store: its state now, then its reports.
    m_indexBuild = database->indexBuildState();
    connect(database, &docdb::Database::indexBuildProgress, this, [this](int built, int total) {
        setIndexBuild(built >= total ? std::pair {0, 0} : std::pair {built, total});
    });
    connect(database, &docdb::Database::indexBuildFailed, this, [this] { setIndexBuild({0, 0}, true); });
}

void FirestoreManager::setIndexBuild(std::pair<int, int> state, bool stopped)
{
    if (m_indexBuild == state && m_indexBuildStopped == stopped) return;
    m_indexBuild = state;
    m_indexBuildStopped = stopped;
    Q_EMIT indexBuildChanged();
}

#include "moc_firestoremanager.cpp"
