/*
 * Tracks the signed-in user, tells listeners about sign-in and sign-out, and provides account
 * operations held in memory. MemoryAuth changes the user through setCurrentUser(), which stores
 * the new value before it notifies anyone. Its accounts and reset codes are both keyed by
 * normalizedEmail(), so each lookup has to go through that function. A code made by
 * sendPasswordResetMail() is used up by confirmPasswordReset().
 */
#include "platform/auth/auth.h"

#include "platform/auth/autherrors.h"

#include <QRandomGenerator>
#include <QUuid>

namespace auth {

QString normalizedEmail(const QString &email)
{
    // Lower-casing before folding gives the same key whether or not a caller lower-cased first
    // (simple folding leaves a few capitals, such as "İ", that lower-casing maps).
    return email.normalized(QString::NormalizationForm_KC)
        .toLower()
        .toCaseFolded()
        .normalized(QString::NormalizationForm_KC);
}

QCoro::Task<Result<void>> Auth::sendPasswordReset(QString email)
{
    const Result<ResetMail> sent = co_await sendPasswordResetMail(std::move(email));
    if (!sent) co_return sent.error();
    co_return Result<void>();
}

ListenerHandle Auth::addStateDidChangeListener(QObject *context, StateListener listener)
{
    const ListenerHandle handle = m_nextHandle++;
    m_listeners.append(Entry {handle, QPointer<QObject>(context), listener});
    // The listener hears the current state at once, before the caller has received the handle.
    // With a null context it is not called, and the entry is dropped at the next change.
    if (context) listener(m_currentUser);
    return handle;
}

void Auth::removeStateDidChangeListener(ListenerHandle handle)
{
    m_listeners.removeIf([handle](const Entry &entry) { return entry.handle == handle; });
}

int Auth::stateListenerCount() const
{
    // Entries whose context has died stay in the list until the next sign-in or sign-out, so they
    // are skipped here.
    return int(std::count_if(m_listeners.cbegin(), m_listeners.cend(),
        [](const Entry &entry) { return !entry.context.isNull(); }));
}

Result<void> Auth::signOut()
{
    setCurrentUser(std::nullopt);
    return {};
}

void Auth::setCurrentUser(const std::optional<AuthUser> &user)
{
    // If the first test is false, both sides are set or both are empty, so m_currentUser can be
    // dereferenced once user is known to be set. A change to the same uid's other fields is stored
    // without notice.
    const bool signedInOrOut
        = m_currentUser.has_value() != user.has_value() || (user && m_currentUser->uid != user->uid);
    m_currentUser = user;
    if (!signedInOrOut) return;
    Q_EMIT currentUserChanged();
    // A listener may add or remove listeners; iterate over a copy of the handles.
    const QList<Entry> snapshot = m_listeners;
    for (const Entry &entry : snapshot) {
        if (entry.context.isNull()) continue;
        // An earlier listener in this round may have removed this one, which must then not be
        // called.
        const bool stillInstalled = std::any_of(m_listeners.cbegin(), m_listeners.cend(),
            [&](const Entry &e) { return e.handle == entry.handle; });
        if (stillInstalled) entry.listener(m_currentUser);
    }
    m_listeners.removeIf([](const Entry &entry) { return entry.context.isNull(); });
}

// ---- MemoryAuth -----------------------------------------------------------------------------------

QCoro::Task<Result<AuthUser>> MemoryAuth::createUser(QString email, QString password)
{
    const QString key = normalizedEmail(email);
    if (m_accounts.contains(key))
        co_return makeError(ErrorCode::AlreadyExists, QStringLiteral("该邮箱已被注册"));
    // The 32 hex digits of the UUID are cut to 28.
    const AuthUser user {QUuid::createUuid().toString(QUuid::Id128).left(28), email.toLower()};
    m_accounts.insert(key, Account {user, password});
    setCurrentUser(user);
    co_return user;
}

QCoro::Task<Result<AuthUser>> MemoryAuth::signIn(QString email, QString password)
{
    const auto found = m_accounts.constFind(normalizedEmail(email));
    if (found == m_accounts.constEnd() || found->password != password) co_return wrongCredentials();
    setCurrentUser(found->user);
    co_return found->user;
}

Result<void> MemoryAuth::signOut()
{
    if (m_signOutError) {
        // Copied out before reset() destroys the original. The error is returned once and the user
        // stays signed in; the next call signs out.
        const Error error = *m_signOutError;
        m_signOutError.reset();
        return error;
    }
    return Auth::signOut();
}

QCoro::Task<Result<ResetMail>> MemoryAuth::sendPasswordResetMail(QString email)
{
    const QString key = normalizedEmail(email);
    if (!m_accounts.contains(key)) co_return makeError(ErrorCode::NotFound, QStringLiteral("该邮箱未注册"));
    // The number lies between 0 and 99999999 and is padded to eight digits: 4217 becomes
    // "00004217". A new code replaces the earlier one.
    m_resetCodes.insert(
        key, QString::number(QRandomGenerator::global()->bounded(100000000)).rightJustified(8, u'0'));
    co_return m_resetMail;
}

QCoro::Task<Result<void>> MemoryAuth::confirmPasswordReset(QString email, QString code, QString newPassword)
{
    const QString key = normalizedEmail(email);
    // For an address without a code, value() returns an empty string, which an empty input would
    // match; hence the isEmpty() test.
    if (code.isEmpty() || m_resetCodes.value(key) != code)
        co_return makeError(ErrorCode::InvalidArgument, QStringLiteral("重置码无效或已过期"));
    m_resetCodes.remove(key);
    m_accounts[key].password = newPassword;
    co_return Result<void>();
}

QCoro::Task<Result<void>> MemoryAuth::updatePassword(QString newPassword)
{
    const auto user = currentUser();
    if (!user) co_return notSignedIn();
    m_accounts[normalizedEmail(user->email)].password = newPassword;
    co_return Result<void>();
}

QCoro::Task<Result<void>> MemoryAuth::deleteCurrentUser()
{
    const auto user = currentUser();
    if (!user) co_return notSignedIn();
    m_accounts.remove(normalizedEmail(user->email));
    // The account is already gone when the listeners run.
    setCurrentUser(std::nullopt);
    co_return Result<void>();
}

QCoro::Task<Result<QString>> MemoryAuth::idToken()
{
    const auto user = currentUser();
    if (!user) co_return notSignedIn();
    co_return QStringLiteral("memory-token-") + user->uid;
}

QString MemoryAuth::lastResetCode(const QString &email) const
{
    return m_resetCodes.value(normalizedEmail(email));
}

} // namespace auth

#include "moc_auth.cpp"
