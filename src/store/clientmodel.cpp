/*
 * Keeps the client list, the toast and the finance sums; each of their setters signals only when
 * the value differs, while setting a team drops the listener without a signal.
 */
#include "store/clientmodel.h"

#include "store/localcache.h"

ClientModel::ClientModel(const StoreContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    // Set directly, not through the setters: nothing can be connected during construction.
    if (const auto cached = m_context.cache->getCodable<AppTeam>(QStringLiteral("team"))) m_team = *cached;
    if (const auto sums = m_context.cache->getCodableArray<ClientFinance>(QStringLiteral("clientSum")))
        m_clientSumData = *sums;
}

void ClientModel::setClientList(const QList<Client> &clients)
{
    if (m_clientList == clients) return;
    m_clientList = clients;
    Q_EMIT clientListChanged();
    Q_EMIT changed();
}

void ClientModel::setShowToast(const Toast &toast)
{
    if (m_showToast == toast) return;
    m_showToast = toast;
    Q_EMIT showToastChanged();
    Q_EMIT changed();
}

void ClientModel::setClientSumData(const QList<ClientFinance> &sums)
{
    if (m_clientSumData == sums) return;
    m_clientSumData = sums;
    Q_EMIT clientSumDataChanged();
    Q_EMIT changed();
}

void ClientModel::setTeam(const AppTeam &team)
{
    m_team = team;
    removeClientListener();
}

void ClientModel::removeClientListener()
{
    // Removed first, then forgotten: the empty optional makes a second call do nothing.
    if (m_ClientListListener) m_ClientListListener->remove();
    m_ClientListListener.reset();
}
