#pragma once

#include "backend/uploads.h"
#include "model/brandrecords.h"
#include "model/enums.h"
#include "model/orderrecords.h"
#include "model/serverkey.h"
#include "model/shippingrecords.h"
#include "model/toast.h"
#include "platform/auth/auth.h"
#include "platform/docdb/listener.h"
#include "platform/docdb/snapshot.h"
#include "store/cachewriter.h"
#include "store/livelistmodel.h"
#include "store/localcache.h"
#include "store/relaterecords.h"
#include "store/storecontext.h"
#include "store/teammodel.h"
#include "store/usermodel.h"
#include "ui/feedback.h"

#include <QImage>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// The help sheet's request: shown or not, its topic, the month it explains, the symbol shown with it.
// The help buttons of the shared controls read and write it in this form.
using ShowHelp = ui::HelpRequest;

// The central store: the one observable state object every screen reads. It owns the sub-models, the
// live pools of open records, the list filters, the toast and help state, the version flags and the
// registrations of its listeners. Every published property has a change signal that fires only on
// change; `changed` fires for every published change, a sub-model's one event-loop turn later.
class DesktopPanels;
class Session;

class FirestoreManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(Toast showToast READ showToast WRITE setShowToast NOTIFY showToastChanged)
    Q_PROPERTY(UserModel *user READ user CONSTANT)
    Q_PROPERTY(TeamModel *team READ team CONSTANT)
    Q_PROPERTY(QList<Order> activeOrderPool READ activeOrderPool WRITE setActiveOrderPool NOTIFY
            activeOrderPoolChanged)
    Q_PROPERTY(QList<OrderLineItem> activeOrderItemPool READ activeOrderItemPool WRITE setActiveOrderItemPool
            NOTIFY activeOrderItemPoolChanged)
    Q_PROPERTY(QList<Shipping> activeShippingPool READ activeShippingPool WRITE setActiveShippingPool NOTIFY
            activeShippingPoolChanged)
    Q_PROPERTY(QList<Order> orderList READ orderList WRITE setOrderList NOTIFY orderListChanged)
    Q_PROPERTY(QList<OrderLineItem> orderListItems READ orderListItems WRITE setOrderListItems NOTIFY
            orderListItemsChanged)
    Q_PROPERTY(
        QList<OrderLineItem> lineItemList READ lineItemList WRITE setLineItemList NOTIFY lineItemListChanged)
    Q_PROPERTY(
        QList<Order> itemListOrders READ itemListOrders WRITE setItemListOrders NOTIFY itemListOrdersChanged)
    Q_PROPERTY(
        QList<Shipping> shippingList READ shippingList WRITE setShippingList NOTIFY shippingListChanged)
    Q_PROPERTY(std::optional<QString> orderNavigator READ orderNavigator WRITE setOrderNavigator NOTIFY
            orderNavigatorChanged)
    Q_PROPERTY(std::optional<QString> shippingNavigator READ shippingNavigator WRITE setShippingNavigator
            NOTIFY shippingNavigatorChanged)
    Q_PROPERTY(std::optional<QString> brandNavigator READ brandNavigator WRITE setBrandNavigator NOTIFY
            brandNavigatorChanged)
    Q_PROPERTY(
        QString lineItemFilter READ lineItemFilter WRITE setLineItemFilter NOTIFY lineItemFilterChanged)
    Q_PROPERTY(
        QString orderListFilter READ orderListFilter WRITE setOrderListFilter NOTIFY orderListFilterChanged)
    Q_PROPERTY(QString shippingListFilter READ shippingListFilter WRITE setShippingListFilter NOTIFY
            shippingListFilterChanged)
    Q_PROPERTY(bool initializingState READ initializingState WRITE setInitializingState NOTIFY
            initializingStateChanged)
    Q_PROPERTY(
        bool loginInProgress READ loginInProgress WRITE setLoginInProgress NOTIFY loginInProgressChanged)
    Q_PROPERTY(ShowHelp showHelp READ showHelp WRITE setShowHelp NOTIFY showHelpChanged)
    Q_PROPERTY(int homeTab READ homeTab WRITE setHomeTab NOTIFY homeTabChanged)
    Q_PROPERTY(bool newAppVersionAvalible READ newAppVersionAvalible WRITE setNewAppVersionAvalible NOTIFY
            newAppVersionAvalibleChanged)
    Q_PROPERTY(bool forceUpdate READ forceUpdate WRITE setForceUpdate NOTIFY forceUpdateChanged)
    Q_PROPERTY(QList<uploadQueItem> uploadQue READ uploadQue WRITE setUploadQue NOTIFY uploadQueChanged)

public:
    struct Options {
        StoreContext context;
        // Seconds since 1970; the system clock when not set.
        std::function<qint64()> clock;
        // How long a toast other than a loading one stays up.
        std::chrono::milliseconds toastDuration {2000};
        // Runs the timed steps (toast take-down, cache writes); the event loop's timer when not set.
        Scheduler schedule;
        // The desktop's file panels every screen uses (not owned); the standard panels when not set.
        DesktopPanels *panels = nullptr;
    };

    // Builds the state, the sub-models (user, team) and restores the cached team and pools when the
    // saved user is a member of the cached team.
    explicit FirestoreManager(Options options, QObject *parent = nullptr);
    ~FirestoreManager() override;

    // Starts the sign-in watch and the version check.
    void start();

    // What screens get of the store: team, user, clock, toasts, help, pictures and file panels.
    Session *session() const { return m_session; }

    const StoreContext &context() const { return m_context; }
    docdb::Database *db() const { return m_context.db; }
    LocalCache &cache() const { return *m_context.cache; }
    // The picture cache for views and delegates; null in tests that show no pictures.
    imagecache::ImageCache *imageCache() const { return m_context.images; }
    qint64 now() const;

    UserModel *user() const { return m_user; }
    TeamModel *team() const { return m_team; }

    const Toast &showToast() const { return m_showToast; }
    void setShowToast(const Toast &toast);
    // The pools are live list models; these give their records for callers that need the values.
    const QList<Order> &activeOrderPool() const { return m_activeOrderPool->records(); }
    void setActiveOrderPool(const QList<Order> &pool);
    const QList<OrderLineItem> &activeOrderItemPool() const { return m_activeOrderItemPool->records(); }
    void setActiveOrderItemPool(const QList<OrderLineItem> &pool);
    const QList<Shipping> &activeShippingPool() const { return m_activeShippingPool->records(); }
    void setActiveShippingPool(const QList<Shipping> &pool);
    // The pools as item models for list views: rows follow the database change by change.
    RecordListModel<Order> *activeOrderPoolModel() const { return m_activeOrderPool; }
    RecordListModel<OrderLineItem> *activeOrderItemPoolModel() const { return m_activeOrderItemPool; }
    RecordListModel<Shipping> *activeShippingPoolModel() const { return m_activeShippingPool; }
    const QList<Order> &orderList() const { return m_orderList; }
    void setOrderList(const QList<Order> &list);
    const QList<OrderLineItem> &orderListItems() const { return m_orderListItems; }
    void setOrderListItems(const QList<OrderLineItem> &list);
    // A next page of orders and their line items, added at the ends of both lists in place.
    void appendToOrderList(const QList<Order> &orders, const QList<OrderLineItem> &items);
    const QList<OrderLineItem> &lineItemList() const { return m_lineItemList; }
    void setLineItemList(const QList<OrderLineItem> &list);
    const QList<Order> &itemListOrders() const { return m_itemListOrders; }
    void setItemListOrders(const QList<Order> &list);
    // A next page of line items and the orders of theirs not listed yet, added in place.
    void appendToLineItemList(const QList<OrderLineItem> &items, const QList<Order> &orders);
    // Line items of the list changed where they stand: each (place, record) put in its place.
    void replaceInLineItemList(const QList<std::pair<qsizetype, OrderLineItem>> &items);
    const QList<Shipping> &shippingList() const { return m_shippingList; }
    void setShippingList(const QList<Shipping> &list);
    const std::optional<QString> &orderNavigator() const { return m_orderNavigator; }
    void setOrderNavigator(const std::optional<QString> &id);
    const std::optional<QString> &shippingNavigator() const { return m_shippingNavigator; }
    void setShippingNavigator(const std::optional<QString> &id);
    const std::optional<QString> &brandNavigator() const { return m_brandNavigator; }
    void setBrandNavigator(const std::optional<QString> &id);
    const QString &lineItemFilter() const { return m_lineItemFilter; }
    void setLineItemFilter(const QString &filter);
    const QString &orderListFilter() const { return m_orderListFilter; }
    void setOrderListFilter(const QString &filter);
    const QString &shippingListFilter() const { return m_shippingListFilter; }
    void setShippingListFilter(const QString &filter);
    bool initializingState() const { return m_initializingState; }
    void setInitializingState(bool state);
    bool loginInProgress() const { return m_loginInProgress; }
    void setLoginInProgress(bool inProgress);
    const ShowHelp &showHelp() const { return m_showHelp; }
    void setShowHelp(const ShowHelp &help);
    int homeTab() const { return m_homeTab; }
    // 1 to 9 ask the main window for one of its nine screens, also when the same value is asked
    // again (tabRequested); any other value is ignored.
    void setHomeTab(int tab);
    bool newAppVersionAvalible() const { return m_newAppVersionAvalible; }
    void setNewAppVersionAvalible(bool available);
    bool forceUpdate() const { return m_forceUpdate; }
    void setForceUpdate(bool force);
    const QList<uploadQueItem> &uploadQue() const { return m_uploadQue; }
    void setUploadQue(const QList<uploadQueItem> &queue);

    const std::optional<docdb::ListenerRegistration> &activeOrderPoolListener() const
    {
        return m_activeOrderPool->registration();
    }
    const std::optional<docdb::ListenerRegistration> &activeLineItemPoolListener() const
    {
        return m_activeOrderItemPool->registration();
    }
    const std::optional<docdb::ListenerRegistration> &activeShippingPoolListener() const
    {
        return m_activeShippingPool->registration();
    }
    auth::ListenerHandle authHandle() const { return m_authHandle; }

    // Toasts. presentToast may be called from any thread; the toast changes on a later turn of the
    // main event loop. A toast other than a loading one is taken down after the toast duration,
    // unless a newer toast has been raised meanwhile.
    void presentToast(ToastState type, const QString &title, const QString &subtitle);
    void setToast(ToastState type, const QString &title, const QString &subtitle);
    // Takes the toast down after every toast presented so far has been shown: a loading toast
    // presented just before a fast ending must not outlive it.
    void hideToast();

    // Sign-in start-up and listeners. Names: "orderList", "shippingList", "auth"; others do nothing.
    void startListener(const QString &name);
    auth::ListenerHandle startAuthListener();
    QCoro::Task<void> restoreSession();
    QCoro::Task<void> loadTeamAndStartListeners();
    // The pool queries: the team's unfinished line items, orders and shipments.
    docdb::Query activeLineItemPoolQuery() const;
    docdb::Query activeOrderPoolQuery() const;
    docdb::Query activeShippingPoolQuery() const;
    // Each points its pool at its query and returns the listener's registration.
    docdb::ListenerRegistration makeActiveLineItemPoolListener();
    docdb::ListenerRegistration makeActiveOrderPoolListener();
    docdb::ListenerRegistration startShippingPoolListener();
    // Writes every pending cached list now (the cache is otherwise written at most once a second).
    void flushCache();
    // Where the areas' models write their cached lists: coalesced, flushed at exit, dropped at log-out.
    CacheWriter &cacheWriter() { return m_cacheWriter; }
    // Detaches the listeners at once; the published state and the cached keys are reset on the next
    // turn of the event loop.
    void logOut();
    // The leader's team wipe: the team loses its members to the service account, the leader's record
    // leaves it, and the leader is logged out.
    QCoro::Task<void> deleteTeam();
    // The writes of a team's dissolution, shared with the leader's account deletion: the team
    // document loses every member to the service account, then every user record that names the
    // team (the leader's included) leaves it. Refused unless the signed-in user leads a real team;
    // the team stays dissolved when the user records fail.
    QCoro::Task<Result<void>> dissolveTeamDocuments();
    // The signed-in account leads the published team (not the demo team).
    bool canDissolveTeam() const;

    // The demo account: the built-in sample records, no sign-in, no listener.
    void enterDemoMode();

    // Version gate and team schema check.
    QCoro::Task<void> checkForcedUpdate();
    void checkTeamSchemaVersion();
    QCoro::Task<void> updateTeamVersion();

    // Uploads a user's picture through the object store and backend the settings name; its public
    // address, or none after the upload's own failure toast.
    QCoro::Task<std::optional<QString>> uploadAvatar(QString userId, QImage picture);

    // The one upload road's mover, for one upload's time: the object store and backend the settings
    // name, the store's toasts, and the image cache told of every object written. It writes no record.
    std::shared_ptr<Uploader> makeUploader();

    // JPEG bytes of a picture scaled for upload (limit <= 0: its own size). An empty picture gives none
    // and takes down the toast.
    std::optional<QByteArray> jpegDataForUpload(const QImage &image, int limit);

Q_SIGNALS:
    void showToastChanged();
    void activeOrderPoolChanged();
    void activeOrderItemPoolChanged();
    void activeShippingPoolChanged();
    void orderListChanged();
    void orderListItemsChanged();
    void lineItemListChanged();
    void itemListOrdersChanged();
    void shippingListChanged();
    void orderNavigatorChanged();
    void shippingNavigatorChanged();
    void brandNavigatorChanged();
    void lineItemFilterChanged();
    void orderListFilterChanged();
    void shippingListFilterChanged();
    void initializingStateChanged();
    void loginInProgressChanged();
    void showHelpChanged();
    void homeTabChanged();
    void newAppVersionAvalibleChanged();
    void forceUpdateChanged();
    void uploadQueChanged();
    // Every request for a main screen (homeTab 1 to 9), repeated requests included.
    void tabRequested(Tab tab);
    // Any published change of the store or, one turn later, of a sub-model.
    void changed();
    // The session's life, for the areas' models that follow it: a team was loaded and the pools
    // started; the listeners were taken down (log-out, team change); the published state was reset
    // after a log-out; the demo account was entered.
    void teamReady();
    void listenersRemoved();
    void sessionCleared();
    void demoEntered();
    // A new team's starter brands were stored; nothing may follow the brand collection yet.
    void brandsSeeded(const QList<Brand> &brands);

private:
    void onAuthStateChanged(const std::optional<auth::AuthUser> &user);
    // The sign-in start's "nobody is signed in": logs out, unless the demo is shown, which has no
    // account to sign out of (the answer can come after the user entered it).
    void nobodySignedIn();
    QCoro::Task<void> signInStartUp(QString uid);
    QCoro::Task<void> logOutReset();
    // The uid signed in to the accounts service, none when nobody is.
    std::optional<QString> signedInAccount() const;
    void restoreFromCache();
    void migrateRetiredShippingStatus();
    void reportDecodeFailure(const DecodeFailure &failure, FeatureType kind) const;
    // The one pool handler: decode failures go to the repair, errors to the log, every applied
    // change to the pool's signal and, coalesced, to the pool's cache entry.
    template<class T>
    void bindPool(RecordListModel<T> *pool, const QString &cacheKey, FeatureType kind, const char *logPrefix,
        void (FirestoreManager::*signal)());

    StoreContext m_context;
    std::function<qint64()> m_clock;
    std::chrono::milliseconds m_toastDuration;
    Scheduler m_schedule;
    std::unique_ptr<DesktopPanels> m_ownPanels;
    Session *m_session = nullptr;

    Toast m_showToast;
    UserModel *m_user = nullptr;
    TeamModel *m_team = nullptr;
    CacheWriter m_cacheWriter;
    RecordListModel<Order> *m_activeOrderPool = nullptr;
    RecordListModel<OrderLineItem> *m_activeOrderItemPool = nullptr;
    RecordListModel<Shipping> *m_activeShippingPool = nullptr;
    QList<Order> m_orderList;
    QList<OrderLineItem> m_orderListItems;
    QList<OrderLineItem> m_lineItemList;
    QList<Order> m_itemListOrders;
    QList<Shipping> m_shippingList;
    std::optional<QString> m_orderNavigator;
    std::optional<QString> m_shippingNavigator;
    std::optional<QString> m_brandNavigator;
    QString m_lineItemFilter = QStringLiteral("待采购");
    QString m_orderListFilter = QStringLiteral("处理中");
    QString m_shippingListFilter = QStringLiteral("待操作");
    bool m_initializingState = false;
    bool m_loginInProgress = false;
    ShowHelp m_showHelp;
    int m_homeTab = 0;
    bool m_newAppVersionAvalible = false;
    bool m_forceUpdate = false;
    // A version check made before the server was reached reads again once it answers.
    QMetaObject::Connection m_versionCheckRetry;
    QList<uploadQueItem> m_uploadQue;
    auth::ListenerHandle m_authHandle = 0;
    // Bumped by every raised toast; a take-down only lowers the toast it was scheduled for.
    quint64 m_toastGeneration = 0;
    // Counts the demo's entries: a log-out's reset on a later turn leaves a demo entered meanwhile.
    quint64 m_demoEntries = 0;

    // ---- reachability ----------------------------------------------------------------------------
    // The backend transport's network flag, republished so that views never reach the transport:
    // false once the network is reported lost; always true without a backend client.
    Q_PROPERTY(bool googleReachble READ googleReachble NOTIFY googleReachbleChanged)
public:
    bool googleReachble() const { return m_googleReachble; }
Q_SIGNALS:
    void googleReachbleChanged();

private:
    void watchReachability();
    void setGoogleReachble(bool reachable);
    bool m_googleReachble = true;

    // Why the team's shared server keeps this copy out while it answers (its key is wanted, or the
    // person's own login was shut), republished so that views never reach the database; None for a
    // local file and while the server is only away.
public:
    ServerRefusal serverRefusal() const { return m_serverRefusal; }
Q_SIGNALS:
    void serverRefusalChanged();

private:
    void watchServerRefusal();
    ServerRefusal m_serverRefusal = ServerRefusal::None;

    // ---- changes the shared server refused -------------------------------------------------------
    // What the person changed while the server was away and the server then refused: kept on this
    // computer (the server's content shows meanwhile) until the person sends it again or lets it go,
    // republished so that views never reach the database. Empty on a local file.
public:
    struct KeptChange {
        qint64 id = 0;
        // The records it writes.
        QStringList paths;
        // When it was made, seconds since 1970 (0: unknown).
        qint64 madeAt = 0;

        bool operator==(const KeptChange &) const = default;
    };
    const QList<KeptChange> &keptChanges() const { return m_keptChanges; }
    // Sends every kept change again, over the server's current content, as a change made now; one the
    // server refuses again is kept and told again. A failure is told by a toast and returned.
    Result<void> resubmitKeptChanges();
    // Lets every kept change go for good.
    Result<void> discardKeptChanges();
Q_SIGNALS:
    void keptChangesChanged();

private:
    void reloadKeptChanges();
    // Sends again or lets go every kept change; a failure is logged and told under failedTitle.
    Result<void> settleKeptChanges(Result<void> (docdb::Database::*settle)(const QList<qint64> &),
        const char *logText, const QString &failedTitle);
    QList<KeptChange> m_keptChanges;

    // ---- index build ---------------------------------------------------------------------------
    // The database's background index build, republished so that views never reach the database:
    // indexes built and all it builds, {0, 0} when none runs (queries answer meanwhile, slower).
public:
    std::pair<int, int> indexBuild() const { return m_indexBuild; }
    // The build failed on its last try and stopped until the next start.
    bool indexBuildStopped() const { return m_indexBuildStopped; }
Q_SIGNALS:
    void indexBuildChanged();

private:
    void watchIndexBuild();
    void setIndexBuild(std::pair<int, int> state, bool stopped = false);
    std::pair<int, int> m_indexBuild {0, 0};
    bool m_indexBuildStopped = false;
};
