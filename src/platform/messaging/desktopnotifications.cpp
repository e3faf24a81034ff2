/*
 * Talks to the freedesktop notification service over D-Bus without blocking the thread. Both
 * isAvailable() and show() build a method call and send it through call(), which gives back an
 * error reply for a missing bus as well as for a timeout, so one look at the reply's type covers
 * these failures.
 */
#include "platform/messaging/desktopnotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QVariantMap>
#include <qcoro/qcorosignal.h>

namespace messaging {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Takes the connection by value: the caller may be gone when the reply comes.
QCoro::Task<QDBusMessage> call(QDBusConnection connection, QDBusMessage message)
{
    if (!connection.isConnected())
        co_return QDBusMessage::createError(QDBusError::Disconnected, QStringLiteral("no session bus"));
    QDBusPendingCallWatcher watcher(connection.asyncCall(message, DesktopNotifications::TimeoutMs));
    if (!watcher.isFinished()) co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    co_return watcher.reply();
}

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection connection)
    : m_connection(std::move(connection))
{
}

QCoro::Task<bool> DesktopNotifications::isAvailable()
{
    auto message
        = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetServerInformation"));
    const QDBusMessage reply = co_await call(m_connection, message);
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

QCoro::Task<bool> DesktopNotifications::requestAuthorization(int options)
{
    Q_UNUSED(options);
    const bool available = co_await isAvailable();
    co_return available;
}

QCoro::Task<Result<quint32>> DesktopNotifications::show(QString title, QString body, bool sound)
{
    // The urgency hint has to travel as a D-Bus byte, hence uchar: a plain int would be sent as a
    // 32-bit integer.
    QVariantMap hints {{QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
    if (sound) hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    auto message = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // Order and types must match Notify's signature: app name, id to replace (0 for a new
    // notification), icon, title, body, actions, hints, and a timeout where -1 leaves the duration
    // to the service.
    message << QStringLiteral("VemorERP") << uint(0) << QString() << title << body << QStringList() << hints
            << int(-1);

    const QDBusMessage reply = co_await call(m_connection, message);
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return makeError(
            ErrorCode::Unavailable, QStringLiteral("no desktop notifications: %1").arg(reply.errorMessage()));
    // constFirst() needs a list that is not empty, so a reply without arguments is turned away
    // first.
    if (reply.arguments().isEmpty())
        co_return makeError(ErrorCode::Internal, QStringLiteral("the notification service gave no id"));
    co_return quint32(reply.arguments().constFirst().toUInt());
}

} // namespace messaging
