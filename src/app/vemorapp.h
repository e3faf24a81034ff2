#pragma once

#include "model/result.h"

#include <QMainWindow>
#include <QSettings>
#include <memory>

class FirestoreManager;
class Keychain;
class LaunchView;
class LocalCache;

namespace auth {
class Auth;
}
namespace docdb {
class Database;
}
namespace updater {
class Updater;
}

// Opens the program's database. The one place that decides which database the program uses.
Result<std::unique_ptr<docdb::Database>> openDatabase();

// The application: the updater, the sign-in service, the database, the device cache, the central
// store and the one window, all living until the program ends.
class VemorApp {
public:
    VemorApp();
    ~VemorApp();

    // Opens the database, creates the store and the window and starts the store.
    Result<void> start();

    QMainWindow *window() const { return m_window.get(); }
    LaunchView *launchView() const { return m_launchView; }
    FirestoreManager *store() const { return m_store.get(); }
    updater::Updater &updater() const { return *m_updater; }

private:
    QSettings m_settings;
    std::unique_ptr<updater::Updater> m_updater;
    std::unique_ptr<Keychain> m_keychain;
    std::unique_ptr<auth::Auth> m_auth;
    std::unique_ptr<docdb::Database> m_db;
    std::unique_ptr<LocalCache> m_cache;
    std::unique_ptr<FirestoreManager> m_store;
    std::unique_ptr<QMainWindow> m_window;
    LaunchView *m_launchView = nullptr;
};
