/*
 * Gives the accounts screens one object to call and passes nearly every call straight on to the
 * store, the team-creation functions or the analytics. It keeps no state beyond references to the
 * store and the clients data, both of which must outlive it.
 */
#include "accounts/data/accountsdata.h"

#include "accounts/data/teamcreation.h"
#include "clients/data/clientsdata.h"
#include "platform/analytics/analytics.h"
#include "store/firestoremanager.h"

AccountsData::AccountsData(FirestoreManager &store, ClientsData &clients, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_clients(clients)
{
}

Session &AccountsData::session() const
{
    return *m_store.session();
}

void AccountsData::startSignInWatch()
{
    m_store.startListener(QStringLiteral("auth"));
}

QCoro::Task<void> AccountsData::loadTeamAndStartListeners()
{
    return m_store.loadTeamAndStartListeners();
}

void AccountsData::logOut()
{
    m_store.logOut();
}

void AccountsData::enterDemoMode()
{
    m_store.enterDemoMode();
}

bool AccountsData::canDissolveTeam() const
{
    return m_store.canDissolveTeam();
}

QCoro::Task<Result<void>> AccountsData::dissolveTeamDocuments()
{
    return m_store.dissolveTeamDocuments();
}

QCoro::Task<void> AccountsData::deleteTeam()
{
    return m_store.deleteTeam();
}

QCoro::Task<bool> AccountsData::createTeam(AppTeam draft)
{
    // The leading colons are needed: inside the class the plain name finds this method first, not
    // the free function. The draft is moved along, so the caller's copy is untouched. seedTeamData
    // works the same way.
    return ::createTeam(&m_store, &m_clients.model(), std::move(draft));
}

QCoro::Task<void> AccountsData::seedTeamData()
{
    return ::seedTeamData(&m_store, &m_clients.model());
}

QCoro::Task<std::optional<QString>> AccountsData::uploadAvatar(QString userId, QImage picture)
{
    return m_store.uploadAvatar(std::move(userId), std::move(picture));
}

void AccountsData::logEvent(const QString &name, const QJsonObject &parameters)
{
    Analytics::logEvent(name, parameters);
}

#include "moc_accountsdata.cpp"
