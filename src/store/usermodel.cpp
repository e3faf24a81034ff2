#include "store/usermodel.h"

#include "backend/vemorclient.h"
#include "platform/auth/auth.h"
#include "platform/docdb/docdb.h"
#include "store/localcache.h"
#include "store/schemarepair.h"

#include <QDebug>
#include <QPointer>

namespace {
const QString kSavedUserInfo = QStringLiteral("savedUserInfo");
}

UserModel::UserModel(const StoreContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    if (const auto saved = m_context.cache->getCodable<AppUser>(kSavedUserInfo)) m_currentUser = *saved;
}

void UserModel::setCurrentUser(const AppUser &user)
{
    if (m_currentUser == user) return;
    m_currentUser = user;
    Q_EMIT currentUserChanged();
    Q_EMIT changed();
}

void UserModel::setIsOnline(bool online)
{
    if (m_isOnline == online) return;
    m_isOnline = online;
    Q_EMIT isOnlineChanged();
    Q_EMIT changed();
}

QCoro::Task<void> UserModel::loadUser(QString uid)
{
    if (uid.isEmpty()) co_return;
    QPointer<UserModel> self(this);
    if (!m_context.isSDKNetworkMode() && m_context.client) {
        const auto first = co_await m_context.client->network().get<AppUser>(ApiEndpoint::user, {}, {});
        if (!self || !first.value) co_return;
        m_context.cache->setCodable(kSavedUserInfo, *first.value);
        const auto second = co_await m_context.client->network().get<AppUser>(ApiEndpoint::user, {}, {});
        if (!self) co_return;
        setCurrentUser(second.value ? *second.value : AppUser {});
        co_return;
    }

    const Result<docdb::DocumentSnapshot> snapshot
        = m_context.db->document(QStringLiteral("USER/") + uid).get();
    if (!snapshot) {
        handleLoadFailure(uid, snapshot.error().message, std::nullopt);
        co_return;
    }
    if (!snapshot->exists()) {
        handleLoadFailure(uid, QStringLiteral("no user document"), std::nullopt);
        co_return;
    }
    DecodeFailure failure;
    const Result<AppUser> user = fromJson<AppUser>(snapshot->data(), &failure);
    if (!user) {
        handleLoadFailure(uid, user.error().message, failure);
        co_return;
    }
    setCurrentUser(*user);
    qDebug().noquote() << "[UserModel] logedin for" + user->id;
    removeUserListener();
    m_userLisentner = startUserListener(uid);
}

void UserModel::handleLoadFailure(
    const QString &uid, const QString &message, const std::optional<DecodeFailure> &failure)
{
    qWarning().noquote() << "[UserModel] can not get user doc" << message;
    if (failure && m_context.repair) {
        // A user document belongs to no team; "1" keeps the repair out of every team's error log.
        AppTeam team;
        team.id = QStringLiteral("1");
        m_context.repair->handleDecodeError(team, *failure, FeatureType::user);
    }
    if (!m_userLisentner) m_userLisentner = startUserListener(uid);
}

docdb::ListenerRegistration UserModel::startUserListener(const QString &uid)
{
    return m_context.db->document(QStringLiteral("USER/") + uid)
        .addSnapshotListener(this, [this](const docdb::DocumentSnapshot &snapshot, const Error &error) {
            if (error.code != ErrorCode::Ok) return;
            const Result<AppUser> user = fromJson<AppUser>(snapshot.data());
            if (!snapshot.exists() || !user) {
                qDebug() << "getuser faild";
                return;
            }
            setCurrentUser(*user);
            m_context.cache->setCodable(kSavedUserInfo, *user);
        });
}

void UserModel::removeUserListener()
{
    if (m_userLisentner) m_userLisentner->remove();
    m_userLisentner.reset();
}

std::optional<QString> UserModel::editableUserId() const
{
    if (m_currentUser.id.isEmpty() || m_currentUser.id == QLatin1String("demo")) return std::nullopt;
    return m_currentUser.id;
}

QCoro::Task<void> UserModel::signOut()
{
    m_userLisentner.reset();
    const Result<void> signedOut = m_context.auth ? m_context.auth->signOut() : Result<void>();
    if (!signedOut) {
        qWarning().noquote() << "sign out failed:" << signedOut.error().message;
        co_return;
    }
    setCurrentUser(AppUser {});
    for (const QString &key : LocalCache::signOutKeys())
        m_context.cache->remove(key);
    co_return;
}
