/*
 * Translates the levels of QNetworkInformation into three states and emits them through
 * reported(), first the current one, then each change. Both paths go through the event loop, so
 * nothing is emitted inside start().
 */
#include "platform/http/reachability.h"

#include <QTimer>

namespace http {

ReachabilityMonitor::ReachabilityMonitor(QObject *parent)
    : QObject(parent)
{
}

Reachability ReachabilityMonitor::fromSystem(QNetworkInformation::Reachability level)
{
    switch (level) {
    case QNetworkInformation::Reachability::Online:
        return Reachability::Reachable;
    case QNetworkInformation::Reachability::Disconnected:
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
        return Reachability::NotReachable;
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    return Reachability::Unknown;
}

void ReachabilityMonitor::start()
{
    // A second connection would report each change twice.
    if (m_started) return;
    m_started = true;
    QNetworkInformation *info
        = QNetworkInformation::loadDefaultBackend() ? QNetworkInformation::instance() : nullptr;
    if (info) {
        connect(
            info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability level) { Q_EMIT reported(fromSystem(level)); },
            Qt::QueuedConnection);
    }
    // Read after connecting, so a change in between is not missed.
    const Reachability first = info ? fromSystem(info->reachability()) : Reachability::Unknown;
    // The zero timer gives the caller time to connect to reported() even after start().
    QTimer::singleShot(0, this, [this, first] { Q_EMIT reported(first); });
}

} // namespace http

#include "moc_reachability.cpp"
