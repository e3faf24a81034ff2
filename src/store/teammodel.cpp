#include "store/teammodel.h"

#include "backend/vemorclient.h"
#include "platform/docdb/docdb.h"
#include "store/localcache.h"
#include "store/schemarepair.h"

#include <QDebug>
#include <QPointer>

namespace {

const QString kTeamKey = QStringLiteral("team");

docdb::Query teamQuery(docdb::Database *db, const QString &uid)
{
    return db->collection(QStringLiteral("TEAM"))
        .whereArrayContainsAny(QStringLiteral("member"), QJsonArray {uid});
}

Result<QList<AppTeam>> decodeTeams(const docdb::QuerySnapshot &snapshot, DecodeFailure *failure)
{
    QList<AppTeam> teams;
    teams.reserve(snapshot.size());
    for (const docdb::DocumentSnapshot &document : snapshot.documents()) {
        Result<AppTeam> team = fromJson<AppTeam>(document.data(), failure);
        if (!team) return team.error();
        teams.append(std::move(team).value());
    }
    return teams;
}

} // namespace

TeamModel::TeamModel(const StoreContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
}

void TeamModel::setTeam(const AppTeam &team)
{
    if (m_team == team) return;
    m_team = team;
    Q_EMIT teamChanged();
    Q_EMIT changed();
}

void TeamModel::setCollegue(const QList<AppUser> &collegue)
{
    if (m_collegue == collegue) return;
    m_collegue = collegue;
    Q_EMIT collegueChanged();
    Q_EMIT changed();
}

QCoro::Task<void> TeamModel::teamLogin(QString uid)
{
    if (uid.isEmpty()) co_return;
    if (const auto cached = m_context.cache->getCodable<AppTeam>(kTeamKey);
        cached && cached->member.contains(uid))
        setTeam(*cached);

    if (!m_context.isSDKNetworkMode() && m_context.client) {
        QPointer<TeamModel> self(this);
        const std::optional<AppTeam> team = co_await m_context.client->teamLogin();
        if (!self || !team) co_return;
        setTeam(*team);
        m_context.cache->setCodable(kTeamKey, *team);
        co_return;
    }

    const Result<docdb::QuerySnapshot> snapshot = teamQuery(m_context.db, uid).get();
    if (!snapshot) {
        qWarning().noquote() << "team login : fetch file faild" << snapshot.error().message;
    } else {
        const Result<QList<AppTeam>> teams = decodeTeams(*snapshot, nullptr);
        if (!teams)
            qWarning().noquote() << "team login : fetch file faild" << teams.error().message;
        else if (!teams->isEmpty())
            setTeam(teams->first());
    }
    if (!m_teamListenner) m_teamListenner = startTeamListener(uid);
}

docdb::ListenerRegistration TeamModel::startTeamListener(const QString &uid)
{
    return teamQuery(m_context.db, uid)
        .addSnapshotListener(this, [this](const docdb::QuerySnapshot &snapshot, const Error &error) {
            if (error.code != ErrorCode::Ok) {
                qWarning().noquote() << "error get team in listener regis" << error.message;
                return;
            }
            publishFromSnapshot(snapshot);
        });
}

void TeamModel::publishFromSnapshot(const docdb::QuerySnapshot &snapshot)
{
    DecodeFailure failure;
    const Result<QList<AppTeam>> teams = decodeTeams(snapshot, &failure);
    if (!teams) {
        qWarning().noquote() << "team listener:" << teams.error().message;
        if (!snapshot.isEmpty() && m_context.repair) {
            AppTeam broken;
            broken.id = snapshot.documents().first().id();
            m_context.repair->handleDecodeError(broken, failure, FeatureType::team);
        }
        return;
    }
    if (teams->isEmpty()) return;
    setTeam(teams->first());
    if (m_team.preference.shippingStatus.contains(QStringLiteral("已预报")) && m_context.repair)
        m_context.repair->repairMissingKey(
            m_team, QStringLiteral("preference.shippingStatus"), FeatureType::team);
    m_context.cache->setCodable(kTeamKey, m_team);
}

void TeamModel::removeTeamListener()
{
    if (m_teamListenner) m_teamListenner->remove();
    m_teamListenner.reset();
}

void TeamModel::updatePreference()
{
    // The database refuses an empty document id.
    if (m_team.id.isEmpty()) return;
    const Result<void> written = m_context.db->document(QStringLiteral("TEAM/") + m_team.id)
                                     .set(docdb::FieldMap(toJson(m_team)),
                                         docdb::SetOptions::mergeFields({QStringLiteral("preference")}));
    if (!written) qWarning().noquote() << "Error update preference to Firestore: " + written.error().message;
}
