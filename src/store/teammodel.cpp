/*
 * Keeps the signed-in user's team and its members published to the screens and writes the changes
 * a leader makes. Logging in shows a cached team first, then asks the backend or the database; in
 * the direct mode a listener takes over, and its snapshots feed both the published team and the
 * cache. The member operations check the published team before they write and do not change it
 * themselves; the new state comes back through the listener. Where the database enforces access
 * rules, finding and binding members take a path of their own.
 */
#include "store/teammodel.h"

#include "backend/vemorclient.h"
#include "model/docpaths.h"
#include "platform/analytics/analytics.h"
#include "platform/docdb/docdb.h"
#include "store/localcache.h"
#include "store/schemarepair.h"

#include <QLoggingCategory>
#include <QPointer>

namespace {

Q_LOGGING_CATEGORY(lcTeam, "vemor.team", QtInfoMsg)

const QString kTeamKey = QStringLiteral("team");

// The single fetch in teamLogin and the listener share this query, so both look at the same set:
// the teams whose member list contains the uid.
docdb::Query teamQuery(docdb::Database *db, const QString &uid)
{
    return db->collection(QStringLiteral("TEAM"))
        .whereArrayContainsAny(QStringLiteral("member"), QJsonArray {uid});
}

// One document that cannot be decoded fails the whole list: of three teams with a broken second
// one, the caller gets that error and no teams. A null `failure` means the caller does not want
// the details a repair needs.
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

// The same all-or-nothing rule as decodeTeams, without details for a repair.
Result<QList<AppUser>> decodeUsers(const docdb::QuerySnapshot &snapshot)
{
    QList<AppUser> users;
    users.reserve(snapshot.size());
    for (const docdb::DocumentSnapshot &document : snapshot.documents()) {
        Result<AppUser> user = fromJson<AppUser>(document.data());
        if (!user) return user.error();
        users.append(std::move(user).value());
    }
    return users;
}

QString teamPath(const QString &teamId)
{
    return docpath::team(teamId);
}

} // namespace

TeamModel::TeamModel(const StoreContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
}

// An equal team ends here, so a snapshot that repeats the published one emits nothing. The member
// is assigned before the signals, so a slot that calls team() reads the new value.
void TeamModel::setTeam(const AppTeam &team)
{
    if (m_team == team) return;
    m_team = team;
    Q_EMIT teamChanged();
    Q_EMIT changed();
}

void TeamModel::setCollegue(const QList<AppUser> &collegue)
{
    // The comparison includes the order: the same people in another order are published again.
    if (m_collegue == collegue) return;
    m_collegue = collegue;
    Q_EMIT collegueChanged();
    Q_EMIT changed();
}

QCoro::Task<void> TeamModel::teamLogin(QString uid)
{
    if (uid.isEmpty()) co_return;
    // A cached team that does not list this uid may belong to another account, so it is not shown.
    if (const auto cached = m_context.cache->getCodable<AppTeam>(kTeamKey);
        cached && cached->member.contains(uid))
        setTeam(*cached);

    if (!m_context.isSDKNetworkMode() && m_context.client) {
        // The model may be destroyed while the request is out, so the guarded pointer is tested
        // before a member is touched again.
        QPointer<TeamModel> self(this);
        const std::optional<AppTeam> team = co_await m_context.client->teamLogin();
        // Without an answer the team from the cache stays on show. This mode returns before the
        // listener is attached.
        if (!self || !team) co_return;
        setTeam(*team);
        m_context.cache->setCodable(kTeamKey, *team);
        co_return;
    }

    const Result<docdb::QuerySnapshot> snapshot = teamQuery(m_context.db, uid).get();
    if (!snapshot) {
        qCWarning(lcTeam).noquote() << "team login : fetch file faild" << snapshot.error().message;
        Logger::logError(snapshot.error().message);
    } else {
        // The null pointer drops the decode details: no repair starts from this fetch, only from
        // the listener.
        const Result<QList<AppTeam>> teams = decodeTeams(*snapshot, nullptr);
        if (!teams) {
            qCWarning(lcTeam).noquote() << "team login : fetch file faild" << teams.error().message;
            // An empty answer does not clear a cached team here; publishFromSnapshot does that
            // when the listener delivers an empty snapshot.
            Logger::logError(teams.error().message);
        } else if (!teams->isEmpty())
            setTeam(teams->first());
    }
    // A failed fetch still gets here, so the team can arrive later through the listener. An
    // existing listener is kept together with the uid it was started for; following another user
    // needs removeTeamListener first.
    if (!m_teamListenner) m_teamListenner = startTeamListener(uid);
}

docdb::ListenerRegistration TeamModel::startTeamListener(const QString &uid)
{
    return teamQuery(m_context.db, uid)
        .addSnapshotListener(this, [this](const docdb::QuerySnapshot &snapshot, const Error &error) {
            if (error.code != ErrorCode::Ok) {
                qCWarning(lcTeam).noquote() << "error get team in listener regis" << error.message;
                // Only the error that says the membership is over clears the team. After the
                // others the last published team stays.
                if (docdb::isNoLongerMember(error)) leaveRemovedTeam();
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
        qCWarning(lcTeam).noquote() << "team listener:" << teams.error().message;
        Logger::logError(teams.error().message);
        if (!snapshot.isEmpty() && m_context.repair) {
            // Nothing could be decoded, so a blank team carries just the id of the snapshot's
            // first document to the repair. The published team stays as it was.
            AppTeam broken;
            broken.id = snapshot.documents().first().id();
            m_context.repair->handleDecodeError(broken, failure, FeatureType::team);
        }
        return;
    }
    if (teams->isEmpty()) {
        // No team lists the user any more: the team was wiped or the user removed from it. Showing it
        // on would let the user work in a team that is gone; the cached copy goes as well, or the next
        // start would bring it back.
        if (!m_team.id.isEmpty() && m_team.id != QLatin1String("demo")) {
            // An empty snapshot has no effect on the demo team, which stays on show, nor on a
            // model that has no team to clear.
            qCInfo(lcTeam) << "team listener: the user is no longer in the team";
            setTeam(AppTeam {});
            m_context.cache->remove(kTeamKey);
        }
        return;
    }
    // When several teams list the user, the first in the snapshot is taken, as in teamLogin.
    setTeam(teams->first());
    // The check reads m_team, so it has to follow setTeam, which puts the new snapshot's record
    // there.
    if (m_team.preference.shippingStatus.contains(QStringLiteral("已预报")) && m_context.repair)
        m_context.repair->repairMissingKey(
            m_team, QStringLiteral("preference.shippingStatus"), FeatureType::team);
    // Stored only after a successful decode, so a broken document does not replace the copy the
    // next teamLogin starts from.
    m_context.cache->setCodable(kTeamKey, m_team);
}

// Runs from inside the listener's own callback. The team and its cached copy are emptied before
// the signal goes out, so a slot on noLongerMember already finds hasTeam() false.
void TeamModel::leaveRemovedTeam()
{
    // The server refuses every statement of this connection from now on; the listener has stopped.
    m_teamListenner.reset();
    setTeam(AppTeam {});
    m_context.cache->remove(kTeamKey);
    Q_EMIT noLongerMember();
}

void TeamModel::removeTeamListener()
{
    // remove() ends the subscription; the reset then makes hasTeamListener() false, which is what
    // lets the next teamLogin attach a new one.
    if (m_teamListenner) m_teamListenner->remove();
    m_teamListenner.reset();
}

Result<void> TeamModel::updatePreference()
{
    // The database refuses an empty document id.
    if (m_team.id.isEmpty()) return Error {ErrorCode::FailedPrecondition, QStringLiteral("no team")};
    // The whole team is serialised, but mergeFields limits the write to `preference`. Without that
    // limit, members or a leader changed elsewhere since the last snapshot would be overwritten
    // with this copy's older values.
    const Result<void> written = m_context.db->document(docpath::team(m_team.id))
                                     .set(docdb::FieldMap(toJson(m_team)),
                                         docdb::SetOptions::mergeFields({QStringLiteral("preference")}));
    if (!written) {
        qCWarning(lcTeam).noquote() << "Error update preference to Firestore: " + written.error().message;
        Logger::logError(written.error().message);
    }
    return written;
}

QCoro::Task<AppUser> TeamModel::findMemberByKey(QString key)
{
    // Under a server's access rules a leader cannot read the person's record; the server looks it
    // up and hands out only what the team page shows.
    if (m_context.db->enforcesAccess()) co_return findMemberOnServer(key);
    // Only records with an empty teamId match, so the key of a person who is already in a team
    // finds nobody. A failed query, an undecodable record and no match all give the caller the
    // same default record; failures differ only by their log line.
    const Result<docdb::QuerySnapshot> snapshot = m_context.db->collection(docpath::users())
                                                      .whereEqualTo(QStringLiteral("teamId"), QString())
                                                      .whereEqualTo(QStringLiteral("bindKey"), key)
                                                      .get();
    if (!snapshot) {
        qCWarning(lcTeam).noquote() << "find member:" << snapshot.error().message;
        co_return AppUser {};
    }
    const Result<QList<AppUser>> users = decodeUsers(*snapshot);
    if (!users) {
        qCWarning(lcTeam).noquote() << "find member:" << users.error().message;
        co_return AppUser {};
    }
    // The team is tested once more on the decoded record, which is what the caller goes on to use.
    if (users->isEmpty() || !users->first().teamId.isEmpty()) co_return AppUser {};
    co_return users->first();
}

AppUser TeamModel::findMemberOnServer(const QString &key) const
{
    const Result<std::optional<docdb::DocumentSnapshot>> found = m_context.db->findTeamlessUser(key);
    if (!found) {
        qCWarning(lcTeam).noquote() << "find member:" << found.error().message;
        return AppUser {};
    }
    // Two levels of answer: the Result tells whether the lookup worked, the optional inside it
    // whether anybody was found.
    if (!*found) return AppUser {};
    // The fields left out keep the default record's values.
    QJsonObject merged = toJson(AppUser {});
    const QJsonObject given = (*found)->data();
    // Given keys replace the defaults. If the server hands out just `id` and `name`, these two
    // overwrite the blank ones, and the decoder still meets the other keys that toJson writes for
    // an AppUser.
    for (auto it = given.begin(); it != given.end(); ++it)
        merged.insert(it.key(), it.value());
    Result<AppUser> user = fromJson<AppUser>(merged);
    if (!user || !user->teamId.isEmpty()) {
        qCWarning(lcTeam).noquote() << "find member:" << user.error().message;
        return AppUser {};
    }
    return std::move(user).value();
}

// The published team is not touched here; the written value shows once the listener delivers it.
Result<void> TeamModel::updateTeamField(const QString &key, const QJsonValue &value)
{
    // The database refuses an empty document id.
    if (m_team.id.isEmpty()) return makeError(ErrorCode::FailedPrecondition, QStringLiteral("no team"));
    const Result<void> written = m_context.db->document(teamPath(m_team.id)).update({{key, value}});
    if (!written) qCWarning(lcTeam).noquote() << "update team field" << key << written.error().message;
    return written;
}

QCoro::Task<void> TeamModel::loadColleagues()
{
    if (m_team.id.isEmpty() || m_team.id == QLatin1String("demo")) co_return;
    // A team without members publishes an empty list and spares a query with no ids. A failed
    // query or decode below returns without publishing, so the earlier colleagues stay on show.
    if (m_team.member.isEmpty()) {
        setCollegue({});
        co_return;
    }
    // Matches the `id` field inside the user records. A listed member who has no record is simply
    // absent, so three uids can yield two colleagues.
    const Result<docdb::QuerySnapshot> snapshot
        = m_context.db->collection(docpath::users())
              .whereIn(QStringLiteral("id"), QJsonArray::fromStringList(m_team.member))
              .get();
    if (!snapshot) {
        qCWarning(lcTeam).noquote() << "load colleagues:" << snapshot.error().message;
        co_return;
    }
    const Result<QList<AppUser>> users = decodeUsers(*snapshot);
    if (!users) {
        qCWarning(lcTeam).noquote() << "load colleagues:" << users.error().message;
        co_return;
    }
    setCollegue(*users);
    qCDebug(lcTeam) << "colleagues:" << users->size();
}

std::optional<QString> TeamModel::actingLeader() const
{
    const std::optional<QString> acting = m_context.currentUserId();
    // The leader is judged by the published copy of the team. An empty account id is turned away
    // by itself, because it would otherwise equal the teamLeader of a team that has none.
    if (!hasTeam() || !acting || acting->isEmpty() || m_team.teamLeader != *acting) return std::nullopt;
    return acting;
}

QCoro::Task<BindOutcome> TeamModel::bindMember(QString memberId)
{
    // The id comes from the found user's own record; it must name one document, nothing below it.
    const QString memberPath = docpath::user(memberId);
    if (memberPath.isEmpty()) co_return BindOutcome::NoUser;
    if (!actingLeader()) {
        qCWarning(lcTeam) << "bind member: only the team's leader may add members";
        co_return BindOutcome::Refused;
    }
    // Both ways of binding write these same two fields to the person's record.
    const docdb::FieldMap joined {
        {QStringLiteral("teamId"), m_team.id}, {QStringLiteral("role"), QStringLiteral("member")}};
    if (m_context.db->enforcesAccess()) co_return bindMemberOnServer(memberId, joined);
    docdb::WriteBatch batch = m_context.db->batch();
    batch.update(m_context.db->document(memberPath), joined);
    // arrayUnion adds just this id: members added elsewhere stay, and a person who is listed
    // already is not listed twice.
    batch.update(m_context.db->document(teamPath(m_team.id)),
        {{QStringLiteral("member"), docdb::FieldValue::arrayUnion(QJsonArray {memberId})}});
    const Result<void> written = batch.commit();
    if (!written) {
        qCWarning(lcTeam).noquote() << "bind member:" << written.error().message;
        co_return BindOutcome::Failed;
    }
    co_return BindOutcome::Bound;
}

BindOutcome TeamModel::bindMemberOnServer(const QString &memberId, const docdb::FieldMap &joined)
{
    // Under the server's rules the leader reaches the person's record only once the team lists
    // them, so the team goes first; when the record is then refused the team lets go again, and
    // nothing stays written.
    const docdb::DocumentReference team = m_context.db->document(teamPath(m_team.id));
    // Remembered before the first write, because only an entry added here may be undone. A person
    // the team listed before must stay listed when the record is refused.
    const bool listed = m_team.member.contains(memberId);
    if (!listed) {
        const Result<void> added
            = team.update({{QStringLiteral("member"), docdb::FieldValue::arrayUnion(QJsonArray {memberId})}});
        if (!added) {
            qCWarning(lcTeam).noquote() << "bind member:" << added.error().message;
            return BindOutcome::Failed;
        }
    }
    const Result<void> written = m_context.db->document(docpath::user(memberId)).update(joined);
    if (written) return BindOutcome::Bound;
    qCWarning(lcTeam).noquote() << "bind member:" << written.error().message;
    if (!listed) {
        const Result<void> undone = team.update(
            {{QStringLiteral("member"), docdb::FieldValue::arrayRemove(QJsonArray {memberId})}});
        if (!undone) qCWarning(lcTeam).noquote() << "bind member: cannot undo:" << undone.error().message;
    }
    return BindOutcome::Failed;
}

QCoro::Task<bool> TeamModel::transferLeadership(QString uid)
{
    // Only somebody on the published member list can take over, so the leader is also a member.
    // Until the listener delivers the change, actingLeader() still goes by the former leader.
    if (!actingLeader() || !m_team.member.contains(uid)) co_return false;
    const Result<void> written
        = m_context.db->document(teamPath(m_team.id)).update({{QStringLiteral("teamLeader"), uid}});
    if (!written) {
        qCWarning(lcTeam).noquote() << "transfer leadership:" << written.error().message;
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> TeamModel::removeMember(QString uid)
{
    const std::optional<QString> leader = actingLeader();
    // The leader cannot take himself out, which would leave a team led by somebody it does not
    // list; leadership has to be transferred first.
    if (!leader || uid == *leader || !m_team.member.contains(uid)) co_return false;
    const auto fail = [](const QString &message) {
        qCWarning(lcTeam).noquote() << "remove member:" << message;
        Logger::logError(message);
        return false;
    };
    // The batch collects changes and writes nothing before commit, so leaving early when the
    // record below cannot be read keeps both documents as they were.
    docdb::WriteBatch batch = m_context.db->batch();
    batch.update(m_context.db->document(teamPath(m_team.id)),
        {{QStringLiteral("member"), docdb::FieldValue::arrayRemove(QJsonArray {uid})}});
    // A member whose record still names the team could never be found by the member key again.
    const Result<docdb::DocumentSnapshot> record = m_context.db->document(docpath::user(uid)).get();
    if (!record) co_return fail(record.error().message);
    // The record is changed only while it names this team. If the person's teamId is already "B"
    // and the leader of "A" removes them, only the list of "A" is shortened. The same holds for a
    // person whose record is gone.
    if (record->exists() && record->get(QStringLiteral("teamId")).toString() == m_team.id)
        batch.update(m_context.db->document(docpath::user(uid)),
            {{QStringLiteral("teamId"), QString()}, {QStringLiteral("role"), QString()}});
    const Result<void> committed = batch.commit();
    if (!committed) co_return fail(committed.error().message);
    co_return true;
}

#include "moc_teammodel.cpp"
