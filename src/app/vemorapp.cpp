#include "app/vemorapp.h"

#include "app/checkforupdates.h"
#include "app/launchview.h"
#include "app/thumbnailview.h"
#include "backend/vemorclient.h"
#include "platform/auth/auth.h"
#include "platform/docdb/docdb.h"
#include "platform/keychain/keychain.h"
#include "platform/updater/updater.h"
#include "store/firestoremanager.h"
#include "store/localcache.h"
#include "ui/feedback.h"

#include <QApplication>
#include <QDebug>
#include <QMenuBar>
#include <QMessageBox>

Result<std::unique_ptr<docdb::Database>> openDatabase()
{
    // The embedded SQLite file under the user's data folder, or the team's server when its setting is set.
    return docdb::Database::openConfigured();
}

VemorApp::VemorApp()
    : m_updater(std::make_unique<updater::Updater>())
    , m_keychain(std::make_unique<SystemKeychain>())
    , m_auth(std::make_unique<auth::MemoryAuth>())
{
}

VemorApp::~VemorApp()
{
    // The window's views hold the store; they go first.
    m_window.reset();
    m_store.reset();
}

Result<void> VemorApp::start()
{
    Result<std::unique_ptr<docdb::Database>> db = openDatabase();
    if (!db) return db.error();
    m_db = std::move(db).value();
    m_cache = std::make_unique<LocalCache>(m_settings, m_keychain.get());

    VemorClient &client = VemorClient::shared();
    client.setDatabase(m_db.get());
    auth::Auth *authService = m_auth.get();
    client.network().setIdentity(Identity {[authService]() -> std::optional<QString> {
                                               if (const auto user = authService->currentUser())
                                                   return user->uid;
                                               return std::nullopt;
                                           },
        []() -> QCoro::Task<Result<QString>> {
            co_return makeError(ErrorCode::Unauthenticated, QStringLiteral("no ID token"));
        }});

    FirestoreManager::Options options;
    options.context = StoreContext {m_db.get(), m_auth.get(), m_cache.get(), &client, nullptr};
    m_store = std::make_unique<FirestoreManager>(options);

    FirestoreManager *store = m_store.get();
    ui::setToastPresenter([store](ToastState kind, const QString &title, const QString &subtitle) {
        store->presentToast(kind, title, subtitle);
    });
    ui::setDefaultHelpAccess(ui::HelpAccess {[store] { return store->showHelp(); },
        [store](const ui::HelpRequest &help) { store->setShowHelp(help); }});
    ThumbnailView::installAsThumbnailFactory();

    m_window = std::make_unique<QMainWindow>();
    m_window->setWindowTitle(QStringLiteral("VemorERP"));
    QMenu *appMenu = m_window->menuBar()->addMenu(QStringLiteral("VemorERP"));
    appMenu->addAction(QStringLiteral("关于 VemorERP"), m_window.get(), [window = m_window.get()] {
        QMessageBox::about(window, QStringLiteral("VemorERP"),
            QStringLiteral("VemorERP %1").arg(QApplication::applicationVersion()));
    });
    appMenu->addAction(makeCheckForUpdatesAction(*m_updater, appMenu));
    appMenu->addSeparator();
    appMenu->addAction(QStringLiteral("退出"), QKeySequence::Quit, qApp, &QApplication::quit);

    updater::Updater *updater = m_updater.get();
    m_launchView = new LaunchView(*m_store, [updater] {
        // Without a feed there is nowhere to update from yet.
        if (updater->canCheckForUpdates())
            updater->checkForUpdates();
        else
            qWarning() << "update: no update feed configured";
    });
    m_window->setCentralWidget(m_launchView);
    m_window->resize(1400, 800);
    m_store->start();
    return {};
}
