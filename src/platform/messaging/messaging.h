#pragma once

#include "model/result.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <qcoro/qcorotask.h>

class QSettings;

namespace messaging {

/// The process's notification centre: named notifications with a user-info map. Observers connect to
/// posted(); post() calls them on the posting thread before it returns.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    static NotificationCenter &defaultCenter();
    void post(const QString &name, const QVariantMap &userInfo);

Q_SIGNALS:
    void posted(const QString &name, const QVariantMap &userInfo);
};

/// Push messaging: the registration token of this installation.
class Messaging : public QObject {
    Q_OBJECT
public:
    /// The settings key that keeps the token.
    static constexpr auto TokenKey = "messagingRegistrationToken";

    /// `settings` keeps the installation's token; not owned.
    explicit Messaging(QSettings *settings, QObject *parent = nullptr);

    /// This installation's registration token, made once (32 random bytes, base64url) and kept. Fails
    /// with Unavailable when it cannot be kept (no settings, or settings that cannot be written).
    virtual QCoro::Task<Result<QString>> token();
    /// Issues the token (or renews nothing) and announces it through registrationToken(); on failure
    /// reports registrationFailed() first and then announces no token.
    void registerForRemoteNotifications();

Q_SIGNALS:
    /// A token was issued or renewed; none when none could be had.
    void registrationToken(const std::optional<QString> &token);
    /// Registration failed; `description` says why.
    void registrationFailed(const QString &description);

private:
    QSettings *m_settings;
};

} // namespace messaging
