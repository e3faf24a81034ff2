#pragma once

#include "model/result.h"

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

namespace messaging {

/// Option bits of notification authorisation, remote-notification types and presentation, with the
/// values the notification services define.
namespace NotificationOption {
inline constexpr int Badge = 1;
inline constexpr int Sound = 2;
inline constexpr int Alert = 4;
inline constexpr int Banner = 16;
} // namespace NotificationOption

/// The user-notification centre of the desktop: shows notifications and answers whether it may.
class UserNotifications {
public:
    virtual ~UserNotifications() = default;

    /// The object that decides how notifications are presented while the program is frontmost; not owned.
    virtual void setDelegate(QObject *delegate) = 0;
    /// Whether the user may be shown notifications with `options`; false when nothing answers.
    virtual QCoro::Task<bool> requestAuthorization(int options) = 0;
    /// Shows a notification now; returns the service's id of it.
    virtual QCoro::Task<Result<quint32>> show(QString title, QString body, bool sound) = 0;
};

/**
 * Notifications through the freedesktop notification service (org.freedesktop.Notifications) on the
 * session bus. The desktop asks the user no permission, so authorisation is granted exactly when the
 * service answers. Without a bus or a service every call fails quietly, within a short timeout.
 */
class DesktopNotifications final : public UserNotifications {
public:
    static constexpr int TimeoutMs = 2000;

    explicit DesktopNotifications(QDBusConnection connection = QDBusConnection::sessionBus());

    void setDelegate(QObject *delegate) override { m_delegate = delegate; }
    QObject *delegate() const { return m_delegate; }

    /// True when a notification service answers GetServerInformation.
    QCoro::Task<bool> isAvailable();
    QCoro::Task<bool> requestAuthorization(int options) override;
    /// App name "VemorERP", normal urgency, and the sound "message-new-instant" when `sound`.
    QCoro::Task<Result<quint32>> show(QString title, QString body, bool sound) override;

private:
    QDBusConnection m_connection;
    QPointer<QObject> m_delegate;
};

} // namespace messaging
