/*
 * Creates a team from the onboarding draft and fills it with starter records. The draft is
 * completed with leader, time and default preferences, then written as the team document, then
 * named in the user's record. Only after both writes does the session load the user and the team
 * and start its listeners, and the starter clients and brands come last, because seeding takes its
 * team id from the loaded team. The builders take the time as a parameter and touch no store.
 */
#include "accounts/data/teamcreation.h"

#include "clients/data/clientmodel.h"
#include "model/appset.h"
#include "model/demodata.h"
#include "model/docpaths.h"
#include "model/ids.h"
#include "platform/docdb/docdb.h"
#include "store/firestoremanager.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>

namespace {

Q_LOGGING_CATEGORY(lcTeam, "vemor.team", QtInfoMsg)

bool g_teamJustCreated = false;

const QString kFailed = QStringLiteral("失败");
const QString kCheckNetwork = QStringLiteral("请检查网络后重试");

// The number is what users see and the id is what names the document. The time is in seconds, the
// unit the season calculation also expects.
Client seedClient(qint64 number, const QString &name, qint64 now)
{
    Client client;
    client.id = newUuidText();
    client.clientId = number;
    client.name = name;
    client.createdTimeStamp = now;
    client.active = true;
    client.receiveNotification = true;
    return client;
}

} // namespace

// The id is fixed with the draft and kept by completedTeam, so trying again with the same draft
// after a failure writes to the same document and leaves no second team behind.
AppTeam newTeamDraft()
{
    AppTeam team;
    team.id = newUuidText();
    return team;
}

// Lists the current half-year's season and the next one. A time in March 2025 gives 25SS and 25FW;
// one in September 2025 gives 25FW and 26SS. The date is taken in the computer's local time zone,
// so the switch falls at local midnight before 1 July.
QStringList fashionSeasonsAt(qint64 now)
{
    const QDate today = QDateTime::fromSecsSinceEpoch(now).date();
    const auto season = [](int year, const char *half) {
        // Two digits with a leading zero: 2005 becomes 05, and the season after 99FW is 00SS.
        return QStringLiteral("%1").arg(year % 100, 2, 10, QLatin1Char('0')) + QLatin1String(half);
    };
    if (today.month() <= 6) return {season(today.year(), "SS"), season(today.year(), "FW")};
    return {season(today.year(), "FW"), season(today.year() + 1, "SS")};
}

// Builds the whole preference from the program's defaults; the currency is the only choice carried
// in from the onboarding.
TeamPreference newTeamPreference(const AppCurrency &currency, qint64 now)
{
    TeamPreference preference;
    preference.paymentMethod = AppSet::paymentMethod();
    preference.paymentStatus = AppSet::paymentStatus();
    preference.bankName = {};
    preference.expenseType = AppSet::expenseType();
    preference.incomeType = AppSet::incomeType();
    preference.orderStatus = AppSet::orderStatus();
    preference.shippingStatus = AppSet::shippingStatus();
    preference.PurchaseType = AppSet::purchaseType();
    preference.courierName = AppSet::courierName();
    // Seasons of the team's own time, not of the program's making.
    preference.fashionSeason = fashionSeasonsAt(now);
    preference.sizeType = defaultSizeTypes();
    preference.rates = AppSet::rates();
    preference.qrcodePayment = false;
    preference.CurrencySymbol = currency;
    ClientLevel level;
    level.id = newUuidText();
    level.levelName = QStringLiteral("Potential");
    // A new team starts with exactly one client level, under a fresh id.
    preference.clientLevel = {level};
    preference.autoInitRate = QStringLiteral("自动设为最后选择值");
    preference.lastUsedRate = std::nullopt;
    return preference;
}

AppTeam completedTeam(AppTeam draft, const QString &leaderId, qint64 now)
{
    draft.teamLeader = leaderId;
    // The leader is listed as a member too, so a new team has a member count of one and not zero.
    // Code that counts the others has to subtract the leader.
    draft.member = {leaderId};
    draft.creationTime = now;
    draft.teamVersion = 2.25;
    // Replaces the draft's entire preference. The currency is read from the old one before the
    // assignment, and anything else set there is lost.
    draft.preference = newTeamPreference(draft.preference.CurrencySymbol, now);
    return draft;
}

// Takes the client numbers 1 and 2, so the counter written by seedTeamData has to start beyond
// them.
QList<Client> teamSeedClients(qint64 now)
{
    return {seedClient(1, QStringLiteral("自己"), now), seedClient(2, QStringLiteral("访客"), now)};
}

// Each call makes new ids. A caller that both stores and shows the brands must use one list for
// both, as seedTeamData does.
QList<Brand> teamSeedBrands()
{
    QList<Brand> brands;
    for (const QString &name : AppSet::brands())
        brands.append(Brand {newUuidText(), name.toUpper(), true});
    return brands;
}

// Returns false only while the team is not fully recorded: missing input, no signed-in user or a
// failed write. Once both documents are written it returns true, even if the store disappears
// during the later loading.
QCoro::Task<bool> createTeam(FirestoreManager *store, ClientModel *clients, AppTeam newTeam)
{
    // The store lives as long as the program; the guard only keeps a test's teardown safe.
    QPointer<FirestoreManager> guard(store);
    QPointer<ClientModel> clientBook(clients);
    if (newTeam.teamName.isEmpty()) {
        store->presentToast(ToastState::faild, QStringLiteral("未填写名称"), QString());
        co_return false;
    }
    if (newTeam.TeamCountry.isEmpty()) {
        store->presentToast(ToastState::faild, QStringLiteral("未选择国家"), QString());
        co_return false;
    }
    const QString userId = store->user()->currentUser().id;
    // Ends without a toast, unlike the two checks before it.
    if (userId.isEmpty()) co_return false;

    store->presentToast(ToastState::loading, QStringLiteral("创建团队中"), QStringLiteral("请稍等"));
    const AppTeam team = completedTeam(std::move(newTeam), userId, store->now());

    // The user record must never name a team whose document was not written.
    const Result<void> teamWritten
        = store->db()->document(docpath::team(team.id)).set(docdb::FieldMap(toJson(team)));
    if (!teamWritten) {
        qCWarning(lcTeam).noquote() << "create team:" << teamWritten.error().message;
        store->presentToast(ToastState::faild, kFailed, kCheckNetwork);
        co_return false;
    }
    // Updates just these two fields and leaves the rest of the user record alone. If it fails, the
    // team document already exists, but no user record names it.
    const Result<void> userWritten = store->db()
                                         ->document(docpath::user(userId))
                                         .update({
                                             {QStringLiteral("teamId"), team.id},
                                             {QStringLiteral("role"), QStringLiteral("admin")},
                                         });
    if (!userWritten) {
        qCWarning(lcTeam).noquote() << "create team, user update:" << userWritten.error().message;
        store->presentToast(ToastState::faild, kFailed, kCheckNetwork);
        co_return false;
    }
    store->hideToast();

    // The order matters: the user record now carries the team id, teamLogin then loads the team,
    // and the listeners and the seeding work on that team. The guard is tested after each wait,
    // before the store is touched again.
    co_await store->user()->loadUser(userId);
    if (!guard) co_return true;
    // Once the team model holds the team the launch gate leaves onboarding; this task runs on.
    co_await store->team()->teamLogin(userId);
    if (!guard) co_return true;
    co_await store->loadTeamAndStartListeners();
    if (!guard) co_return true;
    // If the client model is gone the guarded pointer passes null; the records are still stored
    // and only the on-screen list is skipped.
    co_await seedTeamData(store, clientBook);
    co_return true;
}

QCoro::Task<void> seedTeamData(FirestoreManager *store, ClientModel *clients)
{
    const QString teamId = store->team()->team().id;
    // Without a loaded team there is no path to write under.
    if (teamId.isEmpty()) co_return;
    docdb::Database *db = store->db();
    // All starter records and the counter go into one batch, so a single commit result covers them
    // and the lists on screen are filled only after it succeeded.
    docdb::WriteBatch batch = db->batch();
    // Raised before the commit and not lowered again, so teamJustCreated answers true for the rest
    // of the run, whatever the commit returns.
    g_teamJustCreated = true;
    const qint64 now = store->now();
    const QList<Client> seeded = teamSeedClients(now);
    const QList<Brand> brands = teamSeedBrands();
    for (const Client &client : seeded)
        batch.set(db->document(docpath::client(teamId, client.id)), docdb::FieldMap(toJson(client)));
    for (const Brand &brand : brands)
        batch.set(db->document(docpath::brand(teamId, brand.id)), docdb::FieldMap(toJson(brand)));
    // Without the counter the first client made by hand would be numbered 1 again.
    batch.set(db->document(docpath::clientRoot(teamId)),
        {{QStringLiteral("nextAvailableId"), kFirstFreeClientNumber}}, docdb::SetOptions::merge());
    const Result<void> committed = batch.commit();
    if (!committed) {
        qCWarning(lcTeam).noquote() << "seed team data:" << committed.error().message;
        co_return;
    }
    // Nothing follows the client and brand collections yet, so the new team's screens would show them
    // empty although they are stored.
    if (store->team()->team().id != teamId) co_return;
    // The very lists that were stored are shown, so ids on screen match the documents.
    if (clients) clients->setClientList(seeded);
    Q_EMIT store->brandsSeeded(brands);
    co_return;
}

bool teamJustCreated()
{
    return g_teamJustCreated;
}
