#include "platform/auth/auth.h"

namespace auth {

ListenerHandle Auth::addStateDidChangeListener(QObject *context, StateListener listener)
{
    const ListenerHandle handle = m_nextHandle++;
    m_listeners.append(Entry {handle, QPointer<QObject>(context), listener});
    if (context) listener(m_currentUser);
    return handle;
}

void Auth::removeStateDidChangeListener(ListenerHandle handle)
{
    m_listeners.removeIf([handle](const Entry &entry) { return entry.handle == handle; });
}

int Auth::stateListenerCount() const
{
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
    const bool signedInOrOut
        = m_currentUser.has_value() != user.has_value() || (user && m_currentUser->uid != user->uid);
    m_currentUser = user;
    if (!signedInOrOut) return;
    Q_EMIT currentUserChanged();
    // A listener may add or remove listeners; iterate over a copy of the handles.
    const QList<Entry> snapshot = m_listeners;
    for (const Entry &entry : snapshot) {
        if (entry.context.isNull()) continue;
        const bool stillInstalled = std::any_of(m_listeners.cbegin(), m_listeners.cend(),
            [&](const Entry &e) { return e.handle == entry.handle; });
        if (stillInstalled) entry.listener(m_currentUser);
    }
    m_listeners.removeIf([](const Entry &entry) { return entry.context.isNull(); });
}

Result<void> MemoryAuth::signOut()
{
    if (m_signOutError) {
        const Error error = *m_signOutError;
        m_signOutError.reset();
        return error;
    }
    return Auth::signOut();
}

} // namespace auth
