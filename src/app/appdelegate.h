#pragma once

#include "platform/messaging/desktopnotifications.h"

#include <QObject>
#include <QString>
#include <optional>

namespace messaging {
class Messaging;
}

// Connects the program to the desktop's notifications and to push messaging: asks for permission,
// registers for remote notifications and announces every registration token as "FCMToken" on the
// default notification centre. Keeps no data of its own.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr int AuthorizationOptions
        = messaging::NotificationOption::Alert | messaging::NotificationOption::Sound;
    static constexpr int PresentationOptions
        = messaging::NotificationOption::Banner | messaging::NotificationOption::Sound;

    // Neither is owned; both outlive the delegate.
    AppDelegate(messaging::Messaging &messaging, messaging::UserNotifications &notifications,
        QObject *parent = nullptr);

    // The launch steps; once per process.
    void applicationDidFinishLaunching();
    // A notification arrives while the program is frontmost: shown as a banner with sound.
    int willPresentNotification(const QString &title, const QString &body);
    void didReceiveNotificationResponse();

    void didFailToRegisterForRemoteNotifications(const QString &description);
    void didReceiveRegistrationToken(const std::optional<QString> &token);

private:
    messaging::Messaging &m_messaging;
    messaging::UserNotifications &m_notifications;
};
