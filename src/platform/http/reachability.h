#pragma once

#include <QNetworkInformation>
#include <QObject>

namespace http {

/// What the system says about reaching the internet.
enum class Reachability { Unknown, Reachable, NotReachable };

/// Watches the system's connectivity through QNetworkInformation and reports on the main thread.
///
/// When no backend can be loaded the state cannot be determined, which counts as reachable: the
/// monitor then reports Unknown once, so a machine without a network service is not taken for
/// offline forever.
class ReachabilityMonitor : public QObject {
    Q_OBJECT
public:
    explicit ReachabilityMonitor(QObject *parent = nullptr);

    /// Loads the system backend and reports the current state at once (queued), then every change.
    void start();

    /// Maps the system's levels: online is reachable, disconnected and local- or site-only networks
    /// are not, and an undetermined level is Unknown.
    static Reachability fromSystem(QNetworkInformation::Reachability level);

Q_SIGNALS:
    void reported(http::Reachability state);

private:
    bool m_started = false;
};

} // namespace http
