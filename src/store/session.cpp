/*
 * Passes a screen's questions and requests on to the store and repeats four of the store's signals
 * as its own. It keeps no copy of any value, so a getter called after a signal reads the store's
 * current state.
 */
#include "store/session.h"

#include "model/demodata.h"
#include "platform/docdb/docdb.h"
#include "store/firestoremanager.h"

// Both arguments are kept as references, so they must outlive the session.
Session::Session(FirestoreManager &store, DesktopPanels &panels, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_panels(panels)
{
    // Signal is joined to signal, so views can connect here without knowing the store.
    connect(&store, &FirestoreManager::showToastChanged, this, &Session::showToastChanged);
    connect(&store, &FirestoreManager::showHelpChanged, this, &Session::showHelpChanged);
    connect(&store, &FirestoreManager::googleReachbleChanged, this, &Session::googleReachbleChanged);
    connect(&store, &FirestoreManager::serverRefusalChanged, this, &Session::serverRefusalChanged);
}

TeamModel *Session::team() const
{
    return m_store.team();
}

UserModel *Session::user() const
{
    return m_store.user();
}

QString Session::teamId() const
{
    // Returned by value: a caller that keeps it across a team change still holds the former id.
    return m_store.team()->team().id;
}

bool Session::isDemo() const
{
    // Decided by the current team's id alone, so the answer follows a team change.
    return teamId() == DemoData::demoId;
}

qint64 Session::now() const
{
    return m_store.now();
}

imagecache::ImageCache *Session::imageCache() const
{
    return m_store.imageCache();
}

LocalCache &Session::cache() const
{
    return m_store.cache();
}

bool Session::dataOnServer() const
{
    // The null test comes first because the store may have no database, which counts as not being
    // on the server.
    return m_store.db() && m_store.db()->isServer();
}

ServerRefusal Session::serverRefusal() const
{
    return m_store.serverRefusal();
}

bool Session::googleReachble() const
{
    return m_store.googleReachble();
}

const Toast &Session::showToast() const
{
    return m_store.showToast();
}

void Session::setShowToast(const Toast &toast)
{
    m_store.setShowToast(toast);
}

void Session::presentToast(ToastState type, const QString &title, const QString &subtitle)
{
    m_store.presentToast(type, title, subtitle);
}

void Session::setToast(ToastState type, const QString &title, const QString &subtitle)
{
    m_store.setToast(type, title, subtitle);
}

void Session::hideToast()
{
    m_store.hideToast();
}

const ui::HelpRequest &Session::showHelp() const
{
    return m_store.showHelp();
}

void Session::setShowHelp(const ui::HelpRequest &help)
{
    m_store.setShowHelp(help);
}

void Session::setHomeTab(int tab)
{
    m_store.setHomeTab(tab);
}

#include "moc_session.cpp"
