#pragma once

#include "model/accountrecords.h"
#include "model/teamrecords.h"
#include "platform/docdb/fieldvalue.h"
#include "platform/docdb/listener.h"
#include "platform/docdb/snapshot.h"
#include "store/storecontext.h"

#include <QJsonValue>
#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>

// How binding a member by key ended.
enum class BindOutcome {
    NoUser, // no user id, or one that names no user record
    Refused, // the signed-in account is not the team's leader
    Failed, // the writes failed; nothing was written
    Bound,
};

// The signed-in user's team and its members.
class TeamModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(AppTeam team READ team WRITE setTeam NOTIFY teamChanged)
    Q_PROPERTY(QList<AppUser> collegue READ collegue WRITE setCollegue NOTIFY collegueChanged)
public:
    explicit TeamModel(const StoreContext &context, QObject *parent = nullptr);

    const AppTeam &team() const { return m_team; }
    void setTeam(const AppTeam &team);
    const QList<AppUser> &collegue() const { return m_collegue; }
    void setCollegue(const QList<AppUser> &collegue);

    // Finds the user's team: the cached team first when it lists the user, then the database (or the
    // backend in the "api" mode). An empty uid does nothing. The listener it attaches publishes every
    // change of the team, and no team once none lists the user any more (wiped, or removed).
    QCoro::Task<void> teamLogin(QString uid);
    docdb::ListenerRegistration startTeamListener(const QString &uid);
    void removeTeamListener();
    bool hasTeamListener() const { return m_teamListenner.has_value(); }

    // A user who has no team yet, by the member key shown at onboarding; the default record
    // (empty id) when none.
    QCoro::Task<AppUser> findMemberByKey(QString key);
    // Writes one team field (a dotted key reaches a nested field); nothing without a team. The caller
    // of a write the user asked for tells a failure.
    Result<void> updateTeamField(const QString &key, const QJsonValue &value);
    // Publishes the team's members as `collegue`; nothing for no team or the demo team.
    QCoro::Task<void> loadColleagues();
    // Writes the published team's preference into its document; the database's answer, which the
    // caller may tell the user (a failure is also logged).
    Result<void> updatePreference();
    bool hasTeam() const { return !m_team.id.isEmpty(); }
    // Leader only: adds a user found by member key: the user's record names the team with the role
    // "member" and the team lists the user, in one batch, so neither is ever written without the other.
    // The signed-in account decides who the leader is, whatever a screen offers.
    QCoro::Task<BindOutcome> bindMember(QString memberId);
    // Leader only: makes a member the leader. True when written.
    QCoro::Task<bool> transferLeadership(QString uid);
    // Leader only, not for the leader himself: takes a member out of the team, and the member's own
    // record out of it in the same batch, so the member can be bound to a team again. True when
    // written.
    QCoro::Task<bool> removeMember(QString uid);

Q_SIGNALS:
    void teamChanged();
    void collegueChanged();
    void changed();
    // The server's access rules took the signed-in user off the team: the team listener stopped, the
    // team and its cached copy are gone, and the server refuses this sign-in's statements.
    void noLongerMember();

private:
    // The signed-in user when that user leads the published team.
    std::optional<QString> actingLeader() const;
    void publishFromSnapshot(const docdb::QuerySnapshot &snapshot);
    void leaveRemovedTeam();
    AppUser findMemberOnServer(const QString &key) const;
    BindOutcome bindMemberOnServer(const QString &memberId, const docdb::FieldMap &joined);

    StoreContext m_context;
    AppTeam m_team;
    QList<AppUser> m_collegue;
    std::optional<docdb::ListenerRegistration> m_teamListenner;
};
