#pragma once

#include "model/brandrecords.h"
#include "model/clientrecords.h"
#include "model/teamrecords.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

class ClientModel;
class FirestoreManager;

// Creating a team, as the onboarding page asks for it. The records a new team starts with are built by
// plain functions; createTeam and seedTeamData write them.

// The team the create page starts from: a fresh id (which becomes the team id), the default
// preference and document template, nothing typed yet.
AppTeam newTeamDraft();

// The seasons a team created at `now` (local time) buys for: the current one and the next, spring/
// summer ("SS") from January to June, fall/winter ("FW") from July to December: "26FW", "27SS" in
// December 2026.
QStringList fashionSeasonsAt(qint64 now);

// A new team's preference: the built-in vocabularies, the seasons around `now`, one client grade, and
// the currency symbols and precision chosen on the create page.
TeamPreference newTeamPreference(const AppCurrency &currency, qint64 now);

// The draft as it is stored: the leader as its sole member, the creation time, the current layout
// version and a fresh preference that keeps the draft's currency choice.
AppTeam completedTeam(AppTeam draft, const QString &leaderId, qint64 now);

// The starter client book: "自己" (number 1) and "访客" (number 2).
QList<Client> teamSeedClients(qint64 now);
// One active brand per built-in brand name, in upper case.
QList<Brand> teamSeedBrands();
// The counter value that follows the seeded clients, so the first client made by hand gets no taken
// number.
inline constexpr qint64 kFirstFreeClientNumber = 3;

// Writes the team document from `newTeam`, makes the signed-in user its leader ("admin"), reloads the
// user and the team, starts the store's listeners and seeds the starter data. Refuses a missing name
// or country with a toast; a failed write is reported and nothing after it is written. True when the
// team and the user record were written.
QCoro::Task<bool> createTeam(FirestoreManager *store, ClientModel *clients, AppTeam newTeam);

// The starter clients and brands of the store's current team, with the client counter, in one batch,
// then shown in the client and brand lists. Does nothing while the store has no team.
QCoro::Task<void> seedTeamData(FirestoreManager *store, ClientModel *clients);

// Raised for the rest of the process once a new team's starter data is being written; the home
// dashboard reads it.
bool teamJustCreated();
