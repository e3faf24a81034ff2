/*
 * Relays named events inside the process and hands out a registration token that is made at first
 * need and later read back from the settings. registerForRemoteNotifications() runs token() and
 * turns its result into signals, which may fire before it returns, so receivers should be
 * connected first.
 */
#include "platform/messaging/messaging.h"

#include <QRandomGenerator>
#include <QSettings>

namespace messaging {

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::post(const QString &name, const QVariantMap &userInfo)
{
    Q_EMIT posted(name, userInfo);
}

Messaging::Messaging(QSettings *settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
{
}

QCoro::Task<Result<QString>> Messaging::token()
{
    const QString key = QString::fromLatin1(TokenKey);
    if (!m_settings)
        co_return makeError(
            ErrorCode::Unavailable, QStringLiteral("no settings to keep the registration token"));
    const QString kept = m_settings->value(key).toString();
    if (!kept.isEmpty()) co_return kept;

    // A token nobody can keep would change at every start and strand the messages addressed to it.
    if (!m_settings->isWritable())
        co_return makeError(ErrorCode::Unavailable, QStringLiteral("the settings cannot be written"));
    QByteArray bytes(32, Qt::Uninitialized);
    // The range is counted in 32-bit words: 32 bytes are 8 of them, and they encode to 43
    // characters once the single padding sign is dropped.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    const QString made
        = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    m_settings->setValue(key, made);
    // Writes now, so that status() tells whether the token could be stored. Taking it out again on
    // failure keeps the next call from returning it as a kept one.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        m_settings->remove(key);
        co_return makeError(ErrorCode::Unavailable, QStringLiteral("the registration token cannot be kept"));
    }
    co_return made;
}

void Messaging::registerForRemoteNotifications()
{
    QCoro::connect(token(), this, [this](const Result<QString> &issued) {
        if (issued) {
            Q_EMIT registrationToken(*issued);
            return;
        }
        Q_EMIT registrationFailed(issued.error().message);
        Q_EMIT registrationToken(std::nullopt);
    });
}

} // namespace messaging

#include "moc_messaging.cpp"
