#pragma once

#include "model/result.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <qcoro/qcorotask.h>

class QSettings;

namespace messaging {

/// The process's notification centre: named notifications with a user-info map.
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
    /// `settings` keeps the installation's token; not owned.
    explicit Messaging(QSettings *settings, QObject *parent = nullptr);

    /// This installation's registration token, made once and kept.
    virtual QCoro::Task<Result<QString>> token();
    /// Issues the token (or renews nothing) and announces it through registrationToken().
    void registerForRemoteNotifications();

Q_SIGNALS:
    /// A token was issued or renewed; none when none could be had.
    void registrationToken(const std::optional<QString> &token);

private:
    QSettings *m_settings;
};

} // namespace messaging
