#pragma once

#include <QObject>
#include <QUrl>

namespace updater {

/// The program's self-update controller.
///
/// `canCheckForUpdates` is false until an update feed is configured and while a check runs;
/// the "Check for Updates…" menu item follows it. Downloading and verifying a release is not
/// done here yet: a check only announces itself through `checkStarted`.
class Updater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    explicit Updater(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    QUrl feedUrl() const { return m_feedUrl; }
    /// Only http(s) feeds are accepted; anything else leaves the updater without a feed.
    void setFeedUrl(const QUrl &url);

    bool canCheckForUpdates() const { return m_feedUrl.isValid() && !m_checking; }

    /// Starts a user-initiated check; does nothing while no check is possible.
    void checkForUpdates();
    /// Ends the running check (called by the feed reader when it is done).
    void finishCheck();

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void checkStarted(const QUrl &feedUrl);

private:
    void update(const QUrl &feed, bool checking);

    QUrl m_feedUrl;
    bool m_checking = false;
};

} // namespace updater
