/*
 * Launch follows a fixed order: the delegate installs itself, permission is asked, both
 * registration signals are connected, then registration starts. After that the slots react to
 * events: an incoming notification is shown, a failure goes to standard output, and a token is
 * reposted for listeners that never see the messaging object.
 */
#include "app/appdelegate.h"

#include "platform/messaging/messaging.h"

#include <cstdio>

AppDelegate::AppDelegate(
    messaging::Messaging &messaging, messaging::UserNotifications &notifications, QObject *parent)
    : QObject(parent)
    , m_messaging(messaging)
    , m_notifications(notifications)
{
}

void AppDelegate::applicationDidFinishLaunching()
{
    m_notifications.setDelegate(this);
    // The answer changes nothing: registration goes ahead at once whatever it is.
    m_notifications.requestAuthorization(AuthorizationOptions);
    // Connected before registering: a token already at hand is announced during the call.
    connect(&m_messaging, &messaging::Messaging::registrationFailed, this,
        &AppDelegate::didFailToRegisterForRemoteNotifications, Qt::UniqueConnection);
    // With UniqueConnection a repeated launch call cannot connect the slot twice, so one token is
    // not posted twice.
    connect(&m_messaging, &messaging::Messaging::registrationToken, this,
        &AppDelegate::didReceiveRegistrationToken, Qt::UniqueConnection);
    m_messaging.registerForRemoteNotifications();
}

int AppDelegate::willPresentNotification(const QString &title, const QString &body)
{
    m_notifications.show(title, body, (PresentationOptions & messaging::NotificationOption::Sound) != 0);
    return PresentationOptions;
}

void AppDelegate::didReceiveNotificationResponse()
{
}

void AppDelegate::didFailToRegisterForRemoteNotifications(const QString &description)
{
    const QByteArray line
        = "Remote notification support is unavailable due to error: " + description.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Standard output is usually block-buffered when piped; the flush makes the line visible at
    // once.
    std::fflush(stdout);
}

void AppDelegate::didReceiveRegistrationToken(const std::optional<QString> &token)
{
    // A missing token is posted as an empty string, so listeners find the "token" key either way.
    messaging::NotificationCenter::defaultCenter().post(
        QStringLiteral("FCMToken"), {{QStringLiteral("token"), token.value_or(QString())}});
}

#include "moc_appdelegate.cpp"
