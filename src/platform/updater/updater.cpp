/*
 * Keeps the feed address and the running flag, and changes both through update(), which signals
 * only when the answer of canCheckForUpdates() flips.
 */
#include "platform/updater/updater.h"

namespace updater {

void Updater::setFeedUrl(const QUrl &url)
{
    const bool usable = url.isValid()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
        && !url.host().isEmpty();
    update(usable ? url : QUrl(), m_checking);
}

void Updater::checkForUpdates()
{
    if (!canCheckForUpdates()) return;
    // The flag is set before checkStarted goes out, so a slot that asks for another check is
    // turned away.
    update(m_feedUrl, true);
    Q_EMIT checkStarted(m_feedUrl);
}

void Updater::finishCheck()
{
    update(m_feedUrl, false);
}

void Updater::update(const QUrl &feed, bool checking)
{
    const bool before = canCheckForUpdates();
    m_feedUrl = feed;
    m_checking = checking;
    if (before != canCheckForUpdates()) Q_EMIT canCheckForUpdatesChanged(canCheckForUpdates());
}

} // namespace updater

#include "moc_updater.cpp"
