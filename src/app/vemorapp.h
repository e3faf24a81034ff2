#pragma once

#include "app/appservices.h"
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
    std::unique_ptr<AppServices> m_services;
    // The person declined the server key at start: restoring the kept session does not ask again.
    bool m_keyDeclined = false;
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
