#pragma once

#include "model/result.h"

#include <QMainWindow>
#include <QSettings>
#include <memory>

class FirestoreManager;
class Keychain;
class LaunchView;
class LocalCache;
class RepairService;

class AppDelegate;
struct Areas;

namespace auth {
class Auth;
}
namespace messaging {
class DesktopNotifications;
class Messaging;
} // namespace messaging
namespace presence {
class Presence;
}
namespace docdb {
class Database;
}
namespace imagecache {
class ImageCache;
}
namespace updater {
class Updater;
}

// Opens the program's database. The one place that decides which database the program uses.
Result<std::unique_ptr<docdb::Database>> openDatabase();

// The team administrator's one-time setup of a shared server (run again after an upgrade): as the
// database's owner at \a ownerAddress, the documents' and accounts' tables, the program's indexes,
// the access rules, and the login role \a memberLogin every member's copy connects as, with
// \a memberPassword (an empty one keeps the role's password).
Result<void> setUpSharedServer(
    const QString &ownerAddress, const QString &memberLogin, const QByteArray &memberPassword);

// Mails a code for every password reset the members' copies of a server with access rules asked
// for, as the owner at \a ownerAddress; the number of mails sent.
Result<int> sendRequestedResetMails(const QString &ownerAddress);

// Recomputes the team's derived figures (monthly aggregate, clients' yearly sales, sizes' sold
// pieces) from its records, in the database at \a address or, when empty, the program's own.
Result<void> rebuildTeamFigures(const QString &teamId, const QString &address);

// Stores the exchange-rate quotes of a JSON or CSV file (rates::parseQuotes); the number of
// currencies stored.
Result<int> importRateQuotes(const QString &filePath, const QString &address);

// A shared server that was down at start could not confirm the kept session: once it answers and
// nobody is signed in (or the session was taken on trust meanwhile), the session is restored
// again. Lives as long as \a context.
void restoreSessionWhenServerReturns(docdb::Database &db, auth::Auth &accounts, QObject *context);

// The application: the updater, the database with its accounts and presence, push messaging, the
// device cache, the central store and the one window, all living until the program ends.
class VemorApp {
public:
    VemorApp();
    ~VemorApp();

    // Opens the database and its accounts, creates the store and the window, and starts the store once
    // a kept session has been signed in again.
    Result<void> start();

    QMainWindow *window() const { return m_window.get(); }
    LaunchView *launchView() const { return m_launchView; }
    FirestoreManager *store() const { return m_store.get(); }
    updater::Updater &updater() const { return *m_updater; }

private:
    QSettings m_settings;
    std::unique_ptr<updater::Updater> m_updater;
    std::unique_ptr<Keychain> m_keychain;
    std::unique_ptr<docdb::Database> m_db;
    std::unique_ptr<auth::Auth> m_auth;
    std::unique_ptr<presence::Presence> m_presence;
    std::unique_ptr<messaging::Messaging> m_messaging;
    std::unique_ptr<messaging::DesktopNotifications> m_notifications;
    std::unique_ptr<AppDelegate> m_appDelegate;
    std::unique_ptr<LocalCache> m_cache;
    std::unique_ptr<RepairService> m_repair;
    std::unique_ptr<FirestoreManager> m_store;
    std::unique_ptr<Areas> m_areas;
    std::unique_ptr<imagecache::ImageCache> m_images;
    std::unique_ptr<QMainWindow> m_window;
    LaunchView *m_launchView = nullptr;
};
