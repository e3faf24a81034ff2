/*
 * Holds the signed-in user's record and takes it through sign-up, loading, live updates, presence,
 * profile changes, sign-out and deletion. Signing in only authenticates and saves the credential;
 * loadUser fetches the record and, in the direct mode, starts the document listener and the
 * presence observer, whose callbacks feed setCurrentUser and setIsOnline. A copy saved in the
 * cache fills the record at construction, so there can be a user to show before an answer arrives.
 * Coroutines that use the model after a wait test a guarded pointer first, since the model may be
 * destroyed in between.
 */
#include "store/usermodel.h"

#include "backend/vemorclient.h"
#include "model/docpaths.h"
#include "model/ids.h"
#include "platform/analytics/analytics.h"
#include "platform/auth/auth.h"
#include "platform/docdb/docdb.h"
#include "platform/messaging/messaging.h"
#include "store/localcache.h"
#include "store/schemarepair.h"
#include "ui/utilities.h"

#include <QLoggingCategory>
#include <QPointer>

namespace {

Q_LOGGING_CATEGORY(lcUser, "vemor.user", QtInfoMsg)

const QString kSavedUserInfo = QStringLiteral("savedUserInfo");
const QString kSavedCredential = QStringLiteral("savedCredential");
const QString kUserCreationError = QStringLiteral("userCreationError");

// The value kept under `online` in the user's record: the state and the time that goes with it.
// updatePushToken writes the online form, onConnectedChanged the offline one.
QJsonObject onlineState(bool online, qint64 since)
{
    return QJsonObject {{QStringLiteral("online"), online}, {QStringLiteral("last_changed"), since}};
}

Error noAccountsService()
{
    return makeError(ErrorCode::Unavailable, QStringLiteral("账户服务不可用"));
}

// What the hosted deletion did to the documents: the account leaves every team that lists it and
// its user record goes, in one batch. On a server with access rules the server's own deletion
// function does this, since a member may not change a team's list.
Result<void> leaveTeamsAndRemoveRecord(docdb::Database &db, const QString &uid)
{
    const Result<docdb::QuerySnapshot> teams
        = db.collection(QStringLiteral("TEAM")).whereArrayContains(QStringLiteral("member"), uid).get();
    // Going on without the list of teams would remove the record while teams still name the uid,
    // so nothing is written.
    if (!teams) return teams.error();
    docdb::WriteBatch batch = db.batch();
    // For an account in no team the loop adds nothing, and the batch only removes the record.
    for (const docdb::DocumentSnapshot &team : teams->documents())
        batch.update(team.reference(), {{QStringLiteral("member"), docdb::FieldValue::arrayRemove({uid})}});
    batch.remove(db.document(docpath::user(uid)));
    return batch.commit();
}

} // namespace

AppUser newUserRecord(const QString &uid, const QString &name, const QString &email, qint64 now)
{
    AppUser user;
    user.username = QString();
    user.id = uid;
    user.name = name;
    user.email = email;
    user.userCreatTime = now;
    user.role = QString();
    // The key is derived from the uid. Together with the empty teamId set below it is what
    // TeamModel::findMemberByKey matches, so a new user can be found until a team takes them in.
    user.bindKey = ui::hexString(ui::digest(uid.toUtf8(), 1));
    user.avatar = QString();
    user.teamId = QString();
    user.onboard = {};
    user.preference.indexModule = IndexMoudulePref {true, true, true, true, true, 20, 5};
    return user;
}

UserModel::UserModel(const StoreContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    // Assigned directly, without signals, as nobody can be connected during construction. Without
    // a saved copy the default record with its empty id stays.
    if (const auto saved = m_context.cache->getCodable<AppUser>(kSavedUserInfo)) m_currentUser = *saved;
}

// An equal record emits nothing, so the listener is silent when it repeats what loadUser has just
// published.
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

QCoro::Task<void> UserModel::createUser(AppUser user)
{
    const std::optional<auth::AuthUser> account
        = m_context.auth ? m_context.auth->currentUser() : std::optional<auth::AuthUser>();
    if (!account || account->uid.isEmpty()) {
        // The database refuses a document without an id; sign-up has not finished.
        qCWarning(lcUser) << "[UserModel] create user: nobody is signed in";
        co_return;
    }
    // The document is named after the signed-in account, not after user.id.
    const Result<void> written
        = m_context.db->document(docpath::user(account->uid)).set(docdb::FieldMap(toJson(user)));
    if (!written) {
        m_context.cache->setValue(kUserCreationError, true);
        qCWarning(lcUser).noquote() << "[UserModel] create user:" << written.error().message;
        Logger::logError(written.error().message);
    }
    // Runs after a failed write too. When the document is then missing, handleLoadFailure starts
    // the listener, which publishes the record once it exists.
    co_await loadUser(user.id);
}

QCoro::Task<void> UserModel::loadUser(QString uid)
{
    if (uid.isEmpty()) co_return;
    QPointer<UserModel> self(this);
    if (!m_context.isSDKNetworkMode() && m_context.client) {
        const auto first
            = co_await m_context.client->network().get<AppUser>(ApiEndpoint::user, QString(), http::Params());
        if (!self || !first.value) co_return;
        m_context.cache->setCodable(kSavedUserInfo, *first.value);
        const auto second
            = co_await m_context.client->network().get<AppUser>(ApiEndpoint::user, QString(), http::Params());
        if (!self) co_return;
        setCurrentUser(second.value ? *second.value : AppUser {});
        co_return;
    }

    const Result<docdb::DocumentSnapshot> snapshot = m_context.db->document(docpath::user(uid)).get();
    if (!snapshot) {
        // A failed read and a missing document pass no decode details, so handleLoadFailure only
        // logs them and starts no repair. An undecodable record passes its details on.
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
    qCDebug(lcUser).noquote() << "[UserModel] logedin for" + user->id;
    // The e-mail address stays out of the analytics log.
    Analytics::setUserId(user->id);
    Analytics::setUserProperty(QStringLiteral("teamRole"), user->role);
    Analytics::setUserProperty(QStringLiteral("team"), user->teamId);
    // Has to follow setCurrentUser, because the observer takes its uid from m_currentUser.
    observeOnlineStatus();
    // The listener in place may follow another uid or stem from an earlier failed load. It is
    // ended before the new one takes over, so one listener at a time publishes the user.
    removeUserListener();
    m_userLisentner = startUserListener(uid);
}

void UserModel::handleLoadFailure(
    const QString &uid, const QString &message, const std::optional<DecodeFailure> &failure)
{
    qCWarning(lcUser).noquote() << "[UserModel] can not get user doc" << message;
    Logger::logError(message);
    if (failure && m_context.repair) {
        // A user document belongs to no team; "1" keeps the repair out of every team's error log.
        AppTeam team;
        team.id = QStringLiteral("1");
        m_context.repair->handleDecodeError(team, *failure, FeatureType::user);
    }
    // The listener is the way back from a failed load: once the document appears or can be decoded
    // again, its callback publishes the user. A listener that already exists is kept, so repeated
    // failures do not restart it.
    if (!m_userLisentner) m_userLisentner = startUserListener(uid);
}

docdb::ListenerRegistration UserModel::startUserListener(const QString &uid)
{
    return m_context.db->document(docpath::user(uid))
        .addSnapshotListener(this, [this](const docdb::DocumentSnapshot &snapshot, const Error &error) {
            // An error, a missing document and an undecodable one all leave the last good user
            // published and cached; a removed record does not empty the model.
            if (error.code != ErrorCode::Ok) return;
            const Result<AppUser> user = fromJson<AppUser>(snapshot.data());
            if (!snapshot.exists() || !user) {
                qCDebug(lcUser) << "getuser faild";
                return;
            }
            setCurrentUser(*user);
            // This is the copy the constructor reads at the next start.
            m_context.cache->setCodable(kSavedUserInfo, *user);
        });
}

void UserModel::removeUserListener()
{
    // The reset matters as much as the removal: handleLoadFailure attaches a listener only while
    // this member is empty.
    if (m_userLisentner) m_userLisentner->remove();
    m_userLisentner.reset();
}

std::optional<QString> UserModel::editableUserId() const
{
    // Nobody signed in and the demo user both give nullopt, which equals no user id. updateAvatar
    // relies on this to refuse both with a single comparison.
    if (m_currentUser.id.isEmpty() || m_currentUser.id == QLatin1String("demo")) return std::nullopt;
    return m_currentUser.id;
}

QCoro::Task<void> UserModel::signOut()
{
    m_userLisentner.reset();
    // Others must see the user offline before the account is gone from this copy.
    stopOnlineStatus();
    // Without a sign-in service there is no account to end, and the default Result counts as
    // success, so the local clean-up below still runs.
    const Result<void> signedOut = m_context.auth ? m_context.auth->signOut() : Result<void>();
    // A refused sign-out keeps the user and the cached entries, since the account is still signed
    // in.
    if (!signedOut) {
        qCWarning(lcUser).noquote() << "sign out failed:" << signedOut.error().message;
        Logger::logError(signedOut.error().message);
        co_return;
    }
    // Emptying the id also stops late callbacks: onConnectedChanged and updatePushToken compare
    // their uid with it before they write.
    setCurrentUser(AppUser {});
    for (const QString &key : LocalCache::signOutKeys())
        m_context.cache->remove(key);
    co_return;
}

// ---- presence ----------------------------------------------------------------------------------------

void UserModel::observeOnlineStatus()
{
    const QString uid = m_currentUser.id;
    if (!m_context.presence || uid.isEmpty()) return;
    // One observer only: an older one would go on writing for whoever it was installed for.
    if (m_onlineObserver) m_context.presence->removeObserver(*m_onlineObserver);
    m_onlineObserver.reset();
    // A connection opened for another user ends here. With "a" connected and "b" loaded, the
    // connection of "a" is closed; a reload of "a" skips this and keeps it.
    if (!m_connectedUid.isEmpty() && m_connectedUid != uid) {
        m_context.presence->disconnect();
        m_connectedUid.clear();
    }
    const qint64 since = nowSeconds();
    const QJsonObject online = onlineState(true, since);
    const QJsonObject offline = onlineState(false, since);
    // The uid is captured by value, so a callback still speaks for the user it was installed for,
    // and onConnectedChanged can tell when that is no longer the current one.
    m_onlineObserver
        = m_context.presence->observeConnected(this, [this, uid, online, offline](bool connected) {
              onConnectedChanged(uid, connected, online, offline);
          });
}

void UserModel::onConnectedChanged(
    const QString &uid, bool connected, const QJsonObject &online, const QJsonObject &offline)
{
    // Without this check a callback that arrives after a sign-out or a change of user would write
    // a status for the wrong person.
    if (m_currentUser.id.isEmpty() || m_currentUser.id != uid) {
        qCDebug(lcUser) << "[onlineStatus] noActionTaken ";
        return;
    }
    if (connected) {
        // Not awaited: the coroutine carries on by itself while the connection is registered
        // below, and isOnline turns true only when it gets to its end.
        updatePushToken(uid, online);
        // A reload while connected keeps the connection it has; a lost one has ended already.
        if (m_connectedUid != uid) {
            m_context.presence->addConnection(uid);
            m_connectedUid = uid;
        }
        m_context.presence->setLastOnlineOnDisconnect(uid, nowSeconds());
        return;
    }
    // Forgotten so that the next connected callback registers a connection again.
    m_connectedUid.clear();
    // Lost with a shared server that is away: kept for later, the status would reach the server
    // only once this copy is back online (if ever, for a person whose login was shut), and say
    // nothing true then.
    if (!m_context.db->isServingFromCache()) {
        const Result<void> written
            = m_context.db->document(docpath::user(uid)).update({{QStringLiteral("online"), offline}});
        if (!written) qCWarning(lcUser).noquote() << "[onlineStatus]" << written.error().message;
    }
    // The local flag drops even when the write was skipped or failed, because the connection is
    // lost either way.
    setIsOnline(false);
}

QCoro::Task<void> UserModel::updatePushToken(QString uid, QJsonObject onlineState)
{
    if (!m_context.messaging || uid.isEmpty()) co_return;
    QPointer<UserModel> self(this);
    const Result<QString> token = co_await m_context.messaging->token();
    if (!self) co_return;
    if (!token) {
        qCWarning(lcUser).noquote() << "[onlineStatus] no push token:" << token.error().message;
        co_return;
    }
    // The user may have signed out while the token was on its way.
    if (m_currentUser.id != uid) co_return;
    // The online state and the token go out in one update, so the record does not get one without
    // the other.
    const Result<void> written = m_context.db->document(docpath::user(uid))
                                     .update({{QStringLiteral("online"), onlineState},
                                         {QStringLiteral("pushToken"), token.value()}});
    if (!written) qCWarning(lcUser).noquote() << "[onlineStatus]" << written.error().message;
    // The flag follows the connection, not the write: after a failed update, which is only logged,
    // the user still counts as online in this copy.
    setIsOnline(true);
}

void UserModel::stopOnlineStatus()
{
    if (!m_context.presence) return;
    // The observer goes before the disconnect, so the change this causes is not reported back to
    // onConnectedChanged.
    if (m_onlineObserver) m_context.presence->removeObserver(*m_onlineObserver);
    m_onlineObserver.reset();
    m_context.presence->disconnect();
    m_connectedUid.clear();
    setIsOnline(false);
}

// ---- sign-in, sign-up and password reset ---------------------------------------------------------------

QCoro::Task<Result<AppUser>> UserModel::signUp(QString email, QString password, QString nickname, qint64 now)
{
    if (!m_context.auth) co_return noAccountsService();
    QPointer<UserModel> self(this);
    const Result<auth::AuthUser> created = co_await m_context.auth->createUser(email.toLower(), password);
    // Tested before the answer is read: with the model gone there is no cache or database to go on
    // with, so the caller gets Cancelled even if the account was created.
    if (!self) co_return makeError(ErrorCode::Cancelled, QStringLiteral("sign-up abandoned"));
    if (!created) co_return created.error();
    const AppUser user = newUserRecord(created->uid, nickname, email, now);
    // Kept before the document is written, so a failed write still leaves them for the retry.
    m_context.cache->setCodable(kSavedCredential, SavedCredential {email, password, QString()});
    m_context.cache->setCodable(kSavedUserInfo, user);
    // createUser returns no result. If its write fails, that is logged and flagged in the cache,
    // and the caller still receives the new user, because the account itself exists.
    co_await createUser(user);
    co_return user;
}

QCoro::Task<Result<void>> UserModel::signIn(QString email, QString password)
{
    if (!m_context.auth) co_return noAccountsService();
    QPointer<UserModel> self(this);
    const Result<auth::AuthUser> signedIn = co_await m_context.auth->signIn(email.toLower(), password);
    if (!signedIn) co_return signedIn.error();
    // When the model is gone by now, the sign-in still counts as a success; only the credential is
    // not saved.
    if (self) m_context.cache->setCodable(kSavedCredential, SavedCredential {email, password, QString()});
    co_return Result<void>();
}

QCoro::Task<Result<PasswordResetMail>> UserModel::sendPasswordReset(QString email)
{
    if (!m_context.auth) co_return noAccountsService();
    const Result<auth::ResetMail> sent = co_await m_context.auth->sendPasswordResetMail(email);
    if (!sent) co_return sent.error();
    // The first value tells whether the mail was saved to an outbox folder; the folder and the
    // server are passed on as the service gave them.
    co_return PasswordResetMail {
        sent->delivery == auth::ResetMail::Delivery::SavedToOutbox, sent->outboxFolder, sent->server};
}

QCoro::Task<Result<void>> UserModel::confirmPasswordReset(QString email, QString code, QString newPassword)
{
    if (!m_context.auth) co_return noAccountsService();
    co_return co_await m_context.auth->confirmPasswordReset(email, code, newPassword);
}

// ---- avatar ------------------------------------------------------------------------------------------

Result<void> UserModel::updateAvatar(const QString &userId, const QString &address)
{
    // The picture was chosen by whoever was signed in when the upload began; a user signed in since
    // keeps their own.
    if (editableUserId() != userId)
        return makeError(ErrorCode::PermissionDenied, QStringLiteral("the picture's user is not signed in"));
    const Result<void> written
        = m_context.db->document(docpath::user(userId)).update({{QStringLiteral("avatar"), address}});
    if (!written) return written;
    // Shown only once stored: a picture the record does not hold would be gone at the next start.
    AppUser current = m_currentUser;
    current.avatar = address;
    // The change is made on a copy because setCurrentUser compares with m_currentUser. Editing the
    // member directly would make the two equal, and no signal would go out.
    setCurrentUser(current);
    return {};
}

// ---- password and profile ------------------------------------------------------------------------------

QCoro::Task<bool> UserModel::verifyPassword(QString password)
{
    if (!m_context.auth) co_return false;
    QPointer<UserModel> self(this);
    const QString email = m_currentUser.email;
    // The password is checked by signing in with it again, so a failure for another reason, such
    // as an unavailable service, also comes back as false.
    const Result<auth::AuthUser> signedIn = co_await m_context.auth->signIn(email, password);
    if (!self) co_return false;
    if (!signedIn) {
        qCWarning(lcUser).noquote() << "verify password:" << signedIn.error().message;
        co_return false;
    }
    // A successful sign-in is not enough by itself: it must be the account of the user on show.
    co_return signedIn.value().uid == m_currentUser.id;
}

// The steps run from the reversible to the final: password, backend, the caller's teardown, the
// documents, the account. Each one can end the deletion with false, and the later ones are then
// not started.
QCoro::Task<bool> UserModel::deleteAccount(QString password, AccountTeardown beforeRemoval)
{
    if (password.isEmpty()) co_return false;
    QPointer<UserModel> self(this);
    // Kept now, because m_currentUser may change during the waits below, while the documents to
    // remove are those of the user who asked.
    const QString uid = m_currentUser.id;
    const bool verified = co_await verifyPassword(password);
    if (!self || !verified || !m_context.auth) co_return false;
    // A configured backend is asked first, as before; without one the program does its part itself.
    const bool viaBackend = m_context.client && !m_context.client->network().host().isEmpty();
    if (viaBackend) {
        http::Params params;
        const bool deleted = co_await m_context.client->deleteMyAccount(std::move(params));
        if (!self || !deleted) co_return false;
    }
    // Only now is the account known to be going: nothing irreversible may happen to one that stays.
    if (beforeRemoval) {
        co_await beforeRemoval();
        if (!self) co_return false;
    }
    // This copy removes the documents only when neither a backend nor a server with access rules
    // does so. If that fails, the account is kept as well, so its owner can still sign in and try
    // again.
    if (!viaBackend && !m_context.db->enforcesAccess()) {
        const Result<void> left = leaveTeamsAndRemoveRecord(*m_context.db, uid);
        if (!left) {
            qCWarning(lcUser).noquote()
                << "delete account: the team and record stay:" << left.error().message;
            co_return false;
        }
    }
    // The accounts live in our own database, which the backend does not reach.
    const Result<void> removed = co_await m_context.auth->deleteCurrentUser();
    if (!removed) {
        qCWarning(lcUser).noquote() << "delete account:" << removed.error().message;
        co_return false;
    }
    co_return true;
}

QCoro::Task<UserModel::ProfileResult> UserModel::updateProfile(
    AppUser user, QString oldPassword, QString newPassword)
{
    const QString retryLater = QStringLiteral("请稍后重试");
    // This also covers a model without a user, whose id is empty; both get the message about the
    // demo account.
    if (!editableUserId()) co_return ProfileResult {false, QStringLiteral("demo账户无法修改资料")};
    QPointer<UserModel> self(this);
    QString passToSave;
    // The password changes only when both are given. With either one empty the call updates just
    // the profile.
    if (!oldPassword.isEmpty() && !newPassword.isEmpty()) {
        qCDebug(lcUser) << "commence relogin ";
        const bool verified = co_await verifyPassword(oldPassword);
        if (!self) co_return ProfileResult {false, retryLater};
        qCDebug(lcUser).noquote() << QStringLiteral(" relogin %1 ").arg(verified ? "true" : "false");
        // A wrong old password ends the call before anything is written, so the profile changes
        // sent along with it are not stored either.
        if (!verified) co_return ProfileResult {false, QStringLiteral("原密码错误")};
        if (m_context.auth && m_context.auth->currentUser()) {
            const Result<void> changed = co_await m_context.auth->updatePassword(newPassword);
            if (!self) co_return ProfileResult {false, retryLater};
            if (!changed) {
                qCWarning(lcUser).noquote() << "update password:" << changed.error().message;
                co_return ProfileResult {false, retryLater};
            }
        }
        passToSave = newPassword;
    } else {
        const std::optional<SavedCredential> saved
            = co_await m_context.cache->getSecret<SavedCredential>(kSavedCredential);
        if (!self) co_return ProfileResult {false, retryLater};
        // With the password unchanged, the saved one is carried over, because the credential is
        // written again below with the profile's address. If none was saved, passToSave stays
        // empty.
        if (saved) passToSave = saved->pass;
    }

    // Merging keeps those keys of the stored document that this record does not write.
    const Result<void> written = m_context.db->document(docpath::user(user.id))
                                     .set(docdb::FieldMap(toJson(user)), docdb::SetOptions::merge());
    if (!written) {
        qCWarning(lcUser).noquote() << "update profile:" << written.error().message;
        co_return ProfileResult {false, retryLater};
    }
    // Published only after the write succeeded, as in updateAvatar, so a refused profile is not
    // shown as if it were stored.
    setCurrentUser(user);
    m_context.cache->setCodable(kSavedCredential, SavedCredential {user.email, passToSave, QString()});
    co_return ProfileResult {true, QStringLiteral("更新成功")};
}

#include "moc_usermodel.cpp"
