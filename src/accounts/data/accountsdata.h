#pragma once

#include "model/result.h"
#include "model/teamrecords.h"

#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class ClientsData;
class FirestoreManager;
class Session;

// What the accounts screens do beyond the session: the sign-in start-up, log-out, the demo account,
// the team's creation and deletion, the avatar upload and the analytics events. Made once over the
// store by the composition root; a screen's task that must outlive the screen guards this object.
class AccountsData : public QObject {
    Q_OBJECT
public:
    AccountsData(FirestoreManager &store, ClientsData &clients, QObject *parent = nullptr);

    Session &session() const;

    // The store's sign-in watch: once an account is in, it loads the user and the team.
    void startSignInWatch();
    // Loads the signed-in user's team and starts the session's listeners.
    QCoro::Task<void> loadTeamAndStartListeners();
    void logOut();
    // The built-in sample records, without signing in.
    void enterDemoMode();

    // The signed-in account leads the published team (not the demo team).
    bool canDissolveTeam() const;
    // The team loses its members and every member record leaves it (FirestoreManager::dissolveTeamDocuments).
    QCoro::Task<Result<void>> dissolveTeamDocuments();
    // The leader's team wipe, then log-out (FirestoreManager::deleteTeam).
    QCoro::Task<void> deleteTeam();

    // A new team from the onboarding's draft, with its starter data (createTeam).
    QCoro::Task<bool> createTeam(AppTeam draft);
    // The starter clients and brands of the current team (seedTeamData).
    QCoro::Task<void> seedTeamData();

    // The user's picture through the object store; its address, or none after the failure toast.
    QCoro::Task<std::optional<QString>> uploadAvatar(QString userId, QImage picture);
    // One analytics event.
    void logEvent(const QString &name, const QJsonObject &parameters = {});

private:
    FirestoreManager &m_store;
    ClientsData &m_clients;
};
