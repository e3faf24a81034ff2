/*
 * Serves the support page: makes and stores the team's support key, composes and sends tickets,
 * and supplies the page addresses and the newer-version flag. It keeps no copy of what it reports;
 * each getter reads through the store when called, so a key made by makeSupportKey() reaches
 * supportKey() and the next ticket by way of the shared team record. The store is held by
 * reference and must outlive this object.
 */
#include "maintenance/data/maintenancedata.h"

#include "backend/vemorclient.h"
#include "model/docpaths.h"
#include "model/failurereason.h"
#include "platform/docdb/docdb.h"
#include "store/firestoremanager.h"
#include "store/localcache.h"
#include "store/teammodel.h"
#include "store/usermodel.h"

#include <QDebug>
#include <QSettings>

MaintenanceData::MaintenanceData(FirestoreManager &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    // The store's signal is passed straight on; a slot calls newVersionAvailable() for the current
    // value.
    connect(&store, &FirestoreManager::newAppVersionAvalibleChanged, this,
        &MaintenanceData::newVersionAvailableChanged);
}

QString MaintenanceData::supportKey() const
{
    return m_store.team()->team().techSupportKey.value_or(QString());
}

Result<QString> MaintenanceData::makeSupportKey()
{
    AppTeam team = m_store.team()->team();
    const QString key = support::supportKeyFor(team.id);
    // The document is written before the team record, so a refused write returns with the record
    // unchanged and supportKey() answers as before.
    const Result<void> written
        = m_store.db()->document(docpath::team(team.id)).update({{QStringLiteral("techSupportKey"), key}});
    if (!written) {
        // A key the team does not keep would be no use to support.
        qWarning().noquote() << "support key:" << written.error().message;
        return written.error();
    }
    team.techSupportKey = key;
    m_store.team()->setTeam(team);
    return key;
}

QCoro::Task<support::TicketOutcome> MaintenanceData::sendTicket(support::Form form, bool sendWithTechKey)
{
    // The ticket is composed in full before the co_await, so a change of team or user while the
    // mail is under way cannot alter it.
    VemorClient *client = m_store.context().client;
    const QString message = support::composeMessage(form, supportKey(), sendWithTechKey);
    const QJsonObject body = support::ticketBody(form, message, m_store.team()->team().teamName,
        m_store.user()->currentUser().name, m_store.user()->currentUser().email);
    // A null client and an empty host both count as noBackend; failed is left for a request that
    // was made and not taken.
    if (!client || client->network().host().isEmpty()) co_return support::TicketOutcome::noBackend;
    const bool sent = co_await client->sendSupportMail(body);
    co_return sent ? support::TicketOutcome::sent : support::TicketOutcome::failed;
}

bool MaintenanceData::newVersionAvailable() const
{
    return m_store.newAppVersionAvalible();
}

QString MaintenanceData::downloadPage() const
{
    VemorClient *client = m_store.context().client;
    return client ? client->network().host() : QString();
}

QString MaintenanceData::chatPage() const
{
    // The customer-service desk can move; a copy's settings may name another one.
    return m_store.cache()
        .settings()
        .value(QStringLiteral("supportChatURL"), QStringLiteral("https://work.weixin.qq.com/"))
        .toString();
}

#include "moc_maintenancedata.cpp"
