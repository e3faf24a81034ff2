#include "app/vemorapp.h"

#include "app/appdelegate.h"
#include "app/areas.h"
#include "app/checkforupdates.h"
#include "app/launchview.h"
#include "app/serverkeyquestion.h"
#include "backend/vemorclient.h"
#include "maintenance/data/repairrules.h"
#include "maintenance/data/repairservice.h"
#include "model/serverkey.h"
#include "platform/imagecache/imagecache.h"
#include "platform/keychain/keychain.h"
#include "platform/messaging/desktopnotifications.h"
#include "platform/messaging/messaging.h"
#include "platform/presence/presence.h"
#include "platform/storage/objectstore.h"
#include "platform/updater/updater.h"
#include "store/firestoremanager.h"
#include "store/localcache.h"
#include "store/navigator.h"
#include "store/storetoasts.h"
#include "ui/controlcontext.h"

#include <QApplication>
#include <QDebug>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <qcoro/qcorotask.h>

namespace {

QCoro::Task<std::optional<QByteArray>> noKeyGiven()
{
    co_return std::nullopt;
}

} // namespace

VemorApp::VemorApp()
    : m_updater(std::make_unique<updater::Updater>())
    , m_keychain(std::make_unique<SystemKeychain>())
{
}

VemorApp::~VemorApp()
{
    // The window's views hold the store; they go first. Presence then says goodbye while the
    // database is still open.
    m_window.reset();
    m_areas.reset();
    m_store.reset();
    m_repair.reset();
    m_presence.reset();
}

Result<void> VemorApp::start()
{
    // A shared server lets a copy reach its sign-in with the team's key only: asked once per
    // server, then kept in the keychain.
    const QString server = configuredSharedServer();
    QByteArray serverKey;
    if (!server.isEmpty()) {
        const auto kept = QCoro::waitFor(m_keychain->read(serverKeyEntry(server)));
        if (kept && kept->has_value()) serverKey = **kept;
    }
    AppServices::KeyPrompt askLater = [this](QString asked, ServerKeyAsk why) {
        if (m_keyDeclined) return noKeyGiven();
        return askServerKeyOver(m_window.get(), m_store.get(), std::move(asked), why);
    };
    Result<std::unique_ptr<AppServices>> services = AppServices::open(m_keychain.get(), serverKey, askLater);
    bool keyGiven = false;
    while (!services && !server.isEmpty() && services.error().code == ErrorCode::Unauthenticated) {
        const ServerKeyAsk why = keyGiven ? ServerKeyAsk::Wrong
            : serverKey.isEmpty()         ? ServerKeyAsk::Missing
                                          : ServerKeyAsk::Changed;
        const std::optional<QByteArray> given = askServerKeyNow(server, why);
        if (!given) {
            // Said in one sentence; the window opens all the same, on the sign-in, which asks for
            // the key again. The kept session cannot be checked without the key, so its restore
            // does not ask at once a second time.
            QMessageBox::information(nullptr, QStringLiteral("VemorERP"), serverKeyMissingText(why));
            m_keyDeclined = true;
            // A kept key the server changed stays known as such, for the sign-in's question.
            if (why != ServerKeyAsk::Changed) serverKey.clear();
            keyGiven = false;
            services
                = AppServices::open(m_keychain.get(), serverKey, askLater, AppServices::KeyRefused::Wait);
            break;
        }
        serverKey = *given;
        keyGiven = true;
        services = AppServices::open(m_keychain.get(), serverKey, askLater);
    }
    if (!services) return services.error();
    if (keyGiven) {
        const auto kept = QCoro::waitFor(m_keychain->write(serverKeyEntry(server), serverKey));
        if (!kept)
            qDebug().noquote() << "no keychain, the server key is asked again next time:"
                               << kept.error().message;
    }
    m_services = std::move(services).value();
    docdb::Database *db = m_services->db();
    auth::Auth *accounts = m_services->accounts();
    m_presence = std::make_unique<presence::Presence>(db);
    m_messaging = std::make_unique<messaging::Messaging>(&m_settings);
    m_notifications = std::make_unique<messaging::DesktopNotifications>();
    m_appDelegate = std::make_unique<AppDelegate>(*m_messaging, *m_notifications);
    m_cache = std::make_unique<LocalCache>(m_settings, m_keychain.get(),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/cache"));

    VemorClient &client = VemorClient::shared();
    client.setDatabase(db);
    client.network().setIdentity(accountIdentity(accounts));

    repair::RepairOptions repairs;
    repairs.currentUserId = [accounts = accounts] { return accountIdentity(accounts).currentUid(); };
    repairs.cache = m_cache.get();
    m_repair = std::make_unique<RepairService>(db, repairs);

    FirestoreManager::Options options;
    imagecache::Options pictures;
    pictures.localFolder = storage::ObjectStore::defaultLocalRoot();
    m_images = std::make_unique<imagecache::ImageCache>(pictures);
    options.context = StoreContext {db, accounts, m_cache.get(), &client, m_repair.get(), m_presence.get(),
        m_messaging.get(), m_images.get()};
    m_store = std::make_unique<FirestoreManager>(options);

    FirestoreManager *store = m_store.get();
    // A repair that did not finish is logged for the team; the user hears of it once per kind.
    QObject::connect(m_repair.get(), &RepairService::repairFailedOnce, store, [store](FeatureType kind) {
        store->presentToast(ToastState::alert, repair::kRepairFailedTitle, repair::repairFailedText(kind));
    });
    m_areas = std::make_unique<Areas>(*store);

    m_window = std::make_unique<QMainWindow>();
    // What the shared controls of every screen and sheet of the window report to.
    auto *controls = new ui::ControlContext(m_window.get());
    controls->presentToast = [store](ToastState kind, const QString &title, const QString &subtitle) {
        store->presentToast(kind, title, subtitle);
    };
    controls->help = ui::HelpAccess {[store] { return store->showHelp(); },
        [store](const ui::HelpRequest &help) { store->setShowHelp(help); }};
    controls->images = m_images.get();
    m_window->setWindowTitle(QStringLiteral("VemorERP"));
    QMenu *appMenu = m_window->menuBar()->addMenu(QStringLiteral("VemorERP"));
    appMenu->addAction(QStringLiteral("关于 VemorERP"), m_window.get(), [window = m_window.get()] {
        QMessageBox::about(window, QStringLiteral("VemorERP"),
            QStringLiteral("VemorERP %1").arg(QApplication::applicationVersion()));
    });
    appMenu->addAction(makeCheckForUpdatesAction(*m_updater, appMenu));
    appMenu->addSeparator();
    appMenu->addAction(QStringLiteral("退出"), QKeySequence::Quit, qApp, &QApplication::quit);
    // The support page also opens from the help menu, from any screen.
    QMenu *helpMenu = m_window->menuBar()->addMenu(QStringLiteral("帮助"));
    QAction *support = helpMenu->addAction(QStringLiteral("寻求帮助"), m_window.get(), [this] {
        QWidget *page = m_areas->navigator().supportPage(nullptr);
        makeSheet(
            *m_areas->store.session(), m_window.get(), page, QSize(760, 620), QStringLiteral("supportPage"))
            ->open();
    });
    support->setObjectName(QStringLiteral("supportPage"));

    updater::Updater *updater = m_updater.get();
    // None by default: a copy checks for updates only where its settings name a feed.
    updater->setFeedUrl(QUrl(m_settings.value(QStringLiteral("updateFeedURL")).toString()));
    QObject::connect(updater, &updater::Updater::checkStarted, m_window.get(),
        [updater, window = m_window.get()](const QUrl &feed) {
            const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                + QStringLiteral("/updates");
            (void)runUpdateCheck(*updater, feed, folder, window);
        });
    m_launchView = new LaunchView(*m_areas, [updater] {
        // Without a feed there is nowhere to update from yet.
        if (updater->canCheckForUpdates())
            updater->checkForUpdates();
        else
            qWarning() << "update: no update feed configured";
    });
    m_window->setCentralWidget(m_launchView);
    m_window->resize(1400, 800);
    m_appDelegate->applicationDidFinishLaunching();
    // The store's sign-in watch must not see "nobody" before the kept session is back.
    m_services->restoreSession(store, [this, store] {
        m_keyDeclined = false;
        store->start();
    });
    return {};
}
