#pragma once

#include "model/enums.h"
#include "model/serverkey.h"
#include "model/toast.h"
#include "ui/feedback.h"

#include <QObject>
#include <QString>

class DesktopPanels;
class FirestoreManager;
class LocalCache;
class QWidget;
class TeamModel;
class UserModel;

namespace imagecache {
class ImageCache;
}
namespace ui {
class alertToastModifier;
}

// What a screen needs of the signed-in session: the team and the user, the clock, the toasts and the
// help panel, the picture cache, the device's remembered choices and the desktop's file panels. Views
// take this instead of the store, so they never reach the database, the sign-in service or the
// network. Made and owned by the store.
class Session : public QObject {
    Q_OBJECT
public:
    Session(FirestoreManager &store, DesktopPanels &panels, QObject *parent = nullptr);

    TeamModel *team() const;
    UserModel *user() const;
    // The published team's id; empty before a team is loaded.
    QString teamId() const;
    // The built-in sample account, in which destructive operations are refused.
    bool isDemo() const;
    // Seconds since 1970 from the store's clock.
    qint64 now() const;
    imagecache::ImageCache *imageCache() const;
    LocalCache &cache() const;
    DesktopPanels &panels() const { return m_panels; }
    // False while the network (or the shared server) is reported lost.
    bool googleReachble() const;
    // The team's data is on its shared server; false when it is in this computer's database file.
    bool dataOnServer() const;
    // Why the shared server keeps this copy out while it answers (FirestoreManager::serverRefusal).
    ServerRefusal serverRefusal() const;

    const Toast &showToast() const;
    void setShowToast(const Toast &toast);
    // Raised on a later turn of the event loop; see FirestoreManager::presentToast.
    void presentToast(ToastState type, const QString &title, const QString &subtitle);
    void setToast(ToastState type, const QString &title, const QString &subtitle);
    void hideToast();

    const ui::HelpRequest &showHelp() const;
    void setShowHelp(const ui::HelpRequest &help);
    // Asks the main window for one of its screens (1 to 9).
    void setHomeTab(int tab);

Q_SIGNALS:
    void showToastChanged();
    void showHelpChanged();
    void googleReachbleChanged();
    void serverRefusalChanged();

private:
    // The sheets' toasts follow the store's and the client model's.
    friend ui::alertToastModifier *followStoreToasts(Session &session, QWidget *host);

    FirestoreManager &m_store;
    DesktopPanels &m_panels;
};
